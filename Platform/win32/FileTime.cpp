// File attributes and times from the host file system.
#include "Platform/win32/FileTime.h"

#include "Platform/win32/HostFile.h"

#include <string>
#include <sys/stat.h>

namespace Zint::Win32 {

// Shifts the epoch and counts in 100 ns ticks: 0 seconds gives 116444736000000000, and one second
// more adds 10000000. Nanoseconds below a full 100 are dropped.
FILETIME FileTimeFromUnix(int64_t seconds, int64_t nanoseconds)
{
    constexpr int64_t kEpochDelta = 11644473600; // seconds from 1601 to 1970
    int64_t ticks = (seconds + kEpochDelta) * 10000000 + nanoseconds / 100;
    // A time before 1601 would turn into a huge value in the unsigned cast below, so it becomes 0.
    if (ticks < 0)
        ticks = 0;
    uint64_t t = static_cast<uint64_t>(ticks);
    return FILETIME{static_cast<DWORD>(t & 0xFFFFFFFFu), static_cast<DWORD>(t >> 32)};
}

} // namespace Zint::Win32

BOOL GetFileAttributesExA(LPCSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID info)
{
    if (!name || !*name || !info || level != GetFileExInfoStandard)
        return FALSE;
    std::string path = Zint::HostPath(name); // tool-side names: '\\' and any letter case
    struct stat st {};
    // stat follows symbolic links, so a link is described by its target and a broken one gives
    // FALSE.
    if (stat(path.c_str(), &st) != 0)
        return FALSE;
    auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(info);
    *data = WIN32_FILE_ATTRIBUTE_DATA{};
    data->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    if (!(st.st_mode & S_IWUSR))
        data->dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
    data->ftLastWriteTime = Zint::Win32::FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    data->ftLastAccessTime = Zint::Win32::FileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    data->ftCreationTime = Zint::Win32::FileTimeFromUnix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    // A folder keeps size 0. A file of 5 GiB (0x140000000) gives high 1 and low 0x40000000.
    if (!S_ISDIR(st.st_mode)) {
        uint64_t size = static_cast<uint64_t>(st.st_size);
        data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
        data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
    }
    return TRUE;
}

LONG CompareFileTime(const FILETIME* a, const FILETIME* b)
{
    if (!a || !b)
        return 0;
    // The halves are joined so that the high part outweighs the low one. A null argument has
    // already compared as equal.
    uint64_t x = (uint64_t(a->dwHighDateTime) << 32) | a->dwLowDateTime;
    uint64_t y = (uint64_t(b->dwHighDateTime) << 32) | b->dwLowDateTime;
    return x < y ? -1 : x > y ? 1 : 0;
}
