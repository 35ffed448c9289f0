// The scenes of the bakes from the level's lights, and the photon maps traced from them: which lights
// a brush's scene holds and with what, the global and per-brush maps' power, and a stop while the sun
// shoots its photons.
#include "Lightmaps/BakeScenes.h"
#include "Lightmaps/WorldRayQuery.h"
#include "BakeLevel.h"

#include "PhotonRender/Lights.h"
#include "PhotonRender/MersenneTwister.h"
#include "PhotonRender/PhotonMap.h"
#include "PhotonRender/Scene.h"
#include "World/Visibility/VisAreaObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace Zint::Test {

namespace {

// Sums the stored photons' power per colour channel. Photons are numbered from 1, so the loop runs
// up to and including the stored count.
Vector3 TotalPower(const PhotonMap& map)
{
    Vector3 sum;
    for (int i = 1; i <= map.GetStoredCount(); ++i) {
        const Photon& p = map.GetPhoton(i);
        sum += Vector3(p.power[0], p.power[1], p.power[2]);
    }
    return sum;
}

// Adds a room that makes photons bounce and the context the map builders take. The context points
// at the two members declared before it, which are therefore destroyed after it.
class BakeScenesTest : public BakeLevelTest {
protected:
    // A floor of 20 with a wall on it, so that photons bounce and are stored.
    WorldBrush* Room(const char* name, const Vector3& at)
    {
        // The wall stands on the floor over x 8 to 12 and z 2 to 18 from the corner, so a lamp at
        // x 5 shines on its side.
        WorldBrush* floor = Floor(name, at, 20.0f);
        Wall(at + Vector3{8, 0, 2}, {4, 6, 16});
        return floor;
    }
    BakeStatistics statistics;
    MersenneTwister random{7};
    BakeRenderContext context{&random, &statistics};
};

} // namespace

TEST_F(BakeScenesTest, ABrushSceneHoldsTheLightsThatLightIt)
{
    WorldBrush* floor = Floor("Floor", {0, 0, 0}, 10.0f);
    // Both areas live on the stack while the floor and the lamp only point at them, so the
    // pointers are taken back before the test ends.
    VisAreaObject inside, other;
    floor->SetVisArea(&inside);
    struct Case {
        const char* what;
        uint32_t setFlags, clearFlags;
        ObjectClass* area;
        bool sun;
        int lights;   // point lights of the scene
    };
    const Case cases[] = {
        {"a lightmapped point light", 0, 0, nullptr, false, 1},
        {"a disabled light", 0, LIGHT_ENABLED, nullptr, false, 0},
        {"one not lightmapped", 0, LIGHT_LIGHTMAPPED, nullptr, false, 0},
        {"limited to another light area", LIGHT_LIGHT_AREA_ONLY, 0, &other, false, 0},
        {"limited to the brush's light area", LIGHT_LIGHT_AREA_ONLY, 0, &inside, false, 1},
        {"with the sun on", 0, 0, nullptr, true, 1},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh lamp, so flags and area set for one case can't carry over into
        // the next.
        PointLightObject* light = Light("Lamp", {5, 3, 5}, 12.0f, 0xFF402010u);
        light->SetLightFlag(c.setFlags, true);
        light->SetLightFlag(c.clearFlags, false);
        light->SetVisArea(c.area);
        light->m_PhotonEnergy = 200.0f;
        light->m_Multiplier = 1.5f;
        light->SetExLightmapRad(3.0f);
        light->SetLightFlag(LIGHT_BRIGHTNESS_2X, true);
        GetLightmapSettings().Sun = c.sun;
        Scene scene;
        // Set before the lights are collected, to see whether the collection leaves it alone.
        scene.m_Ambient = Vector3(0.25f, 0.25f, 0.25f);
        CollectBrushLights(*world, nullptr, scene, *floor, nullptr);
        const int sun = c.sun ? 1 : 0;
        // The lamp leaves the World before any check, so that the continue below can't leave it
        // behind to be counted in the next case. Once detached it belongs to the test, and the
        // unique_ptr frees it.
        world->DetachObject(light);
        light->SetVisArea(nullptr);
        std::unique_ptr<PointLightObject> owned(light);
        EXPECT_EQ(scene.GetLightCount(), c.lights + sun) << c.what;
        if (scene.GetLightCount() != c.lights + sun)
            continue;
        // Checked only with the sun off; the case with the sun makes no claim about the ambient.
        if (!c.sun)
            EXPECT_EQ(scene.m_Ambient, Vector3(0.25f, 0.25f, 0.25f)) << c.what << ": the cleared scene's ambient";
        if (c.lights) {
            // The sun, when there is one, takes index 0 and moves the lamp to index 1.
            const auto* point = dynamic_cast<const photon::PointLight*>(scene.GetLight(sun));
            ASSERT_NE(point, nullptr) << c.what;
            const Vector3 colour(64 / 255.0f, 32 / 255.0f, 16 / 255.0f);
            EXPECT_EQ(point->m_Position, Vector3(5, 3, 5)) << c.what;
            // Power is colour times photon energy: red 0x40 gives 64 / 255 * 200, about 50.2. The
            // multiplier stays out of it and shows up in the scale instead, as 1.5 * 2 = 3.
            EXPECT_NEAR(point->m_Power.x, colour.x * 200.0f, 1e-3f) << c.what;
            EXPECT_NEAR(point->m_Power.z, colour.z * 200.0f, 1e-3f) << c.what;
            // 12 of radius plus 3 of ExLightmapRad.
            EXPECT_FLOAT_EQ(point->m_Range, 15.0f) << c.what << ": radius and ExLightmapRad";
            EXPECT_FLOAT_EQ(point->m_Scale, 3.0f) << c.what << ": multiplier doubled";
            EXPECT_TRUE(point->CastsShadows()) << c.what;
        }
        if (c.sun) {
            const auto* sunLight = dynamic_cast<const photon::DirectionalLight*>(scene.GetLight(0));
            ASSERT_NE(sunLight, nullptr);
            EXPECT_EQ(sunLight->m_Direction, world->GetSun().direction);
        }
    }
    // The floor outlives this function's stack, so it must let go of the area here.
    floor->SetVisArea(nullptr);
}

TEST_F(BakeScenesTest, PhotonEmittersSkipLightsWithoutPhotonsAndTheSunAimsAtTheBrush)
{
    WorldBrush* floor = Floor("Floor", {0, 0, 0}, 10.0f);
    Light("Shooting", {5, 3, 5}, 12.0f)->m_PhotonsCount = 700;
    Light("Dark", {4, 3, 4}, 12.0f)->m_PhotonsCount = 0;
    GetLightmapSettings().Sun = true;
    GetLightmapSettings().SunPhotons = 900;
    // A radius of 0 falls back on the brush's box: half its side of 10, plus 50, makes 55. A
    // positive radius is used as it is.
    for (const float radius : {0.0f, 5.0f}) {
        GetLightmapSettings().SunEmitRadius = radius;
        Scene scene;
        CollectPhotonEmitters(*world, scene, *floor);
        ASSERT_EQ(scene.GetLightCount(), 2) << "the sun and the light that shoots photons";
        const auto* sun = dynamic_cast<const photon::DirectionalLight*>(scene.GetLight(0));
        ASSERT_NE(sun, nullptr);
        EXPECT_EQ(sun->m_PhotonCount, 900);
        // The middle of the floor, which covers 0 to 10 in x and z.
        EXPECT_EQ(sun->m_Center, Vector3(5, 0, 5));
        const float half = radius > 0 ? 5.0f : 5.0f + 50.0f;
        EXPECT_EQ(sun->m_HalfExtent, Vector3(half, 0, half)) << radius;
        EXPECT_EQ(scene.GetLight(1)->m_PhotonCount, 700);
    }
    // While an ambient-cube bake runs, AcubeLRadius around the box's centre replaces both: the sun's
    // square, and the search box that now reaches a light 80 away.
    Light("Far", {85, 3, 5}, 2.0f)->m_PhotonsCount = 300;
    GetLightmapSettings().AcubeLRadius = 100.0f;
    for (const bool ambientCubes : {false, true}) {
        // The mode lasts as long as this object, so it ends with each pass of the loop and is off
        // again at the check below.
        std::optional<ScopedAmbientCubeMode> mode;
        if (ambientCubes)
            mode.emplace();
        Scene scene;
        CollectPhotonEmitters(*world, scene, *floor);
        // "Far" joins only in the ambient-cube pass; "Dark" is left out of both, as it has no
        // photons.
        ASSERT_EQ(scene.GetLightCount(), ambientCubes ? 3 : 2) << ambientCubes;
        const auto* sun = dynamic_cast<const photon::DirectionalLight*>(scene.GetLight(0));
        ASSERT_NE(sun, nullptr);
        // The 5 expected outside the mode is SunEmitRadius, still set from the last pass of the
        // loop above.
        EXPECT_EQ(sun->m_HalfExtent, ambientCubes ? Vector3(100, 0, 100) : Vector3(5, 0, 5)) << ambientCubes;
    }
    EXPECT_FALSE(ScopedAmbientCubeMode::IsOn());

    // A point light of the direct scene carries no photon count, and "Dark" still lights directly.
    Scene direct;
    GetLightmapSettings().Sun = false;
    CollectBrushLights(*world, nullptr, direct, *floor, nullptr);
    // These are "Shooting" and "Dark". "Far", with its radius of 2 at x 85, doesn't reach the
    // floor.
    ASSERT_EQ(direct.GetLightCount(), 2);
    EXPECT_EQ(direct.GetLight(1)->m_PhotonCount, 0);
}

TEST_F(BakeScenesTest, GlobalAndPerBrushMapsCarryTheirLightsPower)
{
    // The rooms are 200 apart and the lamps reach 30, so each lamp lights its own room only.
    WorldBrush* near = Room("Near", {0, 0, 0});
    WorldBrush* far = Room("Far", {200, 0, 0});
    PointLightObject* a = Light("A", {5, 4, 10}, 30.0f, 0xFFFFFFFFu);
    PointLightObject* b = Light("B", {205, 4, 10}, 30.0f, 0xFF808080u);
    a->m_PhotonEnergy = 10.0f;
    b->m_PhotonEnergy = 4.0f;
    Light("None", {6, 4, 10}, 30.0f)->m_PhotonsCount = 0;
    // Made after the last brush and light are placed, because its constructor readies the World
    // and the level must not change while it is queried.
    const WorldRayQuery geometry(*world);
    const BakeScope scope{*world, &geometry, 7, 2};
    LightmapBakeList list = CollectBakeList(*world, false);
    // Only the two floors are listed; the walls have no lightmap description and are not set to
    // receive one.
    ASSERT_EQ(list.size(), 2u);

    std::unique_ptr<PhotonMap> global = BuildGlobalPhotonMap(scope, context, nullptr, list, true);
    ASSERT_GT(global->GetStoredCount(), 500);
    // Balancing sets this count, 499 for 1000 stored photons; the stopped bake in the next test
    // leaves it at 0.
    EXPECT_EQ(global->GetHalfStoredCount(), global->GetStoredCount() / 2 - 1) << "balanced";
    // Each light's stored photons share its power: white walls absorb nothing.
    const float expected = 10.0f + 4.0f * 128.0f / 255.0f;
    // Lamp B's grey 0x80 gives 4 * 128 / 255, about 2.008, so the total is near 12.008. "None"
    // shoots nothing and adds nothing.
    EXPECT_NEAR(TotalPower(*global).x, expected, expected * 1e-3f);

    std::unique_ptr<PhotonMap> own = BuildObjectPhotonMap(scope, *near, context, nullptr, false);
    EXPECT_NEAR(TotalPower(*own).x, 10.0f, 1e-2f) << "only the lights around the brush shoot";
    // The far room begins at x 200, so a photon beyond 100 would have come from the wrong lamp.
    for (int i = 1; i <= own->GetStoredCount(); ++i)
        ASSERT_LT(own->GetPhoton(i).position[0], 100.0f);
    std::unique_ptr<PhotonMap> other = BuildObjectPhotonMap(scope, *far, context, nullptr, false);
    EXPECT_NEAR(TotalPower(*other).x, 4.0f * 128.0f / 255.0f, 1e-2f);
}

TEST_F(BakeScenesTest, AStopWhileTheSunShootsReturnsTheUnbalancedMapWithoutPrecomputation)
{
    Room("Room", {0, 0, 0});
    // This lamp has photons of its own to shoot, so the missing status for lights below is due to
    // the stop.
    Light("A", {5, 4, 10}, 30.0f);
    GetLightmapSettings().Sun = true;
    // Enough photons that progress is reported while the sun is still shooting, which is when the
    // hook has to press stop.
    GetLightmapSettings().SunPhotons = 20000;
    // Turned on so that the missing precomputation is the work of the stop and not of the setting.
    GetRenderSettings().PRT = true;
    const WorldRayQuery geometry(*world);
    const BakeScope scope{*world, &geometry, 7, 1};
    LightmapBakeList list = CollectBakeList(*world, false);
    HeadlessTaskProgress progress;
    std::vector<std::string> statuses;
    // Keeps each status once per run of equal ones, and stops only when the percentage has left 0,
    // so that some photons are already stored.
    TaskProgress::SetPumpHook([&](TaskProgress& p) {
        auto& h = static_cast<HeadlessTaskProgress&>(p);
        if (statuses.empty() || statuses.back() != h.m_Status)
            statuses.push_back(h.m_Status);
        if (h.m_Status == "Distributing photons from sunlight..." && h.m_Percent > 0.0f)
            h.PressStop();
    });
    std::unique_ptr<PhotonMap> map = BuildGlobalPhotonMap(scope, context, &progress, list, true);
    // The hook refers to the local list of statuses, so it is removed before an assertion can
    // leave the function.
    TaskProgress::SetPumpHook(nullptr);
    ASSERT_TRUE(progress.IsStopped());
    EXPECT_GT(map->GetStoredCount(), 0);
    EXPECT_EQ(map->GetHalfStoredCount(), 0) << "not balanced";
    // No photon may carry the precomputed irradiance flag, since the stop came before that step.
    for (int i = 1; i <= map->GetStoredCount(); ++i)
        ASSERT_FALSE(map->GetPhoton(i).flags & PHOTON_IRRADIANCE);
    for (const std::string& s : statuses) {
        EXPECT_NE(s, "Distributing photons from lights...");
        EXPECT_NE(s, "Precomputing radiance transfer..");
    }
    // The count is over the bake list, so the wall isn't in it.
    EXPECT_EQ(progress.m_Values[3], "Room (1 of 1)");
}

} // namespace Zint::Test
