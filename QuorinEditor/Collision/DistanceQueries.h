#pragma once
// Squared distances between points, segments, lines, triangles and axis-aligned boxes.
// Boxes are given by centre and half extents in the frame of the query. A segment is p0 p1
// (points p0 + r (p1 - p0), r in [0, 1]); an edge is an origin and a direction.
//
// Two sets answer the same geometry: the plain queries and the ones that also return the
// parameters of the closest points (the "Params" forms). They differ in their segment-triangle
// parallel tolerance (absolute vs relative) and in the value of a piercing segment (the plain
// form evaluates the quadratic there, the Params form gives 0).

#include "math/Vector3.h"

namespace Zint {

// Largest f32: the answer of the point-triangle queries for a degenerate triangle.
constexpr float kDistDegenerate = 3.4028235e38f;

float SqrDistPointBox(const Vector3& point, const Vector3& centre, const Vector3& half);
// Infinite line origin + t direction (any length, may be 0); t of the closest line point when asked.
float SqrDistLineBox(const Vector3& centre, const Vector3& origin, const Vector3& direction, const Vector3& half,
                     float* t = nullptr);
float SqrDistSegmentBox(const Vector3& p0, const Vector3& p1, const Vector3& centre, const Vector3& half);

float SqrDistPointTriangle(const Vector3& point, const Vector3& v0, const Vector3& v1, const Vector3& v2);
float SqrDistSegmentSegment(const Vector3& a0, const Vector3& a1, const Vector3& b0, const Vector3& b1);
float SqrDistSegmentEdge(const Vector3& p0, const Vector3& p1, const Vector3& origin, const Vector3& direction);
float SqrDistSegmentTriangle(const Vector3& p0, const Vector3& p1, const Vector3& v0, const Vector3& v1,
                             const Vector3& v2);

// Triangle origin v0 with edges e0 = v1 - v0 and e1 = v2 - v0; closest point v0 + s e0 + t e1.
float SqrDistPointTriangleParams(const Vector3& point, const Vector3& v0, const Vector3& e0, const Vector3& e1,
                                 float* s = nullptr, float* t = nullptr);
// Segments oA + sA dA and oB + sB dB with sA, sB in [0, 1].
float SqrDistSegmentSegmentParams(const Vector3& oA, const Vector3& dA, const Vector3& oB, const Vector3& dB,
                                  float* sA = nullptr, float* sB = nullptr);
// r on the segment, (s, t) on the triangle.
float SqrDistSegmentTriangleParams(const Vector3& p0, const Vector3& p1, const Vector3& v0, const Vector3& e0,
                                   const Vector3& e1, float* r = nullptr, float* s = nullptr, float* t = nullptr);

inline Vector3 PointOnSegment(const Vector3& p0, const Vector3& p1, float t) { return p0 + (p1 - p0) * t; }

}  // namespace Zint
