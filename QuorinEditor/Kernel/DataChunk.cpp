/*
 * Builds and walks size-prefixed chunks through pointers into a single buffer. Allocate creates a
 * buffer the object owns, while Attach and GetNextChunk only borrow memory; m_bAllocated alone
 * tells the two apart, and Free deletes by it. Reading moves m_cursor between m_start and m_end,
 * and nested data is walked by calling GetNextChunk until it returns false.
 */
#include "Kernel/DataChunk.h"

#include "Kernel/Report.h"

#include <cstring>

namespace Zint {

DataChunk& DataChunk::operator=(DataChunk&& other) noexcept
{
    if (this != &other) {
        Free();
        m_size = other.m_size;
        m_header = other.m_header;
        m_start = other.m_start;
        m_cursor = other.m_cursor;
        m_end = other.m_end;
        m_bAllocated = other.m_bAllocated;
        // Ownership has passed on, so the flag is cleared first; otherwise Free would delete the
        // buffer this object now uses.
        other.m_bAllocated = false;
        other.Free();
    }
    return *this;
}

void DataChunk::Free()
{
    if (m_bAllocated)
        delete[] m_header;
    m_size = 0;
    m_header = m_start = m_cursor = m_end = nullptr;
    m_bAllocated = false;
}

void DataChunk::Allocate(uint32_t id, uint32_t size, const void* payload)
{
    uint8_t* start = AllocatePayload(id, size);
    if (payload && size)
        std::memcpy(start, payload, size);
}

uint8_t* DataChunk::AllocatePayload(uint32_t id, uint32_t size)
{
    // The old buffer goes first, so a payload given to Allocate must not lie inside it. The new
    // payload bytes stay uninitialised until filled.
    Free();
    uint8_t* header = new uint8_t[size_t(size) + kHeaderSize];
    for (int i = 0; i < 4; ++i) {
        header[i] = uint8_t(id >> (8 * i));
        header[4 + i] = uint8_t(size >> (8 * i));
    }
    m_header = header;
    m_size = size;
    m_start = m_cursor = m_header + kHeaderSize;
    m_end = m_start + size;
    m_bAllocated = true;
    return header + kHeaderSize;
}

bool DataChunk::Attach(const void* data, size_t available)
{
    Free();
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (!p || available < kHeaderSize)
        return false;
    const uint32_t size = ReadLE32(p + 4);
    // Subtracting cannot wrap, as available is at least 8 here. Adding could: a size of 0xFFFFFFFF
    // plus 8 is 7 in 32 bits.
    if (size > available - kHeaderSize)
        return false;
    m_header = p;
    m_size = size;
    m_start = m_cursor = p + kHeaderSize;
    m_end = m_start + size;
    return true;
}

bool DataChunk::Attach(const DataChunk& chunk)
{
    // Attaching to itself would free the buffer before reading it.
    if (&chunk == this)
        return m_header != nullptr;
    return Attach(chunk.m_header, chunk.m_header ? size_t(chunk.m_size) + kHeaderSize : 0);
}

uint32_t DataChunk::GetId() const
{
    return m_header ? ReadLE32(m_header) : 0;
}

uint32_t DataChunk::Read(void* pBuffer, uint32_t n)
{
    const uint32_t left = GetRemaining();
    if (n > left)
        n = left;
    if (n == 0)
        return 0;
    if (!ZINT_CHECK(pBuffer))
        return 0;
    std::memcpy(pBuffer, m_cursor, n);
    m_cursor += n;
    return n;
}

void DataChunk::Skip(int32_t n)
{
    if (!m_start)
        return;
    // Signed 64-bit arithmetic keeps a backward move negative: offset 3 with n = -5 gives -2,
    // which goes to the end.
    const int64_t target = int64_t(m_cursor - m_start) + n;
    if (target < 0 || target > int64_t(m_size))
        m_cursor = m_end;
    else
        m_cursor = m_start + target;
}

uint32_t DataChunk::ReadUntil(char* buffer, uint32_t bufferSize, const char* delimiters)
{
    if (!m_cursor)
        return 0;
    if (!delimiters)
        delimiters = "";
    const uint32_t left = GetRemaining();
    uint32_t n = 0;
    // For "ab,c" with delimiter "," this stops at 2; two bytes are copied and the cursor moves 3,
    // onto "c".
    while (n < left && m_cursor[n] != 0 && !std::strchr(delimiters, m_cursor[n]))
        ++n;
    if (n > bufferSize)
        n = bufferSize;
    if (n > 0) {
        if (!ZINT_CHECK(buffer))
            return 0;
        std::memcpy(buffer, m_cursor, n);
    }
    // Past the text and the byte after it, but never past the end.
    m_cursor += n < left ? n + 1 : n;
    return n;
}

bool DataChunk::GetNextChunk(DataChunk& chunk)
{
    if (IsEnd())
        return false;
    if (!ZINT_CHECK(&chunk != this))
        return false;
    if (!ZINT_CHECK(chunk.m_bAllocated == false))
        chunk.Free();
    const uint32_t left = GetRemaining();
    if (left < kHeaderSize)
        return false;
    const uint32_t size = ReadLE32(m_cursor + 4);
    if (size > left - kHeaderSize)
        return false;   // the child would run past this chunk's end
    chunk.m_bAllocated = false;
    chunk.m_header = m_cursor;
    chunk.m_size = size;
    chunk.m_start = chunk.m_cursor = m_cursor + kHeaderSize;
    chunk.m_end = chunk.m_start + size;
    // The parent steps over the whole child at once, however much of the child is read later.
    m_cursor += kHeaderSize + size;
    return true;
}

} // namespace Zint
