/*
 * Holds the pointer to the time record that phase timers pick up when they are made; the record is
 * not owned and must outlive its use.
 */
#include "Lightmaps/BakePhases.h"

namespace Zint {

namespace {
BakePhaseTimes* g_BakePhaseTimes = nullptr;
} // namespace

const char* BakePhaseName(BakePhase phase)
{
    // In the order of the BakePhase values, which index it.
    static const char* const names[int(BakePhase::kCount)] = {"photons", "balance",  "precompute",
                                                                "setup",   "direct",   "indirect",
                                                                "direction", "filters", "save"};
    const int i = int(phase);
    return i >= 0 && i < int(BakePhase::kCount) ? names[i] : "";
}

void AttachBakePhaseTimes(BakePhaseTimes* times) { g_BakePhaseTimes = times; }
BakePhaseTimes* AttachedBakePhaseTimes() { return g_BakePhaseTimes; }

} // namespace Zint
