// A console session over the sample level: the terrain brush is started with its console command,
// a line of mouse moves paints heights as one undo step, and Ctrl+Z takes the stroke back.
#include "ConsoleSession.h"

#include "Editing/TerrainBrushControl.h"
#include "Editing/TransformGizmos.h"
#include "Platform/ui/ConsoleFrontEnd.h"
#include "World/RenderView.h"
#include "World/Terrain/TerrainPart.h"
#include "World/Terrain/Tools/tests/PictureFiles.h"

#include "Kernel/ConCommand.h"
#include "Platform/win32/tests/TempFolder.h"
#include "Shell/ConsoleBar.h"
#include "Undo/UndoInterface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

using namespace Zint;

namespace {

// Runs console lines against the sample level and checks the terrain's arrays directly. Both tests
// open the level, clear the undo history, copy the arrays they will compare, send "con" and "key"
// lines, and then expect Ctrl+Z to restore those copies exactly. The override below has to route
// "con" lines to the console bar, because the tests give their terrain commands that way.
class TerrainBrushSession : public shelltest::ConsoleSession {
protected:
    // "con" lines go to the console bar, as in the headless editor.
    void PrepareFrontEnd(gui::ConsoleFrontEnd& frontEnd) override
    {
        SendConsoleLinesToTheBar(frontEnd);
    }
};

} // namespace

TEST_F(TerrainBrushSession, MouseLinesRaiseTheSampleTerrainInOneStepThatCtrlZTakesBack)
{
    ASSERT_NE(App().OpenDocumentFile(SampleLevel()), nullptr);
    auto* part = dynamic_cast<TerrainPart*>(&GetWorld().GetTerrain());
    ASSERT_NE(part, nullptr);
    Terrain& terrain = part->GetTerrain();
    ASSERT_TRUE(terrain.IsValid());
    ClearUndoHistory();
    // The size is fixed before any point is projected, so the client rectangle and the stroke's
    // end points refer to the same view.
    View()->MoveWindow(gui::Rect::FromSize(0, 0, 640, 400));
    // The level opens in its perspective view, which looks over the terrain.
    View()->Invalidate(false);
    View()->UpdateWindow();
    Line("con terrain_brush height Raise 40 100 50");   // hard brush, strength 3
    ASSERT_TRUE(GetTerrainBrushControl().IsAttached());

    // Taken by value, so the stroke cannot change them and they can serve as the reference after
    // undo.
    const std::vector<Vector3> positions = terrain.m_Vertices;
    const std::vector<Vector3> normals = terrain.m_Normals;
    // The vertex drawn nearest the middle of the view; the line runs 50 units along +X from it.
    const gui::Rect client = View()->GetClientRect();
    const Matrix vp = GetWorld().GetActiveView()->GetCamera()->GetViewProjectionMatrix();
    size_t start = 0;
    float best = 1e30f;
    for (size_t v = 0; v < positions.size(); ++v) {
        float x = 0, y = 0;
        // Projected coordinates have their origin at the middle of the view, so the squared length
        // ranks vertices by distance from it.
        if (ProjectToScreen(vp, positions[v], x, y) && x * x + y * y < best) {
            best = x * x + y * y;
            start = v;
        }
    }
    // The limit is squared: the chosen vertex must lie within 0.5 of the middle. It also fails
    // when no vertex projects, as best then stays at 1e30.
    ASSERT_LT(best, 0.25f);
    const Vector3 from = positions[start];
    const gui::Point a = ScreenOf(from);
    const gui::Point b = ScreenOf(from + Vector3(50.0f, 0.0f, 0.0f));
    ASSERT_TRUE(client.Contains(a) && client.Contains(b));
    ASSERT_NE(a.x, b.x);
    Line(At("move", a));
    EXPECT_TRUE(GetTerrainBrushControl().HasBrushPoint());
    Line(At("mouse left down", a));
    // Four even steps from a to b; an x distance of 80 gives offsets 20, 40, 60 and 80, so the
    // last move lands on b before the button is released.
    for (int i = 1; i <= 4; ++i)
        Line(At("move", {a.x + (b.x - a.x) * i / 4, a.y + (b.y - a.y) * i / 4}));
    Line(At("mouse left up", b));

    // The press, four moves and release must fold into a single entry; the history was cleared
    // earlier, so nothing else is counted.
    ASSERT_EQ(GetUndoCount(), 1);
    EXPECT_STREQ(GetUndoName(), "Modify Height");
    EXPECT_GE(terrain.m_Vertices[start].y, from.y + 3.0f);
    int raised = 0;
    for (size_t v = 0; v < positions.size(); ++v) {
        EXPECT_EQ(terrain.m_Vertices[v].x, positions[v].x);
        EXPECT_GE(terrain.m_Vertices[v].y, positions[v].y);
        raised += terrain.m_Vertices[v].y > positions[v].y ? 1 : 0;
    }
    // More than two raised vertices shows that the stroke reached beyond its starting vertex.
    EXPECT_GT(raised, 2);

    Line("key Ctrl+Z");
    EXPECT_EQ(terrain.m_Vertices, positions);
    EXPECT_EQ(terrain.m_Normals, normals);
    ASSERT_NE(GetRedoName(), nullptr);
    EXPECT_STREQ(GetRedoName(), "Modify Height");
    Line("con terrain_brush off");
    EXPECT_FALSE(GetTerrainBrushControl().IsAttached());
}

TEST_F(TerrainBrushSession, PicturesFromTheConsoleSetHeightsAndColoursInOneStepEach)
{
    ASSERT_NE(App().OpenDocumentFile(SampleLevel()), nullptr);
    auto* part = dynamic_cast<TerrainPart*>(&GetWorld().GetTerrain());
    ASSERT_NE(part, nullptr);
    Terrain& terrain = part->GetTerrain();
    ClearUndoHistory();
    const std::string picture = TempDir() + "/one.tga";
    // With a single pixel, every vertex gets the same colour wherever it samples the picture, so
    // one expected value fits the whole terrain.
    Zint::Test::WriteFileBytes(picture, Zint::Test::TgaBytes(1, 1, {0xFF336699u}));
    const std::vector<Vector3> positions = terrain.m_Vertices;
    const std::vector<uint32_t> colors = terrain.m_Colors;

    Line("con terrain_displace " + picture + " Replace 10");
    EXPECT_STREQ(GetUndoName(), "Displace");
    // Weighted brightness of the pixel: 0.0598 + 0.2348 + 0.0684 = 0.363, so Replace with 10
    // should set each height to about 3.63.
    const float lum = 0.299f * 0x33 / 255.0f + 0.587f * 0x66 / 255.0f + 0.114f * 0x99 / 255.0f;
    for (const Vector3& v : terrain.m_Vertices)
        EXPECT_NEAR(v.y, 10.0f * lum, 1e-4f);
    Line("con terrain_paint_bitmap " + picture + " 0 100 15");
    EXPECT_STREQ(GetUndoName(), "Vertex Paint");
    for (uint32_t c : terrain.m_Colors)
        EXPECT_EQ(c, 0xFF336699u);

    // Undo runs newest first: this takes back the paint, and the second Ctrl+Z the heights.
    Line("key Ctrl+Z");
    EXPECT_EQ(terrain.m_Colors, colors);
    Line("key Ctrl+Z");
    EXPECT_EQ(terrain.m_Vertices, positions);
}
