/*
 * Checks the point light, the sun, their emitted photons and the scene's light list against values
 * worked out by hand, with a triangle soup as geometry. Within one test the fixture's soup,
 * generator and statistics are shared by all steps. A wall or roof added midway therefore affects
 * the checks after it, and the shadow ray count keeps growing, so the steps cannot be reordered
 * freely.
 */
#include "TriangleSoup.h"

#include "PhotonRender/Lights.h"
#include "PhotonRender/MersenneTwister.h"
#include "PhotonRender/PhotonMap.h"
#include "PhotonRender/Scene.h"

#include "Kernel/tests/ReportRecorder.h"

#include <gtest/gtest.h>

namespace Zint::Test {

using namespace photon;

namespace {
// The scene and the context keep pointers to the soup, the generator and the statistics, so those
// are declared first and destroyed last. The scene also sees quads added after it was built.
struct LightFixture : ::testing::Test {
    LightFixture() : scene(&soup) {}
    void Floor(float half = 100.0f)
    {
        soup.AddQuad({-half, 0, -half}, {-half, 0, half}, {half, 0, half}, {half, 0, -half});
    }
    // Uses n as both normals and expects exactly one sample. An empty result is recorded as a
    // failure and replaced by a default sample, so the test goes on without indexing an empty
    // vector.
    LightSample One(const ILight& light, const Vector3& p, const Vector3& n, bool visibility = false)
    {
        std::vector<LightSample> samples;
        if (visibility)
            light.Visibility(context, scene, p, n, n, nullptr, samples);
        else
            light.Illuminate(context, scene, p, n, n, nullptr, samples);
        EXPECT_EQ(samples.size(), 1u);
        return samples.empty() ? LightSample{} : samples[0];
    }
    TriangleSoup soup;
    Scene scene;
    MersenneTwister random{1u};
    BakeStatistics stats;
    BakeRenderContext context{&random, &stats};
};
} // namespace

TEST_F(LightFixture, PointLightFollowsItsRangeAndFacingAndIsBlackBehindAWall)
{
    Floor();
    PointLight light({0, 2, 0}, {10, 10, 10}, {1, 0.5f, 0.25f}, 0.0f, 0);
    light.m_Range = 10.0f;
    light.m_Scale = 2.0f;
    const Vector3 up(0, 1, 0);
    // Straight below: cos 1, a = 1 - 2 / 10.
    LightSample s = One(light, {0, 0, 0}, up);
    // The product is pi, colour, cosine, 1 - distance / range, and m_Scale: about 5.03 for x and
    // 1.26 for z. The colour comes from the constructor's third argument; the tens in the second
    // do not enter.
    EXPECT_NEAR(s.color.x, kPi * 1.0f * 0.8f * 2.0f, 1e-4f);
    EXPECT_NEAR(s.color.z, kPi * 0.25f * 0.8f * 2.0f, 1e-4f);
    EXPECT_NEAR(s.direction.y, 1.0f, 1e-6f);
    // Off to the side: cos = 2 / sqrt(8).
    s = One(light, {2, 0, 0}, up);
    const float d = std::sqrt(8.0f);
    // Here d is about 2.83, the cosine 0.707 and the range factor 0.717, which gives about 3.19.
    EXPECT_NEAR(s.color.x, kPi * (2.0f / d) * (1.0f - d / 10.0f) * 2.0f, 1e-4f);
    // Exactly at the range: black, the unnormalised direction.
    light.m_Range = 2.0f;
    s = One(light, {0, 0, 0}, up);
    EXPECT_EQ(s.color, Vector3());
    EXPECT_EQ(s.direction, Vector3(0, 2, 0));
    light.m_Range = 10.0f;
    // Facing away.
    EXPECT_EQ(One(light, {0, 0, 0}, Vector3(0, -1, 0)).color, Vector3());
    // Shadows are still off, so even the lit points cost no ray; this is the baseline for the
    // count of 1 below.
    EXPECT_EQ(stats.m_ShadowRays, 0u);

    // A wall between the light and the point: shadows off still lit, shadows on black, one shadow ray.
    soup.AddQuad({-5, 1, -5}, {-5, 1, 5}, {5, 1, 5}, {5, 1, -5});
    EXPECT_GT(One(light, {0, 0, 0}, up).color.x, 0.0f);
    light.m_Flags = 1;
    EXPECT_EQ(One(light, {0, 0, 0}, up).color, Vector3());
    EXPECT_EQ(stats.m_ShadowRays, 1u);
    EXPECT_EQ(One(light, {0, 0, 0}, up, true).color, Vector3(0, 0, 0));
    Vector3 dir, color;
    EXPECT_FALSE(light.GetIncidentLight(context, scene, {0, 0, 0}, up, up, dir, color));
    // Past the wall's shadow it is lit again.
    light.m_Range = 20.0f;
    // The segment from (12, 0, 0) to the light crosses the wall's height at x = 6, just beyond its
    // edge at 5. The range had to grow first: at 10, a point 12.17 away would be black from
    // distance alone.
    EXPECT_GT(One(light, {12, 0, 0}, up).color.x, 0.0f);
    EXPECT_EQ(One(light, {12, 0, 0}, up, true).color, Vector3(1, 1, 1));
    ASSERT_TRUE(light.GetIncidentLight(context, scene, {12, 0, 0}, up, up, dir, color));
    const float d12 = std::sqrt(148.0f);
    // GetIncidentLight leaves out the factor pi that Illuminate includes, so the expected value is
    // about 0.129.
    EXPECT_NEAR(color.x, (2.0f / d12) * (1.0f - d12 / 20.0f) * 2.0f, 1e-4f);
}

TEST_F(LightFixture, SunGivesItsShadowIntensityWhenBlocked)
{
    Floor();
    const Vector3 toSun = Vector3(0.3f, 1.0f, 0.2f).GetNormalized();
    DirectionalLight sun(toSun, {1.0f, 0.9f, 0.8f}, 2.0f, true);
    sun.m_ShadowIntensity = 0.3f;
    EXPECT_EQ(sun.GetPower(), Vector3(2.0f, 1.8f, 1.6f));
    const Vector3 up(0, 1, 0);
    LightSample s = One(sun, {0, 0, 0}, up);
    // The intensity of 2 scales GetPower but not this result: toSun.y is 1 / sqrt(1.13), about
    // 0.941, so x is about 2.96.
    EXPECT_NEAR(s.color.x, 1.0f * toSun.y * kPi, 1e-4f);
    EXPECT_EQ(s.direction, toSun);
    soup.AddQuad({-50, 5, -50}, {-50, 5, 50}, {50, 5, 50}, {50, 5, -50});   // a roof
    s = One(sun, {0, 0, 0}, up);
    // When blocked, Illuminate gives the bare shadow intensity in each channel, without colour or
    // cosine. Visibility, checked next, does multiply by the colour, hence 0.24 in z.
    EXPECT_EQ(s.color, Vector3(0.3f, 0.3f, 0.3f));
    s = One(sun, {0, 0, 0}, up, true);
    EXPECT_NEAR(s.color.x, 0.3f, 1e-6f);
    EXPECT_NEAR(s.color.z, 0.8f * 0.3f, 1e-6f);
    EXPECT_EQ(One(sun, {0, 0, 0}, Vector3(0, -1, 0)).color, Vector3());   // facing away: no shadow ray
    // One ray for the open point and two under the roof, one each for Illuminate and Visibility.
    EXPECT_EQ(stats.m_ShadowRays, 3u);
    // Its photons start 3000 units toward the sun inside the emission box and travel away from it.
    for (int i = 0; i < 100; ++i) {
        const Ray r = sun.EmitPhoton(random);
        const Vector3 o = r.origin - toSun * 3000.0f;
        EXPECT_LE(std::fabs(o.x), 50.0f);
        EXPECT_LE(std::fabs(o.y), 50.0f);
        EXPECT_EQ(r.direction, -toSun);
        EXPECT_EQ(r.kind, RAY_PHOTON);
    }
}

TEST_F(LightFixture, PointLightPhotonsGiveTheInverseSquareIrradiance)
{
    Floor(1000.0f);
    // Power P over the whole sphere: intensity I = P / 4 pi, irradiance I cos / r^2.
    PointLight light({0, 1, 0}, {1, 1, 1}, {1, 1, 1}, 0.0f, 0);
    const int n = 400000;
    PhotonMap map;
    for (int i = 0; i < n; ++i) {
        Ray ray = light.EmitPhoton(random);
        HitInfo hit;
        // Photons that miss the floor are skipped but still count in n, because each carries 1 / n
        // of the power wherever it goes. Dividing by the number stored would roughly double the
        // result, since about half of them leave upward.
        if (!scene.Intersect(context, ray, hit))
            continue;
        Vector3 p, g;
        HitInfo::Resolve(hit, ray, &p, &g, nullptr);
        map.Store(p, Vector3(1, 1, 1) * (1.0f / float(n)), -ray.direction, g, 2);
    }
    map.Balance();
    NearestPhotons query;
    const float intensity = 1.0f / (4.0f * kPi);
    for (float x : {0.0f, 0.5f, 1.0f}) {
        const float r2 = 1.0f + x * x, cosine = 1.0f / std::sqrt(r2);
        // The estimate is for a white diffuse surface, so multiplying by pi removes its 1 / pi and
        // leaves the irradiance.
        const Vector3 e = map.DiffuseEstimate({x, 0, 0}, {0, 1, 0}, {1, 1, 1}, 0.2f, 4000, -1, query) * kPi;
        // The expected value falls from about 0.0796 at x = 0 to 0.0281 at x = 1; the 5 percent
        // tolerance leaves room for random noise.
        EXPECT_NEAR(e.x, intensity * cosine / r2, 0.05f * intensity * cosine / r2) << x;
    }
}

TEST_F(LightFixture, SceneOwnsItsLightsAndChecksTheIndex)
{
    scene.AddLight(std::make_unique<PointLight>(Vector3(), Vector3(1, 1, 1), Vector3(1, 1, 1), 0.0f, 0));
    scene.AddLight(std::make_unique<DirectionalLight>(Vector3(0, 1, 0), Vector3(1, 1, 1), 1.0f, false));
    EXPECT_EQ(scene.GetLightCount(), 2);
    ScopedCollect reports;
    EXPECT_EQ(scene.GetLight(2), nullptr);
    // This is the text Scene::GetLight passes to its check, so rewording it there breaks this
    // line.
    EXPECT_TRUE(reports.Saw("i >= 0 && i < GetLightCount()"));
    scene.ClearLights();
    EXPECT_EQ(scene.GetLightCount(), 0);
    // A second call covers clearing a list that is already empty.
    scene.ClearLights();
    // Without geometry nothing is hit and every point is visible.
    Scene empty;
    HitInfo hit;
    EXPECT_FALSE(empty.Intersect(context, Ray{{0, 0, 0}, {0, 1, 0}, RAY_PHOTON}, hit));
    EXPECT_TRUE(empty.IsVisible(context, {0, 0, 0}, {0, 1, 0}, {0, 5, 0}, RAY_SHADOW));
}

} // namespace Zint::Test
