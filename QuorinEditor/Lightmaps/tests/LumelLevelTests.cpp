// Lumel position maps of a placed brush and of the sample level's terrain: built, gridded, and an answer
// for every lumel of the lightmap checked against the geometry.
#include "Lightmaps/LightmapTexture.h"
#include "Lightmaps/LumelPositionMap.h"

#include "MeshSystem/Skin.h"
#include "SampleLevel.h"
#include "World/Brushes/tests/BrushFixture.h"
#include "World/Terrain/tests/TerrainPartsFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Zint::Test {

namespace {

constexpr uint32_t kSeed = 77;
// One lumel of the 64 x 64 lightmap used below. It keeps the six squares apart and leaves lumels
// between them that no face covers, so the tests see misses as well as hits.
constexpr float kMargin = 1.0f / 64.0f;

struct CubeFace {
    Vector3 origin, a, b;   // position = origin + s a + t b; a x b faces out
};
// For the first entry a = +y and b = +z, and y x z = +x, which points out of the cube at x = 1.
// Keep a x b outward when changing an entry, because the expected normals are computed from it.
const CubeFace kFaces[6] = {
    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
    {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}},
};

// Face k's square of the lightmap: column k % 3, row k / 3 of a 3 x 2 atlas, kMargin inside each cell.
void Region(int k, float& u0, float& v0, float& du, float& dv)
{
    // k % 3 and k / 3 are integer operations done before the conversion to float. Face 4 is column
    // 1, row 1: u0 = 1/3 + 1/64 = 0.349 and v0 = 1/2 + 1/64 = 0.516.
    u0 = float(k % 3) / 3.0f + kMargin;
    v0 = float(k / 3) / 2.0f + kMargin;
    du = 1.0f / 3.0f - 2 * kMargin;
    dv = 0.5f - 2 * kMargin;
}

// The unit cube with its own four corners per face and a lightmap atlas in channel 1; the first three
// faces use material 0 of the skin, the others material 1.
ZmfModelLayout AtlasCube()
{
    ZmfNodeLayout n;
    n.name = "Box";
    n.texChannels = 2;
    n.texCoords.resize(2);
    std::vector<uint16_t> faces;
    for (int k = 0; k < 6; ++k) {
        const CubeFace& f = kFaces[k];
        float u0, v0, du, dv;
        Region(k, u0, v0, du, dv);
        // The corners go around the square, and the two triangles pushed below are (0, 1, 2) and
        // (0, 2, 3), so both are wound along a x b. Corners are not shared between faces, since
        // the same cube corner has different lightmap coordinates on each face.
        const float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (const auto& c : st) {
            const Vector3 p = f.origin + f.a * c[0] + f.b * c[1];
            n.positions.insert(n.positions.end(), {p.x, p.y, p.z});
            n.texCoords[0].insert(n.texCoords[0].end(), {c[0], c[1]});
            n.texCoords[1].insert(n.texCoords[1].end(), {u0 + c[0] * du, v0 + c[1] * dv});
        }
        // Indices start again at 0 in the second group: face 4 is the second face of its group, so
        // its base is 4 and not 16.
        const uint16_t base = uint16_t((k % 3) * 4);   // relative to the face's group
        n.faces.insert(n.faces.end(), {base, uint16_t(base + 1), uint16_t(base + 2), base, uint16_t(base + 2),
                                       uint16_t(base + 3)});
    }
    // Two groups of 12 vertices and 6 triangles, three cube faces each, with materials 0 and 1.
    // The counts have to match what the loop above pushed.
    n.groups = {{0, 12, 6, {0, 0, 0}}, {1, 12, 6, {0, 0, 0}}};
    ZmfModelLayout model;
    model.nodes = {n};
    model.boxMin[0] = model.boxMin[1] = model.boxMin[2] = 0.0f;
    model.boxMax[0] = model.boxMax[1] = model.boxMax[2] = 1.0f;
    model.script = SkinsDocument({{"Stone", "Wood"}});
    return model;
}

void ExpectNear(const Vector3& a, const Vector3& b, float tolerance, const std::string& what)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// The height of the terrain face over (x, z), from the face's corners.
bool GroundHeight(const Terrain& terrain, float x, float z, float& height)
{
    for (const TerrainFace& f : terrain.m_Faces) {
        const Vector3 &a = terrain.m_Vertices[f.index0], &b = terrain.m_Vertices[f.index1], &c = terrain.m_Vertices[f.index2];
        // Barycentric weights of (x, z) in the face seen from above, with d as the common
        // denominator. For a vertical face d is 0 and the weights become infinite or NaN, so the
        // test below fails and the face is passed over.
        const float d = (b.z - c.z) * (a.x - c.x) + (c.x - b.x) * (a.z - c.z);
        const float wa = ((b.z - c.z) * (x - c.x) + (c.x - b.x) * (z - c.z)) / d;
        const float wb = ((c.z - a.z) * (x - c.x) + (a.x - c.x) * (z - c.z)) / d;
        const float wc = 1.0f - wa - wb;
        // The small negative tolerance keeps a point on an edge between two faces from being lost
        // to rounding on both sides. The first face that accepts the point gives the height.
        if (wa >= -1e-5f && wb >= -1e-5f && wc >= -1e-5f) {
            height = wa * a.y + wb * b.y + wc * c.y;
            return true;
        }
    }
    return false;
}

} // namespace

using LumelBrushTest = BrushLevelTest;

TEST_F(LumelBrushTest, EveryLumelOfAPlacedBrushAnswersWithItsFace)
{
    WriteModel("atlas.zmf", AtlasCube());
    // A tilted axis leaves no cube face aligned with a world axis, so a swapped or unrotated
    // component shows up in the checks below.
    const Quaternion turn = Quaternion::FromAxisAngle(0.7f, Vector3{0.3f, 1, 0.2f}.GetNormalized());
    WorldBrush* brush = AsBrush(world->CreateBrush("game:atlas.zmf", Vector3{40, 2, -15}, Vector3{3, 3, 3}, turn, 0));
    ASSERT_TRUE(brush && brush->GetModelContext());
    ZmfModelContext* context = brush->GetModelContext();
    const Matrix& m = context->GetWorldMatrix(0);
    Skin* skin = context->GetSkin();
    ASSERT_TRUE(skin && skin->GetNumMaterials() == 2);

    LumelPositionMap map;
    ASSERT_TRUE(map.BuildFromModel(context, 1, kSeed));
    EXPECT_EQ(map.GetModelContext(), context);
    // Six cube faces of two triangles.
    EXPECT_EQ(map.GetNumFaces(), 12);
    ASSERT_TRUE(map.BuildGrid(64));

    LightmapTexture lightmap;
    ASSERT_TRUE(lightmap.Create(64, 64, 0));
    LumelCursor cursor;
    int covered = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const std::string at = std::to_string(x) + "," + std::to_string(y);
            float u = 0, v = 0;
            lightmap.GetLumelCenter(x, y, u, v);
            // GetLumelCenter returns coordinates centred on 0 with v up, while the atlas and
            // FindTriangle use 0..1 with v down. Lumel (0, 0) has u = -0.492 and v = 0.492, so tu
            // = tv = 0.008.
            const float tu = u + 0.5f, tv = 0.5f - v;
            // The face whose square holds the lumel, if any.
            int face = -1;
            float s = 0, t = 0;
            for (int k = 0; k < 6 && face < 0; ++k) {
                float u0, v0, du, dv;
                Region(k, u0, v0, du, dv);
                // The loop stops as soon as a face is set, so s and t keep the values of that face
                // and can be used for the expected point. The squares do not overlap, so the order
                // of the search makes no difference.
                s = (tu - u0) / du, t = (tv - v0) / dv;
                if (s >= 0 && s <= 1 && t >= 0 && t <= 1)
                    face = k;
            }
            HitInfo hit;
            Ray ray;
            const bool found = map.GetSurfacePoint(u, v, hit, ray, &cursor);
            ASSERT_EQ(found, face >= 0) << at;
            EXPECT_EQ(map.FindTriangle(tu, tv) >= 0, face >= 0) << at;
            if (!found)
                continue;
            ++covered;
            const CubeFace& f = kFaces[face];
            ExpectNear(ray.origin, m.TransformPoint(f.origin + f.a * s + f.b * t), 1e-4f, at);
            // The edges are transformed first and crossed afterwards, which gives the outward
            // normal of the placed face without an inverse transpose. The scale is uniform and
            // positive, so the cross product keeps its side.
            Vector3 out = m.TransformVector(f.a).Cross(m.TransformVector(f.b));
            out.Normalize();
            ExpectNear(hit.shadingNormal, out, 1e-5f, at);
            // The geometric normal points into the cube, opposite to the shading normal. Code that
            // uses both has to expect the two on different sides for a mesh.
            ExpectNear(hit.geometricNormal, -out, 1e-5f, at);
            Material* material = map.GetMaterialAt(u, v);
            ASSERT_NE(material, nullptr) << at;
            EXPECT_EQ(material, skin->GetMaterial(face < 3 ? 0 : 1)) << at;
        }
    // The six squares take 6 * 0.302 * 0.469 = 85 percent of the lightmap, so more than 80 percent
    // must be covered. The margins rule out full coverage.
    EXPECT_GT(covered, 64 * 64 * 8 / 10);
    EXPECT_LT(covered, 64 * 64);
}

TEST_F(LumelBrushTest, ModelsWithSeveralMeshesAreRefused)
{
    ZmfModelLayout model = AtlasCube();
    // The second node is a copy of the first, so the model is valid apart from having two meshes.
    model.nodes.push_back(model.nodes.front());
    model.nodes.back().name = "Second";
    WriteModel("two.zmf", model);
    WorldBrush* brush = Place({0, 0, 0}, {1, 1, 1}, "game:two.zmf");
    ASSERT_TRUE(brush && brush->GetModelContext());
    ScopedCollect log;
    LumelPositionMap map;
    EXPECT_FALSE(map.BuildFromModel(brush->GetModelContext(), 1, kSeed));
    EXPECT_TRUE(log.Saw("WARNING: Models with more than one mesh unsupported for lightmap LumelPositionMap"));
    EXPECT_FALSE(map.BuildFromTerrain(*world)) << "the brush level's terrain is not the editor's terrain";
}

class LumelTerrainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        world = std::make_unique<World>(&parts);
        ASSERT_TRUE(parts.part);
        AddSampleTerrain(parts.part->GetTerrain());
        ASSERT_TRUE(parts.part->IsValid());
    }
    // Members are destroyed in reverse order, so the world goes before the terrain parts it was
    // given a pointer to, and the collector outlives both.
    ScopedCollect log;
    TerrainParts parts;
    std::unique_ptr<World> world;
};

TEST_F(LumelTerrainTest, TheSampleTerrainAnswersForEveryLumel)
{
    const Terrain& terrain = parts.part->GetTerrain();
    LumelPositionMap map;
    // The level's mapping: the environment's defaults when the level never set one.
    ASSERT_TRUE(map.BuildFromTerrain(*world));
    EXPECT_EQ(map.GetNumFaces(), int(terrain.m_Faces.size()));
    // Vertex 0 is at x = z = -300. With u = offset + x / size and v = offset - z / size, a size of
    // 9000 and an offset of 0.5, this gives 0.467 and 0.533.
    EXPECT_FLOAT_EQ(map.GetLightmapUVs()[0].u, 0.5f - 300.0f / 9000.0f);
    EXPECT_FLOAT_EQ(map.GetLightmapUVs()[0].v, 0.5f + 300.0f / 9000.0f);

    // A mapping that spreads the terrain over the whole lightmap: every lumel lies on the ground.
    ASSERT_TRUE(map.BuildFromTerrain(terrain, TerrainLightmapMapping{600, 600, 0.5f, 0.5f}));
    // The grid sorts triangles by lightmap coordinates, so it is built after the second mapping
    // has replaced them.
    ASSERT_TRUE(map.BuildGrid(64));
    LightmapTexture lightmap;
    ASSERT_TRUE(lightmap.Create(64, 64, 0));
    LumelCursor cursor;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const std::string at = std::to_string(x) + "," + std::to_string(y);
            float u = 0, v = 0;
            lightmap.GetLumelCenter(x, y, u, v);
            HitInfo hit;
            Ray ray;
            ASSERT_TRUE(map.GetSurfacePoint(u, v, hit, ray, &cursor)) << at;
            // The mapping gives 0.5 + x / 600 for the horizontal coordinate and 0.5 - z / 600 for
            // the vertical one. Since u and v here are already centred, with v up, both turn back
            // into a plain multiplication by 600.
            EXPECT_NEAR(ray.origin.x, u * 600.0f, 1e-3f) << at;
            EXPECT_NEAR(ray.origin.z, v * 600.0f, 1e-3f) << at;
            float height = 0;
            // The height is worked out from the terrain's own faces at the x and z the map
            // returned, independently of the map's triangles.
            ASSERT_TRUE(GroundHeight(terrain, ray.origin.x, ray.origin.z, height)) << at;
            EXPECT_NEAR(ray.origin.y, height, 1e-3f) << at;
            // The terrain's faces are wound with (P2 - P0) x (P1 - P0) up; the map's normals take the
            // other side.
            EXPECT_LT(hit.geometricNormal.y, -0.5f) << at;
            EXPECT_LT(hit.shadingNormal.y, -0.5f) << at;
            EXPECT_NEAR(hit.shadingNormal.GetLength(), 1.0f, 1e-5f) << at;
            EXPECT_EQ(map.GetMaterialAt(u, v), nullptr);
        }
}

} // namespace Zint::Test
