// Compiles arbitrary bytes as script source text and runs what compiles, with the engine's libraries, an
// instruction budget enforced by a count hook and a memory limit: bad input must end in an error message,
// never a crash, a hang or unbounded memory.
#include "script/lua/LuaAux.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr int kHookEvery = 1000;      // instructions between count events
constexpr int kBudget = 2000;         // count events per input, so 2 million instructions
constexpr size_t kMemoryLimit = 32u << 20;

int g_events = 0;

void BudgetHook(lua_State* L, lua_Debug*) {
  if (++g_events > kBudget) {
    lua_pushliteral(L, "instruction budget spent");
    lua_error(L);
  }
}

// The script manager's error and assert, in short, so that scripts reach their error paths.
int Error(lua_State* L) {
  lua_settop(L, 1);
  return lua_error(L);
}

int Assert(lua_State* L) {
  if (!lua_toboolean(L, 1)) return luaL_error(L, "assertion failed");
  return lua_gettop(L);
}

int Print(lua_State* L) {
  for (int i = 1; i <= lua_gettop(L); i++) lua_tostring(L, i);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0 && data[0] == 27) return 0;  // precompiled chunks have their own target
  lua_State* L = lua_open();
  if (!L) return 0;
  lua_setmemlimit(L, kMemoryLimit);
  luaopen_base(L);
  luaopen_string(L);
  luaopen_table(L);
  lua_settop(L, 0);
  lua_register(L, "error", Error);
  lua_register(L, "assert", Assert);
  lua_register(L, "print", Print);
  g_events = 0;
  lua_sethook(L, BudgetHook, LUA_MASKCOUNT, kHookEvery);  // coroutines the script makes take it too
  if (luaL_loadbuffer(L, reinterpret_cast<const char*>(data), size, "=fuzz") == 0) lua_pcall(L, 0, 0, 0);
  lua_close(L);
  return 0;
}
