// The three kinds of IFileStream (not installed; the openers make them).
#pragma once

#include "Arkive/VfsGlobals.h"

#include <cstdio>
#include <string>

namespace Zint::Vfs {

// A growable malloc'd byte block; growth keeps the old bytes on failure and zero-fills new ones.
class HeapBytes {
public:
    HeapBytes() = default;
    HeapBytes(const HeapBytes&) = delete;
    HeapBytes& operator=(const HeapBytes&) = delete;
    ~HeapBytes();
    bool Resize(uint32_t n); // n == 0 frees
    bool ResizeForOverwrite(uint32_t n); // new bytes are left as they are: the caller fills them
    uint8_t* Data() const { return m_data; }
    uint32_t Size() const { return m_size; }

private:
    uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
};

// GetBuffer of the unbuffered kinds: the whole contents read once into `cache` by `fetch(dst, size)`.
template <class Fetch>
void* CacheWhole(HeapBytes& cache, bool& cached, uint32_t size, const char* name, Fetch fetch)
{
    if (cached)
        return cache.Data();
    if (size == 0)
        return nullptr;
    if (!cache.Resize(size)) {
        VFS_Error(VFS_ERROR_NO_MEM, name);
        return nullptr;
    }
    if (!fetch(cache.Data(), size)) {
        cache.Resize(0);
        VFS_Error(VFS_ERROR_READ, name);
        return nullptr;
    }
    cached = true;
    return cache.Data();
}

// The rules shared by streams whose contents are a byte block (memory, buffered disk, archive).
class BlockStream : public IFileStream {
public:
    int Read(void* dst, uint32_t length) override;
    int Write(const void* src, uint32_t length) override;
    int Seek(int32_t offset, int origin) override;
    uint32_t Tell() override { return m_pos; }
    int SetSize(uint32_t size) override;
    uint32_t GetSize() override { return Size(); }
    uint8_t ReadByte() override;
    uint16_t ReadWord() override;
    uint32_t ReadDword() override;
    int WriteByte(uint8_t value) override;
    int WriteWord(uint16_t value) override;
    int WriteDword(uint32_t value) override;
    int Eof() override { return m_pos >= Size() ? 1 : 0; }

protected:
    virtual uint8_t* Data() = 0;
    virtual uint32_t Size() = 0;
    virtual bool Resize(uint32_t n) = 0;
    virtual bool Writable() = 0;
    // Copies bytes of the contents; an unbuffered archive stream reads them from the archive.
    virtual bool Fetch(uint32_t pos, void* dst, uint32_t length);

    bool ReadValue(void* dst, uint32_t width);
    int WriteValue(const void* src, uint32_t width);

    uint32_t m_pos = 0;
};

class DiskFileStream final : public IFileStream {
public:
    DiskFileStream(const char* path, uint32_t flags);
    ~DiskFileStream() override;
    bool IsValid() const { return m_file != nullptr && m_loaded; }
    bool IsReadOnly() const { return m_readOnly; }

    int Read(void* dst, uint32_t length) override;
    int Write(const void* src, uint32_t length) override;
    int Seek(int32_t offset, int origin) override;
    uint32_t Tell() override;
    int SetSize(uint32_t size) override;
    uint32_t GetSize() override;
    uint8_t ReadByte() override;
    uint16_t ReadWord() override;
    uint32_t ReadDword() override;
    int WriteByte(uint8_t value) override;
    int WriteWord(uint16_t value) override;
    int WriteDword(uint32_t value) override;
    int Eof() override;
    int Flush() override;
    void* GetBuffer() override;

private:
    class Contents;
    bool NoFile();
    void BeforeRead();
    void BeforeWrite();

    FILE* m_file = nullptr;
    bool m_readOnly = false;
    bool m_buffered = false;
    bool m_loaded = true;
    int m_lastOp = 0; // 1 read, 2 write: the C library needs a flush or seek between the two
    HeapBytes m_cache; // unbuffered: whole contents made by the first GetBuffer
    bool m_cached = false;
    std::unique_ptr<BlockStream> m_block; // buffered contents
};

class MemoryFileStream final : public BlockStream {
public:
    MemoryFileStream(const char* name, bool openExisting);
    ~MemoryFileStream() override;
    bool IsValid() const { return m_record != nullptr; }
    int Flush() override { return 1; }
    void* GetBuffer() override;

protected:
    uint8_t* Data() override { return m_record ? m_record->data : nullptr; }
    uint32_t Size() override { return m_record ? m_record->size : 0; }
    bool Resize(uint32_t n) override { return m_record && m_record->Resize(n); }
    bool Writable() override { return m_record != nullptr; }

private:
    MemoryFileRecord* m_record = nullptr;
};

class ArchiveFileStream final : public BlockStream {
public:
    // found and foundLevel: the entry's node and packing level when the caller has just looked them up
    // (a read-only open then reads the node only when it unpacks), else null.
    ArchiveFileStream(IResourceFile* archive, const char* entry, uint32_t flags, VFSR_NODEHDR* found = nullptr,
                      uint16_t foundLevel = 0);
    ~ArchiveFileStream() override;
    bool IsValid() const { return m_valid; }
    bool IsReadOnly() const { return m_readOnly; }
    int Flush() override;
    void* GetBuffer() override;
    uint32_t GetSize() override { return m_valid ? Size() : 0; }

    // The archive drops this stream's entry (removed, or the archive closed), or goes away itself.
    void DropNode() { m_node = nullptr; }
    void DropArchive() { m_node = nullptr; m_archive = nullptr; }
    VFSR_NODEHDR* Node() const { return m_node; }
    void SetName(const char* name) { SetFileName(name); }

protected:
    uint8_t* Data() override { return m_contents.Data(); }
    uint32_t Size() override { return m_buffered ? m_contents.Size() : (m_node ? m_node->size : 0); }
    bool Resize(uint32_t n) override { return m_contents.Resize(n); }
    bool Writable() override { return !m_readOnly; }
    bool Fetch(uint32_t pos, void* dst, uint32_t length) override;

private:
    IResourceFile* m_archive = nullptr;
    VFSR_NODEHDR* m_node = nullptr;
    HeapBytes m_contents;
    bool m_buffered = false;
    bool m_readOnly = true;
    bool m_valid = false;
    bool m_counted = false;
    std::string m_entry;
    HeapBytes m_cache;
    bool m_cached = false;
};

} // namespace Zint::Vfs
