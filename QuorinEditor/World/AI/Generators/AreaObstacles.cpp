/*
 * Gathers what stands in the way inside an AI area and answers whether a point there can be used.
 * Build comes first: it collects brushes, plants and border edges as lists, and from them works
 * out the free surface that is left. The point tests and the random point search then read those
 * lists and the stored area. The free functions in the second half do the geometry against an
 * area, mainly with vertical rays, and treat a path area as a line with a width instead of a
 * surface.
 */
#include "World/AI/Generators/AreaObstacles.h"

#include "World/AI/AIAreaObject.h"
#include "World/AI/Generators/AIGenerationManager.h"
#include "World/AI/Generators/GeneratorRandom.h"
#include "World/AI/Generators/WaypointPlacement.h"
#include "World/AI/WayPointObject.h"
#include "World/Brushes/Brush.h"
#include "World/World.h"

#include "Kernel/Report.h"
#include "MeshSystem/ZmfModelContext.h"
#include "Visibility/QuadTree.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Zint {

namespace {

constexpr float kPi = 3.1415927f;
const Vector3 kUp(0.0f, 1.0f, 0.0f);
constexpr uint32_t kBrushMask = 1;
constexpr unsigned kBrushChannel = 0;
constexpr int kMaxCoverCells = 1024;

Box3 WorldBox(const ObjectClass& object)
{
    Box3 box;
    object.GetAABB(&box);
    return box;
}

// An object without a matrix gets a shared static identity, so the returned reference stays valid
// after the call.
const Matrix& WorldMatrixOf(const ObjectClass& object)
{
    static const Matrix identity;
    const Matrix* m = object.GetWorldMatrix();
    return m ? *m : identity;
}

// The generator's tests reach as far as their lengths (the area's own RayCast takes none).
bool AreaRay(AIAreaObject* area, const Vector3& from, const Vector3& direction, float length, Vector3* hit = nullptr)
{
    return area->RayCastWithin(from, direction, length, hit, nullptr);
}

} // namespace

// ---- the set ----

void AreaObstacles::Build(AIAreaObject* area, const SmartGenerationOptions& options)
{
    // Nothing here empties the lists, so a second call on the same object would add to the first
    // set. Path areas are turned away before m_Area is set, as they have no surface to fill.
    ZINT_ASSERT_TEXT(g_WorldSg != nullptr, "world != NULL");
    if (!ZINT_CHECK_TEXT(area != nullptr, "area != NULL") || !g_WorldSg)
        return;
    if (area->GetAreaFlags() & AIAREA_PATH)
        return;
    m_Area = area;
    // The room test of the points asks the manager's brush tables.
    if (AIGenerationManager* manager = GetAIGenerationManager())
        manager->EnsureBrushesUpdated();
    Box3 box = WorldBox(*area);
    // The box starts above the area's lowest point, which keeps out things lying at floor level. A
    // flat area at height 10 is searched from 12 to 30, and outdoors from -188 to 230.
    box.min.y += 2.0f;
    box.max.y += 20.0f;
    if (options.Outdoor) {
        box.min.y -= 200.0f;
        box.max.y += 200.0f;
    }
    if (options.IncludeBrush)
        AddBrushSides(box);
    if (options.IncludeVegetation)
        AddPlants(box);
    if (area->m_IncludeBorder)
        AddBorderEdges();
    // Both this flag and the gathered brushes and plants must be in place before the total is
    // computed, since the total subtracts them.
    m_Outdoor = options.Outdoor;
    ComputeTotalArea();
}

void AreaObstacles::AddBrushSides(const Box3& box)
{
    World& world = *g_WorldSg;
    if (!world.HasQuadTree())
        return;
    std::vector<QuadTreeData*> found(kObstacleBrushQueryCapacity);
    const int n = world.GetQuadTree().QueryBoxByMask(box, found.data(), kObstacleBrushQueryCapacity, kBrushChannel,
                                                     kBrushMask);
    for (int i = 0; i < n; ++i) {
        auto* object = static_cast<ObjectClass*>(found[size_t(i)]->m_Owner);
        if (!ZINT_CHECK_TEXT(object && object->GetClassID() == OBJ_CLASSID_BRUSH,
                             "object->GetClassID() == OBJ_CLASSID_BRUSH"))
            continue;
        WorldBrush* brush = AsBrush(object);
        if (!brush || !IsBrushObstacle(brush))
            continue;
        const Box3 bounds = WorldBox(*brush);
        // Brushes no more than 3 units high in the World are not counted as obstacles.
        if (!(std::fabs(bounds.min.y - bounds.max.y) > 3.0f))
            continue;
        // Kept before the model is looked at: a brush without a model gives no sides and no cover,
        // but IsPointFree still tests points against it.
        m_Brushes.push_back(brush);
        const ZmfModelContext* model = brush->GetModelContext();
        if (!model)
            continue;
        const Vector3 lo = model->GetBoxMin(), hi = model->GetBoxMax();
        const Matrix& m = WorldMatrixOf(*brush);
        const float y = (lo.y + hi.y) / 2.0f;
        // Corners of the model's box at half its height, going round so that each one and the next
        // span a side. Side 0 runs along the low x face and gets the negative x axis as its
        // normal, side 1 the high z face with the positive z axis, and so on; the order of the
        // normals must match this one.
        const Vector3 c[4] = {m.TransformPoint({lo.x, y, lo.z}), m.TransformPoint({lo.x, y, hi.z}),
                              m.TransformPoint({hi.x, y, hi.z}), m.TransformPoint({hi.x, y, lo.z})};
        // The sides' normals along the matrix's rows, of unit length so that a scaled brush repels as an
        // unscaled one does.
        Vector3 across = m.GetRow(0), along = m.GetRow(2);
        across.NormalizeSafe();
        along.NormalizeSafe();
        const Vector3 normals[4] = {across * -1.0f, along, across, along * -1.0f};
        // The mask wraps the last corner back to the first: side 3 joins corner 3 to corner 0.
        for (int s = 0; s < 4; ++s)
            m_Segments.push_back({c[s], c[(s + 1) & 3], normals[s]});
    }
}

void AreaObstacles::AddPlants(const Box3& box)
{
    // A World whose vegetation is of another type simply contributes no plants.
    auto* vegetation = dynamic_cast<Vegetation*>(&g_WorldSg->GetVegetation());
    if (!vegetation)
        return;
    std::vector<Vegetation::Instance*> found(kObstaclePlantQueryCapacity);
    const int n = vegetation->FindInstancesInBox(box, found.data(), kObstaclePlantQueryCapacity, VEG_PHYS_COLLIDE);
    for (int i = 0; i < n; ++i) {
        Vegetation::Instance* plant = found[size_t(i)];
        if (!plant || !plant->IntersectsBox(box))
            continue;
        // The plant itself serves the box test in IsPointFree. Its foot is added separately, and
        // only when it projects onto the area, because the foot points count in the free surface.
        m_Plants.push_back(plant);
        Vector3 foot, onArea;
        plant->GetFootprint(&foot);
        if (ProjectOntoArea(m_Area, foot.x, foot.y, foot.z, onArea))
            m_PlantPoints.push_back(onArea);
    }
    const auto same = [](const Vector3& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
    m_PlantPoints.erase(std::unique(m_PlantPoints.begin(), m_PlantPoints.end(), same), m_PlantPoints.end());
}

void AreaObstacles::AddBorderEdges()
{
    const Matrix& m = WorldMatrixOf(*m_Area);
    const std::vector<AreaPoint>& points = m_Area->Points();
    for (const AIAreaTriangle& tri : m_Area->Triangles()) {
        // A triangle that refers to a point outside the list is passed over instead of being read.
        if (tri.index[0] >= points.size() || tri.index[1] >= points.size() || tri.index[2] >= points.size())
            continue;
        const Vector3 t[3] = {m.TransformPoint(points[tri.index[0]].position),
                              m.TransformPoint(points[tri.index[1]].position),
                              m.TransformPoint(points[tri.index[2]].position)};
        Vector3 n = (t[2] - t[0]).Cross(t[1] - t[0]);
        n.Normalize();
        // Compares the cosine of the slope, with either winding. A triangle at 60 degrees gives
        // 0.5 and is kept; one at 70 degrees gives about 0.34 and is skipped as too steep.
        if (std::fabs(n.Dot(kUp)) < 0.4f)
            continue;
        for (int j = 0; j < 3; ++j) {
            const Vector3& a = t[j];
            const Vector3& b = t[(j + 1) % 3];
            if (!IsAreaBorderEdge(a, b))
                continue;
            // On a flat triangle this points inwards, whichever way it is wound. For (0,0,0),
            // (1,0,0), (0,0,1) the normal is (0,1,0), and the first edge gives (0,0,1), towards
            // the third corner.
            Vector3 side = (b - a).Cross(n);
            if (side.y < 0.0f)
                side = side * -1.0f;
            side.Normalize();
            m_Segments.push_back({a, b, side});
        }
    }
}

// Starts from the sum of the triangle areas, takes off the part covered by brushes when outdoors,
// and then a circle of the vegetation radius for each plant foot. Overlapping obstacles are
// subtracted more than once, so the result is an estimate; a negative one becomes 1.
void AreaObstacles::ComputeTotalArea()
{
    float total = 0.0f;
    if (m_Area) {
        const std::vector<Vector3> local = [&] {
            std::vector<Vector3> v;
            for (const AreaPoint& p : m_Area->Points())
                v.push_back(p.position);
            return v;
        }();
        for (const AIAreaTriangle& tri : m_Area->Triangles())
            if (tri.index[0] < local.size() && tri.index[1] < local.size() && tri.index[2] < local.size())
                total += tri.GetArea(local.data());
        if (m_Outdoor)
            for (WorldBrush* brush : m_Brushes) {
                const ZmfModelContext* model = brush->GetModelContext();
                if (brush->GetClassID() != OBJ_CLASSID_BRUSH || !model)
                    continue;
                const Vector3 lo = model->GetBoxMin(), hi = model->GetBoxMax();
                const Matrix& m = WorldMatrixOf(*brush);
                const float y = (lo.y + hi.y) / 2.0f;
                // Cells of 2.5, coarser on a brush so large that the count would pass the limit.
                const float sx = std::max(2.5f, (hi.x - lo.x) / float(kMaxCoverCells));
                const float sz = std::max(2.5f, (hi.z - lo.z) / float(kMaxCoverCells));
                float cover = 0.0f;
                for (float x = lo.x; x < hi.x; x += sx)
                    for (float z = lo.z; z < hi.z; z += sz)
                        if (IsPointInArea(m_Area, m.TransformPoint({x, y, z}), y))
                            cover += std::min(hi.x - x, sx) * std::min(hi.z - z, sz);
                total -= cover;
            }
        total -= m_Area->m_VegRadius * kPi * m_Area->m_VegRadius * float(m_PlantPoints.size());
    }
    if (total < 0.0f)
        total = 1.0f;
    m_TotalArea = total;
}

// Cheap tests come first. The point must have ground below it when outdoors and lie near the
// surface, and then a box 4 units wide above it must be clear of the gathered brushes and plants.
bool AreaObstacles::IsPointFree(const Vector3& p) const
{
    if (!ZINT_CHECK_TEXT(m_Area != nullptr, "m_Area != NULL"))
        return false;
    if (m_Outdoor && !HasGroundBelow(p))
        return false;
    if (!IsNearAreaSurface(m_Area, p))
        return false;
    for (WorldBrush* brush : m_Brushes) {
        // The box starts 2 units above the point, so low steps and the floor itself do not block
        // it, and ends at 17. The bounds check only decides whether the costlier solid test is
        // worth making.
        const Box3 b(Vector3(p.x - 2.0f, p.y + 2.0f, p.z - 2.0f), Vector3(p.x + 2.0f, p.y + 17.0f, p.z + 2.0f));
        const Box3 bounds = WorldBox(*brush);
        if (!(bounds.ContainsPoint(p) || bounds.Intersects(b)))
            continue;
        if (brush->HitTestSolidBox(b))
            return false;
    }
    for (Vegetation::Instance* plant : m_Plants) {
        if (!plant->m_Bounds.ContainsPoint(p))
            continue;
        const Box3 b(Vector3(p.x - 2.0f, p.y + 3.0f, p.z - 2.0f), Vector3(p.x + 2.0f, p.y + 17.0f, p.z + 2.0f));
        if (plant->IntersectsBox(b))
            return false;
    }
    return true;
}

// Finds the ground under the point, lifts it by the projection's offset and asks whether the agent
// box used for links can stand there. When there is no ground, World or manager to ask, the point
// is not refused.
bool AreaObstacles::HasRoomToLink(const Vector3& p) const
{
    World* world = g_WorldSg;
    Vector3 ground;
    if (!world || !GetAIGenerationManager() || !FindWaypointGround(*world, p, kProjectRaise, 0, ground))
        return true;
    ground.y += kProjectLift;
    return IsBoxStandable(LinkAgentBox(ground, kLinkBoxHalfWidth));
}

// Draws x and z evenly over the area's bounding box, so draws that miss the surface or hit an
// obstacle use up a try. On false the output is untouched, and the caller must expect that in a
// narrow or crowded area.
bool AreaObstacles::FindRandomPoint(Vector3& out) const
{
    if (!ZINT_CHECK_TEXT(m_Area != nullptr, "m_Area != NULL"))
        return false;
    const Box3 box = WorldBox(*m_Area);
    for (int i = 0; i < kRandomPointTries; ++i) {
        const float x = float(GeneratorRandom()) / float(kGeneratorRandomMax) * (box.max.x - box.min.x) + box.min.x;
        const float z = float(GeneratorRandom()) / float(kGeneratorRandomMax) * (box.max.z - box.min.z) + box.min.z;
        Vector3 p;
        // The projection starts at height 100 and reaches 400 both ways, so it finds surfaces
        // between -300 and 500.
        if (ProjectOntoArea(m_Area, x, 100.0f, z, p) && IsPointFree(p)) {
            out = p;
            return true;
        }
    }
    return false;
}

// Looks straight down from eight spots around the point, 0.1 away along each axis and diagonal.
// One miss is enough to say that the surface ends there.
bool AreaObstacles::IsAreaBorderPoint(const Vector3& p) const
{
    static const float probes[8][2] = {{0.1f, 0.0f},  {0.0f, 0.1f},   {-0.1f, 0.0f}, {0.0f, -0.1f},
                                       {0.1f, 0.1f}, {-0.1f, -0.1f}, {-0.1f, 0.1f}, {0.1f, -0.1f}};
    if (!m_Area)
        return false;
    for (const auto& d : probes)
        if (!m_Area->HitTestRay(Vector3(p.x + d[0], p.y + 0.1f, p.z + d[1]), kUp * -1.0f))
            return true;
    return false;
}

// ---- tests against an area ----

void CollectAreaWaypoints(AIAreaObject* area, std::vector<WayPointObject*>& out, bool outdoor)
{
    if (!ZINT_CHECK_TEXT(area != nullptr, "area != NULL"))
        return;
    ZINT_ASSERT_TEXT(area->GetClassID() == OBJ_CLASSID_AIAREA, "area->GetClassID() == OBJ_CLASSID_AIAREA");
    if (area->GetNumPoints() < 3)
        return;
    Box3 box = WorldBox(*area);
    // A coarse filter only; IsPointInArea decides below. Outdoors the range is wide because
    // waypoints may stand far above or below the area's surface.
    box.min.y -= outdoor ? 3000.0f : 5.0f;
    box.max.y += outdoor ? 3000.0f : 20.0f;
    std::vector<WayPointObject*> found(kAreaWaypointCapacity);
    const int n = CollectWaypointsInBox(box, found.data(), kAreaWaypointCapacity);
    for (int i = 0; i < n; ++i) {
        WayPointObject* wp = found[size_t(i)];
        if (!ZINT_CHECK_TEXT(wp && wp->GetClassID() == OBJ_CLASSID_WAYPOINT, "object->GetClassID() == OBJ_CLASSID_WAYPOINT"))
            continue;
        Vector3 p;
        wp->GetPosition(&p);
        float height = 20.0f;
        if (outdoor) {
            if (!HasGroundBelow(p))
                continue;
            // Zero makes IsPointInArea search the whole column and not a limited height.
            height = 0.0f;
        }
        if (IsPointInArea(area, p, height))
            out.push_back(wp);
    }
}

// Goes through the World's waypoints in order and stops when the buffer is full, so the result is
// never larger than the capacity and further matches are left out.
int CollectWaypointsInBox(const Box3& box, WayPointObject** out, int capacity)
{
    if (!g_WorldSg || capacity <= 0)
        return 0;
    int count = 0;
    for (WayPointObject* wp : GetWorldWayPoints(*g_WorldSg)) {
        if (count >= capacity)
            break;
        Vector3 p;
        wp->GetPosition(&p);
        if (box.ContainsPoint(p))
            out[count++] = wp;
    }
    return count;
}

// For a surface area, a positive height looks upwards from 2 units below the point: with the point
// at 50 and a height of 20, the surface must lie between 48 and 70. A height of zero or less
// accepts a surface up to 1000 units above or below.
bool IsPointInArea(AIAreaObject* area, const Vector3& p, float height)
{
    if (!area)
        return false;
    if (area->GetAreaFlags() & AIAREA_PATH)
        return IsPointNearPath(area, p);
    if (height <= 0.0f)
        return AreaRay(area, p + kUp * 1000.0f, kUp * -1.0f, 2000.0f);
    return AreaRay(area, p - kUp * 2.0f, kUp, height + 2.0f);
}

std::vector<Vector3> AreaWorldPolyline(const AIAreaObject& area)
{
    std::vector<Vector3> line;
    const Matrix& m = WorldMatrixOf(area);
    for (const AreaPoint& p : area.Points())
        line.push_back(m.TransformPoint(p.position));
    // A closed path repeats its first point at the end, so that code walking neighbouring points
    // also covers the closing stretch: three points give four entries and three segments.
    if (!line.empty() && (area.GetAreaFlags() & AIAREA_CLOSED_PATH))
        line.push_back(line.front());
    return line;
}

bool IsPointNearPath(AIAreaObject* path, const Vector3& p)
{
    ZINT_ASSERT_TEXT(path != nullptr, "path != NULL");
    if (!path)
        return false;
    ZINT_ASSERT_TEXT(path->GetAreaFlags() & AIAREA_PATH, "path->IsPathObject() != false");
    const std::vector<Vector3> line = AreaWorldPolyline(*path);
    if (line.size() < 2)
        return false;
    float best = std::numeric_limits<float>::infinity();
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        const Vector3& a = line[i];
        Vector3 d = line[i + 1] - a;
        const float length = d.GetLength();
        d.Normalize();
        const float t = (p - a).Dot(d);
        // The projection is clamped to the segment's ends. For a segment from (0,0,0) to (10,0,0)
        // and the point (12,0,1), t is 12, the nearest point is the far end, and the distance of
        // about 2.24 is within the limit of 2.5.
        const Vector3 closest = t < 0.0f ? a : t > length ? line[i + 1] : a + d * t;
        best = std::min(best, (p - closest).GetLength());
    }
    return best < 2.5f;
}

bool ProjectOntoArea(AIAreaObject* area, float x, float y, float z, Vector3& out)
{
    if (!ZINT_CHECK_TEXT(area != nullptr, "object != NULL"))
        return false;
    const Vector3 from(x, y, z);
    Vector3 hit;
    // The upward ray is tried first, so a surface above wins over a nearer one below.
    if (!AreaRay(area, from, kUp, 400.0f, &hit) && !AreaRay(area, from, kUp * -1.0f, 400.0f, &hit))
        return false;
    // Lifted slightly off the surface, so later rays from the point do not start exactly on it.
    out = hit + Vector3(0.0f, 0.1f, 0.0f);
    return true;
}

bool IsNearAreaSurface(AIAreaObject* area, const Vector3& p)
{
    return area && (AreaRay(area, p, kUp, 100.0f) || AreaRay(area, p, kUp * -1.0f, 100.0f));
}

// Searches from 10 units above the point to 40 below, so a point slightly sunk into the ground
// still finds it.
bool HasGroundBelow(const Vector3& p)
{
    World* world = g_WorldSg;
    if (!world)
        return false;
    const SegmentQueryFilter filter(true, false);
    Vector3 hit;
    return world->SegmentQuery(p + kUp * 10.0f, p - kUp * 40.0f, &hit, 0, true, false, 0);
}

} // namespace Zint
