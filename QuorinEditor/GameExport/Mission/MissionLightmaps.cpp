// Packing the brush lightmaps into the game's atlases: two lightmaps of one size share an atlas (the
// first in its green channel, the second in its alpha channel), each atlas written as a TGA and
// compressed to DXT5. New atlases are made under temporary names and take the place of the old ones
// only when all were made, so that a failed run leaves the game its lightmaps.
#include "GameExport/Mission/MissionLightmaps.h"
#include "GameExport/Mission/MissionExport.h"

#include "Kernel/Report.h"
#include "Lightmaps/LightmapCompress.h"
#include "Lightmaps/TgaFile.h"
#include "Platform/win32/DirScan.h"
#include "Platform/win32/FileTime.h"
#include "Platform/win32/HostFile.h"
#include "RenderSystem/Texture.h"
#include "World/Brushes/Brush.h"
#include "World/LightmapDesc.h"
#include "World/World.h"
#include "Platform/win32/SafeSave.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <vector>

namespace Zint {

namespace {

// Channel numbers count from 1, so the packer writes byte channel - 1 of each texel: 2 is green
// (byte 1) and 4 is alpha (byte 3). The same numbers are stored in m_PackingCode, and IsPacked
// tests against them, so all these uses must change together.
constexpr uint16_t kFirstChannel = 2, kSecondChannel = 4;
constexpr int kDxt5 = 4;
// The largest side of a lightmap the packer takes (the render system's largest texture).
constexpr uint32_t kMaxAtlasSide = 8192;

bool IsOcclusionMap(const LightmapDesc* d) { return d && d->m_Type == LIGHTMAP_OCCLUSION_MAP; }
bool IsLightBound(const LightmapDesc* d) { return d && d->m_Type == LIGHTMAP_SHADOW_MASK; }

// The type test comes first because it also rejects a null description before its fields are read.
// A mask area of exactly 0.98 is already left out, and so is a mask whose light link gives no
// object.
bool IsExportedShadowMask(const LightmapDesc* d)
{
    if (!IsLightBound(d) || d->m_MaskArea >= 0.98f)
        return false;
    ObjectClass* light = d->m_ShadowMaskLight.GetPtr();
    return light && light->IsLightmapped();
}

// Three digits are a minimum width, not a limit: page 7 gives "007.dds" and page 1000 gives
// "1000.dds". The packer uses the same numbering with ".pack.tga" and ".pack.dds" for its
// temporary files.
std::string PageName(int page, const char* suffix)
{
    char name[32];
    std::snprintf(name, sizeof name, "%03d%s", page, suffix);
    return name;
}

// The page decides first: resetting a description changes only m_PackedPage, so m_PackingCode may
// still hold the channel of an earlier packing. The description must not be null.
bool IsPacked(const LightmapDesc* d)
{
    return d->m_PackedPage != LightmapDesc::kNotPacked && d->m_PackingCode >= kFirstChannel &&
           d->m_PackingCode <= kSecondChannel;
}

// -1, 0 or 1 as the first file was written before, with or after the second; 0 when either is missing.
int CompareWriteTimes(const std::string& a, const std::string& b)
{
    WIN32_FILE_ATTRIBUTE_DATA da{}, db{};
    // Reads the times without opening either file. CheckMissionLightmaps repacks only on a result
    // of 1, so the 0 for a missing file does not cause a repack by itself.
    if (!GetFileAttributesExA(a.c_str(), GetFileExInfoStandard, &da) ||
        !GetFileAttributesExA(b.c_str(), GetFileExInfoStandard, &db))
        return 0;
    return CompareFileTime(&da.ftLastWriteTime, &db.ftLastWriteTime);
}

// Halves both sides until the larger one would fall below 8. For 256 x 64 the levels are 256, 128,
// 64, 32, 16 and 8 on the long side, so the result is 6; an 8 x 8 image gets 1.
int MipLevels(uint32_t width, uint32_t height)
{
    int levels = 1;
    width /= 2;
    height /= 2;
    while (width >= 8 || height >= 8) {
        ++levels;
        width /= 2;
        height /= 2;
    }
    return levels;
}

// The ".dds" files of the folder (names only).
std::vector<std::string> DdsFiles(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA data{};
    HANDLE find = FindFirstFileA((folder + "\\*.dds").c_str(), &data);
    // An empty folder also ends here, as the search fails when nothing matches; the caller then
    // simply gets no names.
    if (find == INVALID_HANDLE_VALUE)
        return names;
    // The first search call has already filled in an entry, so it must be handled before the next
    // one is asked for.
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.emplace_back(data.cFileName);
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return names;
}

// Removes every ".dds" file of the folder that is not among the kept names.
void RemoveStaleAtlases(const std::string& folder, const std::set<std::string>& keep)
{
    // The names are collected before the first deletion, so the search is not running while the
    // folder changes. Temporary ".pack.dds" files left by an earlier run match the pattern too and
    // go with the rest. A file that cannot be deleted only gives a warning.
    for (const std::string& name : DdsFiles(folder)) {
        if (keep.count(name))
            continue;
        const std::string path = folder + "\\" + name;
        if (!HostRemove(path.c_str()))
            LogPrint("WARNING: Failed to delete file <%s>..", path.c_str());
    }
}

// One output page; its index in the packer's vector is its page number. used is 1 or 2, the
// channels taken so far, and texels holds width * height * 4 bytes until the page's TGA has been
// written.
struct Atlas {
    uint32_t width = 0, height = 0;
    int used = 0;
    std::vector<uint8_t> texels;   // red, green, blue, alpha
};

// A planned position, kept apart from the description so that a failed run does not record pages
// that were never made. The description belongs to the World.
struct Placement {
    LightmapDesc* desc;
    int page;
    uint16_t channel;
};

bool MakeFolder(const std::string& folder)
{
    return HostIsDirectory(folder.c_str()) || (HostMakeDir(folder.c_str()) && HostIsDirectory(folder.c_str()));
}

} // namespace

// Counts uses, not descriptions: a shadow mask listed by three lightmapped brushes gets 3.
// Descriptions without a texture get no entry, so the packer can treat a missing entry as unused.
LightmapUse CountExportedLightmaps(World& world)
{
    LightmapUse use;
    world.ForEachInList(OBJ_CLASSID_BRUSH, [&](ObjectClass* o) {
        WorldBrush* brush = AsBrush(o);
        if (!brush || !brush->IsLightmapped())
            return;
        const LightmapDesc* own = IsOcclusionMap(brush->GetCurrentLightmap()) ? brush->GetCurrentLightmap() : nullptr;
        // Runs only when the current lightmap is no occlusion map, and stops at the first one
        // found. If that one has no texture, no other is tried.
        for (int i = 0; !own && i < brush->GetNumLightmaps(); ++i)
            if (IsOcclusionMap(brush->GetLightmap(i)))
                own = brush->GetLightmap(i);
        if (own && own->m_Lightmap)
            ++use[own];
        for (int i = 0; i < brush->GetNumLightmaps(); ++i)
            if (const LightmapDesc* d = brush->GetLightmap(i); IsExportedShadowMask(d) && d->m_Lightmap)
                ++use[d];
    });
    return use;
}

// One word per description in World order, page in the upper 16 bits and channel in the lower:
// page 3, channel 4 gives 0x00030004. Two results can be compared directly as long as the World's
// lightmap list stays the same.
std::vector<uint32_t> LightmapPackingState(const World& world)
{
    std::vector<uint32_t> state;
    for (int i = 0; i < world.GetNumLightmaps(); ++i)
        state.push_back(uint32_t(world.GetLightmap(i)->m_PackedPage) << 16 | world.GetLightmap(i)->m_PackingCode);
    return state;
}

std::string LightmapAtlasPath(const World& world, int page)
{
    return MissionLightmapFolder(world) + "\\" + PageName(page, ".dds");
}

bool PackLightmaps(World& world)
{
    const char* mission = world.GetMissionName();
    if (!mission || !*mission) {
        LogPrint("WARNING: Mission name not defined..");
        return false;
    }
    // The name becomes one part of a path, so a separator or a dot name would lead the atlases out
    // of their own folder.
    if (std::strpbrk(mission, "/\\") || !std::strcmp(mission, ".") || !std::strcmp(mission, "..")) {
        LogPrint("WARNING: Mission name <%s> is not a folder name", mission);
        return false;
    }
    const std::string folder = MissionLightmapFolder(world);
    // The mission folder has to come first, because the lightmap folder lies inside it.
    if (!MakeFolder(MissionFolder(world)) || !MakeFolder(folder)) {
        LogPrint("WARNING: Failed to create lightmaps directory <%s>..", folder.c_str());
        return false;
    }

    const LightmapUse use = CountExportedLightmaps(world);
    std::vector<Atlas> atlases;
    std::vector<Placement> placements;
    // Walks the World's list rather than the unordered map, so the page numbers follow a stable
    // order. This pass only plans pages and allocates them; no pixel is read yet.
    for (int i = 0; i < world.GetNumLightmaps(); ++i) {
        LightmapDesc* desc = world.GetLightmap(i);
        const auto counted = use.find(desc);
        if (counted == use.end() || counted->second == 0 || !ZINT_CHECK_TEXT(desc->m_Lightmap, "m_Lightmaps[i]->Lightmap"))
            continue;
        const uint32_t w = desc->m_Lightmap->m_TextureWidth, h = desc->m_Lightmap->m_TextureHeight;
        if (w == 0 || h == 0 || w > kMaxAtlasSide || h > kMaxAtlasSide) {
            LogPrint("WARNING: Invalid lightmap dimensions <%s> .. ", desc->m_Lightmap->GetName());
            continue;
        }
        int page = -1;
        // Takes the first half-filled page of exactly the same size. With lightmaps of 256, 128
        // and 256 squared, the first opens page 0, the second opens page 1, and the third goes
        // into the alpha channel of page 0.
        for (size_t a = 0; a < atlases.size() && page < 0; ++a)
            if (atlases[a].used == 1 && atlases[a].width == w && atlases[a].height == h)
                page = int(a);
        if (page >= 0) {
            atlases[size_t(page)].used = 2;
            placements.push_back({desc, page, kSecondChannel});
            continue;
        }
        Atlas atlas;
        atlas.width = w;
        atlas.height = h;
        atlas.used = 1;
        try {
            // Zero filling matters: red and blue are never written, and alpha stays 0 when no
            // second lightmap joins the page. A page of the largest size takes 256 MiB, hence the
            // handled allocation failure; at this point no atlas file has been touched.
            atlas.texels.assign(size_t(w) * h * 4, 0);
        } catch (const std::bad_alloc&) {
            LogPrint("WARNING: Failed to allocate memory for lightmap <%d,%d>..", int(w), int(h));
            return false;
        }
        placements.push_back({desc, int(atlases.size()), kFirstChannel});
        atlases.push_back(std::move(atlas));
    }
    // Having nothing to pack counts as success: the old atlases are removed and every description
    // is marked unpacked.
    if (atlases.empty()) {
        RemoveStaleAtlases(folder, {});
        for (int i = 0; i < world.GetNumLightmaps(); ++i)
            world.GetLightmap(i)->m_PackedPage = LightmapDesc::kNotPacked;
        LogPrint("No lightmaps to pack..");
        return true;
    }
    LogPrint("Packing %d lightmaps..", int(atlases.size()));

    for (const Placement& p : placements) {
        Texture* texture = p.desc->m_Lightmap;
        Atlas& atlas = atlases[size_t(p.page)];
        auto* texture2d = texture->GetKind() == TEXTURE_2D ? dynamic_cast<Texture2D*>(texture) : nullptr;
        const uint32_t* pixels = texture2d ? texture2d->GetPixels() : nullptr;
        if (!pixels) {
            LogPrint("WARNING: Invalid texture type for lightmap <%s>..", texture->GetName());
            continue;
        }
        if (texture->m_TextureWidth != atlas.width || texture->m_TextureHeight != atlas.height) {
            LogPrint("WARNING: Invalid lightmap dimensions <%s> .. ", texture->GetName());
            continue;
        }
        const size_t count = size_t(atlas.width) * atlas.height;
        // Only the lowest byte of each source pixel is kept. For channel 4, texel 10 lands in byte
        // 10 * 4 + 3 = 43, leaving the green value of the first lightmap alone.
        for (size_t t = 0; t < count; ++t)
            atlas.texels[t * 4 + (p.channel - 1)] = uint8_t(pixels[t] & 0xFF);
    }

    bool ok = true;
    uint64_t total = 0;
    std::vector<std::string> made;
    for (size_t j = 0; j < atlases.size() && ok; ++j) {
        Atlas& atlas = atlases[j];
        const std::string tga = folder + "\\" + PageName(int(j), ".pack.tga");
        const std::string dds = folder + "\\" + PageName(int(j), ".pack.dds");
        const bool saved =
            SaveTgaFile(tga.c_str(), int(atlas.width), int(atlas.height), 32, [&](size_t first, size_t n, uint8_t* out) {
                // The writer asks for runs of texels, with first counted from the start of the
                // image. TGA stores blue before red, so those two bytes change places.
                for (size_t t = first; t < first + n; ++t, out += 4) {
                    const uint8_t* rgba = &atlas.texels[t * 4];
                    out[0] = rgba[2];
                    out[1] = rgba[1];
                    out[2] = rgba[0];
                    out[3] = rgba[3];
                }
            });
        // Swapping with an empty vector gives the memory back at once, which clear() need not do.
        // The texels are gone after this, whether or not the save worked.
        std::vector<uint8_t>().swap(atlas.texels);
        if (!saved) {
            LogPrint("WARNING: Failed to save lightmap <%s>%s..", tga.c_str(), SaveErrorSuffix().c_str());
            ok = false;
            break;
        }
        if (CompressTextureWithNvdxt(tga, dds, kDxt5, MipLevels(atlas.width, atlas.height), true, false)) {
            LogPrint("Packed %d of %d lightmaps..", int(j + 1), int(atlases.size()));
            // The loop stops at the first failure, so the index in this list is also the page
            // number; the renaming below relies on that.
            made.push_back(dds);
        } else {
            LogPrint("WARNING: Failed to compress lightmap <%s>..", tga.c_str());
            ok = false;
        }
        if (!HostRemove(tga.c_str()))
            LogPrint("WARNING: Failed to delete temp lightmap <%s>..", tga.c_str());
        if (ok) {
            // The length only feeds the total in the final message; a file that cannot be measured
            // does not fail the run.
            const int64_t size = HostFileLength(dds.c_str());
            if (size < 0)
                LogPrint("WARNING: Failed to open lightmap <%s>..", dds.c_str());
            else
                total += uint64_t(size);
        }
    }
    // Only a complete set replaces the old atlases.
    std::set<std::string> keep;
    for (size_t j = 0; ok && j < made.size(); ++j) {
        const std::string target = LightmapAtlasPath(world, int(j));
        if (!HostRename(made[j].c_str(), target.c_str())) {
            LogPrint("WARNING: Failed to save lightmap <%s>: %s..", target.c_str(), std::strerror(errno));
            ok = false;
        }
        keep.insert(PageName(int(j), ".dds"));
    }
    // After a complete run the renames have already moved these files away, so this matters for a
    // failed one, where finished temporary atlases would stay behind.
    for (const std::string& path : made)
        HostRemove(path.c_str());
    if (!ok)
        return false;
    // Runs only after every rename has worked. With three new pages, 000 to 002 are kept and a
    // 003.dds from an earlier, larger set is removed.
    RemoveStaleAtlases(folder, keep);

    // All pages are cleared before the new ones are set; otherwise a description that is no longer
    // used would keep a page number from the old set.
    for (int i = 0; i < world.GetNumLightmaps(); ++i)
        world.GetLightmap(i)->m_PackedPage = LightmapDesc::kNotPacked;
    for (const Placement& p : placements) {
        p.desc->m_PackedPage = uint16_t(p.page);
        p.desc->m_PackingCode = p.channel;
    }
    // A page with one channel used means an odd number of lightmaps of that size. It is reported
    // but is no error.
    bool allUsed = true;
    for (const Atlas& atlas : atlases)
        if (atlas.used == 1) {
            allUsed = false;
            LogPrint("Found %d unused channel(s) in lightmap of size (%d x %d) ..", 1, int(atlas.width),
                     int(atlas.height));
        }
    if (allUsed)
        LogPrint("All lightmap channels used..");
    LogPrint("Packing finished, lightmaps created on %d bytes..", int(total));
    return true;
}

// The tests run from cheap to costly and stop at the first reason to repack: the descriptions' own
// fields, then the existence of the atlas files, then the file times. When none applies, the files
// are left alone and the counts come from the stored pages.
LightmapPages CheckMissionLightmaps(World& world)
{
    if (world.GetNumLightmaps() == 0)
        return {};
    const LightmapUse use = CountExportedLightmaps(world);
    // Used before and after packing. It reads the descriptions afresh each time, so the same usage
    // map serves both calls, since packing changes pages and channels but not the counts.
    const auto survey = [&](bool& due) {
        LightmapPages pages;
        due = false;
        for (const auto& [desc, count] : use) {
            if (count == 0)
                continue;
            if (!IsPacked(desc)) {
                due = true;
                continue;
            }
            // The page count is the highest page plus one, so pages 0 and 4 give 5; the existence
            // test then looks for all five files.
            pages.pages = std::max<uint32_t>(pages.pages, uint32_t(desc->m_PackedPage) + 1);
            // Adds the number of uses, so one shadow mask used by three brushes adds 3.
            if (IsLightBound(desc))
                pages.lightBound += uint32_t(count);
        }
        return pages;
    };
    bool due = false;
    LightmapPages pages = survey(due);
    if (!due && pages.pages == 0)
        return {};
    for (uint32_t j = 0; !due && j < pages.pages; ++j)
        due = !HostFileExists(LightmapAtlasPath(world, int(j)).c_str());
    // The texture's name serves as the path of its image file. Equal times count as current; only
    // a strictly newer image causes a repack.
    for (auto it = use.begin(); !due && it != use.end(); ++it)
        due = it->second > 0 && it->first->m_Lightmap &&
              CompareWriteTimes(it->first->m_Lightmap->GetName(), LightmapAtlasPath(world, it->first->m_PackedPage)) > 0;
    if (!due)
        return pages;

    LogPrint("Lightmap params changed, repacking..");
    if (!PackLightmaps(world)) {
        for (int i = 0; i < world.GetNumLightmaps(); ++i)
            world.GetLightmap(i)->m_PackedPage = LightmapDesc::kNotPacked;
        return {};
    }
    // A successful packing can still leave a used description unpacked, for example one whose
    // texture has a zero side and was skipped. The second survey catches this, and no pages are
    // returned.
    pages = survey(due);
    if (due) {
        LogPrint("WARNING: Unknown error in lightmaps exporting..!");
        return {};
    }
    return pages;
}

} // namespace Zint
