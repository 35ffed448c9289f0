// The progress of long tasks without a window: texts, the pump hook, the pause that holds workers,
// and the task's own worker threads with their priority.
#include "Kernel/TaskProgress.h"
#include "Kernel/TaskWorkers.h"
#include "Kernel/tests/Unprivileged.h"
#include "Platform/win32/ThreadPriority.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace Zint {
namespace {

// Removes the hook on each way out of a test, because the hook's lambda refers to locals of that
// test.
struct HookScope {
    explicit HookScope(TaskProgress::PumpHook hook) { TaskProgress::SetPumpHook(std::move(hook)); }
    ~HookScope() { TaskProgress::SetPumpHook(nullptr); }
};

TEST(TaskProgress, HeadlessKeepsTextsUntilStoppedAndResetGoesOn)
{
    HeadlessTaskProgress p;
    p.SetStatusText("Tracing");
    p.SetProgress(12.5f);
    p.SetLabel(1, "Photons:");
    p.SetValue(10, "42");
    // Rows count from 1 to 10: label 1 lands in m_Labels[0] and value 10 in m_Values[9], while 0
    // and 11 are dropped without touching memory outside the arrays.
    p.SetLabel(0, "none");
    p.SetValue(11, "none");
    EXPECT_EQ(p.m_Status, "Tracing");
    EXPECT_EQ(p.m_Percent, 12.5f);
    EXPECT_EQ(p.m_Labels[0], "Photons:");
    EXPECT_EQ(p.m_Values[9], "42");
    // The six setter calls above make just two pumps.
    EXPECT_EQ(p.m_Pumps, 2);
    p.PressStop();
    EXPECT_TRUE(p.m_Stopped);
    p.SetStatusText("Later");
    p.SetValue(1, "x");
    // After Stop the setters change nothing: the status keeps its earlier text and row 1 stays
    // empty, until Reset clears the stop.
    EXPECT_EQ(p.m_Status, "Tracing");
    EXPECT_EQ(p.m_Values[0], "");
    p.Reset();
    EXPECT_FALSE(p.IsStopped());
    p.SetStatusText("Saving");
    EXPECT_EQ(p.m_Status, "Saving");
}

TEST(TaskProgress, FactoryMakesTheInstalledProgressAndHeadlessWithout)
{
    // Static, so that the lambda can count without a capture.
    static int made = 0;
    SetTaskProgressFactory([]() -> std::unique_ptr<TaskProgress> {
        ++made;
        return std::make_unique<HeadlessTaskProgress>();
    });
    EXPECT_NE(OpenTaskProgress(), nullptr);
    EXPECT_EQ(made, 1);
    SetTaskProgressFactory(nullptr);
    EXPECT_NE(dynamic_cast<HeadlessTaskProgress*>(OpenTaskProgress().get()), nullptr);
    // Still 1: with no factory installed the fallback was built without calling the old one.
    EXPECT_EQ(made, 1);
}

TEST(TaskProgress, PumpHookActsAtEachPumpAndAPauseHoldsUntilItResumes)
{
    int passes = 0;
    HookScope hook([&](TaskProgress& p) {
        auto& h = static_cast<HeadlessTaskProgress&>(p);
        ++passes;
        if (passes == 1)
            h.PressPause(true);
        else if (passes == 5)
            h.PressPause(false);
    });
    HeadlessTaskProgress p;
    p.SetProgress(1.0f);
    // One SetProgress causes all five passes. The first presses Pause, the call then keeps pumping
    // instead of returning, and the fifth releases it. Without pumping during the hold, nothing
    // could ever resume the task.
    EXPECT_EQ(passes, 5);
    EXPECT_FALSE(p.IsPaused());
    p.SetProgress(2.0f);
    EXPECT_EQ(passes, 6);
}

TEST(TaskProgress, WorkersHoldWhilePausedAndStopWhenStopped)
{
    HeadlessTaskProgress p;
    // Declared after the progress it points to, so the pool is destroyed first.
    TaskWorkers pool(&p, 2);
    std::atomic<int> steps{0};
    // Paused before Start, so the workers are held at their very first checkpoint and the count
    // must stay 0.
    p.PressPause(true);
    pool.Start([&](unsigned) {
        while (p.WorkerCheckpoint())
            ++steps;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(steps.load(), 0);
    // The UI thread is never held.
    EXPECT_TRUE(p.WorkerCheckpoint());
    p.PressPause(false);
    // Waits for real progress instead of a fixed time, which proves that the held workers went on.
    while (steps.load() < 1000)
        std::this_thread::yield();
    p.PressPause(true);
    // Lets steps already under way finish before the count is taken. The bound below still allows
    // one late step for each of the two workers.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int held = steps.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_LE(steps.load(), held + 2);
    // Stop arrives while the pause is still on, so it must also release held workers, or Wait
    // would never return.
    p.PressStop();
    pool.Wait();
    EXPECT_FALSE(pool.IsBusy());
}

TEST(TaskWorkers, EveryWorkerTakesEachJob)
{
    TaskWorkers pool(nullptr, 3);
    EXPECT_EQ(pool.Count(), 3u);
    std::atomic<int> mask{0};
    for (int round = 0; round < 20; ++round) {
        mask = 0;
        // Each worker sets the bit of its own index: 1 | 2 | 4 = 7. A worker that missed the round
        // would leave its bit clear, since the mask restarts at 0.
        pool.Run([&](unsigned i) { mask |= 1 << i; });
        EXPECT_EQ(mask.load(), 7);
    }
    TaskWorkers none(nullptr, 0);
    // With no workers Run returns without calling the job.
    none.Run([](unsigned) { FAIL(); });
    EXPECT_GE(TaskWorkers::DefaultCount(), 1u);
}

// Low Priority as an unprivileged user sees it. Returns what went wrong, or nothing.
std::string LowPriorityScenario()
{
    const int normal = Win32::GetCurrentThreadNice();
    // At that niceness a lowered thread could not be told from a normal one, so the checks below
    // would prove nothing.
    if (normal >= Win32::kIdleThreadNice)
        return "the test already runs at the lowest priority";
    std::vector<int> nice(2, -1);
    // Each worker writes just its own element, so no lock is needed; the values are read after Run
    // or Wait has returned.
    auto record = [&](unsigned i) { nice[i] = Win32::GetCurrentThreadNice(); };
    auto all = [&](int want) { return nice[0] == want && nice[1] == want; };

    HeadlessTaskProgress progress;
    TaskWorkers pool(&progress, 2);
    pool.Run(record);
    if (!all(normal))
        return "workers do not start at the normal priority";
    progress.PressLowPriority(true);
    pool.Run(record);
    if (!all(Win32::kIdleThreadNice) || pool.LoweredCount() != 2)
        return "Low Priority did not lower the workers";
    if (Win32::GetCurrentThreadNice() != normal)
        return "the UI thread was lowered";
    // A lowered thread cannot come back by itself: that is why they retire.
    bool cameBack = true;
    // Only worker 0 tries. The flag starts as true, so a job that never reached that worker would
    // count as a failure too.
    pool.Run([&](unsigned i) {
        if (i == 0)
            cameBack = Win32::SetCurrentThreadNice(normal);
    });
    if (cameBack && normal < Win32::kIdleThreadNice)
        return "a lowered thread got its priority back: the run is privileged";
    progress.PressLowPriority(false);
    // The count must be 0 already here, before another job is started.
    if (pool.LoweredCount() != 0)
        return "clearing Low Priority left lowered workers";
    pool.Run(record);
    if (!all(normal))
        return "after clearing Low Priority the work ran on lowered threads";

    // Checked while a job runs: the workers lower themselves at their next checkpoint.
    std::atomic<bool> checked{false};
    // The workers spin until the flag is set, and it is set after Low Priority is pressed. The
    // change therefore arrives in the middle of the job, and the checkpoint is what has to apply
    // it.
    pool.Start([&](unsigned i) {
        while (!checked)
            std::this_thread::yield();
        progress.WorkerCheckpoint();
        nice[i] = Win32::GetCurrentThreadNice();
    });
    progress.PressLowPriority(true);
    checked = true;
    pool.Wait();
    if (!all(Win32::kIdleThreadNice))
        return "workers did not lower at their checkpoint";

    // The next task's workers, after this progress has gone.
    {
        // The first progress still has Low Priority pressed and its workers are still lowered
        // here, so this shows that the setting does not leak into another progress or its pool.
        HeadlessTaskProgress next;
        TaskWorkers nextPool(&next, 2);
        nextPool.Run(record);
        if (!all(normal))
            return "the next task's workers do not run at the normal priority";
    }
    return Win32::GetCurrentThreadNice() == normal ? "" : "the UI thread's priority changed";
}

TEST(TaskWorkers, LowPriorityLowersOnlyTheWorkersAndFreshThreadsGiveItBackWithoutPrivileges)
{
    Zint::Test::ExpectWithoutPrivilege(LowPriorityScenario);
}

TEST(TaskWorkers, APoolOutlivingItsProgressRetiresItsLoweredWorkers)
{
    // Held by pointer so that the test can destroy the progress while the pool lives on.
    auto progress = std::make_unique<HeadlessTaskProgress>();
    TaskWorkers pool(progress.get(), 2);
    progress->PressLowPriority(true);
    pool.Run([](unsigned) {});
    // Taken before the progress goes, because its destruction brings the count to 0.
    const unsigned lowered = pool.LoweredCount();
    progress.reset();
    EXPECT_EQ(pool.LoweredCount(), 0u);
    std::atomic<int> ran{0};
    // The pool must still serve both worker indices after the lowered threads have retired.
    pool.Run([&](unsigned) { ++ran; });
    EXPECT_EQ(ran.load(), 2);
    // Root may lower and raise at will; the count only shows the workers did lower.
    EXPECT_EQ(lowered, 2u);
}

} // namespace
} // namespace Zint
