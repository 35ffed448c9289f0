// Every vertex tool's undo step gives back exactly the state before it, and its redo exactly the
// state after it: positions, normals, tangents, colours and all texture channels.
#include "World/Terrain/Tools/tests/BrushTestFixture.h"
#include "World/Terrain/Tools/tests/PictureFiles.h"

#include "Platform/win32/tests/TempFolder.h"

#include <functional>

namespace Zint::Test {
namespace {

using BrushUndo = BrushTest;

// Each case runs one tool on a freshly built grid and compares full snapshots around undo, redo
// and a second undo. The tools differ in how they are driven: the stroke tools take several steps
// and a closing null call, the bitmap tools and the relax finish in one call.
TEST_F(BrushUndo, UndoAndRedoAreExactForEveryTool)
{
    TempFolder dir;
    WriteFileBytes(dir / "ramp.tga", TgaBytes(2, 2, {0xFF000000u, 0xFF404040u, 0x80C0C0C0u, 0xFFFFFFFFu}));
    const std::string picture = dir / "ramp.tga";
    const float map[4] = {1.0f / 48.0f, 1.0f / 48.0f, 0.0f, 0.0f};
    struct Case {
        const char* name;
        std::function<void(Terrain&)> run;
    };
    // The null call ends the stroke, so several steps leave one undo entry. The returned lambda
    // copies tool and steps, because both are parameters that are gone by the time a case runs.
    auto stroke = [](void (Terrain::*tool)(const TerrainToolParams*), std::vector<TerrainToolParams> steps) {
        return [=](Terrain& t) {
            for (const TerrainToolParams& p : steps)
                (t.*tool)(&p);
            (t.*tool)(nullptr);
        };
    };
    // The two paint centres are about 4.5 apart with radius 6, so the steps overlap. Undo must
    // return the colours from before the first step, not those between the steps.
    TerrainToolParams paint = Brush({20, 0, 20}, 6.0f, 1, 0.7f, 1.5f);
    paint.Color = 0x40FF2010u;
    TerrainToolParams paint2 = paint;
    paint2.Centre = {24, 0, 22};
    const Case cases[] = {
        {"Modify Height",
         stroke(&Terrain::ApplyVertexHeight, {Brush({24, 0, 24}, 6.0f, 0, 2.0f, 1.0f), Brush({26, 0, 24}, 6.0f, 5, 2.0f, 1.0f)})},
        {"Modify Height", stroke(&Terrain::ApplyVertexHeight, {Brush({23.5f, 0, 24}, 5.0f, 2, 1.0f)})},
        {"Vertex Paint", stroke(&Terrain::PaintVertices, {paint, paint2})},
        {"Vertex Paint",
         [&](Terrain& t) {
             TerrainToolParams p;
             p.Mode = 2;
             p.ChannelMask = 7;
             p.Strength = 0.5f;
             t.PaintFromBitmap(p, picture.c_str(), map);
         }},
        {"Displace",
         [&](Terrain& t) {
             TerrainToolParams p;
             p.Mode = 0;
             p.Strength = 4.0f;
             t.DisplaceFromBitmap(p, picture.c_str(), map);
         }},
        {"Relax",
         [](Terrain& t) {
             const Vector3 c(24, 0, 24);
             t.RelaxTexCoords(&c, 5.0f, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridShape g;
        g.columns = g.rows = 48;
        g.channels = 2;
        g.height = [](float x, float z) { return std::sin(x * 0.3f) * 2.0f + z * 0.05f; };
        grid = g;
        MakeGrid(t, g);
        AddTangents(t);
        for (size_t v = 0; v < t.m_Vertices.size(); ++v) {
            // Scrambles the colours so that neighbours differ while alpha stays 0xFF: vertex 1
            // gets 0xFF9E3779. A colour restored to the wrong vertex then shows up in the
            // comparison.
            t.m_Colors[v] = 0xFF000000u | uint32_t(v * 2654435761u >> 8);
            t.m_TexChannels[1][v].u += float(v % 7) * 0.003f;   // something for the relax to do
        }
        // Frames made another way than the tools make them: undo must give these back, not a recompute.
        for (Vector3& n : t.m_Normals)
            n = Vector3(0.1f, 1.0f, 0.05f).GetNormalized();

        const VertexState before(t);
        c.run(t);
        const VertexState after(t);
        ASSERT_EQ(GetUndoCount(), 1);
        EXPECT_STREQ(GetUndoName(), c.name);
        // Without a real change, the undo checks below would pass even if undo did nothing.
        EXPECT_FALSE(after == before);
        UndoLast();
        EXPECT_TRUE(VertexState(t) == before);
        RedoNext();
        EXPECT_TRUE(VertexState(t) == after);
        // Undoing again after the redo shows that the record survives a full round trip.
        UndoLast();
        EXPECT_TRUE(VertexState(t) == before);
        // The next case expects exactly one entry, so this one's must go.
        ClearUndoHistory();
    }
}

} // namespace
} // namespace Zint::Test
