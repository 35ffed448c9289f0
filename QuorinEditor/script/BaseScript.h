// The base script library (registrator "Base") and its VScript converters.
#pragma once

#include "script/ScriptRegistrator.h"
#include "script/ScriptValue.h"

namespace Zint {

class VScriptBlock;
class VScriptSave;

// A block as a table: child blocks under their name (or name "__" id) with "_name" and "_id", keys
// with one value as that value, other keys as arrays from 0.
void BlockToTable(const VScriptBlock& block, LuaTable& out, int depth = 0);
// The reverse, in the table's order; a key "a__b" of a table value makes the block a with id b.
void TableToBlock(const LuaTable& table, VScriptSave& out, int depth = 0);

int LoadVScript(lua_State* L);
int SaveVScript(lua_State* L);

} // namespace Zint
