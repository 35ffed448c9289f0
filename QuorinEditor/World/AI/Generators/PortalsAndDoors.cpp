// Portals marked for grenades, door waypoints, and fict doors.
#include "World/AI/Generators/PortalsAndDoors.h"

#include "World/AI/Generators/AIGenerationManager.h"
#include "World/AI/Generators/GeneratorRandom.h"
#include "World/AI/WayPointObject.h"
#include "World/Brushes/Brush.h"
#include "World/Brushes/Custom/DoorParams.h"
#include "World/LevelTask.h"
#include "World/Visibility/PortalObject.h"
#include "World/World.h"

#include "Kernel/Report.h"
#include "Kernel/TaskProgress.h"
#include "MeshSystem/ZmfModelContext.h"
#include "Visibility/QuadTree.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <strings.h>

namespace Zint {

namespace {

// The most random offsets tried for one portal whose centre is not clear; the first clear one ends
// the search.
constexpr int kPortalTries = 15000;

// Returns the first matching block, or the last one when last is set. The block's type name,
// compared without regard to case, and its C++ type must both agree. A null brush falls through
// the loop condition and gives null, so callers can pass an object that has gone without testing
// it first.
DoorCustomParams* FirstDoorParams(const WorldBrush* brush, bool last = false)
{
    DoorCustomParams* found = nullptr;
    for (int i = 0; brush && i < brush->GetNumCustomParams(); ++i) {
        IBrushCustomParams* params = brush->GetCustomParamsAt(i);
        const char* kind = params ? params->GetTypeName() : nullptr;
        if (!kind || strcasecmp(kind, "Door") != 0)
            continue;
        if (auto* door = dynamic_cast<DoorCustomParams*>(params)) {
            found = door;
            if (!last)
                break;
        }
    }
    return found;
}

// The brushes of the quadtree's brush channel the box touches (at most 64).
std::vector<WorldBrush*> BrushesInBox(World& world, const Box3& box)
{
    std::vector<WorldBrush*> out;
    if (!world.HasQuadTree())
        return out;
    // Room for 64 results, the same number as is passed to the query; the two must change
    // together.
    QuadTreeData* found[64];
    const int n = world.GetQuadTree().QueryBoxByMask(box, found, 64, 0, 1);
    for (int i = 0; i < n; ++i) {
        auto* object = static_cast<ObjectClass*>(found[i]->m_Owner);
        // The owner is cast without a run-time test, so its class id is checked before it is used
        // as a brush.
        if (!ZINT_CHECK_TEXT(object && object->GetClassID() == OBJ_CLASSID_BRUSH,
                             "object->GetClassID() == OBJ_CLASSID_BRUSH"))
            continue;
        if (WorldBrush* brush = AsBrush(object))
            out.push_back(brush);
    }
    return out;
}

// Widens the box on each axis separately, so the point may lie on either side and min never passes
// max.
void Grow(Box3& box, const Vector3& p)
{
    box.min = Vector3(std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z));
    box.max = Vector3(std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z));
}

float Random01() { return float(GeneratorRandom()) / float(kGeneratorRandomMax); }

void ShowCount(TaskProgress* dialog, int row, const char* caption, int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    dialog->SetLabel(row, caption);
    dialog->SetValue(row, text);
}

} // namespace

bool IsDoorBrush(const WorldBrush* brush) { return FirstDoorParams(brush) != nullptr; }

// Builds a world-aligned box from the points 1.5 units either way along the normal and two
// directions across it. A normal along X gives a box 3 units wide on each axis; one turned 45
// degrees about Y gives about 2.12 in X and Z and still 3 in height.
bool IsPortalPointClear(PortalObject* portal, const Vector3& offset)
{
    World* world = g_WorldSg;
    if (!world || !portal || !portal->HasPlanePoints())
        return false;
    const Matrix& m = portal->GetWorld();
    const Vector3 w = m.TransformPoint(portal->GetPlanePoint(offset.x, offset.y));
    Vector3 n = m.TransformVector(portal->GetLocalNormal());
    // The world matrix may scale, so the normal is brought back to unit length before 1.5 is
    // applied to it.
    n.NormalizeSafe();
    Vector3 r = n.Cross(Vector3(0.0f, 1.0f, 0.0f));
    Vector3 u = r.Cross(n);
    Box3 box(w, w);
    for (const Vector3& d : {n, r, u}) {
        Grow(box, w + d * 1.5f);
        Grow(box, w - d * 1.5f);
    }
    // Offsets are drawn without regard to the portal's outline, so this drops those that land off
    // it before the quadtree is queried.
    if (!portal->HitTestBox(box))
        return false;
    // The query only supplies candidates: a brush rejects the point when it counts as an obstacle
    // and its own hit test meets the box.
    for (WorldBrush* brush : BrushesInBox(*world, box))
        if (IsBrushObstacle(brush) && brush->HitTestBox(box))
            return false;
    return true;
}

// Returns false only when stopped, and the portals handled by then keep their new marks. The
// portals are held by the task and fetched again by index, since one may be gone by its turn.
bool AIGenerationManager::MarkPortals()
{
    EnsureBrushesUpdated();
    World* world = g_WorldSg;
    if (!world)
        return true;
    LevelTask task;
    world->ForEachInList(OBJ_CLASSID_PORTAL, [&](ObjectClass* o) { task.Hold(o); });
    TaskProgress* dialog = task.Progress();
    dialog->SetStatusText("Mark portals");
    dialog->SetProgress(0.0f);
    const size_t total = task.GetNumObjects();
    int doors = 0, windows = 0;
    for (size_t k = 0; k < total; ++k) {
        auto* portal = task.Get<PortalObject>(k);
        // A portal with the manual flag is skipped before its mark is cleared, so a setting made
        // by hand survives the run.
        if (!portal || (portal->m_PortalFlags & PORTAL_MANUAL_THROW_GRENADE))
            continue;
        // The old mark goes first, so a portal where no clear point is found does not keep the
        // result of an earlier run.
        portal->SetCanThrowGrenade(false);
        Box3 box;
        portal->GetAABB(&box);
        const std::vector<WorldBrush*> touching = BrushesInBox(*world, box);
        const Vector3 centre(0.0f, 0.0f, 0.0f);
        // A touching door decides at once: the centre is marked without asking whether a brush
        // covers it.
        if (std::any_of(touching.begin(), touching.end(), [](WorldBrush* b) { return IsDoorBrush(b); })) {
            portal->SetCanThrowGrenade(true, &centre);
            ++doors;
        } else if (!ZINT_CHECK_TEXT(portal->HasPlanePoints(), "m_NumPoints >= 3 && m_NumPoints <= 32")) {
            // No plane point to try: the portal stays unmarked.
        } else if (IsPortalPointClear(portal, centre)) {
            portal->SetCanThrowGrenade(true, &centre);
            ++windows;
        } else {
            for (int t = 0; t < kPortalTries; ++t) {
                const float r1 = Random01(), r2 = Random01(), r3 = Random01(), r4 = Random01();
                // The difference of two draws lies between -1 and 1 and falls near 0 more often,
                // so tries gather round the centre while reaching 50 units out. Draws of 0.75 and
                // 0.25 give 25. The third component stays 0, as only x and y choose the plane
                // point.
                const Vector3 offset((r1 - r2) * 50.0f, (r3 - r4) * 50.0f, 0.0f);
                if (IsPortalPointClear(portal, offset)) {
                    portal->SetCanThrowGrenade(true, &offset);
                    ++windows;
                    break;
                }
            }
        }
        ShowCount(dialog, 1, "Correct door portals:", doors);
        ShowCount(dialog, 2, "Correct window portals:", windows);
        dialog->SetProgress(float(k) / float(total) * 100.0f);
        if (dialog->IsStopped())
            return false;
    }
    return true;
}

// Sets the door flag on waypoints near each door and clears none, so flags from an earlier run
// stay. A stop returns false and keeps the flags set so far.
bool AIGenerationManager::MarkDoorWaypoints()
{
    EnsureBrushesUpdated();
    World* world = g_WorldSg;
    if (!world)
        return true;
    LevelTask task;
    task.HoldAll(GetWorldBrushes(*world));
    TaskProgress* dialog = task.Progress();
    dialog->SetStatusText("Mark door waypoints");
    dialog->SetProgress(0.0f);
    const size_t total = task.GetNumObjects();
    for (size_t k = 0; k < total; ++k) {
        auto* brush = task.Get<WorldBrush>(k);
        if (DoorCustomParams* door = FirstDoorParams(brush); door && world->HasQuadTree()) {
            Vector3 c;
            brush->GetPosition(&c);
            // With a second leaf the search is centred between the two in X and Z, while the
            // height stays that of this brush. Leaves at x 10 and 14 give 12, so the box runs from
            // 9 to 15.
            if (ObjectClass* second = door->GetSecondDoor()) {
                Vector3 s;
                second->GetPosition(&s);
                c.x = (c.x + s.x) * 0.5f;
                c.z = (c.z + s.z) * 0.5f;
            }
            // The box is 6 units square but 30 high, so waypoints well above or below the brush's
            // position are still found.
            const Box3 box(c - Vector3(3.0f, 15.0f, 3.0f), c + Vector3(3.0f, 15.0f, 3.0f));
            std::vector<QuadTreeData*> found(1000);
            const int n = world->GetQuadTree().QueryBoxByMask(box, found.data(), 1000, 2, 0x80);
            for (int i = 0; i < n; ++i)
                if (auto* wp = dynamic_cast<WayPointObject*>(static_cast<ObjectClass*>(found[size_t(i)]->m_Owner)))
                    wp->SetDoor(true);
        }
        dialog->SetProgress(float(k) / float(total) * 100.0f);
        if (dialog->IsStopped())
            return false;
    }
    return true;
}

// Makes up to four turned copies of every door brush: two directions of turn, each about either
// edge of the leaf.
bool AIGenerationManager::GenerateFictDoors(std::vector<ObjectClass*>* created)
{
    World* world = g_WorldSg;
    if (!world)
        return true;
    std::vector<WorldBrush*> doors;
    for (WorldBrush* brush : GetWorldBrushes(*world))
        if (IsDoorBrush(brush))
            doors.push_back(brush);
    EnsureBrushesUpdated();
    if (doors.empty())
        return true;
    LevelTask task;
    task.HoldAll(doors);
    TaskProgress* dialog = task.Progress();
    dialog->SetProgress(0.0f);
    dialog->SetStatusText("Generate fict door objects...");
    auto* record = new World_FictDoorObjectsUndo;
    // The record is pushed before it is filled, so the copies of a run stopped halfway are already
    // in it.
    PushUndo(record);
    LogPrint("Doors number: %d", int(doors.size()));
    int names = 0;
    const size_t count = task.GetNumObjects();
    for (size_t k = 0; k < count; ++k) {
        WorldBrush* door = task.Get<WorldBrush>(k);
        ZmfModelContext* model = door ? door->GetModelContext() : nullptr;
        // The door's "Door" block may have gone while the window ran.
        const DoorCustomParams* params = FirstDoorParams(door, true);
        if (model && params) {
            // Degrees to radians with the sign turned: 90 becomes about -1.571.
            const float a = -params->m_RotateAngle * 0.017453292f;
            const float hx = (model->GetBoxMax().x - model->GetBoxMin().x) * 0.5f;
            const float hz = (model->GetBoxMax().z - model->GetBoxMin().z) * 0.5f;
            const float d = std::max(hx, hz);
            // The axis is the leaf's thinner horizontal direction and perp the wider one. A box 4
            // by 0.2 in X and Z gives d = 2, axis along Z and perp along -X.
            const Vector3 axis = hx > hz ? Vector3(0.0f, 0.0f, 1.0f) : Vector3(1.0f, 0.0f, 0.0f);
            const Vector3 perp(-axis.z, 0.0f, axis.x);
            const Matrix& m = *door->GetWorldMatrix();
            const Vector3 wa = m.TransformVector(axis), wp = m.TransformVector(perp);
            Vector3 position;
            door->GetPosition(&position);
            Quaternion rotation;
            door->GetRotation(&rotation);
            for (int i = 0; i < 4; ++i) {
                // The parity of i picks the direction of turn, and the first or second pair picks
                // the edge the leaf turns about.
                const float angle = i % 2 == 0 ? a : -a;
                const float sign = i % 2 == 0 ? 1.0f : -1.0f;
                const float reach = i < 2 ? 1.0f : -1.0f;
                std::unique_ptr<ObjectClass> clone = door->Clone();
                WorldBrush* leaf = AsBrush(clone.get());
                if (!leaf)
                    continue;
                // Without its custom blocks a copy is no longer a door brush, so a later run does
                // not make copies of the copies.
                leaf->ClearCustomParams();
                ZINT_ASSERT_TEXT(leaf->GetNumCustomParams() == 0, "doorNew[i]->GetNumCustomParams() == 0");
                char name[32];
                std::snprintf(name, sizeof name, "_FictDoor_%d", names++);
                leaf->SetName(name);
                // How far the middle of a leaf of half-width d moves when it turns about its edge:
                // d times sin across the leaf and d times 1 - cos along it. With d = 2 and 90
                // degrees that is 2 units each way.
                const Vector3 offset = wa * (sign * std::fabs(std::sin(angle)) * d) +
                                       wp * (std::fabs(1.0f - std::cos(angle)) * d);
                // The unique_ptr gives up the copy here; until then an early exit from the loop
                // body deletes it.
                world->AttachObject(clone.release());
                const Vector3 at = position + offset * reach;
                const Quaternion turned = rotation * Quaternion::FromAxisAngle(angle, Vector3(0.0f, 1.0f, 0.0f));
                leaf->SetTransform(&at, nullptr, &turned);
                record->Add(leaf);
                if (created)
                    created->push_back(leaf);
            }
        }
        dialog->SetProgress(float(k) / float(count) * 100.0f);
        if (dialog->IsStopped())
            return false;
    }
    return true;
}

// ---- World_FictDoorObjectsUndo ----

World_FictDoorObjectsUndo::~World_FictDoorObjectsUndo()
{
    // After an Undo the copies belong to this record. Each one is still asked whether it is out of
    // the World, so that one which is back in is not deleted.
    if (m_Detached)
        for (ObjectClass* brush : m_Created)
            if (brush && brush->IsOutOfWorld())
                delete brush;
}

void World_FictDoorObjectsUndo::Undo()
{
    // The flag follows the last Undo or Redo and decides whether the destructor may free the
    // copies.
    m_Detached = true;
    for (ObjectClass* brush : m_Created)
        DetachIfIn(g_WorldSg, brush);
    RequestWorldRedraw();
}

void World_FictDoorObjectsUndo::Redo()
{
    m_Detached = false;
    // The same objects return rather than new clones, so pointers handed out through created still
    // refer to them.
    for (ObjectClass* brush : m_Created)
        AttachIfOut(g_WorldSg, brush);
    RequestWorldRedraw();
}

} // namespace Zint
