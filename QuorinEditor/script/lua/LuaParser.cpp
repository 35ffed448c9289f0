// Parser: reads the grammar in one pass and drives the code generator.
#include "script/lua/LuaCodeGen.h"

namespace Zint::Lua {

// Compiles a script in a single pass, emitting code while it reads, with no syntax tree.
// parse_chunk sets up the lexer and the main function, chunk loops over statements, and subexpr
// and its helpers describe each value in an expdesc that stays open until its user decides where
// it goes. Each function being compiled has a FuncState, linked to the enclosing one through prev,
// and its blocks form a chain of BlockCnt records in the native stack. Active locals occupy the
// lowest registers and temporaries are stacked above them, so the order of parsing and register
// calls matters. Errors leave by throwing.
struct BlockCnt {
  BlockCnt* previous;
  int breaklist;
  int nactvar;
  bool upval;
  bool isbreakable;
};

// One target of a multiple assignment. The records live in the recursive frames of assignment and
// link back to the targets on their left.
struct LHS_assign {
  LHS_assign* prev;
  expdesc v;
};

static void chunk(LexState* ls);
static void expr(LexState* ls, expdesc* v);

static void next(LexState* ls) { lex_next(ls); }

[[noreturn]] static void error_expected(LexState* ls, int token) {
  lex_syntaxerror(ls, pushfstring(ls->L, "`%s' expected", lex_token2str(ls, token)));
}

static bool testnext(LexState* ls, int c) {
  if (ls->t.token == c) {
    next(ls);
    return true;
  }
  return false;
}

static void check(LexState* ls, int c) {
  if (ls->t.token != c) error_expected(ls, c);
}

static void checknext(LexState* ls, int c) {
  check(ls, c);
  next(ls);
}

static void check_condition(LexState* ls, bool c, const char* msg) {
  if (!c) lex_syntaxerror(ls, msg);
}

// Names the opening token and its line when the closer is missing on a later line; on the same
// line the short message is enough.
static void check_match(LexState* ls, int what, int who, int where) {
  if (!testnext(ls, what)) {
    if (where == ls->linenumber) {
      error_expected(ls, what);
    } else {
      const char* w = lex_token2str(ls, what);
      const char* h = lex_token2str(ls, who);
      lex_syntaxerror(ls, pushfstring(ls->L, "`%s' expected (to close `%s' at line %d)", w, h, where));
    }
  }
}

static TString* str_checkname(LexState* ls) {
  check_condition(ls, ls->t.token == TK_NAME, "<name> expected");
  TString* ts = ls->t.seminfo.ts;
  next(ls);
  return ts;
}

static void codestring(LexState* ls, expdesc* e, TString* s) { init_exp(e, VK, k_stringK(ls->fs, s)); }

static void checkname(LexState* ls, expdesc* e) { codestring(ls, e, str_checkname(ls)); }

// Bounds the recursion of the parser, and with it the use of the native stack, for deeply nested
// input.
static void enterlevel(LexState* ls) {
  if (++ls->nestlevel > MAXPARSERLEVEL) lex_syntaxerror(ls, "too many syntax levels");
}
static void leavelevel(LexState* ls) { ls->nestlevel--; }

static int registerlocalvar(LexState* ls, TString* varname) {
  Proto* f = ls->fs->f;
  f->locvars.push_back(LocVar{varname, 0, 0});
  return int(f->locvars.size()) - 1;
}

static LocVar& getlocvar(FuncState* fs, int i) { return fs->f->locvars[size_t(fs->actvar[i])]; }

// Declares the local without making it visible: n is its offset past the active ones, and
// adjustlocalvars activates the whole group later.
static void new_localvar(LexState* ls, TString* name, int n) {
  FuncState* fs = ls->fs;
  if (fs->nactvar + n + 1 > MAXVARS) lex_errorlimit(ls, MAXVARS, "local variables");
  fs->actvar[fs->nactvar + n] = registerlocalvar(ls, name);
}

static void new_localvarstr(LexState* ls, const char* name, int n) { new_localvar(ls, str_new(ls->L, name), n); }

// Registers must be reserved separately. With 3 active locals and nvars 2, nactvar becomes 5 and
// slots 3 and 4 get the current pc as the start of their scope.
static void adjustlocalvars(LexState* ls, int nvars) {
  FuncState* fs = ls->fs;
  fs->nactvar += nvars;
  for (; nvars; nvars--) getlocvar(fs, fs->nactvar - nvars).startpc = fs->pc;
}

static void removevars(LexState* ls, int tolevel) {
  FuncState* fs = ls->fs;
  while (fs->nactvar > tolevel) getlocvar(fs, --fs->nactvar).endpc = fs->pc;
}

// Reuses an entry with the same kind and index, so a variable used repeatedly takes one slot. The
// kind and index describe where the enclosing function finds it.
static int indexupvalue(FuncState* fs, TString* name, expdesc* v) {
  Proto* f = fs->f;
  for (int i = 0; i < f->nups; i++) {
    if (fs->upvalues[i].k == v->k && fs->upvalues[i].info == v->info) return i;
  }
  if (f->nups + 1 > MAXUPVALUES) lex_errorlimit(fs->ls, MAXUPVALUES, "upvalues");
  f->upvalues.push_back(name);
  fs->upvalues[f->nups] = *v;
  return f->nups++;
}

// Searches from the newest local back, so an inner declaration hides an outer one. Names are
// compared by pointer, which relies on equal names sharing one TString.
static int searchvar(FuncState* fs, TString* n) {
  for (int i = fs->nactvar - 1; i >= 0; i--) {
    if (n == getlocvar(fs, i).varname) return i;
  }
  return -1;
}

// Finds the block that declared the local: the innermost one that had no more than level locals on
// entry. leaveblock then emits OP_CLOSE for it. A local outside any block marks nothing.
static void markupval(FuncState* fs, int level) {
  BlockCnt* bl = fs->bl;
  while (bl && bl->nactvar > level) bl = bl->previous;
  if (bl) bl->upval = true;
}

// Looks in this function, then outward through prev; base is true just for the function that uses
// the name. If C inside B inside A uses a local of A, B first gets an upvalue that refers to A's
// register, then C gets one that refers to B's upvalue.
static void singlevaraux(FuncState* fs, TString* n, expdesc* var, bool base) {
  if (fs == nullptr) {
    init_exp(var, VGLOBAL, NO_REG);
    return;
  }
  int v = searchvar(fs, n);
  if (v >= 0) {
    init_exp(var, VLOCAL, v);
    if (!base) markupval(fs, v);
    return;
  }
  singlevaraux(fs->prev, n, var, false);
  if (var->k == VGLOBAL) {
    // The name becomes a constant in the function that uses it, and not in the functions passed on
    // the way out.
    if (base) var->info = k_stringK(fs, n);
  } else {
    var->info = indexupvalue(fs, n, var);
    var->k = VUPVAL;
  }
}

static TString* singlevar(LexState* ls, expdesc* var, bool base) {
  TString* varname = str_checkname(ls);
  singlevaraux(ls->fs, varname, var, base);
  return varname;
}

// Matches the last, still open expression to the number of targets. For `local a, b, c = f()`
// extra goes from 2 to 3, so the call is asked for three results; for `local a, b = 1` one
// register is filled with nil. Surplus values stay in registers for the caller to drop.
static void adjust_assign(LexState* ls, int nvars, int nexps, expdesc* e) {
  FuncState* fs = ls->fs;
  int extra = nvars - nexps;
  if (e->k == VCALL) {
    extra++;
    if (extra <= 0) extra = 0;
    else k_reserveregs(fs, extra - 1);
    k_setcallreturns(fs, e, extra);
  } else {
    if (e->k != VVOID) k_exp2nextreg(fs, e);
    if (extra > 0) {
      int reg = fs->freereg;
      k_reserveregs(fs, extra);
      k_nil(fs, reg, extra);
    }
  }
}

static void code_params(LexState* ls, int nparams, bool dots) {
  FuncState* fs = ls->fs;
  adjustlocalvars(ls, nparams);
  if (nparams > MAXPARAMS) lex_errorlimit(ls, MAXPARAMS, "parameters");
  // Taken from nactvar so that self counts, and before `arg` is added so that it does not. A
  // method with two parameters and dots gets numparams 3 but reserves 4 registers.
  fs->f->numparams = uint8_t(fs->nactvar);
  fs->f->is_vararg = dots;
  if (dots) {
    new_localvarstr(ls, "arg", 0);
    adjustlocalvars(ls, 1);
  }
  k_reserveregs(fs, fs->nactvar);
}

static void enterblock(FuncState* fs, BlockCnt* bl, bool isbreakable) {
  bl->breaklist = NO_JUMP;
  bl->isbreakable = isbreakable;
  bl->nactvar = fs->nactvar;
  bl->upval = false;
  bl->previous = fs->bl;
  fs->bl = bl;
}

static void leaveblock(FuncState* fs) {
  BlockCnt* bl = fs->bl;
  fs->bl = bl->previous;
  removevars(fs->ls, bl->nactvar);
  if (bl->upval) code_ABC(fs, OP_CLOSE, bl->nactvar, 0, 0);
  fs->freereg = fs->nactvar;
  // Breaks land after the OP_CLOSE above, which is why breakstat emits one of its own when it
  // leaves blocks with captured locals.
  k_patchtohere(fs, bl->breaklist);
}

// Must run after close_func, when ls->fs is the enclosing function again. OP_CLOSURE is followed
// by one instruction per upvalue, which tells whether it comes from a register (OP_MOVE) or from
// an upvalue of the encloser (OP_GETUPVAL).
static void pushclosure(LexState* ls, FuncState* func, expdesc* v) {
  FuncState* fs = ls->fs;
  Proto* f = fs->f;
  if (f->p.size() >= size_t(MAXARG_Bx)) dbg_runerror(ls->L, "constant table overflow");
  f->p.push_back(func->f);
  init_exp(v, VRELOCABLE, code_ABx(fs, OP_CLOSURE, 0, int(f->p.size()) - 1));
  for (int i = 0; i < func->f->nups; i++) {
    OpCode o = func->upvalues[i].k == VLOCAL ? OP_MOVE : OP_GETUPVAL;
    code_ABC(fs, o, 0, func->upvalues[i].info, 0);
  }
}

// The FuncState belongs to the caller's frame and becomes the current one here; close_func
// restores the previous one.
static void open_func(LexState* ls, FuncState* fs) {
  Proto* f = proto_new(ls->L);
  fs->f = f;
  fs->prev = ls->fs;
  fs->ls = ls;
  fs->L = ls->L;
  ls->fs = fs;
  fs->pc = 0;
  fs->lasttarget = 0;
  fs->jpc = NO_JUMP;
  fs->freereg = 0;
  fs->nactvar = 0;
  fs->bl = nullptr;
  f->source = ls->source;
  f->maxstacksize = 2;
  fs->h = tab_new(ls->L, 0, 0);
}

static void close_func(LexState* ls) {
  FuncState* fs = ls->fs;
  Proto* f = fs->f;
  removevars(ls, 0);
  // B = 1 means no values. It is emitted even after an explicit return, so code cannot run off the
  // end.
  code_ABC(fs, OP_RETURN, 0, 1, 0);
  f->code.shrink_to_fit();
  f->lineinfo.shrink_to_fit();
  f->k.shrink_to_fit();
  f->p.shrink_to_fit();
  f->locvars.shrink_to_fit();
  f->upvalues.shrink_to_fit();
  // Measured after the vectors are shrunk, then added to the byte count by hand; accounted keeps
  // the amount that was added.
  f->accounted = proto_bytes(f);
  ls->L->g->nblocks += f->accounted;
  ls->fs = fs->prev;
}

// ---- expressions ----

static void luaY_field(LexState* ls, expdesc* v) {
  FuncState* fs = ls->fs;
  expdesc key;
  // The table goes into a register before the key is read. funcname uses this routine for ':' as
  // well, since the separator is skipped without a test.
  k_exp2anyreg(fs, v);
  next(ls);  // skip '.'
  checkname(ls, &key);
  k_indexed(fs, v, &key);
}

static void luaY_index(LexState* ls, expdesc* v) {
  next(ls);  // skip '['
  expr(ls, v);
  k_exp2val(ls->fs, v);
  checknext(ls, ']');
}

// v is the list item parsed last and not yet stored. na counts all list items, tostore those not
// yet covered by a SETLIST, and nh the keyed fields.
struct ConsControl {
  expdesc v;
  expdesc* t;
  int nh;
  int na;
  int tostore;
};

static void recfield(LexState* ls, ConsControl* cc) {
  FuncState* fs = ls->fs;
  // Remembered so that the registers used by key and value are released once the pair is stored.
  int reg = fs->freereg;
  expdesc key, val;
  if (ls->t.token == TK_NAME) {
    if (cc->nh >= INT32_MAX - 2) lex_syntaxerror(ls, "table constructor too large");
    checkname(ls, &key);
  } else {
    luaY_index(ls, &key);
  }
  cc->nh++;
  checknext(ls, '=');
  int rkkey = k_exp2RK(fs, &key);
  expr(ls, &val);
  code_ABC(fs, OP_SETTABLE, cc->t->info, rkkey, k_exp2RK(fs, &val));
  fs->freereg = reg;
}

// Puts the pending item in the next register and flushes after 32, which keeps long lists from
// using up the registers. After the first 32 items the operand is na - 1 = 31.
static void closelistfield(FuncState* fs, ConsControl* cc) {
  if (cc->v.k == VVOID) return;
  k_exp2nextreg(fs, &cc->v);
  cc->v.k = VVOID;
  if (cc->tostore == LFIELDS_PER_FLUSH) {
    code_ABx(fs, OP_SETLIST, cc->t->info, cc->na - 1);
    cc->tostore = 0;
    fs->freereg = cc->t->info + 1;
  }
}

static void lastlistfield(FuncState* fs, ConsControl* cc) {
  if (cc->tostore == 0) return;
  // A call as the last item, as in `{1, f()}`, contributes all its results, so the number stored
  // is open and OP_SETLISTO is used.
  if (cc->v.k == VCALL) {
    k_setcallreturns(fs, &cc->v, LUA_MULTRET);
    code_ABx(fs, OP_SETLISTO, cc->t->info, cc->na - 1);
  } else {
    if (cc->v.k != VVOID) k_exp2nextreg(fs, &cc->v);
    code_ABx(fs, OP_SETLIST, cc->t->info, cc->na - 1);
  }
  fs->freereg = cc->t->info + 1;
}

// The item stays open in cc->v, because only the next round or the end of the list shows whether
// it is the last one.
static void listfield(LexState* ls, ConsControl* cc) {
  expr(ls, &cc->v);
  if (cc->na >= MAXARG_Bx) lex_errorlimit(ls, MAXARG_Bx, "items in a constructor");
  cc->na++;
  cc->tostore++;
}

static int log2ceil_or_minus1(unsigned x) {
  if (x == 0) return -1;
  int l = 0;
  while ((1u << l) < x) l++;
  return l;
}

static void constructor(LexState* ls, expdesc* t) {
  FuncState* fs = ls->fs;
  int line = ls->linenumber;
  int pc = code_ABC(fs, OP_NEWTABLE, 0, 0, 0);
  ConsControl cc;
  cc.na = cc.nh = cc.tostore = 0;
  cc.t = t;
  init_exp(t, VRELOCABLE, pc);
  init_exp(&cc.v, VVOID, 0);
  // Fixes the table in a register before any item is parsed, so that the items land in the
  // registers just above it.
  k_exp2nextreg(ls->fs, t);
  checknext(ls, '{');
  do {
    closelistfield(fs, &cc);
    // Lets a trailing separator through, as in `{1, 2,}`.
    if (ls->t.token == '}') break;
    switch (ls->t.token) {
      case TK_NAME:
        // `{x = 1}` and `{x}` both begin with a name, and the token after it tells them apart.
        lex_lookahead(ls);
        if (ls->lookahead.token != '=') listfield(ls, &cc);
        else recfield(ls, &cc);
        break;
      case '[': recfield(ls, &cc); break;
      default: listfield(ls, &cc); break;
    }
  } while (testnext(ls, ',') || testnext(ls, ';'));
  check_match(ls, '}', '{', line);
  lastlistfield(fs, &cc);
  // The sizes are known only now, so the OP_NEWTABLE emitted at the start is filled in afterwards.
  SETARG_B(fs->f->code[size_t(pc)], int2fb(unsigned(cc.na)));
  // A value of 0 means no keyed fields, otherwise it is one more than the power of two: 1 field
  // gives 1, 5 fields give 3 + 1 = 4.
  int lh = log2ceil_or_minus1(unsigned(cc.nh)) + 1;
  SETARG_C(fs->f->code[size_t(pc)], lh);
}

static void parlist(LexState* ls) {
  int nparams = 0;
  bool dots = false;
  if (ls->t.token != ')') {
    do {
      switch (ls->t.token) {
        case TK_DOTS:
          dots = true;
          next(ls);
          break;
        case TK_NAME: new_localvar(ls, str_checkname(ls), nparams++); break;
        default: lex_syntaxerror(ls, "<name> or `...' expected");
      }
    } while (!dots && testnext(ls, ','));
  }
  code_params(ls, nparams, dots);
}

static void body(LexState* ls, expdesc* e, bool needself, int line) {
  FuncState new_fs;
  open_func(ls, &new_fs);
  new_fs.f->linedefined = line;
  checknext(ls, '(');
  // self is activated before the parameter list, so the offsets used by parlist start after it.
  if (needself) {
    new_localvarstr(ls, "self", 0);
    adjustlocalvars(ls, 1);
  }
  parlist(ls);
  checknext(ls, ')');
  chunk(ls);
  check_match(ls, TK_END, TK_FUNCTION, line);
  close_func(ls);
  pushclosure(ls, &new_fs, e);
}

// All expressions but the last are put in consecutive registers. The last stays open in v, so the
// caller can still set how many results a final call gives.
static int explist1(LexState* ls, expdesc* v) {
  int n = 1;
  expr(ls, v);
  while (testnext(ls, ',')) {
    k_exp2nextreg(ls->fs, v);
    expr(ls, v);
    n++;
  }
  return n;
}

static void funcargs(LexState* ls, expdesc* f) {
  FuncState* fs = ls->fs;
  expdesc args;
  int line = ls->linenumber;
  switch (ls->t.token) {
    case '(':
      // lastline is where the token before '(' ended. A parenthesis on a new line might start
      // another statement, so it is refused.
      if (line != ls->lastline) lex_syntaxerror(ls, "ambiguous syntax (function call x new statement)");
      next(ls);
      if (ls->t.token == ')') {
        args.k = VVOID;
      } else {
        explist1(ls, &args);
        k_setcallreturns(fs, &args, LUA_MULTRET);
      }
      check_match(ls, ')', '(', line);
      break;
    case '{': constructor(ls, &args); break;
    case TK_STRING:
      codestring(ls, &args, ls->t.seminfo.ts);
      next(ls);
      break;
    default: lex_syntaxerror(ls, "function arguments expected");
  }
  int base = f->info;
  int nparams;
  if (args.k == VCALL) {
    nparams = LUA_MULTRET;
  } else {
    if (args.k != VVOID) k_exp2nextreg(fs, &args);
    // Arguments sit right above the function. With base 3 and arguments in 4 and 5, freereg is 6
    // and nparams is 2.
    nparams = fs->freereg - (base + 1);
  }
  // Operands B and C hold counts plus one. C = 2 asks for one result, which later code may change
  // while the expression is still a VCALL.
  init_exp(f, VCALL, code_ABC(fs, OP_CALL, base, nparams + 1, 2));
  k_fixline(fs, line);
  // Function and arguments are gone after the call; one register is kept for its result.
  fs->freereg = base + 1;
}

static void prefixexp(LexState* ls, expdesc* v) {
  switch (ls->t.token) {
    case '(': {
      int line = ls->linenumber;
      next(ls);
      expr(ls, v);
      check_match(ls, ')', '(', line);
      // Turns a variable or open call into a plain value, so `(f())` gives one result.
      k_dischargevars(ls->fs, v);
      return;
    }
    case TK_NAME: singlevar(ls, v, true); return;
    default: lex_syntaxerror(ls, "unexpected symbol");
  }
}

static void primaryexp(LexState* ls, expdesc* v) {
  FuncState* fs = ls->fs;
  prefixexp(ls, v);
  for (;;) {
    switch (ls->t.token) {
      case '.': luaY_field(ls, v); break;
      case '[': {
        expdesc key;
        k_exp2anyreg(fs, v);
        luaY_index(ls, &key);
        k_indexed(fs, v, &key);
        break;
      }
      case ':': {
        expdesc key;
        next(ls);
        checkname(ls, &key);
        // Prepares both the method and the object for the call; funcargs then counts the object as
        // the first argument.
        k_self(fs, v, &key);
        funcargs(ls, v);
        break;
      }
      case '(': case TK_STRING: case '{':
        // The function must be in the topmost register, since the arguments have to follow it
        // directly.
        k_exp2nextreg(fs, v);
        funcargs(ls, v);
        break;
      default: return;
    }
  }
}

static void simpleexp(LexState* ls, expdesc* v) {
  switch (ls->t.token) {
    case TK_NUMBER:
      // An integer is kept in the expression itself and takes no constant here, while a float goes
      // into the constant table at once.
      init_exp(v, VKINT, 0);
      v->nval = ls->t.seminfo.n;
      next(ls);
      break;
    case TK_FLOAT:
      init_exp(v, VK, k_floatK(ls->fs, ls->t.seminfo.f));
      next(ls);
      break;
    case TK_STRING:
      codestring(ls, v, ls->t.seminfo.ts);
      next(ls);
      break;
    case TK_NIL:
      init_exp(v, VNIL, 0);
      next(ls);
      break;
    case TK_TRUE:
      init_exp(v, VTRUE, 0);
      next(ls);
      break;
    case TK_FALSE:
      init_exp(v, VFALSE, 0);
      next(ls);
      break;
    case '{': constructor(ls, v); break;
    case TK_FUNCTION:
      next(ls);
      body(ls, v, false, ls->linenumber);
      break;
    default: primaryexp(ls, v); break;
  }
}

static UnOpr getunopr(int op) {
  switch (op) {
    case TK_NOT: return OPR_NOT;
    case '-': return OPR_MINUS;
    default: return OPR_NOUNOPR;
  }
}

static BinOpr getbinopr(int op) {
  switch (op) {
    case '+': return OPR_ADD;
    case '-': return OPR_SUB;
    case '*': return OPR_MULT;
    case '/': return OPR_DIV;
    case '^': return OPR_POW;
    case TK_CONCAT: return OPR_CONCAT;
    case TK_NE: return OPR_NE;
    case TK_EQ: return OPR_EQ;
    case '<': return OPR_LT;
    case TK_LE: return OPR_LE;
    case '>': return OPR_GT;
    case TK_GE: return OPR_GE;
    case TK_AND: return OPR_AND;
    case TK_OR: return OPR_OR;
    default: return OPR_NOBINOPR;
  }
}

// Indexed by BinOpr, so the rows must follow the order of that enum. A right value below the left
// makes an operator group to the right: `a^b^c` is a^(b^c), since 10 > 9, while `a-b-c` is
// (a-b)-c, since 6 > 6 fails.
static const struct {
  uint8_t left;
  uint8_t right;
} kPriority[] = {
  {6, 6}, {6, 6}, {7, 7}, {7, 7},  // + - * /
  {10, 9}, {5, 4},                 // ^ and .. (right associative)
  {3, 3}, {3, 3},                  // != ==
  {3, 3}, {3, 3}, {3, 3}, {3, 3},  // < <= > >=
  {2, 2}, {1, 1}                   // and or
};
// Lies between * and ^, so `-x^2` is -(x^2) and `-a*b` is (-a)*b.
constexpr int UNARY_PRIORITY = 8;

// Reads operators that bind tighter than limit and returns the first one it did not take. In `a +
// b * c` the operand after + is read with limit 6, so * with 7 is taken inside it; in `a * b + c`
// the + with 6 is handed back.
static BinOpr subexpr(LexState* ls, expdesc* v, int limit) {
  enterlevel(ls);
  UnOpr uop = getunopr(ls->t.token);
  if (uop != OPR_NOUNOPR) {
    next(ls);
    subexpr(ls, v, UNARY_PRIORITY);
    k_prefix(ls->fs, uop, v);
  } else {
    simpleexp(ls, v);
  }
  BinOpr op = getbinopr(ls->t.token);
  while (op != OPR_NOBINOPR && kPriority[op].left > limit) {
    expdesc v2;
    next(ls);
    // Must come before the right operand is parsed, because the left one has to be settled before
    // code for the right one is emitted.
    k_infix(ls->fs, op, v);
    BinOpr nextop = subexpr(ls, &v2, kPriority[op].right);
    k_posfix(ls->fs, op, v, &v2);
    op = nextop;
  }
  leavelevel(ls);
  return op;
}

static void expr(LexState* ls, expdesc* v) { subexpr(ls, v, -1); }

// ---- statements ----

static bool block_follow(int token) {
  switch (token) {
    case TK_ELSE: case TK_ELSEIF: case TK_END: case TK_UNTIL: case TK_EOS: return true;
    default: return false;
  }
}

static void block(LexState* ls) {
  FuncState* fs = ls->fs;
  BlockCnt bl;
  enterblock(fs, &bl, false);
  chunk(ls);
  leaveblock(fs);
}

// When a local being assigned is the table or key of an earlier indexed target, that target uses a copy.
static void check_conflict(LexState* ls, LHS_assign* lh, expdesc* v) {
  FuncState* fs = ls->fs;
  // In `t[i], i = 1, 2` the key of the first target is the register of i, which is stored to
  // first. The target is pointed at a copy in the first free register, and one copy serves both
  // table and key.
  int extra = fs->freereg;
  bool conflict = false;
  for (; lh; lh = lh->prev) {
    if (lh->v.k == VINDEXED) {
      if (lh->v.info == v->info) {
        conflict = true;
        lh->v.info = extra;
      }
      if (lh->v.aux == v->info) {
        conflict = true;
        lh->v.aux = extra;
      }
    }
  }
  if (conflict) {
    code_ABC(fs, OP_MOVE, fs->freereg, v->info, 0);
    k_reserveregs(fs, 1);
  }
}

// Recurses once per extra target and stores on the way back, so in `a, b = 1, 2` b is stored
// before a. The innermost call reads the expressions, and each outer one takes the value in the
// top register.
static void assignment(LexState* ls, LHS_assign* lh, int nvars) {
  expdesc e;
  // Relies on the assignable kinds being neighbours in the enum; a call such as `f() = 1` fails
  // here.
  check_condition(ls, VLOCAL <= lh->v.k && lh->v.k <= VINDEXED, "syntax error");
  if (testnext(ls, ',')) {
    LHS_assign nv;
    nv.prev = lh;
    primaryexp(ls, &nv.v);
    if (nv.v.k == VLOCAL) check_conflict(ls, lh, &nv.v);
    enterlevel(ls);
    assignment(ls, &nv, nvars + 1);
    leavelevel(ls);
  } else {
    checknext(ls, '=');
    int nexps = explist1(ls, &e);
    if (nexps != nvars) {
      adjust_assign(ls, nvars, nexps, &e);
      // For `a = 1, 2` one surplus register is dropped, so the top one holds the value for the
      // last target.
      if (nexps > nvars) ls->fs->freereg -= nexps - nvars;
    } else {
      k_setcallreturns(ls->fs, &e, 1);
      k_storevar(ls->fs, &lh->v, &e);
      return;
    }
  }
  // Reached by the outer targets, and by the last one when the counts differed.
  init_exp(&e, VNONRELOC, ls->fs->freereg - 1);
  k_storevar(ls->fs, &lh->v, &e);
}

// Returns the list of jumps taken when the condition is false, which the caller must patch.
static int cond(LexState* ls) {
  expdesc v;
  expr(ls, &v);
  if (v.k == VNIL) v.k = VFALSE;
  k_goiftrue(ls->fs, &v);
  return v.f;
}

static void breakstat(LexState* ls) {
  FuncState* fs = ls->fs;
  BlockCnt* bl = fs->bl;
  bool upval = false;
  next(ls);
  while (bl && !bl->isbreakable) {
    // Captured locals of the blocks between here and the loop need an OP_CLOSE before the jump,
    // since the jump passes over the one at the end of each block.
    upval |= bl->upval;
    bl = bl->previous;
  }
  if (!bl) lex_syntaxerror(ls, "no loop to break");
  if (upval) code_ABC(fs, OP_CLOSE, bl->nactvar, 0, 0);
  k_concat(fs, &bl->breaklist, k_jump(fs));
}

static void whilestat(LexState* ls, int line) {
  FuncState* fs = ls->fs;
  BlockCnt bl;
  next(ls);
  int whileinit = k_getlabel(fs);
  int condexit = cond(ls);
  if (fs->pc - whileinit > MAXEXPWHILE) lex_syntaxerror(ls, "`while' condition too complex");
  checknext(ls, TK_DO);
  enterblock(fs, &bl, true);
  block(ls);
  k_patchlist(fs, k_jump(fs), whileinit);
  // The jump back is already emitted, so both breaks and a false condition continue just after it.
  check_match(ls, TK_END, TK_WHILE, line);
  leaveblock(fs);
  k_patchtohere(fs, condexit);
}

static void repeatstat(LexState* ls, int line) {
  FuncState* fs = ls->fs;
  int repeat_init = k_getlabel(fs);
  BlockCnt bl;
  enterblock(fs, &bl, true);
  next(ls);
  // The body's scope ends here, before the condition is parsed, so locals of the body are not
  // visible after `until`.
  block(ls);
  check_match(ls, TK_UNTIL, TK_REPEAT, line);
  int flist = cond(ls);
  k_patchlist(fs, flist, repeat_init);
  leaveblock(fs);
}

static void exp1(LexState* ls) {
  expdesc e;
  expr(ls, &e);
  k_exp2nextreg(ls->fs, &e);
}

// The caller must have emitted the entry jump or OP_TFORPREP as the very last instruction, because
// it is patched as prep - 1 to go to the loop test. The test thus runs before the first pass.
static void forbody(LexState* ls, int base, int line, int nvars, bool isnum) {
  BlockCnt bl;
  FuncState* fs = ls->fs;
  adjustlocalvars(ls, nvars);
  checknext(ls, TK_DO);
  enterblock(fs, &bl, true);
  int prep = k_getlabel(fs);
  block(ls);
  k_patchtohere(fs, prep - 1);
  // OP_FORLOOP jumps back by itself, while OP_TFORLOOP is followed by a separate jump. nvars
  // includes generator and state, so `for k, v in` has 4 and C is 1.
  int endfor = isnum ? code_AsBx(fs, OP_FORLOOP, base, NO_JUMP) : code_ABC(fs, OP_TFORLOOP, base, 0, nvars - 3);
  k_fixline(fs, line);
  k_patchlist(fs, isnum ? endfor : k_jump(fs), prep);
  leaveblock(fs);
}

static void fornum(LexState* ls, TString* varname, int line) {
  FuncState* fs = ls->fs;
  int base = fs->freereg;
  // The three locals stay inactive until forbody, so the start, limit and step expressions cannot
  // see the loop variable.
  new_localvar(ls, varname, 0);
  new_localvarstr(ls, "(for limit)", 1);
  new_localvarstr(ls, "(for step)", 2);
  checknext(ls, '=');
  exp1(ls);
  checknext(ls, ',');
  exp1(ls);
  if (testnext(ls, ',')) {
    exp1(ls);
  } else {
    code_ABx(fs, OP_LOADK, fs->freereg, k_numberK(fs, 1));
    k_reserveregs(fs, 1);
  }
  // The step is subtracted in advance because OP_FORLOOP, which runs first, adds it: `for i = 1,
  // 10` enters with 0 and begins the body with 1.
  code_ABC(fs, OP_SUB, fs->freereg - 3, fs->freereg - 3, fs->freereg - 1);
  k_jump(fs);
  forbody(ls, base, line, 3, true);
}

static void forlist(LexState* ls, TString* indexname) {
  FuncState* fs = ls->fs;
  expdesc e;
  int nvars = 0;
  int base = fs->freereg;
  new_localvarstr(ls, "(for generator)", nvars++);
  new_localvarstr(ls, "(for state)", nvars++);
  // The first named variable is the third value of the list, after generator and state; further
  // ones are filled with nil if the list is short.
  new_localvar(ls, indexname, nvars++);
  while (testnext(ls, ',')) new_localvar(ls, str_checkname(ls), nvars++);
  checknext(ls, TK_IN);
  int line = ls->linenumber;
  adjust_assign(ls, nvars, explist1(ls, &e), &e);
  k_checkstack(fs, 3);
  code_AsBx(fs, OP_TFORPREP, base, NO_JUMP);
  forbody(ls, base, line, nvars, false);
}

static void forstat(LexState* ls, int line) {
  FuncState* fs = ls->fs;
  BlockCnt bl;
  // Holds the hidden loop variables. It is not breakable itself; forbody opens the block that
  // `break` leaves.
  enterblock(fs, &bl, false);
  next(ls);
  TString* varname = str_checkname(ls);
  switch (ls->t.token) {
    case '=': fornum(ls, varname, line); break;
    case ',': case TK_IN: forlist(ls, varname); break;
    default: lex_syntaxerror(ls, "`=' or `in' expected");
  }
  check_match(ls, TK_END, TK_FOR, line);
  leaveblock(fs);
}

static int test_then_block(LexState* ls) {
  next(ls);
  int flist = cond(ls);
  checknext(ls, TK_THEN);
  block(ls);
  return flist;
}

static void ifstat(LexState* ls, int line) {
  FuncState* fs = ls->fs;
  // Collects the jumps from the end of each branch to the end of the statement, while flist leads
  // from a false condition to the next branch.
  int escapelist = NO_JUMP;
  int flist = test_then_block(ls);
  while (ls->t.token == TK_ELSEIF) {
    k_concat(fs, &escapelist, k_jump(fs));
    k_patchtohere(fs, flist);
    flist = test_then_block(ls);
  }
  if (ls->t.token == TK_ELSE) {
    k_concat(fs, &escapelist, k_jump(fs));
    k_patchtohere(fs, flist);
    next(ls);
    block(ls);
  } else {
    // With no else, a false last condition goes straight to the end.
    k_concat(fs, &escapelist, flist);
  }
  k_patchtohere(fs, escapelist);
  check_match(ls, TK_END, TK_IF, line);
}

static void localfunc(LexState* ls) {
  expdesc v, b;
  FuncState* fs = ls->fs;
  new_localvar(ls, str_checkname(ls), 0);
  init_exp(&v, VLOCAL, fs->freereg);
  k_reserveregs(fs, 1);
  // Activated before the body is parsed, so the function can call itself by name.
  adjustlocalvars(ls, 1);
  body(ls, &b, false, ls->linenumber);
  k_storevar(fs, &v, &b);
  // Moves the start of the scope past the store, since the register holds no function before that.
  getlocvar(fs, fs->nactvar - 1).startpc = fs->pc;
}

static void localstat(LexState* ls) {
  int nvars = 0;
  int nexps;
  expdesc e;
  do {
    new_localvar(ls, str_checkname(ls), nvars++);
  } while (testnext(ls, ','));
  if (testnext(ls, '=')) {
    nexps = explist1(ls, &e);
  } else {
    e.k = VVOID;
    nexps = 0;
  }
  adjust_assign(ls, nvars, nexps, &e);
  // Activated after the expressions, so in `local x = x` the right side refers to the outer x.
  adjustlocalvars(ls, nvars);
}

// A ':' before the last name makes it a method, and the returned flag gives body its implicit
// self.
static bool funcname(LexState* ls, expdesc* v) {
  bool needself = false;
  singlevar(ls, v, true);
  while (ls->t.token == '.') luaY_field(ls, v);
  if (ls->t.token == ':') {
    needself = true;
    luaY_field(ls, v);
  }
  return needself;
}

static void funcstat(LexState* ls, int line) {
  expdesc v, b;
  next(ls);
  bool needself = funcname(ls, &v);
  body(ls, &b, needself, line);
  k_storevar(ls->fs, &v, &b);
  k_fixline(ls->fs, line);
}

static void exprstat(LexState* ls) {
  FuncState* fs = ls->fs;
  LHS_assign v;
  primaryexp(ls, &v.v);
  // Any other expression must begin an assignment, so a lone `x` fails there for want of '='.
  if (v.v.k == VCALL) {
    SETARG_C(getcode(fs, &v.v), 1);  // call statement uses no results
  } else {
    v.prev = nullptr;
    assignment(ls, &v, 1);
  }
}

static void retstat(LexState* ls) {
  FuncState* fs = ls->fs;
  expdesc e;
  int first, nret;
  next(ls);
  if (block_follow(ls->t.token) || ls->t.token == ';') {
    first = nret = 0;
  } else {
    nret = explist1(ls, &e);
    if (e.k == VCALL) {
      k_setcallreturns(fs, &e, LUA_MULTRET);
      // `return f(x)` with a single call becomes a tail call; in `return 1, f(x)` the call stays
      // ordinary and passes on all its results.
      if (nret == 1) SET_OPCODE(getcode(fs, &e), OP_TAILCALL);
      first = fs->nactvar;
      nret = LUA_MULTRET;
    } else if (nret == 1) {
      // A single value may stay where it is, so returning a local needs no copy. Several values
      // have to be consecutive, starting at nactvar.
      first = k_exp2anyreg(fs, &e);
    } else {
      k_exp2nextreg(fs, &e);
      first = fs->nactvar;
    }
  }
  code_ABC(fs, OP_RETURN, first, nret + 1, 0);
}

// True after `return` and `break`, which must be the last statement of their block.
static bool statement(LexState* ls) {
  int line = ls->linenumber;
  switch (ls->t.token) {
    case TK_IF: ifstat(ls, line); return false;
    case TK_WHILE: whilestat(ls, line); return false;
    case TK_DO:
      next(ls);
      block(ls);
      check_match(ls, TK_END, TK_DO, line);
      return false;
    case TK_FOR: forstat(ls, line); return false;
    case TK_REPEAT: repeatstat(ls, line); return false;
    case TK_FUNCTION: funcstat(ls, line); return false;
    case TK_LOCAL:
      next(ls);
      if (testnext(ls, TK_FUNCTION)) localfunc(ls);
      else localstat(ls);
      return false;
    case TK_RETURN: retstat(ls); return true;
    case TK_BREAK: breakstat(ls); return true;
    default: exprstat(ls); return false;
  }
}

static void chunk(LexState* ls) {
  bool islast = false;
  enterlevel(ls);
  while (!islast && !block_follow(ls->t.token)) {
    islast = statement(ls);
    testnext(ls, ';');
    // Temporaries end with the statement, so the next one starts right above the active locals.
    ls->fs->freereg = ls->fs->nactvar;
  }
  leavelevel(ls);
}

Proto* parse_chunk(lua_State* L, ZIO* z, std::vector<char>& buff) {
  LexState lexstate;
  FuncState funcstate;
  lexstate.buff = &buff;
  lexstate.nestlevel = 0;
  lex_setinput(L, &lexstate, z, str_new(L, z->name));
  open_func(&lexstate, &funcstate);
  next(&lexstate);
  chunk(&lexstate);
  // A stray `end` or `else` also stops chunk, and is reported here.
  check_condition(&lexstate, lexstate.t.token == TK_EOS, "`<eof>' expected");
  close_func(&lexstate);
  return funcstate.f;
}

}  // namespace Zint::Lua
