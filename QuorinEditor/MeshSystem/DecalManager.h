// Decal managers: owners of the decals attached to one model instance, released through callbacks
// given by whoever made them. A model instance keeps its managers in an InstanceDecalList and clears
// it when it is destroyed or its model is reloaded; managers may instead sit in a DecalManagerList.
// A manager is in at most one list at a time (both kinds use its next and previous links).
#pragma once

#include <cstdint>

namespace Zint {

class DecalManager;
class DecalManagerList;

struct Decal {
    Decal* m_Next = nullptr;
    uint32_t m_Words[2] = {0, 0};   // zeroed when the decal is handed back
};

using ReleaseDecalFunc = void (*)(Decal* decal, uint32_t userData);
using ReleaseManagerFunc = int (*)(DecalManager* manager, uint32_t userData);

class DecalManager {
public:
    DecalManager() = default;
    DecalManager(ReleaseDecalFunc releaseDecal, ReleaseManagerFunc releaseManager, uint32_t userData)
        : m_ReleaseDecal(releaseDecal), m_ReleaseManager(releaseManager), m_UserData(userData)
    {
    }
    DecalManager(const DecalManager&) = delete;
    DecalManager& operator=(const DecalManager&) = delete;

    // Puts a decal at the head of the manager's list and counts it.
    void AddDecal(Decal* decal);
    // Hands every decal, in order, to the release-decal callback (with its next and words zeroed),
    // then empties the list and zeroes the count and both counters.
    void ClearDecals();
    // Clears the decals, leaves the manager list, then returns the release-manager callback's result;
    // without a callback the manager deletes itself (it must then come from new) and returns 0.
    int Free();
    bool IsLinked() const { return m_Next || m_Prev || m_ManagerList || m_InInstanceList; }

    Decal* m_FirstDecal = nullptr;
    uint32_t m_NumDecals = 0;
    DecalManager* m_Next = nullptr;
    DecalManager* m_Prev = nullptr;
    DecalManagerList* m_ManagerList = nullptr;
    ReleaseDecalFunc m_ReleaseDecal = nullptr;
    ReleaseManagerFunc m_ReleaseManager = nullptr;
    uint32_t m_UserData = 0;
    uint32_t m_Counters[2] = {0, 0};
    bool m_InInstanceList = false;
};

// A doubly linked list of managers.
class DecalManagerList {
public:
    DecalManagerList() = default;
    DecalManagerList(const DecalManagerList&) = delete;
    DecalManagerList& operator=(const DecalManagerList&) = delete;

    // Appends a manager that is in no list; false otherwise.
    bool AddTail(DecalManager* manager);
    // Unlinks a manager of this list; one of another list, or with broken links, is refused with an
    // assertion and nothing changes.
    void Remove(DecalManager* manager);

    DecalManager* m_StartMgr = nullptr;
    DecalManager* m_EndMgr = nullptr;
};

// The managers of one model instance, singly linked through their next links.
class InstanceDecalList {
public:
    InstanceDecalList() = default;
    InstanceDecalList(const InstanceDecalList&) = delete;
    InstanceDecalList& operator=(const InstanceDecalList&) = delete;
    ~InstanceDecalList() { Clear(); }

    // Puts a manager that is in no list at the head; false otherwise.
    bool Add(DecalManager* manager);
    // Frees every manager in order (each unlinked first), then empties the list.
    void Clear();

    DecalManager* m_First = nullptr;
    uint32_t m_Count = 0;
};

} // namespace Zint
