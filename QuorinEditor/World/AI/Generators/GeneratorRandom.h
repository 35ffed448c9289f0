// The one random number generator of AI generation: values 0 to 32767, seeded once at start-up from
// the clock. While the AI generation manager exists, the console variable ai_genseed reseeds it on
// every set (0: from the clock again), so a generation can be repeated exactly; tests seed it directly.
#pragma once

#include <cstdint>

namespace Zint {

constexpr int kGeneratorRandomMax = 32767;

// The next value, 0 to kGeneratorRandomMax.
int GeneratorRandom();
// Seed 0 takes the clock.
void SeedGeneratorRandom(uint32_t seed);
// Makes ai_genseed reseed the generator on every set, or stops it.
void ListenToGeneratorSeed(bool on);

} // namespace Zint
