/*
 * Builds a whole document, frame and view application from resource text and drives it with keys,
 * clicks and menu commands. Commands raised in the frame or view reach the handlers of TestDoc,
 * which record the ids, while update handlers decide text, enabled state and check marks. SetUp
 * has to parse the resources before the application starts, because the frame loads its toolbar
 * during its own creation. Questions about saving and file names are answered from a queue filled
 * beforehand. The resource parser and the key chord parser are also tested on their own.
 */
#include "Platform/ui/App.h"
#include "Platform/ui/EventLoop.h"
#include "Platform/ui/ComboBox.h"
#include "Platform/ui/Document.h"
#include "Platform/ui/FrameWnd.h"
#include "Platform/ui/FrameworkIds.h"
#include "Platform/ui/Keys.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Resources.h"
#include "Platform/ui/View.h"
#include "Platform/ui/testing/UiTest.h"
#include "Platform/win32/Profile.h"

#include <cstdio>
#include <climits>
#include <unistd.h>

using namespace Zint;
using namespace Zint::gui;
using Zint::gui::uitest::UiTest;

namespace {

// In a raw string \n and \t reach the resource parser as two characters each, and it has to decode
// them. A command string holds the status bar prompt before the line break and the button text
// after it. Ctrl+Alt+B, Ctrl+Alt+S and Shift+F6 are each bound twice; the earlier line must win,
// so reordering them changes the ids the tests expect.
constexpr const char* kResources = R"(
STRINGTABLE
  128 "QuorinEditor\n\nQuorin\nQuorin Project (*.qlp)\n.qlp\nQuorinEditor.Document\nQuorin Project"
  32800 "Select and Move\nMove"
  57643 "Undo the last action\nUndo"
END
MENU 128
  POPUP "&Edit"
    MENUITEM "&Undo\tCtrl+Shift+Z" 57643
    MENUITEM SEPARATOR
    MENUITEM "Check script anchors" 32932
  END
  POPUP "&Modify"
    MENUITEM "&Move\t2" 32800
    MENUITEM "Snap to Terrain" 32816
  END
END
ACCELERATORS 128
  "Ctrl+Alt+B" 33043
  "Ctrl+Alt+B" 33031
  "Ctrl+Alt+S" 33033
  "Ctrl+Alt+S" 32817
  "Shift+F6" 32793
  "Shift+F6" 57681
  "Ctrl+Z" 57643
  "2" 32800
END
TOOLBAR 128 16 15
  BUTTON 57600
  BUTTON 57601
  SEPARATOR
  BUTTON 32800
  BUTTON 32803
END
)";

// Records commands and counts loads and saves, so a test can tell what reached the document.
// undoName, snap and failSave are switches that tests set to steer the update handlers and the
// outcome of a save.
struct TestDoc : Document {
    std::vector<uint32_t> commands;
    std::string undoName;
    bool snap = true;
    int loads = 0, saves = 0;
    bool failSave = false;
    TestDoc() {
        // Both ids of each doubled accelerator are mapped, so a wrong choice shows up as a wrong
        // id and not as silence. The id is captured by value because the loop variable is gone
        // when the handler runs.
        for (uint32_t id : {33043u, 33031u, 33033u, 32817u, 32793u, 57681u, 32800u, 32816u})
            MapCommand(id, [this, id] { commands.push_back(id); });
        MapCommand(ID_EDIT_UNDO, [this] { commands.push_back(ID_EDIT_UNDO); });
        // With no undoName the command is disabled and keeps its plain text; with "Move" it reads
        // "Undo Move". The shortcut is added again each time because SetText replaces the whole
        // text.
        MapUpdate(ID_EDIT_UNDO, [this](CmdUI& ui) {
            ui.Enable(!undoName.empty());
            ui.SetText(undoName.empty() ? "&Undo\tCtrl+Shift+Z" : "&Undo " + undoName + "\tCtrl+Shift+Z");
        });
        MapUpdate(32816, [this](CmdUI& ui) { ui.SetCheck(snap ? 1 : 0); });
    }
    void Serialize(Archive& ar) override {
        if (ar.IsStoring()) {
            // Counted before the failure is flagged, so an attempt that fails still shows in
            // saves.
            ++saves;
            if (failSave) ar.SetFailed();
        } else {
            ++loads;
        }
    }
};

// A frame with a toolbar, a status bar and two dockable bars, all created in OnCreate; the
// callbacks only count or record.
struct TestFrame : FrameWnd {
    ToolBar toolbar;
    StatusBar status;
    ControlBar console, panel;
    ComboBox selectionMask;
    std::vector<uint32_t> rightClicks;
    int kitMenus = 0;
    int OnCreate() override {
        // Returning -1 makes the creation of the frame fail, so no test goes on with half a
        // window.
        if (!toolbar.Create("MainToolbar", this, {400, 30}, WS_VISIBLE | CBRS_ALIGN_TOP, AFX_IDW_TOOLBAR)) return -1;
        toolbar.LoadToolBar(128);
        toolbar.SetTextsFromStrings();
        // The trailing this comes back as data on each call, which the handler checks. A right
        // click on a command outside the list goes to the default menu callback instead.
        toolbar.SetRightClickCommands({32800, 32801, 32802}, [this](uint32_t cmd, void* data) {
            EXPECT_EQ(this, data);
            rightClicks.push_back(cmd);
        }, this);
        toolbar.SetDefaultMenuCallback([this](Point) { ++kitMenus; });
        if (!selectionMask.Create(CBS_DROPDOWNLIST | WS_VISIBLE, Rect::FromSize(0, 0, 90, 230), &toolbar, 32803)) return -1;
        // Places the combo box over the slot of toolbar command 32803, 90 wide. The toolbar must
        // have its buttons and the box its window before this call.
        toolbar.InsertControl(32803, selectionMask, 90);
        status.Create("", this, {400, 20}, WS_VISIBLE, AFX_IDW_STATUS_BAR);
        status.SetIndicators({ID_SEPARATOR, ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL});
        console.Create("Console", this, {200, 100}, WS_VISIBLE, 1002);
        panel.Create("Control panel", this, {235, 200}, WS_VISIBLE, 1001);
        EnableDocking(CBRS_ALIGN_ANY);
        // The casts give the list one element type; with ToolBar*, StatusBar* and ControlBar*
        // mixed it would not compile. The order matters too: saved bars are numbered from 0 as
        // they are added, so console is Bar2 and panel Bar3 in the profile test.
        for (ControlBar* b : {static_cast<ControlBar*>(&toolbar), static_cast<ControlBar*>(&status), &console, &panel}) {
            b->EnableDocking(CBRS_ALIGN_ANY);
            AddControlBar(b);
        }
        DockControlBar(&toolbar, DockSide::Top);
        DockControlBar(&status, DockSide::Bottom);
        DockControlBar(&panel, DockSide::Right);
        DockControlBar(&console, DockSide::Bottom);
        return 0;
    }
};

struct TestApp : App {
    TestApp() : App("QuorinEditor") {}
};

// doc, frame and view are borrowed from the application, which owns them; they must not be used
// after app.reset().
struct FrameworkTest : UiTest {
    std::unique_ptr<TestApp> app;
    TestDoc* doc = nullptr;
    TestFrame* frame = nullptr;
    View* view = nullptr;
    void SetUp() override {
        UiTest::SetUp();
        std::string error;
        ASSERT_TRUE(GetResources().Parse(kResources, &error)) << error;
        app = std::make_unique<TestApp>();
        app->AddDocTemplate(std::make_unique<SingleDocTemplate>(
            128, [] { return std::make_unique<TestDoc>(); }, [] { return std::make_unique<TestFrame>(); },
            [] { return std::make_unique<View>(); }));
        // With no arguments the application starts with a new, untitled document.
        ASSERT_TRUE(app->ProcessShellCommand(App::ParseCommandLine(0, nullptr)));
        doc = dynamic_cast<TestDoc*>(app->GetDocTemplate()->GetDocument());
        frame = dynamic_cast<TestFrame*>(app->GetDocTemplate()->GetFrame());
        view = app->GetDocTemplate()->GetView();
        // dynamic_cast gives null for a wrong type as well as for a missing object, so this checks
        // that the factories above were used.
        ASSERT_TRUE(doc && frame && view);
    }
    void TearDown() override {
        // The application goes first, while the test environment that its windows live in is still
        // up.
        app.reset();
        UiTest::TearDown();
    }
};

TEST_F(FrameworkTest, AcceleratorsSearchInOrderAndFirstMatchWins) {
    EXPECT_EQ("Untitled - QuorinEditor", frame->GetWindowText());
    for (const char* chord : {"Ctrl+Alt+B", "Ctrl+Alt+S", "Shift+F6", "2"}) PressKey(*view, chord);
    // Ctrl+Alt+B gives 33043 and not 33031, Ctrl+Alt+S gives 33033 and not 32817, Shift+F6 gives
    // 32793 and not 57681.
    EXPECT_EQ((std::vector<uint32_t>{33043, 33033, 32793, 32800}), doc->commands);
    // Modifiers must match exactly: B alone and Alt+B are not Ctrl+Alt+B.
    PressKey(*view, "B");
    PressKey(*view, "Alt+B");
    EXPECT_EQ(4u, doc->commands.size());
    // A negative key state means the key is down, so PressKey must have released the modifiers it
    // pressed.
    EXPECT_FALSE(GetKeyState(VK_CONTROL) < 0);
}

TEST_F(FrameworkTest, UpdateHandlersGiveTextEnableAndCheckAndDisabledCommandsDoNotRun) {
    Menu& menu = *frame->GetMenu();
    // Runs the update handlers over the items; until the next call the menu keeps the state it was
    // given here.
    frame->InitMenu(menu);
    EXPECT_EQ("&Undo\tCtrl+Shift+Z", menu.FindCommand(57643)->text);
    EXPECT_FALSE(menu.FindCommand(57643)->enabled);
    EXPECT_FALSE(menu.FindCommand(32932)->enabled); // no handler anywhere
    EXPECT_TRUE(menu.FindCommand(32800)->enabled);  // handler without update rule
    EXPECT_TRUE(menu.FindCommand(32816)->checked);
    // The accelerator obeys the same update rule as the menu item, and undoName is still empty.
    PressKey(*view, "Ctrl+Z"); // disabled: nothing happens
    EXPECT_TRUE(doc->commands.empty());

    doc->undoName = "Move";
    doc->snap = false;
    frame->InitMenu(menu);
    EXPECT_EQ("&Undo Move\tCtrl+Shift+Z", menu.FindCommand(57643)->text);
    EXPECT_TRUE(menu.FindCommand(57643)->enabled);
    EXPECT_FALSE(menu.FindCommand(32816)->checked);
    PressKey(*view, "Ctrl+Z");
    EXPECT_EQ(std::vector<uint32_t>{ID_EDIT_UNDO}, doc->commands);

    // The bar toggles of the framework carry a check mark while their bar shows.
    EXPECT_EQ(1, QueryCommandState(*frame, ID_VIEW_STATUS_BAR).GetCheck());
    // The low word of wParam carries the command id. The command flips the bar's visibility, and
    // the check mark follows it from 1 to 0.
    frame->SendMessage(WM_COMMAND, MakeWParam(ID_VIEW_STATUS_BAR, 0), 0);
    EXPECT_EQ(0, QueryCommandState(*frame, ID_VIEW_STATUS_BAR).GetCheck());
}

TEST_F(FrameworkTest, ToolbarButtonsRightClicksDropDownAndEmbeddedBox) {
    ToolBar& tb = frame->toolbar;
    EXPECT_EQ("Move", tb.GetButton(tb.CommandToIndex(32800))->text);
    // Idle time is when toolbar buttons take their state from the update handlers, so the test
    // calls it directly.
    app->OnIdle(0);
    EXPECT_TRUE(tb.GetButton(tb.CommandToIndex(32800))->enabled);
    tb.ClickButton(32800);
    RunUntilIdle();
    EXPECT_EQ(std::vector<uint32_t>{32800}, doc->commands);
    const Rect move = tb.GetItemRect(tb.CommandToIndex(32800));
    Click(tb, {move.left + 2, move.top + 2}, MouseButton::Right);
    const Rect open = tb.GetItemRect(tb.CommandToIndex(ID_FILE_OPEN));
    // 57601 is not among the right-click commands, so this click ends up in kitMenus and
    // rightClicks keeps its single entry.
    Click(tb, {open.left + 2, open.top + 2}, MouseButton::Right);
    EXPECT_EQ(std::vector<uint32_t>{32800}, frame->rightClicks);
    EXPECT_EQ(1, frame->kitMenus);
    uint32_t dropped = 0;
    tb.SetButtonStyle(ID_FILE_OPEN, ButtonStyle::DropDown);
    tb.SetDropDownCallback([&](uint32_t cmd, const Rect&) { dropped = cmd; });
    // Measured again after the style change, since a drop-down button may be laid out differently.
    const Rect openDrop = tb.GetItemRect(tb.CommandToIndex(ID_FILE_OPEN));
    // Three pixels in from the right edge is the arrow part of the button, which calls the
    // drop-down callback.
    Click(tb, {openDrop.right - 3, openDrop.top + 2});
    EXPECT_EQ(ID_FILE_OPEN, dropped);
    // The box is a child of the toolbar and not of the frame, so the search has to go deeper than
    // one level.
    EXPECT_EQ(&frame->selectionMask, Zint::gui::uitest::FindControl(*frame, 32803));
    EXPECT_EQ(tb.GetItemRect(tb.CommandToIndex(32803)).left, frame->selectionMask.GetWindowRectInParent().left);
    // The status bar: the idle message, command prompts, lock indicators.
    app->OnIdle(0);
    EXPECT_EQ("Ready", frame->status.GetPaneText(0));
    frame->ShowCommandPrompt(32800);
    EXPECT_EQ("Select and Move", frame->status.GetPaneText(0));
    PressKey(*view, "CapsLock");
    app->OnIdle(0);
    // Pane 0 is the message area made by ID_SEPARATOR, so the caps lock indicator is pane 1 and
    // the num lock indicator, still off, is pane 2.
    EXPECT_EQ("CAP", frame->status.GetPaneText(1));
    EXPECT_EQ("", frame->status.GetPaneText(2));
}

TEST_F(FrameworkTest, BarStatesAreSavedToAndRestoredFromTheProfile) {
    // Together with the hidden panel this is the state to be saved. The steps after the save
    // change all of it, so that a load which does nothing would be noticed.
    frame->console.m_sizeHorz = {640, 150};
    frame->ShowControlBar(&frame->panel, false);
    ASSERT_TRUE(frame->SaveBarState("DockState"));
    ASSERT_TRUE(frame->console.SaveState("ConsoleBar"));

    // Another session: a fresh profile object reads the file back.
    Profile reread;
    // Reading through a second object proves that the state was written to the file and is not
    // just held in memory.
    ASSERT_TRUE(reread.Open(ProfilePath()));
    EXPECT_EQ("1002", reread.GetString("DockState-Bar2", "BarID"));

    frame->ShowControlBar(&frame->panel, true);
    frame->DockControlBar(&frame->console, DockSide::Left);
    frame->console.m_sizeHorz = {1, 1};
    ASSERT_TRUE(GetAppProfile().Open(ProfilePath()));
    frame->LoadBarState("DockState");
    frame->console.LoadState("ConsoleBar");
    EXPECT_FALSE(frame->panel.GetStyle() & WS_VISIBLE);
    EXPECT_EQ(DockSide::Bottom, frame->console.GetDockSide());
    EXPECT_EQ((Size{640, 150}), frame->console.m_sizeHorz);
    EXPECT_EQ(1, QueryCommandState(*frame, ID_VIEW_TOOLBAR).GetCheck());

    // Damaged entries are ignored, never applied.
    GetAppProfile().WriteString("DockState-Bar2", "DockSide", "77");
    GetAppProfile().WriteString("DockState-Bar3", "Visible", "x");
    GetAppProfile().WriteString("ConsoleBar-Bar1002", "HorzCX", "-5");
    GetAppProfile().WriteString("DockState-Summary", "Bars", "999999999");
    frame->LoadBarState("DockState");
    frame->console.LoadState("ConsoleBar");
    EXPECT_EQ(DockSide::Bottom, frame->console.GetDockSide());
    EXPECT_EQ(640, frame->console.m_sizeHorz.cx);
}

TEST_F(FrameworkTest, ClosingAsksToSaveAndCancelKeepsTheFrame) {
    const std::string path = TempDir() + "/level.qlp";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fclose(f);
    ASSERT_NE(nullptr, app->OpenDocumentFile(path));
    // The pointer from SetUp still serves, because opening a file reuses the one document. The
    // count of 1 also shows that starting with a new document loads nothing.
    EXPECT_EQ(1, doc->loads);
    EXPECT_EQ("level.qlp - QuorinEditor", frame->GetWindowText());

    struct Case {
        int answer;
        bool closes;
        // A running total, since both cases use the same document: still 0 after Cancel, 1 after
        // Yes. The case that closes the frame has to come last.
        int saves;
    } cases[] = {{IDCANCEL, false, 0}, {IDYES, true, 1}};
    for (const Case& c : cases) {
        doc->SetModifiedFlag();
        Answers().AnswerMessageBox(c.answer);
        frame->PostMessage(WM_CLOSE);
        RunUntilIdle();
        EXPECT_EQ(!c.closes, frame->IsWindow());
        EXPECT_EQ(c.closes, EventLoop::Get().QuitPosted());
        EXPECT_EQ(c.saves, doc->saves);
    }
    ASSERT_FALSE(MessageBoxes().empty());
    EXPECT_EQ("Save changes to level.qlp?", MessageBoxes().back().text);
    // The mask leaves only the button set, so an icon flag in the style does not disturb the
    // comparison.
    EXPECT_EQ(static_cast<unsigned>(MB_YESNOCANCEL), MessageBoxes().back().style & MB_TYPEMASK);
    EXPECT_TRUE(Answers().Unanswered().empty());
}

// A document named by a relative path keeps the full one: later reads of it (files beside the level)
// go through folders other than the current one.
TEST_F(FrameworkTest, RelativeNamesBecomeFullPathsOnOpenAndSaveAs) {
    // The current folder belongs to the whole process, so it is kept here and put back before the
    // checks.
    char before[PATH_MAX];
    ASSERT_NE(nullptr, getcwd(before, sizeof before));
    ASSERT_EQ(0, chdir(TempDir().c_str()));
    char here[PATH_MAX];
    // Asked back from the system and not taken from TempDir(), whose spelling may differ from the
    // resolved path, for example through a symbolic link.
    ASSERT_NE(nullptr, getcwd(here, sizeof here));
    std::FILE* f = std::fopen("rel.qlp", "wb");
    ASSERT_NE(nullptr, f);
    std::fclose(f);
    // Stored and checked only after the folder is restored: a fatal assertion here would leave the
    // later tests in the temporary folder.
    const bool opened = app->OpenDocumentFile("./rel.qlp") != nullptr;
    const std::string openedPath = doc->GetPathName();
    Answers().AnswerFile({"copy.qlp"});
    frame->SendMessage(WM_COMMAND, ID_FILE_SAVE_AS);
    const std::string savedPath = doc->GetPathName();
    ASSERT_EQ(0, chdir(before));
    ASSERT_TRUE(opened);
    EXPECT_EQ(std::string(here) + "/rel.qlp", openedPath);
    EXPECT_EQ(std::string(here) + "/copy.qlp", savedPath);
    EXPECT_EQ(1, doc->saves);
    // The newest name comes first, so the copy made by Save As stands before the file that was
    // opened.
    EXPECT_EQ((std::vector<std::string>{std::string(here) + "/copy.qlp", std::string(here) + "/rel.qlp"}),
              app->GetRecentFiles().Files());
}

TEST_F(FrameworkTest, SaveModifiedAnswersAndFailedSaves) {
    // No: closes without saving. A failed save keeps the frame open.
    doc->SetModifiedFlag();
    doc->failSave = true;
    // The document has no path yet, so Yes leads on to a file dialog, which needs an answer of its
    // own.
    Answers().AnswerMessageBox(IDYES).AnswerFile({TempDir() + "/new"});
    EXPECT_FALSE(doc->SaveModified());
    EXPECT_EQ(1, doc->saves);
    ASSERT_FALSE(Answers().FileDialogs().empty());
    // The extension comes from the document string as ".qlp"; substr(1) skips its dot.
    EXPECT_EQ("qlp", Answers().FileDialogs().back().defaultExt.substr(1));
    doc->failSave = false;
    Answers().AnswerMessageBox(IDNO);
    EXPECT_TRUE(doc->SaveModified());
    // Answering No lets the caller go on but does not clear the modified flag.
    EXPECT_TRUE(doc->IsModified());
    doc->SetModifiedFlag(false);
    EXPECT_TRUE(doc->SaveModified()); // nothing asked
    // One box for Yes and one for No. Neither the failed save nor the unmodified document adds
    // another.
    EXPECT_EQ(2u, MessageBoxes().size());
}

TEST_F(FrameworkTest, RecentFilesKeepFourInTheProfile) {
    for (const char* p : {"/a.qlp", "/b.qlp", "/c.qlp", "/d.qlp", "/e.qlp", "/c.qlp"}) app->AddToRecentFileList(p);
    // The list holds four: adding e drops a and leaves e, d, c, b. Adding c again moves it to the
    // front without a second entry.
    EXPECT_EQ((std::vector<std::string>{"/c.qlp", "/e.qlp", "/d.qlp", "/b.qlp"}), app->GetRecentFiles().Files());
    ASSERT_TRUE(app->SaveStdProfileSettings());
    app->LoadStdProfileSettings(4);
    EXPECT_EQ("/c.qlp", app->GetRecentFiles().Files().front());
    EXPECT_EQ("/e.qlp", GetAppProfile().GetString("Recent File List", "File2"));
    // Menu ids count from ID_FILE_MRU_FILE1, so + 1 is the second entry, shown with the digit 2 as
    // its access key and stored as File2. An id beyond the four entries is disabled.
    CmdUI ui = QueryCommandState(*frame, ID_FILE_MRU_FILE1 + 1);
    EXPECT_EQ("&2 /e.qlp", ui.GetText().value_or(""));
    EXPECT_FALSE(QueryCommandState(*frame, ID_FILE_MRU_FILE1 + 5).IsEnabled());
    // A recent file that is gone leaves the list when chosen.
    Answers().AnswerMessageBox(IDOK);
    // The first entry, /c.qlp, cannot be opened; the queued IDOK dismisses the message, the entry
    // is removed and /e.qlp moves up.
    frame->SendMessage(WM_COMMAND, MakeWParam(ID_FILE_MRU_FILE1, 0), 0);
    EXPECT_EQ("/e.qlp", app->GetRecentFiles().Files().front());
}

TEST(Resources, FaultsAreReportedWithTheirLine) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"ACCELERATORS 1\n \"Ctrl+Nope\" 5\nEND", "line 2: unknown key chord \"Ctrl+Nope\""},
        {"MENU 5\n POPUP \"x\"\nEND", "line 3: missing END"},
        {"STRINGTABLE\n 1 \"open\nEND", "line 2: unclosed string"},
        {"DIALOG 1 0 0 10\nEND", "line 1: expected STRINGTABLE, MENU, ACCELERATORS, TOOLBAR or DIALOG"},
        {"DIALOG 1 0 0 10 10\n CONTROL CUSTOM 5 \"\" 0 0 1 1 0\nEND", "line 2: a custom control needs its class"},
        {"STRINGTABLE\n 99999999999 \"x\"\nEND", "line 2: expected: id \"text\""},
    };
    for (const Case& c : cases) {
        ResourceSet set;
        std::string error;
        EXPECT_FALSE(set.Parse(c.text, &error)) << c.text;
        EXPECT_EQ(c.error, error);
    }
    ResourceSet set;
    std::string nested;
    for (int i = 0; i < 40; ++i) nested += "POPUP \"p\"\n";
    // Forty popups are opened and none is closed; the parser has to return false. No error string
    // is passed, as that argument may be left out.
    EXPECT_FALSE(set.Parse("MENU 1\n" + nested));
    ASSERT_TRUE(set.Parse("DIALOG 143 0 0 186 58\n CAPTION \"Edit\"\n FONT 8 \"MS Sans Serif\"\n"
                          " CONTROL DEFPUSHBUTTON 1 \"OK\" 75 38 50 14 0x10000\n CONTROL EDIT 1005 \"\" 14 13 155 12 0x80\nEND"));
    const DialogTemplate* t = set.FindDialog(143);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(2u, t->controls.size());
    // The text gives position and size, the rectangle holds edges: 75 + 50 is 125 and 38 + 14 is
    // 52.
    EXPECT_EQ((Rect{75, 38, 125, 52}), t->controls[0].rect);
    EXPECT_EQ(0x80u, t->Find(1005)->style);
}

TEST(KeyChords, ParseAndFormat) {
    // Names are read without regard to case. In "Num+" and "Ctrl+Num+" the last plus belongs to
    // the key name and does not separate anything.
    struct Case {
        const char* text;
        uint32_t vk;
        uint8_t mods;
    } cases[] = {{"Ctrl+Alt+B", 'B', FCONTROL | FALT}, {"Shift+F6", VK_F1 + 5, FSHIFT}, {"Alt+Backspace", VK_BACK, FALT},
                 {"Delete", VK_DELETE, 0},           {"Space", VK_SPACE, 0},           {"1", '1', 0},
                 {"ctrl+shift+z", 'Z', FCONTROL | FSHIFT}, {"[", VK_OEM_4, 0},      {"Num+", VK_ADD, 0},
                 {"Ctrl+Num+", VK_ADD, FCONTROL},    {"F24", VK_F1 + 23, 0}};
    for (const Case& c : cases) {
        const auto k = ParseKeyChord(c.text);
        ASSERT_TRUE(k.has_value()) << c.text;
        EXPECT_EQ(c.vk, k->vk) << c.text;
        EXPECT_EQ(c.mods, k->mods) << c.text;
        // Formatting may change the spelling, as with "ctrl+shift+z", so the round trip compares
        // the parsed chords and not the texts.
        EXPECT_EQ(*k, ParseKeyChord(FormatKeyChord(*k)).value()) << c.text;
    }
    // F0 and F25 lie just outside the range of function keys, "Ctrl+" names no key, "Hyper" is no
    // modifier, and "AB" is neither a single character nor a known key name.
    for (const char* bad : {"", "Ctrl+", "Hyper+A", "F25", "F0", "Ctrl++", "AB"}) EXPECT_FALSE(ParseKeyChord(bad).has_value()) << bad;
}

} // namespace
