// Work items run side by side on the cores the process may run on (at most eight threads, the calling one among
// them). Items must share nothing they write; the first exception an item throws is thrown again
// once every thread has stopped.
#pragma once

#include <cstddef>
#include <functional>

namespace Zint::Host {

void SideBySide(size_t count, const std::function<void(size_t)>& item);

// At most `threads` threads from now on (1: everything on the calling thread); 0 goes back to the
// usable cores. The results never depend on it.
void SetSideBySideThreads(unsigned threads);

}  // namespace Zint::Host
