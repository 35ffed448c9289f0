/*
 * Serializes typed values into a byte stream of a chosen byte order and, when traced, records a
 * parallel stream of type codes that describes those bytes. The value writers emit their codes
 * first and then pass the bytes through PutBytes, which appends them or, while a patch is open,
 * overwrites earlier ones. Full buffers are handed to DrainData and DrainTrace, and m_DataBase
 * counts the bytes already handed over so that chunk starts and marks stay absolute offsets. The
 * first failure is kept until Reset and shows in the result of Close, which must come last to
 * drain what is still buffered.
 */
#include "Kernel/BufferedExporter.h"

#include "Kernel/ByteSwap.h"
#include "Kernel/Report.h"
#include "Kernel/Script.h"
#include "math/Box3.h"
#include "math/Color.h"
#include "math/Matrix.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace Zint {

namespace {

constexpr size_t kLongestString = 0xFFFE;              // the u16 length counts the NUL
constexpr size_t kLongestPaddedString = 0x7FFFFFF0;    // the length with NUL and padding stays an int

} // namespace

// Returns the count without the NUL and leaves the text itself alone, so callers must write
// exactly that many characters and add their own terminator. The text must not be null; the
// callers replace null first.
size_t ExportTextLength(const char* text, size_t longest)
{
    const size_t length = std::strlen(text);
    if (length <= longest)
        return length;
    LogPrint("WARNING: Exported text of %zu characters cut to %zu: \"%.40s...\"", length, longest, text);
    return longest;
}

// Swapping for Big alone assumes a little-endian host. Reset comes last because it needs m_Traced
// to decide on the trace header.
BufferedExporter::BufferedExporter(Order order, bool traced)
    : m_Swap(order == Order::Big), m_Traced(traced)
{
    Reset();
}

// Folds three flags into the one that the code writers test, so it has to run after any of them
// changes. Recording stops during a patch because the overwritten bytes already have their codes.
void BufferedExporter::UpdateState() { m_Recording = m_Traced && m_Attached && !m_Patching; }

void BufferedExporter::SetAttached(bool attached)
{
    m_Attached = attached;
    UpdateState();
}

// Returns to an empty stream but keeps the attached state. The trace header goes straight into
// m_Trace, low byte first in either byte order, so a traced writer has its 8 bytes even while
// detached.
void BufferedExporter::Reset()
{
    m_Data.clear();
    m_DataBase = 0;
    m_Trace.clear();
    m_Patching = false;
    m_PatchPos = 0;
    m_Chunks.clear();
    m_Marks.clear();
    m_Error.clear();
    if (m_Traced)
        for (uint32_t word : {kTraceMagic, kTraceVersion})
            for (int i = 0; i < 4; ++i)
                m_Trace.push_back(uint8_t(word >> (8 * i)));
    UpdateState();
}

// Keeps the first message, since later failures are often consequences of it. Writing is not
// stopped; callers learn of the failure through HasFailed or the result of Close.
void BufferedExporter::Fail(const char* what, bool report)
{
    if (!m_Error.empty())
        return;
    m_Error = what;
    if (report)
        LogPrint("Error: %s", what);
}

bool BufferedExporter::DrainAll()
{
    if (m_DrainSize == SIZE_MAX)
        return !HasFailed();   // an in-memory writer keeps its bytes
    if (!m_Data.empty()) {
        if (!DrainData(m_Data.data(), m_Data.size()))
            Fail("Can't write the data");
        // Advances even when the drain failed, so that offsets taken later still agree with the
        // chunk starts and marks taken before.
        m_DataBase += m_Data.size();
        m_Data.clear();
    }
    if (!m_Trace.empty()) {
        if (!DrainTrace(m_Trace.data(), m_Trace.size()))
            Fail("Can't write the side file");
        m_Trace.clear();
    }
    return !HasFailed();
}

// ---- trace ----

void BufferedExporter::TraceAdded()
{
    if (m_Trace.size() < m_DrainSize)
        return;
    if (!DrainTrace(m_Trace.data(), m_Trace.size()))
        Fail("Can't write the side file");
    m_Trace.clear();
}

void BufferedExporter::Code(char code)
{
    if (m_Recording) {
        m_Trace.push_back(uint8_t(code));
        TraceAdded();
    }
}

void BufferedExporter::Codes(const char* codes, size_t count)
{
    if (m_Recording) {
        m_Trace.insert(m_Trace.end(), codes, codes + count);
        TraceAdded();
    }
}

void BufferedExporter::CodeRun(char code, size_t count)
{
    if (m_Recording) {
        m_Trace.insert(m_Trace.end(), count, uint8_t(code));
        TraceAdded();
    }
}

// Low byte first whatever m_Swap says, so the words in the side file do not depend on the byte
// order of the data.
void BufferedExporter::CodeWord(uint32_t value)
{
    const char bytes[4] = {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
    Codes(bytes, 4);
}

// Adds up the sizes of the codes and refuses the write unless they match exactly: codes worth 8
// bytes for an element of 12 would put the trace out of step with everything after it. An untraced
// writer accepts any codes.
bool BufferedExporter::TypesCover(const char* types, size_t size)
{
    if (!m_Traced)
        return true;
    size_t covered = 0;
    for (const char* t = types; *t; ++t) {
        const size_t n = TraceCodeSize(*t);
        if (n == 0) {
            // An unknown code sets a total that no real size reaches, so the comparison below
            // fails.
            covered = SIZE_MAX;
            break;
        }
        covered += n;
    }
    if (covered == size)
        return true;
    LogPrint("Error: The type codes \"%s\" do not describe %zu bytes", types, size);
    Fail("A type trace that does not describe its bytes");
    return false;
}

// ---- data ----

void BufferedExporter::PutBytes(const void* bytes, size_t size)
{
    if (!m_Attached || size == 0)
        return;
    // During a patch the bytes replace existing ones and the patch position moves along, so
    // several writes in a row fill consecutive fields.
    if (m_Patching) {
        PutAt(m_PatchPos, bytes, size);
        m_PatchPos += size;
        return;
    }
    const auto* p = static_cast<const uint8_t*>(bytes);
    m_Data.insert(m_Data.end(), p, p + size);
    // Checked after the append, so the buffer can exceed m_DrainSize by part of one write, and a
    // single write is not split between drains.
    if (m_Data.size() >= m_DrainSize) {
        if (!DrainData(m_Data.data(), m_Data.size()))
            Fail("Can't write the data");
        m_DataBase += m_Data.size();
        m_Data.clear();
    }
}

// Overwrites bytes that may lie on both sides of the drain boundary. With 100 bytes drained and 20
// buffered, 8 bytes at offset 96 send 4 to PatchDrained and copy 4 to the start of m_Data.
void BufferedExporter::PutAt(uint64_t offset, const void* bytes, size_t size)
{
    const uint64_t end = m_DataBase + m_Data.size();
    // Compares against the remaining room rather than adding offset and size, which could wrap. A
    // patch can't lengthen the data, and one that doesn't fit is refused whole.
    if (offset > end || size > end - offset) {
        Fail("A patch that runs past the end of the data");
        return;
    }
    const auto* p = static_cast<const uint8_t*>(bytes);
    if (offset < m_DataBase) {
        const size_t before = size_t(std::min<uint64_t>(size, m_DataBase - offset));
        if (!PatchDrained(offset, p, before))
            Fail("Can't write the data");
        offset += before;
        p += before;
        size -= before;
    }
    if (size)
        std::memcpy(m_Data.data() + (offset - m_DataBase), p, size);
}

void BufferedExporter::Put16(uint16_t value)
{
    if (m_Swap)
        value = ReverseBytes16(value);
    PutBytes(&value, 2);
}

void BufferedExporter::Put32(uint32_t value)
{
    if (m_Swap)
        value = ReverseBytes32(value);
    PutBytes(&value, 4);
}

void BufferedExporter::Put64(uint64_t value)
{
    if (m_Swap)
        value = ReverseBytes64(value);
    PutBytes(&value, 8);
}

void BufferedExporter::PutZeros(size_t count)
{
    static const uint8_t zeros[16] = {};
    while (count) {
        const size_t n = std::min(count, sizeof zeros);
        PutBytes(zeros, n);
        count -= n;
    }
}

// ---- values ----

void BufferedExporter::WriteArray(const void* data, size_t elementSize, size_t count, const char* types)
{
    // Missing codes are a failure when a trace is being kept; an untraced writer goes on with an
    // empty string and still writes the bytes.
    if (!ZINT_CHECK_TEXT(types, "format != NULL")) {
        if (m_Traced && m_Attached)
            Fail("A write without type codes");
        types = "";
    }
    if (!data || elementSize == 0 || count == 0 || !TypesCover(types, elementSize))
        return;
    const size_t length = std::strlen(types);
    // The codes describe one element and are repeated for each: three elements of "fi" record
    // "fififi". The bytes are copied as they lie in memory, without m_Swap, so the caller supplies
    // them in the target order.
    if (count == 1) {
        Codes(types, length);
    } else if (length == 1) {
        CodeRun(types[0], count);
    } else {
        for (size_t i = 0; i < count; ++i)
            Codes(types, length);
    }
    PutBytes(data, elementSize * count);
}

void BufferedExporter::WriteRaw(const void* data, size_t size, const char* types)
{
    if (!ZINT_CHECK_TEXT(types, "format != NULL")) {
        if (m_Traced && m_Attached)
            Fail("A write without type codes");
        types = "";
    }
    // Here the codes must describe the whole block, not one element of it.
    if (!data || size == 0 || !TypesCover(types, size))
        return;
    Codes(types, std::strlen(types));
    PutBytes(data, size);
}

void BufferedExporter::WriteColor(const ColorF& color)
{
    WriteFloat(color.r);
    WriteFloat(color.g);
    WriteFloat(color.b);
    WriteFloat(color.a);
}

void BufferedExporter::WriteQuaternion(const Quaternion& q)
{
    WriteFloat(q.x);
    WriteFloat(q.y);
    WriteFloat(q.z);
    WriteFloat(q.w);
}

void BufferedExporter::WriteMatrix(const Matrix& m)
{
    for (const auto& row : m.m)
        for (float f : row)
            WriteFloat(f);
}

void BufferedExporter::WriteBox(const Box3& box)
{
    WriteVector3(box.min);
    WriteVector3(box.max);
}

void BufferedExporter::WriteVector3(const Vector3& v)
{
    WriteFloat(v.x);
    WriteFloat(v.y);
    WriteFloat(v.z);
}

// Goes through c_str, so the text ends at the first NUL inside it.
void BufferedExporter::WriteStdString(const std::string& text) { WriteString(text.c_str()); }

// Accepts null silently as an empty string, whereas WriteString reports it first.
void BufferedExporter::WriteKString(const char* text) { WriteString(text ? text : ""); }

// Writes a 16-bit length that counts the NUL, then the text: "abc" becomes 4, the three characters
// and a zero, with the codes "wbbbb". The longest text gives 0xFFFF, which still fits.
void BufferedExporter::WriteString(const char* text)
{
    if (!ZINT_CHECK_TEXT(text, "c != NULL"))
        text = "";
    const size_t length = ExportTextLength(text, kLongestString);
    Code('w');
    CodeRun('b', length + 1);
    Put16(uint16_t(length + 1));
    PutBytes(text, length);
    PutZeros(1);
}

void BufferedExporter::WriteBool(bool value) { WriteUChar(value ? 1 : 0); }
void BufferedExporter::WriteChar(int8_t value) { WriteUChar(uint8_t(value)); }

void BufferedExporter::WriteUChar(uint8_t value)
{
    Code('b');
    PutBytes(&value, 1);
}

void BufferedExporter::WriteShort(int16_t value)
{
    Code('w');
    Put16(uint16_t(value));
}

void BufferedExporter::WriteInt(int32_t value)
{
    Code('i');
    Put32(uint32_t(value));
}

void BufferedExporter::WriteUInt(uint32_t value)
{
    Code('i');
    Put32(value);
}

// The bits are moved as an integer so that swapping works on plain bytes and never produces a
// float with a meaningless value.
void BufferedExporter::WriteFloat(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    Code('f');
    Put32(bits);
}

void BufferedExporter::WriteDouble(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    Code('d');
    Put64(bits);
}

void BufferedExporter::WritePaddedKString(const char* text) { WritePaddedString(text ? text : ""); }

void BufferedExporter::WritePaddedStdString(const std::string& text) { WritePaddedString(text.c_str()); }

// The 32-bit count covers text, NUL and padding. "abcd" takes 5 bytes with its NUL and 3 of
// padding, so the count is 8 and four zeros follow the text.
void BufferedExporter::WritePaddedString(const char* text)
{
    if (!ZINT_CHECK_TEXT(text, "c != NULL"))
        text = "";
    const size_t length = ExportTextLength(text, kLongestPaddedString);
    const int withNul = int(length + 1);
    const int padding = std::clamp(GetPadding(withNul), 0, 3);
    const uint32_t padded = uint32_t(withNul + padding);
    Code('i');
    CodeRun('b', padded);
    Put32(padded);
    PutBytes(text, length);
    PutZeros(size_t(1 + padding));
}

// Bytes missing to the next multiple of 4: 5 gives 3, 8 gives 0. Negating and masking avoids a
// special case for exact multiples.
int BufferedExporter::GetPadding(int n) { return int(unsigned(-n) & 3u); }

// Stops operations that add structure to the stream, since a patch can just replace bytes already
// there. Returns true when the caller has to give up.
bool BufferedExporter::RefusedInPatch(const char* what)
{
    if (!m_Patching)
        return false;
    ZINT_ASSERT_TEXT(false, "m_OutputOriginalPos == ZINT_INVALID");
    Fail(what);
    return true;
}

void BufferedExporter::WriteBlock(const void* data, size_t size, uint32_t extra)
{
    if (RefusedInPatch("A block written inside a patch") || !m_Attached)
        return;
    if (size > UINT32_MAX) {
        Fail("A block larger than 4 GB");
        return;
    }
    if (size && !data) {
        ZINT_ASSERT_TEXT(false, "data != NULL");
        Fail("A block without data");
        return;
    }
    // Size and extra go to the side file alone; the data receives the bare bytes. That 32-bit size
    // word is why larger blocks are refused. An empty block still leaves its codes.
    Codes("$f", 2);
    CodeWord(uint32_t(size));
    CodeWord(extra);
    PutBytes(data, size);
}

bool BufferedExporter::WriteScript(const Script* script)
{
    if (RefusedInPatch("A script written inside a patch") || !ZINT_CHECK_TEXT(script, "sc != NULL") || !m_Attached)
        return false;
    // The script builds its own bytes and is told the byte order, since nothing swaps them
    // afterwards.
    const std::string bytes = script->ToBytes(!m_Swap, false);
    Codes("$s", 2);
    PutBytes(bytes.data(), bytes.size());
    return !HasFailed();
}

// Leaves a tag in the trace and adds nothing to the data.
void BufferedExporter::WriteFourCC(uint32_t tag)
{
    Code('!');
    CodeWord(tag);
}

// ---- chunks and marks ----

void BufferedExporter::BeginChunk(uint32_t id)
{
    if (RefusedInPatch("A chunk begun inside a patch") || !m_Attached)
        return;
    Code('?');
    CodeWord(id);
    Codes("ii", 2);
    // Remembers where the header starts, before its two words are written. The stack lets chunks
    // nest, and the zero size is filled in by EndChunk.
    m_Chunks.push_back(Tell());
    Put32(id);
    Put32(0);
}

void BufferedExporter::EndChunk()
{
    if (!m_Attached)
        return;
    if (m_Chunks.empty()) {
        ZINT_ASSERT_TEXT(false, "a chunk is open");
        Fail("A chunk ended that was not begun");
        return;
    }
    if (RefusedInPatch("A chunk ended inside a patch"))
        return;
    const uint64_t start = m_Chunks.back();
    m_Chunks.pop_back();
    // The size leaves out the 8 header bytes: a chunk begun at 100 and ended at 128 stores 20 at
    // offset 104.
    const uint64_t size = Tell() - start - 8;
    if (size > UINT32_MAX) {
        Fail("A chunk larger than 4 GB");
        return;
    }
    // PutAt takes raw bytes, so the swap that Put32 would do is done here. It also reaches a
    // header that has already been drained.
    uint32_t word = m_Swap ? ReverseBytes32(uint32_t(size)) : uint32_t(size);
    PutAt(start + 4, &word, 4);
}

// Returns an index for SeekToMark and GetOffsetFromMark, or -1 if no mark was set. Marks stay
// valid until Reset, as they hold absolute offsets. The attached test comes first so that a
// detached writer records no failure.
int BufferedExporter::PushOffsetMark()
{
    if (!m_Attached || RefusedInPatch("A mark pushed inside a patch") || m_Marks.size() >= size_t(INT_MAX))
        return -1;
    m_Marks.push_back(Tell());
    return int(m_Marks.size() - 1);
}

// Sends the writes that follow to the marked place until RestorePosition. The usual order is to
// push a mark, write a placeholder, and later seek, write the real value and restore.
void BufferedExporter::SeekToMark(int index)
{
    if (!m_Attached || RefusedInPatch("A patch opened inside a patch"))
        return;
    if (index < 0 || size_t(index) >= m_Marks.size()) {
        ZINT_ASSERT_TEXT(false, "index < m_Marks.Size()");
        Fail("A patch at a mark that does not exist");
        return;
    }
    m_PatchPos = m_Marks[size_t(index)];
    m_Patching = true;
    UpdateState();
}

// Appending continues at the end of the data, which the patch did not move, so there is no
// position to bring back. Does nothing when no patch is open.
void BufferedExporter::RestorePosition()
{
    if (!m_Patching)
        return;
    m_Patching = false;
    UpdateState();
}

int BufferedExporter::GetOffsetFromMark(int index)
{
    if (!m_Attached)
        return -1;
    if (index < 0 || size_t(index) >= m_Marks.size()) {
        ZINT_ASSERT_TEXT(false, "index < m_Marks.Size()");
        Fail("An offset from a mark that does not exist");
        return -1;
    }
    const uint64_t mark = m_Marks[size_t(index)], here = Tell();
    // A mark at 40 with the position at 100 gives 60. Distances beyond an int fail, because -1 is
    // the error result and a cut value would pass for a real offset.
    if (here < mark || here - mark > uint64_t(INT_MAX)) {
        Fail("An offset from a mark that an int does not hold");
        return -1;
    }
    return int(here - mark);
}

bool BufferedExporter::Close()
{
    // Ends a patch left open before the rest is drained. The result also covers failures from
    // earlier writes, not just from this drain.
    RestorePosition();
    return DrainAll();
}

} // namespace Zint
