// A reference from a record to a level object, entered in the target's list of referrers while it is
// registered. Deleting the target (kept alive by undo) makes the reference invalid, undeleting valid
// again; destroying the target leaves it orphaned for good. Registration and validity are separate:
// a reference always leaves its target's list when it is retargeted or destroyed, whether the target
// is valid or not, and a destroyed target has already cleared every registration it had.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

namespace Zint {

class ObjectClass;
class OldPointerIndex;

class ObjectRef {
public:
    ObjectRef() = default;
    explicit ObjectRef(ObjectClass* target) { SetTarget(target); }
    // A copy refers to the same valid target with a registration of its own (it is not queued for the
    // fix-up). A move takes over the registration, in place in the target's list, and the queue slot,
    // so references kept in growing containers survive a load.
    ObjectRef(const ObjectRef& other);
    ObjectRef& operator=(const ObjectRef& other);
    ObjectRef(ObjectRef&& other) noexcept;
    ObjectRef& operator=(ObjectRef&& other) noexcept;
    ~ObjectRef();

    // Leaves the current target's list and attaches to `object` (null empties the reference).
    void SetTarget(ObjectClass* object);
    // The target while valid, else null.
    ObjectClass* GetPtr() const { return m_valid ? m_target : nullptr; }
    // The target pointer as kept, valid or not (never dereference an orphaned one).
    ObjectClass* GetTargetKept() const { return m_target; }
    bool IsValid() const { return m_valid; }
    bool IsRegistered() const { return m_registered; }
    bool IsEmpty() const { return m_target == nullptr; }

    // Stored form: u32 stored key of the target (0 for an empty or invalid reference), then u32 class ID
    // when the key is not 0. Reading detaches the reference and queues it for ResolveObjectRefs.
    bool Serialize(FILE* file, bool save);

private:
    friend class ObjectClass;
    void Unqueue();
    void TakeOver(ObjectRef& other) noexcept;

    friend void ResolveObjectRefs(const OldPointerIndex& index);

    ObjectClass* m_target = nullptr;
    bool m_valid = false;
    bool m_registered = false;   // entered in m_target's referrer list
    int32_t m_queueIndex = -1;   // place in the fix-up queue, -1 when not waiting
};

// Index of the loaded objects by the stored key of their records (the old-pointer field): the first
// object in the World's search order wins, per class and over all classes.
class OldPointerIndex {
public:
    OldPointerIndex();
    ~OldPointerIndex();
    OldPointerIndex(const OldPointerIndex&) = delete;
    OldPointerIndex& operator=(const OldPointerIndex&) = delete;

    // Objects in search order; class 2 objects are skipped.
    void Add(ObjectClass* object);
    // From the World's lists, or the global object list when no World is installed.
    void BuildFromWorld();
    // The object whose stored key equals the value and whose class ID matches (-1: any class).
    ObjectClass* Find(uint32_t oldPointer, int32_t classId) const;
    void Clear();
    size_t Size() const;   // objects added

private:
    friend void ResolveObjectRefs(const OldPointerIndex& index);
    struct Maps;
    std::unique_ptr<Maps> m_maps;
};

// Fills every queued reference from the objects the World lists (one index per call), then empties
// the queue. References without a match stay empty.
void ResolveObjectRefs();
void ResolveObjectRefs(const OldPointerIndex& index);
// References waiting for the fix-up.
int GetPendingObjectRefCount();

} // namespace Zint
