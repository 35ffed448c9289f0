#include "World/ObjectRef.h"

#include "World/FileStore.h"
#include "World/ObjectClass.h"
#include "World/WorldServices.h"

#include <algorithm>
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

uint64_t FirstMatchHash(uint32_t classId, uint32_t key)
{
    uint64_t x = uint64_t(classId) << 32 | key;
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return x;
}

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
    static size_t Hash(uint32_t classId, uint32_t key) { return size_t(FirstMatchHash(classId, key)); }
    std::vector<Slot> m_slots;
    size_t m_mask = 0;
};

// Steps ahead at which the walk of the global object list fetches.
constexpr uintptr_t kIndexWalkAhead = 12;

// Stands for every class in the table of first matches over all classes.
constexpr uint32_t kAnyClass = 0xFFFFFFFFu;

} // namespace

// Objects are kept in search order; each table is made at its first lookup after a change (the one over
// all classes only when a stored class ID of -1 asks for it).
struct OldPointerIndex::Maps {
    using Entry = StoredKeyEntry;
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
        if (!world->CollectLevelObjectKeys(m_maps->order))
            world->ForEachLevelObject([this](ObjectClass* o) { Add(o); });
        return;
    }
    // The handle table keeps the keys dense in the list's order; it reads them without the objects.
    if (ObjectClass::CollectStoredKeys(m_maps->order))
        return;
    // Objects made one after another usually lie at a steady stride: the one a few steps ahead on that
    // stride is fetched while this one is read (a wrong guess only costs the fetch).
    // Addresses as integers: the guess may point anywhere, and a fetch never faults.
    uintptr_t previous = 0;
    for (ObjectClass* o = ObjectClass::GetFirstObject(); o; o = o->GetNextObject()) {
        const uintptr_t here = reinterpret_cast<uintptr_t>(o);
        if (previous) {
            const uintptr_t guess = here + (here - previous) * kIndexWalkAhead;
            for (uintptr_t line = 0; line < sizeof(ObjectClass) + 64; line += 64)
                __builtin_prefetch(reinterpret_cast<const void*>(guess + line), 0, 3);
        }
        previous = here;
        Add(o);
    }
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

namespace {

// One side of the fix-up join: a stored key and class with the position it came from (the object's
// place in the index order, or the reference's place in the queue), and their hash, made once: its top
// bits pick the part, its low bits the slot in the part's table.
struct JoinItem {
    uint32_t key;
    uint32_t classId;
    uint32_t position;
    uint32_t hash;
};

uint32_t JoinItemHash(const JoinItem& item) { return uint32_t(FirstMatchHash(item.classId, item.key) >> 32); }

struct JoinSlot {
    uint32_t key = 0;
    uint32_t classId = 0;
    uint32_t position = 0;   // object position + 1, 0 while free
};

// Buffers of the fix-up, kept between loads like the index storage.
struct FixUpScratch {
    std::vector<JoinItem> objectsByPart, refsByPart, staged;
    std::vector<uint32_t> objectParts, refParts;   // each part's first and end item
    std::vector<JoinSlot> table;
    std::vector<uint32_t> match;     // per queue slot: target position + 1, 0 for none
    std::vector<uint32_t> perTarget; // references per target, then each target's end in `grouped`
    std::vector<ObjectRef*> grouped; // matched references grouped by target, queue order inside
};

// Grows a buffer to at least `count` items; what it holds beyond the caller's count is left as it is.
void GrowJoinBuffer(std::vector<JoinItem>& buffer, size_t count)
{
    if (buffer.size() < count)
        buffer.resize(count);
}

// Stable split of the items get(0..count-1) yields into 2^bits parts by the top bits of their hash,
// each hashed once: part p's items are out[bounds[2p] .. bounds[2p + 1]). get(i, item) is false for an
// index that takes no part. Hashes spread evenly, so each part is given room for its share and a
// margin of at least four standard deviations, and the items go straight to their parts in one pass;
// should a part still fill up (keys repeated many times), the items are counted first and then laid out.
// Returns the number of items taken.
template <class Get>
size_t Partition(size_t count, const Get& get, int bits, std::vector<JoinItem>& staged, std::vector<JoinItem>& out,
               std::vector<uint32_t>& bounds)
{
    const size_t parts = size_t(1) << bits;
    const int shift = 32 - bits;
    auto part = [&](const JoinItem& item) { return bits == 0 ? 0 : size_t(item.hash >> shift); };
    bounds.assign(2 * parts, 0);
    JoinItem item;
    if (bits == 0) {
        GrowJoinBuffer(out, count);
        uint32_t taken = 0;
        for (size_t i = 0; i < count; ++i)
            if (get(i, item)) {
                item.hash = JoinItemHash(item);
                out[taken++] = item;
            }
        bounds[1] = taken;
        return taken;
    }
    const size_t share = count / parts;
    size_t margin = 64;
    while (margin * margin < 16 * share)
        margin *= 2;
    const size_t room = share + margin;
    GrowJoinBuffer(out, room * parts);
    for (size_t p = 0; p < parts; ++p)
        bounds[2 * p] = bounds[2 * p + 1] = uint32_t(p * room);
    bool fits = true;
    size_t taken = 0;
    for (size_t i = 0; i < count && fits; ++i)
        if (get(i, item)) {
            item.hash = JoinItemHash(item);
            const size_t p = part(item);
            if (bounds[2 * p + 1] - bounds[2 * p] == room) {
                fits = false;
            } else {
                out[bounds[2 * p + 1]++] = item;
                ++taken;
            }
        }
    if (fits)
        return taken;

    std::fill(bounds.begin(), bounds.end(), 0);
    GrowJoinBuffer(staged, count);
    taken = 0;
    for (size_t i = 0; i < count; ++i)
        if (get(i, item)) {
            item.hash = JoinItemHash(item);
            ++bounds[2 * part(item) + 1];
            staged[taken++] = item;
        }
    uint32_t at = 0;
    for (size_t p = 0; p < parts; ++p) {
        const uint32_t n = bounds[2 * p + 1];
        bounds[2 * p] = bounds[2 * p + 1] = at;
        at += n;
    }
    GrowJoinBuffer(out, taken);
    for (size_t i = 0; i < taken; ++i)
        out[bounds[2 * part(staged[i]) + 1]++] = staged[i];
    return taken;
}

// Finds the first object in index order with each reference's key and class, one part at a time in a
// table small enough to stay in cache; match[reference position] = object position + 1.
void JoinByParts(FixUpScratch& s, int bits)
{
    const size_t parts = size_t(1) << bits;
    size_t largest = 0;
    for (size_t p = 0; p < parts; ++p)
        largest = std::max<size_t>(largest, s.objectParts[2 * p + 1] - s.objectParts[2 * p]);
    size_t capacity = 16;
    while (capacity < largest * 2)
        capacity *= 2;
    const size_t mask = capacity - 1;
    s.table.resize(capacity);
    for (size_t p = 0; p < parts; ++p) {
        const uint32_t firstRef = s.refParts[2 * p], endRef = s.refParts[2 * p + 1];
        if (firstRef == endRef)
            continue;
        std::fill(s.table.begin(), s.table.end(), JoinSlot{});
        for (uint32_t i = s.objectParts[2 * p]; i < s.objectParts[2 * p + 1]; ++i) {
            const JoinItem& o = s.objectsByPart[i];
            for (size_t k = o.hash & mask;; k = (k + 1) & mask) {
                JoinSlot& slot = s.table[k];
                if (slot.position == 0) {
                    slot = {o.key, o.classId, o.position + 1};
                    break;
                }
                if (slot.key == o.key && slot.classId == o.classId)
                    break;   // the first in index order stays
            }
        }
        for (uint32_t i = firstRef; i < endRef; ++i) {
            const JoinItem& r = s.refsByPart[i];
            for (size_t k = r.hash & mask;; k = (k + 1) & mask) {
                const JoinSlot& slot = s.table[k];
                if (slot.position == 0)
                    break;
                if (slot.key == r.key && slot.classId == r.classId) {
                    s.match[r.position] = slot.position;
                    break;
                }
            }
        }
    }
}

// How far ahead the attaching walks fetch what they will touch.
constexpr size_t kFixUpAhead = 16;

// Bits of the split that leave at most about eight thousand objects per part (a part's table of 16k
// slots, 192 KB, stays in the level 2 cache; smaller parts cost more in the split than they save).
int PartBits(size_t objects)
{
    int bits = 0;
    while (bits < 16 && (objects >> bits) > 8192)
        ++bits;
    return bits;
}

} // namespace

void ResolveObjectRefs(const OldPointerIndex& index)
{
    std::vector<PendingRef> queue;
    queue.swap(Pending());   // each reference leaves it in the attaching walk below

    // The lookups go through a join split by hash and the attaching walks the references and then the
    // targets in order, so no step jumps around the objects as the level grows.
    static FixUpScratch s;
    const std::vector<OldPointerIndex::Maps::Entry>& objects = index.m_maps->order;
    s.match.assign(queue.size(), 0);
    const int bits = PartBits(objects.size());
    for (const bool overAll : {false, true}) {
        // A stored class ID of -1 asks for the first match over all classes.
        auto pendingRef = [&](size_t i, JoinItem& item) {
            const PendingRef& p = queue[i];
            item = {p.oldPointer, p.classId, uint32_t(i), 0};
            return p.ref && (p.classId == kAnyClass) == overAll;
        };
        if (Partition(queue.size(), pendingRef, bits, s.staged, s.refsByPart, s.refParts) == 0)
            continue;
        auto object = [&](size_t i, JoinItem& item) {
            item = {objects[i].key, overAll ? kAnyClass : objects[i].classId, uint32_t(i), 0};
            return true;
        };
        Partition(objects.size(), object, bits, s.staged, s.objectsByPart, s.objectParts);
        JoinByParts(s, bits);
    }

    // References first, in queue order: each leaves the list it is registered with (as SetTarget
    // does) and takes its target; then each target takes its references in one step.
    s.perTarget.assign(objects.size(), 0);
    size_t matched = 0;
    for (const uint32_t m : s.match)
        if (m) {
            ++s.perTarget[m - 1];
            ++matched;
        }
    uint32_t start = 0;
    for (uint32_t& n : s.perTarget) {
        const uint32_t count = n;
        n = start;
        start += count;
    }
    s.grouped.resize(matched);
    const size_t refCount = queue.size();
    for (size_t i = 0; i < refCount; ++i) {
        // The reference and its target's entries a few steps ahead are fetched while this one attaches.
        if (i + kFixUpAhead < refCount) {
            __builtin_prefetch(queue[i + kFixUpAhead].ref, 1, 3);
            if (const uint32_t ahead = s.match[i + kFixUpAhead]) {
                __builtin_prefetch(&objects[ahead - 1], 1, 3);
                __builtin_prefetch(&s.perTarget[ahead - 1], 1, 3);
            }
        }
        ObjectRef* ref = queue[i].ref;
        if (!ref)
            continue;
        ref->m_queueIndex = -1;
        const uint32_t m = s.match[i];
        if (!m)
            continue;
        if (ref->m_registered && ref->m_target)
            ref->m_target->RemoveReferrer(ref);
        ref->m_target = objects[m - 1].object;
        ref->m_valid = ref->m_registered = true;
        s.grouped[s.perTarget[m - 1]++] = ref;
    }
    uint32_t begin = 0;
    const size_t objectCount = objects.size();
    for (size_t t = 0; t < objectCount; ++t) {
        // Two steps ahead: the target object, then (once it is in cache) its referrer list's storage.
        if (t + 2 * kFixUpAhead < objectCount && s.perTarget[t + 2 * kFixUpAhead] != s.perTarget[t + 2 * kFixUpAhead - 1])
            __builtin_prefetch(&objects[t + 2 * kFixUpAhead].object->m_Referrers, 1, 3);
        if (t + kFixUpAhead < objectCount && s.perTarget[t + kFixUpAhead] != s.perTarget[t + kFixUpAhead - 1]) {
            const std::vector<ObjectRef*>& list = objects[t + kFixUpAhead].object->m_Referrers;
            __builtin_prefetch(list.data() + list.size(), 1, 3);
        }
        const uint32_t end = s.perTarget[t];
        if (end != begin)
            objects[t].object->AddReferrers(s.grouped.data() + begin, end - begin);
        begin = end;
    }

    // The queue keeps its storage for the next load.
    queue.clear();
    if (Pending().empty())
        Pending().swap(queue);
}

} // namespace Zint
