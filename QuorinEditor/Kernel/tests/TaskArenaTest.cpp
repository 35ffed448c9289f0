// oneTBB loops on a long task's own threads: which threads run them, at what priority, and how Stop
// and Pause reach them.
#include "Kernel/TaskArena.h"
#include "Kernel/tests/Unprivileged.h"
#include "Platform/win32/ThreadPriority.h"

#include <oneapi/tbb/parallel_for.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

namespace Zint {
namespace {

// Thread and niceness of every thread that ran a part of the loop.
struct Seen {
    // Guards the map, since loop bodies on several threads call Note at once.
    std::mutex mutex;
    std::map<std::thread::id, int> threads;
    void Note()
    {
        const int nice = Win32::GetCurrentThreadNice();
        std::lock_guard lock(mutex);
        // One entry for each thread, overwritten by its later parts, so the map's size is the
        // number of threads that took part.
        threads[std::this_thread::get_id()] = nice;
    }
};

void Loop(Seen& seen, int n = 2000)
{
    tbb::parallel_for(0, n, [&](int) {
        // Volatile keeps the sum from being optimised away, so the loop lasts long enough for
        // workers to join the caller.
        volatile double x = 0;
        for (int k = 0; k < 2000; ++k)
            x = x + k;
        seen.Note();
    });
}

TEST(TaskArena, LoopsRunOnTheTasksThreadsAndTheCallerOnly)
{
    TaskArena arena(nullptr, 3);
    EXPECT_EQ(arena.Concurrency(), 3u);
    Seen seen;
    for (int round = 0; round < 3; ++round)
        arena.Execute([&] { Loop(seen); });
    // At most three, not exactly three, because TBB does not promise that a free worker joins a
    // loop. The map spans all three rounds, so extra threads started for a later round would show
    // up here.
    EXPECT_LE(seen.threads.size(), 3u);
    EXPECT_TRUE(seen.threads.count(std::this_thread::get_id()));
    EXPECT_THROW(arena.Execute([] { throw std::runtime_error("bake failed"); }), std::runtime_error);
    // The arena still works after a failure.
    Seen again;
    arena.Execute([&] { Loop(again, 100); });
    EXPECT_FALSE(again.threads.empty());
}

// Reports by text instead of EXPECT because it runs in a death-test child, where the parent sees
// just the exit code and stderr.
std::string ArenaPriorityScenario()
{
    const int normal = Win32::GetCurrentThreadNice();
    HeadlessTaskProgress progress;
    TaskArena arena(&progress, 3);
    progress.PressLowPriority(true);
    Seen low;
    arena.Execute([&] { Loop(low, 20000); });
    for (const auto& [id, nice] : low.threads)
        if (nice != (id == std::this_thread::get_id() ? normal : Win32::kIdleThreadNice))
            return "a thread of the loop ran at the wrong priority";
    // With the caller alone in the map the check above would pass without having tested a worker.
    if (low.threads.size() < 2)
        return "no worker took part";
    progress.PressLowPriority(false);
    Seen back;
    arena.Execute([&] { Loop(back, 20000); });
    // An unprivileged thread cannot raise its priority again, so normal niceness everywhere means
    // that the lowered workers were replaced.
    for (const auto& [id, nice] : back.threads)
        if (nice != normal)
            return "after Low Priority was cleared a lowered thread ran the loop";
    return "";
}

TEST(TaskArena, LowPriorityLowersTheArenasWorkersAndClearingItGivesFreshOnes)
{
    Zint::Test::ExpectWithoutPrivilege(ArenaPriorityScenario);
}

TEST(TaskArena, WorkWhilePumpingSeesPauseAndStop)
{
    HeadlessTaskProgress progress;
    TaskArena arena(&progress, 3);
    std::atomic<int> steps{0};
    int pumps = 0, heldAt = -1;
    bool heldStill = false;
    TaskProgress::SetPumpHook([&](TaskProgress& p) {
        auto& h = static_cast<HeadlessTaskProgress&>(p);
        ++pumps;
        if (pumps == 2) {
            h.PressPause(true);
            // A step lasts about 200 microseconds, so 30 ms lets both loop bodies reach their
            // checkpoint before the count is taken.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            heldAt = steps.load();
        } else if (pumps == 3) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            // Allows one late step for each of the two loop bodies.
            heldStill = steps.load() <= heldAt + 2;
            h.PressPause(false);
        } else if (pumps == 6) {
            // Makes WorkerCheckpoint return false; without it the two while loops would never end.
            h.PressStop();
        }
    });
    arena.ExecuteWhilePumping(
        [&] {
            tbb::parallel_for(0, 2, [&](int) {
                while (progress.WorkerCheckpoint()) {
                    ++steps;
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            });
        },
        5);
    // The hook refers to this test's locals, so it must be gone before they are.
    TaskProgress::SetPumpHook(nullptr);
    EXPECT_TRUE(progress.IsStopped());
    EXPECT_GE(pumps, 6);
    EXPECT_TRUE(heldStill);
    EXPECT_GT(steps.load(), heldAt);
}

} // namespace
} // namespace Zint
