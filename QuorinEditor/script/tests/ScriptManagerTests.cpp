// The manager: print, error, assert, running text and files, temporaries and file handles.
#include "script/ScriptRunner.h"
#include "script/tests/ScriptFixture.h"

#include "Kernel/ConVarTable.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace Zint::testing {
namespace {

TEST_F(ScriptTest, PrintGivesOneMessagePerArgument)
{
    Run("print(1, 'a', nil)");
    EXPECT_EQ(out.lines, (std::vector<std::string>{"1", "a", "nil"}));
    Run("print()");
    EXPECT_TRUE(out.lines.empty());
    // Print uses the global tostring, so a script can replace it, and a result that isn't a string
    // is an error. The replacement ends with this test's manager.
    Run("tostring = function() return {} end print(1)");
    EXPECT_TRUE(out.Has("`tostring' must return a string to `print'"));
}

TEST_F(ScriptTest, ErrorAndAssertReportWithoutStopping)
{
    // Without a level, error adds no position. Level 1 puts the chunk name and line in front of
    // the message, while assert puts them after it.
    struct Case {
        const char* code;
        const char* expected;
    } cases[] = {
        {"error('boom')", "ScriptError: boom"},
        {"error('boom', 1)", "ScriptError: [string \"error('boom', 1) after = 1\"]:1: boom"},
        {"assert(false, 'bad')", "ScriptError: Assertion failed -> bad[string \"assert(false, 'bad') after = 1\"]:1: "},
        {"assert(nil)", "ScriptError: Assertion failed -> [string \"assert(nil) after = 1\"]:1: "},
    };
    for (const Case& c : cases) {
        Run(std::string(c.code) + " after = 1");
        EXPECT_TRUE(out.Has(c.expected)) << c.code << " gave " << (out.lines.empty() ? "" : out.lines.back());
        // The variable is set after the failing call, so its value proves that the script went on.
        EXPECT_EQ(Eval("after"), "number:1") << c.code;
        // Cleared so that the next case can't pass on the value this one left behind.
        Run("after = nil");
    }
    // In Lua 0 counts as true, so this assert must stay silent.
    Run("assert(true) assert(0)");
    EXPECT_FALSE(out.Has("Assertion"));
    Run("error()");
    EXPECT_TRUE(out.Has("value expected"));
}

TEST_F(ScriptTest, ThrowModeStopsTheScript)
{
    // In this mode the error ends the run before the assignment is reached. It is switched back
    // right away, so that the checks below run in the usual mode.
    SetThrowOnError(1);
    Run("error('stop') reached = 1");
    SetThrowOnError(0);
    EXPECT_EQ(Eval("reached"), "nil:nil");
    Run("x = 1");
    EXPECT_EQ(Eval("x"), "number:1");
}

TEST_F(ScriptTest, ScriptErrorsArePrintedAndTheStateStaysUsable)
{
    // This chunk fails to compile and the next one fails while running. Both must be reported and
    // both must leave the stack empty.
    Run("x = = 1");
    EXPECT_TRUE(Errored());
    Run("local t = nil; t.x = 1");
    EXPECT_TRUE(Errored());
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(Eval("1 + 1"), "number:2");
}

TEST_F(ScriptTest, PanicRaisesInsteadOfEndingTheProcess)
{
    // The function is called with no protected call around it, so Lua turns to its panic handler.
    // Lua would end the process if that handler returned, so it has to throw.
    lua_pushcfunction(L, [](lua_State* s) {
        lua_pushstring(s, "outside");
        return lua_error(s);
    });
    EXPECT_THROW(lua_call(L, 0, 0), ScriptException);
    EXPECT_TRUE(out.Has("Lua panic: outside"));
    // The exception left lua_call halfway, so what remained on the stack is dropped before the
    // state is used again.
    lua_settop(L, 0);
    EXPECT_EQ(Eval("2 * 3"), "number:6");
}

struct TempDir {
    std::filesystem::path path;
    TempDir()
    {
        // The function mkdtemp replaces the six X characters in place, so it needs a writable
        // string. Each object gets a folder of its own.
        std::string tmpl = (std::filesystem::temp_directory_path() / "zint_script_XXXXXX").string();
        path = mkdtemp(tmpl.data());
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string Write(const std::string& name, const std::string& text) const
    {
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before the path is returned. The name may include a subfolder, which must exist
        // already.
        std::ofstream(path / name, std::ios::binary) << text;
        return (path / name).string();
    }
};

TEST_F(ScriptTest, DoFileRunsOnceWithoutRegardToCase)
{
    TempDir dir;
    const std::string file = dir.Write("Count.lua", "count = (count or 0) + 1");
    // Starts as true so that the check below proves DoFile wrote false to it.
    bool already = true;
    EXPECT_TRUE(manager->DoFile(file.c_str(), true, &already));
    EXPECT_FALSE(already);
    std::string upper = file;
    // Turns the whole path to capitals, folders included. It still counts as the same file, so the
    // script isn't run again and the call returns true.
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(manager->DoFile(upper.c_str(), true, &already));
    EXPECT_TRUE(already);
    // Without the run-once flag the file runs again, so count ends at 2 after three calls.
    EXPECT_TRUE(manager->DoFile(file.c_str(), false));
    EXPECT_EQ(Eval("count"), "number:2");

    // DoFile doesn't pass through Run, so the capture is cleared by hand before the messages are
    // counted.
    out.lines.clear();
    const std::string missing = (dir.path / "missing.lua").string();
    EXPECT_FALSE(manager->DoFile(missing.c_str(), false));
    EXPECT_EQ(out.lines.size(), 1u) << "one warning";
    EXPECT_TRUE(out.Has("WARNING: Script file <" + missing + "> not found"));
    // The editor's runner counts a missing file as a failed run.
    EXPECT_FALSE(RunEditorScriptFile(missing.c_str()));
    // An empty file gives false as a missing one does, but without a script error.
    EXPECT_FALSE(manager->DoFile(dir.Write("empty.lua", "").c_str(), false));
    EXPECT_FALSE(Errored());
    const std::string bad = dir.Write("bad.lua", "x = = 2");
    EXPECT_FALSE(manager->DoFile(bad.c_str(), false));
    EXPECT_TRUE(out.Has("ScriptError: "));
    // The chunk is named by its path (a long one keeps its start) and the line.
    EXPECT_TRUE(out.Has("[string \"" + bad.substr(0, 20))) << out.lines.back();
    EXPECT_TRUE(out.Has("\"]:1:")) << out.lines.back();
}

TEST_F(ScriptTest, FilesAreClosedAtTheLastHandle)
{
    TempDir dir;
    const std::string file = (dir.path / "out.txt").string();
    {
        // Files opened by scripts stay open until the run ends, so this handle decides when f is
        // closed.
        ScriptManagerHandle run = ScriptManager::GetSg();
        // The second fopen has a mode that is refused, and the script gets nil instead of a
        // handle.
        Run("f = fopen([[" + file + "]], 'w') fwrite(f, 'hello world') h = fopen([[" + file + "]], 'x')");
        EXPECT_EQ(Eval("type(f)"), "string:userdata");
        EXPECT_EQ(Eval("h"), "nil:nil");
        lua_getglobal(L, "f");
        EXPECT_TRUE(manager->IsFileCorrect(static_cast<FILE*>(lua_touserdata(L, -1))));
        lua_settop(L, 0);
    }
    lua_getglobal(L, "f");
    // The global still holds the old pointer after the run closed the file. It is looked up by
    // value here and must not be used as a file.
    FILE* stale = static_cast<FILE*>(lua_touserdata(L, -1));
    lua_settop(L, 0);
    EXPECT_FALSE(manager->IsFileCorrect(stale));
    Run("fwrite(f, 'more')"); // a closed handle is refused, not written
    // Without a format, fread returns one word at a time, so the calls give hello, world and, at
    // the end of the file, an empty string. The absence of "more" proves that the write above had
    // no effect.
    Run("g = fopen([[" + file + "]], 'r') a = fread(g) b = fread(g) c = fread(g) fclose(g)");
    EXPECT_EQ(Eval("a .. '|' .. b .. '|' .. c"), "string:hello|world|");
}

TEST_F(ScriptTest, FilesOpenByToolNamesWithBackslashesAndAnyCase)
{
    // A game folder made on Windows: scripts name files with backslashes and in another letter case.
    TempDir dir;
    // The folder is made in lower case, while the scripts below write it as DATA and Data.
    std::filesystem::create_directories(dir.path / "data");
    dir.Write("data/notes.txt", "first second");
    const std::string root = dir.path.string();
    // The guards with f keep a failed open from raising, so a failure shows up as a wrong text in
    // the comparison.
    Run("f = fopen([[" + root + "\\DATA\\Notes.TXT]], 'r') a = f and fread(f) b = f and fread(f) if f then fclose(f) end");
    EXPECT_EQ(Eval("tostring(a) .. '|' .. tostring(b)"), "string:first|second");
    // A new file goes into the folder that is there, under the name it was given.
    Run("g = fopen([[" + root + "\\Data\\Made.txt]], 'w') if g then fwrite(g, 'made') fclose(g) end");
    std::ifstream made(dir.path / "data" / "Made.txt");
    std::string text;
    made >> text;
    EXPECT_EQ(text, "made");
    // A second folder that differs only in case would mean that the write had made a new path
    // instead of finding the existing one.
    EXPECT_FALSE(std::filesystem::exists(dir.path / "Data"));
}

TEST_F(ScriptTest, DofileAndLoadfileFindFilesByToolNames)
{
    // dofile, loadfile and require resolve names as fopen does: backslashes and another letter case.
    TempDir dir;
    std::filesystem::create_directories(dir.path / "scripts");
    dir.Write("scripts/lib.lua", "loaded = (loaded or 0) + 1 return 7");
    const std::string name = dir.path.string() + "\\SCRIPTS\\Lib.LUA";
    // The function dofile runs the file at once, whereas loadfile compiles it and waits for the
    // call. Both return 7 and the file's body runs twice, hence "7|7|2".
    Run("r = dofile([[" + name + "]]) f = loadfile([[" + name + "]]) s = f and f()");
    EXPECT_EQ(Eval("tostring(r) .. '|' .. tostring(s) .. '|' .. tostring(loaded)"), "string:7|7|2");
}

TEST_F(ScriptTest, TemporariesLiveUntilTheRunEnds)
{
    {
        // The handle is the owner in effect: the table, the copied string and the dialog made in
        // this block last until it goes out of scope.
        ScriptManagerHandle run = ScriptManager::GetSg();
        LuaTable* t = manager->AllocTempTable();
        t->Set(LuaValue::Str("a"), LuaValue::Int(1));
        EXPECT_STREQ(manager->AllocTempString("copy"), "copy");
        manager->ShowProgressDialog(true);
        EXPECT_NE(manager->GetProgressDialog(), nullptr);
    }
    // The dialog must vanish with the run, even though the script side never closed it.
    EXPECT_EQ(manager->GetProgressDialog(), nullptr);
    EXPECT_FALSE(manager->IsStopRequested());
}

TEST_F(ScriptTest, ProgressDialogTable)
{
    ScriptManagerHandle run = ScriptManager::GetSg();
    // Label and text rows count from 1, so row 1 lands in slot 0. Rows 0 and 11 lie outside and
    // are ignored without an error, and the -1 leaves the percentage at 50.
    Run("progress_dialog.show(1) progress_dialog.label(1, 'Pass') progress_dialog.text(1, '3') "
        "progress_dialog.label(0, 'x') progress_dialog.label(11, 'x') progress_dialog.persent(50) "
        "progress_dialog.status('Baking') progress_dialog.persent(-1) stop = progress_dialog.is_stop_request()");
    auto* dlg = static_cast<HeadlessTaskProgress*>(manager->GetProgressDialog());
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->m_Labels[0], "Pass");
    EXPECT_EQ(dlg->m_Values[0], "3");
    EXPECT_FLOAT_EQ(dlg->m_Percent, 50.0f);
    EXPECT_EQ(dlg->m_Status, "Baking");
    EXPECT_EQ(Eval("stop"), "boolean:false");
    // The stop request is polled: the value read before the press stays false, and the next
    // question gets true.
    dlg->PressStop();
    EXPECT_EQ(Eval("progress_dialog.is_stop_request()"), "boolean:true");
}

} // namespace
} // namespace Zint::testing

namespace Zint::testing {
namespace {

// A runaway run ends with a script error once it spends its instruction budget (pattern work counted
// too), or when the user presses Stop in the progress window it opens; the state stays usable.
TEST_F(ScriptTest, RunawayRunsStopAtTheBudgetOrAtStop)
{
    // The budget is a setting that outlasts this test's manager, so its value is kept and put back
    // below.
    const int budget = s_scriptsteps.GetInt();
    s_scriptsteps.SetInt(2000000);
    // The second script is a tail call, which loops without growing the stack. The two pattern
    // searches are a single library call each but rescan the rest of the text from each start,
    // about 200000 * 200000 / 2 = 20 billion steps for the first. Counting instructions alone
    // would miss them.
    for (const char* runaway : {"while true do end", "local function f() return f() end f()",
                                "string.find(string.rep('a', 200000), '.-b')",
                                "string.find(string.rep('(', 500000), '%b()')"}) {
        Run(std::string(runaway) + " reached = 1");
        EXPECT_TRUE(out.Has("ScriptError") && out.Has("(s_scriptsteps)")) << runaway;
        // The eval itself runs under the same budget, so it also shows that a spent budget doesn't
        // carry over into the next run.
        EXPECT_EQ(Eval("reached"), "nil:nil") << runaway;
    }
    // Work under the budget runs to its end, nested runs included.
    Run("local s = 0 for i = 1, 1000 do s = s + i end total = s");
    EXPECT_EQ(Eval("total"), "number:500500");

    // A budget of 0 switches the limit off, so the endless loop below can end only through the
    // Stop button.
    s_scriptsteps.SetInt(0);
    // With no delay the progress window opens at once, so the test needn't wait for it.
    manager->SetRunawayStopDelay(0);
    int pumps = 0;
    // The hook stands in for the user and presses Stop at the third pump. The exact count checked
    // below shows that the loop ended there and pumped no further.
    TaskProgress::PumpHook previous = TaskProgress::SetPumpHook([&](TaskProgress& p) {
        if (++pumps == 3)
            static_cast<HeadlessTaskProgress&>(p).PressStop();
    });
    Run("while true do end");
    // The hook refers to a local variable, so it is removed as soon as the run is over. The delay
    // and the budget are restored before the checks as well.
    TaskProgress::SetPumpHook(previous);
    manager->SetRunawayStopDelay(1000);
    s_scriptsteps.SetInt(budget);
    EXPECT_TRUE(out.Has("the script was stopped by the user"));
    EXPECT_EQ(pumps, 3);
    EXPECT_EQ(Eval("1 + 1"), "number:2");
}

} // namespace
} // namespace Zint::testing
