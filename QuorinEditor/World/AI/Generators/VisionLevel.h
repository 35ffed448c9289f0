// How well an AI sees a spot: the grass vision map of an AI area (the share of sight lines from a
// standing head that no plant blocks) and the ray helpers it and the other generators share: the
// vertical ground probe and the ray test against one placed model's collision meshes. The waypoints'
// vision levels and the console command generate_vision_box_code live beside them.
#pragma once

#include "math/Box3.h"
#include "math/Matrix.h"
#include "math/Vector3.h"

#include <cstdint>

namespace Zint {

class ZmfModelContext;

// The sizes of a grass vision map the generation accepts: an N by N map with N from 1 to this.
constexpr int kMaxVisionMapSize = 4096;
// Sight lines per pixel come from a table of this many directions; more give a clear map.
constexpr int kVisionRayCount = 256;
// Plants one pixel's query keeps.
constexpr int kVisionInstanceCapacity = 4096;

struct ModelRayHit {
    float distance = 0.0f;   // along the direction, in its units
    int mesh = -1;           // the collision mesh of the hit, in set order
};

// The terrain straight below (from 1000 above, as far as the view's pick ray reaches): true and the
// point becomes the hit, else the point is unchanged.
bool ProbeGround(Vector3& point);

// A ray against the collision meshes of one placed model (set 1 of two or more, else set 0); meshes
// with alpha-tested materials pass the ray through transparent texels. Without nearest the first hit
// nearer than best ends the test. option: culling of back faces when not 0.
bool ModelRayTest(ZmfModelContext* instance, const Matrix& world, const Vector3& origin, const Vector3& direction,
                  float length, float best, ModelRayHit* out, bool nearest, uint8_t option);

// The clear share (0 to 1) of the sight lines from head height above the ground point.
float TraceVegetationVisibility(const Vector3& ground, int sightLines, float headHeight);

// For measurements: every sight line is tested against every grass-layer plant of the vegetation, one by
// one, without the plant query or the box test (the same result, by brute force).
void SetVisionScanAllPlants(bool on);

// Fills the size by size map over the box (column i along x, row j along z, at index j * size + i)
// under a progress window, then smooths it passes times. False when the user stopped it (pixels not
// reached keep their former values) or the size is outside 1..kMaxVisionMapSize (with a warning, and
// the map untouched).
bool GenerateVisionLevel(const Box3& box, float* map, int size, int sightLines, float headHeight, int passes);

// The smoothing of the map: every inner pixel becomes (its eight neighbours + 4 x itself) / 12.
void BlurVisionMap(float* map, int size, int passes);

} // namespace Zint
