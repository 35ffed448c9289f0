/*
 * Checks the brush that paints, relaxes and raises terrain, from the parameters built out of its
 * settings up to whole strokes and the console command. The fixture puts the control on a small
 * grid and scripts its picker, so a test moves the brush by changing `point`; the pixel
 * coordinates given to the host do not decide where it lands. A stroke runs press, moves, release,
 * and its result is read back from the terrain's vertices and the undo history. The console test
 * works on the shared control instead of the fixture's own.
 */
#include "Editing/TerrainBrushControl.h"

#include "TerrainControlFixture.h"

#include "Kernel/ConCommand.h"
#include "Platform/ui/Keys.h"

namespace Zint::Test {
namespace {

TEST(TerrainBrushParams, FilledAsThePanelsFillThem)
{
    struct Case {
        int hardness, weight, opacity;
        float heightFalloff, heightStrength, paintFalloff, paintStrength;
    };
    // The rows fit a height strength of 0.5 + weight / 20, so weight 20 gives 1.5, and a paint
    // strength of opacity / 100. Falloff fits 1 + hardness / 50 for both tools, so 50 gives 2,
    // except that full hardness gives 0 for heights while paint still gets 3.
    const Case cases[] = {
        {100, 0, 100, 0.0f, 0.5f, 3.0f, 1.0f},
        {50, 100, 50, 2.0f, 5.5f, 2.0f, 0.5f},
        {0, 20, 0, 1.0f, 1.5f, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        TerrainBrushSettings s;
        s.Size = 12.0f;
        s.Hardness = c.hardness;
        s.Weight = c.weight;
        s.Opacity = c.opacity;
        s.Mode = 3;
        s.Color = 0x80FF0000u;
        s.ChannelMask = 9;
        const TerrainToolParams h = MakeHeightParams(s, {1, 2, 3});
        EXPECT_EQ(h.Radius, 12.0f);
        EXPECT_EQ(h.Centre, Vector3(1, 2, 3));
        EXPECT_FLOAT_EQ(h.Falloff, c.heightFalloff);
        EXPECT_FLOAT_EQ(h.Strength, c.heightStrength);
        EXPECT_EQ(h.Mode, 3u);
        EXPECT_EQ(h.ColorFunction, nullptr);
        const TerrainToolParams p = MakePaintParams(s, {1, 2, 3});
        EXPECT_FLOAT_EQ(p.Falloff, c.paintFalloff);
        EXPECT_FLOAT_EQ(p.Strength, c.paintStrength);
        EXPECT_EQ(p.Color, 0x80FF0000u);
        EXPECT_EQ(p.ChannelMask, 9u);
    }
}

class TerrainBrushControlTest : public TerrainControlTest<TerrainBrushControl> {
protected:
    void SetUp() override
    {
        ClearUndoHistory();
        GridShape g;
        g.columns = g.rows = 8;
        MakeGrid(terrain, g);
        point = {4.0f, 0.0f, 4.0f};
        UseTestTerrain();
        // Full hardness means falloff 0 for the height tool, so a vertex inside the radius rises
        // by the whole strength and heights can be compared exactly.
        control.Settings().Size = 1.5f;
        control.Settings().Hardness = 100;
        control.Settings().Weight = 10;   // strength 1
    }
    void TearDown() override
    {
        TerrainControlTest::TearDown();
        // Checked after the base has detached the control, so errors logged while detaching count
        // too.
        EXPECT_EQ(log.Errors(), 0);
    }
};

TEST_F(TerrainBrushControlTest, ADragIsOneStepPerToolAndEscapeEndsTheStroke)
{
    struct Case {
        TerrainBrushTool tool;
        uint32_t mode;
        const char* undoName;
    };
    const Case cases[] = {
        {TerrainBrushTool::Paint, 1, "Vertex Paint"},
        {TerrainBrushTool::Relax, 0, "Relax"},
        {TerrainBrushTool::Height, 0, "Modify Height"},
    };
    control.Settings().Color = 0xFF0000FFu;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.undoName);
        ClearUndoHistory();
        control.Settings().Mode = c.mode;
        // From the second case on, the control is still attached with the previous tool, so this
        // also covers changing tools without a detach.
        ASSERT_TRUE(control.Attach(c.tool));
        EXPECT_EQ(host.current, &control);
        host.Move(10, 10);
        EXPECT_TRUE(control.HasBrushPoint());
        host.Press(10, 10);
        EXPECT_TRUE(control.IsStroking());
        // The picker reads `point` when the host routes an event, so it has to change before the
        // move that should see it.
        point = {5.0f, 0.0f, 4.0f};
        host.Move(20, 10);
        point = {5.0f, 0.0f, 5.0f};
        host.Move(30, 10);
        host.Release(30, 10);
        EXPECT_FALSE(control.IsStroking());
        EXPECT_FALSE(terrain.m_InVertexAction);
        ASSERT_EQ(GetUndoCount(), 1);
        EXPECT_STREQ(GetUndoName(), c.undoName);
        point = {4.0f, 0.0f, 4.0f};
    }
    // Raised by the press and again by the first move, which still reaches it at full weight.
    EXPECT_EQ(terrain.m_Vertices[GridVertex({8, 8}, 4, 4)].y, 2.0f);
    // Painted in the first case; the relax and height strokes that followed must leave the colour
    // alone.
    EXPECT_EQ(terrain.m_Colors[GridVertex({8, 8}, 4, 4)], 0xFF0000FFu);

    // Leaving the view in the middle of a drag ends the stroke, which is then one step.
    ClearUndoHistory();
    ASSERT_TRUE(control.Attach(TerrainBrushTool::Height));
    host.Press(10, 10);
    EXPECT_TRUE(terrain.m_InVertexAction);
    // No release follows the press: the escape key alone has to close the vertex action, drop the
    // renderer and record the step.
    host.Route([](IViewControl* c) { c->OnKeyDown(VK_ESCAPE, 0); });
    EXPECT_FALSE(terrain.m_InVertexAction);
    EXPECT_FALSE(control.IsAttached());
    EXPECT_TRUE(host.renders.empty());
    EXPECT_EQ(GetUndoCount(), 1);
}

TEST_F(TerrainBrushControlTest, AwayFromTheTerrainNothingHappensAndAPendingRebuildTakesTheClick)
{
    ASSERT_TRUE(control.Attach(TerrainBrushTool::Height));
    over = false;
    host.Move(300, 300);
    EXPECT_FALSE(control.HasBrushPoint());
    host.Press(300, 300);
    host.Release(300, 300);
    EXPECT_EQ(GetUndoCount(), 0);

    over = true;
    // With a rebuild pending, the press is spent on the rebuild: the flag clears and the vertex
    // under the brush stays at 0.
    g_TerrainNeedsRebuild = true;
    host.Press(10, 10);
    host.Release(10, 10);
    EXPECT_FALSE(g_TerrainNeedsRebuild);
    EXPECT_EQ(terrain.m_Vertices[GridVertex({8, 8}, 4, 4)].y, 0.0f);
    EXPECT_EQ(GetUndoCount(), 1);   // the rebuild is a step of its own, nothing painted
    EXPECT_STREQ(GetUndoName(), "Rebuild terrain");
}

TEST_F(TerrainBrushControlTest, TheConsoleCommandStartsAndStopsTheBrush)
{
    ExecuteCommand("terrain_brush height FlatMax 7 100 40", nullptr);
    EXPECT_TRUE(control.IsAttached() == false);   // the command drives the shared control
    TerrainBrushControl& shared = GetTerrainBrushControl();
    EXPECT_TRUE(shared.IsAttached());
    EXPECT_EQ(shared.GetTool(), TerrainBrushTool::Height);
    EXPECT_EQ(shared.Settings().Mode, 4u);
    EXPECT_EQ(shared.Settings().Size, 7.0f);
    EXPECT_EQ(shared.Settings().Weight, 40);
    // The third number lands in Weight for the height tool but in Opacity for paint, followed by a
    // hexadecimal colour and the channel mask. Mode names become numbers: FlatMax is 4 and Sub is
    // 3.
    ExecuteCommand("terrain_brush paint Sub 9 20 50 ff00ff00 2", nullptr);
    EXPECT_EQ(shared.GetTool(), TerrainBrushTool::Paint);
    EXPECT_EQ(shared.Settings().Mode, 3u);
    EXPECT_EQ(shared.Settings().Opacity, 50);
    EXPECT_EQ(shared.Settings().Color, 0xFF00FF00u);
    EXPECT_EQ(shared.Settings().ChannelMask, 2u);
    // TearDown detaches only the fixture's control, so the shared one has to be stopped here.
    ExecuteCommand("terrain_brush off", nullptr);
    EXPECT_FALSE(shared.IsAttached());
    ExecuteCommand("terrain_brush sideways", nullptr);
    EXPECT_FALSE(shared.IsAttached());
}

} // namespace
} // namespace Zint::Test
