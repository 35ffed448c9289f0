// Calls and returns, the stack, protected calls (errors unwind as C++ exceptions) and coroutines.
#include "script/lua/LuaCore.h"
#include "script/lua/LuaOpcodes.h"

#include <new>

namespace Zint::Lua {

void do_throw(lua_State* L, int status) {
  throw LuaException{status};
}

// For syntax and run errors the message is read from L->top - 1, so callers must leave L->top as
// it was at the throw. The result is one value at oldtop with the top just above it.
void seterrorobj(lua_State* L, int errcode, TValue* oldtop) {
  switch (errcode) {
    case LUA_ERRMEM: setsvalue(oldtop, str_new(L, "not enough memory")); break;
    case LUA_ERRERR: setsvalue(oldtop, str_new(L, "error in error handling")); break;
    case LUA_ERRSYNTAX:
    case LUA_ERRRUN: setobj(oldtop, L->top - 1); break;
    default: setnilvalue(oldtop); break;
  }
  L->top = oldtop + 1;
}

// ---- stack ----

static void correctstack(lua_State* L, TValue* oldstack) {
  // Each pointer is rebased by its index, so a top at slot 12 of the old block lands on slot 12 of
  // the new one. Open upvalues and every live CallInfo point into the stack and must move too;
  // pointers held in C++ locals are not reached, which is why callers keep offsets through
  // savestack.
  L->top = (L->top - oldstack) + L->stack;
  for (UpVal* up = L->openupval; up; up = static_cast<UpVal*>(up->next)) up->v = (up->v - oldstack) + L->stack;
  for (CallInfo* ci = L->base_ci; ci <= L->ci; ci++) {
    ci->top = (ci->top - oldstack) + L->stack;
    ci->base = (ci->base - oldstack) + L->stack;
    ci->func = (ci->func - oldstack) + L->stack;
  }
  L->base = L->ci->base;
}

void stack_realloc(lua_State* L, int newsize) {
  TValue* oldstack = L->stack;
  int realsize = newsize + 1 + EXTRA_STACK;
  TValue* ns = static_cast<TValue*>(
      mem_realloc(L, L->stack, sizeof(TValue) * size_t(L->stacksize), sizeof(TValue) * size_t(realsize)));
  for (int i = L->stacksize; i < realsize; i++) setnilvalue(ns + i);
  L->stack = ns;
  L->stacksize = realsize;
  L->stack_last = ns + newsize;
  correctstack(L, oldstack);
}

void stack_grow(lua_State* L, int n) {
  // Doubling covers small requests: 45 slots and n = 20 ask for 90, while n = 200 asks for 245 +
  // EXTRA_STACK.
  if (n <= L->stacksize) stack_realloc(L, 2 * L->stacksize);
  else stack_realloc(L, L->stacksize + n + EXTRA_STACK);
}

static void ci_realloc(lua_State* L, int newsize) {
  CallInfo* oldci = L->base_ci;
  L->base_ci = static_cast<CallInfo*>(
      mem_realloc(L, L->base_ci, sizeof(CallInfo) * size_t(L->size_ci), sizeof(CallInfo) * size_t(newsize)));
  L->size_ci = newsize;
  L->ci = (L->ci - oldci) + L->base_ci;
  L->end_ci = L->base_ci + L->size_ci - 1;
}

// Crossing LUAI_MAXCALLS first enlarges the array and then raises an ordinary error, which leaves
// room for an error handler to run. If that room is used up as well, the next growth ends in
// LUA_ERRERR.
void ci_grow(lua_State* L) {
  if (L->size_ci > LUAI_MAXCALLS) do_throw(L, LUA_ERRERR);  // overflow while handling an overflow
  ci_realloc(L, 2 * L->size_ci);
  if (L->size_ci > LUAI_MAXCALLS) dbg_runerror(L, "stack overflow");
}

static void restore_stack_limit(lua_State* L) {
  if (L->size_ci > LUAI_MAXCALLS) {
    int inuse = int(L->ci - L->base_ci);
    // Shrinks the array back only if the live entries fit, so the next overflow is again reported
    // as an ordinary one.
    if (inuse + 1 < LUAI_MAXCALLS) ci_realloc(L, LUAI_MAXCALLS);
  }
}

static CallInfo* next_ci(lua_State* L) {
  if (L->ci == L->end_ci) ci_grow(L);
  return ++L->ci;
}

// ---- calls ----

// A called value that is not a function goes through its "__call" metamethod.
static TValue* tryfuncTM(lua_State* L, TValue* func) {
  const TValue* tm = tm_getbyobj(L, func, TM_CALL);
  if (!ttisfunction(tm)) dbg_typeerror(L, func, "call");
  ptrdiff_t funcr = savestack(L, func);
  TValue tmv = *tm;
  checkstack(L, 1);
  func = restorestack(L, funcr);
  // Opens a slot under the arguments: obj, 1, 2 becomes handler, obj, 1, 2, so the called value is
  // the handler's first argument.
  for (TValue* p = L->top; p > func; p--) setobj(p, p - 1);
  L->top++;
  setobj(func, &tmv);
  return func;
}

// Packs the arguments beyond the fixed ones into a table with their count in n. With one fixed
// parameter and arguments 1, 2, 3 the stack keeps 1 and a table {2, 3, n = 2}; missing fixed ones
// become nil and the table is empty with n = 0.
static void adjust_varargs(lua_State* L, int nfixargs, TValue* base) {
  int actual = int(L->top - base);
  if (actual < nfixargs) {
    checkstack(L, nfixargs - actual);
    for (; actual < nfixargs; ++actual) setnilvalue(L->top++);
  }
  actual -= nfixargs;
  Table* htab = tab_new(L, actual, 1);
  for (int i = 0; i < actual; i++) setobj(tab_setnum(L, htab, i + 1), L->top - actual + i);
  setnvalue(tab_setstr(L, htab, str_new(L, "n")), actual);
  L->top -= actual;
  sethvalue(L->top, htab);
  L->top++;
}

// A Lua function only gets its frame here and PCRLUA tells the caller to run it; a C function runs
// at once, and PCRYIELD leaves its frame for a later resume to finish.
int do_precall(lua_State* L, TValue* func, int nresults, int tailcalls) {
  if (!ttisfunction(func)) func = tryfuncTM(L, func);
  ptrdiff_t funcr = savestack(L, func);
  Closure* cl = clvalue(func);
  if (!cl->h.isC) {
    Proto* p = cl->l.p;
    checkstack(L, p->maxstacksize + p->numparams + 2);
    func = restorestack(L, funcr);
    TValue* base = func + 1;
    if (p->is_vararg) {
      adjust_varargs(L, p->numparams, base);
      func = restorestack(L, funcr);
      base = func + 1;
    } else if (L->top > base + p->numparams) {
      L->top = base + p->numparams;
    }
    CallInfo* ci = next_ci(L);
    ci->func = func;
    ci->base = base;
    L->base = base;
    ci->top = base + p->maxstacksize;
    ci->savedpc = p->code.data();
    ci->state = tailcalls >= 0 ? CI_LUA | CI_TAIL : CI_LUA;
    ci->nresults = nresults;
    ci->tailcalls = tailcalls >= 0 ? tailcalls : 0;
    ci->hookpc = -1;
    // Clears missing parameters and the rest of the frame, so no register starts with a stale
    // value.
    for (TValue* st = L->top; st < ci->top; st++) setnilvalue(st);
    L->top = ci->top;
    if (L->hookmask & LUA_MASKCALL) dbg_callhook_enter(L);
    return PCRLUA;
  }
  checkstack(L, LUA_MINSTACK);
  CallInfo* ci = next_ci(L);
  ci->func = restorestack(L, funcr);
  ci->base = ci->func + 1;
  L->base = ci->base;
  ci->top = L->top + LUA_MINSTACK;
  ci->state = CI_C;
  ci->nresults = nresults;
  ci->tailcalls = 0;
  ci->hookpc = -1;
  ci->savedpc = nullptr;
  if (L->hookmask & LUA_MASKCALL) dbg_callhook(L, LUA_HOOKCALL, -1);
  int n = cl->c.f(L);
  if (n < 0) return PCRYIELD;
  do_poscall(L, nresults, L->top - n);
  return PCRC;
}

void do_poscall(lua_State* L, int wanted, TValue* firstResult) {
  if (L->hookmask & LUA_MASKRET) {
    ptrdiff_t fr = savestack(L, firstResult);
    dbg_rethooks(L);
    firstResult = restorestack(L, fr);
  }
  CallInfo* ci = L->ci;
  TValue* res = ci->func;
  L->ci = ci - 1;
  L->base = L->ci->base;
  // LUA_MULTRET is negative, so wanted never reaches zero and all results are copied. With wanted
  // 3 and two results, the second loop adds one nil. Copying upwards is correct because res starts
  // below firstResult.
  while (wanted != 0 && firstResult < L->top) {
    setobj(res++, firstResult++);
    wanted--;
  }
  while (wanted-- > 0) setnilvalue(res++);
  L->top = res;
}

void do_call(lua_State* L, TValue* func, int nresults) {
  // An error skips the decrement at the end; do_pcall puts the count back. Exactly at the limit an
  // ordinary error is raised, and an eighth more is left for handlers before LUA_ERRERR.
  if (++L->nCcalls >= LUA_MAXCCALLS) {
    if (L->nCcalls == LUA_MAXCCALLS) {
      dbg_runerror(L, "C stack overflow");
    } else if (L->nCcalls >= LUA_MAXCCALLS + (LUA_MAXCCALLS >> 3)) {
      do_throw(L, LUA_ERRERR);
    }
  }
  int r = do_precall(L, func, nresults);
  if (r == PCRLUA) vm_execute(L, int(L->ci - L->base_ci));
  L->nCcalls--;
}

// ---- protected calls ----

int do_pcall(lua_State* L, Pfunc func, void* u, ptrdiff_t old_top, ptrdiff_t ef) {
  int oldnCcalls = L->nCcalls;
  ptrdiff_t old_ci = saveci(L, L->ci);
  int old_errfunc = L->errfunc;
  L->errfunc = int(ef);
  int status = 0;
  auto restore = [&]() {
    TValue* oldtop = restorestack(L, old_top);
    upval_close(L, oldtop);
    L->nCcalls = oldnCcalls;
    L->ci = restoreci(L, old_ci);
    L->base = L->ci->base;
    L->errfunc = old_errfunc;
    restore_stack_limit(L);
  };
  try {
    func(L, u);
  } catch (LuaException& e) {
    status = e.status;
  } catch (std::bad_alloc&) {
    status = LUA_ERRMEM;
  } catch (...) {
    // a host exception: leave the state as a failed protected call would, then let it go on
    restore();
    L->top = restorestack(L, old_top);
    throw;
  }
  if (status != 0) {
    restore();
    // restore does not assign L->top, so the error value is still just below it and can be copied
    // down to old_top.
    seterrorobj(L, status, restorestack(L, old_top));
  }
  L->errfunc = old_errfunc;
  return status;
}

// ---- coroutines ----

static void resume(lua_State* L, void* ud) {
  int nargs = *static_cast<int*>(ud);
  CallInfo* ci = L->ci;
  if (ci == L->base_ci) {
    int r = do_precall(L, L->top - (nargs + 1), LUA_MULTRET);
    if (r == PCRLUA) vm_execute(L, 1);
  } else {
    // the host function that yielded returns the resume arguments
    ci->state &= ~CI_YIELD;
    int nresults = ci->nresults;
    do_poscall(L, nresults, L->top - nargs);
    if (L->ci != L->base_ci) {
      // A fixed result count means the calling Lua frame expects its full register range again;
      // with an open count the top marks how many values arrived.
      if (nresults >= 0) L->top = L->ci->top;
      vm_execute(L, 1);
    }
  }
}

static int resume_error(lua_State* L, const char* msg) {
  L->top = L->ci->base;
  setsvalue(L->top, str_new(L, msg));
  incr_top(L);
  return LUA_ERRRUN;
}

int do_resume(lua_State* L, lua_State* from, int nargs) {
  if (L->ci == L->base_ci) {
    // Starting needs a function below the arguments: with nargs 2 at least three values must lie
    // above the base.
    if (nargs >= L->top - L->base) return resume_error(L, "cannot resume dead coroutine");
  } else if (!(L->ci->state & CI_YIELD)) {
    return resume_error(L, "cannot resume non-suspended coroutine");
  }
  GlobalState* g = L->g;
  if (g->cdepth >= LUA_MAXCCALLS) return resume_error(L, "C stack overflow");
  g->cdepth++;
  int oldbase = L->baseCcalls;
  // lua_yield compares nCcalls with this mark, so C calls entered since the resume block a yield.
  L->baseCcalls = L->nCcalls;
  int status = 0;
  auto kill = [&]() {
    upval_close(L, L->stack);
    L->ci = L->base_ci;
    L->base = L->ci->base;
    L->nCcalls = 0;
    L->baseCcalls = 0;
    restore_stack_limit(L);
  };
  try {
    resume(L, &nargs);
  } catch (LuaException& e) {
    status = e.status;
  } catch (std::bad_alloc&) {
    status = LUA_ERRMEM;
  } catch (...) {
    g->cdepth--;
    kill();
    L->top = L->base;
    throw;
  }
  g->cdepth--;
  if (status != 0) {
    kill();
    seterrorobj(L, status, L->base);
  } else {
    L->baseCcalls = oldbase;
  }
  (void)from;
  return status;
}

}  // namespace Zint::Lua

using namespace Zint::Lua;

int lua_resume(lua_State* L, int nargs) {
  return do_resume(L, nullptr, nargs);
}

int lua_yield(lua_State* L, int nresults) {
  CallInfo* ci = L->ci;
  if (L->nCcalls > L->baseCcalls) dbg_runerror(L, "attempt to yield across metamethod/C-call boundary");
  if ((ci - 1)->state & CI_C) dbg_runerror(L, "cannot yield a C function");
  // The yielded values move down to the base and become the frame's only contents; CI_YIELD then
  // lets do_resume accept the coroutine.
  if (L->top - nresults > L->base) {
    for (int i = 0; i < nresults; i++) setobj(L->base + i, L->top - nresults + i);
    L->top = L->base + nresults;
  }
  ci->state |= CI_YIELD;
  return YIELD_MARK;
}
