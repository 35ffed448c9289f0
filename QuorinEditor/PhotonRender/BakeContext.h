// What every call of the photon renderer carries: the random stream and the counters of the bake.
#pragma once

#include <cstdint>

namespace Zint {

class MersenneTwister;

// The bake's counters, in the order the progress rows read them.
struct BakeStatistics {
    uint64_t m_LumelsRendered = 0;
    uint64_t m_PhotonsStored = 0;
    uint64_t m_Unused2 = 0;
    uint64_t m_PrimaryRays = 0;
    uint64_t m_ReflectionRays = 0;
    uint64_t m_ShadowRays = 0;
    uint64_t m_PhotonRays = 0;
    uint64_t m_PrimaryGatherRays = 0;
    uint64_t m_SecondaryGatherRays = 0;
    uint64_t m_Unused9 = 0;
    uint64_t m_Unused10 = 0;

    BakeStatistics& operator+=(const BakeStatistics& o);
    bool operator==(const BakeStatistics& o) const = default;
};

// One worker's view of the bake: its random stream and its counters. Parallel work gives every
// batch a context of its own and adds the counters up afterwards.
struct BakeRenderContext {
    MersenneTwister* m_Random = nullptr;
    BakeStatistics* m_Statistics = nullptr;
};

} // namespace Zint
