// File attributes and times as Win32 gives them: the last write time of a file as a FILETIME,
// compared with CompareFileTime.
#pragma once

#include "Platform/win32/Win32Types.h"

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard = 0 };

struct WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
};

// Fills the attribute data of a file or folder; FALSE when it does not exist. Names are tool-side names
// (either separator, any letter case), resolved as the host files are.
BOOL GetFileAttributesExA(LPCSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID info);
// -1, 0 or 1 as the first time is earlier, equal or later.
LONG CompareFileTime(const FILETIME* a, const FILETIME* b);

namespace Zint::Win32 {
// A time in seconds and nanoseconds since 1970 as a FILETIME.
FILETIME FileTimeFromUnix(int64_t seconds, int64_t nanoseconds);
} // namespace Zint::Win32
