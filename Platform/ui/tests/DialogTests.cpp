/*
 * Runs dialogs, message boxes, file dialogs, rubber bands and popup menus with no user present: a
 * test queues answers on a ScriptedPrompter, makes the blocking call, then checks the result and
 * what the prompter recorded. The fixture resets the shared event loop, installs the prompter,
 * registers template 143 and creates the frame that owns dialogs by default. A callback given to
 * AnswerDialog runs while the dialog is open; a button id returned from it ends the dialog, and 0
 * leaves it to the nested message loop. File filter parsing needs none of this and is tested
 * without the fixture.
 */
#include "Platform/ui/Clock.h"
#include "Platform/ui/EventLoop.h"
#include "Platform/ui/ComboBox.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/DialogTemplate.h"
#include "Platform/ui/Edit.h"
#include "Platform/ui/FileFilter.h"
#include "Platform/ui/Keys.h"
#include "Platform/ui/Menu.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/ScriptedPrompter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

using namespace Zint;
using namespace Zint::gui;

namespace {

// One line of text under a prompt: the text is read back when the window is destroyed, so it
// survives Cancel.
DialogTemplate EditStringTemplate() {
    DialogTemplate t;
    t.id = 143;
    t.rect = Rect::FromSize(0, 0, 186, 58);
    // WS_VISIBLE is left out here; the modeless test adds it to its own copy before it creates the
    // window.
    t.style = WS_CAPTION | WS_SYSMENU;
    t.Add(IDOK, ControlKind::DefPushButton, "OK", Rect::FromSize(75, 38, 50, 14), WS_TABSTOP);
    t.Add(IDCANCEL, ControlKind::PushButton, "Cancel", Rect::FromSize(129, 38, 50, 14), WS_TABSTOP);
    // The box encloses the edit: it spans x 7 to 179 and y 2 to 34, the edit x 14 to 169 and y 13
    // to 25. It has no tab stop because it takes no input.
    t.Add(0xFFFF, ControlKind::GroupBox, "", Rect::FromSize(7, 2, 172, 32));
    t.Add(1005, ControlKind::Edit, "", Rect::FromSize(14, 13, 155, 12), WS_TABSTOP | ES_AUTOHSCROLL);
    return t;
}

// The string goes in through text before DoModal and comes out through it afterwards. Since Cancel
// changes text as well, a caller has to look at the returned button to know whether the edit was
// accepted.
struct EditStringDlg : Dialog {
    std::string prompt, text;
    EditStringDlg() : Dialog(143) {}
    bool OnInitDialog() override {
        Dialog::OnInitDialog();
        SetWindowText(prompt.empty() ? "Edit string:" : prompt);
        auto* e = GetControl<Edit>(1005);
        e->SetWindowText(text);
        e->SetFocus();
        // The end position lies far past the text, so everything is selected and the first typed
        // character replaces the old string.
        e->SetSel(0, 65535);
        // By the Windows convention false means that the focus has already been set here; true
        // would let the dialog pick the control itself.
        return false;
    }
    // The edit still exists at this point. Once DoModal has returned the window is gone, and only
    // this member holds the string.
    void OnDestroy() override { text = GetDlgItemText(1005); }
};

// The prompter and the frame are lent to global state by address, so TearDown takes both back
// before the members are destroyed.
struct DialogTest : ::testing::Test {
    ScriptedPrompter prompter;
    ManualClock clock;
    Window frame;
    void SetUp() override {
        // The loop is one object shared by the tests, so anything left in it is cleared before
        // this test's clock goes in.
        EventLoop::Get().Reset();
        EventLoop::Get().SetClock(&clock);
        SetPrompter(&prompter);
        RegisterDialogTemplate(EditStringTemplate());
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without an
        // owner window; TearDown still runs.
        ASSERT_TRUE(frame.Create("Frame", "main", WS_VISIBLE | WS_CAPTION, Rect::FromSize(0, 0, 800, 600), nullptr, 0));
        Dialog::SetDefaultOwner(&frame);
    }
    void TearDown() override {
        Dialog::SetDefaultOwner(nullptr);
        SetPrompter(nullptr);
        ClearDialogTemplates();
        EventLoop::Get().Reset();
    }
};

// Both buttons go through the same steps with a new dialog object: "old" goes in, the script types
// over it, and the typed text is expected back for IDOK and IDCANCEL alike.
TEST_F(DialogTest, ModalDialogAnsweredByTheScriptKeepsTheEditedTextAlsoOnCancel) {
    struct Case {
        int button;
        const char* typed;
    } cases[] = {{IDOK, "first"}, {IDCANCEL, "second"}};
    for (const Case& c : cases) {
        EditStringDlg dlg;
        dlg.text = "old";
        bool ownerDisabled = false, wholeTextSelected = false;
        prompter.AnswerDialog(143, [&](Dialog& d) {
            // Sampled inside the callback because the owner is disabled only while the modal
            // dialog runs; by the time DoModal returns, the frame must be enabled again.
            ownerDisabled = !frame.IsWindowEnabled();
            auto* e = d.GetControl<Edit>(1005);
            wholeTextSelected = e->GetSelText() == "old";
            EXPECT_EQ("Edit string:", d.GetWindowText());
            EXPECT_EQ(e, Window::GetFocus());
            e->TypeText(c.typed); // replaces the selection
            return c.button;
        });
        EXPECT_EQ(c.button, dlg.DoModal());
        EXPECT_EQ(c.typed, dlg.text);
        EXPECT_TRUE(ownerDisabled);
        EXPECT_TRUE(wholeTextSelected);
        EXPECT_TRUE(frame.IsWindowEnabled());
        EXPECT_FALSE(dlg.IsWindow());
    }
    // Requests that found no queued answer are listed here, so an empty list shows that both
    // dialogs took their script.
    EXPECT_TRUE(prompter.Unanswered().empty());
}

TEST_F(DialogTest, KeysInTheNestedLoopAndUnansweredOrMissingDialogs) {
    EditStringDlg dlg;
    // Left open by the script: Enter, posted to the focused edit, presses the default button.
    prompter.AnswerDialog(143, [](Dialog& d) {
        // Posted, not sent: the key waits in the queue until this callback has returned 0 and the
        // nested loop dispatches it.
        d.GetControl<Edit>(1005)->PostMessage(WM_KEYDOWN, VK_RETURN, 1);
        return 0;
    });
    EXPECT_EQ(IDOK, dlg.DoModal());
    prompter.AnswerDialog(143, [](Dialog& d) {
        d.GetControl<Edit>(1005)->PostMessage(WM_KEYDOWN, VK_ESCAPE, 1);
        return 0;
    });
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
    // No answer and no input: the loop runs dry and the dialog is cancelled.
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
    // Only the third run counts. A callback that returns 0 is still an answer, although it presses
    // no button.
    ASSERT_EQ(1u, prompter.Unanswered().size());
    // No template 999 is registered, so there is nothing to show and the result is -1, not a
    // button id. The frame check that follows makes sure a dialog that never started does not
    // leave its owner disabled.
    EXPECT_EQ(-1, Dialog(999).DoModal());
    EXPECT_TRUE(frame.IsWindowEnabled());
}

// The value 7 is shown as "7" on opening. "12x" is no integer, so OK brings up a message box and
// the dialog stays; "-42" passes when the callback returns IDOK, and the member becomes -42.
TEST_F(DialogTest, DataExchangeValidatesBeforeOk) {
    struct NumberDlg : Dialog {
        int value = 7;
        int zoom = 1;
        NumberDlg() : Dialog(143) {}
        // One call serves both directions: it fills the control from value when the dialog opens
        // and reads value back, with validation, on OK.
        void DoDataExchange(DataExchange& dx) override { DDX_Text(dx, 1005, value); }
    } dlg;
    prompter.AnswerDialog(143, [](Dialog& d) {
        EXPECT_EQ("7", d.GetDlgItemText(1005));
        d.SetDlgItemText(1005, "12x");
        d.PressButton(IDOK); // refused: the dialog stays open
        EXPECT_FALSE(d.HasEnded());
        d.SetDlgItemText(1005, "-42");
        return IDOK;
    });
    // Has to be queued before DoModal, because the box about "12x" opens during that call.
    prompter.AnswerMessageBox(IDOK);
    EXPECT_EQ(IDOK, dlg.DoModal());
    EXPECT_EQ(-42, dlg.value);
    ASSERT_EQ(1u, prompter.MessageBoxes().size());
    EXPECT_EQ("Please enter an integer.", prompter.MessageBoxes()[0].text);
}

TEST_F(DialogTest, ModelessDialogHidesOnOkAndDeletesItselfWhenDestroyed) {
    bool deleted = false;
    struct Modeless : Dialog {
        bool* flag;
        // The flag belongs to the test function and outlives the dialog, so the destructor can
        // still write to it.
        explicit Modeless(bool* f) : Dialog(143), flag(f) {}
        ~Modeless() override { *flag = true; }
    };
    auto* dlg = new Modeless(&deleted);
    // From here on the object belongs to its window and is deleted along with it. It must
    // therefore come from new, the test must not delete it, and dlg must not be used once the
    // frame is destroyed.
    dlg->SetAutoDelete();
    DialogTemplate t = EditStringTemplate();
    t.style |= WS_VISIBLE;
    // Gives this one dialog its own visible template; the registered copy of 143 stays as it was.
    dlg->SetTemplate(t);
    ASSERT_TRUE(dlg->Create(143, &frame));
    EXPECT_TRUE(dlg->IsWindowVisible());
    EXPECT_TRUE(frame.IsWindowEnabled()); // modeless leaves the owner usable
    dlg->PressButton(IDOK);
    // OK hides a modeless dialog and destroys nothing, so the object can still be queried here.
    EXPECT_FALSE(dlg->IsWindowVisible());
    EXPECT_FALSE(deleted);
    // Its window goes with the owner's, and the object with its window.
    frame.DestroyWindow();
    EXPECT_TRUE(deleted);
}

TEST_F(DialogTest, MessageBoxesFromTheLayerAndThePlatformHookReachThePrompter) {
    // Answers are taken in order: IDNO, IDOK and IDYES go to the first three boxes, and the fourth
    // finds the queue empty.
    prompter.AnswerMessageBox(IDNO).AnswerMessageBox(IDOK).AnswerMessageBox(IDYES);
    EXPECT_EQ(IDNO, MessageBox("Delete Terrain?", "QuorinEditor:", MB_YESNO | MB_ICONINFORMATION));
    // An answer the style does not offer counts as its cancel.
    EXPECT_EQ(IDNO, MessageBox("Weld vertices?", "QuorinEditor:", MB_YESNO));
    // Calls the platform's own function, not the layer's MessageBox, and still takes the next
    // answer from the same queue.
    EXPECT_EQ(IDYES, MessageBoxA(nullptr, "Failed to load", "QuorinEditor:", MB_YESNO));
    // Nothing queued: the cancel answer, and the box is listed.
    EXPECT_EQ(IDCANCEL, MessageBox("Save?", "QuorinEditor", MB_YESNOCANCEL));
    ASSERT_EQ(4u, prompter.MessageBoxes().size());
    EXPECT_EQ("Failed to load", prompter.MessageBoxes()[2].text);
    // Only the "Save?" box had nothing queued. The unfitting IDOK was an answer, so "Weld
    // vertices?" is not listed.
    EXPECT_EQ(1u, prompter.Unanswered().size());
    // Default and cancel buttons by style.
    EXPECT_EQ(IDNO, DefaultButton(MB_YESNOCANCEL | MB_DEFBUTTON2));
    // A box with a single OK button has OK as its cancel too, while a Yes/No box falls back to No,
    // which is why the unfitting IDOK above came back as IDNO.
    EXPECT_EQ(IDOK, CancelButton(MB_OK));
    EXPECT_EQ(IDNO, CancelButton(MB_YESNO));
}

TEST_F(DialogTest, FileDialogAppliesDefaultExtensionExistenceAndOverwriteRules) {
    // The process id keeps test processes that run at the same time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("ui_filedlg_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string existing = (dir / "level.qlp").string();
    // Opening for writing and closing at once leaves an empty file, which is enough: only its
    // existence matters here.
    std::FILE* f = std::fopen(existing.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fclose(f);

    FileDialogRequest open;
    open.flags = OFN_FILEMUSTEXIST;
    open.defaultExt = "qlp";
    // The extension is added before the existence check: "level" becomes "level.qlp", which is the
    // file made above.
    prompter.AnswerFile({(dir / "level").string()});
    EXPECT_TRUE(RunFileDialog(open));
    EXPECT_EQ(existing, open.paths.at(0));

    // The same request object is used again, so paths still holds the earlier result when the call
    // starts; a failed run has to empty it. The queued IDOK dismisses the box about the missing
    // file.
    prompter.AnswerFile({(dir / "missing.qlp").string()}).AnswerMessageBox(IDOK);
    EXPECT_FALSE(RunFileDialog(open));
    EXPECT_TRUE(open.paths.empty());

    FileDialogRequest save;
    save.open = false;
    save.flags = OFN_OVERWRITEPROMPT;
    // Choosing an existing file to save asks first. IDNO makes the whole call return false, and
    // IDYES lets the same name through.
    prompter.AnswerFile({existing}).AnswerMessageBox(IDNO);
    EXPECT_FALSE(RunFileDialog(save));
    prompter.AnswerFile({existing}).AnswerMessageBox(IDYES);
    EXPECT_TRUE(RunFileDialog(save));
    // An empty list of names stands for a cancelled dialog.
    prompter.AnswerFile({});
    EXPECT_FALSE(RunFileDialog(save));

    FileDialogRequest multi;
    multi.flags = OFN_ALLOWMULTISELECT;
    prompter.AnswerFile({"a.bmp", "b.bmp"});
    EXPECT_TRUE(RunFileDialog(multi));
    EXPECT_EQ(2u, multi.paths.size());
    // Without OFN_ALLOWMULTISELECT only one of the two scripted names is kept. Neither request
    // asks for existing files, so the bitmaps need not be there.
    FileDialogRequest single;
    prompter.AnswerFile({"a.bmp", "b.bmp"});
    EXPECT_TRUE(RunFileDialog(single));
    EXPECT_EQ(1u, single.paths.size());
    std::filesystem::remove_all(dir);
    EXPECT_TRUE(prompter.Unanswered().empty());
}

TEST(FileFilter, ParsesPairsAndMatchesPatterns) {
    // Fields are taken in pairs of description and patterns. The empty field after *.TGA ends the
    // list, so "ignored" never becomes an entry. Patterns are split at the semicolon and lose the
    // blank before them, but keep their case.
    const auto entries = ParseFileFilter("Quorin editor scripts (*.lua)|*.lua|Images|*.bmp; *.TGA||ignored|*.x");
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ("Quorin editor scripts (*.lua)", entries[0].description);
    EXPECT_EQ((std::vector<std::string>{"*.bmp", "*.TGA"}), entries[1].patterns);
    EXPECT_TRUE(ParseFileFilter("").empty());
    // A lone description has no patterns to pair with, so it yields no entry.
    EXPECT_TRUE(ParseFileFilter("odd").empty());
    // Case is ignored, and a pattern must cover the whole name: "a.tga.bak" goes on after ".tga"
    // and fails. A ? takes one character, so "x12.txt" fails, and *.* accepts a name without a
    // dot.
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    } cases[] = {{"a.tga", "*.TGA", true}, {"a.tga.bak", "*.tga", false}, {"noext", "*.*", true},
                 {"x1.txt", "x?.txt", true}, {"x12.txt", "x?.txt", false}, {"", "*", true}};
    for (const Case& c : cases) EXPECT_EQ(c.match, MatchesPattern(c.name, c.pattern)) << c.name << " " << c.pattern;
    // The dot in the folder name does not count as an extension. The default may be given with its
    // dot, as here, or without, as in the file dialog test; a name that has an extension keeps it.
    EXPECT_EQ("dir.v1/level.qlp", ApplyDefaultExtension("dir.v1/level", ".qlp"));
    EXPECT_EQ("a.lua", ApplyDefaultExtension("a.lua", "qlp"));
}

TEST_F(DialogTest, RubberBandAndPopupMenuGoThroughThePrompter) {
    RectTracker tracker;
    prompter.AnswerRubberBand({50, 40, 10, 10}).AnswerRubberBand({10, 10, 12, 30}).AnswerRubberBand({}, true);
    // With the last argument true the rectangle stays as dragged, here with right 10 below left
    // 50, so a caller that needs ordered edges has to normalise it.
    EXPECT_TRUE(tracker.TrackRubberBand(&frame, {50, 40}, true));
    EXPECT_EQ((Rect{50, 40, 10, 10}), tracker.m_rect); // inverted as dragged
    // From x 10 to 12 is too narrow to count as a drag, although the height is 20: the result is
    // false without any cancel.
    EXPECT_FALSE(tracker.TrackRubberBand(&frame, {10, 10}, false)); // 2 pixels wide
    EXPECT_FALSE(tracker.TrackRubberBand(&frame, {10, 10}, false)); // cancelled

    // Covers the three states of a command: 32800 has a handler, 32801 only an update rule that
    // disables it, and 32802 neither.
    struct Owner : Window {
        std::vector<uint32_t> commands;
        Owner() {
            MapCommand(32800, [this] { commands.push_back(32800); });
            MapUpdate(32801, [](CmdUI& ui) { ui.Enable(false); });
        }
    } owner;
    ASSERT_TRUE(owner.Create("Owner", "", 0, Rect::FromSize(0, 0, 10, 10), nullptr, 0));
    Menu menu;
    Menu& pop = menu.AppendPopup("pop");
    pop.AppendItem(32800, "&Move\t2");
    pop.AppendItem(32801, "&Rotate\t3");
    pop.AppendItem(32802, "&Scale\t4"); // no handler anywhere: disabled
    prompter.AnswerMenu(32801).AnswerMenu(32800).AnswerMenu(32802).AnswerMenu(32800);
    EXPECT_EQ(0u, pop.TrackPopupMenu(TPM_RETURNCMD, {0, 0}, &owner));
    // The update rule ran when the popup opened, and its result stays in the menu item.
    EXPECT_FALSE(pop.FindCommand(32801)->enabled);
    EXPECT_EQ(32800u, pop.TrackPopupMenu(TPM_RETURNCMD, {0, 0}, &owner));
    EXPECT_EQ(0u, pop.TrackPopupMenu(TPM_RETURNCMD, {0, 0}, &owner));
    // Without TPM_RETURNCMD the result only says that the call worked, and the command travels as
    // a message, so the loop has to run before it shows. The earlier calls handed back the id and
    // ran no handler, hence one entry in commands.
    EXPECT_EQ(1u, pop.TrackPopupMenu(TPM_RIGHTBUTTON, {0, 0}, &owner));
    EventLoop::Get().RunUntilIdle();
    EXPECT_EQ(std::vector<uint32_t>{32800}, owner.commands);
    EXPECT_EQ("Rotate", Menu::PlainText("&Rotate\t3"));
    // The blank before the tab goes as well, not just the ampersand and the shortcut.
    EXPECT_EQ("Xbox synchronize...", Menu::PlainText("X&box synchronize... \tCtrl+Shift+B"));
    // The search starts at the outer menu and finds the item inside the popup; it ignores case,
    // ampersands and shortcut text.
    EXPECT_EQ(32802u, menu.FindByText("scale")->id);
    EXPECT_EQ(32802u, menu.FindByText("&Scale")->id);
}

} // namespace

namespace {

// Checks a dialog used as a page: the frame holds the bar, the bar holds the console page, and
// position, enabled state and lifetime all pass down that chain.
TEST_F(DialogTest, ChildPagesSitInsideTheirParentAndWindowsHaveRecords) {
    Window bar;
    ASSERT_TRUE(bar.Create("ControlBar", "Console", WS_CHILD | WS_VISIBLE, Rect::FromSize(0, 500, 800, 100), &frame, 1002));
    DialogTemplate page;
    page.id = 132;
    page.rect = Rect::FromSize(0, 0, 200, 60);
    page.style = WS_CHILD | WS_VISIBLE;
    page.Add(1006, ControlKind::Edit, "", Rect::FromSize(0, 0, 100, 12), WS_TABSTOP);
    RegisterDialogTemplate(page);
    Dialog console(132);
    ASSERT_TRUE(console.Create(132, &bar));
    EXPECT_TRUE(console.GetStyle() & WS_CHILD);
    EXPECT_EQ(&bar, console.GetParent());
    // The page sits at the origin of the bar, which is at (0, 500) in a frame placed at (0, 0).
    EXPECT_EQ((Point{0, 500}), console.ClientToScreen({0, 0}));
    // Disabling the frame (a modal dialog elsewhere) disables its pages, not owned popups.
    frame.EnableWindow(false);
    // The frame is two levels up, so the check has to follow the whole parent chain and not just
    // the bar.
    EXPECT_FALSE(console.IsWindowEnabled());
    frame.EnableWindow(true);

    // The window record follows placement and visibility.
    HWND hwnd = bar.GetSafeHwnd();
    ASSERT_NE(nullptr, hwnd);
    EXPECT_EQ(&bar, Window::FromHandle(hwnd));
    bar.MoveWindow(Rect::FromSize(10, 20, 300, 40));
    EXPECT_EQ(300, hwnd->clientWidth);
    EXPECT_EQ(40, hwnd->clientHeight);
    EXPECT_EQ(10, hwnd->window.left);
    bar.ShowWindow(SW_HIDE);
    EXPECT_FALSE(hwnd->visible);
    bar.DestroyWindow();
    // The old handle serves only as a lookup key here; the record behind it is not read after the
    // window is destroyed.
    EXPECT_EQ(nullptr, Window::FromHandle(hwnd));
    EXPECT_FALSE(console.IsWindow()); // went with its parent
}

} // namespace

namespace {

TEST_F(DialogTest, ADialogWhoseOwnerGoesWhileItRunsEndsAsCancelled) {
    EditStringDlg dlg;
    prompter.AnswerDialog(143, [this](Dialog&) {
        // Runs while DoModal is still on the stack: the window disappears underneath the nested
        // loop, which has to notice this and return although no button was pressed.
        frame.DestroyWindow(); // takes the owned dialog with it
        return 0;
    });
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
    EXPECT_FALSE(dlg.IsWindow());
    EXPECT_EQ("", dlg.text); // read back when its window went
}

} // namespace
