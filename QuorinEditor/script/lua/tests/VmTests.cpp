// Arithmetic, comparison, for loops, calls, closures, tables and metamethods, as scripts see them.
#include "LuaTestHost.h"

#include <gtest/gtest.h>

#include <cstring>

using Zint::Lua::Test::ScriptState;

namespace {

// Runs small scripts and compares what they yield with expected text. Expression tables go through
// Eval, with failures listed as "error ..." rows beside ordinary results, while the longer scripts
// check themselves with assert_eq and need Run to return an empty string. Two tables run
// statements that leave their answer in the global out, which Eval then reads back. Each test
// makes its own ScriptState, so globals such as out or __pow do not reach another test, but the
// rows of one table share them.
struct EvalCase {
  const char* expr;
  const char* expected;  // "type value", or "error <message>"
};

// Uses EXPECT_EQ, so one wrong row does not hide the rest, and prints the expression that failed.
// The state is the caller's and is not reset between rows. A nil result is the bare word "nil",
// with no value after it.
void CheckAll(ScriptState& s, const std::vector<EvalCase>& cases) {
  for (const EvalCase& c : cases) EXPECT_EQ(s.Eval(c.expr), c.expected) << c.expr;
}

}  // namespace

TEST(LuaVm, ArithmeticComparisonAndConversionRules) {
  // Integer arithmetic wraps at 32 bits, so 65536 * 65536 is 2^32 and leaves 0, but an integer
  // literal clamps: 2147483648 reads as 2147483647. The minus sign applies after that, so
  // -2147483648 gives -2147483647, and the lowest integer has to be written as -2147483647 - 1.
  // Division truncates towards zero, making -7 / 2 equal to -3.
  ScriptState s;
  // Mixed operands follow different rules by operator: 7 / 2.0 converts to float, 1 < 2.0 is an
  // error and 1 == 1.0 is false. In the error for 1 > 2.0 the types appear swapped, because a > b
  // is evaluated as b < a. Eval shows more float digits than concatenation does, so 0.1 + 0.2
  // prints as 0.300000012 while (1 / 3.0) .. "" is 0.33333. The string.rep rows build 60
  // characters first: adding 2147483647 makes 70, and position 59 starts the last "ab".
  CheckAll(s, {
    {"7 / 2", "number 3"},
    {"-7 / 2", "number -3"},
    {"7 / 2.0", "float 3.5"},
    {"7.0 / 2", "float 3.5"},
    {"1.0 / 0.0", "float inf"},
    {"2147483647 + 1", "number -2147483648"},
    {"65536 * 65536", "number 0"},
    {"-2147483647 - 2", "number 2147483647"},
    {"1 - 2", "number -1"},
    {"1.5 * 2", "float 3"},
    {"0.1 + 0.2", "float 0.300000012"},
    {"2 ^ 3", "error eval:1: `__pow' (`^' operator) is not a function"},
    {"2 ^ 3.0", "float 8"},
    {"2.0 ^ 3", "float 8"},
    {"2.0 ^ 3.0", "float 8"},
    {"\"10\" + 5", "number 15"},
    {"\"10\" * \"2\"", "number 20"},
    {"\" 7 \" - 1", "number 6"},
    {"\"10\" + 1.5", "error eval:1: attempt to perform arithmetic on a float value"},
    {"1.5 + \"10\"", "error eval:1: attempt to perform arithmetic on a float value"},
    {"\"1.5\" + 1", "error eval:1: attempt to perform arithmetic on a string value"},
    {"1.5 + {}", "error eval:1: attempt to perform arithmetic on a float value"},
    {"- \"3\"", "number -3"},
    {"-(-2147483647 - 1)", "number -2147483648"},
    {"1 / 0", "error eval:1: attempt to divide by zero"},
    {"(-2147483647 - 1) / -1", "number -2147483648"},
    {"1 < 2", "boolean true"},
    {"1.0 < 2.0", "boolean true"},
    {"1 < 2.0", "error eval:1: attempt to compare number with float"},
    {"1.0 <= 1", "error eval:1: attempt to compare float with number"},
    {"1 > 2.0", "error eval:1: attempt to compare float with number"},
    {"true < 1.5", "error eval:1: attempt to compare boolean with float"},
    {"newproxy() < newproxy()", "error eval:1: attempt to compare two userdata values"},
    {"\"a\" < \"b\"", "boolean true"},
    {"\"a\\0b\" < \"a\\0c\"", "boolean true"},
    {"\"abc\" >= \"abd\"", "boolean false"},
    {"1 == 1.0", "boolean false"},
    {"1 != 1.0", "boolean true"},
    {"rawequal(0.0, -0.0)", "boolean true"},
    {"2 != 2", "boolean false"},
    {"\"1\" == 1", "boolean false"},
    {"1 .. \"\"", "string 1"},
    {"2.5 .. \"\"", "string 2.5"},
    {"3.0 .. \"x\"", "string 3x"},
    {"(1 / 3.0) .. \"\"", "string 0.33333"},
    {"0.1 .. \"\"", "string 0.1"},
    {"123456.0 .. \"\"", "string 1.2346e+05"},
    {"1 .. 2 .. 3", "string 123"},
    {"-2147483647 - 1 .. \"\" .. 2147483647", "string -21474836482147483647"},
    {"0 .. 0 .. -7", "string 00-7"},
    {"\"\" .. 7", "string 7"},
    {"\"a\" .. 1 .. 2.5 .. -3 .. \"\" .. \"b\"", "string a12.5-3b"},
    {"5 .. 6 .. setmetatable({}, {__concat = function(a, b) return type(a) .. type(b) end})", "string 5numbertable"},
    {"1 .. {}", "error eval:1: attempt to concatenate a table value"},
    {"string.sub(string.rep('ab', 30) .. -12 .. 'x', 59)", "string ab-12x"},
    {"string.len(string.rep('ab', 30) .. 2147483647)", "number 70"},
    // a long result equal to a string that exists is that string: the same table key
    {"({[string.rep('x', 50)] = 1})[string.rep('x', 25) .. string.rep('x', 25)]", "number 1"},
    {"({[string.rep('x', 50) .. 7] = 1})[string.rep('x', 50) .. '7']", "number 1"},
    {"-5", "number -5"},
    {"-0.5", "float -0.5"},
    {"010", "number 10"},
    {"2147483648", "number 2147483647"},
    {"-2147483648", "number -2147483647"},
    {"1e5 == nil", "error eval:1: malformed number near `1e5'"},
    {"1.0e5", "float 100000"},
    {"1.e5", "float 100000"},
    {".5", "float 0.5"},
    {"3.", "float 3"},
    {"type(1)", "string number"},
    {"type(1.5)", "string float"},
    {"type(1.)", "string float"},
    {"not nil", "boolean true"},
    {"nil and 1", "nil"},
    {"false or 2", "number 2"},
    {"1 and 2 or 3", "number 2"},
    {"nil and 2 or 3", "number 3"},
    {"(1 < 2) == true", "boolean true"},
    {"not (1 == 2)", "boolean true"},
  });
}

// Each operation of two operands gives the same result whether they are registers or constants, in any mix.
TEST(LuaVm, EveryOperandKindGivesTheSameResults) {
  ScriptState s;
  // The values cover integers of both signs, zero, the upper limit, floats, strings that do and do
  // not convert, and nil. With 9 operators that makes 11 * 11 * 9 = 1089 combinations, many of
  // which are expected to fail with the same message in all four forms.
  const char* values[] = {"7", "-3", "0", "2147483647", "2.5", "-0.5", "'10'", "' 4 '", "'abc'", "'abd'", "nil"};
  const char* ops[] = {"+", "-", "*", "==", "!=", "<", "<=", ">", ">="};
  // an error names the local in the forms that have one: leave the name out to compare
  auto plain = [](std::string r) {
    // Turns "on local `x' (a nil value)" into "on a nil value". Only the prefix with its opening
    // bracket is erased at first, so the closing one has to be removed separately.
    for (const char* name : {"local `x' (", "local `y' ("}) {
      size_t at = r.find(name);
      if (at == std::string::npos) continue;
      r.erase(at, std::strlen(name));
      // The search starts where the prefix stood, so a bracket earlier in the message is left
      // alone.
      size_t close = r.find(')', at);
      if (close != std::string::npos) r.erase(close, 1);
    }
    return r;
  };
  for (const char* x : values) {
    for (const char* y : values) {
      for (const char* op : ops) {
        std::string X = x, Y = y, o = op;
        // This form, with both operands written in place, is the reference for the other three.
        // The spaces matter: 7 minus -3 must read "7 - -3", since "7 --3" would start a comment.
        std::string constants = s.Eval(X + " " + o + " " + Y);
        // A parameter lives in a register, so calling a function on the spot moves an operand out
        // of the constants. For 7 < 2.5 this evaluates (function(x, y) return x < y end)(7, 2.5),
        // and the next two forms move just one side.
        std::string both = s.Eval("(function(x, y) return x " + o + " y end)(" + X + ", " + Y + ")");
        std::string left = s.Eval("(function(x) return x " + o + " " + Y + " end)(" + X + ")");
        std::string right = s.Eval("(function(y) return " + X + " " + o + " y end)(" + Y + ")");
        EXPECT_EQ(plain(both), constants) << X << o << Y;
        EXPECT_EQ(plain(left), constants) << X << o << Y;
        EXPECT_EQ(plain(right), constants) << X << o << Y;
      }
    }
  }
  // field reads with a constant key and with a key in a register
  EXPECT_EQ(s.Eval("(function(t, k) return t.x .. t[k] .. t[2] .. tostring(t.y) end)({x = 'a', 'b', 'c'}, 1)"),
            "string abcnil");
  // The handler receives the constant key itself, so reading t.x on an empty table returns "x?".
  EXPECT_EQ(s.Eval("(function(t) return t.x end)(setmetatable({}, {__index = function(t, k) return k .. '?' end}))"),
            "string x?");
  EXPECT_EQ(s.Eval("(function(t) return t.x end)(5)"), "error eval:1: attempt to index local `t' (a number value)");
}

TEST(LuaVm, NumericForLoops) {
  ScriptState s;
  struct Case {
    // Appends to the global out or assigns it. The rows ending at 2147483647 and -2147483648 must
    // stop there, although one more step would wrap around and stay inside the limit. A zero step
    // from 5 to 1 does not end by itself, so that row leaves with break once n is 4.
    const char* loop;
    const char* expected;
  } cases[] = {
    {"for i = 1, 3 do out = out .. i .. ',' end", "1,2,3,"},
    {"for i = \"1\", \"3\" do out = out .. i .. ',' end", "1,2,3,"},
    {"for i = 3, 1, -1 do out = out .. i .. ',' end", "3,2,1,"},
    {"for i = 1, 0 do out = out .. i end", ""},
    {"for i = 2147483645, 2147483647 do out = out .. i .. ',' end", "2147483645,2147483646,2147483647,"},
    {"for i = -2147483647 - 1, -2147483647 do out = out .. i .. ',' end", "-2147483648,-2147483647,"},
    {"for i = -2147483646, -2147483647 - 1, -1 do out = out .. i .. ',' end", "-2147483646,-2147483647,-2147483648,"},
    {"for i = 1, 10, 4 do out = out .. i .. ',' end", "1,5,9,"},
    {"for i = 1, 2.5 do end", "error test:1: `for' limit must be a number"},
    {"for i = 1.0, 3 do end", "error test:1: `for' initial value must be a number"},
    {"for i = 1, 3, 0.5 do end", "error test:1: `for' initial value must be a number"},  // 1 - 0.5 is a float
    {"for i = 1, 3, {} do end", "error test:1: attempt to perform arithmetic on a table value"},
    {"for i = 1, 5, \"2\" do out = out .. i .. ',' end", "1,3,5,"},
    {"for i = 1, {} do end", "error test:1: `for' limit must be a number"},
    {"local n = 0 for i = 5, 1, 0 do n = n + 1 if n == 4 then break end end out = n", "4"},
  };
  for (const Case& c : cases) {
    // Rows share one state, so out is emptied first; otherwise a loop that makes no pass would
    // show the text of the row before.
    s.Run("out = ''");
    std::string err = s.Run(c.loop);
    // "string " and "number " are both 7 characters long, so one cut removes either type name. An
    // empty out renders as "string ", and cutting it at its very end is still valid and gives "".
    // Neither nil nor a boolean in out would fit this cut.
    std::string got = err.empty() ? s.Eval("out").substr(7) : "error " + err;
    if (got.rfind("r ", 0) == 0) got = s.Eval("out");
    EXPECT_EQ(got, c.expected) << c.loop;
  }
}

TEST(LuaVm, TablesKeepIntegerAndFloatKeysApart) {
  ScriptState s;
  EXPECT_EQ(s.Run(R"(
    local t = {}
    t[1] = "a"
    assert_eq(t[1.0], nil)
    t[1.0] = "b"
    assert_eq(t[1], "a")
    assert_eq(t[1.0], "b")
    local n, kinds = 0, ""
    for k, v in pairs(t) do n = n + 1 kinds = kinds .. type(k) .. "=" .. v .. ";" end
    assert_eq(n, 2)
    t[-0.0] = "z"
    assert_eq(t[0.0], "z")
    local ok, msg = pcall(function() t[nil] = 1 end)
    assert_eq(msg, "test:13: table index is nil")
    ok, msg = pcall(function() local nan = 0.0 / 0.0 t[nan] = 1 end)
    assert_eq(msg, "test:15: table index is NaN")
    -- the array boundary at 2^24
    local big = {}
    big[16777216] = 1 big[16777217] = 2 big[0] = 3 big[-1] = 4
    assert_eq(big[16777216] + big[16777217] + big[0] + big[-1], 10)
    local a = {}
    for i = 1, 100 do a[i] = i end
    for i = 1, 100, 2 do a[i] = nil end
    local sum = 0
    for k, v in pairs(a) do sum = sum + v end
    assert_eq(sum, 2550)
    local c = {10, 20, 30, x = 1, [4] = 40, 50}
    assert_eq(c[4], 50)
    assert_eq(c[3] .. c.x, "301")
  )"), "");
}

// Reads and writes of array slots and string keys, each way a metamethod may or may not be asked.
TEST(LuaVm, TableReadsAndWritesKeepTheMetamethodRules) {
  ScriptState s;
  // A metamethod is asked only when the slot is nil. In the log row, t.a = 2 and t.b = 4 hit
  // present keys and write directly, while t.b = 3 and the final t.a = 5, made after a was
  // cleared, go through __newindex and give "b=3;a=5;". The handlers store with rawset, because a
  // plain assignment to the absent key would call them again. The last two rows change a metatable
  // after it has been used, so a remembered lookup must not outlive the change.
  struct Case {
    const char* code;  // sets out
    const char* expected;
  } cases[] = {
    {"local t = {1, 2, 3} t[2] = nil out = tostring(t[2])", "nil"},
    {"local t = setmetatable({1, 2, 3}, {__index = function(t, k) return k * 10 end}) t[2] = nil out = t[2] .. ',' .. t[1]",
     "20,1"},
    {"local t = setmetatable({1, nil, 3}, {__index = {5, 6, 7}}) out = t[2] .. ',' .. t[3]", "6,3"},
    {"local t = setmetatable({1, nil, 3}, {}) out = tostring(t[2])", "nil"},
    {"local t = {1, 2, 3} t[2] = nil t[2] = 'b' t[3] = nil local n = 0 for k in pairs(t) do n = n + 1 end out = t[2] .. n",
     "b2"},
    {"local t = {} t[1000000] = 1 t[0] = 2 t[-1] = 3 out = t[1000000] + t[0] + t[-1]", "6"},
    {"local log = '' local t = setmetatable({a = 1}, {__newindex = function(t, k, v) log = log .. k .. '=' .. v .. ';' "
     "rawset(t, k, v) end}) t.a = 2 t.b = 3 t.b = 4 t.a = nil t.a = 5 out = log .. t.a .. t.b",
     "b=3;a=5;54"},
    {"local t = {x = 1} t.y = 2 t.x = nil t.x = 3 out = t.x + t.y", "5"},
    // booleans stored straight after they are made, into every kind of slot
    {"local t = {true, true} t[2] = false t[3] = true t.k = false t[1.5] = true out = tostring(t[2]) .. tostring(t[3]) "
     ".. tostring(t.k) .. tostring(t[1.5])",
     "falsetruefalsetrue"},
    {"local t = setmetatable({}, {__newindex = function(t, k, v) rawset(t, k, tostring(v) .. '!') end}) t[1] = true "
     "t.x = false out = t[1] .. t.x",
     "true!false!"},
    {"local t, a, b = {}, 1, 2 t[1] = a < b t[2] = a > b local x = true t[3] = b out = tostring(t[1]) .. tostring(t[2]) "
     ".. t[3] .. tostring(x)",
     "truefalse2true"},
    {"local s = 'str' local ok, msg = pcall(function() s[1] = true end) out = msg",
     "test:1: attempt to index upvalue `s' (a string value)"},
    {"local mt = {} local t = setmetatable({}, mt) local before = tostring(t.k) mt.__index = function() return 'late' end "
     "out = before .. ',' .. t.k",
     "nil,late"},
    {"local mt = {__index = function() return 'mm' end} local t = setmetatable({}, mt) local a = t.k mt.__index = nil "
     "mt.__newindex = function(t, k, v) rawset(t, k, v .. '!') end t.k = 'v' out = a .. ',' .. t.k",
     "mm,v!"},
  };
  for (const Case& c : cases) {
    s.Run("out = nil");
    std::string err = s.Run(c.code);
    // Cuts the type name at the first space, so "number 6" becomes "6". If a row left out as nil
    // there is no space; npos + 1 wraps to 0 and the whole word "nil" is kept. Evaluating out
    // twice is harmless, as it only reads the global.
    EXPECT_EQ(err.empty() ? s.Eval("out").substr(s.Eval("out").find(' ') + 1) : "error " + err, c.expected) << c.code;
  }
}

TEST(LuaVm, CallsClosuresVarargsAndTailCalls) {
  ScriptState s;
  // Each call of counter makes its own n, so c1 reaches 3 while c2 is still at 1. Extra arguments
  // arrive in the table arg, whose n is 2 for va(1, 2, 3). The 100000 nested returns rely on tail
  // calls reusing the frame. A call that is not last in a list is cut to one value, so {multi(),
  // multi()} holds 1, 1, 2, 3. In i, tt[i] = i + 1, 20 the index is taken before i changes, so
  // slot 1 is written.
  EXPECT_EQ(s.Run(R"(
    local function counter()
      local n = 0
      return function() n = n + 1 return n end
    end
    local c1, c2 = counter(), counter()
    c1() c1()
    assert_eq(c1(), 3)
    assert_eq(c2(), 1)
    local function va(a, ...) return a, arg.n, arg[1], arg[2] end
    local x, n, p, q = va(1, 2, 3)
    assert_eq(x .. n .. p .. q, "1223")
    local function count(n) if n == 0 then return "done" end return count(n - 1) end
    assert_eq(count(100000), "done")
    local function multi() return 1, 2, 3 end
    local t = {multi(), multi()}
    assert_eq(t[1] .. t[2] .. t[3] .. t[4], "1123")
    assert_eq(select_n(multi()), 3)
    local fs = {}
    for i = 1, 3 do fs[i] = function() return i end end
    assert_eq(fs[1]() + fs[2]() + fs[3](), 9)  -- one loop variable shared by every pass
    local a, b = 1, 2
    a, b = b, a
    assert_eq(a .. b, "21")
    local tt = {}
    local i = 1
    i, tt[i] = i + 1, 20
    assert_eq(tt[1], 20)
    local s = 0
    for k, v in ipairs({5, 6, 7}) do s = s + k * v end
    assert_eq(s, 38)
    local w = 0
    while w < 10 do w = w + 1 if w == 5 then break end end
    assert_eq(w, 5)
    local r = 0
    repeat r = r + 1 until r >= 3
    assert_eq(r, 3)
    local obj = {v = 7}
    function obj:get(d) return self.v + d end
    assert_eq(obj:get(1), 8)
    assert_eq(unpack({1, 2, 3}) , 1)
  )"), "");
}

TEST(LuaVm, Metamethods) {
  ScriptState s;
  // An operator finds its handler from either operand, so a + 1 and 1 + a both give "add". The
  // power operator uses a global function named __pow instead: 2 ^ 3 becomes 2 * 100 + 3 = 203. A
  // table that is its own __index would be searched without end, so the lookup gives up with an
  // error, and the "test:32" in it counts lines from the break that opens the raw string.
  // Replacing mt.__index later must affect the next read of a.foo.
  EXPECT_EQ(s.Run(R"(
    local mt = {}
    mt.__add = function(a, b) return "add" end
    mt.__concat = function(a, b) return "cat" end
    mt.__index = function(t, k) return k .. "!" end
    mt.__call = function(self, x) return x * 2 end
    mt.__eq = function(a, b) return true end
    mt.__lt = function(a, b) return true end
    mt.__le = function(a, b) return false end
    mt.__unm = function(a) return "neg" end
    local a, b = setmetatable({}, mt), setmetatable({}, mt)
    assert_eq(a + 1, "add")
    assert_eq(1 + a, "add")
    assert_eq(a .. "x", "cat")
    assert_eq(a.foo, "foo!")
    assert_eq(a(21), 42)
    assert_eq(a == b, true)
    assert_eq(a < b, true)
    assert_eq(a <= b, false)
    assert_eq(-a, "neg")
    local base = {greet = function(self) return "hi " .. self.name end}
    local obj = setmetatable({name = "x"}, {__index = base})
    assert_eq(obj:greet(), "hi x")
    local log = {}
    local proxy = setmetatable({}, {__newindex = function(t, k, v) rawset(t, k, v * 10) end})
    proxy.a = 1
    assert_eq(proxy.a, 10)
    __pow = function(x, y) return x * 100 + y end
    assert_eq(2 ^ 3, 203)
    local loop = setmetatable({}, {})
    getmetatable(loop).__index = loop
    local ok, msg = pcall(function() return loop.x end)
    assert_eq(msg, "test:32: loop in gettable")
    local prot = setmetatable({}, {__metatable = "locked"})
    assert_eq(getmetatable(prot), "locked")
    ok, msg = pcall(setmetatable, prot, {})
    assert_eq(msg, "cannot change a protected metatable")
    mt.__index = nil
    assert_eq(a.foo, nil)
    mt.__index = function() return 5 end
    assert_eq(a.foo, 5)
    -- in the array part too: a present slot is written, an empty one goes to __newindex
    local arr = setmetatable({1, 2, 3}, {__newindex = function(t, k, v) rawset(t, k, v * 10) end})
    arr[3] = nil
    arr[1] = 5
    arr[3] = 6
    arr[4] = 7
    assert_eq(arr[1], 5)
    assert_eq(arr[3], 60)
    assert_eq(arr[4], 70)
  )"), "");
}
