/*
 * Carries a long task's stop, pause and priority requests from the UI thread to its worker
 * threads, and gives a headless progress when no factory supplies another. Requests are flags set
 * under m_Mutex; workers pick them up in WorkerCheckpoint, while the task's own thread meets them
 * inside PumpMessages, where the hook runs. Pools register themselves and are told when low
 * priority ends or the progress dies.
 */
#include "Kernel/TaskProgress.h"

#include "Kernel/TaskWorkers.h"

#include <algorithm>
#include <chrono>

namespace Zint {

namespace {

// A function-local static is built on first use, so a hook can be installed even during static
// initialisation.
TaskProgress::PumpHook& Hook()
{
    static TaskProgress::PumpHook s_Hook;
    return s_Hook;
}

bool g_InHook = false;
TaskProgressFactory g_Factory = nullptr;

// Longest wait of a paused worker before it looks again.
constexpr auto kPausedWorkerWait = std::chrono::milliseconds(50);

} // namespace

TaskProgress::PumpHook TaskProgress::SetPumpHook(PumpHook hook)
{
    PumpHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}

bool TaskProgress::HasPumpHook() { return static_cast<bool>(Hook()); }

void TaskProgress::RunPumpHook()
{
    // A hook that makes progress calls itself does not run again inside them.
    if (!Hook() || g_InHook)
        return;
    g_InHook = true;
    // Runs a copy, so the hook may replace or remove itself through SetPumpHook without destroying
    // the function being executed.
    PumpHook hook = Hook();
    hook(*this);
    g_InHook = false;
}

TaskProgress::TaskProgress() = default;

TaskProgress::~TaskProgress()
{
    // The pools outlive their progress only as plain threads: their lowered workers retire.
    std::vector<TaskWorkers*> pools;
    {
        std::lock_guard lock(m_Mutex);
        // The list is emptied under the lock but the pools are called after it: DetachProgress
        // takes the pool's own mutex and may join threads.
        pools.swap(m_Workers);
    }
    for (TaskWorkers* pool : pools)
        pool->DetachProgress();
}

void TaskProgress::AttachWorkers(TaskWorkers* workers)
{
    std::lock_guard lock(m_Mutex);
    m_Workers.push_back(workers);
}

void TaskProgress::DetachWorkers(TaskWorkers* workers)
{
    std::lock_guard lock(m_Mutex);
    m_Workers.erase(std::remove(m_Workers.begin(), m_Workers.end(), workers), m_Workers.end());
}

void TaskProgress::Stop()
{
    {
        std::lock_guard lock(m_Mutex);
        // Written under the mutex so that a worker between testing the flags and falling asleep
        // cannot miss the notify.
        m_Stopped = true;
    }
    m_Resumed.notify_all();
}

void TaskProgress::SetPaused(bool paused)
{
    {
        std::lock_guard lock(m_Mutex);
        m_Paused = paused;
    }
    if (!paused)
        m_Resumed.notify_all();
}

void TaskProgress::SetLowPriority(bool low)
{
    std::vector<TaskWorkers*> pools;
    {
        std::lock_guard lock(m_Mutex);
        m_LowPriority = low;
        pools = m_Workers;
    }
    if (!low)
        for (TaskWorkers* pool : pools)
            pool->RetireLowered();
}

bool TaskProgress::WorkerCheckpoint()
{
    if (!TaskWorkers::IsWorkerThreadOf(this))
        return !IsStopped();
    if (IsLowPriority())
        TaskWorkers::LowerCurrentWorker(this);
    // The lock only for a pause: the workers of a pass meet here every few lumels.
    if (!IsPaused())
        return !IsStopped();
    std::unique_lock lock(m_Mutex);
    // The time limit also covers an m_Stopped written directly, which notifies nobody.
    while (m_Paused && !m_Stopped)
        m_Resumed.wait_for(lock, kPausedWorkerWait);
    return !m_Stopped;
}

// ---- headless ----

void HeadlessTaskProgress::SetStatusText(const char* text)
{
    // After a stop the last status stays as it was, but messages are still pumped.
    if (!IsStopped())
        m_Status = text ? text : "";
    PumpMessages();
}

void HeadlessTaskProgress::SetProgress(float percent)
{
    if (!IsStopped())
        m_Percent = percent;
    PumpMessages();
}

void HeadlessTaskProgress::SetLabel(int row, const char* text)
{
    if (row >= 1 && row <= kRows && !IsStopped())
        m_Labels[row - 1] = text ? text : "";
}

void HeadlessTaskProgress::SetValue(int row, const char* text)
{
    if (row >= 1 && row <= kRows && !IsStopped())
        m_Values[row - 1] = text ? text : "";
}

void HeadlessTaskProgress::PumpMessages()
{
    for (;;) {
        ++m_Pumps;
        RunPumpHook();
        if (!IsPaused() || IsStopped())
            return;
        // Nobody can resume it.
        if (!HasPumpHook()) {
            // Without a hook nothing inside this loop could end the pause, so it would spin
            // forever.
            SetPaused(false);
            return;
        }
    }
}

void HeadlessTaskProgress::Reset()
{
    m_Stopped = false;
    // Also wakes workers held by the pause; low priority is left as it was.
    SetPaused(false);
}

// ---- factory ----

void SetTaskProgressFactory(TaskProgressFactory factory) { g_Factory = factory; }

std::unique_ptr<TaskProgress> OpenTaskProgress()
{
    // A factory that returns null falls through to the headless progress, so callers get an object
    // either way.
    if (g_Factory)
        if (std::unique_ptr<TaskProgress> made = g_Factory())
            return made;
    return std::make_unique<HeadlessTaskProgress>();
}

} // namespace Zint
