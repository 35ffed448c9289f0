// A source voice: plays one submitted buffer of sample data, with a volume, a frequency ratio, an
// output matrix towards the two output channels, a low-pass filter and a send to a reverb slot. Mono
// data plays on a pair of sources panned hard left and hard right, so the matrix gives each channel
// its exact level; stereo data plays on one source whose channels go straight to the outputs.
//
// Changes made with an operation set other than kCommitNow wait for Device::CommitChanges. Start
// reports the buffer's start, and the buffer's end (played out, or flushed before it ended) is
// reported once, both on the device's callback thread.
#pragma once

#include "Platform/audio/AudioDevice.h"

#include <array>
#include <cstdint>
#include <memory>

namespace Zint::Audio {

class SampleData {
public:
    ~SampleData();
    SampleData(const SampleData&) = delete;
    SampleData& operator=(const SampleData&) = delete;

    const PcmFormat& GetFormat() const { return m_Format; }
    uint32_t GetBytes() const { return m_Bytes; }
    // Sample frames (one sample of every channel).
    uint32_t GetFrames() const { return m_Frames; }
    uint32_t GetBufferId() const { return m_Buffer; }

private:
    friend class Device;
    SampleData() = default;

    std::shared_ptr<Device::Impl> m_Owner;
    PcmFormat m_Format;
    uint32_t m_Bytes = 0;
    uint32_t m_Frames = 0;
    uint32_t m_Buffer = 0;
};

class SourceVoice {
public:
    ~SourceVoice();
    SourceVoice(const SourceVoice&) = delete;
    SourceVoice& operator=(const SourceVoice&) = delete;

    const PcmFormat& GetFormat() const { return m_Format; }
    int GetSend() const { return m_Send; }

    // Queues the data from frame `playBegin` to its end; looped buffers start again at frame 0 for
    // ever. A voice holds one buffer: false while one is queued, for data of another format, or
    // for a start past the end. A started voice plays it at once.
    bool SubmitBuffer(std::shared_ptr<SampleData> data, uint32_t playBegin, bool looped, void* context);
    // True while a submitted buffer has not ended.
    bool HasQueuedBuffer() const;
    // Removes the queued buffer at once; a buffer that had not ended reports its end.
    void FlushSourceBuffers();

    void Start(uint32_t operationSet);
    // Stops where it is; Start goes on from there.
    void Stop(uint32_t operationSet);
    bool IsStarted() const;

    // Frames played of the current buffer, counted from the data's first frame (a looped buffer counts
    // within the loop).
    uint64_t GetSamplesPlayed() const;

    void SetVolume(float volume, uint32_t operationSet);
    float GetVolume() const;
    // 0..4.
    void SetFrequencyRatio(float ratio, uint32_t operationSet);
    float GetFrequencyRatio() const;
    // Levels by source channel then output channel: mono [left, right]; stereo [LL, LR, RL, RR], of
    // which the straight levels LL and RR are used.
    void SetOutputMatrix(const float* levels, int count, uint32_t operationSet);
    void GetOutputMatrix(float* levels, int count) const;
    // The level of the send to the voice's reverb slot (0 when it has none).
    void SetSendLevel(float level, uint32_t operationSet);
    // A low-pass filter: `frequency` 0..1 as a fraction of the open filter; 1 or more is no filter.
    void SetFilterFrequency(float frequency, uint32_t operationSet);
    float GetFilterFrequency() const;

    struct State;

private:
    friend class Device;
    SourceVoice() = default;

    std::shared_ptr<Device::Impl> m_Owner;
    PcmFormat m_Format;
    int m_Send = -1;
    std::shared_ptr<State> m_State;
};

} // namespace Zint::Audio
