// Object painting (placement fallbacks, the distance keys and their clamps, the right click, creation
// with its undo step) and Vertex Align (the two clicks and the one move record).
#include "Editing/PaintControls.h"
#include "Editing/VertexAlignControl.h"
#include "Editing/tests/EditingFixture.h"
#include "Editing/tests/TestViewHost.h"

#include "World/ObjectClass.h"

#include "Kernel/ConVarTable.h"
#include "Platform/ui/Keys.h"

#include <gtest/gtest.h>

namespace Zint::Test {
namespace {

// Ignores the class id; the parameter is there to fit the factory signature.
std::unique_ptr<ObjectClass> MakeStamped(uint32_t) { return std::make_unique<StampedObject>(); }

// Replaces Cancel with a counter and does not call the base class, so a test can go on using the
// control after a cancel.
class CountingPaint : public ObjectPaintControl {
public:
    explicit CountingPaint(uint32_t classId) : ObjectPaintControl(classId) {}
    void Cancel() override { ++cancels; }
    int cancels = 0;
};

class PaintTest : public EditingTest {
protected:
    void SetUp() override
    {
        EditingTest::SetUp();
        BuildTree();
        world->SetActiveViewByName("Top");
        // Registers only if no factory is there yet, and `registered` remembers it, so that
        // TearDown removes nothing this fixture did not add.
        if (!FindObjectFactory(OBJ_CLASSID_ENTITY))
            registered = RegisterObjectFactory(OBJ_CLASSID_ENTITY, &MakeStamped);
        // With both snaps off the tests start from the fallback placement; those that need a snap
        // turn it on. EditingTest::TearDown puts the old settings back.
        g_SnapToObjects = false;
        g_SnapToTerrain = false;
    }
    void TearDown() override
    {
        if (registered)
            UnregisterObjectFactory(OBJ_CLASSID_ENTITY);
        EditingTest::TearDown();
    }
    // The move comes first because the control works out its placement as the pointer moves; the
    // press then uses the spot under it.
    void Click(int x, int y)
    {
        host.Move(x, y);
        host.Press(x, y);
        host.Release(x, y);
    }
    TestViewHost host;
    bool registered = false;
};

TEST_F(PaintTest, DistanceKeysStepByTenWithinTheirClamps)
{
    CountingPaint paint(OBJ_CLASSID_ENTITY);
    ASSERT_TRUE(paint.Attach());
    EXPECT_EQ(paint.GetPlacementDistance(), 150.0f);
    // Key 219 lowers the distance by ten and 221 raises it. From 15 a step would give 5 and is
    // held at 10; from 4995 it would give 5005 and is held at 5000. The second press shows that
    // the limit holds, or that an unclamped step repeats.
    struct Row {
        float start;
        uint32_t key;
        float once, twice;
    } rows[] = {{15, 219, 10, 10}, {4995, 221, 5000, 5000}, {150, 221, 160, 170}};
    for (const Row& r : rows) {
        paint.SetPlacementDistance(r.start);
        paint.OnKeyDown(r.key, 0);
        EXPECT_EQ(paint.GetPlacementDistance(), r.once) << r.start;
        paint.OnKeyDown(r.key, 0);
        EXPECT_EQ(paint.GetPlacementDistance(), r.twice) << r.start;
    }
    paint.OnKeyDown(VK_ESCAPE, 0);
    EXPECT_EQ(paint.cancels, 1);
}

TEST_F(PaintTest, OnlyAStillRightClickCancels)
{
    CountingPaint paint(OBJ_CLASSID_ENTITY);
    ASSERT_TRUE(paint.Attach());
    // One drag goes sideways and one upwards, so both directions are covered before the count is
    // read.
    paint.OnRButtonDown(0, {100, 100});
    paint.OnRButtonUp(0, {103, 100});
    paint.OnRButtonDown(0, {100, 100});
    paint.OnRButtonUp(0, {100, 97});
    EXPECT_EQ(paint.cancels, 0) << "3 pixels is a camera drag";
    // Two pixels on both axes still pass as a click.
    paint.OnRButtonDown(0, {100, 100});
    paint.OnRButtonUp(0, {102, 98});
    EXPECT_EQ(paint.cancels, 1);
}

// With both snaps off the object goes the placement distance along the ray; in the top view the
// coordinate along the view axis is 0. Undo detaches the same object, redo puts it back.
TEST_F(PaintTest, ClickCreatesAtTheFallbackPlacementAsOneCreateStep)
{
    CountingPaint paint(OBJ_CLASSID_ENTITY);
    ASSERT_TRUE(paint.Attach());
    EXPECT_EQ(host.current, &paint);
    const int before = world->CountObjects(OBJ_CLASSID_ENTITY);
    Click(TopX(10), TopY(-20));
    ASSERT_EQ(world->CountObjects(OBJ_CLASSID_ENTITY), before + 1);
    ASSERT_EQ(GetUndoCount(), 1);
    EXPECT_STREQ(GetUndoName(), "Create");
    // The loop keeps the last object it visits, and stays null if the list is empty.
    ObjectClass* made = nullptr;
    world->ForEachInList(OBJ_CLASSID_ENTITY, [&](ObjectClass* o) { made = o; });
    ASSERT_NE(made, nullptr);
    // The click is rounded to whole pixels. One pixel of the top view is 94.2809 / 400, about 0.24
    // units, so rounding can shift the point by about 0.12, within the tolerance of 0.2.
    EXPECT_TRUE(Near(Pos(made), {10, 0, -20}, 0.2f)) << Pos(made);
    EXPECT_STRNE(made->GetName(), "");

    UndoLast();
    EXPECT_FALSE(world->ContainsObject(made, -1));
    RedoNext();
    EXPECT_TRUE(world->ContainsObject(made, -1));
}

TEST_F(PaintTest, PerspectiveFallbackIsThePlacementDistanceAlongTheRay)
{
    world->SetActiveViewByName("Perspective");
    CountingPaint paint(OBJ_CLASSID_ENTITY);
    ASSERT_TRUE(paint.Attach());
    host.Move(400, 300);
    Vector3 d, o;
    // The direction is filled in first and the origin second.
    ASSERT_TRUE(GetViewPickRay(d, o));
    EXPECT_TRUE(Near(paint.GetPlacementPosition(), o + d * 150.0f, 1e-3f));
    paint.OnKeyDown(221, 0);
    EXPECT_TRUE(Near(paint.GetPlacementPosition(), o + d * 160.0f, 1e-3f)) << "the key picks again";
}

TEST_F(PaintTest, SnapToObjectsPlacesOnTheHitObject)
{
    g_SnapToObjects = true;
    g_SnapToPlaneAngle = false;
    AddBrush({0, 0, 0}, {40, 10, 40});   // top at y = 5
    CountingPaint paint(OBJ_CLASSID_ENTITY);
    ASSERT_TRUE(paint.Attach());
    // The fallback would give y = 0 in this view, so a height of 5 can only come from the brush.
    host.Move(TopX(3), TopY(4));
    EXPECT_TRUE(Near(paint.GetPlacementPosition(), {3, 5, 4}, 0.2f)) << paint.GetPlacementPosition();
}

TEST_F(PaintTest, SnapToTerrainPlacesOnTheGround)
{
    g_SnapToTerrain = true;
    parts.terrain->m_valid = true;
    parts.terrain->m_height = -3.0f;
    CountingPaint paint(OBJ_CLASSID_ENTITY);
    ASSERT_TRUE(paint.Attach());
    host.Move(TopX(7), TopY(-8));
    EXPECT_TRUE(Near(paint.GetPlacementPosition(), {7, -3, -8}, 0.2f)) << paint.GetPlacementPosition();
    parts.terrain->m_valid = false;
    // The same pixel again: the placement is worked out anew only when the pointer moves, so
    // without this the old height of -3 would remain.
    host.Move(TopX(7), TopY(-8));
    EXPECT_EQ(paint.GetPlacementPosition().y, 0.0f) << "no terrain: the fallback";
}

TEST_F(PaintTest, FactoryFailureWarnsAndPushesNothing)
{
    // Attaching succeeds with a class id that can't be created; the failure shows only at the
    // click.
    CountingPaint paint(77);
    ASSERT_TRUE(paint.Attach());
    Click(400, 300);
    EXPECT_TRUE(log.Has("WARNING: Failed to create object, object(77)"));
    EXPECT_EQ(GetUndoCount(), 0);
}

TEST_F(PaintTest, DeactivationCancelsButDestructionDoesNot)
{
    {
        CountingPaint paint(OBJ_CLASSID_ENTITY);
        ASSERT_TRUE(paint.Attach());
        // Taking the control out of the host deactivates it, which must call Cancel exactly once.
        host.SetViewControl(nullptr);
        EXPECT_EQ(paint.cancels, 1);
    }
    auto paint = std::make_unique<CountingPaint>(OBJ_CLASSID_ENTITY);
    ASSERT_TRUE(paint->Attach());
    CountingPaint* raw = paint.get();
    (void)raw;
    // Destroying an attached control has to remove it from the host's current slot and from its
    // render list, or the host would keep pointers to a dead object.
    paint.reset();
    EXPECT_EQ(host.current, nullptr);
    EXPECT_TRUE(host.renders.empty());
}

// ---- mesh painting ----

class RecordingOwner : public IMessageClient {
public:
    // Notes each request and answers only the create message, and only if there is a place to put
    // the object. With `answer` left null the owner reports that it made nothing.
    void OnRequest(uint32_t code, uint32_t message, ObjectClass** out, uint32_t) override
    {
        requests.push_back({code, message});
        if (message == MSG_PAINT_CREATE && out)
            *out = answer;
    }
    std::vector<std::pair<uint32_t, uint32_t>> requests;
    ObjectClass* answer = nullptr;
};

TEST_F(PaintTest, MeshPaintWithoutAModelOrOwnerAttachesNothing)
{
    RecordingOwner owner;
    MeshPaintControl paint;
    // The first call fails for want of an owner, the second because the model can't be had.
    EXPECT_FALSE(paint.Begin(nullptr, 0x414E4348, "objects/none.zmf"));
    EXPECT_FALSE(paint.Begin(&owner, 0x414E4348, "objects/none.zmf"));
    EXPECT_FALSE(paint.HasModel());
    EXPECT_EQ(host.current, nullptr);
    EXPECT_EQ(paint.CreateObject(), nullptr);
    paint.Cancel();
    // Cancel still tells the owner, with the code given to Begin. It is the only entry, so
    // CreateObject asked the owner for nothing.
    EXPECT_EQ(owner.requests, (std::vector<std::pair<uint32_t, uint32_t>>{{0x414E4348, MSG_PAINT_DISMISSED}}));
    Vector3 half;
    // Starts at 5 so that the 0 expected below proves the value was written.
    float ground = 5.0f;
    paint.GetPlacementExtents(half, ground);
    EXPECT_EQ(half, Vector3(1, 1, 1));
    EXPECT_EQ(ground, 0.0f);
}

// ---- vertex align ----

class AlignTest : public PaintTest {
protected:
    void SetUp() override
    {
        PaintTest::SetUp();
        // Centred at 5 with a size of 10, the plate covers 0 to 10 in x and z, and its triangle
        // has corners at three of the plate's corners. The other brush has the same shape 40 units
        // further along x.
        plate = AddBrush({5, 0, 5}, {10, 0.2f, 10});
        plate->SetTriangle({0, 0, 0}, {10, 0, 0}, {0, 0, 10});
        other = AddBrush({45, 0, 5}, {10, 0.2f, 10});
        other->SetTriangle({40, 0, 0}, {50, 0, 0}, {40, 0, 10});
        radius = e_snapradius.GetFloat();
        // Wide enough for the clicks below, which land 0.5 off a corner on both axes, about 0.71
        // away.
        e_snapradius.SetFloat(2.0f);
    }
    void TearDown() override
    {
        // The running control is held statically, so a test that stops early could leave one
        // behind. It goes before the base class cleans up and before `tm` is destroyed with the
        // fixture.
        VertexAlignControl::Destroy();
        e_snapradius.SetFloat(radius);
        PaintTest::TearDown();
    }
    SnapBrush* plate = nullptr;
    SnapBrush* other = nullptr;
    float radius = 1.0f;
    TransformManager tm;
};

TEST_F(AlignTest, StartsOnlyForOneSelectedBrushAndTogglesOff)
{
    VertexAlignControl::Toggle(tm);
    EXPECT_EQ(VertexAlignControl::GetRunning(), nullptr) << "nothing selected";
    StampedObject* e = Add("e", {0, 0, 30});
    Sel().SetSelection({e});
    VertexAlignControl::Toggle(tm);
    EXPECT_EQ(VertexAlignControl::GetRunning(), nullptr) << "not a brush";
    Sel().SetSelection({plate});
    const int steps = GetUndoCount();
    VertexAlignControl::Toggle(tm);
    ASSERT_NE(VertexAlignControl::GetRunning(), nullptr);
    EXPECT_EQ(host.current, VertexAlignControl::GetRunning());
    // The control is also the view's rotation centre while it runs, and must withdraw itself when
    // it ends, as checked after the second toggle.
    EXPECT_EQ(GetViewRotateCenter(), VertexAlignControl::GetRunning());
    VertexAlignControl::Toggle(tm);
    EXPECT_EQ(VertexAlignControl::GetRunning(), nullptr);
    EXPECT_EQ(GetViewRotateCenter(), nullptr);
    EXPECT_EQ(GetUndoCount(), steps) << "toggled off without a move";
}

// The first click sees only the brush, the second any object; the move is one undo record.
TEST_F(AlignTest, TwoClicksMoveTheBrushByTheVertexDifferenceInOneStep)
{
    Sel().SetSelection({plate});
    VertexAlignControl::Toggle(tm);
    VertexAlignControl* va = VertexAlignControl::GetRunning();
    ASSERT_NE(va, nullptr);
    // The point (41, 1) is about 1.41 from the other brush's corner at (40, 0), inside the snap
    // radius of 2, so distance alone would not rule it out.
    host.Move(TopX(41), TopY(1));
    EXPECT_FALSE(va->IsOnVertex()) << "the other brush is filtered out for the first point";
    Click(TopX(0.5f), TopY(0.5f));
    ASSERT_EQ(va->GetClickedPoints().size(), 1u);
    EXPECT_TRUE(Near(va->GetClickedPoints()[0], {0, 0, 0}));
    Vector3 pivot;
    // After the first click the control has a pivot to orbit about.
    EXPECT_TRUE(va->GetOrbitPivot(pivot));
    const int steps = GetUndoCount();
    // Snaps to (40, 0, 0). The difference from the first point (0, 0, 0) is 40 along x, which
    // takes the plate's centre from (5, 0, 5) to (45, 0, 5). This click also ends the tool.
    Click(TopX(40.5f), TopY(0.5f));
    EXPECT_EQ(VertexAlignControl::GetRunning(), nullptr);
    EXPECT_EQ(host.current, nullptr);
    EXPECT_TRUE(Near(Pos(plate), {45, 0, 5})) << Pos(plate);
    ASSERT_EQ(GetUndoCount(), steps + 1);
    UndoLast();
    EXPECT_TRUE(Near(Pos(plate), {5, 0, 5})) << Pos(plate);
}

TEST_F(AlignTest, ARightDragDoesNotEndTheToolAStillRightClickDoes)
{
    Sel().SetSelection({plate});
    VertexAlignControl::Toggle(tm);
    VertexAlignControl* va = VertexAlignControl::GetRunning();
    ASSERT_NE(va, nullptr);
    va->OnRButtonDown(0, {10, 10});
    va->OnRButtonUp(0, {13, 10});
    // Stops the test here if the tool has ended, because the calls below still go through `va`.
    ASSERT_EQ(VertexAlignControl::GetRunning(), va);
    va->OnRButtonDown(0, {10, 10});
    va->OnRButtonUp(0, {12, 12});
    EXPECT_EQ(VertexAlignControl::GetRunning(), nullptr);
    EXPECT_TRUE(Near(Pos(plate), {5, 0, 5}));
}

} // namespace
} // namespace Zint::Test
