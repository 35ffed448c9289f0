// Memory of the engine: every block goes through one reallocation routine that keeps the byte count.
#include "script/lua/LuaCore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace Zint::Lua {

// Hands out, resizes and frees blocks while keeping the engine's byte total in nblocks.
// mem_realloc sends sizes that have a class to BlockPool and the rest to malloc; the caller passes
// the old size, because blocks carry no header and the size alone tells where a block came from.
// Small classes are cut from slabs and larger ones are cached in two generations of lists. Running
// out of memory ends in a throw from here.
void mem_error(lua_State* L) {
  do_throw(L, LUA_ERRMEM);
}

#if defined(__SANITIZE_ADDRESS__)
#define ZINT_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define ZINT_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define ZINT_POISON(p, n) ((void)(p), (void)(n))
#define ZINT_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

static void** nextof(void* block) { return static_cast<void**>(block); }

// Returns null on failure and leaves the throw to mem_realloc. Free blocks hold the list link in
// their first bytes, so a block is unpoisoned before the link is read.
void* BlockPool::alloc(size_t c) {
  size_t bytes = classbytes(c);
  if (c >= NSMALL) {
    void** list = fresh[c - NSMALL] ? &fresh[c - NSMALL] : &stale[c - NSMALL];
    if (void* p = *list) {
      ZINT_UNPOISON(p, bytes);
      *list = *nextof(p);
      return p;
    }
    return std::malloc(bytes);
  }
  if (void* p = freelist[c]) {
    ZINT_UNPOISON(p, bytes);
    freelist[c] = *nextof(p);
    return p;
  }
  if (left < bytes) {
    // the rest of the slab goes to the lists of the sizes it still holds
    while (left >= GRAIN) {
      size_t piece = left < SMALLMAX ? left : SMALLMAX;
      ZINT_UNPOISON(cur, piece);
      release(cur, classof(piece));
      cur += piece;
      left -= piece;
    }
    // Room in the vector is made before the malloc, so the push_back below cannot throw and lose
    // the new slab.
    if (slabs.size() == slabs.capacity()) {
      try {
        slabs.reserve(slabs.empty() ? 16 : slabs.size() * 2);
      } catch (const std::bad_alloc&) {
        return nullptr;
      }
    }
    char* slab = static_cast<char*>(std::malloc(SLABSIZE));
    if (!slab) return nullptr;
    slabs.push_back(slab);
    ZINT_POISON(slab, SLABSIZE);
    cur = slab;
    left = SLABSIZE;
  }
  void* p = cur;
  ZINT_UNPOISON(p, bytes);
  cur += bytes;
  left -= bytes;
  return p;
}

// The link is written before the block is poisoned; the other order would trip the address
// sanitizer.
void BlockPool::release(void* block, size_t c) {
  void** list = c < NSMALL ? &freelist[c] : &fresh[c - NSMALL];
  *nextof(block) = *list;
  *list = block;
  ZINT_POISON(block, classbytes(c));
}

static void free_list(void* p, size_t bytes) {
  while (p) {
    ZINT_UNPOISON(p, bytes);
    void* next = *nextof(p);
    std::free(p);
    p = next;
  }
}

// A large block that goes unused through two calls is returned to malloc: the first call moves it
// from fresh to stale, the second frees it.
void BlockPool::age() {
  for (size_t i = 0; i < NLARGE; i++) {
    free_list(stale[i], classbytes(NSMALL + i));
    stale[i] = fresh[i];
    fresh[i] = nullptr;
  }
}

BlockPool::~BlockPool() {
  // Twice, because the first call only moves the fresh blocks to stale.
  age();
  age();
  for (void* slab : slabs) {
    ZINT_UNPOISON(slab, SLABSIZE);
    std::free(slab);
  }
}

void* mem_realloc(lua_State* L, void* block, size_t oldsize, size_t size) {
  GlobalState* g = L->g;
  // the usual cases first: a new small block from its list (no limit to ask), a small block given back
  if (block == nullptr) {
    // For size 0 the subtraction wraps to the largest value, so the test fails and the request
    // goes on to the general path.
    if (size - 1 < BlockPool::SMALLMAX && g->memlimit == 0) {
      size_t c = (size - 1) / BlockPool::GRAIN;
      if (void* p = g->pool.freelist[c]) {
        ZINT_UNPOISON(p, BlockPool::classbytes(c));
        g->pool.freelist[c] = *nextof(p);
        g->nblocks += size;
        return p;
      }
    }
  } else if (size == 0 && oldsize - 1 < BlockPool::SMALLMAX) {
    g->pool.release(block, (oldsize - 1) / BlockPool::GRAIN);
    g->nblocks -= oldsize;
    return nullptr;
  }
  size_t oldc = block ? BlockPool::classof(oldsize) : BlockPool::NCLASS;
  if (size == 0) {
    if (block) {
      if (oldc < BlockPool::NCLASS) g->pool.release(block, oldc);
      else std::free(block);
    }
    g->nblocks -= oldsize;
    return nullptr;
  }
  if (size >= size_t(4294967293u)) dbg_runerror(L, "memory allocation error: block too big");
  // the limit refuses growth only; a collection, which may move blocks, never fails on it
  if (g->memlimit && size > oldsize && !g->inGC && size - oldsize > g->memlimit - std::min(g->memlimit, g->nblocks))
    mem_error(L);
  size_t c = BlockPool::classof(size);
  void* nb;
  if (block && c == oldc && c < BlockPool::NCLASS) {
    nb = block;  // still fits its class
  } else if (c < BlockPool::NCLASS || oldc < BlockPool::NCLASS) {
    // The new block is obtained before the old one is touched, so on failure the old block and the
    // byte count are unchanged.
    nb = c < BlockPool::NCLASS ? g->pool.alloc(c) : std::malloc(size);
    if (!nb) mem_error(L);
    if (block) {
      std::memcpy(nb, block, std::min(oldsize, size));
      if (oldc < BlockPool::NCLASS) g->pool.release(block, oldc);
      else std::free(block);
    }
  } else {
    nb = std::realloc(block, size);
    if (!nb) mem_error(L);
  }
  // Unsigned wrap-around makes this right for shrinking too: going from 100 to 40 lowers the count
  // by 60.
  g->nblocks += size - oldsize;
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
  // Pulls the threshold down to half the limit, or to current use if that is higher. With limit
  // 1000 and threshold 800, use of 300 gives 500 and use of 700 gives 700.
  if (bytes && g->GCthreshold > bytes / 2) g->GCthreshold = g->nblocks < bytes / 2 ? bytes / 2 : g->nblocks;
  return old;
}
