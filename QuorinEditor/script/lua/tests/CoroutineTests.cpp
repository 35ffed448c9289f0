// Coroutines: resume, yield, status, and their error messages.
#include "LuaTestHost.h"

#include <gtest/gtest.h>

using Zint::Lua::Test::ScriptState;

// Drives coroutines from Lua scripts and checks the values, statuses and messages that come back.
// Arguments to the first resume become the function's parameters; later ones become the results of
// the yield that suspended it. The tests then cover failures inside a coroutine, yields that
// cannot cross a host call, and state kept over many switches. Run returns "" when the assertions
// in a script hold.
TEST(LuaCoroutines, ResumeYieldAndStatus) {
  ScriptState s;
  // The first coroutine goes 1 + 2 = 3, then 10 * 2 = 20, then 3 + 4 = 7. self is declared before
  // it is assigned so that the function captures the local; co2 is not yet visible inside its own
  // initialiser, so its body reads the global co2_ref, set before the resume.
  EXPECT_EQ(s.Run(R"(
    local co = coroutine.create(function(a, b)
      local c = coroutine.yield(a + b)
      local d, e = coroutine.yield(c * 2)
      return d + e, "end"
    end)
    assert_eq(coroutine.status(co), "suspended")
    local ok, v = coroutine.resume(co, 1, 2)
    assert_eq(v, 3)
    ok, v = coroutine.resume(co, 10)
    assert_eq(v, 20)
    local ok2, r1, r2 = coroutine.resume(co, 3, 4)
    assert_eq(r1, 7) assert_eq(r2, "end")
    assert_eq(coroutine.status(co), "dead")
    ok, v = coroutine.resume(co)
    assert_eq(ok, false)
    assert_eq(v, "cannot resume dead coroutine")
    local gen = coroutine.wrap(function() for i = 1, 3 do coroutine.yield(i) end end)
    assert_eq(gen() + gen() + gen(), 6)
    local self
    self = coroutine.create(function() return coroutine.resume(self) end)
    local _, inner_ok, inner_msg = coroutine.resume(self)
    assert_eq(inner_msg, "cannot resume non-suspended coroutine")
    local running
    local co2 = coroutine.create(function() running = coroutine.status(co2_ref) end)
    co2_ref = co2
    coroutine.resume(co2)
    assert_eq(running, "running")
  )"), "");
}

TEST(LuaCoroutines, ErrorsInsideAndAcrossBoundaries) {
  ScriptState s;
  // A yield fails when a metamethod or pcall lies between it and the resume, and also outside a
  // coroutine. In the pcall case resume itself succeeds, so the failure arrives as the second and
  // third results.
  EXPECT_EQ(s.Run(R"(
    local co = coroutine.create(function() local x = nil + 1 end)
    local ok, msg = coroutine.resume(co)
    assert_eq(ok, false)
    assert_eq(msg, "test:2: attempt to perform arithmetic on a nil value")
    assert_eq(coroutine.status(co), "dead")
    local mt = {__index = function(t, k) return coroutine.yield(k) end}
    co = coroutine.create(function() local t = setmetatable({}, mt) return t.x end)
    ok, msg = coroutine.resume(co)
    assert_eq(msg, "attempt to yield across metamethod/C-call boundary")
    co = coroutine.create(function() return pcall(coroutine.yield, 1) end)
    local inner
    ok, inner, msg = coroutine.resume(co)
    assert_eq(msg, "attempt to yield across metamethod/C-call boundary")
    ok, msg = pcall(coroutine.yield, 1)
    assert_eq(msg, "attempt to yield across metamethod/C-call boundary")
    ok, msg = coroutine.resume(coroutine.create(function() for k in coroutine.wrap(coroutine.yield) do end end))
    local w = coroutine.wrap(function() error("in wrap", 0) end)
    ok, msg = pcall(w)
    assert_eq(msg, "in wrap")
    -- a coroutine keeps its own stack: deep recursion inside it
    co = coroutine.wrap(function() local function r(n) if n == 0 then return 0 end return 1 + r(n - 1) end return r(2000) end)
    assert_eq(co(), 2000)
  )"), "");
}

TEST(LuaCoroutines, PingPongKeepsLocalsAndUpvalues) {
  ScriptState s;
  // n lives on the suspended stack and total is an upvalue shared with the main chunk; 1000
  // switches must add up to 1000 * 1001 / 2 = 500500.
  EXPECT_EQ(s.Run(R"(
    local total = 0
    local ping = coroutine.wrap(function()
      local n = 0
      while true do n = n + 1 total = total + n coroutine.yield(n) end
    end)
    for i = 1, 1000 do ping() end
    assert_eq(total, 500500)
  )"), "");
}
