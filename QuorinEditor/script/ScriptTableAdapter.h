// Reads fields of a script table one key at a time, without copying it: by the table itself or by
// the name of a global table.
#pragma once

#include "Kernel/String.h"
#include "math/Box3.h"
#include "math/Vector3.h"
#include "script/ScriptValue.h"

#include <cstdint>

namespace Zint {

class ScriptTableAdapter {
public:
    struct Field {
        LuaValue key;
        const ScriptTableAdapter* adapter;
        float ToFloat() const;
    };

    ScriptTableAdapter() = default;
    ScriptTableAdapter(lua_State* L, int index);
    explicit ScriptTableAdapter(const char* name);
    void Assign(lua_State* L, int index);

    void Push(lua_State* L) const;
    bool Has(const LuaValue& key) const;
    bool Has(const char* key) const { return Has(LuaValue::Str(key)); }
    LuaValue& Get(LuaValue& out, const LuaValue& key) const;
    LuaValue& Get(LuaValue& out, const char* key) const { return Get(out, LuaValue::Str(key)); }
    Field operator[](const char* key) const { return {LuaValue::Str(key), this}; }

    static Vector3& ReadVec3FromTable(Vector3& out, lua_State* L, int index);
    static Box3& ReadBoxFromTable(Box3& out, lua_State* L, int index);

private:
    lua_State* State() const;

    intptr_t m_table = 0;
    String m_TableName;
};

} // namespace Zint
