#include "World/AI/Generators/GeneratorRandom.h"

#include "Kernel/ConVar.h"
#include "Kernel/ConVarTable.h"

#include <chrono>

namespace Zint {

namespace {

uint32_t ClockSeed()
{
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    const uint32_t seed = uint32_t(ticks) ^ uint32_t(uint64_t(ticks) >> 32);
    return seed ? seed : 1u;
}

// A linear congruential generator whose high bits make the value.
uint32_t g_State = ClockSeed();

class SeedListener final : public IConVarListen {
public:
    void OnChange(ConVar& var) override { SeedGeneratorRandom(uint32_t(var.GetInt())); }
    // Not kept in the profile: nothing to load or save.
    bool Load(ConVar&) override { return true; }
    bool Save(ConVar&) override { return true; }
};

SeedListener g_SeedListener;

} // namespace

int GeneratorRandom()
{
    g_State = g_State * 1103515245u + 12345u;
    return int((g_State >> 16) & 0x7FFFu);
}

void SeedGeneratorRandom(uint32_t seed) { g_State = seed ? seed : ClockSeed(); }

void ListenToGeneratorSeed(bool on) { ai_genseed.SetListener(on ? &g_SeedListener : nullptr); }

} // namespace Zint
