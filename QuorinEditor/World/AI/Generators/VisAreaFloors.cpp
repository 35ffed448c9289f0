// AI areas made of the floors of visibility areas.
#include "World/AI/Generators/VisAreaFloors.h"

#include "World/Visibility/VisAreaObject.h"
#include "World/World.h"

#include <algorithm>

namespace Zint {

namespace {

// Nothing of the area lies straight below the vertex or the four points around it.
bool IsFloorVertex(VisAreaObject& area, const Vector3& v)
{
    // The rays start 1 below the vertex, so a level floor through it lies above them and is not
    // hit. For a vertex at (10, 5, 10) they leave from (10, 4, 10), (11, 4, 11), (9, 4, 9), (9, 4,
    // 11) and (11, 4, 9); one hit is enough to reject it.
    const Vector3 down(0.0f, -1.0f, 0.0f);
    const Vector3 offsets[5] = {{0, -1, 0}, {1, -1, 1}, {-1, -1, -1}, {-1, -1, 1}, {1, -1, -1}};
    for (const Vector3& o : offsets)
        if (area.HitTestRay(v + o, down))
            return false;
    return true;
}

} // namespace

void ExtractVisAreaFloor(VisAreaObject* visArea, AreaFloor& out)
{
    // Cleared ahead of the null test, so a null area yields an empty floor and not the caller's
    // former contents.
    out.vertices.clear();
    out.triangles.clear();
    if (!visArea)
        return;
    std::vector<Vector3> vertices;
    std::vector<AreaTriangleIndices> triangles;
    visArea->GetTriangles(vertices, triangles);
    for (const Vector3& v : vertices)
        if (IsFloorVertex(*visArea, v))
            out.vertices.push_back(v);
    // Of equal vertices the last stays.
    std::vector<Vector3> unique;
    // Each vertex is compared with those after it: A, B, A becomes B, A.
    for (size_t i = 0; i < out.vertices.size(); ++i)
        if (std::find(out.vertices.begin() + std::ptrdiff_t(i) + 1, out.vertices.end(), out.vertices[i]) == out.vertices.end())
            unique.push_back(out.vertices[i]);
    out.vertices = std::move(unique);
    // Finds a source vertex in the kept list by its position, so a triangle that used a dropped
    // duplicate lands on the surviving copy. False for an index out of range or a vertex that is
    // not floor; found is then no valid index.
    const auto indexOf = [&](uint32_t vertex, uint32_t& found) {
        if (vertex >= vertices.size())
            return false;
        const auto it = std::find(out.vertices.begin(), out.vertices.end(), vertices[vertex]);
        found = uint32_t(it - out.vertices.begin());
        return it != out.vertices.end();
    };
    for (const AreaTriangleIndices& t : triangles) {
        AIAreaTriangle tri;
        if (indexOf(t.index[0], tri.index[0]) && indexOf(t.index[1], tri.index[1]) && indexOf(t.index[2], tri.index[2])) {
            // The normal is computed from the new indices, so the vertex list has to be final by
            // now.
            tri.ComputeNormal(out.vertices.data());
            out.triangles.push_back(tri);
        }
    }
}

void AppendAreaFloor(AreaFloor& into, const AreaFloor& from)
{
    // Taken before the insert: with 10 vertices already there, index 2 of from becomes 12.
    const uint32_t n = uint32_t(into.vertices.size());
    into.vertices.insert(into.vertices.end(), from.vertices.begin(), from.vertices.end());
    for (AIAreaTriangle t : from.triangles) {
        for (uint32_t& i : t.index)
            i += n;
        into.triangles.push_back(t);
    }
}

std::unique_ptr<AIAreaObject> CreateAIAreaFromVisAreas(const std::vector<VisAreaObject*>& visAreas)
{
    auto area = std::make_unique<AIAreaObject>();
    AreaFloor all;
    for (VisAreaObject* visArea : visAreas) {
        AreaFloor floor;
        ExtractVisAreaFloor(visArea, floor);
        // Vertices are unique within one floor only; where two areas touch, both copies stay.
        AppendAreaFloor(all, floor);
    }
    area->SetGeometry(all.vertices.data(), int(all.vertices.size()), all.triangles.data(), int(all.triangles.size()));
    return area;
}

std::unique_ptr<AIAreaObject> CreateAIAreaFromSelected()
{
    World* world = g_WorldSg;
    if (!world)
        return nullptr;
    std::vector<VisAreaObject*> visAreas;
    ISelectionManager& selection = world->GetSelectionManager();
    if (selection.GetNumSelected() == 0)
        return nullptr;
    for (int i = 0; i < selection.GetNumSelected(); ++i) {
        auto* visArea = dynamic_cast<VisAreaObject*>(selection.GetSelected(i));
        // One object of another kind refuses the whole selection.
        if (!visArea || visArea->GetClassID() != OBJ_CLASSID_VISAREA)
            return nullptr;
        visAreas.push_back(visArea);
    }
    return CreateAIAreaFromVisAreas(visAreas);
}

bool PointInTriangle2D(float a1, float a2, float b1, float b2, float c1, float c2, float p1, float p2)
{
    // Each value is the cross product of an edge with the line from its start to the point. For
    // corners (0, 0), (4, 0), (0, 4) and point (1, 1) they are 8, 4 and 4, so it is inside; point
    // (3, 3) makes the first -8.
    const float e1 = (c1 - b1) * (p2 - b2) - (p1 - b1) * (c2 - b2);
    const float e2 = (a1 - c1) * (p2 - c2) - (a2 - c2) * (p1 - c1);
    const float e3 = (b1 - a1) * (p2 - a2) - (b2 - a2) * (p1 - a1);
    return e1 >= 0.0f && e2 >= 0.0f && e3 >= 0.0f;
}

} // namespace Zint
