// The seed of a bake's random generator, the one place every bake takes it from.
#pragma once

#include <cstdint>

namespace Zint {

// The console variable l_bakeseed when it is not 0; otherwise the system time in milliseconds (its low
// 32 bits) at the call, which a bake makes as it starts, so that two bakes differ in their noise.
uint32_t TakeBakeSeed();

} // namespace Zint
