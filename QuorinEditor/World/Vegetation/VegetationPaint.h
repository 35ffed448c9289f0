// Painting plant instances onto the terrain: one stamp scatters instances of a plant object over a
// round brush, filtered by the object's elevation and slope limits and a spacing test against its own
// instances, each set on the ground with a random size and heading. The paint tool and the script
// function "PaintVegetation" share it; their random numbers come from one generator with a seed.
#pragma once

#include "World/Vegetation/Vegetation.h"

#include <cstdint>
#include <vector>

namespace Zint {

class ITerrain;

inline constexpr int kVegetationRandomMax = 32767;

// The next value, 0 to kVegetationRandomMax.
int VegetationRandom();
// Seed 0 takes the clock.
void SeedVegetationRandom(uint32_t seed);
// Makes veg_paintseed reseed the generator on every set (0: from the clock again), or stops it.
void ListenToVegetationSeed(bool on);

// On: a stamp gathers the paint object's nearby instances once, tests the spacing against them and
// skips the ground ray of a try that the spacing test rejects wherever the ray can land. Off: each try
// casts its ray first and asks the quadtree (the plain order, kept to compare against). Both place alike.
inline bool g_VegetationPaintGathered = true;

// The larger half extent in x and z of the object's LOD 0 box; 0 without a model.
float GetPaintObjectRadius(const VegetationObject& object);

// One stamp of the brush at the centre; the created instances are appended to `out` when given.
// Returns how many were created.
int PaintVegetation(Vegetation& vegetation, ITerrain& terrain, VegetationObject* paintObject, const Vector3& centre,
                    float radius, float objectRadius, std::vector<Vegetation::Instance*>* out);
// One instance of the object set on the ground at the position with the scale; null when the ground
// is missed or the object has no model.
Vegetation::Instance* PaintVegetationInstance(Vegetation& vegetation, ITerrain& terrain, VegetationObject* paintObject,
                                              Vector3 position, float scale);
// Puts an instance back onto the ground at the position, keeping its scale and heading (with
// PlaneAlign it leans with the slope); nothing without a model or when the ground is missed.
void SnapInstanceToTerrain(ITerrain& terrain, Vegetation::Instance& instance, Vector3 position);

// The script function's stamp: one "Paint Vegetation" step; the created instances, none when the
// object has no model, the level no terrain or the record pool is full.
std::vector<Vegetation::Instance*> PaintVegetationFromScript(VegetationObject* object, const Vector3& position,
                                                             float radius);

} // namespace Zint
