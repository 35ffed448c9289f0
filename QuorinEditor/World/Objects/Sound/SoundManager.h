// What the placed sound objects use of the sound manager: an effect description, starting and stopping
// effects and changing a running one. The editor installs its manager with SetSoundManager; without one
// the objects stay silent and everything else works.
#pragma once

#include "math/Vector3.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zint {

// Flags of an effect description.
enum SoundEffectFlags : uint32_t {
    SFX_LOOPED = 0x1,
    SFX_MIX = 0x2,
    SFX_AMBIENT_EFFECT = 0x4,   // the properties file's "Ambient": 2D on the ambience channel, at once
    SFX_REGION = 0x8,           // spread over the region's extents
    SFX_USEROOM = 0x10,
    SFX_CTRLFREQ = 0x20,
    SFX_AMBIENT = 0x40,         // "AmbienceCtrl": 2D sounds at the ambience volume
    SFX_USEID = 0x100,
    SFX_OBSTACLES = 0x200,
    SFX_REVERB = 0x400,
    SFX_BACKGROUND = 0x800,
};

struct SoundEffectDesc {
    std::string name;
    std::vector<std::string> sounds;
    float minDistance = 0.0f;
    float maxDistance = 0.0f;
    float distanceDifference = 0.0f;
    float mixDuration = 0.0f;
    float maxDistanceSquared = 0.0f;
    Vector3 region;
    uint32_t flags = 0;
    float cacheLifetime = 5.0f;
    float volume = 1.0f;
    uint32_t volumeCurve = 0;
    float reverbLevel = 1.0f;
};

class ISoundManager {
public:
    static constexpr int kNoEffect = -1;

    virtual ~ISoundManager() = default;
    // The handle of the started effect, kNoEffect when it was refused.
    virtual int StartSoundEffect(const SoundEffectDesc& desc, const Vector3& position) = 0;
    virtual void StopSoundEffect(int handle) = 0;
    virtual void SetEffectPosition(int handle, const Vector3& position, bool update) = 0;
    virtual void SetEffectMinDistance(int handle, float distance) = 0;
    virtual void SetEffectMaxDistance(int handle, float distance) = 0;
    virtual void SetEffectVolumeCurve(int handle, uint32_t curve) = 0;
    virtual void SetEffectReverbLevel(int handle, float level) = 0;
    virtual void SetEffectVolume(int handle, float volume) = 0;
};

// The installed manager (not owned), or null.
ISoundManager* GetSoundManager();
void SetSoundManager(ISoundManager* manager);

} // namespace Zint
