/*
 * Drives ConsoleFrontEnd with text scripts against a small one-document application and checks
 * what reached the document, the controls and the output. The fixture builds the resources,
 * dialogs 143 and 144, the App and its frame afresh for a test, and RunScript lets the
 * application's loop read a script to its end. Commands and mouse presses leave entries in the
 * document's log, which the view shares through a pointer, while console and script lines land in
 * the fixture's own list. Two tests do without the loop: one hands lines straight to ExecuteLine,
 * the other answers message boxes from an input stream.
 */
#include "Platform/ui/App.h"
#include "Platform/ui/ComboBox.h"
#include "Platform/ui/ConsoleFrontEnd.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/DialogTemplate.h"
#include "Platform/ui/Document.h"
#include "Platform/ui/Edit.h"
#include "Platform/ui/FrameWnd.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/PropertyGrid.h"
#include "Platform/ui/RolloutContainer.h"
#include "Platform/ui/Styles.h"
#include "Platform/ui/Resources.h"
#include "Platform/ui/TreeCtrl.h"
#include "Platform/ui/View.h"
#include "Platform/ui/testing/UiTest.h"

#include <sstream>

using namespace Zint;
using namespace Zint::gui;

namespace {

// The constructor maps three commands to lambdas that append to log, so a test can compare the
// whole course of a session as one list of strings. The lambdas capture this and so must not
// outlive the document.
struct LevelDoc : Document {
    std::vector<std::string> log;
    LevelDoc() {
        // New level: asks for a name in dialog 143; Cancel changes nothing.
        MapCommand(32839, [this] {
            struct NameDlg : Dialog {
                std::string name;
                NameDlg() : Dialog(143) {}
                // Ties edit 1005 to name, so the text a script enters with "set 1005 Forest" is in
                // dlg.name once DoModal has returned IDOK.
                void DoDataExchange(DataExchange& dx) override { DDX_Text(dx, 1005, name); }
            } dlg;
            if (dlg.DoModal() != IDOK) {
                // The frame that ran the command is still there when its dialog returns.
                log.push_back(App::Get()->GetMainWnd() && App::Get()->GetMainWnd()->IsWindow() ? "new cancelled"
                                                                                             : "new cancelled, no frame");
                return;
            }
            SetTitle(dlg.name.empty() ? "Untitled" : dlg.name);
            // The modified flag makes a later close ask whether to save, so a script that creates
            // a level also needs an answer for that question.
            SetModifiedFlag();
            log.push_back("new " + GetTitle());
        });
        MapCommand(32800, [this] { log.push_back("move"); });
        // A size from a drop-down list in dialog 144.
        MapCommand(32801, [this] {
            struct SizeDlg : Dialog {
                std::string size;
                SizeDlg() : Dialog(144) {}
                bool OnInitDialog() override {
                    // The base class goes first, then the list is filled. Item 0, "128", stays the
                    // choice when a script sets nothing or names a text the list does not hold.
                    Dialog::OnInitDialog();
                    auto* sizes = GetControl<ComboBox>(1021);
                    for (const char* text : {"128", "512"}) sizes->AddString(text);
                    sizes->SetCurSel(0);
                    return true;
                }
                // The choice is fetched before the base class handles the destruction, while the
                // combo box can still be asked for its text.
                void OnDestroy() override {
                    size = GetControl<ComboBox>(1021)->GetWindowText();
                    Dialog::OnDestroy();
                }
            } dlg;
            // The result is not looked at: size was filled in OnDestroy, so an entry is logged
            // whichever button ended the dialog.
            dlg.DoModal();
            log.push_back("size " + dlg.size);
        });
    }
};

struct LevelView : View {
    // Borrowed from the document. SetUp points it there once both objects exist, and that has to
    // happen before the first press, which writes through it unchecked.
    std::vector<std::string>* log = nullptr;
    bool band = false;   // a press runs a rubber band
    void OnLButtonDown(uint32_t, Point p) override {
        RectTracker tracker;
        // With band false the tracker is never started. When it runs but reports no rectangle, the
        // press falls through and is logged as a plain click.
        if (band && tracker.TrackRubberBand(this, p)) {
            const Rect& r = tracker.m_rect;
            log->push_back("band " + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                           std::to_string(r.right) + "," + std::to_string(r.bottom));
            return;
        }
        log->push_back("click " + std::to_string(p.x) + "," + std::to_string(p.y));
    }
};

struct ConsoleTest : uitest::UiTest {
    std::unique_ptr<App> app;
    // Not owned here. The tests read doc->log after RunScript, when the frame may already be
    // closed, so the document has to outlast its frame; it must not be used after app.reset().
    LevelDoc* doc = nullptr;
    std::vector<std::string> lines;
    void SetUp() override {
        UiTest::SetUp();
        // String, accelerator table and menu all have id 128, the id given to the document
        // template below. Key "2" and the menu item "Move" both lead to command 32800, so either
        // way of giving the command logs "move".
        ASSERT_TRUE(GetResources().Parse("STRINGTABLE\n 128 \"QuorinEditor\\n\\nQuorin\\nQuorin Project (*.qlp)\\n.qlp\"\nEND\n"
                                         "ACCELERATORS 128\n \"2\" 32800\nEND\nMENU 128\n POPUP \"&Modify\"\n"
                                         "  MENUITEM \"&Move\\t2\" 32800\n END\nEND\n"));
        DialogTemplate t;
        t.id = 143;
        t.rect = Rect::FromSize(0, 0, 186, 58);
        t.Add(IDOK, ControlKind::DefPushButton, "OK", Rect::FromSize(75, 38, 50, 14), WS_TABSTOP);
        t.Add(IDCANCEL, ControlKind::PushButton, "Cancel", Rect::FromSize(129, 38, 50, 14), WS_TABSTOP);
        t.Add(1005, ControlKind::Edit, "", Rect::FromSize(14, 13, 155, 12), WS_TABSTOP);
        RegisterDialogTemplate(t);
        DialogTemplate sizes;
        sizes.id = 144;
        sizes.rect = Rect::FromSize(0, 0, 186, 58);
        sizes.Add(IDOK, ControlKind::DefPushButton, "OK", Rect::FromSize(75, 38, 50, 14), WS_TABSTOP);
        sizes.Add(1021, ControlKind::ComboBox, "", Rect::FromSize(14, 13, 60, 120), WS_TABSTOP | CBS_DROPDOWNLIST);
        RegisterDialogTemplate(sizes);
        app = std::make_unique<App>("QuorinEditor");
        app->AddDocTemplate(std::make_unique<SingleDocTemplate>(
            128, [] { return std::make_unique<LevelDoc>(); }, [] { return std::make_unique<FrameWnd>(); },
            [] { return std::make_unique<LevelView>(); }));
        // An empty command line has to bring up the document, view and frame, because the next two
        // lines fetch them from the template.
        ASSERT_TRUE(app->ProcessShellCommand({}));
        doc = dynamic_cast<LevelDoc*>(app->GetDocTemplate()->GetDocument());
        dynamic_cast<LevelView*>(app->GetDocTemplate()->GetView())->log = &doc->log;
    }
    void TearDown() override {
        // The application goes first, while the dialog templates and the base fixture's state that
        // it was set up with are still there.
        app.reset();
        ClearDialogTemplates();
        UiTest::TearDown();
    }
    // Runs a script to its end through the application's loop; returns the output.
    bool quitWhenCloseRefused = false;
    // The streams, front end and handlers are local to the call, so a test may run several scripts
    // on the same application. What lasts between calls is the application, the document's log and
    // lines, which keep growing. errors and shots may be null when a test does not need them.
    std::string RunScript(const std::string& script, int* errors = nullptr, std::vector<std::string>* shots = nullptr) {
        std::istringstream in(script);
        std::ostringstream out;
        ConsoleFrontEnd fe(in, out);
        ConsoleFrontEnd::Handlers h;
        h.consoleLine = [this](std::string_view l) { lines.push_back("con " + std::string(l)); };
        h.scriptLine = [this](std::string_view l) { lines.push_back("lua " + std::string(l)); };
        // Only the path is recorded and success reported; no picture is written. shots is captured
        // as a pointer, so null simply drops the path.
        h.screenshot = [shots](const std::string& path, std::string&) {
            if (shots) shots->push_back(path);
            return true;
        };
        // Knows a single name. For others, such as "Move", it returns nullopt, so a script that
        // uses them depends on the front end finding the command another way, for example by the
        // menu item's text.
        h.resolveCommand = [](std::string_view name) -> std::optional<uint32_t> {
            if (name == "NewLevel") return 32839;
            return std::nullopt;
        };
        fe.SetHandlers(h);
        fe.SetManualClock(&Clock());
        fe.SetQuitWhenCloseRefused(quitWhenCloseRefused);
        // Install must come before Run, or nothing would feed the script to the loop. Uninstall
        // follows before fe and its streams go out of scope, so the application is not left with a
        // front end that no longer exists.
        fe.Install();
        app->Run();
        fe.Uninstall();
        if (errors) *errors = fe.Errors();
        return out.str();
    }
};

TEST_F(ConsoleTest, ScriptedSessionRunsACommandAnswersTheDialogAndCloses) {
    std::vector<std::string> shots;
    // Starts at -1 so that the later comparison with 0 also shows that the count was really
    // written.
    int errors = -1;
    // The script is read on while DoModal is still running: "set" and "answer ok" act on the
    // dialog that "cmd NewLevel" opened, and "key 2" comes after it has closed. The final "answer
    // no" has no question yet and waits for the one that closing raises.
    const std::string out = RunScript(
        "# a session\n"
        "cmd NewLevel\n"
        "set 1005 Forest\n"
        "answer ok\n"
        "key 2\n"
        "cmd Move\n"
        "mouse left click 10 20\n"
        "con e_showwarnings 1\n"
        "$ print(1)\n"
        "screenshot view.png\n"
        "wait 50\n"
        "answer no\n",
        &errors, &shots);
    EXPECT_EQ(0, errors) << out;
    // One "move" comes from the accelerator and one from "cmd Move". The click reaches the view
    // with the script's own coordinates.
    EXPECT_EQ((std::vector<std::string>{"new Forest", "move", "move", "click 10,20"}), doc->log);
    // The words "con" and "$" are taken off before the handlers see the rest; the "con " and "lua
    // " prefixes here are put on by RunScript's handlers.
    EXPECT_EQ((std::vector<std::string>{"con e_showwarnings 1", "lua print(1)"}), lines);
    EXPECT_EQ(std::vector<std::string>{"view.png"}, shots);
    // The end of the input closed the frame; the save question took the queued "no".
    EXPECT_EQ(nullptr, app->GetMainWnd());
    EXPECT_NE(std::string::npos, out.find("[message box 'QuorinEditor' 'Save changes to Forest?' -> no]")) << out;
    EXPECT_NE(std::string::npos, out.find("[dialog 143 '' open]")) << out;
}

TEST_F(ConsoleTest, AnswersComeFromTheFollowingLineAndUnansweredElementsAreCancelled) {
    // The save question reads its answer from the next line; "cancel" keeps the editor open, and
    // with the input ended the loop stops with the frame still there.
    int errors = -1;
    // Without a change there would be nothing to save, and the refused close tested here depends
    // on the save question being asked. The cancelled dialog does not set the flag itself.
    doc->SetModifiedFlag();
    quitWhenCloseRefused = true;
    // The first "answer cancel" is for dialog 143, the second for the save question of "close".
    // The end of the input then tries to close once more, finds no answer, and the quit setting
    // ends the loop.
    std::string out = RunScript("cmd 32839\nanswer cancel\nclose\nanswer cancel\n", &errors);
    quitWhenCloseRefused = false;
    EXPECT_EQ(0, errors) << out;
    EXPECT_EQ(std::vector<std::string>{"new cancelled"}, doc->log);
    ASSERT_NE(nullptr, app->GetMainWnd());
    EXPECT_NE(std::string::npos, out.find("[end of input: closing]")) << out;
    // Nothing more can come: the program ends rather than wait for ever.
    EXPECT_NE(std::string::npos, out.find("[end of input: the close was cancelled; quitting without saving]")) << out;
    // A question with no answer left at the end of the input is cancelled.
    EventLoop::Get().ClearQuit();
    // The first run ended by quitting with the frame open, hence the ClearQuit before this one.
    // The document is still modified, so the empty script goes straight to the save question, this
    // time without the quit setting.
    out = RunScript("", &errors);
    EXPECT_NE(nullptr, app->GetMainWnd());
    EXPECT_NE(std::string::npos, out.find("-> cancel]")) << out;
}

TEST_F(ConsoleTest, ADialogOpenAtTheEndOfTheInputIsCancelledBeforeTheFrameCloses) {
    int errors = -1;
    const std::string out = RunScript("cmd 32839\n", &errors);
    // A dialog left open by the script is closed with a note in the output but does not count as
    // an error.
    EXPECT_EQ(0, errors) << out;
    // "new cancelled" without "no frame" shows that the main window still existed when DoModal
    // returned.
    EXPECT_EQ(std::vector<std::string>{"new cancelled"}, doc->log) << out;
    const size_t cancelled = out.find("[end of input: dialog 143 cancelled]"), closing = out.find("[end of input: closing]");
    ASSERT_NE(std::string::npos, cancelled) << out;
    ASSERT_NE(std::string::npos, closing) << out;
    EXPECT_LT(cancelled, closing) << out;
    EXPECT_EQ(nullptr, app->GetMainWnd());
}

TEST_F(ConsoleTest, BadLinesAreReportedAndSkipped) {
    int errors = 0;
    // Thirteen lines, of which the first twelve each hold one mistake: unknown words, missing or
    // bad arguments, a point out of reach, a control that is not there because no dialog is open,
    // and a line of 70000 characters. Each must count once and leave the following lines working,
    // so the total is exactly 12.
    const std::string out = RunScript(
        "frobnicate\ncmd NoSuchCommand\nkey Ctrl+Nope\nmouse left press 1 2\nmouse left click 1 99999\n"
        "wait -5\nset 1005 x\nclick 9999\nanswer\nscreenshot\ncheck 7\n" +
            std::string(70000, 'x') + "\nanswer no\n",
        &errors);
    EXPECT_EQ(12, errors) << out;
    // Lines are counted from 1 in the messages.
    EXPECT_NE(std::string::npos, out.find("error: line 1: unknown line 'frobnicate'")) << out;
    EXPECT_EQ(nullptr, app->GetMainWnd()); // the last line still answered the save question
}

// "set" on a drop-down list chooses its item of that text, and fails for a text it does not hold.
TEST_F(ConsoleTest, SetChoosesADropDownListsItem) {
    int errors = -1;
    // Each command opens a new dialog that starts at "128". The first round changes it to "512";
    // in the second, "300" is refused and the old choice stays, so "answer ok" logs "size 128" and
    // not the earlier 512.
    const std::string out = RunScript("cmd 32801\nset 1021 512\nanswer ok\ncmd 32801\nset 1021 300\nanswer ok\n", &errors);
    EXPECT_EQ(1, errors) << out;
    EXPECT_NE(std::string::npos, out.find("no item '300'")) << out;
    EXPECT_EQ((std::vector<std::string>{"size 512", "size 128"}), doc->log);
}

// "drag" gives the press's rubber band the rectangle from one point to the other; "select" picks a
// tree's item by its path as a click would.
TEST_F(ConsoleTest, DragsMakeRubberBandsAndTreeItemsAreChosenByTheirPath) {
    auto* view = dynamic_cast<LevelView*>(app->GetDocTemplate()->GetView());
    auto* frame = dynamic_cast<FrameWnd*>(app->GetMainWnd());
    ASSERT_TRUE(view && frame);
    // Turns the view's presses into rubber bands, so the drag is logged as a rectangle instead of
    // a click.
    view->band = true;
    TreeCtrl tree;
    ASSERT_TRUE(tree.Create(WS_VISIBLE | TVS_HASLINES, Rect::FromSize(0, 0, 100, 100), frame, 1042));
    const HTREEITEM plants = tree.InsertItem("Plants"), crate = tree.InsertItem("crate", plants);
    tree.InsertItem("crate");   // the same text at the root is another item
    int errors = -1;
    const std::string out =
        RunScript("drag 10 20 110 70\nselect 1042 Plants/crate\nselect 1042 Plants/oak\nanswer no\n", &errors);
    EXPECT_EQ(1, errors) << out;
    EXPECT_EQ(std::vector<std::string>{"band 10,20,110,70"}, doc->log);
    // The handle tells the two items named "crate" apart: only the one below "Plants" fits the
    // path.
    EXPECT_EQ(crate, tree.GetSelectedItem());
    EXPECT_NE(std::string::npos, out.find("no item 'Plants/oak'")) << out;
}

// "check <tree> <path> <0|1>" clicks the item's check box with the mouse when its state differs:
// the tree's own click handler (a page's, here the control's) sees a hit on the state icon where the
// cursor is. Items without a box, unknown items and a missing state are errors; the dump shows the
// boxes.
TEST_F(ConsoleTest, TreeCheckBoxesAreClickedByTheirItemsPath) {
    struct CheckTree : TreeCtrl {
        std::vector<std::string> clicks;
        // Codes other than NM_CLICK are declined with false. For a click, the position is taken
        // from the cursor and not from the notification, so the front end has to move the cursor
        // onto the box before it clicks.
        bool OnReflectNotify(NotifyHeader& h, int64_t& result) override {
            if (h.code != NM_CLICK) return false;
            uint32_t flags = 0;
            const HTREEITEM item = HitTest(ScreenToClient(GetCursorPos()), &flags);
            if (item && (flags & TVHT_ONITEMSTATEICON)) {
                clicks.push_back(GetItemText(item));
                // State image 2 is the checked box and 1 the empty one, so this toggles 2 to 1 and
                // 1 to 2. The mask limits the change to the state image.
                SetItemState(item, INDEXTOSTATEIMAGEMASK(GetItemStateImage(item) == 2 ? 1 : 2), TVIS_STATEIMAGEMASK);
            }
            result = 0;
            return true;
        }
    };
    auto* frame = dynamic_cast<FrameWnd*>(app->GetMainWnd());
    ASSERT_NE(frame, nullptr);
    CheckTree tree;
    // A height of 40 is too little for the expanded tree, so the script's later item has to be
    // scrolled into view before it can be hit.
    ASSERT_TRUE(tree.Create(WS_VISIBLE | TVS_HASLINES | TVS_LINESATROOT, Rect::FromSize(0, 0, 160, 40), frame, 1042));
    ImageList images;
    images.Add(213);
    tree.SetImageList(&images);
    const HTREEITEM plants = tree.InsertItem("Plants", 0, 0), rocks = tree.InsertItem("Rocks", 0, 0);
    const HTREEITEM crate = tree.InsertItem("crate", 2, 2, plants), big = tree.InsertItem("big crate", 2, 2, rocks);
    tree.InsertItem("bare", 2, 2, rocks);
    // "bare" is in neither this loop nor the next line, so it keeps no state image and serves as
    // the item without a box.
    for (HTREEITEM i : {plants, rocks, crate}) tree.SetItemState(i, INDEXTOSTATEIMAGEMASK(2), TVIS_STATEIMAGEMASK);
    tree.SetItemState(big, INDEXTOSTATEIMAGEMASK(1), TVIS_STATEIMAGEMASK);
    int errors = -1;
    const std::string out = RunScript(
        "check 1042 Plants/crate 0\n"   // a hidden item: its parent is expanded first
        "check 1042 Plants/crate 0\n"   // already unchecked: no click
        "check 1042 Rocks/big crate 1\n"   // a text with a blank; the tree scrolls to it
        "dump\n"
        "check 1042 Rocks/bare 1\ncheck 1042 Rocks/oak 1\ncheck 1042 Plants/crate\nanswer no\n",
        &errors);
    EXPECT_EQ(3, errors) << out;
    // Three valid "check" lines but two clicks: crate goes from 2 to 1, the repeated line finds it
    // at 1 already, and big crate goes from 1 to 2.
    EXPECT_EQ((std::vector<std::string>{"crate", "big crate"}), tree.clicks);
    EXPECT_EQ(tree.GetItemStateImage(crate), 1);
    EXPECT_EQ(tree.GetItemStateImage(big), 2);
    EXPECT_EQ(tree.GetSelectedItem(), 0u) << "a click on the box leaves the caret";
    EXPECT_NE(std::string::npos, out.find("item 'Plants/crate' unchecked\n")) << out;
    EXPECT_NE(std::string::npos, out.find("item 'Rocks/big crate' checked\n")) << out;
    // The line break right after the quote matters: it shows that no "checked" or "unchecked"
    // follows for an item without a box.
    EXPECT_NE(std::string::npos, out.find("item 'Rocks/bare'\n")) << out;
    EXPECT_NE(std::string::npos, out.find("item 'Rocks/bare' has no check box")) << out;
    EXPECT_NE(std::string::npos, out.find("no item 'Rocks/oak'")) << out;
    EXPECT_NE(std::string::npos, out.find("check needs a tree item's path and 0 or 1")) << out;
    // The tree was given a pointer to images, which is declared after it and so destroyed first.
    // Detaching the list keeps the tree from holding a dead pointer.
    tree.SetImageList(nullptr);
}

// Controls of the command panel's pages, named by the page's title where their ids repeat, and the
// rows of a grid in the dump.
TEST_F(ConsoleTest, PanelPagesAreReachedByTheirTitles) {
    auto* frame = dynamic_cast<FrameWnd*>(app->GetMainWnd());
    ASSERT_NE(frame, nullptr);
    RolloutContainer container;
    ASSERT_TRUE(container.Create(Rect::FromSize(0, 0, 220, 400), frame, 1001));
    // Members are declared from parent to child: page lies in rollout, button and grid in page.
    // C++ destroys them in reverse, so children go before the window that holds them.
    struct Page {
        RolloutCtrl rollout;
        Window page;
        Button button;
        CPropertyCtrl grid;
    } pages[2];
    const char* titles[2] = {"Create AI", "PointLight Params"};
    // Both pages get the same ids, 1012 for the button and 10000 for the grid, so only the titles
    // can tell them apart. The rollouts themselves get 10 and 11.
    for (int i = 0; i < 2; ++i) {
        Page& p = pages[i];
        ASSERT_TRUE(p.rollout.Create(container, titles[i], 10 + uint32_t(i)));
        ASSERT_TRUE(p.page.Create("Page", "", WS_CHILD | WS_VISIBLE, Rect::FromSize(0, 0, 200, 120), &p.rollout, 100));
        ASSERT_TRUE(p.button.Create("Lights", BS_AUTOCHECKBOX | BS_PUSHLIKE | WS_VISIBLE, Rect::FromSize(0, 0, 80, 20), &p.page, 1012));
        p.grid.AddCategory(nullptr);
        p.grid.AddFloat("Radius", 20.0f, 31, 0, 200, 0.1f);
        ASSERT_TRUE(p.grid.Create(Rect::FromSize(0, 20, 200, 100), &p.page, 10000, WS_VISIBLE));
        ASSERT_TRUE(p.grid.Populate());
        p.rollout.SetPage(&p.page, 120);
        container.AddRollout(p.rollout);
    }
    std::istringstream in;
    std::ostringstream out;
    ConsoleFrontEnd fe(in, out);
    // The title contains a blank, so the target has to be read up to the slash and the id, not up
    // to the first blank.
    EXPECT_TRUE(fe.ExecuteLine("set PointLight Params/10000 Radius=5"));
    EXPECT_TRUE(fe.ExecuteLine("click Create AI/1012"));
    EXPECT_TRUE(fe.ExecuteLine("check pointlight params/1012 1"));   // titles without regard to case
    EXPECT_EQ(pages[1].grid.FindProperty(31)->floatValue[0], 5.0f);
    EXPECT_EQ(pages[0].grid.FindProperty(31)->floatValue[0], 20.0f);
    EXPECT_EQ(pages[0].button.GetCheck(), 1);
    EXPECT_EQ(pages[1].button.GetCheck(), 1);
    EXPECT_TRUE(fe.ExecuteLine("set 10000 Radius=7"));   // a bare id: the first one found
    EXPECT_EQ(pages[0].grid.FindProperty(31)->floatValue[0], 7.0f);
    // Two different failures: here the title matches no page, further down the page exists but has
    // no control 4242. Both must return false instead of falling back to another page.
    EXPECT_FALSE(fe.ExecuteLine("set Nothing Here/10000 Radius=1"));
    EXPECT_NE(std::string::npos, out.str().find("no page 'Nothing Here'")) << out.str();
    EXPECT_FALSE(fe.ExecuteLine("click Create AI/4242"));

    EXPECT_TRUE(fe.ExecuteLine("dump"));
    const std::string dump = out.str();
    EXPECT_NE(std::string::npos, dump.find("Rollout 11 'PointLight Params'")) << dump;
    // Can only come from the second page, since the first page's Radius was set to 7 above.
    EXPECT_NE(std::string::npos, dump.find("row Radius = 5")) << dump;
    EXPECT_NE(std::string::npos, dump.find("'Lights' 0,0 80x20 check=1")) << dump;
    // Takes the windows down while the rollouts, pages and grids are all still alive.
    container.DestroyWindow();
}

} // namespace

namespace {

TEST_F(ConsoleTest, InteractiveAnswersMayBeBareAndQuestionsArePrinted) {
    std::istringstream in("no\n");
    std::ostringstream out;
    ConsoleFrontEnd fe(in, out, true);
    fe.Install();
    // No "answer" word is needed in this mode: the bare line "no" is enough for the box.
    EXPECT_EQ(IDNO, MessageBox("Weld vertices? (No undo availiable)", "QuorinEditor:", MB_YESNO | MB_ICONINFORMATION));
    // A line that answers nothing is refused, and the question is cancelled.
    std::istringstream in2("purple\n");
    ConsoleFrontEnd fe2(in2, out, true);
    fe2.Install();
    // A yes/no box has no Cancel button, so the cancelled question comes back as IDNO.
    EXPECT_EQ(IDNO, MessageBox("Delete Terrain?", "QourinEditor:", MB_YESNO));
    // Taken off in the reverse order of Install, as fe2 was put on top of fe.
    fe2.Uninstall();
    fe.Uninstall();
    EXPECT_NE(std::string::npos, out.str().find("QuorinEditor: Weld vertices? (No undo availiable) [yes/no]")) << out.str();
    EXPECT_NE(std::string::npos, out.str().find("error: 'purple' does not answer a message box")) << out.str();
}

} // namespace
