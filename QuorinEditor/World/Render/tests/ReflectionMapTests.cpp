// The planar reflection: the mirror and clip-plane math, and the fixture level with a mirror brush whose
// reflection is asked for in one frame and drawn into the reflection map at the start of the next.
#include "PostPassFixture.h"

#include "World/LevelFiles.h"
#include "World/Render/FramePasses.h"
#include "World/Render/Reflection.h"

#include "Kernel/ConVarTable.h"
#include "RenderSystem/RenderTarget.h"

#include <gtest/gtest.h>

#include <vector>

namespace Zint::RenderLevel {
namespace {

TEST(ReflectionMath, MirrorAndClipPlane)
{
    const Vector3 up(0, 1, 0);
    const Matrix m = ReflectionMatrix(up, -2.0f);   // the plane y = 2
    struct Case {
        Vector3 in, out;
    };
    const Case cases[] = {{{0, 5, 0}, {0, -1, 0}}, {{3, 2, -4}, {3, 2, -4}}, {{1, 0, 1}, {1, 4, 1}}};
    for (const Case& c : cases) {
        const Vector3 p = m.TransformPoint(c.in);
        EXPECT_NEAR(p.x, c.out.x, 1e-5f);
        EXPECT_NEAR(p.y, c.out.y, 1e-5f);
        EXPECT_NEAR(p.z, c.out.z, 1e-5f);
    }
    // In clip space the plane keeps what it kept in world space, whatever the sign of its z.
    Matrix viewProjection;
    viewProjection.SetIdentity();
    viewProjection.m[0][0] = 2.0f;
    viewProjection.m[3][2] = 0.5f;
    for (const Vector3 normal : {Vector3(0, 0, 1), Vector3(0, 0, -1), Vector3(0.6f, 0, 0.8f)}) {
        float plane[4];
        ASSERT_TRUE(ClipSpacePlane(normal, -1.0f, viewProjection, plane));
        for (const Vector3 world : {Vector3(0, 0, 3), Vector3(0, 0, -3), Vector3(2, 1, 0)}) {
            const float side = normal.Dot(world) - 1.0f;
            const Vector3 clip = viewProjection.TransformPoint(world);
            const float clipSide = plane[0] * clip.x + plane[1] * clip.y + plane[2] * clip.z + plane[3];
            EXPECT_EQ(side > 0, clipSide > 0) << normal.x << " " << normal.z << " / " << world.z;
        }
        EXPECT_FLOAT_EQ(std::fabs(plane[2]), normal.z != 0 ? 1.0f : std::fabs(plane[2]));
    }
    const RECT r = ReflectionSourceRect(160, 100, 320, 200);
    EXPECT_EQ(r.right, 159);
    EXPECT_EQ(r.bottom, 99);
    const RECT whole = ReflectionSourceRect(320, 200, 320, 200);
    EXPECT_EQ(whole.right, 320);
    EXPECT_EQ(whole.bottom, 200);
}

// A brush with reflection-sample parameters.
class MirrorBrush : public RenderBrush {
public:
    bool HasReflectionParam() const override { return true; }
    bool GetReflectionParams(ReflectionParams& out) const override
    {
        out = params;
        return true;
    }
    ReflectionParams params;
};

class ReflectionMapTest : public PostLevelTest {
protected:
    void TearDown() override
    {
        r_reflections.SetBool(true);
        PostLevelTest::TearDown();
    }
    MirrorBrush* Mirror()
    {
        MirrorBrush* m = Attach<MirrorBrush>({2, 0.3f, -5}, {6, 0.1f, 4});
        m->slot.model = BoxModel(0xFF8090A0u);
        m->params.mask = 0x1 | 0x8;
        m->params.planeOffset = 0.0f;   // clipped right at the mirror: the ground below it goes
        // What the mirror shows.
        for (RenderBrush* b : {ground, tower, floorA, floorB, inA, wall, seenInB, byWindow})
            b->m_flags |= BRUSH_CAST_REFLECTION;
        return m;
    }
};

TEST_F(ReflectionMapTest, ReflectorsOfOneFrameGiveTheMapOfTheNext)
{
    MirrorBrush* mirror = Mirror();
    world->GetLevelFiles().m_Sky.enabled = true;
    world->GetTerrain().SetBackgroundColor(0xFF90B0D8u);
    OutsideCamera();
    DrawFrame();
    const ReflectionRequest& asked = renderer->GetReflectionRequest();
    ASSERT_TRUE(asked.requested);
    EXPECT_EQ(asked.width, 160) << "size 2: half the back buffer";
    EXPECT_EQ(asked.height, 100);
    EXPECT_EQ(asked.mask, 0x9u);
    EXPECT_FLOAT_EQ(asked.normal.y, 1.0f);
    EXPECT_FLOAT_EQ(asked.point.y, 0.3f);
    EXPECT_EQ(renderer->GetReflectionPower(), 1.0f);

    // The next frame draws the mirrored view first and copies it into the map.
    UINT width = 0, height = 0;
    D3D9::Rasterizer raster;
    raster.SetThreads(1);
    soft->SetDrawBackend(&raster);
    DrawFrame();
    soft->SetDrawBackend(nullptr);
    RenderTarget* map = renderer->GetReflectionTarget();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetWidth(), 320u);
    const D3D9::SurfaceView view = D3D9::SurfaceContents(map->GetRenderSurface());
    ASSERT_NE(view.bits, nullptr);
    D3D9::Testing::ExpectGolden("QuorinEditor/World/Render/tests/golden/reflection_map.png",
                                D3D9::Testing::OpaquePixels(view), view.width, view.height);
    (void)width;
    (void)height;

    // Without reflectors, or with reflections off, nothing is asked.
    r_reflections.SetBool(false);
    DrawFrame();
    EXPECT_FALSE(renderer->GetReflectionRequest().requested);
    EXPECT_EQ(renderer->GetReflectionPower(), 0.0f);
    r_reflections.SetBool(true);
    mirror->params.viewDist = 0.1f;   // 1 unit: the camera is farther
    DrawFrame();
    EXPECT_FALSE(renderer->GetReflectionRequest().requested);
}

} // namespace
} // namespace Zint::RenderLevel
