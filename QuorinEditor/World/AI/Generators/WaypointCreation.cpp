// The waypoints of a generation, and the two after-treatments without undo: weld and relax.
#include "World/AI/Generators/SmartGenerator.h"

#include "World/AI/AIAreaObject.h"
#include "World/AI/Generators/AIGenerationManager.h"
#include "World/AI/Generators/AreaObstacles.h"
#include "World/AI/Generators/PotentialField.h"
#include "World/AI/Generators/SmartGenerationUndo.h"
#include "World/AI/Generators/VisionLevel.h"
#include "World/AI/WayPointObject.h"
#include "World/SelectionManager.h"
#include "World/World.h"

#include "Kernel/Report.h"

#include <bitset>
#include <cmath>
#include <memory>
#include <set>

namespace Zint {

namespace {

const Vector3 kUp(0.0f, 1.0f, 0.0f);
// Groups 0 to 254 are tracked as bits; higher ones go into an ordered set.
constexpr int kUsedGroupBits = 255;

// The waypoints' automatic updates are off while it lives, on again after, whatever the return.
class AutoUpdatesOff {
public:
    AutoUpdatesOff() { SetWayPointBatchMode(false); }
    // Switches the updates on outright and does not restore an earlier state, so one guard inside
    // another would end the outer one's effect too soon.
    ~AutoUpdatesOff() { SetWayPointBatchMode(true); }
    AutoUpdatesOff(const AutoUpdatesOff&) = delete;
    AutoUpdatesOff& operator=(const AutoUpdatesOff&) = delete;
};

void EnsureBrushes()
{
    if (AIGenerationManager* manager = GetAIGenerationManager())
        manager->EnsureBrushesUpdated();
}

Vector3 PositionOf(const ObjectClass& object)
{
    Vector3 p;
    object.GetPosition(&p);
    return p;
}

// The ground probe's hit raised by lift, or the point raised by lift without ground.
Vector3 OnGround(const Vector3& point, float lift)
{
    Vector3 p = point;
    // The result can be ignored: on a miss the point is unchanged, and the lift then applies to
    // the original.
    ProbeGround(p);
    return p + kUp * lift;
}

// The selected AI areas in selection order.
std::vector<AIAreaObject*> SelectedAreas(World& world)
{
    std::vector<AIAreaObject*> out;
    ISelectionManager& selection = world.GetSelectionManager();
    for (int i = 0; i < selection.GetNumSelected(); ++i) {
        ObjectClass* object = selection.GetSelected(i);
        if (object && object->GetClassID() == OBJ_CLASSID_AIAREA)
            if (auto* area = dynamic_cast<AIAreaObject*>(object))
                out.push_back(area);
    }
    return out;
}

// A waypoint removed without undo leaves the selection and the World, and is deleted.
void DeleteWithoutUndo(World& world, WayPointObject* waypoint)
{
    // Takes over the waypoint; the caller's pointer is dead afterwards. The selection goes first
    // so that it never holds a pointer to a deleted object.
    ISelectionManager& selection = world.GetSelectionManager();
    if (auto* manager = dynamic_cast<SelectionManager*>(&selection)) {
        manager->RemoveObject(waypoint);
    } else {
        // A selection manager of another class is rebuilt from the remaining objects in their
        // order, and only if the waypoint was really selected.
        std::vector<ObjectClass*> kept;
        for (int i = 0; i < selection.GetNumSelected(); ++i)
            if (selection.GetSelected(i) != waypoint)
                kept.push_back(selection.GetSelected(i));
        if (int(kept.size()) != selection.GetNumSelected()) {
            selection.Reset(false);
            for (ObjectClass* object : kept)
                selection.AppendObject(object);
        }
    }
    world.DetachObject(waypoint);
    delete waypoint;
}

} // namespace

// ---- creation ----

int32_t AutomaticGroupNumber(const World& world)
{
    // Finds the lowest group number that no waypoint uses: with 0, 1 and 3 taken the answer is 2.
    // Negative groups are ignored.
    std::bitset<kUsedGroupBits> used;
    std::set<int32_t> above;
    for (WayPointObject* wp : GetWorldWayPoints(world)) {
        const int32_t group = wp->GetGroupID();
        if (group >= 0 && group < kUsedGroupBits)
            used.set(size_t(group));
        else if (group >= kUsedGroupBits)
            above.insert(group);
    }
    for (int32_t g = 0; g < kUsedGroupBits; ++g)
        if (!used.test(size_t(g)))
            return g;
    // Every group of the set is in use: the lowest free one past it.
    int32_t g = kUsedGroupBits;
    // The set is sorted, so the first gap ends the search: 255, 256 and 258 give 257.
    for (int32_t taken : above) {
        if (taken != g)
            break;
        ++g;
    }
    return g;
}

// Creates the plain waypoints, then doors, then fire points, and enters each in the undo record.
// If one cannot be created it returns false at once; those made before it stay in the World and in
// the record.
bool CreateGeneratedWaypoints(AIAreaObject* area, const SmartGenerationOptions& options,
                              const std::vector<Vector3>& generated, const std::vector<Vector3>& doors,
                              const std::vector<FirePointCandidate>& fires, World_UndoSmartGenerate& record,
                              std::vector<WayPointObject*>* created)
{
    World* world = g_WorldSg;
    if (!ZINT_CHECK_TEXT(area != nullptr, "area != NULL") || !world)
        return false;
    AutoUpdatesOff updatesOff;
    // With every group of the table in use the automatic group falls back to the option's.
    const int32_t fixedGroup = BoundWayPointGroup(options.GroupNumber, "GenerateWaypoints GroupNumber", 0);
    const int32_t automatic = options.AutomaticGroup ? AutomaticGroupNumber(*world) : fixedGroup;
    // An automatic number outside the permitted range gives way to the fixed one.
    const int32_t group = IsWayPointGroupInRange(automatic, 0) ? automatic : fixedGroup;
    // Called once a waypoint is fully set up. The created list is optional, the undo record is
    // not.
    const auto keep = [&](WayPointObject* wp) {
        if (created)
            created->push_back(wp);
        record.AddCreatedObject(wp);
    };
    // Null unless groups are automatic, which leaves the waypoints below in the group they were
    // created with.
    const auto nearest = [&](const Vector3& p) {
        return options.AutomaticGroup ? FindNearestWayPoint(p, true) : nullptr;
    };

    for (const Vector3& point : generated) {
        const Vector3 position = options.Outdoor ? OnGround(point, 1.0f) : point;
        // Looked up before the new waypoint is created, which could otherwise be found as its own
        // nearest.
        WayPointObject* near = nearest(position);
        ObjectClass* visArea = world->FindVisAreaAt(position + kUp * 2.0f);
        ObjectClass* nearVisArea = near ? world->FindVisAreaAt(PositionOf(*near) + kUp * 2.0f) : nullptr;
        WayPointObject* wp = CreateWayPoint(*world, position, group);
        if (!wp)
            return false;
        if (near) {
            const Vector3 q = PositionOf(*near);
            // Height counts twice, in the length and on its own, so waypoints on different floors
            // rarely share a group. An offset of (30, 40, 0) gives 50 + 40 = 90 and joins; (30,
            // 60, 0) gives about 67 + 60 = 127 and does not. Both points must also lie in the same
            // visibility area, or both in none.
            if ((position - q).GetLength() + std::fabs(position.y - q.y) < 100.0f && visArea == nearVisArea)
                wp->SetGroupID(near->GetGroupID());
        }
        keep(wp);
    }

    // Doors and fire points stand on the ground outdoors, 1 above their point indoors.
    const auto placed = [&](const Vector3& point) {
        Vector3 p = point;
        // Outdoors without ground under the point, the indoor rule applies as well.
        return options.Outdoor && ProbeGround(p) ? p : point + kUp * 1.0f;
    };
    for (const Vector3& point : doors) {
        const Vector3 position = placed(point);
        WayPointObject* near = nearest(position);
        // Doors and fire points start in the fixed group even when groups are automatic. They then
        // take the nearest waypoint's group at whatever distance, with no check of the visibility
        // area.
        WayPointObject* wp = CreateWayPoint(*world, position, fixedGroup);
        if (!wp)
            return false;
        wp->SetDoor(true);
        if (near)
            wp->SetGroupID(near->GetGroupID());
        keep(wp);
    }
    for (const FirePointCandidate& candidate : fires) {
        const Vector3 position = placed(candidate.ground);
        WayPointObject* near = nearest(position);
        WayPointObject* wp = CreateWayPoint(*world, position, fixedGroup);
        if (!wp)
            return false;
        ApplyFirePointCandidate(*wp, candidate);
        if (near)
            wp->SetGroupID(near->GetGroupID());
        keep(wp);
    }
    return true;
}

// ---- weld ----

bool WeldAreaWaypoints(AIAreaObject* area, const SmartGenerationOptions& options)
{
    World* world = g_WorldSg;
    if (!ZINT_CHECK_TEXT(area != nullptr, "area != NULL") || !world)
        return false;
    EnsureBrushes();
    // The square of 0.3 times the radius, to compare with squared lengths: a radius of 50 gives
    // 225, so waypoints closer than 15 are welded.
    const float limit = 0.09f * area->m_WpRadius * area->m_WpRadius;
    std::vector<WayPointObject*> list;
    CollectAreaWaypoints(area, list, options.Outdoor);
    AutoUpdatesOff updatesOff;
    std::vector<WayPointObject*> removal;
    // Runs from the last waypoint to the first and compares each with those before it, so of a
    // close pair the earlier one stays. Waypoints already marked still count: at 0, 10 and 20 with
    // a limit of 15, the third goes because of the second and the second because of the first,
    // leaving only the one at 0.
    for (size_t i = list.size(); i-- > 0;) {
        const Vector3 p = PositionOf(*list[i]);
        for (size_t j = 0; j < i; ++j)
            if ((p - PositionOf(*list[j])).GetSquaredLength() < limit) {
                LogPrint("Weld: %s %s", list[i]->GetName(), list[j]->GetName());
                removal.push_back(list[i]);
                // Ends at the first match, so a waypoint is listed once and not deleted twice.
                break;
            }
    }
    // Deletion waits until all comparisons are done, because the scan still reads the positions of
    // marked waypoints.
    for (WayPointObject* wp : removal) {
        LogPrint("Remove: %s", wp->GetName());
        DeleteWithoutUndo(*world, wp);
    }
    return true;
}

bool WeldSelectedAreaWaypoints(const SmartGenerationOptions& options)
{
    World* world = g_WorldSg;
    if (!world)
        return false;
    EnsureBrushes();
    // The areas are gathered into a list of their own, so changes to the selection while waypoints
    // are deleted do not disturb this loop.
    for (AIAreaObject* area : SelectedAreas(*world))
        WeldAreaWaypoints(area, options);
    return true;
}

// ---- relax ----

namespace {

struct RelaxContext {
    RelaxContext(const AreaObstacles& set, std::vector<WayPointObject*> list, const SmartGenerationOptions& o)
        : obstacles(set), waypoints(std::move(list)), field(set, o.GradientFlow ? 1 : 0), options(o)
    {
    }
    // Held by reference, as the obstacles are also handed to the field; they have to outlive the
    // context.
    const AreaObstacles& obstacles;
    std::vector<WayPointObject*> waypoints;
    PotentialField field;
    SmartGenerationOptions options;
};

// Moves the waypoints one step along the field's forces. All forces are taken from the positions
// at the start of the step, so the result does not depend on the order of the waypoints.
void RelaxStep(RelaxContext& context, float step)
{
    std::vector<Vector3> p;
    p.reserve(context.waypoints.size());
    for (WayPointObject* wp : context.waypoints)
        p.push_back(PositionOf(*wp));
    const std::vector<Vector3> p0 = p;
    // The points have to be in place before Rebuild, and Rebuild has to run before the forces are
    // read.
    context.field.m_Points = p;
    context.field.Rebuild();
    std::vector<Vector3> forces;
    forces.reserve(p.size());
    for (const Vector3& q : p0)
        forces.push_back(context.field.GetForce(q));
    for (size_t i = 0; i < p.size(); ++i) {
        p[i] += forces[i] * step;
        // A move that would end in an obstacle is dropped for this step; the waypoint stays put
        // and tries again in the next one.
        if (!context.obstacles.IsPointFree(p[i]))
            p[i] = p0[i];
    }
    for (size_t i = 0; i < context.waypoints.size(); ++i) {
        WayPointObject* wp = context.waypoints[i];
        // Doors and fire points keep their places but were entered in the field, so the others
        // still react to them.
        if (wp->IsDoor() || wp->IsFirePoint())
            continue;
        // Outdoors the moved point is set 3 above the ground it is now over, so it follows the
        // terrain.
        const Vector3 position = context.options.Outdoor ? OnGround(p[i], 3.0f) : p[i];
        wp->SetPosition(&position);
    }
}

} // namespace

bool RelaxAreaWaypoints(AIAreaObject* area, const SmartGenerationOptions& options)
{
    if (!ZINT_CHECK_TEXT(area != nullptr, "area != NULL") || !g_WorldSg)
        return false;
    EnsureBrushes();
    if (!CheckAreaGenerationValues(*area))
        return false;
    // Declared before the context, which refers to it, and built once, since the obstacles do not
    // change during the steps.
    AreaObstacles obstacles;
    obstacles.Build(area, options);
    std::vector<WayPointObject*> list;
    CollectAreaWaypoints(area, list, options.Outdoor);
    RelaxContext context(obstacles, std::move(list), options);
    AutoUpdatesOff updatesOff;
    for (int k = 0; k < 10; ++k) {
        // Ten steps, each scaled by ten times the area's simulator step: at 0.02 the factor is
        // 0.2, so a force of length 5 moves a waypoint by 1. Each step reads the positions left by
        // the one before.
        RelaxStep(context, area->m_SimulatorStep * 10.0f);
        RequestWorldRedraw();
    }
    return true;
}

bool RelaxSelectedAreaWaypoints(const SmartGenerationOptions& options)
{
    World* world = g_WorldSg;
    if (!world)
        return false;
    EnsureBrushes();
    // An area whose values are refused is passed over and the others still run; the result is true
    // either way.
    for (AIAreaObject* area : SelectedAreas(*world))
        RelaxAreaWaypoints(area, options);
    return true;
}

} // namespace Zint
