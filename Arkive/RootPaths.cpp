// Root paths: folders that relative names are looked up under, in list order.
#include "Arkive/VfsGlobals.h"

#include <iterator>

using namespace Zint::Vfs;

namespace {

// Gives the spelling the list is kept and compared in, so "C:\Data\" and "c:\data" are the same
// root. One trailing separator is dropped, not a run of them.
std::string Normalised(const char* path)
{
    std::string p = ToLower(path);
    if (!p.empty() && IsSeparator(p.back()))
        p.pop_back();
    return p;
}

} // namespace

int VFS_AddRootPath(const char* path)
{
    if (!path)
        return VFS_Error(VFS_ERROR_NULL_PTR, nullptr);
    if (!*path)
        return VFS_Error(VFS_ERROR_INVALID_PARAMETER, nullptr);
    const std::string p = Normalised(path);
    // Adding a root twice succeeds and keeps its first position in the order.
    for (const std::string& r : G().rootPaths)
        if (r == p)
            return 1;
    G().rootPaths.push_back(p);
    return 1;
}

int VFS_RemoveRootPath(const char* path)
{
    if (!path)
        return VFS_Error(VFS_ERROR_NULL_PTR, nullptr);
    if (!*path)
        return VFS_Error(VFS_ERROR_INVALID_PARAMETER, nullptr);
    auto& list = G().rootPaths;
    // With no roots at all, removal counts as done; a name missing from a filled list is an error.
    if (list.empty())
        return 1;
    const std::string p = Normalised(path);
    for (auto it = list.begin(); it != list.end(); ++it)
        if (*it == p) {
            list.erase(it);
            return 1;
        }
    return VFS_Error(VFS_ERROR_NOT_FOUND, path);
}

int VFS_RemoveRootPath(uint32_t index)
{
    auto& list = G().rootPaths;
    if (index >= list.size())
        return VFS_Error(VFS_ERROR_INVALID_PARAMETER, nullptr);
    // Later roots move down by one index.
    list.erase(std::next(list.begin(), index));
    return 1;
}

uint32_t VFS_GetNumRootPath() { return uint32_t(G().rootPaths.size()); }

const char* VFS_GetRootPath(uint32_t index)
{
    auto& list = G().rootPaths;
    if (index >= list.size()) {
        VFS_Error(VFS_ERROR_INVALID_PARAMETER, nullptr);
        return nullptr;
    }
    // The pointer is into the listed string and stays valid until that root is removed.
    return std::next(list.begin(), index)->c_str();
}

// The caller's array must have room for VFS_GetNumRootPath() pointers; no null is written after
// the last.
int VFS_GetRootPath(const char** paths)
{
    if (!paths)
        return VFS_Error(VFS_ERROR_NULL_PTR, nullptr);
    for (const std::string& r : G().rootPaths)
        *paths++ = r.c_str();
    return 1;
}

void VFS_SetUseRootPath(int on) { G().useRootPaths = on != 0; }

int VFS_SetPrimaryRootPath(uint32_t index)
{
    // Borrows the range check, which also sets the error code.
    if (!VFS_GetRootPath(index))
        return 0;
    G().primaryRoot = index;
    return 1;
}
