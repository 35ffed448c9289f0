// Plain disk files and directories, by the names as given (mapped to host paths by Platform).
#include "Arkive/VfsGlobals.h"

#include "Platform/win32/DirScan.h"
#include "Platform/win32/HostFile.h"

#include <cstring>
#include <string>

using namespace Zint::Vfs;

// A null path raises an error, while a failed host call just returns 0 with no VFS_Error from
// here. Rename and the existence test work the same way.
int VFS_DeleteFile(const char* path)
{
    if (!path)
        return VFS_Error(VFS_ERROR_INVALID_PARAMETER, nullptr);
    return Zint::HostRemove(path) ? 1 : 0;
}

int VFS_RenameFile(const char* oldPath, const char* newPath)
{
    if (!oldPath || !newPath)
        return VFS_Error(VFS_ERROR_INVALID_PARAMETER, nullptr);
    return Zint::HostRename(oldPath, newPath) ? 1 : 0;
}

int VFS_IsFileExist(const char* path)
{
    if (!path)
        return VFS_Error(VFS_ERROR_INVALID_PARAMETER, nullptr);
    return Zint::HostFileExists(path) ? 1 : 0;
}

int VFS_GetFileInfo(const char* path, WIN32_FIND_DATAA* data)
{
    if (!path || !data)
        return VFS_Error(VFS_ERROR_INVALID_PARAMETER, nullptr);
    HANDLE h = FindFirstFileA(path, data);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    // The search was opened just to fill data, so its handle is closed at once.
    FindClose(h);
    return 1;
}

// Builds the path from left to right, making the missing levels. With '\' as separator, "C:\a\b"
// tries "C:\a" and then "C:\a\b"; the separator after ':' is passed over, so "C:" is not tried.
int VFS_CreateDirectory(const char* path)
{
    if (!path || !*path)
        return VFS_Error(VFS_ERROR_INVALID_PARAMETER, nullptr);
    const char sep = G().separator;
    std::string p = path;
    // Without this, "a/" would be handled as "a" and again as "a/". A lone separator is kept.
    if (p.size() > 1 && (p.back() == sep || p.back() == '/'))
        p.pop_back();
    // Each separator that is not the first character and does not follow ':' ends a level; levels
    // that already exist are passed over, so the call works under existing folders.
    for (size_t i = 1; i <= p.size(); ++i) {
        if (i < p.size() && !((p[i] == sep || p[i] == '/') && p[i - 1] != ':'))
            continue;
        const std::string level = p.substr(0, i);
        if (Zint::HostIsDirectory(level.c_str()))
            continue;
        // Levels made before the failure stay on disk.
        if (!Zint::HostMakeDir(level.c_str()))
            return 0;
    }
    return 1;
}

namespace {

bool IsDots(const char* name) { return !std::strcmp(name, ".") || !std::strcmp(name, ".."); }

} // namespace

// Empties the folder depth first, because a folder that still has entries can't be removed. The
// first failure stops the work, and what was deleted by then stays deleted.
int VFS_RemoveDirectory(const char* path)
{
    if (!path)
        return 0;
    const std::string base = path;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA((base + "\\*.*").c_str(), &data);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    bool ok = true;
    do {
        if (IsDots(data.cFileName))
            continue;
        const std::string full = base + "\\" + data.cFileName;
        // A symbolic link is never a directory here: it is removed as a link, its target stays.
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ok = VFS_RemoveDirectory(full.c_str()) != 0;
        else
            ok = Zint::HostRemove(full.c_str());
    } while (ok && FindNextFileA(h, &data));
    // FindNextFileA returns false at the end and on an error alike, so the error code decides. It
    // must be read before FindClose, which can change it.
    const bool ended = ok && GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(h);
    return ended && Zint::HostRemoveDir(path) ? 1 : 0;
}

namespace {

// Reports each entry before going down into it, so a folder comes before its contents. The start
// folder has depth 0 and folders deeper than 256 are not listed. The result tells whether this
// folder's own listing ran to its end.
int Scan(const std::string& base, VFS_ScanCallback callback, int recursive, int depth)
{
    if (depth > 256)
        return 0;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA((base + "\\*.*").c_str(), &data);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    do {
        if (IsDots(data.cFileName))
            continue;
        const std::string full = base + "\\" + data.cFileName;
        // Points into the local string, so it is good only during the callback, which must copy
        // the path to keep it.
        data.fullPath = full.c_str();
        callback(&data);
        data.fullPath = nullptr;
        if (recursive && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            Scan(full, callback, recursive, depth + 1);
    } while (FindNextFileA(h, &data));
    // The last call that could set this error was FindNextFileA in the loop condition, since
    // callbacks and nested scans run before it.
    const bool ended = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(h);
    return ended ? 1 : 0;
}

} // namespace

int VFS_ScanDirectory(const char* path, VFS_ScanCallback callback, int recursive)
{
    if (!path || !callback)
        return VFS_Error(VFS_ERROR_INVALID_PARAMETER, nullptr);
    return Scan(path, callback, recursive, 0);
}
