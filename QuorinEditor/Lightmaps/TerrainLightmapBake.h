// The terrain's lightmap: sunlight with its shadows over the terrain's lumel map, optionally with the
// terrain's surface colour (the blend of each face's two material layers) in RGB and the light in
// alpha, written into the game folder under the name of the World's terrain lightmap description.
#pragma once

#include <string>

namespace Zint {

class LightmapDesc;
class TaskProgress;
class World;

// Bakes and writes the lightmap of the description into the folder (joined with one separator);
// `name` is the written file's name relative to the folder ("" when nothing usable was written). A
// stop before the file is written keeps the previous file; a stop in the surface-colour pass ends
// that pass only, and the lighting and the file follow.
void GenerateTerrainLightmap(World& world, const std::string& folder, std::string& name, LightmapDesc& desc,
                             TaskProgress& progress);

// The command: nothing without a valid terrain. The sun's settings for the bake (white sunlight with
// its shadows when the light goes into alpha, no indirect light) are given back afterwards; a written
// file becomes the terrain's lightmap texture ("game:" and its name) at once. True when one was written.
bool GenerateTerrainLightmapCommand(World& world);

} // namespace Zint
