// The fixture level: two areas joined by a portal, a few boxes inside and outside them, one occluder.
// The perspective view stands in the first area; the orthographic views look at the level from
// outside. Draw compares the frame with a golden image (ZINT_UPDATE_GOLDEN=1 writes them anew).
#pragma once

#include "RenderLevelFixture.h"

#include "Platform/d3d9/raster/Rasterizer.h"
#include "Platform/d3d9/testing/GoldenImage.h"

#include <gtest/gtest.h>

#include <string>

namespace Zint::RenderLevel {

class FixtureLevelTest : public RenderLevelTest {
protected:
    void SetUp() override
    {
        RenderLevelTest::SetUp();
        if (HasFatalFailure())
            return;
        PrepareLevel();
        if (HasFatalFailure())
            return;
        // Area A: x -10..0, area B: x 0..10; both z 0..10, y 0..6. A door between them at x = 0.
        a = Area(Box3({-10, 0, 0}, {0, 6, 10}));
        b = Area(Box3({0, 0, 0}, {10, 6, 10}));
        a->SetName("AreaA");
        b->SetName("AreaB");
        door = Portal({{0, 0.5f, 3}, {0, 0.5f, 7}, {0, 4, 7}, {0, 4, 3}}, {1, 0, 0}, a, b);
        door->SetName("Door");
        // A window of A to the outside in its wall at z = 0, reversed when seen from outside.
        window = Portal({{-8, 1, 0}, {-6, 1, 0}, {-6, 3, 0}, {-8, 3, 0}}, {0, 0, -1}, a, nullptr);
        window->SetName("Window");
        ground = Brush({0, -0.2f, 0}, {60, 0.2f, 60}, 0xFF3A6B35u);
        tower = Brush({-5, 2, -6}, {2, 4, 2}, 0xFF50C050u);
        floorA = Brush({-5, 0.05f, 5}, {9.8f, 0.1f, 9.8f}, 0xFF8A7A60u);
        floorB = Brush({5, 0.05f, 5}, {9.8f, 0.1f, 9.8f}, 0xFF607A8Au);
        inA = Brush({-5, 1, 8}, {2, 2, 2}, 0xFFD08040u);
        wall = Brush({-4, 2, 1.75f}, {0.2f, 4, 3.5f}, 0xFFB0B0B0u);
        seenInB = Brush({5, 1.5f, 5}, {2, 3, 2}, 0xFF6090D0u);
        hiddenInB = Brush({5, 1, 9.5f}, {1, 2, 1}, 0xFFD04060u);
        byWindow = Brush({-7, 2, 3}, {1, 1, 1}, 0xFFC060C0u);
        behindWall = Entity({-1, 1, 1.5f}, {1, 1, 1}, 0xFFE0E040u);
        occluder = Attach<RenderOccluder>({-4, 2, 1.75f}, {0.2f, 4, 3.5f});
        occluder->shape = WallX(-4.1f, 0, 4, 0, 3.5f);
        for (RenderBrush* brush : {floorA, inA, wall, byWindow})
            ASSERT_EQ(brush->GetVisArea(), a);
        for (RenderBrush* brush : {floorB, seenInB, hiddenInB})
            ASSERT_EQ(brush->GetVisArea(), b);
        ASSERT_EQ(ground->GetVisArea(), nullptr);
        ASSERT_EQ(tower->GetVisArea(), nullptr);
        BuildPotentialVisibleSet(*world);
    }
    // Before the level is built (a test may change the effect its models use).
    virtual void PrepareLevel() {}
    void Draw(const char* golden) { DrawGolden(std::string("QuorinEditor/World/Render/tests/golden/") + golden); }
    void UseView(int index, int type)
    {
        IRenderView* view = world->GetView(index);
        view->SetViewType(type);
        view->ZoomToBox(Box3({-12, -1, -8}, {12, 7, 12}));
        world->SetActiveView(view, true);
    }

    RenderVisArea *a = nullptr, *b = nullptr;
    RenderPortal *door = nullptr, *window = nullptr;
    RenderBrush *ground = nullptr, *tower = nullptr, *floorA = nullptr, *floorB = nullptr, *inA = nullptr,
                *wall = nullptr, *seenInB = nullptr, *hiddenInB = nullptr, *byWindow = nullptr;
    RenderEntity* behindWall = nullptr;
    RenderOccluder* occluder = nullptr;
};

} // namespace Zint::RenderLevel
