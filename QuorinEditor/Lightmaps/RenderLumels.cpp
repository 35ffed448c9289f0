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

// Lumels one task of the parallel loop takes (at most kLumelGrain, at least kLumelGrainFloor), and
// lumels a block of lines holds at least for each thread: every block ends with its threads waiting for
// the slowest task, so blocks are long and their tasks short enough that the wait at the end is a small
// part (about kLumelTasksPerThread tasks a thread in a block), but long beside a task's own cost.
constexpr size_t kLumelGrain = 16;
constexpr size_t kLumelGrainFloor = 4;
constexpr size_t kLumelTasksPerThread = 32;
constexpr int kBlockLumelsPerThread = 4096;

// One thread's lumel worker and the counters of the lumels it renders on the last line, which are
// added after the pass has shown the rows a one-thread pass shows at that line's start.
struct LumelThreadSlot {
    photon::LumelWorker worker;
    BakeStatistics lastLine;
    bool made = false;
};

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
    return RenderLumels(context, statistics, renderer, progress, target, arena);
}

bool RenderLumels(const BakeRenderContext& context, BakeStatistics& statistics, photon::Renderer& renderer,
                  TaskProgress& progress, LightmapTexture& target, TaskArena& arena)
{
    if (!renderer.IsActive())
        return true;
    if (arena.Concurrency() <= 1)
        return RenderSerially(context, statistics, renderer, progress, target);

    const int width = target.GetWidth(), height = target.GetHeight();
    const size_t threadCount = size_t(arena.Concurrency());
    const int blockLumels = kBlockLumelsPerThread * int(threadCount);
    const int block = std::max(int(threadCount), (blockLumels + width - 1) / width);
    const size_t lastLine = size_t(height - 1) * size_t(width);
    tbb::enumerable_thread_specific<LumelThreadSlot> slots;
    // The calling thread works on the lumels too; between its pieces it shows each line the block has
    // finished (in lumels), and a stop seen there or on a worker leaves the rest of the block.
    const std::thread::id caller = std::this_thread::get_id();
    int line = 0;
    while (line < height) {
        const int end = std::min(line + block, height);
        ShowLines(progress, statistics, line, height);
        SetNumber(progress, 3, uint64_t((width - 1) / 32 * 32));
        if (progress.IsStopped())
            break;
        const size_t first = size_t(line) * size_t(width), last = size_t(end) * size_t(width);
        const size_t grain =
            std::clamp((last - first) / (threadCount * kLumelTasksPerThread), kLumelGrainFloor, kLumelGrain);
        std::atomic<size_t> finished{0};
        int shown = line;
        arena.Execute([&] {
            tbb::parallel_for(
                tbb::blocked_range<size_t>(first, last, grain),
                [&](const tbb::blocked_range<size_t>& range) {
                    if (!progress.WorkerCheckpoint())
                        return;
                    LumelThreadSlot& slot = slots.local();
                    if (!slot.made) {
                        renderer.MakeWorker(slot.worker);
                        slot.made = true;
                    }
                    photon::LumelWorker& worker = slot.worker;
                    const size_t split = std::clamp(lastLine, range.begin(), range.end());
                    for (size_t i = range.begin(); i != split; ++i)
                        renderer.RenderLumel(worker, int(i % size_t(width)), int(i / size_t(width)));
                    if (split != range.end()) {
                        std::swap(worker.m_Statistics, slot.lastLine);
                        for (size_t i = split; i != range.end(); ++i)
                            renderer.RenderLumel(worker, int(i - lastLine), height - 1);
                        std::swap(worker.m_Statistics, slot.lastLine);
                    }
                    const size_t done = finished.fetch_add(range.size(), std::memory_order_relaxed) + range.size();
                    if (std::this_thread::get_id() != caller)
                        return;
                    const int lines = line + int(done / size_t(width));
                    if (lines > shown && lines < std::min(end, height - 1)) {
                        shown = lines;
                        ShowLines(progress, statistics, lines, height);
                    }
                },
                tbb::simple_partitioner());
        });
        for (LumelThreadSlot& slot : slots) {
            statistics += slot.worker.m_Statistics;
            slot.worker.m_Statistics = BakeStatistics{};
        }
        line = end;
    }
    // The last line rendered with the block before it: the rows as a one-thread pass shows them at that
    // line's start, and a stop seen there ends the pass as it would have before that line.
    bool complete = line == height;
    if (complete) {
        ShowLines(progress, statistics, height - 1, height);
        SetNumber(progress, 3, uint64_t((width - 1) / 32 * 32));
        complete = !progress.IsStopped();
    }
    for (LumelThreadSlot& slot : slots)
        statistics += slot.lastLine;
    renderer.EndPass();
    return complete;
}

} // namespace Zint
