// Debug information: current lines, names of values for messages, raising errors, the static code check.
#include "script/lua/LuaCore.h"
#include "script/lua/LuaOpcodes.h"

#include <cstdarg>

namespace Zint::Lua {

// Indexed by type tag, so the order must follow the tag values; the last two entries serve TPROTO
// and TUPVAL. A tag above TUPVAL is reported as "nil" by tname.
static const char* const kTypeNames[] = {"nil", "boolean", "userdata", "number", "float", "string", "table",
                                         "function", "userdata", "thread", "proto", "upval"};

static const char* tname(const TValue* o) { return kTypeNames[o->tt <= TUPVAL ? o->tt : 0]; }

static bool isLua(CallInfo* ci) { return (ci->state & CI_LUA) != 0; }

// savedpc points at the instruction to run next, hence the minus 1: with savedpc at code + 5 the
// current instruction is 4. A frame that has not started yields -1, the same answer as a host
// function.
int dbg_currentpc(CallInfo* ci) {
  if (!isLua(ci)) return -1;
  Proto* p = clvalue(ci->func)->l.p;
  return int(ci->savedpc - p->code.data()) - 1;
}

// Returns -1 when there is no current instruction and 0 when the function carries no line for it,
// so callers can tell the two apart.
int dbg_currentline(CallInfo* ci) {
  int pc = dbg_currentpc(ci);
  if (pc < 0) return -1;
  Proto* p = clvalue(ci->func)->l.p;
  if (p->lineinfo.empty() || size_t(pc) >= p->lineinfo.size()) return 0;
  return p->lineinfo[size_t(pc)];
}

// ---- hooks ----

static int lineof(const Proto* p, int pc) {
  return pc >= 0 && size_t(pc) < p->lineinfo.size() ? p->lineinfo[size_t(pc)] : 0;
}

void dbg_callhook(lua_State* L, int event, int line) {
  lua_Hook hook = L->hook;
  if (!hook || !L->allowhook) return;
  // Positions are kept as byte offsets because the stack may be reallocated by checkstack or by
  // the hook, which would leave plain pointers dangling.
  ptrdiff_t top = savestack(L, L->top);
  ptrdiff_t ci_top = savestack(L, L->ci->top);
  lua_Debug ar{};
  ar.event = event;
  ar.currentline = line;
  ar.i_ci = event == LUA_HOOKTAILRET ? 0 : int(L->ci - L->base_ci);  // a replaced call has no record
  checkstack(L, LUA_MINSTACK);
  // Gives the hook LUA_MINSTACK slots above the live values of the interrupted frame; the old
  // limit comes back once the hook returns.
  L->ci->top = L->top + LUA_MINSTACK;
  // no hooks inside a hook, and no yield across it; an error from the hook passes through
  struct Guard {
    lua_State* L;
    ~Guard() {
      L->allowhook = true;
      L->nCcalls--;
    }
  } guard{L};
  L->allowhook = false;
  L->nCcalls++;
  hook(L, &ar);
  L->ci->top = restorestack(L, ci_top);
  L->top = restorestack(L, top);
}

void dbg_callhook_enter(lua_State* L) {
  // Before the first instruction dbg_currentpc would give -1 and the hook would see no line; the
  // step forward makes it 0 while the hook runs and is undone afterwards.
  L->ci->savedpc++;  // the frame's current line is its first instruction's
  dbg_callhook(L, LUA_HOOKCALL, -1);
  L->ci->savedpc--;
}

void dbg_rethooks(lua_State* L) {
  dbg_callhook(L, LUA_HOOKRET, -1);
  // Read after the return event, since the hook may have caused the call records to move. The loop
  // tests hookmask each time because a hook can switch itself off.
  CallInfo* ci = L->ci;
  if (isLua(ci))
    for (int n = ci->tailcalls; n > 0 && (L->hookmask & LUA_MASKRET); n--) dbg_callhook(L, LUA_HOOKTAILRET, -1);
}

// Example: with a base count of 100, 30 left and 250 units of work, the counter drops to -220 and
// climbs through -120 and -20 to 80, giving three events. The loop ends because lua_sethook lets
// the count bit stand only with a positive count.
void dbg_countwork(lua_State* L, int units) {
  if (!(L->hookmask & LUA_MASKCOUNT)) return;
  L->hookcount -= units;
  while (L->hookcount <= 0 && (L->hookmask & LUA_MASKCOUNT)) {  // one event per count the work is worth
    L->hookcount += L->basehookcount;
    dbg_callhook(L, LUA_HOOKCOUNT, -1);
  }
}

void dbg_traceexec(lua_State* L, const Instruction* pc) {
  L->ci->savedpc = pc;
  if ((L->hookmask & LUA_MASKCOUNT) && --L->hookcount <= 0) {
    L->hookcount = L->basehookcount;
    dbg_callhook(L, LUA_HOOKCOUNT, -1);
  }
  if (L->hookmask & LUA_MASKLINE) {
    CallInfo* ci = L->ci;
    const Proto* p = clvalue(ci->func)->l.p;
    // pc is already past the instruction about to run, so its index is one less.
    int npc = int(pc - p->code.data()) - 1;
    int newline = lineof(p, npc);
    // a new line, a jump back (a loop) or the first instruction traced in this frame
    if (ci->hookpc < 0 || npc <= ci->hookpc || newline != lineof(p, ci->hookpc)) {
      dbg_callhook(L, LUA_HOOKLINE, newline);
      // The hook may have moved the call record array, so the pointer is fetched again before
      // hookpc is stored.
      ci = L->ci;
    }
    ci->hookpc = npc;
  }
}

// The last instruction before lastpc that writes register reg, or -1.
static int findsetreg(const Proto* p, int lastpc, int reg) {
  // The scan follows code order and ignores jumps, so the answer is the nearest earlier write in
  // the listing, not necessarily the one that ran. It is good enough for naming values in
  // messages.
  int setreg = -1;
  for (int pc = 0; pc < lastpc; pc++) {
    Instruction i = p->code[size_t(pc)];
    int a = GETARG_A(i);
    switch (GET_OPCODE(i)) {
      case OP_LOADNIL:
        if (a <= reg && reg <= GETARG_B(i)) setreg = pc;
        break;
      case OP_CALL: case OP_TAILCALL:
        // A call leaves its results from A upward and may overwrite what lies above, so all
        // registers from A on count as written.
        if (reg >= a) setreg = pc;
        break;
      case OP_TFORLOOP:
        if (reg >= a + 2) setreg = pc;
        break;
      case OP_SELF:
        if (reg == a || reg == a + 1) setreg = pc;
        break;
      case OP_MOVE: case OP_LOADK: case OP_LOADBOOL: case OP_GETUPVAL: case OP_GETGLOBAL: case OP_GETTABLE:
      case OP_NEWTABLE: case OP_ADD: case OP_SUB: case OP_MUL: case OP_DIV: case OP_POW: case OP_UNM:
      case OP_NOT: case OP_CONCAT: case OP_CLOSURE: case OP_FORLOOP: case OP_TEST:
        if (reg == a) setreg = pc;
        // The nups entries after OP_CLOSURE only describe captures; skipping them keeps their A
        // fields from being taken for register writes.
        if (GET_OPCODE(i) == OP_CLOSURE) pc += p->p[size_t(GETARG_Bx(i))]->nups;
        break;
      default: break;
    }
  }
  return setreg;
}

static const char* kname(const Proto* p, int c) {
  // Constant operands start at MAXSTACK (250), so operand 253 is constant 3. A key held in a
  // register or a constant that is not a string has no name.
  if (ISK(c) && ttisstring(&p->k[size_t(c - MAXSTACK)])) return svalue(&p->k[size_t(c - MAXSTACK)]);
  return nullptr;
}

// Names a register by first looking for an active local, then by examining the instruction that
// last wrote it. Returns the kind of name, or nullptr when none is known. The name points into a
// string of the Proto and is not copied.
static const char* getobjname(CallInfo* ci, int stackpos, const char** name, int depth = 0) {
  if (!isLua(ci) || depth > 8) return nullptr;
  Proto* p = clvalue(ci->func)->l.p;
  int pc = dbg_currentpc(ci);
  *name = proto_localname(p, stackpos + 1, pc);
  if (*name) return "local";
  int setpc = findsetreg(p, pc, stackpos);
  if (setpc < 0) return nullptr;
  Instruction i = p->code[size_t(setpc)];
  switch (GET_OPCODE(i)) {
    case OP_GETGLOBAL: {
      int g = GETARG_Bx(i);
      if (ttisstring(&p->k[size_t(g)])) {
        *name = svalue(&p->k[size_t(g)]);
        return "global";
      }
      return nullptr;
    }
    case OP_MOVE: {
      int b = GETARG_B(i);
      // A copy from a lower register is typically a local moved into a temporary, so the search
      // goes on with the source: after a MOVE from 0 to 3, register 3 takes the name of register
      // 0.
      if (b < GETARG_A(i)) return getobjname(ci, b, name, depth + 1);
      return nullptr;
    }
    case OP_GETTABLE:
      *name = kname(p, GETARG_C(i));
      return *name ? "field" : nullptr;
    case OP_GETUPVAL: {
      size_t u = size_t(GETARG_B(i));
      if (u < p->upvalues.size() && p->upvalues[u]) {
        *name = p->upvalues[u]->data();
        return "upvalue";
      }
      return nullptr;
    }
    case OP_SELF:
      *name = kname(p, GETARG_C(i));
      return *name ? "method" : nullptr;
    default: return nullptr;
  }
}

static bool isinstack(CallInfo* ci, const TValue* o) {
  // o may also point to a constant or a table slot, which is no register of this frame and so must
  // not be turned into a register number by dbg_typeerror.
  for (TValue* p = ci->base; p < ci->top; p++)
    if (o == p) return true;
  return false;
}

void dbg_typeerror(lua_State* L, const TValue* o, const char* op) {
  const char* name = nullptr;
  const char* t = tname(o);
  const char* kind = isinstack(L->ci, o) ? getobjname(L->ci, int(o - L->base), &name) : nullptr;
  if (kind) dbg_runerror(L, "attempt to %s %s `%s' (a %s value)", op, kind, name, t);
  dbg_runerror(L, "attempt to %s a %s value", op, t);
}

void dbg_concaterror(lua_State* L, TValue* p1, TValue* p2) {
  // If the left operand can be concatenated, the right one is to blame: for "a" .. nil the message
  // is about the nil.
  if (ttisstring(p1) || ttisnumber(p1) || ttisfloat(p1)) p1 = p2;
  dbg_typeerror(L, p1, "concatenate");
}

void dbg_aritherror(lua_State* L, const TValue* p1, const TValue* p2) {
  TValue temp;
  // The left operand is blamed if it does not convert to a number, even when both are bad;
  // otherwise the right one is.
  if (!tonumber_conv(p1, &temp)) p2 = p1;
  dbg_typeerror(L, p2, "perform arithmetic on");
}

void dbg_ordererror(lua_State* L, const TValue* p1, const TValue* p2) {
  const char* t1 = tname(p1);
  const char* t2 = tname(p2);
  // Names are compared rather than tags because both kinds of userdata share one name; a mixed
  // pair then reads "two userdata values".
  if (std::strcmp(t1, t2) == 0) dbg_runerror(L, "attempt to compare two %s values", t1);
  dbg_runerror(L, "attempt to compare %s with %s", t1, t2);
}

// Pushes a new string with chunk and line in front of msg, which dbg_errormsg then finds on top.
// In a host function nothing is pushed and the plain message stays on top.
void dbg_addinfo(lua_State* L, const char* msg) {
  CallInfo* ci = L->ci;
  if (isLua(ci)) {
    char buff[LUA_IDSIZE];
    int line = dbg_currentline(ci);
    chunkid(buff, clvalue(ci->func)->l.p->source->data(), LUA_IDSIZE);
    pushfstring(L, "%s:%d: %s", buff, line, msg);
  }
}

// Expects the error value on top of the stack. With a handler set, its single result replaces that
// value before LUA_ERRRUN is thrown.
void dbg_errormsg(lua_State* L) {
  if (L->errfunc != 0) {
    TValue* errfunc = restorestack(L, L->errfunc);
    if (!ttisfunction(errfunc)) do_throw(L, LUA_ERRERR);
    // Turns [msg] into [handler, msg]: the message is copied one slot up and the handler takes its
    // old place, which is the function-then-argument layout do_call needs.
    setobj(L->top, L->top - 1);
    setobj(L->top - 1, errfunc);
    incr_top(L);
    int old = L->errfunc;
    try {
      do_call(L, L->top - 2, 1);
    } catch (LuaException&) {
      // The failed call may have left another handler offset in place, so the saved one is put
      // back before the error is thrown on as LUA_ERRERR.
      L->errfunc = old;
      do_throw(L, LUA_ERRERR);
    }
  }
  do_throw(L, LUA_ERRRUN);
}

void dbg_runerror(lua_State* L, const char* fmt, ...) {
  va_list argp;
  va_start(argp, fmt);
  const char* msg = pushvfstring(L, fmt, argp);
  va_end(argp);
  dbg_addinfo(L, msg);
  dbg_errormsg(L);
}

// ---- static code check: every register, constant, upvalue and jump stays inside the function ----

bool dbg_checkcode(const Proto* pt) {
  const int size = int(pt->code.size());
  const int maxstack = pt->maxstacksize;
  const int nk = int(pt->k.size());
  if (maxstack > MAXSTACK) return false;
  // The vararg flag adds one register, so 2 parameters plus varargs need maxstacksize of at least
  // 3.
  if (pt->numparams + pt->is_vararg > maxstack) return false;
  if (!pt->lineinfo.empty() && int(pt->lineinfo.size()) != size) return false;
  if (!pt->upvalues.empty() && int(pt->upvalues.size()) != pt->nups) return false;
  if (size == 0 || GET_OPCODE(pt->code[size_t(size - 1)]) != OP_RETURN) return false;
  for (const TValue& k : pt->k)
    if (k.tt != LUA_TNIL && k.tt != LUA_TNUMBER && k.tt != LUA_TFLOAT && k.tt != LUA_TSTRING) return false;
  auto reg = [&](int r) { return r >= 0 && r < maxstack; };
  auto rk = [&](int r) { return ISK(r) ? r - MAXSTACK < nk : r < maxstack; };
  auto target = [&](int pc, int off) {
    // Offsets count from the next instruction: at pc 10 an offset of -4 leads to 7.
    int dest = pc + 1 + off;
    return dest >= 0 && dest < size;
  };
  auto followedByJmp = [&](int pc) { return pc + 1 < size && GET_OPCODE(pt->code[size_t(pc + 1)]) == OP_JMP; };
  for (int pc = 0; pc < size; pc++) {
    Instruction i = pt->code[size_t(pc)];
    OpCode op = GET_OPCODE(i);
    int a = GETARG_A(i), b = GETARG_B(i), c = GETARG_C(i), bx = GETARG_Bx(i), sbx = GETARG_sBx(i);
    if (RAW_OPCODE(i) >= NUM_OPCODES) return false;  // the variants are set after loading, never read from outside
    switch (op) {
      case OP_MOVE: case OP_NOT: case OP_UNM:
        if (!reg(a) || !reg(b)) return false;
        break;
      case OP_LOADK:
        if (!reg(a) || bx >= nk) return false;
        break;
      case OP_LOADBOOL:
        if (!reg(a) || (c && pc + 1 >= size)) return false;
        break;
      case OP_LOADNIL:
        if (!reg(a) || !reg(b) || b < a) return false;
        break;
      case OP_GETUPVAL: case OP_SETUPVAL:
        if (!reg(a) || b >= pt->nups) return false;
        break;
      case OP_GETGLOBAL: case OP_SETGLOBAL:
        if (!reg(a) || bx >= nk || !ttisstring(&pt->k[size_t(bx)])) return false;
        break;
      case OP_GETTABLE:
        if (!reg(a) || !reg(b) || !rk(c)) return false;
        break;
      case OP_SETTABLE:
        if (!reg(a) || !rk(b) || !rk(c)) return false;
        break;
      case OP_NEWTABLE:
        if (!reg(a)) return false;
        break;
      case OP_SELF:
        if (!reg(a) || !reg(a + 1) || !reg(b) || !rk(c)) return false;
        break;
      case OP_ADD: case OP_SUB: case OP_MUL: case OP_DIV: case OP_POW:
        if (!reg(a) || !rk(b) || !rk(c)) return false;
        break;
      case OP_CONCAT:
        if (!reg(a) || !reg(b) || !reg(c) || b >= c) return false;
        break;
      case OP_JMP:
        if (!target(pc, sbx)) return false;
        break;
      case OP_EQ: case OP_LT: case OP_LE:
        // A is a condition flag here, not a register, so it goes unchecked. The JMP must follow
        // because the comparison either takes it or skips it.
        if (!rk(b) || !rk(c) || !followedByJmp(pc)) return false;
        break;
      case OP_TEST:
        if (!reg(a) || !reg(b) || !followedByJmp(pc)) return false;
        break;
      case OP_CALL: case OP_TAILCALL:
        if (!reg(a)) return false;
        // B is the argument count plus 1, with 0 meaning up to the top: A = 3 and B = 3 use
        // registers 3 to 5. C is the result count plus 1, so the last result lies at A + C - 2.
        if (b > 0 && !reg(a + b - 1)) return false;
        if (c > 1 && !reg(a + c - 2)) return false;
        if (op == OP_TAILCALL && (pc + 1 >= size || GET_OPCODE(pt->code[size_t(pc + 1)]) != OP_RETURN)) return false;
        break;
      case OP_RETURN:
        // B is the value count plus 1: A = 2 and B = 3 return registers 2 and 3. B = 1 returns
        // nothing and needs no register; B = 0 runs up to the top, so only the start can be
        // checked.
        if (b > 0 ? (b > 1 && !reg(a + b - 2)) : !reg(a)) return false;
        break;
      case OP_FORLOOP:
        if (!reg(a + 2) || !target(pc, sbx)) return false;
        break;
      case OP_TFORLOOP:
        // The highest register allowed for is A + C + 5: with A = 2 and C = 1 the function needs
        // at least 9 slots.
        if (a + c + 6 > maxstack || !followedByJmp(pc)) return false;
        break;
      case OP_TFORPREP:
        if (!reg(a + 1) || !target(pc, sbx)) return false;
        // The target has been range-checked just above, so this index is valid.
        if (GET_OPCODE(pt->code[size_t(pc + 1 + sbx)]) != OP_TFORLOOP) return false;
        break;
      case OP_SETLIST:
        // The low bits of Bx hold the number of items less one, and the items sit right after the
        // table: low bits of 4 mean registers A + 1 to A + 5.
        if (!reg(a) || !reg(a + (bx & (LFIELDS_PER_FLUSH - 1)) + 1)) return false;
        break;
      case OP_SETLISTO: case OP_CLOSE:
        if (!reg(a)) return false;
        break;
      case OP_CLOSURE: {
        if (!reg(a) || bx >= int(pt->p.size())) return false;
        int nup = pt->p[size_t(bx)]->nups;
        if (pc + nup >= size) return false;
        // Each capture entry names a register of this function (MOVE) or one of its own upvalues
        // (GETUPVAL). They are checked here by B alone and then stepped over, as they are not run
        // as instructions.
        for (int j = 1; j <= nup; j++) {
          Instruction u = pt->code[size_t(pc + j)];
          if (GET_OPCODE(u) == OP_MOVE) {
            if (!reg(GETARG_B(u))) return false;
          } else if (GET_OPCODE(u) == OP_GETUPVAL) {
            if (GETARG_B(u) >= pt->nups) return false;
          } else {
            return false;
          }
        }
        pc += nup;
        break;
      }
      default: return false;
    }
  }
  for (const Proto* sub : pt->p)
    if (!sub || !dbg_checkcode(sub)) return false;
  return true;
}

}  // namespace Zint::Lua

using namespace Zint::Lua;

// Levels count the calls a tail call replaced; such a level has i_ci 0 and reports as "(tail call)".
int lua_getstack(lua_State* L, int level, lua_Debug* ar) {
  if (level < 0) return 0;
  // Example: if the running frame replaced 2 calls, level 0 is that frame, levels 1 and 2 drive
  // the counter below zero and report tail calls, and level 3 lands on the record beneath it.
  CallInfo* ci = L->ci;
  for (; level > 0 && ci > L->base_ci; ci--) {
    level--;
    if (isLua(ci)) level -= ci->tailcalls;
  }
  if (level < 0) {
    ar->i_ci = 0;
    return 1;
  }
  // The record at base_ci is never reported, which leaves index 0 free to mark a replaced call.
  if (level != 0 || ci <= L->base_ci) return 0;
  ar->i_ci = int(ci - L->base_ci);
  return 1;
}

static CallInfo* ci_of(lua_State* L, const lua_Debug* ar) {
  // Refuses index 0, the mark of a replaced call, and an index deeper than the present call depth.
  if (ar->i_ci <= 0 || ar->i_ci > int(L->ci - L->base_ci)) return nullptr;
  return L->base_ci + ar->i_ci;
}

// Local n of a script function's record: its name and value slot, or nullptr.
static const char* findlocal(lua_State* L, const lua_Debug* ar, int n, TValue** slot) {
  CallInfo* ci = ci_of(L, ar);
  if (!ci || !isLua(ci) || n < 1) return nullptr;
  // n counts from 1 among the locals active at the current instruction, so local 1 is register 0.
  const char* name = proto_localname(clvalue(ci->func)->l.p, n, dbg_currentpc(ci));
  if (name) *slot = ci->base + (n - 1);
  return name;
}

// Pushes the value only when the local exists; on nullptr the stack is unchanged.
const char* lua_getlocal(lua_State* L, const lua_Debug* ar, int n) {
  TValue* slot = nullptr;
  const char* name = findlocal(L, ar, n, &slot);
  if (name) {
    setobj(L->top, slot);
    incr_top(L);
  }
  return name;
}

const char* lua_setlocal(lua_State* L, const lua_Debug* ar, int n) {
  TValue* slot = nullptr;
  const char* name = findlocal(L, ar, n, &slot);
  if (name) setobj(slot, L->top - 1);
  // The new value is popped even when no such local exists.
  L->top--;
  return name;
}

int lua_sethook(lua_State* L, lua_Hook func, int mask, int count) {
  // Dropping the count bit here matters to dbg_countwork, whose loop would not end with a base
  // count of 0.
  if (count <= 0) mask &= ~LUA_MASKCOUNT;
  if (func == nullptr || mask == 0) {
    mask = 0;
    func = nullptr;
  }
  L->hook = func;
  L->basehookcount = count > 0 ? count : 0;
  L->hookcount = L->basehookcount;
  L->hookmask = mask & (LUA_MASKCALL | LUA_MASKRET | LUA_MASKLINE | LUA_MASKCOUNT);
  return 1;
}

lua_Hook lua_gethook(lua_State* L) { return L->hook; }
int lua_gethookmask(lua_State* L) { return L->hookmask; }
int lua_gethookcount(lua_State* L) { return L->basehookcount; }

int lua_getinfo(lua_State* L, const char* what, lua_Debug* ar) {
  CallInfo* ci = nullptr;
  const TValue* f;
  TValue fcopy;
  if (*what == '>') {
    f = L->top - 1;
    if (!ttisfunction(f)) return 0;
    // The function is popped from the stack, so a copy keeps it readable when option 'f' pushes
    // over its old slot.
    fcopy = *f;
    f = &fcopy;
    L->top--;
    what++;
  } else if (ar->i_ci == 0) {
    f = nullptr;  // a call a tail call replaced: nothing is known of it
  } else {
    ci = ci_of(L, ar);
    if (!ci) return 0;
    f = ci->func;
  }
  Closure* cl = f && ttisfunction(f) ? clvalue(f) : nullptr;
  for (; *what; what++) {
    switch (*what) {
      case 'S':
        if (!f) {
          ar->source = "=(tail call)";
          ar->linedefined = -1;
          ar->what = "tail";
        } else if (!cl || cl->h.isC) {
          ar->source = "=[C]";
          ar->linedefined = -1;
          ar->what = "C";
        } else {
          ar->source = cl->l.p->source->data();
          ar->linedefined = cl->l.p->linedefined;
          ar->what = ar->linedefined == 0 ? "main" : "Lua";
        }
        chunkid(ar->short_src, ar->source, LUA_IDSIZE);
        break;
      case 'l': ar->currentline = ci ? dbg_currentline(ci) : -1; break;
      case 'u': ar->nups = cl ? cl->h.nupvalues : 0; break;
      case 'n':
        ar->name = nullptr;
        ar->namewhat = "";
        // The name comes from the caller's call instruction, so a tail-called frame gets none: the
        // record below it is not the one that made the call.
        if (ci && ci > L->base_ci && !((ci)->state & CI_TAIL)) {
          CallInfo* caller = ci - 1;
          if (isLua(caller) && dbg_currentpc(caller) >= 0) {
            Instruction i = clvalue(caller->func)->l.p->code[size_t(dbg_currentpc(caller))];
            // A function entered through another instruction, such as a metamethod run by an
            // addition, has no called expression to name.
            if (GET_OPCODE(i) == OP_CALL || GET_OPCODE(i) == OP_TAILCALL) {
              const char* name = nullptr;
              const char* kind = getobjname(caller, GETARG_A(i), &name);
              if (kind) {
                ar->name = name;
                ar->namewhat = kind;
              }
            }
          }
        }
        break;
      case 'f':
        if (f) setobj(L->top, f);
        else setnilvalue(L->top);
        incr_top(L);
        break;
      // An unknown option stops with 0, but fields already filled and a function already pushed by
      // 'f' remain.
      default: return 0;
    }
  }
  return 1;
}
