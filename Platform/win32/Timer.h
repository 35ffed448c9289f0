// The high-resolution counter, on the host's monotonic clock (nanoseconds, so the frequency is 1e9), and
// the millisecond timer on the same clock.
#pragma once

#include <cstdint>

namespace Zint {

// Counts per second; true on success.
bool QueryPerformanceFrequency(int64_t* frequency);
// The counter's current value; true on success.
bool QueryPerformanceCounter(int64_t* count);
// The multimedia timer: milliseconds on the same clock, wrapping at 2^32.
uint32_t timeGetTime();

} // namespace Zint
