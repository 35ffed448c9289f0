// The lightmaps of the mission export: which descriptions the exported brushes use, whether the
// packed atlases are current, and the packing itself (PackLightmaps in MissionExport.h).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Zint {

class LightmapDesc;
class World;

// How many exported lightmaps of brushes use each description: a lightmapped brush counts its own
// lightmap (the current one when it is an occlusion map, else its first occlusion map) and every
// shadow mask of a lightmapped light that covers less than 0.98 of it.
using LightmapUse = std::unordered_map<const LightmapDesc*, int>;
LightmapUse CountExportedLightmaps(World& world);

// What LTPS records: the number of atlas files and the number of light-bound lightmaps in them.
struct LightmapPages {
    uint32_t pages = 0;
    uint32_t lightBound = 0;
};

// The atlas file of a number in the mission's lightmap folder (a tool-side name).
std::string LightmapAtlasPath(const World& world, int page);

// Where the packer put each description of the World (page and channel), to tell whether a run
// changed what the level file keeps.
std::vector<uint32_t> LightmapPackingState(const World& world);

// The check before LTPS: repacks when a used description is not packed, an atlas is missing, or a
// lightmap's image is newer than its atlas. A failed packing leaves every description unpacked and
// gives no pages (the mission then has no LTPS, and the next export packs again).
LightmapPages CheckMissionLightmaps(World& world);

} // namespace Zint
