// Debug hooks: line, call/return and count events as scripts run, and what a hook may and may not do.
#include "LuaTestHost.h"

#include "script/lua/LuaAux.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Zint::Lua::Test {
namespace {

std::vector<std::string> g_events;
int g_countLimit = 0;  // count events before the counting hook raises an error; 0 = never

std::string Describe(lua_State* L, lua_Debug* ar) {
  static const char* const kNames[] = {"call", "return", "line", "count", "tail return"};
  std::string text = kNames[ar->event];
  if (ar->event == LUA_HOOKLINE) return text + " " + std::to_string(ar->currentline);
  if (ar->event == LUA_HOOKCOUNT) return text;
  lua_getinfo(L, "nS", ar);
  text += std::string(" ") + ar->what;
  if (ar->name) text += std::string(" ") + ar->name;
  return text;
}

void RecordHook(lua_State* L, lua_Debug* ar) { g_events.push_back(Describe(L, ar)); }

void CountingHook(lua_State* L, lua_Debug* ar) {
  g_events.push_back(Describe(L, ar));
  if (g_countLimit > 0 && int(g_events.size()) >= g_countLimit) {
    lua_pushliteral(L, "instruction limit");
    lua_error(L);
  }
}

class HookTest : public ::testing::Test {
protected:
  void SetUp() override {
    g_events.clear();
    g_countLimit = 0;
  }
  // Runs source with a hook; returns "" or the error message.
  std::string RunHooked(const std::string& source, lua_Hook hook, int mask, int count = 0) {
    lua_sethook(m_state.L(), hook, mask, count);
    std::string err = m_state.Run(source, "=chunk");
    lua_sethook(m_state.L(), nullptr, 0, 0);
    return err;
  }
  std::vector<int> Lines() const {
    std::vector<int> lines;
    for (const std::string& e : g_events)
      if (e.rfind("line ", 0) == 0) lines.push_back(std::stoi(e.substr(5)));
    return lines;
  }
  ScriptState m_state;
};

TEST_F(HookTest, LineEventsFollowTheSourceLinesOfASmallChunk) {
  struct Case {
    const char* source;
    std::vector<int> lines;
  };
  const Case cases[] = {
      // straight code: one event per new line
      {"local a = 1\nlocal b = 2\n\nlocal c = a + b\n", {1, 2, 4}},
      // a call enters the function's lines and comes back without repeating the caller's line
      {"local function f(x)\n  return x + 1\nend\nlocal y = f(1)\nlocal z = f(y)\n", {3, 4, 2, 5, 2}},
      // a loop reports its header (the loop test) and its body on every pass
      {"local s = 0\nfor i = 1, 3 do\n  s = s + i\nend\nreturn s\n", {1, 2, 3, 2, 3, 2, 3, 2, 5}},
      // a loop on one line: each jump back is a new event
      {"local s = 0 for i = 1, 3 do s = s + i end\n", {1, 1, 1, 1}},
      // two statements on one line give one event
      {"local a = 1 local b = 2\nlocal c = 3\n", {1, 2}},
  };
  for (const Case& c : cases) {
    g_events.clear();
    ASSERT_EQ(RunHooked(c.source, RecordHook, LUA_MASKLINE), "") << c.source;
    EXPECT_EQ(Lines(), c.lines) << c.source;
  }
}

TEST_F(HookTest, CallsAndReturnsPairIncludingTailCallsAndHostFunctions) {
  const char* source =
      "local function g(x) return string.len(x) end\n"  // a tail call to a host function is an ordinary one
      "local function f(x) return g(x) end\n"          // a tail call to a script function replaces f
      "local n = f('abc')\n"
      "assert_eq(n, 3)\n";
  ASSERT_EQ(RunHooked(source, RecordHook, LUA_MASKCALL | LUA_MASKRET), "");
  // the names come from the caller's instruction; a call a tail call replaced reports as "tail"
  const std::vector<std::string> want = {"call main",        "call Lua f",         "call Lua",
                                         "call C len",       "return C len",       "return Lua",
                                         "tail return tail", "call C assert_eq",   "return C assert_eq",
                                         "return main"};
  EXPECT_EQ(g_events, want);

  // every return closes the latest open call, whatever the chunk does
  g_events.clear();
  const char* busy =
      "local t = {3, 1, 2}\n"
      "table.sort(t, function(a, b) return a < b end)\n"
      "local function down(n) if n == 0 then return 0 end return down(n - 1) end\n"
      "down(5)\n"
      "local ok = pcall(function() return string.rep('x', 3) .. string.sub('abc', 2) end)\n"
      "local co = coroutine.wrap(function(a) local b = coroutine.yield(a + 1) return b * 2 end)\n"
      "co(1) co(5)\n";
  ASSERT_EQ(RunHooked(busy, RecordHook, LUA_MASKCALL | LUA_MASKRET), "");
  int depth = 0, calls = 0;
  for (const std::string& e : g_events) {
    if (e.rfind("call", 0) == 0) {
      depth++;
      calls++;
    } else {
      depth--;
    }
    ASSERT_GE(depth, 0) << "a return without a call";
  }
  EXPECT_EQ(depth, 0);
  EXPECT_GT(calls, 10);
}

TEST_F(HookTest, CountEventsComeEveryNInstructions) {
  // LOADK, LOADK, ADD, RETURN
  ASSERT_EQ(RunHooked("local a = 1 local b = 2 local c = a + b", RecordHook, LUA_MASKCOUNT, 1), "");
  EXPECT_EQ(g_events.size(), 4u);

  const char* loop = "local s = 0 for i = 1, 100 do s = s + i end local t = {} for k = 1, 10 do t[k] = k end";
  g_events.clear();
  ASSERT_EQ(RunHooked(loop, RecordHook, LUA_MASKCOUNT, 1), "");
  const size_t total = g_events.size();
  ASSERT_GT(total, 200u);
  for (int n : {2, 3, 7, 64, 1000}) {
    g_events.clear();
    ASSERT_EQ(RunHooked(loop, RecordHook, LUA_MASKCOUNT, n), "");
    EXPECT_EQ(g_events.size(), total / size_t(n)) << "every " << n;
  }
  // a boolean stored into a table is still two instructions: NEWTABLE, LOADBOOL, SETTABLE, RETURN
  g_events.clear();
  ASSERT_EQ(RunHooked("local t = {} t[1] = false", RecordHook, LUA_MASKCOUNT, 1), "");
  EXPECT_EQ(g_events.size(), 4u);
  // count and line events together: both arrive
  g_events.clear();
  ASSERT_EQ(RunHooked("local a = 1\nlocal b = 2\n", RecordHook, LUA_MASKCOUNT | LUA_MASKLINE, 1), "");
  EXPECT_EQ(g_events, (std::vector<std::string>{"count", "line 1", "count", "line 2", "count"}));
}

TEST_F(HookTest, AHookThatRaisesAnErrorStopsARunawayLoopAndTheStateGoesOn) {
  g_countLimit = 3;
  EXPECT_EQ(RunHooked("while true do end", CountingHook, LUA_MASKCOUNT, 100), "instruction limit");
  EXPECT_EQ(g_events.size(), 3u);

  // the script's own protected call catches the hook's error, and hooks keep coming afterwards
  g_events.clear();
  g_countLimit = 2;
  const char* source =
      "local ok, msg = pcall(function() while true do end end)\n"
      "assert_eq(ok, false) assert_eq(msg, 'instruction limit')\n"
      "result = 'went on'\n";
  lua_sethook(m_state.L(), CountingHook, LUA_MASKCOUNT, 50);
  std::string err = m_state.Run(source);
  lua_sethook(m_state.L(), nullptr, 0, 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(m_state.Eval("result"), "string went on");
  // without hooks the same state runs normally
  g_events.clear();
  EXPECT_EQ(m_state.Run("local s = 0 for i = 1, 10 do s = s + i end assert_eq(s, 55)"), "");
  EXPECT_TRUE(g_events.empty());
  EXPECT_EQ(lua_gettop(m_state.L()), 0);
}

TEST_F(HookTest, LongWorkInsideLibraryFunctionsCountsTowardsTheCountHook) {
  const char* runaway[] = {
      // backtracking that would take ages
      "string.find(string.rep('a', 40), string.rep('a*', 20) .. 'b')",
      "string.gsub(string.rep('a', 40), string.rep('a*', 20) .. 'b', '')",
      "for w in string.gfind(string.rep('a', 40), string.rep('a*', 20) .. 'b') do end",
      // element moves and comparisons the script's own instructions do not show
      "local t = {} table.setn(t, 100000000) table.insert(t, 1, 0)",
      "local t = {} table.setn(t, 100000000) table.remove(t, 1)",
      "local t = {} for i = 1, 2000 do t[i] = 2000 - i end table.sort(t)",
  };
  for (const char* source : runaway) {
    g_events.clear();
    g_countLimit = 3;
    EXPECT_EQ(RunHooked(source, CountingHook, LUA_MASKCOUNT, 1000), "instruction limit") << source;
  }
  // a hook that lets the work go on changes no result
  g_countLimit = 0;
  const char* work =
      "local t = {} for i = 1, 300 do table.insert(t, 1, math_mod(i * 7, 101)) end table.sort(t)\n"
      "local s = table.concat(t, ',')\n"
      "result = string.gsub(s, '(%d+),(%d+)', '%2-%1') .. string.find(s, '(1%d*),')\n";
  ASSERT_EQ(m_state.Run("function math_mod(a, b) return a - (a / b) * b end"), "");
  ASSERT_EQ(m_state.Run(work), "");
  const std::string plain = m_state.Eval("result");
  ASSERT_EQ(RunHooked(work, RecordHook, LUA_MASKCOUNT, 1), "");
  EXPECT_EQ(m_state.Eval("result"), plain);
  EXPECT_GT(g_events.size(), 1000u);
}

TEST_F(HookTest, CoroutinesTakeTheHookOfTheirCreator) {
  g_countLimit = 5;
  lua_sethook(m_state.L(), CountingHook, LUA_MASKCOUNT, 1000);
  std::string err = m_state.Run(
      "local co = coroutine.create(function() while true do end end)\n"
      "local ok, msg = coroutine.resume(co)\n"
      "assert_eq(ok, false) assert_eq(msg, 'instruction limit')\n"
      "assert_eq(coroutine.status(co), 'dead')\n");
  lua_sethook(m_state.L(), nullptr, 0, 0);
  // each thread counts its own instructions: the main thread runs too few for an event
  EXPECT_EQ(err, "");
  EXPECT_EQ(g_events.size(), 5u);
}

// Calls the script function "probe" from inside the hook: its own instructions must not be reported.
void ProbingHook(lua_State* L, lua_Debug* ar) {
  g_events.push_back(Describe(L, ar));
  lua_getglobal(L, "probe");
  lua_call(L, 0, 0);
}

TEST_F(HookTest, NoHookRunsInsideAHook) {
  ASSERT_EQ(m_state.Run("probes = 0 function probe() for i = 1, 3 do probes = probes + 1 end end"), "");
  const char* source = "local a = 1\nlocal b = a + 1\n";
  ASSERT_EQ(RunHooked(source, RecordHook, LUA_MASKLINE | LUA_MASKCALL | LUA_MASKRET | LUA_MASKCOUNT, 1), "");
  const std::vector<std::string> plain = g_events;
  g_events.clear();
  ASSERT_EQ(RunHooked(source, ProbingHook, LUA_MASKLINE | LUA_MASKCALL | LUA_MASKRET | LUA_MASKCOUNT, 1), "");
  EXPECT_EQ(g_events, plain);
  EXPECT_EQ(m_state.Eval("probes"), "number " + std::to_string(3 * plain.size()));
}

// Host functions and a hook that switch hooks while a chunk runs.
int StartLineHook(lua_State* L) {
  lua_sethook(L, RecordHook, LUA_MASKLINE, 0);
  return 0;
}
int StopHooks(lua_State* L) {
  lua_sethook(L, nullptr, 0, 0);
  return 0;
}
void OneShotHook(lua_State* L, lua_Debug* ar) {
  g_events.push_back(Describe(L, ar));
  lua_sethook(L, nullptr, 0, 0);
}

TEST_F(HookTest, HooksSetOrClearedWhileAChunkRunsTakeEffectAtOnce) {
  lua_register(m_state.L(), "start", StartLineHook);
  lua_register(m_state.L(), "stop", StopHooks);
  ASSERT_EQ(m_state.Run("local a = 1\nstart()\nlocal b = 2\nstop()\nlocal c = 3\n"), "");
  EXPECT_EQ(Lines(), (std::vector<int>{3, 4}));
  // a host function reached through a metamethod turns them on too
  g_events.clear();
  ASSERT_EQ(m_state.Run("local t = setmetatable({}, {__index = function() start() return 1 end})\n"
                        "local v = t.x\nlocal w = v\n"),
            "");
  lua_sethook(m_state.L(), nullptr, 0, 0);
  EXPECT_EQ(Lines(), (std::vector<int>{1, 3}));  // the rest of the metamethod, then the caller's next line
  // started inside a script function, they go on in its caller after the return; stopped there, they stay off
  g_events.clear();
  ASSERT_EQ(m_state.Run("local function f(x)\nstart()\nreturn x\nend\nlocal v = f(1)\nlocal w = v\n"
                        "local function g()\nstop()\nreturn 2\nend\nstart()\nlocal u = g()\nlocal z = u\n"),
            "");
  lua_sethook(m_state.L(), nullptr, 0, 0);
  EXPECT_EQ(Lines(), (std::vector<int>{3, 6, 10, 11, 12, 8}));  // g's closure is made on the line of its end
  // a hook that removes itself runs once
  g_events.clear();
  ASSERT_EQ(RunHooked("local s = 0 for i = 1, 100 do s = s + i end", OneShotHook, LUA_MASKCOUNT, 5), "");
  EXPECT_EQ(g_events, (std::vector<std::string>{"count"}));
}

void YieldingHook(lua_State* L, lua_Debug*) { lua_yield(L, 0); }

TEST_F(HookTest, AHookCannotYield) {
  lua_sethook(m_state.L(), YieldingHook, LUA_MASKLINE, 0);
  std::string err = m_state.Run("local x = 1");
  lua_sethook(m_state.L(), nullptr, 0, 0);
  EXPECT_NE(err.find("attempt to yield across metamethod/C-call boundary"), std::string::npos) << err;
}

TEST_F(HookTest, SetAndGetHook) {
  lua_State* L = m_state.L();
  struct Case {
    lua_Hook hook;
    int mask, count;
    lua_Hook wantHook;
    int wantMask, wantCount;
  };
  const Case cases[] = {
      {RecordHook, LUA_MASKLINE, 0, RecordHook, LUA_MASKLINE, 0},
      {RecordHook, LUA_MASKCALL | LUA_MASKCOUNT, 10, RecordHook, LUA_MASKCALL | LUA_MASKCOUNT, 10},
      {RecordHook, LUA_MASKCALL | LUA_MASKCOUNT, 0, RecordHook, LUA_MASKCALL, 0},  // no count, no count event
      {RecordHook, LUA_MASKCOUNT, -5, nullptr, 0, 0},
      {RecordHook, 0, 7, nullptr, 0, 7},       // an empty mask turns hooks off
      {nullptr, LUA_MASKLINE, 0, nullptr, 0, 0},  // so does a null function
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lua_sethook(L, c.hook, c.mask, c.count), 1);
    EXPECT_EQ(lua_gethook(L), c.wantHook);
    EXPECT_EQ(lua_gethookmask(L), c.wantMask);
    EXPECT_EQ(lua_gethookcount(L), c.wantCount);
  }
  lua_sethook(L, nullptr, 0, 0);
}

// At the line event of line 3: the function's source, its current line and its locals.
void InspectingHook(lua_State* L, lua_Debug* ar) {
  if (ar->event != LUA_HOOKLINE || ar->currentline != 3) return;
  lua_Debug info{};
  ASSERT_TRUE(lua_getstack(L, 0, &info));
  ASSERT_TRUE(lua_getinfo(L, "Sl", &info));
  std::string text = std::string(info.what) + " " + info.short_src + ":" + std::to_string(info.currentline);
  for (int n = 1;; n++) {
    const char* name = lua_getlocal(L, &info, n);
    if (!name) break;
    text += std::string(" ") + name + "=" + Render(L, -1);
    lua_pop(L, 1);
  }
  // locals can be written
  lua_pushnumber(L, 40);
  EXPECT_STREQ(lua_setlocal(L, &info, 1), "a");
  g_events.push_back(text);
}

TEST_F(HookTest, AHookReadsTheRunningFunctionAndItsLocals) {
  const char* source = "local function f(a, b)\n  local c = a .. b\n  return a + 2\nend\nresult = f(1, 'x')\n";
  ASSERT_EQ(RunHooked(source, InspectingHook, LUA_MASKLINE), "");
  EXPECT_EQ(g_events, (std::vector<std::string>{"Lua chunk:3 a=number 1 b=string x c=string 1x"}));
  EXPECT_EQ(m_state.Eval("result"), "number 42");
}

// A host function reached through a tail call: level 1 is the script function, level 2 the call it replaced.
int StackProbe(lua_State* L) {
  std::string text;
  lua_Debug ar{};
  for (int level = 0; lua_getstack(L, level, &ar); level++) {
    lua_getinfo(L, "Sln", &ar);
    text += std::string(level ? " | " : "") + ar.what + " " + (ar.name ? ar.name : "-") + " " +
            std::to_string(ar.currentline);
  }
  lua_pushstring(L, text.c_str());
  return 1;
}

TEST_F(HookTest, StackLevelsShowCallsReplacedByTailCalls) {
  lua_register(m_state.L(), "probe", StackProbe);
  const char* source =
      "local function inner()\n  local s = probe()\n  return s\nend\n"
      "local function outer() return inner() end\n"
      "result = outer()\n";
  ASSERT_EQ(m_state.Run(source, "=chunk"), "");
  EXPECT_EQ(m_state.Eval("result"), "string C probe -1 | Lua - 2 | tail - -1 | main - 6");
}

}  // namespace
}  // namespace Zint::Lua::Test
