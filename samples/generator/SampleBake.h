// The sample level's baked light: its brushes' occlusion maps, shadow masks and lightmaps and its
// terrain's lightmap, baked headless with a fixed seed and small bake settings that the level keeps.
#pragma once

#include <string>

namespace Zint {

class World;

// The seed the sample's bakes run with (l_bakeseed).
inline constexpr int kSampleBakeSeed = 1;
// The file of the sample terrain's lightmap in the game folder.
inline constexpr const char* kSampleTerrainLightmap = "SampleTerrain";

// Runs "Generate Lightmaps.." (F9) over every brush, then the full brush bake, into the editor
// folder's "Lightmaps/Sample/", and the terrain's lightmap into the game folder; the level's
// settings blocks are given the bake settings and the terrain's lightmap with its mapping, so that a
// level saved from the World afterwards opens with them.
bool BakeSampleLevel(World& world, const std::string& editorFolder, const std::string& gameFolder, std::string& error);

} // namespace Zint
