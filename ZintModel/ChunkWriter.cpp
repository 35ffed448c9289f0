/*
 * Collects a file's bytes in a buffer, can hand them in large blocks to a save that is already
 * running, and commits the whole at the end. The bytes already sent are counted, so positions are
 * offsets in the whole file whether or not their bytes are still in memory. A chunk starts with a
 * zero size that its end patches; if that size has been sent by then, the patch is kept for the
 * commit. The free functions fix the stored component order and split and join paths.
 */
#include "ZintModel/ChunkWriter.h"

#include "Platform/win32/SafeSave.h"
#include "Platform/win32/HostFile.h"

#include <algorithm>

namespace Zint::ZintModel {

namespace {

// The bytes a save begun by SaveAsWritten takes at a time.
constexpr size_t kOutFileSpillBlock = size_t(1) << 20;

}  // namespace

OutFile::OutFile() : m_writer(m_bytes) {}

OutFile::~OutFile() = default;  // an unfinished save drops its temporary file

// With a save running the buffer is emptied as it fills, so two blocks of room are enough however
// large the file.
void OutFile::Reserve(size_t n) { m_bytes.reserve(m_save ? std::min(n, 2 * kOutFileSpillBlock) : n); }

bool OutFile::SaveAsWritten(const std::string& path)
{
    const std::string host = HostPath(path);
    // A device or pipe is written straight through by the save and cannot take the late sizes.
    if (m_save || HostIsSpecialFile(host.c_str()))
        return false;
    auto save = std::make_unique<SafeSaveFile>();
    if (!save->Open(host))
        return false;
    m_save = std::move(save);
    m_savePath = path;
    return true;
}

void OutFile::Spill()
{
    if (!m_save || m_bytes.size() < kOutFileSpillBlock)
        return;
    m_save->Write(m_bytes.data(), m_bytes.size());
    m_save->StartDeviceWrite();
    m_sent += m_bytes.size();
    m_bytes.clear();
}

void OutFile::Bytes(const void* data, size_t n)
{
    const auto* b = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), b, b + n);
}

void OutFile::Text(std::string_view s)
{
    Bytes(s.data(), s.size());
    U8(0);
}

// A patch may straddle the border: with 100 bytes sent and at = 98, the late patch rewrites all
// four bytes and the loop also sets the two at 100 and 101. A position without four written bytes
// after it is ignored.
void OutFile::PatchU32(size_t at, uint32_t v)
{
    if (at + 4 > Tell())
        return;
    if (at < m_sent)
        m_latePatches.push_back({at, v});  // written over the sent bytes by Save
    for (size_t i = 0; i < 4; ++i)
        if (at + i >= m_sent)
            m_bytes[at + i - m_sent] = uint8_t(v >> (8 * i));
}

bool OutFile::Save(const std::string& path)
{
    if (!m_save)
        return SafeSaveBytes(HostPath(path), m_bytes.data(), m_bytes.size());
    std::unique_ptr<SafeSaveFile> save = std::move(m_save);
    if (path != m_savePath)
        return false;  // the save begun is dropped with its temporary file
    // The remaining bytes go first, as a late patch may reach into them.
    save->Write(m_bytes.data(), m_bytes.size());
    for (const auto& [at, v] : m_latePatches) {
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        save->WriteAt(at, b, 4);
    }
    m_sent += m_bytes.size();
    m_bytes.clear();
    m_latePatches.clear();
    return save->Commit();
}

void ChunkWriter::Begin(const char (&id)[5])
{
    m_file.Spill();
    m_start = m_file.Tell();
    m_open = true;
    m_file.Id(id);
    m_file.U32(0);
}

void ChunkWriter::End()
{
    if (!m_open)
        return;
    m_open = false;
    // The 8 bytes of id and size are not counted: start 100 and Tell 128 store 20 at offset 104.
    m_file.PatchU32(m_start + 4, uint32_t(m_file.Tell() - m_start - 8));
    m_file.Spill();
}

void WritePoint(OutFile& f, const Host::Point3& p)
{
    f.F32(p.x);
    f.F32(p.y);
    f.F32(p.z);
}

void WriteQuat(OutFile& f, const Host::Quat& q)
{
    f.F32(q.x);
    f.F32(q.z);
    f.F32(q.y);
    f.F32(q.w);
}

void WriteAngAxis(OutFile& f, const Host::AngAxis& a)
{
    f.F32(a.angle);
    f.F32(a.axis.x);
    f.F32(a.axis.z);
    f.F32(a.axis.y);
}

// A path a\b.c.zmf gives the folder a, the name b.c and the extension .zmf with its dot.
void SplitFilename(const std::string& path, std::string* folder, std::string* name, std::string* ext)
{
    const size_t slash = path.find_last_of("\\/");
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash);
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = file.rfind('.');
    if (folder)
        *folder = dir;
    if (name)
        *name = dot == std::string::npos ? file : file.substr(0, dot);
    if (ext)
        *ext = dot == std::string::npos ? std::string() : file.substr(dot);
}

std::string JoinFolder(const std::string& folder, const std::string& name)
{
    return folder.empty() ? name : folder + "\\" + name;
}

}  // namespace Zint::ZintModel
