// Listing of compiled functions, for the test host and for debugging.
#pragma once

#include "script/lua/LuaCore.h"

#include <string>

namespace Zint::Lua {

std::string dbg_listing(const Proto* p, bool nested = true);
const Proto* proto_at(lua_State* L, int idx);  // the prototype of a script function on the stack, or nullptr

}  // namespace Zint::Lua
