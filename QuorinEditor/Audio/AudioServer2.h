// The voice-based back end: AudioServer2 (the device, two reverb sends, the reverb preset table, the
// per-frame positional calculation with the five volume curves and the region shift, and the voice
// callback), Sound2 (one source voice playing a WAV file held in memory), AudioListener2,
// XAudio2Buffer (sample data shared by duplicates) and AudioStream2 (streams are not supported). All
// voice changes made between two updates form one operation set, committed by the next Update.
#pragma once

#include "Audio/AudioServer.h"
#include "Kernel/RefClass.h"
#include "Platform/audio/AudioDevice.h"
#include "Platform/audio/Positional3D.h"
#include "Platform/win32/Event.h"

#include <array>
#include <memory>
#include <vector>

namespace Zint {

namespace Audio {
class SampleData;
class SourceVoice;
} // namespace Audio

constexpr int NUM_SUBMIX_VOICE = 2;
constexpr int NUM_REVERB_PRESET = 64;
constexpr int kFirstFileReverbPreset = 30;
constexpr int kMaxPlayListCopy = 512;
constexpr int kMaxCurvePoints = 8;

// Sample data shared by a sound and its duplicates, with the buffer every voice submits.
class XAudio2Buffer : public RefClass {
public:
    struct Template {
        uint32_t playBegin = 0;
        uint32_t playLength = 0;
        uint32_t loopBegin = 0, loopLength = 0, loopCount = 0;   // 255 loops for ever
    };

    std::shared_ptr<Audio::SampleData> m_Data;
    Audio::PcmFormat m_Format;
    Template m_Template;
    uint32_t m_TotalSamples = 0;
};

class AudioListener2 : public IAudioListener {
public:
    void SetDopplerFactor(float factor) override { m_DopplerFactor = factor; m_Changed = true; }
    void SetVelocity(const Vector3& v) override { m_Listener.velocity = {v.x, v.y, v.z}; m_Changed = true; }
    void SetPosition(const Vector3& p) override { m_Listener.position = {p.x, p.y, p.z}; m_Changed = true; }
    void SetOrientFront(const Vector3& v) override { m_Listener.front = {v.x, v.y, v.z}; m_Changed = true; }
    void SetOrientTop(const Vector3& v) override { m_Listener.top = {v.x, v.y, v.z}; m_Changed = true; }
    void SetRolloffFactor(float factor) override { m_RolloffFactor = factor; m_Changed = true; }
    Vector3 GetVelocity() const override { return {m_Listener.velocity.x, m_Listener.velocity.y, m_Listener.velocity.z}; }
    Vector3 GetPosition() const override { return {m_Listener.position.x, m_Listener.position.y, m_Listener.position.z}; }
    Vector3 GetOrientFront() const override { return {m_Listener.front.x, m_Listener.front.y, m_Listener.front.z}; }
    Vector3 GetOrientTop() const override { return {m_Listener.top.x, m_Listener.top.y, m_Listener.top.z}; }
    float GetRolloffFactor() const override { return m_RolloffFactor; }
    float GetDopplerFactor() const override { return m_DopplerFactor; }
    bool Commit(bool deferred) override { (void)deferred; m_Changed = true; return true; }

    const Audio::Listener3D& GetRecord() const { return m_Listener; }

private:
    float m_RolloffFactor = 1.0f;
    float m_DopplerFactor = 1.0f;
    Audio::Listener3D m_Listener;
};

class AudioStream2 : public IAudioStream {
public:
    bool Open(const char*, uint32_t) override { return false; }
    void Close() override {}
    bool Play(bool, float) override { return false; }
    void Stop() override {}
    bool Pause() override { return false; }
    bool Resume() override { return false; }
    bool Seek(float) override { return false; }
    bool Refill() override { return false; }
    void SetVolume(float) override {}
    float GetPosition() override { return 0.0f; }
    float GetLength() override { return 0.0f; }
};

class AudioServer2;

class Sound2 : public ISound {
public:
    Sound2();
    ~Sound2() override;

    bool Play(bool looped) override;
    void Stop() override;
    bool Rewind() override { return SetTime(0.0f); }
    float GetVolume() override;
    bool IsPlaying() override { return IsInPlayList(); }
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
    void SetConeOrientation(float x, float y, float z) override;
    Vector3 GetConeOrientation() const override;
    void SetConeAngles(float inside, float outside) override;
    void GetConeAngles(float& inside, float& outside) const override;
    void SetConeOutsideVolume(float volume) override;
    float GetConeOutsideVolume() const override;
    bool Load(const char* name, uint32_t flags) override;
    bool Duplicate(ISound* target) override;
    void ReleaseBuffers() override;
    bool SetVolume(float volume) override;

    AudioServer2* GetServer2() const;
    Audio::SourceVoice* GetVoice() const { return m_Voice.get(); }
    XAudio2Buffer* GetBuffer() const { return m_Buffer; }
    int64_t GetPendingSeek() const { return m_PendingSeek; }
    const Audio::Emitter3D& GetEmitter() const { return m_Emitter; }
    const Audio::DspSettings& GetLastDsp() const { return m_Dsp; }

private:
    friend class AudioServer2;
    void ResetEmitter();
    bool Submit();

    Audio::Emitter3D m_Emitter;
    std::unique_ptr<Audio::Cone> m_Cone;
    XAudio2Buffer* m_Buffer = nullptr;
    std::unique_ptr<Audio::SourceVoice> m_Voice;
    int64_t m_PendingSeek = -1;
    Event m_BufferEnd;
    Audio::DspSettings m_Dsp;
};

class AudioServer2 : public IAudioServer, public Audio::IVoiceCallback {
public:
    // Milliseconds a seek waits for the end of a flushed buffer.
    static constexpr int kSeekWaitMs = 500;

    AudioServer2();
    ~AudioServer2() override;

    // `device`: -1 the system's default, an index among the listed devices, Audio::kNullDevice or
    // Audio::kLoopbackDevice.
    bool Init(void* window, int sampleRate, int speakerKind, int device, uint32_t flags) override;
    bool LoadPresets(const VScriptBlock* root) override;
    void Shutdown() override;
    IAudioListener* CreateListener() override { return new AudioListener2(); }
    bool Compact() override { return true; }
    void Update(float seconds) override;
    void SetReverbPreset(int preset, float seconds) override;
    ISound* NewSound() override;
    IAudioStream* NewStream() override { return new AudioStream2(); }

    // ---- voice callback (the device's callback thread) ----
    void OnBufferStart(void* context) override;
    void OnBufferEnd(void* context) override;

    // The voice for a sound's data: -1 none, else the reverb send by the flags.
    std::unique_ptr<Audio::SourceVoice> CreateSourceVoice(const Audio::PcmFormat& format, uint32_t flags, const char* name);
    // The number of the pending operation set, starting one when none is.
    uint32_t GetOperationSet();
    bool HasPendingOperationSet() const { return m_PendingOperationSet; }

    // The points of a sound's volume curve (distances as fractions of the maximum): 0 when the
    // maximum is not above the minimum.
    static int BuildVolumeCurve(int curve, float minimum, float maximum, Audio::CurvePoint* points);
    // Shifts the curve for a sound with a region: `l` the listener's distance to the region's
    // centre, `r` to the emitter. Returns the new point count.
    static int ShiftCurve(Audio::CurvePoint* points, int count, float l, float r, float radius, float scaler);

    Audio::Device* GetDevice() const override { return m_Device.get(); }
    const Audio::ReverbProperties& GetPreset(int index) const { return m_Presets[size_t(index)]; }
    int GetNumFilePresets() const { return m_NumFilePresets; }
    int GetOutputChannels() const { return m_OutputChannels; }
    uint32_t GetChannelMask() const { return m_ChannelMask; }
    int GetOutputSampleRate() const { return m_SampleRate; }
    const Audio::Positional3D& GetPositional() const { return m_Positional; }

private:
    void RecomputeSound(Sound2& sound, const AudioListener2& listener, uint32_t set);
    void ApplySeek(Sound2& sound);

    std::unique_ptr<Audio::Device> m_Device;
    std::array<Audio::ReverbProperties, NUM_REVERB_PRESET> m_Presets;
    int m_NumFilePresets = 0;
    Audio::CurvePoint m_LinearCurve[2] = {{0.0f, 1.0f}, {1.0f, 0.0f}};
    int m_OutputChannels = 6;
    uint32_t m_ChannelMask = 0;
    int m_SampleRate = 0;
    uint32_t m_OperationSet = 1;
    bool m_PendingOperationSet = false;
    Audio::Positional3D m_Positional;
    std::array<ISound*, kMaxPlayListCopy> m_Copy{};
};

} // namespace Zint
