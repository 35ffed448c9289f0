/*
 * Converts PC textures into the console's texture file, steered by a parameters document with one
 * block per texture. TextureConverter::Convert picks the input file, reads its image information
 * and hands over to the 2D, cube or volume function. Each of these looks up the parameters, loads
 * the image through D3DX, locks its levels, passes them to an XboxTextureFile and writes that. The
 * document and the default mip cut are globals without a lock, loaded on first use and kept until
 * the folder changes or ReleaseTextureConvertParams is called.
 */
#include "GameExport/TextureConverter.h"

#include "GameExport/ConvertPaths.h"
#include "GameExport/D3DRef.h"
#include "GameExport/XboxTextureFile.h"
#include "Kernel/Report.h"
#include "Kernel/VScript.h"
#include "Platform/consolekit/ConsoleTexture.h"
#include "Platform/win32/HostFile.h"

#include <memory>
#include <string>
#include <strings.h>
#include <vector>

namespace Zint {

namespace {

using ConsoleKit::FourCode;

constexpr uint64_t kMaxParamsBytes = 64u << 20;

// The parsed parameters and the game folder they were read for; a null document means nothing is
// loaded yet.
struct ParamsDocument {
    std::string folder;
    std::unique_ptr<VScript> document;
};
ParamsDocument g_TextureParams;
int g_CutMipsDefault = 0;

const VScript& ParamsFor(const char* gameFolder)
{
    const std::string folder = gameFolder ? gameFolder : "";
    // Reloaded only when the folder text differs, so edits to the parameters file are not noticed
    // until ReleaseTextureConvertParams has run.
    if (!g_TextureParams.document || g_TextureParams.folder != folder) {
        g_TextureParams.folder = folder;
        g_TextureParams.document = std::make_unique<VScript>();
        const std::string path = GameFilePath(gameFolder, kTextureParamsFile);
        std::vector<uint8_t> bytes;
        if (!HostReadFile(path.c_str(), bytes, kMaxParamsBytes) ||
            !g_TextureParams.document->ReadBytes(bytes.data(), bytes.size(), path.c_str())) {
            LogPrint("WARNING: Texture convert parameters not found <xboxTextureParams.zintvs>");
            // The emptied document stays cached, so a missing file is reported once rather than
            // for each texture, and lookups simply find no block.
            g_TextureParams.document->Clear();
        }
        g_TextureParams.document->ReadInt("CutMipsDefault", g_CutMipsDefault);
    }
    return *g_TextureParams.document;
}

// A path as the parameters file names it: no "game:", forward slashes, compared without regard to case.
std::string ParamsKey(const char* path)
{
    // "game:\Textures\a.dds" becomes "Textures/a.dds". Case is kept here; the caller compares
    // without it.
    std::string key = path ? path : "";
    if (strncasecmp(key.c_str(), "game:", 5) == 0)
        key.erase(0, 5);
    for (char& c : key)
        if (c == '\\')
            c = '/';
    // Runs after the slashes are unified, so leading backslashes go as well.
    while (!key.empty() && key[0] == '/')
        key.erase(0, 1);
    return key;
}

bool ExtensionStartsWithBmp(const char* path)
{
    // Looks at the last dot only: "n.bmp" matches, but "n.bmp.xbox" does not.
    const char* dot = std::strrchr(path, '.');
    return dot && strncasecmp(dot + 1, "bmp", 3) == 0;
}

// The D3DX size argument of a parameter: -2 the file's own, -1 rounded up to a power of two.
UINT SizeArg(int v) { return v == -2 ? D3DX_DEFAULT_NONPOW2 : v == -1 ? D3DX_DEFAULT : UINT(v); }
// -3 keeps the file's own number of levels, any other negative asks for a full chain, and the rest
// is passed as a count.
UINT MipArg(int v) { return v == -3 ? D3DX_FROM_FILE : v < 0 ? D3DX_DEFAULT : UINT(v); }

D3DFORMAT LoadFormat(D3DFORMAT file)
{
    // 24-bit and palette images are expanded to 32 bits at load; other formats stay as the file
    // has them.
    return file == D3DFMT_R8G8B8 || file == D3DFMT_P8 ? D3DFMT_X8R8G8B8 : D3DFMT_FROM_FILE;
}

} // namespace

uint32_t TextureFormatByName(const char* name)
{
    struct Row {
        const char* name;
        uint32_t format;
    };
    static const Row rows[] = {
        {"DXTN", FourCode('D', 'X', 'T', 'N')}, {"CTX1", FourCode('C', 'T', 'X', '1')}, {"DXT1", FourCode('D', 'X', 'T', '1')},
        {"DXT2", FourCode('D', 'X', 'T', '2')}, {"DXT3", FourCode('D', 'X', 'T', '3')}, {"DXT4", FourCode('D', 'X', 'T', '4')},
        {"DXT5", FourCode('D', 'X', 'T', '5')}, {"ARGB", 21}, {"ABGR", 32}, {"RGB565", 23}, {"ARGB1555", 25},
        {"XRGB", 22}, {"XRGB1555", 24}, {"A8", 28}, {"L8", 50}, {"A8L8", 51},
    };
    for (const Row& r : rows)
        if (name && strcasecmp(name, r.name) == 0)
            return r.format;
    // 0 stands for a null or unknown name, and callers test for it.
    return 0;
}

void GetTextureConvertParams(const char* gameFolder, const char* path, TextureConvertParams& out)
{
    const VScript& doc = ParamsFor(gameFolder);
    out = TextureConvertParams{};
    // Set before the search, so a texture without a block, or whose block has no "cutMips", gets
    // the document's default.
    out.cutSize = g_CutMipsDefault;
    const std::string key = ParamsKey(path);
    for (int i = 0; i < doc.GetNumBlocks(); ++i) {
        const VScriptBlock* b = doc.GetBlockAt(i);
        // Both names go through ParamsKey, so a block may be written with either slash and with or
        // without "game:". The first matching block wins.
        if (!b || strcasecmp(ParamsKey(b->GetName()).c_str(), key.c_str()) != 0)
            continue;
        b->ReadInt("width", out.width);
        b->ReadInt("height", out.height);
        // Zero and negative sizes in a block all end as -2, the file's own size.
        if (out.width <= 0)
            out.width = -2;
        if (out.height <= 0)
            out.height = -2;
        b->ReadBool("tiling", out.tiling);
        b->ReadBool("useVDA", out.useVDA);
        b->ReadInt("cutMips", out.cutSize);
        b->ReadInt("mipCount", out.mipCount);
        if (const char* format = b->GetString("Format")) {
            out.format = TextureFormatByName(format);
            if (!out.format)
                LogPrint("WARNING: Unknown texture format specified for texture <%s>..", key.c_str());
        }
        break;
    }
}

// The default cut goes with the document: a later file without the key starts again from 0.
void ReleaseTextureConvertParams()
{
    g_TextureParams = ParamsDocument{};
    g_CutMipsDefault = 0;
}

bool TextureConverter::Convert(const char* gameFolder, const char* source, const char* destination) const
{
    if (!m_Device || !source || !destination)
        return false;
    // A file named like the source plus ".xbox" replaces it as input. The functions below get both
    // names: the original to look up the parameters, the chosen one to load.
    std::string from = source;
    if (HostFileExists(GameFilePath(gameFolder, (from + ".xbox").c_str()).c_str()))
        from += ".xbox";
    D3DXIMAGE_INFO info{};
    if (FAILED(D3DXGetImageInfoFromFileA(GameFilePath(gameFolder, from.c_str()).c_str(), &info)))
        return false;
    switch (info.ResourceType) {
    case D3DRTYPE_TEXTURE: return ConvertTexture2D(m_Device, gameFolder, source, from.c_str(), destination, info);
    case D3DRTYPE_VOLUMETEXTURE: return ConvertVolumeTexture(m_Device, gameFolder, source, from.c_str(), destination, info);
    case D3DRTYPE_CUBETEXTURE: return ConvertCubeTexture(m_Device, gameFolder, source, from.c_str(), destination, info);
    default: return false;
    }
}

bool ConvertTexture2D(IDirect3DDevice9* device, const char* gameFolder, const char* texture, const char* source,
                      const char* destination, const D3DXIMAGE_INFO& fileInfo)
{
    TextureConvertParams p;
    GetTextureConvertParams(gameFolder, texture, p);
    std::string from = source;
    D3DXIMAGE_INFO info = fileInfo;
    // For "n.bmp" the image is loaded from "n.bmp.vda", and its information is read again because
    // the mip and format choices below depend on the file really loaded. An ".xbox" replacement
    // does not take this path, since its last extension is not bmp.
    if (p.useVDA && ExtensionStartsWithBmp(source)) {
        from += ".vda";
        if (!p.format)
            p.format = FourCode('D', 'X', 'T', 'N');
        if (FAILED(D3DXGetImageInfoFromFileA(GameFilePath(gameFolder, from.c_str()).c_str(), &info))) {
            LogPrint("WARNING: Failed to open normalmap texture <%s>..", from.c_str());
            return false;
        }
    }
    int mips = p.mipCount;
    // A DDS loaded at its own size with no mip count set keeps the levels it has; a resized one,
    // or another file type, gets a newly made chain.
    if (p.width == -2 && p.height == -2 && info.ImageFileFormat == D3DXIFF_DDS && mips == -1)
        mips = -3;
    D3DRef<IDirect3DTexture9> t;
    // The scratch pool is used because its textures can be locked and are not bound by the formats
    // the device supports.
    if (FAILED(D3DXCreateTextureFromFileExA(device, GameFilePath(gameFolder, from.c_str()).c_str(), SizeArg(p.width),
                                            SizeArg(p.height), MipArg(mips), 0, LoadFormat(info.Format), D3DPOOL_SCRATCH,
                                            D3DX_DEFAULT, D3DX_FILTER_TRIANGLE, 0, nullptr, nullptr, &t.p)) ||
        !t.p)
        return false;
    D3DSURFACE_DESC desc{};
    if (FAILED(t.p->GetLevelDesc(0, &desc)))
        return false;
    XboxTextureFile file;
    const int levels = int(t.p->GetLevelCount());
    // The last argument tells the kinds apart: 0 here, 1 for cubes and 2 for volumes.
    if (!file.Init(int(desc.Width), int(desc.Height), 0, levels, uint32_t(desc.Format), 0))
        return false;
    // Counts the levels that are locked. They stay locked until Write has returned, so the
    // pointers given to SetLevel are still valid while it runs.
    int locked = 0;
    bool ok = true;
    for (; locked < levels; ++locked) {
        D3DLOCKED_RECT r{};
        if (FAILED(t.p->LockRect(UINT(locked), &r, nullptr, D3DLOCK_READONLY)))
            break;
        if (!r.pBits || r.Pitch <= 0) {
            // This level was locked although its data is unusable, so it must be counted to be
            // unlocked below.
            ++locked;
            ok = false;
            break;
        }
        file.SetLevel(0, locked, r.Pitch, r.pBits);
    }
    // A failed lock leaves the count short and nothing is written: if level 3 of 4 fails, `locked`
    // is 3 and levels 0 to 2 are unlocked.
    ok = ok && locked == levels &&
         file.Write(GameFilePath(gameFolder, destination).c_str(), p.format, !p.tiling, p.cutSize) == XBOX_TEXTURE_WRITTEN;
    for (int l = 0; l < locked; ++l)
        t.p->UnlockRect(UINT(l));
    return ok;
}

bool ConvertCubeTexture(IDirect3DDevice9* device, const char* gameFolder, const char* texture, const char* source,
                        const char* destination, const D3DXIMAGE_INFO& info)
{
    TextureConvertParams p;
    GetTextureConvertParams(gameFolder, texture, p);
    int mips = p.mipCount;
    // Must come before the width is changed below, because -2 is what shows that the file's own
    // size was asked for. Only the width matters, as cube faces are square.
    if (p.width == -2 && info.ImageFileFormat == D3DXIFF_DDS && mips == -1)
        mips = -3;
    // Cubes are rounded up to a power of two instead of keeping an odd size: an edge of 100
    // becomes 128.
    if (p.width == -2)
        p.width = -1;
    D3DRef<IDirect3DCubeTexture9> t;
    if (FAILED(D3DXCreateCubeTextureFromFileExA(device, GameFilePath(gameFolder, source).c_str(), SizeArg(p.width),
                                                MipArg(mips), 0, LoadFormat(info.Format), D3DPOOL_SCRATCH, D3DX_DEFAULT,
                                                D3DX_FILTER_TRIANGLE, 0, nullptr, nullptr, &t.p)) ||
        !t.p)
        return false;
    D3DSURFACE_DESC desc{};
    if (FAILED(t.p->GetLevelDesc(0, &desc)))
        return false;
    XboxTextureFile file;
    const int levels = int(t.p->GetLevelCount());
    if (!file.Init(int(desc.Width), int(desc.Height), 0, levels, uint32_t(desc.Format), 1))
        return false;
    // Face and level of each successful lock, so that the cleanup releases exactly those, even
    // after a stop halfway through a face.
    std::vector<std::pair<int, int>> locked;
    bool ok = true;
    for (int face = 0; face < 6 && ok; ++face)
        for (int l = 0; l < levels && ok; ++l) {
            D3DLOCKED_RECT r{};
            if (FAILED(t.p->LockRect(D3DCUBEMAP_FACES(face), UINT(l), &r, nullptr, D3DLOCK_READONLY))) {
                ok = false;
                break;
            }
            locked.emplace_back(face, l);
            ok = r.pBits && r.Pitch > 0;
            file.SetLevel(face, l, r.Pitch, r.pBits);
        }
    // Reached with `ok` true only when every level of all six faces was locked, since either
    // failure above ends both loops.
    ok = ok && file.Write(GameFilePath(gameFolder, destination).c_str(), p.format, !p.tiling, p.cutSize) ==
                   XBOX_TEXTURE_WRITTEN;
    for (auto [face, l] : locked)
        t.p->UnlockRect(D3DCUBEMAP_FACES(face), UINT(l));
    return ok;
}

bool ConvertVolumeTexture(IDirect3DDevice9* device, const char* gameFolder, const char* texture, const char* source,
                          const char* destination, const D3DXIMAGE_INFO& info)
{
    TextureConvertParams p;
    GetTextureConvertParams(gameFolder, texture, p);
    int mips = p.mipCount;
    // Decided while -2 still marks the file's own size; the two changes below would hide it.
    if (p.width == -2 && p.height == -2 && info.ImageFileFormat == D3DXIFF_DDS && mips == -1)
        mips = -3;
    if (p.width == -2)
        p.width = -1;
    if (p.height == -2)
        p.height = -1;
    D3DRef<IDirect3DVolumeTexture9> t;
    // The depth is left to D3DX, as the parameters have only a width and a height.
    if (FAILED(D3DXCreateVolumeTextureFromFileExA(device, GameFilePath(gameFolder, source).c_str(), SizeArg(p.width),
                                                  SizeArg(p.height), D3DX_DEFAULT, MipArg(mips), 0, LoadFormat(info.Format),
                                                  D3DPOOL_SCRATCH, D3DX_DEFAULT, D3DX_FILTER_TRIANGLE, 0, nullptr, nullptr,
                                                  &t.p)) ||
        !t.p)
        return false;
    D3DVOLUME_DESC desc{};
    if (FAILED(t.p->GetLevelDesc(0, &desc)))
        return false;
    XboxTextureFile file;
    const int levels = int(t.p->GetLevelCount());
    if (!file.Init(int(desc.Width), int(desc.Height), int(desc.Depth), levels, uint32_t(desc.Format), 2))
        return false;
    int locked = 0;
    bool ok = true;
    for (; locked < levels; ++locked) {
        D3DLOCKED_BOX b{};
        if (FAILED(t.p->LockBox(UINT(locked), &b, nullptr, D3DLOCK_READONLY)))
            break;
        // A volume level needs two strides, from row to row and from slice to slice, and both must
        // be positive.
        if (!b.pBits || b.RowPitch <= 0 || b.SlicePitch <= 0) {
            ++locked;
            ok = false;
            break;
        }
        file.SetVolumeLevel(locked, b.RowPitch, b.SlicePitch, b.pBits);
    }
    // As for 2D textures, Write runs only with all levels locked, and the unlocking follows
    // whatever its result.
    ok = ok && locked == levels &&
         file.Write(GameFilePath(gameFolder, destination).c_str(), p.format, !p.tiling, p.cutSize) == XBOX_TEXTURE_WRITTEN;
    for (int l = 0; l < locked; ++l)
        t.p->UnlockBox(UINT(l));
    return ok;
}

} // namespace Zint
