/*
 * Checks the basic controls one by one without an application: combo and list boxes, edits,
 * buttons, tabs, spin, progress and image controls, script highlighting and scroll bars. Most
 * tests create their controls under a Host window, which records each WM_COMMAND and WM_NOTIFY
 * style message in one list, so both the order and the absence of notifications can be checked.
 * Calls that imitate the user, such as SelectByUser, ClickItem, TypeText and Click, are held
 * against plain setters. Host is declared before its controls, so it is destroyed after them.
 */
#include "Platform/ui/ComboBox.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/Edit.h"
#include "Platform/ui/Keys.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/ScriptEdit.h"
#include "Platform/ui/Styles.h"
#include "Platform/ui/TabCtrl.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace Zint;
using namespace Zint::gui;

namespace {

// A parent that records the notifications of its controls.
struct Host : Window {
    std::vector<std::pair<uint32_t, int32_t>> notes; // (control id, code)
    // Handed back as the result of OnNotify. The tab and spin tests set it to 1 to refuse a
    // pending change and back to 0 to allow it.
    int64_t answer = 0;
    Host() { Create("Host", "", WS_VISIBLE, Rect::FromSize(0, 0, 400, 300), nullptr, 0); }
    bool OnCommand(uint64_t wp, int64_t) override {
        // The low word carries the control's id and the high word its notification code. Both
        // handlers append to the same list, so the order across controls is kept.
        notes.push_back({LoWord(wp), static_cast<int32_t>(HiWord(wp))});
        return true;
    }
    bool OnNotify(uint64_t, NotifyHeader& h, int64_t& result) override {
        notes.push_back({h.idFrom, h.code});
        result = answer;
        return true;
    }
};

std::vector<std::string> Items(const ComboBox& c) {
    std::vector<std::string> out;
    for (int i = 0; i < c.GetCount(); ++i) out.push_back(c.GetLBText(i));
    return out;
}

TEST(ComboBox, SortedWithoutRegardToCaseAndSelectStringSearchesAfterStartAndWraps) {
    Host host;
    ComboBox combo;
    ASSERT_TRUE(combo.Create(CBS_DROPDOWNLIST | CBS_SORT, Rect::FromSize(0, 0, 100, 133), &host, 1021));
    for (const char* s : {"b", "A", "c", "ab", "Abc"}) combo.AddString(s);
    // Case does not count, so "A" comes before "ab" and "b" after "Abc"; "ab" precedes "Abc"
    // because it is the shorter of two texts that begin alike.
    EXPECT_EQ((std::vector<std::string>{"A", "ab", "Abc", "b", "c"}), Items(combo));

    struct Case {
        int start;
        const char* prefix;
        int expected; // index, or CB_ERR
    };
    // The search begins at start + 1 and wraps round past the end. For {2, "a"} it passes "b" and
    // "c", wraps and stops at item 0.
    const Case cases[] = {
        {-1, "a", 0},   // from the top
        {0, "a", 1},    // after item 0: "ab" comes before "A"
        {0, "A", 1},    // case ignored
        {2, "a", 0},    // wraps around
        {0, "abc", 2},
        {0, "C", 4},
        {0, "x", CB_ERR},
        {0, "", 1},     // the empty prefix matches the next item
        {99, "b", 3},   // a start out of range searches from the top
    };
    for (const Case& c : cases) {
        // Every case starts from item 4, so for "x" the selection must still be 4 afterwards,
        // whatever the case before it chose.
        combo.SetCurSel(4);
        const int got = combo.SelectString(c.start, c.prefix);
        EXPECT_EQ(c.expected, got) << c.start << " '" << c.prefix << "'";
        EXPECT_EQ(c.expected == CB_ERR ? 4 : c.expected, combo.GetCurSel()) << "unchanged when nothing matches";
    }
    // Programmatic selection does not notify.
    EXPECT_TRUE(host.notes.empty());
}

TEST(ComboBox, UserSelectionAndEditNotifyAndTextFollowsTheStyle) {
    Host host;
    ComboBox list, edit;
    ASSERT_TRUE(list.Create(CBS_DROPDOWNLIST, Rect::FromSize(0, 0, 90, 230), &host, 32803));
    ASSERT_TRUE(edit.Create(CBS_DROPDOWN, Rect::FromSize(0, 0, 100, 100), &host, 32819));
    list.AddString("World");
    list.AddString("Local");
    EXPECT_EQ("", list.GetWindowText());
    list.SelectByUser(1);
    list.SelectByUser(1); // no change, no notification
    EXPECT_EQ("Local", list.GetWindowText());
    // A drop-down list shows the text of its selected item, so a text that is none of its items
    // leaves "Local" in place.
    list.SetWindowText("ignored");
    EXPECT_EQ("Local", list.GetWindowText());
    edit.TypeText("sel1");
    EXPECT_EQ("sel1", edit.GetWindowText());
    EXPECT_EQ(-1, edit.GetCurSel());
    // Four typed characters give a single CBN_EDITCHANGE, since TypeText counts as one edit, and
    // the repeated SelectByUser adds nothing.
    EXPECT_EQ((std::vector<std::pair<uint32_t, int32_t>>{{32803, CBN_SELCHANGE}, {32819, CBN_EDITCHANGE}}), host.notes);
    // Deleting and bad indices.
    EXPECT_EQ(1, list.DeleteString(0));
    EXPECT_EQ(0, list.GetCurSel()); // the selection moved with its item
    EXPECT_EQ(CB_ERR, list.DeleteString(5));
    // A bad index is not simply ignored: the call fails and also clears the selection, as the -1
    // below shows.
    EXPECT_EQ(CB_ERR, list.SetCurSel(7));
    EXPECT_EQ(-1, list.GetCurSel());
    EXPECT_EQ("", list.GetLBText(-3));
    EXPECT_EQ(CB_ERR, list.GetLBTextLen(9));
    // The height given to Create, 230, is that of the box with its list dropped.
    EXPECT_EQ(list.GetWindowRect().top + 230, list.GetDroppedControlRect().bottom);
}

TEST(ListBox, SelectionRulesByStyle) {
    Host host;
    ListBox single, extended, multiple, nosel;
    ASSERT_TRUE(single.Create(LBS_NOTIFY, Rect::FromSize(0, 0, 100, 48), &host, 1));
    ASSERT_TRUE(extended.Create(LBS_NOTIFY | LBS_EXTENDEDSEL, Rect::FromSize(0, 0, 100, 48), &host, 2));
    ASSERT_TRUE(multiple.Create(LBS_MULTIPLESEL, Rect::FromSize(0, 0, 100, 48), &host, 3));
    ASSERT_TRUE(nosel.Create(LBS_NOSEL | LBS_NOTIFY, Rect::FromSize(0, 0, 100, 48), &host, 4));
    for (ListBox* l : {&single, &extended, &multiple, &nosel})
        for (const char* s : {"zero", "one", "two", "three", "four"}) l->AddString(s);

    single.ClickItem(1);
    single.ClickItem(3);
    EXPECT_EQ(3, single.GetCurSel());
    EXPECT_EQ(std::vector<int>{3}, single.GetSelItems());

    extended.ClickItem(1);
    // The plain click on 1 set the anchor, so Shift selects 1 to 3; the Ctrl click then takes 2
    // out again.
    extended.ClickItem(3, MK_SHIFT);   // range from the anchor
    EXPECT_EQ((std::vector<int>{1, 2, 3}), extended.GetSelItems());
    extended.ClickItem(2, MK_CONTROL); // toggles one
    EXPECT_EQ((std::vector<int>{1, 3}), extended.GetSelItems());
    extended.ClickItem(0);             // a plain click selects only that row
    EXPECT_EQ(std::vector<int>{0}, extended.GetSelItems());

    // With LBS_MULTIPLESEL each click toggles its own row without a modifier key: 0 on, 4 on, 0
    // off.
    multiple.ClickItem(0);
    multiple.ClickItem(4);
    multiple.ClickItem(0);
    EXPECT_EQ(std::vector<int>{4}, multiple.GetSelItems());

    nosel.ClickItem(2);
    EXPECT_TRUE(nosel.GetSelItems().empty());

    // Notifications only with LBS_NOTIFY and only for selecting styles.
    int singleNotes = 0, extNotes = 0;
    // Two clicks on the single list and four on the extended one give the expected counts.
    // Controls 3 and 4 must stay silent, one for want of LBS_NOTIFY, the other because nothing can
    // be selected.
    for (auto [id, code] : host.notes) {
        EXPECT_EQ(static_cast<int32_t>(LBN_SELCHANGE), code);
        singleNotes += id == 1;
        extNotes += id == 2;
        EXPECT_NE(3u, id);
        EXPECT_NE(4u, id);
    }
    EXPECT_EQ(2, singleNotes);
    EXPECT_EQ(4, extNotes);
}

TEST(ListBox, ItemDataTopIndexAndOwnerDrawnRows) {
    Host host;
    ListBox list;
    ASSERT_TRUE(list.Create(LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOSEL, Rect::FromSize(0, 0, 100, 30), &host, 1030));
    list.SetItemHeight(10); // three visible rows
    // AddString returns the new index, which is passed straight on, so item i carries 100 + i.
    for (int i = 0; i < 6; ++i) list.SetItemData(list.AddString("line" + std::to_string(i)), 100 + i);
    EXPECT_EQ(104u, list.GetItemData(4));
    EXPECT_EQ(static_cast<uint64_t>(LB_ERR), list.GetItemData(6));
    // The call succeeds, but six items with three visible rows allow 6 - 3 = 3 as the highest top
    // index. Index 6 is past the last item and is an error instead.
    EXPECT_EQ(0, list.SetTopIndex(5));
    EXPECT_EQ(3, list.GetTopIndex()); // the last page stays full
    EXPECT_EQ(LB_ERR, list.SetTopIndex(6));
    std::vector<int> drawn;
    // Called for visible rows only. The rectangles are relative to the top of the list: with row 3
    // on top, row 4 starts at 10.
    list.SetDrawDelegate([&](const ListDrawItem& d) {
        drawn.push_back(d.index);
        EXPECT_EQ(*d.text, "line" + std::to_string(d.index));
        EXPECT_EQ((d.index - 3) * 10, d.rect.top);
    });
    list.DrawItems();
    EXPECT_EQ((std::vector<int>{3, 4, 5}), drawn);
    // y = 15 with rows of 10 is the second visible row, and 3 + 1 = 4.
    EXPECT_EQ(4, list.ItemFromPoint({5, 15}));
    // Removing the first line, as a console keeps its last lines.
    EXPECT_EQ(5, list.DeleteString(0));
    EXPECT_EQ("line1", list.GetText(0));
}

TEST(Edit, TypingRulesNumberOnlyReadOnlyLimitAndSelection) {
    Host host;
    Edit number, text, multi;
    ASSERT_TRUE(number.Create(ES_NUMBER, Rect::FromSize(0, 0, 40, 12), &host, 1018));
    ASSERT_TRUE(text.Create(ES_AUTOHSCROLL, Rect::FromSize(0, 0, 40, 12), &host, 1005));
    ASSERT_TRUE(multi.Create(ES_MULTILINE | ES_WANTRETURN, Rect::FromSize(0, 0, 40, 40), &host, 1006));
    // ES_NUMBER filters character by character: the letter and the minus are dropped, the digits
    // around them stay.
    number.TypeText("1a2-3");
    EXPECT_EQ("123", number.GetWindowText());
    number.SetWindowText("-30"); // setting text is not typing
    EXPECT_EQ(-30, host.GetDlgItemInt(1018));

    text.SetWindowText("hello world");
    // An end beyond the text is cut to its length, so 65535 selects all 11 characters. The typing
    // below then replaces them, and the "\r" is dropped because this edit has one line.
    text.SetSel(0, 65535); // the whole text
    EXPECT_EQ("hello world", text.GetSelText());
    EXPECT_TRUE(text.CaretScrolled());
    text.TypeText("x\ry");
    EXPECT_EQ("xy", text.GetWindowText());
    text.SetSel(1, 1);
    text.OnChar(VK_BACK, 1, 0);
    EXPECT_EQ("y", text.GetWindowText());
    // Typing stops at the limit: with "y" in place only "a" and "b" of the six characters fit.
    text.SetLimitText(3);
    text.SetSel(1, 1);
    text.TypeText("abcdef");
    EXPECT_EQ("yab", text.GetWindowText());
    text.SetReadOnly();
    text.TypeText("z");
    EXPECT_EQ("yab", text.GetWindowText());

    multi.TypeText("one");
    multi.OnChar('\r', 1, 0);
    multi.TypeText("two");
    EXPECT_EQ(2, multi.GetLineCount());
    EXPECT_EQ("two", multi.GetLine(1));
    EXPECT_EQ("", multi.GetLine(7));

    int changes = 0;
    for (auto [id, code] : host.notes) changes += code == static_cast<int32_t>(EN_CHANGE);
    EXPECT_GT(changes, 0);
    bool ok = true;
    host.SetDlgItemText(1005, "12abc");
    // Digits followed by letters fail as a whole: the result is 0 rather than 12, and ok, set to
    // true beforehand, must be turned to false.
    EXPECT_EQ(0, host.GetDlgItemInt(1005, &ok));
    EXPECT_FALSE(ok);
}

TEST(Button, AutoCheckRadioGroupsAndDisabledClicks) {
    Host host;
    Button check, r1, r2, r3, push;
    ASSERT_TRUE(check.Create("Zoom", BS_AUTOCHECKBOX, Rect::FromSize(0, 0, 30, 10), &host, 1179));
    // WS_GROUP starts a group that runs on in creation order until the next WS_GROUP, so r1 and r2
    // exclude each other and r3 stands alone.
    ASSERT_TRUE(r1.Create("a", BS_AUTORADIOBUTTON | WS_GROUP, Rect::FromSize(0, 0, 30, 10), &host, 11));
    ASSERT_TRUE(r2.Create("b", BS_AUTORADIOBUTTON, Rect::FromSize(0, 0, 30, 10), &host, 12));
    ASSERT_TRUE(r3.Create("c", BS_AUTORADIOBUTTON | WS_GROUP, Rect::FromSize(0, 0, 30, 10), &host, 13));
    ASSERT_TRUE(push.Create("OK", BS_DEFPUSHBUTTON, Rect::FromSize(0, 0, 30, 10), &host, 1));
    check.Click();
    EXPECT_EQ(BST_CHECKED, check.GetCheck());
    // Clicked first, so that its check mark has to survive the clicks in the other group.
    r3.Click();
    r1.Click();
    r2.Click();
    EXPECT_EQ(BST_UNCHECKED, r1.GetCheck());
    EXPECT_EQ(BST_CHECKED, r2.GetCheck());
    EXPECT_EQ(BST_CHECKED, r3.GetCheck()); // another group
    EXPECT_TRUE(push.IsDefault());
    push.EnableWindow(false);
    const size_t before = host.notes.size();
    push.Click();
    EXPECT_EQ(before, host.notes.size());
    EXPECT_EQ((std::pair<uint32_t, int32_t>{1179, static_cast<int32_t>(BN_CLICKED)}), host.notes.front());
}

TEST(TabCtrl, ChangingCanBeRefusedAndAdjustRectRoundTrips) {
    Host host;
    TabCtrl tabs;
    ASSERT_TRUE(tabs.Create(0, Rect::FromSize(0, 0, 235, 200), &host, 1000));
    for (const char* t : {"Objects", "Terrain", "Display", "Layers"}) tabs.InsertItem(tabs.GetItemCount(), t);
    EXPECT_EQ(0, tabs.GetCurSel());
    // A nonzero answer to TCN_SELCHANGING refuses the change, so the first attempt leaves one note
    // without a TCN_SELCHANGE, while the second leaves both.
    host.answer = 1;
    tabs.SelectByUser(2);
    EXPECT_EQ(0, tabs.GetCurSel());
    host.answer = 0;
    tabs.SelectByUser(2);
    EXPECT_EQ(2, tabs.GetCurSel());
    EXPECT_EQ((std::vector<std::pair<uint32_t, int32_t>>{{1000, TCN_SELCHANGING}, {1000, TCN_SELCHANGING}, {1000, TCN_SELCHANGE}}),
              host.notes);
    Rect r{0, 0, 235, 200};
    // false turns the outer rectangle into the area left below the tabs, true does the reverse;
    // together they must lose nothing.
    tabs.AdjustRect(false, r);
    EXPECT_GT(r.top, 0);
    tabs.AdjustRect(true, r);
    EXPECT_EQ((Rect{0, 0, 235, 200}), r);
}

TEST(SpinAndProgress, RangesCancellationAndWrap) {
    Host host;
    Edit buddy;
    SpinCtrl spin;
    ASSERT_TRUE(buddy.Create(0, Rect::FromSize(0, 0, 40, 12), &host, 5));
    ASSERT_TRUE(spin.Create(UDS_SETBUDDYINT, Rect::FromSize(40, 0, 10, 12), &host, 6));
    spin.SetBuddy(&buddy);
    spin.SetRange32(-2, 2);
    spin.Spin(1);
    EXPECT_EQ(1, spin.GetPos32());
    EXPECT_EQ("1", buddy.GetWindowText());
    // 1 + 5 = 6 is cut to the upper end, 2.
    spin.Spin(5);
    EXPECT_EQ(2, spin.GetPos32()); // clamped without UDS_WRAP
    host.answer = 1;
    spin.Spin(-1);
    EXPECT_EQ(2, spin.GetPos32()); // refused by the parent

    ProgressBar bar;
    ASSERT_TRUE(bar.Create(0, Rect::FromSize(0, 0, 100, 10), &host, 7));
    bar.SetRange32(0, 10);
    bar.SetStep(4);
    bar.StepIt();
    bar.StepIt();
    EXPECT_EQ(8, bar.GetPos());
    // The steps go 4, 8, 12; 12 is 2 past the end of 10, so the bar restarts at 2 and not at 0.
    bar.StepIt(); // past the end: starts over
    EXPECT_EQ(2, bar.GetPos());
    // SetPos returns the old position, 2, and cuts the new one to the range, hence 10 below.
    EXPECT_EQ(2, bar.SetPos(50));
    EXPECT_EQ(10, bar.GetPos());

    ImageBox image;
    ASSERT_TRUE(image.Create(0, Rect::FromSize(0, 0, 64, 64), &host, 8));
    EXPECT_TRUE(image.ResizeBuffer(4, 2, 0xFF112233));
    // A 4 by 2 buffer has 8 pixels, so index 7 is the last one and shows that the colour filled it
    // to the end.
    EXPECT_EQ(0xFF112233u, image.Pixels()[7]);
    // A size that is refused must leave the existing buffer as it was, which the width of 4
    // confirms.
    EXPECT_FALSE(image.ResizeBuffer(100000, 100000));
    EXPECT_EQ(4, image.BufferWidth());
}

TEST(ScriptEdit, HighlightSpansFollowTheRules) {
    ScriptEdit edit;
    HighlightRules rules;
    rules.keywords = {"local", "function", "end"};
    rules.constants = {"nil", "true"};
    rules.commentPrefix = "--";
    edit.SetRules(rules);
    // The "--" inside the quotes must not start a comment, the real comment must stop at the line
    // break, and the open quote at the end must run to the end of the text. "x", "f" and "return"
    // are in no rule and get no span.
    const std::string text = "local x = \"a -- b\" -- note\nfunction f() return nil end 42 'open";
    std::vector<std::pair<std::string, HighlightKind>> got;
    for (const auto& s : edit.Highlight(text)) got.push_back({text.substr(s.start, s.length), s.kind});
    const std::vector<std::pair<std::string, HighlightKind>> expected = {
        {"local", HighlightKind::Keyword},   {"\"a -- b\"", HighlightKind::String}, {"-- note", HighlightKind::Comment},
        {"function", HighlightKind::Keyword}, {"nil", HighlightKind::Constant},      {"end", HighlightKind::Keyword},
        {"42", HighlightKind::Number},        {"'open", HighlightKind::String},
    };
    EXPECT_EQ(expected, got);
}

} // namespace

namespace {

TEST(Window, ScrollBarsNarrowTheClientAndClampTheirPosition) {
    Host host;
    ListBox list;
    ASSERT_TRUE(list.Create(WS_VSCROLL | WS_BORDER, Rect::FromSize(0, 0, 100, 50), &host, 1030));
    // The vertical bar takes its width from the client area. The border takes nothing, and the
    // height stays at 50 as there is no horizontal bar.
    EXPECT_EQ(100 - kScrollBarSize, list.GetClientRect().Width());
    EXPECT_EQ(50, list.GetClientRect().Height());
    ComboBox combo; // its WS_VSCROLL is the dropped list's
    ASSERT_TRUE(combo.Create(CBS_DROPDOWNLIST | WS_VSCROLL, Rect::FromSize(0, 0, 90, 230), &host, 32803));
    EXPECT_EQ(90, combo.GetClientRect().Width());
    list.SetScrollRange(SB_VERT, 10, 0);
    // Returns the previous position, 0, while 25 is cut to the range's end of 10.
    EXPECT_EQ(0, list.SetScrollPos(SB_VERT, 25));
    EXPECT_EQ(10, list.GetScrollPos(SB_VERT));
    EXPECT_EQ(0, list.SetScrollPos(7, 3)); // no such bar
}

} // namespace
