#include "World/Terrain/Render/OceanHeightField.h"

#include "Kernel/tests/ReportRecorder.h"
#include "Kernel/TaskProgress.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Zint::Test {
namespace {

// Water at `waterHeight` where x < waterEnd; a ground plane at `groundHeight` where x < groundEnd.
struct PlaneTracer : IOceanTracer {
    float waterHeight = 10.0f, waterEnd = 1e9f;
    float groundHeight = 0.0f, groundEnd = 1e9f;
    int worldCalls = 0;
    bool TraceWater(const Vector3& s, const Vector3& e, Vector3* hit) override
    {
        if (s.x >= waterEnd || std::fmin(s.y, e.y) > waterHeight || std::fmax(s.y, e.y) < waterHeight)
            return false;
        *hit = {s.x, waterHeight, s.z};
        return true;
    }
    bool TraceWorld(const Vector3& s, const Vector3& e, Vector3* hit) override
    {
        ++worldCalls;
        if (s.x >= groundEnd || s.y == e.y || std::fmin(s.y, e.y) > groundHeight || std::fmax(s.y, e.y) < groundHeight)
            return false;
        *hit = {s.x, groundHeight, s.z};
        return true;
    }
};

Box3 Square(float size)
{
    Box3 b;
    b.min = {0.0f, 0.0f, 0.0f};
    b.max = {size, 1.0f, size};
    return b;
}

TEST(OceanHeightField, DepthsMissesAndTheTga)
{
    PlaneTracer tracer;
    tracer.waterEnd = 50.0f;    // columns 0 and 1 of 4 lie under water
    tracer.groundEnd = 25.0f;   // column 1 has nothing below its water
    OceanHeightFieldGenerator gen(tracer, Square(100.0f), 4, 20.0f);
    HeadlessTaskProgress dialog;
    ASSERT_TRUE(gen.Generate(&dialog));
    const std::vector<float>& h = gen.GetHeights();
    ASSERT_EQ(h.size(), 16u);
    // Column 0: ground 10 below the water on every sample; the upward segments find nothing.
    // Its samples at x - dx/2 lie outside the ground... they stay at x = 0 - 12.5 < 25: inside.
    EXPECT_FLOAT_EQ(h[0], 10.0f);
    EXPECT_TRUE(std::isinf(h[4]));   // column 1: no geometry in either direction
    EXPECT_EQ(h[8], 0.0f);           // column 2: the water test misses
    EXPECT_EQ(gen.GetTraceSteps(), 16 + 8 * 9);
    EXPECT_EQ(dialog.m_Status, "Generating Height field...");
    EXPECT_EQ(dialog.m_Values[0], "4x4");
    EXPECT_EQ(dialog.m_Labels[1], "Trace Steps:");
    EXPECT_EQ(dialog.m_Values[1], "88");
    EXPECT_FLOAT_EQ(dialog.m_Percent, 100.0f);

    const std::vector<uint8_t> tga = gen.BuildTga();
    const uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 4, 0, 32, 0x20};
    ASSERT_EQ(tga.size(), 18u + 16u * 4u);
    EXPECT_EQ(std::vector<uint8_t>(tga.begin(), tga.begin() + 18), std::vector<uint8_t>(header, header + 18));
    EXPECT_EQ(tga[18 + 3], uint8_t((10.0f / 20.0f * 0.5f + 0.5f) * 255.0f));   // 191
    EXPECT_EQ(tga[18 + 4 * 4 + 3], 255);    // +infinity
    EXPECT_EQ(tga[18 + 8 * 4 + 3], 127);    // water miss
    EXPECT_EQ(tga[18 + 8 * 4], 0);          // blue, green and red stay 0
}

TEST(OceanHeightField, RefusedSizesAndStops)
{
    ScopedCollect log;
    PlaneTracer tracer;
    for (int size : {0, -3, OceanHeightFieldGenerator::kMaxTextureSize + 1}) {
        OceanHeightFieldGenerator gen(tracer, Square(10.0f), size, 1.0f);
        EXPECT_FALSE(gen.Generate(nullptr));
        EXPECT_TRUE(gen.GetHeights().empty());
    }
    EXPECT_TRUE(log.Saw("WARNING: Height field size 0 outside 1 to 4096"));

    // Water at height 0: every sample segment has zero length and finds nothing.
    tracer.waterHeight = 0.0f;
    OceanHeightFieldGenerator flat(tracer, Square(10.0f), 2, 1.0f);
    ASSERT_TRUE(flat.Generate(nullptr));
    for (float v : flat.GetHeights())
        EXPECT_TRUE(std::isinf(v));

    // A box without extent, or the empty box of no brushes: no cells, no endless walk.
    Box3 thin = Square(10.0f);
    thin.max.x = thin.min.x;
    OceanHeightFieldGenerator none(tracer, thin, 8, 1.0f);
    EXPECT_TRUE(none.Generate(nullptr));
    EXPECT_EQ(none.GetTraceSteps(), 0);
    const Box3 empty = ComputeWaterBounds({});
    EXPECT_EQ(empty.min.x, 10000000.0f);
    EXPECT_EQ(empty.max.x, -10000000.0f);

    HeadlessTaskProgress dialog;
    dialog.PressStop();
    OceanHeightFieldGenerator stopped(tracer, Square(10.0f), 4, 1.0f);
    EXPECT_FALSE(stopped.Generate(&dialog));
}

} // namespace
} // namespace Zint::Test
