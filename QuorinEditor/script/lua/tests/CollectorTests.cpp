// The collector: weak tables, finalisers, bounded memory, and objects that outlive their thread.
#include "LuaTestHost.h"

#include <gtest/gtest.h>

using Zint::Lua::Test::ScriptState;

namespace {
// Checks the garbage collector through Lua scripts whose assertions come back from
// ScriptState::Run as an empty string on success. Two host functions make the collector
// observable: count_gc counts finaliser calls in g_finalised, and gc_kb gives scripts the current
// memory use. The counter is shared by the whole process, so a test must zero it before creating
// the state it measures. Other tests cover stacks that move, a memory limit and blocks of many
// sizes.
int g_finalised = 0;
int count_gc(lua_State*) {
  g_finalised++;
  return 0;
}
int gc_kb(lua_State* L) {
  lua_pushnumber(L, lua_getgccount(L));
  return 1;
}
}  // namespace

TEST(LuaCollector, WeakTablesAreCleared) {
  ScriptState s;
  // Collectable values and keys without another reference vanish, while the string in wv[3] stays.
  // The later entries are made inside fill, and wipe's locals then overwrite the registers it
  // used; a leftover reference there would keep a table alive and spoil the count of 1.
  EXPECT_EQ(s.Run(R"(
    local wv = setmetatable({}, {__mode = "v"})
    local wk = setmetatable({}, {__mode = "k"})
    local keep = {}
    wv[1] = {} wv[2] = keep wv[3] = "text" wv.x = {}
    wk[{}] = 1 wk[keep] = 2
    collectgarbage()
    assert_eq(wv[1], nil)
    assert_eq(wv.x, nil)
    assert_eq(wv[2], keep)
    assert_eq(wv[3], "text")
    local n = 0
    for k, v in pairs(wk) do n = n + 1 assert_eq(k, keep) end
    assert_eq(n, 1)
    -- next still walks a table whose keys were cleared
    local function fill() for i = 1, 50 do wk[{}] = i end end
    local function wipe() local a, b, c, d, e, f, g, h end  -- clears stale registers
    fill() wipe()
    collectgarbage()
    n = 0
    for k in pairs(wk) do n = n + 1 end
    assert_eq(n, 1)
  )"), "");
}

TEST(LuaCollector, FinalisersRunWhenUnreachableAndAtClose) {
  g_finalised = 0;
  {
    // The inner scope matters: leaving it closes the state, and that is what finalises the last
    // proxy.
    ScriptState s;
    lua_register(s.L(), "count_gc", count_gc);
    EXPECT_EQ(s.Run(R"(
      local function make()
        local p = newproxy(true)
        getmetatable(p).__gc = function() count_gc() end
        return p
      end
      make() make()
      kept = make()
      collectgarbage()
    )"), "");
    // Two of the three proxies were dropped at once; the third is still held by the global kept.
    EXPECT_EQ(g_finalised, 2);
  }
  EXPECT_EQ(g_finalised, 3);
}

TEST(LuaCollector, AllocationStormStaysBounded) {
  ScriptState s;
  lua_register(s.L(), "gc_kb", gc_kb);
  // Numbers divide as integers, so i - (i / 1000) * 1000 is a remainder: 1500 gives 500 and is
  // dropped, 2000 gives 0 and is kept. Sampling memory on every pass catches peaks between
  // collections; the bound is 4096 KB. Entry 200 of keep is the table made for i = 200000.
  EXPECT_EQ(s.Run(R"(
    local peak = 0
    local keep = {}
    for i = 1, 200000 do
      local t = {i, tostring(i), x = {}}
      if i - (i / 1000) * 1000 == 0 then keep[i / 1000] = t end
      local kb = gc_kb()
      if kb > peak then peak = kb end
    end
    assert_eq(peak < 4096, true)
    assert_eq(keep[200][2], "200000")
  )"), "");
}

TEST(LuaCollector, ClosuresOutliveTheirCoroutine) {
  ScriptState s;
  // The coroutine is suspended at its yield, so secret still sits on its stack when co goes out of
  // scope. getter must keep the value after that stack is collected, and the junk tables reuse
  // freed memory so that a dangling reference would show.
  EXPECT_EQ(s.Run(R"(
    local getter
    do
      local co = coroutine.create(function()
        local secret = {value = 42}
        getter = function() return secret.value end
        coroutine.yield()
      end)
      coroutine.resume(co)
    end
    collectgarbage()
    collectgarbage()
    for i = 1, 1000 do local junk = {i} end
    collectgarbage()
    assert_eq(getter(), 42)
  )"), "");
}

TEST(LuaCollector, StacksGrowAndShrinkUnderLiveFrames) {
  ScriptState s;
  // obj + obj yields 1 per level, so deep(3000, 0) is 3000 and deep(10, 5) is 15. The closure up
  // is checked after the inner call returns, by which time the stack may have moved, so it must
  // still reach the right slot. The metamethods add calls made in the middle of an instruction,
  // and the wrapped coroutine repeats this on a stack of its own.
  EXPECT_EQ(s.Run(R"(
    local mt = {__index = function(t, k) return k .. "" end, __add = function(a, b) return 1 end}
    local obj = setmetatable({}, mt)
    local function deep(n, acc)
      if n == 0 then
        collectgarbage()  -- shrinks what it can while every frame above is live
        return acc
      end
      local here = obj[n] .. "|"
      local up = function() return here end
      local r = deep(n - 1, acc + (obj + obj))
      assert_eq(up(), n .. "|")
      return r
    end
    assert_eq(deep(3000, 0), 3000)
    local co = coroutine.wrap(function()
      local r = deep(1500, 0)
      coroutine.yield(r)
      collectgarbage()
      return deep(10, 5)
    end)
    assert_eq(co(), 1500)
    collectgarbage()
    assert_eq(co(), 15)
    local strs = {}
    for i = 1, 20000 do strs[i] = "s" .. i end
    strs = nil
    collectgarbage()
    collectgarbage()
    assert_eq(("s" .. 7) == "s7", true)
  )"), "");
}

TEST(LuaCollector, MemoryLimitRefusesGrowthAndCollectsBeforeIt) {
  ScriptState s;
  lua_State* L = s.L();
  const size_t limit = size_t(lua_getgccount(L)) * 1024 + (1u << 20);  // 1 MB above what the state holds
  // Setting a limit returns the previous one; 0 stands for no limit.
  EXPECT_EQ(lua_setmemlimit(L, limit), 0u);
  struct Case {
    const char* source;
    const char* error;
  } cases[] = {
      {"local s = string.rep('xxxxxxxxxx', 200000)", "not enough memory"},
      {"local s = 'x' for i = 1, 30 do s = s .. s end", "not enough memory"},
      {"local t = {} for i = 1, 1000000 do t[i] = i end", "not enough memory"},
      // garbage far beyond the limit: collections come before the limit does
      {"local k = string.rep('y', 1000) for i = 1, 3000 do local s = string.rep(k, 10) .. i end", ""},
      {"local t = {} for i = 1, 20000 do t[math_mod(i, 100)] = {i} end", ""},
  };
  // Defined as a global before the loop, because the last case calls it from a chunk of its own.
  // Division is integral: math_mod(205, 100) is 205 - 2 * 100 = 5.
  ASSERT_EQ(s.Run("function math_mod(a, b) return a - (a / b) * b end"), "");
  for (const Case& c : cases) {
    EXPECT_EQ(s.Run(c.source), c.error) << c.source;
    // The bound must hold after refused allocations too. The first case asks for 2,000,000 bytes
    // in one string, while the fourth makes about 30 MB in total but keeps almost none of it.
    EXPECT_LE(size_t(lua_getgccount(L)) * 1024, limit) << c.source;
  }
  // the state goes on, and without the limit the large string is made
  EXPECT_EQ(lua_setmemlimit(L, 0), limit);
  EXPECT_EQ(s.Eval("string.len(string.rep('x', 2000000))"), "number 2000000");
}

// Blocks of every size class and past the largest, grown and shrunk in place and across classes, keep their
// content through collections, and what they held is given back to the count when they die.
TEST(LuaCollector, BlocksOfEverySizeKeepTheirContent) {
  ScriptState s;
  lua_State* L = s.L();
  lua_register(L, "gc_kb", gc_kb);
  // String i is filled with one letter, 65 + i mod 26, so i = 1 gives 'B'; a block overwritten by
  // a neighbour shows at its ends or in the full comparison. Length 0 skips the byte checks. For
  // tables, n = 5 clears t[1] and t[2], and adding t.x forces the rehash, after which t[5] must
  // still be 15. The baseline is taken after a collection, and 8 KB of slack is allowed at the
  // end.
  EXPECT_EQ(s.Run(R"(
    local getn = table.getn
    local function math_mod(a, b) return a - (a / b) * b end
    collectgarbage()
    local base_kb = gc_kb()
    local lens = {}
    for n = 0, 600 do lens[getn(lens) + 1] = n end
    for _, n in {1000, 1007, 1008, 1009, 4095, 4096, 4097, 65519, 65536, 262111, 262112, 262113, 300000} do
      lens[getn(lens) + 1] = n
    end
    local strs, tabs = {}, {}
    for i, n in lens do
      strs[i] = string.rep(string.char(65 + math_mod(i, 26)), n)
      if math_mod(i, 40) == 0 then collectgarbage() end
    end
    -- arrays grow one by one through every class, then a rehash shrinks them into the hash part
    for _, n in {5, 31, 32, 33, 64, 100, 16384, 16385, 70000} do
      local t = {}
      for j = 1, n do t[j] = j * 3 end
      tabs[getn(tabs) + 1] = t
      collectgarbage()
    end
    for i, n in lens do
      local s = strs[i]
      assert_eq(string.len(s), n)
      if n > 0 then
        assert_eq(string.byte(s, 1), 65 + math_mod(i, 26))
        assert_eq(string.byte(s, n), 65 + math_mod(i, 26))
      end
      assert_eq(s == string.rep(string.char(65 + math_mod(i, 26)), n), true)
    end
    for _, t in tabs do
      local n = getn(t)
      local bad = 0
      for j = 1, n do if t[j] != j * 3 then bad = bad + 1 end end
      assert_eq(bad, 0)
      for j = 1, n - 3 do t[j] = nil end
      t.x = 1  -- a rehash: the last three move to a small part
      assert_eq(t[n], n * 3)
      assert_eq(t[n - 3], nil)
    end
    strs, tabs, lens = nil, nil, nil
    collectgarbage()
    collectgarbage()
    assert_eq(gc_kb() <= base_kb + 8, true)
  )"), "");
}
