/*
 * Moves bytes between the script form and one of three ends: a file through a buffer, a block of
 * memory, or a string. The 32-bit, float and field methods all go through Read or Write, which
 * choose the end by which pointer is set. m_pos is the read position in memory or in the buffer
 * when loading, and the count of pending bytes when storing to a file. Whoever stores to a file
 * must call Flush before the archive is destroyed, because the destructor swallows a failed write.
 */
#include "ZintScript/ScriptArchive.h"

#include "Platform/win32/HostFile.h"

#include <algorithm>
#include <cstring>

namespace Zint::ZintScript {

uint32_t OrderU32(uint32_t v, bool littleEndian) {
    if (littleEndian) return v;
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

ScriptArchive::ScriptArchive(FILE* file, Mode mode, size_t bufferSize) : m_mode(mode), m_file(file) {
    // A buffer of size zero would make Write loop forever and Fill report the end at once.
    m_buffer.resize(std::max<size_t>(bufferSize, 16));
}

ScriptArchive::ScriptArchive(const void* data, size_t size)
    : m_mode(Mode::Load), m_data(static_cast<const uint8_t*>(data)), m_size(size) {}

ScriptArchive::ScriptArchive(std::string& out) : m_mode(Mode::Store), m_out(&out) {}

ScriptArchive::~ScriptArchive() {
    if (IsStoring()) {
        try {
            Flush();
        } catch (const ArchiveError&) {
            // The owner learns of it by flushing first.
        }
    }
}

bool ScriptArchive::Fill() {
    if (!m_file) return false;
    m_pos = 0;
    m_end = std::fread(m_buffer.data(), 1, m_buffer.size(), m_file);
    return m_end > 0;
}

void ScriptArchive::Read(void* out, size_t size) {
    auto* dst = static_cast<uint8_t*>(out);
    if (m_data || !m_file) {
        // Comparing with what remains, instead of adding to m_pos, cannot overflow on a huge size.
        if (size > m_size - m_pos) throw ArchiveError(ArchiveError::Kind::EndOfFile, "Unexpected end of file.");
        std::memcpy(dst, m_data + m_pos, size);
        m_pos += size;
        return;
    }
    while (size > 0) {
        // A read may span refills: with 2 bytes left, a 4-byte read takes those, refills and takes
        // 2 more. If the file ends midway, `out` is already partly filled.
        if (m_pos == m_end && !Fill()) throw ArchiveError(ArchiveError::Kind::EndOfFile, "Unexpected end of file.");
        const size_t n = std::min(size, m_end - m_pos);
        std::memcpy(dst, m_buffer.data() + m_pos, n);
        m_pos += n;
        dst += n;
        size -= n;
    }
}

void ScriptArchive::Skip(uint64_t size) {
    if (m_data || !m_file) {
        if (size > m_size - m_pos) throw ArchiveError(ArchiveError::Kind::EndOfFile, "Unexpected end of file.");
        m_pos += static_cast<size_t>(size);
        return;
    }
    // File data is read and dropped, not seeked over, so a damaged size runs into the end of the
    // file and throws.
    while (size > 0) {
        if (m_pos == m_end && !Fill()) throw ArchiveError(ArchiveError::Kind::EndOfFile, "Unexpected end of file.");
        const size_t n = static_cast<size_t>(std::min<uint64_t>(size, m_end - m_pos));
        m_pos += n;
        size -= n;
    }
}

void ScriptArchive::Write(const void* data, size_t size) {
    if (m_out) {
        m_out->append(static_cast<const char*>(data), size);
        return;
    }
    const auto* src = static_cast<const uint8_t*>(data);
    while (size > 0) {
        if (m_pos == m_buffer.size()) Flush();
        const size_t n = std::min(size, m_buffer.size() - m_pos);
        std::memcpy(m_buffer.data() + m_pos, src, n);
        m_pos += n;
        src += n;
        size -= n;
    }
}

void ScriptArchive::Flush() {
    if (!IsStoring() || m_out || !m_file || m_pos == 0) return;
    const size_t n = m_pos;
    // Reset before writing, so that after a failure the destructor finds nothing pending and does
    // not try the same bytes again.
    m_pos = 0;
    if (HostWrite(m_file, m_buffer.data(), n) != n) throw ArchiveError(ArchiveError::Kind::WriteFault, "Failed to write the file.");
}

uint32_t ScriptArchive::ReadU32(bool littleEndian) {
    uint8_t b[4];
    Read(b, 4);
    // Assembled by shifts, so the host's own byte order does not matter. Bytes 00 00 02 00 give
    // 0x00020000, which a big-endian document turns into 0x200.
    const uint32_t v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return OrderU32(v, littleEndian);
}

void ScriptArchive::WriteU32(uint32_t value, bool littleEndian) {
    const uint32_t v = OrderU32(value, littleEndian);
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    Write(b, 4);
}

float ScriptArchive::ReadF32(bool littleEndian) {
    const uint32_t bits = ReadU32(littleEndian);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

void ScriptArchive::WriteF32(float value, bool littleEndian) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    WriteU32(bits, littleEndian);
}

std::string ScriptArchive::ReadField(uint32_t size) {
    // This check keeps the read inside `buf`.
    if (size >= kMaxFieldBytes)
        throw ArchiveError(ArchiveError::Kind::FieldTooLong, "A name or text field of " + std::to_string(size) +
                                                                 " bytes is over the limit of " +
                                                                 std::to_string(kMaxFieldBytes - 1) + " bytes.");
    char buf[kMaxFieldBytes];
    Read(buf, size);
    // A field may lack a NUL, so the search is bounded by its size. The whole field is consumed
    // either way.
    const size_t length = strnlen(buf, size);
    // What is read can always be written back.
    CheckTextLength(length, "A name or text");
    return std::string(buf, length);
}

void ScriptArchive::CheckTextLength(size_t length, const char* what) {
    if (length > kMaxTextLength)
        throw ArchiveError(ArchiveError::Kind::FieldTooLong, std::string(what) + " of " + std::to_string(length) +
                                                                 " characters is over the limit of " +
                                                                 std::to_string(kMaxTextLength) + ".");
}

void ScriptArchive::WriteField(const std::string& text, bool littleEndian) {
    const size_t length = strnlen(text.c_str(), text.size());
    CheckTextLength(length, "A text");
    // Rounds text plus NUL up to a multiple of four: length 3 gives 4, length 4 gives 8. Length
    // 1019 gives 1020, while 1020 would give 1024 and reach the limit.
    const uint32_t field = static_cast<uint32_t>((length + 1 + 3) & ~size_t{3});
    WriteU32(field, littleEndian);
    char buf[kMaxFieldBytes] = {};
    std::memcpy(buf, text.data(), length);
    Write(buf, field);
}

} // namespace Zint::ZintScript
