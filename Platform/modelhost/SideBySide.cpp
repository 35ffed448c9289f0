/*
 * Hands the indices 0 to count - 1 to a few threads that draw them from one shared counter, so a
 * thread with short items simply takes more of them. The calling thread works too and then joins
 * the others. A cap set beforehand replaces the number of usable cores and is read once at the
 * start of each run.
 */
#include "Platform/modelhost/SideBySide.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "Platform/win32/ThreadPriority.h"

namespace Zint::Host {

namespace {

std::atomic<unsigned> g_sideBySideCap{0};

}  // namespace

void SetSideBySideThreads(unsigned threads) { g_sideBySideCap = threads; }

void SideBySide(size_t count, const std::function<void(size_t)>& item)
{
    // Threads beyond the usable cores only take turns on the same cores.
    const unsigned cap = g_sideBySideCap;
    // A count of 0 or 1 gives no more than one worker, so no thread is started.
    const size_t workers = std::min<size_t>({count, cap ? cap : Win32::UsableCores(), 8});
    if (workers <= 1) {
        for (size_t i = 0; i < count; ++i)
            item(i);
        return;
    }
    std::atomic<size_t> next{0};
    std::mutex failed;
    std::exception_ptr failure;
    auto work = [&] {
        try {
            for (size_t i; (i = next++) < count;)
                item(i);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(failed);
            if (!failure)
                failure = std::current_exception();
            // Moves the counter to the end so that no further item starts; those already running
            // finish.
            next = count;
        }
    };
    std::vector<std::thread> threads;
    for (size_t w = 1; w < workers; ++w) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // the threads running and this one do the rest
        }
    }
    work();
    // The threads use this function's locals by reference, so all must end before it returns or
    // throws.
    for (std::thread& t : threads)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace Zint::Host
