#include "ZintModel/ChunkWriter.h"

#include "Platform/win32/SafeSave.h"
#include "Platform/win32/HostFile.h"

namespace Zint::ZintModel {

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

void OutFile::PatchU32(size_t at, uint32_t v)
{
    if (at + 4 > m_bytes.size())
        return;
    for (int i = 0; i < 4; ++i)
        m_bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
}

bool OutFile::Save(const std::string& path) const { return SafeSaveBytes(HostPath(path), m_bytes.data(), m_bytes.size()); }

void ChunkWriter::Begin(const char (&id)[5])
{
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
    m_file.PatchU32(m_start + 4, uint32_t(m_file.Tell() - m_start - 8));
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
