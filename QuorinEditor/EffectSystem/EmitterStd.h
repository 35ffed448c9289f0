// The running state of one particle system inside one effect instance: a fixed array of particles
// with intrusive free and live lists, and the emitter's own clock-driven values. Each particle's record
// holds what is drawn; its motion (life and position) and the ends of its tracks are kept by component
// in blocks of eight particles, in the records' order, and the rest of its state apart. Nothing is
// allocated per particle or per frame.
#pragma once

#include "EffectSystem/ParticleEmitter.h"

#include "math/Matrix.h"

#include <memory>

namespace Zint {

class ParticleSystemStd;

// Off: the plain step takes at most four particles at once where the processor could take eight (the
// tests step both ways).
extern bool g_EmitterStepsInEights;

class EmitterStd : public IParticleEmitter {
public:
    // What a particle carries beside its drawn record.
    struct ParticleState {
        Vector3 position;         // local, or world space with particles in world space
        Vector3 birthPosition;
        float life = 0.0f;        // remaining, in effect frames
        float lifetime = 0.0f;
        float frame = 0.0f;
        float b = 0.0f, c = 0.0f; // random offsets, 0 .. 0.5
        int32_t randomId = 0;     // the particle's row of the random table
    };
    // The particles' motion is kept by blocks of eight; the fields every block starts with.
    static constexpr size_t kBlockLanes = 8;
    enum BlockField : int { LIFE_FIELD, LIFETIME_FIELD, X_FIELD, Y_FIELD, Z_FIELD, LIVE_FIELD, FIRST_END_FIELD };

    EmitterStd() { m_LocalTransform.SetIdentity(); }

    // Readies the emitter for the system with n particles (n of 0: no particles, it never emits).
    void Setup(ParticleSystemStd& system, int n);

    void Update(const Matrix* world, float frame, float frameStep) override;
    void Allocate(int count) override;
    // Back to the system's spare emitters (or deleted when it keeps enough).
    void Reset() override;

    int GetNumParticles() const { return m_ParticlesCount; }
    int GetCapacity() const { return m_Capacity; }
    float GetEmitRate() const { return m_EmitRate; }
    float GetEmissionCarry() const { return m_EmissionCarry; }
    uint32_t GetFlags() const { return m_Flags; }
    int GetRandomId() const { return m_RandomId; }
    const Matrix& GetLocalTransform() const { return m_LocalTransform; }
    ParticleSystemStd* GetSystem() const { return m_System; }
    // The state of one of this emitter's particles.
    ParticleState GetParticleState(const Particle& p) const;

private:
    void UpdateTransform(const Matrix& world, float t);
    // The births of the step; how many.
    int Spawn(const Matrix& world, float frameStep);
    // The shape's point for the particle (before the spawn offset).
    Vector3 ShapePoint();
    void Kill(Particle* p);
    void FreeParticleArrays();
    // The live particles' step of an update: the plain one (no magnet, jitter, frames, effect-space
    // velocity or placing transform) or the full one.
    template <bool kPlain, typename Step>
    void StepParticles(const Step& step);
    // Four live particles from the first at once, when those that live on are inside their segments;
    // false (nothing written) otherwise.
    template <typename Step, typename Consts>
    bool StepFour(const Step& step, const Consts& consts, int first);
    // The ends of the tracks of one or two keys for the particle just born at index i (the tracks by
    // their PST_ bits).
    void FixTrackEnds(size_t i, uint32_t tracks);
    size_t IndexOf(const Particle* p) const { return size_t(p - m_Particles.get()); }
    // The fields of the blocks for the system's tracks.
    void PlanBlocks(const ParticleSystemStd& system);
    // Particle i's first field in its block; field f is f x kBlockLanes floats further.
    float* Slot(size_t i) const { return m_Blocks + (i / kBlockLanes) * size_t(m_BlockFields) * kBlockLanes + i % kBlockLanes; }

    float m_EmitRate = 0.0f;
    ParticleSystemStd* m_System = nullptr;
    std::unique_ptr<Particle[]> m_Particles;
    // By eight particles, one block of m_BlockFields fields of eight floats each, 32-byte aligned: life,
    // lifetime, x, y, z, 1 while live, then the two ends of each track of one or two keys, fixed at the
    // particle's birth (from, then to; x, y, z of each for the vectors; colours as their 32 bits).
    std::unique_ptr<float[]> m_BlockStore;
    float* m_Blocks = nullptr;
    int m_BlockFields = FIRST_END_FIELD;
    int m_SizeField = -1, m_ColorField = -1, m_VelocityField = -1, m_ForceField = -1;   // -1: no ends
    // By particle: the rest of the state with the previous on the live list.
    struct ColdState {
        Particle* prev = nullptr;
        Vector3 birthPosition;
        float frame = 0.0f;
        float b = 0.0f, c = 0.0f;
        int32_t randomId = 0;
    };
    std::unique_ptr<ColdState[]> m_Cold;
    int m_Capacity = 0;
    int m_ParticlesCount = 0;
    Particle* m_FirstFree = nullptr;
    Particle* m_LastParticle = nullptr;
    bool m_FirstUpdate = true;
    float m_EmissionCarry = 0.0f;
    uint32_t m_Flags = 0;
    Vector3 m_EmitterPosition, m_PrevEmitterPosition;
    float m_LifeTime = 0.0f;
    float m_B = 0.0f, m_C = 0.0f;
    int32_t m_RandomId = 0;
    int m_SpawnCounter = 0;
    float m_S1 = 0.0f, m_S2 = 0.0f, m_S3 = 0.0f;
    Vector3 m_SpawnOffset;
    Vector3 m_MagnetPosition, m_MagnetFactor;
    Matrix m_LocalTransform;
};

} // namespace Zint
