// Ambient cubes from the photon map on a small level: the face that looks at a lit floor is the
// brightest, the extreme points of a brush, the colour settings, a stop keeping the finished cubes
// and leaving the others, one undo step over every selected brush, and a count of samples below 1.
#include "Lightmaps/AmbientCubeBake.h"
#include "BakeLevel.h"

#include "Lightmaps/BakeScenes.h"
#include "Undo/UndoInterface.h"
#include "World/WorldParts.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>

namespace Zint::Test {

namespace {

using Cube = std::array<float, 24>;

Cube CubeOf(WorldBrush& brush)
{
    Cube cube;
    std::memcpy(cube.data(), &brush.AmbientCube()[0][0], sizeof(float) * 24);
    return cube;
}

float FaceSum(const Cube& cube, int face) { return cube[size_t(face) * 4] + cube[size_t(face) * 4 + 1] + cube[size_t(face) * 4 + 2]; }

class AmbientCubeBakeTest : public BakeLevelTest {
protected:
    // A wide floor lit by a lamp beside a slab that hangs over it, where only the light the floor
    // sends up reaches the slab's underside; a small box elsewhere.
    void SetUp() override
    {
        BakeLevelTest::SetUp();
        ground = Floor("Ground", {-20, 0, -20}, 40.0f);
        lamp = Light("Lamp", {14, 8, 0}, 60.0f, 0xFFFFFFFFu);
        lamp->m_PhotonsCount = 50000;
        lamp->m_PhotonEnergy = 1000.0f;
        first = Wall({-8, 3, -8}, {16, 2, 16});
        second = Wall({-16, 3, 14}, {2, 2, 2});
        first->SetName("First");
        second->SetName("Second");
        LightmapSettings& ls = GetLightmapSettings();
        ls.AcubeSamples = 16;
        ls.Gamma = 0.0f;
        GetRenderSettings().Photons = 100;
        m_Threads = GetBakeThreads();
        SetBakeThreads(1);
        Select({first, second});
    }
    void TearDown() override
    {
        ClearUndoHistory();
        SetBakeThreads(m_Threads);
        BakeLevelTest::TearDown();
    }
    void Select(std::initializer_list<ObjectClass*> objects)
    {
        ISelectionManager& selection = world->GetSelectionManager();
        selection.Reset(true);
        for (ObjectClass* object : objects)
            selection.AppendObject(object);
    }

    PointLightObject* lamp = nullptr;
    WorldBrush* ground = nullptr;
    WorldBrush* first = nullptr;
    WorldBrush* second = nullptr;

private:
    int m_Threads = 0;
};

} // namespace

TEST_F(AmbientCubeBakeTest, TheFaceTowardTheLitFloorIsTheBrightestAndTheSettingsComeBack)
{
    Settings& rs = GetRenderSettings();
    rs.DirectIllum = true;
    rs.IndirectIllum = false;
    const int w = rs.m_pixelSampling.m_RegularW = 3, h = rs.m_pixelSampling.m_RegularH = 2;
    ASSERT_TRUE(BakeSelectedAmbientCubes(*world));
    EXPECT_TRUE(rs.DirectIllum);
    EXPECT_FALSE(rs.IndirectIllum);
    EXPECT_EQ(rs.m_pixelSampling.m_RegularW, w);
    EXPECT_EQ(rs.m_pixelSampling.m_RegularH, h);
    EXPECT_FALSE(ScopedAmbientCubeMode::IsOn());
    EXPECT_TRUE(first->GetFlags1() & WBF_CAST_LIGHTMAP) << "excluded from its own rays for its passes only";

    // Only the floor's light reaches the slab, from below: the underside's face is the brightest, and
    // nothing comes from above.
    const Cube cube = CubeOf(*first);
    EXPECT_GT(FaceSum(cube, 3), 0.3f) << "-Y sees the floor";
    for (int face : {0, 1, 2, 4, 5})
        EXPECT_GT(FaceSum(cube, 3), FaceSum(cube, face)) << face;
    EXPECT_LT(FaceSum(cube, 2), 0.05f) << "+Y";
    for (float value : cube)
        EXPECT_TRUE(value >= 0.0f && value <= 1.0f) << value;
}

TEST_F(AmbientCubeBakeTest, OnlyBrushesInTheGlobalIlluminationBounceTheLightTheCubeSees)
{
    // A brush's default flags keep it out of the photon tracing ("no GI"): the lamp's photons pass
    // through such a floor, so that nothing sends light up to the slab's underside.
    struct Case {
        const char* name;
        bool floorOutOfGi;
        bool underSideLit;
    };
    for (const Case& c : {Case{"the floor out of GI", true, false}, Case{"the floor in GI", false, true}}) {
        SCOPED_TRACE(c.name);
        ground->SetFlag1(WBF_NO_GI, c.floorOutOfGi);
        ASSERT_TRUE(BakeSelectedAmbientCubes(*world));
        const float below = FaceSum(CubeOf(*first), 3);
        if (c.underSideLit)
            EXPECT_GT(below, 0.3f);
        else
            EXPECT_LT(below, 0.02f);
    }
    WorldBrush* fresh = Place({0, 30, 0}, {1, 1, 1}, "game:wall.zmf");
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh->GetFlags1() & WBF_NO_GI, 0u)
        << "a new brush starts out of GI";
}

TEST_F(AmbientCubeBakeTest, BrightnessAndTheAmbientColourAreAppliedAfterTheLight)
{
    // With no photon stored the indirect pass renders black: the cube is the ambient colour alone.
    lamp->m_PhotonsCount = 0;
    LightmapSettings& ls = GetLightmapSettings();
    ls.AcubeAmbient = 0x00336699;   // red 0x99, green 0x66, blue 0x33
    first->AmbientCube()[0][3] = 0.25f;
    ASSERT_TRUE(BakeSelectedAmbientCubes(*world));
    for (int face = 0; face < 6; ++face) {
        EXPECT_FLOAT_EQ(first->AmbientCube()[face][0], float(0x99) / 255.0f) << face;
        EXPECT_FLOAT_EQ(first->AmbientCube()[face][1], float(0x66) / 255.0f) << face;
        EXPECT_FLOAT_EQ(first->AmbientCube()[face][2], float(0x33) / 255.0f) << face;
    }
    EXPECT_FLOAT_EQ(first->AmbientCube()[0][3], 0.25f) << "the fourth value is left";

    // Brightness 2: 0x99 / 255 doubled clamps to 1; the fourth value is scaled and not clamped.
    ls.AcubeBrightness = 2.0f;
    first->AmbientCube()[0][3] = 0.75f;
    ASSERT_TRUE(BakeSelectedAmbientCubes(*world));
    EXPECT_FLOAT_EQ(first->AmbientCube()[0][0], 1.0f);
    EXPECT_FLOAT_EQ(first->AmbientCube()[0][1], 2.0f * float(0x66) / 255.0f);
    EXPECT_FLOAT_EQ(first->AmbientCube()[0][3], 1.5f);
}

TEST_F(AmbientCubeBakeTest, AStopKeepsTheFinishedCubesAndOneUndoStepCoversEverySelectedBrush)
{
    const Cube oldFirst = CubeOf(*first), oldSecond = CubeOf(*second);
    struct Case {
        const char* name;
        std::function<bool(HeadlessTaskProgress&)> stopWhen;
        bool firstBaked;
    };
    const Case cases[] = {
        {"before the second brush",
         [](HeadlessTaskProgress& p) { return p.m_Status == "Preparing for rendering Second brush..."; }, true},
        {"halfway through the first brush's directions",
         [](HeadlessTaskProgress& p) { return p.m_Values[3] == "First" && p.m_Values[1] == "3 of 6"; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TaskProgress::SetPumpHook([&](TaskProgress& p) {
            auto& headless = static_cast<HeadlessTaskProgress&>(p);
            if (c.stopWhen(headless))
                headless.PressStop();
        });
        ASSERT_TRUE(BakeSelectedAmbientCubes(*world));
        TaskProgress::SetPumpHook(nullptr);
        EXPECT_EQ(CubeOf(*first) != oldFirst, c.firstBaked);
        EXPECT_EQ(CubeOf(*second), oldSecond) << "not reached";
        ASSERT_STREQ(GetUndoName(), "Change AmbientCube");
        const Cube bakedFirst = CubeOf(*first);
        UndoLast();
        EXPECT_EQ(CubeOf(*first), oldFirst);
        EXPECT_EQ(CubeOf(*second), oldSecond);
        RedoNext();
        EXPECT_EQ(CubeOf(*first), bakedFirst);
        UndoLast();
    }

    // A whole bake: both cubes change, and one step takes both back exactly.
    ASSERT_TRUE(BakeSelectedAmbientCubes(*world));
    EXPECT_NE(CubeOf(*first), oldFirst);
    EXPECT_NE(CubeOf(*second), oldSecond);
    UndoLast();
    EXPECT_EQ(CubeOf(*first), oldFirst);
    EXPECT_EQ(CubeOf(*second), oldSecond);

    // Without a selected brush nothing is baked and no step is pushed.
    const int steps = GetUndoCount(), current = GetCurrentUndoIndex();
    Select({lamp});
    EXPECT_FALSE(BakeSelectedAmbientCubes(*world));
    EXPECT_EQ(GetUndoCount(), steps);
    EXPECT_EQ(GetCurrentUndoIndex(), current);
}

TEST_F(AmbientCubeBakeTest, SamplesBelowOneAverageOneSampleAFace)
{
    // The bake seed is fixed: a count below 1 bakes exactly what one sample a face bakes.
    const Cube old = CubeOf(*first);
    GetLightmapSettings().AcubeSamples = 1;
    ASSERT_TRUE(BakeSelectedAmbientCubes(*world));
    const Cube one = CubeOf(*first);
    EXPECT_NE(one, old);
    for (int samples : {0, -5}) {
        SCOPED_TRACE(samples);
        GetLightmapSettings().AcubeSamples = samples;
        ASSERT_TRUE(BakeSelectedAmbientCubes(*world));
        EXPECT_EQ(CubeOf(*first), one);
        for (float value : CubeOf(*first))
            EXPECT_FALSE(std::isnan(value));
    }
}

TEST_F(AmbientCubeBakeTest, ExtremePointsAreTheFurthestWorldVerticesAlongEachAxis)
{
    Vector3 points[6];
    FindBrushExtremePoints(*first, points);
    // The slab covers x -8..8, y 3..5, z -8..8; the first vertex of the model wins ties.
    EXPECT_FLOAT_EQ(points[0].x, 8.0f);
    EXPECT_FLOAT_EQ(points[1].x, -8.0f);
    EXPECT_FLOAT_EQ(points[2].y, 5.0f);
    EXPECT_FLOAT_EQ(points[3].y, 3.0f);
    EXPECT_FLOAT_EQ(points[4].z, 8.0f);
    EXPECT_FLOAT_EQ(points[5].z, -8.0f);
    EXPECT_EQ(points[1], Vector3(-8.0f, 3.0f, -8.0f)) << "vertex 0, (0, 0, 0) of the model, is first at -X";

    // Off box sampling: each face's samples lie on the plane through its extreme point.
    GetLightmapSettings().AcubeSampleBox = false;
    ASSERT_TRUE(BakeSelectedAmbientCubes(*world));
    const Cube cube = CubeOf(*first);
    EXPECT_GT(FaceSum(cube, 3), FaceSum(cube, 2)) << "the underside still looks at the floor";
}

} // namespace Zint::Test
