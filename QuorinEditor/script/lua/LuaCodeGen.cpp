// Code generator: register allocation, constants, jump lists and instruction emission.
#include "script/lua/LuaCodeGen.h"

namespace Zint::Lua {

static bool hasjumps(const expdesc* e) { return e->t != e->f; }

static bool testTMode(OpCode o) { return o == OP_EQ || o == OP_LT || o == OP_LE || o == OP_TEST; }

static void discharge_jpc(FuncState* fs);

static int code(FuncState* fs, Instruction i, int line) {
  // Jumps waiting for the next instruction are resolved first, while pc is still the index that
  // instruction will get. code and lineinfo grow together, one line per instruction.
  discharge_jpc(fs);
  if (fs->pc >= (1 << 30)) lex_syntaxerror(fs->ls, "function or expression too complex");
  fs->f->code.push_back(i);
  fs->f->lineinfo.push_back(line);
  return fs->pc++;
}

int code_ABC(FuncState* fs, OpCode o, int a, int b, int c) {
  return code(fs, CREATE_ABC(o, a, b, c), fs->ls->lastline);
}

int code_ABx(FuncState* fs, OpCode o, int a, int bc) {
  return code(fs, CREATE_ABx(o, a, bc), fs->ls->lastline);
}

void k_fixline(FuncState* fs, int line) { fs->f->lineinfo[size_t(fs->pc - 1)] = line; }

void k_nil(FuncState* fs, int from, int n) {
  if (fs->pc > fs->lasttarget && fs->pc > 0) {  // no jump lands here: merge with a previous LOADNIL
    Instruction& previous = fs->f->code[size_t(fs->pc - 1)];
    if (GET_OPCODE(previous) == OP_LOADNIL) {
      int pfrom = GETARG_A(previous);
      int pto = GETARG_B(previous);
      // Extends when the ranges touch or overlap: LOADNIL 2 to 3 followed by from 4, n 2 becomes
      // LOADNIL 2 to 5. Had a jump landed here it would skip the earlier instruction, and the new
      // registers would stay unset.
      if (pfrom <= from && from <= pto + 1) {
        if (from + n - 1 > pto) SETARG_B(previous, from + n - 1);
        return;
      }
    }
  }
  code_ABC(fs, OP_LOADNIL, from, from + n - 1, 0);
}

static void fixjump(FuncState* fs, int pc, int dest) {
  Instruction& jmp = fs->f->code[size_t(pc)];
  // Offsets count from the instruction after the jump: pc 10 to dest 15 stores 4.
  int offset = dest - (pc + 1);
  if (offset > MAXARG_sBx || offset < -MAXARG_sBx) lex_syntaxerror(fs->ls, "control structure too long");
  SETARG_sBx(jmp, offset);
}

// Unresolved jumps form a linked list through their own sBx fields, each holding the offset to the
// next; NO_JUMP in the field ends the list.
static int getjump(FuncState* fs, int pc) {
  int offset = GETARG_sBx(fs->f->code[size_t(pc)]);
  return offset == NO_JUMP ? NO_JUMP : pc + 1 + offset;
}

// A conditional jump is a test followed by OP_JMP, so the instruction to adjust is the one before
// the jump; a plain jump controls itself.
static Instruction& getjumpcontrol(FuncState* fs, int pc) {
  if (pc >= 1 && testTMode(GET_OPCODE(fs->f->code[size_t(pc - 1)]))) return fs->f->code[size_t(pc - 1)];
  return fs->f->code[size_t(pc)];
}

int k_getlabel(FuncState* fs) {
  fs->lasttarget = fs->pc;
  return fs->pc;
}

void k_concat(FuncState* fs, int* l1, int l2) {
  if (l2 == NO_JUMP) return;
  if (*l1 == NO_JUMP) {
    *l1 = l2;
    return;
  }
  // The whole first list is walked and its last jump linked to l2, so both lists must still be
  // unresolved.
  int list = *l1;
  int next;
  while ((next = getjump(fs, list)) != NO_JUMP) list = next;
  fixjump(fs, list, l2);
}

int k_jump(FuncState* fs) {
  int jpc = fs->jpc;
  // Taking the pending list away before emitting keeps code from resolving it to this jump. Those
  // jumps join the new one's list instead and later go straight to its final target.
  fs->jpc = NO_JUMP;
  int j = code_AsBx(fs, OP_JMP, 0, NO_JUMP);
  k_concat(fs, &j, jpc);
  return j;
}

static int condjump(FuncState* fs, OpCode op, int a, int b, int c) {
  code_ABC(fs, op, a, b, c);
  return k_jump(fs);
}

// Does any jump of the list need a produced boolean (not a TEST that copies its value)?
static bool need_value(FuncState* fs, int list, int cond) {
  for (; list != NO_JUMP; list = getjump(fs, list)) {
    Instruction i = getjumpcontrol(fs, list);
    if (GET_OPCODE(i) != OP_TEST || GETARG_C(i) != cond) return true;
  }
  return false;
}

// Setting A to B makes the test copy a register onto itself, so NO_REG turns the assignment off.
static void patchtestreg(Instruction& i, int reg) {
  if (reg == NO_REG) reg = GETARG_B(i);
  SETARG_A(i, reg);
}

static void patchlistaux(FuncState* fs, int list, int ttarget, int treg, int ftarget, int freg, int dtarget) {
  while (list != NO_JUMP) {
    // The link must be read before fixjump overwrites it with the real offset. TESTs with C set go
    // to ttarget, other TESTs to ftarget, and everything else to dtarget.
    int next = getjump(fs, list);
    Instruction& i = getjumpcontrol(fs, list);
    if (GET_OPCODE(i) != OP_TEST) {
      fixjump(fs, list, dtarget);
    } else if (GETARG_C(i)) {
      patchtestreg(i, treg);
      fixjump(fs, list, ttarget);
    } else {
      patchtestreg(i, freg);
      fixjump(fs, list, ftarget);
    }
    list = next;
  }
}

static void discharge_jpc(FuncState* fs) {
  patchlistaux(fs, fs->jpc, fs->pc, NO_REG, fs->pc, NO_REG, fs->pc);
  fs->jpc = NO_JUMP;
}

void k_patchlist(FuncState* fs, int list, int target) {
  if (target == fs->pc) k_patchtohere(fs, list);
  else patchlistaux(fs, list, target, NO_REG, target, NO_REG, target);
}

// Nothing is emitted at pc yet, so the jumps wait in jpc until the next instruction, where k_jump
// may still forward them.
void k_patchtohere(FuncState* fs, int list) {
  k_getlabel(fs);
  k_concat(fs, &fs->jpc, list);
}

void k_checkstack(FuncState* fs, int n) {
  int newstack = fs->freereg + n;
  if (newstack > fs->f->maxstacksize) {
    if (newstack >= MAXSTACK) lex_syntaxerror(fs->ls, "function or expression too complex");
    fs->f->maxstacksize = uint8_t(newstack);
  }
}

void k_reserveregs(FuncState* fs, int n) {
  k_checkstack(fs, n);
  fs->freereg += n;
}

static void freereg(FuncState* fs, int reg) {
  // Only temporaries are released: registers below nactvar hold active locals, and values from
  // MAXSTACK up are constant operands. The count just drops by one whatever reg is, so callers
  // must release what they reserved last.
  if (reg >= fs->nactvar && reg < MAXSTACK) fs->freereg--;
}

static void freeexp(FuncState* fs, expdesc* e) {
  if (e->k == VNONRELOC) freereg(fs, e->info);
}

static int addk(FuncState* fs, const TValue* key, const TValue* v) {
  const TValue* idx = tab_get(fs->h, key);
  // A number found under the key is the index of an equal constant, which is reused instead of
  // stored twice.
  if (ttisnumber(idx)) return nvalue(idx);
  Proto* f = fs->f;
  if (f->k.size() >= size_t(MAXARG_Bx)) dbg_runerror(fs->L, "constant table overflow");
  int n = int(f->k.size());
  f->k.push_back(*v);
  setnvalue(tab_set(fs->L, fs->h, key), n);
  return n;
}

int k_stringK(FuncState* fs, TString* s) {
  TValue o;
  setsvalue(&o, s);
  return addk(fs, &o, &o);
}

int k_numberK(FuncState* fs, int32_t r) {
  TValue o;
  setnvalue(&o, r);
  return addk(fs, &o, &o);
}

int k_floatK(FuncState* fs, float r) {
  TValue o;
  setfvalue(&o, r);
  return addk(fs, &o, &o);
}

static int nilK(FuncState* fs) {
  TValue k, v;
  sethvalue(&k, fs->h);  // nil cannot be a key: use the index table itself
  setnilvalue(&v);
  return addk(fs, &k, &v);
}

void k_setcallreturns(FuncState* fs, expdesc* e, int nresults) {
  if (e->k == VCALL) {
    // C holds the count plus one, so one result gives 2 and LUA_MULTRET gives 0. A single result
    // lies in the call's A register, and the expression becomes a fixed register.
    SETARG_C(getcode(fs, e), nresults + 1);
    if (nresults == 1) {
      e->k = VNONRELOC;
      e->info = GETARG_A(getcode(fs, e));
    }
  }
}

void k_dischargevars(FuncState* fs, expdesc* e) {
  switch (e->k) {
    case VLOCAL: e->k = VNONRELOC; break;
    case VUPVAL:
      e->info = code_ABC(fs, OP_GETUPVAL, 0, e->info, 0);
      e->k = VRELOCABLE;
      break;
    case VGLOBAL:
      e->info = code_ABx(fs, OP_GETGLOBAL, 0, e->info);
      e->k = VRELOCABLE;
      break;
    case VINDEXED:
      freereg(fs, e->aux);
      freereg(fs, e->info);
      e->info = code_ABC(fs, OP_GETTABLE, 0, e->info, e->aux);
      e->k = VRELOCABLE;
      break;
    case VCALL: k_setcallreturns(fs, e, 1); break;
    default: break;
  }
}

static int code_label(FuncState* fs, int a, int b, int jump) {
  k_getlabel(fs);
  return code_ABC(fs, OP_LOADBOOL, a, b, jump);
}

static void discharge2reg(FuncState* fs, expdesc* e, int reg) {
  k_dischargevars(fs, e);
  switch (e->k) {
    case VNIL: k_nil(fs, reg, 1); break;
    case VFALSE: case VTRUE: code_ABC(fs, OP_LOADBOOL, reg, e->k == VTRUE, 0); break;
    case VK: code_ABx(fs, OP_LOADK, reg, e->info); break;
    case VKINT: code_ABx(fs, OP_LOADK, reg, k_numberK(fs, e->nval)); break;
    case VRELOCABLE: SETARG_A(getcode(fs, e), reg); break;
    case VNONRELOC:
      if (reg != e->info) code_ABC(fs, OP_MOVE, reg, e->info, 0);
      break;
    default: return;  // VVOID or VJMP: nothing to do
  }
  e->info = reg;
  e->k = VNONRELOC;
}

static void discharge2anyreg(FuncState* fs, expdesc* e) {
  if (e->k != VNONRELOC) {
    k_reserveregs(fs, 1);
    discharge2reg(fs, e, fs->freereg - 1);
  }
}

static void exp2reg(FuncState* fs, expdesc* e, int reg) {
  discharge2reg(fs, e, reg);
  if (e->k == VJMP) k_concat(fs, &e->t, e->info);
  if (hasjumps(e)) {
    int p_f = NO_JUMP, p_t = NO_JUMP;
    // Some jump arrives without its value in reg, so two LOADBOOLs are laid down. For a < b with
    // the comparison at 10 and its jump at 11, false is loaded at 12 and skips 13, true is loaded
    // at 13, and the jump gets offset 1. A value already in reg jumps over both.
    if (need_value(fs, e->t, 1) || need_value(fs, e->f, 0)) {
      int fj = NO_JUMP;
      if (e->k != VJMP) fj = k_jump(fs);
      p_f = code_label(fs, reg, 0, 1);
      p_t = code_label(fs, reg, 1, 0);
      k_patchtohere(fs, fj);
    }
    int final = k_getlabel(fs);
    patchlistaux(fs, e->f, p_f, NO_REG, final, reg, p_f);
    patchlistaux(fs, e->t, final, reg, p_t, NO_REG, p_t);
  }
  e->f = e->t = NO_JUMP;
  e->info = reg;
  e->k = VNONRELOC;
}

void k_exp2nextreg(FuncState* fs, expdesc* e) {
  k_dischargevars(fs, e);
  // Freeing before reserving lets a temporary on top keep its register: with the value in 5 and
  // freereg 6, the reserve returns 5 again and no MOVE is emitted.
  freeexp(fs, e);
  k_reserveregs(fs, 1);
  exp2reg(fs, e, fs->freereg - 1);
}

int k_exp2anyreg(FuncState* fs, expdesc* e) {
  k_dischargevars(fs, e);
  if (e->k == VNONRELOC) {
    if (!hasjumps(e)) return e->info;
    // The register may be overwritten only if it is a temporary; a local with pending jumps is
    // evaluated into a new register instead.
    if (e->info >= fs->nactvar) {
      exp2reg(fs, e, e->info);
      return e->info;
    }
  }
  k_exp2nextreg(fs, e);
  return e->info;
}

void k_exp2val(FuncState* fs, expdesc* e) {
  if (hasjumps(e)) k_exp2anyreg(fs, e);
  else k_dischargevars(fs, e);
}

int k_exp2RK(FuncState* fs, expdesc* e) {
  k_exp2val(fs, e);
  switch (e->k) {
    case VNIL:
      if (fs->f->k.size() + MAXSTACK <= size_t(MAXARG_C)) {
        e->info = nilK(fs);
        e->k = VK;
        return RKASK(e->info);
      }
      break;
    case VKINT: {
      int idx = k_numberK(fs, e->nval);
      e->info = idx;
      e->k = VK;
      if (idx <= MAXINDEXRK) return RKASK(idx);
      break;
    }
    case VK:
      if (e->info <= MAXINDEXRK) return RKASK(e->info);
      break;
    default: break;
  }
  // Reached when the constant's index does not fit an operand, or the value is no constant; it
  // then needs a register.
  return k_exp2anyreg(fs, e);
}

void k_storevar(FuncState* fs, expdesc* var, expdesc* ex) {
  switch (var->k) {
    case VLOCAL:
      freeexp(fs, ex);
      exp2reg(fs, ex, var->info);
      return;
    case VUPVAL: {
      int e = k_exp2anyreg(fs, ex);
      code_ABC(fs, OP_SETUPVAL, e, var->info, 0);
      break;
    }
    case VGLOBAL: {
      int e = k_exp2anyreg(fs, ex);
      code_ABx(fs, OP_SETGLOBAL, e, var->info);
      break;
    }
    case VINDEXED: {
      int e = k_exp2RK(fs, ex);
      code_ABC(fs, OP_SETTABLE, var->info, var->aux, e);
      break;
    }
    default: break;
  }
  freeexp(fs, ex);
}

void k_self(FuncState* fs, expdesc* e, expdesc* key) {
  k_exp2anyreg(fs, e);
  freeexp(fs, e);
  // The result takes two consecutive registers, the method in func and the object in func + 1.
  // Releasing e first lets func reuse its register.
  int func = fs->freereg;
  k_reserveregs(fs, 2);
  code_ABC(fs, OP_SELF, func, e->info, k_exp2RK(fs, key));
  freeexp(fs, key);
  e->info = func;
  e->k = VNONRELOC;
}

static void invertjump(FuncState* fs, expdesc* e) {
  Instruction& pc = getjumpcontrol(fs, e->info);
  SETARG_A(pc, !GETARG_A(pc));
}

static int jumponcond(FuncState* fs, expdesc* e, int cond) {
  if (e->k == VRELOCABLE) {
    Instruction ie = getcode(fs, e);
    if (GET_OPCODE(ie) == OP_NOT) {
      fs->pc--;  // drop the NOT and test its operand the other way round
      fs->f->code.pop_back();
      fs->f->lineinfo.pop_back();
      return condjump(fs, OP_TEST, NO_REG, GETARG_B(ie), !cond);
    }
  }
  discharge2anyreg(fs, e);
  freeexp(fs, e);
  return condjump(fs, OP_TEST, NO_REG, e->info, cond);
}

void k_goiftrue(FuncState* fs, expdesc* e) {
  int pc;
  k_dischargevars(fs, e);
  switch (e->k) {
    case VK: case VKINT: case VTRUE: pc = NO_JUMP; break;
    case VFALSE: pc = k_jump(fs); break;
    case VJMP:
      // A comparison's jump is taken when it holds; here the jump must leave when it fails, so its
      // condition is flipped and the jump joins the false list.
      invertjump(fs, e);
      pc = e->info;
      break;
    default: pc = jumponcond(fs, e, 0); break;
  }
  k_concat(fs, &e->f, pc);
  k_patchtohere(fs, e->t);
  e->t = NO_JUMP;
}

static void goiffalse(FuncState* fs, expdesc* e) {
  int pc;
  k_dischargevars(fs, e);
  switch (e->k) {
    case VNIL: case VFALSE: pc = NO_JUMP; break;
    case VTRUE: pc = k_jump(fs); break;
    case VJMP: pc = e->info; break;
    default: pc = jumponcond(fs, e, 1); break;
  }
  k_concat(fs, &e->t, pc);
  k_patchtohere(fs, e->f);
  e->f = NO_JUMP;
}

static void removevalues(FuncState* fs, int list) {
  for (; list != NO_JUMP; list = getjump(fs, list)) {
    Instruction& i = getjumpcontrol(fs, list);
    if (GET_OPCODE(i) == OP_TEST) patchtestreg(i, NO_REG);
  }
}

static void codenot(FuncState* fs, expdesc* e) {
  k_dischargevars(fs, e);
  switch (e->k) {
    case VNIL: case VFALSE: e->k = VTRUE; break;
    case VK: case VKINT: case VTRUE: e->k = VFALSE; break;
    case VJMP: invertjump(fs, e); break;
    case VRELOCABLE: case VNONRELOC:
      discharge2anyreg(fs, e);
      freeexp(fs, e);
      e->info = code_ABC(fs, OP_NOT, 0, e->info, 0);
      e->k = VRELOCABLE;
      break;
    default: break;
  }
  // Negation swaps the exits. The TESTs would still copy the operand itself, which is not the
  // negated result, so their copies are turned off and exp2reg produces booleans.
  std::swap(e->f, e->t);
  removevalues(fs, e->f);
  removevalues(fs, e->t);
}

void k_indexed(FuncState* fs, expdesc* t, expdesc* k) {
  t->aux = k_exp2RK(fs, k);
  t->k = VINDEXED;
}

void k_prefix(FuncState* fs, UnOpr op, expdesc* e) {
  if (op == OPR_MINUS) {
    k_exp2val(fs, e);
    if (e->k == VKINT) {
      // Unsigned arithmetic makes the smallest integer wrap to itself rather than overflow; 5
      // becomes -5.
      e->nval = int32_t(0u - uint32_t(e->nval));
    } else {
      k_exp2anyreg(fs, e);
      freeexp(fs, e);
      e->info = code_ABC(fs, OP_UNM, 0, e->info, 0);
      e->k = VRELOCABLE;
    }
  } else {
    codenot(fs, e);
  }
}

void k_infix(FuncState* fs, BinOpr op, expdesc* v) {
  switch (op) {
    case OPR_AND: k_goiftrue(fs, v); break;
    case OPR_OR: goiffalse(fs, v); break;
    case OPR_CONCAT: k_exp2nextreg(fs, v); break;
    default: k_exp2RK(fs, v); break;
  }
}

static void codebinop(FuncState* fs, expdesc* res, BinOpr op, int o1, int o2) {
  if (op <= OPR_POW) {
    static const OpCode arith[] = {OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_POW};
    res->info = code_ABC(fs, arith[op], 0, o1, o2);
    res->k = VRELOCABLE;
    return;
  }
  // Indexed from OPR_NE, so the order of the enum matters: != is OP_EQ with cond 0, and a > b with
  // operands 3 and 4 becomes OP_LT on 4 and 3.
  static const OpCode ops[] = {OP_EQ, OP_EQ, OP_LT, OP_LE, OP_LT, OP_LE};
  int cond = op != OPR_NE;
  if (op >= OPR_GT) std::swap(o1, o2);  // a > b is b < a, a >= b is b <= a
  res->info = condjump(fs, ops[op - OPR_NE], cond, o1, o2);
  res->k = VJMP;
}

void k_posfix(FuncState* fs, BinOpr op, expdesc* e1, expdesc* e2) {
  switch (op) {
    case OPR_AND:
      k_dischargevars(fs, e2);
      // k_goiftrue already resolved e1's true list, so just its false exits remain; they join
      // those of e2, which supplies the result otherwise.
      k_concat(fs, &e2->f, e1->f);
      *e1 = *e2;
      break;
    case OPR_OR:
      k_dischargevars(fs, e2);
      k_concat(fs, &e2->t, e1->t);
      *e1 = *e2;
      break;
    case OPR_CONCAT:
      k_exp2val(fs, e2);
      // Concatenation groups to the right, so a longer chain stretches the existing instruction: b
      // and c in 5 and 6 with a in 4 change B from 5 to 4, and one OP_CONCAT joins 4 to 6.
      if (e2->k == VRELOCABLE && GET_OPCODE(getcode(fs, e2)) == OP_CONCAT) {
        freeexp(fs, e1);
        SETARG_B(getcode(fs, e2), e1->info);
        e1->k = e2->k;
        e1->info = e2->info;
      } else {
        k_exp2nextreg(fs, e2);
        freeexp(fs, e2);
        freeexp(fs, e1);
        e1->info = code_ABC(fs, OP_CONCAT, 0, e1->info, e2->info);
        e1->k = VRELOCABLE;
      }
      break;
    default: {
      int o1 = k_exp2RK(fs, e1);
      int o2 = k_exp2RK(fs, e2);
      // free the higher register first
      if (e2->k == VNONRELOC && e1->k == VNONRELOC && e1->info > e2->info) {
        freeexp(fs, e1);
        freeexp(fs, e2);
      } else {
        freeexp(fs, e2);
        freeexp(fs, e1);
      }
      codebinop(fs, e1, op, o1, o2);
      break;
    }
  }
}

}  // namespace Zint::Lua
