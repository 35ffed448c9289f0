/*
 * Reads CLOCK_MONOTONIC as one 64-bit nanosecond count, which the millisecond timer divides by a
 * million.
 */
#include "Platform/win32/Timer.h"

#include <time.h>

namespace Zint {

bool QueryPerformanceFrequency(int64_t* frequency)
{
    if (!frequency)
        return false;
    *frequency = 1000000000;
    return true;
}

bool QueryPerformanceCounter(int64_t* count)
{
    if (!count)
        return false;
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return false;
    *count = int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    return true;
}

uint32_t timeGetTime()
{
    int64_t count = 0;
    // The cast to 32 bits does the wrapping: 4294967296 ms becomes 0, which is also the result
    // when the clock cannot be read.
    return QueryPerformanceCounter(&count) ? uint32_t(count / 1000000) : 0u;
}

} // namespace Zint
