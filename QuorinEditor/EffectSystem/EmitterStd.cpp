// The standard emitter: set-up, the simulation step, the local transform and the births.
#include "EffectSystem/EmitterStd.h"

#include "EffectSystem/EffectRandom.h"
#include "EffectSystem/ParticleSystem.h"
#include "Kernel/Report.h"

#include <cmath>
#include <cstring>

namespace Zint {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;

Vector3 Mul(const Vector3& a, const Vector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }

// (R - R): the first draw minus the second.
float RandDifference()
{
    const float first = EffectRandUnit();
    return first - EffectRandUnit();
}

// The point through the 3 x 3 part of m and the given translation.
Vector3 Through(const Matrix& m, const Vector3& p, const Vector3& translation)
{
    return m.TransformVector(p) + translation;
}

// Where a live particle is drawn: its position through the emitter's transforms of this frame.
struct Placement {
    enum Kind { COPY, POINT, OFFSET_POINT, VECTOR_OFFSET, OFFSET } kind = COPY;
    Matrix m;
    Vector3 v;

    Vector3 operator()(const Vector3& p) const
    {
        switch (kind) {
        case COPY: return p;
        case POINT: return m.TransformPoint(p);
        case OFFSET_POINT: return m.TransformPoint(p + v);
        case VECTOR_OFFSET: return Through(m, p, v);
        case OFFSET: return p + v;
        }
        return p;
    }
};

} // namespace

void EmitterStd::Allocate(int count)
{
    if (!ZINT_CHECK_TEXT(count > 0, "nbParticles>0")) {
        m_Particles.reset();
        m_Capacity = 0;
    } else {
        m_Particles = std::make_unique<Particle[]>(size_t(count));
        m_Capacity = count;
    }
    m_FirstFree = nullptr;
    for (int i = m_Capacity - 1; i >= 0; --i) {
        m_Particles[i].next = m_FirstFree;
        m_Particles[i].prev = nullptr;
        m_FirstFree = &m_Particles[i];
    }
    m_FirstParticle = m_LastParticle = nullptr;
    m_ParticlesCount = 0;
}

void EmitterStd::Setup(ParticleSystemStd& system, int n)
{
    if (n == m_Capacity) {
        while (m_FirstParticle)
            Kill(m_FirstParticle);
        ZINT_ASSERT(m_ParticlesCount==0);
        m_FirstParticle = m_LastParticle = nullptr;
    } else if (n > 0) {
        Allocate(n);
    } else {
        // An emitter of no particles: nothing to hold, it never emits.
        m_Particles.reset();
        m_Capacity = 0;
        m_FirstFree = m_FirstParticle = m_LastParticle = nullptr;
        m_ParticlesCount = 0;
    }
    m_System = &system;
    m_EmissionCarry = 0.0f;
    m_LifeTime = system.m_LifeTime;
    m_Flags = system.m_Flags;
    m_SpawnCounter = 0;
    m_S1 = system.m_S1;
    m_S2 = system.m_S2;
    m_S3 = system.m_S3;
    m_SpawnOffset = system.m_SpawnOffset;
    m_MagnetPosition = system.m_MagnetPosition;
    m_MagnetFactor = system.m_MagnetFactor;
    m_RandomId = EffectRand() % kEffectRandomIds;
    m_B = EffectRandUnit() * 0.5f;
    m_C = EffectRandUnit() * 0.5f;
    m_Power = system.m_Power;
    m_EmitRate = system.m_EmitRate;
    m_Material = &system.m_Material;
    m_FirstUpdate = true;
    m_LocalTransform.SetIdentity();
}

void EmitterStd::Reset()
{
    if (m_System)
        m_System->GiveBack(this);
    else
        delete this;
}

void EmitterStd::Kill(Particle* p)
{
    if (p->prev)
        p->prev->next = p->next;
    else
        m_FirstParticle = p->next;
    if (p->next)
        p->next->prev = p->prev;
    else
        m_LastParticle = p->prev;
    p->prev = nullptr;
    p->next = m_FirstFree;
    m_FirstFree = p;
    --m_ParticlesCount;
}

void EmitterStd::UpdateTransform(const Matrix& world, float t)
{
    const ParticleSystemStd& ps = *m_System;
    m_PrevEmitterPosition = m_FirstUpdate ? world.GetTranslation() : m_EmitterPosition;
    m_FirstUpdate = false;
    m_EmitterPosition = world.GetTranslation();
    if (m_Flags & PS_LOCAL_TRANSFORM) {
        bool rotated = false, scaled = false;
        if ((m_Flags & PS_ROTATION) && ps.m_RotationTrack) {
            Vector3 v;
            ps.m_RotationTrack->EvaluateVector(t, &v);
            if (m_Flags & PS_YAW_PITCH_ROLL) {
                // Roll about z, then pitch about x, then yaw about y (row vectors).
                Matrix roll, pitch, yaw;
                roll.SetRotationZ(v.z);
                pitch.SetRotationX(v.x);
                yaw.SetRotationY(v.y);
                m_LocalTransform = roll * pitch * yaw;
                rotated = true;
            } else if (m_Flags & PS_ROTATE_X) {
                m_LocalTransform.SetRotationX(v.x);
                rotated = true;
            } else if (m_Flags & PS_ROTATE_Y) {
                m_LocalTransform.SetRotationY(v.y);
                rotated = true;
            } else if (m_Flags & PS_ROTATE_Z) {
                m_LocalTransform.SetRotationZ(v.z);
                rotated = true;
            }
        }
        if ((m_Flags & PS_SCALE) && ps.m_ScaleTrack) {
            Vector3 v;
            ps.m_ScaleTrack->EvaluateVector(t, &v);
            if (rotated) {
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c)
                        m_LocalTransform.m[r][c] *= v[c];
            } else {
                m_LocalTransform.SetScaleVector(v);
            }
            scaled = true;
        }
        if (rotated || scaled) {
            Vector3 translation;
            if ((m_Flags & PS_POSITION) && ps.m_PositionTrack)
                ps.m_PositionTrack->EvaluateVector(t, &translation);
            m_LocalTransform.SetTranslation(translation);
            return;
        }
        m_Flags &= ~PS_LOCAL_TRANSFORM;
    }
    if (m_Flags & PS_POSITION) {
        if (ps.m_PositionTrack) {
            Vector3 translation;
            ps.m_PositionTrack->EvaluateVector(t, &translation);
            m_LocalTransform.SetTranslation(translation);
        } else {
            m_Flags &= ~PS_POSITION;
        }
    }
}

void EmitterStd::Update(const Matrix* world, float t, float dt)
{
    if (!ZINT_CHECK_TEXT(m_System, "ps") || !world)
        return;
    const ParticleSystemStd& ps = *m_System;
    if (ps.m_PowerTrack)
        ps.m_PowerTrack->EvaluateFloat(t, &m_Power);
    if (m_Power <= 0.0f)
        return;
    const Matrix& M = *world;
    UpdateTransform(M, t);
    if (ps.m_EmitTrack)
        ps.m_EmitTrack->EvaluateFloatRandom(t, m_B, m_C, uint32_t(m_RandomId), &m_EmitRate);
    if (ps.m_EmitterPosTrack) {
        Vector3 v;
        ps.m_EmitterPosTrack->EvaluateVectorRandom(t, m_B, m_C, uint32_t(m_RandomId), &v);
        if (m_Flags & PS_TRACK_SHAPE_VALUES) {
            m_S1 = v.x;
            m_S2 = v.y;
            m_S3 = v.z;
        } else {
            m_SpawnOffset = v;
        }
    }
    if (ps.m_LifeTimeTrack)
        ps.m_LifeTimeTrack->EvaluateFloatRandom(t, m_B, m_C, uint32_t(m_RandomId), &m_LifeTime);

    Placement place;
    if (m_Flags & PS_WORLD_SPACE) {
        place.kind = Placement::COPY;
    } else if (m_Flags & PS_FULL_WORLD_MATRIX) {
        if (m_Flags & PS_LOCAL_TRANSFORM) {
            place.kind = Placement::POINT;
            place.m = m_LocalTransform * M;
        } else {
            place.kind = (m_Flags & PS_POSITION) ? Placement::OFFSET_POINT : Placement::POINT;
            place.m = M;
            place.v = m_LocalTransform.GetTranslation();
        }
    } else if (m_Flags & PS_LOCAL_TRANSFORM) {
        place.kind = Placement::VECTOR_OFFSET;
        place.m = m_LocalTransform;
        place.v = m_LocalTransform.GetTranslation() + m_EmitterPosition;
    } else {
        place.kind = Placement::OFFSET;
        place.v = (m_Flags & PS_POSITION) ? m_LocalTransform.GetTranslation() + m_EmitterPosition : m_EmitterPosition;
    }

    if (m_FirstParticle) {
        Vector3 magnet;
        if (m_Flags & PS_MAGNET) {
            if (ps.m_MagnitePosTrack)
                ps.m_MagnitePosTrack->EvaluateVectorRandom(t, m_B, m_C, uint32_t(m_RandomId), &m_MagnetPosition);
            magnet = m_MagnetPosition;
            if (m_Flags & PS_WORLD_SPACE)
                magnet = (m_Flags & PS_LOCAL_TRANSFORM) ? m_LocalTransform.TransformPoint(magnet) : magnet + m_EmitterPosition;
        }
        // Tracks that give every particle the same value are evaluated once.
        static constexpr float kUnread[8] = {};
        const EffectAnimTrack* const sizeTrack = ps.m_SizeTrack.get();
        const EffectAnimTrack* const colorTrack = ps.m_ColorTrack.get();
        const EffectAnimTrack* const velocityTrack = ps.m_VelocityTrack.get();
        const EffectAnimTrack* const forceTrack = ps.m_ForceTrack.get();
        const bool sizeFixed = sizeTrack && sizeTrack->IsFixed();
        const bool colorFixed = colorTrack && colorTrack->IsFixed();
        const bool velocityFixed = velocityTrack && velocityTrack->IsFixed();
        const bool forceFixed = forceTrack && forceTrack->IsFixed();
        float fixedSize = 0.0f;
        uint8_t fixedColor[4] = {};
        Vector3 fixedVelocity, fixedForce;
        if (sizeFixed)
            sizeTrack->EvaluateFloatRow(0.0f, 0.0f, 0.0f, kUnread, &fixedSize);
        if (colorFixed)
            colorTrack->EvaluateColorRow(0.0f, 0.0f, 0.0f, kUnread, fixedColor);
        if (velocityFixed) {
            velocityTrack->EvaluateVectorRow(0.0f, 0.0f, 0.0f, kUnread, &fixedVelocity);
            if (m_Flags & PS_VELOCITY_EFFECT_SPACE)
                fixedVelocity = M.TransformVector(fixedVelocity);
        }
        if (forceFixed)
            forceTrack->EvaluateVectorRow(0.0f, 0.0f, 0.0f, kUnread, &fixedForce);
        const ParticleMaterial& material = *m_Material;
        const int frames = material.GetNumFrames();
        // The array in its order, not the live list's: the list is shuffled by deaths and births, and
        // following it misses the cache on every particle. Each step is the particle's own.
        for (int i = 0; i < m_Capacity; ++i) {
            Particle* p = &m_Particles[i];
            if (!IsLive(p))
                continue;
            if (!(m_Flags & PS_NO_AGEING))
                p->life -= dt;
            if (p->life < 0.0f) {
                Kill(p);
                continue;
            }
            const float u = (m_Flags & PS_TRACKS_AT_EFFECT_FRAME) ? t
                            : p->lifetime > 0.0f                 ? 1.0f - p->life / p->lifetime
                                                                 : 1.0f;
            // The particle's row of the random table, once for all its tracks.
            float b = p->b, c = p->c;
            const float* row = EffectAnimTrack::RandomRow(uint32_t(p->randomId), b, c);
            Vector3 velocity;
            if (sizeFixed)
                p->size = fixedSize;
            else if (sizeTrack)
                sizeTrack->EvaluateFloatRow(u, b, c, row, &p->size);
            if (colorFixed)
                std::memcpy(p->color, fixedColor, 4);
            else if (colorTrack)
                colorTrack->EvaluateColorRow(u, b, c, row, p->color);
            if (velocityFixed) {
                velocity = fixedVelocity;
            } else if (velocityTrack) {
                velocityTrack->EvaluateVectorRow(u, b, c, row, &velocity);
                if (m_Flags & PS_VELOCITY_EFFECT_SPACE)
                    velocity = M.TransformVector(velocity);
            }
            if (forceFixed) {
                velocity += fixedForce;
            } else if (forceTrack) {
                Vector3 force;
                forceTrack->EvaluateVectorRow(u, b, c, row, &force);
                velocity += force;
            }
            if (m_Flags & PS_MAGNET) {
                if (m_Flags & PS_MAGNET_PATH) {
                    velocity += p->birthPosition + (magnet - p->birthPosition) * u - p->position;
                } else {
                    if (ps.m_MagniteFactorTrack)
                        ps.m_MagniteFactorTrack->EvaluateVectorRow(u, b, c, row, &m_MagnetFactor);
                    velocity += Mul(m_MagnetFactor, magnet - p->position);
                }
            }
            if (m_Flags & PS_JITTER)
                for (int axis = 0; axis < 3; ++axis)
                    velocity[axis] += RandDifference() * ps.m_VelocityJitter[axis];
            if (!(m_Flags & PS_STATIC))
                p->position += velocity * dt;
            p->worldPosition = place(p->position);
            if (frames >= 2) {
                p->frame += material.GetFrameRate() * dt;
                if (!std::isfinite(p->frame))
                    p->frame = 0.0f;
                const float whole = std::trunc(p->frame);
                if (material.IsLoopFrames()) {
                    float wrapped = std::fmod(whole, float(frames));
                    if (wrapped < 0.0f)
                        wrapped += float(frames);
                    p->frameIndex = int(wrapped);
                } else {
                    p->frameIndex = whole >= float(frames) ? frames - 1 : whole < 0.0f ? 0 : int(whole);
                }
            }
        }
    }

    int born = 0;
    if (!((m_Flags & PS_KEEP_FULL) && m_ParticlesCount >= m_Capacity))
        born = Spawn(M, dt);
    // The births are the last of the live list.
    for (Particle* p = m_LastParticle; p && born > 0; p = p->prev, --born)
        p->worldPosition = place(p->position);
}

Vector3 EmitterStd::ShapePoint()
{
    const ParticleSystemStd& ps = *m_System;
    const bool seeded = ps.m_SpawnSeed > 0;
    switch (ps.m_SpawnShape) {
    case SPAWN_LINE: {
        const float u = seeded ? EffectRandUnit() : float(m_SpawnCounter) / float(m_Capacity);
        return ps.m_LineVector * u;
    }
    case SPAWN_DISC:
    case SPAWN_DISC_HEIGHT: {
        const float a1 = EffectRandUnit() * kTwoPi;
        const float a2 = (EffectRandUnit() - 0.5f) * kPi;
        Vector3 v{std::sin(a1) * m_S1 * std::cos(a2), 0.0f, std::cos(a1) * m_S1 * std::cos(a2)};
        if (ps.m_SpawnShape == SPAWN_DISC_HEIGHT)
            v.y = RandDifference() * m_S3 / 2.0f;
        return v;
    }
    case SPAWN_SPHERE: {
        const float a1 = EffectRandUnit() * kTwoPi;
        const float a2 = (EffectRandUnit() - 0.5f) * kPi;
        return {std::cos(a1) * m_S1 * std::cos(a2), std::sin(a2) * m_S1, std::sin(a1) * m_S1 * std::cos(a2)};
    }
    case SPAWN_BOX: {
        Vector3 v;
        v.x = RandDifference() * m_S2 / 2.0f;
        v.z = RandDifference() * m_S3 / 2.0f;
        v.y = RandDifference() * m_S1 / 2.0f;
        return v;
    }
    case SPAWN_CYLINDER: {
        const float angle = seeded ? EffectRandUnit() * kTwoPi : kTwoPi / float(m_Capacity) * float(m_ParticlesCount);
        const float y = EffectRandUnit() * m_S3;
        return {std::sin(angle) * m_S1, y, std::cos(angle) * m_S1};
    }
    case SPAWN_RING: {
        const float a1 = EffectRandUnit() * kTwoPi;
        const float a2 = (EffectRandUnit() - 0.5f) * kPi;
        const float radius = m_S1 * std::cos(a2) + m_S2;
        return {std::sin(a1) * radius, 0.0f, std::cos(a1) * radius};
    }
    case SPAWN_POINTS:
        if (ps.m_NumPoints > 0 && ps.m_EmitArray) {
            int index = (m_SpawnCounter - 1) % ps.m_NumPoints;
            if (index < 0)
                index += ps.m_NumPoints;
            return ps.m_EmitArray[size_t(index)];
        }
        return {};
    default: return {};
    }
}

int EmitterStd::Spawn(const Matrix& M, float dt)
{
    const ParticleSystemStd& ps = *m_System;
    int count = 0;
    if (m_Flags & PS_KEEP_FULL) {
        count = m_Capacity;
    } else {
        const float x = m_EmitRate * dt + m_EmissionCarry;
        if (!std::isfinite(x)) {
            m_EmissionCarry = 0.0f;
            return 0;
        }
        const float whole = std::trunc(x);
        m_EmissionCarry = x - whole;
        // A rate that would give more than any emitter holds is a full emitter's worth.
        count = whole >= float(IParticleSystem::kMaxParticles + 1) ? IParticleSystem::kMaxParticles + 1
                : whole < 0.0f                                     ? 0
                                                                   : int(whole);
    }
    if (count <= 0)
        return 0;

    const bool world = (m_Flags & PS_WORLD_SPACE) != 0;
    const bool full = (m_Flags & PS_FULL_WORLD_MATRIX) != 0;
    const bool local = (m_Flags & PS_LOCAL_TRANSFORM) != 0;
    Matrix W, L;
    W.SetIdentity();
    L.SetIdentity();
    Vector3 base;
    if (world) {
        if (full && local) {
            W = m_LocalTransform * M;
        } else if (!full && local) {
            L = m_LocalTransform;
            L.SetTranslation(m_LocalTransform.GetTranslation() + m_EmitterPosition);
        } else if (!full) {
            base = m_EmitterPosition;
            if (m_Flags & PS_POSITION)
                base += m_LocalTransform.GetTranslation();
        }
    }
    Vector3 moved;
    float step = 0.0f, s = 0.0f;
    if (m_Flags & PS_SPREAD_BIRTHS) {
        moved = m_EmitterPosition - m_PrevEmitterPosition;
        step = 1.0f / float(count);
    }
    if (count > m_Capacity - m_ParticlesCount)
        count = m_Capacity - m_ParticlesCount;

    const int frames = m_Material->GetNumFrames();
    int born = 0;
    for (; born < count && m_FirstFree; ++born) {
        Particle* p = m_FirstFree;
        m_FirstFree = p->next;
        ++m_ParticlesCount;
        if (++m_SpawnCounter > m_Capacity)
            m_SpawnCounter = 0;
        p->next = nullptr;
        p->prev = m_LastParticle;
        if (m_LastParticle)
            m_LastParticle->next = p;
        else
            m_FirstParticle = p;
        m_LastParticle = p;

        p->randomId = EffectRand() % kEffectRandomIds;
        p->b = EffectRandUnit() * 0.5f;
        p->c = EffectRandUnit() * 0.5f;
        if ((m_Flags & PS_RANDOM_FRAME) && frames > 0) {
            p->frameIndex = EffectRand() % frames;
            p->frame = float(p->frameIndex);
        } else {
            p->frameIndex = 0;
            p->frame = 0.0f;
        }
        const bool seeded = ps.m_SpawnSeed > 0;
        if (seeded)
            EffectSrand(uint32_t(ps.m_SpawnSeed) + uint32_t(ps.m_SpawnSeedStep) * uint32_t(m_ParticlesCount));
        Vector3 position = ShapePoint();
        if (seeded)
            EffectSrand(EffectClockMs());
        position += m_SpawnOffset;
        if (world) {
            if (full)
                position = local ? W.TransformPoint(position)
                                 : M.TransformPoint((m_Flags & PS_POSITION) ? position + m_LocalTransform.GetTranslation()
                                                                              : position);
            else
                position = local ? L.TransformPoint(position) : position + base;
        }
        p->position = p->birthPosition = position;
        if (ps.m_LifeTimeTrack)
            p->lifetime = m_LifeTime;
        else
            p->lifetime = EffectRandUnit() * ps.m_LifeTimeRange + m_LifeTime;
        if (ps.m_SizeTrack)
            ps.m_SizeTrack->EvaluateFloatRandom(0.0f, p->b, p->c, uint32_t(p->randomId), &p->size);
        else
            p->size = EffectRandUnit() * ps.m_SizeRange + ps.m_Size;
        if (ps.m_ColorTrack)
            ps.m_ColorTrack->EvaluateColor(0.0f, p->b, p->c, uint32_t(p->randomId), p->color);
        else
            for (int ch = 0; ch < 4; ++ch)
                p->color[ch] = ps.m_BaseColor[ch];
        p->life = p->lifetime;
        if (m_Flags & PS_SPREAD_BIRTHS) {
            p->position -= moved * s;
            s += step;
        }
    }
    return born;
}

} // namespace Zint
