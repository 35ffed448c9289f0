/*
 * Checks the terrain operations that change the vertex list: welding close vertices, splitting
 * vertices along a mirrored mapping during a rebuild, and reading a body. The tests fill a small
 * grid, edit its raw arrays, run the operation and then look at the arrays, the collected reports
 * and the undo history. BuildDerived has to run after the raw edits, because the derived data
 * follows from the vertices and faces. The undo history and g_TerrainNeedsRebuild are global, so a
 * test that depends on them has to bring them to a known state first.
 */
#include "World/Terrain/tests/TerrainFixture.h"

#include "Kernel/tests/ReportRecorder.h"
#include "Undo/UndoInterface.h"

#include <gtest/gtest.h>

namespace Zint::Test {
namespace {

// A 3 x 3 grid whose vertex (1, 1) has a twin placed `offset` away; the twin takes the place of the
// original in the faces of quad (1, 1).
struct TwinCase {
    const char* what;
    Vector3 offset;
    uint32_t twinColour;
    TerrainTexCoord uvShift[2];
    int channels;
    bool welded;
};

// Only the two faces of quad (1, 1) move over to the twin. The other quads that share the corner
// keep the original, so both vertices stay in use and a weld has faces to redirect.
void MakeTwin(Terrain& t, const TwinCase& c)
{
    GridShape g;
    g.columns = 3;
    g.rows = 3;
    g.channels = 2;
    FillGrid(t, g);
    const uint32_t original = GridVertex(g, 1, 1);
    const uint32_t twin = uint32_t(t.m_Vertices.size());
    t.m_Vertices.push_back(t.m_Vertices[original] + c.offset);
    t.m_Normals.push_back({0, 1, 0});
    t.m_Colors.push_back(c.twinColour);
    // Both channels get a value even when the case uses one, so that a difference can sit in a
    // channel the weld must ignore.
    for (int ch = 0; ch < 2; ++ch) {
        TerrainTexCoord uv = t.m_TexChannels[ch][original];
        uv.u += c.uvShift[ch].u;
        uv.v += c.uvShift[ch].v;
        t.m_TexChannels[ch].push_back(uv);
    }
    t.m_NumTexChannels = c.channels;
    for (uint32_t f = GridFace(g, 1, 1); f < GridFace(g, 1, 1) + 2; ++f)
        for (uint32_t* i : {&t.m_Faces[f].index0, &t.m_Faces[f].index1, &t.m_Faces[f].index2})
            if (*i == original)
                *i = twin;
    BuildDerived(t);
}

TEST(TerrainWeld, DistanceColourAndCoordinates)
{
    const TwinCase cases[] = {
        {"0.05 apart", {0.05f, 0, 0}, 0xFF808080u, {}, 1, true},
        {"0.1 apart: the distance must be below the radius", {0.1f, 0, 0}, 0xFF808080u, {}, 1, false},
        {"blue differs by 3", {0.05f, 0, 0}, 0xFF808083u, {}, 1, true},
        {"red differs by 1", {0.05f, 0, 0}, 0xFF818080u, {}, 1, false},
        {"coordinates differ in a channel in use", {0.05f, 0, 0}, 0xFF808080u, {{0.0001f, 0}, {}}, 1, false},
        {"coordinates differ in a channel not in use", {0.05f, 0, 0}, 0xFF808080u, {{}, {0, 0.0001f}}, 1, true},
        {"coordinates differ in the second channel in use", {0.05f, 0, 0}, 0xFF808080u, {{}, {0, 0.0001f}}, 2, false},
    };
    for (const TwinCase& c : cases) {
        ScopedCollect log;
        Terrain t;
        MakeTwin(t, c);
        // The grid has 4 x 4 = 16 vertices and the twin makes 17, so a successful weld ends at the
        // 16 named in the report.
        const size_t before = t.m_Vertices.size();
        EXPECT_EQ(t.WeldVertices(0.1f), c.welded) << c.what;
        if (c.welded) {
            EXPECT_EQ(t.m_Vertices.size(), before - 1) << c.what;
            EXPECT_TRUE(log.Saw("Welded..Removed 1. Count 16")) << c.what;
            EXPECT_TRUE(t.IsValid());
            // Faces that pointed at a removed or shifted vertex must have been renumbered to fit
            // the shorter list.
            for (const TerrainFace& f : t.m_Faces)
                EXPECT_LT(std::max({f.index0, f.index1, f.index2}), t.m_Vertices.size());
        } else {
            EXPECT_EQ(t.m_Vertices.size(), before) << c.what;
            EXPECT_TRUE(log.Saw("No vertices to weld..")) << c.what;
        }
    }
}

TEST(TerrainWeld, CountsRemovedVerticesAndFollowsChains)
{
    ScopedCollect log;
    // 9 x 9 quads: 100 vertices; four of them get a twin each... built as 96 plus 4 duplicates.
    Terrain t;
    GridShape g;
    g.columns = 9;
    g.rows = 9;
    FillGrid(t, g);
    ASSERT_EQ(t.m_Vertices.size(), 100u);
    // Move four vertices onto their left neighbours' places (within the radius), same colour and mapping.
    for (int c : {2, 4, 6, 8}) {
        // Even columns move onto odd ones, which stay in place, so the four pairs are independent
        // and 100 vertices become 96.
        const uint32_t moved = GridVertex(g, c, 5), left = GridVertex(g, c - 1, 5);
        t.m_Vertices[moved] = t.m_Vertices[left] + Vector3(0.01f, 0, 0);
        // Without the neighbour's coordinates the pair would differ in mapping, and the weld would
        // keep both vertices.
        t.m_TexChannels[0][moved] = t.m_TexChannels[0][left];
    }
    BuildDerived(t);
    ASSERT_TRUE(t.WeldVertices(0.1f));
    EXPECT_TRUE(log.Saw("Welding 100 vertices.."));
    EXPECT_TRUE(log.Saw("Welded..Removed 4. Count 96"));
    EXPECT_EQ(t.m_Vertices.size(), 96u);
    EXPECT_EQ(t.m_Normals.size(), 96u);
    EXPECT_TRUE(t.m_Tangents.empty());

    // An untouched grid has its vertices a whole unit apart, so nothing lies within 0.1 and the
    // weld returns false, as it does for a terrain with no vertices.
    Terrain far;
    MakeGrid(far, g);
    EXPECT_FALSE(far.WeldVertices(0.1f));
    Terrain empty;
    EXPECT_FALSE(empty.WeldVertices(0.1f));
}

// A strip whose mapping is mirrored in its right half: the vertices on the mirror line get two frames.
void MakeMirrored(Terrain& t)
{
    // With x from 0 to 4, u rises to 2 at x = 2 and falls again: x = 1 and x = 3 both get u = 1.
    // The tangent along +u therefore points to +x on the left and to -x on the right.
    GridShape g;
    g.columns = 4;
    g.rows = 2;
    FillGrid(t, g);
    for (size_t i = 0; i < t.m_Vertices.size(); ++i) {
        const Vector3& p = t.m_Vertices[i];
        t.m_TexChannels[0][i] = {p.x <= 2.0f ? p.x : 4.0f - p.x, p.z};
    }
    BuildDerived(t);
}

TEST(TerrainRebuild, MirroredMappingSplitsVerticesOnTheSeam)
{
    ScopedCollect log;
    Terrain t;
    MakeMirrored(t);
    const size_t before = t.m_Vertices.size();
    ASSERT_TRUE(t.Rebuild(false, true));
    EXPECT_EQ(t.m_Vertices.size(), before + 3) << "the three vertices on x = 2";
    EXPECT_TRUE(log.Saw("Number of terrain verts extended after tangents computation on 3"));
    ASSERT_EQ(t.m_Tangents.size(), t.m_Vertices.size());
    EXPECT_EQ(t.m_Colors.size(), t.m_Vertices.size());
    EXPECT_EQ(t.m_VertexDeclId, 21);
    for (const TerrainFace& f : t.m_Faces) {
        // Every face sees one handedness at its three corners, and its tangent runs along +u.
        const float w = t.m_Tangents[f.index0].w;
        EXPECT_EQ(t.m_Tangents[f.index1].w, w);
        EXPECT_EQ(t.m_Tangents[f.index2].w, w);
        // The sum of the three x values is three times the centre's x, so 6 stands for the mirror
        // line x = 2. No face crosses that line: column 1 gives at most 5, column 2 at least 7.
        const bool left = t.m_Vertices[f.index0].x + t.m_Vertices[f.index1].x + t.m_Vertices[f.index2].x < 6.0f;
        EXPECT_NEAR(t.m_Tangents[f.index0].x, left ? 1.0f : -1.0f, 1e-5f);
    }
    EXPECT_TRUE(t.IsValid());
    EXPECT_FALSE(g_TerrainNeedsRebuild);

    // A second rebuild finds nothing more to split.
    ScopedCollect again;
    const size_t split = t.m_Vertices.size();
    ASSERT_TRUE(t.Rebuild(true, true));
    EXPECT_EQ(t.m_Vertices.size(), split);
    EXPECT_FALSE(again.Saw("extended"));
    EXPECT_NEAR(t.m_Normals[0].y, 1.0f, 1e-5f);
    EXPECT_EQ(GetUndoCount(), 2);   // a step each
    ClearUndoHistory();
}

TEST(TerrainRebuild, FailureKeepsTheMesh)
{
    ScopedCollect log;
    Terrain t;
    MakeMirrored(t);
    // Raised beforehand so that the check below shows the failed rebuild lowering it.
    g_TerrainNeedsRebuild = true;
    t.m_Faces[0].index1 = 999;   // out of range
    const std::vector<Vector3> normals = t.m_Normals;
    EXPECT_FALSE(t.Rebuild(false, true));
    EXPECT_TRUE(log.Saw("WARNING: Failed to generate tangents for terrain.."));
    EXPECT_TRUE(log.Saw("f.index1 < theVerts.size()"));
    EXPECT_FALSE(g_TerrainNeedsRebuild) << "cleared whether or not it succeeds";
    EXPECT_TRUE(t.m_Tangents.empty());
    EXPECT_EQ(t.m_Normals, normals);
}

// Undo and Redo do nothing; the record only takes up a place in the history, so that the count
// shows whether it survived an operation.
class CountingRecord : public IUndoInterface {
public:
    void Undo() override {}
    void Redo() override {}
};

TEST(TerrainRebuild, ReadAndWeldClearTheUndoHistoryAndTheRebuildIsAStepOfItsOwn)
{
    ScopedCollect log;
    {
        Terrain t;
        MakeMirrored(t);
        ClearUndoHistory();
        PushUndo(new CountingRecord);
        ASSERT_TRUE(t.Rebuild(false, true));
        EXPECT_EQ(GetUndoCount(), 2) << "the earlier record stays";
        EXPECT_STREQ(GetUndoName(), "Rebuild terrain");
        ClearUndoHistory();
    }
    const struct {
        const char* what;
        std::function<bool(Terrain&)> edit;
    } edits[] = {
        {"body read", [](Terrain& t) {
             std::vector<uint8_t> body;
             t.WriteBody(body);
             return t.Read(body.data(), body.size());
         }},
        {"weld", [](Terrain& t) {
             // Vertex 1 is brought within the radius of vertex 0 and given the same mapping, so
             // that the weld has a pair to remove. A weld that found nothing would return false
             // and stop the test at the assertion.
             t.m_Vertices[1] = t.m_Vertices[0] + Vector3(0.01f, 0, 0);
             t.m_TexChannels[0][1] = t.m_TexChannels[0][0];
             t.RebuildQuadTree();
             return t.WeldVertices(0.1f);
         }},
    };
    for (const auto& e : edits) {
        Terrain t;
        MakeMirrored(t);
        ClearUndoHistory();
        PushUndo(new CountingRecord);
        // Makes sure that the zero expected afterwards comes from the edit and not from a history
        // that was empty all along.
        ASSERT_EQ(GetUndoCount(), 1);
        ASSERT_TRUE(e.edit(t)) << e.what;
        EXPECT_EQ(GetUndoCount(), 0) << e.what << ": records addressing vertices by index would be stale";
    }
}

} // namespace
} // namespace Zint::Test
