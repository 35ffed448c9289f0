// Stop-the-world mark and sweep collector with weak tables and "__gc" for full userdata.
#include "script/lua/LuaCore.h"

namespace Zint::Lua {

namespace {

// Frees what the running program can no longer reach. gc_collect marks from the roots through the
// gray list, sets aside unreached userdata that have a finaliser, clears weak tables, sweeps
// objects and strings, and runs the finalisers last. The order matters: weak entries can be judged
// only once marking is complete, and nothing may be freed while a weak table or an open upvalue
// still has to look at it. Mark bits are reset during the sweep, so the next cycle starts with
// unmarked objects. gc_callallgc runs outstanding finalisers without a collection, and gc_freeall
// releases the objects without running any.
struct Marker {
  GlobalState* g;
  std::vector<GCObject*> gray;
  std::vector<Table*> weak;

  // Marks first and returns early on a marked object, which is what ends cycles. Strings and
  // userdata are finished here; other objects wait in gray, so deep structures do not deepen the
  // C++ stack.
  void markobject(GCObject* o) {
    if (o->marked & MARK_BIT) return;
    o->marked |= MARK_BIT;
    switch (o->tt) {
      case LUA_TSTRING: break;
      case LUA_TUSERDATA: {
        Table* mt = static_cast<Udata*>(o)->metatable;
        if (mt) markobject(mt);
        break;
      }
      default: gray.push_back(o); break;
    }
  }
  void markvalue(const TValue* v) {
    // The upper bound keeps out internal tags such as dead keys, whose pointers must not be
    // followed.
    if (iscollectable(v) && v->tt <= LUA_TTHREAD) markobject(v->value.gc);
  }
  // v leads to the stack slot or to the upvalue's own cell, so open and closed upvalues are
  // handled alike. This also keeps a value in the stack of a dead thread until closedeadthreads
  // copies it.
  void markupval(UpVal* uv) {
    uv->marked |= MARK_BIT;
    markvalue(uv->v);
  }

  void traversetable(Table* h) {
    bool weakkey = false, weakvalue = false;
    if (h->metatable) {
      markobject(h->metatable);
      const TValue* mode = tab_getstr(h->metatable, g->tmname[TM_MODE]);
      if (ttisstring(mode)) {
        weakkey = std::strchr(svalue(mode), 'k') != nullptr;
        weakvalue = std::strchr(svalue(mode), 'v') != nullptr;
      }
    }
    // The mode may have changed since the last cycle, so old weak bits are dropped before new ones
    // are set.
    h->marked &= uint8_t(~(WEAKKEY_BIT | WEAKVALUE_BIT));
    if (weakkey || weakvalue) {
      if (weakkey) h->marked |= WEAKKEY_BIT;
      if (weakvalue) h->marked |= WEAKVALUE_BIT;
      weak.push_back(h);
    }
    if (!weakvalue)
      for (int i = 0; i < h->sizearray; i++) markvalue(&h->array[i]);
    for (int i = sizenode(h) - 1; i >= 0; i--) {
      Node* n = &h->node[i];
      if (ttisnil(&n->val)) {
        // The key object may be freed by this cycle. The tag stops later code from following the
        // pointer, while the node itself stays in place.
        if (iscollectable(&n->key) && n->key.tt <= LUA_TTHREAD) n->key.tt = TDEADKEY;
        continue;
      }
      if (!weakkey) markvalue(&n->key);
      // A weak key alone does not make its value weak: a value that leads back to its own key
      // keeps the entry alive.
      if (!weakvalue) markvalue(&n->val);
    }
  }

  void traverseproto(Proto* f) {
    if (f->source) markobject(f->source);
    for (const TValue& k : f->k) markvalue(&k);
    // Names may be null, so each is checked before it is marked.
    for (TString* s : f->upvalues)
      if (s) markobject(s);
    for (Proto* p : f->p)
      if (p) markobject(p);
    for (const LocVar& v : f->locvars)
      if (v.varname) markobject(v.varname);
  }

  void traverseclosure(Closure* cl) {
    if (cl->h.env) markobject(cl->h.env);
    if (cl->h.isC) {
      for (int i = 0; i < cl->h.nupvalues; i++) markvalue(&cl->c.upvalue[i]);
    } else {
      if (cl->l.p) markobject(cl->l.p);
      for (int i = 0; i < cl->h.nupvalues; i++)
        if (cl->l.upvals[i]) markupval(cl->l.upvals[i]);
    }
  }

  void traversestack(lua_State* L1) {
    markvalue(&L1->gt);
    TValue* lim = L1->top;
    // Frames may use slots above the current top, so the scan reaches up to the highest ci->top in
    // use.
    for (CallInfo* ci = L1->base_ci; ci <= L1->ci; ci++)
      if (lim < ci->top) lim = ci->top;
    if (lim > L1->stack + L1->stacksize) lim = L1->stack + L1->stacksize;
    TValue* o = L1->stack;
    for (; o < lim; o++) markvalue(o);
    // Slots past the scanned part are wiped, so that a later, deeper scan does not meet pointers
    // to freed objects.
    for (; o < L1->stack + L1->stacksize; o++) setnilvalue(o);
  }

  // Runs until gray is empty. It has to be called again whenever new roots are marked after it.
  void propagate(lua_State* L) {
    while (!gray.empty()) {
      GCObject* o = gray.back();
      gray.pop_back();
      switch (o->tt) {
        case LUA_TTABLE: traversetable(static_cast<Table*>(o)); break;
        case LUA_TFUNCTION: traverseclosure(toclosure(o)); break;
        case LUA_TTHREAD: traversestack(static_cast<lua_State*>(o)); break;
        case TPROTO: traverseproto(static_cast<Proto*>(o)); break;
        default: break;
      }
    }
  }

  // Is this weak entry gone? Strings count as values and are kept.
  bool iscleared(const TValue* o) {
    if (!iscollectable(o) || o->tt > LUA_TTHREAD) return false;
    if (o->tt == LUA_TSTRING) {
      // A weak table does not mark its strings, so this is done here; otherwise sweepstrings would
      // free a string the table still holds.
      o->value.gc->marked |= MARK_BIT;
      return false;
    }
    GCObject* gc = o->value.gc;
    if (!(gc->marked & MARK_BIT)) return true;
    // A userdata set aside for its finaliser is marked, yet weak tables must treat it as gone.
    return o->tt == LUA_TUSERDATA && (gc->marked & FINALIZED_BIT);
  }

  void clearweak() {
    for (Table* h : weak) {
      if (h->marked & WEAKVALUE_BIT) {
        for (int i = 0; i < h->sizearray; i++)
          if (iscleared(&h->array[i])) setnilvalue(&h->array[i]);
      }
      for (int i = 0; i < sizenode(h); i++) {
        Node* n = &h->node[i];
        if (ttisnil(&n->val)) continue;
        // A single dead weak half removes the whole entry.
        bool gone = ((h->marked & WEAKKEY_BIT) && iscleared(&n->key)) ||
                    ((h->marked & WEAKVALUE_BIT) && iscleared(&n->val));
        if (gone) {
          setnilvalue(&n->val);
          if (iscollectable(&n->key)) n->key.tt = TDEADKEY;
        } else {
          // keep what a weak part still holds
          if (h->marked & WEAKKEY_BIT) markvalue(&n->key);
          if (h->marked & WEAKVALUE_BIT) markvalue(&n->val);
        }
      }
      if (h->marked & WEAKVALUE_BIT) {
        for (int i = 0; i < h->sizearray; i++) markvalue(&h->array[i]);
      }
    }
  }
};

void freeobj(lua_State* L, GCObject* o) {
  switch (o->tt) {
    case TPROTO: proto_free(L, static_cast<Proto*>(o)); break;
    case LUA_TFUNCTION: closure_free(L, toclosure(o)); break;
    case TUPVAL: mem_free(L, o, sizeof(UpVal)); break;
    case LUA_TTABLE: tab_free(L, static_cast<Table*>(o)); break;
    case LUA_TTHREAD: thread_free(L, static_cast<lua_State*>(o)); break;
    case LUA_TSTRING: str_free(L, static_cast<TString*>(o)); break;
    case LUA_TUSERDATA: {
      Udata* u = static_cast<Udata*>(o);
      // The payload of len bytes follows the header in the same block.
      mem_free(L, u, UDATA_HEADER + u->len);
      break;
    }
    default: break;
  }
}

// Open upvalues of a dying thread: those still referenced are closed and live on.
void closedeadthreads(lua_State* L, GlobalState* g) {
  for (GCObject* o = g->rootgc; o; o = o->next) {
    if (o->tt != LUA_TTHREAD || (o->marked & MARK_BIT)) continue;
    lua_State* th = static_cast<lua_State*>(o);
    UpVal* uv = th->openupval;
    // From here the upvalues belong to this loop alone: each is either moved to rootgc or freed.
    th->openupval = nullptr;
    while (uv) {
      // Saved first, because next is overwritten when the upvalue moves to rootgc.
      UpVal* next = static_cast<UpVal*>(uv->next);
      if (uv->marked & MARK_BIT) {
        setobj(&uv->value, uv->v);
        uv->v = &uv->value;
        uv->next = g->rootgc->next;
        g->rootgc->next = uv;  // behind the first object: visited by the sweep, and marked
      } else {
        mem_free(L, uv, sizeof(UpVal));
      }
      uv = next;
    }
  }
}

// Halves the call info array and the stack when less than a quarter is in use and they are well
// above their basic size. With 10 frames in an array of 64, 40 < 64 holds and 32 entries remain,
// if that is over twice BASIC_CI_SIZE.
void shrinkthread(lua_State* L1) {
  int inuse = int(L1->ci - L1->base_ci);
  if (inuse * 4 < L1->size_ci && L1->size_ci > BASIC_CI_SIZE * 2) {
    CallInfo* oldci = L1->base_ci;
    int newsize = L1->size_ci / 2;
    L1->base_ci = static_cast<CallInfo*>(mem_realloc(L1, L1->base_ci, sizeof(CallInfo) * size_t(L1->size_ci),
                                                     sizeof(CallInfo) * size_t(newsize)));
    L1->size_ci = newsize;
    // The block may have moved, so ci is carried over as an index from the old start.
    L1->ci = (L1->ci - oldci) + L1->base_ci;
    L1->end_ci = L1->base_ci + newsize - 1;
  }
  TValue* lim = L1->top;
  for (CallInfo* ci = L1->base_ci; ci <= L1->ci; ci++)
    if (lim < ci->top) lim = ci->top;
  int used = int(lim - L1->stack);
  int size = L1->stacksize - 1 - EXTRA_STACK;
  if (used * 4 < size && size > 2 * (BASIC_STACK_SIZE + EXTRA_STACK)) stack_realloc(L1, size / 2);
}

void sweeplist(lua_State* L, GCObject** p) {
  GCObject* curr;
  while ((curr = *p) != nullptr) {
    // Fixed objects survive without a mark. Survivors lose theirs, ready for the next cycle.
    if ((curr->marked & MARK_BIT) || (curr->marked & FIXED_BIT)) {
      curr->marked &= uint8_t(~MARK_BIT);
      if (curr->tt == LUA_TTHREAD) {
        lua_State* th = static_cast<lua_State*>(curr);
        // Open upvalues hang on their thread and not on a swept list, so their marks are cleared
        // along with it.
        for (UpVal* uv = th->openupval; uv; uv = static_cast<UpVal*>(uv->next)) uv->marked &= uint8_t(~MARK_BIT);
      }
      p = &curr->next;
    } else {
      *p = curr->next;
      freeobj(L, curr);
    }
  }
}

void sweepstrings(lua_State* L, GlobalState* g) {
  // Strings leave the table only here, so the count before the sweep is the most it held this cycle; shrink
  // only when even that was under a quarter, or every cycle would shrink it and grow it back.
  uint32_t peak = g->strt.nuse;
  for (int i = 0; i < g->strt.size; i++) {
    GCObject** p = &g->strt.hash[i];
    GCObject* curr;
    while ((curr = *p) != nullptr) {
      if ((curr->marked & MARK_BIT) || (curr->marked & FIXED_BIT)) {
        curr->marked &= uint8_t(~MARK_BIT);
        p = &curr->next;
      } else {
        *p = curr->next;
        g->strt.nuse--;
        str_free(L, static_cast<TString*>(curr));
      }
    }
  }
  // A table of 256 shrinks to 128 if it held at most 63 strings; one of 64 is left alone.
  if (peak < uint32_t(g->strt.size / 4) && g->strt.size > 64) str_resize(L, g->strt.size / 2);
}

void callgcTM(lua_State* L, Udata* u) {
  GlobalState* g = L->g;
  Table* mt = u->metatable;
  const TValue* tm = mt ? tab_getstr(mt, g->tmname[TM_GC]) : &g_nilobject;
  if (!ttisfunction(tm)) return;
  struct Args {
    TValue f;
    TValue o;
  } args;
  // The function is copied out first, so the call does not depend on the metatable, which the
  // finaliser may change.
  args.f = *tm;
  setuvalue(&args.o, u);
  // Kept as an offset, because the call may reallocate the stack and leave plain pointers
  // dangling.
  ptrdiff_t top = savestack(L, L->top);
  int oldnCcalls = L->nCcalls;
  do_pcall(
      L,
      [](lua_State* L1, void* ud) {
        Args* a = static_cast<Args*>(ud);
        checkstack(L1, 2);
        setobj(L1->top, &a->f);
        setobj(L1->top + 1, &a->o);
        L1->top += 2;
        do_call(L1, L1->top - 2, 0);
      },
      &args, top, 0);
  L->top = restorestack(L, top);  // errors of finalisers are dropped
  // An error may leave the call depth raised, so it is put back.
  L->nCcalls = oldnCcalls;
}

void runpendingTM(lua_State* L) {
  GlobalState* g = L->g;
  // The head is read afresh each round, since a finaliser may start a collection that changes the
  // queue.
  while (g->tmudata) {
    Udata* u = static_cast<Udata*>(g->tmudata);
    g->tmudata = u->next;
    // Back among ordinary userdata before the call: the finaliser may store it somewhere, and if
    // it does not, a later cycle frees it. FINALIZED_BIT prevents a second finaliser run.
    u->next = g->rootudata;
    g->rootudata = u;
    u->marked |= FINALIZED_BIT;
    callgcTM(L, u);
  }
}

}  // namespace

void gc_collect(lua_State* L) {
  GlobalState* g = L->g;
  // Work done during a collection, such as resizing a stack, must not start another one.
  if (g->inGC) return;
  g->inGC = true;
  Marker m{g, {}, {}};
  m.markobject(g->mainthread);
  m.markvalue(&g->registry);
  for (Table* t : g->mt)
    if (t) m.markobject(t);
  m.markobject(L);  // the running thread, whatever reaches it
  m.propagate(L);
  // userdata with a finaliser that nothing reaches: kept for their "__gc", with what they reach
  GCObject** p = &g->rootudata;
  GCObject* curr;
  std::vector<Udata*> separated;
  while ((curr = *p) != nullptr) {
    Udata* u = static_cast<Udata*>(curr);
    // Reachable or already finalised userdata stay in the list, as do those without "__gc"; the
    // sweep deals with them. Unmarked metatables can still be read here because nothing has been
    // freed yet.
    if ((curr->marked & MARK_BIT) || (curr->marked & FINALIZED_BIT) || !u->metatable ||
        ttisnil(tab_getstr(u->metatable, g->tmname[TM_GC]))) {
      p = &curr->next;
    } else {
      *p = curr->next;
      separated.push_back(u);
    }
  }
  for (Udata* u : separated) {
    u->marked |= FINALIZED_BIT;  // scheduled: weak tables drop it
    u->next = g->tmudata;
    g->tmudata = u;
    // Marking keeps the userdata's metatable, and what it leads to, alive for the finaliser call.
    m.markobject(u);
  }
  m.propagate(L);
  // Comes after the second propagate, so that objects the finalisers can reach are not taken for
  // dead.
  m.clearweak();
  m.propagate(L);
  // Must come before rootgc is swept, as open upvalues still point into the stacks of threads
  // about to be freed.
  closedeadthreads(L, g);
  sweeplist(L, &g->rootudata);
  // This queue is not swept, so its marks are cleared by hand.
  for (GCObject* o = g->tmudata; o; o = o->next) o->marked &= uint8_t(~MARK_BIT);
  sweeplist(L, &g->rootgc);
  sweepstrings(L, g);
  // live threads give back unused stack
  for (GCObject* o = g->rootgc; o; o = o->next)
    if (o->tt == LUA_TTHREAD) shrinkthread(static_cast<lua_State*>(o));
  shrinkthread(g->mainthread);
  // The main thread and its open upvalues get the same reset that sweeplist gives other threads.
  g->mainthread->marked &= uint8_t(~MARK_BIT);
  for (UpVal* uv = g->mainthread->openupval; uv; uv = static_cast<UpVal*>(uv->next)) uv->marked &= uint8_t(~MARK_BIT);
  if (g->buff.size() > 64) {
    g->buff.resize(g->buff.size() / 2);
    g->buff.shrink_to_fit();
  }
  g->pool.age();
  g->GCthreshold = 2 * g->nblocks;
  if (g->memlimit && g->GCthreshold > g->memlimit) {
    // collect again halfway between what is alive and the limit; when what is alive is that close to the
    // limit, collecting cannot help for long: leave it to the limit
    size_t gap = g->nblocks < g->memlimit ? g->memlimit - g->nblocks : 0;
    // With a limit of 1000 and 700 alive, doubling would give 1400; the gap is 300, so the next
    // collection is due at 850. With 980 alive the gap of 20 is under 1000 / 32, and the threshold
    // becomes 1000.
    g->GCthreshold = gap < g->memlimit / 32 ? g->memlimit : g->nblocks + gap / 2;
  }
  // Cleared before the finalisers run, since they are ordinary script calls that may need a
  // collection themselves.
  g->inGC = false;
  runpendingTM(L);
}

// Queues userdata whose "__gc" has not yet run, reachable or not, and calls the finalisers.
// Nothing is marked or freed by the queueing itself.
void gc_callallgc(lua_State* L) {
  GlobalState* g = L->g;
  GCObject** p = &g->rootudata;
  GCObject* curr;
  std::vector<Udata*> pending;
  while ((curr = *p) != nullptr) {
    Udata* u = static_cast<Udata*>(curr);
    if ((curr->marked & FINALIZED_BIT) || !u->metatable || ttisnil(tab_getstr(u->metatable, g->tmname[TM_GC]))) {
      p = &curr->next;
    } else {
      *p = curr->next;
      pending.push_back(u);
    }
  }
  // Pushing to the front in reverse keeps the order of rootudata: A, B, C are finalised as A, B,
  // C.
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
    (*it)->next = g->tmudata;
    g->tmudata = *it;
  }
  runpendingTM(L);
}

// Ignores marks and fixed bits and calls no finalisers, so gc_callallgc has to come first if they
// are to run. L itself must not be on these lists, because it is still used for the remaining
// frees.
void gc_freeall(lua_State* L) {
  GlobalState* g = L->g;
  for (GCObject** list : {&g->rootgc, &g->rootudata, &g->tmudata}) {
    GCObject* o = *list;
    *list = nullptr;
    while (o) {
      // Read before the object is freed, as the link lives inside it.
      GCObject* next = o->next;
      freeobj(L, o);
      o = next;
    }
  }
  // Strings are chained in their own table, not in the lists above, and go last; the bucket array
  // itself remains.
  for (int i = 0; i < g->strt.size; i++) {
    GCObject* o = g->strt.hash[i];
    while (o) {
      GCObject* next = o->next;
      str_free(L, static_cast<TString*>(o));
      o = next;
    }
    g->strt.hash[i] = nullptr;
  }
}

}  // namespace Zint::Lua
