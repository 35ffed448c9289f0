// The editor's high-resolution clock, counted in tenths of milliseconds since InitTimer.
#pragma once

#include <cstdint>

namespace Zint {

// Stores the counter frequency and the current counter value as the start. Called once at start-up.
void InitTimer();
// Tenths of milliseconds since InitTimer.
int64_t GetTimeTicks();
// Seconds since InitTimer, with a resolution of 0.1 ms.
float GetTimeSeconds();

} // namespace Zint
