// The writer core every exporter shares: values in a chosen byte order into a byte buffer, optionally
// with the type trace that lets the little-endian data be turned into the console's big-endian form
// without knowing its format; chunks, offset marks and patches; and the first error.
//
// The trace (the bytes of the ".meta" side file) is little-endian: the u32 magic kTraceMagic, the u32
// version 1, then one item after another:
//   b  1 byte that keeps its order        w  one 16-bit value           i  one 32-bit integer
//   f  one 32-bit float                   d  one 64-bit double          q  one 64-bit value
//   !  + u32 tag: a check mark (no data)
//   ?  + u32 chunk id: the next 4 data bytes hold this id (the chunk head then follows as "ii")
//   $f + u32 size + u32 extra: size bytes that keep their order
//   $s: one VScript tree without magic (u32 version, root block)
// Nothing is recorded while a patch is open: the trace keeps one description of the patched bytes.
//
// The buffer is handed on through DrainData and DrainTrace once it holds the drain size (a file
// writer sets it; an in-memory writer keeps everything). A patch that reaches back past the buffer
// goes to PatchDrained.
#pragma once

#include "Kernel/IExporter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zint {

inline constexpr uint32_t kTraceMagic = 0x4D455441;   // the file bytes "ATEM"
inline constexpr uint32_t kTraceVersion = 1;
inline constexpr const char* kTraceSuffix = ".meta";
// Bytes one trace code describes: b 1, w 2, i 4, f 4, d 8, q 8; 0 for anything else.
constexpr size_t TraceCodeSize(char code)
{
    switch (code) {
    case 'b': return 1;
    case 'w': return 2;
    case 'i':
    case 'f': return 4;
    case 'd':
    case 'q': return 8;
    default: return 0;
    }
}

class BufferedExporter : public IExporter {
public:
    enum class Order { Little, Big };

    BufferedExporter(Order order, bool traced);

    using IExporter::WriteKString;
    using IExporter::WritePaddedKString;

    void WriteArray(const void* data, size_t elementSize, size_t count, const char* types) override;
    void WriteRaw(const void* data, size_t size, const char* types) override;
    void WriteColor(const ColorF& color) override;
    void WriteQuaternion(const Quaternion& q) override;
    void WriteMatrix(const Matrix& m) override;
    void WriteBox(const Box3& box) override;
    void WriteVector3(const Vector3& v) override;
    void WriteStdString(const std::string& text) override;
    void WriteKString(const char* text) override;
    void WriteString(const char* text) override;
    void WriteBool(bool value) override;
    void WriteChar(int8_t value) override;
    void WriteInt(int32_t value) override;
    void WriteDouble(double value) override;
    void WriteShort(int16_t value) override;
    void WriteUInt(uint32_t value) override;
    void WriteFloat(float value) override;
    void WriteUChar(uint8_t value) override;
    void WritePaddedKString(const char* text) override;
    void WritePaddedStdString(const std::string& text) override;
    void WritePaddedString(const char* text) override;
    void WriteBlock(const void* data, size_t size, uint32_t extra) override;
    bool WriteScript(const Script* script) override;
    void WriteFourCC(uint32_t tag) override;
    // (-n) AND 3: strings end on a multiple of 4.
    int GetPadding(int n) override;
    void BeginChunk(uint32_t id) override;
    // With no chunk open, or while a patch is open: refused with a report.
    void EndChunk() override;
    // Refused (-1) while a patch is open.
    int PushOffsetMark() override;
    // A mark that does not exist, or a patch already open: refused with a report, nothing moves.
    void SeekToMark(int index) override;
    void RestorePosition() override;
    // A mark that does not exist, or more than an int counts: -1 with a report.
    int GetOffsetFromMark(int index) override;

    // Closes an open patch and hands on what is buffered (an in-memory writer keeps it). Chunks still
    // open keep the size 0.
    bool Close() override;
    bool HasFailed() const override { return !m_Error.empty(); }
    const std::string& GetError() const { return m_Error; }

    // Offset of the next byte written (inside a patch, the one the patch writes next).
    uint64_t Tell() const { return m_Patching ? m_PatchPos : m_DataBase + m_Data.size(); }

protected:
    virtual bool DrainData(const uint8_t* bytes, size_t size) { return true; }
    virtual bool DrainTrace(const uint8_t* bytes, size_t size) { return true; }
    // Rewrites bytes at `offset` that were drained already.
    virtual bool PatchDrained(uint64_t offset, const uint8_t* bytes, size_t size) { return false; }

    void SetDrainSize(size_t bytes) { m_DrainSize = bytes; }
    // Without an output every write is dropped and PushOffsetMark answers -1.
    void SetAttached(bool attached);
    bool IsAttached() const { return m_Attached; }
    // Keeps the first error and reports it (unless told not to).
    void Fail(const char* what, bool report = true);
    // Empties the buffers, chunks, marks and the error; a traced writer starts its trace again.
    void Reset();
    void Reset(bool traced)
    {
        m_Traced = traced;
        Reset();
    }
    // Hands on both buffers now (a writer without a drain size keeps them).
    bool DrainAll();

    // The bytes not handed on yet (everything, for a writer that never drains).
    const std::vector<uint8_t>& BufferedData() const { return m_Data; }
    const std::vector<uint8_t>& BufferedTrace() const { return m_Trace; }
    bool IsTraced() const { return m_Traced; }

    // Raw pieces for writers that change a slot's bytes.
    void PutBytes(const void* bytes, size_t size);

private:
    void Code(char code);
    void TraceAdded();
    void Codes(const char* codes, size_t count);
    void CodeRun(char code, size_t count);
    void CodeWord(uint32_t value);
    void Put16(uint16_t value);
    void Put32(uint32_t value);
    void Put64(uint64_t value);
    void PutAt(uint64_t offset, const void* bytes, size_t size);
    void PutZeros(size_t count);
    // False with a failure when a trace is kept and `types` does not describe `size` bytes.
    bool TypesCover(const char* types, size_t size);
    bool RefusedInPatch(const char* what);
    void UpdateState();

    std::vector<uint8_t> m_Data;
    uint64_t m_DataBase = 0;   // offset of m_Data[0]
    std::vector<uint8_t> m_Trace;
    size_t m_DrainSize = SIZE_MAX;
    bool m_Swap;
    bool m_Traced;
    bool m_Attached = true;
    bool m_Patching = false;
    bool m_Recording = false;   // traced, attached and no patch open
    uint64_t m_PatchPos = 0;
    std::vector<uint64_t> m_Chunks;   // start offset of each open chunk, innermost last
    std::vector<uint64_t> m_Marks;
    std::string m_Error;
};

} // namespace Zint
