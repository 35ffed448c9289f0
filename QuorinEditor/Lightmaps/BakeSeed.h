// The seed of a bake's random generator and the threads of its work, the one place every bake takes
// them from.
#pragma once

#include <cstdint>

namespace Zint {

// The console variable l_bakeseed when it is not 0; otherwise the system time in milliseconds (its low
// 32 bits) at the call, which a bake makes as it starts, so that two bakes differ in their noise.
uint32_t TakeBakeSeed();

// The threads a bake's photon tracing and lumel passes use: the console variable l_bakethreads, 0
// (its default) for every core.
int GetBakeThreads();
void SetBakeThreads(int threads);

// The seed of the lumel position maps of the bakes, fixed so that a map built again for a
// description's later update covers the same lumels.
inline constexpr uint32_t kLumelMapSeed = 1;

} // namespace Zint
