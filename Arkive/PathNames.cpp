// Path names: splitting with the settable separator, and the absolute-name test.
#include "Arkive/VfsGlobals.h"

#include <cstring>

using namespace Zint::Vfs;

// The separator set here is shared state: the path, file-name, title and absolute-name functions
// read it on each call, so a change affects them all. VFS_GetFileExt looks only for a dot and
// ignores it.
void VFS_SetPathSpliter(char separator) { G().separator = separator; }

char* VFS_GetPathName(char* dst, const char* path)
{
    if (!dst || !path)
        return nullptr;
    const char* cut = std::strrchr(path, G().separator);
    // Without a separator the result is empty. With '\' set, "a\b\c.txt" gives "a\b": the last
    // separator is dropped.
    const size_t n = cut ? size_t(cut - path) : 0;
    // memmove lets dst and path be the same buffer.
    std::memmove(dst, path, n);
    dst[n] = '\0';
    return dst;
}

char* VFS_GetFileName(char* dst, const char* path)
{
    if (!dst || !path)
        return nullptr;
    const char* cut = std::strrchr(path, G().separator);
    std::memmove(dst, cut ? cut + 1 : path, std::strlen(cut ? cut + 1 : path) + 1);
    return dst;
}

char* VFS_GetFileExt(char* dst, const char* path)
{
    if (!dst || !path)
        return nullptr;
    const char* dot = std::strrchr(path, '.');
    // With no dot this points at the terminator, so the extension comes out empty.
    const char* ext = dot ? dot + 1 : path + std::strlen(path);
    std::memmove(dst, ext, std::strlen(ext) + 1);
    return dst;
}

char* VFS_GetFileTitle(char* dst, const char* path)
{
    if (!dst || !path)
        return nullptr;
    const char* cut = std::strrchr(path, G().separator);
    const char* name = cut ? cut + 1 : path;
    // The title ends at the first dot, so "a.tar.gz" gives "a", while VFS_GetFileExt gives "gz".
    const char* dot = std::strchr(name, '.');
    const size_t n = dot ? size_t(dot - name) : std::strlen(name);
    std::memmove(dst, name, n);
    dst[n] = '\0';
    return dst;
}

int VFS_IsAbsoluteFileName(const char* path)
{
    if (!path || !*path)
        return 0;
    const char sep = G().separator;
    // Host absolute paths ("/...") count too: names resolved through an alias to a host folder.
    if (path[0] == sep || path[0] == '/')
        return 1;
    const char c = path[0];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    // The tests run left to right and stop at the first mismatch, so a short string is not read
    // past its terminator.
    return (letter && path[1] == ':' && path[2] == sep) ? 1 : 0;
}
