// The freeze and hide tools: their five record kinds with undo and redo, the selection they take
// objects out of, listeners, the pools and unfreezing many objects at once.
#include "Editing/FreezeHideTools.h"
#include "Editing/tests/EditingFixture.h"

#include <gtest/gtest.h>

namespace Zint::Test {
namespace {

// Passed to the World built in SetUp, so that GetFreezeTool and GetHideTool reach the real tools
// there. The other parts stay those of EditingParts.
class ToolParts : public EditingParts {
public:
    std::unique_ptr<IWorldTool> CreateHideTool() override { return std::make_unique<HideTool>(); }
    std::unique_ptr<IWorldTool> CreateFreezeTool() override { return std::make_unique<FreezeTool>(); }
};

class FreezeHideTest : public EditingTest {
protected:
    void SetUp() override
    {
        EditingTest::SetUp();
        // The base class has already made a World. The assignment below builds its right side
        // before it drops the old pointer, so without this reset two Worlds would exist for a
        // moment.
        world.reset();
        world = std::make_unique<World>(&toolParts);
        // Added after the swap, because the tests need them in the new World. Their order matters:
        // the expected lists of FreezeUnselected and HideUnselected follow it.
        a = Add("a"), b = Add("b"), c = Add("c"), d = Add("d");
        GetFreezeTool(*world)->AddListener(&Count, &notified);
    }
    // The context is the address of `notified`, as handed to AddListener in SetUp.
    static void Count(ListenedWorldTool*, void* context, int code)
    {
        EXPECT_EQ(code, 0);
        ++*static_cast<int*>(context);
    }
    FreezeTool& Freeze() { return *GetFreezeTool(*world); }
    HideTool& Hide() { return *GetHideTool(*world); }
    // Returns the names in list order, or "-" for an empty list, and checks on the way that list
    // and bits agree. A listed object without its bit fails in the first loop; a flagged object
    // that is not listed, or one listed twice, makes the count differ from the list size.
    std::string List(const std::vector<ObjectClass*>& list, uint32_t bit)
    {
        std::string out;
        for (ObjectClass* o : list) {
            out += std::string(out.empty() ? "" : " ") + o->GetName();
            EXPECT_TRUE(o->GetFlags() & bit) << o->GetName() << " is listed without its bit";
        }
        int flagged = 0;
        for (uint32_t id : World::kSearchOrder)
            world->ForEachInList(id, [&](ObjectClass* o) { flagged += (o->GetFlags() & bit) ? 1 : 0; });
        EXPECT_EQ(size_t(flagged), list.size()) << "bits and the list disagree";
        return out.empty() ? "-" : out;
    }
    std::string Frozen() { return List(Freeze().GetFrozen(), OBJ_FLAG_FROZEN); }
    std::string Hidden() { return List(Hide().GetHidden(), OBJ_FLAG_HIDDEN); }

    ToolParts toolParts;
    StampedObject *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    int notified = 0;
};

TEST_F(FreezeHideTest, ToolsAreTheWorldsWithTheirIdsAndNames)
{
    EXPECT_EQ(world->GetHideTool(), world->GetTool(0));
    EXPECT_EQ(Hide().GetToolId(), 1);
    EXPECT_EQ(Freeze().GetToolId(), 2);
    EXPECT_FALSE(Freeze().Query(1));
    // Refresh tells the listener even though nothing is frozen.
    Freeze().Refresh();
    EXPECT_EQ(notified, 1);
}

TEST_F(FreezeHideTest, FreezeSelectedUndoRestoresSelectionOrderAndRedoRepeats)
{
    Freeze().FreezeSelected();
    EXPECT_EQ(GetUndoCount(), 0) << "an empty selection makes no step";
    EXPECT_EQ(notified, 0);

    // Deliberately not the order of creation, so a list rebuilt from the world's order would fail
    // the checks below.
    Sel().SetSelection({c, a, b});
    const int before = GetUndoCount();
    Freeze().FreezeSelected();
    EXPECT_EQ(GetUndoCount(), before + 1);
    EXPECT_STREQ(GetUndoName(), "Freeze Selected");
    EXPECT_EQ(Frozen(), "c a b");
    EXPECT_EQ(Names(), "-");
    EXPECT_EQ(notified, 1);

    UndoLast();
    EXPECT_EQ(Frozen(), "-");
    EXPECT_EQ(Names(), "c a b");
    RedoNext();
    EXPECT_EQ(Frozen(), "c a b");
    EXPECT_EQ(Names(), "-");
    // One call each for the freeze, its undo and its redo.
    EXPECT_EQ(notified, 3);
}

// An object frozen already is not listed a second time, and unfreezing it leaves nothing stale.
TEST_F(FreezeHideTest, FreezeSelectedSkipsObjectsFrozenAlready)
{
    Freeze().FreezeObjects({a});
    // The bit and the list entry are set by hand to get an object that is frozen and selected at
    // the same time.
    a->SetFlag(OBJ_FLAG_SELECTED, true);
    Sel().AppendObject(a);
    Sel().AddToSelection(b);
    Freeze().FreezeSelected();
    EXPECT_EQ(Frozen(), "a b");
    Freeze().UnfreezeObjects({a});
    EXPECT_EQ(Frozen(), "b");
    // The first undo takes back the unfreezing of a, the second the Freeze Selected step. That
    // step had not frozen a, so a stays frozen, while both objects return to the selection.
    UndoLast();
    UndoLast();
    EXPECT_EQ(Frozen(), "a");
    EXPECT_EQ(Names(), "a b");
}

TEST_F(FreezeHideTest, FreezeUnselectedAndUnfreezeAllRecords)
{
    Sel().SetSelection({b});
    Freeze().FreezeObjects({d});
    // Skips b, which is selected, and d, which is frozen already; a and c go behind d in the list.
    Freeze().FreezeUnselected();
    EXPECT_STREQ(GetUndoName(), "Freeze UnSelected");
    EXPECT_EQ(Frozen(), "d a c");
    const int steps = GetUndoCount();
    Freeze().FreezeUnselected();
    EXPECT_EQ(GetUndoCount(), steps) << "nothing left to freeze: no step";

    UndoLast();
    EXPECT_EQ(Frozen(), "d");
    RedoNext();
    EXPECT_EQ(Frozen(), "d a c");

    Freeze().UnfreezeAll();
    EXPECT_STREQ(GetUndoName(), "UnFreeze All");
    EXPECT_EQ(Frozen(), "-");
    UndoLast();
    EXPECT_EQ(Frozen(), "d a c");
    RedoNext();
    EXPECT_EQ(Frozen(), "-");
    EXPECT_EQ(Names(), "b");
}

// Freezing a selected object takes it out of the selection with its bit; undo puts it back in place.
TEST_F(FreezeHideTest, FreezeObjectsLeavesNoStaleSelectedBit)
{
    Sel().SetSelection({a, b, c});
    // One selected and one unselected object in the same record: undo must put b back between a
    // and c, but must not select d.
    Freeze().FreezeObjects({b, d});
    EXPECT_STREQ(GetUndoName(), "Freeze");
    EXPECT_EQ(Names(), "a c");
    EXPECT_FALSE(b->IsSelected());
    EXPECT_EQ(Frozen(), "b d");
    UndoLast();
    EXPECT_EQ(Names(), "a b c");
    EXPECT_EQ(Frozen(), "-");
    RedoNext();
    EXPECT_EQ(Names(), "a c");
    EXPECT_EQ(Frozen(), "b d");
    Sel().SelectAll();
    EXPECT_EQ(Names(), "a c") << "frozen objects stay out of Select All";
}

TEST_F(FreezeHideTest, UnfreezeObjectsRecordsAndTheWholeListCase)
{
    Freeze().FreezeObjects({a, b, c});
    // Drops the call made by the freeze above, so the next check counts the failed unfreeze alone.
    notified = 0;
    const int steps = GetUndoCount();
    Freeze().UnfreezeObjects({d});
    EXPECT_EQ(GetUndoCount(), steps) << "none of them frozen: no step";
    EXPECT_EQ(notified, 1) << "the listeners are still told";

    // As many objects as are frozen, but not the same ones: only the named ones thaw.
    Freeze().UnfreezeObjects({c, a, d});
    EXPECT_STREQ(GetUndoName(), "UnFreeze");
    EXPECT_EQ(Frozen(), "b");
    UndoLast();
    EXPECT_EQ(Frozen(), "a b c");
    RedoNext();
    EXPECT_EQ(Frozen(), "b");
    // Freezes all three again for the whole-list case.
    UndoLast();

    // The same three objects in another order still count as the whole list, which shows in the
    // record's name.
    Freeze().UnfreezeObjects({c, b, a});
    EXPECT_STREQ(GetUndoName(), "UnFreeze All");
    EXPECT_EQ(Frozen(), "-");
}

// Many objects at once: one pass, and undo puts every object back at its position.
TEST_F(FreezeHideTest, UnhideManyObjectsKeepsOrderThroughUndoAndRedo)
{
    std::vector<ObjectClass*> objects;
    for (int i = 0; i < 3000; ++i)
        objects.push_back(Add(("o" + std::to_string(i)).c_str()));
    Hide().HideObjects(objects);
    std::vector<ObjectClass*> every3;
    // Takes the indices 0, 3, ... 2997, which are 1000 objects, so 2000 stay hidden.
    for (size_t i = 0; i < objects.size(); i += 3)
        every3.push_back(objects[i]);
    // Passed in the opposite order to the hidden list, so undo can't get the positions right by
    // following the argument.
    std::reverse(every3.begin(), every3.end());
    Hide().UnhideObjects(every3);
    EXPECT_STREQ(GetUndoName(), "Unhide");
    ASSERT_EQ(Hide().GetHidden().size(), 2000u);
    for (size_t i = 0; i < objects.size(); ++i)
        EXPECT_EQ(objects[i]->IsHidden(), i % 3 != 0);
    const std::vector<ObjectClass*> after = Hide().GetHidden();
    UndoLast();
    EXPECT_EQ(Hide().GetHidden(), objects);
    RedoNext();
    EXPECT_EQ(Hide().GetHidden(), after);
    // Called for the checks inside List; the returned names are not needed.
    Hidden();
}

TEST_F(FreezeHideTest, HideToolRecordNamesAndBit)
{
    Sel().SetSelection({a});
    Hide().HideSelected();
    EXPECT_STREQ(GetUndoName(), "Hide Selected");
    // Hiding a has emptied the selection, so b, c and d are the ones left to hide.
    Hide().HideUnselected();
    EXPECT_STREQ(GetUndoName(), "Hide UnSelected");
    EXPECT_EQ(Hidden(), "a b c d");
    EXPECT_EQ(Frozen(), "-");
    Hide().UnhideObjects({b});
    EXPECT_STREQ(GetUndoName(), "Unhide");
    Hide().HideObjects({b});
    EXPECT_STREQ(GetUndoName(), "Hide");
    Hide().UnhideAll();
    EXPECT_STREQ(GetUndoName(), "UnHide All");
    EXPECT_EQ(Hidden(), "-");
}

TEST_F(FreezeHideTest, ResetKeepsBitsAndRecordsReturnToThePool)
{
    Freeze().FreezeObjects({a});
    // Read while the history holds the one record in use; clearing the history must raise the free
    // count by exactly one.
    const int freeAfterOne = Freeze().GetPoolFree();
    ClearUndoHistory();
    EXPECT_EQ(Freeze().GetPoolFree(), freeAfterOne + 1);
    Freeze().FreezeObjects({b});
    EXPECT_EQ(Freeze().GetPoolBlocks(), 1) << "the released record is used again";
    // Empties the list only. The objects keep their bits, so a still reports itself frozen.
    Freeze().Reset();
    EXPECT_TRUE(Freeze().GetFrozen().empty());
    EXPECT_TRUE(a->IsFrozen());
}

// Objects read with their bits set are listed, so Unfreeze All reaches them.
TEST_F(FreezeHideTest, LoadedFrozenObjectsAreListed)
{
    // Sets the bit without going through the tool, so b is flagged but not yet listed.
    b->SetFlag(OBJ_FLAG_FROZEN, true);
    for (ObjectClass* o : {static_cast<ObjectClass*>(a), static_cast<ObjectClass*>(b)})
        for (int i = 0; IWorldTool* tool = world->GetTool(i); ++i)
            tool->OnObjectLoaded(o);
    EXPECT_EQ(Frozen(), "b");
    EXPECT_EQ(Hidden(), "-");
    // The loading calls above told no listener, so this is the first notification.
    world->GetFreezeTool()->Refresh();
    EXPECT_EQ(notified, 1);
    Freeze().UnfreezeAll();
    EXPECT_FALSE(b->IsFrozen());
}

// The World goes while its records are still in the history: they are given up first.
TEST_F(FreezeHideTest, WorldDestroyedWithRecordsInTheHistory)
{
    Freeze().FreezeObjects({a});
    Hide().HideObjects({b});
    // The history can still be read after the World is gone, so records of both tools would be
    // left pointing at dead objects if they stayed in it.
    world.reset();
    EXPECT_EQ(GetUndoCount(), 0);
}

} // namespace
} // namespace Zint::Test
