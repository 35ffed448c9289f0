// Building strings: the string buffer against a plain reference, and library calls with hostile arguments.
#include "LuaTestHost.h"

#include "script/lua/LuaAux.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

using Zint::Lua::Test::ScriptState;

namespace {

// Compares strings built in a script state with the same text built in std::string. One test feeds
// fixed expressions to Eval and matches the rendered result or error, one drives a luaL_Buffer
// through a repeatable random mix of add calls, and one runs whole chunks and reads their results
// from the stack. The last two read through TopString, which takes the length from lua_strlen so
// that a zero byte does not cut the text short.
std::string TopString(lua_State* L) { return std::string(lua_tostring(L, -1), lua_strlen(L, -1)); }

TEST(LuaStringBuild, HostileFormatAndRepArguments) {
  ScriptState s;
  struct Case {
    const char* expr;
    const char* expected;
  } cases[] = {
      // a format that ends inside an item
      {"string.format('%')", "error eval:1: invalid option to `format'"},
      {"string.format('abc%')", "error eval:1: invalid option to `format'"},
      {"string.format('%-')", "error eval:1: invalid option to `format'"},
      {"string.format('% #0')", "error eval:1: invalid option to `format'"},
      {"string.format('%5')", "error eval:1: invalid option to `format'"},
      {"string.format('%5.')", "error eval:1: invalid option to `format'"},
      {"string.format('%-+ #05.2f', 1)", "string +1.00"},
      {"string.format('%--------------------d', 1)", "error eval:1: invalid format (too long)"},
      // a character conversion keeps a zero byte
      {"string.len(string.format('%c', 0))", "number 1"},
      {"string.format('%c%c', 65, 66)", "string AB"},
      // counts at the ends of the range
      {"string.rep('x', -2147483647 - 1)", "string "},
      {"string.rep('x', -1)", "string "},
      {"string.rep('x', 0)", "string "},
      {"string.rep('', 2147483647)", "string "},
      {"string.rep('ab', 3)", "string ababab"},
      {"string.rep('x', 2147483647)", "error eval:1: string size overflow"},
  };
  for (const Case& c : cases) EXPECT_EQ(s.Eval(c.expr), c.expected) << c.expr;
}

// A deterministic mix of every way of adding text, checked against std::string.
TEST(LuaStringBuild, BufferMatchesAPlainStringForEveryWayOfAdding) {
  ScriptState s;
  lua_State* L = s.L();
  // The fixed seed makes a failing round repeat exactly. The product wraps modulo 2^32, and the
  // shift in next drops the low bits, which repeat with short periods in a generator of this kind.
  uint32_t seed = 12345;
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  const size_t sizes[] = {0, 1, 7, 511, 512, 513, 1023, 4096, 70000};
  for (int round = 0; round < 40; round++) {
    // The buffer may keep finished pieces on the stack, so the height is taken before
    // luaL_buffinit and compared only after luaL_pushresult.
    int top = lua_gettop(L);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    std::string want;
    int steps = 1 + int(next(60));
    for (int step = 0; step < steps; step++) {
      std::string fragment(sizes[next(9)], 'a');
      for (char& ch : fragment) ch = char('a' + next(26));
      switch (next(5)) {
        case 0:
          // The cap of 600 still crosses the sizes around 512 without making 70000
          // single-character calls.
          for (char ch : fragment.substr(0, 600)) luaL_putchar(&b, ch);
          want += fragment.substr(0, 600);
          break;
        case 1:
          luaL_addlstring(&b, fragment.data(), fragment.size());
          want += fragment;
          break;
        case 2: {
          // The room holds at most LUAL_BUFFERSIZE characters, so a longer fragment is cut to n,
          // and luaL_addsize then commits exactly those n.
          char* room = luaL_prepbuffer(&b);
          size_t n = fragment.size() < size_t(LUAL_BUFFERSIZE) ? fragment.size() : size_t(LUAL_BUFFERSIZE);
          fragment.copy(room, n);
          luaL_addsize(&b, n);
          want += fragment.substr(0, n);
          break;
        }
        case 3:
          lua_pushlstring(L, fragment.data(), fragment.size());
          luaL_addvalue(&b);
          want += fragment;
          break;
        default:
          lua_pushnumber(L, int(next(100000)) - 50000);
          // The pushed number, from -50000 to 49999, becomes a string in its slot here. It must be
          // read before luaL_addvalue takes it off the stack.
          want += lua_tostring(L, -1);
          luaL_addvalue(&b);
          break;
      }
      if (next(7) == 0) lua_setgcthreshold(L, 0);  // collect in the middle of a build
    }
    luaL_pushresult(&b);
    ASSERT_EQ(lua_gettop(L), top + 1) << "round " << round;
    ASSERT_EQ(TopString(L), want) << "round " << round;
    lua_settop(L, top);
  }
}

TEST(LuaStringBuild, LibraryResultsMatchAPlainString) {
  ScriptState s;
  lua_State* L = s.L();
  std::string abc;
  for (int i = 0; i < 100000; i++) abc += "abc";
  std::string joined, doubled, text;
  for (int i = 1; i <= 5000; i++) {
    // The run is empty when i is a multiple of 37: item 1 is "b1", but item 37 is just "37".
    joined += (i > 1 ? ", " : "") + std::string(size_t(i % 37), char('a' + i % 26)) + std::to_string(i);
    text += char('a' + i % 26);
  }
  std::string noA;
  for (char ch : text) {
    doubled += std::string(2, ch);
    if (ch != 'a') noA += ch;
  }
  struct Case {
    const char* source;
    std::string expected;
  } cases[] = {
      {"return string.rep('abc', 100000)", abc},
      {"local t = {} for i = 1, 5000 do t[i] = string.rep(string.char(97 + math_mod(i, 26)), math_mod(i, 37)) .. i end "
       "return table.concat(t, ', ')",
       joined},
      {"return (string.gsub(text, '(.)', '%1%1'))", doubled},
      {"return (string.gsub(text, '.', function(c) collectgarbage() return c .. c end))", doubled},
      {"return (string.gsub(text, '(.)', function(c) if c != 'a' then return c end end))", noA},
      {"return string.format('%s|%s|%d', text, text, 7)", text + "|" + text + "|7"},
  };
  lua_pushlstring(L, text.data(), text.size());
  lua_setglobal(L, "text");
  // Integer division truncates, so math_mod(40, 37) is 40 - 1 * 37 = 3. The table.concat chunk
  // calls it by name, so it has to exist before the loop.
  ASSERT_EQ(s.Run("function math_mod(a, b) return a - (a / b) * b end"), "");
  for (const Case& c : cases) {
    ASSERT_EQ(luaL_loadbuffer(L, c.source, std::strlen(c.source), "=case"), 0) << c.source;
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << c.source << ": " << lua_tostring(L, -1);
    // EXPECT_TRUE keeps strings of up to 300000 bytes out of a failure message, which gives the
    // two lengths instead.
    EXPECT_TRUE(TopString(L) == c.expected) << c.source << " gave " << lua_strlen(L, -1) << " bytes, want "
                                            << c.expected.size();
    lua_settop(L, 0);
  }
  // an error in the middle of a build leaves the state balanced and usable
  EXPECT_NE(s.Run("string.gsub(text, '.', function(c) if c == 'z' then error('stop') end return c .. c end)"), "");
  // The first 'z' is character 25 of text, so the error struck with 24 doubled characters already
  // added.
  EXPECT_EQ(lua_gettop(L), 0);
  EXPECT_EQ(s.Eval("string.len(string.rep('ab', 1000))"), "number 2000");
}

}  // namespace
