#include "Platform/win32/ThreadPriority.h"

#include <algorithm>
#include <cerrno>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace Zint::Win32 {

namespace {
// On this host the "process" form of the call names a single thread by its id.
id_t CurrentThreadId() { return id_t(syscall(SYS_gettid)); }
} // namespace

int GetCurrentThreadNice()
{
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, CurrentThreadId());
    return errno == 0 ? nice : 0;
}

bool SetCurrentThreadNice(int nice)
{
    return setpriority(PRIO_PROCESS, CurrentThreadId(), std::clamp(nice, 0, kIdleThreadNice)) == 0;
}

unsigned UsableCores()
{
    unsigned cores = std::thread::hardware_concurrency();
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        cores = unsigned(CPU_COUNT(&allowed));
    return std::max(1u, cores);
}

} // namespace Zint::Win32
