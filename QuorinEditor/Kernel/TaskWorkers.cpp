/*
 * Runs one job at a time on a fixed set of worker slots, whose threads can be replaced when they
 * have been lowered. Start publishes a job by raising m_Generation under m_Mutex; each thread in
 * Loop runs it once and counts m_Pending down, and Wait sleeps until that reaches 0. Thread-local
 * pointers tell a running job which pool and slot it belongs to, which is how a checkpoint finds
 * the worker to lower.
 */
#include "Kernel/TaskWorkers.h"

#include "Kernel/TaskProgress.h"
#include "Platform/win32/ThreadPriority.h"

#include <algorithm>

namespace Zint {

struct TaskWorkers::Worker {
    unsigned index = 0;
    std::thread thread;
    // Atomic because the worker sets it without the pool's mutex while other threads read it.
    std::atomic<bool> lowered{false};
    bool retire = false;   // under the pool's mutex
};

namespace {

// The pool and worker the calling thread belongs to, while it runs a job.
thread_local const TaskWorkers* t_Pool = nullptr;
thread_local std::atomic<bool>* t_Lowered = nullptr;

} // namespace

unsigned TaskWorkers::DefaultCount()
{
    const unsigned threads = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when unknown; that gives 1, as do 1 and 2, while 8 gives
    // 7.
    return threads > 2 ? threads - 1 : 1;
}

TaskWorkers::TaskWorkers(TaskProgress* progress, unsigned count) : m_Progress(progress)
{
    // Only the slots are made here; their threads begin at the first Start.
    for (unsigned i = 0; i < count; ++i) {
        m_Workers.push_back(std::make_unique<Worker>());
        m_Workers.back()->index = i;
    }
    if (progress)
        progress->AttachWorkers(this);
}

TaskWorkers::~TaskWorkers()
{
    Wait();
    // Null here means the progress went first and has already dropped this pool, so it must not be
    // touched.
    if (TaskProgress* progress = m_Progress.exchange(nullptr))
        progress->DetachWorkers(this);
    {
        std::lock_guard lock(m_Mutex);
        m_Quit = true;
    }
    m_Wake.notify_all();
    for (auto& w : m_Workers)
        if (w->thread.joinable())
            w->thread.join();
}

void TaskWorkers::Loop(Worker& w, uint64_t generation)
{
    for (;;) {
        bool lower = false;
        {
            std::unique_lock lock(m_Mutex);
            // A thread compares against the last generation it ran, so a spurious wake does not
            // repeat a job.
            m_Wake.wait(lock, [&] { return m_Quit || w.retire || m_Generation != generation; });
            if (m_Quit || w.retire)
                return;
            generation = m_Generation;
            lower = m_LowWanted;
        }
        // If the system refuses, lowered stays false and the next job or checkpoint tries again.
        if (lower && !w.lowered && Win32::SetCurrentThreadNice(Win32::kIdleThreadNice))
            w.lowered = true;
        t_Pool = this;
        t_Lowered = &w.lowered;
        // Read without the lock: Start waits for m_Pending to reach 0 before it replaces m_Job.
        m_Job(w.index);
        t_Pool = nullptr;
        t_Lowered = nullptr;
        std::lock_guard lock(m_Mutex);
        if (--m_Pending == 0)
            m_Done.notify_all();
    }
}

void TaskWorkers::Start(Job job)
{
    Wait();
    TaskProgress* progress = m_Progress.load();
    const bool low = progress && progress->IsLowPriority();
    // Lowered workers cannot run at the normal priority again: they retire, and threads started here,
    // by a thread that was never lowered, take their place.
    std::vector<std::thread> retired;
    {
        std::lock_guard lock(m_Mutex);
        for (auto& w : m_Workers)
            if (w->thread.joinable() && w->lowered && !low) {
                w->retire = true;
                // Moving the thread out leaves the slot unjoinable, which marks it for refilling
                // below.
                retired.push_back(std::move(w->thread));
            }
    }
    m_Wake.notify_all();
    // Joined with the mutex free, since a retiring thread needs it to see its flag.
    for (std::thread& t : retired)
        t.join();
    std::lock_guard lock(m_Mutex);
    for (auto& w : m_Workers)
        if (!w->thread.joinable()) {
            w->retire = false;
            w->lowered = false;
            Worker* worker = w.get();
            // Taken before the increment below: a thread given 4 finds 5, runs this job however
            // late it starts, then waits for 6.
            const uint64_t generation = m_Generation;
            w->thread = std::thread([this, worker, generation] { Loop(*worker, generation); });
        }
    m_Job = std::move(job);
    m_LowWanted = low;
    m_Pending = unsigned(m_Workers.size());
    ++m_Generation;
    m_Wake.notify_all();
}

bool TaskWorkers::IsBusy() const
{
    std::lock_guard lock(m_Mutex);
    return m_Pending != 0;
}

void TaskWorkers::Wait()
{
    std::unique_lock lock(m_Mutex);
    m_Done.wait(lock, [&] { return m_Pending == 0; });
}

void TaskWorkers::Run(Job job)
{
    Start(std::move(job));
    Wait();
}

unsigned TaskWorkers::LoweredCount() const
{
    std::lock_guard lock(m_Mutex);
    return unsigned(std::count_if(m_Workers.begin(), m_Workers.end(),
                                  [](const auto& w) { return w->thread.joinable() && w->lowered; }));
}

void TaskWorkers::RetireLowered()
{
    std::vector<std::thread> retired;
    {
        std::lock_guard lock(m_Mutex);
        m_LowWanted = false;
        // A job in hand keeps its workers; they retire at the next Start.
        if (m_Pending != 0)
            return;
        for (auto& w : m_Workers)
            if (w->thread.joinable() && w->lowered) {
                w->retire = true;
                retired.push_back(std::move(w->thread));
            }
    }
    m_Wake.notify_all();
    for (std::thread& t : retired)
        t.join();
}

void TaskWorkers::DetachProgress()
{
    // Cleared first, so the next Start sees no low priority and replaces workers that were busy
    // now.
    m_Progress = nullptr;
    RetireLowered();
}

void TaskWorkers::LowerCurrentWorker(const TaskProgress* progress)
{
    // The first test also guarantees that t_Lowered and progress are not null for the two after
    // it.
    if (!IsWorkerThreadOf(progress) || t_Lowered->load() || !progress->IsLowPriority())
        return;
    if (Win32::SetCurrentThreadNice(Win32::kIdleThreadNice))
        *t_Lowered = true;
}

bool TaskWorkers::IsWorkerThreadOf(const TaskProgress* progress)
{
    return t_Pool && progress && t_Pool->m_Progress.load() == progress;
}

} // namespace Zint
