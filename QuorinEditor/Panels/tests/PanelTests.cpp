// Rollout pages and their list, the property page's size, an object's parameters page, and the host
// that lets an AI area add its pages.
#include "Panels/CommandPanelHost.h"
#include "Panels/PropertyRollout.h"

#include "World/AI/AIAreaObject.h"

#include "Platform/ui/Messages.h"
#include "Platform/ui/Styles.h"
#include "Undo/UndoInterface.h"
#include "Undo/UndoTemplates.h"
#include "script/ScriptValue.h"

#include <gtest/gtest.h>

namespace Zint {
namespace {

// Exercises a list of rollout pages in a container: how pages are added, sized and removed, how a
// property page turns grid edits into undoable changes of its object, and how a host puts up and
// takes down the pages of an object. The tests drive the list, grid or host directly and read back
// heights, logs and the undo count. The undo history outlives a test, so it is cleared on both
// sides of one. Objects made in a test body die before the fixture's list does, so each test
// empties the list before it ends.
struct Panel : ::testing::Test {
    gui::Window frame;
    gui::RolloutContainer container;
    RolloutList list;
    void SetUp() override
    {
        ASSERT_TRUE(frame.Create("Frame", "", WS_VISIBLE, gui::Rect::FromSize(0, 0, 220, 600), nullptr, 0));
        ASSERT_TRUE(container.Create(gui::Rect::FromSize(0, 0, 200, 600), &frame, 1));
        ClearUndoHistory();
    }
    void TearDown() override { ClearUndoHistory(); }
};

// Logs its creation, removal and destruction into a vector the test owns, which has to outlive the
// page because the destructor writes to it too.
struct CountingPage : RolloutPanel {
    std::vector<std::string>* log;
    std::string name;
    int ownHeight;
    CountingPage(std::vector<std::string>* l, std::string n, int own = -1) : RolloutPanel(0, 60), log(l), name(std::move(n)), ownHeight(own) {}
    // Returning false leaves the default height of 60 in force. Returning true makes the rectangle
    // count, and only its height is filled in: own = 33 gives a page 33 high.
    bool GetRolloutRect(gui::Rect& r) override
    {
        if (ownHeight < 0)
            return false;
        r = {0, 0, 0, ownHeight};
        return true;
    }
    void OnRolloutCreated() override { log->push_back("created " + name); }
    void OnRolloutRemoved() override { log->push_back("removed " + name); }
    ~CountingPage() override { log->push_back("destroyed " + name); }
};

TEST_F(Panel, RolloutListAddsAndRemovesAll)
{
    std::vector<std::string> log;
    // Add takes ownership even when it fails: the page is destroyed at once, and neither "created"
    // nor "removed" is logged for it.
    EXPECT_EQ(list.Add(std::make_unique<CountingPage>(&log, "orphan"), "Orphan"), nullptr);   // no container
    EXPECT_EQ(log, std::vector<std::string>{"destroyed orphan"});
    log.clear();

    list.SetContainer(&container);
    RolloutPanel* a = list.Add(std::make_unique<CountingPage>(&log, "a"), "A");
    RolloutPanel* b = list.Add(std::make_unique<CountingPage>(&log, "b", 33), "B");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(container.GetRolloutCount(), 2);
    EXPECT_EQ(a->GetRolloutCtrl().GetWindowText(), "A");
    EXPECT_EQ(a->GetWindowRectInParent().Height(), 60);   // its default size
    EXPECT_EQ(b->GetWindowRectInParent().Height(), 33);   // the size it asked for
    // Pages stack without a gap, the second frame starting where the first one ends.
    EXPECT_EQ(b->GetRolloutCtrl().GetWindowRectInParent().top, a->GetRolloutCtrl().GetFrameHeight());

    // Enter and Escape inside a page close nothing.
    a->SendMessage(WM_COMMAND, 1);
    a->SendMessage(WM_COMMAND, 2);
    EXPECT_TRUE(a->IsWindow());

    list.SetContainer(nullptr);
    list.RemoveAll();   // without a container the pages stay
    EXPECT_EQ(list.Count(), 2);
    list.SetContainer(&container);
    list.RemoveAll();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(container.GetRolloutCount(), 0);
    // Pages go one at a time in the order they were added, and each is destroyed before the next
    // is told of its removal.
    EXPECT_EQ(log, (std::vector<std::string>{"created a", "created b", "removed a", "destroyed a", "removed b", "destroyed b"}));
    list.RemoveAll();   // empty: nothing
    EXPECT_EQ(log.size(), 6u);
}

// An object whose rows are one collapsed category of many records and one float.
struct GridObject : ObjectClass {
    float value = 1.0f;
    int tidied = 0;
    std::vector<std::pair<int, float>> changes;
    uint32_t GetClassID() const override { return 0x7F; }
    std::unique_ptr<ObjectClass> Clone() const override { return nullptr; }
    void FillPropertyGrid(CDeclPropertyList* grid) override
    {
        grid->AddCategory(nullptr);
        grid->SetFlags(PROPF_SPIN_PRESS_RELEASE);
        grid->AddFloat("Value", value, 7, 0, 10, 0.1f)->live = 1;
        // Flags hold for the rows added after the call, so they go back to 0 here and only Value
        // carries the press and release flag.
        grid->SetFlags(0);
        // Added closed: its twelve rows exist but take no height on the page.
        grid->AddCategory("Many", false);
        for (int i = 0; i < 12; ++i)
            grid->AddBool("Flag" + std::to_string(i), false, 100 + i);
    }
    // The new number is not written to the field directly. The undo record applies it while being
    // pushed, which lets UndoLast restore the old one. The record works through the address of the
    // field, so it must not be undone once the object is gone.
    void OnPropertyChanged(int row, const LuaValue& v) override
    {
        changes.push_back({row, v.f});
        DoAndPushUndo(new PointerVal_Undo<float>(&value, v.f));
    }
    void Tidy() override { ++tidied; }
};

struct EmptyPage : PropertyRollout {
    void FillProperties(CPropertyCtrl&) override {}
};

TEST_F(Panel, PropertyPagesSizeToTheirRows)
{
    list.SetContainer(&container);
    RolloutPanel* empty = list.Add(std::make_unique<EmptyPage>(), "Empty");
    ASSERT_NE(empty, nullptr);
    // A page without rows is still 20 pixels high, although the sum used for a filled page below,
    // 4 plus 10, would give only 14.
    EXPECT_EQ(empty->GetWindowRectInParent().Height(), 20);

    GridObject object;
    auto* page = static_cast<ObjectParamsRollout*>(list.Add(std::make_unique<ObjectParamsRollout>(&object), "Grid Params"));
    ASSERT_NE(page, nullptr);
    const int row = gui::PropertyGrid::kDefaultRowHeight;
    EXPECT_EQ(page->GetContentHeight(), 4 + 2 * row);   // the float and the collapsed header
    EXPECT_EQ(page->GetWindowRectInParent().Height(), 4 + 2 * row + 10);
    gui::PropertyGrid& grid = page->GetPropertyCtrl().GetGridCtrl();
    EXPECT_TRUE(grid.IsWindow());
    EXPECT_EQ(grid.GetDlgCtrlID(), PropertyRollout::kGridId);
    // The row with id 7 carries a pointer to the object it was filled from.
    EXPECT_EQ(page->GetPropertyCtrl().FindProperty(7)->userData, &object);
    list.RemoveAll();
    EXPECT_EQ(object.tidied, 1);

    // A page whose object was destroyed first is removed without calling it.
    {
        GridObject gone;
        ASSERT_NE(list.Add(std::make_unique<ObjectParamsRollout>(&gone), "Gone Params"), nullptr);
    }
    list.RemoveAll();
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(Panel, ObjectPageForwardsEditsAndGroupsADrag)
{
    list.SetContainer(&container);
    GridObject object;
    auto* page = static_cast<ObjectParamsRollout*>(list.Add(std::make_unique<ObjectParamsRollout>(&object), "Grid Params"));
    ASSERT_NE(page, nullptr);
    gui::PropertyGrid& grid = page->GetPropertyCtrl().GetGridCtrl();
    const int row = grid.FindRow("Value");

    grid.EditCell(row, 2, "4");
    grid.EditCell(row, 2, "4");   // the same text: no edit
    // Both edits come before this check, so one entry shows that the repeated text never reached
    // the object.
    ASSERT_EQ(object.changes.size(), 1u);
    EXPECT_EQ(object.changes[0], std::make_pair(7, 4.0f));
    EXPECT_EQ(GetUndoCount(), 1);

    // A drag's press, moves and release make one undo step; an arrow step is a step of its own.
    ClearUndoHistory();
    // Starting from 4, the three moves ask for 7, 10 and 13, and the last is held at 10. What they
    // push lands in the open group, so it counts as one step.
    grid.BeginSpinDrag(row);
    for (int i = 0; i < 3; ++i)
        grid.DragSpin(row, 1);   // 3.0 a pixel
    EXPECT_TRUE(IsUndoGroupOpen());
    grid.EndSpinDrag(row);
    EXPECT_FALSE(IsUndoGroupOpen());
    EXPECT_EQ(object.value, 10.0f);   // clamped at the maximum
    EXPECT_EQ(GetUndoCount(), 1);
    grid.SpinCell(row, -1);
    EXPECT_FALSE(IsUndoGroupOpen());
    EXPECT_EQ(GetUndoCount(), 2);
    // The first undo takes back the arrow step and returns to 10, the second takes back the whole
    // drag and returns to 4. The typed edit from 1 to 4 was dropped from the history earlier, so 4
    // is as far back as it goes.
    UndoLast();
    UndoLast();
    EXPECT_EQ(object.value, 4.0f);

    list.RemoveAll();
    EXPECT_EQ(object.tidied, 1);
}

TEST_F(Panel, HostShowsAnAreasPagesAndForgetsThem)
{
    list.SetContainer(&container);
    CommandPanelHost host(list);
    std::vector<std::string> made;
    // The maker is found by this name and runs when the area's pages are shown; the vector records
    // how often that happens.
    host.RegisterPage("WPAreaGeneratorRollout", [&](ObjectClass*) {
        made.push_back("WayPoints");
        return std::make_unique<RolloutPanel>(0, 40);
    });
    AIAreaObject area;
    host.ShowObjectPages(&area, false);
    ASSERT_EQ(list.Count(), 2);   // the pages without a maker are skipped
    EXPECT_EQ(list.Get(0)->GetRolloutCtrl().GetWindowText(), "AIArea Params");
    EXPECT_EQ(list.Get(1)->GetRolloutCtrl().GetWindowText(), "WayPoints modify");
    EXPECT_EQ(made.size(), 1u);

    auto* page = dynamic_cast<ObjectParamsRollout*>(list.Get(0));
    ASSERT_NE(page, nullptr);
    // The area points at the property control inside its page, so that pointer has to be cleared
    // when the page goes, as the last check confirms.
    EXPECT_EQ(area.GetPropertyList(), &page->GetPropertyCtrl());
    gui::PropertyGrid& grid = page->GetPropertyCtrl().GetGridCtrl();
    // Text of the form name=value is taken as an edit of that row. It goes through the undo
    // history like a typed one, so UndoLast clears the flag again.
    grid.SetWindowText("Path=1");   // the console's set form
    EXPECT_TRUE(area.GetAreaFlags() & AIAREA_PATH);
    UndoLast();
    EXPECT_FALSE(area.GetAreaFlags() & AIAREA_PATH);

    // A null object takes the present pages down and puts none up. This happens while the area is
    // still alive.
    host.ShowObjectPages(nullptr, false);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(area.GetPropertyList(), nullptr);
}

} // namespace
} // namespace Zint
