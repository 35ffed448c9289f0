/*
 * Carries values between Lua and the host: it converts, compares and prints tagged values, copies
 * script tables in and out, checks arguments and pushes results. A host function builds a
 * ScriptCall, checks its signature, takes the arguments one after another and pushes results, the
 * first of which clears the arguments. Copied tables are temporaries of the script manager, so
 * they last only while a handle to it lives. A failed conversion throws with the script line found
 * through the state that ScriptCall recorded.
 */
#include "script/ScriptValue.h"

#include "Kernel/Report.h"
#include "script/LuaObject.h"
#include "script/ScriptManager.h"
#include "script/ScriptTableAdapter.h"
#include "script/lua/LuaAux.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <unordered_map>

namespace Zint {

namespace {

// State of the innermost host call in progress, null outside one; ScriptCall sets and restores it.
lua_State* g_callState = nullptr;

// Level 1 is the function that called the running host function, which gives the script line to
// report. The format must take two texts when b is given, otherwise one, and then source and line.
std::string Located(lua_State* L, const char* format, const char* a, const char* b)
{
    lua_Debug ar{};
    const char* source = "?";
    int line = 0;
    if (L && lua_getstack(L, 1, &ar) && lua_getinfo(L, "Sl", &ar)) {
        source = ar.short_src;
        line = ar.currentline;
    }
    char buffer[256];
    if (b)
        std::snprintf(buffer, sizeof buffer, format, a, b, source, line);
    else
        std::snprintf(buffer, sizeof buffer, format, a, source, line);
    return buffer;
}

[[noreturn]] void BadConvert(const char* message) { throw BadConvertException(GetCallingState(), message); }

} // namespace

lua_State* GetCallingState()
{
    if (g_callState)
        return g_callState;
    return g_ScriptMgr ? g_ScriptMgr->GetState() : nullptr;
}

BadArgumentException::BadArgumentException(lua_State* L, const char* function, const char* signatures)
    : ScriptException(Located(L, "ScriptError: Function <%s> has inproper arguments, expected <%s>, source <%s,%d>",
                              function ? function : "", signatures ? signatures : ""))
{
}

BadConvertException::BadConvertException(lua_State* L, const char* message)
    : ScriptException(Located(L, "ScriptError: %s, source <%s,%d>", message ? message : "", nullptr))
{
}

// ---- LuaValue ----

float LuaValue::ToFloat() const
{
    // Whole numbers above 2^24 may be rounded: 16777217 gives 16777216. Unlike in ToInt, a bool is
    // refused.
    if (kind == LVK_FLOAT)
        return f;
    if (kind == LVK_INT)
        return float(i);
    BadConvert("Bad float convert");
}

int32_t LuaValue::ToInt() const
{
    switch (kind) {
    case LVK_INT: return i;
    case LVK_BOOL: return i ? 1 : 0;
    case LVK_FLOAT:
        // The test is negated so that NaN, which fails both comparisons, also lands here and gives
        // INT32_MIN; 3e9 gives INT32_MAX. Casting such values directly would be undefined. In
        // range the fraction is dropped, so -1.7 gives -1.
        if (!(f > -2147483648.0f && f < 2147483648.0f))
            return f > 0 ? INT32_MAX : INT32_MIN;   // NaN and out of range saturate
        return int32_t(f);
    default: BadConvert("Bad int convert");
    }
}

bool LuaValue::ToBool() const
{
    switch (kind) {
    case LVK_OBJECT: return p != nullptr;
    case LVK_INT:
    case LVK_BOOL: return i != 0;
    default: BadConvert("Bad bool convert");
    }
}

const char* LuaValue::ToString() const
{
    if (kind != LVK_STRING)
        BadConvert("Bad string convert");
    return s ? s : "";
}

std::string LuaValue::ToStdString() const { return ToString(); }

// Accepts an object itself or a script table that carries one under __base_object__. A null object
// gives null without an error; one that is no longer live, or not valid for scripts, throws.
ILuaObject* LuaValue::ToUserObject() const
{
    if (kind == LVK_OBJECT) {
        if (!p)
            return nullptr;
        auto* object = static_cast<ILuaObject*>(p);
        // IsLive is asked first, because reading the type tag of a dead object could touch freed
        // memory.
        if (!ILuaObject::IsLive(p) || (object->GetTypeTag() == ILuaMetaTable::kTypeTag &&
                                       !ILuaMetaTable::IsValidForScripts(static_cast<ILuaMetaTable*>(object))))
            throw ScriptException("ScriptError: the object is no longer valid");
        return object;
    }
    if (kind == LVK_TABLE && t) {
        if (LuaValue* field = t->Find(LuaValue::Str("__base_object__")))
            if (field->kind == LVK_OBJECT) {
                // The serial must match as well as the address, since a new object may be placed
                // where an old one was. A table without a serial passes nil.
                const LuaValue* serial = t->Find(LuaValue::Str(kWrapperSerialField));
                if (field->p && !ILuaObject::IsSameObject(field->p, serial ? *serial : LuaValue::Nil()))
                    throw ScriptException("ScriptError: the object is no longer valid");
                return field->ToUserObject();
            }
    }
    BadConvert("Bad user data convert");
}

LuaTable* LuaValue::ToTable() const
{
    if (kind != LVK_TABLE || !t)
        BadConvert("Bad table convert");
    return t;
}

ScriptTableAdapter LuaValue::ToTableRef() const
{
    if (kind != LVK_GLOBAL_TABLE || !s)
        BadConvert("Bad reftable convert");
    return ScriptTableAdapter(s);
}

String LuaValue::Format() const
{
    char buffer[64];
    switch (kind) {
    case LVK_FLOAT: std::snprintf(buffer, sizeof buffer, "%f", double(f)); return String(buffer);
    case LVK_OBJECT: return String("userobject");
    case LVK_INT: std::snprintf(buffer, sizeof buffer, "%d", i); return String(buffer);
    case LVK_STRING: {
        // Longer than a String holds: refused, not cut behind an assertion.
        const size_t length = s ? std::strlen(s) : 0;
        if (length > size_t(String::kMaxLength))
            throw ScriptException("ScriptError: a text of " + std::to_string(length) + " characters is too long (at most " +
                                  std::to_string(String::kMaxLength) + ")");
        return String(s ? s : "");
    }
    case LVK_BOOL: return String(i ? "true" : "false");
    case LVK_TABLE: {
        // Each pair ends in a space, so a table with x = 1 becomes {x=1 }.
        String text("{");
        if (t)
            for (int n = 0; n < t->Size(); ++n) {
                // A table holding itself is written once.
                const LuaTable::Pair& pair = t->At(n);
                text += pair.key.Format();
                text += "=";
                text += pair.value.kind == LVK_TABLE && pair.value.t == t ? String("{...}") : pair.value.Format();
                text += " ";
            }
        text += "}";
        return text;
    }
    case LVK_GLOBAL_TABLE: return String("table");
    default: return String("unknown");
    }
}

// The value points at a copy among the run's temporaries, so it must not outlive the run. Without
// a manager it becomes the empty string.
void LuaValue::SetStdString(const std::string& text)
{
    const char* copy = g_ScriptMgr ? g_ScriptMgr->AllocTempString(text.c_str()) : nullptr;
    s = copy ? copy : "";
    kind = LVK_STRING;
}

bool LuaValue::EqualsString(const char* name) const
{
    return kind == LVK_STRING && s && name && strcasecmp(s, name) == 0;
}

// The kinds must match first, so integer 1 and float 1.0 are different keys. Strings compare with
// case, unlike in EqualsString.
bool LuaValue::SameKey(const LuaValue& other) const
{
    if (kind != other.kind)
        return false;
    if (kind == LVK_STRING || kind == LVK_GLOBAL_TABLE)
        return s && other.s ? std::strcmp(s, other.s) == 0 : s == other.s;
    if (kind == LVK_FLOAT || kind == LVK_INT || kind == LVK_BOOL)
        return i == other.i;
    return p == other.p;
}

// ---- LuaTable ----

LuaValue* LuaTable::Find(const LuaValue& key)
{
    for (Pair& pair : m_pairs)
        if (pair.key.SameKey(key))
            return &pair.value;
    return nullptr;
}

LuaValue* LuaTable::Set(const LuaValue& key, const LuaValue& value)
{
    // An existing pair is overwritten in place, so it keeps the position of its first insertion.
    // The returned pointer leads into m_pairs and must not be kept across later changes.
    if (LuaValue* present = Find(key)) {
        *present = value;
        return present;
    }
    m_pairs.push_back({key, value});
    return &m_pairs.back().value;
}

// Asking for a missing key changes the table: it adds the integer 0 under it, so Size grows by
// one.
LuaValue* LuaTable::GetOrAdd(const LuaValue& key)
{
    if (LuaValue* present = Find(key))
        return present;
    return Set(key, LuaValue::Int(0));
}

namespace {

// Pushes a table; one that holds itself again (directly or deeper) refers to the same script table.
void PushTableOnce(lua_State* L, const LuaTable& table, std::unordered_map<const LuaTable*, int>& pushed, int depth);

// A table still being filled is pushed again by its stack index, which closes a cycle; a new one
// too deep becomes nil, which ends the recursion.
void PushValueOnce(lua_State* L, const LuaValue& value, std::unordered_map<const LuaTable*, int>& pushed, int depth)
{
    if (value.kind == LVK_TABLE && value.t) {
        auto it = pushed.find(value.t);
        if (it != pushed.end())
            lua_pushvalue(L, it->second);
        else if (depth >= kMaxTableDepth)
            lua_pushnil(L);
        else
            PushTableOnce(L, *value.t, pushed, depth + 1);
        return;
    }
    PushLuaValue(L, value);
}

void PushTableOnce(lua_State* L, const LuaTable& table, std::unordered_map<const LuaTable*, int>& pushed, int depth)
{
    luaL_checkstack(L, 4, "table too deep");
    lua_newtable(L);
    // An absolute index, since pushing keys and values shifts relative ones. It is recorded before
    // the fill so that an entry pointing back finds it.
    const int at = lua_gettop(L);
    pushed[&table] = at;
    for (int n = 0; n < table.Size(); ++n) {
        const LuaTable::Pair& pair = table.At(n);
        PushValueOnce(L, pair.key, pushed, depth);
        PushValueOnce(L, pair.value, pushed, depth);
        // Lua refuses nil as a key, so such a pair is dropped before it can raise an error.
        if (lua_isnil(L, -2)) {
            lua_pop(L, 2);
            continue;
        }
        lua_settable(L, at);
    }
    // The parent's lua_settable pops this table, so its index is good only until here. The same
    // table met twice side by side therefore becomes two script tables.
    pushed.erase(&table);
}

} // namespace

void LuaTable::Push(lua_State* L) const
{
    std::unordered_map<const LuaTable*, int> pushed;
    PushTableOnce(L, *this, pushed, 0);
}

// Copies script tables; a table met again on the way (a cycle, or the same table twice) reuses its copy.
struct TableReader {
    lua_State* L;
    std::unordered_map<const void*, LuaTable*> seen;

    LuaTable* NewTable()
    {
        if (g_ScriptMgr)
            return g_ScriptMgr->AllocTempTable();
        throw ScriptException("ScriptError: no script manager");
    }

    // Copies one value by its Lua type; in this Lua whole numbers and floats are separate types.
    // Functions and other types not listed become nil, as do new tables met at kMaxTableDepth.
    void Read(LuaValue& out, int index, int depth)
    {
        switch (lua_type(L, index)) {
        case LUA_TBOOLEAN: out = LuaValue::Bool(lua_toboolean(L, index) != 0); break;
        case LUA_TLIGHTUSERDATA:
        case LUA_TUSERDATA: out = LuaValue::Object(lua_touserdata(L, index)); break;
        case LUA_TNUMBER: out = LuaValue::Int(lua_tonumber(L, index)); break;
        case LUA_TFLOAT: out = LuaValue::Float(lua_tofloat(L, index)); break;
        case LUA_TSTRING: out = LuaValue::Str(lua_tostring(L, index)); break;
        case LUA_TTABLE: {
            const void* id = lua_topointer(L, index);
            auto it = seen.find(id);
            if (it != seen.end()) {
                out = LuaValue::Table(it->second);
                break;
            }
            if (depth >= kMaxTableDepth) {
                out = LuaValue::Nil();
                break;
            }
            LuaTable* table = NewTable();
            // Entered before Fill, so a table that contains itself finds its copy instead of being
            // copied again at each level.
            seen[id] = table;
            Fill(*table, index, depth + 1);
            out = LuaValue::Table(table);
            break;
        }
        default: out = LuaValue::Nil(); break;
        }
    }

    void Fill(LuaTable& table, int index, int depth)
    {
        table.Clear();
        // A relative index is made absolute because the pushes below move the top: with three
        // entries, -1 becomes 3 - 1 + 1 = 3. Pseudo-indices from LUA_REGISTRYINDEX down stay as
        // they are.
        if (index < 0 && index > LUA_REGISTRYINDEX)
            index = lua_gettop(L) + index + 1;
        luaL_checkstack(L, 4, "table too deep");
        const int top = lua_gettop(L);
        lua_pushnil(L);
        // lua_next takes the key from the top and pushes the next key and value, so the loop pops
        // only the value. The key must stay unchanged in between, which holds because Read calls
        // lua_tostring only on strings.
        while (lua_next(L, index)) {
            if (lua_type(L, -1) != LUA_TFUNCTION) {
                LuaValue key, value;
                Read(key, -2, depth);
                Read(value, -1, depth);
                table.m_pairs.push_back({key, value});
            }
            lua_pop(L, 1);
        }
        lua_settop(L, top);
    }
};

void LuaTable::ReadFromLua(lua_State* L, int index)
{
    Clear();
    if (!lua_istable(L, index)) {
        ReportAssert("lua_istable(L, index)", __FILE__, __LINE__);
        return;
    }
    TableReader reader{L, {}};
    if (index < 0 && index > LUA_REGISTRYINDEX)
        index = lua_gettop(L) + index + 1;
    // Enters the root itself, so a cycle back to it points at this table and not at a second copy.
    reader.seen[lua_topointer(L, index)] = this;
    reader.Fill(*this, index, 1);
}

// True when the integer keys 0 to Size() - 1 are all present, in any order. Keys 1 and 2 fail at n
// = 0; an empty table passes.
bool LuaTable::IsArray() const
{
    for (int n = 0; n < Size(); ++n) {
        bool found = false;
        for (const Pair& pair : m_pairs)
            if (pair.key.kind == LVK_INT && pair.key.i == n) {
                found = true;
                break;
            }
        if (!found)
            return false;
    }
    return true;
}

// ---- stack ----

void PushLuaValue(lua_State* L, const LuaValue& value)
{
    switch (value.kind) {
    case LVK_FLOAT: lua_pushfloat(L, value.f); break;
    case LVK_OBJECT: ScriptPushUserData(L, value.p); break;
    case LVK_INT: lua_pushnumber(L, value.i); break;
    case LVK_STRING:
        if (value.s)
            lua_pushstring(L, value.s);
        else
            lua_pushnil(L);
        break;
    case LVK_BOOL: lua_pushboolean(L, value.i != 0); break;
    case LVK_TABLE:
        if (value.t)
            value.t->Push(L);
        else
            lua_pushnil(L);
        break;
    case LVK_GLOBAL_TABLE: {
        if (!value.s) {
            lua_pushnil(L);
            break;
        }
        lua_getglobal(L, value.s);
        // A global that is missing or not a table is replaced by a new one, duplicated first
        // because lua_setglobal pops a copy.
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushvalue(L, -1);
            lua_setglobal(L, value.s);
        }
        break;
    }
    default: break;
    }
}

LuaValue& ReadLuaValue(LuaValue& out, lua_State* L, int index)
{
    TableReader reader{L, {}};
    if (index < 0 && index > LUA_REGISTRYINDEX)
        index = lua_gettop(L) + index + 1;
    reader.Read(out, index, 0);
    return out;
}

void ScriptPushUserData(lua_State* L, void* p)
{
    // Null goes out as nil because Lua treats a light userdata as true even when its pointer is
    // null.
    if (p)
        lua_pushlightuserdata(L, p);
    else
        lua_pushnil(L);
}

ILuaObject* GetTableObject(LuaTable* table)
{
    if (!table)
        return nullptr;
    LuaValue* field = table->Find(LuaValue::Str("__base_object__"));
    return field ? field->ToUserObject() : nullptr;
}

ILuaObject* GetValueTableObject(const LuaValue& value)
{
    if (value.kind != LVK_TABLE && value.kind != LVK_GLOBAL_TABLE)
        BadConvert("Can't convert to table");
    if (!value.p)
        return nullptr;
    if (value.kind == LVK_TABLE)
        return GetTableObject(value.t);
    LuaValue field;
    ScriptTableAdapter(value.s).Get(field, "__base_object__");
    return field.ToUserObject();
}

LuaValue& GetValueTableMember(LuaValue& out, const LuaValue& table, const char* key)
{
    // A wrapped object with the matching type tag answers before the table's own fields are looked
    // at. Otherwise the field is read from the table, and a missing one is added as 0; a global
    // table throws at that point.
    if (ILuaObject* object = GetValueTableObject(table)) {
        if (object->GetTypeTag() == ILuaMetaTable::kTypeTag)
            return static_cast<ILuaMetaTable*>(object)->GetValue(out, LuaValue::Str(key));
    }
    if (table.kind != LVK_TABLE)
        BadConvert("Can't convert to table");
    out = *table.t->GetOrAdd(LuaValue::Str(key));
    return out;
}

// ---- argument checks ----

bool CheckScriptSignature(lua_State* L, const char* signature)
{
    const int count = int(std::strlen(signature));
    if (lua_gettop(L) != count)
        return false;
    for (int n = 0; n < count; ++n) {
        const int at = n + 1;
        bool ok = true;
        switch (signature[n]) {
        case 'b': ok = lua_isboolorint(L, at); break;
        case 'f': ok = lua_isnumeric(L, at); break;
        case 'n': ok = lua_isnumber(L, at); break;
        case 's': ok = lua_isstring(L, at); break;
        case 't': ok = lua_istable(L, at); break;
        // Nil passes as well, since ScriptPushUserData hands null objects to the script as nil.
        case 'u': ok = lua_isuserdata(L, at) || lua_isnil(L, at); break;
        default: break;
        }
        if (!ok)
            return false;
    }
    return true;
}

bool CheckScriptArgs(lua_State* L, const char* signatures)
{
    if (!L || !signatures)
        return false;
    // Alternatives are tried from left to right: s|ts takes a string, or a table and a string. An
    // empty alternative matches a call without arguments.
    const char* start = signatures;
    for (const char* bar = std::strchr(start, '|'); bar; bar = std::strchr(start, '|')) {
        char buffer[32];
        const size_t n = std::min(size_t(bar - start), sizeof buffer - 1);
        std::memcpy(buffer, start, n);
        buffer[n] = '\0';
        if (CheckScriptSignature(L, buffer))
            return true;
        start = bar + 1;
    }
    return CheckScriptSignature(L, start);
}

void ThrowBadArguments(lua_State* L, const char* function, const char* signatures)
{
    throw BadArgumentException(L, function, signatures);
}

// ---- ScriptCall ----

ScriptCall::ScriptCall(lua_State* L) : m_L(L), m_pending(lua_gettop(L)), m_entryTop(lua_gettop(L)), m_previousCall(g_callState)
{
    // A failing conversion finds its state here. Calls may nest, so the destructor puts the
    // previous state back.
    g_callState = L;
}

ScriptCall::~ScriptCall()
{
    // Still pending means no result was pushed, so the arguments are cleared here; pushed results
    // are left on the stack.
    if (m_pending)
        lua_settop(m_L, 0);
    g_callState = m_previousCall;
}

void ScriptCall::Check(const char* function, const char* signatures)
{
    if (!CheckScriptArgs(m_L, signatures))
        ThrowBadArguments(m_L, function, signatures);
}

ScriptTableAdapter ScriptCall::NextTable() { return ScriptTableAdapter(m_L, m_next++); }

LuaTable* ScriptCall::NextArray()
{
    LuaTable* table = g_ScriptMgr ? g_ScriptMgr->AllocTempTable() : nullptr;
    if (!table)
        throw ScriptException("ScriptError: no script manager");
    table->ReadFromLua(m_L, m_next++);
    return table;
}

String ScriptCall::NextString()
{
    const char* text = lua_tostring(m_L, m_next++);
    return String(text ? text : "");
}

void ScriptCall::BeginResult()
{
    // The first result removes the arguments, so what is needed from them must be taken before any
    // Push call. Clearing m_pending keeps later results from wiping earlier ones.
    if (m_pending) {
        lua_settop(m_L, 0);
        m_pending = 0;
    }
    ++m_results;
    luaL_checkstack(m_L, 2, "too many results");
}

void ScriptCall::PushTable(const LuaTable& table) { BeginResult(); table.Push(m_L); }
void ScriptCall::PushString(const char* text) { BeginResult(); lua_pushstring(m_L, text ? text : ""); }
void ScriptCall::PushFloat(float value) { BeginResult(); lua_pushfloat(m_L, value); }
// lua_pushnumber carries whole numbers in this Lua; floats go through lua_pushfloat.
void ScriptCall::PushInt(int value) { BeginResult(); lua_pushnumber(m_L, value); }
void ScriptCall::PushBool(bool value) { BeginResult(); lua_pushboolean(m_L, value ? 1 : 0); }
void ScriptCall::PushValue(const LuaValue& value) { BeginResult(); PushLuaValue(m_L, value); }
void ScriptCall::PushNil() { BeginResult(); lua_pushnil(m_L); }

} // namespace Zint
