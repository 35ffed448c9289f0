// What the World's script functions share: reading object lists and wrappers from the stack, pushing
// list and object results, the trace flags, and deleting and cloning object lists as one undo step.
#pragma once

#include "World/Scripting/WorldScript.h"
#include "script/ScriptValue.h"

#include <vector>

namespace Zint {

class World;

// The engine object of the wrapper table at the stack index (null for anything else); a wrapper whose
// object is gone raises.
ILuaObject* WrapperObjectAt(lua_State* L, int index);
// An object, standing for a list of itself, or the objects among a table's values in table order.
std::vector<ILuaObject*> ReadObjectList(lua_State* L, int index);
void SplitObjectList(const std::vector<ILuaObject*>& list, std::vector<ObjectClass*>& objects,
                     std::vector<ILuaObject*>& instances);
// Empty the stack, push the result; the number of results.
int PushObjectList(ScriptCall& call, const std::vector<ILuaObject*>& list);
int PushObject(ScriptCall& call, ILuaObject* object);

// A "b" argument: a boolean, or an integer that is true when not zero.
bool ScriptArgBool(lua_State* L, int index);

struct TraceFlags {
    bool terrain = true;
    bool hidden = false;
    bool firstSet = false;
    bool brushes = true;
};
// Arguments 3 to 6 of "trace", each its default when absent.
TraceFlags ReadTraceFlags(lua_State* L);

// The generator functions.
int ScriptVisArea2AiArea(lua_State* L);
int ScriptGenerateWaypoints(lua_State* L);
int ScriptProjectWaypoints(lua_State* L);
int ScriptGenerateFreebox(lua_State* L);
int ScriptGenerateLinks(lua_State* L);
int ScriptConnectWaypoints(lua_State* L);
int ScriptTransformWaypoints(lua_State* L);
int ScriptPaintVegetation(lua_State* L);
int ScriptGenerateWaterHeightField(lua_State* L);
int ScriptGenerateTexCoords(lua_State* L);
int ScriptGenerateCoverPlace(lua_State* L);

} // namespace Zint
