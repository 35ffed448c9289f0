// The high-resolution counter, on the host's monotonic clock (nanoseconds, so the frequency is 1e9).
#pragma once

#include <cstdint>

namespace Zint {

// Counts per second; true on success.
bool QueryPerformanceFrequency(int64_t* frequency);
// The counter's current value; true on success.
bool QueryPerformanceCounter(int64_t* count);

} // namespace Zint
