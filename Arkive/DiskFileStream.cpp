// Disk file streams: unbuffered over the run-time file, or buffered with the whole file in memory.
#include "Arkive/StreamKinds.h"

#include "Platform/win32/HostFile.h"
#include "Platform/win32/SafeSave.h"

#include <cstring>

namespace Zint::Vfs {

// The in-memory contents of a buffered disk stream (the common block rules over a heap block).
class DiskFileStream::Contents final : public BlockStream {
public:
    // The path becomes the block's own name because the errors raised in BlockStream report
    // GetName(). With writable false, Write, the value writers and SetSize of the block fail with
    // VFS_ERROR_PERMISSION_DENIED.
    Contents(const char* name, bool writable) : m_writable(writable) { SetFileName(name); }
    // Nothing reaches the disk from here. DiskFileStream::Flush takes the bytes through Bytes()
    // and writes them back.
    int Flush() override { return 1; }
    void* GetBuffer() override { return m_bytes.Data(); }
    HeapBytes& Bytes() { return m_bytes; }

protected:
    uint8_t* Data() override { return m_bytes.Data(); }
    uint32_t Size() override { return m_bytes.Size(); }
    bool Resize(uint32_t n) override { return m_bytes.Resize(n); }
    bool Writable() override { return m_writable; }

private:
    HeapBytes m_bytes;
    bool m_writable;
};

namespace {

// Measures by seeking to the end and then back, so the caller's position survives. Returns -1 when
// the position can't be read or the seek fails.
int64_t LengthOf(FILE* f)
{
    const long pos = std::ftell(f);
    if (pos < 0 || std::fseek(f, 0, SEEK_END) != 0)
        return -1;
    const long end = std::ftell(f);
    std::fseek(f, pos, SEEK_SET);
    return end;
}

} // namespace

// Opens the host file and, for a buffered stream, reads it whole into a Contents block. A failure
// is reported through VFS_Error and leaves m_file null or m_loaded false, so the object still
// exists and OpenDiskStream has to ask IsValid().
DiskFileStream::DiskFileStream(const char* path, uint32_t flags)
{
    m_classId = VFS_CLASS_DISK;
    SetFileName(path);
    // A folder opens as a file on the host, with no length to read: it is no file here.
    if (HostIsDirectory(path)) {
        VFS_Error(VFS_ERROR_NOT_FOUND, path);
        return;
    }
    if (flags & VFS_OPEN_EXISTING) {
        if (flags & VFS_OPEN_WRITE)
            m_file = HostOpen(path, "r+b");
        // Reached without write access asked, or when "r+b" was refused. The stream is then
        // read-only, and OpenDiskStream turns it down if VFS_OPEN_WRITE was given.
        if (!m_file) {
            m_file = HostOpen(path, "rb");
            m_readOnly = true;
        }
    } else if (flags & VFS_OPEN_BUFFERED) {
        // Starts empty; the file that is there is replaced only when the contents are written back.
        m_file = HostOpen(path, "r+b");
        // "r+b" fails on a missing file, so "w+b" creates it. Using "w+b" first would empty an
        // existing file before the new contents are ready.
        if (!m_file)
            m_file = HostOpen(path, "w+b");
    } else {
        // An unbuffered create empties an existing file at once.
        m_file = HostOpen(path, "w+b");
    }
    if (!m_file) {
        VFS_Error(VFS_ERROR_NOT_FOUND, path);
        return;
    }
    if (!(flags & VFS_OPEN_BUFFERED))
        return;
    m_buffered = true;
    m_block = std::make_unique<Contents>(path, !m_readOnly);
    // A created file keeps its block empty even when the old file still has bytes on disk.
    if (!(flags & VFS_OPEN_EXISTING))
        return;
    auto& bytes = static_cast<Contents*>(m_block.get())->Bytes();
    const int64_t length = LengthOf(m_file);
    // Block sizes are 32-bit, so 0xFFFFFFFF bytes is the longest file taken. Clearing m_loaded
    // keeps the destructor from writing an empty or half-read block over the file.
    if (length < 0 || length > 0xFFFFFFFFll) {
        m_loaded = false;
        VFS_Error(VFS_ERROR_PERMISSION_DENIED, path);
        return;
    }
    if (length == 0)
        return;
    if (!bytes.Resize(uint32_t(length))) {
        m_loaded = false;
        VFS_Error(VFS_ERROR_NO_MEM, path);
        return;
    }
    // Reading starts at offset 0, since the file was just opened and LengthOf put the position
    // back.
    if (std::fread(bytes.Data(), 1, size_t(length), m_file) != size_t(length)) {
        m_loaded = false;
        VFS_Error(VFS_ERROR_PERMISSION_DENIED, path);
    }
}

// Flush has to come before fclose: it does nothing for a buffered stream without m_file, and it
// may swap m_file for a new handle. Its result is lost here, so a caller that must know whether
// the save worked calls Flush first.
DiskFileStream::~DiskFileStream()
{
    if (m_file && m_buffered && m_loaded && !m_readOnly)
        Flush();
    if (m_file)
        std::fclose(m_file);
}

// C requires a flush or a reposition between a write and a following read on the same update
// stream. m_lastOp holds 1 after a read, 2 after a write and 0 after a call that repositioned the
// file.
void DiskFileStream::BeforeRead()
{
    if (m_lastOp == 2)
        std::fflush(m_file);
    m_lastOp = 1;
}

void DiskFileStream::BeforeWrite()
{
    // A seek by 0 leaves the position alone but meets the C rule for going from reading to
    // writing.
    if (m_lastOp == 1)
        std::fseek(m_file, 0, SEEK_CUR);
    m_lastOp = 2;
}

// Raises the error itself, so callers just return their own failure value.
bool DiskFileStream::NoFile()
{
    if (m_file)
        return false;
    VFS_Error(VFS_ERROR_PERMISSION_DENIED, nullptr);
    return true;
}

int DiskFileStream::Read(void* dst, uint32_t length)
{
    if (m_buffered)
        return m_block->Read(dst, length);
    if (NoFile())
        return 0;
    if (length == 0)
        return 1;
    if (!dst)
        return VFS_Error(VFS_ERROR_NULL_PTR, GetName());
    BeforeRead();
    // A short read counts as failure, though the file position has moved past the bytes that were
    // there. ReadWord and ReadDword put it back themselves.
    if (std::fread(dst, 1, length, m_file) != length)
        return VFS_Error(VFS_ERROR_READ, GetName());
    return 1;
}

int DiskFileStream::Write(const void* src, uint32_t length)
{
    if (m_buffered)
        return m_block->Write(src, length);
    if (NoFile())
        return 0;
    if (length == 0)
        return 1;
    if (!src)
        return VFS_Error(VFS_ERROR_NULL_PTR, GetName());
    BeforeWrite();
    if (HostWrite(m_file, src, length) != length)
        return VFS_Error(VFS_ERROR_WRITE, GetName());
    return 1;
}

int DiskFileStream::Seek(int32_t offset, int origin)
{
    if (m_buffered)
        return m_block->Seek(offset, origin);
    if (NoFile())
        return 0;
    static const int kOrigins[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    // A reposition is enough between a read and a write, so the next operation needs no extra
    // step.
    m_lastOp = 0;
    // origin indexes kOrigins: 0 is the start, 1 the current position, 2 the end. The range test
    // must run before the table is read.
    if (origin < 0 || origin > 2 || std::fseek(m_file, offset, kOrigins[origin]) != 0)
        return VFS_Error(VFS_ERROR_INVALID_PARAMETER, GetName());
    return 1;
}

uint32_t DiskFileStream::Tell()
{
    if (m_buffered)
        return m_block->Tell();
    if (!m_file)
        return 0xFFFFFFFFu;
    return uint32_t(std::ftell(m_file));
}

int DiskFileStream::SetSize(uint32_t size)
{
    if (m_buffered)
        return m_block->SetSize(size);
    if (NoFile())
        return 0;
    if (m_readOnly)
        return VFS_Error(VFS_ERROR_PERMISSION_DENIED, GetName());
    if (!HostTruncate(m_file, size))
        return VFS_Error(VFS_ERROR_WRITE, GetName());
    return 1;
}

uint32_t DiskFileStream::GetSize()
{
    if (m_buffered)
        return m_block->GetSize();
    if (!m_file)
        return 0;
    m_lastOp = 0;
    // Pushes out written bytes still held by the C library before the length is taken. A length
    // that can't be found, or that doesn't fit 32 bits, is reported as 0.
    std::fflush(m_file);
    const int64_t n = LengthOf(m_file);
    return n < 0 || n > 0xFFFFFFFFll ? 0 : uint32_t(n);
}

uint8_t DiskFileStream::ReadByte()
{
    if (m_buffered)
        return m_block->ReadByte();
    if (NoFile())
        return 0;
    BeforeRead();
    // Kept as int so that EOF stays distinct from the byte 0xFF.
    const int c = std::fgetc(m_file);
    if (c == EOF) {
        VFS_Error(VFS_ERROR_READ, GetName());
        return 0;
    }
    return uint8_t(c);
}

uint16_t DiskFileStream::ReadWord()
{
    if (m_buffered)
        return m_block->ReadWord();
    uint8_t b[2];
    // Remembered so that a failed read leaves the stream where it was, as BlockStream::ReadValue
    // does for buffered streams.
    const uint32_t pos = Tell();
    if (!Read(b, 2)) {
        if (m_file)
            std::fseek(m_file, long(pos), SEEK_SET);
        return 0;
    }
    // Low byte first: the bytes 34 12 give 0x1234, whatever the host's byte order.
    return uint16_t(b[0] | (b[1] << 8));
}

uint32_t DiskFileStream::ReadDword()
{
    if (m_buffered)
        return m_block->ReadDword();
    uint8_t b[4];
    const uint32_t pos = Tell();
    if (!Read(b, 4)) {
        if (m_file)
            std::fseek(m_file, long(pos), SEEK_SET);
        return 0;
    }
    // The casts come before the shifts because a byte of 0x80 or more shifted by 24 would not fit
    // a signed int.
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

int DiskFileStream::WriteByte(uint8_t value)
{
    if (m_buffered)
        return m_block->WriteByte(value);
    if (NoFile())
        return 0;
    BeforeWrite();
    if (HostWrite(m_file, &value, 1) != 1)
        return VFS_Error(VFS_ERROR_WRITE, GetName());
    return 1;
}

int DiskFileStream::WriteWord(uint16_t value)
{
    if (m_buffered)
        return m_block->WriteWord(value);
    const uint8_t b[2] = {uint8_t(value), uint8_t(value >> 8)};
    return Write(b, 2);
}

int DiskFileStream::WriteDword(uint32_t value)
{
    if (m_buffered)
        return m_block->WriteDword(value);
    const uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    return Write(b, 4);
}

// Compares position with size instead of asking feof, so it is true as soon as the end is reached,
// before a read has failed.
int DiskFileStream::Eof()
{
    if (m_buffered)
        return m_block->Eof();
    if (!m_file)
        return 1;
    return Tell() >= GetSize() ? 1 : 0;
}

int DiskFileStream::Flush()
{
    if (!m_buffered) {
        if (NoFile())
            return 0;
        return std::fflush(m_file) == 0 ? 1 : VFS_Error(VFS_ERROR_WRITE, GetName());
    }
    // A read-only block can't have changed, so there is nothing to write back and the call
    // succeeds.
    if (m_readOnly || !m_file)
        return 1;
    // The whole contents go to a temporary file that replaces the file in one rename: a failed write
    // leaves the old file as it was. The handle then moves to the new file.
    auto& bytes = static_cast<Contents*>(m_block.get())->Bytes();
    const std::string host = HostRealPath(GetName());
    SafeSaveFile out;
    // The chain stops at the first failure, so Commit runs only after all the bytes were written.
    if (!out.Open(host) || !out.Write(bytes.Data(), bytes.Size()) || !out.Commit())
        return VFS_Error(VFS_ERROR_WRITE, GetName());
    // The new handle is opened before the old one is closed. If the open fails, m_file keeps its
    // old value, and later flushes still run, because they work from the name and the block.
    if (FILE* fresh = HostOpen(host.c_str(), "r+b")) {
        std::fclose(m_file);
        m_file = fresh;
    }
    return 1;
}

void* DiskFileStream::GetBuffer()
{
    if (m_buffered) {
        // A pointer is given out for read-only contents alone: a write that grows the block may
        // move it and leave the pointer dangling.
        if (!m_readOnly) {
            VFS_Error(VFS_ERROR_PERMISSION_DENIED, GetName());
            return nullptr;
        }
        return m_block->GetBuffer();
    }
    if (NoFile())
        return nullptr;
    if (!m_readOnly) {
        VFS_Error(VFS_ERROR_PERMISSION_DENIED, GetName());
        return nullptr;
    }
    // The callback fills the whole buffer from offset 0 and then restores the position, so a
    // GetBuffer between two reads doesn't disturb them.
    return CacheWhole(m_cache, m_cached, GetSize(), GetName(), [this](uint8_t* dst, uint32_t size) {
        const long pos = std::ftell(m_file);
        std::fseek(m_file, 0, SEEK_SET);
        const bool ok = std::fread(dst, 1, size, m_file) == size;
        std::fseek(m_file, pos, SEEK_SET);
        m_lastOp = 0;
        return ok;
    });
}

} // namespace Zint::Vfs
