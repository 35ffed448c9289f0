// The mesh builder through the exporter, read back with the editor's readers: the weld and the
// texture-channel split on a cube, smoothing groups, tangent frames and their handedness, the face
// order against the vertex-cache optimiser's own result, skins with their bone palettes, weights
// and skeleton files.
#include "ExportFixture.h"

#include "Animation/AnimCurve.h"
#include "Arkive/Arkive.h"
#include "Animation/Skeleton.h"
#include "MeshSystem/SkinInfo.h"

#include <meshoptimizer.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

using namespace Zint;
using namespace Zint::ZintModel;
using namespace Zint::ZintModel::Test;

namespace {

class MeshBuilder : public ExportTest {
protected:
    void Exported(const std::string& text, ZmfModelData& model, const std::string& file = "out.zmf")
    {
        auto scene = Scene(text);
        ASSERT_EQ(Export(*scene, Path(file)), ExportResult::Exported);
        ASSERT_TRUE(ReadModel(Path(file), model));
    }
};

enum class Smooth { None, Soft, Hard };
enum class Uv { Welded, WholeTiles, Split, Mirrored };

// A unit cube of six quads (two triangles each), its smoothing groups and texture coordinates as asked.
std::string Cube(Smooth smooth, Uv uv, const std::string& props = "")
{
    std::string t = "zintscene 1\nmesh Cube\n";
    for (int i = 0; i < 8; ++i)
        t += " v " + std::to_string(i & 1) + " " + std::to_string((i >> 1) & 1) + " " + std::to_string((i >> 2) & 1) + "\n";
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    std::string tv, tf;
    for (int q = 0; q < 6; ++q) {
        const int* c = quads[q];
        const unsigned sm = smooth == Smooth::None ? 0u : smooth == Smooth::Soft ? 1u : 1u << q;
        for (const auto& tri : {std::array<int, 3>{c[0], c[1], c[2]}, std::array<int, 3>{c[0], c[2], c[3]}}) {
            t += " f " + std::to_string(tri[0]) + " " + std::to_string(tri[1]) + " " + std::to_string(tri[2]) + " sm " +
                 std::to_string(sm) + "\n";
            tf += "  tf";
            for (int k : tri)
                tf += " " + std::to_string(uv == Uv::Split || uv == Uv::Mirrored ? 4 * q + int(std::find(c, c + 4, k) - c) : k);
            tf += "\n";
        }
    }
    if (uv == Uv::Split || uv == Uv::Mirrored) {
        // Each quad its own island; mirrored: u runs the other way on every quad.
        const float island[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int q = 0; q < 6; ++q)
            for (const auto& p : island) {
                const float u = uv == Uv::Mirrored ? 1 - p[0] : p[0];
                tv += "  tv " + std::to_string(0.1f * float(q) + 0.05f * u) + " " + std::to_string(0.05f * p[1]) + "\n";
            }
    } else {
        // One value a position; whole tiles added on the odd vertices.
        for (int i = 0; i < 8; ++i) {
            const float tile = uv == Uv::WholeTiles && (i & 1) ? 2.0f : 0.0f;
            tv += "  tv " + std::to_string(0.25f + 0.125f * float(i) + tile) + " " + std::to_string(0.3f + 0.05f * float(i)) + "\n";
        }
    }
    t += " map 1\n" + tv + tf + " end\nend\nnode Cube\n object mesh Cube\n prop Zmf.Mesh = true\n" + props + "end\n";
    return t;
}

TEST_F(MeshBuilder, CubeVerticesWeldAndSplitByNormalsAndTextureCoordinates)
{
    struct Case {
        Smooth smooth;
        Uv uv;
        uint32_t vertices;
    } cases[] = {
        {Smooth::Soft, Uv::Welded, 8},       // one vertex a corner
        {Smooth::None, Uv::Welded, 8},       // no smoothing bits: one area-weighted normal a vertex
        {Smooth::Soft, Uv::WholeTiles, 8},   // coordinates a whole tile apart share a vertex
        {Smooth::Soft, Uv::Split, 24},       // every quad its own texture island
        {Smooth::Hard, Uv::Welded, 24},      // every quad its own smoothing group
        {Smooth::Hard, Uv::Split, 24},       // both splits agree on the same 24 corners
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.smooth) * 10 + int(c.uv));
        ZmfModelData m;
        Exported(Cube(c.smooth, c.uv), m);
        const ZmfNodeRecord& n = m.nodes[0];
        ASSERT_EQ(n.vertexCount, c.vertices);
        EXPECT_EQ(n.faceCount, 12u);
        for (uint32_t v = 0; v < n.vertexCount; ++v) {
            const float* nr = &n.normals[3 * v];
            int axis = 0;
            // Hard edges: the quad's axis. Soft: all three quads that meet at the corner count, each
            // pointing out of the cube, away from its centre (0.5, 0.5, 0.5).
            const float* p = &n.positions[3 * v];
            for (int k = 0; k < 3; ++k) {
                const float a = std::fabs(nr[k]);
                if (c.smooth == Smooth::Hard) {
                    EXPECT_TRUE(a < 1e-5f || std::fabs(a - 1) < 1e-5f) << nr[k];
                    axis += a > 0.5f;
                } else {
                    EXPECT_GT(nr[k] * (p[k] - 0.5f), 0.2f);
                }
            }
            if (c.smooth == Smooth::Hard)
                EXPECT_EQ(axis, 1);
            EXPECT_GT((p[0] - 0.5f) * nr[0] + (p[1] - 0.5f) * nr[1] + (p[2] - 0.5f) * nr[2], 0.0f);
        }
    }
}

TEST_F(MeshBuilder, TangentsAreOrthogonalToTheNormalsAndHandedByTheMapping)
{
    std::vector<float> handedness;
    for (Uv uv : {Uv::Split, Uv::Mirrored}) {
        SCOPED_TRACE(int(uv));
        ZmfModelData m;
        Exported(Cube(Smooth::Hard, uv, " prop Zmf.ComputeBump = true\n"), m);
        const ZmfNodeRecord& n = m.nodes[0];
        ASSERT_EQ(n.vertexCount, 24u);
        ASSERT_EQ(n.tangents.size(), 4u * n.vertexCount);
        for (uint32_t v = 0; v < n.vertexCount; ++v) {
            const float* t = &n.tangents[4 * v];
            const float* nr = &n.normals[3 * v];
            EXPECT_NEAR(t[0] * t[0] + t[1] * t[1] + t[2] * t[2], 1.0f, 1e-4f);
            EXPECT_NEAR(t[0] * nr[0] + t[1] * nr[1] + t[2] * nr[2], 0.0f, 1e-4f);
        }
        // Per face, the tangent runs along increasing u and the binormal along increasing v (the
        // file keeps 1 - v); the handedness is -1 where binormal . (tangent x normal) is negative.
        for (uint32_t f = 0; f < n.faceCount; ++f) {
            const uint16_t* c = &n.faces[3 * f];
            Vector3 p[3];
            float u[3], w[3];
            for (int k = 0; k < 3; ++k) {
                p[k] = Vector3(n.positions[3 * c[k]], n.positions[3 * c[k] + 1], n.positions[3 * c[k] + 2]);
                u[k] = n.texCoords[0][2 * c[k]];
                w[k] = 1 - n.texCoords[0][2 * c[k] + 1];
            }
            const Vector3 e1 = p[1] - p[0], e2 = p[2] - p[0];
            const float du1 = u[1] - u[0], dv1 = w[1] - w[0], du2 = u[2] - u[0], dv2 = w[2] - w[0];
            const float det = du1 * dv2 - du2 * dv1;
            const Vector3 tangent = (e1 * dv2 - e2 * dv1) * (1 / det), binormal = (e2 * du1 - e1 * du2) * (1 / det);
            const Vector3 normal(n.normals[3 * c[0]], n.normals[3 * c[0] + 1], n.normals[3 * c[0] + 2]);
            const float expect = binormal.Dot(tangent.Cross(normal)) < 0 ? -1.0f : 1.0f;
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(n.tangents[4 * c[k] + 3], expect) << f;
            handedness.push_back(expect);
        }
    }
    // Mirrored texture islands turn every face's handedness.
    ASSERT_EQ(handedness.size(), 24u);
    for (size_t f = 0; f < 12; ++f)
        EXPECT_EQ(handedness[f], -handedness[f + 12]);
}

// A grid of n x n quads, its triangles in a shuffled order.
std::string ShuffledGrid(int n)
{
    std::string t = "zintscene 1\nmesh Grid\n";
    for (int z = 0; z <= n; ++z)
        for (int x = 0; x <= n; ++x)
            t += " v " + std::to_string(x) + " " + std::to_string(z) + " 0\n";
    std::vector<std::array<int, 3>> tris;
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x) {
            const int a = z * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            tris.push_back({a, b, d});
            tris.push_back({a, d, c});
        }
    std::mt19937 rng(7);
    std::shuffle(tris.begin(), tris.end(), rng);
    for (const auto& tri : tris)
        t += " f " + std::to_string(tri[0]) + " " + std::to_string(tri[1]) + " " + std::to_string(tri[2]) + " sm 1\n";
    return t + "end\nnode Grid\n object mesh Grid\n prop Zmf.Mesh = true\nend\n";
}

TEST_F(MeshBuilder, FaceOrderMissesTheCacheAsTheOptimiserItselfDoes)
{
    const std::string scene = ShuffledGrid(24);
    ZmfModelData shuffled, optimised;
    Settings().optimizeGeometry = false;
    Exported(scene, shuffled, "shuffled.zmf");
    Settings().optimizeGeometry = true;
    Exported(scene, optimised, "optimised.zmf");
    const ZmfNodeRecord &a = shuffled.nodes[0], &b = optimised.nodes[0];
    ASSERT_EQ(a.vertexCount, b.vertexCount);
    ASSERT_EQ(a.faces.size(), b.faces.size());
    std::vector<uint32_t> in(a.faces.begin(), a.faces.end()), out(b.faces.begin(), b.faces.end()), own(in.size());
    meshopt_optimizeVertexCacheFifo(own.data(), in.data(), in.size(), a.vertexCount, 16);
    const auto acmr = [&](const std::vector<uint32_t>& i) {
        return meshopt_analyzeVertexCache(i.data(), i.size(), a.vertexCount, 16, 0, 0).acmr;
    };
    EXPECT_LT(acmr(out), 0.8f * acmr(in));
    EXPECT_EQ(acmr(out), acmr(own));
    EXPECT_EQ(out, own);
}

// A strip of quads along x skinned to a chain of bones, one bone a column of vertices (60 % its
// own, 40 % the next one's), so the skin needs more bones than one palette holds.
std::string SkinnedStrip(int quads, const std::string& props)
{
    const int bones = quads + 2;
    std::string t = "zintscene 1\nmesh Strip\n";
    for (int x = 0; x <= quads; ++x)
        t += " v " + std::to_string(x) + " 0 0\n v " + std::to_string(x) + " 0 1\n";
    for (int x = 0; x < quads; ++x) {
        const int a = 2 * x, b = a + 1, c = a + 2, d = a + 3;
        t += " f " + std::to_string(a) + " " + std::to_string(c) + " " + std::to_string(d) + " sm 1\n";
        t += " f " + std::to_string(a) + " " + std::to_string(d) + " " + std::to_string(b) + " sm 1\n";
    }
    t += "end\n";
    for (int i = 0; i < bones; ++i) {
        t += "node B" + std::to_string(i) + "\n object bone 1\n";
        t += i == 0 ? " pos 0 0 2\n" : " parent B" + std::to_string(i - 1) + "\n pos 1 0 0\n";
        t += "end\n";
    }
    t += "node Strip\n object mesh Strip\n prop Zmf.Mesh = true\n" + props + " skin\n";
    for (int i = 0; i < bones; ++i)
        t += "  bone B" + std::to_string(i) + "\n";
    for (int x = 0; x <= quads; ++x)
        for (int k = 0; k < 2; ++k)
            t += "  w " + std::to_string(x) + " 0.6 " + std::to_string(x + 1) + " 0.4\n";
    return t + " end\nend\n";
}

TEST_F(MeshBuilder, SkinsSplitIntoPalettesThatHoldTheirFacesBones)
{
    const int quads = 100, bones = quads + 2;
    ZmfModelData m;
    Exported(SkinnedStrip(quads, " prop Zmf.ExportSkeleton = true\n"), m);
    ASSERT_EQ(m.nodeCount, 1);
    const ZmfNodeRecord& n = m.nodes[0];
    EXPECT_EQ(n.skeleton, "out_Strip.skl");
    EXPECT_EQ(n.bonesPerVertex, 2u);
    EXPECT_EQ(n.paletteSize, 69u);
    ASSERT_GE(n.groups.size(), 2u);  // 102 bones need two palettes at least
    SkinMeshData shape;
    shape.name = n.name;
    shape.skeletonBones = bones;
    shape.groups.resize(n.groups.size());
    SkinInfo info;
    ASSERT_TRUE(info.Load(n.paletteData, n.paletteBytes, shape));
    ASSERT_EQ(info.GroupCount(), int(n.groups.size()));
    for (int g = 0; g < info.GroupCount(); ++g) {
        EXPECT_LE(info.PaletteCount(g), 69);
        EXPECT_LE(info.PaletteCount(g), bones);
        const ZmfGroupRecord& gr = n.groups[size_t(g)];
        // Every vertex of the group names its bones through palette slots of the group's palette.
        for (uint32_t v = gr.firstVertex; v < gr.firstVertex + gr.vertexCount; ++v) {
            const uint32_t slots = n.paletteWords[v];
            const int slot[2] = {int(slots >> 16 & 0xFF), int(slots >> 8 & 0xFF)};
            float sum = 0;
            for (int k = 0; k < 2; ++k) {
                ASSERT_LT(slot[k], info.PaletteCount(g));
                EXPECT_EQ(info.Palette(g)[slot[k]], n.bones[4 * v + size_t(k)]);
                sum += n.weights[4 * v + size_t(k)];
            }
            EXPECT_FLOAT_EQ(sum, 1.0f);
            // Column x of the strip: 60 % bone x, 40 % bone x + 1.
            const int x = int(std::lround(n.positions[3 * v]));
            EXPECT_EQ(n.bones[4 * v], x);
            EXPECT_EQ(n.bones[4 * v + 1], x + 1);
            EXPECT_NEAR(n.weights[4 * v], 0.6f, 1e-5f);
        }
    }

    // The skeleton file beside the model, read by the editor's skeleton reader: parents first, each
    // bone relative to its parent, in engine axes (y up).
    const std::string skl = FileBytes(Path("out_Strip.skl"));
    ASSERT_GT(skl.size(), 8u);
    Skeleton s;
    ASSERT_TRUE(s.Read(reinterpret_cast<const uint8_t*>(skl.data()) + 8, uint32_t(skl.size() - 8)));
    ASSERT_EQ(s.GetNumBones(), bones);
    EXPECT_TRUE(s.m_Hierarchical);
    for (int i = 0; i < bones; ++i) {
        const Bone& b = s.GetBone(i);
        EXPECT_STREQ(b.name, ("B" + std::to_string(i)).c_str());
        EXPECT_EQ(b.parentIndex, i - 1);
        const Vector3 expect = i == 0 ? Vector3(0, 2, 0) : Vector3(1, 0, 0);
        EXPECT_NEAR((b.restPosition - expect).GetLength(), 0.0f, 1e-5f) << i;
        EXPECT_EQ(b.position, nullptr);  // no animation exported
    }
}

// The skin split renumbers vertices in the order its faces use them: every vertex must keep its own
// weights and their count, here columns of one bone beside columns of three, the vertices listed in a
// shuffled order.
TEST_F(MeshBuilder, SkinSplitKeepsEachVertexItsOwnWeightCount)
{
    const int quads = 12, columns = quads + 1, points = 2 * columns;
    std::vector<int> order(static_cast<size_t>(points));  // file vertex -> strip vertex (2 x + k)
    for (int i = 0; i < points; ++i)
        order[size_t(i)] = i;
    std::mt19937 rng(11);
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<int> fileIndex(static_cast<size_t>(points));
    for (int i = 0; i < points; ++i)
        fileIndex[size_t(order[size_t(i)])] = i;
    std::string t = "zintscene 1\nmesh Strip\n";
    for (int i = 0; i < points; ++i)
        t += " v " + std::to_string(order[size_t(i)] / 2) + " 0 " + std::to_string(order[size_t(i)] % 2) + "\n";
    auto at = [&](int strip) { return std::to_string(fileIndex[size_t(strip)]); };
    for (int x = 0; x < quads; ++x) {
        const int a = 2 * x, b = a + 1, c = a + 2, d = a + 3;
        t += " f " + at(a) + " " + at(c) + " " + at(d) + " sm 1\n";
        t += " f " + at(a) + " " + at(d) + " " + at(b) + " sm 1\n";
    }
    t += "end\n";
    const int bones = quads + 3;
    for (int i = 0; i < bones; ++i) {
        t += "node B" + std::to_string(i) + "\n object bone 1\n";
        t += i == 0 ? " pos 0 0 2\n" : " parent B" + std::to_string(i - 1) + "\n pos 1 0 0\n";
        t += "end\n";
    }
    t += "node Strip\n object mesh Strip\n prop Zmf.Mesh = true\n prop Zmf.Mesh.NumBones = 3\n skin\n";
    for (int i = 0; i < bones; ++i)
        t += "  bone B" + std::to_string(i) + "\n";
    // Even columns: bone x alone; odd columns: bones x, x + 1 and x + 2 at 0.5, 0.3 and 0.2.
    for (int i = 0; i < points; ++i) {
        const int x = order[size_t(i)] / 2;
        const std::string b = std::to_string(x);
        t += x % 2 == 0 ? "  w " + b + " 1\n"
                        : "  w " + b + " 0.5 " + std::to_string(x + 1) + " 0.3 " + std::to_string(x + 2) + " 0.2\n";
    }
    t += " end\nend\n";

    ZmfModelData m;
    Exported(t, m);
    ASSERT_EQ(m.nodeCount, 1);
    const ZmfNodeRecord& n = m.nodes[0];
    ASSERT_EQ(n.bonesPerVertex, 3u);
    ASSERT_EQ(n.weights.size(), 4 * n.positions.size() / 3);
    for (size_t v = 0; v < n.positions.size() / 3; ++v) {
        const int x = int(std::lround(n.positions[3 * v]));
        const float* w = &n.weights[4 * v];
        EXPECT_EQ(n.bones[4 * v], x) << v;
        if (x % 2 == 0) {
            EXPECT_FLOAT_EQ(w[0], 1.0f) << v;
            EXPECT_EQ(w[1], 0.0f) << v;
            EXPECT_EQ(w[2], 0.0f) << v;
        } else {
            EXPECT_NEAR(w[0], 0.5f, 1e-6f) << v;
            EXPECT_NEAR(w[1], 0.3f, 1e-6f) << v;
            EXPECT_NEAR(w[2], 0.2f, 1e-6f) << v;
        }
        EXPECT_NEAR(w[0] + w[1] + w[2], 1.0f, 1e-6f) << v;
    }
}

TEST_F(MeshBuilder, SkinWeightRulesAndTheirWarnings)
{
    // Two bones of which the skin names one twice; weights short of one are completed.
    const std::string base = R"(zintscene 1
mesh Tri
 v 0 0 0
 v 1 0 0
 v 0 1 0
 f 0 1 2 sm 1
end
node Root
 object bone 1
end
node Tip
 object bone 1
 parent Root
 pos 0 0 1
 prop Zmf.Bone.Link = $WORLD
end
node Tri
 object mesh Tri
 prop Zmf.Mesh = true
 prop Zmf.Mesh.NumBones = 4
 skin
  bone Root
  bone Tip
  bone Root
  w 0 0.3 1 0.3
  w 0 0.4
  w 0 0.2 1 0.2 0 0.5
 end
end
)";
    ZmfModelData m;
    Exported(base, m);
    const ZmfNodeRecord& n = m.nodes[0];
    ASSERT_EQ(n.vertexCount, 3u);
    // The bone linked to the world is a root beside the other one: the table stays Root, Tip.
    const float expect[3][2] = {{0.5f, 0.5f}, {1.0f, 0.0f}, {0.75f, 0.25f}};
    for (uint32_t v = 0; v < 3; ++v) {
        // Vertices are matched by position: the face order may move them.
        const int src = n.positions[3 * v] > 0.5f ? 1 : n.positions[3 * v + 2] > 0.5f || n.positions[3 * v + 1] > 0.5f ? 2 : 0;
        EXPECT_NEAR(n.weights[4 * v], expect[src][0], 1e-5f) << src;
        EXPECT_NEAR(n.weights[4 * v + 1], expect[src][1], 1e-5f) << src;
    }
    EXPECT_TRUE(HasWarning("WARNING: Dublicate vertex bone assignment, vertex(2), bone(0), node(Tri)"));
}

TEST_F(MeshBuilder, SkinProblemsAreWarningsThatNameTheNode)
{
    struct Case {
        const char* skin;
        const char* props;
        const char* warning;
    } cases[] = {
        {" skin\n  w\n  w\n  w\n end\n", "", "WARNING: Skin of Tri has no bones, the mesh is exported without skin"},
        {" skin\n  bone A\n  w 0 0.5\n  w 0 0.5\n end\n", "", "WARNING: Number of verts doesn't equal number of points in skin (3,2)"},
        {" skin\n  bone A\n  bone B\n  w 0 0.5 1 0.5\n  w 0 1\n  w 0 1\n end\n", " prop Zmf.Mesh.NumBones = 1\n",
         "WARNING: Maximum number (1) of bones per vertex (0) exceeded"},
        {" skin\n  bone A\n  w 0 0\n  w 0 1\n  w 0 1\n end\n", "", "WARNING: Zero weight for bone(0), vertex(0), node(Tri)"},
        // The skin lists A once only: its second bone is none.
        {" skin\n  bone A\n  bone A\n  w 0 0.5 1 0.5\n  w 0 1\n  w 0 1\n end\n", "",
         "WARNING: Bone 1 of the skin of Tri is not in its skeleton, its weights are left out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        const std::string text = std::string("zintscene 1\nmesh Tri\n v 0 0 0\n v 1 0 0\n v 0 1 0\n f 0 1 2\nend\n") +
                                 "node A\n object bone 1\nend\nnode B\n object bone 1\nend\n" +
                                 "node Tri\n object mesh Tri\n prop Zmf.Mesh = true\n" + c.props + c.skin + "end\n";
        ZmfModelData m;
        Exported(text, m);
        EXPECT_TRUE(HasWarning(c.warning));
    }
    ZmfModelData m;
    Exported("zintscene 1\nmesh Dots\n v 0 0 0\n v 1 0 0\nend\nnode Dots\n object mesh Dots\n prop Zmf.Mesh = true\nend\n", m);
    EXPECT_TRUE(HasWarning("WARNING: Mesh Dots has no faces"));
    EXPECT_EQ(m.nodes[0].vertexCount, 2u);
}

TEST_F(MeshBuilder, BoneAnimationGoesToTheSkeletonFileWithItsKeysReduced)
{
    const std::string text = R"(zintscene 1
range 0 10
mesh Tri
 v 0 0 0
 v 1 0 0
 v 0 1 0
 f 0 1 2
end
node Arm
 object bone 1
 controller position linear
  key 0 0 0 0
  key 5 0 0 0
  key 10 2 0 0
 end
end
node Tri
 object mesh Tri
 prop Zmf.Mesh = true
 prop Zmf.ExportSkeleton = true
 prop Zmf.ExportSkeletonAnim = true
 prop Zmf.Skeleton = C:\rigs\hero
 skin
  bone Arm
  w 0 1
  w 0 1
  w 0 1
 end
end
)";
    ZmfModelData m;
    Exported(text, m);
    // The skeleton named with its full path, the file by its last part beside the model.
    EXPECT_EQ(m.nodes[0].skeleton, "C:\\rigs\\hero");
    const std::string skl = FileBytes(Path("hero"));
    ASSERT_GT(skl.size(), 8u);
    Skeleton s;
    ASSERT_TRUE(s.Read(reinterpret_cast<const uint8_t*>(skl.data()) + 8, uint32_t(skl.size() - 8)));
    ASSERT_EQ(s.GetNumBones(), 1);
    const Bone& b = s.GetBone(0);
    ASSERT_NE(b.position, nullptr);
    // The entry's 10 frames, 0 to 9, are sampled. Frames 0 to 5 stand still: 1 to 4 are dropped, 5
    // stays as the key before the move.
    EXPECT_EQ(b.position->GetNumKeys(), 6);
    ASSERT_NE(b.rotation, nullptr);
    EXPECT_EQ(b.rotation->GetNumKeys(), 2);
}

TEST_F(MeshBuilder, LevelsOfDetailAreCheckedAgainstTheBaseLevel)
{
    // Two meshes a level: "A" and "B" by their "Lod" and "LodBase" properties.
    struct Case {
        const char* props[4];  // the Lod and LodBase lines of A0, B0, A1, B1 ("" for none)
        ExportResult result;
        const char* warning;
        uint32_t levels;
    } cases[] = {
        {{"", "", " prop Lod = 2\n prop LodBase = A0\n", " prop Lod = 2\n prop LodBase = B0\n"}, ExportResult::Exported,
         "WARNING: Lod 1 have zero nodes. Must be inproper lod assignment.", 2},
        {{" prop Lod = 1\n", " prop Lod = 1\n", " prop Lod = 2\n prop LodBase = A0\n", " prop Lod = 2\n prop LodBase = B0\n"},
         ExportResult::Exported, "WARNING: Lod 0 have zero nodes. Must be inproper lod assignment.", 2},
        {{"", "", " prop Lod = 1\n prop LodBase = A0\n", " prop Lod = 1\n prop LodBase = b0\n"}, ExportResult::Failed,
         "Fatal Error: LodBase (b0) not found in base lod. node(B1)", 0},
        {{"", "", " prop Lod = 1\n prop LodBase = A0\n", ""}, ExportResult::Failed,
         "Fatal Error: Base Lod node count doesn't equal 1 Lod node count", 0},
    };
    const char* names[4] = {"A0", "B0", "A1", "B1"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        std::string text = "zintscene 1\nmesh Tri\n v 0 0 0\n v 1 0 0\n v 0 1 0\n f 0 1 2\nend\n";
        for (int i = 0; i < 4; ++i)
            text += std::string("node ") + names[i] + "\n object mesh Tri\n prop Zmf.Mesh = true\n" + c.props[i] + "end\n";
        auto scene = Scene(text);
        ASSERT_EQ(Export(*scene, Path("lods.zmf")), c.result);
        EXPECT_TRUE(HasWarning(c.warning));
        ZmfModelData m;
        if (c.result == ExportResult::Exported) {
            ASSERT_TRUE(ReadModel(Path("lods.zmf"), m));
            EXPECT_EQ(m.lodCount, c.levels);
        }
    }
}

}  // namespace

TEST_F(MeshBuilder, BoneLinkCyclesAreReportedAndLeftOut)
{
    // Bones A and B, helpers H1 and H2; each case links some of them into a loop.
    struct Case {
        const char* a;
        const char* b;
        const char* h1;
        const char* h2;
        const char* warning;
    } cases[] = {
        {"A", "", "", "", "WARNING: Zmf.Bone.Link of <A> to <A> makes a cycle: link ignored"},
        // B's own parent is A, so A's link is the one that closes the loop.
        {"B", "A", "", "", "WARNING: Zmf.Bone.Link of <A> to <B> makes a cycle: link ignored"},
        {"H1", "", "H2", "H1", "WARNING: Zmf.Bone.Link of <H2> to <H1> makes a cycle: link ignored"},
    };
    auto link = [](const char* to) { return *to ? std::string(" prop Zmf.Bone.Link = ") + to + "\n" : std::string(); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        const std::string text = std::string("zintscene 1\nmesh Tri\n v 0 0 0\n v 1 0 0\n v 0 1 0\n f 0 1 2\nend\n") +
                                 "node H1\n object dummy\n" + link(c.h1) + "end\nnode H2\n object dummy\n" + link(c.h2) +
                                 "end\nnode A\n object bone 1\n" + link(c.a) + "end\nnode B\n object bone 1\n parent A\n" +
                                 link(c.b) + "end\nnode Tri\n object mesh Tri\n prop Zmf.Mesh = true\n" +
                                 " prop Zmf.ExportSkeleton = true\n skin\n  bone A\n  bone B\n  w 0 1\n  w 1 1\n  w 0 0.5 1 0.5\n end\nend\n";
        ZmfModelData m;
        Exported(text, m);
        EXPECT_TRUE(HasWarning(c.warning)) << ::testing::PrintToString(Warnings());
        int reported = 0;
        for (const std::string& w : Warnings())
            reported += w.find("makes a cycle") != std::string::npos ? 1 : 0;
        EXPECT_EQ(reported, 1) << "one warning a link";
        EXPECT_FALSE(HasWarning("WARNING: No root bone found!"));
        // The skeleton file still lists parents before their children.
        const std::string skl = FileBytes(Path("out_Tri.skl"));
        ASSERT_GT(skl.size(), 8u);
        Skeleton s;
        ASSERT_TRUE(s.Read(reinterpret_cast<const uint8_t*>(skl.data()) + 8, uint32_t(skl.size() - 8)));
        ASSERT_EQ(s.GetNumBones(), 2);
        for (int i = 0; i < 2; ++i)
            EXPECT_LT(s.GetBone(i).parentIndex, i);
    }
}

TEST_F(MeshBuilder, TheDefaultSkeletonNameLoadsBesideTheModelAndAnUnreachableNameWarns)
{
    if (!VFS_IsInit())
        VFS_Init();
    // The model in a folder of its own, not the game folder: the editor's reader finds the skeleton
    // beside it by the name the model gives.
    std::filesystem::create_directories(Path("models"));
    ZmfModelData written;
    Exported(SkinnedStrip(2, " prop Zmf.ExportSkeleton = true\n"), written, "models/rig.zmf");
    EXPECT_EQ(written.nodes[0].skeleton, "rig_Strip.skl");
    ZmfModelData m;
    ASSERT_TRUE(ZmfLoadModelFile(Path("models/rig.zmf").c_str(), m));
    ASSERT_NE(m.nodes[0].skeletonRef.Get(), nullptr);
    EXPECT_EQ(m.nodes[0].skeletonRef.Get()->GetNumBones(), 4);
    EXPECT_EQ(ZmfSkeletonFile(m, "rig_Strip"), Path("models/") + "rig_Strip.skl") << "a bare name gets the extension";
    EXPECT_EQ(ZmfSkeletonFile(m, "Chars\\rig_Strip.skl"), "Chars\\rig_Strip.skl") << "a name with a folder is the game's";

    // Names the editor cannot reach: a folder the model is not in; a skeleton not exported and not there.
    struct Case {
        const char* props;
        const char* warning;
    } cases[] = {
        {" prop Zmf.ExportSkeleton = true\n prop Zmf.Skeleton = Chars\\hero.skl\n",
         "WARNING: Skeleton name <Chars\\hero.skl> of node <Strip> does not reach the skeleton file <%s\\hero.skl>"},
        {" prop Zmf.Skeleton = hero2\n",
         "WARNING: Skeleton name <hero2> of node <Strip> does not reach the skeleton file <%s\\hero2>"},
        {"", "WARNING: Skeleton name <_defaultSkin> of node <Strip> does not reach the skeleton file <%s\\_defaultSkin>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.props);
        ResetPlugin();  // no options remembered from the export before
        ZmfModelData other;
        Exported(SkinnedStrip(2, c.props), other, "models/other.zmf");
        char warning[1024];
        std::snprintf(warning, sizeof warning, c.warning, Path("models").c_str());
        EXPECT_TRUE(HasWarning(warning)) << ::testing::PrintToString(Warnings());
    }
    // A name whose folder ends the model's folder reaches the file written there.
    ResetPlugin();
    ZmfModelData reached;
    Exported(SkinnedStrip(2, " prop Zmf.ExportSkeleton = true\n prop Zmf.Skeleton = Models\\hero.skl\n"), reached,
             "models/reached.zmf");
    for (const std::string& w : Warnings())
        EXPECT_EQ(w.find("does not reach"), std::string::npos) << w;
}

TEST_F(MeshBuilder, BoneAnimationStopsAtTheTrackKeyCap)
{
    // 70,001 frames sampled one by one: more than a track holds.
    const std::string text = R"(zintscene 1
range 0 70000
mesh Tri
 v 0 0 0
 v 1 0 0
 v 0 1 0
 f 0 1 2
end
node Arm
 object bone 1
 controller position linear
  key 0 0 0 0
  key 70000 70 0 0
 end
end
node Tri
 object mesh Tri
 prop Zmf.Mesh = true
 prop Zmf.ExportSkeleton = true
 prop Zmf.ExportSkeletonAnim = true
 skin
  bone Arm
  w 0 1
  w 0 1
  w 0 1
 end
end
)";
    ZmfModelData m;
    Exported(text, m);
    EXPECT_TRUE(HasWarning("WARNING: Bone animation of <Tri> stops at frame 65535: a track holds at most 65535 keys"));
    const std::string skl = FileBytes(Path("out_Tri.skl"));
    Skeleton s;
    ASSERT_TRUE(s.Read(reinterpret_cast<const uint8_t*>(skl.data()) + 8, uint32_t(skl.size() - 8)));
    ASSERT_NE(s.GetBone(0).position, nullptr);
    EXPECT_LE(s.GetBone(0).position->GetNumKeys(), 65535);
}
