/*
 * Checks how terrain normals and tangents are built, from the vector helpers for one face or
 * vertex up to the recompute of a whole mesh, and then that ray casts follow moved vertices. The
 * whole recompute treats vertices by index, whereas UpdateVertexNormal gathers faces by position,
 * and the seam test relies on that difference. The leaf refresh test uses the general ray cast as
 * the reference for the straight-down one.
 */
#include "World/Terrain/Tools/tests/BrushTestFixture.h"

#include "World/Terrain/Tools/TerrainNormals.h"
#include "World/Terrain/tests/TerrainFixture.h"

#include <random>
#include <vector>

namespace Zint::Test {
namespace {

void ExpectVec(const Vector3& a, const Vector3& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

TEST(TerrainFrames, OrthogonalizeFallbacks)
{
    struct Case {
        const char* what;
        Vector3 b, n, t, wantB, wantT;
    };
    // A vector vanishes when nothing is left after removing its part along N. The missing one is
    // then rebuilt from the other: T = B x N, or B = N x T. For B = (0, 0, 1) and N = (0, 1, 0)
    // this gives T = (-1, 0, 0). If both vanish, the larger of N.x and N.y decides the replacement
    // B, and T follows from it. In the plain case both survive and keep their own directions,
    // whatever their handedness.
    const Case cases[] = {
        {"plain", {0, 0.5f, 2}, {0, 1, 0}, {3, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {"both vanish, N.y > N.x", {0, 0.2f, 0}, {0, 1, 0}, {0, 0.3f, 0}, {-1, 0, 0}, {0, 0, -1}},
        {"both vanish, N.x >= N.y", {}, {1, 0, 0}, {}, {0, -1, 0}, {0, 0, 1}},
        {"tangent vanishes", {0, 0, 1}, {0, 1, 0}, {}, {0, 0, 1}, {-1, 0, 0}},
        {"binormal vanishes", {}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Vector3 b = c.b, t = c.t;
        OrthogonalizeTangentFrame(b, c.n, t);
        ExpectVec(b, c.wantB);
        ExpectVec(t, c.wantT);
    }
}

TEST(TerrainFrames, DegenerateMappingGivesUnscaledVectors)
{
    const Vector3 p[3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    // The texture deltas (1, 1) and (2, 2) are parallel, so the determinant is 1 * 2 - 2 * 1 = 0
    // and the division by it is left out.
    const TerrainTexCoord flat[3] = {{0, 0}, {1, 1}, {2, 2}};
    Vector3 t, b;
    ComputeFaceTangents(flat, p, t, b);
    ExpectVec(t, Vector3(2, 0, -1));    // 2 e1 - 1 e2
    ExpectVec(b, Vector3(-2, 0, 1));    // 1 e2 - 2 e1
    // Here the determinant is 0.5 * 0.25 = 0.125, so T = 0.25 e1 / 0.125 = 2 e1 and B = 0.5 e2 /
    // 0.125 = 4 e2. The results are not normalized.
    const TerrainTexCoord scaled[3] = {{0, 0}, {0.5f, 0}, {0, 0.25f}};
    ComputeFaceTangents(scaled, p, t, b);
    ExpectVec(t, Vector3(2, 0, 0));
    ExpectVec(b, Vector3(0, 0, 4));
}

using TerrainNormals = BrushTest;

TEST_F(TerrainNormals, SeamCopiesShareTheNormalOfAllFacesAtTheirPosition)
{
    // Two quads; the right one has its own copies of the shared edge's vertices and slopes up.
    GridShape g;
    g.columns = 2;
    g.rows = 1;
    g.height = [](float x, float) { return x > 1.5f ? 1.0f : 0.0f; };
    grid = g;
    FillGrid(t, g);
    const uint32_t a = GridVertex(g, 1, 0), b = GridVertex(g, 1, 1);
    const uint32_t a2 = uint32_t(t.m_Vertices.size()), b2 = a2 + 1;
    // Every per-vertex list grows in step, so the new indices are valid in all of them.
    for (uint32_t v : {a, b}) {
        t.m_Vertices.push_back(t.m_Vertices[v]);
        t.m_Normals.push_back(t.m_Normals[v]);
        t.m_Colors.push_back(t.m_Colors[v]);
        t.m_TexChannels[0].push_back(t.m_TexChannels[0][v]);
    }
    // Moves both faces of the right cell onto the copies. This has to come before BuildDerived, so
    // that the derived data is built from the final indices.
    for (uint32_t f : {GridFace(g, 1, 0), GridFace(g, 1, 0) + 1})
        for (uint32_t* i : {&t.m_Faces[f].index0, &t.m_Faces[f].index1, &t.m_Faces[f].index2})
            *i = *i == a ? a2 : *i == b ? b2 : *i;
    BuildDerived(t);
    t.ComputeNormalsAndTangents();
    // Each copy has seen only its own side so far: straight up on the flat left, tilted by 45
    // degrees on the right, where the height rises 1 over one cell.
    const Vector3 leftOnly = t.m_Normals[a], rightOnly = t.m_Normals[a2];
    EXPECT_GT((leftOnly - rightOnly).GetLength(), 0.1f);
    t.UpdateVertexNormal(a, nullptr);
    t.UpdateVertexNormal(a2, nullptr);
    ExpectVec(t.m_Normals[a], t.m_Normals[a2]);
    // Equal normals alone could mean that the right copy merely took over the left one's; the left
    // normal must have moved as well.
    EXPECT_GT((t.m_Normals[a] - leftOnly).GetLength(), 0.01f);
}

TEST_F(TerrainNormals, WholeRecomputeSkipsWhatItCannotDo)
{
    Make(4, 4, [](float x, float z) { return x * 0.5f + z * z * 0.1f; });
    // A tangent list of the wrong size: normals only.
    t.m_Tangents.assign(3, TerrainTangent{9, 9, 9, 1});
    // Zeroed first, so that a unit length afterwards proves the normals were recomputed.
    for (Vector3& n : t.m_Normals)
        n = {};
    t.ComputeNormalsAndTangents();
    EXPECT_NEAR(t.m_Normals[0].GetLength(), 1.0f, 1e-5f);
    EXPECT_EQ(t.m_Tangents[0].x, 9.0f);
    ASSERT_EQ(t.m_Tangents.size(), 3u);

    // With one tangent per vertex: unit, orthogonal to the normal, right-handed on this mapping.
    AddTangents(t);
    t.ComputeNormalsAndTangents();
    for (size_t v = 0; v < t.m_Vertices.size(); ++v) {
        const TerrainTangent& g = t.m_Tangents[v];
        const Vector3 tan(g.x, g.y, g.z);
        EXPECT_NEAR(tan.GetLength(), 1.0f, 1e-5f);
        EXPECT_NEAR(tan.Dot(t.m_Normals[v]), 0.0f, 1e-5f);
        EXPECT_EQ(std::fabs(g.w), 1.0f);
    }

    // Without faces nothing is touched.
    const std::vector<Vector3> normals = t.m_Normals;
    // Clearing the faces but keeping the vertices shows that the old normals stay, rather than
    // being reset to zero with nothing to sum.
    t.m_Faces.clear();
    t.ComputeNormalsAndTangents();
    EXPECT_EQ(t.m_Normals, normals);
}

TEST(TerrainLeafRefresh, StraightDownRaysSeeTheRefreshedLeaves)
{
    ScopedCollect log;
    Terrain t;
    GridShape g;
    g.columns = 150;
    g.rows = 120;
    g.spacing = 0.5f;
    g.x0 = -37.5f;
    g.z0 = -30.0f;
    g.height = [](float x, float z) { return 4.0f * std::sin(x * 0.2f) * std::cos(z * 0.15f); };
    MakeGrid(t, g);
    Vector3 before;
    // Cast before the edit, both to have the old height for the last check and so that anything
    // kept from this cast would show up as stale later.
    ASSERT_TRUE(t.RayCastStraightDown({0.3f, 50.0f, 0.2f}, &before, nullptr));
    // A height edit over every leaf, refreshed as the height tool refreshes the leaves it touched.
    for (Vector3& v : t.m_Vertices)
        v.y = v.y * -0.5f + 3.0f;
    std::vector<TerrainQuadNode*> leaves(4096);
    // The edit changed only the vertices, so the root bounds used here are still those from before
    // the refresh.
    const int n = t.GetRenderNodesInBox(t.m_RootNode->Bounds, int(leaves.size()), leaves.data());
    ASSERT_GT(n, 1);
    t.RefreshLeafs(leaves.data(), n, true);
    std::mt19937 rng(9);
    // The grid spans -37.5 to 37.5 by -30 to 30, so these ranges keep the rays off its border.
    std::uniform_real_distribution<float> px(-37.0f, 37.0f), pz(-29.0f, 29.0f);
    for (int i = 0; i < 500; ++i) {
        const Vector3 origin(px(rng), 50.0f, pz(rng));
        Vector3 h1, n1, h2, n2;
        ASSERT_EQ(t.RayCastStraightDown(origin, &h2, &n2), t.RayCast(origin, {0, -1, 0}, &h1, &n1));
        // Compared exactly, without tolerance: both casts must arrive at the same floats.
        EXPECT_EQ(h1, h2);
        EXPECT_EQ(n1, n2);
    }
    Vector3 after;
    ASSERT_TRUE(t.RayCastStraightDown({0.3f, 50.0f, 0.2f}, &after, nullptr));
    // Only y changed, and linearly, so the point hit inside a face follows the same formula as its
    // corners: an old height of 4 becomes 1.
    EXPECT_NEAR(after.y, before.y * -0.5f + 3.0f, 1e-4f);
}

} // namespace
} // namespace Zint::Test
