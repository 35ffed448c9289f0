/*
 * Checks two tools that borrow the view from the select controller, copying transforms and drawing
 * a shape point by point, and then the ray and box test by itself. Input goes through the test
 * host in a top view, so world positions are turned into pixels with TopX and TopY before a click.
 * Each tool has to give the view back to the select controller when it finishes or is cancelled by
 * a right click. The shape tool reports its end to a client, and the tests read the recorded
 * messages.
 */
#include "Editing/CopyTransformsUtil.h"
#include "Editing/ShapeCreateControl.h"
#include "Editing/tests/EditingFixture.h"
#include "Editing/tests/TestViewHost.h"

#include "World/AreaObject.h"

#include "Kernel/tests/ReportRecorder.h"

#include <gtest/gtest.h>

namespace Zint::Test {
namespace {

class ToolTest : public EditingTest {
protected:
    void SetUp() override
    {
        EditingTest::SetUp();
        BuildTree();
        world->SetActiveViewByName("Top");
        // The select controller has to be current before a tool starts, since the tests expect it
        // to be current again afterwards.
        host.SetViewControl(&select);
    }
    void Click(int x, int y)
    {
        // The move comes first, as with a real mouse, so a tool has seen the cursor at this place
        // before the press.
        host.Move(x, y);
        host.Press(x, y);
        host.Release(x, y);
    }
    TestViewHost host;
    ViewSelectControl select;
};

// ---- copy transforms ----

TEST_F(ToolTest, CopyTransformsGivesTheSelectionThePickedTransformInOneStep)
{
    StampedObject* a = Add("A", {-40, 0, 0});
    StampedObject* b = Add("B", {0, 0, 0});
    StampedObject* c = Add("C", {40, 0, 0});
    StampedObject* d = Add("D", {0, 0, 40});
    const Vector3 bScale(2, 3, 4), dScale(5, 5, 5);
    const Quaternion bTurn = Quaternion::FromAxisAngle(0.5f, Vector3::Y);
    b->SetTransform(nullptr, &bScale, &bTurn);
    d->SetTransform(nullptr, &dScale, nullptr);

    struct Row {
        const char* what;
        std::vector<StampedObject*> selected;
        StampedObject* source;
    } rows[] = {
        {"a selected source keeps its own transform", {a, b, c}, b},
        {"the source need not be selected", {a}, d},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Sel().SetSelection({r.selected.begin(), r.selected.end()});
        ClearUndoHistory();
        std::vector<Vector3> before;
        for (StampedObject* o : {a, b, c, d})
            before.push_back(Pos(o));
        // Read before the pick, so the expected values cannot be changed by the copy itself.
        const Vector3 sp = Pos(r.source), ss = Scale(r.source);
        const Quaternion sq = Rot(r.source);
        CopyTransformsUtil::Start();
        ASSERT_NE(CopyTransformsUtil::GetRunning(), nullptr);
        Click(TopX(sp.x), TopY(sp.z));
        EXPECT_EQ(CopyTransformsUtil::GetRunning(), nullptr);
        EXPECT_EQ(host.current, &select);
        for (StampedObject* o : r.selected) {
            EXPECT_EQ(Pos(o), sp) << o->GetName();
            EXPECT_EQ(Scale(o), ss);
            EXPECT_EQ(Rot(o), sq);
        }
        EXPECT_EQ(Pos(r.source), sp);
        ASSERT_EQ(GetUndoCount(), 1);
        EXPECT_STREQ(GetUndoName(), "Copy Transforms");
        // One undo restores the starting layout, which is also what lets the second row begin from
        // the same positions.
        UndoLast();
        int i = 0;
        for (StampedObject* o : {a, b, c, d})
            EXPECT_EQ(Pos(o), before[size_t(i++)]) << o->GetName();
        EXPECT_EQ(Scale(b), bScale);
        EXPECT_EQ(Rot(b), bTurn);
        ClearUndoHistory();
    }
}

TEST_F(ToolTest, CopyTransformsWithTheSelectionEmptiedOrAPickCancelledChangesNothing)
{
    StampedObject* a = Add("A", {-40, 0, 0});
    Add("B", {0, 0, 0});
    // Not started without a selection.
    CopyTransformsUtil::Start();
    EXPECT_EQ(CopyTransformsUtil::GetRunning(), nullptr);

    Sel().SetSelection({a});
    CopyTransformsUtil::Start();
    Sel().ClearSelection();
    // Drops anything the selection changes recorded, so the count below belongs to the click
    // alone.
    ClearUndoHistory();
    // B lies under this click and would be a valid source; only the empty selection keeps anything
    // from happening.
    Click(TopX(0), TopY(0));
    EXPECT_EQ(CopyTransformsUtil::GetRunning(), nullptr);
    EXPECT_EQ(GetUndoCount(), 0);
    EXPECT_EQ(Pos(a), Vector3(-40, 0, 0));

    Sel().SetSelection({a});
    CopyTransformsUtil::Start();
    host.RightClick(TopX(0), TopY(0));
    EXPECT_EQ(CopyTransformsUtil::GetRunning(), nullptr);
    EXPECT_EQ(host.current, &select);
    EXPECT_EQ(Pos(a), Vector3(-40, 0, 0));
}

// ---- shape creation ----

class ShapeClient : public IMessageClient {
public:
    // Keeps the message and its point count, in order of arrival; the sender and the last argument
    // are dropped.
    void OnMessage(void*, uint32_t message, uint32_t count, uint32_t) override { messages.push_back({message, count}); }
    std::vector<std::pair<uint32_t, uint32_t>> messages;
};

// An AI area whose points are given in its own frame (identity).
class TestAiArea : public AreaObject {
public:
    // The class id is what lets this object match SNAPKIND_AIAREA in the vertex snap test.
    uint32_t GetClassID() const override { return OBJ_CLASSID_AIAREA; }
    int GetNumPoints() const override { return int(points.size()); }
    // Points into the vector, so it holds only until `points` is changed.
    const Vector3* GetPoints() const override { return points.data(); }
    // Worked out from the points on each call, so they may be filled in after construction;
    // without points the box stays empty.
    void GetAABB(Box3* out) const override
    {
        out->SetEmpty();
        for (const Vector3& p : points)
            out->AddPoint(p);
    }
    std::vector<Vector3> points;
};

class ShapeTest : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        // A global that the vertex snap test turns on and leaves on, so it is reset here to keep
        // clicks in the other tests from snapping.
        g_SnapToVertex = false;
        shape.Begin(&client, 0x50415448);   // 'PATH'
    }
    void TearDown() override
    {
        // Several tests have already finished or cancelled the shape, so End has to work on one
        // that is not running. It comes before the base teardown, while the scene is still there.
        shape.End();
        ToolTest::TearDown();
    }
    // Pixels of a world point on the ground (top view).
    void ClickAt(float x, float z) { Click(TopX(x), TopY(z)); }
    ShapeClient client;
    ShapeCreateControl shape;
};

TEST_F(ShapeTest, ClickingNearAnExistingPointClosesAShapeOfMoreThanTwo)
{
    EXPECT_EQ(host.current, &shape);
    ClickAt(0, 0);
    ClickAt(20, 0);
    ClickAt(20, 20);
    ASSERT_EQ(shape.GetPoints().size(), 3u);
    EXPECT_TRUE(client.messages.empty());
    // The offset is 0.5 on both axes, a distance of about 0.71. Any existing point may close the
    // shape, not just the first, and the closing click adds no point: the count stays 3.
    ClickAt(20.5f, 0.5f);   // within one unit of the second point
    EXPECT_EQ(client.messages, (std::vector<std::pair<uint32_t, uint32_t>>{{MSG_SHAPE_FINISHED, 3}}));
    EXPECT_FALSE(shape.IsRunning());
    EXPECT_EQ(host.current, &select);
    EXPECT_TRUE(host.renders.empty());
}

TEST_F(ShapeTest, AMaximumOfFourFinishesOnTheFourthClick)
{
    shape.SetMaxPoints(4);
    ClickAt(0, 0);
    ClickAt(10, 0);
    ClickAt(20, 0);
    EXPECT_TRUE(client.messages.empty());
    // Ten units from the nearest point, so it is the maximum that ends the shape here and not the
    // closing rule; this click's own point is counted.
    ClickAt(30, 0);
    EXPECT_EQ(client.messages, (std::vector<std::pair<uint32_t, uint32_t>>{{MSG_SHAPE_FINISHED, 4}}));
}

TEST_F(ShapeTest, DoubleAndRightClickRules)
{
    // A double click needs three points, or two when finishing on right click is allowed. A right
    // click ends the shape even with one point, and the flag decides between finished and
    // cancelled.
    struct Row {
        const char* what;
        bool finishOnRight;
        int points;
        int action;   // 0 double click, 1 right click, 2 right drag
        uint32_t message;   // 0 none
    } rows[] = {
        {"double click, two points", false, 2, 0, 0},
        {"double click, two points, finish on right click", true, 2, 0, MSG_SHAPE_FINISHED},
        {"double click, three points", false, 3, 0, MSG_SHAPE_FINISHED},
        {"right click, finish allowed", true, 1, 1, MSG_SHAPE_FINISHED},
        {"right click cancels", false, 1, 1, MSG_SHAPE_CANCELLED},
        {"a right drag does neither", true, 1, 2, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        shape.End();
        // Cleared after End, which may still report on the previous row's shape.
        client.messages.clear();
        shape.Begin(&client, 0);
        shape.SetFinishOnRightClick(r.finishOnRight);
        for (int i = 0; i < r.points; ++i)
            ClickAt(10.0f * float(i), 0);
        const gui::Point p{TopX(50), TopY(50)};
        if (r.action == 0) {
            // The double click is sent without a press before it, so it adds no point and the
            // reported count equals the points clicked.
            host.Route([&](IViewControl* c) { c->OnLButtonDblClk(0, TestViewHost::At(p.x, p.y)); });
        } else {
            host.Route([&](IViewControl* c) { c->OnRButtonDown(0, TestViewHost::At(p.x, p.y)); });
            // Two pixels between press and release still count as a click; three make it a drag,
            // which leaves the shape running.
            const int dx = r.action == 2 ? 3 : 2;
            host.Route([&](IViewControl* c) { c->OnRButtonUp(0, TestViewHost::At(p.x + dx, p.y)); });
        }
        if (r.message == 0) {
            EXPECT_TRUE(client.messages.empty());
            EXPECT_TRUE(shape.IsRunning());
        } else {
            ASSERT_EQ(client.messages.size(), 1u);
            EXPECT_EQ(client.messages[0].first, r.message);
            EXPECT_EQ(client.messages[0].second, uint32_t(r.points));
            EXPECT_EQ(shape.WasFinishedByDoubleClick(), r.action == 0 && r.message == MSG_SHAPE_FINISHED);
        }
    }
}

TEST_F(ShapeTest, FlattenGivesEveryPointTheFirstHeightAndDistancesAreLogged)
{
    // The ground height is -10 + 0.5 x, so the three clicks below pick heights of about -10, 0 and
    // 0.
    parts.terrain->m_slopeX = 0.5f;
    parts.terrain->m_height = -10.0f;
    shape.SetSurfaceSnap(true);
    shape.SetFlatten(true);
    g_SnapToTerrain = true;
    ScopedCollect collect;
    ClickAt(0, 0);
    ClickAt(20, 0);
    // -10 + 0.5 x 20, within a pixel.
    EXPECT_NEAR(shape.GetPoints()[1].y, 0.0f, 0.2f);
    // The step is 20 along X, 10 up and 0 along Z, so its length is the root of 500, about 22.4.
    // Only leading digits are compared, because clicks fall on whole pixels.
    EXPECT_TRUE(collect.Saw("Distance: 22.")) << "the distance from the last point";
    EXPECT_TRUE(collect.Saw("; y = 10.0"));
    EXPECT_TRUE(collect.Saw("; z = 0.000]"));
    ClickAt(20, 20);
    // The second point still had its own height above, so flattening happens when the shape
    // finishes: all the points then take the first one's -10.
    host.Route([&](IViewControl* c) { c->OnLButtonDblClk(0, TestViewHost::At(10, 10)); });
    ASSERT_EQ(client.messages.size(), 1u);
    for (const Vector3& p : shape.GetPoints())
        EXPECT_EQ(p.y, shape.GetPoints()[0].y);
    EXPECT_NEAR(shape.GetPoints()[0].y, -10.0f, 1e-3f);
}

TEST_F(ShapeTest, VertexSnapTakesAnAreaPointWithinTheToleranceElseFollowsTheRay)
{
    auto area = std::make_unique<TestAiArea>();
    area->SetName("ai");
    area->points = {{10, 0, 10}, {30, 0, 10}, {30, 0, 30}};
    ASSERT_TRUE(world->AttachObject(area.get()));
    // Released only once the attach has succeeded; from here the world owns the area, and before
    // that a failed assertion would still free it.
    area.release();
    // Set after Begin, so the tool has to notice the change while it is running.
    g_SnapToVertex = true;
    shape.SetSnapKinds(SNAPKIND_AIAREA);
    // 5 pixels from the vertex (the tolerance is 0.04 x 1024 / 800 of the half width: 20 pixels).
    host.Move(TopX(30) + 5, TopY(10));
    EXPECT_TRUE(shape.IsVertexSnapped());
    EXPECT_TRUE(shape.IsPointValid());
    EXPECT_EQ(shape.GetCurrentPoint(), Vector3(30, 0, 10));
    // 40 pixels away: no snap, the point follows the ray and is not valid (no cursor square).
    host.Move(TopX(30) + 40, TopY(10));
    EXPECT_FALSE(shape.IsVertexSnapped());
    EXPECT_FALSE(shape.IsPointValid());
    // The view is 800 pixels wide with X = 0 at pixel 400, and 400 pixels cover 94.2809 units.
    // TopX(30) is about 527, so the cursor at 567 gives an X near 39.4.
    EXPECT_NEAR(shape.GetCurrentPoint().x, float(TopX(30) + 40 - 400) * 94.2809f / 400.0f, 1e-3f);
    EXPECT_EQ(shape.GetCurrentPoint().y, 0.0f);
}

TEST_F(ShapeTest, AnotherToolCancelsAndTheOrbitPivotIsThePointsAverage)
{
    Vector3 pivot;
    // Without points there is no average, so no pivot is given.
    EXPECT_FALSE(shape.GetOrbitPivot(pivot));
    ClickAt(0, 0);
    ClickAt(20, 10);
    ASSERT_TRUE(shape.GetOrbitPivot(pivot));
    EXPECT_TRUE(Near(pivot, {10, 0, 5}, 0.2f));
    ViewSelectControl other;
    // The host ignores a nested SetViewControl while it is switching and assigns the new
    // controller last, so `other` ends up current even if the cancelled shape tries to hand the
    // view back.
    host.PushViewControl();
    host.SetViewControl(&other);
    EXPECT_EQ(client.messages, (std::vector<std::pair<uint32_t, uint32_t>>{{MSG_SHAPE_CANCELLED, 2}}));
    EXPECT_FALSE(shape.IsRunning());
    EXPECT_EQ(host.current, &other);
}

TEST(RayHitsBox3, SeparatingAxes)
{
    const Box3 box({-1, -1, -1}, {1, 1, 1});
    // The last row needs the diagonal axis: along its ray x + y stays 2.5, while the box reaches
    // only 2 at its corner. On X and Y alone the ray's path overlaps the box, so those axes would
    // not separate them.
    struct Row {
        Vector3 o, d;
        bool hit;
    } rows[] = {
        {{0, 5, 0}, {0, -1, 0}, true},
        {{0, 5, 0}, {0, 1, 0}, false},      // pointing away
        {{3, 5, 0}, {0, -1, 0}, false},     // beside it
        {{-5, 5, 0}, {0.7071f, -0.7071f, 0}, true},
        {{-5, 7.5f, 0}, {0.7071f, -0.7071f, 0}, false},
    };
    for (const Row& r : rows) {
        // The caller supplies the absolute direction, which must match `d` component by component.
        const Vector3 ad(std::fabs(r.d.x), std::fabs(r.d.y), std::fabs(r.d.z));
        EXPECT_EQ(RayHitsBox3(r.o, r.d, ad, box), r.hit) << r.o;
    }
}

} // namespace
} // namespace Zint::Test
