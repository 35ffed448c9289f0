#include "World/FileStore.h"

#include "Kernel/Report.h"

#include <cstring>
#include <vector>

namespace Zint {

namespace {

template <size_t N>
bool PutLE(FILE* file, uint64_t value)
{
    uint8_t bytes[N];
    for (size_t i = 0; i < N; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
    return WriteBytes(file, bytes, N);
}

// Takes the bytes from the stream's read buffer when it holds them all, as getc_unlocked does for one.
inline bool TakeBuffered(FILE* file, void* out, size_t size)
{
#if defined(__GLIBC__)
    if (size_t(file->_IO_read_end - file->_IO_read_ptr) >= size) {
        std::memcpy(out, file->_IO_read_ptr, size);
        file->_IO_read_ptr += size;
        return true;
    }
#else
    (void)file;
    (void)out;
    (void)size;
#endif
    return false;
}

// Reads up to this size go byte by byte through the buffer when it does not hold them all; longer ones
// through fread.
constexpr size_t kSmallRead = 64;

template <size_t N>
bool GetLE(FILE* file, uint64_t& value)
{
    uint8_t bytes[N];
    // The usual case first, with a copy of known size; the general read at a buffer's end.
    if (!(file && TakeBuffered(file, bytes, N)) && !ReadBytes(file, bytes, N))
        return false;
    value = 0;
    for (size_t i = 0; i < N; ++i)
        value |= uint64_t(bytes[i]) << (8 * i);
    return true;
}

} // namespace

bool WriteBytes(FILE* file, const void* data, size_t size)
{
    return size == 0 || (file && std::fwrite(data, 1, size, file) == size);
}

bool ReadBytes(FILE* file, void* data, size_t size)
{
    if (size == 0)
        return true;
    if (!file)
        return false;
    if (TakeBuffered(file, data, size))
        return true;
    if (size > kSmallRead)
        return std::fread(data, 1, size, file) == size;
    // Without the stream's lock: one stream is read by one thread at a time.
    auto* out = static_cast<uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        const int c = getc_unlocked(file);
        if (c == EOF)
            return false;
        out[i] = uint8_t(c);
    }
    return true;
}

size_t BufferedBytes(FILE* file)
{
#if defined(__GLIBC__)
    return file ? size_t(file->_IO_read_end - file->_IO_read_ptr) : 0;
#else
    (void)file;
    return 0;
#endif
}

std::span<const uint8_t> PeekBuffered(FILE* file)
{
#if defined(__GLIBC__)
    if (file && file->_IO_read_ptr && file->_IO_read_end > file->_IO_read_ptr)
        return {reinterpret_cast<const uint8_t*>(file->_IO_read_ptr), size_t(file->_IO_read_end - file->_IO_read_ptr)};
#else
    (void)file;
#endif
    return {};
}

void SkipBuffered(FILE* file, size_t size)
{
#if defined(__GLIBC__)
    if (file && size <= BufferedBytes(file))
        file->_IO_read_ptr += size;
#else
    (void)file;
    (void)size;
#endif
}

bool WriteU8(FILE* file, uint8_t value) { return PutLE<1>(file, value); }
bool WriteU16(FILE* file, uint16_t value) { return PutLE<2>(file, value); }
bool WriteU32(FILE* file, uint32_t value) { return PutLE<4>(file, value); }
bool WriteI32(FILE* file, int32_t value) { return PutLE<4>(file, uint32_t(value)); }

bool WriteF32(FILE* file, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    return PutLE<4>(file, bits);
}

bool ReadU8(FILE* file, uint8_t& value)
{
    uint64_t v = 0;
    if (!GetLE<1>(file, v))
        return false;
    value = uint8_t(v);
    return true;
}

bool ReadU16(FILE* file, uint16_t& value)
{
    uint64_t v = 0;
    if (!GetLE<2>(file, v))
        return false;
    value = uint16_t(v);
    return true;
}

bool ReadU32(FILE* file, uint32_t& value)
{
    uint64_t v = 0;
    if (!GetLE<4>(file, v))
        return false;
    value = uint32_t(v);
    return true;
}

bool ReadI32(FILE* file, int32_t& value)
{
    uint32_t v = 0;
    if (!ReadU32(file, v))
        return false;
    value = int32_t(v);
    return true;
}

bool ReadF32(FILE* file, float& value)
{
    uint32_t bits = 0;
    if (!ReadU32(file, bits))
        return false;
    std::memcpy(&value, &bits, 4);
    return true;
}

bool WriteF32s(FILE* file, const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        if (!WriteF32(file, values[i]))
            return false;
    return true;
}

bool ReadF32s(FILE* file, float* values, int count)
{
    for (int i = 0; i < count; ++i)
        if (!ReadF32(file, values[i]))
            return false;
    return true;
}

bool WriteFileString(FILE* file, const char* text)
{
    if (!text)
        text = "";
    const size_t length = std::strlen(text) + 1;
    if (length > 0xFFFF) {
        LogPrint("WARNING: A text of %zu characters is too long for the file (at most 65534)", length - 1);
        return false;
    }
    return WriteU16(file, uint16_t(length)) && WriteBytes(file, text, length);
}

bool ReadFileString(FILE* file, char* buffer, int size)
{
    if (!buffer || size < 1)
        return false;
    buffer[0] = 0;
    uint16_t n = 0;
    if (!ReadU16(file, n))
        return false;
    const size_t room = size_t(size);
    const size_t kept = n < room ? n : room;
    if (!ReadBytes(file, buffer, kept)) {
        buffer[0] = 0;
        return false;
    }
    // Terminated whether or not the stored bytes end with their NUL.
    buffer[kept < room ? kept : room - 1] = 0;
    // The rest of a longer string is skipped so the next field reads from the right place.
    size_t rest = size_t(n) - kept;
    char skip[1024];
    while (rest > 0) {
        const size_t step = rest < sizeof skip ? rest : sizeof skip;
        if (!ReadBytes(file, skip, step))
            return false;
        rest -= step;
    }
    return true;
}

bool ReadFileString(FILE* file, String& out, int size)
{
    // The usual buffer on the stack, a larger one on the heap.
    char local[kFileStringBuffer];
    std::vector<char> heap;
    char* buffer = local;
    if (size > kFileStringBuffer) {
        heap.resize(size_t(size));
        buffer = heap.data();
    } else if (size < 1) {
        size = 1;
    }
    const bool ok = ReadFileString(file, buffer, size);
    out.Assign(buffer);
    return ok;
}

bool ChunkWriter::Begin(uint32_t id)
{
    if (!m_file)
        return false;
    m_start = std::ftell(m_file);
    if (m_start < 0)
        return false;
    return WriteU32(m_file, id) && WriteU32(m_file, 0);
}

bool ChunkWriter::End()
{
    if (!m_file || m_start < 0)
        return false;
    const long long end = std::ftell(m_file);
    const long long size = end - m_start - 8;
    // A payload the u32 size cannot hold is refused rather than cut.
    const bool ok = end >= m_start + 8 && size <= 0xFFFFFFFFLL && std::fseek(m_file, long(m_start + 4), SEEK_SET) == 0 &&
                    WriteU32(m_file, uint32_t(size)) && std::fseek(m_file, long(end), SEEK_SET) == 0;
    m_start = -1;
    return ok;
}

} // namespace Zint
