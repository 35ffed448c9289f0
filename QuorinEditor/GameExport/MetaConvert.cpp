/*
 * Walks a type trace and its data side by side and writes the data out with its multi-byte values
 * reversed. Two Source readers supply the bytes, Convert takes the trace item by item, and a Sink
 * collects the result in memory or passes it to a safe save. Runs of value codes go through
 * ConvertValues in bulk, while control, raw-block and script items are handled singly. Pointers
 * from Source and Sink can go stale at the next Ensure or Room, so they must be fetched again
 * after such a call.
 */
#include "GameExport/MetaConvert.h"

#include "Kernel/BufferedExporter.h"
#include "Kernel/ByteSwap.h"
#include "Kernel/FourCC.h"
#include "Kernel/Report.h"
#include "Kernel/Script.h"
#include "Platform/win32/HostFile.h"
#include "Platform/win32/SafeSave.h"
#include "Platform/win32/Unaligned.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Zint {

namespace {

// The size picks the reversal at compile time; a type of any size but 2 or 4 goes to the 64-bit
// one.
template <class T>
constexpr T Reversed(T v)
{
    if constexpr (sizeof(T) == 2)
        return ReverseBytes16(v);
    else if constexpr (sizeof(T) == 4)
        return ReverseBytes32(v);
    else
        return ReverseBytes64(v);
}

template <class T>
void* SwapInPlace(void* buffer)
{
    // The unaligned load and store let the value sit at any address.
    Unaligned::Store(buffer, Reversed(Unaligned::Load<T>(buffer)));
    return buffer;
}

// One value of T from `from` to `to`, reversed, both stepped on; false when no whole value is left.
template <class T>
bool ReverseValue(const uint8_t*& from, const uint8_t* end, uint8_t*& to)
{
    // Testing first leaves both pointers where they were on a short tail: with 3 bytes left, a
    // uint32_t is refused and nothing is consumed.
    if (size_t(end - from) < sizeof(T))
        return false;
    Unaligned::Store(to, Reversed(Unaligned::Load<T>(from)));
    from += sizeof(T);
    to += sizeof(T);
    return true;
}

} // namespace

void* SwapBytes16(void* buffer) { return SwapInPlace<uint16_t>(buffer); }
void* SwapBytes32(void* buffer) { return SwapInPlace<uint32_t>(buffer); }
void* SwapBytes64(void* buffer) { return SwapInPlace<uint64_t>(buffer); }

namespace {

// Serves as the smallest read buffer, the fill at which output is drained and the largest piece of
// a raw copy.
constexpr size_t kWindow = 256 * 1024;
// 16 K codes of at most 8 bytes each need 128 KB of data, which fits inside one window.
constexpr size_t kLongestRun = 16 * 1024;   // equal codes converted in one step

// Bytes read in order, from memory or from a file through a window that refills.
class Source {
public:
    explicit Source(std::span<const uint8_t> bytes) : m_Cur(bytes.data()), m_End(bytes.data() + bytes.size()) {}
    // Cur() is null and Available() is 0 until the first Ensure reads something.
    explicit Source(FILE* file) : m_File(file) {}

    // At least n bytes at Cur(); false when the source ends first.
    bool Ensure(size_t n) { return Available() >= n || Refill(n); }
    const uint8_t* Cur() const { return m_Cur; }
    size_t Available() const { return size_t(m_End - m_Cur); }
    // n must not exceed Available(); nothing checks it here.
    void Skip(size_t n)
    {
        m_Cur += n;
        m_Offset += n;
    }
    uint64_t Offset() const { return m_Offset; }
    bool ReadFailed() const { return m_ReadFailed; }

private:
    // Unread bytes slide to the front before the read, so an item that crosses the window's end
    // becomes contiguous. With 3 bytes left in a 256 KB buffer and n = 10, the read asks for
    // 262141 more. A memory source has nothing to refill from and answers false at once.
    bool Refill(size_t n)
    {
        if (!m_File || m_Ended)
            return false;
        const size_t left = Available();
        if (left)
            std::memmove(m_Buffer.data(), m_Cur, left);
        // The buffer never shrinks, so the moved bytes survive. The move has to come first,
        // because a resize may reallocate and leave m_Cur dangling.
        m_Buffer.resize(std::max({n, kWindow, m_Buffer.size()}));
        const size_t got = std::fread(m_Buffer.data() + left, 1, m_Buffer.size() - left, m_File);
        // A short read means end or error; either one stops further reads, and ferror records
        // which it was.
        if (got < m_Buffer.size() - left) {
            m_Ended = true;
            m_ReadFailed = std::ferror(m_File) != 0;
        }
        m_Cur = m_Buffer.data();
        m_End = m_Cur + left + got;
        return Available() >= n;
    }

    FILE* m_File = nullptr;
    std::vector<uint8_t> m_Buffer;
    const uint8_t* m_Cur = nullptr;
    const uint8_t* m_End = nullptr;
    uint64_t m_Offset = 0;
    bool m_Ended = false;
    bool m_ReadFailed = false;
};

// The converted bytes, kept in memory or handed to a safe save as they grow.
class Sink {
public:
    explicit Sink(std::vector<uint8_t>& bytes) : m_Bytes(bytes) { m_Bytes.clear(); }
    Sink(std::vector<uint8_t>& buffer, SafeSaveFile& file) : m_Bytes(buffer), m_File(&file) { m_Bytes.clear(); }
    // Room leaves the vector larger than its content, so this trim gives it its true length. The
    // vector must outlive the Sink.
    ~Sink() { m_Bytes.resize(m_Used); }

    void Copy(const uint8_t* p, size_t size)
    {
        if (size)
            std::memcpy(Room(size), p, size);
    }
    // Space for `size` more bytes at the end; Unused gives back what was not filled.
    uint8_t* Room(size_t size)
    {
        // Doubling keeps repeated small appends cheap, and the 64 KB floor covers the first ones.
        if (m_Bytes.size() - m_Used < size)
            m_Bytes.resize(std::max({m_Bytes.size() * 2, m_Used + size, size_t(64 * 1024)}));
        uint8_t* p = m_Bytes.data() + m_Used;
        m_Used += size;
        return p;
    }
    // Meant for the tail of the latest Room call, since it just moves the end back.
    void Unused(size_t size) { m_Used -= size; }
    // Hands the bytes to the file once there are enough of them (all of them when asked); false when
    // the file did not take them.
    bool Drain(bool all)
    {
        if (!m_File || m_Used == 0 || (!all && m_Used < kWindow))
            return true;
        const bool ok = m_File->Write(m_Bytes.data(), m_Used);
        // Emptied even when the write failed, so a caller has to give up on false.
        m_Used = 0;
        return ok;
    }

private:
    std::vector<uint8_t>& m_Bytes;
    size_t m_Used = 0;
    SafeSaveFile* m_File = nullptr;
};

// Converts the value codes at the front of the side file's window straight from the data's window,
// up to the first other code or the end of either window. False when not even the first value was
// there.
bool ConvertValues(Source& meta, Source& data, Sink& out)
{
    const size_t codes = std::min(meta.Available(), kLongestRun);
    const uint8_t* const m = meta.Cur();
    const uint8_t* d = data.Cur();
    const uint8_t* const end = d + data.Available();
    // Reserving the worst case once spares a size check per value. Codes i, w, b over the data 01
    // 02 03 04 05 06 07 give 04 03 02 01 06 05 07: 24 bytes reserved, 7 used, 17 given back.
    uint8_t* const start = out.Room(codes * 8);   // at most 8 bytes a value
    uint8_t* o = start;
    size_t i = 0;
    for (; i < codes; ++i) {
        bool whole;
        switch (m[i]) {
        case 'b':
            whole = d < end;
            if (whole)
                *o++ = *d++;
            break;
        case 'w': whole = ReverseValue<uint16_t>(d, end, o); break;
        case 'i':
        case 'f': whole = ReverseValue<uint32_t>(d, end, o); break;
        case 'd':
        case 'q': whole = ReverseValue<uint64_t>(d, end, o); break;
        // A code of another kind ends the run and stays unread for Convert to handle.
        default: whole = false; break;
        }
        if (!whole)
            break;
    }
    out.Unused(codes * 8 - size_t(o - start));
    meta.Skip(i);
    data.Skip(size_t(d - data.Cur()));
    // A value cut off after earlier whole ones still returns true; the next call then starts on
    // that value and returns false.
    return i > 0;
}

const char* Tag(uint32_t value, char (&text)[5]) { return FourCCToString(value, text, sizeof text); }

// A VScript tree at the data's position, taking as many bytes as it needs.
bool ConvertScript(Source& data, Sink& out)
{
    Script script;
    size_t used = 0;
    for (;;) {
        // A failed read may only mean that the tree runs past the window, so the window is at
        // least doubled and the tree read again from its start: 256 KB, 512 KB, 1 MB and so on, up
        // to kMaxFileBytes.
        const size_t had = data.Available();
        if (script.ReadBytes(data.Cur(), had, false, &used))
            break;
        // A file source may hold the rest of the tree beyond its window.
        const size_t more = std::max<size_t>(had * 2, kWindow);
        if (more <= vscript::kMaxFileBytes && data.Ensure(more))
            continue;
        // Ensure answers false when the file is shorter than asked, yet it may have added bytes,
        // so one last read tries them.
        if (data.Available() > had && script.ReadBytes(data.Cur(), data.Available(), false, &used))
            break;   // the rest of the file came in
        LogPrint("Error: Can't load script");
        return false;
    }
    // Only the tree's own bytes are consumed; what follows belongs to the next trace item.
    data.Skip(used);
    const std::string bytes = script.ToBytes(false, false);
    out.Copy(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return true;
}

bool Convert(Source& data, Source& meta, Sink& out, const char* dataName, const char* metaName)
{
    if (!meta.Ensure(8)) {
        LogPrint("Error: Side file %s is too short for its header", metaName);
        return false;
    }
    // A wrong magic only warns, and the second four header bytes are not looked at.
    if (Unaligned::Load<uint32_t>(meta.Cur()) != kTraceMagic)
        LogPrint("WARNING: %s does not start like a side file; converting as it says", metaName);
    meta.Skip(8);
    const auto endsEarly = [&] {
        LogPrint("Error: Data file %s ends at byte %llu, before its side file %s does", dataName,
                 (unsigned long long)data.Offset(), metaName);
        return false;
    };
    const auto cutShort = [&](char code) {
        LogPrint("Error: Side file %s ends inside its item '%c'", metaName, code);
        return false;
    };
    while (meta.Ensure(1)) {
        const char code = char(meta.Cur()[0]);
        if (TraceCodeSize(code)) {
            // Both results are ignored because a short window is normal near the end. Filling the
            // data for the longest run means that a value cut off in ConvertValues marks the end
            // of the data, not just of the window.
            meta.Ensure(kLongestRun);   // as much as there is
            data.Ensure(kLongestRun * 8);
            if (!ConvertValues(meta, data, out))
                return endsEarly();
            if (!out.Drain(false)) {
                LogPrint("Error: Can't write the converted data");
                return false;
            }
            continue;
        }
        switch (code) {
        case '!':
            if (!meta.Ensure(5))
                return cutShort(code);
            // The code and the four bytes after it are passed over and add nothing to the output.
            meta.Skip(5);
            break;
        case '?': {
            if (!meta.Ensure(5))
                return cutShort(code);
            const uint32_t id = Unaligned::Load<uint32_t>(meta.Cur() + 1);
            if (!data.Ensure(4))
                return endsEarly();
            // The data is only peeked at, in either byte order: id 0x46495245 also accepts
            // 0x45524946. Its four bytes stay unread for the codes that follow.
            const uint32_t stored = Unaligned::Load<uint32_t>(data.Cur());
            if (stored != id && stored != ReverseBytes32(id)) {
                char a[5], b[5];
                LogPrint("Error: Bad control pos: %s != %s", Tag(id, a), Tag(stored, b));
                return false;
            }
            meta.Skip(5);
            break;
        }
        case '$': {
            if (!meta.Ensure(2))
                return cutShort(code);
            const char what = char(meta.Cur()[1]);
            if (what == 'f') {
                // The 10 bytes are the two code letters, a four-byte length and four more bytes
                // that are skipped unread.
                if (!meta.Ensure(10))
                    return cutShort(code);
                uint32_t left = Unaligned::Load<uint32_t>(meta.Cur() + 2);
                meta.Skip(10);
                while (left) {
                    // A block of 600 KB goes through as 256, 256 and 88 KB, so the read buffer
                    // need not grow to the block's size.
                    const size_t n = std::min<size_t>(left, kWindow);
                    if (!data.Ensure(n))
                        return endsEarly();
                    out.Copy(data.Cur(), n);
                    data.Skip(n);
                    left -= uint32_t(n);
                    if (!out.Drain(false)) {
                        LogPrint("Error: Can't write the converted data");
                        return false;
                    }
                }
            } else if (what == 's') {
                meta.Skip(2);
                if (!ConvertScript(data, out))
                    return false;
            } else {
                LogPrint("Error: Bad $ command: %c", what);
                return false;
            }
            break;
        }
        default:
            LogPrint("Error: Bad command: %c", code);
            // The length of an unknown item cannot be told, so one byte is skipped and the next is
            // taken as a code; the conversion goes on and may still succeed.
            meta.Skip(1);
            break;
        }
        if (!out.Drain(false)) {
            LogPrint("Error: Can't write the converted data");
            return false;
        }
    }
    // To the loop above a read error looks like the end of a source, so the two are told apart
    // here before success is reported.
    if (data.ReadFailed() || meta.ReadFailed()) {
        LogPrint("Error: Can't read file: %s", data.ReadFailed() ? dataName : metaName);
        return false;
    }
    if (data.Ensure(1))
        LogPrint("WARNING: Data file %s holds more than its side file %s describes; the rest is left out", dataName,
                 metaName);
    return true;
}

struct ScopedFile {
    FILE* file;
    ~ScopedFile()
    {
        if (file)
            std::fclose(file);
    }
};

} // namespace

bool ConvertWithMetaData(std::span<const uint8_t> data, std::span<const uint8_t> meta, std::vector<uint8_t>& out)
{
    out.clear();
    Source d(data), m(meta);
    // The Sink's destructor trims `out` after Convert returns; on failure `out` keeps whatever was
    // converted so far.
    Sink sink(out);
    return Convert(d, m, sink, "(data)", "(side file)");
}

bool ConvertWithMetaFile(const std::string& dataPath, const std::string& metaPath, const std::string& outputPath)
{
    ScopedFile data{HostOpen(dataPath.c_str(), "rb")};
    if (!data.file) {
        LogPrint("Error: Can't open file: %s", dataPath.c_str());
        return false;
    }
    ScopedFile meta{HostOpen(metaPath.c_str(), "rb")};
    if (!meta.file) {
        LogPrint("Error: Can't open file: %s", metaPath.c_str());
        return false;
    }
    SafeSaveFile output;
    if (!output.Open(HostPath(outputPath))) {
        LogPrint("Error: Can't create file: %s", outputPath.c_str());
        return false;
    }
    Source d(data.file), m(meta.file);
    std::vector<uint8_t> buffer;
    // Declared last so that it is destroyed first, as its destructor still resizes the buffer.
    Sink sink(buffer, output);
    if (!Convert(d, m, sink, dataPath.c_str(), metaPath.c_str()))
        return false;   // the safe save drops the output
    // Output below the drain threshold is still in the Sink, so a 300-byte result reaches the file
    // only here, and Commit has to come after it.
    if (!sink.Drain(true) || !output.Commit()) {
        LogPrint("Error: Can't write file: %s", outputPath.c_str());
        return false;
    }
    return true;
}

} // namespace Zint
