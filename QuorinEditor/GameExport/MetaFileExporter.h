// The PC side's game file writer: values in little-endian order and, on request, the type-trace side
// file beside the data file (its name with ".meta" appended; the codes are in Kernel/BufferedExporter.h),
// from which ConvertWithMetaFile (GameExport/MetaConvert.h) makes the console's big-endian form.
//
// Files the exporter opens by name are written through the safe save: temporary files beside the
// targets, renamed over them when the exporter is closed without an error, the data file and its side
// file together or neither. Any failed write, and any call the writer refuses, fails the close; the
// targets then stay as they were. Deleting an exporter that was not closed closes it.
#pragma once

#include "GameExport/FileExporter.h"

#include <cstdio>
#include <memory>

namespace Zint {

// Flags of Open and the factories.
inline constexpr int kExportSideFile = 1;   // also write the ".meta" side file

class MetaFileExporter final : public FileExporter {
public:
    MetaFileExporter();
    ~MetaFileExporter() override;

    // Starts the file (a tool-side name); closes what this exporter wrote before. False with "Can't
    // create file %s" when the data file or the side file cannot be made; nothing is left on disk then.
    bool Open(const char* fileName, int flags);
    // Writes from the current position of a file open for binary writing, which the caller keeps
    // owning (closing flushes it). No side file can be named this way: false with kExportSideFile.
    bool OpenOnFile(FILE* file, int flags);

private:
    bool DrainTrace(const uint8_t* bytes, size_t size) override;
    SafeSaveFile* Companion() override;

    SafeSaveFile m_SideFile;
    bool m_HasSide = false;
};

// A MetaFileExporter on the named file, or null (after the message of Open).
std::unique_ptr<IExporter> CreateMetaFileExporter(const char* fileName, int flags);
// A MetaFileExporter on an open file, or null (always with kExportSideFile; the file stays open).
std::unique_ptr<IExporter> CreateMetaFileExporterOnFile(FILE* file, int flags);

} // namespace Zint
