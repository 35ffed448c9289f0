/*
 * Passes array and raw writes on to the buffered writer, set to big-endian order, which puts them
 * in one safely saved file. Open attaches the writer once the file exists, the writes then go
 * through a type check, and closing commits the result. An unsupported call marks the whole file
 * as failed.
 */
#include "GameExport/ExporterEndian.h"

#include "Kernel/Report.h"

namespace Zint {

ExporterEndian::ExporterEndian() : FileExporter(Order::Big, false) {}

ExporterEndian::~ExporterEndian()
{
    if (IsAttached())
        Close();
}

bool ExporterEndian::Open(const char* path)
{
    // StartFile comes last, so a refused call creates nothing.
    if (IsAttached() || !ZINT_CHECK_TEXT(path, "path != NULL") || !StartFile(path))
        return false;
    Reset();
    SetAttached(true);
    return true;
}

void ExporterEndian::WarnTypes(const char* types)
{
    // The first letter alone decides: "b" is quiet, "f" warns, and null or empty types pass
    // without a word.
    if (IsAttached() && types && types[0] && types[0] != 'b')
        LogPrint("WARNING: ExporterEndian::Write(%s) may not convert right..", types);
}

void ExporterEndian::WriteArray(const void* data, size_t elementSize, size_t count, const char* types)
{
    WarnTypes(types);
    BufferedExporter::WriteArray(data, elementSize, count, types ? types : "");
}

void ExporterEndian::WriteRaw(const void* data, size_t size, const char* types)
{
    WarnTypes(types);
    BufferedExporter::WriteRaw(data, size, types ? types : "");
}

void ExporterEndian::NotWritten()
{
    if (!IsAttached())
        return;
    LogPrint("WARNING: IExporter::ExporterEndian -> Used not implemented function");
    Fail("A block or script the console writer does not write");
}

void ExporterEndian::WriteBlock(const void*, size_t, uint32_t) { NotWritten(); }

bool ExporterEndian::WriteScript(const Script*)
{
    NotWritten();
    return false;
}

} // namespace Zint
