// The main frame headless: the bars' default docking and sizes on a fresh profile, a stored layout
// that cannot be shown mended on start, the console's input line running typed lines with its history
// keys, and the editor script window opened through the command table.
#include "ShellFixture.h"

#include "Dialogs/ScriptDialogs.h"
#include "Shell/ConsoleBar.h"
#include "Shell/EditorResources.h"

#include "Platform/ui/ComboBox.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/Messages.h"
#include "Platform/win32/Profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Zint;

namespace {

class ShellFrame : public shelltest::ShellTest {
protected:
    // The editor script windows the main window owns.
    std::vector<CZintEditorScriptDialog*> ScriptWindows() const
    {
        std::vector<CZintEditorScriptDialog*> found;
        for (gui::Window* w : Frame()->GetChildren())
            if (auto* d = dynamic_cast<CZintEditorScriptDialog*>(w); d && d->IsWindow())
                found.push_back(d);
        return found;
    }
};

// A profile whose layout cannot be shown: a control panel wider than the frame, a console one pixel high.
class ShellFrameBrokenProfile : public ShellFrame {
protected:
    void BeforeStart() override
    {
        Profile& p = GetAppProfile();
        ASSERT_TRUE(p.WriteInt("RightView-Bar1001", "VertCX", 1594));
        ASSERT_TRUE(p.WriteInt("RightView-Bar1001", "VertCY", 929));
        ASSERT_TRUE(p.WriteInt("ConsoleBar-Bar1002", "HorzCY", 1));
        ASSERT_TRUE(p.WriteInt("ConsoleBar-Bar1002", "FloatCX", 99999));
        // A sensible stored size stays.
        ASSERT_TRUE(p.WriteInt("ConsoleBar-Bar1002", "VertCX", 180));
    }
};

} // namespace

TEST_F(ShellFrame, FreshProfileDocksTheConsoleAlongTheBottomAndTheControlPanelOnTheRight)
{
    CMainFrame& frame = *Frame();
    gui::ControlBar& console = *frame.GetConsoleBar();
    CViewUI& panel = *frame.GetControlPanel();
    EXPECT_EQ(console.GetDockSide(), gui::DockSide::Bottom);
    EXPECT_EQ(panel.GetDockSide(), gui::DockSide::Right);
    const gui::Rect client = frame.GetClientRect();
    const gui::Rect c = console.GetWindowRectInParent(), p = panel.GetWindowRectInParent();
    const gui::Rect v = View()->GetWindowRectInParent();
    const gui::Rect status = frame.GetStatusBarPane().GetWindowRectInParent();
    const gui::Rect tools = frame.GetMainToolBar().GetWindowRectInParent();
    // The console spans the frame above the status bar; the panel keeps its width between the
    // toolbar and the console; the view takes the rest.
    EXPECT_EQ(c.Height(), 100);
    EXPECT_EQ(c.left, client.left);
    EXPECT_EQ(c.right, client.right);
    EXPECT_EQ(c.bottom, status.top);
    EXPECT_EQ(p.Width(), 235);
    EXPECT_EQ(p.right, client.right);
    EXPECT_EQ(p.top, tools.bottom);
    EXPECT_EQ(p.bottom, c.top);
    EXPECT_EQ(v, (gui::Rect{client.left, tools.bottom, p.left, c.top}));
    // The input line sits inside the bar, under the list (the console's layout lets the two share
    // two rows of pixels).
    CConsoleUI& ui = *frame.GetConsoleUI();
    const gui::Rect in = ui.GetInput()->GetWindowRectInParent(), list = ui.GetList()->GetWindowRectInParent();
    EXPECT_EQ(ui.GetWindowRectInParent().Width(), c.Width());
    EXPECT_EQ(ui.GetWindowRectInParent().Height(), c.Height());
    EXPECT_GE(in.top, list.bottom - 2);
    EXPECT_LE(in.bottom, ui.GetClientRect().bottom);
    EXPECT_GT(in.Width(), 0);
}

TEST_F(ShellFrameBrokenProfile, StoredSizesThatCannotBeShownAreSetBackOnStart)
{
    CMainFrame& frame = *Frame();
    EXPECT_EQ(frame.GetControlPanel()->m_sizeVert, (gui::Size{235, 200}));
    EXPECT_EQ(frame.GetControlPanel()->GetWindowRectInParent().Width(), 235);
    EXPECT_EQ(frame.GetConsoleBar()->m_sizeHorz, (gui::Size{200, 100}));
    EXPECT_EQ(frame.GetConsoleBar()->m_sizeFloat, (gui::Size{200, 100}));
    EXPECT_EQ(frame.GetConsoleBar()->GetWindowRectInParent().Height(), 100);
    EXPECT_EQ(frame.GetConsoleBar()->m_sizeVert, (gui::Size{180, 100}));
    EXPECT_GT(View()->GetWindowRectInParent().Width(), frame.GetClientRect().Width() / 2);
}

TEST_F(ShellFrame, ConsoleInputRunsTypedLinesAndTheHistoryKeysBringThemBack)
{
    CConsoleUI& ui = *Frame()->GetConsoleUI();
    gui::ComboBox& input = *ui.GetInput();
    gui::ListBox& list = *ui.GetList();
    for (const char* line : {"getv e_showwarnings", "getv e_gizmotext"}) {
        input.SetFocus();
        TypeText(input, line);
        EXPECT_EQ(input.GetWindowText(), line);
        PressKey(input, "Enter");
        EXPECT_EQ(input.GetWindowText(), "");
    }
    ASSERT_GE(list.GetCount(), 2);
    EXPECT_EQ(list.GetText(list.GetCount() - 2), "e_showwarnings = true");
    EXPECT_EQ(list.GetText(list.GetCount() - 1), "e_gizmotext = true");
    // Down goes from the newest line back in time; Up forward again; Enter runs what it shows.
    PressKey(input, "Down");
    EXPECT_EQ(input.GetWindowText(), "getv e_gizmotext");
    PressKey(input, "Down");
    EXPECT_EQ(input.GetWindowText(), "getv e_showwarnings");
    PressKey(input, "Up");
    EXPECT_EQ(input.GetWindowText(), "getv e_gizmotext");
    const int before = list.GetCount();
    PressKey(input, "Enter");
    ASSERT_EQ(list.GetCount(), before + 1);
    EXPECT_EQ(list.GetText(before), "e_gizmotext = true");
}

TEST_F(ShellFrame, ScriptWindowOpensShownAndOnceThroughItsCommand)
{
    ASSERT_TRUE(ScriptWindows().empty());
    Frame()->PostMessage(WM_COMMAND, 32984, 0);
    RunUntilIdle();
    ASSERT_EQ(ScriptWindows().size(), 1u);
    CZintEditorScriptDialog* first = ScriptWindows().front();
    EXPECT_TRUE(first->GetStyle() & WS_VISIBLE);
    EXPECT_EQ(first->GetWindowText(), "Quorin Editor Script:");
    // The keyboard goes to its editor.
    gui::Window* focus = gui::Window::GetFocus();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->GetTopLevel(), first);

    // A second press (here its key) brings the same window back.
    Frame()->SetFocus();
    first->ShowWindow(SW_HIDE);
    PressKey(*Frame(), "Ctrl+E");
    ASSERT_EQ(ScriptWindows().size(), 1u);
    EXPECT_EQ(ScriptWindows().front(), first);
    EXPECT_TRUE(first->GetStyle() & WS_VISIBLE);
    EXPECT_EQ(gui::Window::GetFocus()->GetTopLevel(), first);

    // Closed, the next press makes a new one.
    first->OnCancel();
    RunUntilIdle();
    EXPECT_TRUE(ScriptWindows().empty());
    PressKey(*Frame(), "F11");
    EXPECT_EQ(ScriptWindows().size(), 1u);
}
