#include "World/Terrain/Tools/tests/BrushTestFixture.h"

#include "World/Terrain/Tools/TerrainVertexUndo.h"

#include "Kernel/ConVarTable.h"

#include <cmath>

namespace Zint::Test {
namespace {

using HeightTool = BrushTest;

void Step(Terrain& t, const TerrainToolParams& p) { t.ApplyVertexHeight(&p); }
void EndStroke(Terrain& t) { t.ApplyVertexHeight(nullptr); }

TEST_F(HeightTool, RaiseLowerAndTheBrushEdge)
{
    struct Case {
        uint32_t mode;
        float strength, radius, falloff;
        float centre, beside, diagonal, onRadius;   // heights of (4,4), (5,4), (5,5), (6,4)
    };
    const Case cases[] = {
        {0, 2.0f, 1.5f, 0.0f, 2.0f, 2.0f, 2.0f, 0.0f},      // hard brush
        {0, 2.0f, 2.0f, 1.0f, 2.0f, 1.0f, 2.0f * (1.0f - std::sqrt(2.0f) / 2.0f), 0.0f},
        {1, 2.0f, 1.5f, 0.0f, -2.0f, -2.0f, -2.0f, 0.0f},
        {9, 2.0f, 1.5f, 0.0f, 2.0f, 2.0f, 2.0f, 0.0f},      // unknown modes raise
        {0, 1.0f, 2.0f, 3.0f, 1.0f, 1.0f, 0.878679f, 0.0f}, // within two thirds of the radius: weight 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " falloff " << c.falloff);
        Make(8, 8);
        Step(t, Brush({4, 0, 4}, c.radius, c.mode, c.strength, c.falloff));
        EndStroke(t);
        EXPECT_NEAR(Height(4, 4), c.centre, 1e-5f);
        EXPECT_NEAR(Height(5, 4), c.beside, 1e-5f);
        EXPECT_NEAR(Height(5, 5), c.diagonal, 1e-5f);
        EXPECT_EQ(Height(6, 4), c.onRadius);   // exactly on the sphere: untouched
        ClearUndoHistory();
    }
}

TEST_F(HeightTool, OncePerCallAcrossLeavesThenRepeatsOrStopsByWeight)
{
    Make(48, 48);   // four leaves meet at (24, 24)
    ASSERT_TRUE(t.m_RootNode->HasChildren());
    Step(t, Brush({24, 0, 24}, 3.0f, 0, 1.0f));
    for (int c = 22; c <= 26; ++c)
        for (int r = 22; r <= 26; ++r) {
            const float d2 = float((c - 24) * (c - 24) + (r - 24) * (r - 24));
            EXPECT_EQ(Height(c, r), d2 < 9.0f ? 1.0f : 0.0f) << c << "," << r;
        }
    Step(t, Brush({24, 0, 24}, 3.0f, 0, 1.0f));   // held still: changes again
    EXPECT_EQ(Height(24, 24), 2.0f);
    EndStroke(t);

    // With falloff, moving away spares vertices whose weight drops below their last change.
    Make(48, 48);
    Step(t, Brush({24, 0, 24}, 3.0f, 0, 1.0f, 1.0f));
    const float left = Height(23, 24), right = Height(26, 24);
    EXPECT_NEAR(left, 2.0f / 3.0f, 1e-5f);
    EXPECT_NEAR(right, 1.0f / 3.0f, 1e-5f);
    Step(t, Brush({25, 0, 24}, 3.0f, 0, 1.0f, 1.0f));
    EXPECT_EQ(Height(23, 24), left);
    EXPECT_NEAR(Height(26, 24), right + (1.0f - std::sqrt(1.0f + right * right) / 3.0f), 1e-5f);
    EndStroke(t);
}

TEST_F(HeightTool, ALargeBrushReachesEveryVertexUnderIt)
{
    // Leaves of 1152 faces, the brush covering more than 512 of each.
    Make(48, 48);
    Step(t, Brush({24, 0, 24}, 20.0f, 0, 1.0f));
    EndStroke(t);
    const TerrainToolParams paint = [] {
        TerrainToolParams p = Brush({24, 0, 24}, 20.0f, 0, 1.0f, 3.0f);
        p.Color = 0xFF000000u;
        return p;
    }();
    t.PaintVertices(&paint);
    t.PaintVertices(nullptr);
    int inside = 0;
    for (int r = 0; r <= 48; ++r)
        for (int c = 0; c <= 48; ++c) {
            const float d2 = float((c - 24) * (c - 24) + (r - 24) * (r - 24));
            const bool under = d2 < 400.0f;
            inside += under ? 1 : 0;
            EXPECT_EQ(Height(c, r), under ? 1.0f : 0.0f) << c << "," << r;
            // The raised vertices sit 1 above the brush centre's plane: still inside for the paint.
            EXPECT_EQ(t.m_Colors[GridVertex(grid, c, r)] == 0xFF000000u, d2 + 1.0f < 400.0f) << c << "," << r;
        }
    EXPECT_GT(inside, 1200);
}

TEST_F(HeightTool, FlatMinAndFlatMaxKeepTheStrokeStartLimit)
{
    // FlatMin on a ramp: the lowest height under the first brush is -1.
    Make(8, 8, [](float x, float) { return x - 4.0f; });
    Step(t, Brush({4, 0, 4}, 2.5f, 3, 10.0f));
    Step(t, Brush({2, -2, 4}, 2.5f, 3, 10.0f));   // over lower ground: raised back to the limit
    EndStroke(t);
    for (int r = 0; r <= 8; ++r)
        for (int c = 0; c <= 8; ++c)
            EXPECT_GE(Height(c, r), std::min(float(c) - 4.0f, -1.0f)) << c << "," << r;
    EXPECT_EQ(Height(4, 4), -1.0f);
    EXPECT_EQ(Height(1, 4), -1.0f);

    // FlatMax below zero: the highest height under the brush, not zero, is the ceiling.
    Make(8, 8, [](float x, float) { return -10.0f - x; });
    Step(t, Brush({4, -14, 4}, 2.5f, 4, 10.0f));
    EndStroke(t);
    EXPECT_EQ(Height(4, 4), -13.0f);
    EXPECT_EQ(Height(5, 4), -13.0f);
    EXPECT_EQ(Height(3, 4), -13.0f);

    // A first step that finds nothing fixes no limit; the first step over vertices does.
    Make(8, 8, [](float x, float) { return x - 4.0f; });
    Step(t, Brush({100, 0, 100}, 2.5f, 3, 10.0f));
    Step(t, Brush({4, 0, 4}, 2.5f, 3, 10.0f));
    EndStroke(t);
    EXPECT_EQ(Height(4, 4), -1.0f);
    EXPECT_EQ(Height(5, 4), -1.0f);
}

TEST_F(HeightTool, FlattenIgnoresStrengthAndBlurStopsAtTheMean)
{
    auto bumps = [](float x, float z) { return std::sin(x * 1.3f) + std::cos(z * 0.7f); };
    Make(12, 12, bumps);
    const std::vector<Vector3> start = t.m_Vertices;
    const Vector3 centre = t.m_Vertices[GridVertex(grid, 6, 6)];
    const float mean = t.AverageVertexPosition(centre, 2.0f, 64, start.data()).y;
    Step(t, Brush(centre, 2.0f, 2, 0.1f, 1.0f));
    EndStroke(t);
    EXPECT_EQ(Height(6, 6), mean);
    const std::vector<Vector3> flattened = t.m_Vertices;
    Make(12, 12, bumps);
    Step(t, Brush(centre, 2.0f, 2, 50.0f, 0.0f));
    EndStroke(t);
    EXPECT_EQ(t.m_Vertices, flattened);

    // Blur: a small step moves by s * w towards the mean of 32 samples, a huge one stops on it.
    Make(12, 12, bumps);
    const float blurMean = t.AverageVertexPosition(centre, 2.0f, 32, start.data()).y;
    Step(t, Brush(centre, 2.0f, 5, 0.01f));
    const float moved = Height(6, 6);
    EXPECT_NEAR(std::fabs(moved - centre.y), 0.01f, 1e-6f);
    EXPECT_LT(std::fabs(moved - blurMean), std::fabs(centre.y - blurMean));
    EndStroke(t);
    Make(12, 12, bumps);
    Step(t, Brush(centre, 2.0f, 5, 1000.0f));
    EndStroke(t);
    EXPECT_EQ(Height(6, 6), blurMean);
}

TEST_F(HeightTool, StrokeWithoutChangePushesNothing)
{
    Make(8, 8);
    const VertexState before(t);
    Step(t, Brush({100, 0, 100}, 3.0f, 0, 1.0f));
    Step(t, Brush({101, 0, 100}, 3.0f, 0, 1.0f));
    EndStroke(t);
    EXPECT_EQ(GetUndoCount(), 0);
    EXPECT_EQ(t.m_VertexHeightUndo, nullptr);
    EXPECT_FALSE(t.m_InVertexAction);
    EXPECT_TRUE(VertexState(t) == before);
    EndStroke(t);   // no stroke: nothing
    EXPECT_EQ(GetUndoCount(), 0);
}

TEST_F(HeightTool, StrokeEndLeavesCollisionBoundsAndFramesMatchingThePositions)
{
    Make(48, 48);
    AddTangents(t);
    t.ComputeNormalsAndTangents();
    Step(t, Brush({24, 0, 24}, 5.0f, 0, 3.0f, 1.0f));
    Step(t, Brush({27, 0, 24}, 5.0f, 0, 3.0f, 1.0f));
    EndStroke(t);
    ASSERT_EQ(GetUndoCount(), 1);
    EXPECT_STREQ(GetUndoName(), "Modify Height");

    // Frames as a whole-terrain recompute gives them, also beside the moved vertices.
    const std::vector<Vector3> normals = t.m_Normals;
    const std::vector<TerrainTangent> tangents = t.m_Tangents;
    t.ComputeNormalsAndTangents();
    for (size_t v = 0; v < normals.size(); ++v) {
        ASSERT_NEAR((normals[v] - t.m_Normals[v]).GetLength(), 0.0f, 1e-5f) << v;
        ASSERT_NEAR(tangents[v].x, t.m_Tangents[v].x, 1e-5f) << v;
        ASSERT_NEAR(tangents[v].y, t.m_Tangents[v].y, 1e-5f) << v;
        ASSERT_EQ(tangents[v].w, t.m_Tangents[v].w) << v;
    }
    // Rays meet the raised ground, also from the side above the old bounds.
    Vector3 hit, normal;
    ASSERT_TRUE(t.RayCast({24, 100, 24}, {0, -1, 0}, &hit, &normal));
    EXPECT_NEAR(hit.y, Height(24, 24), 1e-4f);
    EXPECT_GT(hit.y, 2.0f);
    ASSERT_TRUE(t.RayCast({-10, 1.5f, 24.1f}, {1, 0, 0}, &hit, &normal));
    EXPECT_LT(hit.x, 24.0f);
    EXPECT_GT(hit.x, 18.0f);
    EXPECT_GE(t.m_RootNode->Bounds.max.y, Height(24, 24));
}

// Stands for a face edit: its undo and redo rebuild the quad tree.
struct RebuildRecord final : IUndoInterface {
    explicit RebuildRecord(Terrain& t) : terrain(t) {}
    void Undo() override { terrain.RebuildQuadTree(); }
    void Redo() override { terrain.RebuildQuadTree(); }
    Terrain& terrain;
};

TEST_F(HeightTool, UndoAfterTheTreeWasRebuiltFindsTheNewLeaves)
{
    Make(48, 48);
    const VertexState before(t);
    Step(t, Brush({24, 0, 24}, 4.0f, 0, 2.0f, 1.0f));
    EndStroke(t);
    const VertexState after(t);
    DoAndPushUndo(new RebuildRecord(t));
    UndoLast();   // the rebuild
    UndoLast();   // the stroke, in the rebuilt tree
    EXPECT_TRUE(VertexState(t) == before);
    Vector3 hit, normal;
    ASSERT_TRUE(t.RayCast({24, 100, 24}, {0, -1, 0}, &hit, &normal));
    EXPECT_NEAR(hit.y, 0.0f, 1e-5f);
    RedoNext();
    RedoNext();
    EXPECT_TRUE(VertexState(t) == after);
    ASSERT_TRUE(t.RayCast({24, 100, 24}, {0, -1, 0}, &hit, &normal));
    EXPECT_NEAR(hit.y, 2.0f, 1e-5f);
}

TEST_F(HeightTool, RecordsOfAReplacedMeshDoNothing)
{
    Make(8, 8);
    Step(t, Brush({4, 0, 4}, 2.0f, 0, 1.0f));
    EndStroke(t);
    // The vertex list shrank behind the history's back.
    t.m_Vertices.resize(10);
    t.m_Normals.resize(10);
    const VertexState before(t);
    UndoLast();
    EXPECT_TRUE(VertexState(t) == before);
}

TEST_F(HeightTool, FacesRemovedDuringAStrokeAreSkippedAtItsEnd)
{
    // An undo of a face edit in the middle of a drag: fewer faces, new work arrays and tree.
    Make(48, 48);
    Step(t, Brush({40, 0, 40}, 4.0f, 0, 1.0f));
    t.m_Faces.resize(t.m_Faces.size() / 2);
    t.AllocateWorkArrays();
    t.RebuildQuadTree();
    Step(t, Brush({10, 0, 10}, 4.0f, 0, 1.0f));
    EndStroke(t);
    EXPECT_FALSE(t.m_InVertexAction);
    EXPECT_EQ(GetUndoCount(), 1);
    UndoLast();
    EXPECT_EQ(Height(10, 10), 0.0f);
    EXPECT_EQ(Height(40, 40), 0.0f);
}

std::vector<Box3> g_drops;

TEST_F(HeightTool, VegetationIsDroppedOnlyWhenTheVariableIsOn)
{
    SetTerrainVegetationDropHook([](const Box3& box) { g_drops.push_back(box); });
    Make(8, 8);
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        g_drops.clear();
        r_tvpaint_moveveg.SetBool(on);
        Step(t, Brush({4, 0, 4}, 2.0f, 0, 1.0f));
        EndStroke(t);
        UndoLast();
        EXPECT_EQ(g_drops.empty(), !on);
        if (on) {
            // The stroke's box, 400 units down and up: the ground under the changed vertices.
            const Box3& end = g_drops.back();
            EXPECT_LE(end.min.y, -399.0f);
            EXPECT_GE(end.max.y, 400.0f);
            EXPECT_LE(end.min.x, 3.0f);
            EXPECT_GE(end.max.x, 5.0f);
        }
    }
    r_tvpaint_moveveg.SetBool(false);
    SetTerrainVegetationDropHook(nullptr);
}

} // namespace
} // namespace Zint::Test
