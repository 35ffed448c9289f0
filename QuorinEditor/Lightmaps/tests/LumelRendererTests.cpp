// The lumel renderer against answers known in closed form: a point light over a plane, the ambient
// occlusion of an open plane and of a right-angled corner, a closed box of uniform radiance through
// final gathering and the photon map, uncovered lumels, shadow-mask channels and direction maps.
#include "Lightmaps/DirectionTexture.h"
#include "Lightmaps/LightmapSettings.h"
#include "Lightmaps/LightmapTexture.h"
#include "Lightmaps/LumelPositionMap.h"
#include "Lightmaps/LumelRenderer.h"
#include "LumelMeshes.h"

#include "PhotonRender/Lights.h"
#include "PhotonRender/PhotonMap.h"
#include "PhotonRender/Scene.h"
#include "PhotonRender/tests/TriangleSoup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace Zint::Test {

namespace {

constexpr float kPiF = 3.14159265f;

// The quad (x, 0, z) over [0, sx] x [0, sz], facing -y, lightmap u over 0..uMax and v over 0..1, so
// lumel (x, y) of a w x h lightmap covering it lies at ((x + 0.5) sx / (w uMax), 0, (y + 0.5) sz / h).
MeshParts Floor(float sx, float sz, float uMax = 1.0f)
{
    MeshParts s = UnitQuad();
    s.positions = {{0, 0, 0}, {sx, 0, 0}, {sx, 0, sz}, {0, 0, sz}};
    s.lightmap = {{0, 0}, {uMax, 0}, {uMax, 1}, {0, 1}};
    return s;
}

// One lightmap over a floor, its scene and a renderer, with the indirect light off.
struct Bench {
    explicit Bench(const MeshParts& parts, int width, int height)
    {
        mesh = MakeMesh(parts);
        map.m_WantTangentFrames = true;
        EXPECT_TRUE(map.BuildFromMesh(*mesh, nullptr, 1, 7));
        EXPECT_TRUE(map.BuildGrid(64));
        EXPECT_TRUE(texture.Create(width, height, 0));
        settings.IndirectIllum = false;
        settings.m_pixelSampling = {photon::REGULAR_SAMPLING, 0, 1, 1, 0, 0};
        renderer.SetSettings(&settings);
        renderer.SetScene(&scene);
        renderer.SetRandomStreams(99, 0);
    }

    photon::PointLight* AddPoint(const Vector3& at, const Vector3& color, bool shadows = false)
    {
        auto light = std::make_unique<photon::PointLight>(at, color, color, 0.0f, shadows ? 1u : 0u);
        light->m_Range = 1000.0f;
        photon::PointLight* raw = light.get();
        scene.AddLight(std::move(light));
        return raw;
    }

    void Render()
    {
        renderer.SetLightmap(&texture, &map);
        BakeStatistics statistics;
        MersenneTwister random;
        const BakeRenderContext context{&random, &statistics};
        ASSERT_TRUE(renderer.Begin(context));
        while (renderer.IsActive())
            renderer.Step(context);
        EXPECT_EQ(statistics.m_LumelsRendered, uint64_t(texture.GetWidth() * texture.GetHeight()));
    }

    Vector3 Lumel(int x, int y) const { return texture.GetPixel(x, y); }

    std::unique_ptr<Mesh> mesh;
    LumelPositionMap map;
    TriangleSoup soup;
    Scene scene{&soup};
    Settings settings;
    LightmapTexture texture;
    photon::Renderer renderer;
};

// The world point of lumel (x, y) of a w x h lightmap over Floor(sx, sz).
Vector3 LumelPoint(int x, int y, int w, int h, float sx, float sz)
{
    return {(float(x) + 0.5f) * sx / float(w), 0.0f, (float(y) + 0.5f) * sz / float(h)};
}

// The cosine-weighted share of the hemisphere over a floor that a wall at distance x0 hides from rays
// of length d: directions project uniformly onto the unit disc; those beyond a = x0 / d toward the
// wall are blocked.
float CornerOcclusion(float x0, float d)
{
    const float a = x0 / d;
    if (a >= 1.0f)
        return 1.0f;
    return 1.0f - (std::acos(a) - a * std::sqrt(1.0f - a * a)) / kPiF;
}

} // namespace

TEST(LumelRenderer, PointLightOverAPlaneGivesItsCosineAndFalloff)
{
    // The point light's radiance: colour x cos(theta) x (1 - r / range) on a white diffuse surface.
    struct Case {
        Vector3 light;
        Vector3 color;
    };
    const Case cases[] = {
        {{2.0f, -1.0f, 2.0f}, {1, 1, 1}},
        {{0.0f, -0.5f, 4.0f}, {0.5f, 1.0f, 2.0f}},
        {{3.5f, -3.0f, 0.5f}, {10, 10, 10}},
    };
    for (const Case& c : cases) {
        Bench bench(Floor(4, 4), 8, 8);
        bench.AddPoint(c.light, c.color);
        bench.Render();
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const Vector3 p = LumelPoint(x, y, 8, 8, 4, 4);
                const Vector3 toLight = c.light - p;
                const float r = toLight.GetLength();
                const float e = (-toLight.y / r) * (1.0f - r / 1000.0f);
                const Vector3 got = bench.Lumel(x, y);
                EXPECT_NEAR(got.x, c.color.x * e, 0.01f * c.color.x * e) << x << "," << y;
                EXPECT_NEAR(got.z, c.color.z * e, 0.01f * c.color.z * e) << x << "," << y;
            }
    }
}

TEST(LumelRenderer, AmbientOcclusionOfAnOpenPlaneAndOfACorner)
{
    struct Case {
        bool wall;
        int samplerKind;
    };
    for (const Case c : {Case{false, photon::STRATIFIED_SAMPLING}, Case{true, photon::STRATIFIED_SAMPLING},
                         Case{true, photon::REGULAR_SAMPLING}}) {
        Bench bench(Floor(2, 2), 16, 4);
        bench.soup.AddQuad({0, 0, 0}, {2, 0, 0}, {2, 0, 2}, {0, 0, 2});   // the plane itself
        if (c.wall)   // the wall x = 0 below the plane, wide enough for rays of length 1
            bench.soup.AddQuad({0, 0, -2}, {0, -2, -2}, {0, -2, 4}, {0, 0, 4});
        bench.renderer.m_OcclusionMode = true;
        bench.renderer.m_OcclusionDistance = 1.0f;
        bench.renderer.m_OcclusionSamplerKind = c.samplerKind;
        bench.Render();
        for (int x = 0; x < 16; ++x) {
            const float x0 = (float(x) + 0.5f) * 2.0f / 16.0f;
            const float expected = c.wall ? CornerOcclusion(x0, 1.0f) : 1.0f;
            for (int y = 0; y < 4; ++y)
                EXPECT_NEAR(bench.Lumel(x, y).y, expected, 0.02f) << "wall " << c.wall << " x0 " << x0;
        }
    }
}

TEST(LumelRenderer, ClosedBoxOfUniformRadianceThroughFinalGatherAndLookup)
{
    // Inside the box [0, 1] x [-1, 0] x [0, 1] every wall receives irradiance 1 from the photon map: a
    // regular grid of photons of power spacing^2, reaching past each wall's edges so that every
    // estimate sees a whole disc, each photon leaning away from its wall's centre so that the
    // neighbouring walls' estimates leave it out. A white wall then has radiance 1 / pi, and so has
    // every gather over it.
    PhotonMap photons;
    const float spacing = 0.01f;
    const int n = 120;   // from -0.1 to 1.1
    struct Wall {
        Vector3 origin, a, b, normal;
    };
    const Wall walls[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},    {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, -1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},    {{1, -1, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}},
        {{0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},    {{0, -1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
    };
    for (const Wall& w : walls)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const float s = -0.1f + (float(i) + 0.5f) * spacing, t = -0.1f + (float(j) + 0.5f) * spacing;
                const Vector3 p = w.origin + w.a * s + w.b * t;
                Vector3 away = w.a * (s - 0.5f) + w.b * (t - 0.5f);
                away.NormalizeSafe();
                photons.Store(p, Vector3(1, 1, 1) * (spacing * spacing), (w.normal + away * 0.3f).GetNormalized(),
                              w.normal, 2);
            }
    photons.Balance();

    struct Case {
        const char* what;
        bool finalGather, secondGather;
    };
    for (const Case c : {Case{"final gather", true, false}, Case{"secondary gather", true, true},
                         Case{"direct look-up", false, false}}) {
        Bench bench(Floor(1, 1), 4, 4);
        bench.soup.AddClosedBox({0, -1, 0}, {1, 0, 1});
        bench.settings.DirectIllum = false;
        bench.settings.IndirectIllum = true;
        bench.settings.FinalGather = c.finalGather;
        bench.settings.SecondGather = c.secondGather;
        bench.settings.SgDistTh = 10.0f;
        bench.settings.m_primaryGather = {photon::STRATIFIED_SAMPLING, 0, 0, 0, 8, 8};
        bench.settings.m_secondaryGather = {photon::STRATIFIED_SAMPLING, 0, 0, 0, 3, 3};
        bench.settings.m_estimateRadius = 0.062f;   // no lattice photon at the rim
        bench.settings.Photons = 9999;
        bench.renderer.SetGlobalPhotonMap(&photons);
        bench.Render();
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_NEAR(bench.Lumel(x, y).x, 1.0f / kPiF, 0.03f / kPiF) << c.what << " " << x << "," << y;
    }
}

TEST(LumelRenderer, IndirectPassWithoutPhotonMapDoesNotBegin)
{
    Bench bench(Floor(1, 1), 2, 2);
    bench.settings.IndirectIllum = true;
    bench.renderer.SetLightmap(&bench.texture, &bench.map);
    const BakeRenderContext context{};
    EXPECT_FALSE(bench.renderer.Begin(context));
    bench.renderer.SetLightmap(&bench.texture, nullptr);
    bench.settings.IndirectIllum = false;
    EXPECT_FALSE(bench.renderer.Begin(context));
    EXPECT_FALSE(bench.renderer.IsActive());
}

TEST(LumelRenderer, UncoveredLumelsGetTheBackgroundAndTheUpDirection)
{
    // The floor covers the left half of the lightmap; lumel 4 finds it at its left neighbour's edge,
    // which the colour takes but the direction (looked up at the centre only) does not.
    Bench bench(Floor(1, 1, 0.5f), 8, 2);
    bench.scene.m_Background = {0.25f, 0.5f, 0.75f};
    bench.AddPoint({0.25f, -1, 0.5f}, {1, 1, 1});
    DirectionTexture directions;
    ASSERT_TRUE(directions.Create(8, 2));
    bench.renderer.SetDirectionTarget(&directions, nullptr, 0.5f, false, nullptr);
    bench.Render();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) {
            const Vector3 c = bench.Lumel(x, y);
            const DirectionLumel d = directions.GetPixel(x, y);
            if (x >= 5) {
                EXPECT_EQ(c.x, 0.25f);
                EXPECT_EQ(c.z, 0.75f);
            } else {
                EXPECT_GT(c.x, 0.5f) << x;
            }
            if (x >= 4) {
                EXPECT_EQ(d, (DirectionLumel{0, 0, 1, 0.5f})) << x;
            } else {
                EXPECT_NE(d, (DirectionLumel{0, 0, 1, 0.5f})) << x;
            }
        }
}

TEST(LumelRenderer, ShadowMaskPutsEachLightIntoItsChannel)
{
    Bench bench(Floor(1, 1), 2, 2);
    photon::PointLight* red = bench.AddPoint({0.5f, -1, 0.5f}, {0.5f, 0.5f, 0.5f}, true);
    photon::PointLight* green = bench.AddPoint({0.5f, -3, 0.5f}, {0.2f, 0.2f, 0.2f}, true);
    photon::PointLight* blue = bench.AddPoint({0.5f, -1, 0.5f}, {1, 1, 1}, true);
    // A board below the lumels hides the far green light only.
    bench.soup.AddQuad({-1, -2, -1}, {2, -2, -1}, {2, -2, 2}, {-1, -2, 2});
    photon::PointLight outside({0.5f, -1, 0.5f}, {1, 1, 1}, {1, 1, 1}, 0.0f, 0);
    const photon::ShadowChannelLights lights{red, green, blue, nullptr};
    bench.renderer.m_ShadowMaskLights = &lights;
    bench.Render();
    const Vector3 p = LumelPoint(0, 0, 2, 2, 1, 1);
    const Vector3 toLight = Vector3(0.5f, -1, 0.5f) - p;
    const float e = (1.0f / toLight.GetLength()) * (1.0f - toLight.GetLength() / 1000.0f);
    const Vector3 c = bench.Lumel(0, 0);
    EXPECT_NEAR(c.x, 1.0f - 0.5f * e, 1e-4f);
    EXPECT_NEAR(c.y, 1.0f, 1e-6f) << "the hidden light leaves its channel unlit";
    EXPECT_NEAR(c.z, 1.0f - e, 1e-4f);

    // A light the scene does not hold leaves its channel 0.
    const photon::ShadowChannelLights foreign{&outside, green, nullptr, nullptr};
    bench.renderer.m_ShadowMaskLights = &foreign;
    bench.Render();
    EXPECT_EQ(bench.Lumel(0, 0).x, 0.0f);
    EXPECT_EQ(bench.Lumel(0, 0).z, 0.0f);
}

TEST(LumelRenderer, DirectionMapInTangentSpace)
{
    const Vector3 fallbackPoint{0.5f, -1.0f, 5.0f};
    const Vector3 defaultDirection = photon::GetDefaultLightDirection();
    struct Case {
        const char* what;
        std::vector<Vector3> lights;
        const Vector3* fallback;
        Vector3 expected;
    };
    const Case cases[] = {
        {"light straight above", {{0.5f, -2, 0.5f}}, nullptr, {0, 0, 1}},
        {"light along the tangent", {{100.5f, -0.5f, 0.5f}}, nullptr, {1, 0, 0}},
        {"light behind, no fallback point", {{0.5f, 2, 0.5f}}, nullptr, defaultDirection},
        {"light behind, fallback point", {{0.5f, 2, 0.5f}}, &fallbackPoint,
         Vector3(0.0f, 4.5f, 1.0f).GetNormalized()},
        // Two lights of full weight: no fallback entry, the mean of their directions.
        {"two bright lights", {{0.5f, -1, -0.5f}, {0.5f, -1, 1.5f}}, nullptr, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        Bench bench(Floor(1, 1), 1, 1);
        for (const Vector3& at : c.lights)
            bench.AddPoint(at, {100, 100, 100});
        DirectionTexture directions;
        ASSERT_TRUE(directions.Create(1, 1));
        bench.renderer.SetDirectionTarget(&directions, nullptr, 0.25f, false, c.fallback);
        bench.Render();
        const DirectionLumel d = directions.GetPixel(0, 0);
        EXPECT_NEAR(d.x, c.expected.x, 0.02f) << c.what;
        EXPECT_NEAR(std::fabs(d.y), std::fabs(c.expected.y), 0.02f) << c.what;
        EXPECT_NEAR(d.z, c.expected.z, 0.02f) << c.what;
        EXPECT_EQ(d.w, 0.25f) << c.what;
    }
}

TEST(LumelRenderer, CentreMissShadesAtTheNeighbourAndPartialHitsAverage)
{
    // The floor covers u from 0 to 0.3: lumel 1 of 4 (centre 0.375) misses at its centre, its
    // (-hu) neighbours at 0.25 hit.
    Bench bench(Floor(0.3f, 1, 0.3f), 4, 1);
    bench.scene.m_Background = {7, 7, 7};
    bench.AddPoint({0.15f, -1, 0.5f}, {1, 1, 1});
    bench.Render();
    EXPECT_LT(bench.Lumel(1, 0).x, 1.5f) << "shaded at a neighbour, not the background";
    EXPECT_EQ(bench.Lumel(3, 0).x, 7.0f);

    // Four samples across a lumel of which two find the surface, one at its place (lit 0.999) and one
    // at the edge of a neighbour (lit 0.894): their mean, not a quarter of their sum, and no
    // background in it.
    Bench narrow(Floor(0.2f, 1, 0.2f), 1, 1);
    narrow.scene.m_Background = {7, 7, 7};
    narrow.AddPoint({0.1f, -1, 0.5f}, {1, 1, 1});
    narrow.settings.m_pixelSampling = {photon::REGULAR_SAMPLING, 0, 4, 1, 0, 0};
    narrow.Render();
    EXPECT_NEAR(narrow.Lumel(0, 0).x, (0.9987f + 0.8944f) / 2.0f, 0.002f);
}

} // namespace Zint::Test
