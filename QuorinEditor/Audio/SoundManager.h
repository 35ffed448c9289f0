// The sound manager: the editor's one entry point to audio. It owns the audio server and its
// listener, a cache of loaded sounds shared by name (sounds of one file playing at once share its
// data through duplicates), the effect descriptions of the audio properties files, and the running
// effects with their fades, rooms and pause. Placed sound objects start, move, retune and stop effects
// through it by handle. Everything runs on the UI thread.
//
// An effect handle is the index of the effect's record with a generation, so a handle kept after its
// effect ended, or one never handed out, is refused.
#pragma once

#include "Audio/AudioServer.h"
#include "World/Objects/Sound/SoundManager.h"

#include "Kernel/ItemArray.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Zint {

constexpr int kNumSoundChannels = 7;
// "menu" 1, "weapon" 2, "voice" 3, "item" 4, "body" 5, "vehicle" 6, anything else 0.
int GetSoundChannel(const char* name);

class VScriptBlock;
struct SoundEffect;

struct BaseSound {
    ISound* m_pSound = nullptr;
    int m_StorageHashID = -1;
    BaseSound* m_Next = nullptr;         // in the bucket
    BaseSound* m_Prev = nullptr;
    BaseSound* m_NextDup = nullptr;      // in the chain of duplicates
    BaseSound* m_PrevDup = nullptr;
    // The chain's first record points at the chain's last; the others at the first.
    BaseSound* m_SoundList = nullptr;
    float m_IdleTime = -1.0f;
    float m_CacheLifetime = -1.0f;
    bool m_Locked = false;
    SoundEffect* m_Effect = nullptr;
    bool m_InUse = false;
};

struct SoundEffectLibrary {
    std::string name;
    std::array<std::vector<SoundEffectDesc>, kNumSoundChannels> effects;
    int useCount = 1;
};

enum SoundEffectState : uint8_t {
    FS_FADING = 0x01,
    FS_MUTED_BY_ROOM = 0x02,
    FS_SILENCE = 0x04,
    FS_AMBINET = 0x10,
    FS_PAUSED = 0x20,
    FS_WAS_PLAYING = 0x40,
};

struct SoundEffect {
    BaseSound* Sound = nullptr;
    int CurrentSound = -1;
    Vector3 position, spreadOffset, basePosition;
    const SoundEffectDesc* desc = nullptr;
    SoundEffect* next = nullptr;
    SoundEffect* prev = nullptr;
    float resumeTime = 0.0f;
    float countdown = 0.0f;
    bool running = false;
    bool restartPending = false;
    bool IsPaused = false;
    uint8_t StateFlags = 0;
    int room = -1;
    float fadeLevel = 1.0f;
    SoundEffect** Storage = nullptr;
    float regionRadius = 0.0f;
    Vector3 regionCentre;
    // The handle's parts: the record's index and its generation.
    int index = -1;
    int generation = 1;
};

class SoundManager : public ISoundManager {
public:
    static constexpr int kSoundBlock = 512;
    static constexpr int kEffectBlock = 256;

    SoundManager();
    ~SoundManager() override;
    SoundManager(const SoundManager&) = delete;
    SoundManager& operator=(const SoundManager&) = delete;

    // Algorithm -1 leaves audio off and succeeds. `device` as AudioServer2::Init takes it.
    bool Init(void* window, int engine, int algorithm, int speakerKind, int device);
    // The index of the file's library, or -1.
    int LoadAudioProperties(const char* path);

    int StartSoundEffect(const SoundEffectDesc* desc, const Vector3* position);
    int StartSoundEffect(const SoundEffectDesc& desc, const Vector3& position) override
    {
        return StartSoundEffect(&desc, &position);
    }
    void StopSoundEffect(int handle) override;
    void SetEffectPosition(int handle, const Vector3& position, bool moving) override;
    void SetEffectMinDistance(int handle, float distance) override;
    void SetEffectMaxDistance(int handle, float distance) override;
    void SetEffectVolumeCurve(int handle, uint32_t curve) override;
    void SetEffectReverbLevel(int handle, float level) override;
    void SetEffectVolume(int handle, float volume) override;

    void Update(float seconds);
    void PauseAll();
    void ResumeAll();
    void StopAll();

    IAudioServer* GetAudio() const { return m_Audio.get(); }
    IAudioListener* GetListener() const { return m_Listener.get(); }
    bool m_UseSoftwareBuffers = false;
    float m_EffectsVolume = 1.0f;
    float m_AmbienceVolume = 1.0f;
    int GetCurrentRoom() const { return m_CurrentRoom; }
    bool IsPaused() const { return m_Paused; }

    // The effect of a handle, or null for a stale, forged or -1 handle.
    SoundEffect* FindEffect(int handle) const;
    // The sound a live effect plays, or null.
    ISound* SoundOfEffect(int handle) const;
    int GetNumEffects() const { return m_NumSoundEffects; }
    int GetNumLibraries() const { return int(m_Libraries.size()); }
    const SoundEffectLibrary* GetLibrary(int index) const;
    // The cached records, chain by chain (each first record, then its duplicates).
    std::vector<const BaseSound*> GetCachedSounds() const;
    // The draws behind spread offsets and random file choices: 0..32767 (std::rand by default).
    void SetRandom(std::function<int()> random);

private:
    static int Handle(const SoundEffect& e) { return (e.generation << 16) | e.index; }
    SoundEffect* AllocEffect();
    void FreeEffect(SoundEffect* e);
    BaseSound* AllocSound();
    void FreeSound(BaseSound* s);

    BaseSound* LoadSound(const char* name, bool is3D, bool freqCtrl, float lifetime, float volume, bool ambience, bool looped,
                         bool reverb, bool music, int curve, float reverbLevel);
    BaseSound* FindSound(const char* name, int hash) const;
    void DeleteSound(BaseSound* sound);
    void LinkToBucket(BaseSound* sound);
    void UnlinkFromBucket(BaseSound* sound);
    // Unlocks, marks not in use and drops the effect's sound (without stopping it).
    void DropSound(SoundEffect& e);
    void FadeEffect(SoundEffect& e, float seconds, bool in);
    void RemoveFade(SoundEffect& e);
    void InitEffect(SoundEffect& e, const SoundEffectDesc* desc);
    void PlaceEffect(SoundEffect& e, const Vector3* position);
    void StartEffectSound(SoundEffect& e, float fadeLevel);
    bool UpdateEffect(SoundEffect& e, float seconds, const Vector3& listener);
    void ReadEffectDescription(const VScriptBlock& block, SoundEffectDesc& desc, const char* file);
    bool OutOfRange(const SoundEffect& e, const Vector3& listener) const;
    void SetEffectDistance(int handle, float distance, bool minimum);
    void ClearPools();

    struct Fade {
        SoundEffect* effect;
        float elapsed;
        float duration;
        int in;
    };

    std::unique_ptr<IAudioServer> m_Audio;
    std::unique_ptr<IAudioListener> m_Listener;
    int m_CurrentRoom = 0;
    std::vector<Fade> m_Fades;
    bool m_Paused = false;

    // The cache: every record sits in bucket 0.
    static constexpr int kBuckets = 16;
    std::array<BaseSound*, kBuckets> m_BucketHead{};
    std::array<BaseSound*, kBuckets> m_BucketTail{};
    SoundEffect* m_EffectsStart = nullptr;
    SoundEffect* m_EffectsEnd = nullptr;
    int m_NumSoundEffects = 0;
    std::vector<std::unique_ptr<SoundEffectLibrary>> m_Libraries;
    std::unique_ptr<ItemArray<BaseSound>> m_SoundPool;
    std::unique_ptr<ItemArray<SoundEffect>> m_EffectPool;
    std::vector<SoundEffect*> m_EffectTable;
    std::vector<BaseSound*> m_SweepScratch;
    std::function<int()> m_Random;
};

extern SoundManager* g_sgSoundMgr;

} // namespace Zint
