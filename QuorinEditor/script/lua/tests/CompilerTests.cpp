// Code generation details visible in the constant table, and the compiler's limits.
#include "LuaTestHost.h"

#include "script/lua/LuaAux.h"
#include "script/lua/LuaDisasm.h"
#include "script/lua/LuaOpcodes.h"

#include <gtest/gtest.h>

using namespace Zint::Lua;
using Zint::Lua::Test::ScriptState;

namespace {

// Compiles a chunk and returns its listing, or "error <message>".
std::string Compile(ScriptState& s, const std::string& source) {
  lua_State* L = s.L();
  if (luaL_loadbuffer(L, source.data(), source.size(), "=c") != 0) {
    std::string msg = std::string("error ") + lua_tostring(L, -1);
    lua_pop(L, 1);
    return msg;
  }
  // The listing is built while the function is still on the stack, because the prototype belongs
  // to it.
  std::string listing = dbg_listing(proto_at(L, -1));
  lua_pop(L, 1);
  return listing;
}

// Cuts the "constants:" line out of the listing. If there is none, the whole text is returned, so
// a compile error appears in the failed comparison instead of being lost.
std::string Constants(ScriptState& s, const std::string& source) {
  std::string listing = Compile(s, source);
  size_t at = listing.find("constants:");
  return at == std::string::npos ? listing : listing.substr(at, listing.find('\n', at) - at);
}

// Appends the index to each copy, which makes the names distinct: Repeat("v", 3, ",") gives
// "v0,v1,v2". No separator goes before the first, and n = 0 gives an empty string.
std::string Repeat(const std::string& piece, int n, const std::string& sep = "") {
  std::string out;
  for (int i = 0; i < n; i++) out += (i ? sep : "") + piece + std::to_string(i);
  return out;
}

}  // namespace

TEST(LuaCompiler, ConstantsAndFolding) {
  ScriptState s;
  EXPECT_EQ(Constants(s, "return -5"), "constants: -5");
  // Negation is folded for the integer above but not for a float: the constant stays 0.5 and an
  // UNM instruction negates it at run time.
  EXPECT_EQ(Constants(s, "return -0.5"), "constants: 0.5f");
  // Equal constants share one entry, but 1 and 1.0 are kept apart because their types differ.
  EXPECT_EQ(Constants(s, "return 1, 1.0, 1, 1.0, 'x', 'x'"), "constants: 1 1f \"x\"");
  EXPECT_EQ(Constants(s, "return 3, 3.0, 3."), "constants: 3 3f");
  EXPECT_EQ(Constants(s, "local t = {} t[1] = nil"), "constants: 1 nil");
  EXPECT_NE(Compile(s, "return -0.5").find("UNM"), std::string::npos);
  EXPECT_EQ(Compile(s, "return -5").find("UNM"), std::string::npos);
  EXPECT_EQ(s.Eval("type(-0.5)"), "string float");
  // the for loop's implicit step is the integer 1, subtracted in the prologue
  std::string loop = Compile(s, "for i = 1, 2 do end");
  EXPECT_NE(loop.find("SUB"), std::string::npos);
  EXPECT_NE(loop.find("FORLOOP"), std::string::npos);
}

TEST(LuaCompiler, InstructionLayoutAndNumbering) {
  // These numbers are stored in dumped chunks, so moving an operation would change what existing
  // chunks mean.
  EXPECT_EQ(int(OP_MOVE), 0);
  EXPECT_EQ(int(OP_SELF), 11);
  EXPECT_EQ(int(OP_JMP), 20);
  EXPECT_EQ(int(OP_TAILCALL), 26);
  EXPECT_EQ(int(OP_SETLISTO), 32);
  EXPECT_EQ(int(OP_CLOSURE), 34);
  Instruction i = CREATE_ABC(OP_ADD, 5, 250 + 3, 7);
  // A starts at bit 24, B at bit 15 and C at bit 6, with the operation in the low six bits. B is
  // nine bits wide, so 253 fits.
  EXPECT_EQ(i, (5u << 24) | (253u << 15) | (7u << 6) | 12u);
  Instruction j = CREATE_ABx(OP_JMP, 0, 131071 - 3);
  // Signed operands are stored with 131071 added, so the field 131068 reads back as -3.
  EXPECT_EQ(GETARG_sBx(j), -3);
  // The short form may lose precision but must round up, so a size hint is not smaller than
  // requested.
  for (unsigned n : {0u, 1u, 7u, 8u, 9u, 31u, 32u, 100u, 1000u, 262143u}) EXPECT_GE(unsigned(fb2int(int2fb(n))), n);
}

TEST(LuaCompiler, TableConstructorsFlushInBatches) {
  ScriptState s;
  std::string items;
  for (int i = 1; i <= 70; i++) items += std::to_string(i) + ",";
  // 70 listed items plus three call results fill 73 slots. t is global so that the Eval chunks
  // below can read it.
  EXPECT_EQ(s.Run("local function three() return 71, 72, 73 end t = {" + items + " three()}"), "");
  // The picks sit on both sides of 32 and 64, where a wrong batch offset would show: 1 + 32 + 33 +
  // 64 + 65 + 70 + 73 = 338.
  EXPECT_EQ(s.Eval("t[1] + t[32] + t[33] + t[64] + t[65] + t[70] + t[73]"), "number 338");
  EXPECT_EQ(s.Eval("t[74]"), "nil");
}

TEST(LuaCompiler, LimitsAtAndPastTheEdge) {
  ScriptState s;
  auto locals = [](int n) { return "local " + Repeat("v", n, ",") + " = 1"; };
  // A successful listing begins with "function" and a failure with "error", so eight characters
  // tell them apart.
  EXPECT_EQ(Compile(s, locals(200)).substr(0, 8), "function");
  EXPECT_EQ(Compile(s, locals(201)), "error c:1: too many local variables (limit=200) near `='");

  auto upvalues = [](int n) {
    return "local " + Repeat("u", n, ",") + " local function f() return " + Repeat("u", n, "+") + " end";
  };
  EXPECT_EQ(Compile(s, upvalues(32)).substr(0, 8), "function");
  EXPECT_EQ(Compile(s, upvalues(33)), "error c:1: too many upvalues (limit=32) near `end'");

  auto params = [](int n) { return "local function f(" + Repeat("p", n, ",") + ") end"; };
  EXPECT_EQ(Compile(s, params(100)).substr(0, 8), "function");
  EXPECT_EQ(Compile(s, params(101)), "error c:1: too many parameters (limit=100) near `)'");

  auto nesting = [](int n) { return "x = " + std::string(size_t(n), '(') + "1" + std::string(size_t(n), ')'); };
  EXPECT_EQ(Compile(s, nesting(198)).substr(0, 8), "function");
  EXPECT_EQ(Compile(s, nesting(199)), "error c:1: too many syntax levels near `1'");

  auto registers = [](int n) { return "f(" + Repeat("a", n, ",") + ")"; };
  EXPECT_EQ(Compile(s, registers(248)).substr(0, 8), "function");
  // Compares just the 51 characters up to "near ", leaving the reported token open.
  EXPECT_EQ(Compile(s, registers(249)).substr(0, 51), "error c:1: function or expression too complex near ");

  auto whilecond = [](int n) { return "while " + Repeat("w", n, " and ") + " do end"; };
  EXPECT_EQ(Compile(s, whilecond(30)).substr(0, 8), "function");
  // 30 and 40 bracket the limit without pinning its exact value, unlike the pairs above.
  EXPECT_EQ(Compile(s, whilecond(40)), "error c:1: `while' condition too complex near `do'");

  auto jump = [](int n) { return "if x then " + Repeat("y=z", n, " ") + " end"; };
  // An assignment from one global to another takes two instructions, so 60000 make a jump of about
  // 120000, inside the 131071 range, and 70000 make about 140000, beyond it.
  EXPECT_EQ(Compile(s, jump(60000)).substr(0, 8), "function");
  EXPECT_EQ(Compile(s, jump(70000)), "error c:1: control structure too long near `<eof>'");
}
