// The sound device over OpenAL Soft: the system's default device, a listed device by index, a null
// device that plays nothing in real time, or a loopback device that renders into memory when asked.
// Sounds play on source voices (SourceVoice.h) or on sound buffers (SoundBuffer.h); the device owns
// the two reverb effect slots the voices send to, groups voice changes into operation sets committed
// together, keeps the 3D listener of the buffers, and runs the one callback thread that reports the
// start and the end of voice buffers and sets the notifications of stream buffers.
#pragma once

#include "Platform/audio/ReverbPresets.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Zint::Audio {

// Device choices besides the index of a listed device.
constexpr int kDefaultDevice = -1;
constexpr int kNullDevice = -2;
constexpr int kLoopbackDevice = -3;
// Operation set 0 applies a change at once.
constexpr uint32_t kCommitNow = 0;
// Reverb effect slots: 0 takes mono sends, 1 stereo sends.
constexpr int kNumReverbSlots = 2;

// Names of the playback devices OpenAL lists, in its order (the index a device choice gives).
std::vector<std::string> ListDevices();

struct PcmFormat {
    uint16_t channels = 1;     // 1 or 2
    uint32_t sampleRate = 44100;
    uint16_t bitsPerSample = 16; // 8 (unsigned) or 16 (signed)
};

// Told on the device's callback thread; a callback must not call back into the device.
class IVoiceCallback {
public:
    virtual void OnBufferStart(void* context) = 0;
    virtual void OnBufferEnd(void* context) = 0;

protected:
    ~IVoiceCallback() = default;
};

class SampleData;
class SourceVoice;
class SoundBuffer;
struct BufferData;
struct BufferDesc;
struct Listener3DParams;

class Device {
public:
    struct Options {
        int device = kDefaultDevice;
        int sampleRate = 44100;
        int outputChannels = 2;   // 1 or 2
        int maxVoices = 512;
    };

    // Null with a reason when the device does not open.
    static std::unique_ptr<Device> Open(const Options& options, std::string& error);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const std::string& GetName() const { return m_Name; }
    int GetSampleRate() const { return m_SampleRate; }
    int GetOutputChannels() const { return m_OutputChannels; }
    bool IsLoopback() const { return m_Kind == kLoopbackDevice; }
    // The frames the null device has mixed so far: it mixes in real time only while a sound plays.
    uint64_t GetMixedFrames() const;

    // Loopback only: mixes `frames` frames of interleaved float samples (GetOutputChannels a frame)
    // into `out`, then lets the callback thread report what the block ended. False on another device.
    bool Render(float* out, int frames);

    // Sample data shared by the voices that play it; null for a bad format or size.
    std::shared_ptr<SampleData> CreateSampleData(const PcmFormat& format, const void* data, uint32_t bytes);
    // A voice for data of this format; `send` is the reverb slot it feeds (-1 none). Null when the
    // device has no source left.
    std::unique_ptr<SourceVoice> CreateVoice(const PcmFormat& format, IVoiceCallback* callback, int send);

    // Reverb parameters of one slot, in an operation set. False for a bad slot or when the device
    // refuses them.
    bool SetReverb(int slot, const ReverbProperties& properties, uint32_t operationSet);
    // Applies every change of the operation set (0: of every set) together, in one mixing block.
    void CommitChanges(uint32_t operationSet);

    // A buffer (SoundBuffer.h), or null with the result (BufferResult) for a description it cannot
    // take: a format other than 8- or 16-bit mono or stereo, no bytes, 3D for stereo data, or no
    // source left.
    std::unique_ptr<SoundBuffer> CreateSoundBuffer(const BufferDesc& desc, int& result);
    // A buffer playing the data of `original`, stopped at 0 with its own values; not for stream
    // buffers nor buffers with effects.
    std::unique_ptr<SoundBuffer> DuplicateSoundBuffer(const SoundBuffer& original, int& result);
    // The 3D listener of the buffers; deferred values wait for CommitDeferredSettings.
    int SetListener3D(const Listener3DParams& params, bool deferred);
    const Listener3DParams& GetListener3D() const;
    // Applies the deferred 3D values of the listener and of every buffer together.
    void CommitDeferredSettings();
    // The speaker configuration recorded for the buffer-based back end; the mix keeps the device's
    // output channels.
    uint32_t GetSpeakerConfig() const;
    void SetSpeakerConfig(uint32_t config);

    struct Impl;

private:
    Device() = default;
    std::unique_ptr<SoundBuffer> CreateBuffer(const BufferDesc& desc, std::shared_ptr<BufferData> shared, int& result);

    std::shared_ptr<Impl> m_Impl;
    std::string m_Name;
    int m_Kind = kDefaultDevice;
    int m_SampleRate = 44100;
    int m_OutputChannels = 2;
};

} // namespace Zint::Audio
