// An animated parameter of a particle system: timed keys evaluated by linear interpolation (with
// cosine easing for smooth vector tracks). A key may add a random variation, read from the random
// table through the random id and the two offsets b and c that a particle or emitter drew at its
// birth, so the same particle evaluates the same way for its whole life.
#pragma once

#include "EffectSystem/EffectRandom.h"
#include "math/Vector3.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class IFileStream;

namespace Zint {

class IExporter;

enum EffectTrackKind : int { EFFECT_TRACK_FLOAT = 0, EFFECT_TRACK_COLOR = 1, EFFECT_TRACK_VECTOR = 2 };

enum EffectKeyFlags : uint32_t {
    EFFECT_KEY_RANDOM = 0x1,      // adds range x (offset + table entry), 0 .. 1 of the range
    EFFECT_KEY_SYMMETRIC = 0x2,   // vector tracks: adds range x a difference of two, -1 .. 1 of the range
};

struct EffectAnimKey {
    float time = 0.0f;   // effect frames, or the particle's age fraction
    uint32_t flags = 0;
    float value[3] = {};   // a float track's value is value[0]
    float range[3] = {};
    uint8_t color[4] = {};        // red, green, blue, alpha
    uint8_t colorRange[4] = {};
};

class EffectAnimTrack {
public:
    // Key counts are below 251, so every index of an evaluation stays inside its row of the table.
    static constexpr int kMaxKeys = 250;
    static constexpr float kPi = 3.1415927f;

    EffectAnimTrack() = default;
    EffectAnimTrack(const EffectAnimTrack&) = delete;
    EffectAnimTrack& operator=(const EffectAnimTrack&) = delete;

    // Zeroed keys; up to 2 are kept in the track itself. A count outside 0 .. 250 is reported and
    // leaves the track as it was.
    void SetNumKeys(int n);
    int GetNumKeys() const { return m_NumKeys; }
    EffectAnimKey* GetKeys() { return m_arKeys; }
    const EffectAnimKey* GetKeys() const { return m_arKeys; }
    bool IsSmooth() const { return m_Smooth; }
    void SetSmooth(bool smooth) { m_Smooth = smooth; }

    // A track block: i32 key count, i32 smooth flag, the keys. A count outside 0 .. 250 is reported
    // ("dwNumKeys < 251") and fails, as does a block cut short; an empty track reports "m_arKeys".
    bool Read(IFileStream* stream, int kind);
    // Reads a track block and writes it through the exporter value by value; false where Read fails.
    static bool Convert(IFileStream* stream, int kind, IExporter* out);

    void EvaluateFloat(float t, float* pfValue) const;
    void EvaluateVector(float t, Vector3* pVector) const;
    void EvaluateFloatRandom(float t, float b, float c, uint32_t dwRandID, float* pfValue) const;
    void EvaluateColor(float t, float b, float c, uint32_t dwRandID, uint8_t* puColor) const;
    void EvaluateVectorRandom(float t, float b, float c, uint32_t dwRandID, Vector3* pVector) const;

    // A particle's row of the random table, looked up once for all its tracks: the row, or (reported)
    // a row of zeros with both offsets cleared without a table or with an id out of range.
    static inline const float* RandomRow(uint32_t id, float& b, float& c);
    // The three evaluations above with the row already looked up (and a result to write): the same
    // values, inline for the per-particle loop.
    [[gnu::always_inline]] inline void EvaluateFloatRow(float t, float b, float c, const float* r, float* pfValue) const;
    [[gnu::always_inline]] inline void EvaluateColorRow(float t, float b, float c, const float* r, uint8_t* puColor) const;
    [[gnu::always_inline]] inline void EvaluateVectorRow(float t, float b, float c, const float* r, Vector3* pVector) const;
    // True where every evaluation gives the same value whatever the time, the offsets and the row: no
    // key, or one key without variation (a steady force, a fixed size).
    bool IsFixed() const
    {
        return m_NumKeys == 0 || (m_NumKeys == 1 && !(m_arKeys[0].flags & (EFFECT_KEY_RANDOM | EFFECT_KEY_SYMMETRIC)));
    }

    // A track of one or two keys evaluated from values a particle fixes at its birth (its ends): one key
    // gives the value whatever the time; two give, for t in [t0, t1), the blend of the ends by the
    // segment's fraction, and elsewhere the ordinary evaluation.
    struct Segment {
        bool held = false;    // one key
        bool unit = false;    // keys at +0 and 1: the fraction is t itself
        bool smooth = false;
        float t0 = 0.0f, t1 = 0.0f, d = 0.0f;
        bool Inside(float t) const { return t >= t0 && t < t1; }
        // The fraction of a time inside: what the evaluation finds. On keys at +0 and 1 that is t itself,
        // already inside 0 .. 1.
        float Fraction(float t) const
        {
            if (unit)
                return t;
            const float f = (t - t0) / d;
            return f >= 0.0f ? (f <= 1.0f ? f : 1.0f) : 0.0f;
        }
    };
    // The segment of a track of one or two keys; false for any other count.
    bool GetSegment(Segment& out) const;
    // The ends of a particle with the offsets b, c and the row r (one key: both the value).
    void FloatEnds(float b, float c, const float* r, float ends[2]) const;
    void ColorEnds(float b, float c, const float* r, uint32_t ends[2]) const;   // four channel bytes each
    void VectorEnds(float b, float c, const float* r, Vector3 ends[2]) const;

private:
    // Which keys time t falls between.
    struct Span {
        enum Kind { NONE, SINGLE, CLAMPED, SEGMENT } kind = NONE;
        int key = 0;        // the key of SINGLE and CLAMPED, the first of a SEGMENT
        float f = 0.0f;     // the fraction inside a SEGMENT
    };
    // Inline in its evaluations: it runs for every particle and track.
    [[gnu::always_inline]] inline Span Find(float t) const;
    // Read, without the report of an empty track when asked; the stored smooth word when asked.
    bool ReadBlock(IFileStream* stream, int kind, bool reportEmpty, int32_t* smoothWord);
    // The row of the random id, or null (reported) without a table or with an id out of range.
    static const float* Row(uint32_t id);
    // The row, or a row of zeros with both offsets cleared where Row refuses: no variation.
    static const float* RowOrNone(uint32_t id, float& b, float& c);

    EffectAnimKey* m_arKeys = nullptr;
    int m_NumKeys = 0;
    bool m_Smooth = false;
    std::unique_ptr<EffectAnimKey[]> m_HeapKeys;
    EffectAnimKey m_InlineKeys[2];
};

// ---- evaluation, inline: it runs for every particle and track ----

namespace EffectTrackEval {

inline float Ease(float f) { return (1.0f - std::cos(f * EffectAnimTrack::kPi)) * 0.5f; }

inline Vector3 Lerp(const Vector3& a, const Vector3& b, float f) { return a + (b - a) * f; }

inline Vector3 Value(const EffectAnimKey& k) { return {k.value[0], k.value[1], k.value[2]}; }

// A single or clamped key (bit 0 wins) and the first key of a segment (both add) read the row from
// `base` on: plain factors b + r[base + i], symmetric ones (b + r[base + 2i]) - (c + r[base + 2i + 1]).
inline Vector3 VaryFrom(const EffectAnimKey& k, const float* r, int base, float b, float c, bool both)
{
    Vector3 v = Value(k);
    const bool plain = (k.flags & EFFECT_KEY_RANDOM) != 0;
    const bool symmetric = (k.flags & EFFECT_KEY_SYMMETRIC) != 0 && (both || !plain);
    for (int i = 0; i < 3; ++i) {
        if (plain)
            v[i] += k.range[i] * (b + r[base + i]);
        if (symmetric)
            v[i] += k.range[i] * ((b + r[base + 2 * i]) - (c + r[base + 2 * i + 1]));
    }
    return v;
}

// The second key of the segment from key k.
inline Vector3 VarySecond(const EffectAnimKey& k, const float* r, int base, float b, float c)
{
    Vector3 v = Value(k);
    if (k.flags & EFFECT_KEY_RANDOM)
        for (int i = 0; i < 3; ++i)
            v[i] += k.range[i] * (c + r[base + 1 + i]);
    if (k.flags & EFFECT_KEY_SYMMETRIC) {
        v.x += k.range[0] * ((b + r[base + 5]) - (c + r[base + 2]));
        v.y += k.range[1] * ((b + r[base + 3]) - (c + r[base + 1]));
        v.z += k.range[2] * ((b + r[base + 4]) - (c + r[base + 6]));
    }
    return v;
}

inline float VaryFloat(const EffectAnimKey& k, float offset, float entry)
{
    return (k.flags & EFFECT_KEY_RANDOM) ? k.value[0] + k.range[0] * (offset + entry) : k.value[0];
}

// Each channel plus the integer part of (offset + r[base + channel]) x its range byte, in 8 bits.
inline void VaryColor(const EffectAnimKey& k, const float* r, int base, float offset, int out[4])
{
    for (int ch = 0; ch < 4; ++ch) {
        int v = k.color[ch];
        if (k.flags & EFFECT_KEY_RANDOM)
            v += int((offset + r[base + ch]) * float(k.colorRange[ch]));
        out[ch] = v & 0xFF;
    }
}

inline float BlendFloat(float from, float to, float f) { return from + f * (to - from); }

inline Vector3 BlendVector(const Vector3& from, const Vector3& to, float f, bool smooth)
{
    return Lerp(from, to, smooth ? Ease(f) : f);
}

// Channels 0 .. 255 each way: their differences times e (below 2^24) are exact in floats.
inline void BlendColor(const int from[4], const int to[4], float f, int out[4])
{
    const int e = int(f * 255.0f);
    for (int ch = 0; ch < 4; ++ch)
        out[ch] = (from[ch] + (((to[ch] - from[ch]) * e) >> 8)) & 0xFF;
}

#if defined(__SSE2__)
// VaryColor on the four channels at once, in 32-bit lanes: the same sums, products and truncations.
inline __m128i VaryColor4(const EffectAnimKey& k, const float* r, int base, float offset)
{
    uint32_t bytes;
    std::memcpy(&bytes, k.color, 4);
    const __m128i zero = _mm_setzero_si128();
    __m128i v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(bytes)), zero), zero);
    if (k.flags & EFFECT_KEY_RANDOM) {
        std::memcpy(&bytes, k.colorRange, 4);
        const __m128 range = _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(bytes)), zero), zero));
        const __m128 x = _mm_mul_ps(_mm_add_ps(_mm_set1_ps(offset), _mm_loadu_ps(r + base)), range);
        v = _mm_add_epi32(v, _mm_cvttps_epi32(x));
    }
    return _mm_and_si128(v, _mm_set1_epi32(0xFF));
}

inline uint32_t ColorBytes4(__m128i v)
{
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(v, v), _mm_setzero_si128())));
}

inline void StoreColor4(__m128i v, uint8_t* out)
{
    const uint32_t bytes = ColorBytes4(v);
    std::memcpy(out, &bytes, 4);
}

inline __m128i ColorLanes4(uint32_t bytes)
{
    const __m128i zero = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(bytes)), zero), zero);
}

// BlendColor on the four channels at once.
inline __m128i BlendColor4(__m128i from, __m128i to, float f)
{
    const __m128 e = _mm_set1_ps(float(int(f * 255.0f)));
    const __m128i step = _mm_srai_epi32(_mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(to, from)), e)), 8);
    return _mm_and_si128(_mm_add_epi32(from, step), _mm_set1_epi32(0xFF));
}
#endif

// The blend of two ends of four channel bytes into the colour's bytes.
inline void BlendColorBytes(uint32_t from, uint32_t to, float f, uint8_t* out)
{
#if defined(__SSE2__)
    StoreColor4(BlendColor4(ColorLanes4(from), ColorLanes4(to), f), out);
#else
    int a[4], b[4], v[4];
    for (int ch = 0; ch < 4; ++ch) {
        a[ch] = int((from >> (8 * ch)) & 0xFF);
        b[ch] = int((to >> (8 * ch)) & 0xFF);
    }
    BlendColor(a, b, f, v);
    for (int ch = 0; ch < 4; ++ch)
        out[ch] = uint8_t(v[ch]);
#endif
}

} // namespace EffectTrackEval

inline EffectAnimTrack::Span EffectAnimTrack::Find(float t) const
{
    Span s;
    const int n = m_NumKeys;
    if (n <= 0 || !m_arKeys)
        return s;
    if (n == 1) {
        s.kind = Span::SINGLE;
        return s;
    }
    s.kind = Span::CLAMPED;
    if (t >= m_arKeys[n - 1].time) {
        s.key = n - 1;
        return s;
    }
    if (t < m_arKeys[0].time)
        return s;
    int k = n - 1;
    while (k >= 0 && !(m_arKeys[k].time <= t))
        --k;
    // Keys out of order or times that compare with nothing: the first key holds.
    if (k < 0 || k >= n - 1)
        return s;
    s.kind = Span::SEGMENT;
    s.key = k;
    s.f = (t - m_arKeys[k].time) / (m_arKeys[k + 1].time - m_arKeys[k].time);
    // Keys out of order give a fraction outside 0..1: held to it, so that no conversion overflows.
    s.f = s.f >= 0.0f ? (s.f <= 1.0f ? s.f : 1.0f) : 0.0f;
    return s;
}

inline const float* EffectAnimTrack::RandomRow(uint32_t id, float& b, float& c)
{
    if (g_pfRandomTable && id < kEffectRandomRows) [[likely]]
        return g_pfRandomTable + size_t(id) * kEffectRandomRowSize;
    return RowOrNone(id, b, c);
}

inline void EffectAnimTrack::EvaluateFloatRow(float t, float b, float c, const float* r, float* pfValue) const
{
    using namespace EffectTrackEval;
    const int n = m_NumKeys;
    const Span s = Find(t);
    switch (s.kind) {
    case Span::NONE: *pfValue = 0.0f; break;
    case Span::SINGLE: *pfValue = VaryFloat(m_arKeys[0], b, r[0]); break;
    case Span::CLAMPED: *pfValue = VaryFloat(m_arKeys[s.key], b, r[n - 1]); break;
    case Span::SEGMENT: {
        const int k = s.key;
        *pfValue = BlendFloat(VaryFloat(m_arKeys[k], b, r[k]), VaryFloat(m_arKeys[k + 1], c, r[k + 1]), s.f);
        break;
    }
    }
}

inline void EffectAnimTrack::EvaluateColorRow(float t, float b, float c, const float* r, uint8_t* puColor) const
{
    using namespace EffectTrackEval;
    const int n = m_NumKeys;
    const Span s = Find(t);
#if defined(__SSE2__)
    switch (s.kind) {
    case Span::NONE: std::memset(puColor, 0, 4); return;
    case Span::SINGLE: StoreColor4(VaryColor4(m_arKeys[0], r, 0, b), puColor); return;
    case Span::CLAMPED: StoreColor4(VaryColor4(m_arKeys[s.key], r, n - 1, b), puColor); return;
    case Span::SEGMENT: {
        const int k = s.key;
        StoreColor4(BlendColor4(VaryColor4(m_arKeys[k], r, k, b), VaryColor4(m_arKeys[k + 1], r, k + 1, c), s.f), puColor);
        return;
    }
    }
#endif
    int out[4] = {0, 0, 0, 0};
    switch (s.kind) {
    case Span::NONE: break;
    case Span::SINGLE: VaryColor(m_arKeys[0], r, 0, b, out); break;
    case Span::CLAMPED: VaryColor(m_arKeys[s.key], r, n - 1, b, out); break;
    case Span::SEGMENT: {
        const int k = s.key;
        int from[4], to[4];
        VaryColor(m_arKeys[k], r, k, b, from);
        VaryColor(m_arKeys[k + 1], r, k + 1, c, to);
        BlendColor(from, to, s.f, out);
        break;
    }
    }
    for (int ch = 0; ch < 4; ++ch)
        puColor[ch] = uint8_t(out[ch]);
}

inline void EffectAnimTrack::EvaluateVectorRow(float t, float b, float c, const float* r, Vector3* pVector) const
{
    using namespace EffectTrackEval;
    const int n = m_NumKeys;
    const Span s = Find(t);
    switch (s.kind) {
    case Span::NONE: *pVector = Vector3{0.0f, 0.0f, 0.0f}; break;
    case Span::SINGLE: *pVector = VaryFrom(m_arKeys[0], r, 0, b, c, false); break;
    case Span::CLAMPED: *pVector = VaryFrom(m_arKeys[s.key], r, n - 1, b, c, false); break;
    case Span::SEGMENT: {
        const int k = s.key;
        *pVector = BlendVector(VaryFrom(m_arKeys[k], r, k, b, c, true), VarySecond(m_arKeys[k + 1], r, k, b, c), s.f, m_Smooth);
        break;
    }
    }
}

} // namespace Zint
