// States and threads: creation, the shared global state, and closing.
#include "script/lua/LuaCore.h"
#include "script/lua/LuaLexer.h"

#include <cstdlib>
#include <new>

namespace Zint::Lua {

// Builds and tears down interpreter states and their threads. lua_open makes one GlobalState with
// its main thread, and thread_new adds threads that share that GlobalState but own their stack and
// frame array. Both run preinit_state before stack_init, which replaces the null pointers with
// real arrays. lua_close switches to the main thread, does the work that still needs a stack, and
// then releases the memory.
static const char* const kEventNames[TM_N] = {"__index", "__newindex", "__gc", "__mode", "__eq", "__add", "__sub",
                                              "__mul", "__div", "__pow", "__unm", "__lt", "__le", "__concat",
                                              "__call"};

// L1 is the thread being filled and L the one the allocations go through; lua_open passes the same
// state for both.
static void stack_init(lua_State* L1, lua_State* L) {
  L1->stack = mem_newvector<TValue>(L, BASIC_STACK_SIZE + EXTRA_STACK);
  L1->stacksize = BASIC_STACK_SIZE + EXTRA_STACK;
  for (int i = 0; i < L1->stacksize; i++) setnilvalue(L1->stack + i);
  L1->top = L1->stack;
  // The limit is the slot at index BASIC_STACK_SIZE - 1, which leaves the last EXTRA_STACK slots
  // beyond it.
  L1->stack_last = L1->stack + (L1->stacksize - EXTRA_STACK) - 1;
  L1->base_ci = mem_newvector<CallInfo>(L, BASIC_CI_SIZE);
  L1->ci = L1->base_ci;
  L1->ci->state = CI_C;  // the bottom of every thread counts as a host frame
  L1->ci->func = L1->top;
  setnilvalue(L1->top++);  // the bottom frame's "function"
  L1->base = L1->ci->base = L1->top;
  L1->ci->top = L1->top + LUA_MINSTACK;
  L1->ci->nresults = 0;
  L1->ci->tailcalls = 0;
  L1->ci->hookpc = -1;
  L1->ci->savedpc = nullptr;
  L1->size_ci = BASIC_CI_SIZE;
  L1->end_ci = L1->base_ci + L1->size_ci - 1;
}

static void preinit_state(lua_State* L, GlobalState* g) {
  L->g = g;
  L->stack = nullptr;
  L->stacksize = 0;
  L->errfunc = 0;
  L->nCcalls = 0;
  L->baseCcalls = 0;
  L->base_ci = L->ci = nullptr;
  L->size_ci = 0;
  L->openupval = nullptr;
  L->gclist = nullptr;
  L->hook = nullptr;
  L->hookmask = 0;
  L->basehookcount = 0;
  L->hookcount = 0;
  L->allowhook = true;
  setnilvalue(&L->gt);
}

lua_State* thread_new(lua_State* L) {
  lua_State* L1 = static_cast<lua_State*>(mem_alloc(L, sizeof(lua_State)));
  link_object(L, L1, LUA_TTHREAD);
  // Gives the new thread null arrays with zero sizes before stack_init makes its first allocation.
  preinit_state(L1, L->g);
  stack_init(L1, L);
  setobj(&L1->gt, &L->gt);
  L1->hook = L->hook;  // a coroutine is watched like the thread that made it
  L1->hookmask = L->hookmask;
  L1->basehookcount = L->basehookcount;
  // The countdown starts from the full interval, not from what the creating thread has left.
  L1->hookcount = L->basehookcount;
  return L1;
}

void thread_free(lua_State* L, lua_State* L1) {
  UpVal* uv = L1->openupval;
  while (uv) {
    // The link has to be read before the block holding it is freed.
    UpVal* next = static_cast<UpVal*>(uv->next);
    mem_free(L, uv, sizeof(UpVal));
    uv = next;
  }
  mem_free(L, L1->base_ci, sizeof(CallInfo) * size_t(L1->size_ci));
  mem_free(L, L1->stack, sizeof(TValue) * size_t(L1->stacksize));
  mem_free(L, L1, sizeof(lua_State));
}

}  // namespace Zint::Lua

using namespace Zint::Lua;

lua_State* lua_open() {
  GlobalState* g = new (std::nothrow) GlobalState();
  if (!g) return nullptr;
  lua_State* L = static_cast<lua_State*>(std::malloc(sizeof(lua_State)));
  if (!L) {
    delete g;
    return nullptr;
  }
  L->next = nullptr;
  L->tt = LUA_TTHREAD;
  L->marked = 0;
  preinit_state(L, g);
  g->mainthread = L;
  setnilvalue(&g->registry);
  setnilvalue(&g->nilobject);
  try {
    stack_init(L, L);
    // str_find and str_link mask hashes with the table size minus one, so the buckets, a power of
    // two, must exist before the first string.
    str_resize(L, 32);
    sethvalue(&L->gt, tab_new(L, 0, 4));
    sethvalue(&g->registry, tab_new(L, 4, 0));
    for (int i = 0; i < TM_N; i++) {
      // The names are stored by index, so kEventNames must keep the order of the TM_ constants.
      g->tmname[i] = str_new(L, kEventNames[i]);
      g->tmname[i]->marked |= FIXED_BIT;
    }
    lex_init(L);
    // Interned in advance, so a later str_new of this text finds it and allocates nothing.
    str_new(L, "not enough memory")->marked |= FIXED_BIT;
  } catch (...) {
    lua_close(L);
    return nullptr;
  }
  g->GCthreshold = 4 * g->nblocks;
  return L;
}

void lua_close(lua_State* L) {
  // The caller may pass a coroutine, but the main thread owns the shutdown.
  L = L->g->mainthread;
  GlobalState* g = L->g;
  if (L->stack) {
    upval_close(L, L->stack);
    // Drops calls still in progress, so gc_callallgc starts from the bottom frame.
    L->ci = L->base_ci;
    L->base = L->top = L->ci->base;
    L->nCcalls = 0;
    try {
      gc_callallgc(L);
    } catch (...) {
    }
  }
  gc_freeall(L);
  if (g->strt.hash) mem_free(L, g->strt.hash, sizeof(GCObject*) * size_t(g->strt.size));
  if (L->base_ci) mem_free(L, L->base_ci, sizeof(CallInfo) * size_t(L->size_ci));
  if (L->stack) mem_free(L, L->stack, sizeof(TValue) * size_t(L->stacksize));
  // mem_free still takes L, so the global state and the thread itself go last.
  delete g;
  std::free(L);
}
