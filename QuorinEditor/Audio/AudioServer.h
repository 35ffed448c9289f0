// The audio back-end interfaces: IAudioServer (the device, its sounds, streams and listener), ISound
// (one sample held in memory), IAudioListener (the ear) and IAudioStream (a long sample decoded while
// it plays), with the bookkeeping every back end shares: the sounds loaded by name, the play list
// under its lock, the open streams and a sound's three volume factors. CreateAudioServer chooses the
// back end by number.
#pragma once

#include "math/Vector3.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace Zint {

namespace Audio {
class Device;
}

class IAudioServer;
class VScriptBlock;

// Creation flags of a sound.
enum SoundCreateFlags : uint32_t {
    SOUND_3D = 0x1,
    SOUND_CTRLFREQUENCY = 0x2,
    SOUND_CTRLPAN = 0x4,
    SOUND_CTRLVOLUME = 0x8,
    SOUND_CTRLFX = 0x10,       // such a sound cannot be duplicated
    SOUND_MUTEATMAX = 0x20,
    SOUND_SOFTWARE = 0x40,
    SOUND_STATIC = 0x80,
    SOUND_REVERBSEND = 0x100,
    SOUND_LOOPEDBUFFER = 0x200,
    SOUND_LOWPASS = 0x400,
    SOUND_CONE = 0x800,
    SOUND_MUSIC = 0x1000,
};

constexpr int NUM_VOLUME_CURVE = 5;

class ISound {
public:
    ISound() = default;
    ISound(const ISound&) = delete;
    ISound& operator=(const ISound&) = delete;

    // Base: adds the sound to its server's play list.
    virtual bool Play(bool looped);
    // Base: takes it off the play list.
    virtual void Stop();
    virtual bool Rewind() = 0;
    virtual float GetVolume() = 0;
    virtual bool Apply3D(bool deferred) { (void)deferred; return true; }
    virtual bool IsPlaying() = 0;
    virtual bool SetTime(float seconds) { (void)seconds; return false; }
    virtual float GetTime() { return 0.0f; }
    virtual bool SetFrequency(int frequency) { (void)frequency; return false; }
    virtual int GetFrequency() { return 0; }
    virtual void SetPosition(float x, float y, float z) { (void)x, (void)y, (void)z; }
    virtual Vector3 GetPosition() const { return {}; }
    virtual void SetVelocity(float x, float y, float z) { (void)x, (void)y, (void)z; }
    virtual Vector3 GetVelocity() const { return {}; }
    virtual void SetMinMaxDistance(float minimum, float maximum) { (void)minimum, (void)maximum; }
    virtual void GetMinMaxDistance(float& minimum, float& maximum) const { minimum = maximum = 0.0f; }
    virtual void SetPositionNow(float x, float y, float z) { SetPosition(x, y, z); }
    virtual void SetVelocityNow(float x, float y, float z) { SetVelocity(x, y, z); }
    virtual void SetConeOrientation(float x, float y, float z) { (void)x, (void)y, (void)z; }
    virtual Vector3 GetConeOrientation() const { return {}; }
    virtual void SetConeAngles(float inside, float outside) { (void)inside, (void)outside; }
    virtual void GetConeAngles(float& inside, float& outside) const { inside = outside = 0.0f; }
    virtual void SetConeOutsideVolume(float volume) { (void)volume; }
    virtual float GetConeOutsideVolume() const { return 1.0f; }
    // Leaves the play list when still on it.
    virtual ~ISound();
    virtual bool Load(const char* name, uint32_t flags) = 0;
    // Base: false for a sound with SOUND_CTRLFX; otherwise the target takes the bookkeeping (the back
    // ends then share the sample data).
    virtual bool Duplicate(ISound* target);
    virtual void ReleaseBuffers() = 0;
    virtual bool SetVolume(float volume) = 0;

    // Curves 0..4 (reported otherwise); marks the sound changed.
    void SetVolumeCurve(int curve);
    // Has a region when the radius is above 0.01; marks the sound changed.
    void SetRegion(float x, float y, float z, float radius);
    // Hands the sound to its server's ReleaseSound.
    void Release();
    // SetVolume of own × fade × attenuation.
    bool ApplyVolume() { return SetVolume(m_OwnVolume * m_FadeVolume * m_Attenuation); }

    bool IsInPlayList() const { return m_InPlayList.load(std::memory_order_acquire); }
    uint32_t GetFlags() const { return m_Flags; }
    const std::string& GetName() const { return m_Name; }
    float GetDuration() const { return m_Duration; }
    IAudioServer* GetServer() const { return m_RefAudio; }
    void SetServer(IAudioServer* server) { m_RefAudio = server; }
    void MarkChanged() { m_Changed = true; }

    std::atomic<bool> m_InPlayList{false};
    bool m_Changed = false;
    bool m_HasRegion = false;
    uint8_t m_VolumeCurve = 2;
    int m_nRefCount = 0;
    uint32_t m_Flags = 0;
    IAudioServer* m_RefAudio = nullptr;
    float m_Duration = 0.0f;
    float m_BytesPerSecond = 1.0f;
    float m_OwnVolume = 1.0f, m_FadeVolume = 1.0f, m_Attenuation = 1.0f;
    std::string m_Name;
    ISound* m_Next = nullptr;
    ISound* m_Prev = nullptr;
    ISound* m_lPlayNext = nullptr;
    ISound* m_lPlayPrev = nullptr;
    Vector3 m_RegionCentre;
    float m_RegionRadius = 0.0f;
    float m_ReverbLevel = 1.0f;
};

class IAudioListener {
public:
    virtual void SetDopplerFactor(float factor) { (void)factor; }
    virtual void SetVelocity(const Vector3& v) { (void)v; }
    virtual void SetPosition(const Vector3& p) { (void)p; }
    virtual void SetOrientFront(const Vector3& v) { (void)v; }
    virtual void SetOrientTop(const Vector3& v) { (void)v; }
    virtual void SetRolloffFactor(float factor) { (void)factor; }
    virtual Vector3 GetVelocity() const { return {}; }
    virtual Vector3 GetPosition() const { return {}; }
    virtual Vector3 GetOrientFront() const { return {}; }
    virtual Vector3 GetOrientTop() const { return {}; }
    virtual float GetRolloffFactor() const { return 1.0f; }
    virtual float GetDopplerFactor() const { return 1.0f; }
    virtual bool Commit(bool deferred) { (void)deferred; return true; }
    virtual ~IAudioListener() = default;

    bool m_Attached = false;
    bool m_Changed = false;
    int m_RoomId = -1;
    int m_ReverbPreset = 0;
};

class IAudioStream {
public:
    virtual bool Open(const char* name, uint32_t flags) = 0;
    virtual void Close() = 0;
    virtual bool Play(bool looping, float startSeconds) = 0;
    virtual void Stop() = 0;
    virtual bool Pause() = 0;
    virtual bool Resume() = 0;
    virtual bool Seek(float seconds) = 0;
    virtual bool Refill() = 0;
    virtual void SetVolume(float volume) = 0;
    virtual float GetPosition() = 0;
    virtual float GetLength() = 0;
    virtual ~IAudioStream() = default;

    int m_nRefCount = 0;
    IAudioServer* m_RefAudio = nullptr;
    bool m_EndOfData = false;
    bool m_Looping = false;
    int m_Reserved[2] = {0, 0};
    float m_Volume[2] = {1.0f, 1.0f};
    std::string m_Name;
    uint32_t m_Flags = 0;
    IAudioStream* m_Next = nullptr;
    IAudioStream* m_Prev = nullptr;
};

// The play list's lock: a spin lock on a counter, taken by changing it from 0 to 1.
class PlayListLock {
public:
    void Lock()
    {
        int expected = 0;
        while (!m_Counter.compare_exchange_weak(expected, 1, std::memory_order_acquire))
            expected = 0;
    }
    void Unlock() { m_Counter.fetch_sub(1, std::memory_order_release); }

private:
    std::atomic<int32_t> m_Counter{0};
};

class IAudioServer {
public:
    IAudioServer() = default;
    IAudioServer(const IAudioServer&) = delete;
    IAudioServer& operator=(const IAudioServer&) = delete;

    // Sample rate -1 is the default.
    virtual bool Init(void* window, int sampleRate, int speakerKind, int device, uint32_t flags) = 0;
    virtual bool LoadPresets(const VScriptBlock* root) { (void)root; return true; }
    // Base: forgets the listener.
    virtual void Shutdown() { SetListener(nullptr); }
    virtual IAudioListener* CreateListener() = 0;
    virtual IAudioStream* OpenStream(const char* name, uint32_t flags);
    virtual ISound* LoadSound(const char* name, uint32_t flags);
    virtual bool Compact() = 0;
    // Base: drops the sounds that stopped playing from the play list.
    virtual void Update(float seconds);
    virtual void Set3DAlgorithm(int kind) { m_3DAlgorithm = kind; }
    virtual int Get3DAlgorithm() { return m_3DAlgorithm; }
    virtual void SetReverbPreset(int preset, float seconds) { (void)seconds; m_CurrentReverbPreset = preset; }
    virtual ISound* NewSound() = 0;
    virtual IAudioStream* NewStream() = 0;
    virtual void DeleteSound(ISound* sound) { delete sound; }
    // Takes the stream off the open streams and deletes it (which closes it).
    virtual void DeleteStream(IAudioStream* stream);
    virtual ~IAudioServer();

    // The back end's sound device, or null before Init.
    virtual Audio::Device* GetDevice() const { return nullptr; }
    // Loopback device only: mixes `frames` frames into `out` (the device's output channels a frame)
    // and returns once the back end has handled what the block ended; false on any other device.
    virtual bool RenderLoopback(float* out, int frames);

    // The current listener is detached, the new one attached and marked changed.
    void SetListener(IAudioListener* listener);
    IAudioListener* GetListener() const { return m_Listener; }
    void ReleaseSound(ISound* sound);
    // Both take the play-list lock.
    void AddToPlayList(ISound* sound);
    void RemoveFromPlayList(ISound* sound);
    // Takes and gives back the lock around a walk of the play list.
    void LockPlayList() { m_PlayListLock.Lock(); }
    void UnlockPlayList() { m_PlayListLock.Unlock(); }
    ISound* GetPlayListHead() const { return m_lPlaySounds; }
    ISound* GetLoadedSounds() const { return m_lSounds; }
    IAudioStream* GetStreams() const { return m_lStreams; }

    float GetDistanceFactor() const { return m_DistanceFactor; }
    void SetDistanceFactor(float factor) { m_DistanceFactor = factor; }
    float GetStreamVolume() const { return m_StreamVolume; }
    void SetStreamVolume(float volume) { m_StreamVolume = volume; }
    float GetSoundVolume() const { return m_SoundVolume; }
    void SetSoundVolume(float volume) { m_SoundVolume = volume; }
    int GetCurrentReverbPreset() const { return m_CurrentReverbPreset; }

protected:
    float m_DistanceFactor = 1.0f;
    IAudioListener* m_Listener = nullptr;
    IAudioStream* m_lStreams = nullptr;
    IAudioStream* m_lStreamsEnd = nullptr;
    ISound* m_lSounds = nullptr;
    ISound* m_lSoundsEnd = nullptr;
    ISound* m_lPlaySounds = nullptr;
    ISound* m_lPlaySoundsEnd = nullptr;
    float m_StreamVolume = 1.0f;
    float m_SoundVolume = 1.0f;
    int m_3DAlgorithm = 0;
    int m_CurrentReverbPreset = 0;
    PlayListLock m_PlayListLock;
};

// Distance attenuation between a sound's minimum and maximum distance: 1 up to the minimum, 0 from the
// maximum on, linear between; 1 at any distance when the two are less than 0.01 apart.
float DistanceAttenuation(float distance, float minimum, float maximum);

// 0 and 2 make the voice-based back end, 1 the buffer-based one; any other kind none. Nothing is
// initialised.
std::unique_ptr<IAudioServer> CreateAudioServer(int kind);

} // namespace Zint
