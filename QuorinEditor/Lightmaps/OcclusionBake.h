// The lighter brush bakes behind "Generate Lightmaps..": occlusion maps (the ambient occlusion of each
// lumel) and shadow masks (for each brush and each "UseShadowMask" point light that reaches it, that
// light's visibility), with the command that runs them by the builder settings.
#pragma once

#include "Lightmaps/LightmapBake.h"

#include <string>
#include <vector>

namespace Zint {

class LightObject;
class TaskProgress;
class World;
class WorldBrush;

// The enabled "UseShadowMask" point lights whose entries touch the brush's box, in the order the
// quadtree gives them; a "LightAreaOnly" light only in the brush's visibility area.
std::vector<LightObject*> CollectShadowMaskLights(World& world, const WorldBrush& brush);

// The name of the shadow mask of a light on a brush: "<light>_<brush>_SM".
std::string ShadowMaskName(const LightObject& light, const WorldBrush& brush);

// Occlusion maps of the rows' descriptions, written to the "Occlusion" subfolder (to the lightmap
// itself with OcclReplace); fills the rows' lightmap paths. The builder number and count show in row 1.
void GenerateOcclusionMaps(World& world, TaskProgress& progress, LightmapBakeList& list, const std::string& folder,
                           int builderNumber, int builderCount);

// Shadow masks of the rows' brushes: stale masks removed, new ones described and every mask rendered,
// filtered and written, then shown.
void GenerateShadowMasks(World& world, LightmapBakeList& list, TaskProgress& progress, const std::string& folder,
                         int builderNumber, int builderCount, const TextureLoader& loader = {});

// "Generate Lightmaps..": the occlusion maps and then the shadow masks of the selected (with
// SelectedBuilder off, of all) bakeable brushes, as the builder settings ask. False when nothing was
// baked.
bool GenerateSelectedLightmapsCommand(World& world, const TextureLoader& loader = {});

} // namespace Zint
