/*
 * Seeds the generator from a given nonzero number or, at construction and for 0, from the clock.
 */
#include "Kernel/SeededRandom.h"

#include <chrono>

namespace Zint {

namespace {

uint32_t ClockSeed()
{
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    // Folds both halves of the tick count into 32 bits.
    const uint32_t seed = uint32_t(ticks) ^ uint32_t(uint64_t(ticks) >> 32);
    return seed ? seed : 1u;
}

} // namespace

SeededRandom::SeededRandom(uint32_t multiplier, uint32_t increment)
    : m_Multiplier(multiplier), m_Increment(increment), m_State(ClockSeed())
{
}

void SeededRandom::Seed(uint32_t seed) { m_State = seed ? seed : ClockSeed(); }

} // namespace Zint
