// AI areas made of the floors of visibility areas, and the 2D point-in-triangle test of area geometry.
#pragma once

#include "World/AI/AIAreaObject.h"

#include "math/Vector3.h"

#include <memory>
#include <vector>

namespace Zint {

class VisAreaObject;

// The floor of a visibility area: its world vertices with nothing of the area under them, and the
// area's triangles over those vertices only.
struct AreaFloor {
    std::vector<Vector3> vertices;
    std::vector<AIAreaTriangle> triangles;
};

void ExtractVisAreaFloor(VisAreaObject* visArea, AreaFloor& out);
// Appends from's vertices and its triangles, their indices moved past into's vertices.
void AppendAreaFloor(AreaFloor& into, const AreaFloor& from);
// A new AI area of the areas' floors, not yet in the World.
std::unique_ptr<AIAreaObject> CreateAIAreaFromVisAreas(const std::vector<VisAreaObject*>& visAreas);
// The same over the selection when it holds visibility areas only (else null, also when empty).
std::unique_ptr<AIAreaObject> CreateAIAreaFromSelected();

// The point (p1, p2) lies in the triangle of counter-clockwise corners (a1, a2), (b1, b2), (c1, c2) or
// on its edges.
bool PointInTriangle2D(float a1, float a2, float b1, float b2, float c1, float c2, float p1, float p2);

} // namespace Zint
