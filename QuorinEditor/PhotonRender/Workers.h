// The worker threads of one long operation. Work is cut into batches of a fixed size whose results do
// not depend on the thread that runs them, so every thread count gives the same answer.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace Zint::photonkit {

class Workers {
public:
    // At most `threads` threads (1: the calling thread alone); 0: the threads of the caller's arena, one
    // per core outside any.
    explicit Workers(int threads = 0);
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    int GetConcurrency() const { return m_Concurrency; }
    // Runs body(i) for every i in [0, count), in any order, and returns when all are done.
    void For(size_t count, const std::function<void(size_t)>& body);
    // Runs work in the workers' arena (the caller's for a count of 0 or 1), where oneTBB's algorithms
    // that it calls (parallel_invoke, task groups) spread over the workers' threads. With a concurrency
    // of 1 the caller runs its serial code instead.
    void Run(const std::function<void()>& work);

private:
    struct Arena;
    int m_Concurrency = 1;
    std::unique_ptr<Arena> m_Arena;
};

} // namespace Zint::photonkit
