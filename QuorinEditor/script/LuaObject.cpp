#include "script/LuaObject.h"

#include "script/ScriptManager.h"
#include "script/ScriptTableAdapter.h"

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <bit>
#include <unordered_map>
#include <vector>

namespace Zint {

namespace {

// Every live object with the serial number it was registered under: a new object at a dead one's
// address gets another number, so the dead one's wrappers stay stale. Open-addressed with linear
// probing, at most half full; a removal shifts the entries after it back, so no tombstones build up.
class LiveObjects {
public:
    void Set(const void* object, uint64_t serial)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            Grow();
        size_t i = Home(object);
        while (m_slots[i].object && m_slots[i].object != object)
            i = (i + 1) & m_mask;
        if (!m_slots[i].object)
            ++m_count;
        m_slots[i] = {object, serial};
    }

    // The object's serial; 0 when it is not live.
    uint64_t Find(const void* object) const
    {
        if (!object || m_count == 0)
            return 0;
        for (size_t i = Home(object);; i = (i + 1) & m_mask) {
            if (m_slots[i].object == object)
                return m_slots[i].serial;
            if (!m_slots[i].object)
                return 0;
        }
    }

    void Erase(const void* object)
    {
        if (!object || m_count == 0)
            return;
        size_t i = Home(object);
        while (m_slots[i].object != object) {
            if (!m_slots[i].object)
                return;
            i = (i + 1) & m_mask;
        }
        // An entry after the hole moves into it unless its first slot lies between the two.
        for (size_t j = (i + 1) & m_mask; m_slots[j].object; j = (j + 1) & m_mask) {
            const size_t home = Home(m_slots[j].object);
            if (((j - home) & m_mask) >= ((j - i) & m_mask)) {
                m_slots[i] = m_slots[j];
                i = j;
            }
        }
        m_slots[i] = Slot{};
        --m_count;
    }

private:
    struct Slot {
        const void* object = nullptr;
        uint64_t serial = 0;
    };

    // Objects of one 4 KB page of memory share a block of 64 slots, in address order from a rotation
    // of the page's own, so objects made one after another fill neighbouring slots; the blocks are
    // spread by a mix of the page's number.
    size_t Home(const void* object) const
    {
        const uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(object));
        uint64_t page = address >> 12;
        page ^= page >> 33;
        page *= 0xff51afd7ed558ccdull;
        page ^= page >> 33;
        page *= 0xc4ceb9fe1a85ec53ull;
        page ^= page >> 33;
        return (size_t(page >> m_blockShift) << 6 | ((address >> 6) + page) & 63u) & m_mask;
    }

    void Grow()
    {
        std::vector<Slot> old(std::max<size_t>(1024, m_slots.size() * 2));
        old.swap(m_slots);
        m_mask = m_slots.size() - 1;
        m_blockShift = 64 - (std::countr_zero(m_slots.size()) - 6);
        m_count = 0;
        for (const Slot& slot : old)
            if (slot.object)
                Set(slot.object, slot.serial);
    }

    std::vector<Slot> m_slots;
    size_t m_mask = 0;
    int m_blockShift = 63;
    size_t m_count = 0;
};

LiveObjects& Registry()
{
    static LiveObjects live;
    return live;
}

void Register(const void* object)
{
    static uint64_t s_nextSerial = 1;
    Registry().Set(object, s_nextSerial++);
}

// The object a view was made for, with the serial it had then.
struct ViewOwner {
    ILuaMetaTable* owner = nullptr;
    uint64_t serial = 0;
};

std::unordered_map<const void*, ViewOwner>& ViewOwners()
{
    static std::unordered_map<const void*, ViewOwner> owners;
    return owners;
}

// The object being indexed or called: views it pushes belong to it.
ILuaMetaTable* s_Indexing = nullptr;

class IndexingScope {
public:
    explicit IndexingScope(ILuaMetaTable* object) : m_previous(s_Indexing) { s_Indexing = object; }
    ~IndexingScope() { s_Indexing = m_previous; }
    IndexingScope(const IndexingScope&) = delete;
    IndexingScope& operator=(const IndexingScope&) = delete;

private:
    ILuaMetaTable* m_previous;
};

[[noreturn]] void ThrowNoLongerValid() { throw ScriptException("ScriptError: the object is no longer valid"); }

LuaValue RawUserDataField(lua_State* L, const char* name)
{
    lua_pushstring(L, name);
    lua_rawget(L, 1);
    LuaValue field;
    if (lua_type(L, -1) == LUA_TLIGHTUSERDATA || lua_type(L, -1) == LUA_TUSERDATA)
        field = LuaValue::Object(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return field;
}

// The object field of the wrapper at stack position 1; nil when its object is not the one the wrapper
// was made for.
LuaValue RawField(lua_State* L)
{
    LuaValue field = RawUserDataField(L, "__base_object__");
    const LuaValue serial = RawUserDataField(L, kWrapperSerialField);
    if (field.kind == LVK_OBJECT && field.p && !ILuaObject::IsSameObject(field.p, serial))
        throw ScriptException("ScriptError: the object is no longer valid");
    return field;
}

// The object of the wrapper at stack position 1; anything else raises.
ILuaMetaTable* FindObject(lua_State* L)
{
    if (!lua_istable(L, 1))
        throw ScriptException("ScriptError: not an engine object");
    // Raw: a wrapper without the field must not reach its own __index again.
    LuaValue field = RawField(L);
    ILuaObject* object = field.kind == LVK_OBJECT ? field.ToUserObject() : nullptr;
    if (!object || object->GetTypeTag() != ILuaMetaTable::kTypeTag)
        throw ScriptException("ScriptError: not an engine object");
    auto* table = static_cast<ILuaMetaTable*>(object);
    if (!ILuaMetaTable::IsValidForScripts(table))
        ThrowNoLongerValid();
    return table;
}

int OnIndex(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    ILuaMetaTable* object = FindObject(L);
    LuaValue key;
    ReadLuaValue(key, L, 2);
    if (key.EqualsString("classid") || key.EqualsString("class")) {
        call.PushString(object->GetScriptClassName());
        return 1;
    }
    IndexingScope scope(object);
    object->Index(key, L);
    call.Done();
    return 1;
}

int OnNewIndex(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    ILuaMetaTable* object = FindObject(L);
    LuaValue key, value;
    ReadLuaValue(key, L, 2);
    ReadLuaValue(value, L, 3);
    object->NewIndex(key, value, L);
    return 0;
}

int OnCall(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ILuaMetaTable* object = FindObject(L);
    IndexingScope scope(object);
    return object->Call(L);
}

int OnGc(lua_State* L)
{
    // A wrapper whose object is already gone has nothing to release.
    if (!lua_istable(L, 1))
        return 0;
    const LuaValue field = RawUserDataField(L, "__base_object__");
    if (field.kind == LVK_OBJECT && field.p && ILuaObject::IsLive(field.p) &&
        ILuaObject::IsSameObject(field.p, RawUserDataField(L, kWrapperSerialField))) {
        auto* object = static_cast<ILuaObject*>(field.p);
        if (object->GetTypeTag() == ILuaMetaTable::kTypeTag)
            static_cast<ILuaMetaTable*>(object)->Release();
    }
    return 0;
}

int OnToString(lua_State* L)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    ScriptCall call(L);
    call.PushString(FindObject(L)->ToString());
    return 1;
}

} // namespace

ILuaObject::ILuaObject() { Register(this); }
ILuaObject::ILuaObject(const ILuaObject&) { Register(this); }
ILuaObject::~ILuaObject()
{
    Registry().Erase(this);
    if (auto& owners = ViewOwners(); !owners.empty())
        owners.erase(this);
}

void ILuaObject::Renew(const ILuaObject* object)
{
    // A serial nobody took reaches nothing but this object: it can stay.
    if (!object || !object->m_SerialShared)
        return;
    object->m_SerialShared = false;
    if (Registry().Find(object))
        Register(object);
}

bool ILuaObject::IsLive(const void* object) { return Registry().Find(object) != 0; }

bool ILuaObject::IsSameObject(const void* object, const LuaValue& serial)
{
    if (serial.kind != LVK_OBJECT)
        return true; // a table made without a serial: only liveness can be checked
    const uint64_t live = Registry().Find(object);
    return live != 0 && reinterpret_cast<uintptr_t>(serial.p) == live;
}

int ILuaObject::Push(ILuaObject* object, lua_State* L)
{
    lua_newtable(L);
    lua_pushstring(L, "__base_object__");
    ScriptPushUserData(L, object);
    lua_settable(L, -3);
    if (const uint64_t serial = Registry().Find(object)) {
        object->m_SerialShared = true;
        lua_pushstring(L, kWrapperSerialField);
        lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(serial)));
        lua_settable(L, -3);
    }
    lua_getglobal(L, "__Base_Object__");
    return lua_setmetatable(L, -2);
}

void ILuaMetaTable::PushTemp(ILuaMetaTable* view, lua_State* L)
{
    if (g_ScriptMgr)
        g_ScriptMgr->AddTempObject(view);
    if (view && s_Indexing && s_Indexing != view) {
        // A view of a view belongs to the first owner.
        const auto owned = ViewOwners().find(s_Indexing);
        if (owned != ViewOwners().end()) {
            ViewOwners()[view] = owned->second;
        } else {
            if (const uint64_t serial = Registry().Find(s_Indexing)) {
                s_Indexing->m_SerialShared = true;
                ViewOwners()[view] = {s_Indexing, serial};
            }
        }
    }
    Push(view, L);
}

bool ILuaMetaTable::IsValidForScripts(ILuaMetaTable* object)
{
    if (!object || !object->IsScriptValid())
        return false;
    const auto owned = ViewOwners().find(object);
    if (owned == ViewOwners().end())
        return true;
    const ViewOwner& o = owned->second;
    const uint64_t serial = Registry().Find(o.owner);
    return serial != 0 && serial == o.serial && o.owner->IsScriptValid();
}

void ThrowCantIndex(const LuaValue& key)
{
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "Can't index %s at metatable", key.Format().GetText());
    throw ScriptException(buffer);
}

void ILuaMetaTable::Index(const LuaValue& key, lua_State* L)
{
    lua_settop(L, 0);
    LuaValue value;
    PushLuaValue(L, GetValue(value, key));
}

LuaValue& ILuaMetaTable::GetValue(LuaValue& out, const LuaValue& key)
{
    (void)out;
    ThrowCantIndex(key);
}

void ILuaMetaTable::NewIndex(const LuaValue& key, const LuaValue& value, lua_State* L)
{
    (void)L;
    SetValue(key, value);
}

void ILuaMetaTable::SetValue(const LuaValue& key, const LuaValue& value)
{
    (void)value;
    ThrowCantIndex(key);
}

void InstallObjectMetatable(lua_State* L)
{
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setglobal(L, "__Base_Object__");
    const struct {
        const char* name;
        lua_CFunction handler;
    } handlers[] = {{"__index", OnIndex}, {"__newindex", OnNewIndex}, {"__call", OnCall}, {"__gc", OnGc}, {"__tostring", OnToString}};
    for (const auto& h : handlers) {
        lua_pushstring(L, h.name);
        lua_pushcfunction(L, h.handler);
        lua_settable(L, -3);
    }
    lua_pop(L, 1);
}

} // namespace Zint
