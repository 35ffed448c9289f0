/*
 * Reads the steady clock in milliseconds and sleeps until an instant on that same scale.
 */
#include "Platform/ui/Clock.h"

#include <chrono>
#include <thread>

namespace Zint::gui {

uint64_t SystemClock::NowMs() const {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SystemClock::WaitUntil(uint64_t ms) {
    const uint64_t now = NowMs();
    // Tested first, since the unsigned difference would wrap for an instant already past.
    if (ms > now) std::this_thread::sleep_for(std::chrono::milliseconds(ms - now));
}

} // namespace Zint::gui
