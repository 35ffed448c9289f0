// The standard emitter: set-up, the simulation step, the local transform and the births.
#include "EffectSystem/EmitterStd.h"

#include "EffectSystem/EffectRandom.h"
#include "EffectSystem/ParticleSystem.h"
#include "Kernel/Report.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace Zint {

// Simulates one particle emitter: Setup plans the per-field storage and takes the system's values,
// then each Update evaluates the emitter's tracks, steps the live particles and lastly spawns
// births. One index ties together a particle's drawn record, its lanes in the blocks of eight and
// its colder state, while the live and free lists run through the records' next links.
// StepParticles walks the array by index and works on eight, four or one particle at a time,
// leaving mixed groups to the single step. Setup must come before Update, which needs the system.
// The flag below turns the eight-wide step on or off.
bool g_EmitterStepsInEights = true;

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;

Vector3 Mul(const Vector3& a, const Vector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }

// (R - R): the first draw minus the second.
float RandDifference()
{
    // The first draw gets its own statement because C++ leaves the order of two calls within one
    // subtraction open, and a swap would flip the sign. Draws of 0.75 and then 0.25 give 0.5.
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
    // Update picks the kind once a frame from the flags. COPY and OFFSET need no matrix, which is
    // why the plain step can apply them itself; the other kinds go through the full step and this
    // operator.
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
    // ABSENT leaves the value the particle got at birth, FIXED is one value for all, HELD reads
    // the first stored end, SEGMENT blends the two stored ends and KEYED evaluates the keys for
    // each particle. HasEnds therefore names the kinds that need rows in the blocks.
    enum Kind { ABSENT, FIXED, HELD, SEGMENT, KEYED } kind = ABSENT;
    EffectAnimTrack::Segment segment;
    bool HasEnds() const { return kind == HELD || kind == SEGMENT; }
};

// The order of the tests matters: a fixed track is settled before GetSegment is asked, so it takes
// no rows in the blocks. A track that gives no segment falls back to its keys.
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

// The particle's random offsets and row of the random table, as the keyed reads take them.
struct EmitterParticleDraws {
    // Copies of the draws made for the particle at birth. They are handed over by value, so
    // nothing done with them during a keyed read can change the particle's stored ones.
    float b = 0.0f, c = 0.0f;
    int32_t randomId = 0;
};

// A track read from its keys with the particle's row of the random table: away from the loop, which
// takes it rarely or for tracks of many keys.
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
    // The end of a segment does not count as inside it. A particle whose life has just reached 0
    // has u = 1, so a segment over the whole life leaves that moment to the keys below.
    if (use.kind == EmitterTrackUse::SEGMENT && inside)
        return EffectTrackEval::BlendVector(ends[0], ends[1], use.segment.Fraction(u), use.segment.smooth);
    return KeyedParticleVector(track, d, u);
}

// What one update hands the particle step.
struct EmitterParticleStep {
    // The matrix and track pointers are borrowed from the caller and the system, and hold just for
    // the one Update that fills them.
    const Matrix* M = nullptr;
    float t = 0.0f, dt = 0.0f;
    Placement place;
    Vector3 magnet;
    const EffectAnimTrack *sizeTrack = nullptr, *colorTrack = nullptr, *velocityTrack = nullptr, *forceTrack = nullptr;
    EmitterTrackUse size, color, velocity, force;
    float fixedSize = 0.0f;
    uint8_t fixedColor[4] = {};
    Vector3 fixedVelocity, fixedForce;
    // These four are read by the full step alone. The plain step takes ageing and moving for
    // granted, so Update must send any other combination to the full step.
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
        // The order here has to match the track numbers StepFour passes along: 0 size, 1 colour, 2
        // velocity, 3 force. Values of tracks that are not segments are filled too but not read.
        const EmitterTrackUse* uses[4] = {&s.size, &s.color, &s.velocity, &s.force};
        for (int k = 0; k < 4; ++k) {
            t0[k] = _mm_set1_ps(uses[k]->segment.t0);
            t1[k] = _mm_set1_ps(uses[k]->segment.t1);
            d[k] = _mm_set1_ps(uses[k]->segment.d);
        }
        for (int k = 0; k < 3; ++k) {
            // Indexing from x reads the vector as three floats in a row, so Vector3 has to keep x,
            // y and z adjacent and in that order.
            fixedVelocity[k] = _mm_set1_ps((&s.fixedVelocity.x)[k]);
            fixedForce[k] = _mm_set1_ps((&s.fixedForce.x)[k]);
            offset[k] = _mm_set1_ps((&s.place.v.x)[k]);
        }
    }
};
#endif

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
// What the eight-at-once step reads and writes of an emitter: the records, the blocks of eight
// particles (`fields` rows of eight floats each) with the rows of the tracks' ends, and the rest of
// the state (coldSize bytes a particle) that the deaths will need.
struct EmitterBlocks {
    Particle* records = nullptr;
    float* blocks = nullptr;
    size_t fields = 0;
    // The first row of each track's ends, or -1 where the track has none. A negative row must not
    // reach the step, and Update sees to that by turning such tracks into KEYED ones, which rules
    // out the wide steps.
    int sizeField = -1, colorField = -1, velocityField = -1, forceField = -1;
    const char* cold = nullptr;
    size_t coldSize = 0;
};

// An eight left to the one-by-one step.
constexpr uint16_t kEmitterEightNotTaken = 0x100;

bool EmitterHasAvx2()
{
    // The processor is asked once, at the first call; later calls read the stored answer.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// The plain step of `count` blocks of eight particles from block `first`, each eight at once where all
// eight are live and those that live on are inside their segments: the same sums and products as one
// by one. outcome[g] is the mask of the deaths among block g's eight (written, not yet killed), or
// kEmitterEightNotTaken where nothing of the eight was written. kUncut: every segment runs over the
// whole life; kOffset: the particles are placed by an offset (else where they are).
template <bool kUncut, bool kOffset>
[[gnu::target("avx2")]] void EmitterStepEightsOf(const EmitterParticleStep& s, const EmitterBlocks& blocks, size_t first,
                                                 size_t count, uint16_t* outcome)
{
    using Field = EmitterStd::BlockField;
    constexpr size_t L = EmitterStd::kBlockLanes;
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), dt = _mm256_set1_ps(s.dt);
    const EmitterTrackUse::Kind sizeKind = s.size.kind, colorKind = s.color.kind;
    const EmitterTrackUse::Kind kinds[4] = {s.size.kind, s.color.kind, s.velocity.kind, s.force.kind};
    const int ends[4] = {blocks.sizeField, blocks.colorField, blocks.velocityField, blocks.forceField};
    const EffectAnimTrack::Segment segments[4] = {s.size.segment, s.color.segment, s.velocity.segment, s.force.segment};
    // The segments over the whole life (their fraction is the time of life itself) and the others.
    bool wholeLife = false;
    // Bit k is set where track k is a segment over just part of the life. With size (0) and force
    // (3) cut it holds 1 + 8 = 9, and the loop further down visits those tracks by taking off the
    // lowest bit each time.
    unsigned cut = 0;
    __m256 t0[4], t1[4], d[4];
    for (int k = 0; k < 4; ++k) {
        t0[k] = _mm256_set1_ps(segments[k].t0);
        t1[k] = _mm256_set1_ps(segments[k].t1);
        d[k] = _mm256_set1_ps(segments[k].d);
        if (kinds[k] == EmitterTrackUse::SEGMENT) {
            wholeLife = wholeLife || segments[k].unit;
            cut |= segments[k].unit ? 0u : 1u << k;
        }
    }
    __m256 fixed[2][3], offset[3];
    for (int k = 0; k < 3; ++k) {
        fixed[0][k] = _mm256_set1_ps((&s.fixedVelocity.x)[k]);
        fixed[1][k] = _mm256_set1_ps((&s.fixedForce.x)[k]);
        offset[k] = _mm256_set1_ps((&s.place.v.x)[k]);
    }
    const float fixedSize = s.fixedSize;
    uint32_t fixedColor;
    std::memcpy(&fixedColor, s.fixedColor, 4);
    const size_t stride = blocks.fields * L;
    for (size_t g = 0; g < count; ++g) {
        const size_t at = (first + g) * L;
        float* const block = blocks.blocks + (first + g) * stride;
        auto row = [block](size_t field) { return block + field * L; };
        outcome[g] = kEmitterEightNotTaken;
        // The live field holds exactly 1 or 0, so comparing for equality is sound. A single free
        // slot among the eight is enough to leave them all to the single step.
        if (_mm256_movemask_ps(_mm256_cmp_ps(_mm256_load_ps(row(Field::LIVE_FIELD)), one, _CMP_EQ_OQ)) != 0xFF)
            continue;
        // The aged life stays in a register until every test has passed. Storing it before one of
        // the continues would age the particles twice, as the caller then steps the same eight
        // again from the start.
        const __m256 life = _mm256_sub_ps(_mm256_load_ps(row(Field::LIFE_FIELD)), dt);
        // Those that die are given their life and killed by the caller, in their order.
        const int dying = _mm256_movemask_ps(_mm256_cmp_ps(life, zero, _CMP_LT_OS));
        // When all eight die there is nothing left to move, so the single step ages and kills them
        // one by one.
        if (dying == 0xFF)
            continue;
        const __m256 lifetime = _mm256_load_ps(row(Field::LIFETIME_FIELD));
        // A lifetime of 4 with 3 left gives u = 1 - 3/4 = 0.25. Lanes whose lifetime is 0 or less
        // still go through the division, but the mask drops that result and puts 1 in its place.
        const __m256 timed = _mm256_cmp_ps(lifetime, zero, _CMP_GT_OS);
        const __m256 u = _mm256_or_ps(_mm256_and_ps(timed, _mm256_sub_ps(one, _mm256_div_ps(life, lifetime))),
                                      _mm256_andnot_ps(timed, one));
        // Each segment's fraction (read only for segments), where all that live on are inside it.
        if (wholeLife &&
            (_mm256_movemask_ps(_mm256_and_ps(_mm256_cmp_ps(u, zero, _CMP_GE_OS), _mm256_cmp_ps(u, one, _CMP_LT_OS))) | dying) != 0xFF)
            continue;
        // For a segment over the whole life the fraction is u itself, so this start value is
        // already right; the loop replaces it just for the cut segments.
        __m256 f[4] = {u, u, u, u};
        bool inside = true;
        for (unsigned left = kUncut ? 0u : cut; left; left &= left - 1) {
            const int k = __builtin_ctz(left);
            // A dying particle has u of 1 or more and would fail the test, so its bit is added:
            // lanes 0xFB inside and 0x04 dying make 0xFF, and the eight can still be taken.
            const int in = _mm256_movemask_ps(_mm256_and_ps(_mm256_cmp_ps(u, t0[k], _CMP_GE_OS), _mm256_cmp_ps(u, t1[k], _CMP_LT_OS)));
            inside = inside && (in | dying) == 0xFF;
            // max(0, min(1, f)) keeps what the clamp keeps, a fraction of -0 too.
            f[k] = _mm256_max_ps(zero, _mm256_min_ps(one, _mm256_div_ps(_mm256_sub_ps(u, t0[k]), d[k])));
        }
        if (!inside)
            continue;

        // All eight are written, those that die too: their records and motion are set afresh at birth.
        Particle* const q = blocks.records + at;
        // From here on the eight is committed. Nothing below may give up, since the caller would
        // age these particles a second time.
        _mm256_store_ps(row(Field::LIFE_FIELD), life);
        if (sizeKind == EmitterTrackUse::FIXED) {
            for (size_t k = 0; k < L; ++k)
                q[k].size = fixedSize;
        } else if (sizeKind != EmitterTrackUse::ABSENT) {
            const float* from = row(size_t(ends[0]));
            __m256 size = _mm256_load_ps(from);
            if (sizeKind == EmitterTrackUse::SEGMENT)
                size = _mm256_add_ps(size, _mm256_mul_ps(f[0], _mm256_sub_ps(_mm256_load_ps(from + L), size)));
            // The records are not laid out by field, so the sizes go through a small array and are
            // copied one at a time. The aligned store needs the array on 32 bytes.
            alignas(32) float sizes[L];
            _mm256_store_ps(sizes, size);
            for (size_t k = 0; k < L; ++k)
                q[k].size = sizes[k];
        }
        // The colours, written below with the placed positions they follow.
        __m256i colors;
        if (colorKind == EmitterTrackUse::FIXED) {
            colors = _mm256_set1_epi32(int(fixedColor));
        } else if (colorKind == EmitterTrackUse::ABSENT) {
            // Without a colour track the present colours still have to be gathered, because the
            // store into the records below writes position and colour together and would otherwise
            // overwrite them.
            alignas(32) uint32_t kept[L];
            for (size_t k = 0; k < L; ++k)
                std::memcpy(&kept[k], q[k].color, 4);
            colors = _mm256_load_si256(reinterpret_cast<const __m256i*>(kept));
        } else {
            const float* ends0 = row(size_t(ends[1]));
            // Colours lie in the float rows as raw bytes. They are just reinterpreted here;
            // arithmetic on them as floats would be meaningless and could change the bits.
            const __m256i from = _mm256_castps_si256(_mm256_load_ps(ends0));
            colors = from;
            if (colorKind == EmitterTrackUse::SEGMENT) {
                // As four at once, in each half: from + ((to - from) x e >> 8) in 16-bit lanes, e =
                // int(f x 255) of each particle, from the products' high and low halves.
                const __m256i to = _mm256_castps_si256(_mm256_load_ps(ends0 + L));
                const __m256i z = _mm256_setzero_si256();
                // A fraction of 0.5 gives e = int(127.5) = 127. From 200 to 100 the difference is
                // -100, the product -12700, shifted by 8 and rounded down -50, so the channel
                // becomes 150. A fraction of 1 from 0 to 255 gives 65025 >> 8 = 254, one short of
                // the end.
                const __m256i e = _mm256_cvttps_epi32(_mm256_mul_ps(f[1], _mm256_set1_ps(255.0f)));
                // Each particle's e is repeated four times in 16-bit lanes, once for each colour
                // byte. These unpacks work inside each 128-bit half just as the byte unpacks do,
                // so factors and channels stay lined up.
                const __m256i e16 = _mm256_unpacklo_epi16(_mm256_packs_epi32(e, e), _mm256_packs_epi32(e, e));
                const __m256i eLow = _mm256_unpacklo_epi32(e16, e16), eHigh = _mm256_unpackhi_epi32(e16, e16);
                const __m256i fromLow = _mm256_unpacklo_epi8(from, z), fromHigh = _mm256_unpackhi_epi8(from, z);
                const __m256i dLow = _mm256_sub_epi16(_mm256_unpacklo_epi8(to, z), fromLow);
                const __m256i dHigh = _mm256_sub_epi16(_mm256_unpackhi_epi8(to, z), fromHigh);
                // For the product -12700 the halves are 0xFFFF and 0xCE64. Moved by 8 bits and
                // joined they give 0xFFCE, which is -50 in 16 bits, so a falling channel comes out
                // with the right sign.
                const __m256i stepLow = _mm256_or_si256(_mm256_slli_epi16(_mm256_mulhi_epi16(dLow, eLow), 8),
                                                        _mm256_srli_epi16(_mm256_mullo_epi16(dLow, eLow), 8));
                const __m256i stepHigh = _mm256_or_si256(_mm256_slli_epi16(_mm256_mulhi_epi16(dHigh, eHigh), 8),
                                                         _mm256_srli_epi16(_mm256_mullo_epi16(dHigh, eHigh), 8));
                colors = _mm256_packus_epi16(_mm256_add_epi16(fromLow, stepLow), _mm256_add_epi16(fromHigh, stepHigh));
            }
        }
        // Velocity and force by component.
        __m256 v[3] = {zero, zero, zero};
        // Track 2 is the velocity and 3 the force. Both are simply added into this frame's
        // velocity; the sum is not stored, so a force does not build up speed from one frame to
        // the next.
        for (int track = 2; track < 4; ++track) {
            switch (kinds[track]) {
            case EmitterTrackUse::FIXED:
                for (size_t k = 0; k < 3; ++k)
                    v[k] = _mm256_add_ps(v[k], fixed[track - 2][k]);
                break;
            case EmitterTrackUse::HELD:
                for (size_t k = 0; k < 3; ++k)
                    v[k] = _mm256_add_ps(v[k], _mm256_load_ps(row(size_t(ends[track]) + k)));
                break;
            case EmitterTrackUse::SEGMENT:
                for (size_t k = 0; k < 3; ++k) {
                    const float* from = row(size_t(ends[track]) + k);
                    const __m256 x = _mm256_load_ps(from);
                    // The ends of a vector take six rows: x, y, z of the start and then x, y, z of
                    // the end, which is why the matching end component lies three rows further on.
                    v[k] = _mm256_add_ps(v[k], _mm256_add_ps(x, _mm256_mul_ps(f[track], _mm256_sub_ps(_mm256_load_ps(from + 3 * L), x))));
                }
                break;
            default: break;
            }
        }
        // The positions moved in their rows, then placed into the records with the colours after them.
        __m256 x = _mm256_add_ps(_mm256_load_ps(row(Field::X_FIELD)), _mm256_mul_ps(v[0], dt));
        __m256 y = _mm256_add_ps(_mm256_load_ps(row(Field::Y_FIELD)), _mm256_mul_ps(v[1], dt));
        __m256 z = _mm256_add_ps(_mm256_load_ps(row(Field::Z_FIELD)), _mm256_mul_ps(v[2], dt));
        _mm256_store_ps(row(Field::X_FIELD), x);
        _mm256_store_ps(row(Field::Y_FIELD), y);
        _mm256_store_ps(row(Field::Z_FIELD), z);
        // The offset is added after the rows have been stored. Were it stored as well, the
        // emitter's position would be added again on every frame and the particles would run away.
        if constexpr (kOffset) {
            x = _mm256_add_ps(x, offset[0]);
            y = _mm256_add_ps(y, offset[1]);
            z = _mm256_add_ps(z, offset[2]);
        }
        // The colour bits ride along as the fourth float of each record, so that one 16-byte store
        // writes position and colour. This rests on the record layout that StepFour asserts.
        const __m256 w = _mm256_castsi256_ps(colors);
        // Four by four in each half: particles k and k + 4 in the halves of row k.
        const __m256 xy0 = _mm256_unpacklo_ps(x, y), xy1 = _mm256_unpackhi_ps(x, y);
        const __m256 zw0 = _mm256_unpacklo_ps(z, w), zw1 = _mm256_unpackhi_ps(z, w);
        // The low half of xy0 holds x0 y0 x1 y1 and that of zw0 holds z0 w0 z1 w1. Mask 0x44 takes
        // the lower pairs, giving particle 0, and 0xEE the upper pairs, giving particle 1; the
        // high halves do the same for particles 4 and 5.
        const __m256 rows[4] = {_mm256_shuffle_ps(xy0, zw0, 0x44), _mm256_shuffle_ps(xy0, zw0, 0xEE),
                                _mm256_shuffle_ps(xy1, zw1, 0x44), _mm256_shuffle_ps(xy1, zw1, 0xEE)};
        for (int k = 0; k < 4; ++k) {
            _mm_store_ps(&q[k].worldPosition.x, _mm256_castps256_ps128(rows[k]));
            _mm_store_ps(&q[k + 4].worldPosition.x, _mm256_extractf128_ps(rows[k], 1));
        }
        // Their deaths and the births in their places read and write their other state, and the
        // previous link of the next on the list: on their way now.
        for (unsigned k = unsigned(dying); k; k &= k - 1) {
            const size_t lane = size_t(__builtin_ctz(k));
            // Prefetches are hints and change no result. They are given for the dying particles
            // because Kill writes their cold state, and births may soon take the same slots.
            _mm_prefetch(blocks.cold + (at + lane) * blocks.coldSize, _MM_HINT_T0);
            // The neighbour on the live list can lie anywhere in the array, so its index is worked
            // out from the pointers. The last particle on the list has no next.
            if (const Particle* next = q[lane].next)
                _mm_prefetch(blocks.cold + size_t(next - blocks.records) * blocks.coldSize, _MM_HINT_T0);
        }
        // A mask fits in eight bits, so it cannot be mistaken for kEmitterEightNotTaken, which is
        // 0x100. A value of 0 means that the eight were stepped without a death.
        outcome[g] = uint16_t(dying);
    }
}

void EmitterStepEights(const EmitterParticleStep& s, const EmitterBlocks& blocks, size_t first, size_t count, uint16_t* outcome)
{
    // Uncut also holds where no track is a segment at all. Choosing one of the four instantiations
    // here, once a batch, keeps both tests out of the inner loop. Any placement other than OFFSET
    // is treated as COPY, so the caller must admit just those two.
    bool uncut = true;
    for (const EmitterTrackUse* use : {&s.size, &s.color, &s.velocity, &s.force})
        uncut = uncut && !(use->kind == EmitterTrackUse::SEGMENT && !use->segment.unit);
    const bool offset = s.place.kind == Placement::OFFSET;
    if (uncut)
        (offset ? EmitterStepEightsOf<true, true> : EmitterStepEightsOf<true, false>)(s, blocks, first, count, outcome);
    else
        (offset ? EmitterStepEightsOf<false, true> : EmitterStepEightsOf<false, false>)(s, blocks, first, count, outcome);
}
#endif

} // namespace

// Replaces all particle storage and rebuilds the lists from nothing. m_BlockFields must have been
// planned before, as it sizes the blocks. A count of 0 or less is reported and leaves a capacity
// of 0, with which the loop below does nothing and both lists end up empty.
void EmitterStd::Allocate(int count)
{
    if (!ZINT_CHECK_TEXT(count > 0, "nbParticles>0")) {
        FreeParticleArrays();
    } else {
        m_Particles = std::make_unique<Particle[]>(size_t(count));
        m_Cold = std::make_unique<ColdState[]>(size_t(count));
        // Whole blocks, and room to start them on 32 bytes.
        const size_t blocks = (size_t(count) + kBlockLanes - 1) / kBlockLanes;
        constexpr size_t kAlignFloats = 32 / sizeof(float);
        // Ten particles need (10 + 7) / 8 = 2 blocks. With 10 fields that makes 2 x 10 x 8 = 160
        // floats, plus 8 to spare for moving the start to a 32-byte boundary.
        m_BlockStore = std::make_unique<float[]>(blocks * size_t(m_BlockFields) * kBlockLanes + kAlignFloats);
        // A store that begins 16 bytes past a boundary gives misaligned = 4, so the blocks start 8
        // - 4 = 4 floats in. The eight-wide step uses aligned loads and would fault without this.
        // m_Blocks points into m_BlockStore and owns nothing.
        const size_t misaligned = (reinterpret_cast<uintptr_t>(m_BlockStore.get()) / sizeof(float)) % kAlignFloats;
        m_Blocks = m_BlockStore.get() + (misaligned ? kAlignFloats - misaligned : 0);
        m_Capacity = count;
    }
    m_FirstFree = nullptr;
    // Running from the back leaves particle 0 at the head of the free list. The first births then
    // fill the array from the front, which gives the wide steps whole groups of live particles.
    for (int i = m_Capacity - 1; i >= 0; --i) {
        m_Particles[i].next = m_FirstFree;
        m_Cold[i].prev = nullptr;
        Slot(size_t(i))[LIVE_FIELD * kBlockLanes] = 0.0f;
        m_FirstFree = &m_Particles[i];
    }
    m_FirstParticle = m_LastParticle = nullptr;
    m_ParticlesCount = 0;
}

// Hands out rows after the fixed fields: two each for size and colour, six each for velocity and
// force, and -1 for a track without ends. If just size and velocity have ends, size takes the
// first two rows, velocity the next six, and the field count is FIRST_END_FIELD + 8.
void EmitterStd::PlanBlocks(const ParticleSystemStd& ps)
{
    int field = FIRST_END_FIELD;
    auto take = [&field](const EffectAnimTrack* track, int fields) {
        if (!PlanEmitterTrack(track).HasEnds())
            return -1;
        field += fields;
        return field - fields;
    };
    m_SizeField = take(ps.m_SizeTrack.get(), 2);
    m_ColorField = take(ps.m_ColorTrack.get(), 2);
    m_VelocityField = take(ps.m_VelocityTrack.get(), 6);
    m_ForceField = take(ps.m_ForceTrack.get(), 6);
    m_BlockFields = field;
}

void EmitterStd::Setup(ParticleSystemStd& system, int n)
{
    // The old row count has to be saved before PlanBlocks overwrites it, since comparing the two
    // tells whether the present blocks still fit. An equal count is enough even when other tracks
    // own the rows now: everyone is killed below, and each birth writes its rows afresh.
    const int fields = m_BlockFields;
    PlanBlocks(system);
    if (n == m_Capacity && fields == m_BlockFields) {
        // Kill moves m_FirstParticle on to the next live particle, so the loop ends with every
        // slot back on the free list and the arrays ready to be used again.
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
    // The emitter's own draws. Its emission, position, lifetime and magnet position tracks are
    // read with these same values until the next Setup, so their random part stays steady while
    // each particle has draws of its own.
    m_RandomId = EffectRand() % kEffectRandomIds;
    m_B = EffectRandUnit() * 0.5f;
    m_C = EffectRandUnit() * 0.5f;
    m_Power = system.m_Power;
    m_EmitRate = system.m_EmitRate;
    // Points into the system and is not a copy, so the system must outlive the emitter's use of
    // it.
    m_Material = &system.m_Material;
    // Makes the next UpdateTransform take the current position as the previous one too. Without
    // it, a reused emitter would spread its first births all the way from where it last stood.
    m_FirstUpdate = true;
    m_LocalTransform.SetIdentity();
}

// The list heads are left alone although they point into the freed records, so each caller has to
// reset them, as Allocate and Setup do.
void EmitterStd::FreeParticleArrays()
{
    m_Particles.reset();
    m_Cold.reset();
    m_BlockStore.reset();
    m_Blocks = nullptr;
    m_Capacity = 0;
}

// Ends the use of the emitter by handing it back to its system. With no system it deletes itself,
// so it must then have come from new, and the caller may not touch it afterwards.
void EmitterStd::Reset()
{
    if (m_System)
        m_System->GiveBack(this);
    else
        delete this;
}

// Gathers one particle's state from its block and its cold data. A pointer outside the particle
// array fails the check and yields a default state.
EmitterStd::ParticleState EmitterStd::GetParticleState(const Particle& p) const
{
    ParticleState state;
    const size_t i = IndexOf(&p), n = size_t(m_Capacity);
    if (!ZINT_CHECK(i < n))
        return state;
    const float* slot = Slot(i);
    state.life = slot[LIFE_FIELD * kBlockLanes];
    state.lifetime = slot[LIFETIME_FIELD * kBlockLanes];
    // The stored position before placement. It equals worldPosition just where the placement is a
    // plain copy; otherwise the emitter's offset or matrix is still to be applied.
    state.position = {slot[X_FIELD * kBlockLanes], slot[Y_FIELD * kBlockLanes], slot[Z_FIELD * kBlockLanes]};
    const ColdState& cold = m_Cold[i];
    state.birthPosition = cold.birthPosition;
    state.frame = cold.frame;
    state.b = cold.b;
    state.c = cold.c;
    state.randomId = cold.randomId;
    return state;
}

// Takes a particle off the live list in constant time: the forward links are in the records, the
// backward ones in m_Cold. The particle must be live, because the count is lowered without a check
// and a free slot would be linked into the free list twice.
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
    Slot(i)[LIVE_FIELD * kBlockLanes] = 0.0f;
    // The same link now belongs to the free list, so code that follows the live list must read
    // next before it kills. Freed slots go to the head, and the one freed last is the first to be
    // reused.
    p->next = m_FirstFree;
    m_FirstFree = p;
    --m_ParticlesCount;
}

void EmitterStd::UpdateTransform(const Matrix& world, float t)
{
    const ParticleSystemStd& ps = *m_System;
    // The old position is saved before it is overwritten two lines below. Spawn takes the
    // difference of the two to spread births along the emitter's path.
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
                // With row vectors the leftmost matrix acts first, so changing the order of the
                // factors would change the resulting direction.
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
                // Scaling column c by v[c] is the product rotation x scale. With row vectors the
                // point is turned first and then stretched along the fixed axes, not along its own
                // turned ones.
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
        // Neither a rotation nor a scale came out, so the flag is dropped and later frames,
        // placement and births take the cheaper path of a translation alone. This is the emitter's
        // copy of the flags; the system's stay as they are, and Setup copies them again.
        m_Flags &= ~PS_LOCAL_TRANSFORM;
    }
    if (m_Flags & PS_POSITION) {
        if (ps.m_PositionTrack) {
            Vector3 translation;
            ps.m_PositionTrack->EvaluateVector(t, &translation);
            m_LocalTransform.SetTranslation(translation);
        } else {
            // Without a position track there is no translation to add, so the placement and the
            // births below stop asking for one.
            m_Flags &= ~PS_POSITION;
        }
    }
}

// The order of the steps carries meaning. The emitter's tracks come first, since births and
// placement read their values. The particles are stepped next, so that slots freed by deaths can
// be filled in the same update, and births come last, so that a newborn starts with its whole life
// and is not moved at once.
void EmitterStd::Update(const Matrix* world, float t, float dt)
{
    if (!ZINT_CHECK_TEXT(m_System, "ps") || !world)
        return;
    const ParticleSystemStd& ps = *m_System;
    if (ps.m_PowerTrack)
        ps.m_PowerTrack->EvaluateFloat(t, &m_Power);
    // An emitter without power is frozen: its particles neither age nor move and none are born.
    // The power track is read before this test, so that it can wake the emitter again.
    if (m_Power <= 0.0f)
        return;
    const Matrix& M = *world;
    UpdateTransform(M, t);
    if (ps.m_EmitTrack)
        ps.m_EmitTrack->EvaluateFloatRandom(t, m_B, m_C, uint32_t(m_RandomId), &m_EmitRate);
    if (ps.m_EmitterPosTrack) {
        Vector3 v;
        ps.m_EmitterPosTrack->EvaluateVectorRandom(t, m_B, m_C, uint32_t(m_RandomId), &v);
        // One track serves two uses: depending on the flag it drives the three sizes of the spawn
        // shape, or the offset added to each birth point.
        if (m_Flags & PS_TRACK_SHAPE_VALUES) {
            m_S1 = v.x;
            m_S2 = v.y;
            m_S3 = v.z;
        } else {
            m_SpawnOffset = v;
        }
    }
    // This matters to births alone. A living particle keeps the lifetime written into its own row,
    // so a change here does not stretch or cut a life already begun.
    if (ps.m_LifeTimeTrack)
        ps.m_LifeTimeTrack->EvaluateFloatRandom(t, m_B, m_C, uint32_t(m_RandomId), &m_LifeTime);

    Placement place;
    // World-space particles were carried into the world at birth and are drawn where they are. The
    // other kinds store positions relative to the emitter and are placed anew each frame, so they
    // follow it.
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
        // Without the full world matrix just the translation of M is used, so a rotation or scale
        // of the world matrix does not reach where these particles are drawn.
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
        // Ends the blocks have no room for (an emitter allocated before its system was set) come from the keys.
        for (auto [use, field] : {std::pair{&step.size, m_SizeField}, std::pair{&step.color, m_ColorField},
                                  std::pair{&step.velocity, m_VelocityField}, std::pair{&step.force, m_ForceField}})
            if (use->HasEnds() && field < 0)
                use->kind = EmitterTrackUse::KEYED;
        // Time, offsets and row are mere fillers here, as a fixed track gives the same value
        // whatever they are.
        if (step.size.kind == EmitterTrackUse::FIXED)
            step.sizeTrack->EvaluateFloatRow(0.0f, 0.0f, 0.0f, kUnread, &step.fixedSize);
        if (step.color.kind == EmitterTrackUse::FIXED)
            step.colorTrack->EvaluateColorRow(0.0f, 0.0f, 0.0f, kUnread, step.fixedColor);
        step.toEffectSpace = (flags & PS_VELOCITY_EFFECT_SPACE) != 0;
        if (step.velocity.kind == EmitterTrackUse::FIXED) {
            step.velocityTrack->EvaluateVectorRow(0.0f, 0.0f, 0.0f, kUnread, &step.fixedVelocity);
            // A fixed velocity is turned by the matrix once here. Other velocities are turned for
            // each particle in the full step, and forces are not turned at all.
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
        // Two or more material frames also call for the full step, as it alone advances
        // frameIndex. A new flag that changes how particles move must be added to kFullStepFlags,
        // or the plain step will pass over it.
        if (!(flags & kFullStepFlags) && step.frames < 2 && (place.kind == Placement::COPY || place.kind == Placement::OFFSET))
        {
            // Absent and fixed tracks pass as well as those read from ends. Keyed tracks need the
            // random row of each particle and smooth segments another blend, and the wide steps
            // have neither.
            auto byEnds = [](const EmitterTrackUse& use) {
                return use.kind != EmitterTrackUse::KEYED && !(use.kind == EmitterTrackUse::SEGMENT && use.segment.smooth);
            };
            step.inFours = byEnds(step.size) && byEnds(step.color) && byEnds(step.velocity) && byEnds(step.force);
            StepParticles<true>(step);
        } else
            StepParticles<false>(step);
    }

    int born = 0;
    // A full emitter that is to be kept full has nothing to add, so the preparation in Spawn is
    // skipped.
    if (!((m_Flags & PS_KEEP_FULL) && m_ParticlesCount >= m_Capacity))
        born = Spawn(M, dt);
    // The births are the last of the live list.
    for (Particle* p = m_LastParticle; p && born > 0; p = m_Cold[IndexOf(p)].prev, --born) {
        const float* slot = Slot(IndexOf(p));
        // Births did not go through the step, and Spawn writes their position just into the
        // blocks, so this is where they first get a drawn position, through the same placement as
        // the rest.
        p->worldPosition = place(Vector3{slot[X_FIELD * kBlockLanes], slot[Y_FIELD * kBlockLanes], slot[Z_FIELD * kBlockLanes]});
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
    constexpr size_t L = kBlockLanes;
    ColdState* const cold = m_Cold.get();
    const int sizeField = m_SizeField, colorField = m_ColorField, velocityField = m_VelocityField, forceField = m_ForceField;
    // A particle's ends in its block: from, then to (x, y, z of each for the vectors).
    auto vectorEnds = [](const float* slot, int field, Vector3 out[2]) {
        const float* f = slot + size_t(field) * L;
        out[0] = {f[0], f[L], f[2 * L]};
        out[1] = {f[3 * L], f[4 * L], f[5 * L]};
    };
    auto bits = [](const float* slot, int field) {
        // The row is declared as floats but holds four colour bytes. Copying the bits avoids both
        // a conversion and an aliasing violation.
        uint32_t v;
        std::memcpy(&v, slot + size_t(field) * L, 4);
        return v;
    };
    const ParticleMaterial& material = *m_Material;
    const float dt = s.dt;
    // One slot's whole step: age, die or read the tracks at the time of life u, then move and
    // place. Slots are reached by index, so the relinking that Kill does cannot disturb the loop.
    auto stepOne = [&](int i) {
        const size_t e = size_t(i);
        float* const slot = Slot(e);
        if (slot[LIVE_FIELD * L] == 0.0f)
            return;
        Particle& p = particles[e];
        float& life = slot[LIFE_FIELD * L];
        // With PS_NO_AGEING the life stays as set at birth, so a particle with a positive lifetime
        // stays at u = 0 and does not die here.
        if (kPlain || s.ageing)
            life -= dt;
        // A life of exactly 0 is not yet death: such a particle gets one more step with u = 1.
        if (life < 0.0f) {
            Kill(&p);
            return;
        }
        const float lifetime = slot[LIFETIME_FIELD * L];
        // A lifetime of 4 with 1 left gives u = 0.75. A lifetime of 0 or less would divide by zero
        // or run backwards, so u is set to 1. With PS_TRACKS_AT_EFFECT_FRAME every particle reads
        // its tracks at the effect's time instead.
        const float u = (!kPlain && s.atEffectFrame) ? s.t : lifetime > 0.0f ? 1.0f - life / lifetime : 1.0f;
        // Most segments run over the whole life: one test for all of them.
        const bool inLife = u >= 0.0f && u < 1.0f;
        auto inside = [&](const EffectAnimTrack::Segment& segment) { return segment.unit ? inLife : segment.Inside(u); };
        auto draws = [&] { return EmitterParticleDraws{cold[e].b, cold[e].c, cold[e].randomId}; };
        switch (s.size.kind) {
        case EmitterTrackUse::ABSENT: break;
        case EmitterTrackUse::FIXED: p.size = s.fixedSize; break;
        case EmitterTrackUse::HELD: p.size = slot[size_t(sizeField) * L]; break;
        case EmitterTrackUse::SEGMENT:
            // Outside the segment the case falls through to the keyed read. That happens at u = 1,
            // or whenever the effect's time lies beyond the segment.
            if (inside(s.size.segment)) {
                p.size = EffectTrackEval::BlendFloat(slot[size_t(sizeField) * L], slot[size_t(sizeField + 1) * L], s.size.segment.Fraction(u));
                break;
            }
            [[fallthrough]];
        case EmitterTrackUse::KEYED: KeyedParticleSize(*s.sizeTrack, draws(), u, &p.size); break;
        }
        switch (s.color.kind) {
        case EmitterTrackUse::ABSENT: break;
        case EmitterTrackUse::FIXED: std::memcpy(p.color, s.fixedColor, 4); break;
        case EmitterTrackUse::HELD: std::memcpy(p.color, slot + size_t(colorField) * L, 4); break;
        case EmitterTrackUse::SEGMENT:
            if (inside(s.color.segment)) {
                EffectTrackEval::BlendColorBytes(bits(slot, colorField), bits(slot, colorField + 1), s.color.segment.Fraction(u), p.color);
                break;
            }
            [[fallthrough]];
        case EmitterTrackUse::KEYED: KeyedParticleColor(*s.colorTrack, draws(), u, p.color); break;
        }
        Vector3 velocity, ends[2];
        if (s.velocity.kind == EmitterTrackUse::FIXED) {
            velocity = s.fixedVelocity;
        } else if (s.velocity.kind != EmitterTrackUse::ABSENT) {
            // The ends array is shared by velocity and force, so velocity has to be finished
            // before the force refills it. For a keyed track it stays unfilled, and
            // ParticleVectorValue does not read it.
            if (s.velocity.HasEnds())
                vectorEnds(slot, velocityField, ends);
            velocity = ParticleVectorValue(*s.velocityTrack, s.velocity, ends, draws(), u, inside(s.velocity.segment));
            if (!kPlain && s.toEffectSpace)
                velocity = s.M->TransformVector(velocity);
        }
        if (s.force.kind == EmitterTrackUse::FIXED)
            velocity += s.fixedForce;
        else if (s.force.kind != EmitterTrackUse::ABSENT) {
            if (s.force.HasEnds())
                vectorEnds(slot, forceField, ends);
            velocity += ParticleVectorValue(*s.forceTrack, s.force, ends, draws(), u, inside(s.force.segment));
        }
        float& px = slot[X_FIELD * L];
        float& py = slot[Y_FIELD * L];
        float& pz = slot[Z_FIELD * L];
        if constexpr (!kPlain) {
            if (m_Flags & PS_MAGNET) {
                const Vector3 position{px, py, pz};
                if (m_Flags & PS_MAGNET_PATH) {
                    const Vector3& birth = cold[e].birthPosition;
                    // The target is the point at time of life u on the straight line from birth to
                    // magnet, and the gap to it is added as a velocity. On one axis, with birth 0,
                    // magnet 10, u = 0.5 and position 3, the gap is 5 - 3 = 2, and a dt of 0.1
                    // closes 0.2 of it.
                    velocity += birth + (s.magnet - birth) * u - position;
                } else {
                    if (ps.m_MagniteFactorTrack)
                        m_MagnetFactor = KeyedParticleVector(*ps.m_MagniteFactorTrack, draws(), u);
                    // The pull grows with the distance, separately on each axis: a factor of 2 at
                    // a distance of 3 adds a velocity of 6. With a factor track the member is
                    // overwritten for each particle in turn and keeps just the last value.
                    velocity += Mul(m_MagnetFactor, s.magnet - position);
                }
            }
            // Each particle takes two draws per axis from the shared generator, so the order in
            // which slots are visited decides which particle gets which jitter.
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
            // A static particle skips the move but is still placed below, so it goes on following
            // the emitter.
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
                // An infinite or NaN frame would stay so for the rest of the life and could not be
                // converted to an int, so the count starts again from 0.
                if (!std::isfinite(frame))
                    frame = 0.0f;
                const float whole = std::trunc(frame);
                if (material.IsLoopFrames()) {
                    // With 4 frames, a frame of 5.3 gives whole = 5 and shows index 1. A negative
                    // rate works as well: -1.2 gives whole = -1, fmod keeps the sign, and adding 4
                    // shows index 3.
                    float wrapped = std::fmod(whole, float(frames));
                    if (wrapped < 0.0f)
                        wrapped += float(frames);
                    p.frameIndex = int(wrapped);
                } else {
                    // The ends are compared as floats before the conversion, since turning a float
                    // beyond the range of int into an int is undefined. With 4 frames, a whole of
                    // 5 stays at index 3.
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
            EmitterBlocks blocks;
            blocks.records = particles;
            blocks.blocks = m_Blocks;
            blocks.fields = size_t(m_BlockFields);
            blocks.sizeField = sizeField;
            blocks.colorField = colorField;
            blocks.velocityField = velocityField;
            blocks.forceField = forceField;
            blocks.cold = reinterpret_cast<const char*>(cold);
            blocks.coldSize = sizeof(ColdState);
            constexpr int kBatch = 32;
            // Up to 32 eights are stepped before any of their deaths is carried out. That is sound
            // because Kill changes just list links, the count and the live flag of its own slot,
            // and no other eight's motion depends on those.
            uint16_t outcome[kBatch];
            while (i + 8 <= capacity) {
                const int groups = std::min(kBatch, (capacity - i) / 8);
                // At this point i is a multiple of 8, so dividing gives the block index. A
                // remainder of fewer than eight slots is left to the loops below.
                EmitterStepEights(s, blocks, size_t(i) / 8, size_t(groups), outcome);
                for (int g = 0; g < groups; ++g, i += 8) {
                    const unsigned left = outcome[g];
                    if (left == kEmitterEightNotTaken) {
                        for (int k = 0; k < 8; ++k)
                            stepOne(i + k);
                    } else {
                        // Walking the bits from the lowest up keeps the deaths in array order, and
                        // with it the order of the free list: a mask of 0x12 kills lane 1 and then
                        // lane 4.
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
        if (s.inFours && i + 4 <= capacity) {
            // The index is a multiple of 4 here, so a four lies wholly in the first or second half
            // of a block. After the eight-wide loop there is room for one four at most.
            const EmitterFourConsts consts(s);
            for (; i + 4 <= capacity; i += 4)
                if (!StepFour(s, consts, i))
                    for (int k = i; k < i + 4; ++k)
                        stepOne(k);
        }
#endif
    // Steps what the wide loops left: at most three slots after them, or the whole array when
    // neither was used.
    for (; i < capacity; ++i)
        stepOne(i);
}

#if defined(__SSE2__)
// Steps four neighbouring slots, or returns false with nothing written so that the caller can step
// each from its old state. All the tests therefore have to come before the first store.
template <typename Step, typename Consts>
bool EmitterStd::StepFour(const Step& s, const Consts& c, int first)
{
    constexpr size_t L = kBlockLanes;
    const size_t at = size_t(first);
    // The four's first fields: four in a row of each field, a row of eight further for the next.
    float* const slot = Slot(at);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    if (_mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(slot + LIVE_FIELD * L), one)) != 0xF)
        return false;
    const __m128 life = _mm_sub_ps(_mm_loadu_ps(slot + LIFE_FIELD * L), c.dt);
    // Those that die are given their life and killed, in their order, after the others' step.
    const int dying = _mm_movemask_ps(_mm_cmplt_ps(life, zero));
    if (dying == 0xF)
        return false;
    const __m128 lifetime = _mm_loadu_ps(slot + LIFETIME_FIELD * L);
    const __m128 timed = _mm_cmpgt_ps(lifetime, zero);
    const __m128 u = _mm_or_ps(_mm_and_ps(timed, _mm_sub_ps(one, _mm_div_ps(life, lifetime))), _mm_andnot_ps(timed, one));
    // Each segment's fraction, where all that live on are inside it.
    const bool inLife = (_mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(u, zero), _mm_cmplt_ps(u, one))) | dying) == 0xF;
    bool inside = true;
    // Besides returning the fraction, this clears inside when a surviving particle lies outside
    // the segment. All four calls must therefore have been made before inside is tested.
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
    auto row = [slot](int field) { return slot + size_t(field) * L; };
    auto blend = [](__m128 from, __m128 to, __m128 f) { return _mm_add_ps(from, _mm_mul_ps(f, _mm_sub_ps(to, from))); };
    _mm_storeu_ps(row(LIFE_FIELD), life);
    if (s.size.kind == EmitterTrackUse::FIXED) {
        for (int k = 0; k < 4; ++k)
            q[k].size = s.fixedSize;
    } else if (s.size.kind != EmitterTrackUse::ABSENT) {
        const __m128 from = _mm_loadu_ps(row(m_SizeField));
        alignas(16) float sizes[4];
        _mm_store_ps(sizes, s.size.kind == EmitterTrackUse::HELD ? from : blend(from, _mm_loadu_ps(row(m_SizeField + 1)), sizeF));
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
        // Without a colour track the colours are gathered from the records, because the four-float
        // stores at the end write the colour along with the position.
        uint32_t kept[4];
        for (int k = 0; k < 4; ++k)
            std::memcpy(&kept[k], q[k].color, 4);
        colors = _mm_setr_epi32(int(kept[0]), int(kept[1]), int(kept[2]), int(kept[3]));
    } else {
        const __m128i from = _mm_castps_si128(_mm_loadu_ps(row(m_ColorField)));
        colors = from;
        if (s.color.kind == EmitterTrackUse::SEGMENT) {
            // In 16-bit lanes: from + ((to - from) x e >> 8), e = int(f x 255) of each particle; the
            // products' high and low halves give the shift that the 32-bit evaluation takes.
            const __m128i to = _mm_castps_si128(_mm_loadu_ps(row(m_ColorField + 1)));
            const __m128i z = _mm_setzero_si128();
            const __m128i e = _mm_cvttps_epi32(_mm_mul_ps(colorF, _mm_set1_ps(255.0f)));
            const __m128i e16 = _mm_unpacklo_epi16(_mm_packs_epi32(e, e), _mm_packs_epi32(e, e));
            const __m128i eLow = _mm_unpacklo_epi32(e16, e16), eHigh = _mm_unpackhi_epi32(e16, e16);
            auto half = [&](__m128i a, __m128i b, __m128i factor) {
                const __m128i d = _mm_sub_epi16(b, a);
                // The high half moved up supplies bits 16 to 23 of the product and the low half
                // moved down bits 8 to 15. Together they are the 16 bits that a shift of the full
                // product by 8 would leave, sign included.
                const __m128i step = _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epi16(d, factor), 8),
                                                  _mm_srli_epi16(_mm_mullo_epi16(d, factor), 8));
                return _mm_add_epi16(a, step);
            };
            // The low unpack covers particles 0 and 1 and the high one 2 and 3. Packing puts the
            // bytes back in the same order and holds each within 0 to 255.
            colors = _mm_packus_epi16(half(_mm_unpacklo_epi8(from, z), _mm_unpacklo_epi8(to, z), eLow),
                                      half(_mm_unpackhi_epi8(from, z), _mm_unpackhi_epi8(to, z), eHigh));
        }
    }
    // Velocity and force by component.
    __m128 v[3] = {zero, zero, zero};
    auto add = [&](const EmitterTrackUse& use, const __m128* fixed, int field, __m128 f) {
        for (int k = 0; k < 3; ++k) {
            __m128 x;
            if (use.kind == EmitterTrackUse::FIXED) {
                x = fixed[k];
            } else {
                const __m128 from = _mm_loadu_ps(row(field + k));
                // A held track stays at its first end. A segment blends towards the matching
                // component of its second end, three rows further on.
                x = use.kind == EmitterTrackUse::HELD ? from : blend(from, _mm_loadu_ps(row(field + k + 3)), f);
            }
            v[k] = _mm_add_ps(v[k], x);
        }
    };
    if (s.velocity.kind != EmitterTrackUse::ABSENT)
        add(s.velocity, c.fixedVelocity, m_VelocityField, velocityF);
    if (s.force.kind != EmitterTrackUse::ABSENT)
        add(s.force, c.fixedForce, m_ForceField, forceF);
    // The positions moved in their lanes, and placed into the records with the colours after them.
    __m128 x = _mm_add_ps(_mm_loadu_ps(row(X_FIELD)), _mm_mul_ps(v[0], c.dt));
    __m128 y = _mm_add_ps(_mm_loadu_ps(row(Y_FIELD)), _mm_mul_ps(v[1], c.dt));
    __m128 z = _mm_add_ps(_mm_loadu_ps(row(Z_FIELD)), _mm_mul_ps(v[2], c.dt));
    _mm_storeu_ps(row(X_FIELD), x);
    _mm_storeu_ps(row(Y_FIELD), y);
    _mm_storeu_ps(row(Z_FIELD), z);
    if (s.place.kind == Placement::OFFSET) {
        x = _mm_add_ps(x, c.offset[0]);
        y = _mm_add_ps(y, c.offset[1]);
        z = _mm_add_ps(z, c.offset[2]);
    }
    __m128 w = _mm_castsi128_ps(colors);
    _MM_TRANSPOSE4_PS(x, y, z, w);
    // Each store below writes four floats into a record: three of position and, at byte 12, the
    // colour. The aligned form also needs records on 16 bytes, so a change to Particle that breaks
    // either stops the build here.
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

// Works out both end values of the chosen tracks for a newborn and keeps them in its rows, so that
// later steps need not read the random table. The particle's randomId, b and c must have been
// drawn already, and a bit may be set just where the track exists and has rows.
void EmitterStd::FixTrackEnds(size_t i, uint32_t tracks)
{
    if (!tracks)
        return;
    const ParticleSystemStd& ps = *m_System;
    const ColdState& cold = m_Cold[i];
    float b = cold.b, c = cold.c;
    const float* r = EffectAnimTrack::RandomRow(uint32_t(cold.randomId), b, c);
    float* const slot = Slot(i);
    auto row = [slot](int field) { return slot + size_t(field) * kBlockLanes; };
    if (tracks & PST_SIZE) {
        float ends[2];
        ps.m_SizeTrack->FloatEnds(b, c, r, ends);
        *row(m_SizeField) = ends[0];
        *row(m_SizeField + 1) = ends[1];
    }
    if (tracks & PST_COLOR) {
        uint32_t ends[2];
        ps.m_ColorTrack->ColorEnds(b, c, r, ends);
        std::memcpy(row(m_ColorField), &ends[0], 4);
        std::memcpy(row(m_ColorField + 1), &ends[1], 4);
    }
    auto vectorEnds = [&](const EffectAnimTrack& track, int field) {
        Vector3 ends[2];
        track.VectorEnds(b, c, r, ends);
        // Rows 0 to 2 take the first end and 3 to 5 the second: k = 4 gives ends[1], component 1,
        // its y. The step relies on this layout when it reads the end values back.
        for (int k = 0; k < 6; ++k)
            *row(field + k) = (&ends[k / 3].x)[k % 3];
    };
    if (tracks & PST_VELOCITY)
        vectorEnds(*ps.m_VelocityTrack, m_VelocityField);
    if (tracks & PST_FORCE)
        vectorEnds(*ps.m_ForceTrack, m_ForceField);
}

// Gives a birth point in the emitter's own space, before the spawn offset and any transform. With
// a spawn seed the draws repeat, so changing their number or order in a shape would move the
// particles of every seeded effect that uses it.
Vector3 EmitterStd::ShapePoint()
{
    const ParticleSystemStd& ps = *m_System;
    const bool seeded = ps.m_SpawnSeed > 0;
    switch (ps.m_SpawnShape) {
    case SPAWN_LINE: {
        // Unseeded births walk along the line by the running counter. With a capacity of 4 the
        // counter goes 1, 2, 3, 4, 0, so u is 0.25, 0.5, 0.75, 1 and then 0.
        const float u = seeded ? EffectRandUnit() : float(m_SpawnCounter) / float(m_Capacity);
        return ps.m_LineVector * u;
    }
    case SPAWN_DISC:
    case SPAWN_DISC_HEIGHT: {
        const float a1 = EffectRandUnit() * kTwoPi;
        // The angle runs over half a turn centred on 0, so its cosine scales the radius between 0
        // and m_S1. Evenly drawn angles put half the points beyond 0.707 of the radius, so the
        // disc is denser towards its rim.
        const float a2 = (EffectRandUnit() - 0.5f) * kPi;
        Vector3 v{std::sin(a1) * m_S1 * std::cos(a2), 0.0f, std::cos(a1) * m_S1 * std::cos(a2)};
        if (ps.m_SpawnShape == SPAWN_DISC_HEIGHT)
            v.y = RandDifference() * m_S3 / 2.0f;
        return v;
    }
    case SPAWN_SPHERE: {
        // The points lie on the surface of the sphere, not inside it. As the angle of height is
        // drawn evenly, they gather towards the poles on the y axis.
        const float a1 = EffectRandUnit() * kTwoPi;
        const float a2 = (EffectRandUnit() - 0.5f) * kPi;
        return {std::cos(a1) * m_S1 * std::cos(a2), std::sin(a2) * m_S1, std::sin(a1) * m_S1 * std::cos(a2)};
    }
    case SPAWN_BOX: {
        Vector3 v;
        // Here x is sized by m_S2, z by m_S3 and y by m_S1, drawn in that order. Each is a
        // difference of two draws, so the points crowd towards the middle of the box.
        v.x = RandDifference() * m_S2 / 2.0f;
        v.z = RandDifference() * m_S3 / 2.0f;
        v.y = RandDifference() * m_S1 / 2.0f;
        return v;
    }
    case SPAWN_CYLINDER: {
        // Unseeded births are set around the circle by the live count, which already includes the
        // newborn. With a capacity of 8 the step is 45 degrees, so the third live particle stands
        // at 135 degrees.
        const float angle = seeded ? EffectRandUnit() * kTwoPi : kTwoPi / float(m_Capacity) * float(m_ParticlesCount);
        const float y = EffectRandUnit() * m_S3;
        return {std::sin(angle) * m_S1, y, std::cos(angle) * m_S1};
    }
    case SPAWN_RING: {
        const float a1 = EffectRandUnit() * kTwoPi;
        const float a2 = (EffectRandUnit() - 0.5f) * kPi;
        // The cosine lies between 0 and 1, so the radius runs from m_S2 to m_S1 + m_S2: sizes 2
        // and 5 give a flat ring from 5 to 7.
        const float radius = m_S1 * std::cos(a2) + m_S2;
        return {std::sin(a1) * radius, 0.0f, std::cos(a1) * radius};
    }
    case SPAWN_POINTS:
        if (ps.m_NumPoints > 0 && ps.m_EmitArray) {
            // Births go through the points in turn. The counter can be 0 after it wraps, and C++
            // keeps the sign of a remainder: with 5 points, -1 % 5 is -1, which the line below
            // turns into the last index, 4.
            int index = (m_SpawnCounter - 1) % ps.m_NumPoints;
            if (index < 0)
                index += ps.m_NumPoints;
            return ps.m_EmitArray[size_t(index)];
        }
        return {};
    default: return {};
    }
}

// Takes slots from the free list and adds the newborns at the tail of the live list. The returned
// number tells Update how many particles to place, counting back from the tail.
int EmitterStd::Spawn(const Matrix& M, float dt)
{
    const ParticleSystemStd& ps = *m_System;
    int count = 0;
    if (m_Flags & PS_KEEP_FULL) {
        count = m_Capacity;
    } else {
        // The fraction of a particle is carried over so that low rates come out right over time.
        // At 25 a second with a dt of 0.1, the first update has 2.5 and gives 2 births, and the
        // next has 2.5 + 0.5 = 3 and gives 3.
        const float x = m_EmitRate * dt + m_EmissionCarry;
        if (!std::isfinite(x)) {
            // A carry that is infinite or NaN would spoil every later update, so it is dropped
            // together with this frame's births.
            m_EmissionCarry = 0.0f;
            return 0;
        }
        const float whole = std::trunc(x);
        // Just the fraction is kept. Births that find no free slot further down are lost and are
        // not made up later.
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
    // World-space births are carried into the world once, here and in the loop. The others keep
    // their point relative to the emitter and are placed each frame by Update.
    if (world) {
        if (full && local) {
            W = m_LocalTransform * M;
        } else if (!full && local) {
            L = m_LocalTransform;
            // Joins the local rotation and scale with both translations in one matrix, so the loop
            // needs a single transform for each birth.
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
        // Taken from the number wanted, before the free room cuts it below. The count is above 0
        // at this point; after the cut it can be 0, and the division would give infinity.
        step = 1.0f / float(count);
    }
    if (count > m_Capacity - m_ParticlesCount)
        count = m_Capacity - m_ParticlesCount;

    const int frames = m_Material->GetNumFrames();
    // The tracks whose ends each particle fixes, as the step reads them: those the blocks have rows for.
    uint32_t endTracks = 0;
    EmitterTrackUse sizeUse = PlanEmitterTrack(ps.m_SizeTrack.get()), colorUse = PlanEmitterTrack(ps.m_ColorTrack.get());
    if (sizeUse.HasEnds() && m_SizeField < 0)
        sizeUse.kind = EmitterTrackUse::KEYED;
    if (colorUse.HasEnds() && m_ColorField < 0)
        colorUse.kind = EmitterTrackUse::KEYED;
    if (sizeUse.HasEnds())
        endTracks |= PST_SIZE;
    if (colorUse.HasEnds())
        endTracks |= PST_COLOR;
    if (PlanEmitterTrack(ps.m_VelocityTrack.get()).HasEnds() && m_VelocityField >= 0)
        endTracks |= PST_VELOCITY;
    if (PlanEmitterTrack(ps.m_ForceTrack.get()).HasEnds() && m_ForceField >= 0)
        endTracks |= PST_FORCE;
    int born = 0;
    // An empty free list ends the loop early, and the returned count then covers the births really
    // made.
    for (; born < count && m_FirstFree; ++born) {
        Particle* p = m_FirstFree;
        const size_t at = IndexOf(p);
        ColdState& cold = m_Cold[at];
        float* const slot = Slot(at);
        auto row = [slot](int field) { return slot + size_t(field) * kBlockLanes; };
        auto bits = [&row](int field) {
            uint32_t v;
            std::memcpy(&v, row(field), 4);
            return v;
        };
        // The free link has to be read before it is cleared for the live list, or the rest of the
        // free list would be lost.
        m_FirstFree = p->next;
        ++m_ParticlesCount;
        // The counter runs from 0 to the capacity inclusive, and the first birth after Setup sees
        // 1. The line and point shapes read it to choose their place.
        if (++m_SpawnCounter > m_Capacity)
            m_SpawnCounter = 0;
        p->next = nullptr;
        cold.prev = m_LastParticle;
        *row(LIVE_FIELD) = 1.0f;
        if (m_LastParticle)
            m_LastParticle->next = p;
        else
            m_FirstParticle = p;
        m_LastParticle = p;

        // These draws have to come before FixTrackEnds, which works out the end values from them.
        // The step reads the same three again whenever it falls back to the keys.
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
        // The generator is seeded for the birth point alone and then set from the clock, so places
        // repeat while later draws do not follow the seed. A seed of 100 and a step of 7 give the
        // third live particle 100 + 7 x 3 = 121.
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
        // With a track, m_LifeTime already holds this frame's value from Update. Without one, a
        // random part of the range is added on top of the base lifetime.
        const float lifetime = ps.m_LifeTimeTrack ? m_LifeTime : EffectRandUnit() * ps.m_LifeTimeRange + m_LifeTime;
        *row(LIFETIME_FIELD) = lifetime;
        // The size and colour at the start of the life: from the ends just fixed where they hold.
        if (sizeUse.kind == EmitterTrackUse::HELD)
            p->size = *row(m_SizeField);
        else if (sizeUse.kind == EmitterTrackUse::SEGMENT && sizeUse.segment.Inside(0.0f))
            p->size = EffectTrackEval::BlendFloat(*row(m_SizeField), *row(m_SizeField + 1), sizeUse.segment.Fraction(0.0f));
        else if (ps.m_SizeTrack)
            ps.m_SizeTrack->EvaluateFloatRandom(0.0f, cold.b, cold.c, uint32_t(cold.randomId), &p->size);
        else
            p->size = EffectRandUnit() * ps.m_SizeRange + ps.m_Size;
        if (colorUse.kind == EmitterTrackUse::HELD)
            std::memcpy(p->color, row(m_ColorField), 4);
        else if (colorUse.kind == EmitterTrackUse::SEGMENT && colorUse.segment.Inside(0.0f))
            EffectTrackEval::BlendColorBytes(bits(m_ColorField), bits(m_ColorField + 1), colorUse.segment.Fraction(0.0f), p->color);
        else if (ps.m_ColorTrack)
            ps.m_ColorTrack->EvaluateColor(0.0f, cold.b, cold.c, uint32_t(cold.randomId), p->color);
        else
            for (int ch = 0; ch < 4; ++ch)
                p->color[ch] = ps.m_BaseColor[ch];
        *row(LIFE_FIELD) = lifetime;
        if (m_Flags & PS_SPREAD_BIRTHS) {
            // Each birth is set a little further back along the way the emitter came. For 4 births
            // over a move of 8 the shifts are 0, 2, 4 and 6, so a fast emitter leaves an even
            // trail and not one clump a frame.
            position -= moved * s;
            s += step;
        }
        *row(X_FIELD) = position.x;
        *row(Y_FIELD) = position.y;
        *row(Z_FIELD) = position.z;
    }
    return born;
}

} // namespace Zint
