/*
 * Builds the paths of a level's lightmap files, tests and swaps their extensions, and loads or
 * refreshes the textures that a description holds. The extension helpers share one search for the
 * dot, so they agree on what counts as an extension. LoadLevelLightmaps fills empty texture slots
 * and leaves filled ones alone, while the two reload functions take a given path and may replace
 * what the slot holds.
 */
#include "Lightmaps/LightmapFiles.h"

#include "Kernel/PathAlias.h"
#include "Platform/win32/AsciiCase.h"
#include "Platform/win32/HostFile.h"
#include "RenderSystem/Texture.h"
#include "World/LightmapDesc.h"
#include "World/World.h"

namespace Zint {

namespace {

size_t FileNameStart(std::string_view path)
{
    const size_t separator = path.find_last_of("\\/");
    return separator == std::string_view::npos ? 0 : separator + 1;
}

// The position of the extension's dot, or npos.
size_t ExtensionDot(std::string_view path)
{
    // In "maps.v2\wall" the last dot is at 4 but the file name starts at 8, so the dot belongs to
    // the folder and the result is npos.
    const size_t dot = path.rfind('.');
    return dot == std::string_view::npos || dot < FileNameStart(path) ? std::string_view::npos : dot;
}

void Reload(Texture*& slot, const std::string& path, const TextureLoader& loader)
{
    if (slot && Ascii::EqualsNoCase(slot->GetName(), path)) {
        slot->ReloadIfChanged();
        return;
    }
    // The slot gives up its old texture before it takes the new one, and is overwritten at once,
    // so it does not keep a pointer it has released.
    if (slot)
        slot->Release();
    slot = LoadTextureWith(loader, path.c_str());
}

} // namespace

std::string GetLightmapFolder(const World& world)
{
    const char* base = GetPathID("editor");
    const char* level = world.GetMissionName();
    return std::string(base ? base : "") + "Lightmaps\\" + (level ? level : "") + "\\";
}

std::string JoinLightmapFolder(std::string_view folder, std::string_view name)
{
    std::string out(folder);
    if (!out.empty() && out.back() != '\\' && out.back() != '/')
        out += '\\';
    return out.append(name);
}

std::string LightmapFileBase(const LightmapDesc& desc)
{
    std::string base = desc.GetName() ? desc.GetName() : "";
    // The cast matters where char is signed: a byte above 127 would be negative, count as below 32
    // and be replaced.
    for (char& c : base)
        if (static_cast<unsigned char>(c) < 32 || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos)
            c = '_';
    return base;
}

int LoadLevelLightmaps(World& world, const TextureLoader& loader)
{
    const std::string folder = GetLightmapFolder(world);
    int loaded = 0;
    for (int i = 0; i < world.GetNumLightmaps(); ++i) {
        LightmapDesc* desc = world.GetLightmap(i);
        if (!desc)
            continue;
        const std::string base = LightmapFileBase(*desc);
        // A texture already in the slot is kept and not counted. Direction maps are loaded under
        // their own condition and do not add to the result either.
        if (!desc->m_Lightmap && LoadLightmapTexture(desc, folder.c_str(), base.c_str(), loader))
            ++loaded;
        if (desc->m_DirectionMap && !desc->m_DirectionMapTexture)
            LoadDirectionMapTexture(desc, folder.c_str(), base.c_str(), loader);
    }
    return loaded;
}

std::string_view LightmapFileExtension(std::string_view path)
{
    const size_t dot = ExtensionDot(path);
    return dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
}

bool HasLightmapExtension(std::string_view path, std::string_view ext)
{
    // The npos test tells a missing extension from an empty one: for an empty `ext`, "wall."
    // matches and "wall" does not.
    return ExtensionDot(path) != std::string_view::npos && Ascii::EqualsNoCase(LightmapFileExtension(path), ext);
}

std::string ReplaceLightmapExtension(std::string_view path, std::string_view ext)
{
    const size_t dot = ExtensionDot(path);
    std::string out(dot == std::string_view::npos ? path : path.substr(0, dot));
    out += '.';
    out += ext;
    return out;
}

bool LightmapTgaExists(std::string_view path) { return HostFileExists(ReplaceLightmapExtension(path, "tga").c_str()); }

void ReloadLightmapTexture(LightmapDesc& desc, const std::string& path, const TextureLoader& loader)
{
    Reload(desc.m_Lightmap, path, loader);
}

void ReloadDirectionMapTexture(LightmapDesc& desc, const std::string& path, const TextureLoader& loader)
{
    Reload(desc.m_DirectionMapTexture, path, loader);
}

} // namespace Zint
