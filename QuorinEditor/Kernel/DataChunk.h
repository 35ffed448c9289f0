// A read cursor over one chunk held in memory: u32 id, u32 payload size, payload (little-endian), where
// a payload may itself be a sequence of chunks. Children made by GetNextChunk point into their parent's
// buffer and must not outlive it. Sizes read from data never move a cursor outside its chunk.
#pragma once

#include "Kernel/LittleEndian.h"

#include <cstddef>
#include <cstdint>

class IFileStream;

namespace Zint {

class DataChunk {
public:
    static constexpr uint32_t kHeaderSize = 8;

    DataChunk() = default;
    ~DataChunk() { Free(); }
    DataChunk(const DataChunk&) = delete;
    DataChunk& operator=(const DataChunk&) = delete;
    DataChunk(DataChunk&& other) noexcept { *this = static_cast<DataChunk&&>(other); }
    DataChunk& operator=(DataChunk&& other) noexcept;

    // Deletes an owned buffer and clears every field.
    void Free();
    // An owned chunk of size payload bytes with the given id; the payload is copied when given.
    void Allocate(uint32_t id, uint32_t size, const void* payload);
    // A cursor over the chunk stored at data (header, then payload) in memory the caller keeps alive
    // and does not change while the cursor is used; nothing is copied or owned. False, leaving the
    // chunk empty, when the header or the payload is not all inside the available bytes.
    bool Attach(const void* data, size_t available);
    // A cursor over the whole of chunk from its start, owning nothing (it must not outlive chunk's buffer).
    bool Attach(const DataChunk& chunk);

    uint32_t GetId() const;                 // 0 without a header
    uint32_t GetSize() const { return m_size; }
    const uint8_t* GetCurrent() const { return m_cursor; }
    const uint8_t* GetStart() const { return m_start; }
    uint32_t GetRemaining() const { return m_cursor < m_end ? uint32_t(m_end - m_cursor) : 0; }
    bool IsEnd() const { return m_cursor >= m_end; }
    bool IsAllocated() const { return m_bAllocated; }

    // Copies up to n bytes (fewer at the end), advances, and returns the count.
    uint32_t Read(void* pBuffer, uint32_t n);
    // Moves the cursor by n; a target before the start or after the end puts it at the end.
    void Skip(int32_t n);
    // Copies the bytes up to the first delimiter or 0 (at most bufferSize, never past the end), without
    // a terminator, then moves past them and one more byte. Returns the count.
    uint32_t ReadUntil(char* buffer, uint32_t bufferSize, const char* delimiters);
    // Makes chunk a cursor over the nested chunk at the cursor and skips it. False at the end, when
    // the header is cut off, or when the child would run past this chunk's end.
    bool GetNextChunk(DataChunk& chunk);

    // Reads one chunk from a stream into an owned cursor (a large payload may get large pages). False
    // without a stream, when the header or the payload is not all there (the chunk is left as it was),
    // or on a read error (chunk emptied).
    static bool ReadChunk(IFileStream* stream, DataChunk& chunk);

private:
    // Allocate without a payload; returns the owned payload for filling.
    uint8_t* AllocatePayload(uint32_t id, uint32_t size);

    uint32_t m_size = 0;
    const uint8_t* m_header = nullptr;
    const uint8_t* m_start = nullptr;
    const uint8_t* m_cursor = nullptr;
    const uint8_t* m_end = nullptr;
    bool m_bAllocated = false;
};

} // namespace Zint
