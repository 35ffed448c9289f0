// A particle system: the shared, loaded description of one stream of particles inside an effect
// definition (where particles are born, how many, how long they live, how they move, grow, change
// colour and run their texture frames) and the spare emitters it keeps for reuse. Time is counted in
// effect frames of 1/30 second.
#pragma once

#include "EffectSystem/EffectAnimTrack.h"
#include "EffectSystem/ParticleMaterial.h"

#include "math/Vector3.h"

#include <cstdint>
#include <memory>

class IFileStream;

namespace Zint {

class IExporter;
class IParticleEmitter;
class EmitterStd;

// System flags, copied into each emitter (which may clear 0x2 and 0x10 in its copy).
enum ParticleSystemFlags : uint32_t {
    PS_LOCAL_TRANSFORM = 0x2,        // a local transform from the rotation and scale tracks
    PS_SCALE = 0x4,
    PS_ROTATION = 0x8,
    PS_POSITION = 0x10,              // the position track gives the local translation
    PS_ROTATE_X = 0x20,
    PS_ROTATE_Y = 0x40,
    PS_ROTATE_Z = 0x80,
    PS_YAW_PITCH_ROLL = 0x100,       // yaw from y, pitch from x, roll from z; before the single axes
    PS_WORLD_SPACE = 0x200,          // positions transformed at birth
    PS_RANDOM_FRAME = 0x400,
    PS_FULL_WORLD_MATRIX = 0x800,    // world-space birth through the whole matrix, not its translation
    PS_SPREAD_BIRTHS = 0x10000,      // one update's births spread back along the emitter's movement
    PS_TRACK_SHAPE_VALUES = 0x20000, // the emitter-position track drives S1, S2, S3
    PS_MAGNET = 0x40000,
    PS_JITTER = 0x80000,
    PS_MAGNET_PATH = 0x100000,       // pulled toward the path from the birth position to the magnet
    PS_NO_AGEING = 0x200000,
    PS_TRACKS_AT_EFFECT_FRAME = 0x400000,
    PS_VELOCITY_EFFECT_SPACE = 0x800000,
    PS_STATIC = 0x1000000,           // particles do not move
    PS_KEEP_FULL = 0x2000000,
};

// The two track masks of a system record (bit n is 1 << n).
enum ParticleTrackBits : uint32_t {
    PST_ROTATION = 1u << 1,
    PST_SCALE = 1u << 2,
    PST_POSITION = 1u << 3,
    PST_POWER = 1u << 4,
    PST_EMIT = 1u << 5,
    // the second mask
    PST_LIFETIME = 1u << 1,
    PST_MAGNET_FACTOR = 1u << 2,
    PST_MAGNET_POSITION = 1u << 3,
    PST_COLOR = 1u << 4,
    PST_SIZE = 1u << 5,
    PST_VELOCITY = 1u << 6,
    PST_FORCE = 1u << 7,
    PST_EMITTER_POSITION = 1u << 8,
    PST_POINTS = 1u << 9,
};

enum SpawnShape : int32_t {
    SPAWN_POINT = 0,
    SPAWN_LINE = 1,
    SPAWN_DISC = 2,
    SPAWN_SPHERE = 3,
    SPAWN_BOX = 4,
    SPAWN_DISC_HEIGHT = 5,
    SPAWN_CYLINDER = 6,
    SPAWN_RING = 7,
    SPAWN_POINTS = 8,
};

class IParticleSystem {
public:
    static constexpr int kMaxParticles = 9999;
    static constexpr int kNameSize = 32;
    static constexpr int kMaxNameLength = 256;

    virtual bool Load(IFileStream* stream);
    virtual bool Convert(IFileStream* stream, IExporter* out);
    // An emitter for the count (0 or less: the default count); null when the system makes none.
    virtual IParticleEmitter* CreateEmitter(int numParticles) { (void)numParticles; return nullptr; }
    virtual ~IParticleSystem() = default;

    int GetClassId() const { return m_ClassId; }
    const char* GetName() const { return m_Name; }
    int GetDefaultParticleCount() const { return m_DefaultParticles; }
    uint32_t GetFlags() const { return m_Flags; }
    float GetEmitRate() const { return m_EmitRate; }
    float GetPower() const { return m_Power; }
    ParticleMaterial& GetMaterial() { return m_Material; }

protected:
    int32_t m_ClassId = 0;
    char m_Name[kNameSize] = {};
    int32_t m_DefaultParticles = 0;
    uint32_t m_Flags = 0;
    float m_EmitRate = 0.0f;
    int32_t m_Spare = 0;
    float m_Power = 1.0f;
    ParticleMaterial m_Material;
};

// 1 gives a new ParticleSystemStd, anything else null.
std::unique_ptr<IParticleSystem> CreateParticleSystem(int classId);

class ParticleSystemStd : public IParticleSystem {
public:
    static constexpr int kClassId = 1;
    static constexpr int kSpareCapacity = 5;
    static constexpr int kSpareSlots = 16;

    ParticleSystemStd() { m_ClassId = kClassId; }
    ~ParticleSystemStd() override;

    bool Load(IFileStream* stream) override;
    bool Convert(IFileStream* stream, IExporter* out) override;
    IParticleEmitter* CreateEmitter(int numParticles) override;

    // The spare stack: an emitter given back is kept while fewer than 5 wait, else deleted.
    void GiveBack(EmitterStd* emitter);
    int GetNumSpareEmitters() const { return m_NumSpare; }

    int GetSpawnShape() const { return m_SpawnShape; }
    int GetNumPoints() const { return m_NumPoints; }

private:
    friend class EmitterStd;

    EmitterStd* m_Spare[kSpareSlots] = {};
    int m_NumSpare = 0;
    int m_SpareCapacity = kSpareCapacity;
    uint8_t m_BaseColor[4] = {255, 255, 255, 255};
    int32_t m_SpawnShape = SPAWN_POINT;
    int32_t m_SpawnSeed = 0;
    int32_t m_SpawnSeedStep = 0;
    Vector3 m_LineVector;
    float m_S1 = 0.0f, m_S3 = 0.0f, m_S2 = 0.0f;
    Vector3 m_SpawnOffset;
    std::unique_ptr<EffectAnimTrack> m_EmitterPosTrack;
    Vector3 m_VelocityJitter;
    float m_LifeTime = 0.0f;
    float m_LifeTimeRange = 0.0f;
    std::unique_ptr<EffectAnimTrack> m_LifeTimeTrack;
    float m_Size = 0.0f;
    float m_SizeRange = 0.0f;
    Vector3 m_MagnetPosition;
    Vector3 m_MagnetFactor;
    std::unique_ptr<EffectAnimTrack> m_MagnitePosTrack, m_MagniteFactorTrack, m_ColorTrack, m_SizeTrack,
        m_VelocityTrack, m_ForceTrack, m_EmitTrack, m_PowerTrack, m_RotationTrack, m_ScaleTrack, m_PositionTrack;
    int32_t m_NumPoints = 0;
    std::unique_ptr<Vector3[]> m_EmitArray;
};

} // namespace Zint
