// Instruction layout: operation in bits 0-5, C in 6-14, B in 15-23, A in 24-31; Bx in 6-23, sBx = Bx - 131071.
#pragma once

#include <cstdint>

namespace Zint::Lua {

enum OpCode : uint32_t {
  OP_MOVE, OP_LOADK, OP_LOADBOOL, OP_LOADNIL, OP_GETUPVAL, OP_GETGLOBAL, OP_GETTABLE, OP_SETGLOBAL,
  OP_SETUPVAL, OP_SETTABLE, OP_NEWTABLE, OP_SELF, OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_POW, OP_UNM,
  OP_NOT, OP_CONCAT, OP_JMP, OP_EQ, OP_LT, OP_LE, OP_TEST, OP_CALL, OP_TAILCALL, OP_RETURN,
  OP_FORLOOP, OP_TFORLOOP, OP_TFORPREP, OP_SETLIST, OP_SETLISTO, OP_CLOSE, OP_CLOSURE,
  NUM_OPCODES
};

// Loaded code carries some operations as a variant for the kinds of its RK operands (register or constant),
// set by vm_quicken; the numbers follow the operations above and never appear in a chunk.
enum QuickOp : uint32_t {
  QOP_ADD_RR = NUM_OPCODES, QOP_ADD_RK, QOP_ADD_KR, QOP_SUB_RR, QOP_SUB_RK, QOP_SUB_KR,
  QOP_MUL_RR, QOP_MUL_RK, QOP_MUL_KR, QOP_EQ_RR, QOP_EQ_RK, QOP_EQ_KR,
  QOP_LT_RR, QOP_LT_RK, QOP_LT_KR, QOP_LE_RR, QOP_LE_RK, QOP_LE_KR, QOP_GETTABLE_K,
  NUM_QUICKOPS
};
static_assert(NUM_QUICKOPS <= 64);

// The operation each operation field stands for: itself, or the operation a variant is a form of.
inline constexpr uint8_t kOpOf[64] = {
  0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
  32, 33, 34,
  OP_ADD, OP_ADD, OP_ADD, OP_SUB, OP_SUB, OP_SUB, OP_MUL, OP_MUL, OP_MUL, OP_EQ, OP_EQ, OP_EQ,
  OP_LT, OP_LT, OP_LT, OP_LE, OP_LE, OP_LE, OP_GETTABLE,
  54, 55, 56, 57, 58, 59, 60, 61, 62, 63};

enum OpMode { iABC, iABx, iAsBx };

constexpr int SIZE_OP = 6, SIZE_A = 8, SIZE_B = 9, SIZE_C = 9, SIZE_Bx = SIZE_B + SIZE_C;
constexpr int POS_OP = 0, POS_C = 6, POS_B = 15, POS_A = 24, POS_Bx = 6;
constexpr int MAXARG_A = (1 << SIZE_A) - 1;
constexpr int MAXARG_B = (1 << SIZE_B) - 1;
constexpr int MAXARG_C = (1 << SIZE_C) - 1;
constexpr int MAXARG_Bx = (1 << SIZE_Bx) - 1;
constexpr int MAXARG_sBx = MAXARG_Bx >> 1;
constexpr int NO_REG = MAXARG_A;
constexpr int LFIELDS_PER_FLUSH = 32;

inline OpCode GET_OPCODE(uint32_t i) { return OpCode(kOpOf[i & 0x3F]); }
inline uint32_t RAW_OPCODE(uint32_t i) { return i & 0x3F; }  // the field itself, variants included
inline uint32_t PUBLIC_INSTRUCTION(uint32_t i) { return (i & ~0x3Fu) | uint32_t(GET_OPCODE(i)); }
inline int GETARG_A(uint32_t i) { return int(i >> POS_A); }
inline int GETARG_B(uint32_t i) { return int((i >> POS_B) & 0x1FF); }
inline int GETARG_C(uint32_t i) { return int((i >> POS_C) & 0x1FF); }
inline int GETARG_Bx(uint32_t i) { return int((i >> POS_Bx) & 0x3FFFF); }
inline int GETARG_sBx(uint32_t i) { return GETARG_Bx(i) - MAXARG_sBx; }

inline void SET_OPCODE(uint32_t& i, OpCode o) { i = (i & ~0x3Fu) | uint32_t(o); }
inline void SETARG_A(uint32_t& i, int a) { i = (i & ~(0xFFu << POS_A)) | (uint32_t(a) << POS_A); }
inline void SETARG_B(uint32_t& i, int b) { i = (i & ~(0x1FFu << POS_B)) | (uint32_t(b) << POS_B); }
inline void SETARG_C(uint32_t& i, int c) { i = (i & ~(0x1FFu << POS_C)) | (uint32_t(c) << POS_C); }
inline void SETARG_Bx(uint32_t& i, int b) { i = (i & ~(0x3FFFFu << POS_Bx)) | (uint32_t(b) << POS_Bx); }
inline void SETARG_sBx(uint32_t& i, int b) { SETARG_Bx(i, b + MAXARG_sBx); }

inline uint32_t CREATE_ABC(OpCode o, int a, int b, int c) {
  return uint32_t(o) | (uint32_t(a) << POS_A) | (uint32_t(b) << POS_B) | (uint32_t(c) << POS_C);
}
inline uint32_t CREATE_ABx(OpCode o, int a, int bc) {
  return uint32_t(o) | (uint32_t(a) << POS_A) | (uint32_t(bc) << POS_Bx);
}

// RK operands: 250 and up address constant (operand - 250).
inline bool ISK(int x) { return x >= 250; }
inline int RKASK(int x) { return x + 250; }
constexpr int MAXINDEXRK = MAXARG_B - 250;

OpMode op_mode(OpCode o);
const char* op_name(OpCode o);

// Table sizes in NEWTABLE: B holds the array size as a "floating point byte" (eeeeexxx).
inline int fb2int(int x) {
  int e = (x >> 3) & 31;
  if (e == 0) return x & 7;
  uint64_t v = uint64_t((x & 7) + 8) << (e - 1);
  return v > (1u << 24) ? (1 << 24) : int(v);
}
int int2fb(unsigned x);

}  // namespace Zint::Lua
