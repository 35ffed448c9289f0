// luahost run FILE | list FILE | dump SOURCE OUTPUT: a small host for trying the script engine by hand.
#include "script/lua/LuaAux.h"
#include "script/lua/LuaDisasm.h"

#include <cstdio>
#include <cstring>

namespace {

// Converts each argument through the script's global tostring, so a script that replaces it
// changes what is printed. The result is popped each time, which keeps the stack level.
int print(lua_State* L) {
  int n = lua_gettop(L);
  for (int i = 1; i <= n; i++) {
    lua_getglobal(L, "tostring");
    lua_pushvalue(L, i);
    lua_call(L, 1, 1);
    std::printf("%s%s", i > 1 ? "\t" : "", lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
    lua_pop(L, 1);
  }
  std::printf("\n");
  return 0;
}

// Exit status 2 marks a wrong command line; 1 is left for scripts that fail.
int usage() {
  std::fprintf(stderr, "usage: luahost run FILE | list FILE | dump SOURCE OUTPUT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const char* cmd = argv[1];
  if (std::strcmp(cmd, "dump") == 0) {
    if (argc < 4) return usage();
    return Zint::CompileScriptFile(argv[2], argv[3]) ? 0 : 1;
  }
  lua_State* L = lua_open();
  luaopen_base(L);
  luaopen_string(L);
  luaopen_table(L);
  // Drops whatever the library openers left on the stack.
  lua_settop(L, 0);
  // Registered after luaopen_base so that this version replaces the library's print.
  lua_register(L, "print", print);
  int status = luaL_loadfile(L, argv[2]);
  if (status == 0) {
    if (std::strcmp(cmd, "list") == 0) {
      std::fputs(Zint::Lua::dbg_listing(Zint::Lua::proto_at(L, -1)).c_str(), stdout);
    } else if (std::strcmp(cmd, "run") == 0) {
      status = lua_pcall(L, 0, 0, 0);
    } else {
      lua_close(L);
      return usage();
    }
  }
  // A failed load or call leaves its message on top of the stack, so it must be read before
  // lua_close.
  if (status != 0) std::fprintf(stderr, "luahost: %s\n", lua_tostring(L, -1));
  lua_close(L);
  return status == 0 ? 0 : 1;
}
