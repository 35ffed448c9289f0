// The lumel loop: its progress rows, the same lumels for every thread count and from the same bake
// seed, Stop and Pause through the pump hook, and a stopped bake keeping the files of the last one.
#include "Lightmaps/BakeFiles.h"
#include "Lightmaps/BakeSeed.h"
#include "Lightmaps/LightmapSettings.h"
#include "Lightmaps/LightmapTexture.h"
#include "Lightmaps/LumelPositionMap.h"
#include "Lightmaps/LumelRenderer.h"
#include "Lightmaps/RenderLumels.h"
#include "LumelMeshes.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/TaskProgress.h"
#include "PhotonRender/Lights.h"
#include "PhotonRender/Scene.h"
#include "PhotonRender/tests/TriangleSoup.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace Zint::Test {

namespace {

// Keeps every value row 3 was given, besides what the headless progress keeps.
class RecordingProgress final : public TaskProgress {
public:
    // Pumping here and in SetProgress gives a hook the chance to press Stop or Pause in the middle
    // of a pass; SetValue does not pump.
    void SetStatusText(const char*) override { PumpMessages(); }
    void SetProgress(float percent) override
    {
        // Stored before the pump, so a hook reads the new percentage.
        m_Percent = percent;
        PumpMessages();
    }
    void SetLabel(int, const char*) override {}
    void SetValue(int row, const char* text) override
    {
        // Rows count from 1 and the array from 0, so row 3 is m_Values[2]; a row outside the range
        // is dropped.
        if (row >= 1 && row <= kRows)
            m_Values[row - 1] = text;
        if (row == 3)
            m_Row3.emplace_back(text);
    }
    void PumpMessages() override { RunPumpHook(); }
    void Reset() override { m_Stopped = false; }

    float m_Percent = -1.0f;
    std::string m_Values[kRows];
    std::vector<std::string> m_Row3;
};

// The pump hook for the life of the object.
class ScopedHook {
public:
    // SetPumpHook returns the hook it replaces, and the destructor puts that one back. The hooks
    // below capture locals by reference, so a ScopedHook is declared after them and is destroyed
    // first.
    explicit ScopedHook(TaskProgress::PumpHook hook) : m_Old(TaskProgress::SetPumpHook(std::move(hook))) {}
    ~ScopedHook() { TaskProgress::SetPumpHook(m_Old); }

private:
    TaskProgress::PumpHook m_Old;
};

// A noisy pass: four random pixel samples, a point light with shadows and ambient occlusion under a
// tilted board, over a w x h lightmap.
struct NoisyBake {
    NoisyBake(int w, int h)
    {
        MeshParts parts = UnitQuad();
        parts.positions = {{0, 0, 0}, {4, 0, 0}, {4, 0, 4}, {0, 0, 4}};
        mesh = MakeMesh(parts);
        // EXPECT rather than ASSERT, since gtest's fatal checks need a function that returns void
        // and cannot be used in a constructor.
        EXPECT_TRUE(map.BuildFromMesh(*mesh, nullptr, 1, 3));
        EXPECT_TRUE(map.BuildGrid(64));
        EXPECT_TRUE(texture.Create(w, h, 0));
        // The board lies between the floor at y = 0 and the light at y = -4, over x and z from 1
        // to 3, so it can shade the middle of the floor.
        soup.AddQuad({1, -0.5f, 1}, {3, -1.5f, 1}, {3, -1.5f, 3}, {1, -0.5f, 3});
        auto light = std::make_unique<photon::PointLight>(Vector3{2, -4, 2}, Vector3{1, 1, 1}, Vector3{1, 1, 1}, 0.0f, 1u);
        light->m_Range = 100.0f;
        scene.AddLight(std::move(light));
        settings.IndirectIllum = false;
        settings.m_pixelSampling = {photon::RANDOM_SAMPLING, 4, 0, 0, 0, 0};
        renderer.SetSettings(&settings);
        renderer.SetScene(&scene);
        // The flag is still false here, as members are initialised before this body runs; a test
        // that wants occlusion sets m_OcclusionMode on the renderer afterwards.
        renderer.m_OcclusionMode = occlusion;
        renderer.m_OcclusionSamplesW = renderer.m_OcclusionSamplesH = 4;
        renderer.m_OcclusionDistance = 2.0f;
    }

    // The pass on `threads` threads from the seed; false when it was stopped.
    bool Run(TaskProgress& progress, unsigned threads, uint32_t seed)
    {
        renderer.SetRandomStreams(seed, 5);
        renderer.SetLightmap(&texture, &map);
        MersenneTwister random(seed);
        const BakeRenderContext context{&random, &statistics};
        // Cleared after the context has taken its address, which still refers to the same object,
        // and before Begin, so the counts belong to this pass alone.
        statistics = BakeStatistics{};
        EXPECT_TRUE(renderer.Begin(context));
        return RenderLumels(context, statistics, renderer, progress, texture, threads);
    }

    std::vector<uint8_t> Bytes() const
    {
        // The raw floats are compared bit by bit, so the smallest difference in one lumel shows.
        const auto* data = reinterpret_cast<const uint8_t*>(texture.GetData());
        return {data, data + sizeof(Vector3) * size_t(texture.GetPixels())};
    }

    bool occlusion = false;
    std::unique_ptr<Mesh> mesh;
    LumelPositionMap map;
    // Declared before the scene that takes its address, so it is destroyed after it.
    TriangleSoup soup;
    Scene scene{&soup};
    Settings settings;
    LightmapTexture texture;
    photon::Renderer renderer;
    BakeStatistics statistics;
};

std::string Scratch(const std::string& name)
{
    // The process id keeps test runs at the same time apart. The slash at the end lets callers
    // append a file name directly.
    const std::string dir = ::testing::TempDir() + "render_lumels_" + name + "_" + std::to_string(::getpid()) + "/";
    std::filesystem::create_directories(dir);
    return dir;
}

std::vector<char> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector.
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

TEST(RenderLumels, OneThreadShowsTheWorkingPixelEvery32Lumels)
{
    NoisyBake bake(100, 3);
    RecordingProgress progress;
    ASSERT_TRUE(bake.Run(progress, 1, 11));
    // A line of 100 lumels shows 0, 32, 64 and 96, so three lines make 3 * 4 = 12 values.
    const std::vector<std::string> line = {"0", "32", "64", "96"};
    ASSERT_EQ(progress.m_Row3.size(), 12u);
    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ(progress.m_Row3[i], line[i % 4]) << i;
    EXPECT_EQ(bake.statistics.m_LumelsRendered, 300u);
}

TEST(RenderLumels, EveryThreadCountGivesTheSameLumelsAndEndRows)
{
    std::vector<uint8_t> first;
    std::string firstRows[3];
    for (const unsigned threads : {1u, 2u, 8u}) {
        NoisyBake bake(40, 37);
        bake.occlusion = true;
        bake.renderer.m_OcclusionMode = true;
        HeadlessTaskProgress progress;
        ASSERT_TRUE(bake.Run(progress, threads, 1234));
        // The last line of 37 has index 36, so the progress ends at 36 / 37 = 97.3 percent and not
        // at 100. In a line of 40 the last multiple of 32 is 32 itself, which row 3 keeps.
        EXPECT_FLOAT_EQ(progress.m_Percent, 36.0f / 37.0f * 100.0f) << threads;
        EXPECT_EQ(progress.m_Values[1], "36 of 37") << threads;
        EXPECT_EQ(progress.m_Values[2], "32") << threads;
        EXPECT_EQ(bake.statistics.m_LumelsRendered, 40u * 37u);
        EXPECT_NE(progress.m_Values[6], "0");
        // The one-thread pass comes first and is the reference; its bytes are copied out, as the
        // bake is destroyed at the end of this turn of the loop.
        if (first.empty()) {
            first = bake.Bytes();
            for (int r = 0; r < 3; ++r)
                firstRows[r] = progress.m_Values[6 + r];
            continue;
        }
        EXPECT_TRUE(bake.Bytes() == first) << threads << " threads";
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(progress.m_Values[6 + r], firstRows[r]) << "row " << 7 + r << ", " << threads << " threads";
    }
}

// The last line is rendered with the lines before it, its counters added after the rows a one-thread
// pass shows at its start: maps of one line, one column and narrower than a task alike.
TEST(RenderLumels, TheLastLineGoesWithTheBlockAndItsRowsStayThoseOfOneThread)
{
    // In the 5 x 1 map the last line is also the first; 3 x 2 has fewer lumels than the 8 threads;
    // a width of 33 is one lumel past a step of 32.
    const struct {
        int w, h;
    } sizes[] = {{5, 1}, {1, 7}, {3, 2}, {33, 3}};
    for (const auto& size : sizes) {
        NoisyBake plain(size.w, size.h);
        HeadlessTaskProgress quiet;
        ASSERT_TRUE(plain.Run(quiet, 1, 21));
        for (const unsigned threads : {3u, 8u}) {
            NoisyBake bake(size.w, size.h);
            HeadlessTaskProgress progress;
            ASSERT_TRUE(bake.Run(progress, threads, 21));
            const std::string at = std::to_string(size.w) + "x" + std::to_string(size.h) + ", " +
                                   std::to_string(threads) + " threads";
            EXPECT_TRUE(bake.Bytes() == plain.Bytes()) << at;
            EXPECT_EQ(bake.statistics, plain.statistics) << at;
            EXPECT_EQ(progress.m_Percent, quiet.m_Percent) << at;
            for (int row = 1; row <= TaskProgress::kRows; ++row)
                EXPECT_EQ(progress.m_Values[row - 1], quiet.m_Values[row - 1]) << "row " << row << ", " << at;
        }
    }
}

TEST(RenderLumels, TheBakeSeedDecidesTheNoise)
{
    const std::string dir = Scratch("seed");
    const int old = l_bakeseed.GetInt();
    std::vector<std::vector<char>> files;
    // Files 0 and 1 share seed 77 and must match; 2 and 3 leave the choice to TakeBakeSeed and
    // must differ.
    for (const int seed : {77, 77, 0, 0}) {
        l_bakeseed.SetInt(seed);
        const uint32_t taken = TakeBakeSeed();
        if (seed != 0) {
            EXPECT_EQ(taken, uint32_t(seed));
        }
        NoisyBake bake(16, 16);
        HeadlessTaskProgress progress;
        ASSERT_TRUE(bake.Run(progress, 2, taken));
        const std::string path = dir + "seed" + std::to_string(files.size()) + ".tga";
        bake.texture.ToByteRange();
        ASSERT_TRUE(bake.texture.SaveTga(path.c_str()));
        files.push_back(ReadFile(path));
        // Lets the clock move on, so that the second bake with seed 0 does not start from the same
        // time as the first.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    l_bakeseed.SetInt(old);
    EXPECT_EQ(files[0], files[1]) << "the same l_bakeseed";
    EXPECT_NE(files[2], files[3]) << "seed 0 takes the clock";
    std::filesystem::remove_all(dir);
}

TEST(RenderLumels, StopEndsThePassAndKeepsThePreviousFiles)
{
    const std::string dir = Scratch("stop");
    const std::string path = dir + "brush_0.tga";
    {
        NoisyBake bake(32, 32);
        HeadlessTaskProgress progress;
        ASSERT_TRUE(bake.Run(progress, 2, 5));
        bake.texture.ToByteRange();
        ASSERT_TRUE(bake.texture.SaveTga(path.c_str()));
    }
    const std::vector<char> before = ReadFile(path);
    for (const unsigned threads : {1u, 3u}) {
        NoisyBake bake(32, 32);
        // Two samples instead of the 4 of the first bake, and another seed, make lumels unlike
        // those in the file, so an overwrite would show.
        bake.settings.m_pixelSampling.m_RandomCount = 2;
        HeadlessTaskProgress progress;
        ScopedHook hook([&](TaskProgress&) {
            if (progress.m_Percent >= 50.0f)
                progress.PressStop();
        });
        BakeFiles files;
        EXPECT_FALSE(bake.Run(progress, threads, 6));
        EXPECT_FALSE(bake.renderer.IsActive());
        EXPECT_LT(bake.statistics.m_LumelsRendered, 32u * 32u);
        EXPECT_GE(bake.statistics.m_LumelsRendered, 16u * 32u);
        bake.texture.ToByteRange();
        // The lumels of the stopped pass go to the staged name. Without Commit that file is gone
        // once `files` is destroyed, and the target keeps its old bytes.
        ASSERT_TRUE(bake.texture.SaveTga(files.Stage(path).c_str()));
        if (!progress.IsStopped())
            files.Commit();
    }
    EXPECT_EQ(ReadFile(path), before) << "a stopped bake leaves the previous lightmap";
    EXPECT_FALSE(std::filesystem::exists(BakeFiles::StagedName(path)));

    // A bake that ends replaces it.
    NoisyBake bake(32, 32);
    HeadlessTaskProgress progress;
    BakeFiles files;
    ASSERT_TRUE(bake.Run(progress, 2, 6));
    bake.texture.ToByteRange();
    ASSERT_TRUE(bake.texture.SaveTga(files.Stage(path).c_str()));
    // Staging alone leaves the old file in place; only Commit replaces it.
    EXPECT_EQ(ReadFile(path), before);
    ASSERT_TRUE(files.Commit());
    EXPECT_NE(ReadFile(path), before);
    std::filesystem::remove_all(dir);
}

TEST(RenderLumels, SeveralThreadsReportTheLinesOfABlockAsTheyFinishAndAStopThereEndsThePass)
{
    // 64 lines of 64 lumels on 4 threads: one block.
    NoisyBake plain(64, 64);
    HeadlessTaskProgress quiet;
    ASSERT_TRUE(plain.Run(quiet, 1, 4));
    std::vector<float> shown;
    {
        NoisyBake bake(64, 64);
        HeadlessTaskProgress progress;
        ScopedHook hook([&](TaskProgress&) {
            // The hook may run again at the same percentage, so a repeated value is skipped and
            // `inside` counts separate steps.
            if (shown.empty() || shown.back() != progress.m_Percent)
                shown.push_back(progress.m_Percent);
        });
        ASSERT_TRUE(bake.Run(progress, 4, 4));
        EXPECT_TRUE(bake.Bytes() == plain.Bytes()) << "the same lumels as one thread";
        EXPECT_EQ(bake.statistics, plain.statistics);
    }
    // The last line starts at 63 / 64 = 98.4 percent, so the limit of 98 leaves it out and counts
    // only lines before it.
    const auto inside = std::count_if(shown.begin(), shown.end(), [](float p) { return p > 0.0f && p < 98.0f; });
    // How many the calling thread shows depends on how the threads share the pieces; one block once
    // showed nothing between 0 and its end.
    EXPECT_GE(inside, 1) << "lines shown inside the block";
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));

    NoisyBake stopped(64, 64);
    HeadlessTaskProgress progress;
    ScopedHook hook([&](TaskProgress&) {
        if (progress.m_Percent > 0.0f && progress.m_Percent < 50.0f)
            progress.PressStop();
    });
    EXPECT_FALSE(stopped.Run(progress, 4, 4));
    EXPECT_FALSE(stopped.renderer.IsActive());
    // 63 * 64 = 4032 is all but the last line, so a smaller count means that lines inside the
    // block were skipped, not just the last one.
    EXPECT_LT(stopped.statistics.m_LumelsRendered, 63u * 64u) << "the rest of the block was left";
}

TEST(RenderLumels, PauseHoldsThePassAndResumeFinishesTheSameLumels)
{
    NoisyBake plain(24, 24);
    HeadlessTaskProgress quiet;
    ASSERT_TRUE(plain.Run(quiet, 3, 9));

    NoisyBake paused(24, 24);
    HeadlessTaskProgress progress;
    // Paused where the last line's rows are shown, after the lumels of the one block: nothing is added
    // while paused.
    int pumps = 0, pausedAt = 0;
    uint64_t heldAt = 0;
    ScopedHook hook([&](TaskProgress&) {
        ++pumps;
        // pausedAt stays 0 until row 2 shows the last line, index 23, and then holds the pump
        // number, which is at least 1. A pause at pump 10 checks pumps 11 to 15 and resumes at 16.
        // The hook must go on being called during the pause, or nothing would lift it.
        if (!pausedAt && progress.m_Values[1] == "23 of 24") {
            pausedAt = pumps;
            progress.PressPause(true);
            heldAt = paused.statistics.m_LumelsRendered;
        } else if (pausedAt && pumps < pausedAt + 6) {
            EXPECT_EQ(paused.statistics.m_LumelsRendered, heldAt) << "no lumel while paused";
        } else if (pausedAt && pumps == pausedAt + 6) {
            progress.PressPause(false);
        }
    });
    ASSERT_TRUE(paused.Run(progress, 3, 9));
    ASSERT_GT(pausedAt, 0);
    // Reaching the sixth pump after the pause proves that the resume branch ran.
    EXPECT_GE(pumps, pausedAt + 6);
    EXPECT_GT(heldAt, 0u);
    EXPECT_TRUE(paused.Bytes() == plain.Bytes());
}

} // namespace Zint::Test
