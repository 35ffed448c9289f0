#include "World/AI/Generators/PointGenerators.h"

#include "World/AI/AIAreaObject.h"
#include "World/AI/Generators/AIGenerationManager.h"
#include "World/AI/Generators/AreaObstacles.h"
#include "World/AI/Generators/WaypointPlacement.h"
#include "World/AI/WayPointObject.h"
#include "World/Brushes/Brush.h"
#include "World/World.h"

#include "Kernel/Report.h"
#include "Kernel/TaskProgress.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <unordered_map>

namespace Zint {

namespace {

constexpr float kPi = 3.1415927f;

bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The cells a fill grid may visit over all the area's triangles; a finer spacing would pass it.
constexpr double kMaxFillGridCells = double(1 << 21);

// The last pass of an area fill: the points of a grid over each of the area's triangles, visited once in
// a fixed order, take the spots the walk and the random tries missed (a gap between two obstacles, a
// corner behind a wall), so a spot that could hold a waypoint gets one and its neighbours get it to link
// to. The grid is fine enough for the narrowest band a gap leaves below the barrier.
class AreaFillGrid {
public:
    AreaFillGrid(const AIAreaObject& area, float spacing)
    {
        area.GetAABB(&m_AreaBox);
        const Matrix* m = area.GetWorldMatrix();
        const std::vector<AreaPoint>& points = area.Points();
        double cells = 0.0;
        for (const AIAreaTriangle& t : area.Triangles()) {
            if (t.index[0] >= points.size() || t.index[1] >= points.size() || t.index[2] >= points.size())
                continue;
            Corners c;
            for (int k = 0; k < 3; ++k) {
                const Vector3& local = points[t.index[k]].position;
                c[size_t(k)] = m ? m->TransformPoint(local) : local;
            }
            if (!std::all_of(c.begin(), c.end(), IsFinite))
                continue;
            m_Triangles.push_back(c);
            const Box3 box = BoxOf(c);
            cells += (double(box.max.x - box.min.x) / spacing + 1.0) * (double(box.max.z - box.min.z) / spacing + 1.0);
        }
        m_Spacing = cells > kMaxFillGridCells ? spacing * float(std::sqrt(cells / kMaxFillGridCells)) : spacing;
    }

    // The next grid point, 0.1 above its triangle, that is free, below the barrier and has room to link.
    bool Next(PotentialField& field, const AreaObstacles& obstacles, Vector3& out)
    {
        for (; m_Triangle < m_Triangles.size(); ++m_Triangle, m_Cell = 0) {
            const Corners& c = m_Triangles[m_Triangle];
            const Box3 box = BoxOf(c);
            const int64_t columns = int64_t(double(box.max.x - box.min.x) / m_Spacing) + 1;
            const int64_t rows = int64_t(double(box.max.z - box.min.z) / m_Spacing) + 1;
            // Barycentric weights in the XZ plane; a triangle seen edge-on from above holds no cell.
            const float ux = c[1].x - c[0].x, uz = c[1].z - c[0].z, vx = c[2].x - c[0].x, vz = c[2].z - c[0].z;
            const float det = ux * vz - uz * vx;
            if (!(std::fabs(det) > 1e-6f))
                continue;
            for (; m_Cell < columns * rows; ++m_Cell) {
                const float x = box.min.x + (float(m_Cell % columns) + 0.5f) * m_Spacing;
                const float z = box.min.z + (float(m_Cell / columns) + 0.5f) * m_Spacing;
                const float dx = x - c[0].x, dz = z - c[0].z;
                const float a = (dx * vz - dz * vx) / det, b = (ux * dz - uz * dx) / det;
                if (a < 0.0f || b < 0.0f || a + b > 1.0f)
                    continue;
                const Vector3 p = c[0] + (c[1] - c[0]) * a + (c[2] - c[0]) * b + Vector3(0.0f, 0.1f, 0.0f);
                // The field's layers span the area's box: a point rounded off its edge would be left out
                // of them, and so would never keep the next point away.
                if (p.x <= m_AreaBox.min.x || p.x >= m_AreaBox.max.x || p.z <= m_AreaBox.min.z || p.z >= m_AreaBox.max.z)
                    continue;
                if (field.GetPotential(p) < field.m_Barrier && obstacles.IsPointFree(p) && field.IsPlaceable(p)) {
                    out = p;
                    ++m_Cell;
                    return true;
                }
            }
        }
        return false;
    }

private:
    using Corners = std::array<Vector3, 3>;
    static Box3 BoxOf(const Corners& c)
    {
        Box3 box(c[0], c[0]);
        box.AddPoint(c[1]);
        box.AddPoint(c[2]);
        return box;
    }

    std::vector<Corners> m_Triangles;
    Box3 m_AreaBox;
    float m_Spacing = 1.0f;
    size_t m_Triangle = 0;
    int64_t m_Cell = 0;
};

// Where the link tests see a waypoint made at the point: where Project puts it, else the point itself.
Vector3 BridgeLinkEnd(World& world, const Vector3& p)
{
    Vector3 ground;
    if (!FindWaypointGround(world, p, kProjectRaise, 0, ground))
        return p;
    ground.y += kProjectLift;
    return ground;
}

// Points within reach of each other whose link the corner of an obstacle cuts (a point in the gap at a
// wall's end and one round the corner) get a point beside the cut that both can link to, so the network
// runs round the corner instead of the long way about; where no such point fits (a pair across the middle
// of a wall) nothing is added. At most count points are added, to points and to out.
int AddCornerBridges(const AreaObstacles& obstacles, float reach, int count, std::vector<Vector3>& points,
                     std::vector<Vector3>& out)
{
    World* world = g_WorldSg;
    if (!world || !GetAIGenerationManager() || !obstacles.m_Area || count <= 0 || !(reach > 0.0f))
        return 0;
    const size_t n = points.size();
    std::vector<Vector3> ends(n);
    for (size_t i = 0; i < n; ++i)
        ends[i] = BridgeLinkEnd(*world, points[i]);
    const auto cellOf = [reach](float v) { return int64_t(std::floor(double(v) / double(reach))); };
    const auto key = [](int64_t x, int64_t z) { return (uint64_t(uint32_t(int32_t(x))) << 32) | uint32_t(int32_t(z)); };
    std::unordered_map<uint64_t, std::vector<size_t>> cells;
    for (size_t i = 0; i < n; ++i)
        cells[key(cellOf(points[i].x), cellOf(points[i].z))].push_back(i);
    constexpr float kSideSteps[] = {2, -2, 4, -4, 6, -6, 8, -8, 10, -10, 12, -12};
    const float w = kLinkBoxHalfWidth;
    // Only a pair whose agent boxes can meet an obstacle of the set is swept: the ground plane boxes of
    // the brushes and plants, grown by the box's half-width.
    std::vector<Box3> solids;
    const auto addSolid = [&](Box3 b) {
        b.min.x -= w;
        b.min.z -= w;
        b.max.x += w;
        b.max.z += w;
        solids.push_back(b);
    };
    for (WorldBrush* brush : obstacles.m_Brushes) {
        Box3 b;
        brush->GetAABB(&b);
        addSolid(b);
    }
    for (const Vegetation::Instance* plant : obstacles.m_Plants)
        addSolid(plant->m_Bounds);
    const auto nearSolid = [&](const Vector3& p, const Vector3& q) {
        const float x0 = std::min(p.x, q.x), x1 = std::max(p.x, q.x), z0 = std::min(p.z, q.z), z1 = std::max(p.z, q.z);
        return std::any_of(solids.begin(), solids.end(), [&](const Box3& b) {
            return b.min.x <= x1 && b.max.x >= x0 && b.min.z <= z1 && b.max.z >= z0;
        });
    };
    std::vector<Vector3> bridges, bridgeEnds;
    for (size_t a = 0; a < n && int(bridges.size()) < count; ++a) {
        const int64_t cx = cellOf(points[a].x), cz = cellOf(points[a].z);
        for (int64_t x = cx - 1; x <= cx + 1; ++x)
            for (int64_t z = cz - 1; z <= cz + 1; ++z) {
                const auto found = cells.find(key(x, z));
                if (found == cells.end())
                    continue;
                for (const size_t b : found->second) {
                    if (b <= a || int(bridges.size()) >= count)
                        continue;
                    const float dx = points[b].x - points[a].x, dz = points[b].z - points[a].z;
                    const float h = std::sqrt(dx * dx + dz * dz);
                    if (!(h < reach) || h < 0.01f || !nearSolid(points[a], points[b]) ||
                        !IsSweepBlocked(ends[a], ends[b], w))
                        continue;
                    const Vector3 middle = (points[a] + points[b]) * 0.5f;
                    bool bridged = false;
                    for (size_t k = 0; k < bridges.size() && !bridged; ++k)
                        bridged = (bridges[k] - middle).GetLength() < reach && !IsSweepBlocked(ends[a], bridgeEnds[k], w) &&
                                  !IsSweepBlocked(bridgeEnds[k], ends[b], w);
                    if (bridged)
                        continue;
                    const Vector3 side(-dz / h, 0.0f, dx / h);
                    for (const float step : kSideSteps) {
                        Vector3 c;
                        if (!ProjectOntoArea(obstacles.m_Area, middle.x + side.x * step, middle.y, middle.z + side.z * step, c) ||
                            !obstacles.IsPointFree(c) || !obstacles.HasRoomToLink(c))
                            continue;
                        const Vector3 end = BridgeLinkEnd(*world, c);
                        if (IsSweepBlocked(ends[a], end, w) || IsSweepBlocked(end, ends[b], w))
                            continue;
                        bridges.push_back(c);
                        bridgeEnds.push_back(end);
                        break;
                    }
                }
            }
    }
    points.insert(points.end(), bridges.begin(), bridges.end());
    out.insert(out.end(), bridges.begin(), bridges.end());
    return int(bridges.size());
}

} // namespace

IGenerator::IGenerator(const AreaObstacles* obstacles, const std::vector<WayPointObject*>& initial,
                       const SmartGenerationOptions& options)
    : m_Obstacles(obstacles), m_Options(options)
{
    m_InitialWaypoints.reserve(initial.size());
    for (WayPointObject* wp : initial)
        m_InitialWaypoints.emplace_back(wp);
}

IGenerator::~IGenerator() = default;

std::vector<Vector3> IGenerator::InitialPositions() const
{
    std::vector<Vector3> out;
    out.reserve(m_InitialWaypoints.size());
    for (const ObjectRef& ref : m_InitialWaypoints)
        if (ObjectClass* wp = ref.GetPtr()) {
            Vector3 p;
            wp->GetPosition(&p);
            out.push_back(p);
        }
    return out;
}

// ---- area fill ----

Generator::Generator(const AreaObstacles& obstacles, const std::vector<WayPointObject*>& initial,
                     const SmartGenerationOptions& options)
    : IGenerator(&obstacles, initial, options), m_Field(obstacles, options.GradientFlow ? 1 : 0)
{
}

bool Generator::Generate(TaskProgress* dialog, int count, std::vector<Vector3>& out)
{
    out.clear();
    m_Bridges = 0;
    if (!m_Obstacles->m_Area || !CheckAreaGenerationValues(*m_Obstacles->m_Area))
        return false;
    if (dialog) {
        dialog->SetStatusText("Generate waypoints...");
        dialog->SetProgress(0.0f);
    }
    std::vector<Vector3>& points = m_Field.m_Points;
    points = InitialPositions();

    Vector3 current;
    if (!m_Obstacles->FindRandomPoint(current)) {
        LogPrint("Start point generating error!");
        return false;
    }
    float shown = 0.0f;
    const float wpArea = kPi * (0.6f * m_Field.m_WpRadius) * (0.6f * m_Field.m_WpRadius);
    // Once the random tries find nothing, the grid takes over from them for the rest of the fill.
    AreaFillGrid grid(*m_Obstacles->m_Area, std::max(0.5f, std::min(m_Field.m_WpRadius, m_Field.m_BrRadius) / 8.0f));
    bool randomTries = true;
    while (count > 0) {
        --count;
        m_Field.Rebuild();
        Vector3 placed;
        if (!m_Field.PlacePoint(current, placed, randomTries)) {
            randomTries = false;
            if (!grid.Next(m_Field, *m_Obstacles, placed))
                break;
        }
        out.push_back(placed);
        points.push_back(placed);
        current = placed;
        if (dialog) {
            const float total = m_Obstacles->m_TotalArea;
            if (total < 0.1f) {
                dialog->SetProgress(0.0f);
            } else {
                const float free = total - wpArea * float(points.size());
                const float covered = std::min(total - free, total);
                const float percent = covered / total * 100.0f;
                if (percent > shown + 0.1f) {
                    shown = percent;
                    char text[64];
                    dialog->SetLabel(6, "Waypoints:");
                    std::snprintf(text, sizeof text, "%d", int(points.size()));
                    dialog->SetValue(6, text);
                    dialog->SetLabel(7, "Free area:");
                    std::snprintf(text, sizeof text, "%f", double(std::max(free, 0.0f)));
                    dialog->SetValue(7, text);
                    dialog->SetProgress(percent);
                }
            }
            if (dialog->m_Stopped)
                return false;
        }
    }
    m_Bridges = AddCornerBridges(*m_Obstacles, 3.0f * m_Field.m_WpRadius, count, points, out);
    return true;
}

// ---- path ----

PathGenerator::PathGenerator(std::vector<Vector3> path, float spacing, const std::vector<WayPointObject*>& initial,
                             const SmartGenerationOptions& options)
    : IGenerator(nullptr, initial, options), m_Path(std::move(path)), m_Spacing(spacing)
{
}

bool PathGenerator::Generate(TaskProgress* dialog, int count, std::vector<Vector3>& out)
{
    out.clear();
    if (m_Path.size() <= 2)
        return false;
    if (!std::all_of(m_Path.begin(), m_Path.end(), IsFinite)) {
        LogPrint("WARNING: the path has a point that is not a finite number");
        return false;
    }
    out.push_back(m_Path.front());
    if (!(m_Spacing >= 0.05f)) {
        if (!(m_Spacing > 0.0f))
            LogPrint("WARNING: path spacing (WpRadius) %f must be above 0", double(m_Spacing));
        return false;
    }
    constexpr float kStep = 0.05f;
    const size_t n = m_Path.size();
    float travelled = 0.0f;
    int steps = 0;
    for (size_t i = 1; i < n; ++i) {
        if (dialog) {
            dialog->SetStatusText("Generate path waypoints...");
            dialog->SetProgress(float(i) / float(n) * 100.0f);
            if (dialog->m_Stopped)
                return false;
        }
        const Vector3& a = m_Path[i - 1];
        Vector3 d = m_Path[i] - a;
        const float length = d.GetLength();
        d.Normalize();
        for (float o = 0.0f; o < length; o += kStep) {
            if (++steps > kMaxSteps) {
                LogPrint("WARNING: the path is too long: points placed along its first %f units only",
                         double(float(kMaxSteps) * kStep));
                return true;
            }
            travelled += kStep;
            if (travelled > m_Spacing) {
                out.push_back(a + d * o);
                if (out.size() > size_t(std::max(count, 0)))
                    return true;
                travelled = 0.0f;
            }
        }
    }
    return true;
}

} // namespace Zint
