// IFileStream's base and the rules shared by the block-backed stream kinds.
#include "Arkive/StreamKinds.h"

#include "Platform/win32/HostSeam.h"

#include <cstdlib>
#include <cstring>

using namespace Zint::Vfs;

IFileStream::IFileStream() = default;
IFileStream::~IFileStream() = default;

uint32_t IFileStream::AddRef() { return ++m_refCount; }

// Deletes the stream when the last reference goes, and a count already at 0 is not wrapped round.
// After a return of 0 the pointer must not be used.
uint32_t IFileStream::Release()
{
    if (m_refCount == 0 || --m_refCount == 0) {
        delete this;
        return 0;
    }
    return m_refCount;
}

const char* IFileStream::GetName() const { return m_name.get(); }

void IFileStream::SetFileName(const char* name)
{
    if (!name)
        return;
    const size_t n = std::strlen(name);
    // The copy is complete before m_name is replaced, so passing the stream's own GetName() works.
    // A null name leaves the old one in place.
    auto copy = std::make_unique<char[]>(n + 1);
    std::memcpy(copy.get(), name, n + 1);
    m_name = std::move(copy);
}

namespace Zint::Vfs {

namespace {

// realloc to n bytes (0 frees); the old block stays on failure; new bytes are zero.
bool Reallocate(uint8_t*& data, uint32_t& size, uint32_t n, bool zero = true)
{
    // realloc with size 0 behaves differently between C libraries, so the free is done by hand.
    if (n == 0) {
        std::free(data);
        data = nullptr;
        size = 0;
        return true;
    }
    // Growth first asks the host seam, and a refusal is handled like a failed allocation.
    // Shrinking doesn't ask.
    if (n > size && !Zint::HostSeamStep(Zint::HostStep::Allocation))
        return false;
    // The result goes to p first: on failure realloc returns null and data must still own the old
    // block.
    auto* p = static_cast<uint8_t*>(std::realloc(data, n));
    if (!p)
        return false;
    // Growing from 4 to 10 bytes clears bytes 4 to 9.
    if (zero && n > size)
        std::memset(p + size, 0, n - size);
    data = p;
    size = n;
    return true;
}

} // namespace

HeapBytes::~HeapBytes() { std::free(m_data); }

bool HeapBytes::Resize(uint32_t n) { return Reallocate(m_data, m_size, n); }
// The added bytes are left uninitialised, so the caller has to fill them before they are read.
bool HeapBytes::ResizeForOverwrite(uint32_t n) { return Reallocate(m_data, m_size, n, false); }

bool MemoryFileRecord::Resize(uint32_t n)
{
    if (owned)
        return Reallocate(data, size, n);
    // The caller's buffer is never reallocated: continue in a buffer of our own.
    uint8_t* mine = nullptr;
    uint32_t mineSize = 0;
    if (!Reallocate(mine, mineSize, n))
        return false;
    // Copies the smaller of the two sizes: from 100 down to 40 copies 40 bytes, from 100 up to 150
    // copies 100 and the other 50 are already zero. From here on, writes no longer reach the
    // caller's buffer.
    if (n && size)
        std::memcpy(mine, data, n < size ? n : size);
    data = mine;
    size = mineSize;
    owned = true;
    return true;
}

MemoryFileRecord::~MemoryFileRecord()
{
    if (owned)
        std::free(data);
}

// Does no range check; Read and ReadValue make sure that pos + length lies within Size() before
// calling.
bool BlockStream::Fetch(uint32_t pos, void* dst, uint32_t length)
{
    std::memcpy(dst, Data() + pos, length);
    return true;
}

int BlockStream::Read(void* dst, uint32_t length)
{
    if (length == 0)
        return 1;
    if (!dst)
        return VFS_Error(VFS_ERROR_NULL_PTR, GetName());
    const uint32_t size = Size();
    // Subtracting avoids overflow: at position 10, a length of 0xFFFFFFFF added to it would wrap
    // to 9 and pass. The first test keeps size - m_pos from going below zero.
    if (m_pos > size || length > size - m_pos)
        return VFS_Error(VFS_ERROR_INVALID_PARAMETER, GetName());
    if (!Fetch(m_pos, dst, length))
        return VFS_Error(VFS_ERROR_READ, GetName());
    m_pos += length;
    return 1;
}

int BlockStream::Write(const void* src, uint32_t length)
{
    if (length == 0)
        return 1;
    if (!Writable())
        return VFS_Error(VFS_ERROR_PERMISSION_DENIED, GetName());
    if (!src)
        return VFS_Error(VFS_ERROR_NULL_PTR, GetName());
    // Summed in 64 bits so that an end beyond the 32-bit limit is seen instead of wrapping.
    const uint64_t end = uint64_t(m_pos) + length;
    if (end > 0xFFFFFFFFull)
        return VFS_Error(VFS_ERROR_NO_MEM, GetName());
    // A write that ends exactly at the current size goes through Resize too, whereas WriteValue
    // does so only past it.
    if (end >= Size() && !Resize(uint32_t(end)))
        return VFS_Error(VFS_ERROR_NO_MEM, GetName());
    std::memmove(Data() + m_pos, src, length);
    m_pos = uint32_t(end);
    return 1;
}

// Positions from 0 up to and including the size are valid. A refused seek leaves m_pos unchanged.
int BlockStream::Seek(int32_t offset, int origin)
{
    const int64_t size = Size();
    int64_t target = -1;
    switch (origin) {
    case VFS_SEEK_SET:
        // A negative offset from the start counts by its magnitude, so -5 goes to 5. Widening
        // comes before the negation because the smallest int32_t has no positive counterpart.
        target = offset < 0 ? -int64_t(offset) : int64_t(offset);
        break;
    case VFS_SEEK_CUR:
        target = int64_t(m_pos) + offset;
        break;
    case VFS_SEEK_END:
        // With size 100, an offset of -10 gives 90. A positive offset leaves target at -1 and is
        // refused below.
        if (offset <= 0)
            target = size + offset;
        break;
    default:
        break;
    }
    if (target < 0 || target > size)
        return VFS_Error(VFS_ERROR_INVALID_PARAMETER, GetName());
    m_pos = uint32_t(target);
    return 1;
}

int BlockStream::SetSize(uint32_t n)
{
    if (!Writable())
        return VFS_Error(VFS_ERROR_PERMISSION_DENIED, GetName());
    if (!Resize(n))
        return VFS_Error(VFS_ERROR_NO_MEM, GetName());
    // A position at or past the new end moves to the last byte: position 50 with n 20 becomes 19.
    // With n 0 it stays, so m_pos can exceed the size, a case the read checks cover.
    if (n != 0 && m_pos >= n)
        m_pos = n - 1;
    return 1;
}

// Fixed-width counterpart of Read that raises VFS_ERROR_READ when too few bytes are left. The
// position moves only on success.
bool BlockStream::ReadValue(void* dst, uint32_t width)
{
    const uint32_t size = Size();
    if (m_pos > size || width > size - m_pos) {
        VFS_Error(VFS_ERROR_READ, GetName());
        return false;
    }
    if (!Fetch(m_pos, dst, width)) {
        VFS_Error(VFS_ERROR_READ, GetName());
        return false;
    }
    m_pos += width;
    return true;
}

uint8_t BlockStream::ReadByte()
{
    uint8_t b[1];
    // A failed read gives 0, just like a zero byte; the unmoved position tells the two apart.
    return ReadValue(b, 1) ? b[0] : 0;
}

uint16_t BlockStream::ReadWord()
{
    uint8_t b[2];
    return ReadValue(b, 2) ? uint16_t(b[0] | (b[1] << 8)) : 0;
}

uint32_t BlockStream::ReadDword()
{
    uint8_t b[4];
    return ReadValue(b, 4) ? uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24)
                           : 0;
}

// Takes bytes already laid out low byte first by its callers, and grows the block when the value
// runs past the end.
int BlockStream::WriteValue(const void* src, uint32_t width)
{
    if (!Writable())
        return VFS_Error(VFS_ERROR_PERMISSION_DENIED, GetName());
    const uint64_t end = uint64_t(m_pos) + width;
    if (end > 0xFFFFFFFFull || (end > Size() && !Resize(uint32_t(end))))
        return VFS_Error(VFS_ERROR_NO_MEM, GetName());
    std::memcpy(Data() + m_pos, src, width);
    m_pos = uint32_t(end);
    return 1;
}

int BlockStream::WriteByte(uint8_t v) { return WriteValue(&v, 1); }

int BlockStream::WriteWord(uint16_t v)
{
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    return WriteValue(b, 2);
}

int BlockStream::WriteDword(uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return WriteValue(b, 4);
}

} // namespace Zint::Vfs
