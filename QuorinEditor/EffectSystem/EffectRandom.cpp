/*
 * Holds the generator state, its replaceable seed clock and the shared random table, which
 * InitEffectRandomTable allocates, seeds and fills in one go.
 */
#include "EffectSystem/EffectRandom.h"

#include "Kernel/Report.h"
#include "Platform/win32/Timer.h"

#include <memory>

namespace Zint {

float* g_pfRandomTable = nullptr;

namespace {

std::unique_ptr<float[]> g_RandomTableStorage;
uint32_t g_RandState = 1;
EffectClock g_Clock = nullptr;

} // namespace

// The run-time library's linear congruential step, so the effects' numbers have its range and spread.
int EffectRand()
{
    // From state 1 the step gives 2745024, whose bits 16 to 30 are 41, the number returned; the
    // unsigned arithmetic wraps at 32 bits.
    g_RandState = g_RandState * 214013u + 2531011u;
    return int((g_RandState >> 16) & 0x7FFFu);
}

void EffectSrand(uint32_t seed) { g_RandState = seed; }

void SetEffectClock(EffectClock clock) { g_Clock = clock; }

uint32_t EffectClockMs() { return g_Clock ? g_Clock() : timeGetTime(); }

void InitEffectRandomTable()
{
    if (!ZINT_CHECK_TEXT(g_pfRandomTable == nullptr, "g_pfRandomTable == NULL"))
        return;
    g_RandomTableStorage = std::make_unique<float[]>(kEffectRandomTableSize);
    g_pfRandomTable = g_RandomTableStorage.get();
    // Seeding comes before the fill, so an equal clock value gives an equal table. A draw of 32767
    // becomes 0.5.
    EffectSrand(EffectClockMs());
    for (int i = 0; i < kEffectRandomTableSize; ++i)
        g_pfRandomTable[i] = EffectRandUnit() * 0.5f;
}

void FreeEffectRandomTable()
{
    if (!ZINT_CHECK_TEXT(g_pfRandomTable != nullptr, "g_pfRandomTable != NULL"))
        return;
    g_RandomTableStorage.reset();
    g_pfRandomTable = nullptr;
}

} // namespace Zint
