#include "World/ObjectRef.h"

#include "World/FileStore.h"
#include "World/ObjectClass.h"
#include "World/WorldServices.h"

#include <unordered_map>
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

ObjectRef::~ObjectRef()
{
    if (m_registered && m_target)
        m_target->RemoveReferrer(this);
    if (m_queueIndex >= 0 && size_t(m_queueIndex) < Pending().size())
        Pending()[size_t(m_queueIndex)].ref = nullptr;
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
    std::vector<PendingRef>& queue = Pending();
    if (m_queueIndex >= 0 && size_t(m_queueIndex) < queue.size())
        queue[size_t(m_queueIndex)].ref = nullptr;   // read again before the fix-up: the last read wins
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

struct OldPointerIndex::Maps {
    std::unordered_map<uint64_t, ObjectClass*> byClass;   // class ID << 32 | stored key
    std::unordered_map<uint32_t, ObjectClass*> any;
};

OldPointerIndex::OldPointerIndex() : m_maps(std::make_unique<Maps>()) {}
OldPointerIndex::~OldPointerIndex() = default;

void OldPointerIndex::Add(ObjectClass* object)
{
    if (!object || object->GetClassID() == OBJ_CLASSID_AREA)
        return;
    const uint32_t key = object->GetOldPointer();
    if (key == 0)
        return;   // never stored nor read: no reference can name it
    m_maps->byClass.try_emplace(uint64_t(object->GetClassID()) << 32 | key, object);
    m_maps->any.try_emplace(key, object);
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
    if (classId == -1) {
        const auto it = m_maps->any.find(oldPointer);
        return it == m_maps->any.end() ? nullptr : it->second;
    }
    const auto it = m_maps->byClass.find(uint64_t(uint32_t(classId)) << 32 | oldPointer);
    return it == m_maps->byClass.end() ? nullptr : it->second;
}

void OldPointerIndex::Clear()
{
    m_maps->byClass.clear();
    m_maps->any.clear();
}

size_t OldPointerIndex::Size() const { return m_maps->any.size(); }

void ResolveObjectRefs()
{
    if (Pending().empty())
        return;
    OldPointerIndex index;
    index.BuildFromWorld();
    ResolveObjectRefs(index);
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
