// A small pool of worker threads for the rasteriser: a job of n items runs on the calling thread and the
// workers together, each item once, and Run returns when every item is done.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace Zint::D3D9::Raster {

class Workers {
public:
    // `threads` counts the calling thread; 1 starts no thread at all.
    explicit Workers(unsigned threads);
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    unsigned Threads() const { return m_threads; }
    // Calls item(i, thread) for every i below n; thread is 0 for the calling thread, 1.. for the workers.
    void Run(size_t n, const std::function<void(size_t item, unsigned thread)>& item);
    // The same in steps: Start hands the job to the workers and returns, so that the calling thread can
    // do other work; Help takes items on the calling thread until none is left; Wait returns when the
    // job is done. `item` must live until then; one job at a time.
    void Start(size_t n, const std::function<void(size_t item, unsigned thread)>& item);
    void Help();
    void Wait();

private:
    struct Pool;
    unsigned m_threads;
    std::unique_ptr<Pool> m_pool;
    // Without threads Start keeps the job for Help.
    const std::function<void(size_t, unsigned)>* m_serial = nullptr;
    size_t m_serialCount = 0;
};

// The thread count a rasteriser uses by default: ZINT_RASTER_THREADS when it holds a number from 1 to
// kMaxThreads, else the cores the process may run on.
inline constexpr unsigned kMaxThreads = 64;
unsigned DefaultThreadCount();

} // namespace Zint::D3D9::Raster
