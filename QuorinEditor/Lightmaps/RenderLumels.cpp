#include "Lightmaps/RenderLumels.h"

#include "Kernel/TaskArena.h"
#include "Lightmaps/LightmapTexture.h"
#include "Lightmaps/LumelRenderer.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace Zint {

namespace {

// Lumels one task of the parallel loop takes, and lumels a block of lines holds at least for each
// thread: every block ends with its threads waiting for the slowest task, so blocks are long.
constexpr size_t kLumelGrain = 16;
constexpr int kBlockLumelsPerThread = 4096;

void SetNumber(TaskProgress& progress, int row, uint64_t value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%d", int(uint32_t(value)));
    progress.SetValue(row, text);
}

void ShowLines(TaskProgress& progress, const BakeStatistics& statistics, int lines, int height)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%d of %d", lines, height);
    progress.SetValue(2, text);
    SetNumber(progress, 7, statistics.m_PrimaryRays);
    SetNumber(progress, 8, statistics.m_PhotonRays);
    SetNumber(progress, 9, statistics.m_ShadowRays);
    progress.SetProgress(float(lines) / float(height) * 100.0f);
}

bool RenderSerially(const BakeRenderContext& context, BakeStatistics& statistics, photon::Renderer& renderer,
                    TaskProgress& progress, const LightmapTexture& target)
{
    const BakeRenderContext counted{context.m_Random, &statistics};
    const int width = target.GetWidth(), height = target.GetHeight();
    int index = 0, lines = 0;
    while (renderer.IsActive()) {
        if (index == 0)
            ShowLines(progress, statistics, lines, height);
        if (index % 32 == 0)
            SetNumber(progress, 3, uint64_t(index));
        if (progress.IsStopped()) {
            renderer.EndPass();
            return false;
        }
        renderer.Step(counted);
        if (++index == width) {
            index = 0;
            ++lines;
        }
    }
    return true;
}

} // namespace

bool RenderLumels(const BakeRenderContext& context, BakeStatistics& statistics, photon::Renderer& renderer,
                  TaskProgress& progress, LightmapTexture& target, unsigned threads)
{
    if (!renderer.IsActive())
        return true;
    TaskArena arena(&progress, threads);
    if (arena.Concurrency() <= 1)
        return RenderSerially(context, statistics, renderer, progress, target);

    const int width = target.GetWidth(), height = target.GetHeight();
    const int blockLumels = kBlockLumelsPerThread * int(arena.Concurrency());
    const int block = std::max(int(arena.Concurrency()), (blockLumels + width - 1) / width);
    tbb::enumerable_thread_specific<photon::LumelWorker> workers;
    // The calling thread works on the lumels too; between its pieces it shows each line the block has
    // finished (in lumels), and a stop seen there or on a worker leaves the rest of the block.
    const std::thread::id caller = std::this_thread::get_id();
    int line = 0;
    while (line < height) {
        // The last line is a block of its own, so the counters end where a one-thread pass ends them.
        const int end = line == height - 1 ? height : std::min(line + block, height - 1);
        ShowLines(progress, statistics, line, height);
        SetNumber(progress, 3, uint64_t((width - 1) / 32 * 32));
        if (progress.IsStopped()) {
            renderer.EndPass();
            return false;
        }
        const size_t first = size_t(line) * size_t(width), last = size_t(end) * size_t(width);
        std::atomic<size_t> finished{0};
        int shown = line;
        arena.Execute([&] {
            tbb::parallel_for(
                tbb::blocked_range<size_t>(first, last, kLumelGrain),
                [&](const tbb::blocked_range<size_t>& range) {
                    if (!progress.WorkerCheckpoint())
                        return;
                    bool exists = false;
                    photon::LumelWorker& worker = workers.local(exists);
                    if (!exists)
                        renderer.MakeWorker(worker);
                    for (size_t i = range.begin(); i != range.end(); ++i)
                        renderer.RenderLumel(worker, int(i % size_t(width)), int(i / size_t(width)));
                    const size_t done = finished.fetch_add(range.size(), std::memory_order_relaxed) + range.size();
                    if (std::this_thread::get_id() != caller)
                        return;
                    const int lines = line + int(done / size_t(width));
                    if (lines > shown && lines < end) {
                        shown = lines;
                        ShowLines(progress, statistics, lines, height);
                    }
                },
                tbb::simple_partitioner());
        });
        for (photon::LumelWorker& worker : workers) {
            statistics += worker.m_Statistics;
            worker.m_Statistics = BakeStatistics{};
        }
        line = end;
    }
    renderer.EndPass();
    return true;
}

} // namespace Zint
