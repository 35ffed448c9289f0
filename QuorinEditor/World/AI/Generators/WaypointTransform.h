// The waypoint transform's geometry: links that cross seen from above.
#pragma once

#include "math/Vector3.h"

namespace Zint {

// Segment 1 from (ax, az) along (dx1, dz1), segment 2 from (cx, cz) along (dx2, dz2): true when they
// cross with both parameters strictly between 0.01 and 0.99.
bool IntersectSegments2D(float ax, float az, float dx1, float dz1, float cx, float cz, float dx2, float dz2,
                         float* s, float* u);
// A-B crosses K-L seen from above, the two heights at the crossing within 10; point on A-B.
bool SegmentsCrossXZ(const Vector3& a, const Vector3& b, const Vector3& k, const Vector3& l, Vector3& point);

} // namespace Zint
