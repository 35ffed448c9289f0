// Code generation state shared by the parser and the code generator.
#pragma once

#include "script/lua/LuaLexer.h"
#include "script/lua/LuaOpcodes.h"

namespace Zint::Lua {

constexpr int NO_JUMP = -1;
constexpr int MAXVARS = 200;
constexpr int MAXUPVALUES = 32;
constexpr int MAXPARAMS = 100;
constexpr int MAXPARSERLEVEL = 200;
constexpr int MAXEXPWHILE = 100;

enum expkind {
  VVOID,      // no value
  VNIL, VTRUE, VFALSE,
  VK,         // info = constant index
  VKINT,      // integer numeral not yet in the constant table (nval)
  VLOCAL,     // info = register
  VUPVAL,     // info = upvalue index
  VGLOBAL,    // info = constant index of the name
  VINDEXED,   // info = table register, aux = key RK
  VJMP,       // info = pc of the jump
  VRELOCABLE, // info = pc of an instruction whose A is still open
  VNONRELOC,  // info = register holding the value
  VCALL       // info = pc of the call
};

struct expdesc {
  expkind k = VVOID;
  int info = 0;
  int aux = 0;
  int32_t nval = 0;
  int t = NO_JUMP;  // jumps taken when true
  int f = NO_JUMP;  // jumps taken when false
};

inline void init_exp(expdesc* e, expkind k, int i) {
  e->k = k;
  e->info = i;
  e->t = e->f = NO_JUMP;
}

struct BlockCnt;

struct FuncState {
  Proto* f = nullptr;
  Table* h = nullptr;   // constant index
  FuncState* prev = nullptr;
  LexState* ls = nullptr;
  lua_State* L = nullptr;
  BlockCnt* bl = nullptr;
  int pc = 0;
  int lasttarget = 0;
  int jpc = NO_JUMP;
  int freereg = 0;
  int nactvar = 0;
  expdesc upvalues[MAXUPVALUES];
  int actvar[MAXVARS];  // indexes into f->locvars
};

enum BinOpr {
  OPR_ADD, OPR_SUB, OPR_MULT, OPR_DIV, OPR_POW, OPR_CONCAT, OPR_NE, OPR_EQ, OPR_LT, OPR_LE, OPR_GT, OPR_GE,
  OPR_AND, OPR_OR, OPR_NOBINOPR
};
enum UnOpr { OPR_MINUS, OPR_NOT, OPR_NOUNOPR };

int code_ABC(FuncState* fs, OpCode o, int a, int b, int c);
int code_ABx(FuncState* fs, OpCode o, int a, int bc);
inline int code_AsBx(FuncState* fs, OpCode o, int a, int sbc) { return code_ABx(fs, o, a, sbc + MAXARG_sBx); }
void k_fixline(FuncState* fs, int line);
void k_nil(FuncState* fs, int from, int n);
void k_reserveregs(FuncState* fs, int n);
void k_checkstack(FuncState* fs, int n);
int k_stringK(FuncState* fs, TString* s);
int k_numberK(FuncState* fs, int32_t n);
int k_floatK(FuncState* fs, float f);
void k_dischargevars(FuncState* fs, expdesc* e);
int k_exp2anyreg(FuncState* fs, expdesc* e);
void k_exp2nextreg(FuncState* fs, expdesc* e);
void k_exp2val(FuncState* fs, expdesc* e);
int k_exp2RK(FuncState* fs, expdesc* e);
void k_self(FuncState* fs, expdesc* e, expdesc* key);
void k_indexed(FuncState* fs, expdesc* t, expdesc* k);
void k_goiftrue(FuncState* fs, expdesc* e);
void k_storevar(FuncState* fs, expdesc* var, expdesc* e);
void k_setcallreturns(FuncState* fs, expdesc* e, int nresults);
int k_jump(FuncState* fs);
void k_patchlist(FuncState* fs, int list, int target);
void k_patchtohere(FuncState* fs, int list);
void k_concat(FuncState* fs, int* l1, int l2);
int k_getlabel(FuncState* fs);
void k_prefix(FuncState* fs, UnOpr op, expdesc* v);
void k_infix(FuncState* fs, BinOpr op, expdesc* v);
void k_posfix(FuncState* fs, BinOpr op, expdesc* v1, expdesc* v2);
inline Instruction& getcode(FuncState* fs, expdesc* e) { return fs->f->code[size_t(e->info)]; }

}  // namespace Zint::Lua
