// Polygon routines of the AI areas: ear clipping of a planar outline, vertex compaction and welding,
// and the outline sort that puts a triangle set's boundary first in walking order.
#pragma once

#include "World/AI/AIAreaObject.h"

#include <vector>

namespace Zint {

struct ContourPoint {
    float u = 0.0f, v = 0.0f;
};

// Half the signed shoelace sum; positive for a counter-clockwise contour.
float ContourArea(const std::vector<ContourPoint>& contour);
// The corner u, v, w of the remaining polygon (order[0..m-1]) is convex and holds no other point.
bool IsEar(const std::vector<ContourPoint>& contour, int u, int v, int w, int m, const std::vector<int>& order);
// Ear clipping; appends three points per triangle. False on fewer than 3 points or when no ear is found.
bool TriangulateContour(const std::vector<ContourPoint>& contour, std::vector<ContourPoint>& result);
// Projects onto the plane without coordinate `axis`, ear-clips, and fills welded vertices and triangles
// (normals not computed). The dropped coordinate of every vertex is the first point's.
bool TriangulatePlanarPolygon(int axis, int count, const Vector3* points, std::vector<Vector3>& vertices,
                              std::vector<AIAreaTriangle>& triangles);
// Keeps the vertices the triangles use, in order of first use.
void CompactVertices(std::vector<Vector3>& vertices, std::vector<AIAreaTriangle>& triangles);
// Merges vertices closer than the tolerance on every axis.
void WeldVertices(std::vector<Vector3>& vertices, std::vector<AIAreaTriangle>& triangles, float tolerance);

// An optional start edge for the outline walk.
struct OutlineStartEdge {
    Vector3 first, second;
};
// Outline edges first in walking order; points and triangles renumbered. The number of outline edges,
// or 0 (nothing changed) when no single outline can be walked or there are more than 65536 points.
int SortOutline(std::vector<AreaPoint>& points, std::vector<AIAreaTriangle>& triangles,
                const OutlineStartEdge* start);

} // namespace Zint
