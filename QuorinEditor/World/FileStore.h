// The level files' shared pieces: little-endian values, file strings and sized chunks, over C stdio.
// Every read reports whether all of its bytes were there; a truncated file never leaves a value half
// read without saying so. Reads do not lock the stream: one stream is read by one thread at a time.
#pragma once

#include "Kernel/String.h"

#include <cstdint>
#include <cstdio>
#include <span>

namespace Zint {

bool WriteU8(FILE* file, uint8_t value);
bool WriteU16(FILE* file, uint16_t value);
bool WriteU32(FILE* file, uint32_t value);
bool WriteI32(FILE* file, int32_t value);
bool WriteF32(FILE* file, float value);
bool WriteF32s(FILE* file, const float* values, int count);
bool WriteBytes(FILE* file, const void* data, size_t size);

bool ReadU8(FILE* file, uint8_t& value);
bool ReadU16(FILE* file, uint16_t& value);
bool ReadU32(FILE* file, uint32_t& value);
bool ReadI32(FILE* file, int32_t& value);
bool ReadF32(FILE* file, float& value);
bool ReadF32s(FILE* file, float* values, int count);
bool ReadBytes(FILE* file, void* data, size_t size);
// The bytes a read can take from the stream's buffer now (0 where the C library does not tell).
size_t BufferedBytes(FILE* file);
// Those bytes themselves, for a reader that takes a whole record from memory when it lies there, and
// the step past the ones it took (at most the size of the view).
std::span<const uint8_t> PeekBuffered(FILE* file);
void SkipBuffered(FILE* file, size_t size);

// Buffer size of names and paths read from level files.
inline constexpr int kFileStringBuffer = 512;
// Room for any file string: the u16 length holds at most 65,535 bytes with the NUL.
inline constexpr int kWholeFileString = 0x10000;

// A u16 length counting the NUL (text length + 1), then that many bytes of the text. A text the length
// cannot hold (65,535 characters or more) is refused with a warning and nothing is written.
bool WriteFileString(FILE* file, const char* text);

// Reads a file string into a buffer of `size` bytes (size >= 1), which is always terminated. A longer
// string is cut to size - 1 characters and the rest skipped, so the next field reads from the right
// place. False when the file ends inside the string (the buffer then holds what was read).
bool ReadFileString(FILE* file, char* buffer, int size);
// The same into a String, through a buffer of `size` bytes.
bool ReadFileString(FILE* file, String& out, int size = kFileStringBuffer);

// Writes one chunk {u32 id, u32 size, payload}: Begin notes the start and writes the id and a zero
// size, End patches the size and returns to the end. One writer holds one open chunk; nested chunks
// use a writer each.
class ChunkWriter {
public:
    explicit ChunkWriter(FILE* file) : m_file(file) {}

    bool Begin(uint32_t id);
    // False when no chunk is open or the size cannot be written back.
    bool End();
    bool IsOpen() const { return m_start >= 0; }

private:
    FILE* m_file;
    long long m_start = -1;
};

} // namespace Zint
