// Function prototypes, closures and upvalues.
#include "script/lua/LuaCore.h"

#include <new>

namespace Zint::Lua {

// Creates and frees function prototypes and closures, and manages the upvalues through which
// closures share variables with the stack. An upvalue starts open, with v pointing at a stack
// slot; upval_close copies the value into the upvalue and redirects v, so code that reads through
// v works in both states. Prototypes and closures must be freed with the size they were allocated
// with.
Proto* proto_new(lua_State* L) {
  void* mem = mem_alloc(L, sizeof(Proto));
  Proto* p = new (mem) Proto();
  link_object(L, p, TPROTO);
  return p;
}

size_t proto_bytes(const Proto* p) {
  return p->k.size() * sizeof(TValue) + p->code.size() * sizeof(Instruction) + p->p.size() * sizeof(Proto*) +
         p->lineinfo.size() * sizeof(int) + p->locvars.size() * sizeof(LocVar) + p->upvalues.size() * sizeof(TString*);
}

void proto_free(lua_State* L, Proto* p) {
  // Read before the destructor ends the life of the prototype.
  L->g->nblocks -= p->accounted;
  p->~Proto();
  mem_free(L, p, sizeof(Proto));
}

// The struct already holds one upvalue slot, so three upvalues add two, and none takes as much
// room as one.
size_t cclosure_size(int n) { return sizeof(CClosure) + sizeof(TValue) * size_t(n > 0 ? n - 1 : 0); }
size_t lclosure_size(int n) { return sizeof(LClosure) + sizeof(UpVal*) * size_t(n > 0 ? n - 1 : 0); }

Closure* cclosure_new(lua_State* L, int nelems, Table* env) {
  Closure* c = static_cast<Closure*>(mem_alloc(L, cclosure_size(nelems)));
  link_object(L, &c->h, LUA_TFUNCTION);
  c->h.isC = 1;
  // closure_free works out the block size from this byte, so nelems must not exceed 255.
  c->h.nupvalues = uint8_t(nelems);
  c->h.env = env;
  c->h.gclist = nullptr;
  for (int i = 0; i < nelems; i++) setnilvalue(&c->c.upvalue[i]);
  return c;
}

Closure* lclosure_new(lua_State* L, int nelems, Table* env) {
  Closure* c = static_cast<Closure*>(mem_alloc(L, lclosure_size(nelems)));
  link_object(L, &c->h, LUA_TFUNCTION);
  c->h.isC = 0;
  c->h.nupvalues = uint8_t(nelems);
  c->h.env = env;
  c->h.gclist = nullptr;
  c->l.p = nullptr;
  for (int i = 0; i < nelems; i++) c->l.upvals[i] = nullptr;
  return c;
}

void closure_free(lua_State* L, Closure* c) {
  size_t size = c->h.isC ? cclosure_size(c->h.nupvalues) : lclosure_size(c->h.nupvalues);
  mem_free(L, c, size);
}

// Open upvalues of a thread are kept in a list sorted by stack level, highest first.
UpVal* upval_find(lua_State* L, TValue* level) {
  // pp ends at the link where the level belongs: with levels 9, 6 and 2 open, 6 is found and
  // shared, while 4 is inserted between 6 and 2.
  UpVal** pp = &L->openupval;
  UpVal* p;
  while ((p = *pp) != nullptr && p->v >= level) {
    if (p->v == level) return p;
    pp = reinterpret_cast<UpVal**>(&p->next);
  }
  UpVal* v = static_cast<UpVal*>(mem_alloc(L, sizeof(UpVal)));
  v->tt = TUPVAL;
  v->marked = 0;
  v->v = level;
  setnilvalue(&v->value);
  v->next = *pp;
  *pp = v;
  return v;
}

void upval_close(lua_State* L, TValue* level) {
  UpVal* p;
  while ((p = L->openupval) != nullptr && p->v >= level) {
    setobj(&p->value, p->v);
    p->v = &p->value;
    // Off the thread's list before link_object takes it over, as both lists chain through next.
    L->openupval = static_cast<UpVal*>(p->next);
    link_object(L, p, TUPVAL);
  }
}

// Counts down over the variables live at pc, endpc excluded; locvars must be sorted by startpc.
// With a at 0-10, b at 2-5 and c at 6-10, local 2 at pc 7 is c.
const char* proto_localname(const Proto* f, int local_number, int pc) {
  for (size_t i = 0; i < f->locvars.size() && f->locvars[i].startpc <= pc; i++) {
    if (pc < f->locvars[i].endpc) {
      local_number--;
      if (local_number == 0) return f->locvars[i].varname->data();
    }
  }
  return nullptr;
}

}  // namespace Zint::Lua
