#include "Kernel/Timer.h"

#include "Platform/win32/Timer.h"

namespace Zint {

namespace {
int64_t g_frequencyDiv100 = 0;   // counts per 1/100 second
int64_t g_start = 0;
} // namespace

void InitTimer()
{
    int64_t frequency = 0;
    QueryPerformanceFrequency(&frequency);
    g_frequencyDiv100 = frequency / 100;
    QueryPerformanceCounter(&g_start);
}

int64_t GetTimeTicks()
{
    if (g_frequencyDiv100 <= 0)
        return 0;   // before InitTimer
    int64_t now = 0;
    QueryPerformanceCounter(&now);
    const int64_t delta = now - g_start;
    // delta x 100 / (frequency / 100), split so that the product cannot overflow.
    return delta / g_frequencyDiv100 * 100 + delta % g_frequencyDiv100 * 100 / g_frequencyDiv100;
}

float GetTimeSeconds()
{
    return float(double(GetTimeTicks()) / 10000.0);
}

} // namespace Zint
