/*
 * Looks up single fields of a script table by pushing the table, indexing it and then restoring
 * the stack height. An adapter knows its table by raw value or by global name; Push turns either
 * into a stack entry, and Has and Get build on it. The vector and box readers go through the same
 * lookups.
 */
#include "script/ScriptTableAdapter.h"

#include "Kernel/Report.h"
#include "script/ScriptManager.h"
#include "script/lua/LuaAux.h"

namespace Zint {

namespace {

// Restores the stack height when it goes out of scope, also when a script __index raises.
struct StackGuard {
    lua_State* L;
    int top;
    explicit StackGuard(lua_State* state) : L(state), top(state ? lua_gettop(state) : 0) {}
    ~StackGuard()
    {
        if (L)
            lua_settop(L, top);
    }
};

} // namespace

ScriptTableAdapter::ScriptTableAdapter(lua_State* L, int index) { Assign(L, index); }

void ScriptTableAdapter::Assign(lua_State* L, int index)
{
    // A non-table leaves both the raw value and the name empty, so after the report Push supplies
    // a fresh empty table.
    m_table = lua_istable(L, index) ? lua_torawvalue(L, index) : 0;
    m_TableName = "";
    if (!m_table)
        ReportAssert("lua_istable(L, index)", __FILE__, __LINE__);
}

ScriptTableAdapter::ScriptTableAdapter(const char* name) : m_TableName(name ? name : "")
{
    lua_State* L = State();
    if (!L || m_TableName.IsEmpty())
        return;
    StackGuard guard(L);
    lua_getglobal(L, m_TableName.GetText());
    // A missing global is created empty; one that holds something else stays as it is, and Has
    // then answers false and Get nil.
    if (lua_isnil(L, -1)) {
        lua_newtable(L);
        lua_setglobal(L, m_TableName.GetText());
    }
}

lua_State* ScriptTableAdapter::State() const
{
    if (lua_State* L = GetCallingState())
        return L;
    return nullptr;
}

void ScriptTableAdapter::Push(lua_State* L) const
{
    if (m_table) {
        lua_pushtableref(L, m_table);
        return;
    }
    if (m_TableName.IsEmpty()) {
        ReportAssert("!m_TableName.IsEmpty()", __FILE__, __LINE__);
        lua_newtable(L);
        return;
    }
    lua_getglobal(L, m_TableName.GetText());
}

bool ScriptTableAdapter::Has(const LuaValue& key) const
{
    lua_State* L = State();
    if (!L)
        return false;
    StackGuard guard(L);
    luaL_checkstack(L, 3, "table adapter");
    Push(L);
    if (!lua_istable(L, -1))
        return false;
    PushLuaValue(L, key);
    // lua_gettable honours __index, so an inherited field counts as present.
    lua_gettable(L, -2);
    return !lua_isnil(L, -1);
}

LuaValue& ScriptTableAdapter::Get(LuaValue& out, const LuaValue& key) const
{
    out = LuaValue::Nil();
    lua_State* L = State();
    if (!L)
        return out;
    StackGuard guard(L);
    luaL_checkstack(L, 3, "table adapter");
    Push(L);
    if (!lua_istable(L, -1))
        return out;
    PushLuaValue(L, key);
    lua_gettable(L, -2);
    ReadLuaValue(out, L, -1);
    return out;
}

float ScriptTableAdapter::Field::ToFloat() const
{
    LuaValue value;
    return adapter->Get(value, key).ToFloat();
}

Vector3& ScriptTableAdapter::ReadVec3FromTable(Vector3& out, lua_State* L, int index)
{
    // The three fields are required: with {x=1, y=2}, x and y are already stored when the missing
    // z throws from ToFloat.
    ScriptTableAdapter table(L, index);
    out.x = table["x"].ToFloat();
    out.y = table["y"].ToFloat();
    out.z = table["z"].ToFloat();
    return out;
}

namespace {

void ReadCorner(const ScriptTableAdapter& table, const char* name, Vector3& corner)
{
    LuaValue value;
    table.Get(value, name);
    if (value.IsNil())
        return;
    LuaTable* t = value.ToTable();
    // GetOrAdd supplies 0 for a missing component, so {x=5} gives (5, 0, 0).
    corner.x = t->GetOrAdd(LuaValue::Str("x"))->ToFloat();
    corner.y = t->GetOrAdd(LuaValue::Str("y"))->ToFloat();
    corner.z = t->GetOrAdd(LuaValue::Str("z"))->ToFloat();
}

} // namespace

Box3& ScriptTableAdapter::ReadBoxFromTable(Box3& out, lua_State* L, int index)
{
    ScriptTableAdapter table(L, index);
    // x1 alone decides for the whole corner; once it is there, a missing y1 or z1 throws.
    if (table.Has("x1")) {
        out.min.x = table["x1"].ToFloat();
        out.min.y = table["y1"].ToFloat();
        out.min.z = table["z1"].ToFloat();
    }
    if (table.Has("x2")) {
        out.max.x = table["x2"].ToFloat();
        out.max.y = table["y2"].ToFloat();
        out.max.z = table["z2"].ToFloat();
    }
    // Read last, so a min or max table overrides the flat fields; a corner given in neither form
    // keeps the caller's value.
    ReadCorner(table, "min", out.min);
    ReadCorner(table, "max", out.max);
    return out;
}

} // namespace Zint
