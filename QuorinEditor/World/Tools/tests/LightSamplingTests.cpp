// Light sampling: the line-of-sight rule, light values outdoors and in an area, the outdoor light map
// and the vision map kept when the computation is stopped.
#include "World/Tools/LightSampling.h"

#include "World/LevelFiles.h"
#include "World/Objects/Lights/PointLightObject.h"
#include "World/Terrain/TerrainPart.h"
#include "World/Tools/ObjectEdit.h"
#include "World/tests/WorldFixture.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Script.h"
#include "Kernel/TaskProgress.h"
#include "Undo/UndoInterface.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace Zint::Test {
namespace {

// A sun-shadow caster that blocks the first m_hits light rays it is asked about.
class CountingCaster : public LightBrush {
public:
    CountingCaster() { m_flags = BRUSH_CAST_SUN_SHADOW; }
    bool LightRayIntersect(const LightRay& ray, const Vector3& d, float reach, LightRayHit* hit) override
    {
        ++m_calls;
        if (m_calls > m_hits)
            return false;
        return LightBrush::LightRayIntersect(ray, d, reach, hit);
    }
    int m_hits = 1000;
    int m_calls = 0;
};

class AreaWithTuning : public TestVisArea, public ILightTuning {
public:
    void GetLightTuning(float out[3]) const override { std::copy(m_tuning, m_tuning + 3, out); }
    float m_tuning[3] = {0.0f, 1.0f, 1.0f};
};

class TerrainParts : public TestParts {
public:
    std::unique_ptr<ITerrain> CreateTerrain() override { return CreateTerrainPart(); }
};

// Runs `act` at the n-th pump of the task's progress (the headless one: no window is installed).
void AtPump(int n, std::function<void(HeadlessTaskProgress&)> act)
{
    auto pumps = std::make_shared<int>(0);
    TaskProgress::SetPumpHook([=](TaskProgress& p) {
        if (++*pumps == n)
            act(static_cast<HeadlessTaskProgress&>(p));
    });
}

class LightSamplingTest : public ObjectTest {
protected:
    void SetUp() override
    {
        ObjectTest::SetUp();
        world = std::make_unique<World>(&parts);
        ASSERT_TRUE(world->RebuildQuadTree(1000.0f, 1000.0f, -100.0f, 400.0f, 100.0f));
        const float black[4] = {0, 0, 0, 0};
        world->SetSunColors(black, black, nullptr);
        SetTerrainAmbient(0xFF000000u);
    }
    void TearDown() override
    {
        TaskProgress::SetPumpHook(nullptr);
        world.reset();
        ObjectTest::TearDown();
    }
    template <class T>
    T* Attach(const Vector3& position, const Vector3& size)
    {
        auto object = std::make_unique<T>();
        object->Place(position, size);
        T* raw = object.get();
        EXPECT_TRUE(world->AttachObject(raw));
        object.release();
        return raw;
    }
    void SetTerrainAmbient(uint32_t argb)
    {
        auto prop = std::make_unique<Script>();
        prop->SetName("TerrainProp");
        prop->AddKey("TerrainAmbient")->AddValue(T_INT)->intValue = int32_t(argb);
        world->GetLevelFiles().m_TerrainProp = std::move(prop);
    }
    void SetTerrainBox(const Vector3& lo, const Vector3& hi)
    {
        auto& vertices = static_cast<TerrainPart&>(world->GetTerrain()).GetTerrain().m_Vertices;
        vertices = {lo, hi};
    }
    PointLightObject* AddPointLight(const Vector3& at, float radius)
    {
        auto light = std::make_unique<PointLightObject>();
        light->SetPosition(&at);
        light->SetRadius(radius);
        light->SetColor(0xFFFFFFFFu);
        PointLightObject* raw = light.get();
        EXPECT_TRUE(world->AttachObject(raw));
        light.release();
        return raw;
    }

    LogCapture log;
    TerrainParts parts;
    std::unique_ptr<World> world;
};

TEST_F(LightSamplingTest, LineOfSightIsClosedFromFiveBlockedCastsOfTen)
{
    CountingCaster* wall = Attach<CountingCaster>({0, 50, 0}, {10, 10, 10});
    const Vector3 a(0, 50, -100), b(0, 50, 100);
    struct Case {
        int hits;
        bool open;
    };
    for (const Case& c : {Case{0, true}, Case{4, true}, Case{5, false}, Case{10, false}}) {
        wall->m_hits = c.hits;
        wall->m_calls = 0;
        EXPECT_EQ(TestLineOfSight(*world, a, b), c.open) << c.hits << " blocked casts";
    }
    // A hit within a unit of the end does not block; a brush that casts no sun shadow never does.
    wall->m_hits = 1000;
    EXPECT_TRUE(TestLineOfSight(*world, a, Vector3(0, 50, -4.5f)));
    EXPECT_FALSE(TestLineOfSight(*world, a, Vector3(0, 50, -3.0f)));
    wall->m_flags = 0;
    EXPECT_TRUE(TestLineOfSight(*world, a, b));
}

TEST_F(LightSamplingTest, ABrushBeyondTheEndDoesNotHideANearerOne)
{
    // The far brush is filed first; the near one still closes the line.
    Attach<CountingCaster>({0, 50, 45}, {4, 4, 4});
    const Vector3 a(0, 50, -40), b(0, 50, 40);
    EXPECT_TRUE(TestLineOfSight(*world, a, b));
    Attach<CountingCaster>({0, 50, 0}, {4, 4, 4});
    EXPECT_FALSE(TestLineOfSight(*world, a, b));
}

TEST_F(LightSamplingTest, OutdoorPointsTakeTheSunOrTheBrighterAmbient)
{
    const float sun[4] = {1.0f, 0.5f, 0.0f, 0.0f};
    const float sky[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    world->SetSunColors(sun, sky, nullptr);
    world->SetSunDirection({0, 1, 0});
    SetTerrainAmbient(0xFF404040u);   // luminance 64 / 255
    const float lit = 0.299f + 0.587f * 0.5f;
    EXPECT_NEAR(ComputeLightingAt(*world, {0, 0, 0}), lit, 1e-5f);

    Attach<CountingCaster>({0, 200, 0}, {20, 20, 20});   // a roof above the point
    EXPECT_NEAR(ComputeLightingAt(*world, {0, 0, 0}), 64.0f / 255.0f, 1e-5f);
    SetTerrainAmbient(0xFF202020u);
    EXPECT_NEAR(ComputeLightingAt(*world, {0, 0, 0}), 0.2f, 1e-5f);
    // Away from the roof the sun is back.
    EXPECT_NEAR(ComputeLightingAt(*world, {300, 0, 0}), lit, 1e-5f);
}

TEST_F(LightSamplingTest, InsideAnAreaPointLightsAddUpThroughTheAreaTuning)
{
    AreaWithTuning* area = Attach<AreaWithTuning>({0, 0, 0}, {200, 100, 200});
    // No light in range: the area's ambient (none here) through the tuning.
    area->m_tuning[0] = 0.0f;
    area->m_tuning[1] = 2.0f;
    area->m_tuning[2] = 1.0f;
    EXPECT_FLOAT_EQ(ComputeLightingAt(*world, {0, 0, 0}), 0.0f);

    // A white light of radius 20 at distance 5 from P' = P + 5 up: t = 0.25, k = 1.0 + 0.2.
    PointLightObject* lamp = AddPointLight({0, 10, 0}, 20.0f);
    lamp->SetLightFlag(LIGHT_BRIGHTNESS_2X, false);
    // Above the area and asking to light its own area only: not counted.
    AddPointLight({0, 60, 0}, 100.0f)->SetLightFlag(LIGHT_LIGHT_AREA_ONLY, true);
    const float raw = std::min(1.0f, 1.0f * 1.0f * 0.75f * 1.2f);
    EXPECT_NEAR(ComputeLightingAt(*world, {0, 0, 0}), std::min(1.0f, raw * 2.0f), 1e-4f);
    area->m_tuning[0] = 0.5f;
    area->m_tuning[1] = 1.0f;
    area->m_tuning[2] = 2.0f;
    EXPECT_NEAR(ComputeLightingAt(*world, {0, 0, 0}), (raw - 0.5f) * (raw - 0.5f), 1e-4f);

    // A light that is off is not counted.
    lamp->SetLightFlag(LIGHT_ENABLED, false);
    EXPECT_FLOAT_EQ(ComputeLightingAt(*world, {0, 0, 0}), 0.0f);
}

TEST_F(LightSamplingTest, OneCellMapSamplesTheMiddleOfTheTerrain)
{
    SetTerrainBox({0, 0, 0}, {100, 20, 100});
    // Only an outdoor light right under the middle lights the cell: half its strength there.
    AddPointLight({50, 0, 50}, 10.0f);
    float rect[6] = {};
    const std::vector<uint8_t> map = ComputeLightMap(*world, 1, rect);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map[0], 127);
    EXPECT_EQ(std::vector<float>(rect, rect + 6), (std::vector<float>{0, 0, 0, 100, 20, 100}));

    // In the sun, with a roof over x 50..100, z 0..50: row 1 (X) cell 0 (Z) finds its ground on the roof
    // and is lit there; the samples reach the cells' edges, so the others are shaded in part (3, 1 and 3
    // of the 9 offsets at each height).
    const float sun[4] = {1, 1, 1, 0};
    world->SetSunColors(sun, nullptr, nullptr);
    world->SetSunDirection({0, 1, 0});
    Attach<CountingCaster>({75, 100, 25}, {50, 10, 50});
    const std::vector<uint8_t> four = ComputeLightMap(*world, 2);
    EXPECT_EQ(four, (std::vector<uint8_t>{63, 21, 0, 63}));
}

TEST_F(LightSamplingTest, NoTerrainBadSidesAndAnEmptyBox)
{
    EXPECT_TRUE(ComputeLightMap(*world, 4).empty());   // no terrain vertices
    SetTerrainBox({0, 0, 0}, {100, 0, 100});
    EXPECT_TRUE(ComputeLightMap(*world, 0).empty());
    EXPECT_TRUE(ComputeLightMap(*world, -3).empty());
    EXPECT_TRUE(ComputeLightMap(*world, kMaxLightMapSide + 1).empty());
    // A box without width along X visits no cell: the map is there, all lit.
    SetTerrainBox({10, 0, 0}, {10, 0, 100});
    EXPECT_EQ(ComputeLightMap(*world, 3), std::vector<uint8_t>(9, 0));
}

TEST_F(LightSamplingTest, StoppingKeepsTheOldVisionMap)
{
    SetTerrainBox({0, 0, 0}, {100, 0, 100});
    const int previous = g_outdoor_vision_map_size.GetInt();
    g_outdoor_vision_map_size.SetInt(4);
    ASSERT_TRUE(ComputeVisionMap(*world));
    LevelFileData& files = world->GetLevelFiles();
    EXPECT_EQ(files.m_VisionMap.size(), 16u);
    EXPECT_TRUE(files.m_HasVisionMap);
    EXPECT_EQ(files.m_VisionMapRect[3], 100.0f);

    files.m_VisionMap = {1, 2, 3, 4};
    AtPump(3, [](HeadlessTaskProgress& p) { p.PressStop(); });
    EXPECT_FALSE(ComputeVisionMap(*world));
    EXPECT_EQ(files.m_VisionMap, (std::vector<uint8_t>{1, 2, 3, 4}));
    g_outdoor_vision_map_size.SetInt(previous);
}

TEST_F(LightSamplingTest, ALightDeletedWhileTheMapIsMadeNoLongerCounts)
{
    SetTerrainBox({0, 0, 0}, {100, 20, 100});
    PointLightObject* lamp = AddPointLight({50, 0, 50}, 200.0f);
    EXPECT_EQ(ComputeLightMap(*world, 2), (std::vector<uint8_t>{131, 131, 131, 131}));
    // The user deletes the light at the progress call after the first row.
    AtPump(3, [&](HeadlessTaskProgress&) { DeleteObjects(*world, {lamp}); });
    EXPECT_EQ(ComputeLightMap(*world, 2), (std::vector<uint8_t>{131, 131, 255, 255}));
    ClearUndoHistory();   // the delete record holds the light
}

} // namespace
} // namespace Zint::Test
