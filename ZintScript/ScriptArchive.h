// A buffered binary stream over a file (or bytes in memory) that either loads or stores, with the
// byte-order routine of the VScript form: every 32-bit field goes through it, kept as it is for a
// little-endian document and reversed for a big-endian one. Running past the end of the data, a
// failed write, a field at or over the limit and blocks nested too deep are thrown as ArchiveError.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace Zint::ZintScript {

// Field sizes (names, ids and texts with their NUL and padding) stay below this.
inline constexpr uint32_t kMaxFieldBytes = 1024;
// The longest text whose padded field stays below the limit.
inline constexpr uint32_t kMaxTextLength = 1019;
// Block nesting a reader follows.
inline constexpr int kMaxDepth = 256;

class ArchiveError : public std::runtime_error {
public:
    enum class Kind { EndOfFile, WriteFault, FieldTooLong, TooDeep };
    ArchiveError(Kind kind, const std::string& what) : std::runtime_error(what), m_kind(kind) {}
    Kind GetKind() const { return m_kind; }

private:
    Kind m_kind;
};

// Kept for a little-endian order, reversed otherwise.
uint32_t OrderU32(uint32_t value, bool littleEndian);

class ScriptArchive {
public:
    static constexpr size_t kBufferSize = 4096;
    enum class Mode { Load, Store };

    // Over an open file from its current position.
    ScriptArchive(FILE* file, Mode mode, size_t bufferSize = kBufferSize);
    // Loading from bytes in memory.
    ScriptArchive(const void* data, size_t size);
    // Storing into a string (appended).
    explicit ScriptArchive(std::string& out);
    // A storing archive writes what is buffered; call Flush first to learn whether that worked.
    ~ScriptArchive();
    ScriptArchive(const ScriptArchive&) = delete;
    ScriptArchive& operator=(const ScriptArchive&) = delete;

    bool IsLoading() const { return m_mode == Mode::Load; }
    bool IsStoring() const { return m_mode == Mode::Store; }

    void Read(void* out, size_t size);
    void Skip(uint64_t size);
    void Write(const void* data, size_t size);
    void Flush();

    uint32_t ReadU32(bool littleEndian);
    void WriteU32(uint32_t value, bool littleEndian);
    float ReadF32(bool littleEndian);
    void WriteF32(float value, bool littleEndian);
    // A text field of `size` bytes: the bytes up to the first NUL. Sizes of kMaxFieldBytes or more
    // are refused before anything is read, texts longer than kMaxTextLength after.
    std::string ReadField(uint32_t size);
    // The text up to its first NUL, a NUL and zeros up to a multiple of four, after its size; texts
    // whose field would reach kMaxFieldBytes are refused.
    void WriteField(const std::string& text, bool littleEndian);
    // Refuses a text longer than the limit (`what` names it in the message).
    static void CheckTextLength(size_t length, const char* what);

private:
    bool Fill();
    Mode m_mode;
    FILE* m_file = nullptr;
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    std::string* m_out = nullptr;
    std::vector<uint8_t> m_buffer;
    size_t m_pos = 0, m_end = 0;
};

} // namespace Zint::ZintScript
