// Memory file streams over registered memory files.
#include "Arkive/StreamKinds.h"

namespace Zint::Vfs {

// Finds the record by name, or registers an empty library-owned one when creation is allowed. A
// record serves one stream at a time through inUse; a failure returns before m_record is set.
MemoryFileStream::MemoryFileStream(const char* name, bool openExisting)
{
    m_classId = VFS_CLASS_MEMORY;
    MemoryFileRecord* record = FindMemoryFile(name);
    if (!record && !openExisting && name) {
        auto fresh = std::make_unique<MemoryFileRecord>();
        fresh->name = ToLower(name);
        fresh->owned = true;
        record = fresh.release();
        G().memoryFiles.push_back(record);
    }
    if (!record) {
        VFS_Error(VFS_ERROR_NOT_FOUND, name);
        return;
    }
    if (record->inUse) {
        VFS_Error(VFS_ERROR_IN_USE, name);
        return;
    }
    record->inUse = true;
    m_record = record;
    SetFileName(name);
}

MemoryFileStream::~MemoryFileStream()
{
    // The record stays registered, so the data outlives the stream and can be opened again.
    if (m_record)
        m_record->inUse = false;
}

void* MemoryFileStream::GetBuffer()
{
    if (!m_record) {
        VFS_Error(VFS_ERROR_PERMISSION_DENIED, nullptr);
        return nullptr;
    }
    // This is the live data: a later write that grows the file may move it.
    return m_record->data;
}

} // namespace Zint::Vfs
