// The multi-selection tree: clicks with and without Ctrl and Shift, Shift and plain arrows, collapses
// that hide selected items, drags of a selected group and the notifications the parent gets.
#include "ZintScript/TreeCtrlEx.h"

#include "Platform/ui/Keys.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/testing/UiTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Zint;
using namespace Zint::ZintScript;

namespace {

// Clicks, keys and drags go to a tree control in a headless window, whose parent records the
// notifications it receives. Each test starts from the rows A, A1, A2, B, B1, C, all expanded;
// ranges and arrow keys follow that visible order. The results are read back as the names of the
// selected items, next to the caret, the anchor and the number of notifications. Caret, anchor and
// selection are three separate things here, and much of the testing is about when one moves
// without the others.
class Parent : public gui::Window {
public:
    bool OnNotify(uint64_t, gui::NotifyHeader& h, int64_t&) override {
        codes.push_back(h.code);
        // The header is the base of a larger structure that depends on the code, so each cast is
        // made only after its code has been checked.
        if (h.code == TVN_BEGINDRAG) dragged = static_cast<gui::NMTREEVIEW&>(h).itemNew.hItem;
        if (h.code == NM_RDOWN) rightAt = static_cast<gui::NotifyPoint&>(h).pt;
        if (h.code == TVN_KEYDOWN) keys.push_back(static_cast<gui::NMTVKEYDOWN&>(h).wVKey);
        return true;
    }
    int Count(int32_t code) const { return static_cast<int>(std::count(codes.begin(), codes.end(), code)); }
    std::vector<int32_t> codes;
    std::vector<uint32_t> keys;
    HTREEITEM dragged = 0;
    gui::Point rightAt;
};

class MultiSelectTree : public gui::uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(m_parent.Create("Parent", "", WS_VISIBLE, gui::Rect::FromSize(0, 0, 400, 400), nullptr, 0));
        ASSERT_TRUE(m_tree.Create(WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT, gui::Rect::FromSize(0, 0, 400, 400), &m_parent, 100));
        a = m_tree.InsertItem("A");
        a1 = m_tree.InsertItem("A1", a);
        a2 = m_tree.InsertItem("A2", a);
        b = m_tree.InsertItem("B");
        b1 = m_tree.InsertItem("B1", b);
        c = m_tree.InsertItem("C");
        m_tree.Expand(a, TVE_EXPAND);
        m_tree.Expand(b, TVE_EXPAND);
        // Drops what building and expanding the tree sent, so the counts cover the test's own
        // actions only.
        m_parent.codes.clear();
    }
    void TearDown() override {
        m_parent.DestroyWindow();
        UiTest::TearDown();
    }
    gui::Point At(HTREEITEM item) {
        gui::Rect r;
        // Asks for the rectangle of the label alone, so the point lands on the text and not on the
        // expand button. It works only for an item that is not hidden in a collapsed parent.
        EXPECT_TRUE(m_tree.GetItemRect(item, &r, true));
        return {r.left + 3, r.top + 8};
    }
    void ClickOn(HTREEITEM item, uint32_t mods = 0) { Click(m_tree, At(item), gui::MouseButton::Left, mods); }
    // The selected items by name, in visible order.
    std::string Selected() const {
        std::string out;
        for (HTREEITEM i = m_tree.FirstSelected(); i; i = m_tree.NextSelected(i)) out += (out.empty() ? "" : " ") + m_tree.GetItemText(i);
        return out;
    }

    Parent m_parent;
    CTreeCtrlEx m_tree;
    HTREEITEM a = 0, a1 = 0, a2 = 0, b = 0, b1 = 0, c = 0;
};

} // namespace

TEST_F(MultiSelectTree, ClicksSelectAsInListsAndTellTheParentOnce) {
    ClickOn(a1);
    EXPECT_EQ(Selected(), "A1");
    EXPECT_EQ(m_parent.Count(TVN_SELCHANGED), 1);
    ClickOn(b, MK_CONTROL);
    EXPECT_EQ(Selected(), "A1 B");
    EXPECT_EQ(m_tree.GetSelectedItem(), b);
    // Shift+click above the anchor: from the clicked item down to the anchor (A1).
    ClickOn(a, MK_SHIFT);
    EXPECT_EQ(Selected(), "A A1");
    // The anchor is still A1: neither the Ctrl+click on B nor the Shift+click on A moved it. The
    // new range replaces the old one, so A drops out.
    ClickOn(c, MK_SHIFT);
    EXPECT_EQ(Selected(), "A1 A2 B B1 C");
    EXPECT_EQ(m_tree.CountSelected(), 5);
    // A plain click selects only that item and makes it the anchor.
    ClickOn(b1);
    EXPECT_EQ(Selected(), "B1");
    EXPECT_EQ(m_tree.GetAnchor(), b1);
    // Five clicks, one notification each, however many items a click changed.
    EXPECT_EQ(m_parent.Count(TVN_SELCHANGED), 5);
}

TEST_F(MultiSelectTree, CtrlClickOnTheOnlySelectedItemLeavesNoneAndKeepsTheCaret) {
    ClickOn(a2);
    ClickOn(a2, MK_CONTROL);
    EXPECT_EQ(Selected(), "");
    EXPECT_EQ(m_tree.CountSelected(), 0);
    // The caret stays on an item that is no longer selected.
    EXPECT_EQ(m_tree.GetSelectedItem(), a2);
}

TEST_F(MultiSelectTree, CollapsingABlockDropsItsSelectedChildren) {
    ClickOn(a1);
    ClickOn(a2, MK_CONTROL);
    ClickOn(b1, MK_CONTROL);
    ASSERT_EQ(m_tree.CountSelected(), 3);
    // The caret is on B1, outside A, so A1 and A2 simply leave the selection and A does not join
    // it.
    m_tree.Expand(a, TVE_COLLAPSE);
    EXPECT_EQ(Selected(), "B1");
    EXPECT_EQ(m_tree.CountSelected(), 1);
    // Collapsing the caret's parent moves the caret there.
    m_tree.Expand(b, TVE_COLLAPSE);
    EXPECT_EQ(m_tree.GetSelectedItem(), b);
    EXPECT_EQ(Selected(), "B");
}

TEST_F(MultiSelectTree, APressOnTheSelectionDragsItAllAndAPressWithoutMovingSelectsOne) {
    ClickOn(a1);
    ClickOn(b1, MK_CONTROL);
    const gui::Point p = At(b1);
    // A press on an already selected item must not reduce the selection at once, or only B1 would
    // be dragged. The reduction waits for a release without movement.
    Drag(m_tree, p, {p.x + 20, p.y + 30});
    EXPECT_EQ(m_parent.Count(TVN_BEGINDRAG), 1);
    EXPECT_EQ(m_parent.dragged, b1);
    EXPECT_EQ(Selected(), "A1 B1");
    // Press and release on a selected item, without moving: only that item stays.
    ClickOn(a1);
    EXPECT_EQ(Selected(), "A1");
    EXPECT_EQ(m_parent.Count(TVN_BEGINDRAG), 1);
    // Small moves are no drag.
    Drag(m_tree, At(c), {At(c).x + 3, At(c).y + 3});
    EXPECT_EQ(m_parent.Count(TVN_BEGINDRAG), 1);
    // Three pixels each way stay below the drag threshold, so the gesture counts as a click on C.
    EXPECT_EQ(Selected(), "C");
}

TEST_F(MultiSelectTree, ShiftArrowsExtendAndPlainArrowsCollapseTheSelection) {
    ClickOn(a1);
    m_tree.SetFocus();
    PressKey(m_tree, "Shift+Down");
    PressKey(m_tree, "Shift+Down");
    EXPECT_EQ(Selected(), "A1 A2 B");
    EXPECT_EQ(m_tree.GetSelectedItem(), b);
    // Shift+Down reaches the parent as a key of its own.
    EXPECT_EQ(std::count(m_parent.keys.begin(), m_parent.keys.end(), VK_DOWN), 2);
    // Shift+Up brings the caret back from B to A2 while the anchor stays at A1, so the range
    // shrinks at the caret's end.
    PressKey(m_tree, "Shift+Up");
    EXPECT_EQ(Selected(), "A1 A2");
    // Moves on from the caret, A2, not from the anchor, and makes B both the only selected item
    // and the new anchor.
    PressKey(m_tree, "Down");
    EXPECT_EQ(Selected(), "B");
    EXPECT_EQ(m_tree.GetAnchor(), b);
    PressKey(m_tree, "Shift+PageDown");
    // All rows fit in the window, so the page step ends on the last one, C.
    EXPECT_EQ(Selected(), "B B1 C");
}

TEST_F(MultiSelectTree, TheRightButtonMovesTheCaretOnlyForASingleSelection) {
    ClickOn(a1);
    Click(m_tree, At(c), gui::MouseButton::Right);
    EXPECT_EQ(m_tree.GetSelectedItem(), c);
    EXPECT_EQ(m_parent.Count(NM_RDOWN), 1);
    EXPECT_EQ(m_parent.rightAt, At(c));
    // The right click had moved the selection to C; Ctrl adds A2 to it.
    ClickOn(a2, MK_CONTROL);
    ASSERT_EQ(m_tree.CountSelected(), 2);
    Click(m_tree, At(b1), gui::MouseButton::Right);
    // With two items selected, a right press on B1, which is not among them, leaves caret and
    // selection as they were.
    EXPECT_EQ(m_tree.GetSelectedItem(), a2);
    EXPECT_EQ(Selected(), "A2 C");
}
