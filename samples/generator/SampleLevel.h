// The sample level beside the sample game: a few layers, lightmap descriptions, views, the settings
// blocks every level carries, and a point light, a projector and an environment sample.
#pragma once

#include <functional>
#include <string>

namespace Zint {

class Terrain;
class World;

// The sample level's terrain: 24 x 24 quads of 25 units around the origin (-300 to 300 on X and Z),
// low hills, one material.
void AddSampleTerrain(Terrain& terrain);

// `beforeSave`, when given, runs on the finished World just before it is saved (false stops the write).
bool WriteSampleLevel(const std::string& path, std::string& error,
                      const std::function<bool(World&, std::string&)>& beforeSave = {});

} // namespace Zint
