/*
 * Builds effect files in memory from plain structures. Write puts out the header and then a record
 * for each system, whose body comes from SystemData; both collect their output in a Bytes buffer,
 * which appends fields in file order without padding. Optional counts, lengths and sizes replace
 * the computed number but not the data behind it, so a file can be made to contradict itself.
 * SampleEffect gives a ready description with varied tracks, and SpotTexture an image for
 * particles to use.
 */
#include "EffectSystem/tests/ZefWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Zint::Zef {

namespace {

class Bytes {
public:
    // Lowest byte first whatever the host's order: 0x01020304 becomes 04 03 02 01.
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_Out.push_back(uint8_t(v >> (8 * i)));
    }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void F32(float f)
    {
        uint32_t v;
        // Copies the bit pattern, so NaN and infinities can be written as well.
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    void Vec(const Vector3& v)
    {
        F32(v.x);
        F32(v.y);
        F32(v.z);
    }
    void Raw(const void* data, size_t n)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        m_Out.insert(m_Out.end(), p, p + n);
    }
    void Append(const std::vector<uint8_t>& more) { m_Out.insert(m_Out.end(), more.begin(), more.end()); }
    // Length with the NUL, then the bytes and the NUL; an empty text is stored as length 0.
    void Text(const std::string& text, std::optional<int32_t> length)
    {
        // "abc" is stored as length 4 and four bytes. An override changes only the number, so the
        // reader can be given a length that does not match the bytes.
        const int32_t stored = text.empty() ? 0 : int32_t(text.size() + 1);
        I32(length.value_or(stored));
        if (stored)
            Raw(text.c_str(), text.size() + 1);
    }
    std::vector<uint8_t>& Out() { return m_Out; }

private:
    std::vector<uint8_t> m_Out;
};

enum Kind { FLOAT = 0, COLOR = 1, VECTOR = 2 };

// After time and flags a key holds 24 bytes as a vector and 8 as a colour or a float, which uses
// only x. The kind is not written, so the reader has to know it from the track's place.
void WriteTrack(Bytes& b, const Track& t, Kind kind)
{
    b.I32(t.count.value_or(int32_t(t.keys.size())));
    b.I32(t.smooth ? 1 : 0);
    for (const Key& k : t.keys) {
        b.F32(k.time);
        b.U32(k.flags);
        if (kind == VECTOR) {
            b.Vec(k.value);
            b.Vec(k.range);
        } else if (kind == COLOR) {
            b.Raw(k.color.data(), 4);
            b.Raw(k.colorRange.data(), 4);
        } else {
            b.F32(k.value.x);
            b.F32(k.range.x);
        }
    }
}

// Writes a mask of the tracks present, then their blocks in list order; an absent track takes no
// bytes. The first track owns bit 1, so the order of the list is part of the format. With only the
// fourth and fifth set, the mask is 0x10 | 0x20 = 0x30.
void WriteTracks(Bytes& b, std::initializer_list<std::pair<const std::optional<Track>*, Kind>> tracks, uint32_t extra)
{
    uint32_t mask = extra;
    uint32_t bit = 1u << 1;
    for (const auto& t : tracks) {
        if (*t.first)
            mask |= bit;
        bit <<= 1;
    }
    b.U32(mask);
    for (const auto& t : tracks)
        if (*t.first)
            WriteTrack(b, **t.first, t.second);
}

} // namespace

std::vector<uint8_t> SystemData(const System& s)
{
    Bytes b;
    // Ready-made bytes replace the whole body, and the other fields are then ignored.
    if (!s.data.empty()) {
        b.Raw(s.data.data(), s.data.size());
        return b.Out();
    }
    b.I32(s.particles);
    b.U32(s.flags);
    b.Text(s.name, s.nameLength);
    b.F32(s.power);
    b.F32(s.emitRate);
    b.I32(s.spare);
    const Material& m = s.material;
    b.I32(m.loop);
    b.F32(m.frameRate);
    b.I32(m.blend);
    b.I32(m.frameCount.value_or(int32_t(m.frames.size())));
    for (const auto& frame : m.frames)
        for (float v : frame)
            b.F32(v);
    b.Text(m.file, m.fileLength);
    b.Text(m.folder, std::nullopt);
    b.I32(m.mips);
    WriteTracks(b, {{&s.rotation, VECTOR}, {&s.scale, VECTOR}, {&s.position, VECTOR}, {&s.powerTrack, FLOAT}, {&s.emit, FLOAT}},
                0);
    b.F32(s.lifetime);
    b.F32(s.lifetimeRange);
    b.Vec(s.magnetPosition);
    b.Vec(s.magnetFactor);
    b.F32(s.baseSize);
    b.F32(s.sizeRange);
    b.Raw(s.color.data(), 4);
    b.Vec(s.jitter);
    b.I32(s.shape);
    b.I32(s.seed);
    b.I32(s.seedStep);
    b.F32(s.s1);
    b.F32(s.s2);
    b.F32(s.s3);
    b.Vec(s.line);
    b.Vec(s.offset);
    WriteTracks(b,
                {{&s.lifetimeTrack, FLOAT},
                 {&s.magnetFactorTrack, VECTOR},
                 {&s.magnetPositionTrack, VECTOR},
                 {&s.colorTrack, COLOR},
                 {&s.sizeTrack, FLOAT},
                 {&s.velocity, VECTOR},
                 {&s.force, VECTOR},
                 {&s.emitterPosition, VECTOR}},
                s.points ? 1u << 9 : 0u);
    // The eight tracks above take bits 1 to 8, and bit 9 announces this list. A list that is
    // present but empty still writes its count of 0.
    if (s.points) {
        b.I32(s.pointCount.value_or(int32_t(s.points->size())));
        for (const Vector3& p : *s.points)
            b.Vec(p);
    }
    return b.Out();
}

std::vector<uint8_t> Write(const Effect& e)
{
    Bytes b;
    b.U32(e.magic);
    b.U32(e.version);
    b.I32(e.classId);
    b.U32(e.nameId);
    b.I32(e.bodyVersion);
    b.Vec(e.box.min);
    b.Vec(e.box.max);
    b.I32(e.duration);
    b.I32(e.second);
    b.U32(e.flags);
    b.F32(e.distance);
    b.I32(e.looped);
    // Collected apart, because the size of all records is written in front of them.
    Bytes records;
    for (const System& s : e.systems) {
        const std::vector<uint8_t> data = SystemData(s);
        records.I32(s.classId);
        records.U32(s.tag);
        records.I32(s.size.value_or(int32_t(data.size())));
        records.Append(data);
    }
    b.U32(e.systemsTag);
    // The 4 covers the system count that follows the size: without systems the size is 4.
    b.I32(int32_t(records.Out().size() + 4));
    b.I32(e.systemCount.value_or(int32_t(e.systems.size())));
    b.Append(records.Out());
    return b.Out();
}

Effect SampleEffect()
{
    Effect e;
    e.duration = 90;
    System s;
    s.particles = 40;
    s.emitRate = 2.0f;
    s.material.blend = 2;
    // Four corners as u, v pairs: the first frame shows the left half of the texture, the second
    // the right half.
    s.material.frames = {{0, 1, 0.5f, 1, 0.5f, 0, 0, 0}, {0.5f, 1, 1, 1, 1, 0, 0.5f, 0}};
    s.material.frameRate = 0.25f;
    s.material.loop = 1;
    s.material.file = "spark.tga";
    s.material.folder = "textures:Effects\\";
    s.shape = 3;
    s.s1 = 0.5f;
    s.lifetime = 30.0f;
    s.lifetimeRange = 10.0f;
    // Emission keys run over the 90 of the duration, while the particle tracks below run from 0 to
    // 1.
    s.emit = MakeTrack({MakeKey(0.0f, 2.0f, 0x1, 1.0f), MakeKey(90.0f, 1.0f)});
    s.velocity = MakeTrack({MakeKey(0.0f, {0, 0.2f, 0}, 0x3, {0.05f, 0.05f, 0.05f}), MakeKey(1.0f, {0, 0.05f, 0})}, true);
    s.force = MakeTrack({MakeKey(0.0f, {0, -0.002f, 0})});
    Key red = MakeKey(0.0f, 0.0f, 0x1);
    red.color = {255, 200, 80, 255};
    red.colorRange = {0, 40, 40, 0};
    Key fade = MakeKey(1.0f, 0.0f);
    fade.color = {200, 40, 10, 0};
    s.colorTrack = MakeTrack({red, fade});
    s.sizeTrack = MakeTrack({MakeKey(0.0f, 0.2f, 0x1, 0.1f), MakeKey(1.0f, 0.05f)});
    e.systems.push_back(s);
    return e;
}

// Writes an uncompressed 32-bit TGA: 18 bytes of header, then the pixels as blue, green, red,
// alpha. The size must be at least 2, because centre is used as a divisor.
std::vector<uint8_t> SpotTexture(int size, uint32_t rgb)
{
    std::vector<uint8_t> out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    out.push_back(uint8_t(size));
    out.push_back(uint8_t(size >> 8));
    out.push_back(uint8_t(size));
    out.push_back(uint8_t(size >> 8));
    out.push_back(32);
    out.push_back(0x28);   // 8 alpha bits, rows from the top
    const float centre = float(size - 1) / 2.0f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float dx = (float(x) - centre) / centre, dy = (float(y) - centre) / centre;
            const float d = std::min(1.0f, std::sqrt(dx * dx + dy * dy));
            // Squared for a soft edge: halfway out alpha is 0.25, stored as 64. Corners lie beyond
            // distance 1, are clamped and get 0. With size 32 the centre falls between pixels, so
            // the highest alpha is 232.
            const float a = (1.0f - d) * (1.0f - d);
            out.push_back(uint8_t(rgb));
            out.push_back(uint8_t(rgb >> 8));
            out.push_back(uint8_t(rgb >> 16));
            out.push_back(uint8_t(a * 255.0f + 0.5f));
        }
    return out;
}

} // namespace Zint::Zef
