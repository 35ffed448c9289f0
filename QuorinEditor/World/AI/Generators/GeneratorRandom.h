// The one random number generator of AI generation: values 0 to 32767, seeded once at start-up from
// the clock. The console variable ai_genseed reseeds it on every set (0: from the clock again), so a
// generation can be repeated exactly; tests seed it directly.
#pragma once

#include <cstdint>

namespace Zint {

class ConVar;
extern ConVar ai_genseed;

constexpr int kGeneratorRandomMax = 32767;

// The next value, 0 to kGeneratorRandomMax.
int GeneratorRandom();
// Seed 0 takes the clock.
void SeedGeneratorRandom(uint32_t seed);

} // namespace Zint
