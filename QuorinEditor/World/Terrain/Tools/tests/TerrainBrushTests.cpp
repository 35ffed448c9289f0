/*
 * Pins down the brush helpers at three levels: the pure weight functions, the per-vertex stroke
 * state kept in the terrain between BeginBrushStroke and EndBrushStroke, and the walk from a brush
 * to faces and quad tree leaves. The last test feeds the faces collected by the walk into the
 * reverse lookup, first in the same tree and then in a rebuilt one.
 */
#include "World/Terrain/Tools/TerrainBrush.h"
#include "World/Terrain/tests/TerrainFixture.h"

#include "Kernel/tests/ReportRecorder.h"

#include <gtest/gtest.h>

#include <set>

namespace Zint::Test {
namespace {

TEST(TerrainBrush, WeightTable)
{
    struct Case {
        float distance, radius, falloff, height, paint;
    };
    // With a positive falloff both weights are min(1, falloff * (1 - distance / radius)): 8 of 10
    // with falloff 3 gives 3 * 0.2 = 0.6, while 6 of 10 gives 1.2 and is capped. They differ only
    // at zero or negative falloff.
    const Case cases[] = {
        {0.0f, 10.0f, 0.0f, 1.0f, 0.0f},    // no falloff: hard for heights, nothing for paint
        {9.9f, 10.0f, -1.0f, 1.0f, 0.0f},
        {5.0f, 10.0f, 1.0f, 0.5f, 0.5f},    // linear
        {0.0f, 10.0f, 1.0f, 1.0f, 1.0f},
        {6.0f, 10.0f, 3.0f, 1.0f, 1.0f},    // within two thirds of the radius: capped at 1
        {8.0f, 10.0f, 3.0f, 0.6f, 0.6f},
        {2.0f, 4.0f, 2.0f, 1.0f, 1.0f},     // exactly 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.distance << " " << c.radius << " " << c.falloff);
        EXPECT_NEAR(HeightBrushWeight(c.distance, c.radius, c.falloff), c.height, 1e-5f);
        EXPECT_NEAR(PaintBrushWeight(c.distance, c.radius, c.falloff), c.paint, 1e-5f);
    }
    EXPECT_TRUE(IsUnderBrush({0.0f, 0.0f, 2.999f}, {}, 3.0f));
    EXPECT_FALSE(IsUnderBrush({0.0f, 0.0f, 3.0f}, {}, 3.0f));   // on the sphere: not under
}

TEST(TerrainBrush, WrittenWordsUsedListAndWeights)
{
    ScopedCollect log;
    Terrain t;
    GridShape g;
    MakeGrid(t, g);
    BeginBrushStroke(t);
    EXPECT_TRUE(MarkWritten(t, 7));
    EXPECT_TRUE(MarkWritten(t, 3));
    // A repeat still returns true, but the used list must not grow: it stays 7, 3, in the order of
    // first marking.
    EXPECT_TRUE(MarkWritten(t, 7));   // once per stroke
    ASSERT_EQ(t.m_NumUsedVertices, 2);
    EXPECT_EQ(t.m_UsedVertices[0], 7u);
    EXPECT_EQ(t.m_UsedVertices[1], 3u);
    EXPECT_TRUE(IsWritten(t, 3));

    SetVertexStartColor(t, 3, 0xFF102030u);
    SetVertexWeight(t, 3, 0.25f);
    EXPECT_EQ(GetVertexStartColor(t, 3), 0xFF102030u);
    EXPECT_EQ(GetVertexWeight(t, 3), 0.25f);
    SetVertexStartColor(t, 3, 0x01020304u);
    EXPECT_EQ(GetVertexWeight(t, 3), 0.25f);   // the two halves are independent

    EndBrushStroke(t);
    EXPECT_EQ(t.m_NumUsedVertices, 0);
    EXPECT_FALSE(IsWritten(t, 3));
    EXPECT_FALSE(IsWritten(t, 7));
    EXPECT_EQ(log.Errors(), 0);
}

TEST(TerrainBrush, FacesUnderBrushAndTheirNodesAfterARebuild)
{
    ScopedCollect log;
    Terrain t;
    GridShape g;
    g.columns = g.rows = 48;   // 4608 faces: more than one leaf
    MakeGrid(t, g);
    ASSERT_TRUE(t.m_RootNode->HasChildren());

    std::vector<uint32_t> faces;
    std::set<TerrainQuadNode*> nodes;
    ForEachBrushFace(t, {24.0f, 0.0f, 24.0f}, 2.5f, 64, 512, [&](const BrushFace& f) {
        EXPECT_EQ(f.Node->RenderLeaf->Faces[f.LocalFace], f.Face);
        faces.push_back(f.Face);
        nodes.insert(f.Node);
    });
    // The brush sits on the corner of four leaves.
    EXPECT_EQ(nodes.size(), 4u);
    for (uint32_t f : faces) {
        Vector3 v[3];
        ASSERT_TRUE(t.GetFaceVertices(int(f), v));
        // A face can reach into the brush with no corner inside it, so the nearest corner gets 1.5
        // of slack, just over a unit cell's diagonal of 1.414.
        const float d = std::min({(v[0] - Vector3(24, 0, 24)).GetLength(), (v[1] - Vector3(24, 0, 24)).GetLength(),
                                  (v[2] - Vector3(24, 0, 24)).GetLength()});
        EXPECT_LT(d, 2.5f + 1.5f);
    }

    std::vector<TerrainQuadNode*> found;
    FindLeafNodesOfFaces(t, faces, found);
    EXPECT_EQ(std::set<TerrainQuadNode*>(found.begin(), found.end()), nodes);
    // The sets above would hide a leaf reported twice; the equal counts rule that out.
    EXPECT_EQ(found.size(), nodes.size());

    // A rebuilt tree: the same faces lead to the new nodes.
    t.RebuildQuadTree();
    // The list still holds the four old leaves, so a size of 4 also shows that the call refills it
    // instead of appending.
    FindLeafNodesOfFaces(t, faces, found);
    ASSERT_EQ(found.size(), 4u);
    for (TerrainQuadNode* n : found) {
        bool holds = false;
        for (uint32_t f : n->RenderLeaf->Faces)
            holds = holds || std::find(faces.begin(), faces.end(), f) != faces.end();
        EXPECT_TRUE(holds);
    }
    EXPECT_EQ(log.Errors(), 0);
}

} // namespace
} // namespace Zint::Test
