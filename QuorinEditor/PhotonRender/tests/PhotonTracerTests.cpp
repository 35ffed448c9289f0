/*
 * Tests the tracing of photons from lights into a map: the power they carry, what gets stored, the
 * progress reports, stopping early, and results that do not depend on the number of threads. Trace
 * sets up the random source, the statistics and the tracer for a scene, then returns the filled
 * map with its counters. Where whole maps are compared, they are balanced and saved first, so
 * equality means equal bytes in the files. The scenes point at a TriangleSoup that is filled
 * beforehand and outlives them.
 */
#include "TriangleSoup.h"

#include "PhotonRender/Lights.h"
#include "PhotonRender/MersenneTwister.h"
#include "PhotonRender/PhotonMap.h"
#include "PhotonRender/PhotonTracer.h"
#include "PhotonRender/ProgressMonitor.h"
#include "PhotonRender/Scene.h"

#include "Platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace Zint::Test {

using namespace photon;

namespace {

// Raises the borrowed flag once the progress reaches stopAt. The default of 2.0 lies beyond the
// final position of 1.0, so it does not trigger by itself.
struct Counter : photonkit::ProgressMonitor {
    void Report() override
    {
        ++reports;
        if (stop && m_Position >= stopAt)
            stop->store(true);
    }
    int reports = 0;
    std::atomic<bool>* stop = nullptr;
    double stopAt = 2.0;
};

struct Traced {
    PhotonMap map;
    BakeStatistics stats;
};

// Seeds both the context's generator and the tracer's own option. The monitor and the flag may be
// null. The context points into out, so it is used only before the function returns.
Traced Trace(const Scene& scene, int threads, uint32_t seed, const std::atomic<bool>* stop = nullptr,
             photonkit::ProgressMonitor* progress = nullptr)
{
    Traced out;
    MersenneTwister random(seed);
    const BakeRenderContext context{&random, &out.stats};
    GlobalPhotonTracer tracer;
    tracer.m_Options.m_Seed = seed;
    tracer.m_Options.m_Threads = threads;
    tracer.DistributePhotons(context, out.map, scene, stop, progress);
    return out;
}

// A room with grey walls, an opening in the roof and a pillar.
void Room(TriangleSoup& soup)
{
    const Vector3 grey(0.7f, 0.6f, 0.5f);
    soup.AddQuad({-10, 0, -10}, {-10, 0, 10}, {10, 0, 10}, {10, 0, -10}, grey, 20);
    soup.AddQuad({-10, 0, -10}, {10, 0, -10}, {10, 8, -10}, {-10, 8, -10}, grey, 21);
    soup.AddQuad({-10, 0, 10}, {-10, 8, 10}, {10, 8, 10}, {10, 0, 10}, grey, 22);
    soup.AddQuad({-10, 0, -10}, {-10, 8, -10}, {-10, 8, 10}, {-10, 0, 10}, grey, 23);
    soup.AddQuad({10, 0, -10}, {10, 0, 10}, {10, 8, 10}, {10, 8, -10}, grey, 24);
    soup.AddQuad({-10, 8, -10}, {-10, 8, 2}, {10, 8, 2}, {10, 8, -10}, grey, 25);   // roof with a gap
    soup.AddClosedBox({-1, 0, -1}, {1, 5, 1}, Vector3(0.9f, 0.9f, 0.9f));
}

// The order of the lights matters, because a light's index is passed to the tracer along with it.
// Here the point light is 0 and the sun is 1. The scene takes over both.
void AddLights(Scene& scene, int photons)
{
    auto point = std::make_unique<PointLight>(Vector3(3, 4, 3), Vector3(5, 4, 3), Vector3(1, 1, 1), 0.0f, 1);
    point->m_PhotonCount = photons;
    scene.AddLight(std::move(point));
    auto sun = std::make_unique<DirectionalLight>(Vector3(0.2f, 1.0f, 0.6f).GetNormalized(), Vector3(1, 1, 0.9f), 3.0f, true);
    // This rectangle spans x from -10 to 10 and z from 2 to 10 at height 8, exactly the gap in the
    // roof. The sun's count differs from the point light's: 3000 gives 1577.
    sun->m_Center = Vector3(0, 8, 6);
    sun->m_HalfExtent = Vector3(10, 0, 4);
    sun->m_PhotonCount = photons / 2 + 77;
    scene.AddLight(std::move(sun));
}

} // namespace

TEST(PhotonTracerTest, StoredPhotonsOfALightInAClosedWhiteBoxSumToItsPower)
{
    TriangleSoup soup;
    soup.AddClosedBox({-4, -3, -5}, {4, 3, 5});
    Scene scene(&soup);
    auto light = std::make_unique<PointLight>(Vector3(1, 0.5f, -2), Vector3(3, 2, 1), Vector3(1, 1, 1), 0.0f, 0);
    light->m_PhotonCount = 1500;
    scene.AddLight(std::move(light));
    const Traced t = Trace(scene, 4, 17u);
    ASSERT_GT(t.map.GetStoredCount(), 1500);
    // Each path stores several photons, yet the total is the light's power of (3, 2, 1), so the
    // scale divides by the photons stored and not by those emitted. Summing in double keeps the
    // rounding of many small floats below the tolerance.
    double sum[3] = {0, 0, 0};
    for (int i = 1; i <= t.map.GetStoredCount(); ++i)
        for (int c = 0; c < 3; ++c)
            sum[c] += t.map.GetPhoton(i).power[c];
    EXPECT_NEAR(sum[0], 3.0, 3.0 * 1e-4);
    EXPECT_NEAR(sum[1], 2.0, 2.0 * 1e-4);
    EXPECT_NEAR(sum[2], 1.0, 1.0 * 1e-4);
    // White walls never absorb: every path runs to the bounce limit, storing all but its first hit.
    EXPECT_EQ(t.map.GetStoredCount(), 1500 * (IPhotonTracer::kMaxBounces - 1));
    EXPECT_EQ(t.stats.m_PhotonsStored, uint64_t(t.map.GetStoredCount()));
    // One ray is counted for each leg of a path, including the one to the first hit, so there are
    // 1500 more rays than stored photons.
    EXPECT_EQ(t.stats.m_PhotonRays, uint64_t(1500 * IPhotonTracer::kMaxBounces));
}

TEST(PhotonTracerTest, AnyThreadCountGivesTheSameFile)
{
    TriangleSoup soup;
    Room(soup);
    Scene scene(&soup);
    AddLights(scene, 3000);
    TempFolder dir("tracer");
    std::string first;
    BakeStatistics firstStats;
    // The single-threaded run comes first and provides the reference. Tracing, balancing and
    // irradiance all have to agree for the files to match.
    for (int threads : {1, 2, 8}) {
        Traced t = Trace(scene, threads, 1234u);
        t.map.Balance();
        t.map.PrecomputeIrradiance(4, 1.0f, 50, nullptr, -1, nullptr, threads);
        const std::string path = dir / ("t" + std::to_string(threads) + ".qpm").c_str();
        ASSERT_TRUE(t.map.Save(path, nullptr));
        const std::string bytes = ReadFileBytes(path);
        if (threads == 1) {
            first = bytes;
            firstStats = t.stats;
            // Guards against a comparison of nearly empty maps, which would pass without proving
            // much.
            EXPECT_GT(t.map.GetStoredCount(), 1000);
            EXPECT_GT(t.stats.m_ShadowRays + t.stats.m_PhotonRays, 0u);
            continue;
        }
        EXPECT_EQ(bytes, first) << threads << " threads";
        EXPECT_EQ(t.stats, firstStats) << threads << " threads";
    }
    // Another seed gives other photons.
    Traced other = Trace(scene, 2, 1235u);
    other.map.Balance();
    ASSERT_TRUE(other.map.Save(dir / "other.qpm", nullptr));
    // If the seed were ignored, the comparisons above would still pass; this one would not.
    EXPECT_NE(ReadFileBytes(dir / "other.qpm"), first);
}

// The lights' batches are traced in one loop; the map is the one of the lights traced one after the
// other, each on its own streams and scaled by its own count, at any thread count.
TEST(PhotonTracerTest, AllLightsInOneLoopGiveTheMapOfOneLightAfterTheOther)
{
    TriangleSoup soup;
    Room(soup);
    Scene scene(&soup);
    AddLights(scene, 1500);
    auto dark = std::make_unique<PointLight>(Vector3(0, 2, -5), Vector3(1, 1, 1), Vector3(1, 1, 1), 0.0f, 1);
    // A light without photons sits between the others. It must add nothing, and the light after it
    // must still be traced as index 3.
    dark->m_PhotonCount = 0;
    scene.AddLight(std::move(dark));
    auto last = std::make_unique<PointLight>(Vector3(-4, 3, -4), Vector3(2, 3, 4), Vector3(1, 1, 1), 0.0f, 1);
    last->m_PhotonCount = 300;
    scene.AddLight(std::move(last));
    TempFolder dir("tracer_lights");
    // Balances the map in place before saving, so a map passed here is no longer in the order in
    // which its photons were stored.
    auto save = [&](PhotonMap& map, const std::string& name) {
        map.Balance();
        const std::string path = dir / name.c_str();
        EXPECT_TRUE(map.Save(path, nullptr));
        return ReadFileBytes(path);
    };
    Traced single;
    {
        // The context's generator starts from 7 here but from 42 in Trace, while the tracer's seed
        // is 42 in both. Equal files therefore show that the photons follow the tracer's seed and
        // the light index, not the shared generator.
        MersenneTwister random(7u);
        const BakeRenderContext context{&random, &single.stats};
        GlobalPhotonTracer tracer;
        tracer.m_Options.m_Seed = 42u;
        tracer.m_Options.m_Threads = 1;
        // Each call adds one light to the same map and must scale just the photons it has added,
        // or earlier lights would be dimmed again.
        for (int i = 0; i < scene.GetLightCount(); ++i)
            tracer.EmitPhotons(context, single.map, scene, *scene.GetLight(i), uint32_t(i), nullptr);
    }
    const std::string expected = save(single.map, "single.qpm");
    for (const int threads : {1, 3, 8}) {
        Counter progress;
        Traced t = Trace(scene, threads, 42u, nullptr, &progress);
        EXPECT_EQ(save(t.map, "all" + std::to_string(threads) + ".qpm"), expected) << threads << " threads";
        EXPECT_EQ(t.stats, single.stats) << threads << " threads";
        EXPECT_TRUE(progress.m_Finished);
        EXPECT_EQ(progress.m_Position, 1.0);
    }
}

// The progress moves as a light-by-light loop moves it: each light's share in turn, never back.
TEST(PhotonTracerTest, TheProgressOfOneLoopClosesEachLightsShareInTurn)
{
    struct Positions : photonkit::ProgressMonitor {
        // Keeps the whole sequence of positions, so both the order and the values reached on the
        // way can be checked.
        void Report() override { seen.push_back(m_Position); }
        std::vector<double> seen;
    };
    TriangleSoup soup;
    Room(soup);
    Scene scene(&soup);
    // Three lights get a third of the range each, whatever their counts. The middle one emits
    // nothing but still has to move the progress from 1 / 3 to 2 / 3.
    for (const int photons : {5000, 0, 700}) {
        auto light = std::make_unique<PointLight>(Vector3(2, 3, 1), Vector3(1, 1, 1), Vector3(1, 1, 1), 0.0f, 1);
        light->m_PhotonCount = photons;
        scene.AddLight(std::move(light));
    }
    for (const int threads : {1, 4}) {
        Positions progress;
        // Without a minimum step, small advances are reported too; otherwise the exact end of a
        // share could be skipped.
        progress.m_MinStep = 0.0;
        Trace(scene, threads, 3u, nullptr, &progress);
        ASSERT_FALSE(progress.seen.empty());
        // Equal neighbours count as sorted, so repeating a position is fine but going back is not,
        // even when batches finish out of order.
        EXPECT_TRUE(std::is_sorted(progress.seen.begin(), progress.seen.end())) << threads << " threads";
        for (const double share : {1.0 / 3.0, 2.0 / 3.0})
            EXPECT_NE(std::find_if(progress.seen.begin(), progress.seen.end(),
                                   [&](double p) { return std::abs(p - share) < 1e-9; }),
                      progress.seen.end())
                << "a light's share closed at " << share << ", " << threads << " threads";
        EXPECT_EQ(progress.seen.back(), 1.0);
    }
}

TEST(PhotonTracerTest, FirstHitsAreNotStoredAndBlackSurfacesStoreNothing)
{
    TriangleSoup soup;
    soup.AddQuad({-10, 0, -10}, {-10, 0, 10}, {10, 0, 10}, {10, 0, -10}, Vector3(0, 0, 0), 3);
    Scene scene(&soup);
    auto light = std::make_unique<PointLight>(Vector3(0, 1, 0), Vector3(1, 1, 1), Vector3(1, 1, 1), 0.0f, 0);
    light->m_PhotonCount = 500;
    scene.AddLight(std::move(light));
    Traced t = Trace(scene, 2, 5u);
    EXPECT_EQ(t.map.GetStoredCount(), 0);
    // One ray per photon: a path ends at the black floor or leaves the scene, so there is never a
    // second hit to store.
    EXPECT_EQ(t.stats.m_PhotonRays, 500u);
    t.map.Balance();
    // Balancing a map without photons must work and gives 0 / 2 - 1 = -1.
    EXPECT_EQ(t.map.GetHalfStoredCount(), -1);
}

TEST(PhotonTracerTest, AStopEndsAfterTheBatchesInHandAndStillScalesTheLight)
{
    TriangleSoup soup;
    soup.AddClosedBox({-4, -3, -5}, {4, 3, 5}, Vector3(0.8f, 0.8f, 0.8f));
    Scene scene(&soup);
    auto light = std::make_unique<PointLight>(Vector3(0, 0, 0), Vector3(2, 2, 2), Vector3(1, 1, 1), 0.0f, 0);
    light->m_PhotonCount = 40000;
    scene.AddLight(std::move(light));
    auto second = std::make_unique<PointLight>(Vector3(1, 1, 1), Vector3(1, 1, 1), Vector3(1, 1, 1), 0.0f, 0);
    second->m_PhotonCount = 1000;
    scene.AddLight(std::move(second));
    std::atomic<bool> stop{false};
    Counter progress;
    progress.stop = &stop;
    // With two lights the first one's share ends at 0.5, so the flag goes up after about a tenth
    // of its 40000 photons. Batches already begun on either thread still finish.
    progress.stopAt = 0.05;
    const Traced t = Trace(scene, 2, 9u, &stop, &progress);
    EXPECT_TRUE(progress.m_Finished);
    ASSERT_GT(t.map.GetStoredCount(), 0);
    // Fewer photons than all of the first light were emitted, and none of the second light.
    EXPECT_LT(t.stats.m_PhotonRays, 40000u * 10u);
    // If the stop skipped the scaling, thousands of photons with a power near 2 would remain and
    // the sum would be far above 3.
    double sum = 0.0;
    for (int i = 1; i <= t.map.GetStoredCount(); ++i)
        sum += t.map.GetPhoton(i).power[0];
    // The first light's photons are scaled by their own count: their powers add up to its power
    // times the mean path factor, which stays near it.
    EXPECT_GT(sum, 0.5);
    EXPECT_LT(sum, 3.0);
    // The same seed without the flag gives the complete run, which must hold more photons than the
    // stopped one.
    Traced full = Trace(scene, 2, 9u);
    EXPECT_LT(t.map.GetStoredCount(), full.map.GetStoredCount());
}

} // namespace Zint::Test
