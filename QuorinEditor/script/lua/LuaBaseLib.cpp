// Base library: metatables, iteration, conversions, protected calls, loading, and coroutines.
#include "script/lua/LuaAux.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Implements the global functions and the coroutine table that scripts see. Each function finds
// its arguments from stack index 1 upwards, pushes its results, and returns how many of the top
// values are results. Several therefore trim the stack to a fixed size first, so that later
// indices are known. luaopen_base installs them along with _G, _VERSION and _LOADED, and gives
// newproxy a private weak table as an upvalue. Protected calls and resumes turn engine status
// codes into a leading boolean.
int luaB_getmetatable(lua_State* L) {
  luaL_checkany(L, 1);
  if (!lua_getmetatable(L, 1)) {
    lua_pushnil(L);
    return 1;
  }
  // When the field is absent nothing is pushed and the metatable itself is on top; otherwise the
  // field hides the real one.
  luaL_getmetafield(L, 1, "__metatable");
  return 1;
}

int luaB_setmetatable(lua_State* L) {
  // Kept apart from nil so that a missing second argument, whose type is none, is rejected while
  // an explicit nil removes the metatable.
  int t = lua_type(L, 2);
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_argcheck(L, t == LUA_TNIL || t == LUA_TTABLE, 2, "nil or table expected");
  if (luaL_getmetafield(L, 1, "__metatable")) luaL_error(L, "cannot change a protected metatable");
  // Drops extra arguments so that the new metatable is on top. lua_setmetatable pops it, leaving
  // the table as the result.
  lua_settop(L, 2);
  lua_setmetatable(L, 1);
  return 1;
}

// Pushes the function given directly or found at a call level, where 1 is the caller. Level 0
// pushes the globals table instead, which aux_getfenv recognises because it is no function.
void getfunc(lua_State* L) {
  if (lua_isfunction(L, 1)) {
    lua_pushvalue(L, 1);
    return;
  }
  int level = luaL_optint(L, 1, 1);
  luaL_argcheck(L, level >= 0, 1, "level must be non-negative");
  lua_Debug ar;
  if (lua_getstack(L, level, &ar) == 0) luaL_argerror(L, 1, "invalid level");
  if (level == 0) {
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    return;
  }
  lua_getinfo(L, "f", &ar);
  // A level lost to a tail call has no function to report, and nil is on top.
  if (lua_isnil(L, -1)) luaL_error(L, "no function environment for tail call at level %d", level);
}

// Pushes the environment of what getfunc pushed, then that environment's "__fenv" field; true when it is set.
bool aux_getfenv(lua_State* L) {
  if (lua_isfunction(L, -1)) lua_getfenv(L, -1);
  else lua_pushvalue(L, LUA_GLOBALSINDEX);
  lua_pushliteral(L, "__fenv");
  lua_rawget(L, -2);
  return !lua_isnil(L, -1);
}

int luaB_getfenv(lua_State* L) {
  getfunc(L);
  if (!aux_getfenv(L)) lua_pop(L, 1);  // no "__fenv": the environment itself
  return 1;
}

int luaB_setfenv(lua_State* L) {
  luaL_checktype(L, 2, LUA_TTABLE);
  getfunc(L);
  if (aux_getfenv(L)) luaL_error(L, "`setfenv' cannot change a protected environment");
  // Removes the environment and the nil field, so the function is on top again before the new
  // environment is pushed above it.
  lua_pop(L, 2);
  lua_pushvalue(L, 2);
  // Level 0 replaces the thread's global table instead of one function's environment.
  if (lua_isnumber(L, 1) && lua_tonumber(L, 1) == 0) {
    lua_replace(L, LUA_GLOBALSINDEX);
    return 0;
  }
  // The order of the tests matters: lua_setfenv runs just for a function that is not a C function,
  // and its 0 result is an error too.
  if (!lua_isfunction(L, -2) || lua_iscfunction(L, -2) || lua_setfenv(L, -2) == 0)
    luaL_error(L, "`setfenv' cannot change environment of given function");
  return 0;
}

int luaB_rawequal(lua_State* L) {
  luaL_checkany(L, 1);
  luaL_checkany(L, 2);
  lua_pushboolean(L, lua_rawequal(L, 1, 2));
  return 1;
}

int luaB_rawget(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_checkany(L, 2);
  lua_settop(L, 2);
  lua_rawget(L, 1);
  return 1;
}

int luaB_rawset(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_checkany(L, 2);
  luaL_checkany(L, 3);
  lua_settop(L, 3);
  lua_rawset(L, 1);
  return 1;
}

int luaB_gcinfo(lua_State* L) {
  lua_pushnumber(L, lua_getgccount(L));
  lua_pushnumber(L, lua_getgcthreshold(L));
  return 2;
}

int luaB_collectgarbage(lua_State* L) {
  lua_setgcthreshold(L, luaL_optint(L, 1, 0));
  return 0;
}

int luaB_type(lua_State* L) {
  luaL_checkany(L, 1);
  lua_pushstring(L, lua_typename(L, lua_type(L, 1)));
  return 1;
}

int luaB_next(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  // A missing key becomes nil, which starts the traversal.
  lua_settop(L, 2);
  if (lua_next(L, 1)) return 2;
  lua_pushnil(L);
  return 1;
}

int luaB_pairs(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  // The iterator is whatever the global "next" holds at this moment. The loop gets it with the
  // table and a nil starting key.
  lua_pushliteral(L, "next");
  lua_rawget(L, LUA_GLOBALSINDEX);
  lua_pushvalue(L, 1);
  lua_pushnil(L);
  return 3;
}

int luaB_ipairs(lua_State* L) {
  // One function plays two parts. Without a second argument it returns itself, the table and 0;
  // the loop then calls it with an index. Index 0 yields 1 and t[1], and the first nil element
  // returns no values, which ends the loop.
  lua_Number i = lua_tonumber(L, 2);
  luaL_checktype(L, 1, LUA_TTABLE);
  if (i == 0 && lua_isnone(L, 2)) {
    lua_pushliteral(L, "ipairs");
    lua_rawget(L, LUA_GLOBALSINDEX);
    lua_pushvalue(L, 1);
    lua_pushnumber(L, 0);
    return 3;
  }
  i++;
  lua_pushnumber(L, i);
  lua_rawgeti(L, 1, i);
  return lua_isnil(L, -1) ? 0 : 2;
}

int luaB_tonumber(lua_State* L) {
  int base = luaL_optint(L, 2, 10);
  if (base == 10) {
    luaL_checkany(L, 1);
    if (lua_isnumber(L, 1)) {
      lua_pushnumber(L, lua_tonumber(L, 1));
      return 1;
    }
  } else {
    // Other bases read the text digit by digit, so "ff" in base 16 gives 255. Trailing spaces are
    // accepted; any other leftover character gives nil.
    const char* s1 = luaL_checkstring(L, 1);
    luaL_argcheck(L, 2 <= base && base <= 36, 2, "base out of range");
    char* s2;
    errno = 0;
    unsigned long long n = std::strtoull(s1, &s2, base);
    if (s1 != s2) {
      while (std::isspace((unsigned char)*s2)) s2++;
      if (*s2 == '\0') {
        if (n > 0xFFFFFFFFull) n = 0xFFFFFFFFull;  // saturate at 32 bits
        // The 32 bits are reinterpreted as signed, so "FFFFFFFF" in base 16 becomes -1.
        lua_pushnumber(L, lua_Number(uint32_t(n)));
        return 1;
      }
    }
  }
  lua_pushnil(L);
  return 1;
}

int luaB_tostring(lua_State* L) {
  char buff[64];
  luaL_checkany(L, 1);
  if (luaL_callmeta(L, 1, "__tostring")) return 1;
  switch (lua_type(L, 1)) {
    case LUA_TNUMBER:
    case LUA_TFLOAT:
    case LUA_TSTRING:
      // A copy is converted, so the caller's argument keeps its type.
      lua_pushvalue(L, 1);
      lua_tostring(L, -1);
      return 1;
    case LUA_TBOOLEAN: lua_pushstring(L, lua_toboolean(L, 1) ? "true" : "false"); return 1;
    case LUA_TNIL: lua_pushliteral(L, "nil"); return 1;
    case LUA_TTABLE: std::snprintf(buff, sizeof buff, "table: %p", lua_topointer(L, 1)); break;
    case LUA_TFUNCTION: std::snprintf(buff, sizeof buff, "function: %p", lua_topointer(L, 1)); break;
    case LUA_TUSERDATA:
    case LUA_TLIGHTUSERDATA: std::snprintf(buff, sizeof buff, "userdata: %p", lua_touserdata(L, 1)); break;
    case LUA_TTHREAD: std::snprintf(buff, sizeof buff, "thread: %p", (void*)lua_tothread(L, 1)); break;
    default: buff[0] = 0; break;
  }
  lua_pushstring(L, buff);
  return 1;
}

// Creates an empty userdata. A false or missing argument gives it no metatable, true gives it a
// new one, and an existing proxy shares its own.
int luaB_newproxy(lua_State* L) {
  lua_settop(L, 1);
  lua_newuserdata(L, 0);
  if (lua_toboolean(L, 1) == 0) return 1;
  if (lua_isboolean(L, 1)) {
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_pushboolean(L, 1);
    lua_rawset(L, lua_upvalueindex(1));  // remember proxies' metatables
  } else {
    bool validproxy = false;
    if (lua_getmetatable(L, 1)) {
      // The metatable is the key here. It is found just when this function recorded it earlier, so
      // userdata with other metatables is refused.
      lua_rawget(L, lua_upvalueindex(1));
      validproxy = lua_toboolean(L, -1);
      lua_pop(L, 1);
    }
    luaL_argcheck(L, validproxy, 1, "boolean or proxy expected");
    lua_getmetatable(L, 1);
  }
  lua_setmetatable(L, 2);
  return 1;
}

int luaB_unpack(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  int n = luaL_getn(L, 1);
  // Each element needs a stack slot, so the count is capped at 2048 and the room is reserved
  // before the first push.
  if (n < 0 || n > 2048 || !lua_checkstack(L, n)) luaL_error(L, "table too big to unpack");
  for (int i = 1; i <= n; i++) lua_rawgeti(L, 1, i);
  return n;
}

int luaB_pcall(lua_State* L) {
  luaL_checkany(L, 1);
  int status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
  lua_pushboolean(L, status == 0);
  // Puts the flag below the results: two results come back as true, r1, r2, and a failure as false
  // and the error value.
  lua_insert(L, 1);
  return lua_gettop(L);
}

int luaB_xpcall(lua_State* L) {
  luaL_checkany(L, 2);
  lua_settop(L, 2);
  // Swaps the two arguments. The handler ends up at index 1, where lua_pcall is told to find it,
  // and the function is on top, ready to be called.
  lua_insert(L, 1);
  int status = lua_pcall(L, 0, LUA_MULTRET, 1);
  lua_pushboolean(L, status == 0);
  // The flag overwrites the handler's slot, directly below the results.
  lua_replace(L, 1);
  return lua_gettop(L);
}

// Turns a failed load into nil and the message, and a good one into the function alone.
int load_aux(lua_State* L, int status) {
  if (status == 0) return 1;
  lua_pushnil(L);
  lua_insert(L, -2);
  return 2;
}

int luaB_loadstring(lua_State* L) {
  size_t l;
  const char* s = luaL_checklstring(L, 1, &l);
  const char* chunkname = luaL_optstring(L, 2, s);
  return load_aux(L, luaL_loadbuffer(L, s, l, chunkname));
}

int luaB_loadfile(lua_State* L) {
  const char* fname = luaL_optstring(L, 1, nullptr);
  return load_aux(L, luaL_loadfile(L, fname));
}

int luaB_dofile(lua_State* L) {
  const char* fname = luaL_optstring(L, 1, nullptr);
  // Counted before loading so that the chunk's results are whatever lies above the original
  // arguments.
  int n = lua_gettop(L);
  int status = luaL_loadfile(L, fname);
  if (status != 0) lua_error(L);
  lua_call(L, 0, LUA_MULTRET);
  return lua_gettop(L) - n;
}

// require: search LUA_PATH (global, then environment, then "?;?.lua") and remember loaded names.
int luaB_require(lua_State* L) {
  luaL_checkstring(L, 1);
  lua_settop(L, 1);
  lua_getglobal(L, "_LOADED");
  if (!lua_istable(L, 2)) luaL_error(L, "`_LOADED' is not a table");
  lua_pushvalue(L, 1);
  lua_rawget(L, 2);
  // A true value recorded for this name is returned as it is, and the file does not run again.
  if (lua_toboolean(L, -1)) return 1;
  lua_pop(L, 1);
  lua_getglobal(L, "LUA_PATH");
  // The global stays on the stack, which keeps this string alive until the final error message
  // uses it.
  const char* path = lua_tostring(L, -1);
  if (!path) path = std::getenv("LUA_PATH");
  if (!path) path = "?;?.lua";
  std::string p = path;
  std::string name = lua_tostring(L, 1);
  size_t start = 0;
  int status = LUA_ERRFILE;
  // Tries the templates from left to right: with "?;?.lua" the name "util" gives the file "util"
  // and then "util.lua". At the end start moves past size(), which stops the loop.
  while (start <= p.size()) {
    size_t end = p.find(';', start);
    if (end == std::string::npos) end = p.size();
    std::string templ = p.substr(start, end - start);
    start = end + 1;
    if (templ.empty()) continue;
    std::string file;
    for (char c : templ) {
      if (c == '?') file += name;
      else file += c;
    }
    status = luaL_loadfile(L, file.c_str());
    // A file that cannot be opened or read moves on to the next template. Other failures, such as
    // a syntax error, stop the search below.
    if (status == LUA_ERRFILE) {
      lua_pop(L, 1);
      continue;
    }
    if (status != 0) luaL_error(L, "error loading package `%s' (%s)", name.c_str(), lua_tostring(L, -1));
    // Set before the chunk runs, so that the chunk can read the name it was required by.
    lua_pushstring(L, "_REQUIREDNAME");
    lua_pushvalue(L, 1);
    lua_settable(L, LUA_GLOBALSINDEX);
    lua_call(L, 0, 1);
    // A chunk that returns nothing, nil or false is recorded as true; otherwise the test at the
    // top would load it again.
    if (!lua_toboolean(L, -1)) {
      lua_pop(L, 1);
      lua_pushboolean(L, 1);
    }
    lua_pushvalue(L, 1);
    lua_pushvalue(L, -2);
    // Recorded after the chunk has finished, so one that raises an error is not marked as loaded.
    lua_rawset(L, 2);
    return 1;
  }
  return luaL_error(L, "could not load package `%s' from path `%s'", name.c_str(), path);
}

// ---- coroutines ----

int auxresume(lua_State* L, lua_State* co, int narg) {
  if (!lua_checkstack(co, narg)) luaL_error(L, "too many arguments to resume");
  lua_xmove(L, co, narg);
  int status = lua_resume(co, narg);
  if (status == 0) {
    // After a yield or a normal end, whatever is on the coroutine's stack is the result, and all
    // of it moves to the caller.
    int nres = lua_gettop(co);
    if (!lua_checkstack(L, nres)) luaL_error(L, "too many results to resume");
    lua_xmove(co, L, nres);
    return nres;
  }
  // The error value moves across alone. The -1 lets each caller decide whether to return it or
  // raise it.
  lua_xmove(co, L, 1);
  return -1;
}

int luaB_coresume(lua_State* L) {
  lua_State* co = lua_tothread(L, 1);
  luaL_argcheck(L, co != nullptr, 1, "coroutine expected");
  int r = auxresume(L, co, lua_gettop(L) - 1);
  if (r < 0) {
    lua_pushboolean(L, 0);
    lua_insert(L, -2);
    return 2;
  }
  lua_pushboolean(L, 1);
  // With r results the flag belongs at -(r + 1), just below the first; three results give -4.
  lua_insert(L, -(r + 1));
  return r + 1;
}

// The coroutine is an upvalue, so all the arguments go to it. Unlike resume, an error is raised
// again in the caller.
int luaB_auxwrap(lua_State* L) {
  lua_State* co = lua_tothread(L, lua_upvalueindex(1));
  int r = auxresume(L, co, lua_gettop(L));
  if (r < 0) lua_error(L);
  return r;
}

int luaB_cocreate(lua_State* L) {
  luaL_argcheck(L, lua_isfunction(L, 1) && !lua_iscfunction(L, 1), 1, "Lua function expected");
  lua_State* NL = lua_newthread(L);
  lua_pushvalue(L, 1);
  // The function waits on the new thread's own stack, where the first resume finds it below its
  // arguments. The thread stays on L as the result.
  lua_xmove(L, NL, 1);
  return 1;
}

int luaB_cowrap(lua_State* L) {
  luaB_cocreate(L);
  lua_pushcclosure(L, luaB_auxwrap, 1);
  return 1;
}

int luaB_yield(lua_State* L) { return lua_yield(L, lua_gettop(L)); }

int luaB_costatus(lua_State* L) {
  lua_State* co = lua_tothread(L, 1);
  luaL_argcheck(L, co != nullptr, 1, "coroutine expected");
  if (L == co) {
    lua_pushliteral(L, "running");
  } else {
    lua_Debug ar;
    // A coroutine that has not started has no active call either, but its function is still on its
    // stack. Both tests are needed to call it dead.
    if (lua_getstack(co, 0, &ar) == 0 && lua_gettop(co) == 0) lua_pushliteral(L, "dead");
    else lua_pushliteral(L, "suspended");
  }
  return 1;
}

// The null entry at the end stops the loop in luaL_openlib.
const luaL_reg kBaseFuncs[] = {
  {"getmetatable", luaB_getmetatable}, {"setmetatable", luaB_setmetatable}, {"getfenv", luaB_getfenv},
  {"setfenv", luaB_setfenv}, {"next", luaB_next}, {"ipairs", luaB_ipairs}, {"pairs", luaB_pairs},
  {"tonumber", luaB_tonumber}, {"tostring", luaB_tostring}, {"type", luaB_type}, {"unpack", luaB_unpack},
  {"rawequal", luaB_rawequal}, {"rawget", luaB_rawget}, {"rawset", luaB_rawset}, {"pcall", luaB_pcall},
  {"xpcall", luaB_xpcall}, {"collectgarbage", luaB_collectgarbage}, {"gcinfo", luaB_gcinfo},
  {"loadfile", luaB_loadfile}, {"dofile", luaB_dofile}, {"loadstring", luaB_loadstring},
  {"require", luaB_require}, {nullptr, nullptr}};

const luaL_reg kCoFuncs[] = {{"create", luaB_cocreate}, {"wrap", luaB_cowrap}, {"resume", luaB_coresume},
                             {"yield", luaB_yield}, {"status", luaB_costatus}, {nullptr, nullptr}};

}  // namespace

int luaopen_base(lua_State* L) {
  lua_pushliteral(L, "_G");
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  // With a null name the functions go into the table on top, here the globals. That table stays
  // there, above "_G", as the value for the lua_rawset that follows.
  luaL_openlib(L, nullptr, kBaseFuncs, 0);
  lua_rawset(L, LUA_GLOBALSINDEX);
  lua_pushliteral(L, "_VERSION");
  lua_pushliteral(L, LUA_VERSION);
  lua_rawset(L, LUA_GLOBALSINDEX);
  lua_pushliteral(L, "newproxy");
  lua_newtable(L);
  lua_pushvalue(L, -1);
  // The table is its own metatable, and its weak keys let unused proxy metatables be collected.
  lua_setmetatable(L, -2);
  lua_pushliteral(L, "__mode");
  lua_pushliteral(L, "k");
  lua_rawset(L, -3);
  // Takes the weak table off the stack as upvalue 1, where newproxy looks it up.
  lua_pushcclosure(L, luaB_newproxy, 1);
  lua_rawset(L, LUA_GLOBALSINDEX);
  luaL_openlib(L, "coroutine", kCoFuncs, 0);
  // luaL_openlib leaves the library table on the stack, and it is not needed here.
  lua_pop(L, 1);
  lua_pushliteral(L, "_LOADED");
  lua_newtable(L);
  lua_rawset(L, LUA_GLOBALSINDEX);
  return 0;
}
