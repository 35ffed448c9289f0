// Collision shapes, bone collision sets, occluders, shadow volumes and BSP trees through the
// exporter: shapes read back with the editor's collision mesh reader and hit by its ray collider
// where the scene puts them, primitives by their stored sizes, occluders by the editor's occluder
// reader; the BSP builder against a brute-force test over its planes.
#include "ExportFixture.h"

#include "ZintModel/BspTree.h"

#include "Collision/CollisionMesh.h"
#include "Collision/RayCollider.h"
#include "Kernel/DataChunk.h"
#include "MeshSystem/ZmfFormat.h"

#include <cmath>
#include <cstring>
#include <random>

using namespace Zint;
using namespace Zint::ZintModel;
using namespace Zint::ZintModel::Test;
using Host::Point3;

namespace {

std::string U32Text(DataChunk& c)
{
    uint32_t n = 0;
    c.Read(&n, 4);
    std::string s(n, '\0');
    c.Read(s.data(), n);
    return s.c_str();
}

class Collision : public ExportTest {
protected:
    void Exported(const std::string& text, ZmfModelData& model)
    {
        auto scene = Scene(text);
        ASSERT_EQ(Export(*scene, Path("out.zmf")), ExportResult::Exported);
        ASSERT_TRUE(ReadModel(Path("out.zmf"), model));
        m_bytes = FileBytes(Path("out.zmf"));
    }
    // The payloads of the root chunk's children of that id, and of their children of `inner`.
    std::vector<DataChunk> Chunks(const char* id, const char* inner = nullptr)
    {
        auto code = [](const char* t) {
            uint32_t v;
            std::memcpy(&v, t, 4);  // the characters in reading order
            return v;
        };
        std::vector<DataChunk> out;
        DataChunk root;
        if (!root.Attach(m_bytes.data(), m_bytes.size()))
            return out;
        root.Skip(16);
        while (!root.IsEnd()) {
            DataChunk c;
            if (!root.GetNextChunk(c))
                break;
            if (c.GetId() != code(id))
                continue;
            if (!inner) {
                out.push_back(std::move(c));
                continue;
            }
            if (std::strcmp(id, "CSET") == 0 || std::strcmp(id, "COLS") == 0 || std::strcmp(id, "CLSK") == 0) {
                uint32_t count = 0;
                if (std::strcmp(id, "CLSK") == 0)
                    U32Text(c);
                c.Read(&count, 4);
            }
            while (!c.IsEnd()) {
                DataChunk child;
                if (!c.GetNextChunk(child))
                    break;
                if (child.GetId() == code(inner))
                    out.push_back(std::move(child));
            }
        }
        return out;
    }
    std::string m_bytes;
};

// The closest hit of a downward ray from (x, 10, z), or -1e9 when none.
float HitHeight(const CollisionMesh& mesh, float x, float z)
{
    RayCollider ray;
    ray.m_Culling = false;
    ray.m_ClosestHit = true;
    RayFaceHit hit;
    const Vector3 origin(x, 10, z), dir(0, -1, 0);
    if (ray.Collide(origin, dir, mesh, nullptr, &hit, 1) < 1)
        return -1e9f;
    return 10 - hit.Distance;
}

// A closed box of 12 triangles from (0, 0, 0) to (2, 1, 2) in host axes (y and z exchanged in the file).
const char* kBoxMesh = R"(mesh Box
 v 0 0 0
 v 2 0 0
 v 0 2 0
 v 2 2 0
 v 0 0 1
 v 2 0 1
 v 0 2 1
 v 2 2 1
 f 0 2 3
 f 0 3 1
 f 4 5 7
 f 4 7 6
 f 0 1 5
 f 0 5 4
 f 2 6 7
 f 2 7 3
 f 0 4 6
 f 0 6 2
 f 1 3 7
 f 1 7 5
end
)";

TEST_F(Collision, ShapesReadBackAndHitWhereTheSceneHasThem)
{
    const std::string text = std::string("zintscene 1\n") + kBoxMesh + R"(mesh Ramp
 v 0 0 0
 v 4 0 0
 v 0 4 2
 f 0 1 2
end
material Stone standard
end
node Body
 object mesh Box
 material Stone
 prop Zmf.Mesh = true
 prop Zmf.CollisionShape = true
 prop Zmf.CollisionShape.FourCC = ab-1
end
node Crate
 object box 2 4 6
 prop Zmf.CollisionShape = true
 prop Zmf.CollisionShape.Ref = Body
end
node Ball
 object sphere 1.5
 prop Zmf.CollisionShape = true
 prop Zmf.CollisionShape.Ref = Body
end
node Can
 object cylinder 0.5 3
 prop Zmf.CollisionShape = true
 prop Zmf.CollisionShape.Ref = Body
end
node Hull
 object mesh Ramp
 pos 10 0 0
 prop Zmf.CollisionShape = true
 prop Zmf.CollisionShape.Ref = Body
end
)";
    ZmfModelData m;
    Exported(text, m);
    // The editor keeps the two triangle meshes: the mesh's own ("self", no vertices or faces of its
    // own: it has one material group) and the ramp's, baked because the body is static.
    ASSERT_EQ(m.collisionSets.size(), 1u);
    ASSERT_EQ(m.collisionSets[0].size(), 2u);
    ASSERT_EQ(m.surfaces, std::vector<std::string>{"Generic"});
    const ZmfShapeRecord &self = m.collisionSets[0][0], &ramp = m.collisionSets[0][1];
    EXPECT_EQ(self.mesh, "Body");
    EXPECT_EQ(self.meshIndex, 0);
    EXPECT_FALSE(self.borrowedFaces.empty());
    EXPECT_FALSE(self.borrowedVertices.empty());
    EXPECT_NEAR(HitHeight(*self.collision, 1, 0.5f), 1.0f, 1e-4f);  // the box's top (host z 1)
    EXPECT_EQ(HitHeight(*self.collision, 3, 0.5f), -1e9f);
    // The ramp rises from y 0 at z 0 to y 2 at z 4, moved 10 along x.
    EXPECT_NEAR(HitHeight(*ramp.collision, 10.5f, 2), 1.0f, 1e-4f);
    EXPECT_EQ(HitHeight(*ramp.collision, 0.5f, 2), -1e9f);

    // Every shape in the file: its FourCC-less payload, name, kind and sizes.
    std::vector<DataChunk> shapes = Chunks("COLS", "CSHP");
    ASSERT_EQ(shapes.size(), 5u);
    struct Expect {
        uint32_t kind;
        std::vector<float> sizes;
    } expect[] = {{3, {}}, {1, {4, 6, 2}}, {2, {1.5f}}, {4, {0.5f, 3}}, {3, {}}};
    for (size_t i = 0; i < shapes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(U32Text(shapes[i]), "Body");
        uint32_t kind = 0;
        shapes[i].Read(&kind, 4);
        EXPECT_EQ(kind, expect[i].kind);
        for (float size : expect[i].sizes) {
            float v = 0;
            shapes[i].Read(&v, 4);
            EXPECT_EQ(v, size);
        }
    }
}

TEST_F(Collision, FourCodesSetsAndStaticBoxes)
{
    // The code of a shape's letters and digits, spaces elsewhere; set numbers made dense with set 0
    // counted; a box of a static mesh turned a quarter about the up axis exchanges width and height,
    // one turned by 45 degrees keeps them and is reported.
    const std::string text = std::string("zintscene 1\n") + kBoxMesh + R"(node Body
 object mesh Box
 prop Zmf.Mesh = true
end
node Turned
 object box 2 4 6
 rot 0 0 1 90
 prop Zmf.CollisionShape = true
 prop Zmf.CollisionShape.Ref = Body
 prop Zmf.CollisionShape.SetID = 5
end
node Tilted
 object box 2 4 6
 rot 0 0 1 45
 prop Zmf.CollisionShape = true
 prop Zmf.CollisionShape.Ref = Body
 prop Zmf.CollisionShape.SetID = 5
end
)";
    ZmfModelData m;
    Exported(text, m);
    EXPECT_TRUE(HasWarning("WARNING: Collision set 0 contain zero shapes"));
    EXPECT_TRUE(HasWarning("WARNING: Mesh is static, but box collision shape transform is not. Collisions may fail. <Tilted>"));
    std::vector<DataChunk> sets = Chunks("CSET", "COLS");
    ASSERT_EQ(sets.size(), 1u);
    uint32_t count = 0;
    sets[0].Read(&count, 4);
    ASSERT_EQ(count, 2u);
    DataChunk shape;
    const float sizes[2][3] = {{6, 4, 2}, {4, 6, 2}};  // width, height, length
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(sets[0].GetNextChunk(shape));
        EXPECT_EQ(U32Text(shape), "Body");
        uint32_t kind = 0;
        float v[3];
        shape.Read(&kind, 4);
        shape.Read(v, 12);
        EXPECT_EQ(kind, 1u);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(v[k], sizes[i][k]) << i << k;
    }
}

// A triangle skinned to two bones, with a collision mesh under the second bone and one under none.
std::string BoneSetScene(const std::string& fourCC)
{
    return std::string("zintscene 1\n") + kBoxMesh + R"(mesh Tri
 v 0 0 0
 v 1 0 0
 v 0 1 0
 f 0 1 2
end
node Hip
 object bone 1
end
node Knee
 object bone 1
 parent Hip
 pos 0 0 -2
end
node Leg
 object mesh Box
 parent Knee
 prop Zmf.CollisionShape = true
 prop Zmf.CollisionShape.Skeleton = Body
 prop Zmf.CollisionShape.FourCC = )" + fourCC + R"(
 prop Zmf.CollisionShape.Priority = 2
end
node Loose
 object mesh Box
 prop Zmf.CollisionShape = true
 prop Zmf.CollisionShape.Skeleton = Body
end
node Body
 object mesh Tri
 prop Zmf.Mesh = true
 skin
  bone Hip
  bone Knee
  w 0 1
  w 1 1
  w 1 1
 end
end
)";
}

TEST_F(Collision, BoneShapesGoIntoTheSetOfTheirSkinnedMesh)
{
    ZmfModelData m;
    Exported(BoneSetScene("Kn3e"), m);
    EXPECT_TRUE(HasWarning("WARNING: Collision node <Loose> doesnt have parent node"));
    EXPECT_TRUE(HasWarning("WARNING: Failed to attach collision bone <Loose>"));
    std::vector<DataChunk> sets = Chunks("CLSK");
    ASSERT_EQ(sets.size(), 1u);
    DataChunk& c = sets[0];
    EXPECT_EQ(U32Text(c), "Body");
    uint32_t count = 0, code = 0, kind = 0;
    c.Read(&count, 4);
    ASSERT_EQ(count, 1u);
    DataChunk shape;
    ASSERT_TRUE(c.GetNextChunk(shape));
    shape.Read(&code, 4);
    EXPECT_EQ(code, uint32_t('K') << 24 | uint32_t('n') << 16 | uint32_t('3') << 8 | 'e');
    EXPECT_EQ(U32Text(shape), "Knee");
    shape.Read(&kind, 4);
    EXPECT_EQ(kind, 3u);
    // The mesh under the knee, baked with its world transform: the box moved 2 down, its top at -1.
    CollisionMesh mesh;
    ASSERT_TRUE(mesh.LoadFromChunk(shape.GetCurrent(), shape.GetRemaining()));
    ASSERT_NE(mesh.Faces, nullptr);
    ASSERT_NE(mesh.Vertices, nullptr);
    EXPECT_EQ(mesh.NumFaces, 12u);
    EXPECT_NEAR(HitHeight(mesh, 1, 0.5f), -1.0f, 1e-4f);
}

TEST_F(Collision, FourCharacterCodesKeepLettersAndDigits)
{
    struct Case {
        const char* text;
        uint32_t code;
    } cases[] = {{"ab-1", uint32_t('a') << 24 | uint32_t('b') << 16 | uint32_t(' ') << 8 | '1'},
                 {"Wall9x", uint32_t('W') << 24 | uint32_t('a') << 16 | uint32_t('l') << 8 | 'l'},
                 {"x", uint32_t('x') << 24 | 0x202020u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ZmfModelData m;
        Exported(BoneSetScene(c.text), m);
        std::vector<DataChunk> sets = Chunks("CLSK", "CSHP");
        ASSERT_EQ(sets.size(), 1u);
        uint32_t code = 0;
        sets[0].Read(&code, 4);
        EXPECT_EQ(code, c.code);
    }
}

TEST_F(Collision, CollisionMeshesStopBelowSixteenBitIndices)
{
    for (int vertices : {65534, 65535}) {
        SCOPED_TRACE(vertices);
        std::string text = std::string("zintscene 1\n") + kBoxMesh + "mesh Cloud\n";
        text.reserve(text.size() + size_t(vertices) * 12);
        for (int i = 0; i < vertices; ++i)
            text += " v " + std::to_string(i % 256) + " " + std::to_string(i / 256) + " 0\n";
        text += " f 0 1 256\nend\nnode Body\n object mesh Box\n prop Zmf.Mesh = true\nend\n";
        text += "node Cloud\n object mesh Cloud\n prop Zmf.CollisionShape = true\n prop Zmf.CollisionShape.Ref = Body\nend\n";
        ZmfModelData m;
        Exported(text, m);
        const bool refused = HasWarning("WARNING: Collision shape <Cloud> cannot be exported, 32bit indicies not supported.");
        EXPECT_EQ(refused, vertices == 65535);
        EXPECT_EQ(Chunks("COLS", "CSHP").size(), vertices == 65535 ? 0u : 1u);
    }
}

TEST_F(Collision, OccludersReadBackByTheEditorsOccluderReader)
{
    const std::string text = std::string("zintscene 1\n") + kBoxMesh + R"(poly Quad
 v 0 0 0
 v 4 0 0
 v 4 0 3
 v 0 0 3
 f 0 1 2 3
end
node Body
 object mesh Box
 prop Zmf.Mesh = true
end
node Door
 object poly Quad
 pos 0 5 0
 prop Zmf.Occluder = true
end
)";
    ZmfModelData m;
    Exported(text, m);
    ASSERT_EQ(m.occluders.size(), 1u);
    const ZmfOccluder& o = m.occluders[0];
    ASSERT_EQ(o.m_Polys.size(), 1u);
    EXPECT_EQ(o.m_Polys[0].cornerCount, 4u);
    EXPECT_EQ(o.m_Polys[0].firstCorner, 0u);
    ASSERT_EQ(o.m_Corners.size(), 4u);
    ASSERT_EQ(o.m_Edges.size(), 4u);
    for (const OccluderEdge& e : o.m_Edges)
        EXPECT_EQ(e.extra[1], 0xFFFF);  // open edges: one face only
    // Placed by the node: host y 5 is engine z 5; the quad stands in the engine's x-y plane.
    ASSERT_EQ(o.m_Vertices.size(), 4u);
    for (const Vector3& v : o.m_Vertices)
        EXPECT_NEAR(v.z, 5.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(o.m_Polys[0].normal.z), 1.0f, 1e-5f);
    EXPECT_TRUE(HasWarning("Occluder 1: faces(1), vertices(4), edges(4)"));
}

TEST_F(Collision, ShadowVolumesMustBeTwoManifold)
{
    struct Case {
        const char* drop;   // a face line of the closed box left out
        const char* extra;  // a face line added
        const char* warning;
    } cases[] = {
        {"", "", "ShadowVolume 1: faces(12), vertices(8), edges(18)"},
        {" f 0 2 3\n", "", "WARNING: Shadow volume must be two-manifold <Shadow>. Skipped."},
        {"", " f 0 2 7\n", "WARNING: Shadow volume must be two-manifold <Shadow>. Skipped."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        std::string shell = kBoxMesh;
        shell.replace(0, 8, "mesh Shell");
        if (*c.drop)
            shell.erase(shell.find(c.drop), std::strlen(c.drop));
        shell.insert(shell.rfind("end"), c.extra);
        const std::string text = "zintscene 1\n" + shell + kBoxMesh + "node Body\n object mesh Box\n prop Zmf.Mesh = true\nend\n" +
                                 "node Shadow\n object mesh Shell\n prop Zmf.ShadowVolume = true\n prop Zmf.ShadowVolume.Ref = Body\nend\n";
        ZmfModelData m;
        Exported(text, m);
        EXPECT_TRUE(HasWarning(c.warning));
    }
}

// Six quads of a closed box from (0, 0, 0) to (2, 1, 3), their normals facing away from it.
BspData BoxBsp()
{
    BspData d;
    const Point3 lo{0, 0, 0}, hi{2, 1, 3};
    auto quad = [&](int axis, bool top) {
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        std::vector<Point3> pts;
        for (const auto& c : {std::pair{0, 0}, std::pair{1, 0}, std::pair{1, 1}, std::pair{0, 1}}) {
            Point3 p = lo;
            p[axis] = top ? hi[axis] : lo[axis];
            p[u] = c.first ? hi[u] : lo[u];
            p[v] = c.second ? hi[v] : lo[v];
            pts.push_back(p);
        }
        Point3 n;
        n[axis] = top ? 1.0f : -1.0f;
        d.AddPolygon(pts, n, "Box");
    };
    for (int axis = 0; axis < 3; ++axis) {
        quad(axis, false);
        quad(axis, true);
    }
    return d;
}

TEST(Bsp, AClosedBoxIsAChainOfSixNodesEndingInOneLeaf)
{
    BspData d = BoxBsp();
    EXPECT_EQ(d.Build(), 0);
    EXPECT_EQ(d.planes.size(), 6u);
    EXPECT_EQ(d.nodes.size(), 6u);
    EXPECT_EQ(d.leaves.size(), 1u);
    EXPECT_EQ(d.leafPolygons.size(), 6u);
    EXPECT_EQ(d.GetUsedBytes(), 748);
    for (size_t i = 0; i + 1 < d.nodes.size(); ++i) {
        EXPECT_EQ(d.nodes[i].back, int(i + 1));
        EXPECT_EQ(d.nodes[i].front, -1);
    }
    EXPECT_TRUE(d.nodes.back().backIsLeaf);
    EXPECT_EQ(BspData().GetUsedBytes(), 0);
}

TEST(Bsp, PointsFallWhereTheBruteForceTestOverThePlanesPutsThem)
{
    // Two boxes that share no plane: the one above and one moved beside it.
    BspData d = BoxBsp();
    for (BspPolygon p : BoxBsp().polygons) {
        for (Point3& q : p.points)
            q = {q.x + 3.0f, q.y + 0.5f, q.z - 2.0f};
        d.AddPolygon(p.points, p.normal, "Box");
    }
    d.Build();
    auto inBox = [](const Point3& p, const Point3& lo, const Point3& hi) {
        return p.x > lo.x && p.x < hi.x && p.y > lo.y && p.y < hi.y && p.z > lo.z && p.z < hi.z;
    };
    // Brute force: inside a box is behind all six of its planes.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> coord(-1.0f, 5.0f);
    int inside = 0;
    for (int i = 0; i < 2000; ++i) {
        const Point3 p{coord(rng), coord(rng), coord(rng)};
        const bool solid = inBox(p, {0, 0, 0}, {2, 1, 3}) || inBox(p, {3, 0.5f, -2}, {5, 1.5f, 1});
        bool near = false;
        for (const BspPlane& pl : d.planes)
            near = near || std::fabs(pl.normal % (p - pl.point)) < 0.01f;
        if (near)
            continue;
        inside += solid;
        EXPECT_EQ(d.FindLeaf(p) >= 0, solid) << p.x << " " << p.y << " " << p.z;
    }
    EXPECT_GT(inside, 50);
}

TEST(Bsp, SplitPartsHoldAPointOnThePlaneOnceEach)
{
    // A diamond cut at x = 1 through its first and third points.
    const BspPlane plane{{1, 0, 0}, {1, 0, 0}};
    const BspPolygon diamond{{{1, 0, 0}, {2, 0, 1}, {1, 0, 2}, {0, 0, 1}}, {0, 1, 0}, false};
    EXPECT_EQ(ClassifyPolygon(diamond, plane), kBspSpanning);
    BspPolygon back, front;
    EXPECT_TRUE(SplitPolygon(diamond, plane, back, front));
    const std::vector<Point3> b{{1, 0, 0}, {1, 0, 2}, {0, 0, 1}}, f{{1, 0, 0}, {2, 0, 1}, {1, 0, 2}};
    EXPECT_EQ(back.points, b);
    EXPECT_EQ(front.points, f);
    // A square cut through its middle: both parts get the two crossings.
    const BspPolygon square{{{0, 0, 0}, {2, 0, 0}, {2, 0, 2}, {0, 0, 2}}, {0, 1, 0}, false};
    EXPECT_TRUE(SplitPolygon(square, plane, back, front));
    EXPECT_EQ(back.points.size(), 4u);
    EXPECT_EQ(front.points.size(), 4u);
    // A polygon of more points than a record holds is refused; a part never grows past the record.
    BspData d;
    std::vector<Point3> many;
    for (int i = 0; i < 65; ++i)
        many.push_back({std::cos(float(i) * 0.0966f), 0, std::sin(float(i) * 0.0966f)});
    EXPECT_FALSE(d.AddPolygon(many, {0, 1, 0}, "Round"));
    many.pop_back();
    EXPECT_TRUE(d.AddPolygon(many, {0, 1, 0}, "Round"));
    BspPolygon round{many, {0, 1, 0}, false};
    const BspPlane cut{{0, 0, 1}, {0, 0, 0.5f}};
    SplitPolygon(round, cut, back, front);
    EXPECT_LE(back.points.size(), kMaxBspPoints);
    EXPECT_LE(front.points.size(), kMaxBspPoints);
}

TEST_F(Collision, BspTreesOfMarkedNodesAreReportedWithTheirFaultsSkipped)
{
    const std::string text = std::string("zintscene 1\n") + kBoxMesh + R"(poly Cube
 v 0 0 0
 v 2 0 0
 v 2 2 0
 v 0 2 0
 v 0 0 1
 v 2 0 1
 v 2 2 1
 v 0 2 1
 f 0 3 2 1
 f 4 5 6 7
 f 0 1 5 4
 f 2 3 7 6
 f 1 2 6 5
 f 0 4 7 3
 f 0 1 1
end
node Body
 object mesh Box
 prop Zmf.Mesh = true
end
node Solid
 object poly Cube
 prop Zmf.Bsp = true
 prop Zmf.Bsp.Ref = Body
end
node Lost
 object poly Cube
 prop Zmf.Bsp = true
 prop Zmf.Bsp.Ref = Nobody
end
)";
    ZmfModelData m;
    Exported(text, m);
    EXPECT_TRUE(HasWarning("WARNING: BspTree Solid contains degenerate face 6. Skiped"));
    EXPECT_TRUE(HasWarning("WARNING: Reference mesh <Nobody> not found for bsptree <Lost>"));
    EXPECT_TRUE(HasWarning("BspTree 1 used 748 bytes"));
}

}  // namespace
