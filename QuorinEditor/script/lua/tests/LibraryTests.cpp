// The base, string and table libraries with the two number kinds.
#include "LuaTestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

using Zint::Lua::Test::ScriptState;

// Eval keeps only the first result, so the failed loadstring shows just its nil and not the
// message that follows. In base 16, 'ffffffff' comes back as -1, and the longer '100000000' also
// stops at -1 instead of wrapping round to 0. unpack ends at the nil in {1, 2, nil, 4}, so
// select_n counts 2 values. tostring(3.0) gives plain 3, yet rawequal(1, 1.0) is false: the text
// hides the number kind that raw equality still tells apart.
TEST(LuaLibraries, BaseConversionsAndTypes) {
  ScriptState s;
  struct Case {
    const char* expr;
    const char* expected;
  } cases[] = {
    {"tonumber(' 12 ')", "number 12"},
    {"tonumber('12.5')", "nil"},
    {"tonumber(12.5)", "nil"},
    {"tonumber(2.5)", "nil"},
    {"tonumber('7f', 16)", "number 127"},
    {"tonumber('z', 36)", "number 35"},
    {"tonumber('ffffffff', 16)", "number -1"},
    {"tonumber('100000000', 16)", "number -1"},
    {"tonumber('12x', 16)", "nil"},
    {"tonumber('1', 37)", "error eval:1: bad argument #2 to `tonumber' (base out of range)"},
    {"tostring(1.5)", "string 1.5"},
    {"tostring(3.0)", "string 3"},
    {"tostring(-7)", "string -7"},
    {"tostring(nil) .. tostring(true)", "string niltrue"},
    {"string.sub(tostring({}), 1, 7)", "string table: "},
    {"tostring(setmetatable({}, {__tostring = function() return 'T' end}))", "string T"},
    {"type(print)", "string function"},
    {"type(coroutine.create(function() end))", "string thread"},
    {"_VERSION", "string Lua 5.0"},
    {"_G._G == _G", "boolean true"},
    {"rawget({5}, 1)", "number 5"},
    {"rawequal(1, 1.0)", "boolean false"},
    {"next({}, nil)", "nil"},
    {"select_n(unpack({1, 2, nil, 4}))", "number 2"},
    {"gcinfo() >= 0", "boolean true"},
    {"loadstring('return 1 +')", "nil"},
    {"loadstring('return 6 * 7')()", "number 42"},
  };
  for (const Case& c : cases) EXPECT_EQ(s.Eval(c.expr), c.expected) << c.expr;
}

// Uses a bare state and not ScriptState, whose constructor registers print, error, assert_eq and
// select_n as further globals. Adding or removing a global in one of the three libraries means
// changing the expected list too.
TEST(LuaLibraries, ExactGlobals) {
  lua_State* F = lua_open();  // only the engine's own libraries
  luaopen_base(F);
  luaopen_string(F);
  luaopen_table(F);
  // Drops whatever the openers left, so the traversal starts from an empty stack.
  lua_settop(F, 0);
  std::string names;
  // A nil key asks lua_next for the first entry.
  lua_pushnil(F);
  std::vector<std::string> list;
  // lua_next takes the key from the top and pushes the next key and its value. Popping only the
  // value leaves the key in place for the following step.
  while (lua_next(F, LUA_GLOBALSINDEX)) {
    lua_pop(F, 1);
    // The type is checked before lua_tostring because that call changes a number key into a string
    // on the stack, which would confuse the next lua_next.
    if (lua_type(F, -1) == LUA_TSTRING) list.push_back(lua_tostring(F, -1));
  }
  // Table traversal has no fixed order, so the names are sorted before they are compared.
  std::sort(list.begin(), list.end());
  // A space follows every name, the last included, so the expected text ends in one as well.
  for (const std::string& n : list) names += n + " ";
  EXPECT_EQ(names,
            "_G _LOADED _VERSION collectgarbage coroutine dofile gcinfo getfenv getmetatable ipairs loadfile loadstring "
            "newproxy next pairs pcall rawequal rawget rawset require setfenv setmetatable string table tonumber "
            "tostring type unpack xpcall ");
  lua_close(F);
}

// string.find and string.gsub return several values, of which Eval shows the first: the start
// position or the changed text. select_n makes the others countable: 'key=val' gives start, end
// and two captures, hence 4. An empty pattern matches before each character and once at the end,
// so 'abc' becomes '-a-b-c-'.
TEST(LuaLibraries, StringFunctions) {
  ScriptState s;
  struct Case {
    const char* expr;
    const char* expected;
  } cases[] = {
    {"string.len('abc')", "number 3"},
    {"string.sub('hello', 2, -2)", "string ell"},
    {"string.sub('hello', 1.0)", "error eval:1: bad argument #2 to `sub' (number expected, got float)"},
    {"string.upper('aBc') .. string.lower('DeF')", "string ABCdef"},
    {"string.rep('ab', 3)", "string ababab"},
    {"string.byte('A')", "number 65"},
    {"string.char(72, 105)", "string Hi"},
    {"string.format('%d', 3.5)", "error eval:1: bad argument #2 to `format' (number expected, got float)"},
    {"string.format('%5.2f', 3)", "string  3.00"},
    {"string.format('%s', 0.1)", "string 0.1"},
    {"string.format('%x|%5d|%-3s|', 255, 42, 'a')", "string ff|   42|a  |"},
    {"string.format('%q', 'a\"b\\n')", "string \"a\\\"b\\\n\""},
    {"string.format('%g', 0.5)", "string 0.5"},
    {"string.format('%e', 1)", "string 1.000000e+00"},
    {"string.format('%123d', 1)", "error eval:1: invalid format (width or precision too long)"},
    {"string.format('%y', 1)", "error eval:1: invalid option to `format'"},
    {"string.format('%1$d', 1)", "error eval:1: obsolete option (d$) to `format'"},
    {"string.find('hello world', 'o w')", "number 5"},
    {"string.find('hello', 'l+')", "number 3"},
    {"select_n(string.find('key=val', '(%w+)=(%w+)'))", "number 4"},
    {"string.find('abc', '[b-c]+$')", "number 2"},
    {"string.find('a.b', '.', 1, true)", "number 2"},
    {"string.find('x', '[a')", "error eval:1: malformed pattern (missing `]')"},
    {"string.gsub('hello world', 'o', '0')", "string hell0 w0rld"},
    {"string.gsub('abc', '(%w)', '%1%1')", "string aabbcc"},
    {"string.gsub('abc', '%w', '%0')", "error eval:1: invalid capture index"},
    {"string.gsub('f(a(b)c)', '%b()', '')", "string f"},
    {"string.gsub('x = 1, y = 2', '(%w+) = (%w+)', '%2 = %1')", "string 1 = x, 2 = y"},
    {"string.gsub('abc', '', '-')", "string -a-b-c-"},
    {"string.gsub('hello', 'l', function(c) return 'L' end)", "string heLLo"},
    {"string.gsub('abc', '.', {a = 1})", "error eval:1: bad argument #3 to `gsub' (string or function expected)"},
    // A pattern that backtracks without bound ends with an error instead of running for minutes.
    {"string.find(string.rep('a', 3000), string.rep('a*', 30) .. 'b')", "error eval:1: pattern too complex"},
    {"string.gsub(string.rep('a', 3000), string.rep('a*', 30) .. 'b', '')", "error eval:1: pattern too complex"},
    {"string.len(string.gsub(string.rep('ab', 100000), 'a', ''))", "number 100000"},
  };
  for (const Case& c : cases) EXPECT_EQ(s.Eval(c.expr), c.expected) << c.expr;
  // Inside a script both results of gsub can be taken, so the replacement count is checked here.
  // The double space before 'three' adds no empty word, since '%a+' needs at least one letter.
  EXPECT_EQ(s.Run(R"(
    local words = {}
    for w in string.gfind('one two  three', '%a+') do table.insert(words, w) end
    assert_eq(table.concat(words, ','), 'one,two,three')
    local _, n = string.gsub('a b c', ' ', '')
    assert_eq(n, 2)
  )"), "");
}

TEST(LuaLibraries, TableFunctions) {
  ScriptState s;
  EXPECT_EQ(s.Run(R"LUA(
    local t = {5, 3, 8, 1, 9, 2, 7}
    table.sort(t)
    assert_eq(table.concat(t, ' '), '1 2 3 5 7 8 9')
    table.sort(t, function(a, b) return a > b end)
    assert_eq(table.concat(t, ' '), '9 8 7 5 3 2 1')
    local big = {}
    for i = 1, 500 do big[i] = (i * 7919) - ((i * 7919) / 1000) * 1000 end
    table.sort(big)
    for i = 2, 500 do if big[i - 1] > big[i] then error('unsorted') end end
    local ok, msg = pcall(table.sort, {2, 1.5})
    assert_eq(msg, 'attempt to compare float with number')
    local f = {1.5, 0.5, 2.5}
    table.sort(f)
    assert_eq(f[1], 0.5)
    local l = {}
    table.insert(l, 'a') table.insert(l, 'c') table.insert(l, 2, 'b')
    assert_eq(table.concat(l), 'abc')
    assert_eq(table.remove(l, 1), 'a')
    assert_eq(table.getn(l), 2)
    assert_eq(table.remove(l), 'c')
    local n = {n = 5}
    assert_eq(table.getn(n), 5)
    table.setn(l, 10)
    assert_eq(table.getn(l), 10)
    local count = 0
    table.foreach({a = 1, b = 2}, function(k, v) count = count + v end)
    assert_eq(count, 3)
    assert_eq(table.foreachi({4, 5}, function(i, v) if v == 5 then return i end end), 2)
    ok, msg = pcall(function() local r = table.concat({1, {}}) end)
    assert_eq(msg, "test:30: bad argument #1 to `concat' (table contains non-strings)")
    assert_eq(table.concat({1, 2.5, 'x'}, '-'), '1-2.5-x')
  )LUA"), "");
}

TEST(LuaLibraries, FunctionEnvironments) {
  ScriptState s;
  // Globals are looked up in the function's own environment, so f writes y into env while the
  // chunk's y stays nil. setfenv(1, env) switches the running function g, and its next read of x
  // already sees env. The failing setfenv calls are made by pcall itself, which has no source
  // line, so their messages carry no "test:" position.
  EXPECT_EQ(s.Run(R"(
    local env = {x = 'mine'}
    local f = function() y = 5 return x end
    setfenv(f, env)
    assert_eq(f(), 'mine')
    assert_eq(env.y, 5)
    assert_eq(y, nil)
    assert_eq(getfenv(f), env)
    local function g() setfenv(1, env) return x end
    assert_eq(g(), 'mine')
    local ok, msg = pcall(setfenv, tostring, {})
    assert_eq(ok, false)
    assert_eq(msg, "`setfenv' cannot change environment of given function")
    -- an environment with a "__fenv" field is shown as that value and cannot be replaced
    local locked = {__fenv = 'hidden'}
    local h = function() end
    setfenv(h, locked)
    assert_eq(getfenv(h), 'hidden')
    ok, msg = pcall(setfenv, h, {})
    assert_eq(msg, "`setfenv' cannot change a protected environment")
  )"), "");
}

// Every "%x" class, in both cases, against every byte: what the C character tests say, the capital letter
// giving the complement; a letter that is no class matches itself.
TEST(LuaLibraries, PatternClassesMatchTheCharacterTests) {
  ScriptState s;
  // Builds one string of 255 flags for each class, where position c tells whether byte c matches.
  // The anchors make the pattern cover the whole one-byte string. For 'd', byte 48 is the digit 0,
  // so flag 48 is '1'.
  ASSERT_EQ(s.Run(R"(
    classes = {}
    for _, cl in {'a', 'c', 'd', 'l', 'p', 's', 'u', 'w', 'x', 'z', 'A', 'C', 'D', 'L', 'P', 'S', 'U', 'W', 'X',
                  'Z', 'g', 'G', 'q', '.', '%'} do
      local flags = ''
      for c = 1, 255 do
        flags = flags .. (string.find(string.char(c), '^%' .. cl .. '$') and '1' or '0')
      end
      classes[cl] = flags
    end
  )"), "");
  // Has to name the same classes as the script's table: a letter found only here would evaluate to
  // "nil" and fail.
  const char* letters = "acdlpsuwxzACDLPSUWXZgGq.%";
  for (const char* p = letters; *p; p++) {
    // The character tests accept only values in the unsigned char range (or EOF), hence the cast
    // before widening to int.
    int cl = (unsigned char)*p;
    std::string expected;
    for (int c = 1; c <= 255; c++) {
      bool res;
      // Lowering the letter lets both cases share one test. The default branch compares with the
      // unlowered cl, so %G matches 'G' and not 'g'.
      switch (std::tolower(cl)) {
        case 'a': res = std::isalpha(c); break;
        case 'c': res = std::iscntrl(c); break;
        case 'd': res = std::isdigit(c); break;
        case 'l': res = std::islower(c); break;
        case 'p': res = std::ispunct(c); break;
        case 's': res = std::isspace(c); break;
        case 'u': res = std::isupper(c); break;
        case 'w': res = std::isalnum(c); break;
        case 'x': res = std::isxdigit(c); break;
        case 'z': res = false; break;  // no zero byte among 1..255
        default: res = c == cl; break;
      }
      // Only capitals that name a class are inverted. 'Z' turns from no match into a match for all
      // 255 bytes, while 'G' is a capital without a class and keeps its plain comparison.
      if (std::isupper(cl) && std::string("ACDLPSUWXZ").find(char(cl)) != std::string::npos) res = !res;
      expected += res ? '1' : '0';
    }
    EXPECT_EQ(s.Eval(std::string("classes['") + (cl == '%' ? "%" : std::string(1, char(cl))) + "']"),
              "string " + expected)
        << "class %" << char(cl);
  }
}
