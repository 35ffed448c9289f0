// Bounded reading and in-memory writing of the VScript binary form.
#include "Kernel/VScriptFormat.h"

#include "Kernel/LittleEndian.h"
#include "Kernel/Report.h"
#include "Kernel/TextHelpers.h"
#include "Platform/win32/HostFile.h"
#include "Platform/win32/SafeSave.h"

#include <cstring>

namespace Zint::vscript {

namespace {

// Smallest sizes of a key, a block and a value in each layout; counts are bounded by them.
constexpr size_t kMinKeyNew = 16, kMinBlockNew = 32;
// A key of the old layout holds at least a name length and a value count (8 bytes), a block two
// text lengths and two counts (16). In the new layout a key has three words before its name length
// (16), a block six words before its two text lengths (32).
constexpr size_t kMinKeyOld = 8, kMinBlockOld = 16;
// Counts the type word alone, so the bound is loose: a value that reads well has a length or
// payload word too, 8 bytes in all.
constexpr size_t kMinValue = 4;

// Reverses the byte order: 0x11223344 becomes 0x44332211.
uint32_t Swap(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

} // namespace

// Folds case byte by byte through AsciiLower, after unequal lengths have ruled a match out.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

// A failed read gives 0 and moves the position to the end, so a later word read fails too instead
// of picking up stray bytes.
bool Cursor::ReadU32(uint32_t& out)
{
    if (Left() < 4) {
        out = 0;
        m_pos = m_size;
        return false;
    }
    const uint8_t* p = m_data + m_pos;
    out = ReadLE32(p);
    m_pos += 4;
    return true;
}

bool Cursor::Skip(size_t bytes)
{
    if (Left() < bytes) {
        m_pos = m_size;
        return false;
    }
    m_pos += bytes;
    return true;
}

// The view points into the cursor's bytes, so it is good only while they live. The position moves
// by the whole field, whatever part is kept: an 8-byte field holding "abc" and NULs gives "abc"
// and advances 8, and a 1024-byte field without a NUL gives 1023 bytes and advances 1024.
bool Cursor::ReadText(uint32_t length, const char* check, std::string_view& out)
{
    if (Left() < length) {
        m_pos = m_size;
        return false;
    }
    const char* p = reinterpret_cast<const char*>(m_data + m_pos);
    size_t keep = length;
    if (length >= kMaxField) {
        // Later cuts only raise the count; the check text stays that of the first.
        if (m_cutFields++ == 0)
            m_firstCut = check;
        keep = kMaxField - 1;
    }
    const void* nul = std::memchr(p, 0, keep);
    out = std::string_view(p, nul ? size_t(static_cast<const char*>(nul) - p) : keep);
    m_pos += length;
    return true;
}

void WarnCutFields(const Cursor& in, const char* name)
{
    if (in.CutFields() == 0)
        return;
    LogPrint("WARNING: vscript file <%s> is damaged: %d text field(s) of %d bytes or more were cut to %d (%s)",
             name && *name ? name : "data", in.CutFields(), int(kMaxField), int(kMaxField - 1),
             in.FirstCutCheck() ? in.FirstCutCheck() : "");
}

HeaderResult ReadHeader(Cursor& in, bool withMagic, uint32_t& version)
{
    version = 0;
    // Counts are sized from the bytes left: a larger document is refused before anything is read.
    if (in.Left() > kMaxFileBytes)
        return HeaderResult::Truncated;
    if (withMagic) {
        uint32_t magic = 0;
        // Input shorter than four bytes also counts as not being a VScript, not as truncated.
        if (!in.ReadU32(magic) || magic != kMagic)
            return HeaderResult::NotVScript;
    }
    if (!in.ReadU32(version))
        return HeaderResult::Truncated;
    if (!IsSupportedVersion(version))
        return HeaderResult::BadVersion;
    // Version 0x100 shares the old layout but lacks these 12 bytes, so its root block follows the
    // version word directly.
    if (version == kOldLayoutLastVersion && !in.Skip(12))
        return HeaderResult::Truncated;
    return HeaderResult::Ok;
}

// The old layout stores name, id, block count, key count. The new one stores two reserved words,
// key count, block count, two more reserved words, one word per child, then name and id.
bool ReadBlockHeader(Cursor& in, uint32_t version, BlockHeader& out)
{
    uint32_t length = 0;
    if (IsOldLayout(version)) {
        if (!in.ReadU32(length) || !in.ReadText(length, "l < 1024", out.name))
            return false;
        if (!in.ReadU32(length) || !in.ReadText(length, "l < 1024", out.id))
            return false;
        if (!in.ReadU32(out.blockCount) || !in.ReadU32(out.keyCount))
            return false;
        // Each count may fit alone while both together do not: with 24 bytes left, 2 keys (16) and
        // 1 block (16) pass singly, but their sum of 32 is refused. The single checks come first
        // and keep both products within the bytes left.
        return in.CountFits(out.keyCount, kMinKeyOld) && in.CountFits(out.blockCount, kMinBlockOld) &&
               size_t(out.keyCount) * kMinKeyOld + size_t(out.blockCount) * kMinBlockOld <= in.Left();
    }
    uint32_t reserved = 0;
    if (!in.ReadU32(reserved) || !in.ReadU32(reserved) || !in.ReadU32(out.keyCount) ||
        !in.ReadU32(out.blockCount) || !in.ReadU32(reserved) || !in.ReadU32(reserved))
        return false;
    // Bounds the counts before they size the skip below; they are checked again after the name and
    // id have used up more bytes.
    if (!in.CountFits(out.keyCount, kMinKeyNew) || !in.CountFits(out.blockCount, kMinBlockNew))
        return false;
    // The per-child words are passed over unread; Sink::BlockHeader writes them as zeros.
    if (!in.Skip((size_t(out.blockCount) + out.keyCount) * 4))
        return false;
    if (!in.ReadU32(length) || !in.ReadText(length, "nameLen<1024", out.name))
        return false;
    if (!in.ReadU32(length) || !in.ReadText(length, "idLen<1024", out.id))
        return false;
    // What is left must still hold the keys and blocks announced.
    return in.CountFits(out.keyCount, kMinKeyNew) && in.CountFits(out.blockCount, kMinBlockNew) &&
           (size_t(out.keyCount) * kMinKeyNew + size_t(out.blockCount) * kMinBlockNew) <= in.Left();
}

// The caller's check text labels a cut name in the old layout only; the new layout uses its own.
bool ReadKeyHeader(Cursor& in, uint32_t version, const char* nameCheck, KeyHeader& out)
{
    uint32_t length = 0;
    if (IsOldLayout(version)) {
        if (!in.ReadU32(length) || !in.ReadText(length, nameCheck, out.name) || !in.ReadU32(out.valueCount))
            return false;
        return in.CountFits(out.valueCount, kMinValue);
    }
    uint32_t reserved = 0;
    if (!in.ReadU32(reserved) || !in.ReadU32(out.valueCount) || !in.ReadU32(reserved))
        return false;
    // Here each value still needs its word in the table skipped next plus its type word, hence 8
    // bytes: with 20 bytes left, 2 values pass and 3 fail.
    if (!in.CountFits(out.valueCount, kMinValue + 4) || !in.Skip(size_t(out.valueCount) * 4))
        return false;
    if (!in.ReadU32(length) || !in.ReadText(length, "nameLen<1024", out.name))
        return false;
    return in.CountFits(out.valueCount, kMinValue);
}

// Clears text and bits before reading the payload, so a reused RawValue keeps nothing of the value
// before it. Bits are handed on raw: a bool word is not reduced to 0 or 1 here.
bool ReadValue(Cursor& in, const char* lengthCheck, RawValue& out)
{
    uint32_t type = 0;
    if (!in.ReadU32(type))
        return false;
    out.type = int32_t(type);
    out.text = {};
    out.bits = 0;
    switch (type) {
    case T_STRING:
    case T_TOKEN: {
        uint32_t length = 0;
        return in.ReadU32(length) && in.ReadText(length, lengthCheck, out.text);
    }
    case T_FLOAT:
    case T_INT:
    case T_BOOL:
        return in.ReadU32(out.bits);
    default:
        // Only the types above are ever written: anything else is a damaged file.
        LogPrint("WARNING: Unknown value type %u in a script file", type);
        return false;
    }
}

// The shifts put the low byte first, so swapping beforehand gives big-endian output: 0x200 is
// stored as 00 02 00 00, or as 00 00 02 00 when the order is not kept.
void Sink::U32(uint32_t value)
{
    if (!m_keepOrder)
        value = Swap(value);
    char b[4] = {char(value & 0xFF), char((value >> 8) & 0xFF), char((value >> 16) & 0xFF), char(value >> 24)};
    m_bytes.append(b, 4);
}

void Sink::Float(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    U32(bits);
}

void Sink::Text(std::string_view text)
{
    // Names, ids and texts reach the file whole up to their first NUL.
    if (size_t nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);
    // The field has room for at least one NUL: "abc" takes 4 bytes, "root" takes 8, and an empty
    // text takes 4 zero bytes.
    const uint32_t field = FieldSize(text.size());
    U32(field);
    m_bytes.append(text);
    m_bytes.append(field - text.size(), '\0');
}

void Sink::WriteHeader(bool withMagic)
{
    if (withMagic)
        U32(kMagic);
    U32(kVersion);
}

// Must match the new layout in ReadBlockHeader word for word, since the reader finds the name by
// skipping one word for each announced key and block.
void Sink::BlockHeader(std::string_view name, std::string_view id, uint32_t keyCount, uint32_t blockCount)
{
    Zero();
    Zero();
    U32(keyCount);
    U32(blockCount);
    Zero();
    // The extra 1 is the last reserved word: 2 blocks and 3 keys give six zero words, of which the
    // reader reads one and skips five.
    Zeros(1 + size_t(blockCount) + keyCount);
    Text(name);
    Text(id);
}

void Sink::KeyHeader(std::string_view name, uint32_t valueCount)
{
    Zero();
    U32(valueCount);
    // One reserved word, then one zero word per value, which ReadKeyHeader skips.
    Zeros(1 + size_t(valueCount));
    Text(name);
}

// A text type ignores `bits` and a number type ignores `text`. Any other type gets its type word
// and no payload, and ReadValue refuses it.
void Sink::Value(int32_t type, std::string_view text, uint32_t bits)
{
    U32(uint32_t(type));
    switch (type) {
    case T_STRING:
    case T_TOKEN: Text(text); break;
    case T_FLOAT:
    case T_INT:
    case T_BOOL: U32(bits); break;
    default: break;
    }
}

bool WriteAll(FILE* file, const std::string& bytes)
{
    if (!file)
        return false;
    if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
        return false;
    // fwrite may only have filled the stdio buffer, so a full disk can first show at the flush.
    return fflush(file) == 0 && !ferror(file);
}

bool SaveFile(const char* path, const std::string& bytes)
{
    if (!path || !*path)
        return false;
    return SafeSaveBytes(HostPath(path), bytes.data(), bytes.size());
}

// Finds the size by seeking to the end and back. `start` is handed out because ReadFromFile adds
// the cursor's position to it to place the file after the parsed bytes.
bool ReadRest(FILE* file, std::string& out, long& start)
{
    out.clear();
    start = ftell(file);
    if (start < 0 || fseek(file, 0, SEEK_END) != 0)
        return false;
    long end = ftell(file);
    if (end < start || end - start > long(kMaxFileBytes) || fseek(file, start, SEEK_SET) != 0)
        return false;
    // Nothing left to read is still a success with empty bytes; the parser then meets the end
    // itself.
    out.resize(size_t(end - start));
    if (!out.empty() && fread(out.data(), 1, out.size(), file) != out.size())
        return false;
    return true;
}

} // namespace Zint::vscript
