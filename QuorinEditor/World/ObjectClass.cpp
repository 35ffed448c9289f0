#include "World/ObjectClass.h"
#include "World/ObjectIdText.h"

#include "World/LayerRecord.h"
#include "World/ObjectRef.h"
#include "World/WorldServices.h"

#include "Kernel/FourCC.h"
#include "Kernel/Report.h"
#include "Kernel/SizeClassPool.h"
#include "Platform/ui/PropertyList.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Zint {

ObjectClass* ObjectClass::s_BeginIt = nullptr;
ObjectClass* ObjectClass::s_EndIt = nullptr;

namespace {

// A handle page keeps three words per handle: the object's flag word at [i], its stored key at
// [kStoredKeyWord + i] and the class ID read with the key at [kStoredClassWord + i], so an object
// reaches its key from its flag word. A free handle's key is 0.
constexpr size_t kHandlePageSlots = 4096;
constexpr size_t kStoredKeyWord = kHandlePageSlots;
constexpr size_t kStoredClassWord = 2 * kHandlePageSlots;

// Live objects by handle; handles count up from 1 and skip values still in use after a wrap. Handles
// come in sequence, so the table is direct: pages of 4096 slots under a directory indexed by the
// handle's upper bits, a page made when its first handle is taken and freed when its last is released.
// Take, Find and Release touch one slot. Each page also holds the flag words, stored keys and class IDs
// of its handles, each dense, so a walk over the flags or keys of objects made in sequence reads
// consecutive words.
class HandleTable {
public:
    uint32_t Take(ObjectClass* object, uint32_t*& flagWord)
    {
        while (m_next == 0 || Find(m_next)) {
            m_wrapped = m_wrapped || m_next == 0;
            ++m_next;
        }
        const uint32_t handle = m_next++;
        const size_t page = handle >> kPageBits;
        if (page >= m_pages.size())
            m_pages.resize(std::min(std::max(page + 1, m_pages.size() * 2), kMaxPages));
        if (!m_pages[page])
            m_pages[page] = std::make_unique<Page>();
        Page& p = *m_pages[page];
        p.slots[handle & kPageMask] = object;
        p.words[handle & kPageMask] = 0;
        flagWord = &p.words[handle & kPageMask];
        ++p.used;
        ++m_live;
        return handle;
    }

    // Live objects with a key, outside class 2, in handle order (the order they were made in while no
    // handle has been reused); false when that order does not hold or the pages are mostly empty.
    bool CollectKeyed(std::vector<StoredKeyEntry>& out) const
    {
        size_t pages = 0;
        for (const auto& page : m_pages)
            pages += page != nullptr;
        if (m_wrapped || pages * kPageSlots > 4 * (m_live + kPageSlots))
            return false;
        for (const auto& page : m_pages) {
            if (!page)
                continue;
            const uint32_t* keys = page->words + kStoredKeyWord;
            const uint32_t* classes = page->words + kStoredClassWord;
            for (size_t i = 0; i < kPageSlots; ++i)
                if (keys[i] != 0 && classes[i] != OBJ_CLASSID_AREA && page->slots[i])
                    out.push_back({keys[i], classes[i], page->slots[i]});
        }
        return true;
    }

    ObjectClass* Find(uint32_t handle) const
    {
        const size_t page = handle >> kPageBits;
        if (handle == 0 || page >= m_pages.size() || !m_pages[page])
            return nullptr;
        return m_pages[page]->slots[handle & kPageMask];
    }

    void Release(uint32_t handle)
    {
        const size_t page = handle >> kPageBits;
        if (handle == 0 || page >= m_pages.size() || !m_pages[page])
            return;
        Page& p = *m_pages[page];
        ObjectClass*& slot = p.slots[handle & kPageMask];
        if (!slot)
            return;
        slot = nullptr;
        p.words[kStoredKeyWord + (handle & kPageMask)] = 0;
        --m_live;
        if (--p.used == 0)
            m_pages[page].reset();
    }

private:
    static constexpr int kPageBits = 12;
    static constexpr uint32_t kPageMask = (1u << kPageBits) - 1;
    static constexpr size_t kMaxPages = size_t(1) << (32 - kPageBits);
    static constexpr size_t kPageSlots = size_t(1) << kPageBits;
    static_assert(kPageSlots == kHandlePageSlots);
    struct Page {
        ObjectClass* slots[kPageSlots] = {};
        uint32_t words[3 * kPageSlots] = {};   // flag words, stored keys, class IDs
        uint32_t used = 0;
    };

    std::vector<std::unique_ptr<Page>> m_pages;
    uint32_t m_next = 1;
    size_t m_live = 0;
    bool m_wrapped = false;   // a handle was taken after the counter wrapped: handle order is not age order
};

HandleTable& Handles()
{
    static HandleTable table;
    return table;
}

// Objects by size class up to 1 KB.
using ObjectPool = SizeClassPool<1024>;

ObjectPool& Pool()
{
    // Never destroyed: objects that outlive static destruction still give their memory back safely.
    static ObjectPool* pool = new ObjectPool;
    return *pool;
}

std::unordered_map<uint32_t, ObjectFactory>& Factories()
{
    static std::unordered_map<uint32_t, ObjectFactory> table;
    return table;
}

} // namespace

// ---- memory ----

void* ObjectClass::operator new(std::size_t size)
{
    return size <= ObjectPool::kLargest ? Pool().Take(size) : ::operator new(size);
}

void* ObjectClass::operator new(std::size_t size, std::align_val_t align) { return ::operator new(size, align); }

void ObjectClass::operator delete(void* object, std::size_t size) noexcept
{
    if (!object)
        return;
    if (size <= ObjectPool::kLargest)
        Pool().Give(object, size);
    else
        ::operator delete(object);
}

void ObjectClass::operator delete(void* object, std::size_t size, std::align_val_t align) noexcept
{
    (void)size;
    ::operator delete(object, align);
}

// ---- construction and the global object list ----

ObjectClass::ObjectClass()
{
    m_Handle = Handles().Take(this, m_FlagWord);
    LinkToObjectList(this);
}

ObjectClass::~ObjectClass()
{
    // References keep their target pointer but no longer touch this object.
    for (ObjectRef* ref : m_Referrers) {
        ref->m_valid = false;
        ref->m_registered = false;
    }
    m_Referrers.clear();
    ForgetIdentifier();
    UnlinkFromObjectList(this);
    ReleaseHandle();
}

void ObjectClass::ReleaseHandle()
{
    // The flag word may go with its page: what runs after this reads a word of its own.
    static uint32_t s_ReleasedFlags = 0;
    s_ReleasedFlags = *m_FlagWord;
    m_FlagWord = &s_ReleasedFlags;
    Handles().Release(m_Handle);
    m_Handle = 0;
}

ObjectClass* ObjectClass::FindByHandle(uint32_t handle)
{
    return Handles().Find(handle);
}

// ---- store keys ----

// While the object has a handle its flag word lies in the handle's page, beside its key.
uint32_t ObjectClass::GetOldPointer() const { return m_Handle ? m_FlagWord[kStoredKeyWord] : 0; }

void ObjectClass::SetOldPointer(uint32_t value)
{
    if (!m_Handle)
        return;
    m_FlagWord[kStoredKeyWord] = value;
    m_FlagWord[kStoredClassWord] = GetClassID();
}

bool ObjectClass::CollectStoredKeys(std::vector<StoredKeyEntry>& out) { return Handles().CollectKeyed(out); }

StoredKeyEntry ObjectClass::StoredKeyBeside(ObjectClass* object, const uint32_t* flagWord)
{
    return {flagWord[kStoredKeyWord], flagWord[kStoredClassWord], object};
}

void ObjectClass::LinkToObjectList(ObjectClass* object)
{
    if (!ZINT_CHECK(object))
        return;
    if (!ZINT_CHECK(object->m_NextObject == NULL && object->m_PrevObject == NULL) || object == s_BeginIt)
        return;
    if (!s_BeginIt) {
        ZINT_ASSERT(s_EndIt == NULL);
        s_BeginIt = s_EndIt = object;
        return;
    }
    if (!ZINT_CHECK(s_EndIt))
        return;
    s_EndIt->m_NextObject = object;
    object->m_PrevObject = s_EndIt;
    s_EndIt = object;
}

void ObjectClass::UnlinkFromObjectList(ObjectClass* object)
{
    if (!ZINT_CHECK(object))
        return;
    if (object == s_BeginIt && object == s_EndIt) {
        s_BeginIt = s_EndIt = nullptr;
    } else if (object == s_BeginIt) {
        s_BeginIt = object->m_NextObject;
        if (s_BeginIt)
            s_BeginIt->m_PrevObject = nullptr;
    } else if (object == s_EndIt) {
        s_EndIt = object->m_PrevObject;
        if (s_EndIt)
            s_EndIt->m_NextObject = nullptr;
    } else {
        // An object of no list has a missing link here and is left alone.
        if (!ZINT_CHECK(object->m_NextObject) || !ZINT_CHECK(object->m_PrevObject))
            return;
        object->m_PrevObject->m_NextObject = object->m_NextObject;
        object->m_NextObject->m_PrevObject = object->m_PrevObject;
    }
    object->m_NextObject = object->m_PrevObject = nullptr;
}

// ---- references ----

void ObjectClass::AddReferrer(ObjectRef* ref) { m_Referrers.push_back(ref); }

void ObjectClass::AddReferrers(ObjectRef* const* refs, size_t count) { m_Referrers.insert(m_Referrers.end(), refs, refs + count); }

void ObjectClass::RemoveReferrer(ObjectRef* ref)
{
    for (size_t i = 0; i < m_Referrers.size(); ++i) {
        if (m_Referrers[i] == ref) {
            m_Referrers.erase(m_Referrers.begin() + std::ptrdiff_t(i));
            return;
        }
    }
    ZINT_ASSERT_TEXT(false, "i < nb");
}

void ObjectClass::ReplaceReferrer(ObjectRef* from, ObjectRef* to) noexcept
{
    for (ObjectRef*& ref : m_Referrers)
        if (ref == from) {
            ref = to;
            return;
        }
}

void ObjectClass::InvalidateRefs()
{
    for (ObjectRef* ref : m_Referrers)
        ref->m_valid = false;
}

void ObjectClass::RevalidateRefs()
{
    for (ObjectRef* ref : m_Referrers)
        ref->m_valid = true;
}

// ---- flags, visibility area, layer ----

void ObjectClass::SetOutdoorOnly(bool on)
{
    IWorldServices* world = GetWorldServices();
    if (on) {
        if (IsOutdoorOnly())
            return;
        SetFlag(OBJ_FLAG_OUTDOOR_ONLY, true);
        if (m_VisArea && world)
            world->RemoveFromVisArea(m_VisArea, this);
    } else {
        if (!IsOutdoorOnly())
            return;
        SetFlag(OBJ_FLAG_OUTDOOR_ONLY, false);
        if (ObjectClass* area = world ? world->FindVisAreaForObject(this) : nullptr)
            world->AddToVisArea(area, this);
    }
}

void ObjectClass::UpdateVisArea()
{
    if (IsOutdoorOnly())
        return;
    if (m_VisArea && (m_VisArea->GetFlags() & OBJ_FLAG_FORCED_VISAREA))
        return;
    IWorldServices* world = GetWorldServices();
    if (!world)
        return;
    if (m_VisArea)
        world->RemoveFromVisArea(m_VisArea, this);
    if (ObjectClass* area = world->FindVisAreaForObject(this))
        world->AddToVisArea(area, this);
    world->MarkAIGenerationDirty();
}

bool ObjectClass::IsLightmapped() const { return !m_Layer || (m_Layer->GetFlags() & LAYER_NOT_EXPORTED) == 0; }

const char* ObjectClass::GetDisplayName() const { return GetObjectClassName(GetClassID()); }

void ObjectClass::OnPropertyRowChanged(const DeclProperty& record, const LuaValue& value)
{
    OnPropertyChanged(record.id, value);
}

void ObjectClass::CreateRollouts(IRolloutHost* host)
{
    if (!host)
        return;
    char title[256];
    std::snprintf(title, sizeof title, "%s Params", GetDisplayName());
    std::unique_ptr<IRolloutPanel> page = host->MakeObjectParamsRollout(this);
    // A page that failed to attach is dropped here.
    if (page && host->AttachToContainer(*page, title))
        host->AddRollout(std::move(page));
}

std::string UniqueIdText(const ObjectClass& object)
{
    const uint32_t id = object.GetUniqueId();
    if (id == 0 || id == 0xFFFFFFFFu)
        return {};
    char text[8] = {};
    FourCCToString(id, text, sizeof text);
    return text;
}

// ---- factories ----

bool RegisterObjectFactory(uint32_t classId, ObjectFactory factory)
{
    if (classId == 0 || classId == OBJ_CLASSID_AREA || !factory)
        return false;
    return Factories().emplace(classId, factory).second;
}

void UnregisterObjectFactory(uint32_t classId) { Factories().erase(classId); }

ObjectFactory FindObjectFactory(uint32_t classId)
{
    const auto it = Factories().find(classId);
    return it == Factories().end() ? nullptr : it->second;
}

std::unique_ptr<ObjectClass> CreateObject(uint32_t classId) { return CreateObject(classId, 0); }

std::unique_ptr<ObjectClass> CreateObject(uint32_t classId, uint32_t kind)
{
    const ObjectFactory factory = FindObjectFactory(classId);
    return factory ? factory(kind) : nullptr;
}

const char* GetObjectClassName(uint32_t classId)
{
    static const char* const names[] = {"Unknown", "Brush",   "Unknown",  "Occluder", "VisArea", "Portal", "Entity",
                                        "Sound",   "TagPoint", "WayPoint", "Trigger", "AIArea",  "Effect", "Light"};
    return classId < std::size(names) ? names[classId] : "Unknown";
}

ObjectFactoryRegistrar::ObjectFactoryRegistrar(uint32_t classId, ObjectFactory factory)
    : m_classId(classId), m_registered(RegisterObjectFactory(classId, factory))
{
}

ObjectFactoryRegistrar::~ObjectFactoryRegistrar()
{
    if (m_registered)
        UnregisterObjectFactory(m_classId);
}

} // namespace Zint
