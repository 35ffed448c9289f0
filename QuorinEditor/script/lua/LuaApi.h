// Host interface of the script engine. "number" is a 32-bit integer; "float" a 32-bit float.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Declares the C interface between host code and the script engine. Values travel over a stack
// held by each lua_State: the host pushes arguments, an operation takes them off, and results are
// left on top for the access functions to read. Positive indices count from the bottom, negative
// ones from the top, and large negative pseudo-indices reach the registry, the globals and a C
// function's upvalues. Loading a chunk leaves a function to be run by lua_call or lua_pcall, and
// the inline forms at the end combine these steps for common cases.
struct lua_State;

#define LUA_VERSION "Lua 5.0"

// As nresults this keeps whatever number of results the call yields, so the caller works out the
// count from lua_gettop.
constexpr int LUA_MULTRET = -1;
// Negative indices above this value count back from the top. This one and those below name no
// stack slot, so code that makes a relative index absolute must leave them unchanged.
constexpr int LUA_REGISTRYINDEX = -10000;
constexpr int LUA_GLOBALSINDEX = -10001;
// Upvalues continue downwards from the globals index: upvalue 1 is -10002 and upvalue 2 is -10003.
inline constexpr int lua_upvalueindex(int i) { return LUA_GLOBALSINDEX - i; }

// Status codes.
constexpr int LUA_ERRRUN = 1;
constexpr int LUA_ERRFILE = 2;
constexpr int LUA_ERRSYNTAX = 3;
constexpr int LUA_ERRMEM = 4;
constexpr int LUA_ERRERR = 5;

// Type codes.
constexpr int LUA_TNONE = -1;
// Nil being 0 and none being -1 lets lua_isnoneornil test both with one comparison, so these
// values must stay below the other type codes.
constexpr int LUA_TNIL = 0;
constexpr int LUA_TBOOLEAN = 1;
constexpr int LUA_TLIGHTUSERDATA = 2;
constexpr int LUA_TNUMBER = 3;
// Floats have their own tag, so a switch on lua_type must handle them next to LUA_TNUMBER.
constexpr int LUA_TFLOAT = 4;
constexpr int LUA_TSTRING = 5;
constexpr int LUA_TTABLE = 6;
constexpr int LUA_TFUNCTION = 7;
constexpr int LUA_TUSERDATA = 8;
constexpr int LUA_TTHREAD = 9;
constexpr int LUA_NUMTAGS = 10;

constexpr int LUA_MINSTACK = 20;

using lua_Number = int32_t;
using lua_CFunction = int (*)(lua_State* L);
using lua_Chunkreader = const char* (*)(lua_State* L, void* ud, size_t* size);
using lua_Chunkwriter = int (*)(lua_State* L, const void* p, size_t sz, void* ud);

// State.
lua_State* lua_open();
void lua_close(lua_State* L);
lua_State* lua_newthread(lua_State* L);
lua_CFunction lua_atpanic(lua_State* L, lua_CFunction panicf);

// Stack.
int lua_gettop(lua_State* L);
void lua_settop(lua_State* L, int idx);
void lua_pushvalue(lua_State* L, int idx);
void lua_remove(lua_State* L, int idx);
void lua_insert(lua_State* L, int idx);
void lua_replace(lua_State* L, int idx);
// Returns 0 when the room cannot be had. Call it before pushing a number of values that depends on
// the input, as unpack does.
int lua_checkstack(lua_State* L, int sz);
void lua_xmove(lua_State* from, lua_State* to, int n);

// Access.
int lua_isnumber(lua_State* L, int idx);
int lua_isstring(lua_State* L, int idx);
int lua_iscfunction(lua_State* L, int idx);
int lua_isuserdata(lua_State* L, int idx);
int lua_isboolorint(lua_State* L, int idx);
int lua_isnumeric(lua_State* L, int idx);
int lua_type(lua_State* L, int idx);
const char* lua_typename(lua_State* L, int tp);
int lua_equal(lua_State* L, int idx1, int idx2);
int lua_rawequal(lua_State* L, int idx1, int idx2);
int lua_lessthan(lua_State* L, int idx1, int idx2);
// Gives 0 for a value that is not a number, so a caller that must tell the two apart also asks
// lua_isnumber.
lua_Number lua_tonumber(lua_State* L, int idx);
float lua_tofloat(lua_State* L, int idx);
int lua_toboolean(lua_State* L, int idx);
// A number is converted in its own stack slot. Convert a copy where the original must keep its
// type, above all a key during lua_next.
const char* lua_tostring(lua_State* L, int idx);
size_t lua_strlen(lua_State* L, int idx);
lua_CFunction lua_tocfunction(lua_State* L, int idx);
void* lua_touserdata(lua_State* L, int idx);
lua_State* lua_tothread(lua_State* L, int idx);
const void* lua_topointer(lua_State* L, int idx);
intptr_t lua_torawvalue(lua_State* L, int idx);

// Push.
void lua_pushnil(lua_State* L);
void lua_pushnumber(lua_State* L, lua_Number n);
void lua_pushfloat(lua_State* L, float f);
void lua_pushlstring(lua_State* L, const char* s, size_t l);
void lua_pushstring(lua_State* L, const char* s);
const char* lua_pushvfstring(lua_State* L, const char* fmt, va_list argp);
const char* lua_pushfstring(lua_State* L, const char* fmt, ...);
void lua_pushcclosure(lua_State* L, lua_CFunction fn, int n);
void lua_pushboolean(lua_State* L, int b);
void lua_pushlightuserdata(lua_State* L, void* p);
void lua_pushtableref(lua_State* L, intptr_t table);

// Get.
void lua_gettable(lua_State* L, int idx);
void lua_rawget(lua_State* L, int idx);
void lua_rawgeti(lua_State* L, int idx, int n);
void lua_newtable(lua_State* L);
void* lua_newuserdata(lua_State* L, size_t sz);
int lua_getmetatable(lua_State* L, int objindex);
void lua_getfenv(lua_State* L, int idx);

// Set.
void lua_settable(lua_State* L, int idx);
void lua_rawset(lua_State* L, int idx);
void lua_rawseti(lua_State* L, int idx, int n);
int lua_setmetatable(lua_State* L, int objindex);
int lua_setfenv(lua_State* L, int idx);

// Load and call.
void lua_call(lua_State* L, int nargs, int nresults);
// Returns 0 on success; otherwise one error value replaces the function and its arguments. errfunc
// is the stack index of a handler, with 0 for none.
int lua_pcall(lua_State* L, int nargs, int nresults, int errfunc);
// Pushes the compiled function and returns 0, or pushes a message and returns a status code. The
// reader ends the input with a null pointer or a zero size.
int lua_load(lua_State* L, lua_Chunkreader reader, void* dt, const char* chunkname);
int lua_dump(lua_State* L, lua_Chunkwriter writer, void* data);

// Coroutines.
int lua_yield(lua_State* L, int nresults);
int lua_resume(lua_State* L, int narg);

// Collection (kilobytes).
int lua_getgcthreshold(lua_State* L);
int lua_getgccount(lua_State* L);
void lua_setgcthreshold(lua_State* L, int newthreshold);
// Bytes the state may hold (0: no limit); an allocation beyond it fails with "not enough memory".
// Returns the previous limit.
size_t lua_setmemlimit(lua_State* L, size_t bytes);

// Miscellaneous.
int lua_error(lua_State* L);
// Replaces the key on top with the next key and its value; at the end it pops the key, pushes
// nothing and returns 0.
int lua_next(lua_State* L, int idx);
void lua_concat(lua_State* L, int n);
const char* lua_getupvalue(lua_State* L, int funcindex, int n);
const char* lua_setupvalue(lua_State* L, int funcindex, int n);

// Debug interface.
constexpr int LUA_IDSIZE_PUBLIC = 60;
// lua_getstack binds a record to a call level first; lua_getinfo then fills the fields chosen by
// its letters.
struct lua_Debug {
  int event;
  const char* name;
  const char* namewhat;
  const char* what;
  const char* source;
  int currentline;
  int nups;
  int linedefined;
  char short_src[LUA_IDSIZE_PUBLIC];
  int i_ci;
};
// Level 0 is the running function and level 1 its caller. The result is 0 when there is no such
// level, and the record is then not to be used.
int lua_getstack(lua_State* L, int level, lua_Debug* ar);
int lua_getinfo(lua_State* L, const char* what, lua_Debug* ar);
const char* lua_getlocal(lua_State* L, const lua_Debug* ar, int n);
const char* lua_setlocal(lua_State* L, const lua_Debug* ar, int n);

// Hooks: events and masks.
constexpr int LUA_HOOKCALL = 0;
constexpr int LUA_HOOKRET = 1;
constexpr int LUA_HOOKLINE = 2;
constexpr int LUA_HOOKCOUNT = 3;
constexpr int LUA_HOOKTAILRET = 4;
constexpr int LUA_MASKCALL = 1 << LUA_HOOKCALL;
constexpr int LUA_MASKRET = 1 << LUA_HOOKRET;
constexpr int LUA_MASKLINE = 1 << LUA_HOOKLINE;
constexpr int LUA_MASKCOUNT = 1 << LUA_HOOKCOUNT;
using lua_Hook = void (*)(lua_State* L, lua_Debug* ar);
// One hook per thread; a new thread takes its creator's. A null function or an empty mask turns hooks off;
// the count event needs a count above 0. No hook runs while a hook runs, and a hook cannot yield.
int lua_sethook(lua_State* L, lua_Hook func, int mask, int count);
lua_Hook lua_gethook(lua_State* L);
int lua_gethookmask(lua_State* L);
int lua_gethookcount(lua_State* L);

// Convenience forms.
inline void lua_pop(lua_State* L, int n) { lua_settop(L, -(n)-1); }
inline void lua_pushcfunction(lua_State* L, lua_CFunction f) { lua_pushcclosure(L, f, 0); }
// The name goes first because lua_settable expects the key under the value. Both are popped, so
// the stack ends as it began.
inline void lua_register(lua_State* L, const char* n, lua_CFunction f) {
  lua_pushstring(L, n);
  lua_pushcfunction(L, f);
  lua_settable(L, LUA_GLOBALSINDEX);
}
inline int lua_isfunction(lua_State* L, int n) { return lua_type(L, n) == LUA_TFUNCTION; }
inline int lua_istable(lua_State* L, int n) { return lua_type(L, n) == LUA_TTABLE; }
inline int lua_isnil(lua_State* L, int n) { return lua_type(L, n) == LUA_TNIL; }
inline int lua_isboolean(lua_State* L, int n) { return lua_type(L, n) == LUA_TBOOLEAN; }
inline int lua_isfloat(lua_State* L, int n) { return lua_type(L, n) == LUA_TFLOAT; }
inline int lua_isnone(lua_State* L, int n) { return lua_type(L, n) == LUA_TNONE; }
inline int lua_isnoneornil(lua_State* L, int n) { return lua_type(L, n) <= 0; }
inline void lua_pushliteral(lua_State* L, const char* s) { lua_pushstring(L, s); }
inline void lua_getglobal(lua_State* L, const char* s) { lua_pushstring(L, s); lua_gettable(L, LUA_GLOBALSINDEX); }
// Expects the value on top. The name is pushed above it and lua_insert then moves it below, giving
// the key and value order lua_settable needs.
inline void lua_setglobal(lua_State* L, const char* s) {
  lua_pushstring(L, s);
  lua_insert(L, -2);
  lua_settable(L, LUA_GLOBALSINDEX);
}
inline void lua_getregistry(lua_State* L) { lua_pushvalue(L, LUA_REGISTRYINDEX); }

// Library openers.
int luaopen_base(lua_State* L);
int luaopen_string(lua_State* L);
int luaopen_table(lua_State* L);
