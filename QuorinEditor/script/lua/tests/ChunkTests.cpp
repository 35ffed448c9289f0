// Precompiled chunks: the exact header, round trips, the byte-swapped form, and the loader's refusals.
#include "LuaTestHost.h"

#include "script/lua/LuaAux.h"
#include "script/lua/LuaDisasm.h"
#include "script/lua/LuaOpcodes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>

using Zint::Lua::Test::ScriptState;

namespace {

// Compiles Lua source, dumps it to binary and feeds the bytes back to the loader, either intact,
// byte-swapped or damaged. Dump turns source into chunk bytes, Load reports the loader's verdict
// as a string with "" for success, and RunAll calls a function already on the stack and renders
// its results. Swapper walks a chunk field by field to build the opposite byte order. Tests that
// damage a chunk work on a copy, and find body fields by counting back from the end, where the
// main function's instructions lie.
const char* kSource = R"(
  local function fact(n) if n <= 1 then return 1 end return n * fact(n - 1) end
  local t = {1, 1.0, "s", x = 2.5}
  local sum = 0
  for i = 1, 10 do sum = sum + fact(i) / 1000 end
  return sum, t[2], type(t[2]), t.x * 2, "done"
)";

// Appends the piece to the std::string behind ud, so a dump delivered in several calls still ends
// up in order. Its 1 lets the dump go on.
int collect(lua_State*, const void* p, size_t sz, void* ud) {
  static_cast<std::string*>(ud)->append(static_cast<const char*>(p), sz);
  return 1;
}

// EXPECT is used because gtest's ASSERT macros need a function returning void. The single pop
// balances the loaded function, so callers find their stack unchanged.
std::string Dump(lua_State* L, const std::string& source) {
  EXPECT_EQ(luaL_loadbuffer(L, source.data(), source.size(), "=chunk"), 0);
  std::string out;
  EXPECT_EQ(lua_dump(L, collect, &out), 1);
  lua_pop(L, 1);
  return out;
}

// Loads a binary chunk; returns "" or the loader's message.
std::string Load(lua_State* L, const std::string& chunk, const char* name = "=bin") {
  // A load leaves one value, either the function or the message, so the single pop below serves
  // both outcomes.
  int status = luaL_loadbuffer(L, chunk.data(), chunk.size(), name);
  // The text is copied before the pop, because the collector may free the Lua string once it is
  // off the stack.
  std::string msg = status ? lua_tostring(L, -1) : "";
  lua_pop(L, 1);
  return msg;
}

// Expects the function on top of the stack with no arguments. With it at index 1, base is 0 and
// five results take indexes 1 to 5; base then restores the stack to what lay below the function.
std::string RunAll(lua_State* L) {
  std::string out;
  int base = lua_gettop(L) - 1;
  if (lua_pcall(L, 0, LUA_MULTRET, 0) != 0) return std::string("error ") + lua_tostring(L, -1);
  for (int i = base + 1; i <= lua_gettop(L); i++) out += Zint::Lua::Test::Render(L, i) + ";";
  lua_settop(L, base);
  return out;
}

// Rewrites a little-endian chunk into the byte-reversed form, field by field.
struct Swapper {
  // Held by reference, so the chunk must outlive the Swapper.
  const std::string& in;
  std::string out;
  size_t pos = 0;
  void bytes(size_t n) {
    out += in.substr(pos, n);
    pos += n;
  }
  // Emits four bytes reversed but returns the value in host order, so callers can use it as a
  // count: 05 00 00 00 is written as 00 00 00 05 and returns 5.
  int32_t word() {
    int32_t v;
    std::memcpy(&v, in.data() + pos, 4);
    for (int i = 3; i >= 0; i--) out += in[pos + size_t(i)];
    pos += 4;
    return v;
  }
  // The length counts the terminating zero, so "k" is stored as 2 followed by two bytes; single
  // bytes need no swapping.
  void string() {
    int32_t n = word();
    bytes(size_t(n));
  }
  // The reads must follow the chunk's layout exactly, since no marker separates fields and one
  // wrong width would misread the rest. Lists are a count followed by their elements; the loop
  // initialiser both copies the count and sets the number of passes.
  void function() {
    string();
    word();
    bytes(4);
    for (int32_t n = word(); n > 0; n--) word();
    for (int32_t n = word(); n > 0; n--) {
      string();
      word();
      word();
    }
    for (int32_t n = word(); n > 0; n--) string();
    for (int32_t n = word(); n > 0; n--) {
      // Peeked before bytes(1) moves pos past it, because the tag decides what follows: four bytes
      // to reverse, a string, or nothing.
      int tag = in[pos];
      bytes(1);
      if (tag == 3 || tag == 4) word();
      else if (tag == 5) string();
    }
    // Nested functions have the same layout, hence the recursion. They come before the
    // instructions, which leaves the outermost function's code at the very end.
    for (int32_t n = word(); n > 0; n--) function();
    for (int32_t n = word(); n > 0; n--) word();
  }
  // Converts the 18-byte header as 5 + 1 + 8 + 4 and then the main function. pos and out are not
  // reset, so a Swapper serves for one run.
  std::string run() {
    bytes(5);
    // Writes 0 for the byte-order flag at offset 5 in place of the original 1, and pos++ skips the
    // old one, keeping both strings the same length.
    out += '\0';
    pos++;
    bytes(8);
    word();
    function();
    return out;
  }
};

}  // namespace

TEST(LuaChunks, HeaderAndRoundTrip) {
  ScriptState s;
  lua_State* L = s.L();
  std::string chunk = Dump(L, kSource);
  const unsigned char header[18] = {0x1B, 0x4C, 0x75, 0x61, 0x50, 0x01, 0x04, 0x04, 0x04,
                                    0x06, 0x08, 0x09, 0x09, 0x04, 0x76, 0x5E, 0xDF, 0x01};
  ASSERT_GE(chunk.size(), 18u);
  EXPECT_EQ(std::memcmp(chunk.data(), header, 18), 0);
  ASSERT_EQ(luaL_loadbuffer(L, kSource, std::strlen(kSource), "=chunk"), 0);
  std::string fromText = RunAll(L);
  // Load pops what it loaded, so the chunk is loaded again below in order to run it.
  ASSERT_EQ(Load(L, chunk), "");
  ASSERT_EQ(luaL_loadbuffer(L, chunk.data(), chunk.size(), "=bin"), 0);
  EXPECT_EQ(RunAll(L), fromText);
  // Integer division drops the fraction: fact(7) to fact(10) give 5 + 40 + 362 + 3628 = 4035 and
  // smaller factorials give 0. The float types show that 1.0 and 2.5 did not turn into integers.
  EXPECT_EQ(fromText, "number 4035;float 1;string float;float 5;string done;");
  // the same through the script functions
  EXPECT_EQ(s.Run("local f = loadstring('return 1, 1.0') local g = loadstring(string.dump(f)) "
                  "local a, b = g() assert_eq(type(a) .. type(b), 'numberfloat')"),
            "");
  EXPECT_EQ(s.Eval("string.dump(print)"), "error eval:1: unable to dump given function");
  // A chunk carries code but not captured values, so a function with an upvalue is refused. Called
  // directly by pcall, the message has no position, unlike the Eval case above.
  EXPECT_EQ(s.Run("local u = 1 local ok, m = pcall(string.dump, function() return u end) "
                  "assert_eq(m, 'unable to dump given function')"),
            "");
}

// Loaded code runs some operations in a form of its own; a dump still writes the operations the compiler made.
TEST(LuaChunks, DumpsOfLoadedFunctionsMatchTheCompilerOutput) {
  ScriptState s;
  lua_State* L = s.L();
  // Mixes arithmetic with comparisons that have a constant on either side, to reach operations
  // whose loaded form may differ.
  const char* source = R"(
    local a, b, t = 3, 4.5, {x = 1}
    local r = a + b * 2 - (1 + a) * (a - 1)
    if a < 3 or 3 < a or a < b or a <= 2 or 2 <= a or a == 3 or 3 == a or a == b then r = r + t.x + t[1 + 1] end
    return r
  )";
  std::string chunk = Dump(L, source);
  ASSERT_EQ(Load(L, chunk), "");
  ASSERT_EQ(luaL_loadbuffer(L, chunk.data(), chunk.size(), "=bin"), 0);
  std::string again;
  ASSERT_EQ(lua_dump(L, collect, &again), 1);
  lua_pop(L, 1);
  EXPECT_EQ(again, chunk);
  // the operation fields of the dump are the compiler's: no number past the last operation
  ASSERT_EQ(luaL_loadbuffer(L, source, std::strlen(source), "=chunk"), 0);
  // p belongs to the function on the stack, so that function stays there until the loop is done.
  const Zint::Lua::Proto* p = Zint::Lua::proto_at(L, -1);
  ASSERT_NE(p, nullptr);
  // The main function's instructions are the chunk's last field at four bytes apiece, so their
  // start is counted back from the end.
  size_t at = chunk.size() - 4 * p->code.size();
  for (size_t n = 0; n < p->code.size(); n++) {
    uint32_t word;
    std::memcpy(&word, &chunk[at + 4 * n], 4);
    EXPECT_LT(word & 0x3F, uint32_t(Zint::Lua::NUM_OPCODES)) << n;
    // The in-memory instruction is mapped to its dumped form before comparing, since the two may
    // differ.
    EXPECT_EQ(word, Zint::Lua::PUBLIC_INSTRUCTION(p->code[n])) << n;
  }
  lua_pop(L, 1);
}

TEST(LuaChunks, ByteSwappedChunkLoads) {
  ScriptState s;
  lua_State* L = s.L();
  std::string chunk = Dump(L, kSource);
  Swapper swapper{chunk, {}};
  std::string swapped = swapper.run();
  ASSERT_EQ(swapped.size(), chunk.size());
  EXPECT_EQ(swapped[5], '\0');
  ASSERT_EQ(luaL_loadbuffer(L, swapped.data(), swapped.size(), "=bin"), 0);
  EXPECT_EQ(RunAll(L), "number 4035;float 1;string float;float 5;string done;");
}

TEST(LuaChunks, HeaderMutationsAreRefused) {
  ScriptState s;
  lua_State* L = s.L();
  std::string chunk = Dump(L, "return 1");
  struct Case {
    size_t offset;
    // The version byte holds major and minor in its two hex digits, so 0x51 is reported as 5.1 and
    // 0x40 as 4.0.
    char value;
    const char* message;
  } cases[] = {
    {1, 'X', "bad signature in bin"},
    {4, 0x51, "bin too new: read version 5.1; expected at most 5.0"},
    {4, 0x40, "bin too old: read version 4.0; expected at least 5.0"},
    {6, 8, "virtual machine mismatch in bin: size of int is 4 but read 8"},
    {7, 8, "virtual machine mismatch in bin: size of size_t is 4 but read 8"},
    {8, 2, "virtual machine mismatch in bin: size of Instruction is 4 but read 2"},
    {9, 7, "virtual machine mismatch in bin: size of OP is 6 but read 7"},
    {10, 9, "virtual machine mismatch in bin: size of A is 8 but read 9"},
    {11, 8, "virtual machine mismatch in bin: size of B is 9 but read 8"},
    {12, 8, "virtual machine mismatch in bin: size of C is 9 but read 8"},
    {13, 8, "virtual machine mismatch in bin: size of number is 4 but read 8"},
    {14, 0, "unknown number format in bin"},
  };
  for (const Case& c : cases) {
    std::string bad = chunk;
    bad[c.offset] = c.value;
    EXPECT_EQ(Load(L, bad), c.message) << c.offset;
  }
  EXPECT_EQ(Load(L, chunk, "@scripts/x.out").empty(), true);
  std::string bad = chunk;
  bad[14] = 0;
  // The leading '@' or '=' of a chunk name is left out of messages. A name that starts with the
  // binary signature itself, as below, is shown as "binary string".
  EXPECT_EQ(Load(L, bad, "@scripts/x.out"), "unknown number format in scripts/x.out");
  EXPECT_EQ(Load(L, bad, bad.c_str()), "unknown number format in binary string");
}

TEST(LuaChunks, BodyDefectsAreRefused) {
  ScriptState s;
  lua_State* L = s.L();
  std::string chunk = Dump(L, "local x = 'k' return x");
  // the constant's tag: find the string constant "k" (size 2, 'k', 0) and its tag before it
  size_t at = chunk.find(std::string("\x02\0\0\0k\0", 6));
  ASSERT_NE(at, std::string::npos);
  std::string bad = chunk;
  // The tag is the single byte just before the string's length.
  bad[at - 1] = 6;
  EXPECT_EQ(Load(L, bad), "bad constant type (6) in bin");
  // a register beyond the frame in the last instructions
  bad = chunk;
  size_t code = bad.size() - 4 * 3;  // LOADK, RETURN, RETURN
  // Register A fills the top eight bits of an instruction, which is its fourth byte in
  // little-endian order.
  bad[code + 3] = char(200);          // A of LOADK
  EXPECT_EQ(Load(L, bad), "bad code in bin");
  // a negative count
  bad = chunk;
  int32_t minus = -1;
  // The instruction count is the word directly before the three instructions.
  std::memcpy(&bad[bad.size() - 4 * 3 - 4], &minus, 4);
  EXPECT_EQ(Load(L, bad), "bad integer in bin");
  // an operation number past the last operation (the machine's own variants included) is refused
  std::string arith = Dump(L, "local a, b = 1, 2 return a + b");
  const size_t add = arith.size() - 4 * 3;  // ADD, RETURN, RETURN
  ASSERT_EQ(arith[add] & 0x3F, 12);         // OP_ADD
  for (int op : {35, 40, 53, 63}) {
    bad = arith;
    // Replaces the low six bits and keeps the upper two, which belong to operand C. 35 is the
    // first number after OP_CLOSURE and 63 the largest that fits.
    bad[add] = char((bad[add] & ~0x3F) | op);
    EXPECT_EQ(Load(L, bad), "bad code in bin") << op;
  }
  // every cut after the signature
  std::string big = Dump(L, kSource);
  // Starts at 4 because a shorter cut would break the signature itself, and stops before the full
  // size, which loads.
  for (size_t cut = 4; cut < big.size(); cut++)
    ASSERT_EQ(Load(L, big.substr(0, cut)), "unexpected end of file in bin") << cut;
}

TEST(LuaChunks, CompileScriptFileWritesWholeChunksOnly) {
  namespace fs = std::filesystem;
  // The process id keeps test processes running at the same time out of each other's files.
  fs::path dir = fs::temp_directory_path() / ("zint_lua_chunks_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path src = dir / "ok.lua", out = dir / "ok.out", bad = dir / "bad.lua";
  // The temporary stream closes at the end of the statement, so the text is on disk before it is
  // compiled.
  std::ofstream(src) << "return 40 + 2";
  std::ofstream(bad) << "return +";
  // Static so that the lambda can use it without a capture and still convert to a plain function
  // pointer. It outlives the test body, hence the clear.
  static std::string log;
  log.clear();
  auto logger = [](const char* text) { log += std::string(text) + "\n"; };
  EXPECT_TRUE(Zint::CompileScriptFile(src.c_str(), out.c_str(), logger));
  EXPECT_TRUE(fs::exists(out));
  EXPECT_FALSE(fs::exists(out.string() + ".tmp"));
  ScriptState s;
  ASSERT_EQ(luaL_loadfile(s.L(), out.c_str()), 0);
  EXPECT_EQ(RunAll(s.L()), "number 42;");
  EXPECT_FALSE(Zint::CompileScriptFile(bad.c_str(), (dir / "bad.out").c_str(), logger));
  EXPECT_FALSE(fs::exists(dir / "bad.out"));
  EXPECT_NE(log.find("WARNING: Can't compile file <" + bad.string() + ">. Error: <"), std::string::npos);
  fs::path nowhere = dir / "missing" / "x.out";
  // The source is valid here; the output's parent directory does not exist, so the failure comes
  // from opening the file.
  EXPECT_FALSE(Zint::CompileScriptFile(src.c_str(), nowhere.c_str(), logger));
  EXPECT_NE(log.find("WARNING: Can't open file " + nowhere.string()), std::string::npos);
  fs::remove_all(dir);
}
