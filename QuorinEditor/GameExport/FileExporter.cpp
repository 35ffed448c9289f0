/*
 * Moves buffered output into a file and settles its fate at the end. StartFile or StartOnFile
 * picks the stream, DrainData appends to it, PatchDrained rewrites earlier bytes, and Close or
 * Abandon ends the job. m_Owned decides whether the result is committed through the safe save or
 * just flushed into the caller's stream.
 */
#include "GameExport/FileExporter.h"

#include "Kernel/Report.h"
#include "Platform/win32/HostFile.h"

namespace Zint {

namespace {
constexpr size_t kDrainSize = 256 * 1024;
} // namespace

FileExporter::FileExporter(Order order, bool traced) : BufferedExporter(order, traced)
{
    SetAttached(false);
    SetDrainSize(kDrainSize);
}

bool FileExporter::StartFile(const char* name)
{
    if (!m_DataFile.Open(HostPath(name)))
        return false;
    m_Name = name;
    m_Output = m_DataFile.File();
    m_Owned = true;
    m_Start = 0;
    m_Drained = 0;
    return true;
}

void FileExporter::StartOnFile(FILE* file)
{
    m_Name = "(open file)";
    m_Output = file;
    m_Owned = false;
    const long at = std::ftell(file);
    // ftell gives -1 for a stream without a position; 0 is used then.
    m_Start = at > 0 ? at : 0;
    m_Drained = 0;
}

void FileExporter::DropFile()
{
    m_DataFile.Abandon();
    m_Output = nullptr;
}

bool FileExporter::DrainData(const uint8_t* bytes, size_t size)
{
    const bool ok = m_Owned ? m_DataFile.Write(bytes, size) : HostWrite(m_Output, bytes, size) == size;
    m_Drained += size;
    return ok;
}

bool FileExporter::PatchDrained(uint64_t offset, const uint8_t* bytes, size_t size)
{
    // Seeks back to the end afterwards so that the next drain appends: with start 100, 5000 bytes
    // drained and offset 40, it writes at 140 and returns to 5100.
    return m_Output && std::fseek(m_Output, long(m_Start + (long long)offset), SEEK_SET) == 0 &&
           HostWrite(m_Output, bytes, size) == size &&
           std::fseek(m_Output, long(m_Start + (long long)m_Drained), SEEK_SET) == 0;
}

bool FileExporter::Close()
{
    if (!IsAttached())
        return !HasFailed();
    bool ok = BufferedExporter::Close();
    SetAttached(false);
    SafeSaveFile* companion = Companion();
    if (m_Owned) {
        if (!ok) {
            m_DataFile.Abandon();
            if (companion)
                companion->Abandon();
        } else if (companion) {
            // Both files go in as one group, so that the data and its companion stay a matching
            // pair.
            SafeSaveFile* group[] = {&m_DataFile, companion};
            ok = SafeSaveFile::CommitTogether(group);
        } else {
            ok = m_DataFile.Commit();
        }
    } else {
        // ok is tested last, so the flush happens even after an earlier failure.
        ok = std::fflush(m_Output) == 0 && !std::ferror(m_Output) && ok;
    }
    m_Output = nullptr;
    if (!ok) {
        Fail("Write failed");
        LogPrint("Error: Can't write file %s", m_Name.c_str());
    }
    return ok;
}

void FileExporter::Abandon()
{
    if (IsAttached())
        Fail("Abandoned", false);
    SetAttached(false);
    m_DataFile.Abandon();
    if (SafeSaveFile* companion = Companion())
        companion->Abandon();
    m_Output = nullptr;
}

} // namespace Zint
