// The tree control, the list view and the clipboard: item order and navigation, the caret through
// deletes and collapses, hit tests, keys, vetoed changes; rows, selection and clicks; named formats
// kept side by side.
#include "Platform/ui/Clipboard.h"
#include "Platform/ui/ConsoleFrontEnd.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/DialogTemplate.h"
#include "Platform/ui/ListCtrl.h"
#include "Platform/ui/TreeCtrl.h"
#include "Platform/ui/testing/UiTest.h"

#include <gtest/gtest.h>

#include <sstream>

namespace Zint::gui {
namespace {

// Stands in for the owner of the controls: it records the code of each notice in order of arrival,
// and through the two veto flags refuses an expand, a collapse or a change of selection.
class Parent : public Window {
public:
    bool OnNotify(uint64_t, NotifyHeader& h, int64_t& result) override {
        codes.push_back(h.code);
        // A nonzero result refuses the change. Other codes leave the result as the sender set it.
        if (h.code == TVN_ITEMEXPANDING) result = vetoExpand ? 1 : 0;
        if (h.code == TVN_SELCHANGING) result = vetoSelect ? 1 : 0;
        return true;
    }
    std::vector<int32_t> codes;
    bool vetoExpand = false, vetoSelect = false;
};

// Fixture with a 300 by 200 tree filling its parent window, so points in the tree can be given
// from the corner of either.
class CommonControls : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The parent has to exist before the tree can be made its child. If either creation fails,
        // GoogleTest skips the test body but still runs TearDown.
        ASSERT_TRUE(parent.Create("Parent", "", WS_VISIBLE, Rect::FromSize(0, 0, 300, 200), nullptr, 0));
        ASSERT_TRUE(tree.Create(WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT, Rect::FromSize(0, 0, 300, 200), &parent, 7));
    }
    void TearDown() override {
        // The windows go while the event loop and the prompter of the base fixture are still in
        // place.
        parent.DestroyWindow();
        UiTest::TearDown();
    }
    // Joins the texts of the items on show from top to bottom, each followed by a space. Children
    // of a collapsed item do not appear, so the string checks both order and expansion.
    std::string Visible() const {
        std::string out;
        for (HTREEITEM i = tree.GetRootItem(); i; i = tree.GetNextVisibleItem(i)) out += tree.GetItemText(i) + " ";
        return out;
    }
    Parent parent;
    TreeCtrl tree;
};

} // namespace

TEST_F(CommonControls, TreeItemsKeepTheirOrderAndTheCaretFindsANewHome) {
    const HTREEITEM a = tree.InsertItem("a");
    const HTREEITEM c = tree.InsertItem("c");
    // Passing a as the item to insert after puts b between a and c, though c was inserted earlier.
    const HTREEITEM b = tree.InsertItem("b", TVI_ROOT, a);
    const HTREEITEM first = tree.InsertItem("first", TVI_ROOT, TVI_FIRST);
    const HTREEITEM a1 = tree.InsertItem("a1", a);
    const HTREEITEM a2 = tree.InsertItem("a2", a);
    EXPECT_EQ(Visible(), "first a b c ");
    tree.Expand(a, TVE_EXPAND);
    EXPECT_EQ(Visible(), "first a a1 a2 b c ");
    // The item shown above b is the last child of the expanded a, not its sibling a.
    EXPECT_EQ(tree.GetPrevVisibleItem(b), a2);
    EXPECT_EQ(tree.GetDepth(a2), 1);
    EXPECT_EQ(tree.InsertItem("x", a, c), 0u); // c is no child of a

    // Deleting the caret moves it to the next sibling, else the parent, else the previous sibling.
    tree.SelectItem(a1);
    tree.DeleteItem(a1);
    EXPECT_EQ(tree.GetSelectedItem(), a2);
    EXPECT_TRUE(tree.GetItemState(a2, TVIS_SELECTED));
    // With a1 gone, a2 has no sibling left on either side, so the caret goes up to a.
    tree.DeleteItem(a2);
    EXPECT_EQ(tree.GetSelectedItem(), a);
    tree.SelectItem(c);
    // c is the last item at the root: no next sibling and no parent item, which leaves the
    // previous sibling b.
    tree.DeleteItem(c);
    EXPECT_EQ(tree.GetSelectedItem(), b);
    EXPECT_FALSE(tree.IsItem(c));
    // A handle of a deleted item is answered with an empty text, not with that of another item.
    EXPECT_EQ(tree.GetItemText(c), "");
    // Handles are never reused.
    EXPECT_NE(tree.InsertItem("new"), c);
    // By now a has no children, so its removal takes one item away: first, b and new remain, which
    // makes three.
    tree.DeleteItem(a);
    EXPECT_EQ(tree.GetCount(), 3);
    EXPECT_EQ(tree.GetRootItem(), first);
}

// The veto flags of the parent are switched on around single calls, so that the same call is seen
// refused and then let through.
TEST_F(CommonControls, TreeChangesTheParentRefusesDoNotHappen) {
    const HTREEITEM a = tree.InsertItem("a");
    const HTREEITEM a1 = tree.InsertItem("a1", a);
    const HTREEITEM b = tree.InsertItem("b");
    parent.vetoExpand = true;
    // The refusal shows twice: in the return value and in the item's state, which must stay
    // collapsed.
    EXPECT_FALSE(tree.Expand(a, TVE_EXPAND));
    EXPECT_FALSE(tree.GetItemState(a, TVIS_EXPANDED));
    parent.vetoExpand = false;
    ASSERT_TRUE(tree.Expand(a, TVE_EXPAND));
    tree.SelectItem(a1);
    parent.vetoSelect = true;
    EXPECT_FALSE(tree.SelectItem(b));
    EXPECT_EQ(tree.GetSelectedItem(), a1);
    parent.vetoSelect = false;
    // A collapse that hides the caret moves it to the collapsed item.
    tree.Expand(a, TVE_COLLAPSE);
    EXPECT_EQ(tree.GetSelectedItem(), a);
    // One notice for the expand that went through and one for the collapse. The refused expand
    // must not send any, or the count would be three.
    EXPECT_EQ(std::count(parent.codes.begin(), parent.codes.end(), TVN_ITEMEXPANDED), 2);
}

// Places are taken relative to the label's rectangle, so the checks do not depend on the width of
// the text. The later steps build on the expansion and caret that the earlier ones leave behind.
TEST_F(CommonControls, TreeMouseAndKeysAsTheDesktopsTree) {
    const HTREEITEM a = tree.InsertItem("alpha");
    tree.InsertItem("a1", a);
    const HTREEITEM b = tree.InsertItem("beta");
    Rect text;
    ASSERT_TRUE(tree.GetItemRect(a, &text, true));
    uint32_t hit = 0;
    EXPECT_EQ(tree.HitTest({text.left + 2, text.top + 4}, &hit), a);
    EXPECT_EQ(hit, TVHT_ONITEMLABEL);
    // Five pixels left of the label lies the expand button. There is no image list here, so no
    // icon comes between them.
    EXPECT_EQ(tree.HitTest({text.left - 5, text.top + 4}, &hit), a);
    EXPECT_EQ(hit, TVHT_ONITEMBUTTON);
    EXPECT_EQ(tree.HitTest({text.right + 5, text.top + 4}, &hit), a);
    EXPECT_EQ(hit, TVHT_ONITEMRIGHT);
    // Only alpha and beta are on show, a1 being hidden, so a point at y 150 is far below the last
    // row.
    EXPECT_EQ(tree.HitTest({5, 150}, &hit), 0u);
    EXPECT_EQ(hit, TVHT_NOWHERE);
    // The button expands; a click selects; a double click tells the parent.
    Click(tree, {text.left - 5, text.top + 4});
    EXPECT_TRUE(tree.GetItemState(a, TVIS_EXPANDED));
    Click(tree, {text.left + 2, text.top + 4});
    EXPECT_EQ(tree.GetSelectedItem(), a);
    DoubleClick(tree, {text.left + 2, text.top + 4});
    EXPECT_NE(std::count(parent.codes.begin(), parent.codes.end(), NM_DBLCLK), 0);
    EXPECT_FALSE(tree.GetItemState(a, TVIS_EXPANDED)); // toggled by the double click
    // The double click left alpha collapsed, so Right expands it again; a1 must be on show for the
    // Up step below.
    PressKey(tree, "Right");
    EXPECT_TRUE(tree.GetItemState(a, TVIS_EXPANDED));
    // End goes to the last visible item, beta, and Up from there to a1, the row above it, although
    // a1 is one level deeper.
    PressKey(tree, "End");
    EXPECT_EQ(tree.GetSelectedItem(), b);
    PressKey(tree, "Up");
    EXPECT_EQ(tree.GetItemText(tree.GetSelectedItem()), "a1");
    // a1 has no children to collapse, so Left moves the caret to its parent.
    PressKey(tree, "Left");
    EXPECT_EQ(tree.GetSelectedItem(), a);
    // Right, End, Up and Left were pressed, hence at least four notices.
    EXPECT_GE(std::count(parent.codes.begin(), parent.codes.end(), TVN_KEYDOWN), 4);
    // A drag of an item past the threshold tells the parent, unless drags are off.
    Drag(tree, {text.left + 2, text.top + 4}, {text.left + 2, text.top + 40});
    EXPECT_EQ(std::count(parent.codes.begin(), parent.codes.end(), TVN_BEGINDRAG), 1);
    // Adds the style without removing any. The same drag again must leave the count at the one
    // notice from before.
    tree.ModifyStyle(0, TVS_DISABLEDRAGDROP);
    Drag(tree, {text.left + 2, text.top + 4}, {text.left + 2, text.top + 40});
    EXPECT_EQ(std::count(parent.codes.begin(), parent.codes.end(), TVN_BEGINDRAG), 1);
}

// A state image (a check box) sits left of the icon: the hit test names it apart from the icon,
// the label and the indent, only on items that have one; a click on it tells the parent without
// moving the caret.
TEST_F(CommonControls, TreeHitTestFindsTheCheckBoxOfItemsWithAStateImage) {
    ImageList images;
    images.Add(213);
    tree.SetImageList(&images);
    const HTREEITEM plants = tree.InsertItem("Plants", 0, 0);
    const HTREEITEM crate = tree.InsertItem("crate", 2, 2, plants);
    const HTREEITEM plain = tree.InsertItem("plain", 2, 2);
    // The index of the state image is packed into the item's state bits, and the mask limits the
    // change to those bits. GetItemStateImage unpacks it again: 2 for plants, 0 for an item that
    // has none.
    tree.SetItemState(plants, INDEXTOSTATEIMAGEMASK(2), TVIS_STATEIMAGEMASK);
    tree.SetItemState(crate, INDEXTOSTATEIMAGEMASK(1), TVIS_STATEIMAGEMASK);
    tree.Expand(plants, TVE_EXPAND);
    EXPECT_EQ(tree.GetItemStateImage(plants), 2);
    EXPECT_EQ(tree.GetItemStateImage(plain), 0);
    TreeCtrl::ItemParts parts;
    ASSERT_TRUE(tree.GetItemParts(crate, parts));
    // Depth 1 under lines at the root: two indent columns, then the box, the icon and the text.
    const int left = 2 * TreeCtrl::kIndent;
    EXPECT_EQ(parts.indentRight, left);
    // crate is the second visible row, so with rows 16 pixels high its box starts at y 16.
    EXPECT_EQ(parts.stateIcon, Rect::FromSize(left, 16, TreeCtrl::kStateIconWidth, 16));
    EXPECT_EQ(parts.icon.left, parts.stateIcon.right);
    Rect text;
    ASSERT_TRUE(tree.GetItemRect(crate, &text, true));
    EXPECT_EQ(text, parts.text);
    EXPECT_EQ(text.left, parts.icon.right);
    // Plants covers y 0 to 15, crate 16 to 31 and plain 32 to 47, so y 56 is below them all.
    // Neighbouring points pin the edges: the last pixel of the box still counts as the box, the
    // next one is already the icon. Left of the box, Plants has a button because it has a child,
    // while crate has only its indent.
    const struct {
        Point p;
        HTREEITEM item;
        uint32_t flags;
    } kCases[] = {
        {{TreeCtrl::kIndent + 1, 4}, plants, TVHT_ONITEMSTATEICON},
        {{TreeCtrl::kIndent + TreeCtrl::kStateIconWidth - 1, 4}, plants, TVHT_ONITEMSTATEICON},
        {{TreeCtrl::kIndent + TreeCtrl::kStateIconWidth, 4}, plants, TVHT_ONITEMICON},
        {{TreeCtrl::kIndent - 1, 4}, plants, TVHT_ONITEMBUTTON},
        {{left + 2, 16 + 8}, crate, TVHT_ONITEMSTATEICON},
        {{left - 2, 16 + 8}, crate, TVHT_ONITEMINDENT},
        {{text.left + 1, 16 + 8}, crate, TVHT_ONITEMLABEL},
        {{text.right + 1, 16 + 8}, crate, TVHT_ONITEMRIGHT},
        // Without a state image the same place is the icon, then the label.
        {{TreeCtrl::kIndent + 2, 32 + 8}, plain, TVHT_ONITEMICON},
        {{TreeCtrl::kIndent + TreeCtrl::kIconWidth + TreeCtrl::kIconGap + 1, 32 + 8}, plain, TVHT_ONITEMLABEL},
        {{left + 2, 48 + 8}, 0, TVHT_NOWHERE},
        {{-1, 4}, 0, TVHT_TOLEFT},
    };
    for (const auto& c : kCases) {
        // Starts from zero for each case, so flags left from the case before cannot make this one
        // pass.
        uint32_t flags = 0;
        EXPECT_EQ(tree.HitTest(c.p, &flags), c.item) << c.p.x << "," << c.p.y;
        EXPECT_EQ(flags, c.flags) << c.p.x << "," << c.p.y;
    }
    // The caret is put on another item first; otherwise a click on the box that wrongly moved it
    // to crate would not show. Clearing the codes then leaves only the notices of the click
    // itself.
    tree.SelectItem(plain);
    parent.codes.clear();
    Click(tree, {left + 2, 16 + 8});
    EXPECT_EQ(tree.GetSelectedItem(), plain);
    EXPECT_EQ(std::count(parent.codes.begin(), parent.codes.end(), NM_CLICK), 1);
    Click(tree, {text.left + 1, 16 + 8});
    EXPECT_EQ(tree.GetSelectedItem(), crate);
    // The image list is a local of this test, while the tree lives on until TearDown, so the tree
    // must let go of it here.
    tree.SetImageList(nullptr);
}

TEST_F(CommonControls, ListViewRowsSelectOneAtATimeAndTellTheirClicks) {
    // The template below names its control by window class, so that class has to be registered
    // before the dialog is created.
    RegisterListCtrlClass();
    DialogTemplate t;
    t.id = 9101;
    t.rect = {0, 0, 200, 120};
    t.Add(5, ControlKind::Custom, "", {4, 4, 190, 110}, LVS_REPORT | LVS_SINGLESEL).className = "SysListView32";
    RegisterDialogTemplate(t);
    Dialog dlg(9101);
    ASSERT_TRUE(dlg.Create());
    auto* list = dlg.GetControl<ListCtrl>(5);
    ASSERT_NE(list, nullptr);
    list->InsertColumn(0, "Num", LVCFMT_CENTER, 30);
    list->InsertColumn(1, "Value", LVCFMT_LEFT, 90);
    for (int i = 0; i < 3; ++i) {
        list->InsertItem(i, std::to_string(i + 1));
        list->SetItemText(i, 1, "v" + std::to_string(i));
    }
    list->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    // Under the single selection style, selecting row 2 also deselects row 0, hence a count of
    // one.
    list->SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(list->GetSelectedCount(), 1);
    EXPECT_EQ(list->GetNextItem(-1, LVNI_SELECTED), 2);
    // A click on the second row, through the mouse.
    Click(*list, {10, ListCtrl::kHeaderHeight + ListCtrl::kRowHeight + 3});
    EXPECT_EQ(list->GetNextItem(-1, LVNI_SELECTED), 1);
    // The rows move up: the former second row, with text 2 and value v1, becomes row 0, and the
    // one with text 3 becomes row 1.
    list->DeleteItem(0);
    EXPECT_EQ(list->GetItemText(0, 1), "v1");
    EXPECT_EQ(list->GetItemText(1, 0), "3");
    // The console finds rows by their first column.
    std::istringstream in;
    std::ostringstream out;
    ConsoleFrontEnd console(in, out);
    ConsoleFrontEnd::Handlers h;
    h.mainWindow = [&dlg]() -> Window* { return &dlg; };
    console.SetHandlers(h);
    // The 5 is the control's id and the 2 is the text of the first column, not an index: after the
    // deletion that text is in row 0.
    EXPECT_TRUE(console.ExecuteLine("select 5 2"));
    EXPECT_EQ(list->GetNextItem(-1, LVNI_SELECTED), 0);
    EXPECT_TRUE(console.ExecuteLine("activate 5 3"));
    EXPECT_EQ(list->GetNextItem(-1, LVNI_SELECTED), 1);
    // No row has the text 9, so the command fails.
    EXPECT_FALSE(console.ExecuteLine("activate 5 9"));
    dlg.DestroyWindow();
}

// The notices of a list view's clicks, with the cell clicked.
class ListNotices : public Dialog {
public:
    using Dialog::Dialog;
    // Keeps only clicks and double clicks, as code, row and column. The cast is done after the
    // check of the code, since only these notices are taken to carry the item data; other codes
    // may come with a different structure.
    bool OnNotify(uint64_t, NotifyHeader& h, int64_t& result) override {
        if (h.code == NM_CLICK || h.code == NM_DBLCLK) {
            const auto& nm = static_cast<const NMITEMACTIVATE&>(h);
            cells.push_back({h.code, nm.iItem, nm.iSubItem});
        }
        result = 0;
        return true;
    }
    struct Cell {
        int32_t code;
        int row, column;
        bool operator==(const Cell&) const = default;
    };
    std::vector<Cell> cells;
};

// Column V starts as column 0 and is pushed to 1 by a later insert. Everything after that insert
// counts the columns as First 0, V 1 and Name 2.
TEST_F(CommonControls, ListViewCellsShowImagesAndClicksTellTheirColumn) {
    RegisterListCtrlClass();
    DialogTemplate t;
    t.id = 9102;
    t.rect = {0, 0, 200, 120};
    t.Add(5, ControlKind::Custom, "", {4, 4, 190, 110}, LVS_REPORT | LVS_SINGLESEL).className = "SysListView32";
    RegisterDialogTemplate(t);
    ListNotices dlg(9102);
    ASSERT_TRUE(dlg.Create());
    auto* list = dlg.GetControl<ListCtrl>(5);
    ASSERT_NE(list, nullptr);
    ImageList images;
    images.Add(237);
    images.Add(238);
    // SetImageList returns the list used before, and here there was none.
    EXPECT_EQ(list->SetImageList(&images), nullptr);
    EXPECT_EQ(list->GetImageList(), &images);
    list->InsertColumn(0, "V", LVCFMT_CENTER, 17);
    list->InsertColumn(1, "Name", LVCFMT_LEFT, 100);
    for (const char* name : {"Props", "Walls"}) {
        // The first column stays empty and the name goes into the second, so a later search by
        // text has to look beyond column 0.
        const int row = list->InsertItem(list->GetItemCount(), "");
        list->SetItemText(row, 1, name);
    }
    EXPECT_EQ(list->GetItemImage(0, 0), -1) << "no image until one is set";
    EXPECT_TRUE(list->SetItemImage(1, 0, 1));
    EXPECT_FALSE(list->SetItemImage(1, 2, 0)) << "no such column";
    EXPECT_FALSE(list->SetItemImage(2, 0, 0)) << "no such row";
    EXPECT_EQ(list->GetItemImage(1, 0), 1);
    // Inserted in front, the new column moves V and its image from index 0 to 1 and has no image
    // itself.
    list->InsertColumn(0, "First", LVCFMT_LEFT, 20);
    EXPECT_EQ(list->GetItemImage(1, 1), 1) << "images move with their column";
    EXPECT_EQ(list->GetItemImage(1, 0), -1);

    // Through the mouse: the row and the column under the pointer, by the columns' widths.
    const int y = ListCtrl::kHeaderHeight + ListCtrl::kRowHeight + 3;
    // The widths 20, 17 and 100 put the column edges at x 20, 37 and 137. Each edge belongs to the
    // column on its right, so 19 is column 0 and 20 is column 1. At 137 the columns end: the
    // notice still names the row, but the column is -1.
    const struct {
        int x;
        int column;
    } kPoints[] = {{2, 0}, {19, 0}, {20, 1}, {36, 1}, {37, 2}, {136, 2}, {137, -1}};
    for (const auto& c : kPoints) {
        dlg.cells.clear();
        Click(*list, {c.x, y});
        ASSERT_EQ(dlg.cells.size(), 1u) << c.x;
        EXPECT_EQ(dlg.cells[0], (ListNotices::Cell{NM_CLICK, 1, c.column})) << c.x;
    }
    dlg.cells.clear();
    DoubleClick(*list, {40, ListCtrl::kHeaderHeight + 3});
    // Only the last notice is compared, as a double click may send others before it. The point is
    // in the first row, and x 40 falls into column 2.
    EXPECT_EQ(dlg.cells.back(), (ListNotices::Cell{NM_DBLCLK, 0, 2}));

    // The console clicks a cell by a row's text and a column's heading, with the mouse.
    std::istringstream in;
    std::ostringstream out;
    ConsoleFrontEnd console(in, out);
    ConsoleFrontEnd::Handlers h;
    h.mainWindow = [&dlg]() -> Window* { return &dlg; };
    console.SetHandlers(h);
    dlg.cells.clear();
    EXPECT_TRUE(console.ExecuteLine("click 5 Walls/V"));
    // Lets the first click be handled before the next command, so the notices are recorded in the
    // order of the commands.
    RunUntilIdle();
    EXPECT_TRUE(console.ExecuteLine("select 5 Props"));
    // The first command names column V, which is 1. The second gives only a text, and the click
    // lands in column 2, where Props stands.
    EXPECT_EQ(dlg.cells, (std::vector<ListNotices::Cell>{{NM_CLICK, 1, 1}, {NM_CLICK, 0, 2}})) << "the cell with the text";
    // Each of these fails for its own reason: no column headed Size, no row with the text Doors,
    // and no column given at all.
    EXPECT_FALSE(console.ExecuteLine("click 5 Walls/Size"));
    EXPECT_FALSE(console.ExecuteLine("click 5 Doors/V"));
    EXPECT_FALSE(console.ExecuteLine("click 5 Walls"));
    EXPECT_TRUE(console.ExecuteLine("dump"));
    // Rows count from 0, so Walls is row 1. A cell with an image and no text is written as # and
    // the image's index, an empty cell as a pair of quotes.
    EXPECT_NE(out.str().find("row 1 First='' V=#1 Name='Walls'"), std::string::npos) << out.str();
    dlg.DestroyWindow();
}

TEST_F(CommonControls, ClipboardFormatsAreNamedAndKeptSideBySide) {
    const uint32_t mine = RegisterClipboardFormat("Test Format");
    // Registered formats get numbers from 0xC000 up, apart from the predefined ones.
    EXPECT_GE(mine, 0xC000u);
    // Names are compared without regard to case, and the spelling of the first registration is the
    // one kept, as the name lookup below shows. An empty name gets 0, which is no format.
    EXPECT_EQ(RegisterClipboardFormat("test format"), mine);
    EXPECT_EQ(RegisterClipboardFormat(""), 0u);
    const uint32_t other = RegisterClipboardFormat("Other Format");
    EXPECT_NE(other, mine);
    EXPECT_EQ(GetClipboardFormatName(mine), "Test Format");
    EXPECT_EQ(MimeTypeOf("Test Format"), "application/x-qt-windows-mime;value=\"Test Format\"");

    // Closed, nothing goes in or out.
    EXPECT_FALSE(SetClipboardData(mine, {1}));
    ASSERT_TRUE(OpenClipboard(&tree));
    EXPECT_FALSE(OpenClipboard(&parent)); // another window has it open
    ASSERT_TRUE(EmptyClipboard());
    // The second call must not replace the data of the first; each format keeps bytes of its own.
    ASSERT_TRUE(SetClipboardData(other, {9, 9}));
    ASSERT_TRUE(SetClipboardData(mine, {1, 2, 3}));
    EXPECT_EQ(GetClipboardData(other), (std::vector<uint8_t>{9, 9}));
    EXPECT_EQ(GetClipboardData(mine), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(CloseClipboard());
    // Asking whether a format is there works with the clipboard closed, while reading its data
    // does not and gives no value.
    EXPECT_TRUE(IsClipboardFormatAvailable(mine));
    EXPECT_FALSE(GetClipboardData(mine).has_value());
    // The parent was refused while the tree held the clipboard; now that the tree has closed it,
    // the same call succeeds.
    ASSERT_TRUE(OpenClipboard(&parent));
    EmptyClipboard();
    CloseClipboard();
    EXPECT_FALSE(IsClipboardFormatAvailable(other));
}

} // namespace Zint::gui
