// The script windows driven headless: the bind manager's slot box, the function list of the level
// script, and the editor script window's save on close.
#include "Dialogs/EditorScripts.h"
#include "Dialogs/ScriptDialogs.h"

#include "Kernel/ConVar.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Platform/ui/ComboBox.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/ScriptEdit.h"
#include "Platform/ui/testing/UiTest.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace Zint {
namespace {

namespace fs = std::filesystem;

// Drives the script windows headless: a test queues an answer for a dialog or file question, then
// runs the code that opens it, and the answer stands in for the user. Notify packs a control id
// into the low bits and a notification code above bit 16, the form OnCommand is given here, so a
// test can raise list and combo notifications by hand. The fixture gives each test a fresh world
// and points the script folder at the temporary directory.
uint64_t Notify(uint32_t id, uint32_t code) { return (uint64_t(code) << 16) | id; }

class ScriptDialogTest : public gui::uitest::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        world = std::make_unique<World>();
        // Both ids lead to the same temporary directory, so the level script and the editor's own
        // scripts are found below it.
        SetPathID("game", (TempDir() + "/").c_str());
        SetPathID("editor", (TempDir() + "/").c_str());
        // The console variable outlives the test, so its value is kept here for TearDown to put
        // back.
        m_oldDir = e_scriptsdir.GetString();
        e_scriptsdir.SetString("editor:");
    }
    void TearDown() override
    {
        e_scriptsdir.SetString(m_oldDir.c_str());
        world.reset();
        UiTest::TearDown();
    }
    std::unique_ptr<World> world;
    std::string m_oldDir;
};

TEST_F(ScriptDialogTest, BindManagerMovesAnEntryBetweenSlots)
{
    CScriptBindManagerDialog dialog;
    dialog.m_Model.SetScripts({"tools.lua", "tools.lua#Tools.Align"});
    Answers().AnswerDialog(res::IDD_SCRIPT_BIND_MANAGER, [](gui::Dialog& d) {
        auto* list = d.GetControl<gui::ListBox>(res::IDC_BIND_SCRIPTS);
        auto* slots = d.GetControl<gui::ComboBox>(res::IDC_BIND_SLOT);
        EXPECT_EQ(slots->GetCount(), 10);
        EXPECT_EQ(slots->GetLBText(0), "No bind");
        list->SetCurSel(1);
        // The test raises the notification itself after moving the selection. The slot box then
        // shows the entry's slot, which is 0 because nothing is bound yet.
        d.OnCommand(Notify(res::IDC_BIND_SCRIPTS, LBN_SELCHANGE), 0);
        EXPECT_EQ(slots->GetCurSel(), 0);
        slots->SetCurSel(3);
        d.OnCommand(Notify(res::IDC_BIND_SLOT, CBN_SELCHANGE), 0);
        EXPECT_EQ(list->GetText(1), "tools.lua#Tools.Align : BIND SLOT 3");
        slots->SetCurSel(5);
        d.OnCommand(Notify(res::IDC_BIND_SLOT, CBN_SELCHANGE), 0);
        EXPECT_EQ(list->GetText(1), "tools.lua#Tools.Align : BIND SLOT 5");
        // The row's text has changed twice by now, and the selection must survive that because the
        // slot box acts on the selected entry.
        EXPECT_EQ(list->GetCurSel(), 1);
        return int(res::IDC_BIND_OK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // Slots count from 1 and the array from 0: slot 3 is index 2 and slot 5 is index 4. The empty
    // string at index 2 shows that the entry moved and was not bound twice.
    EXPECT_EQ(dialog.m_Model.GetBinds()[2], "");
    EXPECT_EQ(dialog.m_Model.GetBinds()[4], "tools.lua#Tools.Align");
}

TEST_F(ScriptDialogTest, FunctionListOfTheLevelScript)
{
    std::string name = "OnStart";
    // No script file: an empty list, and OK gives an empty name.
    Answers().AnswerDialog(res::IDD_FUNCTION_LIST, IDOK);
    EXPECT_TRUE(BrowseScriptFunction(name));
    EXPECT_EQ(name, "");

    world->GetMissionProperties().SetName("Harbour");
    // With no script name set, the script is found from the level name, as
    // Levels/Harbour/Harbour.lua.
    world->GetMissionProperties().SetScriptName("");
    fs::create_directories(fs::path(TempDir()) / "Levels" / "Harbour");
    std::ofstream(fs::path(TempDir()) / "Levels" / "Harbour" / "Harbour.lua")
        << "function Level.OnStart()\nend\nfunction Level.OnTrigger (obj)\nend\nfunction Global() end\n";
    name = "OnTrigger";
    Answers().AnswerDialog(res::IDD_FUNCTION_LIST, [](gui::Dialog& d) {
        auto* list = d.GetControl<gui::ListBox>(res::IDC_FUNCTION_LIST);
        // Global is left out because it lacks the "Level." prefix. The space before the bracket of
        // OnTrigger does not become part of its name.
        EXPECT_EQ(list->GetCount(), 2);
        EXPECT_EQ(list->GetText(list->GetCurSel()), "OnTrigger");
        return IDOK;
    });
    EXPECT_TRUE(BrowseScriptFunction(name));
    EXPECT_EQ(name, "OnTrigger");
    Answers().AnswerDialog(res::IDD_FUNCTION_LIST, IDCANCEL);
    // Cancel returns false and leaves the caller's name untouched, while OK overwrites it even
    // when no row is selected.
    EXPECT_FALSE(BrowseScriptFunction(name));
    EXPECT_EQ(name, "OnTrigger");
    // A name that is not listed selects nothing.
    name = "Missing";
    Answers().AnswerDialog(res::IDD_FUNCTION_LIST, [](gui::Dialog& d) {
        EXPECT_EQ(d.GetControl<gui::ListBox>(res::IDC_FUNCTION_LIST)->GetCurSel(), -1);
        return IDOK;
    });
    EXPECT_TRUE(BrowseScriptFunction(name));
    EXPECT_EQ(name, "");
}

TEST_F(ScriptDialogTest, ClosingWithUnsavedTextAsksForAName)
{
    // Cancelling the question closes the window without saving.
    auto* first = new CZintEditorScriptDialog();
    // The window deletes itself when it closes, so the test has no delete and must not use the
    // pointer after OnCancel.
    first->SetAutoDelete(true);
    ASSERT_TRUE(first->Create(res::IDD_EDITOR_SCRIPT, nullptr));
    first->GetControl<gui::ScriptEdit>(res::IDC_SCRIPT_EDIT)->SetWindowText("print(1)");
    Answers().AnswerFile({});
    first->OnCancel();
    ASSERT_EQ(Answers().FileDialogs().size(), 1u);
    EXPECT_TRUE(ListScriptFiles().empty());

    // A chosen name gets the text and its terminating zero; the list shows the new file.
    const std::string path = TempDir() + "/mine.lua";
    auto* second = new CZintEditorScriptDialog();
    second->SetAutoDelete(true);
    ASSERT_TRUE(second->Create(res::IDD_EDITOR_SCRIPT, nullptr));
    second->GetControl<gui::ScriptEdit>(res::IDC_SCRIPT_EDIT)->SetWindowText("print(2)");
    Answers().AnswerFile({path});
    second->Save();
    std::ifstream in(path, std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The length is given because a plain literal would end at the zero: eight characters of text
    // and one terminator make nine.
    EXPECT_EQ(saved, std::string("print(2)\0", 9));
    second->RefreshFileList();
    EXPECT_EQ(second->m_FileNames, (std::vector<std::string>{"mine.lua"}));
    second->OnCancel();   // saves again under its name, without asking
    // One question came from each window, so closing the second asked nothing more.
    EXPECT_EQ(Answers().FileDialogs().size(), 2u);
}

} // namespace
} // namespace Zint
