// Precompiled chunks: reading.
#include "script/lua/LuaCore.h"

namespace Zint::Lua {

Proto* undump_chunk(lua_State* L, ZIO* z, std::vector<char>&) {
  pushfstring(L, "binary chunks are not supported: %s", z->name);
  do_throw(L, LUA_ERRSYNTAX);
}

}  // namespace Zint::Lua
