/*
 * Reads the image kept in a texture's ".vda" companion, rearranges its channels and saves the
 * result as a DDS under the texture's own name, or compresses it unchanged into a ".3dc" file. Two
 * routes lead to ConvertNormalMapForXbox: the console command, which gathers names from a file or
 * folder tree, and ConvertNormalMapFile, which first makes the companion from a BMP or TGA. The
 * companion has to exist before a conversion, because DXT5 and A8L8 results replace the file it
 * was copied from. Both routes take the device from the global render server; without one the
 * conversion returns false.
 */
#include "GameExport/NormalMapConvert.h"

#include "GameExport/D3DRef.h"
#include "Kernel/ConCommand.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Kernel/String.h"
#include "Platform/consolekit/LittleEndian.h"
#include "Platform/d3d9/d3dx/BlockCompress.h"
#include "Platform/win32/DirScan.h"
#include "Platform/win32/HostFile.h"
#include "Platform/win32/SafeSave.h"
#include "RenderSystem/RenderServer.h"

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace Zint {

namespace {


// Longest path, in bytes, that Save3DcNormalMap takes, tested before the extension is replaced.
constexpr size_t kMax3DcPath = 760;
// The largest image copied to a ".vda" companion.
constexpr uint64_t kMaxNormalMapSource = uint64_t(256) << 20;

// Both -1 and 0 ask D3DX for the full mip chain; other counts pass through as they are.
UINT LevelArg(int levels) { return levels == -1 || levels == 0 ? D3DX_DEFAULT : UINT(levels); }

// The result points into the string passed in, so it is good only while that string lives
// unchanged. A dot in a folder name does not count: "a.b\c" gives null, while "c." gives an empty
// extension.
const char* Extension(const std::string& name)
{
    const size_t dot = name.find_last_of('.');
    const size_t slash = name.find_last_of("/\\");
    return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? nullptr : name.c_str() + dot + 1;
}

// Files under the folder whose extension is the filter and whose ".vda" companion opens, sub-folders
// entered; each listed as the folder, a backslash and the name.
void ScanNormalMaps(const std::string& folder, const char* filter, std::vector<std::string>& out, int depth)
{
    // Bounds the recursion, so a tree that leads back into itself still ends.
    if (depth > 64)
        return;
    WIN32_FIND_DATAA data{};
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    // Sub-folders are kept until the search is closed, so the recursion holds one find handle at a
    // time and a folder's own files are listed before those below it.
    std::vector<std::string> folders;
    do {
        const std::string name = data.cFileName;
        // These two entries lead to the folder itself and its parent; entering them would repeat
        // the scan.
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "\\" + name;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            folders.push_back(path);
            continue;
        }
        const char* ext = Extension(name);
        // The companion's name is the whole file name plus the suffix: "wall.bmp" needs
        // "wall.bmp.vda". The texture's name is what gets listed, since ConvertNormalMapForXbox
        // adds the suffix itself.
        if (ext && strcasecmp(ext, filter) == 0 && HostFileExists((path + ".vda").c_str()))
            out.push_back(path);
    } while (FindNextFileA(find, &data));
    FindClose(find);
    for (const std::string& sub : folders)
        ScanNormalMaps(sub, filter, out, depth + 1);
}

ConCommand s_convertNormals("ConvertNormals", ConvertNormalsCommand, "Convert normal maps");

} // namespace

// The longer side decides when to stop. For 256 x 256 and a cut of 16 the sizes counted are 256,
// 128, 64, 32 and 16, so the result is 5.
int NormalMapCutLevelCount(int width, int height, int cutSize)
{
    int n = 0;
    while (width >= cutSize || height >= cutSize) {
        width /= 2;
        height /= 2;
        ++n;
        // Ends the count when a side can no longer be halved: 64 x 2 with a cut of 16 gives 1,
        // although 32 is still above the cut. It also ends the loop for a cut size of 0, which no
        // halving would get below.
        if (width < 2 || height < 2)
            return n;
    }
    // An image already below the cut counts no halving; returning 0 would make LevelArg ask for
    // the full chain instead of the top level alone.
    return n ? n : 1;
}

// DXT5 and A8L8 take two loads: the first gives plain pixels to rearrange, the second builds the
// mips from the rearranged image and converts the format. 3Dc needs only the first. Apart from a
// null argument or an unexpected pixel format, failures found here are logged.
bool ConvertNormalMapForXbox(IDirect3DDevice9* device, const char* path, int kind, int mipCount)
{
    if (!device || !path)
        return false;
    const std::string source = std::string(path) + ".vda";
    const int cut = r_normalmapcutmips.GetInt();
    D3DXIMAGE_INFO info{};
    const bool haveInfo = SUCCEEDED(D3DXGetImageInfoFromFileA(source.c_str(), &info));

    // DXT5 and A8L8 need only the top level here, as their chain is made in the second load. 3Dc
    // needs its chain now, because Save3DcNormalMap compresses just the levels the texture has. An
    // explicit count comes before the cut size, and the cut size before the full chain.
    int loadLevels = 1;
    if (kind == NORMALMAP_3DC) {
        if (mipCount != 0 && mipCount != -1)
            loadLevels = mipCount;
        else if (cut > 1 && haveInfo)
            loadLevels = NormalMapCutLevelCount(int(info.Width), int(info.Height), cut);
        else
            loadLevels = mipCount;
    }
    if (!haveInfo) {
        LogPrint("WARNING: Failed to open <%s>..", source.c_str());
        return false;
    }
    // The ".vda" name says nothing about the format, so the test uses what D3DX found in the file.
    if (info.ImageFileFormat != D3DXIFF_BMP && info.ImageFileFormat != D3DXIFF_TGA) {
        LogPrint("WARNING: Unsupported compressed images for normal conversion <%s>..", source.c_str());
        return false;
    }
    D3DRef<IDirect3DTexture9> t;
    // A scratch texture in this format can be locked and edited by the processor as four bytes a
    // pixel.
    if (FAILED(D3DXCreateTextureFromFileExA(device, source.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, LevelArg(loadLevels), 0,
                                            D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH, D3DX_FILTER_TRIANGLE, D3DX_FILTER_TRIANGLE,
                                            0, nullptr, nullptr, &t.p)) ||
        !t.p) {
        LogPrint("WARNING: Failed to open <%s>..", source.c_str());
        return false;
    }
    D3DSURFACE_DESC desc{};
    if (FAILED(t.p->GetLevelDesc(0, &desc))) {
        LogPrint("WARNING: Failed to get level desc..");
        return false;
    }
    // The loop below steps through the pixels four bytes at a time and relies on this byte order.
    if (desc.Format != D3DFMT_A8R8G8B8)
        return false;
    // The 3Dc path leaves the channels where they are and writes beside `path`, not over it.
    if (kind == NORMALMAP_3DC)
        return Save3DcNormalMap(t.p, path);

    D3DLOCKED_RECT r{};
    if (FAILED(t.p->LockRect(0, &r, nullptr, 0)) || !r.pBits) {
        LogPrint("WARNING: Failed to lock texture..");
        return false;
    }
    // Bytes B, G, R, A: red goes to alpha; DXT5 keeps green, A8L8 takes green as its luminance.
    for (UINT y = 0; y < desc.Height; ++y) {
        // Rows lie Pitch bytes apart, which may be more than Width * 4, so each row's start is
        // worked out from the base.
        uint8_t* p = static_cast<uint8_t*>(r.pBits) + size_t(y) * UINT(r.Pitch);
        for (UINT x = 0; x < desc.Width; ++x, p += 4) {
            // Both values are read before any write, since the bytes they come from are
            // overwritten. A pixel stored as 255, 100, 200, 255 becomes 0, 100, 0, 200 for DXT5
            // and 100, 100, 100, 200 for A8L8.
            const uint8_t red = p[2], green = p[1];
            p[3] = red;
            // With three equal colour bytes, the luminance comes out as green whatever weights the
            // format conversion uses.
            if (kind == NORMALMAP_A8L8)
                p[0] = p[1] = p[2] = green;
            else
                p[0] = p[2] = 0;
        }
    }
    // The lock has to end before D3DX reads the texture for the save.
    t.p->UnlockRect(0);
    D3DRef<ID3DXBuffer> image;
    // An uncompressed TGA carries all four channels, so the rearranged bytes, alpha included,
    // reach the second load without loss.
    const HRESULT saved = D3DXSaveTextureToFileInMemory(&image.p, D3DXIFF_TGA, t.p, nullptr);
    t.Reset();
    if (FAILED(saved) || !image.p) {
        LogPrint("WARNING: Failed to save texture to memory..");
        return false;
    }
    // An explicit mipCount such as 3 stays 3; only 0 and -1 give way to the cut size, and then
    // only when it is above 1.
    const int levels = cut > 1 && (mipCount == 0 || mipCount == -1)
                           ? NormalMapCutLevelCount(int(desc.Width), int(desc.Height), cut)
                           : mipCount;
    D3DRef<IDirect3DTexture9> out;
    // The lower levels are filtered from the rearranged pixels, so every level has the same
    // channel layout as the top one.
    if (FAILED(D3DXCreateTextureFromFileInMemoryEx(device, image.p->GetBufferPointer(), image.p->GetBufferSize(),
                                                   D3DX_DEFAULT, D3DX_DEFAULT, LevelArg(levels), 0,
                                                   kind == NORMALMAP_A8L8 ? D3DFMT_A8L8 : D3DFMT_DXT5, D3DPOOL_SCRATCH,
                                                   D3DX_FILTER_TRIANGLE, D3DX_FILTER_TRIANGLE, 0, nullptr, nullptr,
                                                   &out.p)) ||
        !out.p) {
        LogPrint("WARNING: Failed to create texture from buffer..");
        return false;
    }
    // This replaces the texture, not its companion, so the conversion can be run again with
    // another kind or level count.
    if (FAILED(D3DXSaveTextureToFileA(path, D3DXIFF_DDS, out.p, nullptr))) {
        LogPrint("WARNING: Failed to save texture..");
        return false;
    }
    return true;
}

// All levels are compressed in memory before anything is written, so a level that fails leaves an
// existing ".3dc" file alone. The texture stays the caller's.
bool Save3DcNormalMap(IDirect3DTexture9* texture, const char* path)
{
    if (!texture || !path || std::strlen(path) > kMax3DcPath)
        return false;
    std::string name = path;
    const char* ext = Extension(name);
    // `ext` points into `name`, so the difference is an offset, and the 1 drops the dot: for
    // "n/wall.dds" the offset is 7 and the first 6 characters, "n/wall", remain.
    name = (ext ? name.substr(0, size_t(ext - name.c_str()) - 1) : name) + ".3dc";

    const UINT levels = texture->GetLevelCount();
    std::vector<std::vector<uint8_t>> compressed;
    D3DSURFACE_DESC top{};
    for (UINT l = 0; l < levels; ++l) {
        D3DSURFACE_DESC desc{};
        D3DLOCKED_RECT r{};
        if (FAILED(texture->GetLevelDesc(l, &desc)) || FAILED(texture->LockRect(l, &r, nullptr, 0)))
            return false;
        if (l == 0)
            top = desc;
        D3D9::ArgbImage image;
        const bool decoded = D3D9::Decode(desc.Format, static_cast<const uint8_t*>(r.pBits), UINT(r.Pitch), desc.Width,
                                          desc.Height, image);
        // Unlocking comes before the result is tested, so a failed decode or compression does not
        // leave the level locked; `image` holds the pixels from here on.
        texture->UnlockRect(l);
        // Each 4 x 4 block takes 16 bytes and partial blocks count as whole ones: a 10 x 2 level
        // has 3 blocks in one row, 48 bytes. Levels smaller than a block still take 16.
        const UINT row = (desc.Width + 3) / 4 * 16;
        std::vector<uint8_t> blocks(size_t(row) * ((desc.Height + 3) / 4));
        if (!decoded || !D3D9::SquishCompress(D3DFMT_ATI2, image, blocks.data(), row)) {
            LogPrint("WARNING: ATI compress failed..");
            return false;
        }
        compressed.push_back(std::move(blocks));
    }
    std::vector<uint8_t> file;
    // A DDS header of 32 little-endian words comes first: this one, then 31 more that make up the
    // 124 bytes stated next. Adding or dropping a word would shift the block data, which has to
    // start at byte 128.
    ConsoleKit::PutLe32(file, 0x20534444);
    ConsoleKit::PutLe32(file, 124);
    ConsoleKit::PutLe32(file, 0xA1007);
    ConsoleKit::PutLe32(file, top.Height);
    ConsoleKit::PutLe32(file, top.Width);
    // Only the top level's size in bytes goes here; the lower levels are not counted.
    ConsoleKit::PutLe32(file, compressed.empty() ? 0 : uint32_t(compressed[0].size()));
    ConsoleKit::PutLe32(file, 0);
    ConsoleKit::PutLe32(file, levels);
    for (int i = 0; i < 11; ++i)
        ConsoleKit::PutLe32(file, 0);
    ConsoleKit::PutLe32(file, 32);
    ConsoleKit::PutLe32(file, 4);
    ConsoleKit::PutLe32(file, uint32_t(D3DFMT_ATI2));
    for (int i = 0; i < 5; ++i)
        ConsoleKit::PutLe32(file, 0);
    ConsoleKit::PutLe32(file, levels > 1 ? 0x401008 : 0x1000);
    for (int i = 0; i < 4; ++i)
        ConsoleKit::PutLe32(file, 0);
    // The levels follow from largest to smallest with no padding, so a reader finds each one from
    // the sizes before it.
    for (const auto& level : compressed)
        file.insert(file.end(), level.begin(), level.end());
    if (!SafeSaveBytes(HostPath(name), file.data(), file.size())) {
        LogPrint("WARNING: Failed to create file <%s>..", name.c_str());
        return false;
    }
    return true;
}

// Arguments are the target, the type and the mip count, the last two optional. Each bad argument
// ends the command with a message; a file that fails is logged and the rest still run.
void ConvertNormalsCommand(ParseArgs& args, OutputDevice* device, int)
{
    OutputDevice* out = device ? device : GetOutputDevice();
    auto say = [&](const char* text) {
        if (out)
            out->Printf("%s", text);
    };
    if (args.GetNumArgs() < 2) {
        say("Not enough params specified.. ConvertNormals <file or dir> <type = dxt5 | a8l8 | 3dc > <nummips>");
        return;
    }
    char buffer[512];
    const char* name = args.GetQuotedString(1, buffer, sizeof buffer);
    if (!name)
        name = args.GetWord(1, buffer, sizeof buffer);
    if (!name) {
        say("Invalid directory name..");
        return;
    }
    if (!*name) {
        say("Invalid directory or filename..");
        return;
    }
    std::string target = name;

    // A type that is none of the known words also stays DXT5, without a message.
    int kind = NORMALMAP_DXT5;
    const char* typeText = "dxt5";
    if (args.GetNumArgs() > 2) {
        char typeBuffer[512];
        const char* type = args.GetQuotedString(2, typeBuffer, sizeof typeBuffer);
        if (!type)
            type = args.GetWord(2, typeBuffer, sizeof typeBuffer);
        if (!type) {
            say("Invalid type name..");
            return;
        }
        if (strcasecmp(type, "3dc") == 0)
            kind = NORMALMAP_3DC, typeText = "3dc";
        else if (strcasecmp(type, "a8l8") == 0)
            kind = NORMALMAP_A8L8, typeText = "a8l8";
    }
    // Without a count, -1 leaves the levels to r_normalmapcutmips or the full chain.
    const int mipCount = args.GetNumArgs() > 3 ? args.GetInt(3) : -1;

    std::string filter = "bmp";
    const bool wildcard = target.find('*') != std::string::npos;
    if (wildcard) {
        const size_t star = target.find('*');
        if (star + 2 < target.size() + 1 && target.compare(star, 2, "*.") == 0 && star + 2 < target.size() &&
            target[star + 2] != '*')
            filter = target.substr(star + 2);
        target.erase(star);
    }
    for (char& c : target)
        if (c == '/')
            c = '\\';
    // ScanNormalMaps adds its own backslash after the folder.
    if (!target.empty() && target.back() == '\\')
        target.pop_back();
    String resolved;
    ResolvePathToString(target.c_str(), resolved);
    target = resolved.GetText();

    std::vector<std::string> files;
    const char* ext = Extension(target);
    static const char* const kImageExtensions[] = {"bmp", "tga", "vda", "dds", "pcx", "jpg", "png"};
    bool single = false;
    // A known image extension without a star means one file; any other target is scanned as a
    // folder. A single file's companion is not looked for here, so a missing one shows up as a
    // failed conversion.
    for (const char* e : kImageExtensions)
        single = single || (ext && !wildcard && strcasecmp(ext, e) == 0);
    if (single)
        files.push_back(target);
    else
        ScanNormalMaps(target, filter.c_str(), files, 0);
    if (files.empty()) {
        say("No textures found for converting..");
        return;
    }
    IDirect3DDevice9* d3d = g_pRenderSg ? g_pRenderSg->GetDevice() : nullptr;
    int converted = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        LogPrint("Converting [%d/%d] : %s.. (%s)", int(i + 1), int(files.size()), files[i].c_str(), typeText);
        if (ConvertNormalMapForXbox(d3d, files[i].c_str(), kind, mipCount))
            ++converted;
        else
            LogPrint("WARNING: Failed to convert <%s>..", files[i].c_str());
    }
    if (out)
        out->Printf("Converted %d normal maps..", converted);
}

// The order matters: the companion is written before the conversion, which then replaces `path`.
bool ConvertNormalMapFile(const char* path, bool automatic)
{
    D3DXIMAGE_INFO info{};
    if (FAILED(D3DXGetImageInfoFromFile(path, &info))) {
        LogPrint("WARNING: Failed to get image info from file <%s>..", path);
        return false;
    }
    // The format is read from the contents, so a converted texture is recognised even under a
    // ".bmp" name. It is skipped without a log line.
    if (automatic && info.ImageFileFormat == D3DXIFF_DDS)
        return false;
    const std::string copy = std::string(path) + ".vda";
    const bool plain = info.ImageFileFormat == D3DXIFF_BMP || info.ImageFileFormat == D3DXIFF_TGA;
    if (!plain && !HostFileExists(copy.c_str())) {
        LogPrint("WARNING: Unsupported compressed images for normal conversion <%s>..", path);
        return false;
    }
    if (plain) {
        // The kept source: the image as it is, so a later conversion starts from it again.
        std::vector<uint8_t> bytes;
        if (!HostReadFile(path, bytes, kMaxNormalMapSource)) {
            LogPrint("WARNING: Failed to open file <%s>..", path);
            return false;
        }
        // Stopping here keeps the original: going on without its copy would overwrite the only
        // one.
        if (!SafeSaveBytes(HostPath(copy), bytes.data(), bytes.size())) {
            LogPrint("WARNING: Failed to create file <%s>..", copy.c_str());
            return false;
        }
    }
    IDirect3DDevice9* d3d = g_pRenderSg ? g_pRenderSg->GetDevice() : nullptr;
    if (!ConvertNormalMapForXbox(d3d, path, NORMALMAP_DXT5, -1)) {
        LogPrint("WARNING: Failed to convert normal <%s>..", path);
        return false;
    }
    LogPrint("Converted: %s..", path);
    return true;
}

// `folder` has to end with a separator, since the pattern and the file names are appended
// directly.
int ConvertNormalMapsInFolder(const std::string& folder)
{
    // The names are gathered before any conversion, because converting writes new files into the
    // folder being searched.
    std::vector<std::string> files;
    WIN32_FIND_DATAA data{};
    HANDLE find = FindFirstFileA((folder + "*.bmp").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = data.cFileName;
            const char* ext = Extension(name);
            // The extension is tested again because a Win32 "*.bmp" search can also match longer
            // extensions through short file names.
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && ext && strcasecmp(ext, "bmp") == 0)
                files.push_back(folder + name);
        } while (FindNextFileA(find, &data));
        FindClose(find);
    }
    int converted = 0;
    // A converted file keeps its ".bmp" name but holds a DDS, so a second run passes over it and
    // does not count it.
    for (const std::string& file : files)
        converted += ConvertNormalMapFile(file.c_str(), true) ? 1 : 0;
    return converted;
}

void LinkNormalMapCommands() {}

} // namespace Zint
