#include "Shell/Commands/LookupTable.h"

#include "Shell/Commands/DocumentCommands.h"

#include "Kernel/ConCommand.h"
#include "Kernel/OutputDevice.h"
#include "Platform/win32/SafeSave.h"

#include <algorithm>
#include <cstring>

namespace Zint {

int ClampLookupSize(int size) { return std::clamp(size, kMinLookupSize, kMaxLookupSize); }

std::vector<uint32_t> BuildFilterLookup(int size)
{
    const int s = ClampLookupSize(size);
    const float scale = 255.0f / float(s - 1);
    std::vector<uint32_t> texels(size_t(s) * s * s);
    for (int z = 0; z < s; ++z)
        for (int y = 0; y < s; ++y)
            for (int x = 0; x < s; ++x) {
                const uint32_t r = uint32_t(float(x) * scale), g = uint32_t(float(y) * scale), b = uint32_t(float(z) * scale);
                texels[size_t(z) * s * s + size_t(y) * s + x] = 0xFF000000u | r << 16 | g << 8 | b;
            }
    return texels;
}

bool WriteTgaFile(const std::string& path, int width, int height, const uint32_t* argb)
{
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF || !argb)
        return false;
    std::vector<uint8_t> bytes(18 + size_t(width) * height * 3);
    bytes[2] = 2;   // uncompressed true colour
    bytes[12] = uint8_t(width), bytes[13] = uint8_t(width >> 8);
    bytes[14] = uint8_t(height), bytes[15] = uint8_t(height >> 8);
    bytes[16] = 24;
    bytes[17] = 0x20;   // first row at the top
    uint8_t* p = bytes.data() + 18;
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        *p++ = uint8_t(argb[i]);
        *p++ = uint8_t(argb[i] >> 8);
        *p++ = uint8_t(argb[i] >> 16);
    }
    return SafeSaveBytes(path, bytes.data(), bytes.size());
}

namespace {

void CreateFilterLookup(ParseArgs& args, OutputDevice* out, int)
{
    if (args.GetNumArgs() < 3) {
        if (out)
            out->Print("CreateFilterLookup [texture_name] [tex_size]");
        return;
    }
    // The name quoted or as a plain word, at most 256 characters.
    char name[257];
    const char* arg = args.GetArg(1);
    const bool quoted = arg && (*arg == '"' || *arg == '\'');
    const char* got = quoted ? args.GetQuotedString(1, name, sizeof name) : args.GetWord(1, name, sizeof name);
    if (!got || !*name) {
        if (out)
            out->Print("Texture name specified is wrong..");
        return;
    }
    const int size = ClampLookupSize(args.GetInt(2));
    const std::vector<uint32_t> texels = BuildFilterLookup(size);
    const bool ok = WriteTgaFile(name, size * size, size, texels.data());
    if (out) {
        if (ok)
            out->Printf("Lookup table <%s> generated..", name);
        else
            out->Print("Failed to save lookup table");
    }
}

ConCommand s_createFilterLookup("CreateFilterLookup", CreateFilterLookup, "Generate filter default look up..");

} // namespace

void LinkDocCommandConsole() {}

} // namespace Zint
