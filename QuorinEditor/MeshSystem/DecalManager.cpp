/*
 * Chains decals to managers and managers into one of two kinds of list, and tears both down again.
 * InstanceDecalList::Clear drives the teardown for its managers: it unlinks each one and calls
 * Free, which hands back the decals before giving up the manager itself. A manager in a
 * DecalManagerList is unlinked from within Free, through Remove.
 */
#include "MeshSystem/DecalManager.h"

#include "Kernel/Report.h"

namespace Zint {

void DecalManager::AddDecal(Decal* decal)
{
    if (!ZINT_CHECK(decal))
        return;
    decal->m_Next = m_FirstDecal;
    m_FirstDecal = decal;
    ++m_NumDecals;
}

void DecalManager::ClearDecals()
{
    for (Decal* d = m_FirstDecal; d;) {
        // Read before the callback, which may destroy the decal. Since AddDecal pushes at the
        // head, decals added as A, B are handed back as B, A.
        Decal* next = d->m_Next;
        d->m_Next = nullptr;
        d->m_Words[0] = d->m_Words[1] = 0;
        if (m_ReleaseDecal)
            m_ReleaseDecal(d, m_UserData);
        d = next;
    }
    m_FirstDecal = nullptr;
    m_NumDecals = 0;
    m_Counters[0] = m_Counters[1] = 0;
}

int DecalManager::Free()
{
    if (m_FirstDecal || m_NumDecals)
        ClearDecals();
    // Must precede the release below, because Remove still reads and writes this manager's links.
    if (m_ManagerList)
        m_ManagerList->Remove(this);
    if (m_ReleaseManager)
        return m_ReleaseManager(this, m_UserData);
    delete this;
    return 0;
}

bool DecalManagerList::AddTail(DecalManager* mgr)
{
    if (!ZINT_CHECK(mgr) || !ZINT_CHECK_TEXT(!mgr->IsLinked(), "pMgr not in a list"))
        return false;
    mgr->m_ManagerList = this;
    mgr->m_Prev = m_EndMgr;
    if (m_EndMgr)
        m_EndMgr->m_Next = mgr;
    else
        m_StartMgr = mgr;
    m_EndMgr = mgr;
    return true;
}

void DecalManagerList::Remove(DecalManager* mgr)
{
    if (!ZINT_CHECK(mgr) || !ZINT_CHECK_TEXT(mgr->m_ManagerList == this, "pMgr->m_ManagerList==this"))
        return;
    // Equal ends mean one manager at most, so it has to be this one.
    if (m_StartMgr == m_EndMgr) {
        if (!ZINT_CHECK_TEXT(mgr == m_StartMgr, "pMgr == m_StartMgr"))
            return;
        m_StartMgr = m_EndMgr = nullptr;
    } else if (mgr == m_StartMgr) {
        if (!ZINT_CHECK_TEXT(mgr->m_Next, "pMgr->m_Next"))
            return;
        m_StartMgr = mgr->m_Next;
        m_StartMgr->m_Prev = nullptr;
    } else if (mgr == m_EndMgr) {
        if (!ZINT_CHECK_TEXT(mgr->m_Prev, "pMgr->m_Prev"))
            return;
        m_EndMgr = mgr->m_Prev;
        m_EndMgr->m_Next = nullptr;
    } else {
        if (!ZINT_CHECK_TEXT(mgr->m_Next, "pMgr->m_Next") || !ZINT_CHECK_TEXT(mgr->m_Prev, "pMgr->m_Prev"))
            return;
        mgr->m_Prev->m_Next = mgr->m_Next;
        mgr->m_Next->m_Prev = mgr->m_Prev;
    }
    mgr->m_Next = mgr->m_Prev = nullptr;
    mgr->m_ManagerList = nullptr;
}

bool InstanceDecalList::Add(DecalManager* mgr)
{
    if (!ZINT_CHECK(mgr) || !ZINT_CHECK_TEXT(!mgr->IsLinked(), "pMgr not in a list"))
        return false;
    mgr->m_Next = m_First;
    // A lone manager here has null links and no m_ManagerList, so only this flag makes IsLinked
    // true.
    mgr->m_InInstanceList = true;
    m_First = mgr;
    ++m_Count;
    return true;
}

void InstanceDecalList::Clear()
{
    for (DecalManager* m = m_First; m;) {
        DecalManager* next = m->m_Next;
        m->m_Next = m->m_Prev = nullptr;
        // With no list set, Free skips Remove.
        m->m_ManagerList = nullptr;
        m->m_InInstanceList = false;
        m->Free();
        m = next;
    }
    m_First = nullptr;
    m_Count = 0;
}

} // namespace Zint
