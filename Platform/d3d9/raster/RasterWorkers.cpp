// The rasteriser's worker threads: they sleep between jobs and take items off one shared counter.
#include "Platform/d3d9/raster/RasterWorkers.h"

#include "Platform/win32/ThreadPriority.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace Zint::D3D9::Raster {

struct Workers::Pool {
    std::mutex mutex;
    std::condition_variable wake, done;
    uint64_t generation = 0; // one more per job
    bool stop = false;
    const std::function<void(size_t, unsigned)>* item = nullptr;
    size_t count = 0;
    std::atomic<size_t> next{0};
    unsigned busy = 0; // workers still on the current job
    std::vector<std::thread> threads;

    void Drain(unsigned thread)
    {
        for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;)
            (*item)(i, thread);
    }

    void Loop(unsigned thread)
    {
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return stop || generation != seen; });
                if (stop)
                    return;
                seen = generation;
            }
            Drain(thread);
            std::lock_guard lock(mutex);
            if (--busy == 0)
                done.notify_one();
        }
    }
};

Workers::Workers(unsigned threads) : m_threads(std::clamp(threads, 1u, kMaxThreads))
{
    if (m_threads == 1)
        return;
    m_pool = std::make_unique<Pool>();
    for (unsigned t = 1; t < m_threads; ++t)
        m_pool->threads.emplace_back([this, t] { m_pool->Loop(t); });
}

Workers::~Workers()
{
    if (!m_pool)
        return;
    {
        std::lock_guard lock(m_pool->mutex);
        m_pool->stop = true;
    }
    m_pool->wake.notify_all();
    for (std::thread& t : m_pool->threads)
        t.join();
}

void Workers::Run(size_t n, const std::function<void(size_t, unsigned)>& item)
{
    Start(n, item);
    Help();
    Wait();
}

void Workers::Start(size_t n, const std::function<void(size_t, unsigned)>& item)
{
    if (!m_pool) {
        m_serial = &item, m_serialCount = n;
        return;
    }
    Pool& p = *m_pool;
    {
        std::lock_guard lock(p.mutex);
        p.item = &item;
        p.count = n;
        p.next.store(0, std::memory_order_relaxed);
        p.busy = unsigned(p.threads.size());
        ++p.generation;
    }
    p.wake.notify_all();
}

void Workers::Help()
{
    if (!m_pool) {
        for (size_t i = 0; m_serial && i < m_serialCount; ++i)
            (*m_serial)(i, 0);
        m_serial = nullptr;
        return;
    }
    if (m_pool->item)
        m_pool->Drain(0);
}

void Workers::Wait()
{
    Help(); // nothing is left to the calling thread once it gets here
    if (!m_pool)
        return;
    Pool& p = *m_pool;
    std::unique_lock lock(p.mutex);
    p.done.wait(lock, [&] { return p.busy == 0; });
    p.item = nullptr;
}

unsigned DefaultThreadCount()
{
    if (const char* env = std::getenv("ZINT_RASTER_THREADS")) {
        unsigned v = 0;
        const char* end = env + std::strlen(env);
        auto [at, ec] = std::from_chars(env, end, v);
        if (ec == std::errc() && at == end && v >= 1 && v <= kMaxThreads)
            return v;
    }
    const unsigned cores = Win32::UsableCores();
    return std::clamp(cores, 1u, kMaxThreads);
}

} // namespace Zint::D3D9::Raster
