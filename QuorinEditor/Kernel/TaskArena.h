// A oneTBB arena on the worker threads of one long task: the task's parallel loops run on its own
// threads (Kernel/TaskWorkers.h) and on the calling thread, never on oneTBB's shared workers, so the
// progress window's Low Priority lowers exactly the threads of this task and gives the next task
// threads at the normal priority. Header only: include it from a target that links oneTBB
// (TBB::tbb); the Kernel itself does not.
//
//   TaskArena arena(progress);                       // one thread per core, the caller included
//   for (each slice of the work) {
//       arena.Execute([&] { tbb::parallel_for(range, body); });   // body checks progress->m_Stopped
//       progress->SetProgress(...);                 // the user's clicks run here, a pause holds here
//       if (progress->m_Stopped) break;
//   }
// or, for one long piece of work during which the window stays live:
//   arena.ExecuteWhilePumping([&] { ... progress->WorkerCheckpoint() between steps ... });
#pragma once

#include "Kernel/TaskProgress.h"
#include "Kernel/TaskWorkers.h"

#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>
#include <utility>

namespace Zint {

class TaskArena {
public:
    // `threads` counts the caller; 0 takes one thread per core. `progress` may be null.
    explicit TaskArena(TaskProgress* progress, unsigned threads = 0)
        : m_Progress(progress), m_Workers(progress, threads ? threads - 1 : TaskWorkers::DefaultCount()),
          m_Arena(int(m_Workers.Count()) + 1, unsigned(m_Workers.Count()) + 1)
    {
    }

    // The threads the work runs on, the caller included.
    unsigned Concurrency() const { return m_Workers.Count() + 1; }
    TaskWorkers& Workers() { return m_Workers; }

    // Runs `work`, which may call oneTBB's algorithms, on the task's threads and the caller; returns
    // when it is done and rethrows what it threw. The caller handles no events meanwhile.
    template <class F> void Execute(F&& work)
    {
        tbb::task_group group;
        std::exception_ptr error;
        m_Arena.execute([&] {
            group.run([&] { Guarded(work, error); });
            m_Workers.Start([&](unsigned) { m_Arena.execute([&] { group.wait(); }); });
            group.wait();
        });
        m_Workers.Wait();
        if (error)
            std::rethrow_exception(error);
    }

    // Runs `work` on the task's workers while the caller pumps the progress window every `pumpMs`,
    // so Stop, Pause and Low Priority are seen during the work (through m_Stopped and
    // WorkerCheckpoint). Without a progress, or without workers, it is Execute.
    template <class F> void ExecuteWhilePumping(F&& work, unsigned pumpMs = 20)
    {
        if (!m_Progress || m_Workers.Count() == 0) {
            Execute(std::forward<F>(work));
            return;
        }
        tbb::task_group group;
        std::exception_ptr error;
        std::atomic<bool> done{false};
        m_Arena.execute([&] {
            group.run([&] {
                Guarded(work, error);
                done = true;
            });
        });
        m_Workers.Start([&](unsigned) { m_Arena.execute([&] { group.wait(); }); });
        while (!done) {
            m_Progress->PumpMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(pumpMs));
        }
        m_Arena.execute([&] { group.wait(); });
        m_Workers.Wait();
        if (error)
            std::rethrow_exception(error);
    }

private:
    template <class F> static void Guarded(F& work, std::exception_ptr& error)
    {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
    }

    TaskProgress* m_Progress;
    TaskWorkers m_Workers;
    tbb::task_arena m_Arena;
};

} // namespace Zint
