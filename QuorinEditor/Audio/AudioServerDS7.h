// The buffer-based back end: AudioServerDS7 (the device with its primary format, the 3D listener, the
// 3D algorithm and the speaker configuration), SoundDS7 (a whole sample decoded into one buffer,
// duplicates sharing its data, a 3D buffer for 3D sounds), AudioListenerDS7 (the device's 3D
// listener) and AudioStreamDS7 (a long file decoded while it plays through a looping buffer of three
// seconds in sixteen segments). One stream thread serves every stream of the process: it is started
// by the first stream and ends with the last one. Volumes are hundredths of a decibel on the device;
// the back end computes the distance attenuation of 3D sounds itself in Update.
#pragma once

#include "Audio/AudioServer.h"
#include "Platform/audio/SoundBuffer.h"
#include "Platform/win32/Event.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace Zint {

class StreamDecoder;

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0, data3 = 0;
    uint8_t data4[8] = {};
    bool operator==(const Guid&) const = default;
};

// The 3D algorithms by kind: 1 no virtualisation, 2 light and 3 full HRTF; 0 is the zero GUID.
extern const Guid kAlgorithmNoVirtualization, kAlgorithmHrtfLight, kAlgorithmHrtfFull;

class AudioListenerDS7 : public IAudioListener {
public:
    explicit AudioListenerDS7(Audio::Device* listener) : m_pdListener(listener) {}

    void SetDopplerFactor(float factor) override;
    void SetVelocity(const Vector3& v) override;
    void SetPosition(const Vector3& p) override;
    void SetOrientFront(const Vector3& v) override;
    void SetOrientTop(const Vector3& v) override;
    void SetRolloffFactor(float factor) override;
    Vector3 GetVelocity() const override;
    Vector3 GetPosition() const override;
    Vector3 GetOrientFront() const override;
    Vector3 GetOrientTop() const override;
    float GetRolloffFactor() const override { return m_Record.rolloffFactor; }
    float GetDopplerFactor() const override { return m_Record.dopplerFactor; }
    // The record to the device (deferred: at its next commit); false while not attached.
    bool Commit(bool deferred) override;

    void SetDistanceFactor(float factor);
    float GetDistanceFactor() const { return m_Record.distanceFactor; }
    const Audio::Listener3DParams& GetRecord() const { return m_Record; }

private:
    Audio::Listener3DParams m_Record;
    Audio::Device* m_pdListener;
};

class AudioServerDS7;

class SoundDS7 : public ISound {
public:
    SoundDS7() = default;
    ~SoundDS7() override;

    bool Play(bool looped) override;
    void Stop() override;
    bool Rewind() override;
    float GetVolume() override;
    bool Apply3D(bool deferred) override;
    bool IsPlaying() override;
    bool SetTime(float seconds) override;
    float GetTime() override;
    bool SetFrequency(int frequency) override;
    int GetFrequency() override;
    void SetPosition(float x, float y, float z) override;
    Vector3 GetPosition() const override;
    void SetVelocity(float x, float y, float z) override;
    Vector3 GetVelocity() const override;
    void SetMinMaxDistance(float minimum, float maximum) override;
    void GetMinMaxDistance(float& minimum, float& maximum) const override;
    void SetPositionNow(float x, float y, float z) override;
    void SetVelocityNow(float x, float y, float z) override;
    void SetConeOrientation(float x, float y, float z) override;
    Vector3 GetConeOrientation() const override;
    void SetConeAngles(float inside, float outside) override;
    void GetConeAngles(float& inside, float& outside) const override;
    void SetConeOutsideVolume(float volume) override;
    float GetConeOutsideVolume() const override { return m_ConeOutsideVolume; }
    bool Load(const char* name, uint32_t flags) override;
    bool Duplicate(ISound* target) override;
    void ReleaseBuffers() override;
    bool SetVolume(float volume) override;

    // Pan in hundredths of a decibel, -10000 (left) to 10000 (right); sounds loaded with pan control.
    bool SetPan(int pan);
    int GetPan() const;

    Audio::SoundBuffer* GetBuffer() const { return m_pdSoundBuffer.get(); }
    bool Has3DBuffer() const { return m_pdSound3D != nullptr; }
    const Audio::Buffer3DParams& Get3DRecord() const { return m_3DBuffer; }
    float GetListenerDistance() const { return m_Distance; }

private:
    friend class AudioServerDS7;
    void Reset3DRecord();

    std::unique_ptr<Audio::SoundBuffer> m_pdSoundBuffer;
    Audio::SoundBuffer* m_pdSound3D = nullptr;   // the same buffer, for 3D sounds
    Audio::Buffer3DParams m_3DBuffer;
    float m_ConeOutsideVolume = 1.0f;
    float m_Distance = 0.0f;
};

class AudioStreamDS7 : public IAudioStream {
public:
    // Stream flags.
    static constexpr uint32_t kUnsupported = 0x2;
    static constexpr uint32_t kFillWholeBuffer = 0x8;
    static constexpr uint32_t kPaused = 0x10000;
    static constexpr int kSegments = 16;

    AudioStreamDS7() = default;
    ~AudioStreamDS7() override;

    bool Open(const char* name, uint32_t flags) override;
    void Close() override;
    bool Play(bool looping, float startSeconds) override;
    void Stop() override;
    bool Pause() override;
    bool Resume() override;
    bool Seek(float seconds) override;
    bool Refill() override;
    void SetVolume(float volume) override;
    float GetPosition() override;
    float GetLength() override;

    Audio::SoundBuffer* GetBuffer() const { return m_Buffer.get(); }
    uint32_t GetBufferSize() const { return m_BufferSize; }
    uint32_t GetSegmentSize() const { return m_SegmentSize; }
    uint32_t GetFillSize() const { return m_FillSize; }
    uint32_t GetWriteCursor() const { return m_WriteCursor; }
    uint32_t GetDecodedPosition() const { return m_DecodedPosition; }
    int64_t GetPlayedPosition() const { return m_PlayedPosition; }

    // ---- the stream thread, one for the process ----
    static bool IsThreadRunning();
    // Entries of the thread's table: the exit and changed events, then one for each stream.
    static int GetNumTableEntries();
    // Waits until the thread has refilled every stream whose notification was set (true), or the time
    // ran out (false). True at once without a thread.
    static bool WaitForRefills(int milliseconds);
    // Logs, on the calling (UI) thread, what the stream thread reported since the last call.
    static void FlushThreadMessages();
    // Ends a thread that still runs and empties the tables (the server's shut-down).
    static void EndThread();
    // CPU seconds the thread has used so far (0 without a thread).
    static double GetThreadCpuSeconds();

private:
    friend void StreamThreadProc(AudioStreamDS7* stream);

    bool RegisterStream();
    bool CreateBuffer();
    bool Prime();
    void ApplyVolume(float volume);
    // Decodes up to `bytes` bytes; the bytes it got.
    uint32_t Decode(uint8_t* out, uint32_t bytes);

    std::unique_ptr<Audio::SoundBuffer> m_Buffer;
    std::unique_ptr<StreamDecoder> m_Decoder;
    std::unique_ptr<Event> m_hStreamEvent;
    uint32_t m_BufferSize = 0, m_SegmentSize = 0, m_FillSize = 0, m_WriteCursor = 0;
    uint32_t m_DecodedPosition = 0;
    uint32_t m_LastPlayCursor = 0;
    int64_t m_PlayedPosition = 0;
    float m_StartTime = 0.0f;
    // Held by the thread while it refills, and by every stream operation of the UI thread.
    std::mutex m_Section;
    bool m_SectionInitialised = false;
};

class AudioServerDS7 : public IAudioServer {
public:
    // Milliseconds RenderLoopback waits for the stream thread.
    static constexpr int kRefillWaitMs = 2000;

    AudioServerDS7() = default;
    ~AudioServerDS7() override;

    // `device` as Audio::Device::Options takes it. Flags: 0x2 a mono and 0x4 an 8-bit primary format.
    bool Init(void* window, int sampleRate, int speakerKind, int device, uint32_t flags) override;
    void Shutdown() override;
    IAudioListener* CreateListener() override;
    bool Compact() override { return m_pdSound != nullptr; }
    void Update(float seconds) override;
    void Set3DAlgorithm(int kind) override;
    int Get3DAlgorithm() override;
    ISound* NewSound() override;
    IAudioStream* NewStream() override;
    Audio::Device* GetDevice() const override { return m_pdSound.get(); }
    bool RenderLoopback(float* out, int frames) override;

    const Guid& Get3DAlgorithmGuid() const { return m_3DAlgorithm; }
    int64_t GetSavedSpeakerConfig() const { return m_SavedSpeakerConfig; }

private:
    std::unique_ptr<Audio::Device> m_pdSound;
    Audio::Device* m_pdListener = nullptr;
    Guid m_3DAlgorithm;
    int64_t m_SavedSpeakerConfig = -1;
};

} // namespace Zint
