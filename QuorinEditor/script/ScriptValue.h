// Script values seen by engine code: a tagged value, a flat copy of a script table, conversions to
// and from the script stack, the exceptions of script-callable functions and the argument check.
#pragma once

#include "Kernel/String.h"
#include "script/lua/LuaApi.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace Zint {

class LuaTable;
class ILuaObject;
class ScriptTableAdapter;

enum LuaValueKind : uint32_t {
    LVK_FLOAT = 0,
    LVK_OBJECT = 1,   // engine object, or nil when null
    LVK_INT = 2,
    LVK_STRING = 3,
    LVK_BOOL = 4,
    LVK_TABLE = 5,
    LVK_GLOBAL_TABLE = 6,   // a global table by name
};

class ScriptException : public std::exception {
public:
    explicit ScriptException(std::string message) : m_message(std::move(message)) {}
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

class BadArgumentException : public ScriptException {
public:
    BadArgumentException(lua_State* L, const char* function, const char* signatures);
};

class BadConvertException : public ScriptException {
public:
    BadConvertException(lua_State* L, const char* message);
};

struct LuaValue {
    union {
        float f;
        int32_t i;
        const char* s;
        void* p;
        LuaTable* t;
    };
    uint32_t kind;

    LuaValue() : p(nullptr), kind(LVK_OBJECT) {}
    static LuaValue Nil() { return LuaValue(); }
    static LuaValue Float(float v) { LuaValue x; x.p = nullptr; x.f = v; x.kind = LVK_FLOAT; return x; }
    static LuaValue Int(int32_t v) { LuaValue x; x.p = nullptr; x.i = v; x.kind = LVK_INT; return x; }
    static LuaValue Str(const char* v) { LuaValue x; x.s = v; x.kind = LVK_STRING; return x; }
    static LuaValue Bool(bool v) { LuaValue x; x.p = nullptr; x.i = v ? 1 : 0; x.kind = LVK_BOOL; return x; }
    static LuaValue Object(void* v) { LuaValue x; x.p = v; x.kind = LVK_OBJECT; return x; }
    static LuaValue Table(LuaTable* v) { LuaValue x; x.t = v; x.kind = LVK_TABLE; return x; }
    static LuaValue GlobalTable(const char* name) { LuaValue x; x.s = name; x.kind = LVK_GLOBAL_TABLE; return x; }

    bool IsNil() const { return kind == LVK_OBJECT && !p; }

    float ToFloat() const;
    int32_t ToInt() const;
    bool ToBool() const;
    const char* ToString() const;
    // A live engine object, or null for nil; a stale or foreign pointer raises.
    ILuaObject* ToUserObject() const;
    LuaTable* ToTable() const;
    ScriptTableAdapter ToTableRef() const;
    std::string ToStdString() const;

    String Format() const;
    void SetStdString(const std::string& text);
    bool EqualsString(const char* name) const;
    bool SameKey(const LuaValue& other) const;
};

class LuaTable {
public:
    struct Pair {
        LuaValue key;
        LuaValue value;
    };

    LuaValue* Find(const LuaValue& key);
    LuaValue* Set(const LuaValue& key, const LuaValue& value);
    LuaValue* GetOrAdd(const LuaValue& key);
    void Push(lua_State* L) const;
    void ReadFromLua(lua_State* L, int index);
    bool IsArray() const;
    int Size() const { return int(m_pairs.size()); }
    const Pair& At(int i) const { return m_pairs[size_t(i)]; }
    void Clear() { m_pairs.clear(); }

private:
    friend struct TableReader;
    std::vector<Pair> m_pairs;
};

// Deepest nesting copied from a script table; deeper tables read as nil.
constexpr int kMaxTableDepth = 64;

void PushLuaValue(lua_State* L, const LuaValue& value);
LuaValue& ReadLuaValue(LuaValue& out, lua_State* L, int index);

inline int ScriptGetInt(lua_State* L, int i) { return lua_tonumber(L, i); }
inline void ScriptPushInt(lua_State* L, int v) { lua_pushnumber(L, v); }
inline float ScriptGetFloat(lua_State* L, int i) { return lua_tofloat(L, i); }
inline void ScriptPushFloat(lua_State* L, float v) { lua_pushfloat(L, v); }
inline bool ScriptGetBool(lua_State* L, int i) { return lua_toboolean(L, i) != 0; }
inline void ScriptPushBool(lua_State* L, bool v) { lua_pushboolean(L, v ? 1 : 0); }
inline void* ScriptGetUserData(lua_State* L, int i) { return lua_touserdata(L, i); }
void ScriptPushUserData(lua_State* L, void* p);

ILuaObject* GetTableObject(LuaTable* table);
ILuaObject* GetValueTableObject(const LuaValue& value);
LuaValue& GetValueTableMember(LuaValue& out, const LuaValue& table, const char* key);

// Checks the arguments on the stack of L (the calling thread) against one signature.
bool CheckScriptSignature(lua_State* L, const char* signature);
// Alternatives separated by "|"; true when one matches.
bool CheckScriptArgs(lua_State* L, const char* signatures);
[[noreturn]] void ThrowBadArguments(lua_State* L, const char* function, const char* signatures);

// The state whose call is running: conversions name its calling line in their exceptions.
lua_State* GetCallingState();

// The argument cursor and result counter of one call of a script-callable function.
class ScriptCall {
public:
    explicit ScriptCall(lua_State* L);
    ~ScriptCall();
    ScriptCall(const ScriptCall&) = delete;
    ScriptCall& operator=(const ScriptCall&) = delete;

    // Checks the signatures and throws the argument error naming the function.
    void Check(const char* function, const char* signatures);

    ScriptTableAdapter NextTable();
    LuaTable* NextArray();
    String NextString();
    int Next() { return m_next++; }
    // The results were pushed by other code: the stack is left as it is.
    void Done() { m_pending = 0; }

    void PushTable(const LuaTable& table);
    void PushString(const char* text);
    void PushFloat(float value);
    void PushInt(int value);
    void PushBool(bool value);
    void PushValue(const LuaValue& value);
    void PushNil();
    int Results() const { return m_results; }
    lua_State* State() const { return m_L; }

private:
    void BeginResult();

    int m_next = 1;
    lua_State* m_L;
    int m_pending;
    int m_entryTop;
    int m_results = 0;
    lua_State* m_previousCall;
};

} // namespace Zint
