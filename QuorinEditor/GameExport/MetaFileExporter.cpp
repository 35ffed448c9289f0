/*
 * Writes game data in little-endian order and, when asked, a type trace in a side file next to it.
 * Open or OpenOnFile starts the output and resets the buffered writer; data then drains through
 * the base and the trace through DrainTrace. Companion hands the side file to the base, which
 * commits or drops both together.
 */
#include "GameExport/MetaFileExporter.h"

#include "Kernel/Report.h"
#include "Platform/win32/HostFile.h"

namespace Zint {

MetaFileExporter::MetaFileExporter() : FileExporter(Order::Little, false) {}

MetaFileExporter::~MetaFileExporter()
{
    // Closed here because the Companion and DrainTrace overrides no longer apply once a base
    // destructor runs.
    if (IsAttached())
        Close();
}

bool MetaFileExporter::Open(const char* fileName, int flags)
{
    if (!ZINT_CHECK_TEXT(fileName, "fname != NULL"))
        return false;
    if (IsAttached())
        Close();
    const bool side = (flags & kExportSideFile) != 0;
    if (!StartFile(fileName)) {
        LogPrint("Can't create file %s", fileName);
        return false;
    }
    if (side && !m_SideFile.Open(HostPath(fileName) + kTraceSuffix)) {
        DropFile();
        LogPrint("Can't create file %s%s", fileName, kTraceSuffix);
        return false;
    }
    // Changed only now, since the Close above needs the old value to commit an earlier side file.
    m_HasSide = side;
    Reset(side);
    SetAttached(true);
    return true;
}

bool MetaFileExporter::OpenOnFile(FILE* file, int flags)
{
    // The side file takes its name from the data file, so a bare stream cannot have one.
    if (!ZINT_CHECK_TEXT(file, "fp != NULL") || (flags & kExportSideFile))
        return false;
    if (IsAttached())
        Close();
    StartOnFile(file);
    m_HasSide = false;
    Reset(false);
    SetAttached(true);
    return true;
}

bool MetaFileExporter::DrainTrace(const uint8_t* bytes, size_t size) { return m_HasSide && m_SideFile.Write(bytes, size); }

SafeSaveFile* MetaFileExporter::Companion() { return m_HasSide ? &m_SideFile : nullptr; }

std::unique_ptr<IExporter> CreateMetaFileExporter(const char* fileName, int flags)
{
    auto exporter = std::make_unique<MetaFileExporter>();
    if (!exporter->Open(fileName, flags))
        return nullptr;
    return exporter;
}

std::unique_ptr<IExporter> CreateMetaFileExporterOnFile(FILE* file, int flags)
{
    auto exporter = std::make_unique<MetaFileExporter>();
    if (!exporter->OpenOnFile(file, flags))
        return nullptr;
    return exporter;
}

} // namespace Zint
