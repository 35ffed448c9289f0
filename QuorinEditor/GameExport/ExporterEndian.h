// The console's game file writer: the calls of IExporter written straight into one file in the
// console's big-endian order (every value of 2, 4 or 8 bytes with its bytes reversed; single bytes and
// byte runs unchanged; a chunk tag as a u32, so its letters stand top byte first). No side file.
// Strings are not padded (GetPadding is 0). Raw blocks and VScript trees are not written: such a call
// prints a warning and fails the file.
//
// The file is written through the safe save and replaces the target when the writer is closed
// without an error; deleting a writer that was not closed closes it. Without an open file every write
// is dropped and PushOffsetMark answers -1.
#pragma once

#include "GameExport/FileExporter.h"

namespace Zint {

class ExporterEndian final : public FileExporter {
public:
    ExporterEndian();
    ~ExporterEndian() override;

    // Starts the file (a tool-side name); false when a file is open already (it stays the one written)
    // or the file cannot be made.
    bool Open(const char* path);

    // Types other than bytes are written unchanged, with a warning that they may not convert right.
    void WriteArray(const void* data, size_t elementSize, size_t count, const char* types) override;
    void WriteRaw(const void* data, size_t size, const char* types) override;
    void WriteBlock(const void* data, size_t size, uint32_t extra) override;
    bool WriteScript(const Script* script) override;
    int GetPadding(int n) override { return 0; }

private:
    void WarnTypes(const char* types);
    void NotWritten();
};

} // namespace Zint
