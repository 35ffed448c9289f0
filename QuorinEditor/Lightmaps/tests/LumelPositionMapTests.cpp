// The lumel position map against geometry with known answers: surface points, normals and frames of a
// quad, the coordinate fixes, the covering search and its grid, sample mode, the filters, and the same
// answers from eight threads as from one.
#include "Lightmaps/BakeSeed.h"
#include "Lightmaps/DirectionTexture.h"
#include "Lightmaps/LightmapTexture.h"
#include "Lightmaps/LumelPositionMap.h"
#include "LumelMeshes.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/tests/ReportRecorder.h"
#include "PhotonRender/Shading.h"
#include "World/Terrain/Terrain.h"
#include "math/Quaternion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace Zint::Test {

namespace {

constexpr uint32_t kSeed = 1234;

void ExpectNear(const Vector3& a, const Vector3& b, float tolerance, const std::string& what)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// r_lightmapwarnings for the life of the object.
class Warnings {
public:
    // The old value comes back in the destructor, so a test that leaves early through a failed
    // ASSERT does not change the setting for the tests after it.
    explicit Warnings(bool on) : m_Old(r_lightmapwarnings.GetBool()) { r_lightmapwarnings.SetBool(on); }
    ~Warnings() { r_lightmapwarnings.SetBool(m_Old); }

private:
    bool m_Old;
};

int Count(const ScopedCollect& log, const std::string& part)
{
    int n = 0;
    // Adds at most 1 per reported line, however often the text occurs in it.
    for (const std::string& line : log.device.lines)
        n += line.find(part) != std::string::npos;
    return n;
}

} // namespace

TEST(LumelPositionMap, UnitQuadGivesTheWorldPointNormalAndFrameOfEveryLumel)
{
    // Turned a quarter about Y and moved: object (u, 0, v) lands at (10 + v, 5, -3 - u).
    Matrix world;
    world.SetTransform(Vector3{10, 5, -3}, Vector3{1, 1, 1}, Quaternion::FromAxisAngle(1.5707964f, Vector3{0, 1, 0}));
    auto mesh = MakeMesh(UnitQuad());
    LumelPositionMap map;
    // The request has to be made before the build, because the build is what prepares the frames.
    map.m_WantTangentFrames = true;
    ASSERT_TRUE(map.BuildFromMesh(*mesh, &world, 1, kSeed));
    ASSERT_TRUE(map.BuildGrid(64));
    EXPECT_FALSE(map.HasFixedUVs());
    ASSERT_TRUE(map.HasTangentFrames());

    LightmapTexture lightmap;
    ASSERT_TRUE(lightmap.Create(8, 8, 0));
    LumelCursor cursor;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const std::string at = std::to_string(x) + "," + std::to_string(y);
            float u = 0, v = 0;
            lightmap.GetLumelCenter(x, y, u, v);
            HitInfo hit;
            Ray ray;
            ray.kind = RAY_LUMEL;
            ASSERT_TRUE(map.GetSurfacePoint(u, v, hit, ray, &cursor)) << at;
            // The lumel centre worked out directly in 0..1 with v down, as a check on
            // GetLumelCenter and on the conversion inside GetSurfacePoint.
            const float tu = (float(x) + 0.5f) / 8.0f, tv = (float(y) + 0.5f) / 8.0f;
            ExpectNear(ray.origin, world.TransformPoint(Vector3{tu, 0, tv}), 1e-5f, at);
            // The face normal (the mesh's (P2 - P0) x (P1 - P0)) and the mesh's own normal, both turned.
            ExpectNear(hit.geometricNormal, Vector3{0, 1, 0}, 1e-6f, at);
            // A tolerance of 0: the ray must carry exactly the geometric normal, not one computed
            // a second time.
            ExpectNear(ray.direction, hit.geometricNormal, 0.0f, at);
            ExpectNear(hit.shadingNormal, Vector3{0, -1, 0}, 1e-6f, at);
            EXPECT_EQ(hit.shader, &photon::GetDefaultSurfaceShader()) << at;
            EXPECT_EQ(hit.t, 0.0f);
            EXPECT_EQ(hit.transform, nullptr);
            EXPECT_EQ(ray.kind, RAY_LUMEL) << "the ray's kind is the renderer's";
            EXPECT_EQ(cursor.triangle, tu >= tv ? 0 : 1) << at;

            Matrix frame;
            ASSERT_TRUE(map.GetTangentFrame(u, v, frame)) << at;
            // Object-space tangent, binormal and normal to the tangent-space axes.
            ExpectNear(frame.TransformVector(Vector3{1, 0, 0}), Vector3{1, 0, 0}, 1e-6f, at);
            // The binormal is the normal crossed with the tangent, (0, -1, 0) x (1, 0, 0) = (0, 0,
            // 1), times the tangent's sign of 1. The input vectors are in object space, so the
            // quarter turn of the world matrix has no effect on the frame.
            ExpectNear(frame.TransformVector(Vector3{0, 0, 1}), Vector3{0, 1, 0}, 1e-6f, at);
            ExpectNear(frame.TransformVector(Vector3{0, -1, 0}), Vector3{0, 0, 1}, 1e-6f, at);
        }
    // Outside the quad's coordinates nothing covers.
    HitInfo hit;
    Ray ray;
    // u = 0.6 is 1.1 in 0..1 coordinates, past the quad's right edge. The v of -0.6 below is 1.1
    // as well, past its lower edge.
    EXPECT_FALSE(map.GetSurfacePoint(0.6f, 0.0f, hit, ray));
    Matrix frame;
    EXPECT_FALSE(map.GetTangentFrame(0.0f, -0.6f, frame));
    EXPECT_EQ(map.GetMaterialAt(0.0f, 0.0f), nullptr) << "no model context";
}

TEST(LumelPositionMap, MeshAndTerrainNormalsLieOnTheirDocumentedSides)
{
    // One triangle: (P1 - P0) x (P2 - P0) = (0, -1, 0).
    const std::vector<Vector3> p = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    // The layout has no normals, so the map has to derive them. For a mesh they come out on the
    // opposite side from the triangle's plane normal, whereas for a terrain both lie on the same
    // side.
    MeshParts layout;
    layout.positions = p;
    layout.lightmap = {{0, 0}, {1, 0}, {0, 1}};
    layout.faces = {0, 1, 2};
    auto mesh = MakeMesh(layout);
    LumelPositionMap fromMesh;
    ASSERT_TRUE(fromMesh.BuildFromMesh(*mesh, nullptr, 1, kSeed));
    EXPECT_EQ(fromMesh.GetTriangle(0).TriPlane.normal, Vector3(0, 1, 0)) << "(P2 - P0) x (P1 - P0)";
    EXPECT_EQ(fromMesh.GetTriangle(0).Material, 0);
    for (const Vector3& n : fromMesh.GetNormals())
        EXPECT_EQ(n, Vector3(0, -1, 0));

    Terrain terrain;
    terrain.m_Vertices = p;
    terrain.m_Faces.push_back({0, 1, 2, 0});
    terrain.m_TexChannels[0] = {{0, 0}, {1, 0}, {0, 1}};
    terrain.m_NumTexChannels = 1;
    terrain.m_Materials.resize(1);
    // The arrays and the tree are rebuilt once the vertices, faces and materials are in place, and
    // IsValid is confirmed before the map reads the terrain.
    terrain.AllocateWorkArrays();
    terrain.RebuildQuadTree();
    ASSERT_TRUE(terrain.IsValid());
    LumelPositionMap fromTerrain;
    ASSERT_TRUE(fromTerrain.BuildFromTerrain(terrain, TerrainLightmapMapping{2, 4, 0.25f, 0.5f}));
    EXPECT_EQ(fromTerrain.GetTriangle(0).TriPlane.normal, Vector3(0, -1, 0)) << "(P1 - P0) x (P2 - P0)";
    // A terrain triangle has material -1, while the mesh triangle above carries the material
    // number of its group.
    EXPECT_EQ(fromTerrain.GetTriangle(0).Material, -1);
    for (const Vector3& n : fromTerrain.GetNormals())
        EXPECT_EQ(n, Vector3(0, -1, 0));
    // u = offset X + x / size X, v = offset Y - z / size Y.
    EXPECT_FLOAT_EQ(fromTerrain.GetLightmapUVs()[1].u, 0.75f);
    EXPECT_FLOAT_EQ(fromTerrain.GetLightmapUVs()[2].v, 0.25f);
    ASSERT_EQ(fromTerrain.GetBaseUVs().size(), 3u);
    EXPECT_FLOAT_EQ(fromTerrain.GetBaseUVs()[2].v, 1.0f);
    // A mapping size of 0 counts as 1.
    ASSERT_TRUE(fromTerrain.BuildFromTerrain(terrain, TerrainLightmapMapping{0, 0, 0, 0}));
    EXPECT_FLOAT_EQ(fromTerrain.GetLightmapUVs()[1].u, 1.0f);
    // 0 - 1 / 1 = -1 is kept as it is: terrain coordinates are not wrapped into the lightmap the
    // way a mesh's are.
    EXPECT_FLOAT_EQ(fromTerrain.GetLightmapUVs()[2].v, -1.0f);

    // A terrain face of no area: reported, and its points stay finite.
    terrain.m_Vertices[2] = {2, 0, 0};
    ScopedCollect log;
    ASSERT_TRUE(fromTerrain.BuildFromTerrain(terrain, TerrainLightmapMapping{1, 1, 0, 1}));
    EXPECT_TRUE(log.Saw("tri->TriPlane.vNormal.GetLength() > 0.0001f"));
    EXPECT_TRUE(Finite(fromTerrain.GetPositionAtUv(0.5f, 1.0f, 0)));
    EXPECT_TRUE(Finite(fromTerrain.GetNormalAtPosition(0, Vector3{0.5f, 0, 0})));
}

TEST(LumelPositionMap, SmoothNormalsBlendTowardEachVertex)
{
    // A roof: two faces meeting along the ridge x = 1, each vertex its own normal.
    MeshParts layout;
    // Vertices 0 and 3 are the left eave, 1 and 2 the ridge, 4 and 5 the right eave. No normals
    // are given, so the map averages them from the faces.
    layout.positions = {{0, 0, 0}, {1, 1, 0}, {1, 1, 1}, {0, 0, 1}, {2, 0, 0}, {2, 0, 1}};
    layout.lightmap = {{0, 0}, {0.5f, 0}, {0.5f, 1}, {0, 1}, {1, 0}, {1, 1}};
    layout.faces = {0, 2, 1, 0, 3, 2, 1, 2, 5, 1, 5, 4};
    auto mesh = MakeMesh(layout);
    LumelPositionMap map;
    ASSERT_TRUE(map.BuildFromMesh(*mesh, nullptr, 1, kSeed));
    const std::vector<Vector3>& n = map.GetNormals();
    // At each corner of a face the blend is that vertex's normal; half way along an edge the two halves.
    for (int tri = 0; tri < map.GetNumFaces(); ++tri) {
        const LumelTriangle& t = map.GetTriangle(tri);
        for (int k = 0; k < 3; ++k) {
            const int a = t.Index[k], b = t.Index[(k + 1) % 3];
            const std::string what = "face " + std::to_string(tri) + " vertex " + std::to_string(a);
            ExpectNear(map.GetNormalAtPosition(tri, map.GetPositions()[size_t(a)]), n[size_t(a)], 1e-5f, what);
            // Half way along an edge the third corner has weight 0, so the blend is the normalized
            // sum of the two end normals.
            ExpectNear(map.GetNormalAtPosition(tri, (map.GetPositions()[size_t(a)] + map.GetPositions()[size_t(b)]) * 0.5f),
                       (n[size_t(a)] + n[size_t(b)]).GetNormalized(), 1e-5f, what + " edge");
        }
    }
    EXPECT_GT(n[1].y, 0.9f) << "the ridge's normals point up";
    // The left slope has the normal direction (-1, 1, 0) and the right one (1, 1, 0). Vertex 1
    // touches one left and two right triangles, so the sum is (1, 3, 0), or about (0.32, 0.95)
    // normalized. Vertex 2 touches two left and one right, so its x is negative.
    EXPECT_GT(n[1].x, 0.0f);
    EXPECT_LT(n[2].x, 0.0f);
}

TEST(LumelPositionMap, CoordinatesOutsideTheLightmapWrapWithOneWarning)
{
    MeshParts layout = UnitQuad();
    layout.lightmap = {{0, 0}, {2, 0}, {1.25f, 1.0f}, {1.0f, 0.5f}};
    auto mesh = MakeMesh(layout, "Wall");
    // The setting controls the message alone; the coordinates have to be fixed in both runs.
    for (const bool on : {true, false}) {
        Warnings warnings(on);
        ScopedCollect log;
        LumelPositionMap map;
        ASSERT_TRUE(map.BuildFromMesh(*mesh, nullptr, 1, kSeed));
        // One warning for the mesh, although two of its corners lie outside 0..1.
        EXPECT_EQ(Count(log, "WARNING: Mesh <Wall> has invalid lightmap texture coordinates"), on ? 1 : 0);
        // Corner 1 wraps onto corner 0 at (0, 0), and still no degenerate warning is expected.
        EXPECT_EQ(Count(log, "degenerate"), 0);
        ASSERT_TRUE(map.HasFixedUVs());
        const MeshTexCoord* t = map.GetLightmapUVs();
        EXPECT_FLOAT_EQ(t[1].u, 0.0f) << "2 wraps to 0";
        EXPECT_FLOAT_EQ(t[2].u, 0.25f);
        EXPECT_FLOAT_EQ(t[2].v, 1.0f) << "1 stays";
        EXPECT_FLOAT_EQ(t[3].u, 1.0f);
        // Triangle 0 has u = 0, 0 and 0.25 after the wrap. A box taken from the coordinates as
        // given would reach to 2 and put the triangle in the wrong grid cells.
        EXPECT_FLOAT_EQ(map.GetTriangle(0).fMaxU, 0.25f) << "the box of the fixed coordinates";
    }
}

TEST(LumelPositionMap, CoincidentCoordinatesAreNudgedTheSameWayForTheSameSeed)
{
    MeshParts layout = UnitQuad();
    // The first two corners are 0.0004 apart in u, which counts as coincident although they are
    // not equal.
    layout.lightmap = {{0.5f, 0.5f}, {0.5004f, 0.5f}, {1, 1}, {0, 1}};
    auto mesh = MakeMesh(layout, "Crate");
    Warnings warnings(true);
    ScopedCollect log;
    // The coordinates are copied out because they belong to the map, which goes out of scope with
    // the call.
    const auto build = [&](uint32_t seed) {
        LumelPositionMap map;
        EXPECT_TRUE(map.BuildFromMesh(*mesh, nullptr, 1, seed));
        return std::vector<MeshTexCoord>(map.GetLightmapUVs(), map.GetLightmapUVs() + map.GetNumVertices());
    };
    const std::vector<MeshTexCoord> a = build(kSeed), b = build(kSeed), c = build(kSeed + 1);
    // One warning for each of the three builds: two with the same seed and one with the next.
    EXPECT_EQ(Count(log, "WARNING: Mesh <Crate> has degenerate UV coordinates"), 3);
    EXPECT_EQ(Count(log, "WARNING: Mesh <Crate> has invalid lightmap texture coordinates"), 3);
    ASSERT_EQ(a.size(), 4u);
    const auto same = [](const MeshTexCoord& x, const MeshTexCoord& y) { return x.u == y.u && x.v == y.v; };
    EXPECT_TRUE(same(a[0], b[0])) << "a rebuild gives the same coordinates";
    EXPECT_FALSE(same(a[0], c[0])) << "another seed moves it elsewhere";
    for (const std::vector<MeshTexCoord>* uv : {&a, &c}) {
        EXPECT_NE((*uv)[0].u, 0.5f) << "the first of the two coincident corners moves";
        // The nudge is at most 0.001 on either axis, small against a lumel, so the face keeps its
        // place in the lightmap.
        EXPECT_LE(std::fabs((*uv)[0].u - 0.5f), 0.001f);
        EXPECT_LE(std::fabs((*uv)[0].v - 0.5f), 0.001f);
        EXPECT_EQ((*uv)[1].u, 0.5004f) << "the other stays";
    }
}

TEST(LumelPositionMap, CollinearFaceGetsAnUpNormalAndStillEntersTheGrid)
{
    MeshParts layout;
    // The three points lie on one line in space, while their lightmap coordinates form a proper
    // triangle. The face therefore has no plane of its own but still covers lumels.
    layout.positions = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
    layout.lightmap = {{0.1f, 0.1f}, {0.9f, 0.1f}, {0.5f, 0.9f}};
    layout.faces = {0, 1, 2};
    auto mesh = MakeMesh(layout);
    Warnings warnings(true);
    ScopedCollect log;
    LumelPositionMap map;
    ASSERT_TRUE(map.BuildFromMesh(*mesh, nullptr, 1, kSeed));
    // The cross product has zero length and cannot be normalized, so a fixed (0, 0, 1) takes its
    // place.
    EXPECT_EQ(map.GetTriangle(0).TriPlane.normal, Vector3(0, 0, 1));
    EXPECT_EQ(Count(log, "WARNING: Zero length normal found. Degenerate face?"), 1);
    EXPECT_TRUE(log.Saw("Vertex1 = 1.000 1.000 1.000"));
    ASSERT_TRUE(map.BuildGrid(64));
    int count = 0;
    // Cell (32, 32) of 64 starts at 0.5 on both axes, inside the lightmap triangle. The list holds
    // triangle numbers and count tells how many are valid.
    const int32_t* cell = map.GetCell(32, 32, count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(cell[0], 0);
    EXPECT_EQ(map.FindTriangle(0.5f, 0.5f), 0);
    EXPECT_TRUE(Finite(map.GetPositionAtUv(0.5f, 0.5f, 0)));
    EXPECT_TRUE(Finite(map.GetNormalAtPosition(0, Vector3{1, 1, 1})));
}

TEST(LumelPositionMap, SharedEdgeGoesToTheCursorThenTheFirstTriangle)
{
    auto mesh = MakeMesh(UnitQuad());
    LumelPositionMap map;
    ASSERT_TRUE(map.BuildFromMesh(*mesh, nullptr, 1, kSeed));
    // The first round searches without a grid and the second with one; both must give the same
    // triangle and leave the same cursor.
    for (const bool grid : {false, true}) {
        if (grid) {
            ASSERT_TRUE(map.BuildGrid(64));
        }
        // (0.5, 0.5) lies on the diagonal both faces share.
        LumelCursor none;
        EXPECT_EQ(map.FindTriangle(0.5f, 0.5f, none), 0) << grid;
        EXPECT_EQ(none.triangle, 0);
        // The cached triangle is tried first and wins whenever it covers the point, so on a shared
        // edge the answer depends on where the cursor was before. Without a useful cursor the
        // lowest number wins.
        LumelCursor second{1};
        EXPECT_EQ(map.FindTriangle(0.5f, 0.5f, second), 1) << grid;
        // (0.9, 0.1) has u greater than v and lies in triangle 0 alone, so the cached triangle 1
        // fails and the full search moves the cursor.
        EXPECT_EQ(map.FindTriangle(0.9f, 0.1f, second), 0) << "a miss of the cached face searches again";
        EXPECT_EQ(second.triangle, 0);
        LumelCursor outside{1};
        EXPECT_EQ(map.FindTriangle(1.5f, 0.5f, outside), -1);
        // A miss clears the cursor instead of leaving the old triangle in it.
        EXPECT_EQ(outside.triangle, -1);
        EXPECT_EQ(map.FindTriangle(-0.25f, 0.5f), -1);
    }
}

TEST(LumelPositionMap, GridLimits)
{
    LumelPositionMap empty;
    EXPECT_FALSE(empty.BuildGrid(64)) << "no triangles";
    auto mesh = MakeMesh(UnitQuad());
    LumelPositionMap map;
    ASSERT_TRUE(map.BuildFromMesh(*mesh, nullptr, 1, kSeed));
    // 2 is the smallest size accepted and kMaxGridSize the largest. A refused call leaves the map
    // without a grid, so the size stays 0.
    EXPECT_FALSE(map.BuildGrid(1));
    EXPECT_FALSE(map.BuildGrid(0));
    EXPECT_FALSE(map.BuildGrid(LumelPositionMap::kMaxGridSize + 1));
    EXPECT_EQ(map.GetGridSize(), 0);
    ASSERT_TRUE(map.BuildGrid(2));
    int count = 0;
    // Triangle 1 covers the side where v is greater than u and touches this cell just at its
    // corner. It is listed all the same because triangles are entered by their bounding box, so a
    // cell's list is a set of candidates and a search still has to test them.
    map.GetCell(1, 0, count);
    EXPECT_EQ(count, 2) << "both boxes span the whole quad";

    // One cell holds at most 65535 triangles: one more is refused, not wrapped.
    MeshParts many;
    many.positions = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    many.lightmap = {{0.1f, 0.1f}, {0.2f, 0.1f}, {0.1f, 0.2f}};
    // The loop runs to and including the limit, so it adds one copy more than a cell may hold. The
    // copies are identical, so they all fall into the same cells.
    for (int i = 0; i <= LumelPositionMap::kMaxCellTriangles; ++i)
        many.faces.insert(many.faces.end(), {0, 1, 2});
    auto crowded = MakeMesh(many, "Crowded");
    ASSERT_TRUE(map.BuildFromMesh(*crowded, nullptr, 1, kSeed));
    ScopedCollect log;
    EXPECT_FALSE(map.BuildGrid(64));
    EXPECT_TRUE(log.Saw("WARNING: Lightmap grid cell of <Crowded> would hold more than 65535 triangles"));
    // A build that runs over the limit leaves no partial grid behind, which lets the search below
    // fall back to trying the triangles directly.
    EXPECT_EQ(map.GetGridSize(), 0);
    EXPECT_EQ(map.FindTriangle(0.12f, 0.12f), 0) << "the map still answers without a grid";
}

TEST(LumelPositionMap, BadMeshesAreRefused)
{
    auto quad = MakeMesh(UnitQuad(), "Broken");
    LumelPositionMap map;
    // MakeMesh fills channels 0 and 1, so 2 is the first number past the end.
    EXPECT_FALSE(map.BuildFromMesh(*quad, nullptr, 2, kSeed)) << "no such channel";
    EXPECT_FALSE(map.BuildFromMesh(*quad, nullptr, -1, kSeed));
    quad->m_Faces = std::vector<uint16_t>{0, 1, 9};
    // The group has to shrink with the face list. Otherwise its two faces would run past the three
    // indices, and vertex 9 of 4 would not be the reason for the refusal.
    quad->m_MeshGroups[0].NumFaces = 1;
    ScopedCollect log;
    EXPECT_FALSE(map.BuildFromMesh(*quad, nullptr, 1, kSeed));
    EXPECT_TRUE(log.Saw("WARNING: Mesh <Broken> has faces or lightmap coordinates outside its vertices"));
    quad->m_MeshGroups.clear();
    EXPECT_FALSE(map.BuildFromMesh(*quad, nullptr, 1, kSeed)) << "no groups";
    // The refused builds leave no faces in the map.
    EXPECT_EQ(map.GetNumFaces(), 0);
    EXPECT_FALSE(map.BuildFromModel(nullptr, 1, kSeed));
    EXPECT_TRUE(log.Saw("context"));
}

TEST(LumelPositionMap, SampleModeReadsTheSampleUnderThePoint)
{
    LumelPositionMap map;
    EXPECT_EQ(map.InitSamples(0, 6), nullptr);
    EXPECT_EQ(map.InitSamples(4, -1), nullptr);
    // 4 samples wide and 6 high. The map hands out its own buffer for the caller to fill row by
    // row; the pointer must not be used after a later build, which drops the samples.
    LumelSample* samples = map.InitSamples(4, 6);
    ASSERT_NE(samples, nullptr);
    EXPECT_TRUE(map.UsesSamples());
    // The x of each position is the sample's own number, so the ray's origin tells which sample
    // was read.
    for (int i = 0; i < 24; ++i)
        samples[i] = LumelSample{Vector3{float(i), 0, 0}, Vector3{0, 1, 0}};
    const struct {
        float u, v;
        int sample;
    } cases[] = {{-0.5f, 0.5f, 0}, {0.49f, -0.49f, 23}, {-0.2f, 0.1f, 1 + 2 * 4}, {0.0f, 0.0f, 2 + 3 * 4}};
    // The column is (u + 0.5) * 4 and the row (0.5 - v) * 6, both cut to whole numbers. For (-0.2,
    // 0.1) that is 1.2 and 2.4, so column 1, row 2 and sample 1 + 2 * 4 = 9.
    for (const auto& c : cases) {
        HitInfo hit;
        Ray ray;
        ASSERT_TRUE(map.GetSurfacePoint(c.u, c.v, hit, ray)) << c.u << " " << c.v;
        EXPECT_EQ(ray.origin.x, float(c.sample)) << c.u << " " << c.v;
        EXPECT_EQ(ray.direction, Vector3(0, 1, 0));
        EXPECT_EQ(hit.geometricNormal, Vector3(0, 1, 0));
        EXPECT_EQ(hit.shadingNormal, Vector3(0, 1, 0));
    }
    // Past the edge: reported, and the nearest sample.
    ScopedCollect log;
    HitInfo hit;
    Ray ray;
    // u = 0.75 gives column 5, which is reported and clamped to 3. The row is 3, so sample 15 is
    // read and the call still succeeds.
    EXPECT_TRUE(map.GetSurfacePoint(0.75f, 0.0f, hit, ray));
    EXPECT_TRUE(log.Saw("sx>=0&&sx<m_SamplesWidth"));
    EXPECT_EQ(ray.origin.x, float(3 + 3 * 4));

    // A mesh build afterwards leaves sample mode.
    auto mesh = MakeMesh(UnitQuad());
    ASSERT_TRUE(map.BuildFromMesh(*mesh, nullptr, 1, kSeed));
    EXPECT_FALSE(map.UsesSamples());
    // The build releases the samples, so the map answers from triangles again and not from a
    // mixture of both.
    EXPECT_EQ(map.GetSamples(), nullptr);
}

TEST(LumelPositionMap, TangentFramesNeedTheirRequestAndAFaceWithoutAreaStaysFinite)
{
    auto mesh = MakeMesh(UnitQuad());
    LumelPositionMap map;
    ASSERT_TRUE(map.BuildFromMesh(*mesh, nullptr, 1, kSeed));
    EXPECT_FALSE(map.HasTangentFrames());
    ScopedCollect log;
    Matrix frame;
    // Without the request the call reports the absent object-space data and returns false, even
    // though the quad covers this point.
    EXPECT_FALSE(map.GetTangentFrame(0, 0, frame));
    EXPECT_TRUE(log.Saw("m_ObjSpaceNormals"));
    // The request survives a Clear, and the zero-area face divides by 1.
    map.m_WantTangentFrames = true;
    map.Clear();
    EXPECT_TRUE(map.m_WantTangentFrames);
    MeshParts flat = UnitQuad();
    // All four corners lie on the x axis, so both faces have no area in space. Their lightmap
    // coordinates are still those of the unit quad, so GetTangentFrame finds a triangle and has to
    // compute a frame for it.
    flat.positions = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    auto line = MakeMesh(flat);
    ASSERT_TRUE(map.BuildFromMesh(*line, nullptr, 1, kSeed));
    Vector3 n, t, b;
    map.GetFrameAtPosition(0, Vector3{0.5f, 0, 0}, n, t, b);
    EXPECT_TRUE(Finite(n) && Finite(t) && Finite(b));
    ASSERT_TRUE(map.GetTangentFrame(0.2f, 0.3f, frame));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_TRUE(std::isfinite(frame.m[r][c]));
}

// A map whose triangles cover only the centre of lumel (3, 3) of a 7 x 7 lightmap, and (4, 3) with a
// second triangle when asked.
std::unique_ptr<Mesh> CentreMesh(bool two)
{
    MeshParts layout;
    // Adds a triangle 0.02 wide and high around a lumel centre. A lumel of the 7 x 7 lightmap is
    // 0.143 wide, so no other centre falls inside.
    const auto add = [&](float cu, float cv) {
        // Taken before the insert, so the three indices point at the vertices this call is about
        // to add.
        const uint16_t base = uint16_t(layout.positions.size());
        layout.positions.insert(layout.positions.end(), {{cu, 0, cv}, {cu + 0.01f, 0, cv}, {cu, 0, cv + 0.01f}});
        layout.lightmap.insert(layout.lightmap.end(), {{cu - 0.01f, cv - 0.01f}, {cu + 0.01f, cv - 0.01f}, {cu, cv + 0.01f}});
        layout.faces.insert(layout.faces.end(), {base, uint16_t(base + 1), uint16_t(base + 2)});
    };
    add(3.5f / 7.0f, 3.5f / 7.0f);
    if (two)
        add(4.5f / 7.0f, 3.5f / 7.0f);
    return MakeMesh(layout);
}

TEST(LumelFilters, DilateFillsOneRingAPass)
{
    auto mesh = CentreMesh(false);
    LumelPositionMap map;
    ASSERT_TRUE(map.BuildFromMesh(*mesh, nullptr, 1, kSeed));
    ASSERT_TRUE(map.BuildGrid(64));
    for (const int passes : {1, 2}) {
        LightmapTexture t;
        ASSERT_TRUE(t.Create(7, 7, 0));
        // Made while the texture is black, so the byte alpha is 0 everywhere. Filling (3, 2) from
        // the bright lumel later must not change it.
        t.MakeAlphaFromLuminance();
        t.SetPixel(3, 3, 8, 4, 2);
        t.SetPixel(0, 0, 100, 100, 100);   // uncovered and out of reach: stays
        map.Dilate(t, passes);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 7; ++x) {
                // The larger of the two distances, so ring 1 is the eight lumels around the
                // centre, diagonals included. One pass fills that ring and two passes fill a 5 x 5
                // block.
                const int ring = std::max(std::abs(x - 3), std::abs(y - 3));
                const Vector3 expected = x == 0 && y == 0 ? Vector3{100, 100, 100}
                                         : ring <= passes  ? Vector3{8, 4, 2}
                                                           : Vector3{};
                EXPECT_EQ(t.GetPixel(x, y), expected) << passes << ": " << x << "," << y;
            }
        EXPECT_EQ(t.GetByteAlpha()[3 + 2 * 7], 0) << "alpha untouched";
    }
    // Two covered lumels side by side: the neighbours average what they touch; a direction map too.
    auto pair = CentreMesh(true);
    ASSERT_TRUE(map.BuildFromMesh(*pair, nullptr, 1, kSeed));
    DirectionTexture d;
    ASSERT_TRUE(d.Create(7, 7));
    d.SetPixel(3, 3, 1, 0, 0, 1);
    d.SetPixel(4, 3, 0, 1, 0, -1);
    map.Dilate(d, 1);
    EXPECT_EQ(d.GetPixel(2, 3), (DirectionLumel{1, 0, 0, 1}));
    // (3, 2) touches both covered lumels, so each component is the mean of the two: x and y are
    // 0.5, and w is (1 - 1) / 2 = 0. The result is not normalized.
    EXPECT_EQ(d.GetPixel(3, 2), (DirectionLumel{0.5f, 0.5f, 0, 0}));
    EXPECT_EQ(d.GetPixel(5, 4), (DirectionLumel{0, 1, 0, -1}));
    EXPECT_EQ(d.GetPixel(1, 3), DirectionLumel{}) << "filled this pass, a source only from the next";
    // Zero passes must leave the map as it is.
    map.Dilate(d, 0);
    EXPECT_EQ(d.GetPixel(1, 3), DirectionLumel{});
}

TEST(LumelFilters, BlurStaysOnCoveredLumels)
{
    // The quad covers the left half of an 8 x 4 lightmap; the right half holds large values.
    MeshParts layout = UnitQuad();
    // The quad ends at u = 0.5. The centre of column 3 is at 0.4375 and covered; that of column 4
    // is at 0.5625 and not.
    layout.lightmap = {{0, 0}, {0.5f, 0}, {0.5f, 1}, {0, 1}};
    auto mesh = MakeMesh(layout);
    LumelPositionMap map;
    ASSERT_TRUE(map.BuildFromMesh(*mesh, nullptr, 1, kSeed));
    ASSERT_TRUE(map.BuildGrid(64));
    LightmapTexture t;
    ASSERT_TRUE(t.Create(8, 4, 0));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            t.SetPixel(x, y, x < 4 ? 1.0f : 1000.0f, 2, 3);
    // A covered lumel next to the border uses its own value in place of an uncovered neighbour, so
    // the 1000s do not leak into the left half. Uncovered lumels are not written, hence the
    // tolerance of 0 for them.
    map.Blur(t);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            ExpectNear(t.GetPixel(x, y), Vector3(x < 4 ? 1.0f : 1000.0f, 2, 3), x < 4 ? 1e-5f : 0.0f,
                       std::to_string(x) + "," + std::to_string(y));

    // Two covered lumels in a row: written back at once, so the second sees the first filtered.
    layout.lightmap = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    auto whole = MakeMesh(layout);
    ASSERT_TRUE(map.BuildFromMesh(*whole, nullptr, 1, kSeed));
    LightmapTexture row;
    ASSERT_TRUE(row.Create(2, 1, 0));
    row.SetPixel(1, 0, 64, 0, 0);
    map.Blur(row);
    // The kernel is 1 6 15 20 15 6 1. In a row of two lumels just the weights 20 and 15 fall
    // inside, so the sum is divided by 35 and not by 64: 15 * 64 / 35 = 27.43.
    const float first = 15.0f * 64.0f / 35.0f;
    EXPECT_FLOAT_EQ(row.GetPixel(0, 0).x, first);
    // Uses the filtered 27.43 of its left neighbour, not the original 0: (15 * 27.43 + 20 * 64) /
    // 35 = 48.3. The vertical pass changes nothing, because one row leaves just the centre weight.
    EXPECT_FLOAT_EQ(row.GetPixel(1, 0).x, (15.0f * first + 20.0f * 64.0f) / 35.0f);
    DirectionTexture d;
    ASSERT_TRUE(d.Create(2, 1));
    d.SetPixel(1, 0, 0, 0, 0, 64);
    map.Blur(d);
    // w is filtered with the same weights as the direction components.
    EXPECT_FLOAT_EQ(d.GetPixel(0, 0).w, first);
}

TEST(LumelPositionMap, EightThreadsGetTheAnswersOfOne)
{
    // A bumpy grid of 32 x 32 quads over the lightmap, turned and moved.
    MeshParts layout;
    constexpr int kQuads = 32;
    for (int r = 0; r <= kQuads; ++r)
        for (int c = 0; c <= kQuads; ++c) {
            const float u = float(c) / kQuads, v = float(r) / kQuads;
            layout.positions.push_back({u * 10, std::sin(u * 7) * std::cos(v * 5), v * 10});
            layout.lightmap.push_back({u, v});
            layout.normals.push_back(Vector3{0, -1, 0});
            // Alternates the tangent's sign from vertex to vertex, so the frames differ across the
            // grid and an answer taken from a wrong triangle is more likely to show.
            layout.tangents.push_back(MeshTangent{1, 0, 0, (r + c) % 2 ? 1.0f : -1.0f});
        }
    for (int r = 0; r < kQuads; ++r)
        for (int c = 0; c < kQuads; ++c) {
            // a and b are neighbours in row r, d and e the vertices below them. Rows are kQuads +
            // 1 = 33 vertices long, and 33 * 33 = 1089 fits the 16-bit indices.
            const uint16_t a = uint16_t(r * (kQuads + 1) + c), b = uint16_t(a + 1), d = uint16_t(a + kQuads + 1),
                           e = uint16_t(d + 1);
            layout.faces.insert(layout.faces.end(), {a, b, e, a, e, d});
        }
    auto mesh = MakeMesh(layout);
    Matrix world;
    world.SetTransform(Vector3{3, 1, 2}, Vector3{2, 2, 2}, Quaternion::FromAxisAngle(0.4f, Vector3{0, 1, 0}));
    LumelPositionMap map;
    map.m_WantTangentFrames = true;
    ASSERT_TRUE(map.BuildFromMesh(*mesh, &world, 1, kSeed));
    ASSERT_TRUE(map.BuildGrid(64));

    constexpr int kSize = 96;
    struct Answer {
        int triangle = -1;
        bool hit = false;
        Vector3 origin, normal;
        Matrix frame;
        // Exact comparison throughout: the threads have to produce the same floats, not just close
        // ones.
        bool operator==(const Answer& o) const
        {
            return triangle == o.triangle && hit == o.hit && origin == o.origin && normal == o.normal && frame == o.frame;
        }
    };
    const auto run = [&](std::vector<Answer>& out) {
        LightmapTexture layout;
        layout.Create(kSize, kSize, 0);
        // The cursors belong to the run, so threads share the map but no search state. 96 lumels
        // over 32 quads put some centres on the diagonal between two faces, where the answer
        // depends on the cursor. The runs agree there because they visit the lumels in the same
        // order.
        LumelCursor cursor, queries;
        out.resize(kSize * kSize);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                Answer& a = out[size_t(x + y * kSize)];
                float u = 0, v = 0;
                layout.GetLumelCenter(x, y, u, v);
                a.triangle = map.FindTriangle(u + 0.5f, 0.5f - v, cursor);
                HitInfo hit;
                Ray ray;
                a.hit = map.GetSurfacePoint(u, v, hit, ray, &queries);
                a.origin = ray.origin;
                a.normal = hit.shadingNormal;
                // Passes the cursor that GetSurfacePoint has just set, so the frame comes from the
                // same triangle as the surface point.
                map.GetTangentFrame(u, v, a.frame, &queries);
            }
    };
    std::vector<Answer> single;
    run(single);
    int covered = 0;
    for (const Answer& a : single)
        covered += a.hit;
    // Makes sure the comparison below is about real hits and not about 9216 equal misses.
    EXPECT_EQ(covered, kSize * kSize);
    // Sized before the threads start and not resized while they run, because each thread holds a
    // reference to its own element.
    std::vector<std::vector<Answer>> answers(8);
    std::vector<std::thread> threads;
    for (auto& a : answers)
        threads.emplace_back([&run, &a] { run(a); });
    // The answers may be read only after the join; before it the threads are still writing them.
    for (std::thread& t : threads)
        t.join();
    for (size_t k = 0; k < answers.size(); ++k)
        EXPECT_TRUE(answers[k] == single) << "thread " << k;
}

namespace {

// The filters as first written, on one thread: what the bake's threads must give.
std::vector<uint8_t> ReferenceCoverage(const LumelPositionMap& map, int w, int h)
{
    // One byte per lumel, row by row, set to 1 where some triangle covers the lumel's centre. For
    // a width of 7, column 3 has its centre at 3.5 / 7 = 0.5.
    std::vector<uint8_t> covered(size_t(w) * size_t(h));
    LumelCursor cursor;
    const float invW = 1.0f / float(w), invH = 1.0f / float(h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            covered[size_t(x + y * w)] =
                map.FindTriangle((float(x) + 0.5f) * invW, (float(y) + 0.5f) * invH, cursor) >= 0;
    return covered;
}

void ReferenceDilate(const LumelPositionMap& map, Vector3* data, int w, int h, int passes)
{
    std::vector<uint8_t> covered = ReferenceCoverage(map, w, h), next;
    for (int pass = 0; pass < passes; ++pass) {
        // Newly filled lumels are marked in next and become sources when the two are swapped after
        // the pass. Marking them in covered at once would let one pass spread colour across the
        // whole image in scan order.
        next = covered;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t i = size_t(x + y * w);
                if (covered[i])
                    continue;
                Vector3 sum;
                int count = 0;
                for (int ny = std::max(y - 1, 0); ny <= std::min(y + 1, h - 1); ++ny)
                    for (int nx = std::max(x - 1, 0); nx <= std::min(x + 1, w - 1); ++nx) {
                        const size_t j = size_t(nx + ny * w);
                        // Just the lumels covered before this pass are read, and those are not
                        // written during it, so filling data in place cannot disturb the sums of
                        // later lumels.
                        if (j != i && covered[j]) {
                            sum += data[j];
                            ++count;
                        }
                    }
                // A lumel with no covered neighbour keeps its value and stays uncovered, which
                // also avoids a division by 0.
                if (count > 0) {
                    data[i] = sum * (1.0f / float(count));
                    next[i] = 1;
                }
            }
        covered.swap(next);
    }
}

void ReferenceBlur(const LumelPositionMap& map, Vector3* data, int w, int h)
{
    static constexpr float kWeights[7] = {1, 6, 15, 20, 15, 6, 1};
    const std::vector<uint8_t> covered = ReferenceCoverage(map, w, h);
    // The horizontal pass comes first and the vertical one works on its result. Both write in
    // place, so a lumel sees the filtered values on the side already visited and the old ones
    // ahead. The direction along a line is therefore part of the result, while separate lines do
    // not affect each other within a pass.
    for (const bool horizontal : {true, false})
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y) {
                const size_t i = size_t(x + y * w);
                if (!covered[i])
                    continue;
                const Vector3 centre = data[i];
                Vector3 sum;
                float weights = 0.0f;
                for (int o = -3; o <= 3; ++o) {
                    const int sx = horizontal ? x + o : x, sy = horizontal ? y : y + o;
                    // Positions past the edge drop out of the sum and of the weights. At x = 0 of
                    // a wide row, 20 + 15 + 6 + 1 = 42 is left to divide by.
                    if (sx < 0 || sy < 0 || sx >= w || sy >= h)
                        continue;
                    const size_t j = size_t(sx + sy * w);
                    // An uncovered neighbour counts as the centre's value from before this write
                    // and keeps its weight, unlike a position past the edge, which has none.
                    sum += (covered[j] ? data[j] : centre) * kWeights[o + 3];
                    weights += kWeights[o + 3];
                }
                data[i] = sum * (1.0f / weights);
            }
}

} // namespace

TEST(LumelFilters, EveryBakeThreadCountGivesTheLumelsOfTheOneThreadFilters)
{
    // Triangles over part of the lightmap in a fan, with gaps between them.
    MeshParts layout;
    for (int k = 0; k < 12; ++k) {
        // Each triangle spans 0.35 radians of a step of 0.5, which leaves a gap of 0.15 between
        // neighbours. The last one ends at 5.85, short of a full turn, so none overlap.
        const float a = float(k) * 0.5f, b = a + 0.35f;
        const uint16_t base = uint16_t(layout.positions.size());
        layout.positions.insert(layout.positions.end(),
                                {{0, 0, 0}, {std::cos(a), 0, std::sin(a)}, {std::cos(b), 0, std::sin(b)}});
        layout.lightmap.insert(layout.lightmap.end(), {{0.45f, 0.5f},
                                                       {0.45f + 0.4f * std::cos(a), 0.5f + 0.45f * std::sin(a)},
                                                       {0.45f + 0.4f * std::cos(b), 0.5f + 0.45f * std::sin(b)}});
        layout.faces.insert(layout.faces.end(), {base, uint16_t(base + 1), uint16_t(base + 2)});
    }
    auto mesh = MakeMesh(layout);
    LumelPositionMap map;
    ASSERT_TRUE(map.BuildFromMesh(*mesh, nullptr, 1, kSeed));
    ASSERT_TRUE(map.BuildGrid(64));
    const int old = GetBakeThreads();
    // The first size has fewer rows and columns than the largest thread count of 8, and the others
    // are wide or tall enough to be divided among the threads.
    for (const auto [w, h] : {std::pair{7, 5}, std::pair{150, 130}, std::pair{300, 41}}) {
        LightmapTexture source;
        ASSERT_TRUE(source.Create(w, h, 0));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                source.SetPixel(x, y, float((x * 37 + y * 11) % 101), float((x * y) % 13), float(x + 2 * y));
        // Both copies start from the unfiltered source, so the blur is checked on its own and not
        // on top of the dilation.
        std::vector<Vector3> dilated(source.GetData(), source.GetData() + w * h), blurred = dilated;
        ReferenceDilate(map, dilated.data(), w, h, 3);
        ReferenceBlur(map, blurred.data(), w, h);
        for (const int threads : {1, 3, 8}) {
            SetBakeThreads(threads);
            // The filters change the texture they are given, so each thread count starts from
            // fresh copies.
            const std::unique_ptr<LightmapTexture> d = source.Clone(), b = source.Clone();
            map.Dilate(*d, 3);
            map.Blur(*b);
            // Compares the raw bytes, which is stricter than ==: even 0 and -0 differ. The filters
            // must therefore add and scale in the same order as the reference functions above.
            EXPECT_EQ(std::memcmp(d->GetData(), dilated.data(), dilated.size() * sizeof(Vector3)), 0)
                << w << "x" << h << " dilated on " << threads << " threads";
            EXPECT_EQ(std::memcmp(b->GetData(), blurred.data(), blurred.size() * sizeof(Vector3)), 0)
                << w << "x" << h << " blurred on " << threads << " threads";
        }
    }
    // The thread count is a global setting, so the value from before the test is put back.
    SetBakeThreads(old);
}

} // namespace Zint::Test
