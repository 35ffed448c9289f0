// Shadow geometry: frustum planes, the light scissor rectangle, indirection texels, the shadow map
// size tables, the cascade splits, fitting and texel snapping.
#include "World/Render/ShadowMath.h"

#include "Kernel/tests/ReportRecorder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Zint {
namespace {

// The camera sits at the origin looking along +z with a 90 degree field of view, so the side
// planes are x = ±z and y = ±z and the distances can be worked out by hand.
TEST(FrustumPlanesTest, PerspectivePlanesPointInwardAndTestBoxes)
{
    const Matrix view = MatrixLookAtLH({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
    const Matrix proj = MatrixPerspectiveFovLH(1.5707963f, 1.0f, 1.0f, 100.0f);
    FrustumPlanes f;
    f.ExtractFromMatrix(view * proj);
    ASSERT_EQ(f.count, 6);
    // Near at z = 1 facing +z, far at z = 100 facing -z.
    EXPECT_NEAR(f.planes[0].normal.z, 1.0f, 1e-5f);
    // A point is inside when normal · p + d >= 0. For the near plane that is z - 1 >= 0, and for
    // the far plane 100 - z >= 0.
    EXPECT_NEAR(f.planes[0].d, -1.0f, 1e-4f);
    EXPECT_NEAR(f.planes[1].normal.z, -1.0f, 1e-5f);
    EXPECT_NEAR(f.planes[1].d, 100.0f, 1e-2f);
    for (const Plane& p : f.planes)
        EXPECT_NEAR(p.normal.GetLength(), 1.0f, 1e-5f);
    // Left (x = -z) faces +x, top faces -y.
    EXPECT_GT(f.planes[2].normal.x, 0.5f);
    EXPECT_LT(f.planes[4].normal.y, -0.5f);

    // The second box ends at z = 0.5, wholly before the near plane. The third crosses the far
    // plane, with distances from +10 to -10. The last lies left of x = -z: even its best corner,
    // (-20, 11) in x and z, gives (-20 + 11) / sqrt(2), about -6.4.
    const Box3 inside({-1, -1, 9}, {1, 1, 11});
    const Box3 behindNear({-1, -1, -5}, {1, 1, 0.5f});
    const Box3 straddlingFar({-1, -1, 90}, {1, 1, 110});
    const Box3 left({-50, -1, 9}, {-20, 1, 11});
    int index = -1;
    EXPECT_TRUE(f.IsBoxInside(inside));
    EXPECT_FALSE(f.IsBoxInside(behindNear, &index));
    // The index reports the plane that rejected the box: 0 is near, 2 is left.
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(f.IsBoxInside(left, &index));
    EXPECT_EQ(index, 2);
    // A straddling box counts as inside, since a box is rejected when it lies entirely behind one
    // plane. IsBoxInFront is the strict test and needs the whole box on the inner side.
    EXPECT_TRUE(f.IsBoxInside(straddlingFar));
    EXPECT_TRUE(f.IsBoxNotBehind(straddlingFar, 1));
    EXPECT_FALSE(f.IsBoxInFront(straddlingFar, 1));
    EXPECT_TRUE(f.IsBoxInFront(inside, 1));

    FrustumPlanes nf;
    nf.ExtractNearFar(view * proj);
    EXPECT_EQ(nf.count, 2);
    // This box failed the left plane above, but its z range of 9 to 11 lies between near and far.
    EXPECT_TRUE(nf.IsBoxInsideNearFar(left)) << "only near and far are tested";
    EXPECT_FALSE(nf.IsBoxInsideNearFar(behindNear));
}

TEST(LightScissorTest, RectangleAroundTheSphereAndRefusals)
{
    const Matrix view = MatrixLookAtLH({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
    const Matrix proj = MatrixPerspectiveFovLH(1.5707963f, 1.0f, 1.0f, 1000.0f);
    const Matrix vp = view * proj;
    const int viewport[4] = {0, 0, 400, 400};
    ScissorRect r;
    // A light straight ahead: a rectangle centred on the screen.
    Vector3 light(0, 0, 50), toEye = (Vector3() - light).GetNormalized();
    ASSERT_TRUE(ComputeLightScissorRect(light, 10, toEye, 50, view, viewport, r, vp));
    EXPECT_LT(r.left, 200);
    EXPECT_GT(r.right, 200);
    EXPECT_LT(r.top, 200);
    EXPECT_GT(r.bottom, 200);
    EXPECT_EQ(r.left + r.right, 400);
    EXPECT_EQ(r.right - r.left, r.bottom - r.top);
    // A light off to the right: its rectangle is clamped into the viewport.
    light = {60, 0, 50};
    toEye = (Vector3() - light).GetNormalized();
    ASSERT_TRUE(ComputeLightScissorRect(light, 30, toEye, light.GetLength(), view, viewport, r, vp));
    EXPECT_GT(r.left, 200);
    EXPECT_EQ(r.right, 400);
    // The eye inside the sphere: refused.
    EXPECT_FALSE(ComputeLightScissorRect({0, 0, 5}, 10, {0, 0, -1}, 5, view, viewport, r, vp));
    // A light behind the eye: its points have a negative w.
    EXPECT_FALSE(ComputeLightScissorRect({0, 0, -50}, 10, {0, 0, 1}, 50, view, viewport, r, vp));
}

TEST(IndirectionCubeTest, TexelsAddressTheAtlasTiles)
{
    double u = 0, v = 0;
    IndirectionTexelCoord(256, 1536, 1024, kIndirectionFacesLarge[0], 0, 0, u, v);
    EXPECT_DOUBLE_EQ(u, 4.5 / 1536);
    EXPECT_DOUBLE_EQ(v, 4.5 / 1024);
    // A large face spans 503 texels from its first sample to its last, from 4.5 to 507.5. That
    // leaves the same 4.5 texel margin on both sides of a 512 tile.
    IndirectionTexelCoord(256, 1536, 1024, kIndirectionFacesLarge[0], 255, 255, u, v);
    EXPECT_DOUBLE_EQ(u, (4.5 + 503) / 1536);
    EXPECT_DOUBLE_EQ(v, (4.5 + 503) / 1024);
    // Adding 0.5 before truncation rounds to the nearest 16-bit value: 65535 * 4.5 / 1536 is about
    // 191.997 and becomes 192. The small faces keep a 2.5 texel margin inside 256 tiles: face 4
    // starts at 1024 + 2.5 and face 3 ends at 768 - 2.5.
    const struct {
        int edge, face, column, row;
        uint32_t x, y;
    } cases[] = {
        {256, 0, 0, 0, uint32_t(0.5 + 65535 * 4.5 / 1536), uint32_t(0.5 + 65535 * 4.5 / 1024)},
        {256, 5, 255, 255, uint32_t(0.5 + 65535 * 1531.5 / 1536), uint32_t(0.5 + 65535 * 1019.5 / 1024)},
        {128, 4, 0, 0, uint32_t(0.5 + 65535 * 1026.5 / 1536), uint32_t(0.5 + 65535 * 2.5 / 1024)},
        {128, 3, 127, 127, uint32_t(0.5 + 65535 * 765.5 / 1536), uint32_t(0.5 + 65535 * 765.5 / 1024)},
    };
    for (const auto& c : cases) {
        const AtlasRect* faces = c.edge == 256 ? kIndirectionFacesLarge : kIndirectionFacesSmall;
        const uint32_t t = IndirectionTexel(c.edge, 1536, 1024, faces[c.face], c.column, c.row);
        // A texel packs u into the low 16 bits and v into the high 16.
        EXPECT_EQ(t & 0xFFFF, c.x) << c.edge << " face " << c.face;
        EXPECT_EQ(t >> 16, c.y) << c.edge << " face " << c.face;
    }
    // Rows are 130 texels apart but 128 wide, so two texels per row are padding. The fill value
    // reveals a write past the end of a row.
    std::vector<uint32_t> face(size_t(128) * 130, 0xDEADBEEFu);
    FillIndirectionFace(face.data(), 130, 128, 1536, 1024, kIndirectionFacesSmall[2]);
    EXPECT_EQ(face[0], IndirectionTexel(128, 1536, 1024, kIndirectionFacesSmall[2], 0, 0));
    EXPECT_EQ(face[130 * 127 + 127], IndirectionTexel(128, 1536, 1024, kIndirectionFacesSmall[2], 127, 127));
    EXPECT_EQ(face[128], 0xDEADBEEFu) << "the pitch padding is left alone";
}

TEST(ShadowMapSizeTest, Tables)
{
    // The limits are inclusive: 300 still gives 1024, and 301 drops to 512. The low setting starts
    // at 512, and 384 is the smallest size in both columns.
    const struct {
        float distance;
        bool low;
        int size;
    } projector[] = {{0, false, 1024},   {300, false, 1024}, {301, false, 512}, {600, false, 512},
                     {601, false, 384},  {0, true, 512},     {400, true, 384},  {700, true, 384}};
    for (const auto& c : projector)
        EXPECT_EQ(ProjectorShadowMapSize(c.distance, c.low), c.size) << c.distance << (c.low ? " low" : "");
    EXPECT_EQ(PointShadowFaceSize(300), 512);
    EXPECT_EQ(PointShadowFaceSize(300.5f), 256);
    // Faces look along their axis; face 2 (+Y) has -Z up.
    Vector3 look, up;
    CubeFaceAxes(2, look, up);
    EXPECT_EQ(look.y, 1.0f);
    EXPECT_EQ(up.z, -1.0f);
    const Matrix faceView = CubeFaceView(4, {1, 2, 3});
    // The point lies 10 units along +z from the eye at (1, 2, 3), so face 4 must see it straight
    // ahead at depth 10.
    const Vector3 ahead = faceView.TransformPoint({1, 2, 13});
    EXPECT_NEAR(ahead.z, 10.0f, 1e-4f);
    EXPECT_NEAR(ahead.x, 0.0f, 1e-4f);
    // Face 5 takes the last cell of a grid of 512 cells, three across and two down, which fills
    // the 1536 by 1024 atlas.
    EXPECT_EQ(kCubeFaceCells[5][0], 1024);
    EXPECT_EQ(kCubeFaceCells[5][1], 512);
}

TEST(CascadeSplitTest, ThreeSplitsOfTheExampleAndTheirMessages)
{
    WorldRenderSettings s;
    ::Zint::Test::ScopedCollect log;
    s.ComputeSplits(3, 100, 1000);
    ASSERT_EQ(s.splitDistances.size(), 4u);
    EXPECT_FLOAT_EQ(s.splitDistances[0], 100.0f);
    // Each split blends a logarithmic and a uniform distance by 0.65 and 0.35. For the first, 100
    // * 10^(1/3) = 215.44 and 100 + 900 / 3 = 400 give 140.04 + 140 = 280.04; for the second,
    // 464.16 and 700 give 546.70.
    EXPECT_NEAR(s.splitDistances[1], 0.65 * 100 * std::pow(10.0, 1.0 / 3) + 0.35 * 400, 1e-3);
    EXPECT_NEAR(s.splitDistances[1], 280.04f, 0.01f);
    EXPECT_NEAR(s.splitDistances[2], 546.70f, 0.01f);
    EXPECT_FLOAT_EQ(s.splitDistances[3], 1000.0f);
    // The messages show distances as fractions of the far distance: 100 / 1000 is 0.1.
    EXPECT_TRUE(log.Saw("CSM_SplitDistance 1 = 0.100000"));
    EXPECT_TRUE(log.Saw("CSM_SplitDistance 2 = 0.280"));
    EXPECT_TRUE(log.Saw("CSM_SplitDistance 3 = 0.546"));
    EXPECT_FALSE(s.dirty);

    // Unchanged: nothing computed again; the count changed: kept extents reset.
    log.device.lines.clear();
    // The value 5 is a marker. It survives a call with unchanged arguments and is zeroed when the
    // split count changes, because extents kept for the old slices do not fit the new ones.
    s.keptHalfExtents[0] = {5, 5, 5};
    s.ComputeSplits(3, 100, 1000);
    EXPECT_TRUE(log.device.lines.empty());
    EXPECT_EQ(s.keptHalfExtents[0].x, 5.0f);
    s.ComputeSplits(1, 100, 1000);
    // N cascades need N + 1 distances, from near to far. Zero cascades leave the list empty rather
    // than holding a lone near distance.
    ASSERT_EQ(s.splitDistances.size(), 2u);
    EXPECT_EQ(s.splitDistances[0], 100.0f);
    EXPECT_EQ(s.splitDistances[1], 1000.0f);
    EXPECT_EQ(s.keptHalfExtents[0].x, 0.0f);
    s.ComputeSplits(0, 100, 1000);
    EXPECT_TRUE(s.splitDistances.empty());
    // Lambda is clamped: 2 acts as 1 (logarithmic).
    WorldRenderSettings l;
    l.lambda = 2.0f;
    l.ComputeSplits(2, 10, 1000);
    // Purely logarithmic, the middle split is 10 * (1000 / 10)^(1/2) = 100; the uniform one would
    // be 505. The clamped lambda is also written back to the settings.
    EXPECT_NEAR(l.splitDistances[1], 100.0f, 1e-3f);
    EXPECT_EQ(l.lambda, 1.0f);
}

TEST(CascadeFitTest, SliceCornersFitKeptExtentsAndSnapping)
{
    Vector3 corners[8];
    ComputeFrustumSliceCorners(corners, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}, 10, 20, 1.5707963f, 2.0f, 1.0f);
    // tan(45) = 1: at z = 10 half height 10, half width 20.
    EXPECT_NEAR(corners[0].x, -20, 1e-4f);
    // Corner 0 is the near bottom left, corner 2 the near top right and corner 6 the far top
    // right.
    EXPECT_NEAR(corners[0].y, -10, 1e-4f);
    EXPECT_NEAR(corners[2].x, 20, 1e-4f);
    EXPECT_NEAR(corners[2].y, 10, 1e-4f);
    EXPECT_NEAR(corners[6].z, 20, 1e-4f);
    EXPECT_NEAR(corners[6].x, 40, 1e-4f);
    Vector3 scaled[8];
    // The last argument scales the slice about its centroid: the near corners move from z = 10 to
    // 15 - 2 * 5 = 5.
    ComputeFrustumSliceCorners(scaled, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}, 10, 20, 1.5707963f, 2.0f, 2.0f);
    EXPECT_NEAR(scaled[0].z, 5.0f, 1e-4f) << "twice as far from the centroid (z 15)";

    // Sun straight overhead: (0, 0, 1) up; the view is well formed.
    const Matrix overhead = SunLightView({0, 0, 0}, {0, 1, 0});
    EXPECT_NEAR(overhead.TransformPoint({0, 0, 0}).z, 1.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(overhead.m[2][1]), 1.0f, 1e-5f) << "the view's y axis is world z";

    ShadowSplitMatrices m;
    m.view = SunLightView({0, 0, 0}, Vector3(0.3f, 0.8f, -0.5f).GetNormalized());
    // The kept half extents start at zero and are both input and output of Fit: they grow to hold
    // the slice and are carried over to the next call.
    Vector3 kept;
    float depth[2];
    m.Fit(corners, kept, 50, 250, depth);
    EXPECT_GT(kept.x, 0);
    // The first factor is the extended depth range over the plain one. With a kept half depth of
    // 25 it would be (50 + 250) / 50 = 6, and the second 1 - 6 = -5.
    EXPECT_NEAR(depth[0], (2 * kept.z + 250) / (2 * kept.z), 1e-5f);
    EXPECT_NEAR(depth[1], 1 - depth[0], 1e-6f);
    // Every corner lands inside the plain projection's box.
    for (const Vector3& c : corners) {
        const Vector3 p = (m.view * m.plain).TransformPoint(c);
        EXPECT_LE(std::fabs(p.x), 1.0001f);
        EXPECT_LE(std::fabs(p.y), 1.0001f);
        EXPECT_GE(p.z, -1e-4f);
        EXPECT_LE(p.z, 1.0001f);
    }
    // The caster and receiver projections reach farther towards the light.
    EXPECT_LT(m.receiver.m[2][2], m.caster.m[2][2]);
    EXPECT_LT(m.caster.m[2][2], m.plain.m[2][2]);
    // A smaller slice later does not shrink the kept extents.
    const Vector3 before = kept;
    // Extents that never shrink keep the size of a shadow texel constant while the camera moves,
    // which avoids flickering shadow edges.
    Vector3 small[8];
    ComputeFrustumSliceCorners(small, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}, 1, 2, 1.0f, 1.0f, 1.0f);
    m.Fit(small, kept, 50, 250, depth);
    EXPECT_EQ(kept.x, before.x);
    EXPECT_EQ(kept.z, before.z);

    // Snapping: the translation in clip space becomes a whole number of texel steps.
    m.SnapToTexels(1024);
    // The view's translation is where the world origin lands in light space. If that point sits on
    // the texel grid, fixed geometry keeps its texels as the light view follows the camera.
    const Vector3 t = m.view.GetTranslation();
    const float in[4] = {t.x, t.y, t.z, 1};
    float clip[4];
    TransformVector4(m.receiver, in, clip);
    // Clip space is 2 units wide and covers 1024 texels, so one step is about 0.00195. The
    // tolerance below is counted in steps: a fiftieth of a texel.
    const float step = 2.0f / 1024;
    for (int i = 0; i < 2; ++i) {
        const float k = clip[i] / step;
        EXPECT_NEAR(k, std::round(k), 2e-2f) << i;
    }
}

TEST(CascadeFitTest, TextureMatrixMapsClipSpaceIntoTheCascadeCorner)
{
    Matrix id;
    id.SetIdentity();
    // With an identity input the result is the bare mapping. Clip x from -1 to 1 covers 1024 of
    // the 1536 texels, so the right edge lands near 0.6669, half texel offset included. The y axis
    // is flipped, since texture rows run downwards.
    const Matrix t = CascadeTextureMatrix(id, kShadowMapWidth, kShadowMapHeight);
    // Clip (-1, 1) is the top-left texel, (1, -1) the bottom-right of the 1024 corner.
    const Vector3 topLeft = t.TransformPoint({-1, 1, 0});
    const Vector3 bottomRight = t.TransformPoint({1, -1, 0});
    EXPECT_NEAR(topLeft.x, (0.5f / 1536) * 1024 / 1536, 1e-6f);
    EXPECT_NEAR(bottomRight.x, (1 + 0.5f / 1536) * 1024 / 1536, 1e-6f);
    EXPECT_NEAR(bottomRight.y, 1 + 0.5f / 1024, 1e-6f);
}

TEST(MatrixInverseTest, InvertsPerspectiveAndRefusesSingular)
{
    // A perspective matrix has a zero in its last diagonal element and a non-zero w column, so an
    // inverse that assumes an affine matrix would fail the product check below.
    const Matrix p = MatrixPerspectiveFovLH(1.0f, 1.3f, 0.5f, 100.0f);
    Matrix inv;
    ASSERT_TRUE(InvertMatrix(p, inv));
    const Matrix i = p * inv;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(i.m[r][c], r == c ? 1.0f : 0.0f, 1e-5f);
    Matrix zero;
    for (auto& row : zero.m)
        for (float& v : row)
            v = 0;
    // A matrix of zeros has determinant 0, and the function must report that instead of dividing
    // by it.
    EXPECT_FALSE(InvertMatrix(zero, inv));
}

} // namespace
} // namespace Zint
