// A linear congruential generator of values 0 to 32767 (the high bits of its state), seeded with a
// number or, for 0, from the clock. As the listener of a console variable it reseeds on every set, so
// a run of a tool can be repeated exactly.
#pragma once

#include "Kernel/ConVar.h"

#include <cstdint>

namespace Zint {

class SeededRandom final : public IConVarListen {
public:
    static constexpr int kMax = 32767;

    SeededRandom(uint32_t multiplier, uint32_t increment);
    int Next()
    {
        m_State = m_State * m_Multiplier + m_Increment;
        return int((m_State >> 16) & 0x7FFFu);
    }
    void Seed(uint32_t seed);

    void OnChange(ConVar& var) override { Seed(uint32_t(var.GetInt())); }
    // Not kept in the profile: nothing to load or save.
    bool Load(ConVar&) override { return true; }
    bool Save(ConVar&) override { return true; }

private:
    uint32_t m_Multiplier, m_Increment, m_State;
};

} // namespace Zint
