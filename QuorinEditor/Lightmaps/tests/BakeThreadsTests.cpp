// A bake's parallel work on the task's own threads: the photon renderer's loops, run inside the task's
// arena, take the threads the progress window's Low Priority lowers, and nothing else.
#include "Kernel/TaskArena.h"
#include "PhotonRender/Workers.h"
#include "Platform/win32/ThreadPriority.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace Zint {
namespace {

TEST(BakeThreads, PhotonLoopsRunOnTheTasksThreadsAtItsPriority)
{
    HeadlessTaskProgress progress;
    TaskArena arena(&progress, 3);
    progress.PressLowPriority(true);
    std::mutex mutex;
    std::map<std::thread::id, int> seen;
    std::atomic<bool> twoThreads{false};
    // Each item waits for a second thread to take one, so that on a loaded machine one thread cannot run
    // them all before the others wake; the wait is bounded for the whole loop.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    arena.Execute([&] {
        photonkit::Workers workers;   // one per core of the arena it runs in
        EXPECT_EQ(workers.GetConcurrency(), 3);
        workers.For(3000, [&](size_t) {
            volatile double x = 0;
            for (int k = 0; k < 3000; ++k)
                x = x + k;
            {
                std::lock_guard lock(mutex);
                seen[std::this_thread::get_id()] = Win32::GetCurrentThreadNice();
                if (seen.size() >= 2)
                    twoThreads = true;
            }
            while (!twoThreads && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
        });
    });
    EXPECT_LE(seen.size(), 3u);
    EXPECT_GE(seen.size(), 2u);
    for (const auto& [id, nice] : seen)
        if (id != std::this_thread::get_id())
            EXPECT_EQ(nice, Win32::kIdleThreadNice) << "a thread that is not the task's ran its photons";
}

} // namespace
} // namespace Zint
