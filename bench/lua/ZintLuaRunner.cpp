// Runs a script file with the engine's libraries plus print, sqrt and floor (the kernels' common prelude).
#include "script/lua/LuaAux.h"

#include <cmath>
#include <cstdio>

namespace {

// Each argument goes through the script's global tostring, so a script that redefines it changes
// what is printed.
int print(lua_State* L) {
  int n = lua_gettop(L);
  for (int i = 1; i <= n; i++) {
    lua_getglobal(L, "tostring");
    lua_pushvalue(L, i);
    lua_call(L, 1, 1);
    std::fputs(i > 1 ? "\t" : "", stdout);
    // A tostring result with no string form prints as "?", since fputs must not get a null
    // pointer.
    std::fputs(lua_tostring(L, -1) ? lua_tostring(L, -1) : "?", stdout);
    lua_pop(L, 1);
  }
  std::fputs("\n", stdout);
  return 0;
}

int sqrtf_(lua_State* L) {
  lua_pushfloat(L, std::sqrt(luaL_checkfloat(L, 1)));
  return 1;
}

// floor gives an integer, so checksums print the same in every interpreter
int floor_(lua_State* L) {
  // An integer passes through untouched; a trip through float would turn 16777217 into 16777216.
  if (lua_type(L, 1) == LUA_TNUMBER) {
    lua_pushvalue(L, 1);
    return 1;
  }
  double d = std::floor(double(luaL_checkfloat(L, 1)));
  // Clamped before the cast, which is undefined out of range: 3e9 gives 2147483647, while -2.5 has
  // become -3.
  lua_pushnumber(L, d > 2147483647.0 ? 2147483647 : d < -2147483648.0 ? -2147483647 - 1 : lua_Number(d));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zintlua_bench script.lua\n");
    return 2;
  }
  lua_State* L = lua_open();
  luaopen_base(L);
  luaopen_string(L);
  luaopen_table(L);
  lua_settop(L, 0);
  lua_register(L, "print", print);
  lua_register(L, "sqrt", sqrtf_);
  lua_register(L, "floor", floor_);
  // Copies table.getn to a global getn, so scripts can call it without the prefix.
  lua_getglobal(L, "table");
  lua_pushliteral(L, "getn");
  lua_gettable(L, -2);
  lua_setglobal(L, "getn");
  lua_settop(L, 0);
  int status = luaL_loadfile(L, argv[1]);
  // A failed load or run leaves its message on top of the stack, so it is printed before
  // lua_close.
  if (status == 0) status = lua_pcall(L, 0, 0, 0);
  if (status != 0) std::fprintf(stderr, "zintlua_bench: %s\n", lua_tostring(L, -1));
  lua_close(L);
  return status == 0 ? 0 : 1;
}
