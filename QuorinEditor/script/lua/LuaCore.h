// Internal object model of the script engine: value cells, collected objects, threads and the shared state.
#pragma once

#include "script/lua/LuaApi.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Zint::Lua {

using Instruction = uint32_t;

// Internal type codes beyond the public ones.
constexpr int TPROTO = 10;
constexpr int TUPVAL = 11;
constexpr int TDEADKEY = 12; // a weak-cleared table key: compared by address only

struct GCObject;
struct TString;
struct Table;
struct Closure;
struct Udata;
struct Proto;
struct UpVal;

union Value {
  GCObject* gc;
  void* p;
  int32_t n;
  float f;
  int b;
  uint64_t bits;
};

struct TValue {
  Value value;
  int tt;
};

// Collected object header.
struct GCObject {
  GCObject* next;
  uint8_t tt;
  uint8_t marked;
};

constexpr uint8_t MARK_BIT = 1;
constexpr uint8_t FIXED_BIT = 2;      // never collected (reserved words, metamethod names)
constexpr uint8_t FINALIZED_BIT = 4;  // userdata whose __gc has been scheduled or run
constexpr uint8_t WEAKKEY_BIT = 8;    // table marks during a collection
constexpr uint8_t WEAKVALUE_BIT = 16;

struct TString : GCObject {
  uint8_t reserved;  // reserved-word index + 1, or 0
  uint32_t hash;
  size_t len;
  const char* data() const { return reinterpret_cast<const char*>(this + 1); }
  char* data() { return reinterpret_cast<char*>(this + 1); }
};

struct Udata : GCObject {
  Table* metatable;
  size_t len;
  void* data();
};
constexpr size_t UDATA_HEADER = (sizeof(Udata) + 15) & ~size_t(15);
inline void* Udata::data() { return reinterpret_cast<char*>(this) + UDATA_HEADER; }

struct Node {
  TValue val;
  TValue key;
  Node* next;
};

struct Table : GCObject {
  uint8_t flags;       // bit set: metamethod known absent (cache, cleared on writes)
  uint8_t lsizenode;   // log2 of node count
  Table* metatable;
  TValue* array;
  Node* node;
  Node* firstfree;     // free positions are below this
  GCObject* gclist;
  int sizearray;
};

struct LocVar {
  TString* varname;
  int startpc;
  int endpc;
};

struct Proto : GCObject {
  std::vector<TValue> k;
  std::vector<Instruction> code;
  std::vector<Proto*> p;
  std::vector<int> lineinfo;
  std::vector<LocVar> locvars;
  std::vector<TString*> upvalues;
  TString* source = nullptr;
  int linedefined = 0;
  uint8_t nups = 0;
  uint8_t numparams = 0;
  uint8_t is_vararg = 0;
  uint8_t maxstacksize = 0;
  size_t accounted = 0;  // bytes of the vectors counted in the state's total
};

struct UpVal : GCObject {
  TValue* v;      // points to the stack slot while open, to `value` once closed
  TValue value;
};

struct ClosureHeader : GCObject {
  uint8_t isC;
  uint8_t nupvalues;
  GCObject* gclist;
  Table* env;
};

struct CClosure : ClosureHeader {
  lua_CFunction f;
  TValue upvalue[1];
};

struct LClosure : ClosureHeader {
  Proto* p;
  UpVal* upvals[1];
};

struct Closure {
  union {
    ClosureHeader h;
    CClosure c;
    LClosure l;
  };
};

// Call record.
struct CallInfo {
  TValue* base;            // first argument / register 0
  TValue* top;             // top for this function
  TValue* func;            // the function slot
  const Instruction* savedpc;
  int nresults;            // wanted results (-1 = all)
  int state;
  int tailcalls;
  int hookpc;              // last instruction the line hook saw in this frame, -1 = none
};

constexpr int CI_C = 1;
constexpr int CI_LUA = 2;
constexpr int CI_YIELD = 4;
constexpr int CI_TAIL = 8;

// Metamethod events, in the order of the absence cache bits.
enum TMS {
  TM_INDEX, TM_NEWINDEX, TM_GC, TM_MODE, TM_EQ,  // cached events
  TM_ADD, TM_SUB, TM_MUL, TM_DIV, TM_POW, TM_UNM, TM_LT, TM_LE, TM_CONCAT, TM_CALL,
  TM_N
};

struct GlobalState;

}  // namespace Zint::Lua

// A thread (the main one or a coroutine).
struct lua_State : Zint::Lua::GCObject {
  Zint::Lua::TValue* top;
  Zint::Lua::TValue* base;
  Zint::Lua::GlobalState* g;
  Zint::Lua::CallInfo* ci;
  Zint::Lua::TValue* stack_last;   // last usable slot (EXTRA_STACK beyond it)
  Zint::Lua::TValue* stack;
  Zint::Lua::CallInfo* end_ci;
  Zint::Lua::CallInfo* base_ci;
  int stacksize;
  int size_ci;
  int nCcalls;          // nested host/metamethod calls in this thread
  int baseCcalls;       // nCcalls when the current resume started
  int errfunc;          // stack offset of the error handler, 0 = none
  Zint::Lua::TValue gt; // table of globals
  Zint::Lua::UpVal* openupval;
  Zint::Lua::GCObject* gclist;
  lua_Hook hook;
  int hookmask;         // LUA_MASK* bits in force
  int basehookcount;
  int hookcount;        // instructions left before the next count event
  bool allowhook;       // false while a hook runs
};

namespace Zint::Lua {

struct StringTable {
  GCObject** hash = nullptr;
  uint32_t nuse = 0;
  int size = 0;
};

// The state's own block lists. Blocks of up to SMALLMAX bytes come from slabs the state keeps, in classes of
// 16 bytes; blocks up to LARGEMAX in power-of-two classes from the system heap. A collection frees many
// blocks and the next cycle asks for as many again: the lists hand the same memory back, where the system
// heap would give its top pages back and fault them in again. Large blocks that no cycle took again go back
// to the system at the next collection; slabs stay until the state closes.
struct BlockPool {
  static constexpr size_t GRAIN = 16;
  static constexpr size_t SMALLMAX = 512;
  static constexpr size_t NSMALL = SMALLMAX / GRAIN;
  static constexpr int LARGEMIN_LOG = 10;  // 1 KB
  static constexpr int LARGEMAX_LOG = 18;  // 256 KB
  static constexpr size_t LARGEMAX = size_t(1) << LARGEMAX_LOG;
  static constexpr size_t NLARGE = LARGEMAX_LOG - LARGEMIN_LOG + 1;
  static constexpr size_t SLABSIZE = 64 * 1024;
  static constexpr size_t NCLASS = NSMALL + NLARGE;
  void* freelist[NSMALL] = {};
  void* fresh[NLARGE] = {};  // large blocks freed since the last collection
  void* stale[NLARGE] = {};  // freed before it: released at the next collection
  std::vector<void*> slabs;
  char* cur = nullptr;  // unused part of the newest slab
  size_t left = 0;
  // Class of a block of size 1..LARGEMAX bytes; NCLASS for bigger ones, which go to the system heap.
  static size_t classof(size_t size) {
    if (size == 0) return NCLASS;
    if (size <= SMALLMAX) return (size - 1) / GRAIN;
    if (size > LARGEMAX) return NCLASS;
    int lg = 64 - __builtin_clzll(size - 1);
    return NSMALL + size_t(lg - LARGEMIN_LOG);
  }
  static size_t classbytes(size_t c) { return c < NSMALL ? (c + 1) * GRAIN : size_t(1) << (c - NSMALL + LARGEMIN_LOG); }
  void* alloc(size_t c);  // null when the system has no memory
  void release(void* block, size_t c);
  void age();             // at the end of a collection
  BlockPool() = default;
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;
  ~BlockPool();
};

struct GlobalState {
  BlockPool pool;
  StringTable strt;
  GCObject* rootgc = nullptr;
  GCObject* rootudata = nullptr;  // full userdata, swept separately (finalisers)
  GCObject* tmudata = nullptr;    // userdata waiting for __gc
  std::vector<char> buff;         // shared text buffer
  size_t GCthreshold = 0;
  size_t nblocks = 0;
  size_t memlimit = 0;            // bytes the state may hold, 0 = no limit
  lua_CFunction panic = nullptr;
  TValue registry;
  TValue nilobject;
  lua_State* mainthread = nullptr;
  TString* tmname[TM_N] = {};
  Table* mt[LUA_NUMTAGS] = {};    // metatables of basic types (unused by scripts)
  int cdepth = 0;                 // nested resumes, for the host stack guard
  bool inGC = false;
};

// ---- value helpers ----
inline bool iscollectable(const TValue* o) { return o->tt >= LUA_TSTRING; }
inline bool ttisnil(const TValue* o) { return o->tt == LUA_TNIL; }
inline bool ttisnumber(const TValue* o) { return o->tt == LUA_TNUMBER; }
inline bool ttisfloat(const TValue* o) { return o->tt == LUA_TFLOAT; }
inline bool ttisstring(const TValue* o) { return o->tt == LUA_TSTRING; }
inline bool ttistable(const TValue* o) { return o->tt == LUA_TTABLE; }
inline bool ttisfunction(const TValue* o) { return o->tt == LUA_TFUNCTION; }
inline bool ttisboolean(const TValue* o) { return o->tt == LUA_TBOOLEAN; }
inline bool ttisuserdata(const TValue* o) { return o->tt == LUA_TUSERDATA; }
inline bool ttisthread(const TValue* o) { return o->tt == LUA_TTHREAD; }
inline bool ttislightuserdata(const TValue* o) { return o->tt == LUA_TLIGHTUSERDATA; }

inline int32_t nvalue(const TValue* o) { return o->value.n; }
inline float fvalue(const TValue* o) { return o->value.f; }
inline TString* tsvalue(const TValue* o) { return static_cast<TString*>(o->value.gc); }
inline Table* hvalue(const TValue* o) { return static_cast<Table*>(o->value.gc); }
inline Closure* clvalue(const TValue* o) { return reinterpret_cast<Closure*>(o->value.gc); }
inline Udata* uvalue(const TValue* o) { return static_cast<Udata*>(o->value.gc); }
inline lua_State* thvalue(const TValue* o) { return static_cast<lua_State*>(o->value.gc); }
inline bool bvalue(const TValue* o) { return o->value.b != 0; }
inline const char* svalue(const TValue* o) { return tsvalue(o)->data(); }

inline bool l_isfalse(const TValue* o) { return o->tt == LUA_TNIL || (o->tt == LUA_TBOOLEAN && o->value.b == 0); }

inline void setnilvalue(TValue* o) { o->tt = LUA_TNIL; }
// Values are stored and copied as the whole 8-byte value and the tag, never as one 16-byte cell: a copy then
// reads back the very stores that wrote its source (a wider load over two narrower stores has to wait).
inline Value intvalue(int32_t n) {
  Value v;
  v.bits = 0;
  v.n = n;
  return v;
}
inline void setnvalue(TValue* o, int32_t n) { o->value = intvalue(n); o->tt = LUA_TNUMBER; }
inline void setfvalue(TValue* o, float f) {
  Value v;
  v.bits = 0;
  v.f = f;
  o->value = v;
  o->tt = LUA_TFLOAT;
}
inline void setbvalue(TValue* o, bool b) { o->value = intvalue(b ? 1 : 0); o->tt = LUA_TBOOLEAN; }
inline void setpvalue(TValue* o, void* p) { o->value.p = p; o->tt = LUA_TLIGHTUSERDATA; }
inline void setsvalue(TValue* o, TString* s) { o->value.gc = s; o->tt = LUA_TSTRING; }
inline void sethvalue(TValue* o, Table* t) { o->value.gc = t; o->tt = LUA_TTABLE; }
inline void setclvalue(TValue* o, Closure* c) { o->value.gc = &c->h; o->tt = LUA_TFUNCTION; }
inline void setuvalue(TValue* o, Udata* u) { o->value.gc = u; o->tt = LUA_TUSERDATA; }
inline void setthvalue(TValue* o, lua_State* th) { o->value.gc = th; o->tt = LUA_TTHREAD; }
inline void setobj(TValue* d, const TValue* s) {
  d->value = s->value;
  d->tt = s->tt;
}

inline Closure* toclosure(GCObject* o) { return reinterpret_cast<Closure*>(o); }

// ---- sizes and limits ----
constexpr int MAXSTACK = 250;            // registers per function; RK operands at or above address constants
constexpr int LUAI_MAXCALLS = 4096;
constexpr int LUA_MAXCCALLS = 200;
constexpr int MAXTAGLOOP = 100;
constexpr int BASIC_STACK_SIZE = 40;
constexpr int EXTRA_STACK = 5;
constexpr int BASIC_CI_SIZE = 8;
constexpr int LUA_IDSIZE = 60;
constexpr int MAXARRAYKEY = 1 << 24;

// ---- memory (LuaMemory.cpp) ----
void* mem_realloc(lua_State* L, void* block, size_t oldsize, size_t size);
inline void* mem_alloc(lua_State* L, size_t size) { return mem_realloc(L, nullptr, 0, size); }
inline void mem_free(lua_State* L, void* block, size_t size) { mem_realloc(L, block, size, 0); }
template <class T> T* mem_newvector(lua_State* L, int n) { return static_cast<T*>(mem_alloc(L, sizeof(T) * size_t(n))); }
[[noreturn]] void mem_error(lua_State* L);
void link_object(lua_State* L, GCObject* o, int tt);
size_t proto_bytes(const Proto* p);

// ---- strings (LuaString.cpp) ----
TString* str_new(lua_State* L, const char* s, size_t len);
inline TString* str_new(lua_State* L, const char* s) { return str_new(L, s, std::strlen(s)); }
// A string to fill in place: str_prepare gives len bytes (and the final zero) outside the string table;
// str_fix hands back the interned string with those bytes, the block itself or an equal one (the block freed).
// Nothing that can raise an error may come between the two.
TString* str_prepare(lua_State* L, size_t len);
TString* str_fix(lua_State* L, TString* ts);
void str_resize(lua_State* L, int newsize);
void str_free(lua_State* L, TString* s);
Udata* udata_new(lua_State* L, size_t size);

// Text to integer, the whole text base 10 with surrounding white space, saturating.
bool str2int(const char* s, size_t len, int32_t* result);
// Number / float to text; returns length written into buf (at least 32 bytes).
int int2str(int32_t n, char* buf);
int float2str(float f, char* buf);
// In-place conversions used by the machine and the API.
bool tostring_inplace(lua_State* L, TValue* o);
const TValue* tonumber_conv(const TValue* o, TValue* tmp);  // number, or string holding an integer
const char* pushvfstring(lua_State* L, const char* fmt, va_list argp);
const char* pushfstring(lua_State* L, const char* fmt, ...);
void chunkid(char* out, const char* source, size_t bufflen);

// ---- tables (LuaTable.cpp) ----
Table* tab_new(lua_State* L, int narray, int lnhash);
void tab_free(lua_State* L, Table* t);
const TValue* tab_get(Table* t, const TValue* key);
const TValue* tab_getnum_hash(Table* t, int32_t key);
TValue* tab_set(lua_State* L, Table* t, const TValue* key);   // slot for key (created if absent)
TValue* tab_setnum(lua_State* L, Table* t, int32_t key);
TValue* tab_setstr(lua_State* L, Table* t, TString* key);
bool tab_next(lua_State* L, Table* t, TValue* key);            // key replaced by next key, value at key+1
int tab_getn(Table* t);
inline int sizenode(const Table* t) { return 1 << t->lsizenode; }
extern const TValue g_nilobject;
inline const TValue* tab_getnum(Table* t, int32_t key) {
  if (uint32_t(key) - 1u < uint32_t(t->sizearray)) return &t->array[key - 1];
  return tab_getnum_hash(t, key);
}
inline const TValue* tab_getstr(Table* t, TString* key) {
  Node* n = &t->node[key->hash & uint32_t(sizenode(t) - 1)];
  do {
    if (n->key.tt == LUA_TSTRING && n->key.value.gc == key) return &n->val;
    n = n->next;
  } while (n);
  return &g_nilobject;
}

// ---- functions (LuaFunc.cpp) ----
Proto* proto_new(lua_State* L);
void proto_free(lua_State* L, Proto* p);
Closure* cclosure_new(lua_State* L, int nelems, Table* env);
Closure* lclosure_new(lua_State* L, int nelems, Table* env);
void closure_free(lua_State* L, Closure* c);
UpVal* upval_find(lua_State* L, TValue* level);
void upval_close(lua_State* L, TValue* level);
const char* proto_localname(const Proto* f, int local_number, int pc);
size_t cclosure_size(int n);
size_t lclosure_size(int n);

// ---- metamethods ----
const TValue* tm_get(lua_State* L, Table* events, TMS event);      // with absence cache
const TValue* tm_getbyobj(lua_State* L, const TValue* o, TMS event);
Table* metatable_of(lua_State* L, const TValue* o);

// ---- calls and errors (LuaCall.cpp) ----
struct LuaException {
  int status;
};
[[noreturn]] void do_throw(lua_State* L, int status);
void stack_grow(lua_State* L, int n);
inline void checkstack(lua_State* L, int n) {
  if ((char*)L->stack_last - (char*)L->top <= (ptrdiff_t)n * (ptrdiff_t)sizeof(TValue)) stack_grow(L, n);
}
void stack_realloc(lua_State* L, int newsize);
void ci_grow(lua_State* L);
enum PrecallResult { PCRLUA, PCRC, PCRYIELD };
// PCRLUA: a new Lua frame is ready to run. tailcalls >= 0: the frame replaces that many calls (a tail call).
int do_precall(lua_State* L, TValue* func, int nresults, int tailcalls = -1);
void do_poscall(lua_State* L, int wanted, TValue* firstResult);
void do_call(lua_State* L, TValue* func, int nresults);
using Pfunc = void (*)(lua_State* L, void* ud);
int do_pcall(lua_State* L, Pfunc f, void* u, ptrdiff_t oldtop, ptrdiff_t ef);
int do_protected_parser(lua_State* L, lua_Chunkreader reader, void* data, const char* name);
void seterrorobj(lua_State* L, int errcode, TValue* oldtop);
int do_resume(lua_State* L, lua_State* from, int nargs);
constexpr int YIELD_MARK = -1;  // returned by host functions to yield
inline ptrdiff_t savestack(lua_State* L, const TValue* p) { return (char*)p - (char*)L->stack; }
inline TValue* restorestack(lua_State* L, ptrdiff_t n) { return (TValue*)((char*)L->stack + n); }
inline ptrdiff_t saveci(lua_State* L, const CallInfo* p) { return (char*)p - (char*)L->base_ci; }
inline CallInfo* restoreci(lua_State* L, ptrdiff_t n) { return (CallInfo*)((char*)L->base_ci + n); }
inline void incr_top(lua_State* L) { checkstack(L, 1); L->top++; }

// ---- debug information and error raising (LuaDebug.cpp) ----
[[noreturn]] void dbg_runerror(lua_State* L, const char* fmt, ...);
[[noreturn]] void dbg_errormsg(lua_State* L);
[[noreturn]] void dbg_typeerror(lua_State* L, const TValue* o, const char* op);
[[noreturn]] void dbg_concaterror(lua_State* L, TValue* p1, TValue* p2);
[[noreturn]] void dbg_aritherror(lua_State* L, const TValue* p1, const TValue* p2);
[[noreturn]] void dbg_ordererror(lua_State* L, const TValue* p1, const TValue* p2);
int dbg_currentline(CallInfo* ci);
// Hooks: an event for the current call record; the line and count events of the instruction before pc.
void dbg_callhook(lua_State* L, int event, int line);
void dbg_callhook_enter(lua_State* L);  // call event of a script function whose frame is ready
void dbg_rethooks(lua_State* L);        // return event, and one tail return per call it replaced
void dbg_traceexec(lua_State* L, const Instruction* pc);
// Long work inside a host function counted as that many instructions for the count hook (callers charge it
// in small steps as they go).
void dbg_countwork(lua_State* L, int units);
constexpr int HOOK_TRACEMASK = LUA_MASKLINE | LUA_MASKCOUNT;
int dbg_currentpc(CallInfo* ci);
bool dbg_checkcode(const Proto* pt);
void dbg_addinfo(lua_State* L, const char* msg);

// ---- virtual machine (LuaVM.cpp) ----
void vm_execute(lua_State* L, int stopLevel);
// Sets the variant of each operation for the kinds of its operands, in a loaded function and those inside it.
void vm_quicken(Proto* p);
void vm_gettable(lua_State* L, const TValue* t, const TValue* key, TValue* val);
void vm_settable(lua_State* L, const TValue* t, const TValue* key, const TValue* val);
bool vm_equalobj(lua_State* L, const TValue* t1, const TValue* t2);
bool vm_lessthan(lua_State* L, const TValue* l, const TValue* r);
bool vm_rawequal(const TValue* t1, const TValue* t2);
void vm_concat(lua_State* L, int total, int last);
void vm_arith(lua_State* L, TValue* ra, const TValue* rb, const TValue* rc, TMS op);
void vm_callTMres(lua_State* L, const TValue* f, const TValue* p1, const TValue* p2, TValue* res);

// ---- collector (LuaGC.cpp) ----
void gc_collect(lua_State* L);           // full collection
void gc_callallgc(lua_State* L);         // run every pending finaliser (at close)
void gc_freeall(lua_State* L);
inline void gc_check(lua_State* L) {
  GlobalState* g = L->g;
  if (g->nblocks >= g->GCthreshold) gc_collect(L);
}

// ---- compiler (LuaParser.cpp) ----
struct ZIO;
Proto* parse_chunk(lua_State* L, ZIO* z, std::vector<char>& buff);
Proto* undump_chunk(lua_State* L, ZIO* z, std::vector<char>& buff);  // precompiled chunks

// ---- state ----
lua_State* thread_new(lua_State* L);
void thread_free(lua_State* L, lua_State* L1);

inline TValue* gt(lua_State* L) { return &L->gt; }
inline TValue* registry(lua_State* L) { return &L->g->registry; }

// Buffered chunk reader.
struct ZIO {
  size_t n;
  const char* p;
  lua_Chunkreader reader;
  void* data;
  lua_State* L;
  const char* name;
  int fill();
  int getc() { return n-- > 0 ? (unsigned char)*p++ : fill(); }
  int peek();
  size_t read(void* b, size_t count);  // returns bytes missing
};

}  // namespace Zint::Lua
