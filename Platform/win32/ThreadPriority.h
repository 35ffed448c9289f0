// The scheduling priority of single threads, as the host keeps it: a thread's niceness, 0 for the
// normal priority up to 19 for the lowest. An unprivileged thread may raise its own niceness but
// never lower it again; only a thread that was never lowered runs at the normal priority.
#pragma once

namespace Zint::Win32 {

// The niceness of the idle priority.
inline constexpr int kIdleThreadNice = 19;

// The calling thread's niceness.
int GetCurrentThreadNice();
// Sets the calling thread's niceness (clamped to 0..19); false when the host refuses (lowering it
// again without the privilege to).
bool SetCurrentThreadNice(int nice);

// The cores this process may run on (taskset, a container's share), not every core of the machine;
// at least 1.
unsigned UsableCores();

} // namespace Zint::Win32
