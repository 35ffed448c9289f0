// The host seam's process-wide counters (see HostSeam.h).
#include "Platform/win32/HostSeam.h"

#include <atomic>

namespace Zint {
namespace {

struct Counter {
    std::atomic<uint64_t> steps{0};
    std::atomic<uint64_t> first{0}; // 0 = disarmed
    std::atomic<uint64_t> last{0};  // inclusive; UINT64_MAX = no end
};

Counter g_counters[3];

Counter& Of(HostStep kind) { return g_counters[static_cast<int>(kind)]; }

} // namespace

void HostSeamFail(HostStep kind, uint64_t nth, uint64_t count)
{
    Counter& c = Of(kind);
    // Disarmed while the range changes, so a step that starts in between does not pair the old
    // first with the new last.
    c.first = 0;
    // Step 3 with a count of 2 ends at 4; a sum that wraps around means no end.
    c.last = count == 0 || nth + count - 1 < nth ? UINT64_MAX : nth + count - 1;
    c.first = nth;
}

void HostSeamReset()
{
    for (Counter& c : g_counters) {
        c.first = 0;
        c.last = 0;
        c.steps = 0;
    }
}

uint64_t HostSeamCount(HostStep kind) { return Of(kind).steps; }

bool HostSeamStep(HostStep kind)
{
    Counter& c = Of(kind);
    // The atomic increment gives concurrent callers different numbers.
    const uint64_t n = ++c.steps;
    const uint64_t first = c.first;
    return first == 0 || n < first || n > c.last;
}

} // namespace Zint
