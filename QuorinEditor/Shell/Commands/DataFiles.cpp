/*
 * Turns editor data into the bytes of small binary files and reads two other formats back in. The
 * builders fill byte vectors in memory and touch no file; SaveTracedFile hands finished data and
 * its type trace to the safe save as a pair. Two builders write through MemoryExporter, which also
 * yields the trace, while the grass vision builder packs its bytes by hand and has none. The
 * parsers work on text or bytes already in memory, and no state is kept between calls.
 */
#include "Shell/Commands/DataFiles.h"

#include "Platform/win32/HostFile.h"
#include "Platform/win32/SafeSave.h"
#include "Kernel/FourCC.h"
#include "Kernel/MemoryExporter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace Zint {

namespace {

// Lowest byte first whatever the host's byte order: 0x01020304 is appended as 04 03 02 01.
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void PutFloat(std::vector<uint8_t>& out, float f)
{
    uint32_t v;
    // Copies the bits unchanged, so 1.0f goes out as 0x3F800000; a cast to uint32_t would convert
    // the value to 1 instead.
    std::memcpy(&v, &f, 4);
    PutU32(out, v);
}

} // namespace

bool SaveTracedFile(const std::string& path, const std::vector<uint8_t>& data, const std::vector<uint8_t>& trace)
{
    const SafeSaveItem files[] = {{path, data.data(), data.size()}, {path + kTraceSuffix, trace.data(), trace.size()}};
    return SafeSaveBytesTogether(files);
}

bool SaveVectorMapFiles(const std::string& path, const std::vector<Vector3>& vertices,
                        const std::vector<uint16_t>& indices, const std::vector<VectorMapArea>& areas)
{
    std::vector<uint8_t> data, trace;
    // The && keeps a refused map from reaching the save, so files already at the path stay as they
    // were.
    return BuildVectorMapFile(vertices, indices, areas, data, &trace) && SaveTracedFile(path, data, trace);
}

bool BuildVectorMapFile(const std::vector<Vector3>& vertices, const std::vector<uint16_t>& indices,
                        const std::vector<VectorMapArea>& areas, std::vector<uint8_t>& out, std::vector<uint8_t>* trace)
{
    // Tested before anything is written, so a refusal leaves `out` and `trace` untouched.
    if (vertices.size() > kMaxVectorMapVertices)
        return false;
    MemoryExporter e(true);
    e.WriteUInt(MakeFourCC("QVMP"));
    e.WriteUInt(257);
    e.WriteInt(int32_t(vertices.size()));
    // Element size and type string must agree: three 4-byte floats make the 12 here.
    e.WriteArray(vertices.data(), 12, vertices.size(), "fff");
    e.WriteInt(int32_t(indices.size()));
    e.WriteArray(indices.data(), 2, indices.size(), "w");
    e.WriteInt(int32_t(areas.size()));
    for (const VectorMapArea& a : areas) {
        // Written field by field, so the file follows the order of these lines and not the
        // struct's padding; moving a line changes the format.
        e.WriteArray(a.settings, 1, 4, "b");
        e.WriteUInt(a.value);
        e.WriteInt(a.firstVertex);
        e.WriteInt(a.firstIndex);
        // The cast keeps the 16 bits: a count of 65535 is passed as -1 and has the same two bytes.
        e.WriteShort(int16_t(a.vertexCount));
        e.WriteShort(int16_t(a.triangleCount));
        e.WriteVector3(a.min);
        e.WriteVector3(a.max);
    }
    out = e.GetBytes();
    if (trace)
        *trace = e.GetTrace();
    return true;
}

bool BuildGrassVisionFile(const std::vector<GrassVisionArea>& areas, std::vector<uint8_t>& out)
{
    if (areas.size() > kMaxGrassVisionAreas)
        return false;
    // Every area is checked before `out` is cleared, so a refusal leaves the caller's bytes alone.
    for (const GrassVisionArea& a : areas)
        if (a.texels.size() < size_t(a.width) * a.height)
            return false;
    out.clear();
    out.insert(out.end(), {'L', 'V', 'G', 'Q'});
    out.push_back(uint8_t(areas.size()));
    for (const GrassVisionArea& a : areas) {
        for (float f : {a.min.x, a.min.y, a.min.z, a.max.x, a.max.y, a.max.z})
            PutFloat(out, f);
        PutU32(out, a.width);
        PutU32(out, a.height);
        for (uint32_t i = 0; i < a.width; ++i)
            for (uint32_t j = 0; j < a.height; ++j) {
                const uint32_t c = a.texels[size_t(i) * a.height + j];
                // Keeps the smallest of the three low bytes and ignores the top one: 0xFF8040C0
                // gives 0x40.
                out.push_back(std::min({uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)}));
            }
    }
    out.insert(out.end(), {'D', 'N', 'E', ' '});
    return true;
}

bool ParseHeadAnimScript(const std::string& text, HeadAnimation& out, int* badLine)
{
    out = HeadAnimation{};
    std::istringstream in(text);
    std::string line;
    int number = 0;
    bool haveHeader = false, haveBase = false;
    float base = 0.0f;
    while (std::getline(in, line)) {
        ++number;
        // Blank lines are skipped but still counted, so `badLine` matches the line in the script.
        // The \r covers text with CRLF line ends, where getline leaves it behind.
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        if (!haveHeader) {
            int header = 0;
            if (std::sscanf(line.c_str(), "%d", &header) != 1) {
                if (badLine)
                    *badLine = number;
                return false;
            }
            out.header = uint32_t(header);
            haveHeader = true;
            continue;
        }
        float t, a, b;
        if (std::sscanf(line.c_str(), "%f %f %f", &t, &a, &b) != 3) {
            if (badLine)
                *badLine = number;
            return false;
        }
        // The first sample sets the zero: times 5, 5.5 and 7 become 0, 0.5 and 2.
        if (!haveBase) {
            base = t;
            haveBase = true;
        }
        out.samples.push_back({t - base, a, b});
    }
    return true;
}

void BuildHeadAnimFile(const HeadAnimation& anim, std::vector<uint8_t>& out, std::vector<uint8_t>* trace)
{
    MemoryExporter e(true);
    e.WriteInt(int32_t(MakeFourCC("HDAN")));
    e.WriteUInt(0x1000);
    e.WriteUInt(anim.header);
    e.WriteUInt(uint32_t(anim.samples.size()));
    for (const HeadAnimation::Sample& s : anim.samples) {
        e.WriteFloat(s.time);
        e.WriteFloat(s.first);
        e.WriteFloat(s.second);
    }
    out = e.GetBytes();
    if (trace)
        *trace = e.GetTrace();
}

bool ParseBadPoints(const std::vector<uint8_t>& bytes, std::vector<BadPoint>& out)
{
    size_t at = 0;
    const auto u32 = [&](size_t p) {
        return uint32_t(bytes[p]) | uint32_t(bytes[p + 1]) << 8 | uint32_t(bytes[p + 2]) << 16 | uint32_t(bytes[p + 3]) << 24;
    };
    // A record is a 4-byte name length, the name without a terminator and three floats, so a
    // 5-byte name takes 4 + 5 + 12 = 21 bytes.
    while (at + 4 <= bytes.size()) {
        const uint32_t n = u32(at);
        // The loop condition has proved at + 4 <= size, so the subtraction cannot wrap below zero.
        if (n > kMaxBadPointName || bytes.size() - at - 4 < size_t(n) + 12)
            return n <= kMaxBadPointName;   // a record cut short ends the file; an overlong name is refused
        BadPoint p;
        p.name.assign(reinterpret_cast<const char*>(&bytes[at + 4]), n);
        float f[3];
        // Copied with memcpy because a name of odd length leaves the floats unaligned.
        std::memcpy(f, &bytes[at + 4 + n], 12);
        p.point = Vector3(f[0], f[1], f[2]);
        out.push_back(std::move(p));
        at += 4 + n + 12;
    }
    return true;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, size_t limit)
{
    FILE* f = HostOpen(path.c_str(), "rb");
    if (!f)
        return false;
    out.clear();
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        // Tested before the append, so `out` never grows past the limit; a file of exactly `limit`
        // bytes is accepted.
        if (out.size() + got > limit) {
            std::fclose(f);
            return false;
        }
        out.insert(out.end(), buffer, buffer + got);
    }
    std::fclose(f);
    return true;
}

} // namespace Zint
