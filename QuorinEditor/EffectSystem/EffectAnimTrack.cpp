/*
 * Loads keyed tracks from effect files, writes them through an exporter and evaluates them at a
 * time. Read and Convert share one block reader, which refuses bad counts and numbers that are not
 * finite before an evaluation can meet them. The random evaluations first fetch a row of the
 * shared table g_pfRandomTable, which must be set by then, and pass it with the offsets b and c to
 * the inline row evaluations of the header. For tracks of one or two keys, GetSegment and the ends
 * functions give the parts from which a caller can blend values without searching the keys again.
 */
#include "EffectSystem/EffectAnimTrack.h"

#include "EffectSystem/EffectRandom.h"
#include "EffectSystem/EffectStream.h"
#include "Kernel/IExporter.h"
#include "Kernel/Report.h"

#include <cmath>
#include <cstring>

namespace Zint {

using namespace EffectTrackEval;

namespace {

// The row of an evaluation that cannot read the table: no variation.
const float kNoVariation[kEffectRandomRowSize] = {};

// The count is signed, so a negative one from a file is refused here and never becomes a huge
// allocation size.
bool ValidKeyCount(int32_t n) { return n >= 0 && n <= EffectAnimTrack::kMaxKeys; }

// Key sizes in the file after the time and flags.
uint32_t KeyPayload(int kind) { return kind == EFFECT_TRACK_VECTOR ? 24u : 8u; }

} // namespace

void EffectAnimTrack::SetNumKeys(int n)
{
    // Asking for the present count returns early and leaves the old keys as they are, so ReadBlock
    // clears each key itself.
    if (!ZINT_CHECK_TEXT(ValidKeyCount(n), "dwNumKeys < 251") || n == m_NumKeys)
        return;
    // Pointers taken from GetKeys die here; each branch below sets m_arKeys anew.
    m_HeapKeys.reset();
    m_NumKeys = n;
    if (n == 0) {
        m_arKeys = nullptr;
        return;
    }
    // Both inline slots are cleared even for one key. m_arKeys then points into the track itself,
    // so a memberwise copy would point into the wrong object.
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
    // The track is untouched up to here; a failure further down leaves it changed.
    m_Smooth = smooth != 0;
    if (smoothWord)
        *smoothWord = smooth;
    SetNumKeys(count);
    // An empty track is reported, yet the read still succeeds. Convert turns the report off.
    if (reportEmpty)
        ZINT_ASSERT(m_arKeys);
    for (int i = 0; i < count; ++i) {
        EffectAnimKey& k = m_arKeys[i];
        k = EffectAnimKey{};
        if (!ReadStreamValue(stream, k.time) || !ReadStreamValue(stream, k.flags))
            return false;
        bool ok = true;
        // The bytes read in each branch must add up to KeyPayload, or the size check above no
        // longer fits the format.
        if (kind == EFFECT_TRACK_VECTOR)
            ok = ReadStreamBytes(stream, k.value, 12) && ReadStreamBytes(stream, k.range, 12);
        else if (kind == EFFECT_TRACK_COLOR)
            ok = ReadStreamBytes(stream, k.color, 4) && ReadStreamBytes(stream, k.colorRange, 4);
        else
            ok = ReadStreamValue(stream, k.value[0]) && ReadStreamValue(stream, k.range[0]);
        if (!ok)
            return false;
        // A key time or value that is not finite would reach the int conversions of the evaluations.
        const int floats = kind == EFFECT_TRACK_VECTOR ? 3 : kind == EFFECT_TRACK_COLOR ? 0 : 1;
        bool finite = std::isfinite(k.time);
        for (int f = 0; f < floats && finite; ++f)
            finite = std::isfinite(k.value[f]) && std::isfinite(k.range[f]);
        if (!finite) {
            const char* name = stream ? stream->GetName() : nullptr;
            LogPrint("WARNING: %s: effect track key %d holds a number that is not finite (time %g): track refused",
                     name ? name : "effect file", i, double(k.time));
            // The good keys read earlier are dropped too, and the empty track evaluates to zero.
            SetNumKeys(0);
            return false;
        }
    }
    return true;
}

bool EffectAnimTrack::Read(IFileStream* stream, int kind) { return ReadBlock(stream, kind, true, nullptr); }

bool EffectAnimTrack::Convert(IFileStream* stream, int kind, IExporter* out)
{
    EffectAnimTrack track;
    int32_t smooth = 0;
    // The whole block is read before the first write, so a refused block leaves nothing in the
    // output.
    if (!track.ReadBlock(stream, kind, false, &smooth))
        return false;
    out->WriteUInt(uint32_t(track.m_NumKeys));
    // The stored word is written, not m_Smooth: a 2 in the file stays 2, where the flag would make
    // it 1.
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
    // A plain variation is range x (b + entry), so a row of zeros is not enough: with b = 0.3 and
    // a range of 10 it would still add 3.
    b = c = 0.0f;
    return kNoVariation;
}

// Flags and ranges are ignored, so a random key gives its base value, and the blend is linear even
// on a smooth track.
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
        // With 2 at time 0 and 6 at time 10, t = 2.5 gives the fraction 0.25 and the value 3.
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
    // Easing bends the fraction and keeps both ends: 0.25 becomes about 0.146, so going from 0 to
    // 10 gives 1.46 instead of 2.5.
    case Span::SEGMENT:
        *pVector = Lerp(Value(m_arKeys[s.key]), Value(m_arKeys[s.key + 1]), m_Smooth ? Ease(s.f) : s.f);
        break;
    }
}

bool EffectAnimTrack::GetSegment(Segment& out) const
{
    if (!m_arKeys || m_NumKeys < 1 || m_NumKeys > 2)
        return false;
    out = Segment{};
    out.held = m_NumKeys == 1;
    out.smooth = m_Smooth;
    if (!out.held) {
        out.t0 = m_arKeys[0].time;
        out.t1 = m_arKeys[1].time;
        // This is zero for two keys at the same time. Segment::Inside is false for every t then,
        // so ask it before Fraction divides.
        out.d = out.t1 - out.t0;
        // -0 compares equal to 0, hence the sign test: from a key at -0, a time of -0 subtracts to
        // +0, which is not t bit for bit.
        out.unit = out.t0 == 0.0f && !std::signbit(out.t0) && out.t1 == 1.0f;
    }
    return true;
}

// The ends are the values the evaluations give: a single key's, or the first segment's two.
void EffectAnimTrack::FloatEnds(float b, float c, const float* r, float ends[2]) const
{
    // Needs at least one key, which GetSegment confirms. The first key pairs b with r[0] and the
    // second c with r[1], as EvaluateFloatRow does for its first segment.
    ends[0] = VaryFloat(m_arKeys[0], b, r[0]);
    ends[1] = m_NumKeys == 1 ? ends[0] : VaryFloat(m_arKeys[1], c, r[1]);
}

void EffectAnimTrack::ColorEnds(float b, float c, const float* r, uint32_t ends[2]) const
{
    uint8_t bytes[2][4] = {};
#if defined(__SSE2__)
    // The first key reads r[0] to r[3], the second r[1] to r[4]. Channels wrap instead of
    // saturating: 250 plus a variation of 10 gives 4.
    StoreColor4(VaryColor4(m_arKeys[0], r, 0, b), bytes[0]);
    if (m_NumKeys > 1)
        StoreColor4(VaryColor4(m_arKeys[1], r, 1, c), bytes[1]);
#else
    int v[4];
    VaryColor(m_arKeys[0], r, 0, b, v);
    for (int ch = 0; ch < 4; ++ch)
        bytes[0][ch] = uint8_t(v[ch]);
    if (m_NumKeys > 1) {
        VaryColor(m_arKeys[1], r, 1, c, v);
        for (int ch = 0; ch < 4; ++ch)
            bytes[1][ch] = uint8_t(v[ch]);
    }
#endif
    if (m_NumKeys == 1)
        std::memcpy(bytes[1], bytes[0], 4);
    std::memcpy(&ends[0], bytes[0], 4);
    std::memcpy(&ends[1], bytes[1], 4);
}

void EffectAnimTrack::VectorEnds(float b, float c, const float* r, Vector3 ends[2]) const
{
    if (m_NumKeys == 1) {
        // The last argument differs from the two-key case: a lone key with both flags takes the
        // plain variation alone, while the first key of a segment adds both.
        ends[0] = ends[1] = VaryFrom(m_arKeys[0], r, 0, b, c, false);
        return;
    }
    ends[0] = VaryFrom(m_arKeys[0], r, 0, b, c, true);
    // The base is the index of the segment's first key, so it stays 0; VarySecond adds its own
    // shifts within the row.
    ends[1] = VarySecond(m_arKeys[1], r, 0, b, c);
}

void EffectAnimTrack::EvaluateFloatRandom(float t, float b, float c, uint32_t dwRandID, float* pfValue) const
{
    if (!ZINT_CHECK_TEXT(pfValue != nullptr, "pfValue != NULL"))
        return;
    // This must come before the evaluation, since it may clear b and c. They are the function's
    // own copies, so the caller's offsets stay.
    const float* r = RowOrNone(dwRandID, b, c);
    EvaluateFloatRow(t, b, c, r, pfValue);
}

// Writes four bytes. A track without keys gives zeros, alpha included.
void EffectAnimTrack::EvaluateColor(float t, float b, float c, uint32_t dwRandID, uint8_t* puColor) const
{
    if (!ZINT_CHECK_TEXT(puColor != nullptr, "puColor != NULL"))
        return;
    const float* r = RowOrNone(dwRandID, b, c);
    EvaluateColorRow(t, b, c, r, puColor);
}

void EffectAnimTrack::EvaluateVectorRandom(float t, float b, float c, uint32_t dwRandID, Vector3* pVector) const
{
    if (!ZINT_CHECK_TEXT(pVector != nullptr, "pVector != NULL"))
        return;
    // A bad id still produces a result, the value without variation; a null pVector alone leaves
    // nothing written.
    const float* r = RowOrNone(dwRandID, b, c);
    EvaluateVectorRow(t, b, c, r, pVector);
}

} // namespace Zint
