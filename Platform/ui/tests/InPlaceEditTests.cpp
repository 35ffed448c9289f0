// The grid's in-place editors as windows of their own: their first character, the keys that end
// them, Escape, the loss of focus, the one notification they send, the spin editor's characters and
// parameters, the button editor's push button and the list editor's choices.
#include "Platform/ui/Dialog.h"
#include "Platform/ui/DialogTemplate.h"
#include "Platform/ui/EventLoop.h"
#include "Platform/ui/InPlaceEdit.h"
#include "Platform/ui/Keys.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Styles.h"
#include "Platform/ui/testing/UiTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Zint;
using namespace Zint::gui;

namespace {

struct Ended {
    int row, column;
    int64_t key;
    std::string text;
};

// The grid's stand-in: it takes the focus back and records the end notifications.
struct Grid : Window {
    std::vector<Ended> ends;
    Grid() { Create("Grid", "", WS_VISIBLE, Rect::FromSize(0, 0, 300, 200), nullptr, 0); }
    bool OnNotify(uint64_t, NotifyHeader& h, int64_t& result) override
    {
        if (h.code == GVN_ENDLABELEDIT) {
            const auto& info = static_cast<const GridDispInfo&>(h);
            ends.push_back({info.row, info.column, info.param, info.text});
        }
        result = 0;
        return true;
    }
};

struct InPlace : uitest::UiTest {
    Grid grid;
    InPlaceArgs Args(std::string text, uint32_t firstChar = kFirstCharMouseClick)
    {
        InPlaceArgs a;
        a.parent = &grid;
        a.rect = Rect::FromSize(100, 36, 80, 18);
        a.id = 8;
        a.row = 2;
        a.column = 2;
        a.text = std::move(text);
        a.firstChar = firstChar;
        return a;
    }
    void Key(Window& w, uint32_t vk)
    {
        const WindowId id = w.GetId();
        w.SendMessage(WM_KEYDOWN, vk, 1);
        if (Window::FromId(id) == &w)
            w.SendMessage(WM_KEYUP, vk, int64_t(0xC0000001u));
    }
};

TEST_F(InPlace, TextEditorEndsByItsKeysAndByLosingTheFocusOnce)
{
    struct Case {
        uint32_t firstChar;
        uint32_t key;         // 0: the focus goes elsewhere
        bool ends;
        int64_t endKey;
        const char* text;     // the notified text
    } cases[] = {
        {kFirstCharMouseClick, VK_RETURN, true, VK_RETURN, "old!"},
        {kFirstCharMouseClick, VK_TAB, true, VK_TAB, "old!"},
        {kFirstCharMouseClick, VK_ESCAPE, true, VK_ESCAPE, "old"},   // the initial text comes back
        {kFirstCharMouseClick, VK_LEFT, false, 0, ""},               // opened by a click: arrows move
        {'x', VK_LEFT, true, VK_LEFT, "x!"},                          // opened by typing: arrows end
        {'x', VK_DOWN, true, VK_DOWN, "x!"},
        {kFirstCharMouseClick, 0, true, 0, "old!"},
    };
    for (const Case& c : cases) {
        grid.ends.clear();
        CInPlaceEdit* edit = CInPlaceEdit::Open(Args("old", c.firstChar), true);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(Window::GetFocus(), edit);
        EXPECT_TRUE(edit->GetStyle() & WS_BORDER);
        const WindowId id = edit->GetId();
        edit->TypeText("!");
        if (c.key)
            Key(*edit, c.key);
        else
            grid.SetFocus();
        EXPECT_EQ(Window::FromId(id) == nullptr, c.ends) << c.key;
        ASSERT_EQ(grid.ends.size(), c.ends ? 1u : 0u) << c.key;
        if (!c.ends) {
            grid.SetFocus();   // ends it for the next case
            continue;
        }
        EXPECT_EQ(grid.ends[0].key, c.endKey);
        EXPECT_EQ(grid.ends[0].text, c.text);
        EXPECT_EQ(grid.ends[0].row, 2);
        EXPECT_EQ(Window::GetFocus(), &grid);
    }
}

TEST_F(InPlace, FirstCharacterAndGrowing)
{
    struct Case {
        uint32_t firstChar;
        const char* typed;
        const char* text;
    } cases[] = {
        {kFirstCharMouseClick, "!", "old!"},   // caret at the end
        {VK_RETURN, "!", "old!"},
        {VK_BACK, "", "ol"},                    // caret at the end, then applied
        {VK_TAB, "!", "!"},                     // all selected
        {VK_HOME, "!", "!"},
        {'z', "!", "z!"},                        // replaces the text
    };
    for (const Case& c : cases) {
        CInPlaceEdit* edit = CInPlaceEdit::Open(Args("old", c.firstChar), true);
        ASSERT_NE(edit, nullptr);
        edit->TypeText(c.typed);
        EXPECT_EQ(edit->GetWindowText(), c.text) << c.firstChar;
        grid.SetFocus();
    }
    // A text that no longer fits widens the edit, up to the parent's right edge.
    CInPlaceEdit* edit = CInPlaceEdit::Open(Args(""), true);
    edit->TypeText("a longer text than fits");
    EXPECT_GT(edit->GetWindowRectInParent().Width(), 80);
    edit->TypeText(std::string(80, 'w'));
    EXPECT_EQ(edit->GetWindowRectInParent().right, grid.GetClientRect().right);
    grid.SetFocus();
}

TEST_F(InPlace, PageKeysReachTheEditorInsideADialogPage)
{
    DialogTemplate t;
    t.id = 0x7E01;
    t.rect = Rect{0, 0, 150, 80};
    t.style = WS_CHILD | WS_VISIBLE;
    RegisterDialogTemplate(t);
    Dialog page;
    ASSERT_TRUE(page.Create(t.id, &grid));
    Grid inner;
    inner.DestroyWindow();
    ASSERT_TRUE(inner.Create("Grid", "", WS_CHILD | WS_VISIBLE, Rect::FromSize(0, 0, 200, 100), &page, 10000));
    InPlaceArgs a = Args("5");
    a.parent = &inner;
    CInPlaceEdit* edit = CInPlaceEdit::Open(a, true);
    ASSERT_NE(edit, nullptr);
    // Enter would press the page's default button; the editor takes it instead.
    PressKey(*edit, "Return");
    ASSERT_EQ(inner.ends.size(), 1u);
    EXPECT_EQ(inner.ends[0].key, VK_RETURN);
    EXPECT_TRUE(page.IsWindow());
    EXPECT_FALSE(page.HasEnded());
}

TEST_F(InPlace, SpinEditorTakesNumbersOnlyAndClampsItsStart)
{
    std::vector<std::pair<double, int>> steps;
    InPlaceSpinParams params;
    params.minimum = 0;
    params.maximum = 10;
    params.step = 1;
    params.integers = true;
    params.callback = [&](uint32_t, double v, int phase) { steps.push_back({v, phase}); };
    CInPlaceSpin* editor = CInPlaceSpin::Open(Args("12.7"), 0xFFFFFF, 12, &params);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->GetWindowText(), "10");   // clamped and truncated
    CNumSpinCtrl& spin = editor->GetSpin();
    EXPECT_EQ(spin.GetDlgCtrlID(), CInPlaceSpin::kSpinId);
    EXPECT_EQ(spin.GetWindowRectInParent().Width(), 12);
    EXPECT_EQ(spin.GetWindowRectInParent().right, editor->GetClientRect().right);
    editor->SetSel(0, -1);
    editor->TypeText("a-1.5x");   // letters never reach the text
    EXPECT_EQ(editor->GetWindowText(), "-1.5");
    spin.Spin(-1);
    EXPECT_EQ(editor->GetWindowText(), "0");   // -2.5 clamped to the range
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0], std::make_pair(0.0, -1));
    grid.SetFocus();

    // Without parameters: 0 to 1000 in steps of 0.01, the text as read.
    grid.ends.clear();
    CInPlaceSpin* plain = CInPlaceSpin::Open(Args("2.5"), 0xFFFFFF, 12, nullptr);
    ASSERT_NE(plain, nullptr);
    plain->GetSpin().Spin(1);
    EXPECT_EQ(plain->GetWindowText(), "2.51");
    // Pressing the spin keeps the edit going.
    plain->GetSpin().SetFocus();
    EXPECT_TRUE(Window::FromId(plain->GetId()));
    EXPECT_TRUE(grid.ends.empty());
    plain->EndEdit(VK_RETURN);
    ASSERT_EQ(grid.ends.size(), 1u);
    EXPECT_EQ(grid.ends[0].text, "2.51");
}

TEST_F(InPlace, ButtonEditorReplacesItsTextWithTheCallbacks)
{
    std::optional<std::string> answer = "C:\\Game\\Textures\\";
    int calls = 0;
    CInPlaceButton* editor = CInPlaceButton::Open(Args("old"), 0xFFFFFF, "Browse", [&] {
        ++calls;
        return answer;
    });
    ASSERT_NE(editor, nullptr);
    Button& button = editor->GetButton();
    EXPECT_EQ(button.GetWindowText(), "Browse");
    EXPECT_EQ(button.GetDlgCtrlID(), CInPlaceButton::kButtonId);
    EXPECT_EQ(button.GetWindowRectInParent().right, editor->GetClientRect().right);
    EXPECT_EQ(button.GetWindowRectInParent().Height(), 19);   // the cell and one
    button.SetFocus();                                        // the focus on its own button ends nothing
    button.Click();
    EXPECT_EQ(editor->GetWindowText(), "C:\\Game\\Textures\\");
    EXPECT_EQ(Window::GetFocus(), editor);
    answer.reset();
    button.Click();   // no text: the edit keeps its own
    EXPECT_EQ(editor->GetWindowText(), "C:\\Game\\Textures\\");
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(grid.ends.empty());
    grid.SetFocus();
    ASSERT_EQ(grid.ends.size(), 1u);
    EXPECT_EQ(grid.ends[0].text, "C:\\Game\\Textures\\");

    CInPlaceButton* bare = CInPlaceButton::Open(Args("x"), 0xFFFFFF, "", {});
    EXPECT_EQ(bare->GetButton().GetWindowText(), "...");
    grid.SetFocus();
}

TEST_F(InPlace, ListEditorChoosesAndEndsOnItsKeys)
{
    const std::vector<std::string> choices = {"Linear", "TCBSpline", "Cubic"};
    auto Args = [this](const char* text) {
        InPlaceArgs a = InPlace::Args(text);
        a.style = CBS_DROPDOWNLIST;
        return a;
    };
    CInPlaceList* list = CInPlaceList::Open(Args("tcbspline"), choices, 0xDCDCDC, 0xDCFAFF);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetCurSel(), 1);   // the same text, whatever the case
    EXPECT_EQ(list->GetVisibleItems(), 3);
    EXPECT_GE(list->GetWindowRectInParent().Width(), list->GetDroppedWidth());
    Key(*list, VK_DOWN);   // moves within the list
    EXPECT_EQ(list->GetCurSel(), 2);
    EXPECT_TRUE(grid.ends.empty());
    Key(*list, VK_ESCAPE);
    ASSERT_EQ(grid.ends.size(), 1u);
    EXPECT_EQ(grid.ends[0].text, "TCBSpline");
    EXPECT_EQ(grid.ends[0].key, VK_ESCAPE);
    RunUntilIdle();   // the list closes itself after the notification

    grid.ends.clear();
    list = CInPlaceList::Open(Args("Linear"), choices, 0xDCDCDC, 0xDCFAFF);
    const WindowId id = list->GetId();
    list->SelectByUser(2);   // a choice from the dropped list ends the edit
    ASSERT_EQ(grid.ends.size(), 1u);
    EXPECT_EQ(grid.ends[0].text, "Cubic");
    RunUntilIdle();
    EXPECT_EQ(Window::FromId(id), nullptr);

    grid.ends.clear();
    list = CInPlaceList::Open(Args("Nothing"), choices, 0xDCDCDC, 0xDCFAFF);
    EXPECT_EQ(list->GetCurSel(), -1);
    list->SendMessage(WM_CHAR, 'c', 1);   // a letter jumps to its choice
    EXPECT_EQ(list->GetCurSel(), 2);
    EXPECT_TRUE(grid.ends.empty());
    EventLoop::Get().Input().SetDown(VK_CONTROL, true);
    Key(*list, VK_UP);   // Ctrl with an arrow ends it
    EventLoop::Get().Input().SetDown(VK_CONTROL, false);
    ASSERT_EQ(grid.ends.size(), 1u);
    EXPECT_EQ(grid.ends[0].key, VK_UP);
    RunUntilIdle();
}

TEST_F(InPlace, NothingIsSentWhenTheParentGoesOrNoWindowCanBeMade)
{
    InPlaceArgs orphan = Args("x");
    Window gone;
    orphan.parent = &gone;
    EXPECT_EQ(CInPlaceEdit::Open(orphan, true), nullptr);
    EXPECT_EQ(CInPlaceList::Open(orphan, {"a"}, 0, 0), nullptr);

    auto parent = std::make_unique<Grid>();
    InPlaceArgs a = Args("x");
    a.parent = parent.get();
    CInPlaceEdit* edit = CInPlaceEdit::Open(a, true);
    ASSERT_NE(edit, nullptr);
    const WindowId id = edit->GetId();
    Grid* p = parent.get();
    p->DestroyWindow();
    EXPECT_TRUE(p->ends.empty());
    EXPECT_EQ(Window::FromId(id), nullptr);
}

} // namespace
