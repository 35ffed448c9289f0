// The property declarations, the grid's layout and its edits per kind, and the rollout container.
#include "Platform/ui/PropertyGrid.h"
#include "Platform/ui/RolloutContainer.h"
#include "Platform/ui/Styles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Zint;
using namespace Zint::gui;

namespace {

struct Host : Window {
    Host() { Create("Host", "", WS_VISIBLE, Rect::FromSize(0, 0, 300, 400), nullptr, 0); }
};

// A populated grid whose records report every change (name and spin state).
struct GridFixture : ::testing::Test {
    Host host;
    CPropertyCtrl ctrl;
    std::vector<std::pair<std::string, int>> changes;

    void SetUp() override
    {
        ctrl.SetChangeCallback([this](CPropertyCtrl& c, DeclProperty& r) { changes.push_back({r.name, c.GetSpinState()}); });
    }
    void Show()
    {
        ASSERT_TRUE(ctrl.Create(Rect::FromSize(0, 0, 250, 300), &host, 10000, WS_VISIBLE | WS_BORDER | WS_VSCROLL));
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

    // A click on the header's name rolls the category up or down.
    Grid().ClickCell(RowOf("Closed/F") - 1, 1);
    EXPECT_FALSE(Grid().Row(RowOf("Closed/F"))->hidden);
    EXPECT_TRUE(changes.empty());
}

TEST_F(GridFixture, EditsPerKind)
{
    std::vector<std::string> browsed;
    ctrl.AddCategory(nullptr);
    ctrl.AddFloat("Radius", 1.0f, 1, 0, 100, 0.5f);
    ctrl.AddInt("Level", 3, 2, 0, 15);
    ctrl.AddList("Interp", 0, "Linear|TCBSpline|Cubic", 3);
    ctrl.AddBool("Show", false, 4);
    ctrl.AddColor("Colour", 0x000000, 5);
    const float v[3] = {0, 0, 9};
    ctrl.AddVector3("Offset", v, 6, -100, 100, 1);
    DeclProperty* pick = ctrl.AddProperty();
    pick->name = "Texture";
    pick->type = PROP_BUTTON;
    pick->text = "old.dds";
    std::optional<std::string> answer = "new.dds";
    pick->browse = [&](CPropertyCtrl&, DeclProperty& r) { browsed.push_back(r.text); return answer; };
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

    // Spin steps: stepped by the record's step and clamped; integers stay whole.
    Grid().EditCell(RowOf("Radius"), 2, "99.5");
    Grid().SpinCell(RowOf("Radius"), 1);
    EXPECT_EQ(ctrl.FindProperty(1)->floatValue[0], 100.0f);
    Grid().SpinCell(RowOf("Radius"), 3);
    EXPECT_EQ(ctrl.FindProperty(1)->floatValue[0], 100.0f);
    Grid().SpinCell(RowOf("Radius"), -2);
    EXPECT_EQ(Text("Radius"), "99");
    Grid().SpinCell(RowOf("Level"), 4);
    EXPECT_EQ(ctrl.FindProperty(2)->intValue, 4);

    // Bool: a click on the value toggles it and reports once.
    changes.clear();
    Grid().ClickCell(RowOf("Show"), 2);
    EXPECT_EQ(ctrl.FindProperty(4)->intValue, 1);
    EXPECT_EQ(Text("Show"), "True");
    EXPECT_EQ(changes.size(), 1u);

    // Browse: the callback's text replaces the value; no text leaves it.
    changes.clear();
    Grid().PressCellButton(RowOf("Texture"));
    EXPECT_EQ(browsed, std::vector<std::string>{"old.dds"});
    EXPECT_EQ(ctrl.Record(0, 6)->text, "new.dds");
    EXPECT_EQ(changes.size(), 1u);
    answer.reset();
    Grid().DblClickCell(RowOf("Texture"), 1);   // a double click on the name presses it too
    EXPECT_EQ(browsed.size(), 2u);
    EXPECT_EQ(ctrl.Record(0, 6)->text, "new.dds");
    EXPECT_EQ(changes.size(), 1u);
}

TEST_F(GridFixture, LiveSpinDragReportsItsPhases)
{
    ctrl.SetFlags(PROPF_SPIN_PRESS_RELEASE);
    ctrl.AddCategory("Curve");
    ctrl.AddFloat("Fps", 1.0f, 37, 0, 120, 0.1f)->live = 1;
    ctrl.SetFlags(0);
    ctrl.AddFloat("Plain", 1.0f, 38, 0, 120, 1.0f);
    Show();

    const int fps = RowOf("Curve/Fps");
    Grid().BeginSpinDrag(fps);
    Grid().DragSpin(fps, 1);   // step below 1: 30 steps per pixel
    Grid().EndSpinDrag(fps);
    EXPECT_NEAR(ctrl.FindProperty(37, 0)->floatValue[0], 4.0f, 1e-4f);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].second, 1);
    EXPECT_EQ(changes[1].second, 3);
    EXPECT_EQ(changes[2].second, 2);
    EXPECT_EQ(ctrl.GetSpinState(), 0);

    // A record that is not live reports a step as an ended edit.
    changes.clear();
    Grid().SpinCell(RowOf("Curve/Plain"), 2);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].second, 0);
    EXPECT_EQ(ctrl.FindProperty(38, 0)->floatValue[0], 3.0f);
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
    RolloutCtrl a, b;
    Window pageA, pageB;
    ASSERT_TRUE(a.Create(container, "First", 10));
    ASSERT_TRUE(b.Create(container, "Second", 11));
    ASSERT_TRUE(pageA.Create("Page", "", WS_CHILD | WS_VISIBLE, Rect::FromSize(0, 0, 10, 10), &a, 100));
    ASSERT_TRUE(pageB.Create("Page", "", WS_CHILD | WS_VISIBLE, Rect::FromSize(0, 0, 10, 10), &b, 101));
    a.SetPage(&pageA, 50);
    b.SetPage(&pageB, 30);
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
