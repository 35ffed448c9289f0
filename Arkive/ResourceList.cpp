// The list of resource archives that name resolution searches, and the archive error handler.
#include "Arkive/VfsGlobals.h"

#include <iterator>
#include <memory>
#include <string>

namespace Zint::Vfs {

// Translates an archive's error code to the VFS one and passes it on with a combined text.
// VFS_AddResourceFile installs it on each archive, and IResourceFile::ThrowError calls it. `text`
// can be null, since the archive's table of texts has empty slots.
void OnResourceFileError(int code, const char* text, const char* info)
{
    int mapped;
    switch (code) {
    case VFSR_ERR_OPEN_DIR:
    case VFSR_ERR_OPEN_FILE: mapped = VFS_ERROR_NOT_FOUND; break;
    case VFSR_ERR_NO_MEM: mapped = VFS_ERROR_NO_MEM; break;
    case VFSR_ERR_CREATE_FILE:
    case VFSR_ERR_CREATE_DIR: mapped = VFS_ERROR_PERMISSION_DENIED; break;
    case VFSR_ERR_FILE_EXISTS:
    case VFSR_ERR_DIR_EXISTS: mapped = VFS_ERROR_ALREADY_EXISTS; break;
    case VFSR_ERR_COMPRESS:
    case VFSR_ERR_DECOMPRESS: mapped = VFS_ERROR_GENERIC; break;
    case VFSR_ERR_NULL_PTR: mapped = VFS_ERROR_NULL_PTR; break;
    case VFSR_ERR_READ: mapped = VFS_ERROR_READ; break;
    case VFSR_ERR_WRITE: mapped = VFS_ERROR_WRITE; break;
    default: mapped = VFS_ERROR_UNDEFINED; break;
    }
    std::string line = text ? text : "";
    if (info) {
        constexpr size_t kMax = 2042;
        // The 3 counts the space and both brackets. "Can't open file" has 15 characters, which
        // leaves 2042 - 15 - 3 = 2024 for `info`; the rest is cut off.
        const size_t room = line.size() + 3 < kMax ? kMax - line.size() - 3 : 0;
        line.append(" (").append(std::string(info).substr(0, room)).append(")");
    }
    VFS_Error(mapped, line.c_str());
}

} // namespace Zint::Vfs

using namespace Zint::Vfs;

int VFS_AddResourceFile(const char* path, uint32_t flags)
{
    if (!path)
        return VFS_Error(VFS_ERROR_INVALID_PARAMETER, nullptr);
    // An archive already in the list counts as success, and the flags of the repeated call have no
    // effect.
    if (FindArchive(path))
        return 1;
    auto archive = std::make_unique<IResourceFile>();
    // Set before opening, so that a failed open is reported through the handler; the failure
    // return below therefore adds no error of its own.
    archive->SetErrorHandler(OnResourceFileError);
    archive->SetSearchCrcKey(G().fastSearch ? 1 : 0);
    const bool update = (flags & VFS_OPEN_WRITE) != 0;
    if (!archive->OpenResource(path, update ? 0u : uint32_t(VFSR_OPEN_READONLY)))
        return 0;
    VFS_Log("[I] Open resource file (%s) mode(%s)", path, update ? "update" : "readonly");
    // A read-only archive's nodes never change: a table by key makes every lookup one probe.
    if (!update)
        archive->BuildBinarySearchTable();
    archive->ResetRefCount();
    // From here the list holds the only owning pointer, and VFS_RemoveResourceFile deletes it.
    // Until this point a failure frees the archive by itself.
    G().archives.push_back(archive.release());
    return 1;
}

int VFS_RemoveResourceFile(const char* path)
{
    if (!path)
        return VFS_Error(VFS_ERROR_INVALID_PARAMETER, nullptr);
    IResourceFile* archive = FindArchive(path);
    if (!archive)
        return VFS_Error(VFS_ERROR_NOT_FOUND, path);
    if (archive->GetRefCount() != 0)
        return VFS_Error(VFS_ERROR_IN_USE, path);
    VFS_Log("[I] Remove resource file (%s)", path);
    // Unlinked first, so the list never holds a dead pointer. The destructor closes the archive,
    // which writes pending changes back if it was opened for update.
    G().archives.remove(archive);
    delete archive;
    return 1;
}

// The list keeps ownership: the pointer is valid only until the archive is removed, and this call
// does not raise the reference count.
IResourceFile* VFS_GetResourceFile(const char* path)
{
    if (!path) {
        VFS_Error(VFS_ERROR_INVALID_PARAMETER, nullptr);
        return nullptr;
    }
    IResourceFile* archive = FindArchive(path);
    if (!archive)
        VFS_Error(VFS_ERROR_NOT_FOUND, path);
    return archive;
}

// Indexes follow the order of adding and shift on removal: once entry 0 is removed, the former
// entry 1 answers to 0. An index out of range gives null without reporting an error.
IResourceFile* VFS_GetResourceFile(int index)
{
    auto& list = G().archives;
    if (index < 0 || size_t(index) >= list.size())
        return nullptr;
    return *std::next(list.begin(), index);
}

int VFS_GetNumResourceFiles() { return int(G().archives.size()); }

void VFS_SetResourceFastSearch(int on)
{
    const bool value = on != 0;
    // Compared as a bool, so going from 1 to 5 changes nothing and the archives are left alone.
    if (value == G().fastSearch)
        return;
    G().fastSearch = value;
    for (IResourceFile* a : G().archives)
        a->SetSearchCrcKey(on);
}

void VFS_SetResourceFirstSearch(bool on) { G().resourceFirst = on; }

// A null path is stored as empty text.
void VFS_SetResourceRootPath(const char* path) { G().resourceRoot = path ? path : ""; }
