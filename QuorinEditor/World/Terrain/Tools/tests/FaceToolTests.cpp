#include "ToolTestSupport.h"

#include <functional>

namespace Zint::Test {
namespace {

using FaceTools = ToolTest;

TEST_F(FaceTools, FlipTwiceRestoresAndUndoRedoAreTheSameChange)
{
    MakeToolGrid(terrain, {});
    const TerrainMeshSnapshot before = Snap(terrain);
    const Vector3 centre(1.5f, 0.0f, 1.5f);
    terrain.FlipFacesInSphere(&centre, 0.2f);
    ASSERT_EQ(GetUndoCount(), 1);
    EXPECT_STREQ(GetUndoName(), "Flip faces");
    const GridShape g;
    for (uint32_t f : {GridFace(g, 1, 1), GridFace(g, 1, 1) + 1}) {
        EXPECT_GT(WindingY(terrain, terrain.m_Faces[f]), 0.0f) << f;
        EXPECT_EQ(terrain.m_Faces[f].index0, before.Faces[f].index1);
    }
    EXPECT_LT(WindingY(terrain, terrain.m_Faces[0]), 0.0f);
    const TerrainMeshSnapshot flipped = Snap(terrain);
    // The flipped faces are found again by the rebuilt tree.
    terrain.FlipFacesInSphere(&centre, 0.2f);
    EXPECT_TRUE(SameMesh(Snap(terrain), before));
    UndoLast();
    EXPECT_TRUE(SameMesh(Snap(terrain), flipped));
    UndoLast();
    EXPECT_TRUE(SameMesh(Snap(terrain), before));
    RedoNext();
    EXPECT_TRUE(SameMesh(Snap(terrain), flipped));
}

TEST_F(FaceTools, TurnEdgesSwapsTheDiagonalKeepingTheWinding)
{
    GridShape g;
    g.columns = g.rows = 1;
    MakeToolGrid(terrain, g);
    // Faces (0, 1, 2) and (1, 3, 2) share the diagonal 1-2.
    const Vector3 centre(0.5f, 0.0f, 0.5f);
    terrain.TurnEdgesInSphere(&centre, 0.1f);
    ASSERT_EQ(terrain.m_Faces.size(), 2u);
    std::vector<std::array<uint32_t, 3>> faces;
    for (const TerrainFace& f : terrain.m_Faces) {
        faces.push_back({f.index0, f.index1, f.index2});
        EXPECT_LT(WindingY(terrain, f), 0.0f);
    }
    EXPECT_EQ(faces[0], (std::array<uint32_t, 3>{0, 1, 3}));
    EXPECT_EQ(faces[1], (std::array<uint32_t, 3>{3, 2, 0}));
    EXPECT_EQ(OpenEdges(terrain), 4);
    UndoLast();
    EXPECT_EQ(terrain.m_Faces[0].index2, 2u);
    EXPECT_EQ(terrain.m_Faces[1].index0, 1u);
}

TEST_F(FaceTools, TurnEdgesLeavesFacesSharingOneVertex)
{
    GridShape g;
    g.columns = 2;
    g.rows = 1;
    FillGrid(terrain, g);
    // Only (0, 1, 3) and (1, 2, 4) stay: they meet at vertex 1 alone.
    terrain.m_Faces = {terrain.m_Faces[0], terrain.m_Faces[2]};
    BuildDerived(terrain);
    const TerrainMeshSnapshot before = Snap(terrain);
    const Vector3 centre(1.0f, 0.0f, 0.0f);
    terrain.TurnEdgesInSphere(&centre, 0.6f);
    EXPECT_TRUE(SameMesh(Snap(terrain), before));
    EXPECT_EQ(GetUndoCount(), 1);   // a record even so
}

TEST_F(FaceTools, DeleteRemovesOrphanedVerticesAndReindexes)
{
    MakeToolGrid(terrain, {});
    // An extra vertex no face uses goes as well.
    terrain.m_Vertices.push_back({9.0f, 9.0f, 9.0f});
    terrain.m_Normals.push_back(Vector3::Y);
    terrain.m_Colors.push_back(0u);
    terrain.m_TexChannels[0].push_back({});
    terrain.m_Tangents.push_back({});
    BuildDerived(terrain);
    const TerrainMeshSnapshot before = Snap(terrain);

    // The corner quad (0, 0): its vertex 0 is used by no other face.
    const Vector3 centre(0.2f, 0.0f, 0.2f);
    terrain.DeleteFacesInSphere(&centre, 0.1f);
    EXPECT_TRUE(g_TerrainNeedsRebuild);
    EXPECT_EQ(terrain.m_Faces.size(), 31u);
    ASSERT_EQ(terrain.m_Vertices.size(), 24u);
    EXPECT_EQ(terrain.m_Vertices[0], before.Positions[1]);
    EXPECT_EQ(terrain.m_Tangents.size(), 24u);
    EXPECT_EQ(terrain.m_Colors[0], before.Colors[1]);
    // The remaining faces keep their order and their corners.
    for (size_t i = 0; i < terrain.m_Faces.size(); ++i) {
        const TerrainFace& now = terrain.m_Faces[i];
        const TerrainFace& was = before.Faces[i + 1];
        EXPECT_EQ(terrain.m_Vertices[now.index0], before.Positions[was.index0]);
        EXPECT_EQ(terrain.m_Vertices[now.index2], before.Positions[was.index2]);
    }
    g_TerrainNeedsRebuild = false;
    UndoLast();
    EXPECT_TRUE(g_TerrainNeedsRebuild);
    EXPECT_TRUE(SameMesh(Snap(terrain), before));
}

TEST_F(FaceTools, TesselateTwoFacesMakesFiveVerticesWithoutTJunctions)
{
    MakeToolGrid(terrain, {});
    const size_t faces = terrain.m_Faces.size(), verts = terrain.m_Vertices.size();
    const Vector3 centre(1.5f, 0.0f, 1.5f);
    terrain.TesselateFacesInSphere(&centre, 0.1f);
    EXPECT_STREQ(GetUndoName(), "Transform faces");
    ASSERT_EQ(terrain.m_Vertices.size(), verts + 5);
    // Two faces become eight; each of the four outer neighbours is halved.
    EXPECT_EQ(terrain.m_Faces.size(), faces + 6 + 4);
    EXPECT_EQ(OpenEdges(terrain), 16);
    for (const TerrainFace& f : terrain.m_Faces)
        EXPECT_LT(WindingY(terrain, f), 0.0f);
    // The shared diagonal's midpoint: the mean of its ends in every list.
    const GridShape g;
    const uint32_t a = GridVertex(g, 2, 1), b = GridVertex(g, 1, 2);
    bool found = false;
    for (size_t v = verts; v < terrain.m_Vertices.size(); ++v)
        if (terrain.m_Vertices[v] == Vector3(1.5f, 0.0f, 1.5f)) {
            found = true;
            EXPECT_EQ(terrain.m_Colors[v], AverageColors(terrain.m_Colors[a], terrain.m_Colors[b]));
            EXPECT_FLOAT_EQ(terrain.m_TexChannels[0][v].u,
                            (terrain.m_TexChannels[0][a].u + terrain.m_TexChannels[0][b].u) / 2.0f);
            EXPECT_FLOAT_EQ(terrain.m_Tangents[v].z, (terrain.m_Tangents[a].z + terrain.m_Tangents[b].z) / 2.0f);
            EXPECT_NEAR(terrain.m_Normals[v].GetLength(), 1.0f, 1e-5f);
        }
    EXPECT_TRUE(found);
    EXPECT_EQ(terrain.m_Tangents.size(), terrain.m_Vertices.size());
}

TEST_F(FaceTools, TesselateSplitsANeighbourAlongTwoSplitEdgesInFour)
{
    // C lies flat; X and Y rise from two of its edges and nearly meet high above it, where the brush is.
    // The last vertex, used by no face, widens the terrain.
    const Vector3 p[6] = {{0, 0, 0}, {1, 0, 0}, {0.5f, 0, 1}, {0.6f, 10, 0.1f}, {0.8f, 10, 0.4f}, {9, 0, 9}};
    terrain.Clear();
    for (const Vector3& v : p) {
        terrain.m_Vertices.push_back(v);
        terrain.m_Normals.push_back(Vector3::Y);
        terrain.m_Colors.push_back(0xFF000000u);
        terrain.m_TexChannels[0].push_back({v.x, v.z});
    }
    terrain.m_NumTexChannels = 1;
    terrain.m_Faces = {{0, 1, 2, 0}, {1, 0, 3, 0}, {2, 1, 4, 0}};
    BuildDerived(terrain);
    const Vector3 centre(0.7f, 10.0f, 0.25f);
    terrain.TesselateFacesInSphere(&centre, 0.3f);
    // X and Y split (six midpoints), C split as well: its two shared edges reuse theirs, its third adds one.
    EXPECT_EQ(terrain.m_Vertices.size(), 6u + 7u);
    EXPECT_EQ(terrain.m_Faces.size(), 12u);
    EXPECT_EQ(OpenEdges(terrain), 10);
}

TEST_F(FaceTools, TesselateTouchingNothingStillRecords)
{
    MakeToolGrid(terrain, {});
    const Vector3 far(50.0f, 0.0f, 50.0f);
    terrain.TesselateFacesInSphere(&far, 0.5f);
    EXPECT_EQ(GetUndoCount(), 1);
    EXPECT_EQ(terrain.m_Faces.size(), 32u);
}

TEST_F(FaceTools, CollapseOfOneInteriorVertexKeepsTheTouchedFacesWinding)
{
    GridShape g;
    g.columns = g.rows = 2;
    MakeToolGrid(terrain, g);
    // Face 0 lies outside the brush and is turned over: the fan must not follow it.
    std::swap(terrain.m_Faces[0].index0, terrain.m_Faces[0].index1);
    BuildDerived(terrain);
    const TerrainMeshSnapshot before = Snap(terrain);
    const Vector3 centre(1.0f, 0.0f, 1.0f);
    terrain.CollapseInSphere(&centre, 0.3f);
    ASSERT_EQ(GetUndoCount(), 1);
    EXPECT_TRUE(g_TerrainNeedsRebuild);
    // Six faces around vertex 4 become a fan of six around the new vertex, which takes the last index.
    ASSERT_EQ(terrain.m_Vertices.size(), 9u);
    ASSERT_EQ(terrain.m_Faces.size(), 8u);
    EXPECT_EQ(terrain.m_Vertices[8], Vector3(1.0f, 0.0f, 1.0f));
    EXPECT_EQ(terrain.m_Vertices[4], before.Positions[5]);
    // The untouched face (5, 8, 7) is re-indexed; face 0 stays as it was.
    EXPECT_TRUE(SameFace(terrain.m_Faces[0], before.Faces[0]));
    EXPECT_TRUE(SameFace(terrain.m_Faces[1], TerrainFace{4, 7, 6, 0}));
    for (size_t i = 2; i < terrain.m_Faces.size(); ++i) {
        const TerrainFace& f = terrain.m_Faces[i];
        EXPECT_TRUE(f.index0 == 8 || f.index1 == 8 || f.index2 == 8);
        EXPECT_LT(WindingY(terrain, f), 0.0f) << i;
    }
    EXPECT_EQ(OpenEdges(terrain), 8);
    UndoLast();
    EXPECT_TRUE(SameMesh(Snap(terrain), before));
}

TEST_F(FaceTools, CollapseWithEveryVertexOnTheBorderOnlyReplacesTheFaces)
{
    GridShape g;
    g.columns = 3;
    g.rows = 1;
    MakeToolGrid(terrain, g);
    // A strip of three quads: every vertex is on the border.
    const Vector3 centre(1.5f, 0.0f, 0.5f);
    terrain.CollapseInSphere(&centre, 2.0f);
    EXPECT_EQ(terrain.m_Vertices.size(), 9u);
    EXPECT_EQ(terrain.m_Faces.size(), 8u);   // one fan face per border edge
    for (const TerrainFace& f : terrain.m_Faces)
        EXPECT_LT(WindingY(terrain, f), 0.0f);
}

TEST_F(FaceTools, CollapseNeedsFourFaces)
{
    MakeToolGrid(terrain, {});
    const TerrainMeshSnapshot before = Snap(terrain);
    const Vector3 centre(1.5f, 0.0f, 1.5f);
    terrain.CollapseInSphere(&centre, 0.1f);   // two faces
    EXPECT_EQ(GetUndoCount(), 0);
    EXPECT_TRUE(SameMesh(Snap(terrain), before));
    terrain.CollapseInSphere(nullptr, 5.0f);
    EXPECT_EQ(GetUndoCount(), 0);
}

TEST_F(FaceTools, TransformThatFailsLeavesTheTerrainAsItWas)
{
    MakeToolGrid(terrain, {});
    const TerrainMeshSnapshot before = Snap(terrain);
    ScopedMessageBoxRecorder boxes;
    auto record = std::make_unique<TransformFacesUnfo>(&terrain);
    record->m_RemoveFaces = {0, 1};
    record->m_RemoveVertices = {500};
    DoAndPushUndo(record.release());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Error");
    EXPECT_EQ(boxes.boxes[0].style, MB_OK | MB_ICONERROR);
    EXPECT_TRUE(SameMesh(Snap(terrain), before));
    EXPECT_FALSE(g_TerrainNeedsRebuild);
}

// Records made before another edit changed the mesh write nothing out of range.
TEST_F(FaceTools, OlderRecordsSkipFacesThatAreGone)
{
    MakeToolGrid(terrain, {});
    FlipFaceUndo flip(&terrain);
    flip.m_Faces = {1, 400};
    TurnEdgesUndo turn(&terrain);
    turn.m_Entries.push_back({2, {0, 1, 900}, {0, 1, 5}});
    const TerrainMeshSnapshot before = Snap(terrain);
    flip.Redo();
    EXPECT_EQ(terrain.m_Faces[1].index0, before.Faces[1].index1);
    turn.Redo();
    EXPECT_TRUE(SameFace(terrain.m_Faces[2], before.Faces[2]));
}

struct ToolCase {
    const char* name;
    std::function<void(Terrain&)> run;
    bool setsRebuildFlag;
};

// The height tool's click after a face edit rebuilds the terrain (splitting vertices) as one more undo
// step: undone, the face edit's record finds the numbering it was made with; nothing is cleared.
TEST_F(FaceTools, RebuildAfterAFaceEditKeepsEveryEarlierStep)
{
    GridShape g;
    g.channels = 2;
    MakeToolGrid(terrain, g);
    ClearUndoHistory();
    g_TerrainNeedsRebuild = false;
    const TerrainMeshSnapshot before = Snap(terrain);
    const Vector3 c(2.0f, 0.0f, 2.0f);
    terrain.TesselateFacesInSphere(&c, 0.8f);
    ASSERT_TRUE(g_TerrainNeedsRebuild);
    const TerrainMeshSnapshot edited = Snap(terrain);
    ASSERT_TRUE(terrain.Rebuild(true, true));
    EXPECT_FALSE(g_TerrainNeedsRebuild);
    ASSERT_EQ(GetUndoCount(), 2);
    EXPECT_STREQ(GetUndoName(), "Rebuild terrain");
    const TerrainMeshSnapshot rebuilt = Snap(terrain);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        UndoLast();
        EXPECT_TRUE(SameMesh(Snap(terrain), edited));
        EXPECT_TRUE(g_TerrainNeedsRebuild) << "the face edit waits for its rebuild again";
        UndoLast();
        EXPECT_TRUE(SameMesh(Snap(terrain), before));
        RedoNext();
        RedoNext();
        EXPECT_TRUE(SameMesh(Snap(terrain), rebuilt));
        EXPECT_FALSE(g_TerrainNeedsRebuild);
        EXPECT_TRUE(terrain.IsValid());
    }
}

TEST_F(FaceTools, UndoAndRedoAreExactForEveryFaceTool)
{
    const Vector3 c(2.0f, 0.0f, 2.0f);
    const ToolCase cases[] = {
        {"flip", [&](Terrain& t) { t.FlipFacesInSphere(&c, 0.8f); }, false},
        {"turn", [&](Terrain& t) { t.TurnEdgesInSphere(&c, 0.8f); }, false},
        {"delete", [&](Terrain& t) { t.DeleteFacesInSphere(&c, 0.8f); }, true},
        {"tesselate", [&](Terrain& t) { t.TesselateFacesInSphere(&c, 0.8f); }, true},
        {"collapse", [&](Terrain& t) { t.CollapseInSphere(&c, 0.8f); }, true},
    };
    for (const ToolCase& k : cases) {
        SCOPED_TRACE(k.name);
        ClearUndoHistory();
        GridShape g;
        g.channels = 2;
        g.height = [](float x, float z) { return 0.1f * x * z; };
        MakeToolGrid(terrain, g);
        g_TerrainNeedsRebuild = false;
        const TerrainMeshSnapshot before = Snap(terrain);
        k.run(terrain);
        ASSERT_EQ(GetUndoCount(), 1);
        EXPECT_EQ(g_TerrainNeedsRebuild, k.setsRebuildFlag);
        const TerrainMeshSnapshot after = Snap(terrain);
        EXPECT_FALSE(SameMesh(after, before));
        for (int round = 0; round < 2; ++round) {
            UndoLast();
            EXPECT_TRUE(SameMesh(Snap(terrain), before));
            RedoNext();
            EXPECT_TRUE(SameMesh(Snap(terrain), after));
        }
        // The tree follows: the sphere finds faces of the current mesh.
        std::vector<uint32_t> found;
        terrain.GatherFacesInSphere(&c, 0.8f, found);
        for (uint32_t f : found)
            EXPECT_LT(f, terrain.m_Faces.size());
        UndoLast();
        terrain.GatherFacesInSphere(&c, 0.8f, found);
        EXPECT_FALSE(found.empty());
        terrain.Clear();
    }
}

} // namespace
} // namespace Zint::Test
