// Cover places along the walls of solid box brushes, their wall helpers under one undo group, and
// their drawing.
#include "World/AI/Generators/CoverPlaceGenerator.h"
#include "World/AI/Generators/tests/AILevelFixture.h"

#include "World/AI/AIAreaDraw.h"
#include "World/Objects/Effects/GeomHelperObject.h"

#include "Kernel/TaskProgress.h"
#include "Kernel/tests/ReportRecorder.h"
#include "MeshSystem/tests/ZmfTestWriter.h"
#include "Undo/UndoInterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace Zint::Test {
namespace {

std::unique_ptr<TagPointObject> MakeGeomHelper() { return std::make_unique<GeomHelperObject>(); }

class CoverPlaceTest : public AILevelTest {
protected:
    void SetUp() override
    {
        AILevelTest::SetUp();
        // The helpers need this model to initialize; one test below removes it to get the failure.
        ASSERT_TRUE(WriteFileBytes((dir / "EditorModels" / "TagPoint.zmf").string(), WriteZmf(UnitCubeTopModel())));
        TagPointObject::RegisterKind(TAGPOINT_CLASSID_GEOMHELPER, &MakeGeomHelper);
    }
    // The hook goes first because it may capture locals of a test body that has already ended. The
    // kind is unregistered only after the base has destroyed the World and the undo records, which
    // may still hold helpers.
    void TearDown() override
    {
        TaskProgress::SetPumpHook(nullptr);
        AILevelTest::TearDown();
        TagPointObject::UnregisterKind(TAGPOINT_CLASSID_GEOMHELPER);
    }
    // Inside x, z -40..40 on a floor 100 by 100: walls 30 high at west, east and north, 12 high at south.
    void Room()
    {
        // The walls are 2 thick with their inner faces at 40, so the floor runs 8 units past their
        // outer faces.
        brushes = {Box({-50, -1, -50}, {50, 0, 50}), Box({-42, 0, -42}, {-40, 30, 42}),
                   Box({40, 0, -42}, {42, 30, 42}), Box({-42, 0, 40}, {42, 30, 42})};
        // Kept in a member of its own, because one test deletes this wall in the middle of a run.
        lowWall = Box({-42, 0, -42}, {42, 12, -40});
        brushes.push_back(lowWall);
    }
    // Works on the brushes Room has listed, so Room must run first. The pump hook needs a run with
    // progress shown, which is why only the stop test asks for it.
    void Generate(CoverPlaceGenerator& generator, bool progress = false)
    {
        generator.m_ShowProgress = progress;
        for (ObjectClass* brush : brushes)
            generator.AddBrush(brush);
        generator.Generate();
    }
    static std::vector<GeomHelperObject*> Helpers(const CoverPlaceGenerator& generator)
    {
        // A reference may have lost its object. The cast of a null pointer gives null, so such
        // entries are left out.
        std::vector<GeomHelperObject*> out;
        for (const ObjectRef& ref : generator.GetHelpers())
            if (auto* helper = dynamic_cast<GeomHelperObject*>(ref.GetPtr()))
                out.push_back(helper);
        return out;
    }
    std::vector<ObjectClass*> brushes;
    WorldBrush* lowWall = nullptr;
};

TEST_F(CoverPlaceTest, ARoomGivesWallHelpersAlongItsHighWallsAndACrouchOneAlongTheLowWall)
{
    Room();
    // Cleared after the room is built, so that the count below covers the helpers alone.
    ClearUndoHistory();
    CoverPlaceGenerator generator;
    Generate(generator);
    // The floor's two triangles cut each wall foot; the pieces are merged into one line.
    const auto westFoot = std::count_if(generator.GetWallLines().begin(), generator.GetWallLines().end(), [](const auto& l) {
        // The inner face of the west wall is at x -40 and its foot at y 0. The direction test
        // keeps only lines that face into the room, not those of another face.
        return std::fabs(l.start.x + 40.0f) < 0.01f && std::fabs(l.end.x + 40.0f) < 0.01f && l.start.y == 0.0f &&
               l.end.y == 0.0f && l.direction.x > 0.99f;
    });
    EXPECT_EQ(westFoot, 1);

    ASSERT_TRUE(generator.CreateWallHelpers());
    const std::vector<GeomHelperObject*> helpers = Helpers(generator);
    // One per inner wall, and none on the low wall's top: the stub of its end face there must not
    // merge with its foot line.
    ASSERT_EQ(helpers.size(), 4u);
    // Four helpers make a single undo entry, so one UndoLast below takes them all out.
    EXPECT_EQ(GetUndoCount(), 1);
    std::vector<std::string> names;
    int crouch = 0;
    for (GeomHelperObject* helper : helpers) {
        names.push_back(helper->GetName());
        Vector3 p;
        helper->GetPosition(&p);
        SCOPED_TRACE(helper->GetName());
        // In front of its wall, inside the room, never at the outer faces (no floor there).
        EXPECT_LT(std::max(std::fabs(p.x), std::fabs(p.z)), 36.0f);
        // The centre stands half the helper's depth of 10 in front of the face, 40 - 5 = 35, and
        // at half its height of 12, which gives the y of 6 below.
        EXPECT_NEAR(std::max(std::fabs(p.x), std::fabs(p.z)), 35.0f, 0.01f);
        EXPECT_NEAR(p.y, 6.0f, 0.01f);
        // The inner faces are 80 long, so a helper ends short of the corners.
        EXPECT_NEAR(helper->GetSize().x, 72.5f, 1.1f);
        EXPECT_NEAR(helper->GetSize().y, 12.0f, 1e-4f);
        EXPECT_NEAR(helper->GetSize().z, 10.0f, 1e-4f);
        EXPECT_EQ(helper->GetColor(), 0xFFCAD975u);
        EXPECT_TRUE(helper->GetOpenSides() & OPEN_SHOW);
        const bool south = p.z < -30.0f;
        EXPECT_EQ(helper->GetType(), south ? uint32_t(GEOMHELPER_WALLCROUCH) : uint32_t(GEOMHELPER_WALL));
        // The comparison adds 1 for the south wall and 0 for the others.
        crouch += south;
    }
    EXPECT_EQ(crouch, 1);
    // Sorted so that the check does not depend on which wall was handled first.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"WallHelper_01", "WallHelper_02", "WallHelper_03", "WallHelper_04"}));

    // A second run finds a helper at every place already.
    CoverPlaceGenerator again;
    Generate(again);
    again.CreateWallHelpers();
    EXPECT_TRUE(again.GetHelpers().empty());
    // A run that creates nothing must not leave an empty undo entry, so the count stays at 1.
    EXPECT_EQ(GetUndoCount(), 1);

    // Undo takes the helpers out of the World but keeps the objects, so the pointers gathered
    // above are still good and Redo brings the same ones back.
    UndoLast();
    for (GeomHelperObject* helper : helpers)
        EXPECT_TRUE(helper->IsOutOfWorld());
    RedoNext();
    for (GeomHelperObject* helper : helpers)
        EXPECT_FALSE(helper->IsOutOfWorld());
}

TEST_F(CoverPlaceTest, AWallsHeightDecidesItsPlaces)
{
    struct Case {
        float height;
        // A free-standing wall with floor on both sides gives one place per long face, hence 2;
        // its ends, only 2 wide, give none.
        size_t places;
        // Set when the wall covers a crouching person only: the 12-unit wall passes the lower
        // probes and fails the top one.
        bool low;
    };
    // The probes at 5 and 10 find a 12-unit wall, the one at 15 does not; an 8-unit wall misses at 10.
    for (const Case& c : {Case{8.0f, 0, false}, Case{12.0f, 2, true}, Case{30.0f, 2, false}}) {
        SCOPED_TRACE(c.height);
        WorldBrush* floor = Box({-50, -1, -50}, {50, 0, 50});
        WorldBrush* wall = Box({-20, 0, -1}, {20, c.height, 1});
        CoverPlaceGenerator generator;
        generator.AddBrush(floor);
        generator.AddBrush(wall);
        generator.Generate();
        ASSERT_EQ(generator.GetPlaces().size(), c.places);
        for (const CoverPlaceRecord& place : generator.GetPlaces()) {
            EXPECT_EQ(place.low, c.low);
            // The faces are at z -1 and 1 and the half width is 5, so the places run at z -6 and
            // 6.
            EXPECT_NEAR(std::fabs(place.start.z), 6.0f, 1e-3f) << "the half width in front of a face";
            EXPECT_NEAR((place.end - place.start).GetLength(), 40.0f, 1.1f);
        }
        // The next height needs an empty floor, so both brushes are detached before they are
        // deleted; a wall left behind would add its own places.
        for (ObjectClass* brush : {static_cast<ObjectClass*>(floor), static_cast<ObjectClass*>(wall)}) {
            world->DetachObject(brush);
            brush->OnDelete();
            delete brush;
        }
    }
}

TEST_F(CoverPlaceTest, AFloorPatchNeedsAnAreaOf100)
{
    for (const auto& [width, floors] : {std::pair{9.9f, size_t(0)}, std::pair{10.1f, size_t(2)}}) {
        SCOPED_TRACE(width);
        WorldBrush* slab = Box({0, 0, 0}, {width, 0.5f, 10});
        CoverPlaceGenerator generator;
        generator.AddBrush(slab);
        generator.Generate();
        // The patch is 9.9 * 10 = 99 or 10.1 * 10 = 101 in area. Its two triangles are judged
        // together: at 101 each has only 50.5, and yet both count.
        EXPECT_EQ(generator.GetFloors().size(), floors);
        // The four sides give two triangles each, whatever the width. The underside is neither
        // floor nor wall, and neither is a top that is too small.
        EXPECT_EQ(generator.GetWalls().size(), 8u);
        world->DetachObject(slab);
        slab->OnDelete();
        delete slab;
    }
}

TEST_F(CoverPlaceTest, TrianglesCrossAlongTheirCommonSegment)
{
    Vector3 a, b;
    // A wall triangle standing across a floor triangle: the segment is the part inside both.
    ASSERT_TRUE(TriTriIntersectSegment({-10, 0, -10}, {10, 0, -10}, {0, 0, 10}, {0, -5, -20}, {0, 5, -20}, {0, -5, 20},
                                       a, b));
    // The wall triangle lies in the plane x 0 and meets y 0 from z -20 to 0; the floor triangle
    // covers z -10 to 10 there, so they share -10 to 0. Which end comes first is not fixed, hence
    // min and max.
    const float lo = std::min(a.z, b.z), hi = std::max(a.z, b.z);
    EXPECT_NEAR(a.x, 0.0f, 1e-5f);
    EXPECT_NEAR(a.y, 0.0f, 1e-5f);
    EXPECT_NEAR(lo, -10.0f, 1e-4f);
    EXPECT_NEAR(hi, 0.0f, 1e-4f);
    // Apart, and in one plane.
    EXPECT_FALSE(TriTriIntersectSegment({-10, 0, -10}, {10, 0, -10}, {0, 0, 10}, {0, 1, -20}, {0, 5, -20}, {0, 1, 20},
                                        a, b));
    EXPECT_FALSE(TriTriIntersectSegment({-10, 0, -10}, {10, 0, -10}, {0, 0, 10}, {-5, 0, 0}, {5, 0, 0}, {0, 0, 5},
                                        a, b));
}

// What the drawing hands its target.
class CoverRecorder : public IAreaDrawTarget {
public:
    void SetWorld(const Matrix*) override {}
    void SetFog(bool) override {}
    void SetCullNone(bool) override {}
    void BindTexture(Texture*) override {}
    // The count is in vertices, three for each triangle, which is why the test multiplies floors
    // and walls by 3.
    void Triangles(const AreaDrawVertex*, int count) override { vertices += count; }
    void Line(const Vector3&, const Vector3&, uint32_t) override { ++lines; }
    void Box(const Vector3&, const Vector3&, uint32_t) override {}
    void WireSphere(const Vector3&, float, uint32_t) override { ++spheres; }
    void OrientedBox(const Matrix&, const Vector3& size, uint32_t) override { sizes.push_back(size); }
    int vertices = 0, lines = 0, spheres = 0;
    std::vector<Vector3> sizes;
};

TEST_F(CoverPlaceTest, DrawingShowsFloorsWallsLinesAndPlacesAndCreatesNothing)
{
    Room();
    CoverPlaceGenerator generator;
    Generate(generator);
    CoverRecorder r;
    DrawCoverPlaces(generator, r);
    const int lines = int(generator.GetWallLines().size());
    EXPECT_EQ(r.vertices, 3 * int(generator.GetFloors().size() + generator.GetWalls().size()));
    // Each wall line is drawn as two lines and two spheres, and each place adds one line and one
    // oriented box. A change to the drawing must update these sums.
    EXPECT_EQ(r.lines, 2 * lines + int(generator.GetPlaces().size()));
    EXPECT_EQ(r.spheres, 2 * lines);
    ASSERT_EQ(r.sizes.size(), 4u);
    EXPECT_NEAR(r.sizes[0].y, 12.0f, 1e-4f);
    // Generate and the drawing only find and show places; helpers and their undo entry come from
    // CreateWallHelpers, which is not called here.
    EXPECT_TRUE(generator.GetHelpers().empty());
    EXPECT_EQ(GetUndoCount(), 0);
}

TEST_F(CoverPlaceTest, AHelperWithoutItsModelStopsTheRunWithAWarning)
{
    Room();
    // SetUp wrote the model, so it is removed here. Generate still finds its places without it,
    // and only the creation of helpers fails.
    std::filesystem::remove(dir / "EditorModels" / "TagPoint.zmf");
    ClearUndoHistory();
    CoverPlaceGenerator generator;
    Generate(generator);
    ScopedCollect log;
    generator.CreateWallHelpers();
    EXPECT_TRUE(log.Saw("WARNING: Failed to initialize tagpoint object"));
    EXPECT_TRUE(generator.GetHelpers().empty());
    // The failed run leaves no undo entry behind, so the user has nothing empty to undo.
    EXPECT_EQ(GetUndoCount(), 0);
}

TEST_F(CoverPlaceTest, AStopKeepsThePlacesFoundAndADeletedWallIsPassedOver)
{
    Room();
    // An undisturbed run over the same room gives the number that the stopped run must stay below.
    CoverPlaceGenerator full;
    Generate(full);
    const size_t all = full.GetPlaces().size();
    ASSERT_EQ(all, 4u);

    // The user deletes the low wall while the window first pumps, and stops the run half way.
    std::unique_ptr<ObjectClass> deleted;
    TaskProgress::SetPumpHook([&](TaskProgress& p) {
        // The cast holds only because the tests run with the headless progress window; another
        // kind here would be undefined behaviour.
        auto& headless = static_cast<HeadlessTaskProgress&>(p);
        if (!deleted) {
            world->DetachObject(lowWall);
            lowWall->OnDelete();
            deleted.reset(lowWall);
        }
        if (headless.m_Percent >= 50.0f)
            headless.PressStop();
    });
    CoverPlaceGenerator stopped;
    Generate(stopped, true);
    stopped.CreateWallHelpers();
    EXPECT_LT(stopped.GetPlaces().size(), all);
    // A stop ends the search but does not discard its results: each place found before it still
    // gets its helper.
    EXPECT_EQ(stopped.GetHelpers().size(), stopped.GetPlaces().size());
    for (const CoverPlaceRecord& place : stopped.GetPlaces())
        EXPECT_FALSE(place.low) << "no wall stands where the low one was";
}

} // namespace
} // namespace Zint::Test
