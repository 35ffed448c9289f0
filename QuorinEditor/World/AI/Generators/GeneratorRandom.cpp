/*
 * Keeps one SeededRandom for the whole program, so drawing, direct seeding and the ai_genseed
 * listener all act on the same sequence.
 */
#include "World/AI/Generators/GeneratorRandom.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/SeededRandom.h"

namespace Zint {

namespace {

SeededRandom g_Random(1103515245u, 12345u);

} // namespace

int GeneratorRandom() { return g_Random.Next(); }

void SeedGeneratorRandom(uint32_t seed) { g_Random.Seed(seed); }

void ListenToGeneratorSeed(bool on) { ai_genseed.SetListener(on ? &g_Random : nullptr); }

} // namespace Zint
