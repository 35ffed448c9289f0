// Error messages with positions and names, protected calls, limits, and host exceptions.
#include "LuaTestHost.h"

#include "script/lua/LuaAux.h"

#include <gtest/gtest.h>

#include <stdexcept>

using Zint::Lua::Test::ScriptState;

// Runs faulty scripts and compares the exact message ScriptState::Run returns, where "" means
// success. Tables of cases cover runtime and syntax errors; longer scripts cover protected calls,
// handlers and depth limits. The last test throws a C++ exception through Lua frames and then
// checks that the same state still works.
TEST(LuaErrors, RuntimeMessagesNameTheValue) {
  ScriptState s;
  struct Case {
    const char* source;
    const char* message;
  } cases[] = {
    {"undefinedfn()", "test:1: attempt to call global `undefinedfn' (a nil value)"},
    {"local t = {} t.x.y = 1", "test:1: attempt to index field `x' (a nil value)"},
    {"local t = {} t:nomethod()", "test:1: attempt to call method `nomethod' (a nil value)"},
    {"local a a()", "test:1: attempt to call local `a' (a nil value)"},
    {"local up local function f() return up.x end f()", "test:1: attempt to index upvalue `up' (a nil value)"},
    {"local x = 1.5 local y = x + {}", "test:1: attempt to perform arithmetic on local `x' (a float value)"},
    {"local s = 'a' .. {}", "test:1: attempt to concatenate a table value"},
    {"local b = true .. 'x'", "test:1: attempt to concatenate a boolean value"},
    {"\n\nlocal z = nil + 1", "test:3: attempt to perform arithmetic on a nil value"},
    {"error('boom')", "test:1: boom"},
    {"error('plain', 0)", "plain"},
    {"local t = setmetatable({}, {__index = function(t, k) error('deep', 0) end}) local v = t.x", "deep"},
  };
  for (const Case& c : cases) EXPECT_EQ(s.Run(c.source), c.message) << c.source;
}

TEST(LuaErrors, SyntaxErrorsCarryLineAndToken) {
  ScriptState s;
  struct Case {
    const char* source;
    // Expected text includes the token as the lexer held it. For '\300' the value wraps to 300 -
    // 256 = 44, or 0x2C, so a comma follows the opening quote.
    const char* message;
  } cases[] = {
    {"x = = 1", "test:1: unexpected symbol near `='"},
    {"if x ~= 1 then end", "test:1: `then' expected near `~'"},
    {"x = 1 ! 2", "test:1: unexpected symbol near `!'"},
    {"for i 1 do end", "test:1: `=' or `in' expected near `1'"},
    {"function f()\n\n", "test:3: `end' expected (to close `function' at line 1) near `<eof>'"},
    {"x = 'abc", "test:1: unfinished string near `<eof>'"},
    {"x = 'abc\ny'", "test:1: unfinished string near `'abc'"},
    {"x = [[abc", "test:1: unfinished long string near `<eof>'"},
    {"x = 1..2", "test:1: ambiguous syntax (decimal point x string concatenation) near `1..'"},
    {"x = 1e5", "test:1: malformed number near `1e5'"},
    {"x = '\\300'", "test:1: escape sequence too large near `'\x2c'"},
    {"break", "test:1: no loop to break near `<eof>'"},
    {"local t = {} t.x = 1 y", "test:1: `=' expected near `<eof>'"},
    {"a, b() = 1", "test:1: syntax error near `='"},
    {"f\n(1)", "test:2: ambiguous syntax (function call x new statement) near `('"},
    {"return return", "test:1: unexpected symbol near `return'"},
    {"return 1 x = 2", "test:1: `<eof>' expected near `x'"},
    {"x = \x01", "test:1: invalid control char near `char(1)'"},
  };
  for (const Case& c : cases) EXPECT_EQ(s.Run(c.source), c.message) << c.source;
}

TEST(LuaErrors, ProtectedCallsAndHandlers) {
  ScriptState s;
  EXPECT_EQ(s.Run(R"(
    local ok, msg = pcall(error, {code = 7})
    assert_eq(ok, false)
    assert_eq(msg.code, 7)
    ok, msg = xpcall(function() error("inner") end, function(m) return "handled: " .. m end)
    assert_eq(msg, "handled: test:5: inner")
    ok, msg = xpcall(function() error("inner") end, function(m) error("again") end)
    assert_eq(msg, "error in error handling")
    local function rec() return 1 + rec() end
    ok, msg = pcall(rec)
    assert_eq(msg, "test:9: stack overflow")
    ok, msg = pcall(rec)
    assert_eq(msg, "test:9: stack overflow")
    assert_eq(select_n(pcall(function() return 1, 2, 3 end)), 4)
  )"), "");
}

TEST(LuaErrors, HostCallDepthIsLimited) {
  ScriptState s;
  // every level goes through a host call (pcall), so the host depth limit is reached first
  EXPECT_EQ(s.Run(R"(
    local depth = 0
    local function dive() depth = depth + 1 local ok, m = pcall(dive) if not ok then error(m, 0) end end
    local ok, msg = pcall(dive)
    assert_eq(msg, "C stack overflow")
    assert_eq(depth < 210, true)
  )"), "");
  EXPECT_EQ(s.Eval("1 + 1"), "number 2");
}

namespace {
// Throws a C++ exception rather than raising a Lua error, so pcall is not expected to turn it into
// a false result.
int throwing(lua_State*) { throw std::runtime_error("host failure"); }
}  // namespace

TEST(LuaErrors, HostExceptionPassesProtectedCallAndLeavesStateUsable) {
  ScriptState s;
  lua_State* L = s.L();
  lua_register(L, "throwing", throwing);
  // Taken after the registration, so it is the exact height the stack must return to once the
  // exception has passed through.
  int top = lua_gettop(L);
  EXPECT_THROW(s.Run("local function inner() local t = {} throwing() end pcall(function() inner() end)"),
               std::runtime_error);
  EXPECT_EQ(lua_gettop(L), top);
  EXPECT_EQ(s.Run("local ok, m = pcall(error, 'x', 0) assert_eq(m, 'x')"), "");
  // Deep recursion needs the stack and call records in good order after the unwinding.
  EXPECT_EQ(s.Run("local function f(n) if n == 0 then return 0 end return 1 + f(n - 1) end assert_eq(f(3000), 3000)"), "");
  // and again: the call depth came back as well
  for (int i = 0; i < 300; i++) EXPECT_THROW(s.Run("throwing()"), std::runtime_error);
  // pcall returns true and 1 here, but as it is not the last argument it is cut to its first
  // result.
  EXPECT_EQ(s.Run("assert_eq(pcall(function() return 1 end), true)"), "");
}
