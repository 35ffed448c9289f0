/*
 * Makes colour look-up tables for the post filter and converts table images into volume textures.
 * A console command writes a neutral table, in which each colour maps to itself, as a flat TGA
 * image; the conversion loads an image through D3DX, fills a cube from it and saves that as DDS.
 * Both use one layout: for edge length s the image is s * s wide and s high, with red and green in
 * the column (green * s + red) and blue in the row. BuildFilterLookup and FillFromLookup must
 * therefore change together, or the colours get mixed up.
 */
#include "Shell/Commands/LookupTable.h"

#include "Shell/Commands/DocumentCommands.h"

#include "Kernel/ConCommand.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/Report.h"
#include "Lightmaps/LightmapTexture.h"
#include "Platform/d3d9/d3dx/D3DX9.h"
#include "RenderSystem/RenderServer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <strings.h>

namespace Zint {

// BuildFilterLookup divides by the size minus one, so the lower limit has to stay above 1.
int ClampLookupSize(int size) { return std::clamp(size, kMinLookupSize, kMaxLookupSize); }

// The size is clamped here as well, so the result can hold fewer or more texels than the argument
// suggests. A caller that needs the image's dimensions must clamp first, as CreateFilterLookup
// does.
std::vector<uint32_t> BuildFilterLookup(int size)
{
    const int s = ClampLookupSize(size);
    // Stretches the indices 0 to s - 1 over 0 to 255. With s = 16 the step is 255 / 15 = 17, so
    // index 15 gives 255; fractions are cut off by the casts below.
    const float scale = 255.0f / float(s - 1);
    std::vector<uint32_t> texels(size_t(s) * s * s);
    for (int z = 0; z < s; ++z)
        for (int y = 0; y < s; ++y)
            for (int x = 0; x < s; ++x) {
                const uint32_t r = uint32_t(float(x) * scale), g = uint32_t(float(y) * scale), b = uint32_t(float(z) * scale);
                // With s = 16, x = 3, y = 2 and z = 1 the index is 256 + 32 + 3 = 291, which is
                // column 35 of row 1 in an image 256 wide.
                texels[size_t(z) * s * s + size_t(y) * s + x] = 0xFF000000u | r << 16 | g << 8 | b;
            }
    return texels;
}

namespace {

void CreateFilterLookup(ParseArgs& args, OutputDevice* out, int)
{
    // The command's own name counts as argument 0, so a name and a size make three.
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
    // Splits each packed ARGB value into bytes in the order R, G, B, A. Shifting keeps this
    // independent of the machine's byte order.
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

// What the fill reads: the locked source surface.
struct LookupSource {
    // Points into the locked surface, so it is valid only until UnlockRect.
    const uint8_t* bits = nullptr;
    // The pitch is in bytes and may exceed width * 4; size is the cube's edge length, taken from
    // the image height.
    int pitch = 0, width = 0, height = 0, size = 0;
};

// D3DX calls this for each texel of the volume with the texel's centre in the range 0 to 1. With
// an edge of 16, texel 3 arrives as 3.5 / 16 = 0.21875, and multiplying by 16 and cutting off
// gives 3 again.
void FillFromLookup(D3DXVECTOR4* out, const D3DXVECTOR3* at, const D3DXVECTOR3*, void* data)
{
    const LookupSource& src = *static_cast<const LookupSource*>(data);
    const int s = src.size;
    const int column = s * int(at->y * float(s)) + int(at->x * float(s));
    const int row = int(at->z * float(s));
    *out = {0, 0, 0, 1};
    // An image narrower than size * size lacks some columns. At 16 high and 128 wide, columns 128
    // to 255 are missing; their texels stay opaque black, each with a warning.
    if (column < 0 || column >= src.width) {
        LogPrint("WARNING: Invalid pixel for fill: x = %d -> %d", column, src.width);
        return;
    }
    if (row >= src.height) {
        LogPrint("WARNING: Invalid pixel for fill: y = %d -> %d", row, src.height);
        return;
    }
    uint32_t texel = 0;
    std::memcpy(&texel, src.bits + size_t(row) * size_t(src.pitch) + size_t(column) * 4, 4);
    out->x = float((texel >> 16) & 0xFF) / 255.0f;
    out->y = float((texel >> 8) & 0xFF) / 255.0f;
    out->z = float(texel & 0xFF) / 255.0f;
}

} // namespace

// Swaps the extension for .dds; an empty result means the name was refused. A dot in a folder name
// is no extension: "v1.2/day" becomes "v1.2/day.dds".
std::string ConvertedLookupName(const std::string& source)
{
    if (source.size() > 512)
        return {};
    const size_t slash = source.find_last_of("/\\");
    const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = source.find_last_of('.');
    std::string out = (dot == std::string::npos || dot < nameAt ? source : source.substr(0, dot)) + ".dds";
    // Keeps a DDS source from being overwritten by its own conversion: "luts/day.dds" gives
    // "luts/_day.dds". Case is ignored because Windows treats such names as the same file.
    if (strcasecmp(out.c_str(), source.c_str()) == 0)
        out.insert(nameAt, "_");
    // The limit covers the file name with its extension, not the folder.
    if (out.size() - nameAt > 128)
        return {};
    return out;
}

bool ConvertFilterLookup(const std::string& source)
{
    IDirect3DDevice9* device = g_pRenderSg ? g_pRenderSg->GetDevice() : nullptr;
    if (!device)
        return false;
    D3DXIMAGE_INFO info{};
    HRESULT hr = D3DXGetImageInfoFromFile(source.c_str(), &info);
    if (FAILED(hr)) {
        LogPrint("GetImageInfo failed, code (0x%X)", unsigned(hr));
        return false;
    }
    IDirect3DSurface9* surface = nullptr;
    // The fixed format gives the fill four bytes per texel whatever the file holds, and the
    // scratch pool lets the surface be locked.
    hr = device->CreateOffscreenPlainSurface(info.Width, info.Height, D3DFMT_X8R8G8B8, D3DPOOL_SCRATCH, &surface, nullptr);
    if (FAILED(hr)) {
        LogPrint("Failed to create offscreen surface, (0x%X)", unsigned(hr));
        return false;
    }
    // Releases the surface on every return from here on; volumeRef does the same for the volume.
    const std::unique_ptr<IDirect3DSurface9, void (*)(IDirect3DSurface9*)> surfaceRef(
        surface, [](IDirect3DSurface9* p) { p->Release(); });
    hr = D3DXLoadSurfaceFromFile(surface, nullptr, nullptr, source.c_str(), nullptr, D3DX_FILTER_NONE, 0, nullptr);
    if (FAILED(hr)) {
        LogPrint("Failed to load surface, (0x%X)", unsigned(hr));
        return false;
    }
    // The height alone sets the cube's edge. The width is not compared with it here;
    // FillFromLookup checks it texel by texel.
    const int size = int(info.Height);
    IDirect3DVolumeTexture9* volume = nullptr;
    // A table beyond the largest size would ask for gigabytes: refused like a failed creation.
    hr = size > kMaxConvertedLookupSize
             ? D3DERR_INVALIDCALL
             : device->CreateVolumeTexture(UINT(size), UINT(size), UINT(size), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                           &volume, nullptr);
    if (FAILED(hr)) {
        LogPrint("Failed to create volume texture (%d), (0x%X)", size, unsigned(hr));
        return false;
    }
    const std::unique_ptr<IDirect3DVolumeTexture9, void (*)(IDirect3DVolumeTexture9*)> volumeRef(
        volume, [](IDirect3DVolumeTexture9* p) { p->Release(); });
    D3DLOCKED_RECT locked{};
    hr = surface->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    if (FAILED(hr)) {
        LogPrint("Failed to lock surface, (0x%X)", unsigned(hr));
        return false;
    }
    LookupSource src{static_cast<const uint8_t*>(locked.pBits), int(locked.Pitch), int(info.Width), int(info.Height), size};
    hr = D3DXFillVolumeTexture(volume, FillFromLookup, &src);
    // The fill is finished when its call returns, so the surface can be unlocked before the result
    // is tested, which covers the failure path too.
    surface->UnlockRect();
    if (FAILED(hr)) {
        LogPrint("Failed to fill volume texture, (0x%X)", unsigned(hr));
        return false;
    }
    const std::string output = ConvertedLookupName(source);
    if (output.empty()) {
        LogPrint("WARNING: Filename error during conversion..");
        return false;
    }
    hr = D3DXSaveTextureToFileA(output.c_str(), D3DXIFF_DDS, volume, nullptr);
    if (FAILED(hr)) {
        LogPrint("Failed to save volume texture, (0x%X)", unsigned(hr));
        return false;
    }
    LogPrint("Post filter lookup converted (%s)..", output.c_str());
    // Reloading comes after the save, so that textures already loaded can pick up the new file.
    g_pRenderSg->ReloadTextures(nullptr);
    return true;
}

// A call to this empty function makes the linker take this object file from a static library, and
// with it s_createFilterLookup, which no other file can name.
void LinkDocCommandConsole() {}

} // namespace Zint
