// The stored form of a track: readers over memory, chunks and streams, and the writer.
#include "Animation/AnimationTrack.h"

#include "Arkive/Arkive.h"
#include "Kernel/DataChunk.h"
#include "Kernel/Report.h"

#include <cmath>
#include <cstring>

namespace Zint {

namespace {

// Reads and writes a track as a mode byte, a type byte, a 16-bit key count with the low byte
// first, and then the keys. The memory, chunk and stream readers each wrap their input in a
// TrackSource and share Read, which builds the keys aside and changes the track only once all of
// them are in. WriteKeys mirrors Read, so a change to field order or flag bits has to be made in
// both. Floats are copied as raw bytes in the machine's order.
class MemorySource : public TrackSource {
public:
    MemorySource(const uint8_t* data, uint32_t size) : m_pos(data), m_end(data + size) {}
    bool Read(void* dst, uint32_t n) override
    {
        // All or nothing: a read that does not fit copies nothing and leaves the position where it
        // was.
        if (Remaining() < n)
            return false;
        std::memcpy(dst, m_pos, n);
        m_pos += n;
        return true;
    }
    uint32_t Remaining() const override { return uint32_t(m_end - m_pos); }
    const uint8_t* Position() const { return m_pos; }

private:
    const uint8_t* m_pos;
    const uint8_t* m_end;
};

class StreamSource : public TrackSource {
public:
    explicit StreamSource(IFileStream* stream) : m_stream(stream) {}
    bool Read(void* dst, uint32_t n) override { return n == 0 || m_stream->Read(dst, n) > 0; }
    uint32_t Remaining() const override
    {
        const uint32_t size = m_stream->GetSize(), at = m_stream->Tell();
        // The values are unsigned, so a position past the end would wrap to a huge remainder
        // without this test.
        return at < size ? size - at : 0;
    }

private:
    IFileStream* m_stream;
};

// Floats of a key's value part per mode and type.
uint32_t ValueFloats(int mode, int type)
{
    // Mode and type must already be checked to lie in 1 to 3, as Read does. The counts must match
    // what ReadValue consumes: a TCB rotation takes an angle, an axis and three quaternions, 1 + 3
    // + 12 = 16.
    static const uint8_t table[3][3] = {{1, 3, 8}, {3, 9, 16}, {2, 6, 12}};
    return table[mode - 1][type - 1];
}

// The smallest stored key: time, the TCB flags byte, the value part.
uint32_t MinKeyBytes(int mode, int type)
{
    // A linear float key takes 4 + 4 = 8 bytes, a TCB rotation key at least 4 + 1 + 64 = 69.
    // Optional TCB parameters are left out, so this is a lower bound.
    return 4 + (mode == ANIMATION_INTERP_TCBSPL ? 1 : 0) + 4 * ValueFloats(mode, type);
}

// A key's numbers; one that is not finite (NaN, infinity) refuses the track, so that no evaluation
// turns it into a position or an index.
bool ReadFloats(TrackSource& s, float* dst, int n)
{
    if (!s.Read(dst, uint32_t(n) * 4))
        return false;
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(dst[i])) {
            LogPrint("WARNING: Animation track refused: a key holds %g, not a finite number", double(dst[i]));
            return false;
        }
    return true;
}

bool ReadValue(TrackSource& s, AnimationKey& k, int type, int slots)
{
    // slots: 1 linear (value), 2 Hermite (value, tangent), 3 TCB (value, in, out).
    if (type == ANIMATION_TRACK_FLOAT) {
        float* dst[3] = {&k.value, &k.inTangent, &k.outTangent};
        for (int i = 0; i < slots; ++i)
            if (!ReadFloats(s, dst[i], 1))
                return false;
        // Hermite keys store one tangent, used on both sides of the key.
        if (slots == 2)
            k.outTangent = k.inTangent;
        return true;
    }
    if (type == ANIMATION_TRACK_VECTOR) {
        Vector3* dst[3] = {&k.vector, &k.inVector, &k.outVector};
        for (int i = 0; i < slots; ++i)
            if (!ReadFloats(s, &dst[i]->x, 3))
                return false;
        if (slots == 2)
            k.outVector = k.inVector;
        return true;
    }
    // The angle and axis are stored in every mode, ahead of the quaternions. ComputeTcbRotations
    // works from them, so they must survive a round trip.
    if (!ReadFloats(s, &k.value, 1) || !ReadFloats(s, &k.vector.x, 3))
        return false;
    Quaternion* dst[3] = {&k.rotation, &k.inControl, &k.outControl};
    for (int i = 0; i < slots; ++i)
        if (!ReadFloats(s, &dst[i]->x, 4))
            return false;
    if (slots == 2)
        k.outControl = k.inControl;
    return true;
}

void Put(std::vector<uint8_t>& out, const void* p, size_t n)
{
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}
void PutF(std::vector<uint8_t>& out, const float* p, int n) { Put(out, p, size_t(n) * 4); }

void WriteValue(std::vector<uint8_t>& out, const AnimationKey& k, int type, int slots)
{
    if (type == ANIMATION_TRACK_FLOAT) {
        // For Hermite the second slot is the out tangent, which the reader copies back to both
        // sides.
        const float* src[3] = {&k.value, slots == 2 ? &k.outTangent : &k.inTangent, &k.outTangent};
        for (int i = 0; i < slots; ++i)
            PutF(out, src[i], 1);
    } else if (type == ANIMATION_TRACK_VECTOR) {
        const Vector3* src[3] = {&k.vector, slots == 2 ? &k.outVector : &k.inVector, &k.outVector};
        for (int i = 0; i < slots; ++i)
            PutF(out, &src[i]->x, 3);
    } else {
        PutF(out, &k.value, 1);
        PutF(out, &k.vector.x, 3);
        const Quaternion* src[3] = {&k.rotation, slots == 2 ? &k.outControl : &k.inControl, &k.outControl};
        for (int i = 0; i < slots; ++i)
            PutF(out, &src[i]->x, 4);
    }
}

int SlotsOf(int mode) { return mode == ANIMATION_INTERP_LINEAR ? 1 : mode == ANIMATION_INTERP_HERMITE ? 2 : 3; }

} // namespace

bool AnimationTrack::Read(TrackSource& s)
{
    uint8_t head[2];
    if (!s.Read(head, 2))
        return false;
    const int mode = head[0], type = head[1];
    if (mode < 1 || mode > 3) {
        LogPrint("Unknown animation track classID(%d)\n", mode);
        return false;
    }
    if (type < 1 || type > 3) {
        LogPrint("Unknown animation track type(%d)\n", type);
        return false;
    }
    uint8_t countBytes[2];
    if (!s.Read(countBytes, 2))
        return false;
    const uint32_t count = uint32_t(countBytes[0]) | uint32_t(countBytes[1]) << 8;
    // A stored track without keys succeeds before any member is set, so the object keeps the keys,
    // type and mode it had.
    if (count == 0)
        return true;
    // A count the data cannot hold is refused before anything is allocated.
    if (uint64_t(count) * MinKeyBytes(mode, type) > s.Remaining())
        return false;

    // Starting from zeroed keys gives each TCB parameter whose flag is clear the value 0, matching
    // the writer, which omits exactly those.
    std::vector<AnimationKey> keys(count, AnimationKey::Zero());
    for (AnimationKey& k : keys) {
        if (!ReadFloats(s, &k.time, 1))
            return false;
        if (mode == ANIMATION_INTERP_TCBSPL) {
            uint8_t flags = 0;
            if (!s.Read(&flags, 1))
                return false;
            // Bit 0 is the first entry and bit 4 the last, so flags of 5 mean an ease in followed
            // by a tension. WriteKeys lists them in the same order.
            float* present[5] = {&k.easeIn, &k.easeOut, &k.tension, &k.bias, &k.continuity};
            for (int b = 0; b < 5; ++b)
                if ((flags & (1u << b)) && !ReadFloats(s, present[b], 1))
                    return false;
        }
        if (!ReadValue(s, k, type, SlotsOf(mode)))
            return false;
    }
    // From here nothing can refuse the data; any failure above leaves the track untouched.
    Resize(int(count));
    m_keys = std::move(keys);
    m_ipMode = mode;
    m_type = type;
    // The tangents came with the keys, so an unforced ComputeTangents keeps the stored ones.
    m_tangentsReady = true;
    m_endTime = m_keys.back().time;
    return true;
}

bool AnimationTrack::ReadFromChunk(DataChunk& chunk)
{
    MemorySource s(chunk.GetCurrent(), chunk.GetRemaining());
    const bool ok = Read(s);
    // The chunk moves past what was consumed even when the track is refused, so after a failure it
    // may stand in the middle of the track.
    chunk.Skip(int32_t(s.Position() - chunk.GetCurrent()));
    return ok;
}

const uint8_t* AnimationTrack::ReadFromMemory(const uint8_t* data, uint32_t size)
{
    if (!data)
        return nullptr;
    MemorySource s(data, size);
    // The returned position lets a caller go on with whatever follows the track.
    return Read(s) ? s.Position() : nullptr;
}

bool AnimationTrack::ReadFromStream(IFileStream* stream)
{
    if (!stream)
        return false;
    StreamSource s(stream);
    return Read(s);
}

bool AnimationTrack::WriteKeys(std::vector<uint8_t>& out)
{
    if (m_keys.size() > 0xFFFF)
        return false;   // the stored count is 16 bits
    // Keys added since the last computation would otherwise be stored with outdated tangents,
    // which a reader takes as ready.
    if (!m_tangentsReady)
        ComputeTangents(false);
    // A count of 300 is stored as the bytes 44 and 1.
    const uint8_t head[4] = {uint8_t(m_ipMode), uint8_t(m_type), uint8_t(m_keys.size() & 0xFF),
                             uint8_t(m_keys.size() >> 8)};
    Put(out, head, 4);
    for (const AnimationKey& k : m_keys) {
        PutF(out, &k.time, 1);
        if (m_ipMode == ANIMATION_INTERP_TCBSPL) {
            const float* values[5] = {&k.easeIn, &k.easeOut, &k.tension, &k.bias, &k.continuity};
            // A key whose only nonzero parameter is its tension gets flags of 4 and one extra
            // float.
            uint8_t flags = 0;
            for (int b = 0; b < 5; ++b)
                if (*values[b] != 0.0f)
                    flags |= uint8_t(1u << b);
            Put(out, &flags, 1);
            for (int b = 0; b < 5; ++b)
                if (flags & (1u << b))
                    PutF(out, values[b], 1);
        }
        WriteValue(out, k, m_type, SlotsOf(m_ipMode));
    }
    return true;
}

} // namespace Zint
