// The binary writer of game data. Every file the editor writes for the game goes through this one
// interface: typed values, strings, raw blocks, VScript trees, sized chunks whose size is patched when
// they end, and offset marks for back-patching counts. Each value is written in the writer's byte
// order, in call order. The writers are in Kernel/BufferedExporter.h (the shared core and the
// in-memory writer) and GameExport/ (the little-endian file writer with its type-trace side file, the
// big-endian console writer).
//
// Back-patching a value: PushOffsetMark where the placeholder goes, write the placeholder, write on,
// SeekToMark, write the final value with the same typed writes, RestorePosition. Between SeekToMark
// and RestorePosition (a patch) only such overwriting writes are allowed.
#pragma once

#include "Kernel/String.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Zint {

class Script;
struct Box3;
struct ColorF;
struct Matrix;

class IExporter {
public:
    virtual ~IExporter() = default;

    // count elements of elementSize bytes, unchanged. `types` describes one element in the side
    // file's codes ("fff" three floats, "w" a 16-bit value, "b" a byte): it must cover its bytes.
    virtual void WriteArray(const void* data, size_t elementSize, size_t count, const char* types) = 0;
    // size bytes, unchanged; `types` describes all of them.
    virtual void WriteRaw(const void* data, size_t size, const char* types) = 0;
    virtual void WriteColor(const ColorF& color) = 0;        // r, g, b, a through WriteFloat
    virtual void WriteQuaternion(const Quaternion& q) = 0;   // x, y, z, w
    virtual void WriteMatrix(const Matrix& m) = 0;           // sixteen floats, row by row
    virtual void WriteBox(const Box3& box) = 0;              // minimum x, y, z, then maximum
    virtual void WriteVector3(const Vector3& v) = 0;         // x, y, z
    virtual void WriteStdString(const std::string& text) = 0;   // through WriteString
    virtual void WriteKString(const char* text) = 0;            // through WriteString; null as ""
    // u16 length counting the NUL, then the text and the NUL. A text too long for the length is cut
    // (ExportTextLength).
    virtual void WriteString(const char* text) = 0;
    virtual void WriteBool(bool value) = 0;      // 1 byte
    virtual void WriteChar(int8_t value) = 0;    // 1 byte
    virtual void WriteInt(int32_t value) = 0;    // 4 bytes
    virtual void WriteDouble(double value) = 0;  // 8 bytes
    virtual void WriteShort(int16_t value) = 0;  // 2 bytes
    virtual void WriteUInt(uint32_t value) = 0;  // 4 bytes
    virtual void WriteFloat(float value) = 0;    // 4-byte float
    virtual void WriteUChar(uint8_t value) = 0;  // 1 byte
    virtual void WritePaddedKString(const char* text) = 0;            // through WritePaddedString; null as ""
    virtual void WritePaddedStdString(const std::string& text) = 0;   // through WritePaddedString
    // u32 length P, the text and its NUL, then zeros up to P; P counts the NUL and the padding that
    // GetPadding gives for the text's length with its NUL.
    virtual void WritePaddedString(const char* text) = 0;
    // size bytes that keep their order in every byte order; `extra` is the caller's, kept in the trace.
    virtual void WriteBlock(const void* data, size_t size, uint32_t extra) = 0;
    // A VScript tree without the file magic: the version word, then the root block.
    virtual bool WriteScript(const Script* script) = 0;
    // A check mark in the type trace; nothing goes to the data.
    virtual void WriteFourCC(uint32_t tag) = 0;
    // The bytes that bring a string of n bytes to the writer's alignment.
    virtual int GetPadding(int n) { return 0; }
    // Opens a chunk: the u32 id and a u32 size that EndChunk sets to the payload's size. Chunks nest,
    // each closed innermost first.
    virtual void BeginChunk(uint32_t id) = 0;
    virtual void EndChunk() = 0;
    // Remembers the current offset; returns the mark's index (-1 when refused).
    virtual int PushOffsetMark() = 0;
    // Opens a patch at the mark: later writes overwrite from there until RestorePosition.
    virtual void SeekToMark(int index) = 0;
    // Closes the patch: writing goes on where it stood before SeekToMark. Nothing without a patch.
    virtual void RestorePosition() = 0;
    // The bytes written since the mark (-1 when refused).
    virtual int GetOffsetFromMark(int index) = 0;

    // Forms for the Kernel's strings.
    void WriteKString(const String& text) { WriteKString(text.GetText()); }
    void WritePaddedKString(const String& text) { WritePaddedKString(text.GetText()); }

    // Finishes the output. A writer keeps its first error (a failed write, a refused call); closing
    // then reports it and returns false, and a file writer leaves its targets as they were.
    virtual bool Close() { return !HasFailed(); }
    // Drops what was written; a file writer leaves its targets as they were.
    virtual void Abandon() {}
    virtual bool HasFailed() const { return false; }
};

// The characters of `text` a string of at most `longest` characters keeps: all of them, or `longest`
// with a warning when the text is longer (its stored length would not fit its field).
size_t ExportTextLength(const char* text, size_t longest);

} // namespace Zint
