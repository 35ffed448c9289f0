// Projector lights: the frustum that follows the object, the texture matrix, the render parameters,
// the store record and the export's refusal without a texture.
#include "World/Objects/Lights/tests/LightTestHelpers.h"

#include "Kernel/MemoryExporter.h"

#include "Kernel/tests/ReportRecorder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Zint::Test {
namespace {

constexpr float kEps = 1e-3f;

void ExpectNear(const Vector3& a, const Vector3& b, float eps = kEps)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// A point through a row-vector matrix, divided by w.
Vector3 Project(const Matrix& m, const Vector3& p)
{
    float v[4];
    for (int c = 0; c < 4; ++c)
        v[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + m.m[3][c];
    return {v[0] / v[3], v[1] / v[3], v[2] / v[3]};
}

TEST(ProjectorLight, NewProjectorHasItsCameraDefaultsAndRows)
{
    ProjectorLightObject light;
    Camera& camera = light.GetCamera();
    EXPECT_EQ(camera.GetMode(), uint32_t(Camera::kModeTarget));
    EXPECT_EQ(camera.GetNearPlane(), 1.0f);
    EXPECT_EQ(camera.GetFarPlane(), 100.0f);
    EXPECT_EQ(camera.GetAspect(), 1.0f);
    EXPECT_EQ(light.GetProjectorFlags(), uint32_t(PROJ_AREA_ONLY));
    EXPECT_STREQ(light.GetTextureName(), "");
    EXPECT_EQ(light.m_SpecPower, 0.0f);
    LuaValue v;
    EXPECT_FLOAT_EQ(light.GetProperty(v, light.FindProperty("NearDist")).ToFloat(), 0.1f);
    EXPECT_FLOAT_EQ(light.GetProperty(v, light.FindProperty("FarDist")).ToFloat(), 10.0f);
    EXPECT_TRUE(light.GetProperty(v, light.FindProperty("Reflection")).ToBool());
}

TEST(ProjectorLight, FrustumCornersFollowMovesAndTurns)
{
    ProjectorLightObject light;
    const Vector3 at(10, 5, -20);
    light.SetPosition(&at);
    const float half = std::tan(light.GetCamera().GetFov() * 0.5f);
    const Vector3* c = light.GetFrustumCorners();
    // Corners 4 to 7 lie on the far plane, (1, -1) being corner 7; the first four lie nearer along +Z
    // on the same rays from the position.
    ExpectNear(c[7], at + Vector3(100 * half, -100 * half, 100.0f), 0.05f);
    for (int i = 0; i < 4; ++i) {
        const Vector3 nearRay = c[i] - at, farRay = c[i + 4] - at;
        EXPECT_GT(nearRay.z, 0.0f);
        EXPECT_LT(nearRay.z, farRay.z);
        ExpectNear(nearRay * (farRay.z / nearRay.z), farRay, 0.05f);
    }
    Box3 box;
    light.GetAABB(&box);
    EXPECT_LE(box.min.z, at.z + 1.0f);
    EXPECT_GE(box.max.z, at.z + 99.9f);

    // A quarter turn about Y points the local Z axis along +X: the far corners go with it.
    Quaternion turn;
    QuaternionFromEuler(0.0f, 1.5707964f, 0.0f, turn);
    light.SetRotation(&turn);
    const Vector3 forward = light.GetWorldMatrix()->GetRow(2);
    const Vector3 farCentre = (c[4] + c[5] + c[6] + c[7]) * 0.25f;
    ExpectNear(farCentre, at + forward * 100.0f, 0.05f);
    EXPECT_TRUE(light.HasLightFlag(LIGHT_RECORD_DIRTY));
}

TEST(ProjectorLight, TextureMatrixMapsTheFrustumOntoTheTexture)
{
    ProjectorLightObject light;
    const Vector3 at(0, 10, 0);
    light.SetPosition(&at);
    const Matrix m = light.GetTextureMatrix();
    // The axis lands at the texture's centre; the far corner (1, 1) at u 1, v 0, (-1, -1) at u 0, v 1.
    const Vector3 centre = Project(m, at + Vector3(0, 0, 50));
    EXPECT_NEAR(centre.x, 0.5f, kEps);
    EXPECT_NEAR(centre.y, 0.5f, kEps);
    const Vector3* c = light.GetFrustumCorners();
    const Vector3 topRight = Project(m, c[5]), bottomLeft = Project(m, c[6]);
    EXPECT_NEAR(topRight.x, 1.0f, kEps);
    EXPECT_NEAR(topRight.y, 0.0f, kEps);
    EXPECT_NEAR(bottomLeft.x, 0.0f, kEps);
    EXPECT_NEAR(bottomLeft.y, 1.0f, kEps);
}

TEST(ProjectorLight, RenderParamsCarryTheScaledColoursAndTheDirection)
{
    ProjectorLightObject light;
    light.SetColor(0xFFFF0000u);
    light.m_Multiplier = 2.0f;
    light.m_EmissivePower = 0.5f;
    light.m_Specular[0] = 0.5f;
    light.m_SpecPower = 2.0f;
    LuaValue skin = LuaValue::Float(3.0f);
    ASSERT_TRUE(light.SetProperty(30, skin));
    const ProjectorRenderParams& p = light.PrepareRenderParams();
    ASSERT_EQ(p.light, &light.GetRenderRecord());
    EXPECT_EQ(p.light->type, 0u);
    EXPECT_FLOAT_EQ(p.light->diffuse[0], 2.0f);
    EXPECT_FLOAT_EQ(p.light->diffuse[3], 0.5f);
    EXPECT_FLOAT_EQ(p.light->specular[0], 1.0f);
    ExpectNear({p.light->position[0], p.light->position[1], p.light->position[2]}, {0, 0, -1});
    // The skin colour is the diffuse scaled to the length of the skin multiplier.
    EXPECT_FLOAT_EQ(p.skinColor[0], 3.0f);
    EXPECT_FLOAT_EQ(p.skinColor[3], 0.5f);
}

TEST(ProjectorLight, StoreRecordRoundTripsAndVersionZeroKeepsTheLaterDefaults)
{
    ProjectorLightObject light;
    light.SetName("Spot");
    light.SetProjectorFlags(PROJ_CAST_DYNAMIC | PROJ_NO_REFLECTION);
    light.m_ViewDist = 12.0f;
    light.m_EmissivePower = 3.0f;
    light.m_ProjSlopeBias = 4.0f;
    LuaValue fov = LuaValue::Float(60.0f);
    light.SetProperty(68, fov);
    const std::vector<uint8_t> bytes = RecordOf(light);
    ProjectorLightObject read;
    long consumed = 0;
    ASSERT_TRUE(ReadFromBytes(read, bytes, &consumed));
    EXPECT_EQ(size_t(consumed), bytes.size());
    EXPECT_EQ(read.GetProjectorFlags(), PROJ_CAST_DYNAMIC | PROJ_NO_REFLECTION);
    EXPECT_EQ(read.m_ViewDist, 12.0f);
    EXPECT_EQ(read.m_EmissivePower, 3.0f);
    EXPECT_EQ(read.m_ProjSlopeBias, 4.0f);
    EXPECT_NEAR(read.GetFovDegrees(), 60.0f, 1e-3f);

    // The projector's record starts after a plain light's record of the same name; version 0 ends
    // after the slope bias.
    LightObject plain;
    plain.SetName("Spot");
    const size_t start = RecordOf(plain).size();
    std::vector<uint8_t> old(bytes.begin(), bytes.end() - 12);
    old[start] = 0;
    ProjectorLightObject v0;
    ASSERT_TRUE(ReadFromBytes(v0, old, &consumed));
    EXPECT_EQ(size_t(consumed), old.size());
    EXPECT_EQ(v0.m_ViewDist, 0.0f);
    EXPECT_EQ(v0.m_ShadowDist, 0.0f);
    EXPECT_EQ(v0.m_EmissivePower, 1.0f);

    old[start] = 3;
    ScopedCollect log;
    EXPECT_FALSE(ReadFromBytes(v0, old));
    EXPECT_TRUE(log.Saw("WARNING: Invalid store version for projected lights <3>"));
}

TEST(ProjectorLight, ExportWithoutTextureIsRefusedWithItsWarning)
{
    ProjectorLightObject light;
    light.SetName("Spot");
    ScopedCollect log;
    MemoryExporter exporter;
    EXPECT_FALSE(light.ExportToGame(&exporter));
    EXPECT_EQ(exporter.GetSize(), 0u);
    EXPECT_TRUE(log.Saw("WARNING: Texture not defined for projected light <Spot>"));
}

TEST(ProjectorLight, ReflectionRowTouchesOnlyItsBit)
{
    ProjectorLightObject light;
    light.SetProjectorFlags(0xFFFu);
    ASSERT_TRUE(light.SetProperty(72, LuaValue::Bool(true)));
    EXPECT_EQ(light.GetProjectorFlags(), 0xFFFu & ~uint32_t(PROJ_NO_REFLECTION));
    ASSERT_TRUE(light.SetProperty(6, LuaValue::Bool(false)));   // CastShadows keeps its copy in the word
    EXPECT_FALSE(light.GetProjectorFlags() & PROJ_CAST_SHADOWS);
    EXPECT_FALSE(light.HasLightFlag(LIGHT_CAST_SHADOWS));
}

} // namespace
} // namespace Zint::Test
