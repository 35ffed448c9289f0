// The PC side's game file writer: values in little-endian order and, on request, the type-trace side
// file beside the data file (its name with ".meta" appended; the codes are in Kernel/BufferedExporter.h),
// from which ConvertWithMetaFile (GameExport/MetaConvert.h) makes the console's big-endian form.
//
// Files the exporter opens by name are written through the safe save: temporary files beside the
// targets, renamed over them when the exporter is closed without an error, the data file and its side
// file together or neither. Any failed write, and any call the writer refuses, fails the close; the
// targets then stay as they were. Deleting an exporter that was not closed closes it.
#pragma once

#include "Kernel/BufferedExporter.h"
#include "Platform/win32/SafeSave.h"

#include <cstdio>
#include <memory>
#include <string>

namespace Zint {

// Flags of Open and the factories.
inline constexpr int kExportSideFile = 1;   // also write the ".meta" side file

class MetaFileExporter final : public BufferedExporter {
public:
    MetaFileExporter();
    ~MetaFileExporter() override;
    MetaFileExporter(const MetaFileExporter&) = delete;
    MetaFileExporter& operator=(const MetaFileExporter&) = delete;

    // Starts the file (a tool-side name); closes what this exporter wrote before. False with "Can't
    // create file %s" when the data file or the side file cannot be made; nothing is left on disk then.
    bool Open(const char* fileName, int flags);
    // Writes from the current position of a file open for binary writing, which the caller keeps
    // owning (closing flushes it). No side file can be named this way: false with kExportSideFile.
    bool OpenOnFile(FILE* file, int flags);

    bool Close() override;
    void Abandon() override;

private:
    bool DrainData(const uint8_t* bytes, size_t size) override;
    bool DrainTrace(const uint8_t* bytes, size_t size) override;
    bool PatchDrained(uint64_t offset, const uint8_t* bytes, size_t size) override;

    SafeSaveFile m_DataFile;
    SafeSaveFile m_SideFile;
    FILE* m_Output = nullptr;   // the data file written: m_DataFile's, or the caller's
    bool m_Owned = false;
    bool m_HasSide = false;
    long long m_Start = 0;      // position in m_Output of the first byte written
    uint64_t m_Drained = 0;     // bytes handed to m_Output
    std::string m_Name;
};

// A MetaFileExporter on the named file, or null (after the message of Open).
std::unique_ptr<IExporter> CreateMetaFileExporter(const char* fileName, int flags);
// A MetaFileExporter on an open file, or null (always with kExportSideFile; the file stays open).
std::unique_ptr<IExporter> CreateMetaFileExporterOnFile(FILE* file, int flags);

} // namespace Zint
