// The worker threads of one long task: threads of the task's own, started by the thread that makes
// the pool (the UI thread) and given one job at a time. They run at the priority the task's progress
// asks for: with Low Priority on, each worker lowers itself as it takes a job (or at its next
// WorkerCheckpoint); when the box is cleared or the progress goes, lowered workers retire at the end
// of their job and threads that were never lowered take their place at the next Start. The UI thread
// is never lowered, whatever part of the work it does itself. A oneTBB task hosts its arena on these
// threads (Kernel/TaskArena.h).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Zint {

class TaskProgress;

class TaskWorkers {
public:
    using Job = std::function<void(unsigned worker)>;

    // `progress` may be null: no priority changes and no pause. Without workers a job runs nowhere.
    explicit TaskWorkers(TaskProgress* progress, unsigned count = DefaultCount());
    // Waits for the job in hand, then ends every thread.
    ~TaskWorkers();
    TaskWorkers(const TaskWorkers&) = delete;
    TaskWorkers& operator=(const TaskWorkers&) = delete;

    // One less than the host's hardware threads (the caller is one), at least 1.
    static unsigned DefaultCount();
    unsigned Count() const { return unsigned(m_Workers.size()); }

    // Runs the job once on every worker, with its index (0 to Count() - 1), and returns at once; the
    // caller may work meanwhile. A job still running is waited for first.
    void Start(Job job);
    bool IsBusy() const;
    void Wait();
    // Start, then Wait.
    void Run(Job job);

    // How many workers run lowered now (tests, and the progress window's counters).
    unsigned LoweredCount() const;

private:
    friend class TaskProgress;
    struct Worker;
    void Loop(Worker& worker, uint64_t generation);
    // The progress's Low Priority went off, or the progress goes: idle lowered workers retire now.
    void RetireLowered();
    void DetachProgress();
    // On a worker of a pool of `progress`: lowers it when asked.
    static void LowerCurrentWorker(const TaskProgress* progress);
    static bool IsWorkerThreadOf(const TaskProgress* progress);

    std::atomic<TaskProgress*> m_Progress;
    std::vector<std::unique_ptr<Worker>> m_Workers;
    mutable std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::condition_variable m_Done;
    Job m_Job;
    uint64_t m_Generation = 0;
    unsigned m_Pending = 0;
    bool m_LowWanted = false;
    bool m_Quit = false;
};

} // namespace Zint
