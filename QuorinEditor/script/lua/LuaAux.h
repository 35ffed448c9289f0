// Auxiliary host functions: argument checks, buffers, loading from memory and files.
#pragma once

#include "script/lua/LuaApi.h"

#include <cstdio>

struct luaL_reg {
  const char* name;
  lua_CFunction func;
};

void luaL_openlib(lua_State* L, const char* libname, const luaL_reg* l, int nup);
int luaL_getmetafield(lua_State* L, int obj, const char* e);
int luaL_callmeta(lua_State* L, int obj, const char* e);
int luaL_typerror(lua_State* L, int narg, const char* tname);
int luaL_argerror(lua_State* L, int numarg, const char* extramsg);
const char* luaL_checklstring(lua_State* L, int numArg, size_t* l);
const char* luaL_optlstring(lua_State* L, int numArg, const char* def, size_t* l);
lua_Number luaL_checknumber(lua_State* L, int numArg);
lua_Number luaL_optnumber(lua_State* L, int nArg, lua_Number def);
float luaL_checkfloat(lua_State* L, int numArg);
void luaL_checkstack(lua_State* L, int sz, const char* msg);
void luaL_checktype(lua_State* L, int narg, int t);
void luaL_checkany(lua_State* L, int narg);
int luaL_newmetatable(lua_State* L, const char* tname);
void luaL_getmetatable(lua_State* L, const char* tname);
void* luaL_checkudata(lua_State* L, int ud, const char* tname);
void luaL_where(lua_State* L, int lvl);
int luaL_error(lua_State* L, const char* fmt, ...);
int luaL_findstring(const char* st, const char* const lst[]);
int luaL_getn(lua_State* L, int t);
void luaL_setn(lua_State* L, int t, int n);
int luaL_loadfile(lua_State* L, const char* filename);
// Opens the files luaL_loadfile reads (loadfile, dofile, require): std::fopen until the host sets its
// own, which resolves names as the host's files do. Null puts std::fopen back.
using luaL_FileOpener = FILE* (*)(const char* name, const char* mode);
void luaL_setfileopener(luaL_FileOpener opener);
int luaL_loadbuffer(lua_State* L, const char* buff, size_t sz, const char* name);
int lua_dobuffer(lua_State* L, const char* buff, size_t sz, const char* n);
int lua_dostring(lua_State* L, const char* str);

inline void luaL_argcheck(lua_State* L, bool cond, int numarg, const char* extramsg) {
  if (!cond) luaL_argerror(L, numarg, extramsg);
}
inline const char* luaL_checkstring(lua_State* L, int n) { return luaL_checklstring(L, n, nullptr); }
inline const char* luaL_optstring(lua_State* L, int n, const char* d) { return luaL_optlstring(L, n, d, nullptr); }
inline int luaL_checkint(lua_State* L, int n) { return luaL_checknumber(L, n); }
inline int luaL_optint(lua_State* L, int n, int d) { return luaL_optnumber(L, n, d); }

// String buffer. Text gathers in `buffer`; past it, in one block that grows geometrically, kept as a
// userdata on the stack (lvl is 1 while it is there), so building a string takes linear time.
constexpr int LUAL_BUFFERSIZE = 512;
struct luaL_Buffer {
  char* p;
  int lvl;
  lua_State* L;
  char buffer[LUAL_BUFFERSIZE];
  char* block;
  size_t blocklen;
  size_t blocksize;
};
inline void luaL_putchar(luaL_Buffer* B, char c);
void luaL_buffinit(lua_State* L, luaL_Buffer* B);
char* luaL_prepbuffer(luaL_Buffer* B);
void luaL_addlstring(luaL_Buffer* B, const char* s, size_t l);
void luaL_addstring(luaL_Buffer* B, const char* s);
void luaL_addvalue(luaL_Buffer* B);
void luaL_pushresult(luaL_Buffer* B);
inline void luaL_addsize(luaL_Buffer* B, size_t n) { B->p += n; }
inline void luaL_putchar(luaL_Buffer* B, char c) {
  if (B->p >= B->buffer + LUAL_BUFFERSIZE) luaL_prepbuffer(B);
  *B->p++ = c;
}

namespace Zint {
// Precompiles a script file for the game: loads the source with its own state and writes the chunk through a
// temporary file that replaces the output only when complete. Warnings go to log (stderr when none).
using ScriptLogFn = void (*)(const char* text);
bool CompileScriptFile(const char* sourcePath, const char* outputPath, ScriptLogFn log = nullptr);
}  // namespace Zint
