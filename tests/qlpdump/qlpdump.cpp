// qlpdump: prints a level project file's chunks and their decoded fields.
#include "World/FileStore.h"
#include "World/LayerRecord.h"
#include "World/LevelFiles.h"
#include "World/LightmapDesc.h"
#include "World/MissionProperties.h"
#include "World/OceanParams.h"

#include "Kernel/OutputDevice.h"
#include "Kernel/Report.h"
#include "Kernel/VScript.h"
#include "Kernel/VScriptFormat.h"
#include "Visibility/Camera.h"
#include "World/AI/WayPointObject.h"
#include "World/ObjectClass.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Zint;

namespace {

// Puts messages reported during decoding on the standard output, marked with "!", so they appear
// next to the chunk being printed.
class PrintDevice : public OutputDevice {
public:
    void Output(const char* text) override { std::printf("  ! %s\n", text); }
};

// Spells an id from its highest byte down, so 0x4C415952 gives "LAYR". A byte outside printable
// ASCII becomes a question mark, which keeps the result at four characters.
std::string IdText(uint32_t id)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char(id >> shift);
        s += (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

// A FILE over one payload.
struct Payload {
    // Opens the bytes for reading without copying them, so they must outlive this object. fmemopen
    // may refuse a size of zero; an empty payload therefore opens a one-byte buffer and consumes
    // that byte, which leaves the stream with nothing to read.
    Payload(const uint8_t* data, size_t size)
    {
        static uint8_t empty[1];
        file = size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : fmemopen(empty, 1, "rb");
        if (!size && file)
            std::fgetc(file);
    }
    ~Payload()
    {
        if (file)
            std::fclose(file);
    }
    // Null when fmemopen fails, which Decode checks before it reads.
    FILE* file;
};

void PrintValue(const VScriptValue& v)
{
    switch (v.type) {
    case T_FLOAT:
        std::printf(" %g", double(v.AsFloat()));
        break;
    case T_INT:
        std::printf(" %d", v.AsInt());
        break;
    case T_BOOL:
        std::printf(" %s", v.slot ? "true" : "false");
        break;
    default:
        std::printf(" \"%s\"", v.text.GetText());
    }
}

// Prints a block's own keys first and then its child blocks, each one level deeper. A level is two
// spaces, so the starting depth of 2 from PrintScript lines up with the four spaces used for the
// other chunks.
void PrintBlock(const VScriptBlock& block, int depth)
{
    for (int k = 0; k < block.GetNumKeys(); ++k) {
        const VScriptKey* key = block.GetKeyAt(k);
        std::printf("%*s%s:", depth * 2, "", key->GetName());
        for (int v = 0; v < key->GetNumValues(); ++v)
            PrintValue(*key->GetValue(v));
        std::printf("\n");
    }
    for (int b = 0; b < block.GetNumBlocks(); ++b) {
        const VScriptBlock* child = block.GetBlockAt(b);
        std::printf("%*s[%s]%s%s\n", depth * 2, "", child->GetName(), *child->GetId() ? " id " : "", child->GetId());
        PrintBlock(*child, depth + 1);
    }
}

// Puts kMagic in front of the payload before handing it to the settings reader, because the
// chunk's bytes are passed on without that mark. The copy is needed to make room for these four
// bytes.
void PrintScript(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(size + 4);
    // The mark is written lowest byte first, whatever the byte order of the machine.
    for (int i = 0; i < 4; ++i)
        bytes[size_t(i)] = uint8_t(vscript::kMagic >> (8 * i));
    // An empty payload may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (size)
        std::memcpy(bytes.data() + 4, data, size);
    VScript doc;
    if (!doc.ReadBytes(bytes.data(), bytes.size(), "chunk"))
        std::printf("    (not a readable settings document)\n");
    else
        PrintBlock(doc, 2);
}

void PrintObjectChunk(FILE* f)
{
    uint32_t count = 0;
    if (ReadU32(f, count))
        std::printf("    objects: %u\n", count);
}

// Each waypoint's name, group, number of links and free box, while its records read.
void PrintWayPoints(FILE* f)
{
    uint32_t count = 0;
    if (!ReadU32(f, count))
        return;
    std::printf("    objects: %u\n", count);
    uint32_t links = 0;
    // The records follow one another with no stored size between them, so each one starts where
    // the last read stopped. After a failed record the next start is unknown; the loop ends there
    // and the total of links is not printed.
    for (uint32_t i = 0; i < count; ++i) {
        WayPointObject wp;
        if (!wp.Serialize(f, false)) {
            std::printf("    (waypoint %u does not read)\n", i + 1);
            return;
        }
        const Box3& box = wp.GetFreeBox();
        std::printf("    \"%s\" group %d links %zu freebox %g %g %g %g %g %g\n", wp.GetName(), int(wp.GetGroupID()),
                    wp.GetLinks().size(), box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z);
        links += uint32_t(wp.GetLinks().size());
    }
    std::printf("    links: %u\n", links);
}

// Prints what is known about one payload, chosen by the chunk id. Reads stay within this payload
// because the stream covers nothing else, and main moves on by the stored size, so a decoder may
// stop early without disturbing the chunks after it. An id with no branch here prints nothing
// beyond main's heading.
void Decode(uint32_t id, const uint8_t* data, size_t size)
{
    using namespace LevelChunk;
    Payload p(data, size);
    FILE* f = p.file;
    if (!f)
        return;
    uint32_t a = 0, b = 0;
    if (id == SPRM || id == SSKY || id == SSCT) {
        // The settings reader works on a block of memory, so this branch uses the raw bytes and
        // leaves the stream alone.
        PrintScript(data, size);
    } else if (id == VIEW) {
        int32_t version = 0;
        uint16_t has = 0, current = 0;
        // A zero flag prints "kept" whatever the index holds; otherwise 0xFFFF means no current
        // view and other values are printed as the index. The temporary string lives until printf
        // returns, so its pointer is good for the call.
        if (ReadI32(f, version) && ReadU16(f, has) && ReadU16(f, current))
            std::printf("    version %d, current view %s\n", version,
                        has ? (current == 0xFFFF ? "none" : std::to_string(current).c_str()) : "kept");
        // Up to seven views lie one behind the other. A view that does not read leaves the
        // position of the next one unknown, so the loop stops.
        for (int i = 0; i < 7; ++i) {
            char name[256];
            uint32_t type = 0;
            float v[3];
            if (!ReadFileString(f, name, sizeof name) || !ReadU32(f, type) || !ReadF32(f, v[0]) ||
                !ReadF32(f, v[1]) || !ReadF32(f, v[2]))
                break;
            Camera camera;
            if (!camera.Read(f))
                break;
            const Vector3& eye = camera.GetPosition();
            std::printf("    view \"%s\" type %u values %g %g %g eye %g %g %g\n", name, type, double(v[0]),
                        double(v[1]), double(v[2]), double(eye.x), double(eye.y), double(eye.z));
        }
    } else if (id == MISS) {
        MissionProperties m;
        if (m.Load(f))
            std::printf("    mission \"%s\" script \"%s\"\n", m.GetName(), m.GetStoredScriptName());
    } else if (id == LTMP) {
        if (ReadU32(f, a))
            std::printf("    descriptions: %u\n", a);
        for (uint32_t i = 0; i < a; ++i) {
            LightmapDesc d;
            if (!d.Read(f))
                break;
            std::printf("    \"%s\" %dx%d type %d ambient 0x%08X direction map %u\n", d.GetName(), d.m_Width,
                        d.m_Height, d.m_Type, d.m_Ambient, unsigned(d.m_DirectionMap));
        }
    } else if (id == TRLM) {
        LightmapDesc d;
        if (d.Read(f))
            std::printf("    terrain lightmap %dx%d\n", d.m_Width, d.m_Height);
    } else if (id == LAYR) {
        // The version is needed again below, where it is passed to the read of every layer.
        if (ReadU32(f, a) && ReadU32(f, b))
            std::printf("    version %u, layers: %u\n", a, b);
        for (uint32_t i = 0; i < b; ++i) {
            LayerRecord layer;
            if (!layer.Read(f, a))
                break;
            std::printf("    \"%s\" flags 0x%X\n", layer.GetName(), layer.GetFlags());
        }
    } else if (id == PFIL) {
        if (!ReadU32(f, a))
            return;
        float legacy[4] = {}, alpha = 0, glow[3] = {}, ssao[4] = {};
        uint8_t bloom = 0, aoOn = 0, aoDebug = 0;
        uint32_t sky = 0;
        String lut;
        // The fields must be read in file order. Versions below 257 have four more floats at this
        // point, which are read only to get past them and are not printed: version 256 takes this
        // step, while version 257 goes straight to alpha and has the ambient occlusion values at
        // its end.
        if (a < 257)
            for (float& x : legacy)
                ReadF32(f, x);
        ReadF32(f, alpha);
        ReadFileString(f, lut);
        ReadU8(f, bloom);
        ReadU32(f, sky);
        for (float& x : glow)
            ReadF32(f, x);
        std::printf("    version %u alpha %g lookup \"%s\" bloom %u sky factor %u factors %g %g %g\n", a,
                    double(alpha), lut.GetText(), unsigned(bloom), sky, double(glow[0]), double(glow[1]),
                    double(glow[2]));
        if (a >= 257) {
            for (float& x : ssao)
                ReadF32(f, x);
            ReadU8(f, aoOn);
            ReadU8(f, aoDebug);
            std::printf("    ambient occlusion radius %g bias %g scale %g power %g enabled %u debug %u\n",
                        double(ssao[0]), double(ssao[1]), double(ssao[2]), double(ssao[3]), unsigned(aoOn),
                        unsigned(aoDebug));
        }
    } else if (id == OCEN) {
        if (!ReadU32(f, a))
            return;
        std::printf("    chunk version 0x%X\n", a);
        OceanParams ocean;
        // The version is printed in any case, but the parameters are read only when it is the one
        // known here.
        if (a == kOceanChunkVersion && ocean.Read(f)) {
            std::printf("    enabled %u amplitude %g wave length %g fog colour 0x%08X\n",
                        ocean.GetU32(OceanParams::OCEAN_ENABLED), double(ocean.GetFloat(1)),
                        double(ocean.GetFloat(4)), ocean.GetU32(OceanParams::WATER_FOG_COLOR));
        }
    } else if (id == ODVM) {
        // The line is put together in up to three parts, so the newline comes last, after the
        // optional byte count. The count is read only when the second word is 1.
        if (ReadU32(f, a) && ReadU32(f, b))
            std::printf("    version %u, vision map %s", a, b == 1 ? "present" : "none");
        uint32_t n = 0;
        if (b == 1 && ReadU32(f, n))
            std::printf(", %u bytes", n);
        std::printf("\n");
    } else if (id == ACLS) {
        if (ReadU32(f, a))
            std::printf("    action list version 0x%X\n", a);
    } else if (id == BRSH) {
        int32_t version = 0;
        if (ReadI32(f, version) && ReadU32(f, b))
            std::printf("    brush store version %d, brushes: %u (kept as bytes by this build)\n", version, b);
    } else if (id == NAMS) {
        if (ReadU32(f, a))
            std::printf("    named selections: %u\n", a);
    } else if (id == WAYP) {
        PrintWayPoints(f);
    } else if (id == OCLR || id == VISA || id == PRTL || id == ENTY || id == TAGP || id == AIAR ||
               id == TRGR || id == SNDS || id == EFFT || id == LITS) {
        // For these lists only the leading count is printed; the records themselves are not
        // decoded.
        PrintObjectChunk(f);
    }
}

} // namespace

// Loads the whole file and walks its chunks: an eight-byte file header, then for each chunk an id,
// a payload size and the payload. Damage to this chain ends the walk with exit code 1, after the
// chunks before it have been printed. A payload that does not decode leaves the exit code as it
// is.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <level.qlp>\n", argv[0]);
        return 2;
    }
    PrintDevice device;
    SetOutputDevice(&device);
    FILE* file = std::fopen(argv[1], "rb");
    if (!file) {
        std::fprintf(stderr, "qlpdump: cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
    // Reads four bytes, lowest first, with no bounds check; each caller must first make sure that
    // four bytes remain at the offset.
    auto u32 = [&](size_t at) {
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    // The length is tested first, because u32(0) and the u32(4) below would otherwise index past
    // the end of a short file.
    if (bytes.size() < 8 || u32(0) != kProjectMagic) {
        std::fprintf(stderr, "qlpdump: %s is not a level project file\n", argv[1]);
        return 1;
    }
    std::printf("level project version %u, %zu bytes\n", u32(4), bytes.size());
    int status = 0;
    for (size_t at = 8; at < bytes.size();) {
        if (bytes.size() - at < 8) {
            std::printf("(file ends inside a chunk header at %zu)\n", at);
            status = 1;
            break;
        }
        const uint32_t id = u32(at), size = u32(at + 4);
        // Compares with what remains instead of adding to the offset, so a huge size cannot wrap
        // round. In a 100-byte file a chunk at 80 has 12 bytes left after its header: size 12 is
        // accepted and 13 is not. The check above guarantees that the subtraction does not go
        // below zero.
        if (size > bytes.size() - at - 8) {
            std::printf("%s at %zu: size %u runs past the end of the file\n", IdText(id).c_str(), at, size);
            status = 1;
            break;
        }
        std::printf("%s at %zu, %u bytes\n", IdText(id).c_str(), at, size);
        Decode(id, bytes.data() + at + 8, size);
        // An empty chunk still advances by its eight header bytes, so the loop always makes
        // progress.
        at += 8 + size_t(size);
    }
    return status;
}
