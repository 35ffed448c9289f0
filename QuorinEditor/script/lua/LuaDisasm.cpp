// Operation names and modes, table size encoding, and function listings.
#include "script/lua/LuaDisasm.h"
#include "script/lua/LuaOpcodes.h"

#include <cstdio>

namespace Zint::Lua {

// Turns compiled prototypes into readable text. dbg_listing walks the code of a prototype, lets
// op_mode choose which operand fields of each instruction to decode, and shows constants as text;
// proto_at finds the prototype behind a stack index. The name table is indexed by opcode, so its
// order must match the OpCode enumeration.
static const char* const kOpNames[NUM_OPCODES] = {
  "MOVE", "LOADK", "LOADBOOL", "LOADNIL", "GETUPVAL", "GETGLOBAL", "GETTABLE", "SETGLOBAL", "SETUPVAL",
  "SETTABLE", "NEWTABLE", "SELF", "ADD", "SUB", "MUL", "DIV", "POW", "UNM", "NOT", "CONCAT", "JMP", "EQ",
  "LT", "LE", "TEST", "CALL", "TAILCALL", "RETURN", "FORLOOP", "TFORLOOP", "TFORPREP", "SETLIST",
  "SETLISTO", "CLOSE", "CLOSURE"};

const char* op_name(OpCode o) { return o < NUM_OPCODES ? kOpNames[o] : "?"; }

OpMode op_mode(OpCode o) {
  switch (o) {
    case OP_LOADK: case OP_GETGLOBAL: case OP_SETGLOBAL: case OP_CLOSURE: case OP_SETLIST: case OP_SETLISTO:
      return iABx;
    case OP_JMP: case OP_FORLOOP: case OP_TFORPREP: return iAsBx;
    default: return iABC;
  }
}

// Packs a size into a small number, rounding up: below 8 as is, otherwise an exponent e above
// three bits m, standing for (m + 8) << (e - 1). 100 gives e = 4 and m = 5, which is 104, returned
// as 37.
int int2fb(unsigned x) {
  if (x < 8) return int(x);
  // The shift is done in 64 bits because 8 << 29 already needs more than 32.
  for (int e = 1; e < 32; e++)
    for (unsigned m = 0; m < 8; m++)
      if ((uint64_t(m + 8u) << (e - 1)) >= x) return (e << 3) | int(m);
  return 255;
}

static std::string constant_text(const TValue& k) {
  char buf[64];
  switch (k.tt) {
    case LUA_TNIL: return "nil";
    case LUA_TNUMBER: std::snprintf(buf, sizeof buf, "%d", nvalue(&k)); return buf;
    // Nine significant digits are enough to tell any two 32-bit floats apart.
    case LUA_TFLOAT: std::snprintf(buf, sizeof buf, "%.9gf", double(fvalue(&k))); return buf;
    case LUA_TSTRING: return std::string("\"") + svalue(&k) + "\"";
    default: return "?";
  }
}

std::string dbg_listing(const Proto* p, bool nested) {
  std::string out;
  char line[160];
  std::snprintf(line, sizeof line, "function <%s:%d> (%zu instructions) %d params%s, %d slots, %d upvalues, %zu constants\n",
                p->source ? p->source->data() : "?", p->linedefined, p->code.size(), p->numparams,
                p->is_vararg ? "+" : "", p->maxstacksize, p->nups, p->k.size());
  out += line;
  for (size_t pc = 0; pc < p->code.size(); pc++) {
    Instruction i = p->code[pc];
    OpCode o = GET_OPCODE(i);
    int ln = pc < p->lineinfo.size() ? p->lineinfo[pc] : 0;
    switch (op_mode(o)) {
      case iABC:
        std::snprintf(line, sizeof line, "%4zu [%d] %-9s %d %d %d", pc + 1, ln, op_name(o), GETARG_A(i), GETARG_B(i),
                      GETARG_C(i));
        break;
      case iABx:
        std::snprintf(line, sizeof line, "%4zu [%d] %-9s %d %d", pc + 1, ln, op_name(o), GETARG_A(i), GETARG_Bx(i));
        break;
      case iAsBx:
        // Jumps count from the following instruction and printed numbers start at 1, hence pc + 2:
        // at pc 4, printed as 5, an offset of 3 leads to 9.
        std::snprintf(line, sizeof line, "%4zu [%d] %-9s %d %d ; to %d", pc + 1, ln, op_name(o), GETARG_A(i),
                      GETARG_sBx(i), int(pc) + 2 + GETARG_sBx(i));
        break;
    }
    out += line;
    // Appended to out, not formatted into line, so a long string constant is not cut at the buffer
    // size.
    if ((o == OP_LOADK || o == OP_GETGLOBAL || o == OP_SETGLOBAL) && size_t(GETARG_Bx(i)) < p->k.size())
      out += " ; " + constant_text(p->k[size_t(GETARG_Bx(i))]);
    out += "\n";
  }
  out += "constants:";
  for (const TValue& k : p->k) out += " " + constant_text(k);
  out += "\n";
  if (nested)
    for (const Proto* sub : p->p) out += dbg_listing(sub, true);
  return out;
}

const Proto* proto_at(lua_State* L, int idx) {
  // -1 is the topmost value: with three values in the frame it becomes 3.
  if (idx < 0) idx = int(L->top - L->base) + idx + 1;
  if (idx <= 0 || L->base + idx - 1 >= L->top) return nullptr;
  const TValue* o = L->base + idx - 1;
  if (!ttisfunction(o) || clvalue(o)->h.isC) return nullptr;
  return clvalue(o)->l.p;
}

}  // namespace Zint::Lua
