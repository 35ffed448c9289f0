#include "GameExport/ExporterEndian.h"

#include "Kernel/Report.h"
#include "Platform/win32/HostFile.h"

namespace Zint {

namespace {
constexpr size_t kDrainSize = 256 * 1024;
} // namespace

ExporterEndian::ExporterEndian() : BufferedExporter(Order::Big, false)
{
    SetAttached(false);
    SetDrainSize(kDrainSize);
}

ExporterEndian::~ExporterEndian()
{
    if (IsAttached())
        Close();
}

bool ExporterEndian::Open(const char* path)
{
    if (IsAttached() || !ZINT_CHECK_TEXT(path, "path != NULL") || !m_File.Open(HostPath(path)))
        return false;
    m_Name = path;
    m_Drained = 0;
    Reset();
    SetAttached(true);
    return true;
}

void ExporterEndian::WarnTypes(const char* types)
{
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

bool ExporterEndian::DrainData(const uint8_t* bytes, size_t size)
{
    m_Drained += size;
    return m_File.Write(bytes, size);
}

bool ExporterEndian::PatchDrained(uint64_t offset, const uint8_t* bytes, size_t size)
{
    FILE* f = m_File.File();
    return f && std::fseek(f, long(offset), SEEK_SET) == 0 && HostWrite(f, bytes, size) == size &&
           std::fseek(f, long(m_Drained), SEEK_SET) == 0;
}

bool ExporterEndian::Close()
{
    if (!IsAttached())
        return !HasFailed();
    bool ok = BufferedExporter::Close();
    SetAttached(false);
    if (ok)
        ok = m_File.Commit();
    else
        m_File.Abandon();
    if (!ok) {
        Fail("Write failed");
        LogPrint("Error: Can't write file %s", m_Name.c_str());
    }
    return ok;
}

void ExporterEndian::Abandon()
{
    if (IsAttached())
        Fail("Abandoned", false);
    SetAttached(false);
    m_File.Abandon();
}

} // namespace Zint
