// The console bar: the 65 lines of its list, the 33 lines of its history, the collection of load
// warnings, and the "$" command's undo step.
#include "ShellFixture.h"

#include "Shell/ConsoleBar.h"
#include "Shell/EditorCommands.h"

#include "Kernel/ConCommand.h"
#include "Kernel/Report.h"
#include "Undo/UndoInterface.h"
#include "script/ScriptManager.h"
#include "script/ScriptRunner.h"

#include <gtest/gtest.h>

#include <string>

using namespace Zint;

namespace {

class ShellConsole : public shelltest::ShellTest {
protected:
    CConsoleUI& Console() { return *Frame()->GetConsoleUI(); }
};

// An undo record that counts its undos.
struct CountingUndo : IUndoInterface {
    explicit CountingUndo(int& n) : undone(n) {}
    const char* GetName() override { return "Count"; }
    void Undo() override { ++undone; }
    void Redo() override {}
    int& undone;
};

int g_scriptUndone = 0;
// A script function that makes one undoable change.
int PushCount(lua_State*)
{
    PushUndo(new CountingUndo(g_scriptUndone));
    return 0;
}

} // namespace

TEST_F(ShellConsole, ListKeepsTheLast65LinesAndHistoryTheLast33)
{
    ConsoleOutput* out = Console().GetOutput();
    ASSERT_NE(out, nullptr);
    for (int i = 1; i <= 70; ++i)
        out->Printf("line %d", i);
    gui::ListBox* list = Console().GetList();
    ASSERT_EQ(list->GetCount(), 65);
    EXPECT_EQ(list->GetText(0), "line 6");
    EXPECT_EQ(list->GetText(64), "line 70");

    for (int i = 1; i <= 34; ++i)
        Console().EnterLine("echo " + std::to_string(i));
    gui::ComboBox* history = Console().GetInput();
    ASSERT_EQ(history->GetCount(), 33);
    EXPECT_EQ(history->GetLBText(0), "echo 34");
    EXPECT_EQ(history->GetLBText(32), "echo 2");
}

TEST_F(ShellConsole, LoadWarningsAreCollectedByPrefixAndTheLineAfterAnErrorBanner)
{
    ConsoleOutput* out = Console().GetOutput();
    g_CollectedWarnings.clear();
    out->Print("WARNING: outside a load");
    g_bCollectWarnings = true;
    for (const char* line : {"plain line", "WARNING: missing model", "WARNING", "*** ERROR ***", "the error itself",
                             "*** ERR", "WARNING: after a short banner"})
        out->Print(line);
    g_bCollectWarnings = false;
    EXPECT_EQ(g_CollectedWarnings, (std::vector<std::string>{"WARNING: missing model", "*** ERROR ***",
                                                             "the error itself", "WARNING: after a short banner"}));
    // The list dialog shows them in order and empties the list.
    Answers().AnswerDialog(216, [](gui::Dialog& dlg) {
        EXPECT_EQ(dlg.GetWindowText(), "Warnings:");
        auto* lines = dlg.GetControl<gui::ListBox>(1030);
        EXPECT_EQ(lines ? lines->GetCount() : 0, 4);
        EXPECT_EQ(lines ? lines->GetText(1) : "", "*** ERROR ***");
        return IDOK;
    });
    ShowLoadWarnings();
    EXPECT_TRUE(g_CollectedWarnings.empty());
    EXPECT_TRUE(Answers().Unanswered().empty());
}

TEST_F(ShellConsole, ScriptLineThatRaisesIsUndoneWithoutTouchingTheStepBefore)
{
    StartScripting("editor:none.lua");
    ClearUndoHistory();
    int undone = 0;
    PushUndo(new CountingUndo(undone)); // the user's step before (the history owns it)
    ASSERT_EQ(GetUndoCount(), 1);

    ScriptManager::GetSg()->RegisterFunction("push_count", PushCount);

    // A line that raises before changing anything: the user's step stays (nothing is undone).
    Console().EnterLine("$ throw('stop')");
    EXPECT_FALSE(RunScriptLine("throw('stop')"));
    EXPECT_EQ(undone, 0);
    EXPECT_EQ(GetUndoCount(), 1);

    // A line that changes something and then raises: its change is taken back, the step before stays.
    g_scriptUndone = 0;
    EXPECT_FALSE(RunScriptLine("push_count() throw('stop')"));
    EXPECT_EQ(g_scriptUndone, 1);
    EXPECT_EQ(undone, 0);

    // A line that runs: its change stays as one step.
    g_scriptUndone = 0;
    EXPECT_TRUE(RunScriptLine("push_count() push_count()"));
    EXPECT_EQ(g_scriptUndone, 0);
    EXPECT_STREQ(GetUndoName(), "script");
    DestroyScripting();
    ClearUndoHistory();
}
