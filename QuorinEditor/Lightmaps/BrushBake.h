// The full brush bake: for every row of a bake list the direct light, the indirect light gathered
// from a photon map (global, per brush, or loaded) and, for bumped descriptions, the direction map;
// the passes combined, filtered and written as the description's files.
#pragma once

#include "Lightmaps/LightmapBake.h"

#include <string>

namespace Zint {

class TaskProgress;
class World;

// Fills the rows' lightmap and direction paths with the files written. A description whose bake is
// stopped or fails keeps the files of its previous bake (its paths stay empty); the photon map is
// still saved to SavePhotonmap after a stop.
void GenerateBrushLightmaps(World& world, TaskProgress& progress, LightmapBakeList& list, const std::string& folder);

} // namespace Zint
