// The lightmap compiler's two costly steps.
// - A 512 x 512 lightmap over the floor of a closed room with boards in it, lit by a point light, baked
//   with final gathering from a traced photon map through RenderLumels at 1 and 8 threads (one pixel
//   sample, 4 x 4 gather rays, 50 photons per estimate, so that one thread ends in seconds); and a
//   64 x 64 lightmap at the renderer's default settings, for the lumels per second a user sees.
// - 50 lightmaps of 256 x 256 compressed through CompressLightmaps against nvcompress started on the
//   same files, one after the other, by a shell loop.
// Prints Google Benchmark's table, whether the 1- and 8-thread bakes gave the same lumels (a hash of
// their bytes), then the ratios of this one run.
// Usage: lightmap_compiler_bench [benchmark flags]
#include <benchmark/benchmark.h>

#include "RatioReporter.h"
#include "ScratchFolder.h"

#include "Lightmaps/LightmapCompress.h"
#include "Lightmaps/LightmapFiles.h"
#include "Lightmaps/LightmapSettings.h"
#include "Lightmaps/LightmapTexture.h"
#include "Lightmaps/LumelPositionMap.h"
#include "Lightmaps/LumelRenderer.h"
#include "Lightmaps/RenderLumels.h"
#include "Lightmaps/tests/LumelMeshes.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Kernel/TaskProgress.h"
#include "Platform/win32/HostFile.h"
#include "PhotonRender/Lights.h"
#include "PhotonRender/PhotonMap.h"
#include "PhotonRender/PhotonTracer.h"
#include "PhotonRender/Scene.h"
#include "PhotonRender/tests/TriangleSoup.h"
#include "RenderSystem/Texture.h"
#include "World/LightmapDesc.h"
#include "World/World.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Zint;
using namespace Zint::Test;
using Zint::Bench::RatioReporter;
using Zint::Bench::ScratchFolder;

namespace {

namespace fs = std::filesystem;

// The room [0, 8] x [-4, 0] x [0, 8] ("up" is -y), two tilted boards and a pillar over its floor, a
// shadowing point light under the ceiling and the photons it traced.
struct Room {
    Room()
    {
        soup.AddClosedBox({0, -4, 0}, {8, 0, 8}, {0.8f, 0.75f, 0.7f});
        soup.AddQuad({1, -0.5f, 1}, {3, -1.5f, 1}, {3, -1.5f, 3}, {1, -0.5f, 3}, {0.9f, 0.4f, 0.3f});
        soup.AddQuad({5, -1.0f, 4}, {7, -1.0f, 4}, {7, -2.0f, 6}, {5, -2.0f, 6}, {0.3f, 0.5f, 0.9f});
        soup.AddClosedBox({3.5f, -4, 5.5f}, {4.5f, 0, 6.5f});
        auto light = std::make_unique<photon::PointLight>(Vector3{4, -3.5f, 4}, Vector3{40, 38, 34}, Vector3{1, 1, 1},
                                                          0.0f, 1u);
        light->m_Range = 100.0f;
        light->m_PhotonCount = 50000;
        scene.AddLight(std::move(light));

        MersenneTwister random(7u);
        BakeStatistics stats;
        const BakeRenderContext context{&random, &stats};
        photon::GlobalPhotonTracer tracer;
        tracer.m_Options.m_Seed = 7u;
        tracer.DistributePhotons(context, photons, scene, nullptr, nullptr);
        photons.Balance();
        photonCount = stats.m_PhotonsStored;

        MeshParts floor = UnitQuad();
        floor.positions = {{0, 0, 0}, {8, 0, 0}, {8, 0, 8}, {0, 0, 8}};
        mesh = MakeMesh(floor);
        lumels.BuildFromMesh(*mesh, nullptr, 1, 3);
        lumels.BuildGrid(64);
    }

    TriangleSoup soup;
    Scene scene{&soup};
    PhotonMap photons;
    uint64_t photonCount = 0;
    std::unique_ptr<Mesh> mesh;
    LumelPositionMap lumels;
};

Room& TheRoom()
{
    static Room room;
    return room;
}

// FNV-1a over the lumels' bytes.
uint64_t HashLumels(const LightmapTexture& texture)
{
    uint64_t hash = 1469598103934665603ull;
    const auto* bytes = reinterpret_cast<const unsigned char*>(texture.GetData());
    for (size_t i = 0, n = size_t(texture.GetPixels()) * sizeof(Vector3); i < n; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

// The lumels' hash of each final-gather bake by its thread count.
std::map<unsigned, uint64_t>& FinalGatherHashes()
{
    static std::map<unsigned, uint64_t> hashes;
    return hashes;
}

// One pass over a size x size lightmap of the room's floor; the statistics of the pass and, when
// asked, the hash of its lumels.
BakeStatistics Bake(const Settings& settings, int size, unsigned threads, uint64_t* hash = nullptr)
{
    Room& room = TheRoom();
    LightmapTexture texture;
    texture.Create(size, size, 0);
    photon::Renderer renderer;
    renderer.SetSettings(&settings);
    renderer.SetScene(&room.scene);
    renderer.SetGlobalPhotonMap(&room.photons);
    renderer.SetRandomStreams(1234u, 0);
    renderer.SetLightmap(&texture, &room.lumels);
    MersenneTwister random(1234u);
    BakeStatistics statistics;
    const BakeRenderContext context{&random, &statistics};
    HeadlessTaskProgress progress;
    if (!renderer.Begin(context) || !RenderLumels(context, statistics, renderer, progress, texture, threads)) {
        std::fprintf(stderr, "the pass did not run\n");
        std::exit(1);
    }
    if (hash)
        *hash = HashLumels(texture);
    return statistics;
}

void FinalGatherBake(benchmark::State& state)
{
    Settings settings;
    settings.m_pixelSampling = {photon::REGULAR_SAMPLING, 0, 1, 1, 0, 0};
    settings.FinalGather = true;
    settings.m_primaryGather = {photon::STRATIFIED_SAMPLING, 0, 0, 0, 4, 4};
    settings.Photons = 50;
    settings.m_estimateRadius = 1.0f;
    TheRoom();
    BakeStatistics last;
    uint64_t hash = 0;
    for (auto _ : state)
        last = Bake(settings, 512, unsigned(state.range(0)), &hash);
    FinalGatherHashes()[unsigned(state.range(0))] = hash;
    state.SetItemsProcessed(int64_t(state.iterations()) * 512 * 512);
    state.counters["gather rays"] = double(last.m_PrimaryGatherRays);
    state.counters["shadow rays"] = double(last.m_ShadowRays);
}

void DefaultSettingsLumels(benchmark::State& state)
{
    Settings settings;   // the defaults: 4 x 4 pixel and light samples, photon-map look-up of 1,000
    TheRoom();
    for (auto _ : state)
        Bake(settings, 64, unsigned(state.range(0)));
    state.SetItemsProcessed(int64_t(state.iterations()) * 64 * 64);
}

// 50 lightmap descriptions whose 256 x 256 TGA files are in the level's lightmap folder.
struct Lightmaps {
    static constexpr int kCount = 50;

    Lightmaps() : folder(nullptr, "lightmap-compress")
    {
        root = folder.Path() / "Editor";
        SetPathID("editor", (root.string() + "/").c_str());
        world = std::make_unique<World>();
        lightmapFolder = GetLightmapFolder(*world);
        fs::create_directories(HostPath(lightmapFolder));
        for (int i = 0; i < kCount; ++i) {
            LightmapTexture texture;
            texture.Create(256, 256, 0);
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x)
                    texture.SetPixel(x, y, float((x * (i + 3)) & 255), float((y * 5 + i) & 255), float((x ^ y) & 255));
            const std::string name = lightmapFolder + "Lm" + std::to_string(i) + ".tga";
            sources.push_back(HostPath(name));
            texture.SaveTga(sources.back().c_str());
        }
    }
    ~Lightmaps()
    {
        Release();
        world.reset();
        SetPathID("editor", nullptr);
    }

    // Every description back on its TGA, with no DDS beside it.
    void Reset()
    {
        Release();
        for (int i = 0; i < kCount; ++i) {
            const std::string name = "Lm" + std::to_string(i);
            LightmapDesc* desc = world->GetOrCreateLightmap(name.c_str());
            desc->m_Type = LIGHTMAP_OCCLUSION_MAP;
            desc->m_Lightmap = Load((lightmapFolder + name + ".tga").c_str());
            fs::remove(HostPath(lightmapFolder + name + ".dds"));
        }
    }
    void Release()
    {
        if (!world)
            return;
        for (int i = 0; i < kCount; ++i) {
            LightmapDesc* desc = world->GetOrCreateLightmap(("Lm" + std::to_string(i)).c_str());
            if (desc->m_Lightmap) {
                desc->m_Lightmap->Release();
                desc->m_Lightmap = nullptr;
            }
        }
    }
    static Texture* Load(const char* path)
    {
        auto* texture = new Texture2D;
        texture->SetName(path);
        return texture;
    }

    ScratchFolder folder;
    fs::path root;
    std::unique_ptr<World> world;
    std::string lightmapFolder;
    std::vector<std::string> sources;
};

Lightmaps& TheLightmaps()
{
    static Lightmaps lightmaps;
    return lightmaps;
}

void CompressLightmapsOurs(benchmark::State& state)
{
    Lightmaps& maps = TheLightmaps();
    l_nvcompress.SetString(std::getenv("BENCH_NVCOMPRESS") ? std::getenv("BENCH_NVCOMPRESS") : "nvcompress");
    if (FindCompressor().empty()) {
        state.SkipWithError("nvcompress is not installed (Debian libnvtt-bin)");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        maps.Reset();
        state.ResumeTiming();
        const int n = CompressLightmaps(*maps.world, true, true, false, true, false, false,
                                        [](const char* path) { return Lightmaps::Load(path); });
        if (n != Lightmaps::kCount) {
            state.SkipWithError("not every lightmap was compressed");
            return;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Lightmaps::kCount);
}

void CompressShellLoop(benchmark::State& state)
{
    Lightmaps& maps = TheLightmaps();
    const std::string loop = "cd '" + HostPath(maps.lightmapFolder) +
                             "' && for f in Lm*.tga; do nvcompress -bc1 -nocuda \"$f\" \"${f%.tga}.dds\" "
                             ">/dev/null 2>&1 || exit 1; done";
    for (auto _ : state) {
        state.PauseTiming();
        maps.Reset();
        state.ResumeTiming();
        if (std::system(loop.c_str()) != 0) {
            state.SkipWithError("the shell loop failed");
            return;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Lightmaps::kCount);
}

BENCHMARK(FinalGatherBake)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(DefaultSettingsLumels)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(CompressLightmapsOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(CompressShellLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nphotons in the room's map: %llu\n", (unsigned long long)TheRoom().photonCount);
    const std::map<unsigned, uint64_t>& hashes = FinalGatherHashes();
    if (hashes.count(1) && hashes.count(8))
        std::printf("final-gather lumels: %016llx (1 thread), %016llx (8 threads): %s\n",
                    (unsigned long long)hashes.at(1), (unsigned long long)hashes.at(8),
                    hashes.at(1) == hashes.at(8) ? "equal" : "DIFFERENT");
    std::printf("lumels per second at the default settings: %.0f (1 thread), %.0f (8 threads)\n",
                reporter.Rate("DefaultSettingsLumels/1/iterations:1/real_time"),
                reporter.Rate("DefaultSettingsLumels/8/iterations:1/real_time"));
    RatioReporter::PrintHeader();
    reporter.PrintRatio("512x512 final-gather bake, 8 threads vs 1", "FinalGatherBake/8/iterations:1/real_time",
                        "FinalGatherBake/1/iterations:1/real_time", 6.0);
    reporter.PrintRatio("compress 50 lightmaps vs nvcompress shell loop", "CompressLightmapsOurs/iterations:2/real_time",
                        "CompressShellLoop/iterations:2/real_time", 0.8);
    benchmark::Shutdown();
    return 0;
}
