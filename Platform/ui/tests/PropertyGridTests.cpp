// The property declarations, the grid's layout and its edits per kind, and the rollout container.
#include "Platform/ui/PropertyGrid.h"
#include "Platform/ui/RolloutContainer.h"
#include "Platform/ui/Keys.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Styles.h"
#include "Platform/ui/testing/TwoRollouts.h"
#include "Platform/ui/testing/UiTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Zint;
using namespace Zint::gui;

namespace {

struct Host : Window {
    Host() { Create("Host", "", WS_VISIBLE, Rect::FromSize(0, 0, 300, 400), nullptr, 0); }
};

// A populated grid whose records report every change (name, spin state and the record's value).
struct GridFixture : uitest::UiTest {
    Host host;
    CPropertyCtrl ctrl;
    struct Change {
        std::string name;
        int state;
        std::string value;   // the record's value as the callback saw it
    };
    std::vector<Change> changes;

    void SetUp() override
    {
        UiTest::SetUp();
        ctrl.SetChangeCallback([this](CPropertyCtrl& c, DeclProperty& r) {
            std::string v;
            switch (r.type) {
            case PROP_STRING: case PROP_BUTTON: v = r.text; break;
            case PROP_FLOAT: v = PropertyGrid::FormatNumber(r.floatValue[0]); break;
            case PROP_COLOR: v = CPropertyCtrl::ColorText(r.Color()); break;
            case PROP_VECTOR3: case PROP_VECTOR4: v = CPropertyCtrl::VectorText(r); break;
            default: v = std::to_string(r.intValue); break;
            }
            changes.push_back({r.name, c.GetSpinState(), v});
        });
    }
    void TearDown() override
    {
        host.DestroyWindow();
        UiTest::TearDown();
    }
    void Show()
    {
        ASSERT_TRUE(ctrl.Create(Rect::FromSize(0, 0, 250, 300), &host, 10000, WS_VISIBLE | WS_BORDER | WS_VSCROLL));
        ctrl.SetColumnWidth(0, 18);
        ctrl.SetColumnWidth(1, 85);
        ctrl.SetColumnWidth(2, 84);
        ASSERT_TRUE(ctrl.Populate());
    }
    PropertyGrid& Grid() { return ctrl.GetGridCtrl(); }
    int RowOf(const char* name) { return Grid().FindRow(name); }
    std::string Text(const char* name) { return Grid().Cell(RowOf(name), 2)->text; }
};

TEST(PropertyList, DeclarationsRangesAndLookups)
{
    CDeclPropertyList list;
    EXPECT_EQ(list.AddBool("NoCategory", true, 1), nullptr);

    list.AddCategory(nullptr);
    const DeclProperty* swapped = list.AddInt("Swapped", 0, 1, 10, 5);
    EXPECT_EQ(swapped->minimum, 5.0f);
    EXPECT_EQ(swapped->maximum, 10.0f);
    const DeclProperty* same = list.AddInt("Same", 7, 2, 7, 7);
    EXPECT_EQ(same->minimum, 7.0f);
    EXPECT_EQ(same->maximum, 8.0f);
    EXPECT_EQ(same->flags & PROPF_ELLIPSIS, PROPF_ELLIPSIS);
    EXPECT_EQ(list.AddFloat("Unclamped", 50.0f, 3, 0, 1, 0.1f)->floatValue[0], 50.0f);

    list.AddCategory("Named");
    list.AddString("Inner", "x", 9);
    list.AddCategory(nullptr);   // the default category again, not a new one
    list.AddString("Outer", "y", 10);
    EXPECT_EQ(list.GetCategoryCount(), 2);

    EXPECT_EQ(list.FindProperty(10)->name, "Outer");
    EXPECT_EQ(list.FindProperty(9), nullptr);           // named categories are not searched
    EXPECT_EQ(list.FindProperty(9, 1)->name, "Inner");
    EXPECT_EQ(list.FindProperty(9, 5), nullptr);
    EXPECT_EQ(list.FindByName("nAMED/iNNER")->id, 9);
    EXPECT_EQ(list.FindByName("outer")->id, 10);
    EXPECT_EQ(list.FindByName("Inner"), nullptr);

    std::vector<DeclProperty> all;
    list.CollectProperties(all);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[3].name, "Outer");   // category by category
    list.Clear();
    EXPECT_EQ(list.GetCategoryCount(), 0);
    EXPECT_EQ(list.AddBool("AfterClear", true, 1), nullptr);
}

TEST_F(GridFixture, LayoutAndContentHeights)
{
    ctrl.AddCategory("Three");
    ctrl.AddBool("A", true, 1);
    ctrl.AddFloat("B", 2.5f, 2, 0, 10, 0.1f);
    ctrl.AddList("C", 5, "x|y", 3);   // index outside the choices: empty text
    ctrl.AddCategory(nullptr);
    ctrl.AddString("D", "text", 4);
    ctrl.AddInt("E", 99, 5, 0, 10);   // clamped when filled
    ctrl.AddCategory("Closed", false);
    ctrl.AddBool("F", false, 6);
    Show();

    const int h = Grid().DefaultRowHeight();
    EXPECT_EQ(ctrl.GetContentHeight(), 4 + h * 7);      // two headers, five shown records
    EXPECT_EQ(ctrl.GetFullContentHeight(), 4 + h * 8);
    EXPECT_EQ(Grid().GetRowCount(), 8);
    EXPECT_EQ(Grid().Cell(0, 1)->text, "Three");
    EXPECT_EQ(Grid().Cell(0, 1)->data, kCellHeader);
    EXPECT_EQ(Text("Three/A"), "True");
    EXPECT_EQ(Text("Three/B"), "2.5");
    EXPECT_EQ(Text("Three/C"), "");
    EXPECT_EQ(Text("E"), "10");
    EXPECT_EQ(ctrl.FindProperty(5)->intValue, 10);
    EXPECT_TRUE(Grid().Row(RowOf("Closed/F"))->hidden);
    EXPECT_EQ(Grid().VisibleRowCount(), 7);

    // A click on the header's tree box rolls the category up or down; a double click anywhere on
    // the header row counts as one on its name.
    const int closed = RowOf("Closed/F") - 1;
    Grid().ClickCell(closed, 1);
    EXPECT_FALSE(Grid().Row(closed + 1)->hidden);
    const Point onName{40, 5};
    Grid().ClickCell(closed, 1, &onName);   // on the name, past the box: a click alone does not
    EXPECT_FALSE(Grid().Row(closed + 1)->hidden);
    for (int column : {0, 1, 2}) {
        Grid().DblClickCell(closed, column);
        EXPECT_TRUE(Grid().Row(closed + 1)->hidden) << column;
        Grid().DblClickCell(closed, column);
        EXPECT_FALSE(Grid().Row(closed + 1)->hidden) << column;
    }
    EXPECT_TRUE(changes.empty());

    // The layout: rows of 18 pixels below each other, the last column to the right edge.
    EXPECT_EQ(Grid().GetCellRect(0, 2), Rect::FromSize(103, 0, Grid().GetClientRect().Width() - 103, 18));
    int row = -1, column = -1;
    ASSERT_TRUE(Grid().HitTest({110, 18 * 2 + 3}, row, column));
    EXPECT_EQ(row, 2);
    EXPECT_EQ(column, 2);
    EXPECT_TRUE(Grid().GetCellRect(RowOf("Closed/F") + 1, 2).IsEmpty());
}

TEST_F(GridFixture, AcceptedEditsPerKind)
{
    ctrl.AddCategory(nullptr);
    ctrl.AddFloat("Radius", 1.0f, 1, 0, 100, 0.5f);
    ctrl.AddInt("Level", 3, 2, 0, 15);
    ctrl.AddList("Interp", 0, "Linear|TCBSpline|Cubic", 3);
    ctrl.AddColor("Colour", 0x000000, 5);
    const float v[3] = {0, 0, 9};
    ctrl.AddVector3("Offset", v, 6, -100, 100, 1);
    Show();

    struct Case {
        const char* row;
        const char* typed;
        const char* shown;    // the cell afterwards
        bool reported;
    } cases[] = {
        {"Radius", "150", "100", true},     // above max: the bound is written back and reported
        {"Radius", "100", "100", false},    // the same value: no callback
        {"Radius", "abc", "0", true},       // not a number reads as 0
        {"Level", "-3", "0", true},
        {"Interp", "Cubic", "Cubic", true},
        {"Colour", "300,-4,20", "255,0,20", true},
        {"Colour", "12", "0,0,0", true},
        {"Offset", "1,2", "1,2,9", true},   // components without a number keep their value
    };
    for (const Case& c : cases) {
        changes.clear();
        Grid().EditCell(RowOf(c.row), 2, c.typed);
        EXPECT_EQ(Text(c.row), c.shown) << c.row << " " << c.typed;
        EXPECT_EQ(changes.size(), c.reported ? 1u : 0u) << c.row << " " << c.typed;
    }
    EXPECT_EQ(ctrl.FindProperty(1)->floatValue[0], 0.0f);
    EXPECT_EQ(ctrl.FindProperty(3)->intValue, 2);
    EXPECT_EQ(ctrl.FindProperty(5)->Color(), 0u);
    EXPECT_EQ(Grid().Cell(RowOf("Offset") + 2, 2)->text, "2");   // the Y component row follows
    changes.clear();
    Grid().EditCell(RowOf("Offset") + 3, 2, "250");   // a component: clamped, the row follows
    EXPECT_EQ(Grid().Cell(RowOf("Offset") + 3, 2)->text, "100");
    EXPECT_EQ(Text("Offset"), "1,2,100");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].value, "1,2,100");
}

// Each record type: which editor a click on its value opens, and what typing and ending it does.
TEST_F(GridFixture, EachRecordTypeEditsInItsOwnEditor)
{
    ctrl.AddCategory(nullptr);
    ctrl.AddString("Name", "old", 1);
    ctrl.AddInt("Level", 3, 2, 0, 15);
    ctrl.AddFloat("Radius", 1.0f, 3, 0, 100, 0.5f);
    ctrl.AddList("Interp", 0, "Linear|TCBSpline|Cubic", 4);
    const float v[3] = {0, 0, 9};
    ctrl.AddVector3("Offset", v, 5, -100, 100, 1);
    DeclProperty* pick = ctrl.AddProperty();
    pick->name = "Texture";
    pick->type = PROP_BUTTON;
    pick->id = 6;
    pick->text = "old.dds#$Browse";
    pick->browse = [](CPropertyCtrl&, DeclProperty&) { return std::optional<std::string>("new.dds"); };
    ctrl.AddBool("Show", false, 7);
    ctrl.AddColor("Colour", 0x0000FF, 8);
    Show();
    EXPECT_EQ(Text("Texture"), "old.dds");
    EXPECT_EQ(Grid().Cell(RowOf("Texture"), 2)->caption, "Browse");

    enum class End { Enter, Escape, Focus, Tab };
    struct Case {
        const char* row;
        const char* editor;   // the kind of window that opens
        const char* typed;    // typed into it (the list: the choice made)
        End end;
        const char* value;    // what the change callback saw; null: no change
    } cases[] = {
        {"Name", "edit", "X", End::Enter, "oldX"},   // a click puts the caret at the end
        {"Name", "edit", "X", End::Escape, nullptr},
        {"Name", "edit", "Y", End::Focus, "oldXY"},
        {"Name", "edit", "Z", End::Tab, "oldXYZ"},
        {"Level", "spin", "12", End::Enter, "12"},
        {"Level", "spin", "99", End::Focus, "15"},   // clamped to the range
        {"Level", "spin", "q", End::Enter, nullptr}, // letters are not taken
        {"Radius", "spin", "2.5", End::Enter, "2.5"},
        {"Interp", "list", "Cubic", End::Focus, "2"},
        {"Offset", "edit", "1,2,3", End::Enter, "1,2,3"},   // the whole text selected first
        {"Texture", "button", "", End::Enter, "new.dds"},   // its push button, then Enter
    };
    for (const Case& c : cases) {
        changes.clear();
        const int row = RowOf(c.row);
        Grid().ClickCell(row, 2);
        Window* editor = Grid().GetEditor();
        ASSERT_NE(editor, nullptr) << c.row;
        EXPECT_EQ(Grid().EditRow(), row);
        EXPECT_EQ(Window::GetFocus() == editor || dynamic_cast<CInPlaceList*>(editor) != nullptr, true);
        const std::string kind = dynamic_cast<CInPlaceSpin*>(editor)     ? "spin"
                                 : dynamic_cast<CInPlaceButton*>(editor) ? "button"
                                 : dynamic_cast<CInPlaceList*>(editor)   ? "list"
                                 : dynamic_cast<CInPlaceEdit*>(editor)   ? "edit"
                                                                         : "?";
        EXPECT_EQ(kind, c.editor) << c.row;
        EXPECT_EQ(editor->GetWindowRectInParent().top, Grid().GetCellRect(row, 2).top);
        if (auto* list = dynamic_cast<CInPlaceList*>(editor)) {
            list->SelectByUser(list->FindStringExact(-1, c.typed));
            RunUntilIdle();
        } else if (auto* button = dynamic_cast<CInPlaceButton*>(editor)) {
            button->GetButton().Click();
        } else {
            if (kind == "spin")
                static_cast<Edit*>(editor)->SetSel(0, -1);
            TypeText(*editor, c.typed);
        }
        if (Window* open = Grid().GetEditor()) {
            switch (c.end) {
            case End::Enter: PressKey(*open, "Enter"); break;
            case End::Escape: PressKey(*open, "Escape"); break;
            case End::Tab: PressKey(*open, "Tab"); break;
            case End::Focus: Grid().SetFocus(); break;
            }
        }
        RunUntilIdle();
        EXPECT_EQ(Grid().GetEditor(), nullptr) << c.row;
        if (c.value) {
            ASSERT_EQ(changes.size(), 1u) << c.row << " " << c.typed;
            EXPECT_EQ(changes[0].value, c.value) << c.row << " " << c.typed;
            EXPECT_EQ(changes[0].state, 0);
        } else {
            EXPECT_TRUE(changes.empty()) << c.row << " " << c.typed;
        }
    }
    EXPECT_FALSE(Grid().Row(RowOf("Offset") + 1)->hidden) << "the vector's value click shows its components";

    // A check box toggles on a click and opens no editor; a colour cell opens none either.
    changes.clear();
    Grid().ClickCell(RowOf("Show"), 2);
    Grid().ClickCell(RowOf("Colour"), 2);
    EXPECT_EQ(Grid().GetEditor(), nullptr);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].value, "1");
    EXPECT_EQ(Text("Show"), "True");

    // Typing into the focused row starts its edit with that character.
    changes.clear();
    Grid().ClickCell(RowOf("Name"), 1);
    Grid().SetFocus();
    TypeText(Grid(), "new");
    ASSERT_NE(Grid().GetEditor(), nullptr);
    EXPECT_EQ(Grid().GetEditor()->GetWindowText(), "new");
    PressKey(*Grid().GetEditor(), "Enter");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].value, "new");
}

TEST_F(GridFixture, SpinStateThroughAWholeDragAndForArrowSteps)
{
    ctrl.SetFlags(PROPF_SPIN_PRESS_RELEASE);
    ctrl.AddCategory("Curve");
    ctrl.AddFloat("Fps", 1.0f, 37, 0, 120, 0.1f)->live = 1;
    ctrl.SetFlags(0);
    ctrl.AddFloat("Live", 1.0f, 38, 0, 120, 1.0f)->live = 1;
    ctrl.AddFloat("Plain", 1.0f, 39, 0, 120, 1.0f);
    Show();

    // Press (with its step on the upper arrow), two moves of a pixel, release: one drag.
    const int fps = RowOf("Curve/Fps");
    Grid().BeginSpinDrag(fps);
    EXPECT_TRUE(Grid().IsReportedDrag());
    Grid().DragSpin(fps, 1);   // step below 1: thirty steps a pixel
    Grid().DragSpin(fps, 1);
    Grid().EndSpinDrag(fps);
    EXPECT_FALSE(Grid().IsReportedDrag());
    EXPECT_NEAR(ctrl.FindProperty(37, 0)->floatValue[0], 1.0f + 0.1f + 6.0f, 1e-4f);
    std::vector<int> states;
    for (const Change& c : changes)
        states.push_back(c.state);
    EXPECT_EQ(states, (std::vector<int>{1, 3, 3, 3, 2}));
    EXPECT_EQ(ctrl.GetSpinState(), 0);
    // The drag's end leaves the editor open; ending it reports nothing more.
    changes.clear();
    Grid().EndEdit();
    EXPECT_TRUE(changes.empty());

    // Arrow steps of a live record without press and release: each reported as an ended edit.
    Grid().SpinCell(RowOf("Curve/Live"), 2);
    Grid().SpinCell(RowOf("Curve/Live"), -1);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].state, 0);
    EXPECT_EQ(changes[0].value, "3");
    EXPECT_EQ(changes[1].value, "2");
    Grid().EndEdit();

    // A record that is not live hears the steps only when its edit ends.
    changes.clear();
    Grid().SpinCell(RowOf("Curve/Plain"), 2);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(Grid().GetEditor()->GetWindowText(), "3");
    Grid().EndEdit();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].state, 0);
    EXPECT_EQ(changes[0].value, "3");
}

TEST_F(GridFixture, ColourCellsAskTheColourDialog)
{
    ctrl.AddCategory(nullptr);
    ctrl.AddColor("Diffuse", 0x000080, 7);   // 128,0,0
    Show();
    const int row = RowOf("Diffuse");
    EXPECT_EQ(Text("Diffuse"), "128,0,0");

    Answers().AnswerColor(0x00FF00);
    Grid().ClickCellButton(row);   // the swatch
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].value, "0,255,0");
    EXPECT_EQ(Text("Diffuse"), "0,255,0");
    EXPECT_EQ(Grid().Cell(row, 2)->color, 0x00FF00u);

    changes.clear();
    Answers().AnswerColor(0, true);   // cancelled
    Answers().AnswerColor(0x00FF00);  // the same colour
    Grid().ClickCellButton(row);
    Grid().ClickCellButton(row);
    EXPECT_TRUE(changes.empty());

    Answers().AnswerText(ScriptedPrompter::Kind::Color, "1,2,3");
    Grid().DblClickCell(row, 1);   // a double click on the name opens it too
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].value, "1,2,3");
    EXPECT_EQ(ctrl.FindProperty(7)->Color(), 0x030201u);
    EXPECT_TRUE(Answers().Unanswered().empty());
}

TEST_F(GridFixture, BrowseButtonsCallTheirRecords)
{
    std::vector<std::string> browsed;
    std::optional<std::string> answer = "new.dds";
    ctrl.AddCategory(nullptr);
    DeclProperty* pick = ctrl.AddProperty();
    pick->name = "Texture";
    pick->type = PROP_BUTTON;
    pick->text = "old.dds";
    pick->browse = [&](CPropertyCtrl&, DeclProperty& r) { browsed.push_back(r.text); return answer; };
    DeclProperty* none = ctrl.AddProperty();
    none->name = "NoBrowse";
    none->type = PROP_BUTTON;
    none->text = "kept";
    Show();

    Grid().ClickCellButton(RowOf("Texture"));   // the cell's drawn button
    EXPECT_EQ(browsed, std::vector<std::string>{"old.dds"});
    EXPECT_EQ(ctrl.Record(0, 0)->text, "new.dds");
    ASSERT_EQ(changes.size(), 1u);
    answer.reset();
    Grid().DblClickCell(RowOf("Texture"), 1);   // a double click on the name presses it too
    EXPECT_EQ(browsed.size(), 2u);
    EXPECT_EQ(ctrl.Record(0, 0)->text, "new.dds");
    Grid().PressCellButton(RowOf("NoBrowse"));   // no callback: nothing
    EXPECT_EQ(Text("NoBrowse"), "kept");
    EXPECT_EQ(changes.size(), 1u);
}

TEST_F(GridFixture, CellAndGridListenersHearTheMouse)
{
    struct Log : IGridCellListener {
        std::vector<std::string> events;
        bool OnMouseEnter(const GridCellRef& c) override { events.push_back("enter " + std::to_string(c.row)); return true; }
        bool OnMouseLeave(const GridCellRef& c) override { events.push_back("leave " + std::to_string(c.row)); return true; }
        bool OnClickDown(const GridCellRef&, Point* p) override { events.push_back("down " + std::to_string(p->x)); return true; }
        bool OnClick(const GridCellRef&, Point* p) override { events.push_back("click " + std::to_string(p->x)); return true; }
        bool OnRClick(const GridCellRef&, Point*) override { events.push_back("rclick"); return true; }
        bool OnDblClick(const GridCellRef&, Point*) override { events.push_back("dbl"); return true; }
        bool OnEndEdit(const GridCellRef&) override { events.push_back("end"); return true; }
    } log;
    ctrl.AddCategory(nullptr);
    ctrl.AddBool("A", false, 1);
    ctrl.AddInt("B", 1, 2, 0, 9);
    Show();
    Grid().SetCellListener(0, 1, &log);
    Grid().SetCellListener(1, 2, &log);
    const Rect a = Grid().GetCellRect(0, 1);
    Grid().OnMouseMove(0, {a.left + 5, a.top + 5});
    Grid().OnLButtonDown(MK_LBUTTON, {a.left + 5, a.top + 5});
    Grid().OnLButtonUp(0, {a.left + 6, a.top + 5});
    Grid().OnRButtonUp(0, {a.left + 6, a.top + 5});
    Grid().OnLButtonDblClk(MK_LBUTTON, {a.left + 6, a.top + 5});
    Grid().OnMouseMove(0, {a.left + 5, a.top + 40});
    // Pressed on one cell, released on another: no click.
    Grid().OnLButtonDown(MK_LBUTTON, {a.left + 5, a.top + 5});
    Grid().OnLButtonUp(0, {a.left + 5, a.top + 22});
    EXPECT_EQ(log.events, (std::vector<std::string>{"enter 0", "down 5", "click 6", "rclick", "dbl", "leave 0", "down 5"}));
    EXPECT_EQ(Grid().GetEditor(), nullptr);

    // The value cell's click opens its spin editor; its end reaches the cell's listener.
    log.events.clear();
    const Rect b = Grid().GetCellRect(1, 2);
    Grid().OnLButtonDown(MK_LBUTTON, {b.left + 40, b.top + 5});
    Grid().OnLButtonUp(0, {b.left + 40, b.top + 5});
    ASSERT_NE(dynamic_cast<CInPlaceSpin*>(Grid().GetEditor()), nullptr);
    Grid().EndEdit();
    EXPECT_EQ(log.events, (std::vector<std::string>{"down 40", "click 40", "end"}));
    // A bool toggles on a click on its name (above) and on its drawn box.
    EXPECT_EQ(ctrl.FindProperty(1)->intValue, 1);
    const Rect box = Grid().GetCellButtonRect(0);
    Grid().OnLButtonDown(MK_LBUTTON, {box.left + 2, box.top + 2});
    Grid().OnLButtonUp(0, {box.left + 2, box.top + 2});
    EXPECT_EQ(ctrl.FindProperty(1)->intValue, 0);
}

TEST_F(GridFixture, ConsoleLineEditsARowByName)
{
    ctrl.AddCategory(nullptr);
    ctrl.AddBool("Path", false, 1);
    ctrl.AddCategory("WP Gen");
    ctrl.AddFloat("WpRadius", 1.0f, 4, 0, 100, 0.001f);
    DeclProperty* b = ctrl.AddProperty();
    b->name = "Grass Vision";
    b->type = PROP_BUTTON;
    b->browse = [](CPropertyCtrl&, DeclProperty&) { return std::optional<std::string>("grass.dds"); };
    Show();

    Grid().SetWindowText("wp gen/wpradius=12");
    Grid().SetWindowText("Path=1");
    Grid().SetWindowText("WP Gen/Grass Vision...");
    Grid().SetWindowText("NoSuchRow=3");
    EXPECT_EQ(ctrl.FindProperty(4, 1)->floatValue[0], 12.0f);
    EXPECT_EQ(ctrl.FindProperty(1)->intValue, 1);
    EXPECT_EQ(ctrl.Record(1, 1)->text, "grass.dds");
    EXPECT_EQ(changes.size(), 3u);
}

TEST(RolloutContainer, StacksRollsUpAndClosesGaps)
{
    Host host;
    RolloutContainer container;
    ASSERT_TRUE(container.Create(Rect::FromSize(0, 0, 200, 300), &host, 1));
    uitest::TwoRollouts two;
    ASSERT_TRUE(two.Make(container, 50, 30));
    RolloutCtrl& a = two.a;
    RolloutCtrl& b = two.b;
    Window& pageA = two.pageA;
    EXPECT_EQ(container.AddRollout(a), 0);
    EXPECT_EQ(container.AddRollout(b), 1);
    EXPECT_EQ(container.AddRollout(b), -1);

    const int frame = RolloutCtrl::kHeaderHeight + 2 * RolloutCtrl::kEdge;
    EXPECT_EQ(container.GetTotalHeight(), 2 * frame + 80);
    EXPECT_EQ(b.GetWindowRectInParent().top, frame + 50);

    a.ClickHeader();   // rolled up: the header alone
    EXPECT_FALSE(a.IsExpanded());
    EXPECT_FALSE(pageA.IsWindowVisible());
    EXPECT_EQ(b.GetWindowRectInParent().top, frame);

    EXPECT_TRUE(container.RemoveRollout(a));
    EXPECT_EQ(container.GetRolloutCount(), 1);
    EXPECT_EQ(b.GetWindowRectInParent().top, 0);
    EXPECT_EQ(container.GetTotalHeight(), frame + 30);
}

} // namespace
