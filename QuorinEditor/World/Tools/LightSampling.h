// How well lit the level is, for the AI generators: the light value at one point, and the outdoor light
// map sampled over the terrain area (kept in the World as the outdoor vision map).
#pragma once

#include "math/Vector3.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zint {

class World;

// A visibility area that tunes its light values implements this beside its object (offset, scale,
// exponent: a sum s becomes min(1, (max(0, s - offset) * scale) ^ exponent)). Without it (0, 1, 1).
class ILightTuning {
public:
    virtual void GetLightTuning(float out[3]) const = 0;

protected:
    ~ILightTuning() = default;
};

// A tuning triple applied to a raw light sum.
float ApplyLightTuning(float sum, const float tuning[3]);

// The line from start to end is open: fewer than 5 of 10 shadow casts stop short of the end. Brushes
// that cast sun shadows, hidden ones and vegetation block it.
bool TestLineOfSight(World& world, const Vector3& start, const Vector3& end);

// The light value in [0, 1] at the point (1 fully lit): the sun outdoors, the area's ambient and its
// lights inside a visibility area.
float ComputeLightingAt(World& world, const Vector3& point);

// The largest side ComputeLightMap accepts.
inline constexpr int kMaxLightMapSide = 8192;

// The outdoor light map of side n over the terrain's box: n rows along X from the box's minimum, n cells
// along Z in each, one byte each, (1 - light) * 255 (0 fully lit). The rectangle (min x y z, max x y z)
// is written when asked. Empty when there is no terrain, the side is not in 1..kMaxLightMapSide, or the
// user stopped the computation in its progress window. Lights deleted meanwhile no longer count.
std::vector<uint8_t> ComputeLightMap(World& world, int side, float rect[6] = nullptr);

// Computes the map of side g_outdoor_vision_map_size and keeps it as the World's outdoor vision map
// with its rectangle. False, with the old map kept, when no map was made.
bool ComputeVisionMap(World& world);

} // namespace Zint
