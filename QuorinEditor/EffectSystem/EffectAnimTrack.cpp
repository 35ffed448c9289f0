#include "EffectSystem/EffectAnimTrack.h"

#include "EffectSystem/EffectRandom.h"
#include "EffectSystem/EffectStream.h"
#include "Kernel/IExporter.h"
#include "Kernel/Report.h"

#include <cmath>
#include <cstring>

namespace Zint {

namespace {

// The row of an evaluation that cannot read the table: no variation.
const float kNoVariation[kEffectRandomRowSize] = {};

bool ValidKeyCount(int32_t n) { return n >= 0 && n <= EffectAnimTrack::kMaxKeys; }

float Ease(float f) { return (1.0f - std::cos(f * EffectAnimTrack::kPi)) * 0.5f; }

Vector3 Lerp(const Vector3& a, const Vector3& b, float f) { return a + (b - a) * f; }

Vector3 Value(const EffectAnimKey& k) { return {k.value[0], k.value[1], k.value[2]}; }

// A single or clamped key (bit 0 wins) and the first key of a segment (both add) read the row from
// `base` on: plain factors b + r[base + i], symmetric ones (b + r[base + 2i]) - (c + r[base + 2i + 1]).
Vector3 VaryFrom(const EffectAnimKey& k, const float* r, int base, float b, float c, bool both)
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
Vector3 VarySecond(const EffectAnimKey& k, const float* r, int base, float b, float c)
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

float VaryFloat(const EffectAnimKey& k, float offset, float entry)
{
    return (k.flags & EFFECT_KEY_RANDOM) ? k.value[0] + k.range[0] * (offset + entry) : k.value[0];
}

// Each channel plus the integer part of (offset + r[base + channel]) x its range byte, in 8 bits.
void VaryColor(const EffectAnimKey& k, const float* r, int base, float offset, int out[4])
{
    for (int ch = 0; ch < 4; ++ch) {
        int v = k.color[ch];
        if (k.flags & EFFECT_KEY_RANDOM)
            v += int((offset + r[base + ch]) * float(k.colorRange[ch]));
        out[ch] = v & 0xFF;
    }
}

// Key sizes in the file after the time and flags.
uint32_t KeyPayload(int kind) { return kind == EFFECT_TRACK_VECTOR ? 24u : 8u; }

} // namespace

void EffectAnimTrack::SetNumKeys(int n)
{
    if (!ZINT_CHECK_TEXT(ValidKeyCount(n), "dwNumKeys < 251") || n == m_NumKeys)
        return;
    m_HeapKeys.reset();
    m_NumKeys = n;
    if (n == 0) {
        m_arKeys = nullptr;
        return;
    }
    if (n <= 2) {
        m_InlineKeys[0] = m_InlineKeys[1] = EffectAnimKey{};
        m_arKeys = m_InlineKeys;
        return;
    }
    m_HeapKeys = std::make_unique<EffectAnimKey[]>(size_t(n));
    m_arKeys = m_HeapKeys.get();
}

bool EffectAnimTrack::ReadBlock(IFileStream* stream, int kind, bool reportEmpty, int32_t* smoothWord)
{
    int32_t count = 0, smooth = 0;
    if (!ReadStreamValue(stream, count) || !ReadStreamValue(stream, smooth))
        return false;
    if (!ZINT_CHECK_TEXT(ValidKeyCount(count), "dwNumKeys < 251"))
        return false;
    // A count the rest of the file cannot hold is cut short: refused before anything is made.
    if (!StreamCanHold(stream, count, 8 + KeyPayload(kind)))
        return false;
    m_Smooth = smooth != 0;
    if (smoothWord)
        *smoothWord = smooth;
    SetNumKeys(count);
    if (reportEmpty)
        ZINT_ASSERT(m_arKeys);
    for (int i = 0; i < count; ++i) {
        EffectAnimKey& k = m_arKeys[i];
        k = EffectAnimKey{};
        if (!ReadStreamValue(stream, k.time) || !ReadStreamValue(stream, k.flags))
            return false;
        bool ok = true;
        if (kind == EFFECT_TRACK_VECTOR)
            ok = ReadStreamBytes(stream, k.value, 12) && ReadStreamBytes(stream, k.range, 12);
        else if (kind == EFFECT_TRACK_COLOR)
            ok = ReadStreamBytes(stream, k.color, 4) && ReadStreamBytes(stream, k.colorRange, 4);
        else
            ok = ReadStreamValue(stream, k.value[0]) && ReadStreamValue(stream, k.range[0]);
        if (!ok)
            return false;
    }
    return true;
}

bool EffectAnimTrack::Read(IFileStream* stream, int kind) { return ReadBlock(stream, kind, true, nullptr); }

bool EffectAnimTrack::Convert(IFileStream* stream, int kind, IExporter* out)
{
    EffectAnimTrack track;
    int32_t smooth = 0;
    if (!track.ReadBlock(stream, kind, false, &smooth))
        return false;
    out->WriteUInt(uint32_t(track.m_NumKeys));
    out->WriteUInt(uint32_t(smooth));
    for (int i = 0; i < track.m_NumKeys; ++i) {
        const EffectAnimKey& k = track.m_arKeys[i];
        out->WriteFloat(k.time);
        out->WriteUInt(k.flags);
        if (kind == EFFECT_TRACK_VECTOR) {
            out->WriteVector3(Value(k));
            out->WriteVector3({k.range[0], k.range[1], k.range[2]});
        } else if (kind == EFFECT_TRACK_COLOR) {
            uint8_t bytes[8];
            std::memcpy(bytes, k.color, 4);
            std::memcpy(bytes + 4, k.colorRange, 4);
            out->WriteRaw(bytes, 8, "bbbbbbbb");
        } else {
            out->WriteFloat(k.value[0]);
            out->WriteFloat(k.range[0]);
        }
    }
    return true;
}

// ---- evaluation ----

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
    return s;
}

const float* EffectAnimTrack::Row(uint32_t id)
{
    if (!ZINT_CHECK_TEXT(g_pfRandomTable != nullptr, "g_pfRandomTable != NULL"))
        return nullptr;
    if (!ZINT_CHECK_TEXT(id < kEffectRandomRows, "dwRandID < 255"))
        return nullptr;
    return g_pfRandomTable + size_t(id) * kEffectRandomRowSize;
}

const float* EffectAnimTrack::RowOrNone(uint32_t id, float& b, float& c)
{
    if (const float* r = Row(id))
        return r;
    b = c = 0.0f;
    return kNoVariation;
}

void EffectAnimTrack::EvaluateFloat(float t, float* pfValue) const
{
    if (!ZINT_CHECK(pfValue))
        return;
    const Span s = Find(t);
    switch (s.kind) {
    case Span::NONE: *pfValue = 0.0f; break;
    case Span::SINGLE:
    case Span::CLAMPED: *pfValue = m_arKeys[s.key].value[0]; break;
    case Span::SEGMENT: {
        const float from = m_arKeys[s.key].value[0], to = m_arKeys[s.key + 1].value[0];
        *pfValue = from + s.f * (to - from);
        break;
    }
    }
}

void EffectAnimTrack::EvaluateVector(float t, Vector3* pVector) const
{
    if (!ZINT_CHECK(pVector))
        return;
    const Span s = Find(t);
    switch (s.kind) {
    case Span::NONE: *pVector = Vector3{0.0f, 0.0f, 0.0f}; break;
    case Span::SINGLE:
    case Span::CLAMPED: *pVector = Value(m_arKeys[s.key]); break;
    case Span::SEGMENT:
        *pVector = Lerp(Value(m_arKeys[s.key]), Value(m_arKeys[s.key + 1]), m_Smooth ? Ease(s.f) : s.f);
        break;
    }
}

void EffectAnimTrack::EvaluateFloatRandom(float t, float b, float c, uint32_t dwRandID, float* pfValue) const
{
    if (!ZINT_CHECK_TEXT(pfValue != nullptr, "pfValue != NULL"))
        return;
    const float* r = RowOrNone(dwRandID, b, c);
    const int n = m_NumKeys;
    const Span s = Find(t);
    switch (s.kind) {
    case Span::NONE: *pfValue = 0.0f; break;
    case Span::SINGLE: *pfValue = VaryFloat(m_arKeys[0], b, r[0]); break;
    case Span::CLAMPED: *pfValue = VaryFloat(m_arKeys[s.key], b, r[n - 1]); break;
    case Span::SEGMENT: {
        const int k = s.key;
        const float from = VaryFloat(m_arKeys[k], b, r[k]), to = VaryFloat(m_arKeys[k + 1], c, r[k + 1]);
        *pfValue = from + s.f * (to - from);
        break;
    }
    }
}

void EffectAnimTrack::EvaluateColor(float t, float b, float c, uint32_t dwRandID, uint8_t* puColor) const
{
    if (!ZINT_CHECK_TEXT(puColor != nullptr, "puColor != NULL"))
        return;
    const float* r = RowOrNone(dwRandID, b, c);
    const int n = m_NumKeys;
    const Span s = Find(t);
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
        const int e = int(s.f * 255.0f);
        for (int ch = 0; ch < 4; ++ch)
            out[ch] = (from[ch] + (((to[ch] - from[ch]) * e) >> 8)) & 0xFF;
        break;
    }
    }
    for (int ch = 0; ch < 4; ++ch)
        puColor[ch] = uint8_t(out[ch]);
}

void EffectAnimTrack::EvaluateVectorRandom(float t, float b, float c, uint32_t dwRandID, Vector3* pVector) const
{
    if (!ZINT_CHECK_TEXT(pVector != nullptr, "pVector != NULL"))
        return;
    const float* r = RowOrNone(dwRandID, b, c);
    const int n = m_NumKeys;
    const Span s = Find(t);
    switch (s.kind) {
    case Span::NONE: *pVector = Vector3{0.0f, 0.0f, 0.0f}; break;
    case Span::SINGLE: *pVector = VaryFrom(m_arKeys[0], r, 0, b, c, false); break;
    case Span::CLAMPED: *pVector = VaryFrom(m_arKeys[s.key], r, n - 1, b, c, false); break;
    case Span::SEGMENT: {
        const int k = s.key;
        const Vector3 from = VaryFrom(m_arKeys[k], r, k, b, c, true);
        const Vector3 to = VarySecond(m_arKeys[k + 1], r, k, b, c);
        *pVector = Lerp(from, to, m_Smooth ? Ease(s.f) : s.f);
        break;
    }
    }
}

} // namespace Zint
