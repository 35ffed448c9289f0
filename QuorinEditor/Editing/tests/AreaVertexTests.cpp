// Area vertex editing: the point selection and its records, deletion down to three points, midpoint
// insertion, aligning to whole units, moves as one record, and a new area from the selected points.
#include "Editing/AreaVertexEdit.h"
#include "Editing/tests/EditingFixture.h"
#include "Editing/tests/TestViewHost.h"

#include "World/AI/AIAreaObject.h"

#include <gtest/gtest.h>

#include <functional>

namespace Zint::Test {
namespace {

// Runs vertex editing on a real area in a world with the Top view active, with a test host in
// place of the viewport. A test makes an area, calls Start, and then drives the controller either
// directly or through host presses and moves.
class AreaEditTest : public EditingTest {
protected:
    void SetUp() override
    {
        EditingTest::SetUp();
        BuildTree();
        world->SetActiveViewByName("Top");
    }
    void TearDown() override
    {
        // The controller has to go before the base teardown, while the area it edits still exists.
        edit.reset();
        EditingTest::TearDown();
    }
    AIAreaObject* MakeArea(const std::vector<Vector3>& points)
    {
        auto area = std::make_unique<AIAreaObject>();
        area->SetPoints(points.data(), int(points.size()), true);
        AIAreaObject* raw = area.get();
        EXPECT_TRUE(world->AttachObject(raw));
        // The world owns the area from here on; release() gives it up without deleting it, and
        // callers get a plain pointer they must not free.
        area.release();
        return raw;
    }
    // Opens the tool on the area and empties the undo history, so that a test counts its own
    // records from zero.
    void Start(AIAreaObject* area)
    {
        edit = std::make_unique<AreaVertexEditControl>();
        edit->Begin(area, nullptr);
        ASSERT_TRUE(edit->IsAttached());
        ClearUndoHistory();
    }
    // Valid only between Start and the end of the tool, since the selection is reached through the
    // controller.
    PrimitiveSelectionMgr& Sel() { return *edit->GetSelection(); }
    // World positions (an area keeps its points about its position).
    static Vector3 P(const AreaObject* a, int i)
    {
        Vector3 v;
        a->GetWorldPoint(&v, i);
        return v;
    }
    // An area at the origin whose own points are the given ones.
    AIAreaObject* MakeLocalArea(const std::vector<Vector3>& points)
    {
        AIAreaObject* area = MakeArea(points);
        const Vector3 origin;
        area->SetPosition(&origin);
        // Written again after the move to the origin: with the position at zero, local and world
        // coordinates agree, so the alignment test can state its fractional values directly.
        for (size_t i = 0; i < points.size(); ++i)
            area->SetPoint(int(i), points[i]);
        return area;
    }
    static Vector3 WorldOf(const AreaObject* a, int i)
    {
        Vector3 v;
        a->GetWorldPoint(&v, i);
        return v;
    }
    void Select(std::vector<int> indices) { Sel().SetSelection(indices.data(), int(indices.size())); }
    std::vector<int> Selected() { return Sel().GetSelectedIndices(); }

    TestViewHost host;
    std::unique_ptr<AreaVertexEditControl> edit;
};

// A flat pentagon at Y 0. Points 1 and 2 differ by exactly 10 in X, which the drag tests rely on
// when they expect point 2 at point 1's X plus 10.
const std::vector<Vector3> kFive = {{0, 0, 0}, {10, 0, 0}, {20, 0, 5}, {10, 0, 10}, {0, 0, 10}};

TEST_F(AreaEditTest, BeginRegistersTheSelectionAndTransformAndEndGivesThemBack)
{
    AIAreaObject* area = MakeArea(kFive);
    Start(area);
    EXPECT_EQ(GetToolDocument().GetActiveSelection(), edit->GetSelection());
    EXPECT_EQ(GetToolDocument().GetActiveTransform(), edit.get());
    EXPECT_EQ(host.current, edit.get());
    EXPECT_EQ(edit->GetTransformMode(), 1);
    EXPECT_EQ(edit->GetAxis(), AXIS_X);
    // The refused mode must leave the earlier one in place, not reset it.
    edit->SetTransformMode(3);
    EXPECT_EQ(edit->GetTransformMode(), 1) << "rotate is refused";
    EXPECT_EQ(Sel().GetSize(), 5);
    edit->End(false);
    EXPECT_EQ(GetToolDocument().GetActiveSelection(), nullptr);
    EXPECT_EQ(GetToolDocument().GetActiveTransform(), nullptr);
    // Nothing was current before Begin, so giving the view back leaves null.
    EXPECT_EQ(host.current, nullptr);
}

// Each change is one "Select" record; undo and redo walk them back and forth.
TEST_F(AreaEditTest, SelectionRecordsUndoAndRedo)
{
    Start(MakeArea(kFive));
    // The rows depend on their order: each change starts from the selection the row before it
    // left. For example, "remove one" takes point 1 out of {1, 3, 4}.
    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<int> after;
    } steps[] = {
        {"set", [&] { Select({1, 3}); }, {1, 3}},
        {"add one", [&] { Sel().SelectPoint(4); }, {1, 3, 4}},
        {"remove one", [&] { Sel().DeselectPoint(1); }, {3, 4}},
        {"only", [&] { Sel().SelectOnly(0); }, {0}},
        {"invert", [&] { Sel().InvertSelection(); }, {1, 2, 3, 4}},
        {"none", [&] { Sel().SelectNone(); }, {}},
        {"all", [&] { Sel().SelectAll(); }, {0, 1, 2, 3, 4}},
    };
    // Entry 0 is the empty selection before the first step, and entry k is the state after k
    // steps. That is why undoing steps[k - 1] must lead back to history[k - 1].
    std::vector<std::vector<int>> history{{}};
    for (const Step& s : steps) {
        s.change();
        EXPECT_EQ(Selected(), s.after) << s.what;
        EXPECT_EQ(Sel().GetNumSelected(), int(s.after.size())) << s.what;
        EXPECT_STREQ(GetUndoName(), "Select") << s.what;
        history.push_back(s.after);
    }
    // The history keeps the last 16 records, all of these.
    for (size_t k = history.size() - 1; k > 0; --k) {
        UndoLast();
        EXPECT_EQ(Selected(), history[k - 1]) << "undo of " << steps[k - 1].what;
    }
    for (size_t k = 1; k < history.size(); ++k) {
        RedoNext();
        EXPECT_EQ(Selected(), history[k]) << "redo of " << steps[k - 1].what;
    }
}

TEST_F(AreaEditTest, NoChangeMakesNoRecordAndTheLockHoldsTheSelection)
{
    Start(MakeArea(kFive));
    // Nothing is selected yet, so none of these three calls changes anything, and the count must
    // still be 0.
    Sel().SelectNone();
    Sel().DeselectPoint(2);
    const int none[] = {1, 2};
    Sel().DeselectPoints(none, 2);
    EXPECT_EQ(GetUndoCount(), 0);
    Select({1, 2});
    Sel().SelectPoints(none, 2);
    EXPECT_EQ(GetUndoCount(), 1) << "already selected";
    // While locked, the three calls below would each change {1, 2} if they got through: to none,
    // to all five, and to {0, 3, 4}.
    Sel().SetLocked(true);
    Sel().SelectNone();
    Sel().SelectAll();
    Sel().InvertSelection();
    EXPECT_EQ(Selected(), (std::vector<int>{1, 2}));
    Sel().SetLocked(false);
}

// Records of a manager that is no longer the active one do nothing (the tool was closed and reopened).
TEST_F(AreaEditTest, SelectionUndoAfterReopeningDoesNothing)
{
    AIAreaObject* area = MakeArea(kFive);
    Start(area);
    Select({2});
    edit->End(false);
    // Opened by hand instead of through Start, which would clear the history and with it the first
    // manager's record that this test needs.
    edit = std::make_unique<AreaVertexEditControl>();
    edit->Begin(area, nullptr);
    ASSERT_TRUE(edit->IsAttached());
    Select({4});
    // Two records exist, {2} from the first manager and {4} from the second. This undo takes back
    // {4}.
    UndoLast();
    EXPECT_TRUE(Selected().empty());
    UndoLast();
    EXPECT_TRUE(Selected().empty()) << "the first manager's record";
    // The next record to redo is again the first manager's, so point 2 must not become selected in
    // the new one.
    RedoNext();
    EXPECT_TRUE(Selected().empty());
}

TEST_F(AreaEditTest, DeleteStopsAtThreePointsAndUndoRestoresInOrder)
{
    AIAreaObject* area = MakeArea(kFive);
    Start(area);
    Sel().SelectAll();
    edit->DeleteSelection();
    ASSERT_EQ(area->GetNumPoints(), 3);
    EXPECT_STREQ(GetUndoName(), "Delete Vertex");
    // Point 2 is still the original one, so the points removed were 3 and 4, from the end of the
    // list.
    EXPECT_EQ(P(area, 2), kFive[2]);
    EXPECT_EQ(Sel().GetNumSelected(), 0);
    // SelectAll below adds one record. The deletion finds only three points and adds none, hence
    // the expected steps + 1.
    const int steps = GetUndoCount();
    Sel().SelectAll();
    edit->DeleteSelection();
    EXPECT_EQ(area->GetNumPoints(), 3);
    EXPECT_EQ(GetUndoCount(), steps + 1) << "only the selection step: nothing was removed";
    // The first undo takes back the second SelectAll, the other the deletion itself.
    UndoLast();
    UndoLast();
    ASSERT_EQ(area->GetNumPoints(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(P(area, i), kFive[size_t(i)]) << i;
    EXPECT_EQ(Selected(), (std::vector<int>{3, 4})) << "the restored points are selected again";
    RedoNext();
    EXPECT_EQ(area->GetNumPoints(), 3);
}

TEST_F(AreaEditTest, InsertPutsMidpointsBetweenSelectedNeighbours)
{
    // Midpoints go only between selected points with adjacent indices. The closing edge from 4 to
    // 0 does not count, so {0, 4} adds nothing. For {0, 1, 2} the new points are (5, 0, 0) and
    // (15, 0, 2.5), halfway along each edge; for {0, 1, 3, 4} the gap between 1 and 3 gets none.
    struct Row {
        const char* what;
        std::vector<int> selected;
        std::vector<Vector3> result;
    } rows[] = {
        {"first and last only", {0, 4}, kFive},
        {"two pairs", {0, 1, 2}, {{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {15, 0, 2.5f}, {20, 0, 5}, {10, 0, 10}, {0, 0, 10}}},
        {"apart pairs", {0, 1, 3, 4}, {{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {20, 0, 5}, {10, 0, 10}, {5, 0, 10}, {0, 0, 10}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // A fresh area for each row, since an insertion leaves no record that could be undone.
        AIAreaObject* area = MakeArea(kFive);
        Start(area);
        Select(r.selected);
        // Read after the selection, which pushes a record of its own.
        const int steps = GetUndoCount();
        edit->InsertVertex();
        EXPECT_EQ(GetUndoCount(), steps) << "inserting pushes no record";
        ASSERT_EQ(area->GetNumPoints(), int(r.result.size()));
        for (int i = 0; i < area->GetNumPoints(); ++i)
            EXPECT_TRUE(Near(P(area, i), r.result[size_t(i)])) << i << " " << P(area, i);
        edit.reset();
    }
}

TEST_F(AreaEditTest, AlignRoundsMergesAndLevelsTheSelectedPoints)
{
    // The X values 1.0 and 2.5 round to 1 and 2, and both points end at 1.5, halfway between. Both
    // heights end at 1, while Z keeps 0 and 10 apart.
    AIAreaObject* area = MakeLocalArea({{1.0f, 0.2f, 0.0f}, {2.5f, 0.9f, 10.0f}, {30, 3, 30}, {-1.3f, 0.0f, 40}});
    Start(area);
    Select({0, 1});
    edit->AlignSelectedVertices();
    EXPECT_TRUE(Near(P(area, 0), {1.5f, 1, 0})) << P(area, 0);
    EXPECT_TRUE(Near(P(area, 1), {1.5f, 1, 10})) << P(area, 1);
    EXPECT_TRUE(Near(P(area, 2), {30, 3, 30})) << "not selected";

    // Halves go toward zero in these rows: 0.5 gives 0, 2.5 gives 2 and -0.5 gives 0, where
    // std::round would give 1, 3 and -1.
    struct Case {
        float in, out;
    } cases[] = {{0.2f, 0}, {0.5f, 0}, {0.6f, 1}, {2.5f, 2}, {-1.3f, -1}, {-0.5f, 0}, {-2.7f, -3}, {-3.0f, -3}};
    for (const Case& c : cases)
        EXPECT_EQ(RoundCoordinate(c.in), c.out) << c.in;
}

// A drag reporting total offsets 1, 3 and 4 along X moves by 1, 2 and 1, and is one record.
TEST_F(AreaEditTest, GizmoDragMovesByTheStepsAsOneMoveRecord)
{
    AIAreaObject* area = MakeArea(kFive);
    Start(area);
    Select({1, 2});
    ClearUndoHistory();
    // Point 1 starts at X 10, so it must pass 11, 13 and 14. Adding the totals instead of their
    // differences would end at 18.
    const Vector3 totals[] = {{1, 0, 0}, {3, 0, 0}, {4, 0, 0}};
    const float expected[] = {11, 13, 14};
    for (int k = 0; k < 3; ++k) {
        edit->OnGizmoDrag(&edit->GetGizmo(), &totals[k]);
        EXPECT_FLOAT_EQ(P(area, 1).x, expected[k]);
        EXPECT_FLOAT_EQ(P(area, 2).x, expected[k] + 10);
    }
    // Closes the transform, after which the three steps must stand as a single record.
    edit->EndTransform();
    ASSERT_EQ(GetUndoCount(), 1);
    EXPECT_STREQ(GetUndoName(), "Move Vertices");
    UndoLast();
    EXPECT_EQ(P(area, 1), kFive[1]);
    EXPECT_EQ(P(area, 2), kFive[2]);
    // Redo goes straight to the end of the drag, not to its first step.
    RedoNext();
    EXPECT_FLOAT_EQ(P(area, 1).x, 14);
    EXPECT_FLOAT_EQ(P(area, 2).x, 24);
}

// With the selection locked a press anywhere drags the gizmo; the whole drag is one record.
TEST_F(AreaEditTest, LockedPressDragsThePointsAlongXAsOneRecord)
{
    AIAreaObject* area = MakeArea(kFive);
    Start(area);
    Select({1, 2});
    Sel().SetLocked(true);
    ClearUndoHistory();
    host.Paint();
    // No point of the area lies at (-30, -30); only the lock makes a press here start a drag.
    host.Move(TopX(-30), TopY(-30));
    EXPECT_EQ(edit->GetCursor(), 181u) << "the move cursor while a press would drag";
    host.Press(TopX(-30), TopY(-30));
    EXPECT_TRUE(host.captured);
    // The pointer travels from X -30 to -10, so the points move by 20: from 10 to 30 and from 20
    // to 40.
    for (float x : {-25.0f, -20.0f, -10.0f})
        host.Move(TopX(x), TopY(-30));
    host.Release(TopX(-10), TopY(-30));
    EXPECT_FALSE(host.captured);
    ASSERT_EQ(GetUndoCount(), 1);
    EXPECT_STREQ(GetUndoName(), "Move Vertices");
    // The pointer moves in whole pixels of about 0.24 units, so the result can only be checked to
    // within roughly one pixel.
    EXPECT_NEAR(P(area, 1).x, 30.0f, 0.3f) << P(area, 1);
    EXPECT_NEAR(P(area, 2).x, 40.0f, 0.3f);
    EXPECT_FLOAT_EQ(P(area, 1).z, 0.0f) << "constrained to X";
    UndoLast();
    EXPECT_EQ(P(area, 1), kFive[1]);
    EXPECT_EQ(P(area, 2), kFive[2]);
}

TEST_F(AreaEditTest, MoveUndoAfterAnInsertionDoesNothing)
{
    AIAreaObject* area = MakeArea(kFive);
    Start(area);
    Select({3});
    const Vector3 value(0, 0, 0);
    const Vector3 offset(0, 0, 5);
    // An offset of 5 along Z takes point 3 from (10, 0, 10) to (10, 0, 15).
    edit->TransformByMouse(&value, &offset, TRANSFORM_LAST | TRANSFORM_RELATIVE | TRANSFORM_Z);
    EXPECT_EQ(P(area, 3), Vector3(10, 0, 15));
    // The insertion between 0 and 1 makes six points, and the moved point 3 becomes point 4. The
    // move record was made for five points, so applying it now would shift the wrong one.
    Select({0, 1});
    edit->InsertVertex();
    UndoLast();   // the selection
    UndoLast();   // the move: the point count changed
    EXPECT_EQ(area->GetNumPoints(), 6);
    EXPECT_EQ(P(area, 4), Vector3(10, 0, 15));
}

TEST_F(AreaEditTest, ClicksPickTheLowerIndexAndEmptyClicksClearOnlyWithoutModifiers)
{
    // The first two points are 0.1 units apart, less than a pixel in this view, so a click between
    // them hits both.
    AIAreaObject* area = MakeArea({{0, 0, 0}, {0.1f, 0, 0}, {30, 0, 0}, {30, 0, 30}});
    Start(area);
    edit->SetTransformMode(0);
    host.Move(TopX(0.05f), TopY(0));
    host.Press(TopX(0.05f), TopY(0));
    EXPECT_EQ(Selected(), (std::vector<int>{0})) << "a click takes the first hit";
    host.Move(TopX(30), TopY(30));
    host.Press(TopX(30), TopY(30), kMouseControl);
    EXPECT_EQ(Selected(), (std::vector<int>{0, 3}));
    // The count is kept to show that the two presses with a modifier add no record, while the
    // plain one after them adds exactly one for clearing.
    const int steps = GetUndoCount();
    host.Move(TopX(-30), TopY(-30));
    host.Press(TopX(-30), TopY(-30), kMouseControl);
    host.alt = true;
    host.Press(TopX(-30), TopY(-30));
    host.alt = false;
    EXPECT_EQ(GetUndoCount(), steps) << "Ctrl or Alt on empty space changes nothing";
    host.Press(TopX(-30), TopY(-30));
    EXPECT_TRUE(Selected().empty());
    EXPECT_EQ(GetUndoCount(), steps + 1);
    host.band = gui::Point{3, 3};
    host.Press(TopX(-30), TopY(-30));
    EXPECT_EQ(GetUndoCount(), steps + 1) << "a 3 by 3 band is a click, and the selection is empty already";
    (void)area;
}

TEST_F(AreaEditTest, RubberBandReplacesAddsAndRemoves)
{
    Start(MakeArea(kFive));
    edit->SetTransformMode(0);
    // Points 0 (0, 0) and 1 (10, 0) lie in this band; 4 (0, 10) does not.
    const int x0 = TopX(-2), y0 = TopY(2), x1 = TopX(12), y1 = TopY(-2);
    // The band is given as an extent from the press point, here 14 units along X and 4 along Z,
    // and stays set for the later presses.
    host.band = gui::Point{x1 - x0, y1 - y0};
    host.Press(x0, y0);
    EXPECT_EQ(Selected(), (std::vector<int>{0, 1}));
    // Makes the selection {0, 1, 4}, so that the Alt band has both points to remove and one to
    // leave.
    Sel().SelectPoint(4);
    host.alt = true;
    host.Press(x0, y0);
    host.alt = false;
    EXPECT_EQ(Selected(), (std::vector<int>{4}));
    host.Press(x0, y0, kMouseControl);
    EXPECT_EQ(Selected(), (std::vector<int>{0, 1, 4}));
}

// In the perspective view the band takes the points whose projection lies inside it.
TEST_F(AreaEditTest, PerspectiveRubberBandTakesThePointsProjectedInside)
{
    world->SetActiveViewByName("Perspective");
    // Returns a world point that projects onto the given pixel: the pick ray follows the host's
    // pointer, and the point lies at the given distance along that ray.
    auto along = [](int x, int y, float distance) {
        TestViewHost::At(x, y);
        Vector3 d, o;
        EXPECT_TRUE(GetViewPickRay(d, o));
        return o + d * distance;
    };
    // Only the pixels (300, 250) and (305, 255) fall inside the band. Their distances of 50 and
    // 120 differ widely, so depth must not matter.
    const std::vector<Vector3> points = {along(300, 250, 50), along(600, 500, 80), along(305, 255, 120),
                                         along(100, 100, 60)};
    AIAreaObject* area = MakeArea(points);
    Start(area);
    edit->SetTransformMode(0);
    EXPECT_EQ(edit->CollectPointsInRect({310, 260, 290, 240}), (std::vector<int>{0, 2})) << "corners in any order";
    // From (290, 240) this covers the same rectangle as the call above, now through the mouse
    // path.
    host.band = gui::Point{20, 20};
    host.Move(290, 240);
    host.Press(290, 240);
    EXPECT_EQ(Selected(), (std::vector<int>{0, 2}));
}

// Four points at -Z, +X, +Z and -X of their centre become a new area in the order -Z, -X, +Z, +X.
TEST_F(AreaEditTest, CreateAreaSortsAroundTheCentreAndIsOneCreateStep)
{
    AIAreaObject* area = MakeArea({{0, 0, -10}, {10, 0, 0}, {0, 0, 10}, {-10, 0, 0}, {50, 0, 50}});
    Start(area);
    Select({0, 1});
    EXPECT_EQ(edit->CreateAreaFromSelection(), nullptr) << "two points are not enough";
    Select({0, 1, 2, 3});
    // Read after the selection's own record, so the new area must account for exactly one more.
    const int steps = GetUndoCount();
    auto* made = dynamic_cast<AIAreaObject*>(edit->CreateAreaFromSelection());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(GetUndoCount(), steps + 1);
    EXPECT_STREQ(GetUndoName(), "Create");
    EXPECT_TRUE(world->ContainsObject(made, -1));
    // rfind with position 0 tests for a prefix, which allows a suffix after the name.
    EXPECT_EQ(std::string(made->GetName()).rfind("AIArea", 0), 0u) << made->GetName();
    ASSERT_EQ(made->GetNumPoints(), 4);
    // In terms of the selected points this is 0, 3, 2, 1, so an area that merely copied the
    // selection order would fail.
    const Vector3 order[] = {{0, 0, -10}, {-10, 0, 0}, {0, 0, 10}, {10, 0, 0}};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(Near(WorldOf(made, i), order[i])) << i;
    UndoLast();
    EXPECT_FALSE(world->ContainsObject(made, -1));
}

} // namespace
} // namespace Zint::Test
