// The host interface over the stack of the calling thread.
#include "script/lua/LuaCore.h"
#include "script/lua/LuaOpcodes.h"

#include <cstdarg>
#include <cstdlib>

namespace Zint::Lua {

// Indexes above LUA_REGISTRYINDEX count back from the top. The ones below LUA_GLOBALSINDEX are
// upvalues of the running C function, found in the slot just under base: LUA_GLOBALSINDEX - 2
// becomes 2 and selects upvalue[1]. A script function there, or a number past nupvalues, gives
// nullptr.
static TValue* negindex(lua_State* L, int idx) {
  if (idx > LUA_REGISTRYINDEX) return L->top + idx;
  switch (idx) {
    case LUA_REGISTRYINDEX: return registry(L);
    case LUA_GLOBALSINDEX: return gt(L);
    default: {
      TValue* func = L->base - 1;
      idx = LUA_GLOBALSINDEX - idx;
      if (!ttisfunction(func)) return nullptr;
      Closure* c = clvalue(func);
      if (!c->h.isC || idx > c->h.nupvalues) return nullptr;
      return &c->c.upvalue[idx - 1];
    }
  }
}

// The slot at an index, or nullptr for an index outside the stack.
static TValue* index2adr(lua_State* L, int idx) {
  if (idx > 0) {
    TValue* o = L->base + (idx - 1);
    return o < L->top ? o : nullptr;
  }
  if (idx == 0) return nullptr;
  // With two values on the stack, -2 is base itself and -3 is refused here; pseudo-indexes skip
  // this test.
  if (idx > LUA_REGISTRYINDEX && L->top + idx < L->base) return nullptr;
  return negindex(L, idx);
}

// For callers that dereference the slot without testing it: an index that does not resolve raises
// a script error.
static TValue* checked(lua_State* L, int idx) {
  TValue* o = index2adr(L, idx);
  if (!o) dbg_runerror(L, "invalid stack index %d", idx);
  return o;
}

// Makes the slot at top live. Callers store the value there first, so this grows the stack only
// when the frame's limit has been reached.
static void api_push(lua_State* L) {
  if (L->top >= L->ci->top) checkstack(L, 1);
  L->top++;
}

}  // namespace Zint::Lua

using namespace Zint::Lua;

// The handler runs when an error escapes an unprotected lua_call; the previous one is returned so
// it can be put back.
lua_CFunction lua_atpanic(lua_State* L, lua_CFunction panicf) {
  lua_CFunction old = L->g->panic;
  L->g->panic = panicf;
  return old;
}

lua_State* lua_newthread(lua_State* L) {
  // Collection has its chance before the thread exists, because the new object is not reachable
  // until it is on the stack. The other creating functions keep the same order.
  gc_check(L);
  lua_State* L1 = thread_new(L);
  setthvalue(L->top, L1);
  api_push(L);
  return L1;
}

int lua_gettop(lua_State* L) { return int(L->top - L->base); }

// With three values, 5 adds two nils, 2 drops one, and -2 also drops one; -1 changes nothing.
void lua_settop(lua_State* L, int idx) {
  if (idx >= 0) {
    checkstack(L, idx - int(L->top - L->base) + 1);
    while (L->top < L->base + idx) setnilvalue(L->top++);
    L->top = L->base + idx;
  } else {
    TValue* nt = L->top + idx + 1;
    // Popping more than the frame holds stops at base, so the caller's slots are not touched.
    L->top = nt < L->base ? L->base : nt;
  }
}

void lua_remove(lua_State* L, int idx) {
  TValue* p = index2adr(L, idx);
  if (!p || p >= L->top) return;
  while (++p < L->top) setobj(p - 1, p);
  L->top--;
}

// Rotates the top value down to idx: a b c with index 1 becomes c a b.
void lua_insert(lua_State* L, int idx) {
  TValue* p = index2adr(L, idx);
  if (!p || p >= L->top) return;
  // The loop overwrites the top slot first, so its value has to be kept aside.
  TValue top = L->top[-1];
  for (TValue* q = L->top - 1; q > p; q--) setobj(q, q - 1);
  setobj(p, &top);
}

// The top value is popped even when idx does not resolve; an empty frame is left alone.
void lua_replace(lua_State* L, int idx) {
  TValue* o = index2adr(L, idx);
  if (o && L->top > L->base) setobj(o, L->top - 1);
  if (L->top > L->base) L->top--;
}

void lua_pushvalue(lua_State* L, int idx) {
  TValue* o = index2adr(L, idx);
  // An index that does not resolve pushes nil, so the stack always grows by one.
  setobj(L->top, o ? o : &g_nilobject);
  api_push(L);
}

int lua_checkstack(lua_State* L, int size) {
  // The limit counts from the current frame's base: 1950 values plus a request for 100 is refused
  // with 0, and nothing changes.
  if (size < 0 || (L->top - L->base) + size > 2048) return 0;
  checkstack(L, size);
  // Raises the frame's limit too, so the pushes that follow do not have to grow the stack one by
  // one.
  if (L->ci->top < L->top + size) L->ci->top = L->top + size;
  return 1;
}

// Moves the top n values in their order. The source must hold at least n, which is not checked
// here.
void lua_xmove(lua_State* from, lua_State* to, int n) {
  if (from == to || n <= 0) return;
  checkstack(to, n);
  from->top -= n;
  for (int i = 0; i < n; i++) {
    setobj(to->top, from->top + i);
    to->top++;
  }
}

// ---- access ----

int lua_type(lua_State* L, int idx) {
  TValue* o = index2adr(L, idx);
  return o ? o->tt : LUA_TNONE;
}

const char* lua_typename(lua_State*, int t) {
  // Indexed by type tag, so the order must follow the LUA_T constants. Light and full userdata
  // share one name.
  static const char* const names[] = {"nil", "boolean", "userdata", "number", "float",
                                      "string", "table", "function", "userdata", "thread"};
  if (t < 0 || t >= LUA_NUMTAGS) return "no value";
  return names[t];
}

int lua_iscfunction(lua_State* L, int idx) {
  TValue* o = index2adr(L, idx);
  return o && ttisfunction(o) && clvalue(o)->h.isC;
}

// Tries the conversion itself, while lua_isnumeric looks only at the tag and so accepts a string
// such as "abc".
int lua_isnumber(lua_State* L, int idx) {
  TValue* o = index2adr(L, idx);
  TValue n;
  return o && tonumber_conv(o, &n) != nullptr;
}

// Both number types count because lua_tostring can convert them.
int lua_isstring(lua_State* L, int idx) {
  int t = lua_type(L, idx);
  return t == LUA_TSTRING || t == LUA_TNUMBER || t == LUA_TFLOAT;
}

int lua_isuserdata(lua_State* L, int idx) {
  int t = lua_type(L, idx);
  return t == LUA_TUSERDATA || t == LUA_TLIGHTUSERDATA;
}

int lua_isboolorint(lua_State* L, int idx) {
  int t = lua_type(L, idx);
  return t == LUA_TBOOLEAN || t == LUA_TNUMBER;
}

int lua_isnumeric(lua_State* L, int idx) {
  int t = lua_type(L, idx);
  return t == LUA_TNUMBER || t == LUA_TFLOAT || t == LUA_TSTRING;
}

int lua_rawequal(lua_State* L, int index1, int index2) {
  TValue* o1 = index2adr(L, index1);
  TValue* o2 = index2adr(L, index2);
  return o1 && o2 && vm_rawequal(o1, o2);
}

int lua_equal(lua_State* L, int index1, int index2) {
  TValue* o1 = index2adr(L, index1);
  TValue* o2 = index2adr(L, index2);
  if (!o1 || !o2) return 0;
  // Works on copies, since a comparison can run a metamethod and the stack may move meanwhile.
  TValue a = *o1, b = *o2;
  return vm_equalobj(L, &a, &b);
}

int lua_lessthan(lua_State* L, int index1, int index2) {
  TValue* o1 = index2adr(L, index1);
  TValue* o2 = index2adr(L, index2);
  if (!o1 || !o2) return 0;
  TValue a = *o1, b = *o2;
  return vm_lessthan(L, &a, &b);
}

// A failed conversion and a real zero both give 0; lua_isnumber tells them apart.
lua_Number lua_tonumber(lua_State* L, int idx) {
  TValue* o = index2adr(L, idx);
  TValue n;
  const TValue* r = o ? tonumber_conv(o, &n) : nullptr;
  return r ? nvalue(r) : 0;
}

// Strings are not converted: even "2.5" gives 0.0f.
float lua_tofloat(lua_State* L, int idx) {
  TValue* o = index2adr(L, idx);
  if (!o) return 0.0f;
  if (ttisfloat(o)) return fvalue(o);
  if (ttisnumber(o)) return float(nvalue(o));
  return 0.0f;
}

int lua_toboolean(lua_State* L, int idx) {
  TValue* o = index2adr(L, idx);
  return o && !l_isfalse(o);
}

const char* lua_tostring(lua_State* L, int idx) {
  TValue* o = index2adr(L, idx);
  if (!o) return nullptr;
  if (ttisstring(o)) return svalue(o);
  if (ttisnumber(o) || ttisfloat(o)) {
    // The slot itself turns into a string. Doing this to a key during a lua_next traversal would
    // break the next step, so push a copy of the key first.
    tostring_inplace(L, o);
    return svalue(o);
  }
  return nullptr;
}

// Converts a number in place as lua_tostring does. The stored length is returned, so embedded zero
// bytes count.
size_t lua_strlen(lua_State* L, int idx) {
  TValue* o = index2adr(L, idx);
  if (!o) return 0;
  if (ttisstring(o)) return tsvalue(o)->len;
  if (ttisnumber(o) || ttisfloat(o)) {
    tostring_inplace(L, o);
    return tsvalue(o)->len;
  }
  return 0;
}

lua_CFunction lua_tocfunction(lua_State* L, int idx) {
  TValue* o = index2adr(L, idx);
  return (o && ttisfunction(o) && clvalue(o)->h.isC) ? clvalue(o)->c.f : nullptr;
}

// Full userdata gives the address of its data block, light userdata the pointer it carries.
void* lua_touserdata(lua_State* L, int idx) {
  TValue* o = index2adr(L, idx);
  if (!o) return nullptr;
  if (ttisuserdata(o)) return uvalue(o)->data();
  if (ttislightuserdata(o)) return o->value.p;
  return nullptr;
}

lua_State* lua_tothread(lua_State* L, int idx) {
  TValue* o = index2adr(L, idx);
  return (o && ttisthread(o)) ? thvalue(o) : nullptr;
}

const void* lua_topointer(lua_State* L, int idx) {
  TValue* o = index2adr(L, idx);
  if (!o) return nullptr;
  switch (o->tt) {
    case LUA_TTABLE: case LUA_TFUNCTION: case LUA_TTHREAD: return o->value.gc;
    case LUA_TUSERDATA: case LUA_TLIGHTUSERDATA: return lua_touserdata(L, idx);
    default: return nullptr;
  }
}

// Reinterprets instead of converting: the float 1.0 returns its bit pattern 0x3F800000. Full
// userdata gives the object pointer here, not the data block lua_touserdata returns.
intptr_t lua_torawvalue(lua_State* L, int idx) {
  TValue* o = index2adr(L, idx);
  if (!o) return 0;
  switch (o->tt) {
    case LUA_TNUMBER: case LUA_TBOOLEAN: return o->value.n;
    case LUA_TFLOAT: {
      int32_t bits;
      std::memcpy(&bits, &o->value.f, 4);
      return bits;
    }
    case LUA_TNIL: return 0;
    default: return reinterpret_cast<intptr_t>(o->value.p);
  }
}

// ---- push ----

void lua_pushnil(lua_State* L) {
  setnilvalue(L->top);
  api_push(L);
}

void lua_pushnumber(lua_State* L, lua_Number n) {
  setnvalue(L->top, n);
  api_push(L);
}

void lua_pushfloat(lua_State* L, float f) {
  setfvalue(L->top, f);
  api_push(L);
}

void lua_pushlstring(lua_State* L, const char* s, size_t len) {
  gc_check(L);
  setsvalue(L->top, str_new(L, s, len));
  api_push(L);
}

// A null pointer becomes nil, so the stack grows by one in either case.
void lua_pushstring(lua_State* L, const char* s) {
  if (s == nullptr) lua_pushnil(L);
  else lua_pushlstring(L, s, std::strlen(s));
}

const char* lua_pushvfstring(lua_State* L, const char* fmt, va_list argp) {
  gc_check(L);
  return pushvfstring(L, fmt, argp);
}

const char* lua_pushfstring(lua_State* L, const char* fmt, ...) {
  gc_check(L);
  va_list argp;
  va_start(argp, fmt);
  const char* ret = pushvfstring(L, fmt, argp);
  va_end(argp);
  return ret;
}

void lua_pushcclosure(lua_State* L, lua_CFunction fn, int n) {
  gc_check(L);
  if (n < 0 || n > 255 || n > L->top - L->base) dbg_runerror(L, "invalid upvalue count");
  // The n values stay on the stack during the allocation and are popped only afterwards. The
  // closure takes this thread's globals as its environment.
  Closure* cl = cclosure_new(L, n, hvalue(gt(L)));
  cl->c.f = fn;
  L->top -= n;
  for (int i = 0; i < n; i++) setobj(&cl->c.upvalue[i], L->top + i);
  setclvalue(L->top, cl);
  api_push(L);
}

void lua_pushboolean(lua_State* L, int b) {
  setbvalue(L->top, b != 0);
  api_push(L);
}

void lua_pushlightuserdata(lua_State* L, void* p) {
  setpvalue(L->top, p);
  api_push(L);
}

// The number must be the address of a live Table; nothing is checked, and holding the bare number
// does not keep the table from being collected.
void lua_pushtableref(lua_State* L, intptr_t table) {
  sethvalue(L->top, reinterpret_cast<Table*>(table));
  api_push(L);
}

// ---- get ----

void lua_gettable(lua_State* L, int idx) {
  // Table and key are copied because the lookup can run a metamethod. The result replaces the key,
  // so the stack height stays the same.
  TValue t = *checked(L, idx);
  TValue key = L->top[-1];
  vm_gettable(L, &t, &key, L->top - 1);
}

// Bypasses metamethods; the value found overwrites the key on top.
void lua_rawget(lua_State* L, int idx) {
  TValue* t = checked(L, idx);
  if (!ttistable(t)) dbg_runerror(L, "table expected");
  setobj(L->top - 1, tab_get(hvalue(t), L->top - 1));
}

void lua_rawgeti(lua_State* L, int idx, int n) {
  TValue* o = checked(L, idx);
  if (!ttistable(o)) dbg_runerror(L, "table expected");
  setobj(L->top, tab_getnum(hvalue(o), n));
  api_push(L);
}

void lua_newtable(lua_State* L) {
  gc_check(L);
  sethvalue(L->top, tab_new(L, 0, 0));
  api_push(L);
}

void* lua_newuserdata(lua_State* L, size_t size) {
  gc_check(L);
  Udata* u = udata_new(L, size);
  setuvalue(L->top, u);
  api_push(L);
  return u->data();
}

// Pushes nothing when it returns 0, so the caller may pop only after a 1.
int lua_getmetatable(lua_State* L, int objindex) {
  TValue* obj = index2adr(L, objindex);
  Table* mt = obj ? metatable_of(L, obj) : nullptr;
  if (!mt) return 0;
  sethvalue(L->top, mt);
  api_push(L);
  return 1;
}

void lua_getfenv(lua_State* L, int idx) {
  TValue* o = checked(L, idx);
  // Anything but a function reports the thread's globals.
  if (ttisfunction(o)) sethvalue(L->top, clvalue(o)->h.env);
  else setobj(L->top, gt(L));
  api_push(L);
}

// ---- set ----

void lua_settable(lua_State* L, int idx) {
  TValue t = *checked(L, idx);
  TValue k = L->top[-2], v = L->top[-1];
  vm_settable(L, &t, &k, &v);
  // Key and value leave the stack only after the store, so they stay reachable while a metamethod
  // runs.
  L->top -= 2;
}

void lua_rawset(lua_State* L, int idx) {
  TValue* t = checked(L, idx);
  if (!ttistable(t)) dbg_runerror(L, "table expected");
  TValue k = L->top[-2], v = L->top[-1];
  // tab_set returns the slot for the key, and the value is written into it directly.
  setobj(tab_set(L, hvalue(t), &k), &v);
  L->top -= 2;
}

void lua_rawseti(lua_State* L, int idx, int n) {
  TValue* o = checked(L, idx);
  if (!ttistable(o)) dbg_runerror(L, "table expected");
  TValue v = L->top[-1];
  setobj(tab_setnum(L, hvalue(o), n), &v);
  L->top--;
}

int lua_setmetatable(lua_State* L, int objindex) {
  TValue* obj = checked(L, objindex);
  TValue* mt = L->top - 1;
  // Nil removes the metatable; any other value that is not a table raises an error.
  Table* h = ttisnil(mt) ? nullptr : ttistable(mt) ? hvalue(mt) : nullptr;
  if (!ttisnil(mt) && !h) dbg_runerror(L, "table expected");
  int res = 1;
  switch (obj->tt) {
    case LUA_TTABLE: hvalue(obj)->metatable = h; break;
    case LUA_TUSERDATA: uvalue(obj)->metatable = h; break;
    // Other types have no metatable of their own to set: the result is 0, but the value is still
    // popped.
    default: res = 0; break;
  }
  L->top--;
  return res;
}

int lua_setfenv(lua_State* L, int idx) {
  TValue* o = checked(L, idx);
  TValue* e = L->top - 1;
  int res = 0;
  if (ttistable(e) && ttisfunction(o)) {
    clvalue(o)->h.env = hvalue(e);
    res = 1;
  }
  // The environment is popped whether or not it was accepted.
  L->top--;
  return res;
}

// ---- calls ----

void lua_call(lua_State* L, int nargs, int nresults) {
  TValue* func = L->top - (nargs + 1);
  // Inside a running call or on a coroutine, an error is left to travel to the enclosing handler.
  if (L->nCcalls > 0 || L != L->g->mainthread) {
    do_call(L, func, nresults);
    return;
  }
  // outside every protected call: an error goes to the panic function, then the process ends
  try {
    do_call(L, func, nresults);
  } catch (LuaException&) {
    // The exception left the call depth and frame where the error struck; both go back to the base
    // level before the panic function uses the state.
    L->nCcalls = 0;
    L->ci = L->base_ci;
    L->base = L->ci->base;
    if (L->g->panic) L->g->panic(L);
    std::exit(EXIT_FAILURE);
  }
}

namespace {
// Carries the call through the void pointer of do_pcall, as the lambda captures nothing.
struct CallS {
  TValue* func;
  int nresults;
};
}  // namespace

int lua_pcall(lua_State* L, int nargs, int nresults, int errfunc) {
  ptrdiff_t func = 0;
  // Kept as an offset because the stack can move during the call; 0 stands for no handler.
  if (errfunc != 0) func = savestack(L, checked(L, errfunc));
  CallS c;
  // The function lies below its arguments: with two of them it is at top - 3. Its offset also
  // tells do_pcall where to cut the stack back after an error.
  c.func = L->top - (nargs + 1);
  c.nresults = nresults;
  return do_pcall(
      L, [](lua_State* L1, void* ud) {
        CallS* cs = static_cast<CallS*>(ud);
        do_call(L1, cs->func, cs->nresults);
      },
      &c, savestack(L, c.func), func);
}

int lua_load(lua_State* L, lua_Chunkreader reader, void* data, const char* chunkname) {
  if (!chunkname) chunkname = "?";
  return do_protected_parser(L, reader, data, chunkname);
}

// Counts are exchanged in units of 1024 bytes, rounded down: 3000 bytes read as 2.
int lua_getgcthreshold(lua_State* L) { return int(L->g->GCthreshold >> 10); }
int lua_getgccount(lua_State* L) { return int(L->g->nblocks >> 10); }

void lua_setgcthreshold(lua_State* L, int newthreshold) {
  if (newthreshold < 0) newthreshold = 0;
  L->g->GCthreshold = size_t(newthreshold) << 10;
  // A threshold lowered below the current use can start a collection at once.
  gc_check(L);
}

// Raises the value on top as the error; control does not come back to the caller.
int lua_error(lua_State* L) {
  dbg_errormsg(L);
}

// Replaces the key on top with the next key and puts its value above it. A nil key starts the
// traversal; at the end the key is popped and 0 returned.
int lua_next(lua_State* L, int idx) {
  TValue* t = checked(L, idx);
  if (!ttistable(t)) dbg_runerror(L, "table expected");
  checkstack(L, 1);
  bool more = tab_next(L, hvalue(t), L->top - 1);
  if (more) {
    api_push(L);
    return 1;
  }
  L->top--;
  return 0;
}

// Three operands become one result, so two slots are dropped. A single value stays as it is, and
// zero operands push an empty string.
void lua_concat(lua_State* L, int n) {
  if (n >= 2) {
    gc_check(L);
    vm_concat(L, n, int(L->top - L->base) - 1);
    L->top -= (n - 1);
  } else if (n == 0) {
    setsvalue(L->top, str_new(L, "", 0));
    api_push(L);
  }
}

// Finds the slot and name of upvalue n, counted from 1. Only nullptr means failure: C upvalues,
// and script ones without a recorded name, give "". A script upvalue is reached through its shared
// cell, so a write is seen by each closure sharing it.
static const char* aux_upvalue(lua_State* L, int funcindex, int n, TValue** val) {
  TValue* fi = index2adr(L, funcindex);
  if (!fi || !ttisfunction(fi)) return nullptr;
  Closure* f = clvalue(fi);
  if (n < 1 || n > f->h.nupvalues) return nullptr;
  if (f->h.isC) {
    *val = &f->c.upvalue[n - 1];
    return "";
  }
  Proto* p = f->l.p;
  *val = f->l.upvals[n - 1]->v;
  return size_t(n - 1) < p->upvalues.size() ? p->upvalues[size_t(n - 1)]->data() : "";
}

const char* lua_getupvalue(lua_State* L, int funcindex, int n) {
  TValue* val = nullptr;
  const char* name = aux_upvalue(L, funcindex, n, &val);
  if (name) {
    setobj(L->top, val);
    api_push(L);
  }
  return name;
}

const char* lua_setupvalue(lua_State* L, int funcindex, int n) {
  TValue* val = nullptr;
  const char* name = aux_upvalue(L, funcindex, n, &val);
  if (name) {
    // The value is popped only on success; after a nullptr result the caller still has it on the
    // stack.
    L->top--;
    setobj(val, L->top);
  }
  return name;
}
