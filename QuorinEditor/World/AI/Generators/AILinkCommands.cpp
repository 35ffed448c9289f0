// The link commands of the AI generation manager and their undo records.
#include "World/AI/Generators/AIGenerationManager.h"

#include "World/AI/WayPointObject.h"
#include "World/LevelTask.h"
#include "World/World.h"

#include "Kernel/Report.h"
#include "Kernel/TaskProgress.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace Zint {

namespace {

void LinkBoth(WayPointObject* a, WayPointObject* b)
{
    if (!a || !b)
        return;
    a->AddLink(b);
    b->AddLink(a);
}

// Yields null when the reference no longer holds an object or holds one that is not a waypoint, so
// callers test the result or pass it to LinkBoth, which ignores a null end.
WayPointObject* HeldWayPoint(const ObjectRef& ref) { return dynamic_cast<WayPointObject*>(ref.GetPtr()); }

} // namespace

void AttachIfOut(World* world, ObjectClass* object)
{
    if (world && object && object->IsOutOfWorld())
        world->AttachObject(object);
}

// The object leaves the selection before it leaves the World, so the selection manager never keeps
// an entry for something already detached. An object that is already out is left alone, which
// makes repeated undo steps harmless here.
void DetachIfIn(World* world, ObjectClass* object)
{
    if (!world || !object || object->IsOutOfWorld())
        return;
    world->GetSelectionManager().DropObject(object);
    world->DetachObject(object);
}

// Walks the World's list for the object's class and counts nodes from 0. The result is the
// position AttachIfOutAt takes to put the object back; -1 means a null argument, no list, or an
// object that is not in it.
int ObjectListIndex(const World* world, const ObjectClass* object)
{
    const ListClassHead* list = world && object ? world->GetObjectList(object->GetClassID()) : nullptr;
    int index = 0;
    for (const ListClass* node = list ? list->GetHead() : nullptr; node; node = node->m_next, ++index)
        if (node == object)
            return index;
    return -1;
}

void AttachIfOutAt(World* world, ObjectClass* object, int index)
{
    // The attach happens inside this condition, before the index is looked at, so a negative index
    // still puts the object back, just at the tail.
    if (!world || !object || !object->IsOutOfWorld() || !world->AttachObject(object) || index < 0)
        return;
    ObjectList* list = world->GetObjectList(object->GetClassID());
    if (!list)
        return;
    // Attached at the tail: moved before the node now at the index, when there is one.
    ListClass* before = list->GetHead();
    // With the list A B C and X returning at index 1, the attach gives A B C X, the walk stops at
    // B, and the move gives A X B C. At index 3 the walk stops at X itself, and beyond that at
    // null; both leave X at the tail.
    for (int i = 0; before && i < index; ++i)
        before = before->m_next;
    if (!before || before == object)
        return;
    list->Remove(object);
    list->InsertBefore(World::ToObject(before), object);
}

HeldLink::HeldLink(WayPointObject* wa, WayPointObject* wb) : a(wa), b(wb) {}

// ---- World_UndoGenerate ----

World_UndoGenerate::~World_UndoGenerate()
{
    // Only what is out of the World in the current state belongs to the record.
    if (m_Done) {
        // After a redo or the first run, the removed object is the one held outside the World.
        // After an undo it is back in and the created ones are out, so m_Done picks which side may
        // be deleted.
        if (m_RemovedObject && m_RemovedObject->IsOutOfWorld())
            delete m_RemovedObject;
    } else {
        for (ObjectClass* object : m_CreatedObjects)
            if (object && object->IsOutOfWorld())
                delete object;
        if (m_CreatedObject && m_CreatedObject->IsOutOfWorld())
            delete m_CreatedObject;
    }
}

void World_UndoGenerate::RemoveObject(ObjectClass* object)
{
    // Remembered before the detach, since from then on the record is what brings the object back
    // in Undo or deletes it.
    m_RemovedObject = object;
    DetachIfIn(g_WorldSg, object);
}

void World_UndoGenerate::Undo()
{
    World* world = g_WorldSg;
    for (ObjectClass* object : m_CreatedObjects)
        DetachIfIn(world, object);
    // Created links go before removed ones return, so a pair that stands in both lists ends up
    // linked, as it was before the command.
    for (const HeldLink& link : m_CreatedLinks)
        if (WayPointObject* a = HeldWayPoint(link.a))
            a->RemoveLink(HeldWayPoint(link.b));
    for (const HeldLink& link : m_RemovedLinks)
        LinkBoth(HeldWayPoint(link.a), HeldWayPoint(link.b));
    AttachIfOut(world, m_RemovedObject);
    DetachIfIn(world, m_CreatedObject);
    m_Done = false;
    RequestWorldRedraw();
}

void World_UndoGenerate::Redo()
{
    World* world = g_WorldSg;
    // The created objects are put back first, so that their links are restored between objects
    // that are in the World again.
    for (ObjectClass* object : m_CreatedObjects)
        AttachIfOut(world, object);
    for (const HeldLink& link : m_CreatedLinks)
        LinkBoth(HeldWayPoint(link.a), HeldWayPoint(link.b));
    for (const HeldLink& link : m_RemovedLinks)
        if (WayPointObject* a = HeldWayPoint(link.a))
            a->RemoveLink(HeldWayPoint(link.b));
    DetachIfIn(world, m_RemovedObject);
    AttachIfOut(world, m_CreatedObject);
    m_Done = true;
    RequestWorldRedraw();
}

// ---- RemoveCommonLinksUndo ----

void RemoveCommonLinksUndo::Undo()
{
    for (const HeldLink& link : m_Pairs)
        LinkBoth(HeldWayPoint(link.a), HeldWayPoint(link.b));
    RequestWorldRedraw();
}

void RemoveCommonLinksUndo::Redo()
{
    for (const HeldLink& link : m_Pairs)
        if (WayPointObject* a = HeldWayPoint(link.a))
            a->RemoveLink(HeldWayPoint(link.b));
    RequestWorldRedraw();
}

// ---- commands ----

namespace {

// Pushes a record of the links the body removes through the recording of the waypoints.
template <class Body> void ClearLinksRecorded(Body&& body)
{
    // The record is pushed before the body runs, and therefore also when no link is removed. The
    // undo list owns it after the release; the plain pointer only serves to fill it in below.
    auto record = std::make_unique<World_UndoGenerate>();
    World_UndoGenerate* kept = record.get();
    PushUndo(record.release());
    BeginLinkRemovalRecording();
    body();
    // The removed links are copied while recording is still on, between the body and the call that
    // ends it.
    for (const auto& [owner, target] : GetRemovedLinks())
        kept->AddRemovedLink(owner, target);
    EndLinkRemovalRecording();
    RequestWorldRedraw();
}

} // namespace

void AIGenerationManager::ClearOldLinks(int network, bool portalWithPortal, bool portalWithLocal)
{
    World* world = g_WorldSg;
    if (!world)
        return;
    ClearLinksRecorded([&] {
        for (WayPointObject* wp : GetWorldWayPoints(*world))
            if (wp->IsSelected())
                wp->ClearLinks(network, portalWithPortal, portalWithLocal);
    });
}

void AIGenerationManager::ClearPortalLinks()
{
    World* world = g_WorldSg;
    if (!world)
        return;
    ClearLinksRecorded([&] {
        for (WayPointObject* wp : GetWorldWayPoints(*world))
            wp->RemovePortalLinks();
    });
}

// Removes links whose two ends are both in the list; a link from a listed waypoint to one outside
// it stays. The pairs go into a record of their own, pushed only when something was removed.
void AIGenerationManager::RemoveCommonLinks(const std::vector<WayPointObject*>* set)
{
    auto record = std::make_unique<RemoveCommonLinksUndo>();
    const std::vector<WayPointObject*> list = GetSelectedWaypoints(set);
    std::vector<WayPointObject*> sorted = list;
    // Sorted by address only to make the membership test a binary search. The loop itself keeps
    // the order of the unsorted list.
    std::sort(sorted.begin(), sorted.end());
    for (size_t a = 0; a < list.size(); ++a) {
        WayPointObject* wa = list[a];
        if (!wa)
            continue;
        const auto& links = wa->GetLinks();
        // Runs from the back, so that taking out an entry does not shift the ones still to be
        // visited. The size is read again on each turn because a removal may shorten the list by
        // more than one.
        for (size_t k = links.size(); k-- > 0;) {
            if (k >= wa->GetLinks().size())
                continue;
            auto* b = dynamic_cast<WayPointObject*>(wa->GetLinks()[k]->GetPtr());
            if (!b || b == wa || !std::binary_search(sorted.begin(), sorted.end(), b))
                continue;
            record->Add(b, wa);
            wa->RemoveLink(b);
        }
    }
    if (!record->IsEmpty())
        PushUndo(record.release());
    RequestWorldRedraw();
}

void AIGenerationManager::RemoveBlockedLinks()
{
    // Blocked links are noted first and removed afterwards, so no link list changes while the
    // search is still going through them.
    std::vector<HeldLink> noted;
    for (WayPointObject* s : GetSelectedWaypoints(nullptr))
        for (WayPointObject* t : s->GetLinkTargets())
            if (!IsLinkOverOpenGround(s, t))
                noted.emplace_back(s, t);
    for (const HeldLink& link : noted)
        if (WayPointObject* s = HeldWayPoint(link.a))
            s->RemoveLink(HeldWayPoint(link.b));
    RequestWorldRedraw();
}

// Appends to the output without clearing it. The result is false only when the user stops the run,
// and the pairs found until then stay in the output; with no World it is true with nothing added.
bool AIGenerationManager::FindIncorrectLinks(std::vector<WayPointPair>& out, TaskProgress* dialog)
{
    EnsureBrushesUpdated();
    World* world = g_WorldSg;
    if (!world)
        return true;
    LevelTask task(dialog);
    // The task holds the waypoints because the dialog calls below may let one disappear; Get then
    // gives null and the loop moves on.
    task.HoldAll(GetWorldWayPoints(*world));
    const size_t n = task.GetNumObjects();
    size_t incorrect = 0;
    for (size_t k = 0; k < n; ++k) {
        if (WayPointObject* a = task.Get<WayPointObject>(k)) {
            Vector3 pa;
            a->GetPosition(&pa);
            for (WayPointObject* b : a->GetLinkTargets()) {
                // Links between two portal points are skipped because the network builder makes
                // them from a shared local network, without a reach or sweep test, so a long or
                // blocked one is no error.
                if (!b->IsInQuadTree() || (a->IsPortal() && b->IsPortal()))
                    continue;
                Vector3 pb;
                b->GetPosition(&pb);
                // The reach test comes first and spares the sweep when it fails. A link held by
                // both ends is tested from each, so it can be reported as two pairs.
                if (!IsWithinLinkReach(a, b, 100.0f) || IsSweepBlocked(pa, pb, kLinkBoxHalfWidth)) {
                    out.emplace_back(a, b);
                    ++incorrect;
                }
            }
        }
        if (dialog) {
            char value[48];
            // Reads as incorrect links, then waypoints examined: "3(17)" is three bad links after
            // seventeen waypoints.
            std::snprintf(value, sizeof value, "%d(%d)", int(incorrect), int(k + 1));
            dialog->SetLabel(1, "Incorrect links:");
            dialog->SetValue(1, value);
            dialog->SetProgress(float(k) / float(n) * 100.0f);
            if (dialog->IsStopped())
                return false;
        }
    }
    return true;
}

} // namespace Zint
