#include "PhotonRender/Workers.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

namespace Zint::photonkit {

struct Workers::Arena {
    explicit Arena(int threads) : arena(threads) {}
    tbb::task_arena arena;
};

Workers::Workers(int threads)
{
    m_Concurrency = threads > 0 ? threads : tbb::this_task_arena::max_concurrency();
    // A count of its own gets an arena of its own; otherwise the work runs in the caller's arena (a
    // long task's own threads, Kernel/TaskArena.h).
    if (threads > 1)
        m_Arena = std::make_unique<Arena>(threads);
}

Workers::~Workers() = default;

void Workers::For(size_t count, const std::function<void(size_t)>& body)
{
    if (m_Concurrency <= 1 || count <= 1) {
        for (size_t i = 0; i < count; ++i)
            body(i);
        return;
    }
    auto loop = [&] {
        tbb::parallel_for(tbb::blocked_range<size_t>(0, count, 1),
                          [&](const tbb::blocked_range<size_t>& r) {
                              for (size_t i = r.begin(); i != r.end(); ++i)
                                  body(i);
                          },
                          tbb::simple_partitioner());
    };
    if (m_Arena)
        m_Arena->arena.execute(loop);
    else
        loop();
}

void Workers::Run(const std::function<void()>& work)
{
    if (m_Arena)
        m_Arena->arena.execute(work);
    else
        work();
}

} // namespace Zint::photonkit
