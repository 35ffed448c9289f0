// Editor scripts: the preprocessor, runs as one undo step, bind slots and the bind manager's model,
// the function-name scanner, and a console session of "$" lines over a small level.
#include "Dialogs/EditorScripts.h"
#include "Dialogs/ScriptDialogs.h"

#include "Kernel/ConCommand.h"
#include "Kernel/ConVar.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Undo/UndoInterface.h"
#include "World/Brushes/Brush.h"
#include "World/Scripting/WorldScript.h"
#include "World/SelectionManager.h"
#include "World/World.h"
#include "script/ScriptRegistrator.h"
#include "script/tests/ScriptFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace Zint {
namespace {

namespace fs = std::filesystem;

// Two shorthands are covered. "args# expr" becomes an anonymous function returning expr, and "$"
// becomes selection2(). In "g(t, {a, b}# h(a, b), 1)" the body ends at the first comma or closing
// parenthesis outside nested calls, so the comma inside h(a, b) stays in the body and ", 1"
// remains an argument of g.
TEST(EditorScriptPreprocessor, ExamplesAndStopCases)
{
    // The expected text is compared exactly, doubled spaces included. A "$" inside a string
    // literal is kept, unlike "#", and text between "}" and "#" is dropped.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Each(list, {a}# a.name)", "Each(list, function(a) return  a.name; end)"},
        {"f(t, x# x*2)", "f(t,function( x) return  x*2; end)"},
        {"print($.name)", "print(selection2().name)"},
        {"print(\"$\", $)", "print(\"$\", selection2())"},
        {"g(t, {a, b}# h(a, b), 1)", "g(t, function(a, b) return  h(a, b); end, 1)"},
        {"Map(l, {x}junk# x)", "Map(l, function(x) return  x; end)"},
        // A "#" inside a string is rewritten like any other.
        {"f(a, \"x# y\")", "f(a,function( \"x) return  y\"; end)"},
        // No "," or braces before it: the rewriting stops and every later "#" stays.
        {"x = #t; f(a, b# b)", "x = #t; f(a, b# b)"},
        // No closing ")" or "," after it.
        {"f(a, b# b", "f(a, b# b"},
        {"f(a, {b}# b) .. g(c, d# d)", "f(a, function(b) return  b; end) .. g(c,function( d) return  d; end)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PreprocessEditorScript(c.in), c.out) << c.in;
}

// Slot indices count from zero while the menu text and its shortcut count from one, so index 1
// shows Alt+Shift+2.
TEST(BindSlots, MenuTexts)
{
    GetBindSlotVar(0).SetString("");
    GetBindSlotVar(1).SetString("tools.lua#Tools.Align");
    GetBindSlotVar(2).SetString("a_very_long_folder_name_of_scripts/and_a_long_file.lua");
    EXPECT_FALSE(IsBindSlotSet(0));
    EXPECT_TRUE(IsBindSlotSet(1));
    EXPECT_FALSE(IsBindSlotSet(9));
    EXPECT_EQ(GetBindSlotMenuText(0), "Script <0>\tAlt+Shift+1");
    EXPECT_EQ(GetBindSlotMenuText(1), "tools.lua#Tools.Align\tAlt+Shift+2");
    const std::string longText = GetBindSlotVar(2).GetString();
    // The script name has 54 characters and is shortened to its first 5, two dots and its last 33.
    // The 21 characters of "tools.lua#Tools.Align" are shown whole.
    EXPECT_EQ(GetBindSlotMenuText(2), longText.substr(0, 5) + ".." + longText.substr(longText.size() - 33) + "\tAlt+Shift+3");
    EXPECT_EQ(GetBindSlotMenuText(2).find('\t'), 5u + 2u + 33u);
    // The slots are console variables that outlive the test, so values left here would be seen by
    // later tests.
    for (int i = 0; i < kBindSlotCount; ++i)
        GetBindSlotVar(i).SetString("");
}

// Choose takes a zero-based row of the sorted list and a one-based slot, with 0 meaning no slot.
// GetBinds is indexed from zero, so slot 3 is read at [2]. A script holds at most one slot and a
// slot at most one script.
TEST(BindManager, EntriesSortedAndSlotsMove)
{
    ScriptBindModel model;
    model.SetScripts({"tools.lua#Tools.Align", "b.lua", "tools.lua"});
    EXPECT_EQ(model.GetScripts(), (std::vector<std::string>{"b.lua", "tools.lua", "tools.lua#Tools.Align"}));
    model.Choose(2, 3);
    EXPECT_EQ(model.GetBinds()[2], "tools.lua#Tools.Align");
    model.Choose(2, 5);   // moved: slot 3 is empty now
    EXPECT_EQ(model.GetBinds()[2], "");
    EXPECT_EQ(model.GetBinds()[4], "tools.lua#Tools.Align");
    model.Choose(0, 5);   // replaces what slot 5 held
    EXPECT_EQ(model.GetBinds()[4], "b.lua");
    // "tools.lua#Tools.Align" lost slot 5 to "b.lua" and was not moved elsewhere, so its row has
    // no suffix.
    EXPECT_EQ(model.ListTexts(), (std::vector<std::string>{"b.lua : BIND SLOT 5", "tools.lua", "tools.lua#Tools.Align"}));
    model.Choose(0, 0);   // "No bind"
    EXPECT_EQ(model.SlotOf("b.lua"), -1);
}

// Gives each test its own script folder, world and empty undo history. The settings changed in
// SetUp are global, so TearDown has to put them back or clear them.
class EditorScriptTest : public testing::ScriptTest {
protected:
    class Parts : public IWorldParts {
    public:
        std::unique_ptr<ISelectionManager> CreateSelectionManager() override { return std::make_unique<SelectionManager>(); }
        std::unique_ptr<ObjectClass> CreateBrushObject() override { return CreateBrush(); }
    };

    void SetUp() override
    {
        ScriptTest::SetUp();
        ClearUndoHistory();
        // The test name in the path keeps the folders of different tests apart.
        dir = fs::temp_directory_path() / ("editor_scripts_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir / "Scripts");
        // With this alias "editor:Scripts/" resolves to the folder that Write fills. The trailing
        // slash is needed because the rest of the path is appended to it.
        SetPathID("editor", (dir.string() + "/").c_str());
        // Saved before the next line overwrites it; TearDown restores it.
        m_oldDir = e_scriptsdir.GetString();
        e_scriptsdir.SetString("editor:Scripts/");
        world = std::make_unique<World>(&parts);
        RegisterWorldScriptLibrary();
        const char* name = "World";
        // A failed assertion here returns from SetUp only; googletest then skips the test body but
        // still calls TearDown.
        ASSERT_TRUE(RegisterScriptsInOrder(&name, 1));
        // A path left over from another test would make a function slot skip running its file.
        GetLoadedScripts().clear();
    }
    void TearDown() override
    {
        for (int i = 0; i < kBindSlotCount; ++i)
            GetBindSlotVar(i).SetString("");
        GetLoadedScripts().clear();
        e_scriptsdir.SetString(m_oldDir.c_str());
        // Undo records can refer to objects of the world, so they go before the world does.
        ClearUndoHistory();
        world.reset();
        ObjectClass::ClearUniqueNames();
        ScriptTest::TearDown();
        // The error_code overload does not throw, so a folder that can't be removed does not fail
        // the test.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void Write(const std::string& name, const std::string& text)
    {
        // The temporary stream is closed at the end of this statement, so the script can be read
        // as soon as Write returns. Binary mode keeps line ends as written.
        std::ofstream(dir / "Scripts" / name, std::ios::binary) << text;
    }
    // Returns null when the build has no brush kind, so callers test the first result.
    ObjectClass* AddBrush(const char* model)
    {
        ObjectClass* brush = world->CreateBrush(model, {0, 0, 0}, {1, 1, 1}, Quaternion(), 0);
        return brush;
    }

    fs::path dir;
    // Declared before world, which is built with a pointer to it, so it is also destroyed after
    // world.
    Parts parts;
    std::unique_ptr<World> world;
    std::string m_oldDir;
};

// A record that counts its undos.
struct CountingUndo : IUndoInterface {
    // The counter belongs to the caller and must outlive any call of Undo on this record.
    explicit CountingUndo(int* undos) : m_undos(undos) {}
    const char* GetName() override { return "Counting"; }
    void Undo() override { ++*m_undos; }
    void Redo() override {}
    int* m_undos;
};

TEST_F(EditorScriptTest, FailedRunLeavesTheHistoryAsItWas)
{
    ASSERT_NE(AddBrush(""), nullptr);
    int undos = 0;
    PushUndo(new CountingUndo(&undos));
    const int current = GetCurrentUndoIndex();
    // Fails before changing anything: the user's previous step is not undone.
    EXPECT_FALSE(RunEditorScriptText("find(1, 2, 3)"));
    EXPECT_EQ(GetCurrentUndoIndex(), current);
    EXPECT_EQ(undos, 0);
    EXPECT_STREQ(GetUndoName(), "Counting");
    // Fails after a change: the change is undone and leaves no step behind.
    EXPECT_FALSE(RunEditorScriptText("select(find('brush')); x = find(1, 2, 3)"));
    EXPECT_EQ(GetCurrentUndoIndex(), current);
    EXPECT_EQ(undos, 0);
    EXPECT_STREQ(GetUndoName(), "Counting");
    // The first statement had selected the brush before find raised its error, so an empty
    // selection shows that the change was rolled back.
    EXPECT_EQ(world->GetSelectionManager().GetNumSelected(), 0);
    // A good run is one step named "script".
    EXPECT_TRUE(RunEditorScriptText("select(find('brush'))"));
    EXPECT_STREQ(GetUndoName(), "script");
    EXPECT_EQ(world->GetSelectionManager().GetNumSelected(), 1);
    // The processed copy is left for the user.
    std::ifstream copy(dir / "preprocess.temp.lua", std::ios::binary);
    // The extra parentheses stop this from being parsed as a function declaration.
    const std::string copied((std::istreambuf_iterator<char>(copy)), std::istreambuf_iterator<char>());
    // The script has neither "#" nor "$", so its processed copy equals the source.
    EXPECT_EQ(copied, "select(find('brush'))");
}

TEST_F(EditorScriptTest, BoundFunctionRunsItsFileOnceUntilSaved)
{
    // "loads" counts runs of the file and "aligned" counts calls of the function, so the two can
    // be told apart.
    Write("tools.lua", "Tools = Tools or {}\nloads = (loads or 0) + 1\nfunction Tools.Align() aligned = (aligned or 0) + 1 end\n");
    GetBindSlotVar(3).SetString("tools.lua#Tools.Align");
    // The first call runs the file and then the function; the second finds the file already loaded
    // and only calls the function.
    RunBindSlot(3);
    RunBindSlot(3);
    EXPECT_EQ(Eval("loads"), "number:1");
    EXPECT_EQ(Eval("aligned"), "number:2");
    // Saving the file from the window forgets it, so the next call runs it again.
    GetLoadedScripts().erase(ResolveScriptPath("tools.lua"));
    RunBindSlot(3);
    EXPECT_EQ(Eval("loads"), "number:2");
    EXPECT_EQ(Eval("aligned"), "number:3");
    // A whole-file slot runs the file every time.
    GetBindSlotVar(4).SetString("tools.lua");
    RunBindSlot(4);
    RunBindSlot(4);
    // Two whole-file runs take the count from 2 to 4.
    EXPECT_EQ(Eval("loads"), "number:4");
    RunBindSlot(5);   // empty: nothing
    RunBindSlot(12);
    EXPECT_EQ(Eval("loads"), "number:4");
}

TEST_F(EditorScriptTest, FunctionNamesOfAScript)
{
    Write("level.lua",
          "function Level.OnStart()\nend\nfunction Level.OnTrigger (obj)\nend\nfunction Global() end\n"
          "local function helper() end\nfunction Obj:Method() end\nfunction Level.OnStart() end\nx = function(a) end\n");
    const std::string path = ResolveScriptPath("level.lua");
    // The first flag keeps only names that start with "Level.", the second strips that prefix.
    // Names come in source order with duplicates kept, and the space before "(obj)" is not part of
    // the name.
    EXPECT_EQ(ReadLuaFunctionNames(path, true, true), (std::vector<std::string>{"OnStart", "OnTrigger", "OnStart"}));
    EXPECT_EQ(ReadLuaFunctionNames(path, true, false),
              (std::vector<std::string>{"Level.OnStart", "Level.OnTrigger", "Level.OnStart"}));
    // Without the filter, local functions and methods are listed too; "Obj:" is not stripped, and
    // the unnamed function assigned to x is left out.
    EXPECT_EQ(ReadLuaFunctionNames(path, false, true),
              (std::vector<std::string>{"OnStart", "OnTrigger", "Global", "helper", "Obj:Method", "OnStart"}));
    EXPECT_TRUE(ReadLuaFunctionNames(ResolveScriptPath("missing.lua"), true, true).empty());
    Write("b.lua", "");
    const std::vector<std::string> files = ListScriptFiles();
    EXPECT_EQ(files.size(), 2u);
}

TEST_F(EditorScriptTest, ConsoleSessionOverALevel)
{
    struct Line {
        const char* command;
        const char* printed;
    };
    ObjectClass* wall = AddBrush("");
    if (!wall)
        GTEST_SKIP() << "no brush kind in this build";
    // The session finds this brush with "name=wall", so the filter ignores case and accepts part
    // of a name.
    wall->SetName("Wall01");
    AddBrush("")->SetName("door");
    world->GetMissionProperties().SetName("Harbour");
    // Order matters: the third line selects the door and the fourth reads that selection. A null
    // second field means that the output is not checked.
    const Line session[] = {
        {"$ print(table.getn(find('brush')))", "2"},
        {"$ print(find('brush','name=wall')[1].name)", "Wall01"},
        {"$ select(find('brush','name=door'))", nullptr},
        {"$ print(selection2().name)", "door"},
        {"$ print(game.MissionName)", "Harbour"},
        {"$ e = create('nothing') print(e == nil)", "true"},
    };
    for (const Line& line : session) {
        // Cleared for each command so that back() can't return a line printed by an earlier one.
        out.lines.clear();
        ExecuteCommand(line.command, &out);
        if (line.printed) {
            ASSERT_FALSE(out.lines.empty()) << line.command;
            EXPECT_EQ(out.lines.back(), line.printed) << line.command;
        }
        EXPECT_FALSE(Errored()) << line.command;
    }
    // The door selected by the third line is still the whole selection after the later commands.
    EXPECT_EQ(world->GetSelectionManager().GetNumSelected(), 1);
}

} // namespace
} // namespace Zint
