// Fire points turned to face the nearest obstacle along the axes, and stepped out to their open side.
#include "World/AI/Generators/FirePointDirections.h"

#include "World/AI/Generators/AIGenerationManager.h"
#include "World/AI/WayPointObject.h"
#include "World/World.h"

#include "Kernel/Report.h"

#include <limits>
#include <memory>

namespace Zint {

namespace {

// The caller may pass null when only the yes or no matters; a local then takes the hit point.
bool SegmentHits(World& world, const Vector3& from, const Vector3& to, Vector3* hit, int option)
{
    const SegmentQueryFilter filter(true, false);
    Vector3 h;
    return world.SegmentQuery(from, to, hit ? hit : &h, 1, true, true, option);
}

std::vector<ObjectClass*> SelectedObjects(World& world)
{
    std::vector<ObjectClass*> out;
    ISelectionManager& selection = world.GetSelectionManager();
    for (int i = 0; i < selection.GetNumSelected(); ++i)
        if (ObjectClass* object = selection.GetSelected(i))
            out.push_back(object);
    return out;
}

// Gives null for anything but a waypoint that has a fire point, so callers may use GetFirePoint on
// the result without another test.
WayPointObject* AsFirePoint(ObjectClass* object)
{
    auto* wp = object && object->GetClassID() == OBJ_CLASSID_WAYPOINT ? dynamic_cast<WayPointObject*>(object) : nullptr;
    return wp && wp->GetFirePoint() ? wp : nullptr;
}

} // namespace

void World_UndoGenerateFirePointsDirection::Add(WayPointObject* waypoint, const State& before, const State& after)
{
    m_Entries.push_back({ObjectRef(waypoint), before, after});
}

// Restores either side of the change, flags and rotation only. A waypoint that is gone or has lost
// its fire point is skipped, and the others are still restored.
void World_UndoGenerateFirePointsDirection::Apply(bool after)
{
    for (const Entry& e : m_Entries) {
        auto* wp = dynamic_cast<WayPointObject*>(e.waypoint.GetPtr());
        if (!wp || !wp->GetFirePoint())
            continue;
        const State& state = after ? e.after : e.before;
        wp->GetFirePoint()->flags = state.flags;
        Quaternion now;
        wp->GetRotation(&now);
        if (!(now == state.rotation))
            wp->SetRotation(&state.rotation);
    }
    RequestWorldRedraw();
}

// Checks the whole selection before turning anything, so one object of another class leaves every
// waypoint as it was. It records no undo itself; SetupFirePoints saves the rotations for that.
// True does not mean that something turned: an empty selection also gives it.
bool AIGenerationManager::ComputeFirePointDirections()
{
    World* world = g_WorldSg;
    if (!world)
        return false;
    const std::vector<ObjectClass*> selected = SelectedObjects(*world);
    for (ObjectClass* object : selected)
        if (object->GetClassID() != OBJ_CLASSID_WAYPOINT) {
            LogPrint("Select waypoints for this operation");
            return false;
        }
    const Vector3 directions[4] = {{1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 0, -1}};
    for (ObjectClass* object : selected) {
        WayPointObject* wp = AsFirePoint(object);
        if (!wp)
            continue;
        Vector3 position;
        wp->GetPosition(&position);
        float best = std::numeric_limits<float>::infinity();
        const Vector3* chosen = nullptr;
        // Casts 24 rays of length 100, four axes at six heights from 10 to 15 above the waypoint.
        // Obstacles at 40 along +x and 25 along +z turn it to +z. On a tie the lower height wins,
        // then the earlier axis; with no hit the yaw stays.
        for (int h = 0; h <= 5; ++h) {
            const Vector3 p = position + Vector3(0.0f, 10.0f + float(h), 0.0f);
            for (const Vector3& d : directions) {
                Vector3 hit;
                if (!SegmentHits(*world, p, p + d * 100.0f, &hit, 1))
                    continue;
                const float distance = (hit - p).GetLength();
                if (distance < best) {
                    best = distance;
                    chosen = &d;
                }
            }
        }
        if (chosen)
            wp->SetFirePointYaw(*chosen);
    }
    return true;
}

bool ComputeFirePointSide(WayPointObject* waypoint, Vector3& sideOut)
{
    World* world = g_WorldSg;
    if (!world || !waypoint)
        return false;
    Vector3 p;
    waypoint->GetPosition(&p);
    p.y += 15.0f;
    const Vector3 fwd = waypoint->GetFacing();
    // This is fwd x up, the same side that EvaluateFirePoint stores: facing (1, 0, 0) gives (0, 0,
    // 1).
    const Vector3 side(-fwd.z, 0.0f, fwd.x);
    // A side is open when one of its two segments ahead meets nothing.
    const auto open = [&](float sign) {
        for (float step : {5.0f, 10.0f}) {
            const Vector3 s = p + side * (sign * step);
            if (!SegmentHits(*world, s, s + fwd * 20.0f, nullptr, 0))
                return true;
        }
        return false;
    };
    const bool right = open(1.0f), left = open(-1.0f);
    // Both sides open or both closed gives no preference, and sideOut is left unwritten.
    if (right == left)
        return false;
    sideOut = right ? side : -side;
    return true;
}

void AIGenerationManager::SetupFirePoints()
{
    World* world = g_WorldSg;
    if (!world)
        return;
    FirePointTurns turns;
    // The rotations must be read before ComputeFirePointDirections overwrites them; passed on as
    // the old state, they let one undo step cover both the turn and the side.
    for (ObjectClass* object : SelectedObjects(*world))
        if (WayPointObject* wp = AsFirePoint(object))
            wp->GetRotation(&turns[wp]);
    // A selection the turn refuses is left as it is.
    if (ComputeFirePointDirections())
        ApplyFirePointDirections(&turns);
}

void AIGenerationManager::ApplyFirePointDirections(const FirePointTurns* turns)
{
    World* world = g_WorldSg;
    if (!world)
        return;
    using State = World_UndoGenerateFirePointsDirection::State;
    const auto stateOf = [](WayPointObject* wp) {
        State s{wp->GetFirePoint()->flags, Quaternion()};
        wp->GetRotation(&s.rotation);
        return s;
    };
    auto record = std::make_unique<World_UndoGenerateFirePointsDirection>();
    for (ObjectClass* object : SelectedObjects(*world)) {
        WayPointObject* wp = AsFirePoint(object);
        if (!wp)
            continue;
        State before = stateOf(wp);
        // Only the rotation comes from the saved turns; the flags are those read just above. A
        // null map means that no turn came before, so the current rotation is the old state.
        if (turns)
            if (const auto it = turns->find(wp); it != turns->end())
                before.rotation = it->second;
        Vector3 side;
        // The old state has to be taken before this call and the new one after it, or the change
        // would be missing from the record.
        if (ComputeFirePointSide(wp, side))
            wp->SetFirePointDirection(side);
        const State after = stateOf(wp);
        if (after.flags != before.flags || !(after.rotation == before.rotation))
            record->Add(wp, before, after);
    }
    // When no waypoint changed, nothing is pushed, which avoids an undo step without effect; the
    // unique_ptr frees the record.
    if (record->IsEmpty())
        return;
    PushUndo(record.release());
    RequestWorldRedraw();
}

} // namespace Zint
