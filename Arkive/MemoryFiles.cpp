// Memory files: registered buffers that open as memory streams.
#include "Arkive/VfsGlobals.h"

#include <cstdlib>
#include <memory>

using namespace Zint::Vfs;

// Registers the caller's buffer without copying it, so it must stay alive while the record uses
// it.
int VFS_AddMemoryFile(const char* name, void* data, int size)
{
    if (!name || !data)
        return VFS_Error(VFS_ERROR_NULL_PTR, name);
    if (size <= 0)
        return VFS_Error(VFS_ERROR_INVALID_PARAMETER, name);
    // Names are unique without regard to case, since FindMemoryFile compares them that way.
    if (FindMemoryFile(name))
        return VFS_Error(VFS_ERROR_ALREADY_EXISTS, name);
    VFS_Log("[I] Add memory file to list, name(%s), ptr(%p), size(%d)", name, data, size);
    auto record = std::make_unique<MemoryFileRecord>();
    record->name = ToLower(name);
    record->data = static_cast<uint8_t*>(data);
    record->size = uint32_t(size);
    // Keeps the record from freeing or reallocating the buffer; a resize moves the contents to a
    // block of the record's own.
    record->owned = false;
    G().memoryFiles.push_back(record.release());
    return 1;
}

// The library allocates the data here and returns it uninitialised for the caller to fill. The
// pointer holds until the file is resized or its data freed.
void* VFS_AddMemoryFile(const char* name, uint32_t size)
{
    if (!name) {
        VFS_Error(VFS_ERROR_NULL_PTR, nullptr);
        return nullptr;
    }
    if (size == 0) {
        VFS_Error(VFS_ERROR_INVALID_PARAMETER, name);
        return nullptr;
    }
    if (FindMemoryFile(name)) {
        VFS_Error(VFS_ERROR_ALREADY_EXISTS, name);
        return nullptr;
    }
    auto record = std::make_unique<MemoryFileRecord>();
    record->name = ToLower(name);
    record->owned = true;
    // Must come from malloc, because the record later resizes it with realloc and releases it with
    // free.
    record->data = static_cast<uint8_t*>(std::malloc(size));
    if (!record->data) {
        VFS_Error(VFS_ERROR_NO_MEM, name);
        return nullptr;
    }
    record->size = size;
    VFS_Log("[I] Add new memory file, name(%s), ptr(%p), size(%u)", name, static_cast<void*>(record->data), size);
    void* data = record->data;
    G().memoryFiles.push_back(record.release());
    return data;
}

int VFS_RemoveMemoryFile(const char* name, int freeData)
{
    if (!name)
        return VFS_Error(VFS_ERROR_NULL_PTR, nullptr);
    MemoryFileRecord* record = FindMemoryFile(name);
    if (!record)
        return VFS_Error(VFS_ERROR_NOT_FOUND, name);
    // An open stream holds a pointer to this record, so removing it now would leave that pointer
    // dangling.
    if (record->inUse)
        return VFS_Error(VFS_ERROR_IN_USE, name);
    VFS_Log("[I] Remove memory file from list %s", name);
    // Takes just the pointer out of the list, which must happen before the delete below.
    G().memoryFiles.remove(record);
    // Library-owned data is freed only when asked; a caller's buffer is never freed here.
    if (!freeData)
        record->owned = false;
    delete record;
    return 1;
}

// Hands out the live buffer, not a copy. It is refused while a stream is open, as a write could
// move the data. size may be null.
int VFS_GetMemoryFile(const char* name, void** data, uint32_t* size)
{
    if (!name || !data)
        return VFS_Error(VFS_ERROR_NULL_PTR, name);
    MemoryFileRecord* record = FindMemoryFile(name);
    if (!record)
        return VFS_Error(VFS_ERROR_NOT_FOUND, name);
    if (record->inUse)
        return VFS_Error(VFS_ERROR_IN_USE, name);
    *data = record->data;
    if (size)
        *size = record->size;
    return 1;
}
