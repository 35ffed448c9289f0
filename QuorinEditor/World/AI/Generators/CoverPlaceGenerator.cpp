// Cover places: collision triangles sorted into floors and walls, wall foot lines, the half-unit walk
// along them, wall helpers under one undo group, and their debug drawing.
#include "World/AI/Generators/CoverPlaceGenerator.h"

#include "World/AI/AIAreaDraw.h"
#include "World/AI/AIAreaObject.h"
#include "World/AI/Generators/AIGenerationManager.h"
#include "World/Brushes/Brush.h"
#include "World/Objects/Effects/GeomHelperObject.h"
#include "World/Scripting/WorldScript.h"
#include "World/Terrain/Terrain.h"
#include "World/Terrain/TerrainPart.h"
#include "World/Tools/ObjectEdit.h"
#include "World/World.h"

#include "Collision/CollisionMesh.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "Kernel/TaskProgress.h"
#include "MeshSystem/ZmfModelRef.h"
#include "RenderSystem/RenderServer.h"
#include "Undo/UndoInterface.h"
#include "Visibility/QuadTree.h"
#include "math/Matrix.h"
#include "math/Quaternion.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Zint {

namespace {

const Vector3 kUp(0.0f, 1.0f, 0.0f);
// The normals tested against this are raw cross products, so a distance is scaled by twice the
// area of the triangle that spans the plane. The tolerance is not in world units.
constexpr float kPlaneTolerance = 0.000001f;
constexpr uint32_t kHelperColor = 0xFFCAD975u;

constexpr uint32_t kFloorColor = 0xFF00FF00u;
constexpr uint32_t kWallColor = 0xFF0000FFu;
constexpr uint32_t kLineColor = 0xFFFF0000u;
constexpr uint32_t kPlaceColor = 0xFF0000FFu;

float Component(const Vector3& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

// The caller passes the normal because brush triangles take it from their winding, while terrain
// triangles turn theirs upwards first.
TriangleRecord MakeTriangle(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& normal)
{
    TriangleRecord t{p0, p1, p2, normal, 0.0f};
    t.area = TriangleArea(p0, p2, p1);
    return t;
}

// The interval of one triangle on the line where the two planes meet, with its two points.
struct Interval {
    // a and b are coordinates on the projection axis and serve for comparing; pa and pb are the
    // matching world points. A swap of one pair needs the swap of the other.
    float a = 0.0f, b = 0.0f;
    Vector3 pa, pb;
};

// v0 must be the vertex that stands apart from the other two, so that both edges leaving it reach
// the plane and neither divisor is zero. With d0 = 2 and d1 = -2, t is 0.5 and the crossing is the
// middle of the edge.
void CrossingPoints(const Vector3& v0, const Vector3& v1, const Vector3& v2, float p0, float p1, float p2, float d0,
                    float d1, float d2, Interval& out)
{
    float t = d0 / (d0 - d1);
    out.a = p0 + (p1 - p0) * t;
    out.pa = v0 + (v1 - v0) * t;
    t = d0 / (d0 - d2);
    out.b = p0 + (p2 - p0) * t;
    out.pb = v0 + (v2 - v0) * t;
}

// False when the triangle lies in the other's plane.
bool ComputeInterval(const Vector3 v[3], const float p[3], const float d[3], Interval& out)
{
    // Picks the vertex that stands apart. Distances (1, 1, -1) single out v[2]. Zeros fall through
    // to the later branches: (0, 3, -1) takes v[1], whose edge to v[0] gives t = 1, which is v[0]
    // itself, and whose edge to v[2] gives t = 0.75. PlaneDistances must have returned true for
    // these distances, or no vertex would stand apart.
    if (d[0] * d[1] > 0.0f)
        CrossingPoints(v[2], v[0], v[1], p[2], p[0], p[1], d[2], d[0], d[1], out);
    else if (d[0] * d[2] > 0.0f)
        CrossingPoints(v[1], v[0], v[2], p[1], p[0], p[2], d[1], d[0], d[2], out);
    else if (d[1] * d[2] > 0.0f || d[0] != 0.0f)
        CrossingPoints(v[0], v[1], v[2], p[0], p[1], p[2], d[0], d[1], d[2], out);
    else if (d[1] != 0.0f)
        CrossingPoints(v[1], v[0], v[2], p[1], p[0], p[2], d[1], d[0], d[2], out);
    else if (d[2] != 0.0f)
        CrossingPoints(v[2], v[0], v[1], p[2], p[0], p[1], d[2], d[0], d[1], out);
    else
        return false;
    // The overlap test in TriTriIntersectSegment relies on a being the smaller end.
    if (out.a > out.b) {
        std::swap(out.a, out.b);
        std::swap(out.pa, out.pb);
    }
    return true;
}

// The signed distances of the triangle's points to the plane; false when all lie on one side.
bool PlaneDistances(const Vector3& normal, float offset, const Vector3 v[3], float d[3])
{
    // Snapping tiny distances to exact zero keeps rounding noise from choosing a side. A zero also
    // makes its product zero, so a triangle that just touches the plane with a vertex passes as
    // crossing it.
    for (int i = 0; i < 3; ++i) {
        d[i] = normal.Dot(v[i]) + offset;
        if (std::fabs(d[i]) < kPlaneTolerance)
            d[i] = 0.0f;
    }
    return !(d[0] * d[1] > 0.0f && d[0] * d[2] > 0.0f);
}

// The capacity limits the query before owners that are not brushes are dropped, so the list can be
// shorter than the number found. Without a quadtree it is empty.
std::vector<WorldBrush*> BrushesAround(World& world, const Box3& box, int capacity)
{
    std::vector<WorldBrush*> out;
    if (!world.HasQuadTree())
        return out;
    std::vector<QuadTreeData*> found(static_cast<size_t>(capacity));
    const int n = world.GetQuadTree().QueryBoxByMask(box, found.data(), capacity, 0, 1);
    for (int i = 0; i < n; ++i)
        if (WorldBrush* brush = AsBrush(static_cast<ObjectClass*>(found[size_t(i)]->m_Owner)))
            out.push_back(brush);
    return out;
}

// Asks for a single hit; callers read it only after a true result and judge the distance to it
// themselves.
bool ProbeSegment(World& world, const Vector3& from, const Vector3& to, bool terrain, Vector3& hit)
{
    return world.SegmentQuery(from, to, &hit, 1, terrain, true, 1);
}

// Turns about the up axis alone, so a place stays upright even where its foot line slopes. Helpers
// and debug boxes share this rotation and therefore coincide.
Quaternion PlaceRotation(const CoverPlaceRecord& place)
{
    return Quaternion::FromAxisAngle(YawOfDirection(place.direction), kUp);
}

// A side of a place is walled when the wall goes on at least 5 units past it.
bool IsSideWalled(World& world, const Vector3& from, const CoverPlaceRecord& place)
{
    // The place runs halfWidth in front of its wall and direction points away from the wall, so
    // the ray goes against direction and a continuing wall is expected at about halfWidth. With a
    // halfWidth of 8 the ray is 18 long, but a hit counts up to 16.
    Vector3 hit;
    if (!ProbeSegment(world, from, from - place.direction * (place.halfWidth + 10.0f), false, hit))
        return false;
    return (hit - from).GetLength() <= 2.0f * place.halfWidth;
}

// Lets CreateWallHelpers run again over the same brushes without stacking a second helper on the
// first.
bool HasHelperAt(World& world, const Vector3& centre)
{
    if (!world.HasQuadTree())
        return false;
    // The box merely gathers candidates; the position test below decides.
    const Vector3 e(5.0f, 5.0f, 5.0f);
    QuadTreeData* found[16];
    const int n = world.GetQuadTree().QueryBoxByMask(Box3(centre - e, centre + e), found, 16,
                                                     DrawObject::kQuadTreeChannel, TagPointObject::kQuadTreeFlagMask);
    for (int i = 0; i < n; ++i) {
        auto* tag = dynamic_cast<TagPointObject*>(static_cast<ObjectClass*>(found[i]->m_Owner));
        if (!tag || tag->GetTagPointClassID() != TAGPOINT_CLASSID_GEOMHELPER)
            continue;
        Vector3 p;
        tag->GetPosition(&p);
        // The limit is squared: helpers less than 0.1 apart count as the same one.
        if ((p - centre).GetSquaredLength() < 0.01f)
            return true;
    }
    return false;
}

} // namespace

// Each triangle is first tested against the other's plane, then both are cut down to intervals on
// the line where the planes meet, and the overlap is the result. Triangles in one plane give
// false. Triangles that touch at a point give true with start equal to end, so callers must drop
// short segments themselves. On false, start and end are left untouched.
bool TriTriIntersectSegment(const Vector3& v0, const Vector3& v1, const Vector3& v2, const Vector3& u0,
                            const Vector3& u1, const Vector3& u2, Vector3& start, Vector3& end)
{
    const Vector3 v[3] = {v0, v1, v2}, u[3] = {u0, u1, u2};
    const Vector3 n1 = (v1 - v0).Cross(v2 - v0);
    float du[3], dv[3];
    if (!PlaneDistances(n1, -n1.Dot(v0), u, du))
        return false;
    const Vector3 n2 = (u1 - u0).Cross(u2 - u0);
    if (!PlaneDistances(n2, -n2.Dot(u0), v, dv))
        return false;
    // Project onto the largest axis of the planes' common direction.
    const Vector3 dir = n1.Cross(n2);
    // Comparing one coordinate is enough to order points along the line, and the axis on which the
    // line advances most separates them best. The direction needs no normalising, as just its
    // largest component matters.
    int axis = 0;
    float best = std::fabs(dir.x);
    if (std::fabs(dir.y) > best) {
        best = std::fabs(dir.y);
        axis = 1;
    }
    if (std::fabs(dir.z) > best)
        axis = 2;
    const float pv[3] = {Component(v0, axis), Component(v1, axis), Component(v2, axis)};
    const float pu[3] = {Component(u0, axis), Component(u1, axis), Component(u2, axis)};
    Interval a, b;
    if (!ComputeInterval(v, pv, dv, a) || !ComputeInterval(u, pu, du, b))
        return false;
    // Intervals that share just an end pass, since neither comparison is strict equality.
    if (a.b < b.a || b.b < a.a)
        return false;
    // The overlap runs from the larger beginning to the smaller end: intervals 0 to 4 and 1 to 6
    // give the points at 1 and 4.
    start = b.a < a.a ? a.pa : b.pa;
    end = b.b < a.b ? b.pb : a.pb;
    return true;
}

// ---- the generator ----

CoverPlaceGenerator::~CoverPlaceGenerator() = default;

void CoverPlaceGenerator::AddBrush(ObjectClass* brush) { m_Brushes.emplace_back(brush); }

// The start and end lie at foot level, so raising the middle by half the height makes a box
// centred here stand on the floor.
Vector3 CoverPlaceGenerator::PlaceCentre(const CoverPlaceRecord& place)
{
    return (place.start + place.end) * 0.5f + kUp * (place.height * 0.5f);
}

// The steps feed one another through the members: floors and walls yield foot lines, and the lines
// yield places. The triangles themselves are local to one run.
void CoverPlaceGenerator::Generate()
{
    if (m_ShowProgress)
        m_Progress = OpenTaskProgress();
    const std::vector<TriangleRecord> triangles = CollectTriangles();
    FindFloors(triangles);
    FindWalls(triangles);
    // Must come after FindFloors, which clears the floors and drops small patches; terrain faces
    // added earlier would be lost. It must come before FindWallLines, which reads the floors.
    AddTerrainFloors();
    FindWallLines();
    FindCoverPlaces();
    m_Progress.reset();
}

// Gives world-space triangles with unit normals. A reference that no longer yields a brush, a
// brush out of the world and a model with fewer than two collision sets contribute nothing.
std::vector<TriangleRecord> CoverPlaceGenerator::CollectTriangles() const
{
    std::vector<TriangleRecord> out;
    for (const ObjectRef& ref : m_Brushes) {
        WorldBrush* brush = AsBrush(ref.GetPtr());
        const ZmfModelRef* model = brush && !brush->IsOutOfWorld() ? brush->GetModel() : nullptr;
        if (!model || model->GetNumCollisionSets() < 2)
            continue;
        const Matrix& world = *brush->GetWorldMatrix();
        for (const ZmfShapeRecord& shape : model->GetCollisionSet(0)) {
            const CollisionMesh* c = shape.collision.get();
            if (!c || c->ClassID != COLOBJ_CLASSID_MESH || !c->Faces || !c->Vertices)
                continue;
            for (uint32_t f = 0; f < c->NumFaces; ++f) {
                const uint16_t* faces = c->Faces + size_t(f) * 3;
                // The indices are checked in separate statements so that a bad first one does not
                // keep the others from being checked. One bad index drops the whole face.
                const bool ok0 = ZINT_CHECK_TEXT(faces[0] < c->NumVerts, "faces[0] < c.Mesh.NumVerts");
                const bool ok1 = ZINT_CHECK_TEXT(faces[1] < c->NumVerts, "faces[1] < c.Mesh.NumVerts");
                const bool ok2 = ZINT_CHECK_TEXT(faces[2] < c->NumVerts, "faces[2] < c.Mesh.NumVerts");
                if (!ok0 || !ok1 || !ok2)
                    continue;
                const Vector3 p0 = world.TransformPoint(c->Vertices[faces[0]]);
                const Vector3 p1 = world.TransformPoint(c->Vertices[faces[1]]);
                const Vector3 p2 = world.TransformPoint(c->Vertices[faces[2]]);
                // The winding decides which way the face looks, and FindFloors relies on it to
                // tell a floor from a ceiling.
                out.push_back(MakeTriangle(p0, p1, p2, (p1 - p0).Cross(p2 - p0).GetNormalized()));
            }
        }
    }
    return out;
}

void CoverPlaceGenerator::FindFloors(const std::vector<TriangleRecord>& triangles)
{
    m_Floors.clear();
    // For unit vectors a difference of 0.1 is a tilt of about 5.7 degrees. A ceiling differs by 2
    // and is left out.
    for (const TriangleRecord& t : triangles)
        if ((t.normal - kUp).GetLength() < 0.1f)
            m_Floors.push_back(t);
    // A patch is a seed and the triangles with a vertex within 1 unit of one of its vertices.
    m_FloorPatches.clear();
    std::vector<TriangleRecord> work = m_Floors;
    while (!work.empty()) {
        // A copy, because the erasing below moves the elements of work.
        const TriangleRecord seed = work.front();
        const Vector3 seeds[3] = {seed.p0, seed.p1, seed.p2};
        std::vector<TriangleRecord> patch{seed};
        float area = seed.area;
        // Runs backwards so that an erase does not shift triangles still to be visited, and stops
        // at index 1 because index 0 is the seed. Vertices are compared with the seed's alone, so
        // a patch does not spread along a chain of neighbours.
        for (size_t i = work.size(); i-- > 1;) {
            const TriangleRecord& t = work[i];
            bool near = false;
            for (const Vector3& s : seeds)
                for (const Vector3* p : {&t.p0, &t.p1, &t.p2})
                    near = near || (*p - s).GetSquaredLength() < 1.0f;
            if (!near)
                continue;
            patch.push_back(t);
            area += t.area;
            work.erase(work.begin() + std::ptrdiff_t(i));
        }
        m_FloorPatches.emplace_back(std::move(patch), area);
        work.erase(work.begin());
    }
    // The summed area counts: two neighbouring triangles of 60 stay together as 120, while a lone
    // one of 60 goes.
    std::erase_if(m_FloorPatches, [](const auto& patch) { return patch.second < 100.0f; });
    // The flat list is rebuilt so that it holds the triangles of the surviving patches and nothing
    // else.
    m_Floors.clear();
    for (const auto& patch : m_FloorPatches)
        m_Floors.insert(m_Floors.end(), patch.first.begin(), patch.first.end());
}

// The absolute value accepts walls leaning either way, up to about 8.6 degrees from vertical.
void CoverPlaceGenerator::FindWalls(const std::vector<TriangleRecord>& triangles)
{
    m_Walls.clear();
    for (const TriangleRecord& t : triangles)
        if (std::fabs(t.normal.Dot(kUp)) < 0.15f)
            m_Walls.push_back(t);
}

void CoverPlaceGenerator::AddTerrainFloors()
{
    Terrain* terrain = GetWorldTerrain();
    // Starts inside out, so the first brush box replaces both corners. With no brush it stays so,
    // which is why any is tested before the box is used.
    Box3 box(Vector3(10000000.0f, 10000000.0f, 10000000.0f), Vector3(-10000000.0f, -10000000.0f, -10000000.0f));
    bool any = false;
    for (const ObjectRef& ref : m_Brushes)
        if (ObjectClass* brush = ref.GetPtr()) {
            Box3 b;
            brush->GetAABB(&b);
            box.min = Vector3(std::min(box.min.x, b.min.x), std::min(box.min.y, b.min.y), std::min(box.min.z, b.min.z));
            box.max = Vector3(std::max(box.max.x, b.max.x), std::max(box.max.y, b.max.y), std::max(box.max.z, b.max.z));
            any = true;
        }
    if (!any || !terrain || !terrain->IsValid())
        return;
    // The sphere is centred at the bottom of the brushes and its radius is half the diagonal of
    // their footprint. A footprint of 60 by 80 gives halves of 30 and 40 and a radius of 50.
    const Vector3 centre((box.min.x + box.max.x) * 0.5f, box.min.y, (box.min.z + box.max.z) * 0.5f);
    const float radius = std::hypot(centre.x - box.min.x, centre.z - box.min.z);
    std::vector<uint32_t> faces(1024);
    const int n = terrain->FindFacesInSphere(centre, radius, faces.data(), 1024, false);
    for (int i = 0; i < n && i < 1024; ++i) {
        Vector3 v[3];
        if (!terrain->GetFaceVertices(int(faces[size_t(i)]), v))
            continue;
        // Terrain normals are turned to point up whatever the winding.
        Vector3 normal = (v[2] - v[0]).Cross(v[1] - v[0]);
        if (normal.y < 0.0f)
            normal = -normal;
        const TriangleRecord t = MakeTriangle(v[0], v[1], v[2], normal.GetNormalized());
        // Terrain faces skip the slope and area tests of FindFloors, and each becomes a patch of
        // its own.
        m_Floors.push_back(t);
        m_FloorPatches.emplace_back(std::vector<TriangleRecord>{t}, t.area);
    }
}

// Tests each floor triangle against each wall triangle, so the cost grows with the product of the
// two counts.
void CoverPlaceGenerator::FindWallLines()
{
    m_WallLines.clear();
    for (const TriangleRecord& f : m_Floors)
        for (const TriangleRecord& w : m_Walls) {
            Vector3 a, b;
            // Drops contacts shorter than 0.01, which include triangles touching at a single
            // point.
            if (!TriTriIntersectSegment(f.p0, f.p1, f.p2, w.p0, w.p1, w.p2, a, b) ||
                (b - a).GetSquaredLength() < 0.0001f)
                continue;
            // The direction is the wall's normal laid flat. FindWalls keeps its vertical part
            // below 0.15, so the horizontal part cannot vanish.
            m_WallLines.push_back({a, b, Vector3(w.normal.x, 0.0f, w.normal.z).GetNormalized()});
        }
    // Collinear lines that touch become one. The cross product of edges that are not normalised is
    // small for any very short line, so the lines must also face the same way: a stub of an end face
    // never turns a wall's foot line towards its neighbour.
    for (size_t i = 0; i < m_WallLines.size(); ++i) {
        for (size_t j = i + 1; j < m_WallLines.size(); ++j) {
            WallLineRecord& li = m_WallLines[i];
            const WallLineRecord& lj = m_WallLines[j];
            if ((li.end - li.start).Cross(lj.end - lj.start).GetSquaredLength() > 0.01f ||
                li.direction.Dot(lj.direction) < 0.99f)
                continue;
            const Vector3* ends[2][2] = {{&li.start, &li.end}, {&lj.start, &lj.end}};
            bool merged = false;
            for (int ei = 0; ei < 2 && !merged; ++ei)
                for (int ej = 0; ej < 2 && !merged; ++ej)
                    if ((*ends[0][ei] - *ends[1][ej]).GetSquaredLength() < 0.1f) {
                        // The ends that do not touch become the new line: 0 to 4 and 4 to 10 give
                        // 0 to 10. They are copied first because ends points into li, which is
                        // overwritten next. If li touches with its start, the merged line runs the
                        // opposite way; its direction stays.
                        const Vector3 from = *ends[0][1 - ei], to = *ends[1][1 - ej];
                        li.start = from;
                        li.end = to;
                        merged = true;
                    }
            if (!merged)
                continue;
            m_WallLines.erase(m_WallLines.begin() + std::ptrdiff_t(j));
            // The longer line may now touch one that was passed over before; the loop's increment
            // restarts the scan at i + 1.
            j = i;   // scan the later lines again
        }
    }
}

// p lies halfWidth in front of the wall's foot and n points away from the wall. A position is good
// when the agent's box is free, the wall stands behind it at the required levels and there is
// ground in front. low is set even when the result is false, and the caller reads it in both
// cases.
bool CoverPlaceGenerator::IsGoodPosition(World& world, const Vector3& p, const Vector3& n, bool& low) const
{
    const float h = m_HalfWidth;
    // The box is drawn in by 1.25 at the sides and lifted by 1.25, so that the floor and a wall it
    // merely touches do not count as blocking.
    const Box3 agent(Vector3(p.x - h + 1.25f, p.y + 1.25f, p.z - h + 1.25f),
                     Vector3(p.x + h - 1.25f, p.y + m_FullHeight, p.z + h - 1.25f));
    bool blocked = false;
    for (WorldBrush* brush : BrushesAround(world, agent, 16))
        if (brush->GetCollisionSetCount() >= 2 && !(brush->GetBrushOtherFlags() & WBF2_FILTER_COVER_GENERATOR) &&
            brush->HitTestBox(agent)) {
            blocked = true;
            break;
        }
    low = false;
    for (float level = 5.0f; level <= m_FullHeight; level += 5.0f) {
        const SegmentQueryFilter filter(true, false);
        const Vector3 from = p + kUp * level + n * 5.0f;
        Vector3 hit;
        // The ray starts 5 in front of p, so the wall should be hit at halfWidth + 5, give or take
        // 2. For a half width of 8 that is 11 to 15. A nearer hit means something stands in
        // between and counts as no wall.
        const bool present =
            ProbeSegment(world, from, p + kUp * level - n * 10.0f, true, hit) && std::fabs((hit - from).GetLength() - (h + 5.0f)) <= 2.0f;
        if (present)
            continue;
        // A gap high up just makes the cover low, while one further down rules the position out.
        // With a low height of 40, a gap at 45 gives low cover and a gap at 40 blocks.
        if (level >= m_LowHeight + 1.0f)
            low = true;
        else
            blocked = true;
    }
    if (blocked)
        return false;
    const SegmentQueryFilter filter(true, false);
    // The ground is probed 5 further from the wall, and must lie within 2 of the foot level there,
    // so a drop or a step in front of the cover rejects the position.
    const Vector3 g = p + n * 5.0f;
    Vector3 hit;
    return ProbeSegment(world, g + kUp * 10.0f, g - kUp * 20.0f, true, hit) && (hit - g).GetLength() <= 2.0f;
}

// Walks each foot line in small steps, shifted out from the wall, and turns unbroken runs of good
// positions into places. Without a world it leaves the list empty.
void CoverPlaceGenerator::FindCoverPlaces()
{
    m_Places.clear();
    World* world = g_WorldSg;
    if (m_Progress)
        m_Progress->SetProgress(0.0f);
    // The half width must be above zero, as the walk advances by a tenth of it.
    const float h = m_HalfWidth, step = 0.1f * h;
    const size_t count = m_WallLines.size();
    for (size_t i = 0; world && i < count; ++i) {
        const WallLineRecord line = m_WallLines[i];
        const Vector3 d = (line.end - line.start).GetNormalized();
        const float length = (line.end - line.start).GetLength();
        const Vector3& n = line.direction;
        bool inRun = false;
        float level = m_FullHeight;
        Vector3 runStart;
        // Ends the current run; runs no longer than a quarter of the agent's full width are
        // dropped. The low flag comes from level, so this must happen before the next sample
        // resets level.
        const auto close = [&](const Vector3& end) {
            CoverPlaceRecord place{runStart, end, h, n, 12.0f, level < m_FullHeight - 1.0f};
            if ((end - runStart).GetLength() > 0.5f * h)
                m_Places.push_back(place);
            inRun = false;
        };
        // Going one step beyond the length makes the walk reach the end even when the length is no
        // multiple of the step: a length of 10.2 with steps of 0.5 is sampled up to 10.5.
        for (float t = 0.0f; t < length + step; t += step) {
            const Vector3 p = line.start + d * t + n * h;
            // Reset before the test below, so that the first sample of a run can already lower the
            // level.
            if (!inRun)
                level = m_FullHeight;
            bool low = false;
            const bool good = IsGoodPosition(*world, p, n, low);
            // One low sample makes the whole run low. Samples at or past the end are ignored here,
            // since the wall may already have stopped there.
            if (low && t < length)
                level = m_LowHeight;
            if (good && !inRun) {
                inRun = true;
                runStart = p;
            } else if (!good && inRun) {
                close(p);
            }
        }
        // A run still open ends at the line's own end, not at the last sample, which may lie past
        // it.
        if (inRun)
            close(line.end + n * h);
        if (m_Progress) {
            m_Progress->SetProgress(float(i) / float(count) * 100.0f);
            if (m_Progress->IsStopped())
                return;   // the places found so far stay
        }
    }
    if (m_Progress)
        m_Progress->SetProgress(100.0f);
}

// Failures leave the loop instead of returning, so the undo group is closed on every path, and
// helpers attached before a failure stay. The result is that of EndUndoGroup.
bool CoverPlaceGenerator::CreateWallHelpers()
{
    World* world = g_WorldSg;
    BeginUndoGroup("");
    for (const CoverPlaceRecord& place : m_Places) {
        if (!world)
            break;
        const Vector3 centre = PlaceCentre(place);
        const Quaternion rotation = PlaceRotation(place);
        const Vector3 d = (place.end - place.start).GetNormalized();
        const float length = (place.end - place.start).GetLength();
        // made owns the helper until the world accepts it, so each early exit from this pass
        // destroys it.
        std::unique_ptr<TagPointObject> made = TagPointObject::Create(TAGPOINT_CLASSID_GEOMHELPER);
        auto* helper = dynamic_cast<GeomHelperObject*>(made.get());
        if (!helper || !helper->LoadEditorModel()) {
            LogPrint("WARNING: Failed to initialize tagpoint object");
            break;
        }
        if (HasHelperAt(*world, centre))
            continue;
        // The same size, centre and rotation as the boxes in DrawCoverPlaces.
        helper->SetSize(Vector3(length, place.height, 2.0f * place.halfWidth));
        // The flag covers just the move, while the helper is not yet attached, and is cleared
        // before AttachObject.
        helper->SetFlag(OBJ_FLAG_NO_QUADTREE_UPDATE, true);
        helper->SetTransform(&centre, nullptr, &rotation);
        helper->SetFlag(OBJ_FLAG_NO_QUADTREE_UPDATE, false);
        helper->SetType(place.low ? GEOMHELPER_WALLCROUCH : GEOMHELPER_WALL);
        // Both probes start 5 beyond their end of the place and 10 above its foot, clear of the
        // floor.
        const Vector3 startProbe = place.start - d * 5.0f + kUp * 10.0f;
        const Vector3 endProbe = place.end + d * 5.0f + kUp * 10.0f;
        helper->SetOpenX(true, IsSideWalled(*world, startProbe, place));
        helper->SetOpenX(false, IsSideWalled(*world, endProbe, place));
        helper->SetShowOpen(true);
        if (!world->AttachObject(helper))
            continue;
        // Ownership is given up just after a successful attach; before that, a refused helper
        // would leak. m_Helpers then keeps references for the caller.
        made.release();
        m_Helpers.emplace_back(helper);
        helper->SetColor(kHelperColor);
        helper->SetMadeName("WallHelper_01");
        CreateObjectUndo::PushNew(helper);
    }
    return EndUndoGroup();
}

// ---- drawing ----

void DrawCoverPlaces(const CoverPlaceGenerator& generator, IAreaDrawTarget& target)
{
    // The triangles and lines are already in world space, so no world matrix may apply to them.
    target.SetWorld(nullptr);
    std::vector<AreaDrawVertex> vertices;
    const auto add = [&](const std::vector<TriangleRecord>& list, uint32_t color) {
        for (const TriangleRecord& t : list)
            for (const Vector3* p : {&t.p0, &t.p1, &t.p2})
                vertices.push_back({*p, color, 0.0f, 0.0f});
    };
    add(generator.GetFloors(), kFloorColor);
    add(generator.GetWalls(), kWallColor);
    if (!vertices.empty())
        target.Triangles(vertices.data(), int(vertices.size()));
    for (const WallLineRecord& line : generator.GetWallLines()) {
        const Vector3 mid = (line.start + line.end) * 0.5f;
        target.Line(line.start, line.end, kLineColor);
        // A short tick shows the side the line faces, which is the side where places are sought.
        target.Line(mid, mid + line.direction * 2.0f, kFloorColor);
        target.WireSphere(line.start, 1.0f, kLineColor);
        target.WireSphere(line.end, 1.0f, kLineColor);
    }
    for (const CoverPlaceRecord& place : generator.GetPlaces()) {
        target.Line(place.start, place.end, kPlaceColor);
        Matrix m;
        PlaceRotation(place).ToMatrix(m);
        m.SetTranslation(CoverPlaceGenerator::PlaceCentre(place));
        const float length = (place.end - place.start).GetLength();
        target.OrientedBox(m, Vector3(length, place.height, 2.0f * place.halfWidth), kPlaceColor);
    }
}

void DrawCoverPlaces(const CoverPlaceGenerator& generator, RenderServer& server)
{
    // Without shaders or a texture, the colours in the vertices are what gets drawn.
    server.SetPixelShader(nullptr);
    server.SetVertexShader(nullptr);
    server.SetTexture(0, nullptr);
    server.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    server.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    server.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    RenderServerAreaDraw target(&server);
    DrawCoverPlaces(generator, target);
    // Blending is switched off again, but the blend factors, shaders and texture are not restored.
    server.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}

std::vector<ObjectClass*> GetSelectedBrushes(World& world)
{
    std::vector<ObjectClass*> out = SelectedObjects(world.GetSelectionManager());
    std::erase_if(out, [](ObjectClass* object) { return !object || object->GetClassID() != OBJ_CLASSID_BRUSH; });
    return out;
}

// The generator ends with this call while the helpers live on in the world. The list holds the
// helpers made by this run, so a repeat over unchanged brushes can return an empty one.
std::vector<ObjectClass*> GenerateCoverPlaces(const std::vector<ObjectClass*>& brushes, bool showProgress)
{
    CoverPlaceGenerator generator;
    generator.m_ShowProgress = showProgress;
    for (ObjectClass* brush : brushes)
        generator.AddBrush(brush);
    generator.Generate();
    generator.CreateWallHelpers();
    std::vector<ObjectClass*> out;
    for (const ObjectRef& ref : generator.GetHelpers())
        if (ObjectClass* helper = ref.GetPtr())
            out.push_back(helper);
    return out;
}

void DrawSelectionCoverPlaces(World& world, RenderServer& server)
{
    // Tested first because what follows is a full generation on each call; its places are drawn
    // but no helpers are made.
    if (!d_view_cover_generator.GetBool())
        return;
    CoverPlaceGenerator generator;
    for (ObjectClass* brush : GetSelectedBrushes(world))
        generator.AddBrush(brush);
    generator.Generate();
    DrawCoverPlaces(generator, server);
}

} // namespace Zint
