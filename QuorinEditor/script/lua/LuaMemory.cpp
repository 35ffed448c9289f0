// Memory of the engine: every block goes through one reallocation routine that keeps the byte count.
#include "script/lua/LuaCore.h"

#include <algorithm>
#include <cstdlib>

namespace Zint::Lua {

void mem_error(lua_State* L) {
  do_throw(L, LUA_ERRMEM);
}

void* mem_realloc(lua_State* L, void* block, size_t oldsize, size_t size) {
  GlobalState* g = L->g;
  if (size == 0) {
    std::free(block);
    if (g) g->nblocks -= oldsize;
    return nullptr;
  }
  if (size >= size_t(4294967293u)) dbg_runerror(L, "memory allocation error: block too big");
  // the limit refuses growth only; a collection, which may move blocks, never fails on it
  if (g && g->memlimit && size > oldsize && !g->inGC && size - oldsize > g->memlimit - std::min(g->memlimit, g->nblocks))
    mem_error(L);
  void* nb = std::realloc(block, size);
  if (!nb) mem_error(L);
  if (g) g->nblocks += size - oldsize;
  return nb;
}

void link_object(lua_State* L, GCObject* o, int tt) {
  GlobalState* g = L->g;
  o->next = g->rootgc;
  g->rootgc = o;
  o->marked = 0;
  o->tt = uint8_t(tt);
}

}  // namespace Zint::Lua

using namespace Zint::Lua;

size_t lua_setmemlimit(lua_State* L, size_t bytes) {
  GlobalState* g = L->g;
  size_t old = g->memlimit;
  g->memlimit = bytes;
  if (bytes && g->GCthreshold > bytes / 2) g->GCthreshold = g->nblocks < bytes / 2 ? bytes / 2 : g->nblocks;
  return old;
}
