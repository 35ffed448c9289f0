// Where a level's lightmaps live and how their files are named and put back into view: the lightmap
// folder, the extension tests of lightmap files, and the reload of a description's textures.
#pragma once

#include "World/Databases/WorldTools.h"

#include <string>
#include <string_view>

namespace Zint {

class LightmapDesc;
class World;

// The editor's base folder, "Lightmaps\", the level's name and "\".
std::string GetLightmapFolder(const World& world);

// The base of the file names of a description under the lightmap folder: its name, with every
// character a file name cannot hold (separators, ':', '*', '?', '"', '<', '>', '|', control
// characters) replaced by '_'.
std::string LightmapFileBase(const LightmapDesc& desc);
// The folder and a name joined by one separator: a folder that ends in '\\' or '/' keeps it, any
// other gets a '\\'; an empty folder gives the name alone.
std::string JoinLightmapFolder(std::string_view folder, std::string_view name);

// The extension of the file-name part of a path (after its last separator, either kind): the text
// after the last dot there, empty without one. A dot in a folder's name does not count.
std::string_view LightmapFileExtension(std::string_view path);
// True when the extension is `ext` without regard to case.
bool HasLightmapExtension(std::string_view path, std::string_view ext);
// The path with the extension of its file-name part replaced (appended when it has none).
std::string ReplaceLightmapExtension(std::string_view path, std::string_view ext);

// True when the path with ".tga" in place of its extension opens for reading.
bool LightmapTgaExists(std::string_view path);

// The textures of a level's descriptions from its lightmap folder, as a level is opened: each
// description without a lightmap texture loads its file (".dds", ".bmp", else ".tga" after its file
// base), and one with a direction map its "_bump" file too. Returns the number of lightmaps loaded.
int LoadLevelLightmaps(World& world, const TextureLoader& loader = {});

// When the description holds a texture whose name is the path (without regard to case), it reloads
// itself from its file; otherwise the old texture goes and the path is loaded into the description
// (nothing when it does not load).
void ReloadLightmapTexture(LightmapDesc& desc, const std::string& path, const TextureLoader& loader = {});
void ReloadDirectionMapTexture(LightmapDesc& desc, const std::string& path, const TextureLoader& loader = {});

} // namespace Zint
