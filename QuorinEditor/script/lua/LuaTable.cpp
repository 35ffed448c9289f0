// Tables: an array part for the integer keys 1..n and a chained hash part inside one node array.
// The integer 1 and the float 1.0 are different keys; only integers live in the array part.
#include "script/lua/LuaCore.h"

#include <cmath>

namespace Zint::Lua {

// Lookups that find no slot return the address of this one shared nil. Callers compare with
// &g_nilobject to tell "no slot, create one" from a slot that exists but holds nil, so it must not
// be written to.
const TValue g_nilobject = {{nullptr}, LUA_TNIL};

// Stands in for the hash part of every table without one, so lookups need no null check. Its nil
// key matches no lookup, and newkey and tab_free test for its address, since it is shared and not
// allocated.
static Node g_dummynode = {{{nullptr}, LUA_TNIL}, {{nullptr}, LUA_TNIL}, nullptr};

constexpr int MAXBITS = 26;

static uint32_t floatbits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// The modulus is made odd: with 8 nodes it is 7, and with 1 node it is (0 | 1) = 1, which avoids a
// division by zero.
static Node* hashmod(const Table* t, uint64_t n) {
  return &t->node[n % uint64_t((sizenode(t) - 1) | 1)];
}

static Node* mainposition(const Table* t, const TValue* key) {
  switch (key->tt) {
    // tab_getnum_hash repeats this formula for integer keys. The two must agree, or stored keys
    // would not be found.
    case LUA_TNUMBER: return hashmod(t, uint32_t(nvalue(key)) + 1u);
    case LUA_TFLOAT: return hashmod(t, floatbits(fvalue(key)));
    case LUA_TSTRING: return &t->node[tsvalue(key)->hash & uint32_t(sizenode(t) - 1)];
    case LUA_TBOOLEAN: return &t->node[uint32_t(key->value.b) & uint32_t(sizenode(t) - 1)];
    default: return hashmod(t, uint64_t(reinterpret_cast<uintptr_t>(key->value.p)));
  }
}

static int arrayindex(const TValue* key) {
  if (key->tt == LUA_TNUMBER) {
    int32_t k = nvalue(key);
    if (k >= 1 && k <= MAXARRAYKEY) return k;
  }
  return -1;
}

static int ceillog2(uint32_t x);

// A node array for at least count keys (none: the shared empty node).
static void setnodevector(lua_State* L, Table* t, int count) {
  int lsize = count > 0 ? ceillog2(uint32_t(count)) : 0;
  if (lsize > MAXBITS) dbg_runerror(L, "table overflow");
  if (count == 0) {
    t->node = &g_dummynode;
    t->lsizenode = 0;
  } else {
    int size = 1 << lsize;
    t->node = mem_newvector<Node>(L, size);
    std::memset(static_cast<void*>(t->node), 0, sizeof(Node) * size_t(size));  // nil keys and values, no chain
    t->lsizenode = uint8_t(lsize);
  }
  // firstfree starts one past the last node because getfreepos steps down before it looks. For the
  // shared empty node it equals t->node, so the first insertion finds nothing free and goes to
  // rehash.
  t->firstfree = count == 0 ? t->node : &t->node[1 << lsize];
}

// Zero bytes are a nil cell: new slots are cleared whole cache lines at a time.
static_assert(LUA_TNIL == 0);

static void setarrayvector(lua_State* L, Table* t, int size) {
  t->array = static_cast<TValue*>(mem_realloc(L, t->array, sizeof(TValue) * size_t(t->sizearray), sizeof(TValue) * size_t(size)));
  // Only the added tail is cleared; the cells below the old size keep their values.
  if (size > t->sizearray) std::memset(static_cast<void*>(t->array + t->sizearray), 0, sizeof(TValue) * size_t(size - t->sizearray));
  t->sizearray = size;
}

static int ceillog2(uint32_t x) {
  // Rounds up: 5 to 8 give 3 and 9 gives 4. The early return also keeps zero away from
  // __builtin_clz, whose result for 0 is undefined.
  return x <= 1 ? 0 : 32 - __builtin_clz(x - 1);
}

// narray counts array cells, but lnhash is one more than the log2 of the node count, with 0 for
// none: 1 gives 1 node and 4 gives 8. Both are clamped, not rejected.
Table* tab_new(lua_State* L, int narray, int lnhash) {
  Table* t = static_cast<Table*>(mem_alloc(L, sizeof(Table)));
  link_object(L, t, LUA_TTABLE);
  t->metatable = nullptr;
  // All bits set marks each cached metamethod as absent, which is true of an empty table. The
  // string stores clear the bits.
  t->flags = 0xFF;
  t->array = nullptr;
  t->sizearray = 0;
  t->lsizenode = 0;
  t->node = &g_dummynode;
  t->firstfree = t->node;
  t->gclist = nullptr;
  if (narray > MAXARRAYKEY) narray = MAXARRAYKEY;
  if (lnhash > MAXBITS) lnhash = MAXBITS;
  setarrayvector(L, t, narray > 0 ? narray : 0);
  setnodevector(L, t, lnhash > 0 ? 1 << (lnhash - 1) : 0);
  return t;
}

void tab_free(lua_State* L, Table* t) {
  if (t->node != &g_dummynode) mem_free(L, t->node, sizeof(Node) * size_t(sizenode(t)));
  mem_free(L, t->array, sizeof(TValue) * size_t(t->sizearray));
  mem_free(L, t, sizeof(Table));
}

// Counts integer keys by powers of two, to choose the array size at a rehash.
static void numuse(const Table* t, int* narray, int* nhash, int nums[MAXBITS + 2]) {
  int totaluse = 0, arrayuse = 0;
  for (int i = 0; i <= MAXBITS + 1; i++) nums[i] = 0;
  // The array part by slices (2^(lg-1), 2^lg]: every key of a slice has the same ceillog2.
  for (int lg = 0, ttlg = 1, i = 1; lg <= MAXBITS && i <= t->sizearray; lg++, ttlg *= 2) {
    const int lim = ttlg < t->sizearray ? ttlg : t->sizearray;
    int used = 0;
    for (; i <= lim; i++)
      if (!ttisnil(&t->array[i - 1])) used++;
    nums[lg] += used;
    arrayuse += used;
  }
  totaluse = arrayuse;
  // Nodes are counted by value, not by key, so removed entries drop out here and the rehash does
  // not carry them over.
  for (int j = sizenode(t) - 1; j >= 0; j--) {
    Node* n = &t->node[j];
    if (!ttisnil(&n->val)) {
      int k = arrayindex(&n->key);
      if (k > 0) {
        nums[ceillog2(uint32_t(k))]++;
        arrayuse++;
      }
      totaluse++;
    }
  }
  *narray = arrayuse;
  *nhash = totaluse;
}

// Picks the largest power of two n with more than n/2 of the slots 1..n in use and returns how
// many keys are left for the hash. Integer keys 1, 2, 3, 5 give totals 1, 2, 3 for sizes 1, 2, 4;
// size 8 is not tried because 4 < 4 fails. The result is n = 4 with key 5 in the hash.
static int computesizes(int nums[], int ntotal, int* narray) {
  int a = 0, na = 0, n = 0;
  for (int i = 0, twotoi = 1; i <= MAXBITS && twotoi / 2 < *narray; i++, twotoi *= 2) {
    if (nums[i] > 0) {
      a += nums[i];
      if (a > twotoi / 2) {
        n = twotoi;
        na = a;
      }
    }
  }
  *narray = n;
  return ntotal - na;
}

static void resize(lua_State* L, Table* t, int nasize, int nhsize);

// The key about to be inserted is counted too, though it is not stored yet, so that the new sizes
// have room for it when newkey retries through tab_set.
static void rehash(lua_State* L, Table* t, const TValue* extra) {
  int nums[MAXBITS + 2];
  int nasize, nhsize;
  numuse(t, &nasize, &nhsize, nums);
  int k = arrayindex(extra);
  if (k > 0) {
    nums[ceillog2(uint32_t(k))]++;
    nasize++;
  }
  nhsize++;
  int hashkeys = computesizes(nums, nhsize, &nasize);
  resize(L, t, nasize, hashkeys);
}

static void resize(lua_State* L, Table* t, int nasize, int nhsize) {
  int oldasize = t->sizearray;
  int oldhsize = t->lsizenode;
  Node* nold = t->node;
  int oldnsize = sizenode(t);
  if (nasize > oldasize) setarrayvector(L, t, nasize);
  // The new nodes must be in place before the array shrinks, because the cut-off array values move
  // into them. The old nodes stay reachable through nold until they are reinserted.
  setnodevector(L, t, nhsize);
  if (nasize < oldasize) {
    // Lowering sizearray first makes tab_setnum send keys above nasize to the hash instead of back
    // to the cells being dropped.
    t->sizearray = nasize;
    for (int i = nasize; i < oldasize; i++)
      if (!ttisnil(&t->array[i])) setobj(tab_setnum(L, t, i + 1), &t->array[i]);
    t->array = static_cast<TValue*>(mem_realloc(L, t->array, sizeof(TValue) * size_t(oldasize), sizeof(TValue) * size_t(nasize)));
  }
  for (int i = oldnsize - 1; i >= 0; i--) {
    Node* old = nold + i;
    if (!ttisnil(&old->val)) setobj(tab_set(L, t, &old->key), &old->val);
  }
  if (nold != &g_dummynode) mem_free(L, nold, sizeof(Node) * size_t(1 << oldhsize));
}

static Node* getfreepos(Table* t) {
  while (t->firstfree > t->node) {
    t->firstfree--;
    // The test is on the key, not the value. A removed entry keeps its key and may still link a
    // chain, so its node is not handed out before a rehash. firstfree moves only downwards.
    if (ttisnil(&t->firstfree->key)) return t->firstfree;
  }
  return nullptr;
}

static bool keyequal(const TValue* k, const TValue* key) {
  if (k->tt != key->tt) return false;
  switch (k->tt) {
    case LUA_TNUMBER: return nvalue(k) == nvalue(key);
    case LUA_TFLOAT: return fvalue(k) == fvalue(key);
    case LUA_TBOOLEAN: return k->value.b == key->value.b;
    case LUA_TNIL: return true;
    default: return k->value.p == key->value.p;
  }
}

// Adds a key known to be absent and returns its value slot, still nil, for the caller to fill. The
// pointer holds only until the next insertion, which may rehash and free the nodes. A main
// position whose value is nil is reused in place with its next link kept, so a chain running
// through it stays whole.
static TValue* newkey(lua_State* L, Table* t, const TValue* key) {
  Node* mp = mainposition(t, key);
  if (!ttisnil(&mp->val) || mp == &g_dummynode) {
    Node* n = getfreepos(t);
    if (!n) {
      rehash(L, t, key);
      return tab_set(L, t, key);
    }
    Node* othern = mainposition(t, &mp->key);
    if (othern != mp) {
      // the colliding node is out of its main position: move it to the free slot
      while (othern->next != mp) othern = othern->next;
      othern->next = n;
      *n = *mp;
      mp->next = nullptr;
      setnilvalue(&mp->val);
    } else {
      // The occupant is in its own main position, so the new key goes into the free node, linked
      // right after it.
      n->next = mp->next;
      mp->next = n;
      mp = n;
    }
  }
  setobj(&mp->key, key);
  setnilvalue(&mp->val);
  return &mp->val;
}

const TValue* tab_getnum_hash(Table* t, int32_t key) {
  Node* n = hashmod(t, uint32_t(key) + 1u);
  do {
    if (n->key.tt == LUA_TNUMBER && nvalue(&n->key) == key) return &n->val;
    n = n->next;
  } while (n);
  // A removed key still found in its node returns that node's nil slot, not this address, so it
  // can be refilled without an insertion.
  return &g_nilobject;
}

const TValue* tab_get(Table* t, const TValue* key) {
  switch (key->tt) {
    case LUA_TSTRING: return tab_getstr(t, tsvalue(key));
    case LUA_TNUMBER: return tab_getnum(t, nvalue(key));
    case LUA_TNIL: return &g_nilobject;
    case LUA_TFLOAT: {
      float f = fvalue(key);
      if (f != f) return &g_nilobject;
      // -0.0 equals 0.0 but has other bits and would hash elsewhere, so it is looked up as 0.0.
      // tab_set makes the same change when storing.
      if (f == 0.0f && std::signbit(f)) {
        TValue k;
        setfvalue(&k, 0.0f);
        return tab_get(t, &k);
      }
      break;
    }
    default: break;
  }
  Node* n = mainposition(t, key);
  do {
    if (keyequal(&n->key, key)) return &n->val;
    n = n->next;
  } while (n);
  return &g_nilobject;
}

TValue* tab_set(lua_State* L, Table* t, const TValue* key) {
  const TValue* p = tab_get(t, key);
  // The caller will write through the returned slot, possibly a metamethod name, so the record of
  // absent metamethods is dropped.
  t->flags = 0;
  if (p != &g_nilobject) return const_cast<TValue*>(p);
  if (ttisnil(key)) dbg_runerror(L, "table index is nil");
  if (ttisfloat(key)) {
    float f = fvalue(key);
    if (f != f) dbg_runerror(L, "table index is NaN");
    if (f == 0.0f && std::signbit(f)) {
      TValue k;
      setfvalue(&k, 0.0f);
      return newkey(L, t, &k);
    }
  }
  return newkey(L, t, key);
}

// Unlike tab_set and tab_setstr this leaves flags alone itself: metamethod names are strings, so
// an integer key cannot change them.
TValue* tab_setnum(lua_State* L, Table* t, int32_t key) {
  const TValue* p = tab_getnum(t, key);
  if (p != &g_nilobject) return const_cast<TValue*>(p);
  TValue k;
  setnvalue(&k, key);
  return newkey(L, t, &k);
}

TValue* tab_setstr(lua_State* L, Table* t, TString* key) {
  const TValue* p = tab_getstr(t, key);
  t->flags = 0;
  if (p != &g_nilobject) return const_cast<TValue*>(p);
  TValue k;
  setsvalue(&k, key);
  return newkey(L, t, &k);
}

// Position of a key in the traversal order: 0 for nil, array index, then nodes.
static int findindex(lua_State* L, Table* t, const TValue* key) {
  // The position before the first one, so that the increment in tab_next starts the walk at 0.
  if (ttisnil(key)) return -1;
  int i = arrayindex(key);
  if (i > 0 && i <= t->sizearray) return i - 1;
  const TValue* v = tab_get(t, key);
  if (v == &g_nilobject) {
    // the key may be a weak-cleared one, still in its node under the dead tag
    if (iscollectable(key)) {
      for (int j = 0; j < sizenode(t); j++) {
        Node* n = &t->node[j];
        if (n->key.tt == TDEADKEY && n->key.value.gc == key->value.gc) return j + t->sizearray;
      }
    }
    dbg_runerror(L, "invalid key for `next'");
  }
  // Array keys have returned above, so v is the val member of a node and stepping back by its
  // offset gives that node. With 4 array cells, node 2 is position 6.
  const Node* n = reinterpret_cast<const Node*>(reinterpret_cast<const char*>(v) - offsetof(Node, val));
  return int(n - t->node) + t->sizearray;
}

bool tab_next(lua_State* L, Table* t, TValue* key) {
  int i = findindex(L, t, key);
  for (i++; i < t->sizearray; i++) {
    if (!ttisnil(&t->array[i])) {
      setnvalue(key, i + 1);
      setobj(key + 1, &t->array[i]);
      return true;
    }
  }
  // Positions past the array become node numbers. Entries set to nil are skipped but keep their
  // keys, so clearing a field during a traversal does not lose the place.
  for (i -= t->sizearray; i < sizenode(t); i++) {
    if (!ttisnil(&t->node[i].val)) {
      setobj(key, &t->node[i].key);
      setobj(key + 1, &t->node[i].val);
      return true;
    }
  }
  return false;
}

// Counts up to the first nil, one lookup per element: the values 1, 2, nil, 4 give 2.
int tab_getn(Table* t) {
  int n = 0;
  while (!ttisnil(tab_getnum(t, n + 1))) n++;
  return n;
}

}  // namespace Zint::Lua
