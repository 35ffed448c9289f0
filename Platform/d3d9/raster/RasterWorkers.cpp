// The rasteriser's worker threads: they sleep between jobs and take items off one shared counter.
#include "Platform/d3d9/raster/RasterWorkers.h"

#include "Platform/win32/ThreadPriority.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace Zint::D3D9::Raster {

namespace {

// How long a thread that ran out of work polls for the next job (or for the job's end) before it sleeps:
// the phases of a frame follow each other within microseconds, and a wake-up through the kernel costs
// tens of them on every thread.
constexpr auto kRasterWorkerSpin = std::chrono::microseconds(100);

inline void RasterWorkerPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Polls `ready` for up to kRasterWorkerSpin; whether it held.
template <class Ready>
bool RasterWorkerSpinUntil(const Ready& ready)
{
    const auto until = std::chrono::steady_clock::now() + kRasterWorkerSpin;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (ready())
                return true;
            RasterWorkerPause();
        }
        if (std::chrono::steady_clock::now() >= until)
            return ready();
    }
}

} // namespace

struct Workers::Pool {
    std::mutex mutex;
    std::condition_variable wake, done;
    std::atomic<uint64_t> generation{0}; // one more per job
    std::atomic<bool> stop{false};
    // The job: written by Start before the generation moves on, read by the workers after they see it.
    const std::function<void(size_t, unsigned)>* item = nullptr;
    size_t count = 0;
    alignas(64) std::atomic<size_t> next{0};
    alignas(64) std::atomic<unsigned> busy{0}; // workers still on the current job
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
            auto moved = [&] {
                return stop.load(std::memory_order_relaxed) || generation.load(std::memory_order_acquire) != seen;
            };
            if (!RasterWorkerSpinUntil(moved)) {
                std::unique_lock lock(mutex);
                wake.wait(lock, moved);
            }
            if (stop.load(std::memory_order_acquire))
                return;
            seen = generation.load(std::memory_order_acquire);
            Drain(thread);
            if (busy.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                // The lock orders this after a waiter's look at `busy`, so that it cannot miss the call.
                std::lock_guard lock(mutex);
                done.notify_one();
            }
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
        m_pool->stop.store(true, std::memory_order_release);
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
        p.busy.store(unsigned(p.threads.size()), std::memory_order_relaxed);
        p.generation.fetch_add(1, std::memory_order_release);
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
    auto finished = [&] { return p.busy.load(std::memory_order_acquire) == 0; };
    if (!RasterWorkerSpinUntil(finished)) {
        std::unique_lock lock(p.mutex);
        p.done.wait(lock, finished);
    }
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
