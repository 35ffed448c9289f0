// Values through the host interface: type codes and names, conversions, formatting, raw values.
#include "LuaTestHost.h"

#include "script/lua/LuaAux.h"
#include "script/lua/LuaCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

using Zint::Lua::Test::ScriptState;

// Checks how values change, or refuse to change, when they pass between C++ and scripts. The first
// test calls str2int directly; the others each make a ScriptState and either push values and
// inspect the stack or run source text and compare the message. The last two register C functions
// of their own: checks exposes the argument helpers to scripts, and throwingPanic turns an
// unprotected error into a C++ exception.
TEST(LuaValues, TextToIntegerConversion) {
  struct Case {
    const char* text;
    bool converts;
    int32_t value;
  } cases[] = {
    {" 42 ", true, 42}, {"+42", true, 42}, {"-7", true, -7}, {"010", true, 10},
    {"99999999999", true, 2147483647}, {"-99999999999", true, -2147483647 - 1},
    {"4 2", false, 0}, {"0x2A", false, 0}, {"42.0", false, 0}, {"4e2", false, 0}, {"", false, 0},
    {"-", false, 0}, {"  ", false, 0}, {"12abc", false, 0},
  };
  // Out-of-range text still converts but clamps: "99999999999" gives 2147483647. A leading zero
  // does not mean octal, so "010" is 10. The value is compared only after a successful conversion,
  // so the zeros in the failing rows demand nothing.
  for (const Case& c : cases) {
    int32_t v = 0;
    EXPECT_EQ(Zint::Lua::str2int(c.text, std::strlen(c.text), &v), c.converts) << c.text;
    if (c.converts) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(LuaValues, NumberToText) {
  struct Case {
    bool isFloat;
    double value;
    const char* text;
  } cases[] = {
    {false, 3, "3"}, {true, 3.0, "3"}, {true, 2.5, "2.5"}, {true, 0.1, "0.1"}, {true, 1.0 / 3.0, "0.33333"},
    {true, 123456.0, "1.2346e+05"}, {true, -0.0, "-0"}, {false, -2147483648.0, "-2147483648"},
  };
  ScriptState s;
  lua_State* L = s.L();
  for (const Case& c : cases) {
    // A double holds every 32-bit integer exactly, so one field serves both kinds. Floats come out
    // with five significant digits, as 1/3 gives 0.33333, and a whole float loses its point, so
    // 3.0 and 3 read the same as text.
    if (c.isFloat) lua_pushfloat(L, float(c.value));
    else lua_pushnumber(L, lua_Number(c.value));
    EXPECT_STREQ(lua_tostring(L, -1), c.text);
    EXPECT_EQ(lua_type(L, -1), LUA_TSTRING);  // converted in its slot
    lua_pop(L, 1);
  }
}

TEST(LuaValues, HostInterfaceConversions) {
  ScriptState s;
  lua_State* L = s.L();
  // A float does not pass as a number, even when it is whole: lua_tonumber gives 0 for 2.0.
  lua_pushfloat(L, 2.0f);
  EXPECT_FALSE(lua_isnumber(L, -1));
  EXPECT_EQ(lua_tonumber(L, -1), 0);
  EXPECT_EQ(lua_tofloat(L, -1), 2.0f);
  lua_pushstring(L, "12 ");
  EXPECT_TRUE(lua_isnumber(L, -1));
  EXPECT_EQ(lua_tonumber(L, -1), 12);
  lua_pushstring(L, "12.5");
  EXPECT_FALSE(lua_isnumber(L, -1));
  EXPECT_EQ(lua_tonumber(L, -1), 0);
  lua_pushstring(L, "1.5");
  EXPECT_EQ(lua_tofloat(L, -1), 0.0f);
  EXPECT_TRUE(lua_isnumeric(L, -1));
  // Index 99 lies above the top of the stack; it reads as zero and reports LUA_TNONE instead of
  // failing.
  EXPECT_EQ(lua_tofloat(L, 99), 0.0f);
  EXPECT_EQ(lua_type(L, 99), LUA_TNONE);
  EXPECT_STREQ(lua_typename(L, LUA_TNONE), "no value");
  EXPECT_STREQ(lua_typename(L, LUA_TFLOAT), "float");
  EXPECT_STREQ(lua_typename(L, LUA_TLIGHTUSERDATA), "userdata");
  EXPECT_STREQ(lua_typename(L, LUA_TUSERDATA), "userdata");
  lua_pushnumber(L, 7);
  EXPECT_TRUE(lua_isboolorint(L, -1));
  lua_pushboolean(L, 0);
  EXPECT_TRUE(lua_isboolorint(L, -1));
  lua_pushfloat(L, 1.0f);
  EXPECT_FALSE(lua_isboolorint(L, -1));
  lua_pushnumber(L, 1);
  EXPECT_FALSE(lua_rawequal(L, -1, -2));
  lua_settop(L, 0);
  // a table reference read as a raw value pushes the same table again
  lua_newtable(L);
  // Slot 1 keeps the table alive while raw holds it, since the collector does not see a plain C++
  // integer.
  intptr_t raw = lua_torawvalue(L, 1);
  lua_pushtableref(L, raw);
  EXPECT_TRUE(lua_rawequal(L, 1, 2));
  lua_settop(L, 0);
}

TEST(LuaValues, FormattedMessages) {
  ScriptState s;
  lua_State* L = s.L();
  // Here %f writes a truncated integer, so 2.75 becomes 2; 1e12 and NaN both come out as
  // -2147483648.
  EXPECT_STREQ(lua_pushfstring(L, "%f|%d|%s|%c|%%", 2.75, -3, "txt", 'z'), "2|-3|txt|z|%");
  EXPECT_STREQ(lua_pushfstring(L, "%f %f", 1e12, std::nan("")), "-2147483648 -2147483648");
  lua_settop(L, 0);
}

TEST(LuaValues, ChunkNamesInMessages) {
  ScriptState s;
  EXPECT_EQ(s.Run("x = nil + 1", "@scripts/file.lua"), "scripts/file.lua:1: attempt to perform arithmetic on a nil value");
  EXPECT_EQ(s.Run("x = nil + 1", "x = nil + 1"), "[string \"x = nil + 1\"]:1: attempt to perform arithmetic on a nil value");
  EXPECT_EQ(s.Run("x = nil + 1 --\n", "x = nil + 1 --\n"), "[string \"x = nil + 1 --...\"]:1: attempt to perform arithmetic on a nil value");
  std::string longname = "@" + std::string(100, 'd') + "/end.lua";
  // The path has 108 characters after the '@'. Its start is replaced by "...", and the position 59
  // of ":1: " shows that the shortened name fills 59 characters.
  std::string msg = s.Run("x = nil + 1", longname.c_str());
  EXPECT_EQ(msg.substr(0, 3), "...");
  EXPECT_EQ(msg.find(":1: "), 59u);
}

namespace {
// Argument 1 picks the helper and must be a string, because it goes straight to strcmp; any word
// other than the two tested selects the float check. A failed check raises its error before
// anything is pushed.
int checks(lua_State* L) {
  const char* what = lua_tostring(L, 1);
  if (std::strcmp(what, "number") == 0) lua_pushnumber(L, luaL_checknumber(L, 2));
  else if (std::strcmp(what, "optnumber") == 0) lua_pushnumber(L, luaL_optnumber(L, 2, 9));
  else lua_pushfloat(L, luaL_checkfloat(L, 2));
  return 1;
}
int panicked = 0;
int throwingPanic(lua_State* L) {
  panicked++;
  // The exception copies the message, so what a handler reads does not depend on the Lua string
  // staying alive.
  throw std::runtime_error(lua_tostring(L, -1));
}
}  // namespace

TEST(LuaValues, ArgumentChecks) {
  ScriptState s;
  lua_register(s.L(), "checks", checks);
  struct Case {
    const char* expr;
    const char* expected;
  } cases[] = {
    {"checks('number', 0)", "number 0"},
    {"checks('number', ' 12 ')", "number 12"},
    {"checks('number', nil)", "error eval:1: bad argument #2 to `checks' (number expected, got nil)"},
    {"checks('number', 1.5)", "error eval:1: bad argument #2 to `checks' (number expected, got float)"},
    {"checks('optnumber')", "number 9"},
    {"checks('float', 2)", "float 2"},
    {"checks('float', '1.5')", "float 0"},
    {"checks('float', {})", "error eval:1: bad argument #2 to `checks' (float expected, got table)"},
  };
  for (const Case& c : cases) EXPECT_EQ(s.Eval(c.expr), c.expected) << c.expr;
}

TEST(LuaValues, UnprotectedErrorGoesToThePanicFunction) {
  ScriptState s;
  lua_State* L = s.L();
  lua_atpanic(L, throwingPanic);
  ASSERT_EQ(luaL_loadbuffer(L, "local x = nil + 1", 17, "=p"), 0);
  // lua_call sets up no protected call, unlike lua_pcall, so the arithmetic error has nowhere to
  // go but the panic function. The stack is then cleared by hand before the state is used again.
  EXPECT_THROW(lua_call(L, 0, 0), std::runtime_error);
  EXPECT_EQ(panicked, 1);
  lua_settop(L, 0);
  EXPECT_EQ(s.Eval("2 * 3"), "number 6");
}
