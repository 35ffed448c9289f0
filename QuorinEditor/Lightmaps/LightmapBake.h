// The shared machinery of the brush and occlusion bakes: the bake list of the brushes that can be
// baked, the casters kept in the world quadtree for one brush's passes, and the command that runs a
// bake over the list and puts its textures into view.
#pragma once

#include "World/Databases/WorldTools.h"

#include <functional>
#include <string>
#include <vector>

namespace Zint {

class LightmapDesc;
class TaskProgress;
class World;
class WorldBrush;

// One row of a bake list: the description to bake, its brush, and the files the bake finally wrote
// for it (empty when none). The list owns the strings, never the description or the brush.
struct LightmapBakeEntry {
    LightmapDesc* description = nullptr;
    WorldBrush* brush = nullptr;
    std::string lightmapPath;
    std::string directionPath;
};
using LightmapBakeList = std::vector<LightmapBakeEntry>;

// False when the brush's layer has "Render Lightmaps" cleared or the brush has no model. A one-mesh
// model needs a second texture coordinate set; a model of several meshes is refused. Each refusal
// prints its warning.
bool IsBrushLightmappable(const WorldBrush& brush);

// The brushes that cast, in the modes asked: "Cast Lightmap", and in shadow-mask mode also not "No
// ShadowMask" (the brush record has no flag of its own for occlusion casters: there "Cast Lightmap"
// decides alone).
bool IsLightmapCaster(const WorldBrush& brush, bool occlusionMode, bool shadowMaskMode);

// Takes out of the world quadtree the brushes that cannot shadow the target for its passes: those that
// do not cast (the target itself stays in a plain lightmap bake) and, with OptVisArea, casters the
// target's visibility area cannot see. The list receives them; RestoreExcludedBrushes puts them back.
void ExcludeNonCastingBrushes(World& world, std::vector<WorldBrush*>& excluded, const WorldBrush& target,
                              bool occlusionMode, bool shadowMaskMode);
void RestoreExcludedBrushes(World& world, std::vector<WorldBrush*>& excluded);

// The rows of every (or every selected) brush with "Render Lightmaps", a current description and a
// model that can be baked, in the order of the World's brush list.
LightmapBakeList CollectBakeList(World& world, bool selectedOnly);

// Unbinds the textures of the render server's 8 stages, as every bake does before it starts.
void UnbindTextureStages();
// Runs a bake with a fresh texture pixel-cache list (the textures that keep their pixels on the CPU
// during the bake are freed after it) and the vegetation nodes refreshed.
void RunWithPixelCache(World& world, const std::function<void()>& bake);

// Bakes the lightmaps (or occlusion maps) of every (or every selected) bakeable brush: nothing without
// rows; otherwise the textures are unbound, the bake runs under a progress window, and the rows'
// written files are reloaded into their descriptions. False when nothing was baked (no rows).
bool GenerateLightmapsCommand(World& world, bool selectedOnly, bool occlusion, const TextureLoader& loader = {});

} // namespace Zint
