#include "Platform/win32/ThreadPriority.h"

#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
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

} // namespace Zint::Win32
