#include "World/ObjectRef.h"

#include "World/FileStore.h"
#include "World/ObjectClass.h"
#include "World/WorldServices.h"

#include <vector>

namespace Zint {

namespace {

struct PendingRef {
    uint32_t oldPointer;
    uint32_t classId;
    ObjectRef* ref;   // null once the reference went away
};

std::vector<PendingRef>& Pending()
{
    static std::vector<PendingRef> queue;
    return queue;
}

} // namespace

ObjectRef::ObjectRef(const ObjectRef& other) { SetTarget(other.GetPtr()); }

ObjectRef& ObjectRef::operator=(const ObjectRef& other)
{
    if (this != &other)
        SetTarget(other.GetPtr());
    return *this;
}

ObjectRef::ObjectRef(ObjectRef&& other) noexcept { TakeOver(other); }

ObjectRef& ObjectRef::operator=(ObjectRef&& other) noexcept
{
    if (this != &other) {
        SetTarget(nullptr);
        Unqueue();
        TakeOver(other);
    }
    return *this;
}

void ObjectRef::TakeOver(ObjectRef& other) noexcept
{
    m_target = other.m_target;
    m_valid = other.m_valid;
    m_registered = other.m_registered;
    if (m_registered)
        m_target->ReplaceReferrer(&other, this);
    m_queueIndex = other.m_queueIndex;
    if (m_queueIndex >= 0 && size_t(m_queueIndex) < Pending().size())
        Pending()[size_t(m_queueIndex)].ref = this;
    other.m_target = nullptr;
    other.m_valid = other.m_registered = false;
    other.m_queueIndex = -1;
}

void ObjectRef::Unqueue()
{
    if (m_queueIndex >= 0 && size_t(m_queueIndex) < Pending().size())
        Pending()[size_t(m_queueIndex)].ref = nullptr;
    m_queueIndex = -1;
}

ObjectRef::~ObjectRef()
{
    if (m_registered && m_target)
        m_target->RemoveReferrer(this);
    Unqueue();
}

void ObjectRef::SetTarget(ObjectClass* object)
{
    // Leaves the list of the target it is registered with, valid or not (that target is alive: a
    // destroyed one has cleared the registration).
    if (m_registered && m_target)
        m_target->RemoveReferrer(this);
    m_registered = false;
    m_target = object;
    m_valid = object != nullptr;
    if (object) {
        object->AddReferrer(this);
        m_registered = true;
    }
}

bool ObjectRef::Serialize(FILE* file, bool save)
{
    if (save) {
        ObjectClass* target = GetPtr();
        const uint32_t key = target ? target->GetHandle() : 0;
        if (!WriteU32(file, key))
            return false;
        return key == 0 || WriteU32(file, target->GetClassID());
    }
    if (m_target)
        SetTarget(nullptr);
    uint32_t oldPointer = 0, classId = 0;
    if (!ReadU32(file, oldPointer))
        return false;
    if (oldPointer == 0)
        return true;
    if (!ReadU32(file, classId))
        return false;
    Unqueue();   // read again before the fix-up: the last read wins
    std::vector<PendingRef>& queue = Pending();
    m_queueIndex = int32_t(queue.size());
    queue.push_back({oldPointer, classId, this});
    return true;
}

int GetPendingObjectRefCount()
{
    int n = 0;
    for (const PendingRef& p : Pending())
        n += p.ref != nullptr;
    return n;
}

// ---- index of stored keys ----

namespace {

// An open-addressing table from (class ID, stored key) to the first object placed with them, at most
// half full. Its storage is kept when it is cleared, so the next load reuses it.
class FirstMatchTable {
public:
    void Reset(size_t count)
    {
        size_t capacity = 1024;
        while (capacity < count * 2)
            capacity *= 2;
        m_slots.assign(capacity, Slot{});
        m_mask = capacity - 1;
    }
    // False when the pair is already there: the first object in search order stays.
    bool Place(uint32_t classId, uint32_t key, ObjectClass* object)
    {
        for (size_t i = Hash(classId, key) & m_mask;; i = (i + 1) & m_mask) {
            Slot& slot = m_slots[i];
            if (!slot.object) {
                slot = {key, classId, object};
                return true;
            }
            if (slot.key == key && slot.classId == classId)
                return false;
        }
    }
    ObjectClass* Find(uint32_t classId, uint32_t key) const
    {
        if (m_slots.empty())
            return nullptr;
        for (size_t i = Hash(classId, key) & m_mask;; i = (i + 1) & m_mask) {
            const Slot& slot = m_slots[i];
            if (!slot.object)
                return nullptr;
            if (slot.key == key && slot.classId == classId)
                return slot.object;
        }
    }

private:
    struct Slot {
        uint32_t key = 0;
        uint32_t classId = 0;
        ObjectClass* object = nullptr;
    };
    static size_t Hash(uint32_t classId, uint32_t key)
    {
        uint64_t x = uint64_t(classId) << 32 | key;
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        return size_t(x);
    }
    std::vector<Slot> m_slots;
    size_t m_mask = 0;
};

// Stands for every class in the table of first matches over all classes.
constexpr uint32_t kAnyClass = 0xFFFFFFFFu;

} // namespace

// Objects are kept in search order; each table is made at its first lookup after a change (the one over
// all classes only when a stored class ID of -1 asks for it).
struct OldPointerIndex::Maps {
    struct Entry {
        uint32_t key;
        uint32_t classId;
        ObjectClass* object;
    };
    std::vector<Entry> order;
    FirstMatchTable byClass;
    FirstMatchTable any;
    bool byClassBuilt = false;
    bool anyBuilt = false;

    FirstMatchTable& Table(bool overAll)
    {
        FirstMatchTable& table = overAll ? any : byClass;
        bool& built = overAll ? anyBuilt : byClassBuilt;
        if (!built) {
            table.Reset(order.size());
            for (const Entry& e : order)
                table.Place(overAll ? kAnyClass : e.classId, e.key, e.object);
            built = true;
        }
        return table;
    }
};

OldPointerIndex::OldPointerIndex() : m_maps(std::make_unique<Maps>()) {}
OldPointerIndex::~OldPointerIndex() = default;

void OldPointerIndex::Add(ObjectClass* object)
{
    if (!object)
        return;
    const uint32_t classId = object->GetClassID(), key = object->GetOldPointer();
    if (classId == OBJ_CLASSID_AREA || key == 0)
        return;   // never searched, or never stored nor read: no reference can name it
    m_maps->order.push_back({key, classId, object});
    m_maps->byClassBuilt = m_maps->anyBuilt = false;
}

void OldPointerIndex::BuildFromWorld()
{
    Clear();
    if (IWorldServices* world = GetWorldServices()) {
        world->ForEachLevelObject([this](ObjectClass* o) { Add(o); });
        return;
    }
    for (ObjectClass* o = ObjectClass::GetFirstObject(); o; o = o->GetNextObject())
        Add(o);
}

ObjectClass* OldPointerIndex::Find(uint32_t oldPointer, int32_t classId) const
{
    if (classId == -1)
        return m_maps->Table(true).Find(kAnyClass, oldPointer);
    return m_maps->Table(false).Find(uint32_t(classId), oldPointer);
}

void OldPointerIndex::Clear()
{
    // The storage stays for the next build; only what it holds goes.
    m_maps->order.clear();
    m_maps->byClassBuilt = m_maps->anyBuilt = false;
}

size_t OldPointerIndex::Size() const { return m_maps->order.size(); }

void ResolveObjectRefs()
{
    if (Pending().empty())
        return;
    // One index per load; its storage is kept between loads.
    static OldPointerIndex s_index;
    s_index.BuildFromWorld();
    ResolveObjectRefs(s_index);
    s_index.Clear();
}

void ResolveObjectRefs(const OldPointerIndex& index)
{
    std::vector<PendingRef> queue;
    queue.swap(Pending());
    for (const PendingRef& p : queue)
        if (p.ref)
            p.ref->m_queueIndex = -1;
    for (const PendingRef& p : queue) {
        if (!p.ref)
            continue;
        if (ObjectClass* target = index.Find(p.oldPointer, int32_t(p.classId)))
            p.ref->SetTarget(target);
    }
}

} // namespace Zint
