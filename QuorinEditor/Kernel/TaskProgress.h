// The progress of a long task, and what its user asks of it.
//
// Every long task of the editor (the bakes, the AI generators, environment samples, the ocean height
// field, the outdoor vision map, the scripts' progress dialog) runs on the UI thread under one
// TaskProgress, opened with OpenTaskProgress: the editor's progress window, or a headless record where
// no window is installed. The task shows its status, its percent and ten rows of caption and value;
// the user stops it, pauses it, or lowers the priority of its worker threads.
//
// On the UI thread, in the task's own loop:
//   - SetStatusText, SetProgress and PumpMessages let the editor handle a few events each, so the
//     user's clicks, and anything else the editor does meanwhile (deleting objects, too), run inside
//     these calls. While the task is paused, they hold it until the user resumes or stops.
//   - SetLabel and SetValue only change texts: update the counters, then make one of the calls above.
//   - After each of those calls, read m_Stopped and leave the loop when it is set.
//   - Level objects the task walks are held through ObjectRefs and taken again after each call
//     (World/LevelTask.h): never keep a raw object pointer across a progress call.
//   - Reset clears a stop, for a closing phase that saves what was made.
// On worker threads (the task's own: Kernel/TaskWorkers.h, or Kernel/TaskArena.h for oneTBB):
//   - m_Stopped is atomic: a routine that takes a cancel flag is given &m_Stopped.
//   - WorkerCheckpoint, called between steps, holds a worker while the task is paused, lowers its
//     priority while Low Priority is on, and returns false once the task is stopped.
//   - Low Priority lowers the task's worker threads only, never the UI thread nor the whole process.
//     A lowered thread cannot get its priority back, so when the box is cleared or the progress goes,
//     the lowered workers retire and fresh threads take their place.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Zint {

class TaskWorkers;

class TaskProgress {
public:
    static constexpr int kRows = 10;
    // Called at every pass of every PumpMessages, with the progress that pumps: tests (and other
    // drivers without a user) press Stop, Pause or Low Priority here, or do what a user might do
    // meanwhile. Null removes it; the previous hook is returned.
    using PumpHook = std::function<void(TaskProgress&)>;
    static PumpHook SetPumpHook(PumpHook hook);
    static bool HasPumpHook();

    TaskProgress();
    virtual ~TaskProgress();
    TaskProgress(const TaskProgress&) = delete;
    TaskProgress& operator=(const TaskProgress&) = delete;

    virtual void SetStatusText(const char* text) = 0;
    // Percent 0 to 100.
    virtual void SetProgress(float percent) = 0;
    // Rows 1 to kRows; other rows are ignored.
    virtual void SetLabel(int row, const char* text) = 0;
    virtual void SetValue(int row, const char* text) = 0;
    virtual void PumpMessages() = 0;
    // Clears a stop and resumes a pause.
    virtual void Reset() = 0;

    bool IsStopped() const { return m_Stopped.load(std::memory_order_relaxed); }
    bool IsPaused() const { return m_Paused.load(std::memory_order_relaxed); }
    bool IsLowPriority() const { return m_LowPriority.load(std::memory_order_relaxed); }

    // On a worker thread of the task, between steps: lowers it while Low Priority is on, holds it
    // while the task is paused, and tells whether it goes on (false once stopped). Any other thread
    // (the UI thread) is neither lowered nor held.
    bool WorkerCheckpoint();

    // Set when the user confirmed Stop; the task reads it after each progress call.
    std::atomic<bool> m_Stopped{false};

protected:
    // The user's actions, on the UI thread.
    void Stop();
    void SetPaused(bool paused);
    void SetLowPriority(bool low);
    void RunPumpHook();

private:
    friend class TaskWorkers;
    void AttachWorkers(TaskWorkers* workers);
    void DetachWorkers(TaskWorkers* workers);

    std::atomic<bool> m_Paused{false};
    std::atomic<bool> m_LowPriority{false};
    std::mutex m_Mutex;
    std::condition_variable m_Resumed;
    std::vector<TaskWorkers*> m_Workers;   // the task's worker pools, not owned
};

// Where no window is installed: keeps the texts, and offers the user's actions to tests and drivers.
class HeadlessTaskProgress final : public TaskProgress {
public:
    void SetStatusText(const char* text) override;
    void SetProgress(float percent) override;
    void SetLabel(int row, const char* text) override;
    void SetValue(int row, const char* text) override;
    // Runs the pump hook; while paused, again until the hook resumes or stops (no hook: resumes).
    void PumpMessages() override;
    void Reset() override;

    void PressStop() { Stop(); }
    void PressPause(bool paused) { SetPaused(paused); }
    void PressLowPriority(bool low) { SetLowPriority(low); }

    std::string m_Status;
    float m_Percent = 0.0f;
    std::string m_Labels[kRows];
    std::string m_Values[kRows];
    int m_Pumps = 0;
};

// Makes the progress of a task about to start; null restores the headless one.
using TaskProgressFactory = std::unique_ptr<TaskProgress> (*)();
void SetTaskProgressFactory(TaskProgressFactory factory);
std::unique_ptr<TaskProgress> OpenTaskProgress();

} // namespace Zint
