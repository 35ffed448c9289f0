// The grid fill of an AI area, the open zone, the projections of waypoints onto the ground, and the
// selection of the waypoints that have a game UID.
#include "World/AI/Generators/WaypointPlacement.h"

#include "World/AI/AIAreaObject.h"
#include "World/AI/Generators/AIGenerationManager.h"
#include "World/AI/Generators/SmartGenerator.h"
#include "World/AI/WayPointObject.h"
#include "World/LevelTask.h"
#include "World/SelectionChange.h"
#include "World/World.h"

#include "Kernel/Report.h"
#include "Kernel/TaskProgress.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace Zint {

namespace {

// Places and moves waypoints by casting rays straight down through the World. The grid fill
// creates a waypoint where a ray lands, and the two projections share ProjectHeld to move existing
// waypoints to the hit. The fill pushes its undo record first and adds to it as waypoints appear,
// while a projection owns its record until the end and pushes it only if it holds a move. The open
// zone grows a rectangle side by side until each side is blocked or the area limit is reached,
// then turns it into an AI area.
const Vector3 kUp(0.0f, 1.0f, 0.0f);

// The last open zone's settings; the start extent never changes.
struct OpenZoneSettings {
    float step = 0.5f;
    float minimumArea = 10000.0f;
    float maximumArea = 10000000.0f;
    // Distance from the centre to each side at the start: 1 gives a 2 by 2 rectangle.
    float startExtent = 1.0f;
};
OpenZoneSettings g_OpenZone;

// The growing rectangle: extents towards +z, -z, -x, +x.
struct OpenZoneRect {
    Vector3 centre;
    Vector3 corners[4];
    float extents[4];
    // grow[i] goes with extents[i]; once cleared it stays false for the rest of the growth.
    bool grow[4];

    void UpdateCorners()
    {
        const Vector3 x(1, 0, 0), z(0, 0, 1);
        // The corners go round the rectangle, so corner k and k + 1 always bound one side.
        // kEdgeExtent depends on this order.
        corners[0] = centre - x * extents[2] + z * extents[0];
        corners[1] = centre + x * extents[3] + z * extents[0];
        corners[2] = centre + x * extents[3] - z * extents[1];
        corners[3] = centre - x * extents[2] - z * extents[1];
    }
};

// Edge k runs from corner k to k + 1; the extent each edge belongs to.
constexpr int kEdgeExtent[4] = {0, 3, 1, 2};

// Moves the waypoints held by the task onto what the ray down from each meets; false when stopped.
bool ProjectHeld(LevelTask& task, float raise, int option, bool lift, ProjectGameWaypointsUndo& record)
{
    World* world = g_WorldSg;
    TaskProgress* dialog = task.Progress();
    const size_t n = task.GetNumObjects();
    for (size_t i = 0; i < n; ++i) {
        // An object that no longer comes back from the task as a waypoint is skipped but still
        // counts in the progress.
        if (WayPointObject* wp = task.Get<WayPointObject>(i); wp && world) {
            Vector3 p, hit;
            wp->GetPosition(&p);
            if (FindWaypointGround(*world, p, raise, option, hit)) {
                if (lift)
                    hit.y += wp->GetFirePoint() ? 0.05f : kProjectLift;
                // Records the old position before the move overwrites it. Any hit is recorded,
                // even one equal to the old position.
                record.Add(wp, p, hit);
                wp->SetPosition(&hit);
            }
        }
        dialog->SetProgress(float(i) / float(n) * 100.0f);
        // Checked after the move, so the waypoints handled before a stop stay moved and are in the
        // record.
        if (dialog->IsStopped())
            return false;
    }
    return true;
}

// Takes ownership of the record: an empty one is destroyed here and leaves no undo step, any other
// is released to the undo system.
void PushIfMoved(std::unique_ptr<ProjectGameWaypointsUndo> record)
{
    if (record->IsEmpty())
        return;
    PushUndo(record.release());
    RequestWorldRedraw();
}

// All bits set means no UID; any other value counts as one, 0 included.
bool HasGameUID(const WayPointObject* wp) { return wp->ParseGameUID() != 0xFFFFFFFFu; }

// Whether a float grid from `from` to `to` moves on by about the interval at each step: a step below
// the spacing of the floats there would leave the coordinate where it is.
bool GridFillAdvances(float from, float to, float interval)
{
    // Floats lie further apart as they grow, so the end with the larger magnitude decides. Near
    // 20000000 they are 2 apart, so an interval of 1 is refused.
    const float m = std::max(std::fabs(from), std::fabs(to));
    return std::isfinite(m) && std::nextafter(m, std::numeric_limits<float>::infinity()) - m <= interval;
}

// The points of a grid over [from, to) at the interval along one axis (0 for an empty span).
double GridFillSteps(float from, float to, float interval)
{
    // The far end is excluded: a span of 10 at interval 3 gives 4 points (0, 3, 6, 9), a span of 9
    // gives 3. Working in double keeps a huge count from overflowing an integer.
    return to > from ? std::ceil((double(to) - double(from)) / double(interval)) : 0.0;
}

} // namespace

bool FindWaypointGround(World& world, const Vector3& point, float raise, int option, Vector3& hit)
{
    // Starting above the point lets a waypoint sunk less than raise below a surface still find it;
    // a surface overhead within raise is met first.
    return world.RaycastScreen(point + kUp * raise, kUp * -6.0f, &hit, 1, true, true, option);
}

Box3 ComputePointBounds(const Vector3* points, int count)
{
    // Starts inverted so that the first point replaces both corners.
    const float inf = std::numeric_limits<float>::infinity();
    Box3 box(Vector3(inf, inf, inf), Vector3(-inf, -inf, -inf));
    for (int i = 0; points && i < count; ++i) {
        const Vector3& p = points[i];
        box.min = Vector3(std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z));
        box.max = Vector3(std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z));
    }
    return box;
}

// ---- ProjectGameWaypointsUndo ----

void ProjectGameWaypointsUndo::Add(WayPointObject* waypoint, const Vector3& before, const Vector3& after)
{
    // Keeps a reference instead of a raw pointer, so Apply can skip a waypoint that is gone.
    m_Moves.push_back({ObjectRef(waypoint), before, after});
}

void ProjectGameWaypointsUndo::Apply(bool after)
{
    for (const Move& m : m_Moves)
        if (ObjectClass* wp = m.waypoint.GetPtr())
            wp->SetPosition(after ? &m.after : &m.before);
    RequestWorldRedraw();
}

// ---- commands ----

std::vector<WayPointObject*> AIGenerationManager::FillSelectedAreaWithWaypoints(float interval, int group)
{
    std::vector<WayPointObject*> created;
    World* world = g_WorldSg;
    if (!world)
        return created;
    ISelectionManager& selection = world->GetSelectionManager();
    if (selection.GetNumSelected() != 1) {
        LogPrint("Not only one selection");
        return created;
    }
    EnsureBrushesUpdated();
    auto* area = dynamic_cast<AIAreaObject*>(selection.GetSelected(0));
    if (!area || area->GetClassID() != OBJ_CLASSID_AIAREA) {
        LogPrint("Selected object is not aiarea");
        return created;
    }
    group = BoundWayPointGroup(group, "WayPoints generator", 0);
    // The points are relative to the area's position, which is added below. An area without points
    // gives an inverted box, and the loops then run zero times.
    const Box3 b = ComputePointBounds(area->GetPoints(), area->GetNumPoints());
    Vector3 p;
    area->GetPosition(&p);
    // An interval that cannot advance the grid, or that gives more points than a generation makes, is
    // refused before anything changes.
    const float x0 = p.x + b.min.x, x1 = p.x + b.max.x, z0 = p.z + b.min.z, z1 = p.z + b.max.z;
    // Written as a negated comparison so that a NaN interval is refused too.
    if (!(interval > 0.0f) || !std::isfinite(interval) ||
        (x1 > x0 && z1 > z0 && (!GridFillAdvances(x0, x1, interval) || !GridFillAdvances(z0, z1, interval)))) {
        ReportWarning("WayPoints generator: the interval %g cannot step over the area \"%s\"; nothing is generated",
                      double(interval), area->GetName());
        return created;
    }
    // Counts the whole bounding rectangle, so 100 by 50 at interval 10 is 50 points even if the
    // outline covers fewer.
    if (const double points = GridFillSteps(x0, x1, interval) * GridFillSteps(z0, z1, interval);
        points > double(kMaxGeneratedWaypoints)) {
        ReportWarning("WayPoints generator: the interval %g gives %.0f grid points over the area \"%s\", more than "
                      "%d; nothing is generated",
                      double(interval), points, area->GetName(), kMaxGeneratedWaypoints);
        return created;
    }
    auto* record = new World_UndoGenerate;
    PushUndo(record);
    // The area is still ray cast in the loop below, so this call must leave the object alive.
    record->RemoveObject(area);
    for (float x = p.x + b.min.x; x < p.x + b.max.x; x += interval) {
        for (float z = p.z + b.min.z; z < p.z + b.max.z; z += interval) {
            // Rays start at height 1000, so nothing above that is met.
            const Vector3 q(x, 1000.0f, z);
            Vector3 hit, ignored;
            float distance = 0.0f;
            // The grid covers the bounding rectangle; this drops the points that the area itself
            // does not cover.
            if (!area->RayCast(q, -kUp, std::numeric_limits<float>::max(), &ignored, &distance))
                continue;
            if (!world->RaycastScreen(q, -kUp, &hit, 1, true, false, 1))
                continue;
            // A brush anywhere below forbids the spot.
            if (world->RaycastScreen(q, -kUp, &ignored, 1, false, false, 1))
                continue;
            WayPointObject* wp = CreateWayPoint(*world, hit, group);
            if (!wp)
                continue;
            record->AddCreatedObject(wp);
            created.push_back(wp);
        }
    }
    RequestWorldRedraw();
    return created;
}

ObjectClass* AIGenerationManager::GenerateOpenZone(const Vector3& point, float step, float minimumArea, float maximumArea)
{
    EnsureBrushesUpdated();
    LogPrint("Generate open zone..");
    g_OpenZone.step = step;
    g_OpenZone.minimumArea = minimumArea;
    g_OpenZone.maximumArea = maximumArea;
    OpenZoneRect rect;
    rect.centre = point;
    std::fill(std::begin(rect.extents), std::end(rect.extents), g_OpenZone.startExtent);
    std::fill(std::begin(rect.grow), std::end(rect.grow), true);
    // Needed even if the loop never runs, because SetPoints reads the corners.
    rect.UpdateCorners();
    // A step that cannot grow the rectangle would never end.
    const bool canGrow = step > 0.0f;
    while (canGrow && std::any_of(std::begin(rect.grow), std::end(rect.grow), [](bool g) { return g; })) {
        // Tested before growing, so the result can pass the maximum: with step 0.5, maximum 20 and
        // open ground, the areas go 4, 9, 16, 25 and stop at 25.
        const float area = (rect.extents[0] + rect.extents[1]) * (rect.extents[2] + rect.extents[3]);
        if (!(maximumArea > area))
            break;
        for (int k = 0; k < 4; ++k)
            if (rect.grow[k])
                rect.extents[k] += step;
        rect.UpdateCorners();
        for (int edge = 0; edge < 4; ++edge) {
            const int e = kEdgeExtent[edge];
            // A blocked side keeps the extent it has just reached; the other sides go on growing.
            if (rect.grow[e] && !IsOpenGroundLine(rect.corners[edge], rect.corners[(edge + 1) % 4], step))
                rect.grow[e] = false;
        }
    }

    World* world = g_WorldSg;
    AIAreaObject* made = nullptr;
    auto area = std::make_unique<AIAreaObject>();
    if (!area->SetPoints(rect.corners, 4, true)) {
        LogPrint("WARNING: Failed to create AIArea from points");
    } else if (const float s = area->OutlineArea(); s < minimumArea) {
        LogPrint("WARNING: Square is too short: %g", double(s));
    } else if (world && world->AttachObject(area.get())) {
        // Ownership is given up only once the World has taken the area; on the other paths the
        // unique_ptr destroys it.
        made = area.release();
        made->SetMadeName("AIArea01");
        RequestWorldRedraw();
    }
    // Pushed even when made is null, so every call adds an undo record.
    auto* record = new World_UndoGenerate;
    record->SetCreatedObject(made);
    PushUndo(record);
    return made;
}

bool AIGenerationManager::ProjectWaypointsToGround(const std::vector<WayPointObject*>* list)
{
    auto record = std::make_unique<ProjectGameWaypointsUndo>();
    LevelTask task;
    task.HoldAll(GetSelectedWaypoints(list));
    task.Progress()->SetStatusText("Project waypoints...");
    task.Progress()->SetProgress(0.0f);
    const bool done = ProjectHeld(task, kProjectRaise, 0, true, *record);
    // Runs after a stop as well, so a partial projection can be undone.
    PushIfMoved(std::move(record));
    return done;
}

void AIGenerationManager::SelectUIDWaypoints()
{
    EnsureBrushesUpdated();
    World* world = g_WorldSg;
    if (!world)
        return;
    std::vector<ObjectClass*> found;
    for (WayPointObject* wp : GetWorldWayPoints(*world))
        if (HasGameUID(wp))
            found.push_back(wp);
    ReplaceSelection(world->GetSelectionManager(), found);
}

bool AIGenerationManager::ProjectUIDWaypointsToGround()
{
    auto record = std::make_unique<ProjectGameWaypointsUndo>();
    EnsureBrushesUpdated();
    World* world = g_WorldSg;
    if (!world)
        return true;
    LevelTask task;
    for (WayPointObject* wp : GetWorldWayPoints(*world))
        if (HasGameUID(wp))
            task.Hold(wp);
    task.Progress()->SetStatusText("Project waypoints...");
    task.Progress()->SetProgress(0.0f);
    // Unlike the selection's projection, this starts 2 above and leaves the waypoint exactly at
    // the hit, without lift.
    const bool done = ProjectHeld(task, 2.0f, 1, false, *record);
    PushIfMoved(std::move(record));
    return done;
}

} // namespace Zint
