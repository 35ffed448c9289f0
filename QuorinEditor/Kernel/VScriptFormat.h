// The binary VScript file ("ZTVS"): the pieces every reader and writer of the format shares.
//
// File: magic, version (0x100..0x200 read, 0x200 written; 0x101 carries three extra header words),
// then the root block. Versions up to 0x101 use the old block and key layout, later ones the new one.
// Readers work on a bounded cursor over bytes: a count is never trusted beyond the bytes left, a field
// of 1024 bytes or more is reported and cut, and a read past the end fails the whole document.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace Zint {

// Value type codes of the file.
enum VScriptValueType : int32_t {
    T_STRING = 0,
    T_FLOAT = 1,
    T_TOKEN = 2,
    T_INT = 3,
    T_BOOL = 4,
};

namespace vscript {

constexpr uint32_t kMagic = 0x5356545A;   // "ZTVS" read little-endian
constexpr uint32_t kVersion = 0x200;
constexpr uint32_t kMinVersion = 0x100;
constexpr uint32_t kMaxVersion = 0x200;
constexpr uint32_t kOldLayoutLastVersion = 0x101;
constexpr uint32_t kMaxField = 1024;      // names, ids and texts are shorter
constexpr int kMaxDepth = 256;            // nesting of blocks a reader follows
constexpr uint32_t kMaxFileBytes = 1u << 30; // larger documents are refused, not read into memory

// Names in VScript trees compare without regard to ASCII case.
bool EqualsNoCase(std::string_view a, std::string_view b);

inline bool IsOldLayout(uint32_t version) { return version <= kOldLayoutLastVersion; }
inline bool IsSupportedVersion(uint32_t version) { return version >= kMinVersion && version <= kMaxVersion; }

// Little-endian reads over a byte range that never pass its end.
class Cursor {
public:
    Cursor(const void* data, size_t size) : m_data(static_cast<const uint8_t*>(data)), m_size(size) {}

    bool ReadU32(uint32_t& out);
    // A text field of `length` bytes: the bytes up to the first NUL, cut to kMaxField - 1 when the
    // field is too long; the cut is counted with its check text (`check`) for the reader's warning.
    bool ReadText(uint32_t length, const char* check, std::string_view& out);
    // Fields cut so far, and the check text of the first.
    int CutFields() const { return m_cutFields; }
    const char* FirstCutCheck() const { return m_firstCut; }
    bool Skip(size_t bytes);

    size_t Left() const { return m_size - m_pos; }
    size_t Position() const { return m_pos; }
    // True when a count of items of at least `minBytes` each can still fit.
    bool CountFits(uint32_t count, size_t minBytes) const { return count <= Left() / minBytes; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    int m_cutFields = 0;
    const char* m_firstCut = nullptr;
};

// The warning in words for a file whose text fields were cut ("WARNING: vscript file <name>: ...").
void WarnCutFields(const Cursor& in, const char* name);

// Block and key headers as read; the texts point into the cursor's bytes.
struct BlockHeader {
    std::string_view name;
    std::string_view id;
    uint32_t keyCount = 0;
    uint32_t blockCount = 0;
};
struct KeyHeader {
    std::string_view name;
    uint32_t valueCount = 0;
};
struct RawValue {
    int32_t type = 0;
    std::string_view text;   // string and token
    uint32_t bits = 0;       // float bits, int, bool
};

enum class HeaderResult { Ok, NotVScript, BadVersion, Truncated };  // Truncated: also too large
// Reads the magic (when asked), the version and the extra words of version 0x101. More than
// kMaxFileBytes of input is refused (Truncated).
HeaderResult ReadHeader(Cursor& in, bool withMagic, uint32_t& version);
// Each fails on truncation or on a count that cannot fit in the bytes left.
bool ReadBlockHeader(Cursor& in, uint32_t version, BlockHeader& out);
bool ReadKeyHeader(Cursor& in, uint32_t version, const char* nameCheck, KeyHeader& out);
// A type above 4 reports the failed check "0" and has no payload.
bool ReadValue(Cursor& in, const char* lengthCheck, RawValue& out);

// Builds a file in memory. Every word goes through the byte order chosen (the host's little-endian
// order, or swapped for the big-endian console); text bytes and zero words are the same in both.
class Sink {
public:
    explicit Sink(bool keepOrder = true) : m_keepOrder(keepOrder) {}
    void U32(uint32_t value);
    void Float(float value);
    void Zero() { U32(0); }
    void Zeros(size_t count) { m_bytes.append(count * 4, '\0'); }
    // Length word (text + NUL + fill to a multiple of 4), then the text, NUL and fill.
    void Text(std::string_view text);
    void WriteHeader(bool withMagic);
    // The fixed part of a block: reserved words, counts, per-item words, name and id.
    void BlockHeader(std::string_view name, std::string_view id, uint32_t keyCount, uint32_t blockCount);
    void KeyHeader(std::string_view name, uint32_t valueCount);
    void Value(int32_t type, std::string_view text, uint32_t bits);

    const std::string& Bytes() const { return m_bytes; }

private:
    std::string m_bytes;
    bool m_keepOrder;
};

// Field size of a text: length + NUL rounded up to a multiple of 4.
inline uint32_t FieldSize(size_t length) { return uint32_t((length + 1 + 3) & ~size_t(3)); }

// Writes a finished file image to an open run-time file; false on any failed write or flush.
bool WriteAll(FILE* file, const std::string& bytes);
// Saves a finished file image to a tool-side path through a temporary file and a rename; the old
// file stays intact when anything fails.
bool SaveFile(const char* path, const std::string& bytes);

// Reads the rest of an open run-time file from its position into memory, lets `parse` read from a
// cursor over those bytes, then puts the file position right after what was parsed. False, without
// calling `parse`, when the file cannot be read or is larger than a document may be.
bool ReadRest(FILE* file, std::string& out, long& start);
template <typename Parse>
bool ReadFromFile(FILE* file, bool& readable, Parse parse)
{
    std::string bytes;
    long start = 0;
    readable = ReadRest(file, bytes, start);
    if (!readable)
        return false;
    Cursor in(bytes.data(), bytes.size());
    const bool ok = parse(in);
    fseek(file, start + long(in.Position()), SEEK_SET);
    return ok;
}

} // namespace vscript
} // namespace Zint
