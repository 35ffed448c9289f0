/*
 * Checks the shading side of the photon renderer: local frames, direction sampling, the Lambertian
 * reflection function, surface shaders and the resolving of a hit into world space. Local space
 * has the normal along y, and the tests rely on this when they read y as the cosine to the normal.
 * Sampled results are compared either with a second generator on the same seed or with a known
 * mean. Shader and hit tests build a HitInfo by hand, so no ray query is needed.
 */
#include "PhotonRender/BakeContext.h"
#include "PhotonRender/MersenneTwister.h"
#include "PhotonRender/Shading.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Zint::Test {

using namespace photon;

namespace {
void ExpectOrthonormal(const Frame& f, const char* what)
{
    EXPECT_NEAR(f.b.GetLength(), 1.0f, 1e-5f) << what;
    EXPECT_NEAR(f.n.GetLength(), 1.0f, 1e-5f) << what;
    EXPECT_NEAR(f.t.GetLength(), 1.0f, 1e-5f) << what;
    EXPECT_NEAR(f.b.Dot(f.n), 0.0f, 1e-5f) << what;
    EXPECT_NEAR(f.b.Dot(f.t), 0.0f, 1e-5f) << what;
    EXPECT_NEAR(f.n.Dot(f.t), 0.0f, 1e-5f) << what;
}
} // namespace

TEST(ShadingTest, FramesAreOrthonormalAndMapBothWays)
{
    MersenneTwister random(3u);
    for (int i = 0; i < 1000; ++i) {
        const Vector3 n = SampleSphere(random.NextFloat(), random.NextFloat());
        const Frame f = MakeFrame(n);
        ExpectOrthonormal(f, "random normal");
        const Vector3 v(0.3f, -0.4f, 0.5f);
        // For an orthonormal basis the two mappings are inverses, so v must come back; a skewed or
        // scaled frame would fail here.
        const Vector3 back = f.ToWorld(f.ToLocal(v));
        EXPECT_NEAR((back - v).GetLength(), 0.0f, 1e-5f);
        EXPECT_NEAR(f.ToLocal(n).y, 1.0f, 1e-5f);
    }
    // A normal along x takes the second branch.
    const Frame fx = MakeFrame(Vector3(-1, 0, 0));
    ExpectOrthonormal(fx, "along -x");
    EXPECT_FLOAT_EQ(fx.t.y, 0.0f);
    EXPECT_FLOAT_EQ(fx.t.z, -1.0f);
    const Frame fy = MakeFrame(Vector3(0, 1, 0));
    // These signs fix the handedness: b is n cross t, here (0, 1, 0) x (0, 0, -1) = (-1, 0, 0).
    EXPECT_FLOAT_EQ(fy.t.z, -1.0f);
    EXPECT_FLOAT_EQ(fy.b.x, -1.0f);
}

TEST(ShadingTest, DirectionSamplersAreUnitAndTheCosineHemisphereHasMeanTwoThirds)
{
    MersenneTwister random(11u);
    double sumY = 0.0;
    const int n = 100000;
    for (int i = 0; i < n; ++i) {
        const float u1 = random.NextFloat(), u2 = random.NextFloat();
        const Vector3 h = SampleCosineHemisphere(u1, u2);
        ASSERT_NEAR(h.GetLength(), 1.0f, 1e-5f);
        ASSERT_GE(h.y, 0.0f);
        sumY += h.y;
        ASSERT_NEAR(SampleSphere(u1, u2).GetLength(), 1.0f, 1e-5f);
    }
    // Under a density of cos/pi the mean cosine is 2/3, while a uniform hemisphere would give 1/2.
    // The standard error over 100,000 samples is about 0.00075, so the 1% tolerance of 0.0067 is
    // some nine times wider than the noise.
    EXPECT_NEAR(sumY / n, 2.0 / 3.0, 2.0 / 3.0 * 0.01);
    // The end points pin the mapping: u1 = 1 is the pole and u1 = 0 the horizon, where u2 = 0.25
    // is a quarter turn and lands on +z.
    EXPECT_NEAR(SampleCosineHemisphere(1, 0.3f).y, 1.0f, 1e-6f);
    EXPECT_NEAR(SampleCosineHemisphere(0, 0.25f).z, 1.0f, 1e-6f);
    EXPECT_NEAR(SampleSphere(0, 0.7f).y, 1.0f, 1e-6f);
    EXPECT_NEAR(SampleSphere(1, 0.7f).y, -1.0f, 1e-6f);
}

TEST(ShadingTest, NearlyEqualAndNormalizingOnlyWhatIsNotUnit)
{
    // The tolerance is absolute near zero and relative for large values: 100 and 105 differ by 5
    // yet pass at 0.1, and 115 does not.
    EXPECT_TRUE(NearlyEqual(0, 0.05f, 0.1f));
    EXPECT_FALSE(NearlyEqual(0.2f, 0, 0.1f));
    EXPECT_TRUE(NearlyEqual(100, 105, 0.1f));
    EXPECT_FALSE(NearlyEqual(100, 115, 0.1f));
    Vector3 almost(1.000004f, 0, 0);
    NormalizeUnlessUnit(almost);
    // Compared exactly, because a vector this close to unit length must keep its bits.
    EXPECT_EQ(almost.x, 1.000004f);
    Vector3 longer(2, 0, 0);
    NormalizeUnlessUnit(longer);
    EXPECT_FLOAT_EQ(longer.x, 1.0f);
}

TEST(ShadingTest, LambertianSamplesDrawTwoNumbersForACosineDirection)
{
    const LambertianBRDF brdf;
    MersenneTwister random(21u), reference(21u);
    BakeStatistics stats;
    const BakeRenderContext context{&random, &stats};
    Vector3 direction;
    float pdf = 0.0f, value = 0.0f;
    brdf.Sample(context, Vector3(0, 1, 0), direction, pdf, value);
    const float u1 = reference.NextFloat(), u2 = reference.NextFloat();
    const Vector3 expected = SampleCosineHemisphere(u1, u2);
    EXPECT_EQ(direction, expected);
    // The density is cos/pi and the value the constant 1/pi, so their ratio with the cosine
    // cancels to 1 for a white surface.
    EXPECT_FLOAT_EQ(pdf, expected.y / 3.14159265f);
    EXPECT_FLOAT_EQ(value, 0.31830987f);
    // Equal next draws prove that Sample took exactly two numbers; one more or fewer would shift
    // every later sample of the stream.
    EXPECT_EQ(random.NextU32(), reference.NextU32());

    const std::unique_ptr<IBDF> copy = brdf.Clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->IsDiffuse());
    EXPECT_FALSE(copy->IsSpecular());
    EXPECT_EQ(copy->SampleReflection(context, Vector3(0, 1, 0), direction), 0.0f);
}

TEST(ShadingTest, ShadersGiveTheirFunctionAndTheConstantOrSourceColour)
{
    const BasicSurfaceShader& defaults = GetDefaultSurfaceShader();
    HitInfo hit;
    hit.color = Vector3(0.2f, 0.3f, 0.4f);
    SurfaceSample s;
    defaults.GetSurface(hit, s);
    ASSERT_NE(s.bdf, nullptr);
    // The default shader stays white although the hit carries a colour; a colour source is what
    // makes the hit's colour count.
    EXPECT_EQ(s.color, Vector3(1, 1, 1));

    BasicSurfaceShader fromHit(std::make_unique<LambertianBRDF>(), Vector3(1, 1, 1), std::make_unique<HitColorSource>());
    fromHit.GetSurface(hit, s);
    EXPECT_EQ(s.color, hit.color);
    const auto copy = fromHit.Clone();
    SurfaceSample c;
    copy->GetSurface(hit, c);
    EXPECT_EQ(c.color, hit.color);
    EXPECT_NE(c.bdf, s.bdf);   // a clone owns clones
}

TEST(ShadingTest, ResolveTurnsNormalsAgainstTheRayAndScalesWithoutRenormalising)
{
    Ray ray{Vector3(0, 10, 0), Vector3(0, -1, 0), RAY_PHOTON};
    HitInfo hit;
    hit.t = 4.0f;
    hit.geometricNormal = Vector3(0, -1, 0);   // faces along the ray: flipped
    hit.shadingNormal = Vector3(0, 1, 0);
    Vector3 p, g, s;
    HitInfo::Resolve(hit, ray, &p, &g, &s);
    // The ray starts at y = 10 and goes down 4, so the point is at y = 6.
    EXPECT_EQ(p, Vector3(0, 6, 0));
    EXPECT_EQ(g, Vector3(0, 1, 0));
    EXPECT_EQ(s, Vector3(0, 1, 0));

    Matrix scale;
    scale.SetScale(2, 2, 2);
    // The hit holds just a pointer, so the matrix has to outlive the Resolve call.
    hit.transform = &scale;
    HitInfo::Resolve(hit, ray, nullptr, &g, nullptr);
    // The flipped normal (0, 1, 0) is scaled to length 2 and stays so; callers that need a unit
    // normal must normalise it. Null outputs are skipped.
    EXPECT_EQ(g, Vector3(0, 2, 0));
}

} // namespace Zint::Test
