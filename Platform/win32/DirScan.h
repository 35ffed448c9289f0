// Directory scans in the form the tools expect of Win32: FindFirstFileA / FindNextFileA / FindClose over
// WIN32_FIND_DATAA, with the end of a listing reported as ERROR_NO_MORE_FILES through GetLastError.
//
// Patterns are "dir\mask" (or "dir/mask"); the directory is resolved through HostPath, the mask ("*.*",
// "*.vfs", "name?.txt") matches file names without regard to ASCII case, and "*.*" matches every name.
// Entries are described without following symbolic links: a link is never reported as a directory
// (it carries FILE_ATTRIBUTE_REPARSE_POINT), so recursive walks cannot leave the tree or loop.
#pragma once

#include "Platform/win32/FileTime.h"
#include "Platform/win32/Win32Types.h"

#include <cstdint>

using HANDLE = void*;

#define MAX_PATH 260
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_NO_MORE_FILES = 18;

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime; // 100 ns units since 1601-01-01, as Win32 counts
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    char cFileName[MAX_PATH];
    char cAlternateFileName[14];
    // A pointer does not fit the 32-bit reserved field on this host: scanners that hand a full path to
    // their callback put it here (null otherwise).
    const char* fullPath;
};

// Opens a listing and fills `data` with its first match; INVALID_HANDLE_VALUE when nothing matches
// (GetLastError: ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND).
HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data);
// The next match; FALSE with ERROR_NO_MORE_FILES at the end.
BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE find);

// The last error of the calls above, per thread.
DWORD GetLastError();
void SetLastError(DWORD code);

namespace Zint {
// Win32 wildcard match ("*", "?"; "*.*" matches all), ASCII case ignored.
bool WildcardMatch(const char* mask, const char* name);
}
