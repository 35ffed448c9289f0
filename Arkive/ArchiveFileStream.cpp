// Archive file streams: one entry of a resource archive, read in place (stored entries) or unpacked
// whole (compressed ones), or edited in memory and stored back on Flush.
#include "Arkive/ArchiveInternal.h"

#include <algorithm>

namespace Zint::Vfs {

// Opens an archive entry as a stream in one of two ways. A stored entry opened for plain reading
// keeps only its node, and Fetch reads the archive file at the node's offset; other opens unpack
// the whole entry into m_contents. Flush hands edited contents back through the archive's
// CreateFile. The stream lists and counts itself on the archive only once opening has succeeded,
// and the destructor flushes before it undoes that.
ArchiveFileStream::ArchiveFileStream(IResourceFile* archive, const char* entry, uint32_t flags, VFSR_NODEHDR* found,
                                     uint16_t foundLevel)
{
    m_classId = VFS_CLASS_ARCHIVE;
    if (!archive || !entry) {
        VFS_Error(VFS_ERROR_NULL_PTR, entry);
        return;
    }
    m_archive = archive;
    m_entry = entry;
    SetFileName(entry);
    // A node found beforehand serves reads only; for writing, the entry is looked up again.
    const bool known = found && !(flags & VFS_OPEN_WRITE);
    VFSR_NODEHDR* node = known ? found : archive->GetFile(entry);
    if (flags & VFS_OPEN_WRITE) {
        if (!node && !archive->m_readOnly) {
            const uint8_t zero = 0;
            // A new entry starts as a single zero byte, because an entry cannot be empty.
            if (archive->CreateFile(entry, &zero, 1))
                node = archive->GetFile(entry);
        }
        if (!node) {
            VFS_Error(VFS_ERROR_PERMISSION_DENIED, entry);
            return;
        }
        // An existing entry of a read-only archive still opens, but as a read-only stream for
        // which Flush stores nothing.
        m_readOnly = archive->m_readOnly != 0;
        m_buffered = true;
        // A compressed or enciphered entry is edited as its contents, and stored back uncompressed.
        const uint32_t size = node->level == 0 ? node->storedSize : node->size;
        if (!m_contents.ResizeForOverwrite(size)) {
            VFS_Error(VFS_ERROR_NO_MEM, entry);
            return;
        }
        if (size && !archive->UnpackToMem(node, m_contents.Data())) {
            VFS_Error(VFS_ERROR_PERMISSION_DENIED, entry);
            return;
        }
    } else {
        if (!node) {
            VFS_Error(VFS_ERROR_NOT_FOUND, entry);
            return;
        }
        m_readOnly = true;
        // Packed data cannot be read from an arbitrary position, so any level but 0 is unpacked
        // whole.
        if ((known ? foundLevel : node->level) != 0 || (flags & VFS_OPEN_BUFFERED)) {
            m_buffered = true;
            if (!m_contents.ResizeForOverwrite(node->size)) {
                VFS_Error(VFS_ERROR_NO_MEM, entry);
                return;
            }
            if (node->size && !archive->UnpackToMem(node, m_contents.Data()))
                return; // the archive reported why
        }
    }
    m_node = node;
    m_valid = true;
    m_counted = true;
    archive->IncRef();
    archive->m_streams.push_back(this);
}

ArchiveFileStream::~ArchiveFileStream()
{
    if (m_valid && !m_readOnly && m_archive)
        Flush();
    if (m_counted && m_archive) {
        auto& list = m_archive->m_streams;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        m_archive->DecRef();
    }
}

bool ArchiveFileStream::Fetch(uint32_t pos, void* dst, uint32_t length)
{
    if (m_buffered)
        return BlockStream::Fetch(pos, dst, length);
    if (!m_archive || !m_node || !m_archive->m_file)
        return false;
    // Position 100 of an entry whose data starts at 5000 is read from 5100; widening before the
    // addition keeps the sum from wrapping at 32 bits.
    return ReadAt(m_archive->m_file, int64_t(m_node->offset) + pos, dst, length);
}

int ArchiveFileStream::Flush()
{
    if (m_readOnly || !m_valid)
        return 1;
    if (!m_archive)
        return VFS_Error(VFS_ERROR_PERMISSION_DENIED, nullptr);
    if (m_contents.Size() == 0)
        return VFS_Error(VFS_ERROR_INVALID_PARAMETER, GetName()); // an archive entry cannot be empty
    // Stores the whole contents on each call, changed or not; on success the stream takes the
    // archive's last file node as its own.
    if (!m_archive->CreateFile(m_entry.c_str(), m_contents.Data(), m_contents.Size()))
        return 0;
    m_node = m_archive->GetLastFileNode();
    return 1;
}

void* ArchiveFileStream::GetBuffer()
{
    if (!m_valid || !m_archive) {
        VFS_Error(VFS_ERROR_GENERIC, nullptr);
        return nullptr;
    }
    if (!m_readOnly) {
        VFS_Error(VFS_ERROR_PERMISSION_DENIED, GetName());
        return nullptr;
    }
    if (m_buffered)
        return m_contents.Data();
    return CacheWhole(m_cache, m_cached, Size(), GetName(),
                      [this](uint8_t* dst, uint32_t size) { return Fetch(0, dst, size); });
}

} // namespace Zint::Vfs
