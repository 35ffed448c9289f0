// The standard emitter: set-up, the simulation step, the local transform and the births.
#include "EffectSystem/EmitterStd.h"

#include "EffectSystem/EffectRandom.h"
#include "EffectSystem/ParticleSystem.h"
#include "Kernel/Report.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace Zint {

bool g_EmitterStepsInEights = true;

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

// What the particle loop does with one of its tracks, decided once an update (and at each birth, for
// the ends the particle fixes).
struct EmitterTrackUse {
    enum Kind { ABSENT, FIXED, HELD, SEGMENT, KEYED } kind = ABSENT;
    EffectAnimTrack::Segment segment;
    bool HasEnds() const { return kind == HELD || kind == SEGMENT; }
};

EmitterTrackUse PlanEmitterTrack(const EffectAnimTrack* track)
{
    EmitterTrackUse use;
    if (!track)
        return use;
    if (track->IsFixed())
        use.kind = EmitterTrackUse::FIXED;
    else if (!track->GetSegment(use.segment))
        use.kind = EmitterTrackUse::KEYED;
    else
        use.kind = use.segment.held ? EmitterTrackUse::HELD : EmitterTrackUse::SEGMENT;
    return use;
}

// A track read from its keys with the particle's row of the random table: away from the loop, which
// takes it rarely or for tracks of many keys.
// The particle's random offsets and row of the random table, as the keyed reads take them.
struct EmitterParticleDraws {
    float b = 0.0f, c = 0.0f;
    int32_t randomId = 0;
};

[[gnu::noinline]] void KeyedParticleSize(const EffectAnimTrack& track, EmitterParticleDraws d, float u, float* size)
{
    const float* r = EffectAnimTrack::RandomRow(uint32_t(d.randomId), d.b, d.c);
    track.EvaluateFloatRow(u, d.b, d.c, r, size);
}

[[gnu::noinline]] void KeyedParticleColor(const EffectAnimTrack& track, EmitterParticleDraws d, float u, uint8_t* color)
{
    const float* r = EffectAnimTrack::RandomRow(uint32_t(d.randomId), d.b, d.c);
    track.EvaluateColorRow(u, d.b, d.c, r, color);
}

[[gnu::noinline]] Vector3 KeyedParticleVector(const EffectAnimTrack& track, EmitterParticleDraws d, float u)
{
    const float* r = EffectAnimTrack::RandomRow(uint32_t(d.randomId), d.b, d.c);
    Vector3 v;
    track.EvaluateVectorRow(u, d.b, d.c, r, &v);
    return v;
}

// A particle's value of a vector track that is neither absent nor fixed: from its ends where they hold.
inline Vector3 ParticleVectorValue(const EffectAnimTrack& track, const EmitterTrackUse& use, const Vector3* ends,
                                   EmitterParticleDraws d, float u, bool inside)
{
    if (use.kind == EmitterTrackUse::HELD)
        return ends[0];
    if (use.kind == EmitterTrackUse::SEGMENT && inside)
        return EffectTrackEval::BlendVector(ends[0], ends[1], use.segment.Fraction(u), use.segment.smooth);
    return KeyedParticleVector(track, d, u);
}

// What one update hands the particle step.
struct EmitterParticleStep {
    const Matrix* M = nullptr;
    float t = 0.0f, dt = 0.0f;
    Placement place;
    Vector3 magnet;
    const EffectAnimTrack *sizeTrack = nullptr, *colorTrack = nullptr, *velocityTrack = nullptr, *forceTrack = nullptr;
    EmitterTrackUse size, color, velocity, force;
    float fixedSize = 0.0f;
    uint8_t fixedColor[4] = {};
    Vector3 fixedVelocity, fixedForce;
    bool toEffectSpace = false, ageing = true, atEffectFrame = false, moving = true;
    bool inFours = false;   // the tracks all fixed or from ends, no cosine segment: four particles at once
    int frames = 0;
};

#if defined(__SSE2__)
// The step's values in all four lanes, for four particles at once.
struct EmitterFourConsts {
    __m128 dt;
    __m128 t0[4], t1[4], d[4];   // size, colour, velocity, force
    __m128 fixedVelocity[3], fixedForce[3], offset[3];

    explicit EmitterFourConsts(const EmitterParticleStep& s) : dt(_mm_set1_ps(s.dt))
    {
        const EmitterTrackUse* uses[4] = {&s.size, &s.color, &s.velocity, &s.force};
        for (int k = 0; k < 4; ++k) {
            t0[k] = _mm_set1_ps(uses[k]->segment.t0);
            t1[k] = _mm_set1_ps(uses[k]->segment.t1);
            d[k] = _mm_set1_ps(uses[k]->segment.d);
        }
        for (int k = 0; k < 3; ++k) {
            fixedVelocity[k] = _mm_set1_ps((&s.fixedVelocity.x)[k]);
            fixedForce[k] = _mm_set1_ps((&s.fixedForce.x)[k]);
            offset[k] = _mm_set1_ps((&s.place.v.x)[k]);
        }
    }
};
#endif


#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
// What the eight-at-once step reads and writes of an emitter: the records, the motion (life, lifetime,
// x, y, z by particle), the live flags and the ends, each by component of n particles.
struct EmitterLanes {
    Particle* records = nullptr;
    float* motion = nullptr;
    const uint8_t* live = nullptr;
    const float* sizeEnds = nullptr;
    const uint32_t* colorEnds = nullptr;
    const float* velocityEnds = nullptr;
    const float* forceEnds = nullptr;
    const char* cold = nullptr;   // the rest of the state, coldSize bytes a particle
    size_t coldSize = 0;
    size_t n = 0;
};

// An eight left to the one-by-one step.
constexpr uint16_t kEmitterEightNotTaken = 0x100;

bool EmitterHasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// The plain step of `count` eights of particles from `first`, each eight at once where all eight are
// live and those that live on are inside their segments: the same sums and products as one by one.
// outcome[g] is the mask of the deaths among eight g (written, not yet killed), or
// kEmitterEightNotTaken where nothing of the eight was written.
[[gnu::target("avx2")]] void EmitterStepEights(const EmitterParticleStep& s, const EmitterLanes& lanes, size_t first,
                                               size_t count, uint16_t* outcome)
{
    const size_t n = lanes.n;
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), dt = _mm256_set1_ps(s.dt);
    const EmitterTrackUse* const uses[4] = {&s.size, &s.color, &s.velocity, &s.force};
    __m256 t0[4], t1[4], d[4];
    for (int k = 0; k < 4; ++k) {
        t0[k] = _mm256_set1_ps(uses[k]->segment.t0);
        t1[k] = _mm256_set1_ps(uses[k]->segment.t1);
        d[k] = _mm256_set1_ps(uses[k]->segment.d);
    }
    __m256 fixedVelocity[3], fixedForce[3], offset[3];
    for (int k = 0; k < 3; ++k) {
        fixedVelocity[k] = _mm256_set1_ps((&s.fixedVelocity.x)[k]);
        fixedForce[k] = _mm256_set1_ps((&s.fixedForce.x)[k]);
        offset[k] = _mm256_set1_ps((&s.place.v.x)[k]);
    }
    uint32_t fixedColor;
    std::memcpy(&fixedColor, s.fixedColor, 4);
    const bool placeOffset = s.place.kind == Placement::OFFSET;
    for (size_t g = 0; g < count; ++g) {
        const size_t at = first + 8 * g;
        outcome[g] = kEmitterEightNotTaken;
        uint64_t live;
        std::memcpy(&live, lanes.live + at, 8);
        if (live != 0x0101010101010101ull)
            continue;
        float* const motion = lanes.motion + at;
        const __m256 life = _mm256_sub_ps(_mm256_loadu_ps(motion), dt);
        // Those that die are given their life and killed by the caller, in their order.
        const int dying = _mm256_movemask_ps(_mm256_cmp_ps(life, zero, _CMP_LT_OS));
        if (dying == 0xFF)
            continue;
        const __m256 lifetime = _mm256_loadu_ps(motion + n);
        const __m256 timed = _mm256_cmp_ps(lifetime, zero, _CMP_GT_OS);
        const __m256 u = _mm256_or_ps(_mm256_and_ps(timed, _mm256_sub_ps(one, _mm256_div_ps(life, lifetime))),
                                      _mm256_andnot_ps(timed, one));
        const bool inLife =
            (_mm256_movemask_ps(_mm256_and_ps(_mm256_cmp_ps(u, zero, _CMP_GE_OS), _mm256_cmp_ps(u, one, _CMP_LT_OS))) | dying) == 0xFF;
        // Each segment's fraction, where all that live on are inside it.
        bool inside = true;
        __m256 f[4];
        for (int k = 0; k < 4; ++k) {
            f[k] = zero;
            if (uses[k]->kind != EmitterTrackUse::SEGMENT)
                continue;
            if (uses[k]->segment.unit) {
                inside = inside && inLife;
                f[k] = u;
                continue;
            }
            const int in = _mm256_movemask_ps(_mm256_and_ps(_mm256_cmp_ps(u, t0[k], _CMP_GE_OS), _mm256_cmp_ps(u, t1[k], _CMP_LT_OS)));
            inside = inside && (in | dying) == 0xFF;
            // max(0, min(1, f)) keeps what the clamp keeps, a fraction of -0 too.
            f[k] = _mm256_max_ps(zero, _mm256_min_ps(one, _mm256_div_ps(_mm256_sub_ps(u, t0[k]), d[k])));
        }
        if (!inside)
            continue;

        // All eight are written, those that die too: their records and motion are set afresh at birth.
        Particle* const q = lanes.records + at;
        _mm256_storeu_ps(motion, life);
        if (s.size.kind == EmitterTrackUse::FIXED) {
            for (int k = 0; k < 8; ++k)
                q[k].size = s.fixedSize;
        } else if (s.size.kind != EmitterTrackUse::ABSENT) {
            __m256 size = _mm256_loadu_ps(lanes.sizeEnds + at);
            if (s.size.kind == EmitterTrackUse::SEGMENT)
                size = _mm256_add_ps(size, _mm256_mul_ps(f[0], _mm256_sub_ps(_mm256_loadu_ps(lanes.sizeEnds + n + at), size)));
            alignas(32) float sizes[8];
            _mm256_store_ps(sizes, size);
            for (int k = 0; k < 8; ++k)
                q[k].size = sizes[k];
        }
        // The colours, written below with the placed positions they follow.
        __m256i colors;
        if (s.color.kind == EmitterTrackUse::FIXED) {
            colors = _mm256_set1_epi32(int(fixedColor));
        } else if (s.color.kind == EmitterTrackUse::ABSENT) {
            alignas(32) uint32_t kept[8];
            for (int k = 0; k < 8; ++k)
                std::memcpy(&kept[k], q[k].color, 4);
            colors = _mm256_load_si256(reinterpret_cast<const __m256i*>(kept));
        } else {
            const __m256i from = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes.colorEnds + at));
            colors = from;
            if (s.color.kind == EmitterTrackUse::SEGMENT) {
                // As four at once, in each half: from + ((to - from) x e >> 8) in 16-bit lanes, e =
                // int(f x 255) of each particle, from the products' high and low halves.
                const __m256i to = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes.colorEnds + n + at));
                const __m256i z = _mm256_setzero_si256();
                const __m256i e = _mm256_cvttps_epi32(_mm256_mul_ps(f[1], _mm256_set1_ps(255.0f)));
                const __m256i e16 = _mm256_unpacklo_epi16(_mm256_packs_epi32(e, e), _mm256_packs_epi32(e, e));
                const __m256i eLow = _mm256_unpacklo_epi32(e16, e16), eHigh = _mm256_unpackhi_epi32(e16, e16);
                const __m256i fromLow = _mm256_unpacklo_epi8(from, z), fromHigh = _mm256_unpackhi_epi8(from, z);
                const __m256i dLow = _mm256_sub_epi16(_mm256_unpacklo_epi8(to, z), fromLow);
                const __m256i dHigh = _mm256_sub_epi16(_mm256_unpackhi_epi8(to, z), fromHigh);
                const __m256i stepLow = _mm256_or_si256(_mm256_slli_epi16(_mm256_mulhi_epi16(dLow, eLow), 8),
                                                        _mm256_srli_epi16(_mm256_mullo_epi16(dLow, eLow), 8));
                const __m256i stepHigh = _mm256_or_si256(_mm256_slli_epi16(_mm256_mulhi_epi16(dHigh, eHigh), 8),
                                                         _mm256_srli_epi16(_mm256_mullo_epi16(dHigh, eHigh), 8));
                colors = _mm256_packus_epi16(_mm256_add_epi16(fromLow, stepLow), _mm256_add_epi16(fromHigh, stepHigh));
            }
        }
        // Velocity and force by component.
        __m256 v[3] = {zero, zero, zero};
        for (int track = 2; track < 4; ++track) {
            const EmitterTrackUse& use = *uses[track];
            if (use.kind == EmitterTrackUse::ABSENT)
                continue;
            const __m256* fixed = track == 2 ? fixedVelocity : fixedForce;
            const float* ends = track == 2 ? lanes.velocityEnds : lanes.forceEnds;
            for (int k = 0; k < 3; ++k) {
                __m256 x;
                if (use.kind == EmitterTrackUse::FIXED) {
                    x = fixed[k];
                } else {
                    x = _mm256_loadu_ps(ends + size_t(k) * n + at);
                    if (use.kind == EmitterTrackUse::SEGMENT)
                        x = _mm256_add_ps(x, _mm256_mul_ps(f[track], _mm256_sub_ps(_mm256_loadu_ps(ends + size_t(k + 3) * n + at), x)));
                }
                v[k] = _mm256_add_ps(v[k], x);
            }
        }
        // The positions moved in their lanes, then placed into the records with the colours after them.
        float* const px = motion + 2 * n;
        float* const py = motion + 3 * n;
        float* const pz = motion + 4 * n;
        __m256 x = _mm256_add_ps(_mm256_loadu_ps(px), _mm256_mul_ps(v[0], dt));
        __m256 y = _mm256_add_ps(_mm256_loadu_ps(py), _mm256_mul_ps(v[1], dt));
        __m256 z = _mm256_add_ps(_mm256_loadu_ps(pz), _mm256_mul_ps(v[2], dt));
        _mm256_storeu_ps(px, x);
        _mm256_storeu_ps(py, y);
        _mm256_storeu_ps(pz, z);
        if (placeOffset) {
            x = _mm256_add_ps(x, offset[0]);
            y = _mm256_add_ps(y, offset[1]);
            z = _mm256_add_ps(z, offset[2]);
        }
        const __m256 w = _mm256_castsi256_ps(colors);
        // Four by four in each half: particles k and k + 4 in the halves of row k.
        const __m256 xy0 = _mm256_unpacklo_ps(x, y), xy1 = _mm256_unpackhi_ps(x, y);
        const __m256 zw0 = _mm256_unpacklo_ps(z, w), zw1 = _mm256_unpackhi_ps(z, w);
        const __m256 rows[4] = {_mm256_shuffle_ps(xy0, zw0, 0x44), _mm256_shuffle_ps(xy0, zw0, 0xEE),
                                _mm256_shuffle_ps(xy1, zw1, 0x44), _mm256_shuffle_ps(xy1, zw1, 0xEE)};
        for (int k = 0; k < 4; ++k) {
            _mm_store_ps(&q[k].worldPosition.x, _mm256_castps256_ps128(rows[k]));
            _mm_store_ps(&q[k + 4].worldPosition.x, _mm256_extractf128_ps(rows[k], 1));
        }
        // Their deaths and the births in their places read and write their other state, and the
        // previous link of the next on the list: on their way now.
        for (unsigned k = unsigned(dying); k; k &= k - 1) {
            const Particle& p = q[__builtin_ctz(k)];
            _mm_prefetch(lanes.cold + (at + __builtin_ctz(k)) * lanes.coldSize, _MM_HINT_T0);
            if (p.next)
                _mm_prefetch(lanes.cold + size_t(p.next - lanes.records) * lanes.coldSize, _MM_HINT_T0);
        }
        outcome[g] = uint16_t(dying);
    }
}
#endif

} // namespace

void EmitterStd::Allocate(int count)
{
    if (!ZINT_CHECK_TEXT(count > 0, "nbParticles>0")) {
        FreeParticleArrays();
    } else {
        m_Particles = std::make_unique<Particle[]>(size_t(count));
        m_Motion = std::make_unique<float[]>(5 * size_t(count));
        m_Cold = std::make_unique<ColdState[]>(size_t(count));
        m_Live = std::make_unique<uint8_t[]>(size_t(count));
        m_SizeEnds = std::make_unique<float[]>(2 * size_t(count));
        m_ColorEnds = std::make_unique<uint32_t[]>(2 * size_t(count));
        m_VelocityEnds = std::make_unique<float[]>(6 * size_t(count));
        m_ForceEnds = std::make_unique<float[]>(6 * size_t(count));
        m_Capacity = count;
    }
    m_FirstFree = nullptr;
    for (int i = m_Capacity - 1; i >= 0; --i) {
        m_Particles[i].next = m_FirstFree;
        m_Cold[i].prev = nullptr;
        m_Live[i] = 0;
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
        FreeParticleArrays();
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

void EmitterStd::FreeParticleArrays()
{
    m_Particles.reset();
    m_Motion.reset();
    m_Cold.reset();
    m_Live.reset();
    m_SizeEnds.reset();
    m_ColorEnds.reset();
    m_VelocityEnds.reset();
    m_ForceEnds.reset();
    m_Capacity = 0;
}

void EmitterStd::Reset()
{
    if (m_System)
        m_System->GiveBack(this);
    else
        delete this;
}

EmitterStd::ParticleState EmitterStd::GetParticleState(const Particle& p) const
{
    ParticleState state;
    const size_t i = IndexOf(&p), n = size_t(m_Capacity);
    if (!ZINT_CHECK(i < n))
        return state;
    const float* motion = m_Motion.get();
    state.life = motion[i];
    state.lifetime = motion[n + i];
    state.position = {motion[2 * n + i], motion[3 * n + i], motion[4 * n + i]};
    const ColdState& cold = m_Cold[i];
    state.birthPosition = cold.birthPosition;
    state.frame = cold.frame;
    state.b = cold.b;
    state.c = cold.c;
    state.randomId = cold.randomId;
    return state;
}

void EmitterStd::Kill(Particle* p)
{
    const size_t i = IndexOf(p);
    Particle* const prev = m_Cold[i].prev;
    if (prev)
        prev->next = p->next;
    else
        m_FirstParticle = p->next;
    if (p->next)
        m_Cold[IndexOf(p->next)].prev = prev;
    else
        m_LastParticle = prev;
    m_Cold[i].prev = nullptr;
    m_Live[i] = 0;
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
        EmitterParticleStep step;
        const uint32_t flags = m_Flags;
        step.M = &M;
        step.t = t;
        step.dt = dt;
        step.place = place;
        if (flags & PS_MAGNET) {
            if (ps.m_MagnitePosTrack)
                ps.m_MagnitePosTrack->EvaluateVectorRandom(t, m_B, m_C, uint32_t(m_RandomId), &m_MagnetPosition);
            step.magnet = m_MagnetPosition;
            if (flags & PS_WORLD_SPACE)
                step.magnet = (flags & PS_LOCAL_TRANSFORM) ? m_LocalTransform.TransformPoint(step.magnet) : step.magnet + m_EmitterPosition;
        }
        // Tracks that give every particle the same value are evaluated once; tracks of one or two keys
        // blend the ends each particle fixed at its birth.
        static constexpr float kUnread[8] = {};
        step.sizeTrack = ps.m_SizeTrack.get();
        step.colorTrack = ps.m_ColorTrack.get();
        step.velocityTrack = ps.m_VelocityTrack.get();
        step.forceTrack = ps.m_ForceTrack.get();
        step.size = PlanEmitterTrack(step.sizeTrack);
        step.color = PlanEmitterTrack(step.colorTrack);
        step.velocity = PlanEmitterTrack(step.velocityTrack);
        step.force = PlanEmitterTrack(step.forceTrack);
        if (step.size.kind == EmitterTrackUse::FIXED)
            step.sizeTrack->EvaluateFloatRow(0.0f, 0.0f, 0.0f, kUnread, &step.fixedSize);
        if (step.color.kind == EmitterTrackUse::FIXED)
            step.colorTrack->EvaluateColorRow(0.0f, 0.0f, 0.0f, kUnread, step.fixedColor);
        step.toEffectSpace = (flags & PS_VELOCITY_EFFECT_SPACE) != 0;
        if (step.velocity.kind == EmitterTrackUse::FIXED) {
            step.velocityTrack->EvaluateVectorRow(0.0f, 0.0f, 0.0f, kUnread, &step.fixedVelocity);
            if (step.toEffectSpace)
                step.fixedVelocity = M.TransformVector(step.fixedVelocity);
        }
        if (step.force.kind == EmitterTrackUse::FIXED)
            step.forceTrack->EvaluateVectorRow(0.0f, 0.0f, 0.0f, kUnread, &step.fixedForce);
        step.ageing = !(flags & PS_NO_AGEING);
        step.atEffectFrame = (flags & PS_TRACKS_AT_EFFECT_FRAME) != 0;
        step.moving = !(flags & PS_STATIC);
        step.frames = m_Material->GetNumFrames();
        // The plain step, the most common: particles that age and move by their tracks, drawn where they
        // are or offset; everything else takes the full step.
        constexpr uint32_t kFullStepFlags =
            PS_NO_AGEING | PS_TRACKS_AT_EFFECT_FRAME | PS_MAGNET | PS_JITTER | PS_STATIC | PS_VELOCITY_EFFECT_SPACE;
        if (!(flags & kFullStepFlags) && step.frames < 2 && (place.kind == Placement::COPY || place.kind == Placement::OFFSET))
        {
            auto byEnds = [](const EmitterTrackUse& use) {
                return use.kind != EmitterTrackUse::KEYED && !(use.kind == EmitterTrackUse::SEGMENT && use.segment.smooth);
            };
            step.inFours = byEnds(step.size) && byEnds(step.color) && byEnds(step.velocity) && byEnds(step.force);
            StepParticles<true>(step);
        } else
            StepParticles<false>(step);
    }

    int born = 0;
    if (!((m_Flags & PS_KEEP_FULL) && m_ParticlesCount >= m_Capacity))
        born = Spawn(M, dt);
    // The births are the last of the live list.
    const size_t n = size_t(m_Capacity);
    for (Particle* p = m_LastParticle; p && born > 0; p = m_Cold[IndexOf(p)].prev, --born) {
        const size_t i = IndexOf(p);
        p->worldPosition = place(Vector3{m_Motion[2 * n + i], m_Motion[3 * n + i], m_Motion[4 * n + i]});
    }
}

// The array in its order, not the live list's: the list is shuffled by deaths and births, and following
// it misses the cache on every particle. Each step is the particle's own.
template <bool kPlain, typename Step>
void EmitterStd::StepParticles(const Step& s)
{
    const ParticleSystemStd& ps = *m_System;
    Particle* const particles = m_Particles.get();
    const int capacity = m_Capacity;
    const size_t n = size_t(capacity);
    // Life, lifetime, x, y, z by particle.
    float* const motion = m_Motion.get();
    ColdState* const cold = m_Cold.get();
    const uint8_t* const live = m_Live.get();
    // The ends by component: from, then to (x, y, z of each for the vectors).
    const float* const sizeEnds = m_SizeEnds.get();
    const uint32_t* const colorEnds = m_ColorEnds.get();
    const float* const velocityEnds = m_VelocityEnds.get();
    const float* const forceEnds = m_ForceEnds.get();
    auto vectorEnds = [n](const float* ends, size_t i, Vector3 out[2]) {
        out[0] = {ends[i], ends[n + i], ends[2 * n + i]};
        out[1] = {ends[3 * n + i], ends[4 * n + i], ends[5 * n + i]};
    };
    const ParticleMaterial& material = *m_Material;
    const float dt = s.dt;
    auto stepOne = [&](int i) {
        const size_t e = size_t(i);
        if (!live[e])
            return;
        Particle& p = particles[e];
        float& life = motion[e];
        if (kPlain || s.ageing)
            life -= dt;
        if (life < 0.0f) {
            Kill(&p);
            return;
        }
        const float lifetime = motion[n + e];
        const float u = (!kPlain && s.atEffectFrame) ? s.t : lifetime > 0.0f ? 1.0f - life / lifetime : 1.0f;
        // Most segments run over the whole life: one test for all of them.
        const bool inLife = u >= 0.0f && u < 1.0f;
        auto inside = [&](const EffectAnimTrack::Segment& segment) { return segment.unit ? inLife : segment.Inside(u); };
        auto draws = [&] { return EmitterParticleDraws{cold[e].b, cold[e].c, cold[e].randomId}; };
        switch (s.size.kind) {
        case EmitterTrackUse::ABSENT: break;
        case EmitterTrackUse::FIXED: p.size = s.fixedSize; break;
        case EmitterTrackUse::HELD: p.size = sizeEnds[e]; break;
        case EmitterTrackUse::SEGMENT:
            if (inside(s.size.segment)) {
                p.size = EffectTrackEval::BlendFloat(sizeEnds[e], sizeEnds[n + e], s.size.segment.Fraction(u));
                break;
            }
            [[fallthrough]];
        case EmitterTrackUse::KEYED: KeyedParticleSize(*s.sizeTrack, draws(), u, &p.size); break;
        }
        switch (s.color.kind) {
        case EmitterTrackUse::ABSENT: break;
        case EmitterTrackUse::FIXED: std::memcpy(p.color, s.fixedColor, 4); break;
        case EmitterTrackUse::HELD: std::memcpy(p.color, &colorEnds[e], 4); break;
        case EmitterTrackUse::SEGMENT:
            if (inside(s.color.segment)) {
                EffectTrackEval::BlendColorBytes(colorEnds[e], colorEnds[n + e], s.color.segment.Fraction(u), p.color);
                break;
            }
            [[fallthrough]];
        case EmitterTrackUse::KEYED: KeyedParticleColor(*s.colorTrack, draws(), u, p.color); break;
        }
        Vector3 velocity, ends[2];
        if (s.velocity.kind == EmitterTrackUse::FIXED) {
            velocity = s.fixedVelocity;
        } else if (s.velocity.kind != EmitterTrackUse::ABSENT) {
            if (s.velocity.HasEnds())
                vectorEnds(velocityEnds, e, ends);
            velocity = ParticleVectorValue(*s.velocityTrack, s.velocity, ends, draws(), u, inside(s.velocity.segment));
            if (!kPlain && s.toEffectSpace)
                velocity = s.M->TransformVector(velocity);
        }
        if (s.force.kind == EmitterTrackUse::FIXED)
            velocity += s.fixedForce;
        else if (s.force.kind != EmitterTrackUse::ABSENT) {
            if (s.force.HasEnds())
                vectorEnds(forceEnds, e, ends);
            velocity += ParticleVectorValue(*s.forceTrack, s.force, ends, draws(), u, inside(s.force.segment));
        }
        float& px = motion[2 * n + e];
        float& py = motion[3 * n + e];
        float& pz = motion[4 * n + e];
        if constexpr (!kPlain) {
            if (m_Flags & PS_MAGNET) {
                const Vector3 position{px, py, pz};
                if (m_Flags & PS_MAGNET_PATH) {
                    const Vector3& birth = cold[e].birthPosition;
                    velocity += birth + (s.magnet - birth) * u - position;
                } else {
                    if (ps.m_MagniteFactorTrack)
                        m_MagnetFactor = KeyedParticleVector(*ps.m_MagniteFactorTrack, draws(), u);
                    velocity += Mul(m_MagnetFactor, s.magnet - position);
                }
            }
            if (m_Flags & PS_JITTER)
                for (int axis = 0; axis < 3; ++axis)
                    velocity[axis] += RandDifference() * ps.m_VelocityJitter[axis];
        }
        if constexpr (kPlain) {
            // By component: the position goes from registers to both of its places.
            const float x = px + velocity.x * dt, y = py + velocity.y * dt, z = pz + velocity.z * dt;
            px = x;
            py = y;
            pz = z;
            const bool offset = s.place.kind == Placement::OFFSET;
            p.worldPosition.x = offset ? x + s.place.v.x : x;
            p.worldPosition.y = offset ? y + s.place.v.y : y;
            p.worldPosition.z = offset ? z + s.place.v.z : z;
        } else {
            Vector3 position{px, py, pz};
            if (s.moving)
                position = position + velocity * dt;
            px = position.x;
            py = position.y;
            pz = position.z;
            p.worldPosition = s.place(position);
            if (s.frames >= 2) {
                const int frames = s.frames;
                float& frame = cold[e].frame;
                frame += material.GetFrameRate() * dt;
                if (!std::isfinite(frame))
                    frame = 0.0f;
                const float whole = std::trunc(frame);
                if (material.IsLoopFrames()) {
                    float wrapped = std::fmod(whole, float(frames));
                    if (wrapped < 0.0f)
                        wrapped += float(frames);
                    p.frameIndex = int(wrapped);
                } else {
                    p.frameIndex = whole >= float(frames) ? frames - 1 : whole < 0.0f ? 0 : int(whole);
                }
            }
        }
    };
    int i = 0;
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
    // Eight at once where the processor can, as the four below; the deaths in the array's order.
    if constexpr (kPlain)
        if (s.inFours && g_EmitterStepsInEights && EmitterHasAvx2()) {
            EmitterLanes lanes;
            lanes.records = particles;
            lanes.motion = motion;
            lanes.live = live;
            lanes.sizeEnds = sizeEnds;
            lanes.colorEnds = colorEnds;
            lanes.velocityEnds = velocityEnds;
            lanes.forceEnds = forceEnds;
            lanes.cold = reinterpret_cast<const char*>(cold);
            lanes.coldSize = sizeof(ColdState);
            lanes.n = n;
            constexpr int kBatch = 32;
            uint16_t outcome[kBatch];
            while (i + 8 <= capacity) {
                const int groups = std::min(kBatch, (capacity - i) / 8);
                EmitterStepEights(s, lanes, size_t(i), size_t(groups), outcome);
                for (int g = 0; g < groups; ++g, i += 8) {
                    const unsigned left = outcome[g];
                    if (left == kEmitterEightNotTaken) {
                        for (int k = 0; k < 8; ++k)
                            stepOne(i + k);
                    } else {
                        for (unsigned dying = left; dying; dying &= dying - 1)
                            Kill(&particles[i + __builtin_ctz(dying)]);
                    }
                }
            }
        }
#endif
#if defined(__SSE2__)
    // Four particles at once where all four are live and those that live on are inside their tracks'
    // segments; any other four (a free slot, a time outside a segment) one by one. The same sums and
    // products, the same deaths in the same order.
    if constexpr (kPlain)
        if (s.inFours) {
            const EmitterFourConsts consts(s);
            for (; i + 4 <= capacity; i += 4)
                if (!StepFour(s, consts, i))
                    for (int k = i; k < i + 4; ++k)
                        stepOne(k);
        }
#endif
    for (; i < capacity; ++i)
        stepOne(i);
}

#if defined(__SSE2__)
template <typename Step, typename Consts>
bool EmitterStd::StepFour(const Step& s, const Consts& c, int first)
{
    const size_t n = size_t(m_Capacity), at = size_t(first);
    uint32_t live;
    std::memcpy(&live, m_Live.get() + at, 4);
    if (live != 0x01010101u)
        return false;
    // The four's life; their lifetime, x, y and z each n further.
    float* const motion = m_Motion.get() + at;
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 life = _mm_sub_ps(_mm_loadu_ps(motion), c.dt);
    // Those that die are given their life and killed, in their order, after the others' step.
    const int dying = _mm_movemask_ps(_mm_cmplt_ps(life, zero));
    if (dying == 0xF)
        return false;
    const __m128 lifetime = _mm_loadu_ps(motion + n);
    const __m128 timed = _mm_cmpgt_ps(lifetime, zero);
    const __m128 u = _mm_or_ps(_mm_and_ps(timed, _mm_sub_ps(one, _mm_div_ps(life, lifetime))), _mm_andnot_ps(timed, one));
    // Each segment's fraction, where all that live on are inside it.
    const bool inLife = (_mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(u, zero), _mm_cmplt_ps(u, one))) | dying) == 0xF;
    bool inside = true;
    auto fraction = [&](const EmitterTrackUse& use, int track) {
        if (use.kind != EmitterTrackUse::SEGMENT)
            return zero;
        if (use.segment.unit) {
            inside = inside && inLife;
            return u;
        }
        const __m128 t0 = c.t0[track];
        inside = inside && (_mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(u, t0), _mm_cmplt_ps(u, c.t1[track]))) | dying) == 0xF;
        // max(0, min(1, f)) keeps what the clamp keeps, a fraction of -0 too.
        return _mm_max_ps(zero, _mm_min_ps(one, _mm_div_ps(_mm_sub_ps(u, t0), c.d[track])));
    };
    const __m128 sizeF = fraction(s.size, 0), colorF = fraction(s.color, 1);
    const __m128 velocityF = fraction(s.velocity, 2), forceF = fraction(s.force, 3);
    if (!inside)
        return false;

    // All four are written, those that die too: their records and motion are set afresh at their birth.
    Particle* const q = m_Particles.get() + at;
    auto blend = [](__m128 from, __m128 to, __m128 f) { return _mm_add_ps(from, _mm_mul_ps(f, _mm_sub_ps(to, from))); };
    _mm_storeu_ps(motion, life);
    if (s.size.kind == EmitterTrackUse::FIXED) {
        for (int k = 0; k < 4; ++k)
            q[k].size = s.fixedSize;
    } else if (s.size.kind != EmitterTrackUse::ABSENT) {
        const __m128 from = _mm_loadu_ps(m_SizeEnds.get() + at);
        alignas(16) float sizes[4];
        _mm_store_ps(sizes, s.size.kind == EmitterTrackUse::HELD ? from : blend(from, _mm_loadu_ps(m_SizeEnds.get() + n + at), sizeF));
        for (int k = 0; k < 4; ++k)
            q[k].size = sizes[k];
    }
    // The colours of the four, written below with the placed positions they follow.
    __m128i colors;
    if (s.color.kind == EmitterTrackUse::FIXED) {
        uint32_t fixed;
        std::memcpy(&fixed, s.fixedColor, 4);
        colors = _mm_set1_epi32(int(fixed));
    } else if (s.color.kind == EmitterTrackUse::ABSENT) {
        uint32_t kept[4];
        for (int k = 0; k < 4; ++k)
            std::memcpy(&kept[k], q[k].color, 4);
        colors = _mm_setr_epi32(int(kept[0]), int(kept[1]), int(kept[2]), int(kept[3]));
    } else {
        const __m128i from = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_ColorEnds.get() + at));
        colors = from;
        if (s.color.kind == EmitterTrackUse::SEGMENT) {
            // In 16-bit lanes: from + ((to - from) x e >> 8), e = int(f x 255) of each particle; the
            // products' high and low halves give the shift that the 32-bit evaluation takes.
            const __m128i to = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_ColorEnds.get() + n + at));
            const __m128i z = _mm_setzero_si128();
            const __m128i e = _mm_cvttps_epi32(_mm_mul_ps(colorF, _mm_set1_ps(255.0f)));
            const __m128i e16 = _mm_unpacklo_epi16(_mm_packs_epi32(e, e), _mm_packs_epi32(e, e));
            const __m128i eLow = _mm_unpacklo_epi32(e16, e16), eHigh = _mm_unpackhi_epi32(e16, e16);
            auto half = [&](__m128i a, __m128i b, __m128i factor) {
                const __m128i d = _mm_sub_epi16(b, a);
                const __m128i step = _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epi16(d, factor), 8),
                                                  _mm_srli_epi16(_mm_mullo_epi16(d, factor), 8));
                return _mm_add_epi16(a, step);
            };
            colors = _mm_packus_epi16(half(_mm_unpacklo_epi8(from, z), _mm_unpacklo_epi8(to, z), eLow),
                                      half(_mm_unpackhi_epi8(from, z), _mm_unpackhi_epi8(to, z), eHigh));
        }
    }
    // Velocity and force by component.
    __m128 v[3] = {zero, zero, zero};
    auto add = [&](const EmitterTrackUse& use, const __m128* fixed, const float* ends, __m128 f) {
        for (int k = 0; k < 3; ++k) {
            __m128 x;
            if (use.kind == EmitterTrackUse::FIXED) {
                x = fixed[k];
            } else {
                const __m128 from = _mm_loadu_ps(ends + size_t(k) * n + at);
                x = use.kind == EmitterTrackUse::HELD ? from : blend(from, _mm_loadu_ps(ends + size_t(k + 3) * n + at), f);
            }
            v[k] = _mm_add_ps(v[k], x);
        }
    };
    if (s.velocity.kind != EmitterTrackUse::ABSENT)
        add(s.velocity, c.fixedVelocity, m_VelocityEnds.get(), velocityF);
    if (s.force.kind != EmitterTrackUse::ABSENT)
        add(s.force, c.fixedForce, m_ForceEnds.get(), forceF);
    // The positions moved in their lanes, and placed into the records with the colours after them.
    float* const px = motion + 2 * n;
    float* const py = motion + 3 * n;
    float* const pz = motion + 4 * n;
    __m128 x = _mm_add_ps(_mm_loadu_ps(px), _mm_mul_ps(v[0], c.dt));
    __m128 y = _mm_add_ps(_mm_loadu_ps(py), _mm_mul_ps(v[1], c.dt));
    __m128 z = _mm_add_ps(_mm_loadu_ps(pz), _mm_mul_ps(v[2], c.dt));
    _mm_storeu_ps(px, x);
    _mm_storeu_ps(py, y);
    _mm_storeu_ps(pz, z);
    if (s.place.kind == Placement::OFFSET) {
        x = _mm_add_ps(x, c.offset[0]);
        y = _mm_add_ps(y, c.offset[1]);
        z = _mm_add_ps(z, c.offset[2]);
    }
    __m128 w = _mm_castsi128_ps(colors);
    _MM_TRANSPOSE4_PS(x, y, z, w);
    static_assert(offsetof(Particle, worldPosition) == 0 && offsetof(Particle, color) == 12 && alignof(Particle) >= 16);
    _mm_store_ps(&q[0].worldPosition.x, x);
    _mm_store_ps(&q[1].worldPosition.x, y);
    _mm_store_ps(&q[2].worldPosition.x, z);
    _mm_store_ps(&q[3].worldPosition.x, w);
    for (int k = 0; k < 4; ++k)
        if (dying & (1 << k))
            Kill(&q[k]);
    return true;
}
#endif

void EmitterStd::FixTrackEnds(size_t i, uint32_t tracks)
{
    if (!tracks)
        return;
    const ParticleSystemStd& ps = *m_System;
    const size_t n = size_t(m_Capacity);
    const ColdState& cold = m_Cold[i];
    float b = cold.b, c = cold.c;
    const float* r = EffectAnimTrack::RandomRow(uint32_t(cold.randomId), b, c);
    if (tracks & PST_SIZE) {
        float ends[2];
        ps.m_SizeTrack->FloatEnds(b, c, r, ends);
        m_SizeEnds[i] = ends[0];
        m_SizeEnds[n + i] = ends[1];
    }
    if (tracks & PST_COLOR) {
        uint32_t ends[2];
        ps.m_ColorTrack->ColorEnds(b, c, r, ends);
        m_ColorEnds[i] = ends[0];
        m_ColorEnds[n + i] = ends[1];
    }
    auto vectorEnds = [&](const EffectAnimTrack& track, float* out) {
        Vector3 ends[2];
        track.VectorEnds(b, c, r, ends);
        for (size_t k = 0; k < 6; ++k)
            out[k * n + i] = (&ends[k / 3].x)[k % 3];
    };
    if (tracks & PST_VELOCITY)
        vectorEnds(*ps.m_VelocityTrack, m_VelocityEnds.get());
    if (tracks & PST_FORCE)
        vectorEnds(*ps.m_ForceTrack, m_ForceEnds.get());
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
    // The tracks whose ends each particle fixes, as the step reads them.
    uint32_t endTracks = 0;
    const EmitterTrackUse sizeUse = PlanEmitterTrack(ps.m_SizeTrack.get()), colorUse = PlanEmitterTrack(ps.m_ColorTrack.get());
    if (sizeUse.HasEnds())
        endTracks |= PST_SIZE;
    if (colorUse.HasEnds())
        endTracks |= PST_COLOR;
    if (PlanEmitterTrack(ps.m_VelocityTrack.get()).HasEnds())
        endTracks |= PST_VELOCITY;
    if (PlanEmitterTrack(ps.m_ForceTrack.get()).HasEnds())
        endTracks |= PST_FORCE;
    int born = 0;
    for (; born < count && m_FirstFree; ++born) {
        Particle* p = m_FirstFree;
        const size_t at = IndexOf(p), n = size_t(m_Capacity);
        ColdState& cold = m_Cold[at];
        m_FirstFree = p->next;
        ++m_ParticlesCount;
        if (++m_SpawnCounter > m_Capacity)
            m_SpawnCounter = 0;
        p->next = nullptr;
        cold.prev = m_LastParticle;
        m_Live[at] = 1;
        if (m_LastParticle)
            m_LastParticle->next = p;
        else
            m_FirstParticle = p;
        m_LastParticle = p;

        cold.randomId = EffectRand() % kEffectRandomIds;
        cold.b = EffectRandUnit() * 0.5f;
        cold.c = EffectRandUnit() * 0.5f;
        FixTrackEnds(at, endTracks);
        if ((m_Flags & PS_RANDOM_FRAME) && frames > 0) {
            p->frameIndex = EffectRand() % frames;
            cold.frame = float(p->frameIndex);
        } else {
            p->frameIndex = 0;
            cold.frame = 0.0f;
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
        cold.birthPosition = position;
        float* const motion = m_Motion.get();
        const float lifetime = ps.m_LifeTimeTrack ? m_LifeTime : EffectRandUnit() * ps.m_LifeTimeRange + m_LifeTime;
        motion[n + at] = lifetime;
        // The size and colour at the start of the life: from the ends just fixed where they hold.
        if (sizeUse.kind == EmitterTrackUse::HELD)
            p->size = m_SizeEnds[at];
        else if (sizeUse.kind == EmitterTrackUse::SEGMENT && sizeUse.segment.Inside(0.0f))
            p->size = EffectTrackEval::BlendFloat(m_SizeEnds[at], m_SizeEnds[n + at], sizeUse.segment.Fraction(0.0f));
        else if (ps.m_SizeTrack)
            ps.m_SizeTrack->EvaluateFloatRandom(0.0f, cold.b, cold.c, uint32_t(cold.randomId), &p->size);
        else
            p->size = EffectRandUnit() * ps.m_SizeRange + ps.m_Size;
        if (colorUse.kind == EmitterTrackUse::HELD)
            std::memcpy(p->color, &m_ColorEnds[at], 4);
        else if (colorUse.kind == EmitterTrackUse::SEGMENT && colorUse.segment.Inside(0.0f))
            EffectTrackEval::BlendColorBytes(m_ColorEnds[at], m_ColorEnds[n + at], colorUse.segment.Fraction(0.0f), p->color);
        else if (ps.m_ColorTrack)
            ps.m_ColorTrack->EvaluateColor(0.0f, cold.b, cold.c, uint32_t(cold.randomId), p->color);
        else
            for (int ch = 0; ch < 4; ++ch)
                p->color[ch] = ps.m_BaseColor[ch];
        motion[at] = lifetime;
        if (m_Flags & PS_SPREAD_BIRTHS) {
            position -= moved * s;
            s += step;
        }
        motion[2 * n + at] = position.x;
        motion[3 * n + at] = position.y;
        motion[4 * n + at] = position.z;
    }
    return born;
}

} // namespace Zint
