// The sample game's textures besides the models' own: the sky box faces, the terrain's layers, the
// ambient occlusion pattern, the colour table and the plain mask the terrain shader binds.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Zint {

// The names the sample level and the shaders use for them.
inline constexpr const char* kSampleSkyTop = "textures:sky_top.bmp";
inline constexpr const char* kSampleSkyFrontBack = "textures:sky_fb.bmp";
inline constexpr const char* kSampleSkyLeftRight = "textures:sky_lr.bmp";
inline constexpr const char* kSampleColourTable = "textures:lut_warm.dds";
// Terrain layers, by the name the terrain stores (in g_terraintexdir, "textures:Terrain\").
inline constexpr const char* kSampleGrassLayer = "grass.bmp";
inline constexpr const char* kSampleRockLayer = "rock.bmp";
inline constexpr const char* kSampleSandLayer = "sand.bmp";

// The files in archive form: entry name ("Textures\\sky_top.bmp", ...) and bytes.
std::vector<std::pair<const char*, std::string>> SampleTextureFiles();

} // namespace Zint
