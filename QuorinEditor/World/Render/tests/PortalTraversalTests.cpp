// Portal traversal of the frame: from the camera's area through a door, and from outside into an area
// through its outdoor portals; closed portals, view distances, edge-on portals and the point and plane
// limits.
#include "RenderLevelFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace Zint::RenderLevel {
namespace {

class PortalTraversalTest : public RenderLevelTest {
protected:
    void SetUp() override
    {
        RenderLevelTest::SetUp();
        if (HasFatalFailure())
            return;
        a = Area(Box3({-10, 0, 0}, {0, 6, 10}));
        b = Area(Box3({0, 0, 0}, {10, 6, 10}));
        a->SetName("A");
        b->SetName("B");
        door = Portal({{0, 0.5f, 3}, {0, 0.5f, 7}, {0, 4, 7}, {0, 4, 3}}, {1, 0, 0}, a, b);
        door->SetName("Door");
        inA = Brush({-4, 2, 6}, {1, 1, 1}, 0xFFFFFFFFu);
        inB = Brush({5, 2, 5}, {1, 1, 1}, 0xFFFFFFFFu);
        ASSERT_EQ(inB->GetVisArea(), b);
        BuildPotentialVisibleSet(*world);
    }
    // A regular polygon in the plane z = 0 around (cx, cy), stored counter-clockwise seen from -z.
    std::vector<Vector3> Round(float cx, float cy, float r, int n)
    {
        std::vector<Vector3> p;
        for (int i = 0; i < n; ++i) {
            const float t = float(i) * 6.2831853f / float(n);
            p.push_back({cx + r * std::cos(t), cy + r * std::sin(t), 0});
        }
        return p;
    }
    int Drawn(RenderBrush* brush) const { return brush->slot.record.count; }

    RenderVisArea *a = nullptr, *b = nullptr;
    RenderPortal* door = nullptr;
    RenderBrush *inA = nullptr, *inB = nullptr;
};

TEST_F(PortalTraversalTest, DoorCases)
{
    const struct Case {
        const char* name;
        Vector3 eye, target;
        std::function<void(RenderPortal&)> setup;
        int drawnInB, drawnInA, entered;
    } cases[] = {
        {"open, from A", {-8, 2, 5}, {5, 2, 5}, nullptr, 1, 1, 1},
        {"closed, from A", {-8, 2, 5}, {5, 2, 5}, [](RenderPortal& d) { d.closed = true; }, 0, 1, 0},
        {"open, from B", {8, 2, 5}, {-5, 2, 5}, nullptr, 1, 1, 1},
        {"closed, from B", {8, 2, 5}, {-5, 2, 5}, [](RenderPortal& d) { d.closed = true; }, 1, 0, 0},
        // 8 m from the door's centre: a limit of 9 m lets it through, 7 m does not.
        {"within its view distance", {-8, 2, 5}, {5, 2, 5},
         [](RenderPortal& d) { d.viewDistanceSquared = 81; }, 1, 1, 1},
        {"beyond its view distance", {-8, 2, 5}, {5, 2, 5},
         [](RenderPortal& d) { d.viewDistanceSquared = 49; }, 0, 1, 0},
        // The eye in the door's plane looking along it: s = 0 passes the side test, and the frustum
        // through the door seen edge-on holds nothing of the other area.
        {"edge-on", {0, 2, 1}, {0, 2, 10}, nullptr, 0, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        door->closed = false;
        door->viewDistanceSquared = 0;
        if (c.setup)
            c.setup(*door);
        inA->slot.record.count = inB->slot.record.count = 0;
        PerspectiveCamera(c.eye, c.target);
        DrawFrame();
        EXPECT_EQ(Drawn(inB), c.drawnInB);
        if (c.drawnInA >= 0) {
            EXPECT_EQ(Drawn(inA), c.drawnInA);
        }
        EXPECT_EQ(renderer->GetStats().portalsEntered, c.entered);
        if (door->viewDistanceSquared == 49) {
            EXPECT_EQ(door->GetRenderEntry()->m_FrameId, 0) << "ignored for the rest of the frame";
        }
    }
}

// A brush of the other area is drawn through the door once per traversal: its mark is used up when it
// is queued, and a frame whose traversal does not reach it does not draw it.
TEST_F(PortalTraversalTest, PortalMarkIsConsumedByTheQueue)
{
    PerspectiveCamera({-8, 2, 5}, {5, 2, 5});
    DrawFrame();
    EXPECT_EQ(Drawn(inB), 1);
    EXPECT_FALSE(inB->GetFlags() & OBJ_FLAG_PORTAL_VISIBLE);
    door->closed = true;
    DrawFrame();
    EXPECT_EQ(Drawn(inB), 1);
}

// Looking into B from outside through its outdoor portals: the planes of all of them bound what is
// marked, up to 48 planes; a portal of more than 32 points is never used.
TEST_F(PortalTraversalTest, OutdoorPortalLimits)
{
    RenderBrush* behindFirst = Brush({3, 2, 2}, {0.5f, 0.5f, 0.5f}, 0xFFFFFFFFu);
    RenderBrush* behindSecond = Brush({8, 2, 2}, {0.5f, 0.5f, 0.5f}, 0xFFFFFFFFu);
    const struct Case {
        int firstPoints, secondPoints;
        int drawnFirst, drawnSecond, drawnBetween;
        const char* warning;
    } cases[] = {
        // Both portals: the merged planes take in the space between them as well.
        {32, 16, 1, 1, 1, nullptr},
        {32, 17, 1, 0, 0, "WARNING: Portals for visarea (B) has too many planes > 48"},
        {33, 4, 0, 1, 0, "WARNING: Too many points in portal (First) (33). Max is 32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondPoints);
        // Fresh outdoor portals of B in its wall at z = 0; the normal points outside.
        for (IRenderPortal* p : b->outdoor)
            world->DetachObject(dynamic_cast<ObjectClass*>(p)), delete dynamic_cast<ObjectClass*>(p);
        b->outdoor.clear();
        RenderPortal* first = Portal(Round(3, 2, 0.8f, c.firstPoints), {0, 0, -1}, b, nullptr);
        first->SetName("First");
        RenderPortal* second = Portal(Round(8, 2, 0.8f, c.secondPoints), {0, 0, -1}, b, nullptr);
        second->SetName("Second");
        behindFirst->slot.record.count = behindSecond->slot.record.count = inB->slot.record.count = 0;
        PerspectiveCamera({5, 2, -8}, {5, 2, 5});
        ::Zint::Test::ScopedCollect log;
        DrawFrame();
        EXPECT_EQ(renderer->GetCameraVisArea(), nullptr);
        EXPECT_EQ(renderer->GetNumOutdoorPortals(), WorldRenderer::kMaxOutdoorPortals);
        EXPECT_EQ(Drawn(behindFirst), c.drawnFirst);
        EXPECT_EQ(Drawn(behindSecond), c.drawnSecond);
        if (c.warning) {
            EXPECT_TRUE(log.Saw(c.warning)) << c.warning;
        }
        EXPECT_LE(renderer->GetPortalPlanes().GetCount(), kMaxPortalPlanes);
        EXPECT_EQ(Drawn(inB), c.drawnBetween);
    }
}

// From inside an area the camera counts the outdoor portals it can see; without one, vegetation is off
// and an outdoor brush is drawn only when the area lists it; an outdoor entity is not drawn.
TEST_F(PortalTraversalTest, OutdoorObjectsSeenFromInside)
{
    RenderBrush* outside = Brush({-5, 2, -5}, {1, 1, 1}, 0xFFFFFFFFu);
    RenderEntity* outsideEntity = Entity({-3, 2, -5}, {1, 1, 1}, 0xFFFFFFFFu);
    ASSERT_EQ(outside->GetVisArea(), nullptr);
    PerspectiveCamera({-5, 2, 8}, {-5, 2, -10});
    DrawFrame();
    EXPECT_EQ(renderer->GetCameraVisArea(), a);
    EXPECT_EQ(renderer->GetNumOutdoorPortals(), 0);
    EXPECT_FALSE(renderer->GetDrawMask() & DRAW_VEGETATION);
    EXPECT_EQ(Drawn(outside), 0);
    a->brushRefs.push_back(outside);
    DrawFrame();
    EXPECT_EQ(Drawn(outside), 1);
    EXPECT_EQ(outsideEntity->slot.record.count, 0);
    // A window to the outside in view: outdoor objects pass, vegetation stays on.
    Portal({{-8, 1, 0}, {-2, 1, 0}, {-2, 4, 0}, {-8, 4, 0}}, {0, 0, -1}, a, nullptr);
    a->brushRefs.clear();
    DrawFrame();
    EXPECT_EQ(renderer->GetNumOutdoorPortals(), 1);
    EXPECT_TRUE(renderer->GetDrawMask() & DRAW_VEGETATION);
    EXPECT_EQ(Drawn(outside), 2);
    EXPECT_EQ(outsideEntity->slot.record.count, 1);
}

} // namespace
} // namespace Zint::RenderLevel
