/*
 * Checks the photon renderer's random generator, surface samplers and progress monitor against
 * results known in advance. Determinism carries most of it: two generators with one seed run side
 * by side, one feeding the code under test and the other predicting what it must have drawn, so a
 * change in the number or order of draws shows up as a mismatch. The sampler tests go from
 * settings through the factory to the generated points. The monitor is observed through a subclass
 * that records the position at every report.
 */
#include "PhotonRender/MersenneTwister.h"
#include "PhotonRender/ProgressMonitor.h"
#include "PhotonRender/Samplers.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace Zint::Test {

using namespace photon;

TEST(MersenneTwisterTest, EqualsTheStandardGeneratorAndFloatsStayInTheUnitInterval)
{
    // The seeds include 0 and the largest 32-bit value. 10,000 draws go through the generator's
    // 624-word state about sixteen times, so its refill step is compared as well as the first
    // block.
    for (uint32_t seed : {0u, 1u, 5489u, 0x12345678u, 0xFFFFFFFFu}) {
        MersenneTwister ours(seed);
        std::mt19937 reference(seed);
        for (int i = 0; i < 10000; ++i)
            ASSERT_EQ(ours.NextU32(), reference()) << "seed " << seed << " draw " << i;
    }
    MersenneTwister a(5489u);
    std::mt19937 reference(5489u);
    // The divisor is 2^32 - 1, so the largest draw gives exactly 1.0. The interval is closed,
    // which is why the loop below accepts 1.0.
    EXPECT_EQ(a.NextFloat(), float(double(reference()) / 4294967295.0));
    for (int i = 0; i < 100000; ++i) {
        const float f = a.NextFloat();
        ASSERT_GE(f, 0.0f);
        ASSERT_LE(f, 1.0f);
    }
    // A copy goes on from where the original was.
    MersenneTwister b = a;
    EXPECT_EQ(a.NextU32(), b.NextU32());
}

TEST(MersenneTwisterTest, StreamSeedsDifferByLightAndBatch)
{
    std::set<uint32_t> seeds;
    for (uint32_t light = 0; light < 4; ++light)
        for (uint32_t batch = 0; batch < 256; ++batch)
            seeds.insert(DeriveStreamSeed(7u, light, batch));
    // A set drops duplicates, so a size of 1024 proves that no two pairs of light and batch share
    // a seed.
    EXPECT_EQ(seeds.size(), 4u * 256u);
    EXPECT_EQ(DeriveStreamSeed(7u, 1u, 2u), DeriveStreamSeed(7u, 1u, 2u));
    EXPECT_NE(DeriveStreamSeed(7u, 1u, 2u), DeriveStreamSeed(8u, 1u, 2u));
}

TEST(SamplerTest, KindsAndSizesGiveTheirPointsInsideTheirCells)
{
    struct Case {
        int32_t type, count, w, h;
        int32_t expectedCount;
    };
    // Sizes and counts below 1 count as 1: a regular 0 x 4 grid gives 1 * 4 = 4 points, and a
    // stratified -1 x 0 grid gives one.
    const Case cases[] = {
        {RANDOM_SAMPLING, 16, 0, 0, 16},     {RANDOM_SAMPLING, 0, 0, 0, 1},
        {RANDOM_SAMPLING, -3, 0, 0, 1},      {REGULAR_SAMPLING, 0, 2, 2, 4},
        {REGULAR_SAMPLING, 0, 3, 5, 15},     {REGULAR_SAMPLING, 0, 0, 4, 4},
        {STRATIFIED_SAMPLING, 0, 4, 3, 12},  {STRATIFIED_SAMPLING, 0, -1, 0, 1},
        {STRATIFIED_SAMPLING, 0, 7, 7, 49},
    };
    for (const Case& c : cases) {
        SamplingSettings s;
        s.m_type = c.type;
        s.m_RandomCount = c.count;
        // Both grid kinds get the same size, so one table row serves whichever type it names.
        s.m_RegularW = s.m_StratifiedW = c.w;
        s.m_RegularH = s.m_StratifiedH = c.h;
        auto sampler = CreateSampler(s);
        ASSERT_NE(sampler, nullptr);
        EXPECT_EQ(sampler->m_type, c.type);
        ASSERT_EQ(sampler->m_Count, c.expectedCount) << c.type << " " << c.w << "x" << c.h;
        ASSERT_EQ(sampler->m_Points.size(), size_t(c.expectedCount));
        EXPECT_FLOAT_EQ(sampler->m_Weight, 1.0f / float(c.expectedCount));
        // Poison the points: Generate must fill every one.
        for (SamplePoint& p : sampler->m_Points)
            p = {-1.0f, -1.0f};
        MersenneTwister random(99u);
        sampler->Generate(random);
        const int w = c.type == RANDOM_SAMPLING ? 1 : std::max(c.w, 1);
        const int h = c.type == RANDOM_SAMPLING ? 1 : std::max(c.h, 1);
        for (int i = 0; i < c.expectedCount; ++i) {
            const SamplePoint& p = sampler->m_Points[size_t(i)];
            // Points lie row by row. In the 3 x 5 grid, point 7 is in row 2, column 1, so u must
            // lie in [1/3, 2/3] and v in [2/5, 3/5]. Random sampling is treated as one cell
            // covering the whole square.
            const int row = c.type == RANDOM_SAMPLING ? 0 : i / w, col = c.type == RANDOM_SAMPLING ? 0 : i % w;
            EXPECT_GE(p.u, float(col) / float(w)) << i;
            // The upper edge is allowed because NextFloat can return 1.0.
            EXPECT_LE(p.u, float(col + 1) / float(w)) << i;
            EXPECT_GE(p.v, float(row) / float(h)) << i;
            EXPECT_LE(p.v, float(row + 1) / float(h)) << i;
        }
        // The same seed gives the same points.
        auto again = CreateSampler(s);
        MersenneTwister random2(99u);
        again->Generate(random2);
        for (int i = 0; i < c.expectedCount; ++i) {
            EXPECT_EQ(again->m_Points[size_t(i)].u, sampler->m_Points[size_t(i)].u);
            EXPECT_EQ(again->m_Points[size_t(i)].v, sampler->m_Points[size_t(i)].v);
        }
    }
    SamplingSettings unknown;
    unknown.m_type = 3;
    EXPECT_EQ(CreateSampler(unknown), nullptr);
}

TEST(SamplerTest, RegularPointsAreCellCentresInRowOrderAndNeverChange)
{
    RegularSurfaceSampler sampler(2, 2);
    const float expected[4][2] = {{0.25f, 0.25f}, {0.75f, 0.25f}, {0.25f, 0.75f}, {0.75f, 0.75f}};
    MersenneTwister random(1u);
    // The first pass reads the points before any Generate call, so the constructor must already
    // have filled them; the second shows that Generate leaves the same values.
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(sampler.m_Points[size_t(i)].u, expected[i][0]);
            EXPECT_FLOAT_EQ(sampler.m_Points[size_t(i)].v, expected[i][1]);
        }
        sampler.Generate(random);
    }
}

TEST(SamplerTest, RandomAndStratifiedDrawUThenVPointByPoint)
{
    MersenneTwister reference(5u), random(5u);
    StratifiedSurfaceSampler sampler(2, 1);
    sampler.Generate(random);
    // The order u, v, u is fixed by these declarations. Swapping the draws in the sampler would
    // keep the points in their cells but change every seeded result.
    const float x0 = reference.NextFloat(), y0 = reference.NextFloat(), x1 = reference.NextFloat();
    EXPECT_FLOAT_EQ(sampler.m_Points[0].u, x0 * 0.5f);
    EXPECT_FLOAT_EQ(sampler.m_Points[0].v, y0);
    // The second cell starts at 0.5 and is 0.5 wide: a draw of 0.4 gives (1 + 0.4) * 0.5 = 0.7.
    EXPECT_FLOAT_EQ(sampler.m_Points[1].u, (1.0f + x1) * 0.5f);
}

namespace {
class RecordingMonitor : public photonkit::ProgressMonitor {
public:
    void Report() override { m_Reports.push_back(m_Position); }
    std::vector<double> m_Reports;
};
} // namespace

TEST(ProgressMonitorTest, SubRangesReportAtMostEveryStepAndCloseAndFinishAlways)
{
    RecordingMonitor monitor;
    // Two lights, 10,000 photons each, half of the whole each.
    for (int light = 0; light < 2; ++light) {
        monitor.Begin(0, 10000, 0.5);
        for (int i = 0; i < 10000; ++i)
            monitor.Update(i);
        monitor.Close();
        // The last Update stops at 9999 of 10,000, so it is Close that brings the position to the
        // exact end of the share, 0.5 and then 1.0.
        EXPECT_DOUBLE_EQ(monitor.m_Position, 0.5 * (light + 1));
        monitor.Close();   // closing twice reports once
    }
    monitor.Finish();
    EXPECT_TRUE(monitor.m_Finished);
    EXPECT_DOUBLE_EQ(monitor.m_Reports.back(), 1.0);
    // 20,000 updates must shrink to about a hundred reports, roughly one for each hundredth of the
    // whole; the margin of five leaves room for the closing reports and rounding.
    EXPECT_LE(monitor.m_Reports.size(), 105u);
    EXPECT_GE(monitor.m_Reports.size(), 95u);
    for (size_t i = 1; i < monitor.m_Reports.size(); ++i)
        EXPECT_GE(monitor.m_Reports[i], monitor.m_Reports[i - 1]);

    // The first call reports at once; an empty range does not divide by zero.
    RecordingMonitor empty;
    empty.Begin(5, 5, 1.0);
    empty.Update(5);
    EXPECT_EQ(empty.m_Reports.size(), 1u);
    // With first and last equal there is no fraction to compute, so Update leaves the position at
    // 0 and Close adds the whole share.
    EXPECT_DOUBLE_EQ(empty.m_Position, 0.0);
    empty.Close();
    EXPECT_DOUBLE_EQ(empty.m_Position, 1.0);
}

} // namespace Zint::Test
