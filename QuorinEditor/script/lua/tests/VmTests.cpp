#include "LuaTestHost.h"

#include <gtest/gtest.h>

using Zint::Lua::Test::ScriptState;

TEST(LuaVm, Smoke) {
  ScriptState s;
  EXPECT_EQ(s.Eval("1 + 2"), "number 3");
  EXPECT_EQ(s.Run("local function fib(n) if n < 2 then return n end return fib(n-1) + fib(n-2) end print(fib(20))"), "");
  EXPECT_EQ(s.TakeOutput(), "6765\n");
}
