// The instruction loop, with the integer/float arithmetic, order, concatenation and metamethod rules.
#include "script/lua/LuaCore.h"
#include "script/lua/LuaOpcodes.h"

#include <cmath>
#include <cstring>

namespace Zint::Lua {

// ---- metamethods ----

const TValue* tm_get(lua_State* L, Table* events, TMS event) {
  const TValue* tm = tab_getstr(events, L->g->tmname[event]);
  if (ttisnil(tm)) {
    if (event <= TM_EQ) events->flags |= uint8_t(1u << event);
    return nullptr;
  }
  return tm;
}

static inline const TValue* fasttm(lua_State* L, Table* et, TMS e) {
  if (et == nullptr || (et->flags & (1u << e))) return nullptr;
  return tm_get(L, et, e);
}

// Tables and userdata carry their own metatable; the other types share one per type tag.
Table* metatable_of(lua_State* L, const TValue* o) {
  switch (o->tt) {
    case LUA_TTABLE: return hvalue(o)->metatable;
    case LUA_TUSERDATA: return uvalue(o)->metatable;
    default: return L->g->mt[o->tt];
  }
}

// An absent metamethod comes back as a pointer to a nil value, not as null as from tm_get, so
// callers test it with ttisnil or ttisfunction.
const TValue* tm_getbyobj(lua_State* L, const TValue* o, TMS event) {
  Table* mt = metatable_of(L, o);
  if (!mt) return &g_nilobject;
  const TValue* tm = tab_getstr(mt, L->g->tmname[event]);
  return tm;
}

void vm_callTMres(lua_State* L, const TValue* f, const TValue* p1, const TValue* p2, TValue* res) {
  // The call may move the stack, so the place for the result is kept as an offset and turned back
  // into a pointer afterwards.
  ptrdiff_t result = savestack(L, res);
  // The function and its arguments are copied before checkstack, because the pointers passed in
  // may point into the stack that it can move.
  setobj(L->top, f);
  setobj(L->top + 1, p1);
  setobj(L->top + 2, p2);
  checkstack(L, 3);
  L->top += 3;
  do_call(L, L->top - 3, 1);
  res = restorestack(L, result);
  L->top--;
  setobj(res, L->top);
}

// The form for __newindex: three arguments and no result.
static void callTM(lua_State* L, const TValue* f, const TValue* p1, const TValue* p2, const TValue* p3) {
  setobj(L->top, f);
  setobj(L->top + 1, p1);
  setobj(L->top + 2, p2);
  setobj(L->top + 3, p3);
  checkstack(L, 4);
  L->top += 4;
  do_call(L, L->top - 4, 0);
}

// ---- indexing ----

void vm_gettable(lua_State* L, const TValue* t, const TValue* key, TValue* val) {
  TValue tcopy;
  // Each pass follows one __index link. A handler that is not a function becomes the object to
  // index next, and the MAXTAGLOOP limit turns a cycle of such links into an error.
  for (int loop = 0; loop < MAXTAGLOOP; loop++) {
    const TValue* tm;
    if (ttistable(t)) {
      Table* h = hvalue(t);
      const TValue* res = tab_get(h, key);
      // A nil result is final only if the metatable has no __index. The test order matters: tm is
      // set just when the value is nil, and is read below only in that case.
      if (!ttisnil(res) || (tm = fasttm(L, h->metatable, TM_INDEX)) == nullptr) {
        setobj(val, res);
        return;
      }
    } else {
      tm = tm_getbyobj(L, t, TM_INDEX);
      if (ttisnil(tm)) dbg_typeerror(L, t, "index");
    }
    if (ttisfunction(tm)) {
      vm_callTMres(L, tm, t, key, val);
      return;
    }
    setobj(&tcopy, tm);
    t = &tcopy;
  }
  dbg_runerror(L, "loop in gettable");
}

void vm_settable(lua_State* L, const TValue* t, const TValue* key, const TValue* val) {
  TValue tcopy;
  TValue vcopy;
  // The value is held in a local, so the final store does not depend on val's memory after tab_set
  // has changed the table.
  setobj(&vcopy, val);
  for (int loop = 0; loop < MAXTAGLOOP; loop++) {
    const TValue* tm;
    if (ttistable(t)) {
      Table* h = hvalue(t);
      TValue* oldval = const_cast<TValue*>(tab_get(h, key));
      if (!ttisnil(oldval) || (tm = fasttm(L, h->metatable, TM_NEWINDEX)) == nullptr) {
        // A slot that exists but holds nil is reused; only a missing one is created. Writing
        // through oldval without this test would change the shared nil.
        if (oldval == &g_nilobject) oldval = tab_set(L, h, key);
        h->flags = 0;
        setobj(oldval, &vcopy);
        return;
      }
    } else {
      tm = tm_getbyobj(L, t, TM_NEWINDEX);
      if (ttisnil(tm)) dbg_typeerror(L, t, "index");
    }
    if (ttisfunction(tm)) {
      callTM(L, tm, t, key, &vcopy);
      return;
    }
    setobj(&tcopy, tm);
    t = &tcopy;
  }
  dbg_runerror(L, "loop in settable");
}

// ---- equality and order ----

bool vm_rawequal(const TValue* t1, const TValue* t2) {
  // The tags must match first, so the integer 1 and the float 1.0 are unequal.
  if (t1->tt != t2->tt) return false;
  switch (t1->tt) {
    case LUA_TNIL: return true;
    case LUA_TNUMBER: return nvalue(t1) == nvalue(t2);
    case LUA_TFLOAT: return fvalue(t1) == fvalue(t2);
    case LUA_TBOOLEAN: return t1->value.b == t2->value.b;
    // Compares addresses. For strings this relies on equal strings being one object.
    default: return t1->value.p == t2->value.p;
  }
}

// __eq applies only if both metatables give the same handler. Two different metatables holding the
// same function qualify; two different functions count as no handler.
static const TValue* get_compTM(lua_State* L, Table* mt1, Table* mt2, TMS event) {
  const TValue* tm1 = fasttm(L, mt1, event);
  if (tm1 == nullptr) return nullptr;
  if (mt1 == mt2) return tm1;
  const TValue* tm2 = fasttm(L, mt2, event);
  if (tm2 == nullptr) return nullptr;
  if (vm_rawequal(tm1, tm2)) return tm1;
  return nullptr;
}

bool vm_equalobj(lua_State* L, const TValue* t1, const TValue* t2) {
  if (t1->tt != t2->tt) return false;
  const TValue* tm;
  switch (t1->tt) {
    case LUA_TNIL: return true;
    case LUA_TNUMBER: return nvalue(t1) == nvalue(t2);
    case LUA_TFLOAT: return fvalue(t1) == fvalue(t2);
    case LUA_TBOOLEAN: return t1->value.b == t2->value.b;
    case LUA_TUSERDATA:
      // An object equals itself without __eq being asked.
      if (uvalue(t1) == uvalue(t2)) return true;
      tm = get_compTM(L, uvalue(t1)->metatable, uvalue(t2)->metatable, TM_EQ);
      break;
    case LUA_TTABLE:
      if (hvalue(t1) == hvalue(t2)) return true;
      tm = get_compTM(L, hvalue(t1)->metatable, hvalue(t2)->metatable, TM_EQ);
      break;
    default: return t1->value.p == t2->value.p;
  }
  if (tm == nullptr) return false;
  // The result goes to the free slot at L->top. vm_callTMres brings top back to where it was, so
  // the next line reads the result from just above the live stack.
  vm_callTMres(L, tm, t1, t2, L->top);
  return !l_isfalse(L->top);
}

// strcoll stops at a zero byte, so the strings are compared piece by piece. For a, zero, b against
// a plain a, the first pieces are equal and the right string ends there (1 == lr) while the left
// goes on (ll is 3), so the result is 1.
static int l_strcmp(const TString* ls, const TString* rs) {
  const char* l = ls->data();
  size_t ll = ls->len;
  const char* r = rs->data();
  size_t lr = rs->len;
  for (;;) {
    int temp = std::strcoll(l, r);
    if (temp != 0) return temp;
    size_t len = std::strlen(l);  // both pieces are equal up to a zero byte
    if (len == lr) return len == ll ? 0 : 1;
    if (len == ll) return -1;
    len++;
    l += len;
    ll -= len;
    r += len;
    lr -= len;
  }
}

// Three outcomes: -1 for no common handler, otherwise 0 or 1 for the handler's answer. Both
// operands must give the same handler.
static int call_orderTM(lua_State* L, const TValue* p1, const TValue* p2, TMS event) {
  const TValue* tm1 = tm_getbyobj(L, p1, event);
  if (ttisnil(tm1)) return -1;
  const TValue* tm2 = tm_getbyobj(L, p2, event);
  if (!vm_rawequal(tm1, tm2)) return -1;
  vm_callTMres(L, tm1, p1, p2, L->top);
  return !l_isfalse(L->top);
}

bool vm_lessthan(lua_State* L, const TValue* l, const TValue* r) {
  // Integer and float are different tags, so 1 < 1.5 ends up here as well and is not converted.
  if (l->tt != r->tt) dbg_ordererror(L, l, r);
  switch (l->tt) {
    case LUA_TNUMBER: return nvalue(l) < nvalue(r);
    case LUA_TFLOAT: return fvalue(l) < fvalue(r);
    case LUA_TSTRING: return l_strcmp(tsvalue(l), tsvalue(r)) < 0;
    default: {
      int res = call_orderTM(L, l, r, TM_LT);
      if (res == -1) dbg_ordererror(L, l, r);
      return res != 0;
    }
  }
}

static bool lessequal(lua_State* L, const TValue* l, const TValue* r) {
  if (l->tt != r->tt) dbg_ordererror(L, l, r);
  switch (l->tt) {
    case LUA_TNUMBER: return nvalue(l) <= nvalue(r);
    case LUA_TFLOAT: return fvalue(l) <= fvalue(r);
    case LUA_TSTRING: return l_strcmp(tsvalue(l), tsvalue(r)) <= 0;
    default: {
      int res = call_orderTM(L, l, r, TM_LE);
      if (res != -1) return res != 0;
      // Without __le, a <= b is answered as not (b < a), hence the swapped operands and the
      // inverted result. The error below still gets the operands in their written order.
      res = call_orderTM(L, r, l, TM_LT);
      if (res == -1) dbg_ordererror(L, l, r);
      return res == 0;
    }
  }
}

// ---- arithmetic ----

static float float_of(const TValue* o) { return ttisfloat(o) ? fvalue(o) : float(nvalue(o)); }

static float float_arith(float a, float b, TMS op) {
  switch (op) {
    case TM_ADD: return a + b;
    case TM_SUB: return a - b;
    case TM_MUL: return a * b;
    case TM_DIV: return a / b;
    // The power is computed in double and then narrowed to float.
    default: return float(std::pow(double(a), double(b)));
  }
}

static bool call_binTM(lua_State* L, const TValue* p1, const TValue* p2, TValue* res, TMS event) {
  const TValue* tm = tm_getbyobj(L, p1, event);
  // The left operand's handler has precedence; the right one is asked only if the left has none.
  if (ttisnil(tm)) tm = tm_getbyobj(L, p2, event);
  if (!ttisfunction(tm)) return false;
  vm_callTMres(L, tm, p1, p2, res);
  return true;
}

void vm_arith(lua_State* L, TValue* ra, const TValue* rb, const TValue* rc, TMS op) {
  bool bnum = ttisnumber(rb) || ttisfloat(rb);
  bool cnum = ttisnumber(rc) || ttisfloat(rc);
  // One float is enough to make the operation a float one: 1 + 0.5 is computed as 1.0 + 0.5. Two
  // integers go on to the integer code below.
  if (bnum && cnum && (ttisfloat(rb) || ttisfloat(rc))) {
    setfvalue(ra, float_arith(float_of(rb), float_of(rc), op));
    return;
  }
  TValue tb, tc;
  const TValue* b = tonumber_conv(rb, &tb);
  const TValue* c = b ? tonumber_conv(rc, &tc) : nullptr;
  if (b && c) {
    // Unsigned arithmetic gives defined wrapping: 2147483647 + 1 becomes -2147483648. The signed
    // operation would be undefined behavior.
    uint32_t x = uint32_t(nvalue(b)), y = uint32_t(nvalue(c));
    switch (op) {
      case TM_ADD: setnvalue(ra, int32_t(x + y)); return;
      case TM_SUB: setnvalue(ra, int32_t(x - y)); return;
      case TM_MUL: setnvalue(ra, int32_t(x * y)); return;
      case TM_DIV: {
        int32_t d = nvalue(c), n = nvalue(b);
        // Only integers get this error; float operands returned earlier, with the result of the
        // float division.
        if (d == 0) dbg_runerror(L, "attempt to divide by zero");
        // Dividing the smallest integer by -1 overflows, so -1 is done as a wrapping negation,
        // which leaves that value unchanged. Other quotients truncate toward zero: -7 / 2 is -3.
        setnvalue(ra, d == -1 ? int32_t(0u - uint32_t(n)) : n / d);
        return;
      }
      case TM_POW: {
        // Integer powers are left to a global function stored under the __pow name, looked up
        // without metamethods. Float operands have already been handled by float_arith.
        const TValue* f = tab_getstr(hvalue(gt(L)), L->g->tmname[TM_POW]);
        if (!ttisfunction(f)) dbg_runerror(L, "`__pow' (`^' operator) is not a function");
        TValue bb = *b, cc = *c;
        vm_callTMres(L, f, &bb, &cc, ra);
        return;
      }
      default: return;
    }
  }
  TValue bcopy = *rb, ccopy = *rc;
  if (!call_binTM(L, &bcopy, &ccopy, ra, op)) dbg_aritherror(L, rb, rc);
}

static void vm_unm(lua_State* L, TValue* ra, const TValue* rb) {
  TValue tb;
  const TValue* b = tonumber_conv(rb, &tb);
  if (b) {
    // Negates in unsigned arithmetic, so the smallest integer maps to itself instead of
    // overflowing.
    setnvalue(ra, int32_t(0u - uint32_t(nvalue(b))));
    return;
  }
  TValue bcopy = *rb;
  const TValue* tm = tm_getbyobj(L, &bcopy, TM_UNM);
  if (!ttisfunction(tm)) dbg_aritherror(L, rb, rb);
  vm_callTMres(L, tm, &bcopy, &g_nilobject, ra);
}

// ---- concatenation ----

void vm_concat(lua_State* L, int total, int last) {
  do {
    // Taken from L->base on each pass, because a metamethod called in the previous one may have
    // moved the stack.
    TValue* top = L->base + last + 1;
    int n = 2;
    if (!(ttisstring(top - 2) || ttisnumber(top - 2) || ttisfloat(top - 2)) ||
        !(ttisstring(top - 1) || ttisnumber(top - 1) || ttisfloat(top - 1))) {
      if (!call_binTM(L, top - 2, top - 1, top - 2, TM_CONCAT)) dbg_concaterror(L, top - 2, top - 1);
    } else {
      // Integers go in as their text without a string of their own; floats become strings first.
      char digits[32];
      auto piecelen = [&](const TValue* o) {
        return ttisstring(o) ? tsvalue(o)->len : size_t(int2str(nvalue(o), digits));
      };
      auto takes = [&](TValue* o) {
        if (ttisfloat(o)) tostring_inplace(L, o);
        return ttisstring(o) || ttisnumber(o);
      };
      takes(top - 2);
      takes(top - 1);
      // An empty right operand needs no new string: the left one, made a string if it is a number,
      // is the result of this pass.
      if (piecelen(top - 1) > 0) {
        uint64_t tl = uint64_t(piecelen(top - 1)) + piecelen(top - 2);
        // Gathers as many operands to the left as are strings or numbers, so that a long chain is
        // copied once and not once per pair. It stops at the first other value, which the next
        // pass gives to a metamethod.
        while (n < total && takes(top - n - 1)) {
          tl += piecelen(top - n - 1);
          n++;
        }
        // The sum is kept in 64 bits, so it cannot wrap before this test.
        if (tl > uint64_t(4294967293u)) dbg_runerror(L, "string size overflow");
        // a long result is written into its own block; a short one, likely there already, in the buffer
        constexpr uint64_t kInPlace = 40;
        TString* fresh = nullptr;
        char* out;
        if (tl > kInPlace) {
          fresh = str_prepare(L, size_t(tl));
          out = fresh->data();
        } else {
          std::vector<char>& buff = L->g->buff;
          // One byte more than the longest text built here, for the zero byte that int2str writes
          // after its digits.
          if (buff.size() < kInPlace + 1) buff.resize(kInPlace + 1);
          out = buff.data();
        }
        // int2str ends its text with a zero byte: the result has room for it, its own zero ending it
        size_t pos = 0;
        for (int i = n; i > 0; i--) {
          const TValue* o = top - i;
          if (ttisstring(o)) {
            size_t l = tsvalue(o)->len;
            std::memcpy(out + pos, svalue(o), l);
            pos += l;
          } else {
            pos += size_t(int2str(nvalue(o), out + pos));
          }
        }
        // The result takes the place of the leftmost operand joined, where the next pass expects
        // its right operand.
        setsvalue(top - n, fresh ? str_fix(L, fresh) : str_new(L, out, pos));
      } else {
        tostring_inplace(L, top - 2);  // "x" .. "" is x as a string
      }
    }
    total -= n - 1;
    last -= n - 1;
  } while (total > 1);
}

// ---- numeric for ----

static int32_t forvalue(lua_State* L, TValue* o, const char* what) {
  if (ttisnumber(o)) return nvalue(o);
  int32_t n;
  if (ttisstring(o) && str2int(svalue(o), tsvalue(o)->len, &n)) {
    // The converted number replaces the string in its register, so later passes of the loop find
    // an integer and take the short path.
    setnvalue(o, n);
    return n;
  }
  dbg_runerror(L, "`for' %s must be a number", what);
}

// ---- loaded code ----

void vm_quicken(Proto* p) {
  for (Instruction& i : p->code) {
    OpCode op = GET_OPCODE(i);
    int b = GETARG_B(i), c = GETARG_C(i);
    int kinds = (ISK(b) ? 2 : 0) | (ISK(c) ? 1 : 0);  // 0 both registers, 1 constant C, 2 constant B, 3 both
    uint32_t to = op;
    switch (op) {
      case OP_ADD: if (kinds != 3) to = QOP_ADD_RR + kinds; break;
      case OP_SUB: if (kinds != 3) to = QOP_SUB_RR + kinds; break;
      case OP_MUL: if (kinds != 3) to = QOP_MUL_RR + kinds; break;
      case OP_EQ: if (kinds != 3) to = QOP_EQ_RR + kinds; break;
      case OP_LT: if (kinds != 3) to = QOP_LT_RR + kinds; break;
      case OP_LE: if (kinds != 3) to = QOP_LE_RR + kinds; break;
      case OP_GETTABLE: if (ISK(c)) to = QOP_GETTABLE_K; break;
      default: break;
    }
    // Replaces just the low six opcode bits; the operand fields stay as they were.
    i = (i & ~0x3Fu) | to;
  }
  for (Proto* sub : p->p) vm_quicken(sub);
}

// ---- the loop ----

static inline uintptr_t kbias(const Proto* p) {
  // Calculated on integers because the result can lie outside the constants' array, where pointer
  // arithmetic would be undefined.
  return uintptr_t(p->k.data()) - uintptr_t(MAXSTACK) * sizeof(TValue);
}

// Operand fields taken out already multiplied by the cell size (one shift and one mask).
static_assert(sizeof(TValue) == 16);
// A nine-bit operand shifted left by four is already multiplied by the 16-byte cell: operand 5
// becomes byte offset 80. This is why the size is asserted above.
constexpr uint32_t CELLFIELD = 0x1FFu << 4;
inline uint32_t cellB(Instruction i) { return (i >> (POS_B - 4)) & CELLFIELD; }
inline uint32_t cellC(Instruction i) { return (i >> (POS_C - 4)) & CELLFIELD; }

static inline const TValue* rkop(const TValue* base, uintptr_t kb, uint32_t cell) {
  // Operands from MAXSTACK up are constants. Since kb is lowered by MAXSTACK cells, the same
  // offset is added in both cases: operand MAXSTACK + 3 lands on constant 3.
  uintptr_t from = cell >= uint32_t(MAXSTACK) * sizeof(TValue) ? kb : uintptr_t(base);
  return reinterpret_cast<const TValue*>(from + cell);
}

#define RA(i) (base + GETARG_A(i))
#define RB(i) (reinterpret_cast<TValue*>(reinterpret_cast<char*>(base) + cellB(i)))
// Constants are addressed from kb, the address of constant 0 less MAXSTACK cells: an RK operand is then the
// register or the constant picked without a branch, and constant x is kb + MAXSTACK + x.
#define KBX(x) (reinterpret_cast<const TValue*>(kb + (uintptr_t(MAXSTACK) + uintptr_t(x)) * sizeof(TValue)))
#define RKB(i) rkop(base, kb, cellB(i))
#define RKC(i) rkop(base, kb, cellC(i))
// Wraps whatever may raise an error, run other code or move the stack. savedpc is stored first so
// that the current position is known meanwhile, and base is read again afterwards. Pointers such
// as ra taken before it are not renewed, so a handler that needs them later must compute them
// again.
#define PROTECT(x) \
  do {             \
    L->ci->savedpc = pc; \
    x;             \
    base = L->base; \
    TRACECHECK();  \
  } while (0)
// pc moved by the sBx of instruction j, plus extra
#define JUMPBY(j, extra) (pc += ptrdiff_t(uint32_t(GETARG_Bx(j))) + ((extra) - MAXARG_sBx))
// Tests for two integers; floats have their own tag and do not pass.
#define BOTHINT(x, y) ((x)->tt == LUA_TNUMBER && (y)->tt == LUA_TNUMBER)
// A test followed by its JMP: on a result other than A the jump is skipped, else taken from here.
// A result other than A skips the jump; each way ends in its own dispatch.
#define CONDJUMP(res)                 \
  do {                                \
    if (GETARG_A(i) != 0) {           \
      if (!(res)) {                   \
        pc++;                         \
        DISPATCH();                   \
      }                               \
    } else if (res) {                 \
      pc++;                           \
      DISPATCH();                     \
    }                                 \
    JUMPBY(*pc, 1);                   \
    DISPATCH();                       \
  } while (0)
// While line or count hooks are set, every instruction goes through L_TRACE first. Hooks change only in host
// code, and every way out to host code passes PROTECT, a call's return or reentry, which look again.
// A count hook alone (the host's instruction budget) costs a decrement per instruction: L_COUNT goes
// the traced way only when the count runs out.
#define TRACECHECK() \
  (dt = (L->hookmask & HOOK_TRACEMASK) ? ((L->hookmask & HOOK_TRACEMASK) == LUA_MASKCOUNT ? counttab : tracetab) : disptab)
// pc is advanced before the jump, so inside a handler it already points at the next instruction.
// Jump offsets, skips and savedpc all count from there.
#define DISPATCH()                  \
  do {                              \
    i = *pc++;                      \
    goto* dt[RAW_OPCODE(i)];        \
  } while (0)

// Operands whose kind the loaded variant already tells: a register, or a constant.
#define REGB(i) (reinterpret_cast<const TValue*>(reinterpret_cast<const char*>(base) + cellB(i)))
// Leaves out the constant test of rkop, so it fits only the variants whose C operand vm_quicken
// found to be a register.
#define REGC(i) (reinterpret_cast<const TValue*>(reinterpret_cast<const char*>(base) + cellC(i)))
// The counterpart for constants: the offset still includes the MAXSTACK cells that kb was lowered
// by. For a register operand it would point at the wrong memory.
#define KSTB(i) (reinterpret_cast<const TValue*>(kb + cellB(i)))
#define KSTC(i) (reinterpret_cast<const TValue*>(kb + cellC(i)))
// The bodies each operation shares with its variants.
#define ARITH(rbx, rcx, op, tm)                                                  \
  {                                                                              \
    TValue* ra = RA(i);                                                          \
    const TValue* rb = rbx;                                                      \
    const TValue* rc = rcx;                                                      \
    if (__builtin_expect(BOTHINT(rb, rc), 1)) {                                  \
      setnvalue(ra, int32_t(uint32_t(nvalue(rb)) op uint32_t(nvalue(rc))));      \
      DISPATCH();                                                                \
    }                                                                            \
    if (ttisfloat(rb) && ttisfloat(rc)) setfvalue(ra, fvalue(rb) op fvalue(rc)); \
    else PROTECT(vm_arith(L, ra, rb, rc, tm));                                   \
    DISPATCH();                                                                  \
  }
// Two integers or two floats are compared here; mixed kinds and the rest go to the slow function,
// which may call a metamethod and so needs PROTECT. CONDJUMP ends in a dispatch, so the integer
// case does not run on into the code below it.
#define ORDER(rbx, rcx, op, slow)                                                   \
  {                                                                                 \
    const TValue* rb = rbx;                                                         \
    const TValue* rc = rcx;                                                         \
    if (__builtin_expect(BOTHINT(rb, rc), 1)) CONDJUMP(nvalue(rb) op nvalue(rc));   \
    bool res;                                                                       \
    if (ttisfloat(rb) && ttisfloat(rc)) res = fvalue(rb) op fvalue(rc);             \
    else PROTECT(res = slow(L, rb, rc));                                            \
    CONDJUMP(res);                                                                  \
  }
// Values of one type other than table and userdata cannot reach a metamethod and are compared
// without PROTECT. Different types also go through vm_equalobj, which returns false at once.
#define EQUAL(rbx, rcx)                                                                                          \
  {                                                                                                              \
    const TValue* rb = rbx;                                                                                      \
    const TValue* rc = rcx;                                                                                      \
    if (__builtin_expect(BOTHINT(rb, rc), 1)) CONDJUMP(nvalue(rb) == nvalue(rc));                                \
    bool res;                                                                                                    \
    if (rb->tt == rc->tt && rb->tt != LUA_TTABLE && rb->tt != LUA_TUSERDATA) res = vm_rawequal(rb, rc);          \
    else PROTECT(res = vm_equalobj(L, rb, rc));                                                                  \
    CONDJUMP(res);                                                                                               \
  }
// the array part: a present value, or nil from a table without metatable; other keys as the table holds them
#define GETTABLE(rcx)                                                                         \
  {                                                                                           \
    TValue* ra = RA(i);                                                                       \
    TValue* rb = RB(i);                                                                       \
    const TValue* rc = rcx;                                                                   \
    if (__builtin_expect(ttistable(rb), 1)) {                                                 \
      Table* h = hvalue(rb);                                                                  \
      if (ttisnumber(rc)) {                                                                   \
        uint32_t slot = uint32_t(nvalue(rc)) - 1u;                                            \
        if (__builtin_expect(slot < uint32_t(h->sizearray), 1)) {                             \
          const TValue* v = &h->array[slot];                                                  \
          if (__builtin_expect(!ttisnil(v) || h->metatable == nullptr, 1)) {                  \
            setobj(ra, v);                                                                    \
            DISPATCH();                                                                       \
          }                                                                                   \
        }                                                                                     \
      }                                                                                       \
      const TValue* v = ttisstring(rc)   ? tab_getstr(h, tsvalue(rc))                         \
                        : ttisnumber(rc) ? tab_getnum(h, nvalue(rc))                          \
                                         : tab_get(h, rc);                                    \
      if (__builtin_expect(!ttisnil(v) || fasttm(L, h->metatable, TM_INDEX) == nullptr, 1)) { \
        setobj(ra, v);                                                                        \
        DISPATCH();                                                                           \
      }                                                                                       \
    }                                                                                         \
    PROTECT(vm_gettable(L, rb, rc, ra));                                                      \
    DISPATCH();                                                                               \
  }

// Runs the script function in L->ci until a return from a frame at or below stopLevel, counted
// from base_ci, or until a call yields. Script functions called from script code get a new
// CallInfo and continue in this same loop, so they do not nest on the host stack. cl, base, kb and
// pc are local copies of the current frame's state and must be renewed whenever the frame changes
// or the stack may have moved.
void vm_execute(lua_State* L, int stopLevel) {
reentry:
  // the call record is read from L where needed, on the slower paths only
  LClosure* cl = &clvalue(L->ci->func)->l;
  TValue* base = L->base;
  uintptr_t kb = kbias(cl->p);
  const Instruction* pc = L->ci->savedpc;
  // threaded dispatch: one indirect jump per instruction
  static void* const disptab[64] = {&&L_OP_MOVE, &&L_OP_LOADK, &&L_OP_LOADBOOL, &&L_OP_LOADNIL, &&L_OP_GETUPVAL, &&L_OP_GETGLOBAL, &&L_OP_GETTABLE, &&L_OP_SETGLOBAL, &&L_OP_SETUPVAL, &&L_OP_SETTABLE, &&L_OP_NEWTABLE, &&L_OP_SELF, &&L_OP_ADD, &&L_OP_SUB, &&L_OP_MUL, &&L_OP_DIV, &&L_OP_POW, &&L_OP_UNM, &&L_OP_NOT, &&L_OP_CONCAT, &&L_OP_JMP, &&L_OP_EQ, &&L_OP_LT, &&L_OP_LE, &&L_OP_TEST, &&L_OP_CALL, &&L_OP_TAILCALL, &&L_OP_RETURN, &&L_OP_FORLOOP, &&L_OP_TFORLOOP, &&L_OP_TFORPREP, &&L_OP_SETLIST, &&L_OP_SETLISTO, &&L_OP_CLOSE, &&L_OP_CLOSURE, &&L_QOP_ADD_RR, &&L_QOP_ADD_RK, &&L_QOP_ADD_KR, &&L_QOP_SUB_RR, &&L_QOP_SUB_RK, &&L_QOP_SUB_KR, &&L_QOP_MUL_RR, &&L_QOP_MUL_RK, &&L_QOP_MUL_KR, &&L_QOP_EQ_RR, &&L_QOP_EQ_RK, &&L_QOP_EQ_KR, &&L_QOP_LT_RR, &&L_QOP_LT_RK, &&L_QOP_LT_KR, &&L_QOP_LE_RR, &&L_QOP_LE_RK, &&L_QOP_LE_KR, &&L_QOP_GETTABLE_K, &&L_INVALID, &&L_INVALID, &&L_INVALID, &&L_INVALID, &&L_INVALID, &&L_INVALID, &&L_INVALID, &&L_INVALID, &&L_INVALID, &&L_INVALID};
  // Has the same 64 entries as disptab, so switching the table in dt turns tracing on or off
  // without a test in each handler.
  static void* const tracetab[64] = {&&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE, &&L_TRACE};
  static void* const counttab[64] = {&&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT, &&L_COUNT};
  void* const* dt;
  // Hooks may already be set on entry, so dt has to be chosen before the first dispatch.
  TRACECHECK();
  Instruction i;
  const TValue* settable_value;  // SETTABLE's value operand, also set by a LOADBOOL that runs into it
  DISPATCH();
  {
      L_OP_MOVE: {
        setobj(RA(i), RB(i));
        DISPATCH();
      }
      L_OP_LOADK: {
        TValue* ra = RA(i);
        setobj(ra, KBX(GETARG_Bx(i))); DISPATCH();
      }
      L_OP_LOADBOOL: {
        TValue* ra = RA(i);
        // The register is written even when the following SETTABLE is done here too, since later
        // code may still read it.
        setbvalue(ra, GETARG_B(i) != 0);
        if (GETARG_C(i)) {
          pc++;
          DISPATCH();
        }
        // t[k] = true or false is this and a SETTABLE of the boolean's register: that goes on here at once
        Instruction next = *pc;
        constexpr Instruction kOpAndC = 0x3Fu | (uint32_t(MAXARG_C) << POS_C);
        // One comparison checks both that the next instruction is a SETTABLE and that its value
        // operand is this register. With A = 3 it matches only a C of 3.
        if ((next & kOpAndC) == (uint32_t(OP_SETTABLE) | ((i >> POS_A) << POS_C))) {
          i = next;
          pc++;
          settable_value = ra;
          goto settable;
        }
        DISPATCH();
      }
      L_LOADBOOL_TRACED: {  // under hooks each instruction is seen on its own
        TValue* ra = RA(i);
        setbvalue(ra, GETARG_B(i) != 0);
        if (GETARG_C(i)) pc++;
        DISPATCH();
      }
      L_OP_LOADNIL: {
        TValue* ra = RA(i);
        TValue* rb = RB(i);
        // Clears from B down to A, both included, and at least one register.
        do setnilvalue(rb--);
        while (rb >= ra);
        DISPATCH();
      }
      L_OP_GETUPVAL: {
        TValue* ra = RA(i);
        // Read through v, which points at a live stack slot while the upvalue is open, so changes
        // made by the function that owns the variable are seen.
        setobj(ra, cl->upvals[GETARG_B(i)]->v); DISPATCH();
      }
      L_OP_GETGLOBAL: {
        TValue* ra = RA(i);
        const TValue* rb = KBX(GETARG_Bx(i));
        Table* env = cl->env;
        const TValue* v = tab_getstr(env, tsvalue(rb));
        // A nil global without __index is simply nil. The general path runs only when there is a
        // handler to follow.
        if (!ttisnil(v) || fasttm(L, env->metatable, TM_INDEX) == nullptr) {
          setobj(ra, v);
        } else {
          TValue g;
          sethvalue(&g, env);
          PROTECT(vm_gettable(L, &g, rb, ra));
        }
        DISPATCH();
      }
      L_OP_GETTABLE: GETTABLE(RKC(i))
      L_QOP_GETTABLE_K: GETTABLE(KSTC(i))
      L_OP_SETGLOBAL: {
        TValue* ra = RA(i);
        Table* env = cl->env;
        TValue* slot = const_cast<TValue*>(tab_getstr(env, tsvalue(KBX(GETARG_Bx(i)))));
        if (!ttisnil(slot) || fasttm(L, env->metatable, TM_NEWINDEX) == nullptr) {
          // A missing global gets a slot first, because the shared nil must not be written. ra is
          // computed again inside PROTECT, since base may have changed.
          if (slot == &g_nilobject) PROTECT(slot = tab_setstr(L, env, tsvalue(KBX(GETARG_Bx(i)))); ra = RA(i));
          // An existing slot did not pass through tab_setstr, and the globals table may itself
          // serve as a metatable, so its record of absent metamethods is cleared here.
          env->flags = 0;
          setobj(slot, ra);
        } else {
          TValue g;
          sethvalue(&g, env);
          PROTECT(vm_settable(L, &g, KBX(GETARG_Bx(i)), ra));
        }
        DISPATCH();
      }
      L_OP_SETUPVAL: {
        TValue* ra = RA(i);
        setobj(cl->upvals[GETARG_B(i)]->v, ra); DISPATCH();
      }
      L_OP_SETTABLE:
        // The value operand goes through a variable because LOADBOOL enters at the label below
        // with its own register already chosen.
        settable_value = RKC(i);
      settable: {
        TValue* ra = RA(i);
        const TValue* rb = RKB(i);
        const TValue* rc = settable_value;
        if (__builtin_expect(ttistable(ra), 1)) {
          Table* h = hvalue(ra);
          if (ttisnumber(rb)) {
            // a slot of the array part, present or of a table without metatable (no __newindex to ask, so the
            // old value is not read); no string key changes, so the metamethod cache stands
            uint32_t slot = uint32_t(nvalue(rb)) - 1u;
            // The unsigned subtraction lets one comparison check both ends: key 0 becomes
            // 4294967295, and negative keys are huge as well, so both fail against sizearray.
            if (__builtin_expect(slot < uint32_t(h->sizearray) && (h->metatable == nullptr || !ttisnil(&h->array[slot])), 1)) {
              setobj(&h->array[slot], rc);
              DISPATCH();
            }
          } else if (ttisstring(rb)) {
            TString* key = tsvalue(rb);
            TValue* slot = const_cast<TValue*>(tab_getstr(h, key));
            if (__builtin_expect(!ttisnil(slot), 1)) {
              // The key may be the name of a metamethod, so the record of absent ones is cleared
              // before the store.
              h->flags = 0;
              setobj(slot, rc);
              DISPATCH();
            }
            if (fasttm(L, h->metatable, TM_NEWINDEX) == nullptr) {
              // rc may point at a register, and the stack may move during PROTECT, so the value is
              // copied before the slot is created.
              TValue v;
              setobj(&v, rc);
              if (slot == &g_nilobject) PROTECT(slot = tab_setstr(L, h, key));
              else h->flags = 0;
              setobj(slot, &v);
              DISPATCH();
            }
          }
          TValue* slot = const_cast<TValue*>(ttisstring(rb)   ? tab_getstr(h, tsvalue(rb))
                                             : ttisnumber(rb) ? tab_getnum(h, nvalue(rb))
                                                              : tab_get(h, rb));
          if (!ttisnil(slot) || fasttm(L, h->metatable, TM_NEWINDEX) == nullptr) {
            // Reached by keys outside the array part and by keys of other types. tab_set also
            // raises the errors for nil and NaN keys, which tab_get reports as having no slot.
            if (slot == &g_nilobject) {
              TValue v;
              setobj(&v, rc);
              PROTECT(slot = tab_set(L, h, rb));
              setobj(slot, &v);
            } else {
              h->flags = 0;
              setobj(slot, rc);
            }
            DISPATCH();
          }
        }
        // What remains is a value that is not a table, or an absent field of a table whose
        // metatable has __newindex.
        PROTECT(vm_settable(L, ra, rb, rc));
        DISPATCH();
      }
      L_OP_NEWTABLE: {
        TValue* ra = RA(i);
        int b = fb2int(GETARG_B(i));
        int c = GETARG_C(i);
        if (b > (1 << 18)) b = 1 << 18;  // size hints only: loaded chunks cannot ask for huge tables
        // C is the log2 of the node count plus one, so 18 limits the hash part to 131072 nodes.
        if (c > 18) c = 18;
        // The table is put in its register before the collector may run, and top is raised to the
        // end of the frame, so that the new table is seen as in use.
        PROTECT(sethvalue(ra, tab_new(L, b, c)); L->top = L->ci->top; gc_check(L));
        DISPATCH();
      }
      L_OP_SELF: {
        TValue* ra = RA(i);
        TValue rb;
        // The object is copied first because the two target registers may include the one it came
        // from.
        setobj(&rb, RB(i));
        const TValue* rc = RKC(i);
        setobj(ra + 1, &rb);
        if (ttistable(&rb)) {
          Table* h = hvalue(&rb);
          const TValue* v = ttisstring(rc) ? tab_getstr(h, tsvalue(rc)) : tab_get(h, rc);
          if (!ttisnil(v) || fasttm(L, h->metatable, TM_INDEX) == nullptr) {
            setobj(ra, v);
            DISPATCH();
          }
        }
        PROTECT(vm_gettable(L, &rb, rc, ra));
        DISPATCH();
      }
      // The general form picks each operand by its range; the RR, RK and KR variants run the same
      // body with the kind already known. The table of labels must list them in the order of the
      // opcode numbers.
      L_OP_ADD: ARITH(RKB(i), RKC(i), +, TM_ADD)
      L_QOP_ADD_RR: ARITH(REGB(i), REGC(i), +, TM_ADD)
      L_QOP_ADD_RK: ARITH(REGB(i), KSTC(i), +, TM_ADD)
      L_QOP_ADD_KR: ARITH(KSTB(i), REGC(i), +, TM_ADD)
      L_OP_SUB: ARITH(RKB(i), RKC(i), -, TM_SUB)
      L_QOP_SUB_RR: ARITH(REGB(i), REGC(i), -, TM_SUB)
      L_QOP_SUB_RK: ARITH(REGB(i), KSTC(i), -, TM_SUB)
      L_QOP_SUB_KR: ARITH(KSTB(i), REGC(i), -, TM_SUB)
      L_OP_MUL: ARITH(RKB(i), RKC(i), *, TM_MUL)
      L_QOP_MUL_RR: ARITH(REGB(i), REGC(i), *, TM_MUL)
      L_QOP_MUL_RK: ARITH(REGB(i), KSTC(i), *, TM_MUL)
      L_QOP_MUL_KR: ARITH(KSTB(i), REGC(i), *, TM_MUL)
      L_OP_DIV: {
        TValue* ra = RA(i);
        const TValue* rb = RKB(i);
        const TValue* rc = RKC(i);
        // Only a positive divisor is handled here. This leaves zero, which is an error, and -1,
        // which can overflow, to vm_arith, along with the other negative divisors.
        if (ttisnumber(rb) && ttisnumber(rc) && nvalue(rc) > 0) setnvalue(ra, nvalue(rb) / nvalue(rc));
        else if (ttisfloat(rb) && ttisfloat(rc)) setfvalue(ra, fvalue(rb) / fvalue(rc));
        else PROTECT(vm_arith(L, ra, rb, rc, TM_DIV));
        DISPATCH();
      }
      L_OP_POW: {
        TValue* ra = RA(i);
        // There is no short path: vm_arith computes float powers and calls the global function for
        // integer ones.
        PROTECT(vm_arith(L, ra, RKB(i), RKC(i), TM_POW)); DISPATCH();
      }
      L_OP_UNM: {
        TValue* ra = RA(i);
        const TValue* rb = RB(i);
        if (ttisnumber(rb)) setnvalue(ra, int32_t(0u - uint32_t(nvalue(rb))));
        else if (ttisfloat(rb)) setfvalue(ra, -fvalue(rb));
        else PROTECT(vm_unm(L, ra, rb));
        DISPATCH();
      }
      L_OP_NOT: {
        TValue* ra = RA(i);
        setbvalue(ra, l_isfalse(RB(i))); DISPATCH();
      }
      L_OP_CONCAT: {
        int b = GETARG_B(i);
        int c = GETARG_C(i);
        // base is renewed afterwards, as a metamethod may have moved the stack, and the next line
        // computes both registers from the new value.
        PROTECT(vm_concat(L, c - b + 1, c));
        setobj(base + GETARG_A(i), base + b);
        // The collector runs after the result has reached its target register, with top covering
        // the whole frame.
        PROTECT(L->top = L->ci->top; gc_check(L));
        DISPATCH();
      }
      // The offset counts from the instruction after the jump, so a jump of 0 simply goes on.
      L_OP_JMP: JUMPBY(i, 0); DISPATCH();
      // Each comparison is followed by a JMP that CONDJUMP either skips or carries out itself, so
      // a taken branch costs no extra dispatch.
      L_OP_EQ: EQUAL(RKB(i), RKC(i))
      L_QOP_EQ_RR: EQUAL(REGB(i), REGC(i))
      L_QOP_EQ_RK: EQUAL(REGB(i), KSTC(i))
      L_QOP_EQ_KR: EQUAL(KSTB(i), REGC(i))
      L_OP_LT: ORDER(RKB(i), RKC(i), <, vm_lessthan)
      L_QOP_LT_RR: ORDER(REGB(i), REGC(i), <, vm_lessthan)
      L_QOP_LT_RK: ORDER(REGB(i), KSTC(i), <, vm_lessthan)
      L_QOP_LT_KR: ORDER(KSTB(i), REGC(i), <, vm_lessthan)
      L_OP_LE: ORDER(RKB(i), RKC(i), <=, lessequal)
      L_QOP_LE_RR: ORDER(REGB(i), REGC(i), <=, lessequal)
      L_QOP_LE_RK: ORDER(REGB(i), KSTC(i), <=, lessequal)
      L_QOP_LE_KR: ORDER(KSTB(i), REGC(i), <=, lessequal)
      L_OP_TEST: {
        TValue* ra = RA(i);
        TValue* rb = RB(i);
        // Serves and and or, which yield an operand. For x = a or b, C is 1: a true a is copied
        // and the jump past b is taken, while a nil a skips the jump so that b is evaluated.
        if (l_isfalse(rb) == (GETARG_C(i) != 0)) {
          pc++;
        } else {
          setobj(ra, rb);
          JUMPBY(*pc, 1);
        }
        DISPATCH();
      }
      L_OP_CALL: {
        TValue* ra = RA(i);
        int b = GETARG_B(i);
        int nresults = GETARG_C(i) - 1;
        // B is the argument count plus one, so f(x, y) has B = 3 and top = ra + 3. B = 0 means the
        // arguments reach up to the L->top left by the instruction before, such as a call with
        // open results.
        TValue* top = b != 0 ? ra + b : L->top;
        L->top = top;
        // This is also the return address: RETURN reads it back from the caller's record to
        // continue here.
        L->ci->savedpc = pc;
        if (__builtin_expect(ttisfunction(ra) && !clvalue(ra)->h.isC, 1)) {
          // a script function with fixed parameters: set up its frame here
          Proto* p = clvalue(ra)->l.p;
          // The short path needs fixed parameters, a free CallInfo and enough stack, because it
          // grows neither. Otherwise do_precall below does the work.
          if (__builtin_expect(!p->is_vararg && L->end_ci != L->ci &&
                                   (char*)L->stack_last - (char*)top > (ptrdiff_t)(p->maxstacksize + 2) * (ptrdiff_t)sizeof(TValue), 1)) {
            TValue* nbase = ra + 1;
            TValue* ntop = nbase + p->maxstacksize;
            // missing parameters and the rest of the frame start as nil; surplus arguments are dropped
            for (TValue* st = top < nbase + p->numparams ? top : nbase + p->numparams; st < ntop; st++) setnilvalue(st);
            // The record is filled in completely, as it may hold values from an earlier call at
            // this depth. func stays at ra, which is where RETURN later puts the results.
            CallInfo* nci = ++L->ci;
            nci->func = ra;
            nci->base = nbase;
            L->base = nbase;
            nci->top = ntop;
            nci->savedpc = p->code.data();
            nci->state = CI_LUA;
            nci->nresults = nresults;
            nci->tailcalls = 0;
            nci->hookpc = -1;
            L->top = ntop;
            if (L->hookmask & LUA_MASKCALL) {
              // The hook may change the hooks or move the stack, so all local copies are loaded
              // again through reentry.
              dbg_callhook_enter(L);
              goto reentry;
            }
            // what reentry would load, from the registers (no host code ran, so no hook changed)
            cl = &clvalue(ra)->l;
            base = nbase;
            kb = kbias(p);
            pc = nci->savedpc;
            DISPATCH();
          }
        }
        // Handles host functions, values that are not functions, and script functions the short
        // path turned down. A script function has only had its frame set up and is run by reentry;
        // a host function has already finished here.
        int r = do_precall(L, ra, nresults);
        if (r == PCRLUA) goto reentry;
        if (r == PCRYIELD) return;
        // With a fixed number of results top goes back to the end of the frame. With open results
        // it stays, marking where they end for the next instruction.
        if (nresults >= 0) L->top = L->ci->top;
        base = L->base;
        TRACECHECK();
        DISPATCH();
      }
      L_OP_TAILCALL: {
        TValue* ra = RA(i);
        int b = GETARG_B(i);
        if (b != 0) L->top = ra + b;
        L->ci->savedpc = pc;
        if (!ttisfunction(ra) || clvalue(ra)->h.isC) {
          // host function (or __call): an ordinary call; the RETURN that follows hands its results on
          int r = do_precall(L, ra, LUA_MULTRET);
          if (r == PCRLUA) goto reentry;
          if (r == PCRYIELD) return;
          base = L->base;
          TRACECHECK();
          DISPATCH();
        }
        // Captured variables must get their own copies before the move below overwrites this
        // frame's registers.
        if (L->openupval && L->openupval->v >= base) upval_close(L, base);
        TValue* dst = L->ci->func;
        int n = int(L->top - ra);
        // The function and its arguments slide down over the current frame. The target lies below
        // the source, so copying upwards does not overwrite a value still to be read.
        for (int j = 0; j < n; j++) setobj(dst + j, ra + j);
        L->top = dst + n;
        int wanted = L->ci->nresults;
        int tailcalls = L->ci->tailcalls;
        // The current record is given up and do_precall takes it again for the new function, with
        // the result count the original caller asked for. The depth does not grow, and the
        // comparison with stopLevel in RETURN still holds.
        L->ci--;
        L->base = L->ci->base;
        do_precall(L, dst, wanted, tailcalls < INT32_MAX ? tailcalls + 1 : tailcalls);  // endless tail calls saturate
        goto reentry;
      }
      L_OP_RETURN: {
        TValue* ra = RA(i);
        int b = GETARG_B(i);
        // B is the number of results plus one; 0 means they run up to the present L->top.
        if (b != 0) L->top = ra + b - 1;
        // Done before the results are moved, because they may land on registers that closures
        // still refer to.
        if (L->openupval && L->openupval->v >= base) upval_close(L, base);
        L->ci->savedpc = pc;
        int wanted = L->ci->nresults;
        // This frame is the one vm_execute was entered for, so control goes back to the host code
        // that called it and not to a script caller in this loop.
        bool stop = L->ci <= L->base_ci + stopLevel;
        if (stop) {
          do_poscall(L, wanted, ra);
          return;
        }
        if (L->hookmask & LUA_MASKRET) {
          // The hook may move the stack, so ra is kept as an offset meanwhile. base needs no care
          // here, as it is replaced by the caller's below.
          ptrdiff_t rar = savestack(L, ra);
          dbg_rethooks(L);
          ra = restorestack(L, rar);
          TRACECHECK();
        }
        // back into the calling script function: move the results down in place
        TValue* res = L->ci->func;
        TValue* first = ra;
        CallInfo* ci = --L->ci;
        L->base = ci->base;
        if (wanted >= 0) {
          TValue* top = L->top;
          // Exactly wanted values are delivered: for a, b = f() with one result, the second
          // register becomes nil, and surplus results are dropped.
          for (int n = wanted; n > 0; n--) {
            if (first < top) setobj(res++, first++);
            else setnilvalue(res++);
          }
          L->top = ci->top;
        } else {
          while (first < L->top) setobj(res++, first++);
          L->top = res;
        }
        // The caller's function, constants and position replace the local copies; its savedpc was
        // stored when it made the call.
        cl = &clvalue(ci->func)->l;
        base = ci->base;
        kb = kbias(cl->p);
        pc = ci->savedpc;
        // no host code ran since the caller last looked at the hooks, but for the return hook above
        DISPATCH();
      }
      L_OP_FORLOOP: {
        TValue* ra = RA(i);
        TValue* lim = ra + 1;
        TValue* stp = ra + 2;
        if (__builtin_expect(ttisnumber(ra) && ttisnumber(lim) && ttisnumber(stp), 1)) {
          // the usual pass: integers, a positive step, the next index at most the limit (so no wrap)
          int32_t next;
          if (__builtin_expect(nvalue(stp) > 0 && !__builtin_add_overflow(nvalue(ra), nvalue(stp), &next) &&
                                   next <= nvalue(lim), 1)) {
            // Only the value is written, as the register is already tagged as an integer.
            ra->value = intvalue(next);
            JUMPBY(i, 0);
            DISPATCH();
          }
        } else {
          // Runs on a pass where one of the three values is not an integer. Strings in limit and
          // step are converted in their registers; the position is saved first for the errors.
          L->ci->savedpc = pc;
          if (!ttisnumber(ra)) dbg_runerror(L, "`for' initial value must be a number");
          forvalue(L, lim, "limit");
          forvalue(L, stp, "step");
        }
        int32_t limit = nvalue(lim);
        int32_t step = nvalue(stp);
        int32_t idx = nvalue(ra);
        // The sum is formed twice, exact in 64 bits and wrapped in 32, and a difference shows a
        // wrap. A loop starting at -2147483648 begins with 2147483647 after the prologue: above
        // the limit, it wraps to its first index and runs. With a limit of 2147483647, an index of
        // 2147483647 is not beyond it, so the wrap there ends the loop.
        int64_t wide = int64_t(idx) + step;
        int32_t next = int32_t(uint32_t(idx) + uint32_t(step));
        bool go;
        if (step > 0 && wide <= limit) {
          go = true;
        } else if (wide != next) {
          // a wrap: the first pass undoing the prologue's wrapped subtraction, or the end of the range
          bool beyond = step > 0 ? idx > limit : idx < limit;
          go = beyond && (step > 0 ? next <= limit : next >= limit);
        } else {
          go = step > 0 ? next <= limit : next >= limit;
        }
        if (go) {
          ra->value = intvalue(next);
          JUMPBY(i, 0);
        }
        DISPATCH();
      }
      L_OP_TFORLOOP: {
        TValue* ra = RA(i);
        int nvar = GETARG_C(i) + 1;
        // The iterator, its state and the control value are copied above the loop variables, so
        // the call consumes the copies and the originals remain for the next pass.
        TValue* cb = ra + nvar + 2;
        setobj(cb, ra);
        setobj(cb + 1, ra + 1);
        setobj(cb + 2, ra + 2);
        L->top = cb + 3;
        PROTECT(do_call(L, cb, nvar));
        L->top = L->ci->top;
        // The call may have moved the stack, so the registers are computed again; ra is now the
        // first loop variable and cb the first result.
        ra = RA(i) + 2;
        cb = ra + nvar;
        do {
          nvar--;
          setobj(ra + nvar, cb + nvar);
        } while (nvar > 0);
        // A nil first variable ends the loop by skipping the jump back. Otherwise that variable is
        // also the control value passed to the iterator next time.
        if (ttisnil(ra)) pc++;
        else JUMPBY(*pc, 1);
        DISPATCH();
      }
      L_OP_TFORPREP: {
        TValue* ra = RA(i);
        // Lets a loop name a table directly: the table moves to the state register and the global
        // next takes its place as iterator. The table is copied first because its register is then
        // overwritten.
        if (ttistable(ra)) {
          setobj(ra + 1, ra);
          setobj(ra, tab_getstr(hvalue(gt(L)), str_new(L, "next")));
        }
        JUMPBY(i, 0);
        DISPATCH();
      }
      L_OP_SETLIST:
      L_OP_SETLISTO: {
        TValue* ra = RA(i);
        int bc = GETARG_Bx(i);
        int n;
        if (GET_OPCODE(i) == OP_SETLIST) {
          // Bx packs the position and the count of a batch, which requires LFIELDS_PER_FLUSH to be
          // a power of two. If it were 32, a Bx of 34 would give n = 3 and, with the low bits
          // cleared, keys 33 to 35.
          n = (bc & (LFIELDS_PER_FLUSH - 1)) + 1;
        } else {
          // For an open list the count comes from L->top, set by the instruction before, so top is
          // put back only after it has been read.
          n = int(L->top - ra) - 1;
          L->top = L->ci->top;
        }
        bc &= ~(LFIELDS_PER_FLUSH - 1);
        if (!ttistable(ra)) DISPATCH();
        Table* h = hvalue(ra);
        L->ci->savedpc = pc;
        for (; n > 0; n--) {
          // Copied out of the register before tab_setnum, which may have to allocate.
          TValue v = ra[n];
          setobj(tab_setnum(L, h, bc + n), &v);
        }
        DISPATCH();
      }
      L_OP_CLOSE: {
        TValue* ra = RA(i);
        // From here on the closures that captured registers from ra upwards keep their own copies,
        // and the registers can be used again.
        upval_close(L, ra); DISPATCH();
      }
      L_OP_CLOSURE: {
        TValue* ra = RA(i);
        Proto* p = cl->p->p[size_t(GETARG_Bx(i))];
        int nup = p->nups;
        L->ci->savedpc = pc;
        Closure* ncl = lclosure_new(L, nup, cl->env);
        ncl->l.p = p;
        // The nup instructions after CLOSURE are not executed but read as descriptions of the
        // upvalues, and pc steps over them.
        for (int j = 0; j < nup; j++, pc++) {
          // GETUPVAL shares an upvalue of the enclosing function. The other kind names a register
          // of the current frame, and upval_find supplies the upvalue for it.
          if (GET_OPCODE(*pc) == OP_GETUPVAL) ncl->l.upvals[j] = cl->upvals[GETARG_B(*pc)];
          else ncl->l.upvals[j] = upval_find(L, base + GETARG_B(*pc));
        }
        // The closure is stored before the collector may run, so that it is found through its
        // register.
        setclvalue(ra, ncl);
        PROTECT(L->top = L->ci->top; gc_check(L));
        DISPATCH();
      }
  L_COUNT:
    // The instruction is already in i, so while the count lasts it goes straight to its handler.
    if (__builtin_expect(--L->hookcount > 0, 1)) goto* disptab[RAW_OPCODE(i)];
    // The decrement above is undone, otherwise this instruction would be counted twice.
    L->hookcount++;  // the traced way counts it and calls the hook
    goto L_TRACE;
  L_TRACE:
    dbg_traceexec(L, pc);
    // The hook may have moved the stack or changed the hooks, so base and dt are renewed before
    // the instruction runs.
    base = L->base;
    TRACECHECK();
    if (GET_OPCODE(i) == OP_LOADBOOL) goto L_LOADBOOL_TRACED;
    // Goes through disptab and not dt, which may still lead back here and would loop without
    // running the instruction.
    goto* disptab[RAW_OPCODE(i)];
  L_INVALID:
    // Opcode values without a handler end here. The tables have an entry for all 64 values of the
    // six-bit field, so an unknown opcode cannot index past them.
    dbg_runerror(L, "bad code");
  }
}

}  // namespace Zint::Lua
