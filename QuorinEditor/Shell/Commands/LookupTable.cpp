#include "Shell/Commands/LookupTable.h"

#include "Shell/Commands/DocumentCommands.h"

#include "Kernel/ConCommand.h"
#include "Kernel/OutputDevice.h"
#include "Lightmaps/LightmapTexture.h"

#include <algorithm>
#include <cstdint>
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
    std::vector<uint8_t> rgba(texels.size() * 4);
    for (size_t i = 0; i < texels.size(); ++i) {
        rgba[i * 4 + 0] = uint8_t(texels[i] >> 16);
        rgba[i * 4 + 1] = uint8_t(texels[i] >> 8);
        rgba[i * 4 + 2] = uint8_t(texels[i]);
        rgba[i * 4 + 3] = uint8_t(texels[i] >> 24);
    }
    const bool ok = WriteTgaFile(name, size * size, size, rgba.data(), 24);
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
