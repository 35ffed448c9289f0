// Directory scans: Win32 find calls over opendir/readdir/lstat.
#include "Platform/win32/DirScan.h"

#include "Platform/win32/AsciiCase.h"
#include "Platform/win32/HostFile.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Kept per thread, so a scan on one thread does not change the error another one reads.
thread_local DWORD t_lastError = ERROR_SUCCESS;

// What a find HANDLE points to. The names are collected up front, so files added or removed later
// do not disturb the position in the list.
struct FindState {
    std::string dir;
    std::vector<std::string> names; // every match, in listing order
    size_t next = 0;
};

FILETIME ToFileTime(const timespec& t) { return Zint::Win32::FileTimeFromUnix(t.tv_sec, t.tv_nsec); }

// Reads the entry's details when it is handed out, not when it was listed. If it has vanished by
// then, the name is still returned, with attributes, size and times left at zero.
void Describe(const std::string& dir, const std::string& name, WIN32_FIND_DATAA* data)
{
    std::memset(data, 0, sizeof *data);
    std::strncpy(data->cFileName, name.c_str(), MAX_PATH - 1);
    struct stat st;
    const std::string full = dir.empty() ? name : dir + "/" + name;
    if (lstat(full.c_str(), &st) != 0)
        return;
    DWORD attr = 0;
    // lstat does not follow links, so a link to a folder is marked as a reparse point and not as a
    // directory.
    if (S_ISLNK(st.st_mode))
        attr |= FILE_ATTRIBUTE_REPARSE_POINT;
    else if (S_ISDIR(st.st_mode))
        attr |= FILE_ATTRIBUTE_DIRECTORY;
    if (!(st.st_mode & S_IWUSR))
        attr |= FILE_ATTRIBUTE_READONLY;
    if (!name.empty() && name[0] == '.' && name != "." && name != "..")
        attr |= FILE_ATTRIBUTE_HIDDEN;
    // FILE_ATTRIBUTE_NORMAL is only meaningful alone, so it is used when no other bit was set.
    data->dwFileAttributes = attr ? attr : FILE_ATTRIBUTE_NORMAL;
    if (!S_ISDIR(st.st_mode)) {
        // The size is split into two 32-bit halves: 5 GiB gives high 1 and low 1073741824.
        data->nFileSizeHigh = DWORD(uint64_t(st.st_size) >> 32);
        data->nFileSizeLow = DWORD(uint64_t(st.st_size));
    }
    data->ftCreationTime = ToFileTime(st.st_ctim);
    data->ftLastAccessTime = ToFileTime(st.st_atim);
    data->ftLastWriteTime = ToFileTime(st.st_mtim);
}

} // namespace

namespace Zint {

bool WildcardMatch(const char* mask, const char* name)
{
    // As a plain pattern "*.*" would demand a dot; here it matches names without one too.
    if (std::strcmp(mask, "*.*") == 0 || std::strcmp(mask, "*") == 0)
        return true;
    // Iterative match with one backtrack point for the last '*'.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*mask == '*') {
            star = mask++;
            resume = name;
        } else if (*mask == '?' || (*mask && Zint::Ascii::Lower(*mask) == Zint::Ascii::Lower(*name))) {
            ++mask;
            ++name;
        } else if (star) {
            // On a mismatch the last star takes one more character and matching restarts behind
            // it. With "*ab" and "aab", b fails against the second a, so the star takes the first
            // a and "ab" then fits.
            mask = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*mask == '*')
        ++mask;
    // "name.*" also matches "name" as on Win32.
    if (mask[0] == '.' && mask[1] == '*' && mask[2] == '\0')
        return true;
    return *mask == '\0';
}

} // namespace Zint

HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data)
{
    if (!pattern || !data || !*pattern) {
        t_lastError = ERROR_PATH_NOT_FOUND;
        return INVALID_HANDLE_VALUE;
    }
    std::string p = pattern;
    const size_t cut = p.find_last_of("\\/");
    const std::string dirPart = cut == std::string::npos ? std::string() : p.substr(0, cut == 0 ? 1 : cut);
    const std::string mask = cut == std::string::npos ? p : p.substr(cut + 1);
    const std::string dir = dirPart.empty() ? std::string() : Zint::HostPath(dirPart);

    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) {
        t_lastError = ERROR_PATH_NOT_FOUND;
        return INVALID_HANDLE_VALUE;
    }
    auto state = std::make_unique<FindState>();
    state->dir = dir;
    while (dirent* e = readdir(d))
        if (Zint::WildcardMatch(mask.c_str(), e->d_name))
            state->names.emplace_back(e->d_name);
    closedir(d);
    // The folder opened but nothing matched, which callers can tell from a missing folder by the
    // error code.
    if (state->names.empty()) {
        t_lastError = ERROR_FILE_NOT_FOUND;
        return INVALID_HANDLE_VALUE;
    }
    Describe(state->dir, state->names[0], data);
    // The first match is already in data, so FindNextFileA goes on from index 1.
    state->next = 1;
    t_lastError = ERROR_SUCCESS;
    // Ownership passes to the caller, who must give the handle to FindClose to free it.
    return state.release();
}

BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data)
{
    if (!find || find == INVALID_HANDLE_VALUE || !data) {
        t_lastError = ERROR_PATH_NOT_FOUND;
        return 0;
    }
    auto* state = static_cast<FindState*>(find);
    if (state->next >= state->names.size()) {
        // This code marks the normal end of a scan; the handle stays valid until it is closed.
        t_lastError = ERROR_NO_MORE_FILES;
        return 0;
    }
    Describe(state->dir, state->names[state->next++], data);
    t_lastError = ERROR_SUCCESS;
    return 1;
}

// Frees the state, so the handle must not be used afterwards. The last error is left as it was.
BOOL FindClose(HANDLE find)
{
    if (!find || find == INVALID_HANDLE_VALUE)
        return 0;
    delete static_cast<FindState*>(find);
    return 1;
}

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }
