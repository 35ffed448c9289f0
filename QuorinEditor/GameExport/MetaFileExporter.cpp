#include "GameExport/MetaFileExporter.h"

#include "Kernel/Report.h"
#include "Platform/win32/HostFile.h"

namespace Zint {

namespace {
constexpr size_t kDrainSize = 256 * 1024;
} // namespace

MetaFileExporter::MetaFileExporter() : BufferedExporter(Order::Little, false)
{
    SetAttached(false);
    SetDrainSize(kDrainSize);
}

MetaFileExporter::~MetaFileExporter()
{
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
    const std::string host = HostPath(fileName);
    if (!m_DataFile.Open(host)) {
        LogPrint("Can't create file %s", fileName);
        return false;
    }
    if (side && !m_SideFile.Open(host + kTraceSuffix)) {
        m_DataFile.Abandon();
        LogPrint("Can't create file %s%s", fileName, kTraceSuffix);
        return false;
    }
    m_Name = fileName;
    m_Output = m_DataFile.File();
    m_Owned = true;
    m_HasSide = side;
    m_Start = 0;
    m_Drained = 0;
    Reset(side);
    SetAttached(true);
    return true;
}

bool MetaFileExporter::OpenOnFile(FILE* file, int flags)
{
    if (!ZINT_CHECK_TEXT(file, "fp != NULL") || (flags & kExportSideFile))
        return false;
    if (IsAttached())
        Close();
    m_Name = "(open file)";
    m_Output = file;
    m_Owned = false;
    m_HasSide = false;
    const long at = std::ftell(file);
    m_Start = at > 0 ? at : 0;
    m_Drained = 0;
    Reset(false);
    SetAttached(true);
    return true;
}

bool MetaFileExporter::DrainData(const uint8_t* bytes, size_t size)
{
    const bool ok = m_Owned ? m_DataFile.Write(bytes, size) : HostWrite(m_Output, bytes, size) == size;
    m_Drained += size;
    return ok;
}

bool MetaFileExporter::DrainTrace(const uint8_t* bytes, size_t size) { return m_HasSide && m_SideFile.Write(bytes, size); }

bool MetaFileExporter::PatchDrained(uint64_t offset, const uint8_t* bytes, size_t size)
{
    return std::fseek(m_Output, long(m_Start + (long long)offset), SEEK_SET) == 0 &&
           HostWrite(m_Output, bytes, size) == size &&
           std::fseek(m_Output, long(m_Start + (long long)m_Drained), SEEK_SET) == 0;
}

bool MetaFileExporter::Close()
{
    if (!IsAttached())
        return !HasFailed();
    bool ok = BufferedExporter::Close();
    SetAttached(false);
    if (m_Owned) {
        if (!ok) {
            m_DataFile.Abandon();
            m_SideFile.Abandon();
        } else if (m_HasSide) {
            SafeSaveFile* group[] = {&m_DataFile, &m_SideFile};
            ok = SafeSaveFile::CommitTogether(group);
        } else {
            ok = m_DataFile.Commit();
        }
    } else {
        ok = std::fflush(m_Output) == 0 && !std::ferror(m_Output) && ok;
    }
    m_Output = nullptr;
    if (!ok) {
        Fail("Write failed");
        LogPrint("Error: Can't write file %s", m_Name.c_str());
    }
    return ok;
}

void MetaFileExporter::Abandon()
{
    if (IsAttached())
        Fail("Abandoned", false);
    SetAttached(false);
    m_DataFile.Abandon();
    m_SideFile.Abandon();
    m_Output = nullptr;
}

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
