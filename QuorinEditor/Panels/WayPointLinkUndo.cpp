/*
 * Holds pooled undo records that add or remove links between one waypoint and others. A caller
 * gets a record from Take, fills an AddLinkUndo through AddLinked, and then either pushes it or
 * gives it back with Release. The links are already made or removed by then; the records only
 * replay the change, with both classes going through LinkBothWays and then AfterStep.
 */
#include "Panels/WayPointLinkUndo.h"

#include "Panels/WayPointLinksRollout.h"

#include "World/AI/WayPointObject.h"
#include "World/World.h"

#include "Kernel/ItemArray.h"
#include "Kernel/Report.h"

namespace Zint {

namespace {

constexpr int kPoolBlock = 16;

// The pools live as long as the process: the history may give records back at any time.
template <class T>
ItemArray<T>& Pool()
{
    static ItemArray<T>& pool = *new ItemArray<T>(kPoolBlock);
    return pool;
}

WayPointObject* AsWayPoint(const ObjectRef& ref) { return dynamic_cast<WayPointObject*>(ref.GetPtr()); }

// Adding needs one call for each direction, while RemoveLink clears both by itself. A null end,
// such as a waypoint that no longer resolves, makes the step skip that link.
void LinkBothWays(WayPointObject* a, WayPointObject* b, bool add)
{
    if (!a || !b)
        return;
    if (add) {
        a->AddLink(b);
        b->AddLink(a);
    } else {
        a->RemoveLink(b);   // both directions
    }
}

// The page shown for the waypoint lists its links again.
void AfterStep(WayPointObject* waypoint)
{
    if (WayPointLinksRollout* page = g_WayPointLinksRollout; page && waypoint && page->GetWayPoint() == waypoint)
        page->FillLinkList();
    RequestWorldRedraw();
}

} // namespace

// ---- AddLinkUndo ----

AddLinkUndo* AddLinkUndo::Take(WayPointObject* waypoint)
{
    // Alloc can return null, so callers must test the result. The fields are set afresh because
    // the record may have served an earlier step.
    AddLinkUndo* u = Pool<AddLinkUndo>().Alloc();
    if (!u)
        return nullptr;
    u->m_pUndoListener = nullptr;
    u->m_WayPoint.SetTarget(waypoint);
    u->m_Link.SetTarget(nullptr);
    u->m_Links.clear();
    return u;
}

// The references are let go before the record returns to the pool, so an unused record keeps no
// hold on waypoints. The record must not be touched after Free.
void AddLinkUndo::Release()
{
    m_Links.clear();
    m_Link.SetTarget(nullptr);
    m_WayPoint.SetTarget(nullptr);
    Pool<AddLinkUndo>().Free(this);
}

int AddLinkUndo::GetPoolFree() { return Pool<AddLinkUndo>().GetNumUnused(); }

// Adding A, B and C in turn gives m_Link = A with an empty list, then the list {A, B}, then {A, B,
// C}. m_Link still holds A, but Targets reads only the list once it has entries, so A is not
// handled twice.
void AddLinkUndo::AddLinked(WayPointObject* other)
{
    if (m_Link.IsEmpty() && m_Links.empty()) {
        m_Link.SetTarget(other);
        return;
    }
    if (m_Links.empty())
        m_Links.push_back(m_Link);
    m_Links.emplace_back(other);
}

// Calling this on a record without links trips the assertion. Entries can be null when their
// waypoint is gone, which LinkBothWays allows for.
std::vector<WayPointObject*> AddLinkUndo::Targets() const
{
    std::vector<WayPointObject*> out;
    if (m_Links.empty()) {
        ZINT_ASSERT_TEXT(!m_Link.IsEmpty(), "Link!=NULL");
        out.push_back(AsWayPoint(m_Link));
        return out;
    }
    for (const ObjectRef& ref : m_Links)
        out.push_back(AsWayPoint(ref));
    return out;
}

void AddLinkUndo::Undo()
{
    WayPointObject* waypoint = AsWayPoint(m_WayPoint);
    for (WayPointObject* other : Targets())
        LinkBothWays(waypoint, other, false);
    AfterStep(waypoint);
}

void AddLinkUndo::Redo()
{
    WayPointObject* waypoint = AsWayPoint(m_WayPoint);
    for (WayPointObject* other : Targets())
        LinkBothWays(waypoint, other, true);
    AfterStep(waypoint);
}

// ---- RemoveLinkUndo ----

RemoveLinkUndo* RemoveLinkUndo::Take(WayPointObject* waypoint, WayPointObject* link)
{
    RemoveLinkUndo* u = Pool<RemoveLinkUndo>().Alloc();
    if (!u)
        return nullptr;
    u->m_pUndoListener = nullptr;
    u->m_WayPoint.SetTarget(waypoint);
    u->m_Link.SetTarget(link);
    return u;
}

void RemoveLinkUndo::Release()
{
    m_WayPoint.SetTarget(nullptr);
    m_Link.SetTarget(nullptr);
    Pool<RemoveLinkUndo>().Free(this);
}

int RemoveLinkUndo::GetPoolFree() { return Pool<RemoveLinkUndo>().GetNumUnused(); }

// The reverse of AddLinkUndo: undoing adds the link in both directions, and redoing removes it.
void RemoveLinkUndo::Undo()
{
    WayPointObject* waypoint = AsWayPoint(m_WayPoint);
    LinkBothWays(waypoint, AsWayPoint(m_Link), true);
    AfterStep(waypoint);
}

void RemoveLinkUndo::Redo()
{
    WayPointObject* waypoint = AsWayPoint(m_WayPoint);
    LinkBothWays(waypoint, AsWayPoint(m_Link), false);
    AfterStep(waypoint);
}

} // namespace Zint
