// The exporter's output files: bytes built in memory (little-endian values, texts with their NUL,
// chunks of a u32 id and a u32 size patched when the chunk ends) and saved whole at the end through
// the platform's safe save, so a failed or abandoned export never leaves a half-written file and
// never touches an older file of that name. A large file can go to the save's temporary file in
// blocks while it is made (SaveAsWritten), so that the device writes most of it meanwhile.
#pragma once

#include "MeshSystem/RecordIO.h"
#include "MeshSystem/ZmfFormat.h"
#include "Platform/modelhost/HostMath.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Zint {
class SafeSaveFile;
}

namespace Zint::ZintModel {

class OutFile {
public:
    OutFile();
    ~OutFile();
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;

    size_t Tell() const { return m_sent + m_bytes.size(); }
    void Reserve(size_t n);
    RecordWriter& W() { return m_writer; }
    void U8(uint8_t v) { m_writer.U8(v); }
    void U16(uint16_t v) { m_writer.U16(v); }
    void U32(uint32_t v) { m_writer.U32(v); }
    void I32(int32_t v) { m_writer.I32(v); }
    void F32(float v) { m_writer.F32(v); }
    void Bytes(const void* data, size_t n);
    void Zeros(size_t n) { m_bytes.insert(m_bytes.end(), n, 0); }
    // n more bytes at the end, for the caller to fill.
    uint8_t* Append(size_t n)
    {
        m_bytes.resize(m_bytes.size() + n);
        return m_bytes.data() + m_bytes.size() - n;
    }
    // The text and its terminating NUL.
    void Text(std::string_view s);
    // A four-character id in reading order ("BLOD" as the bytes B, L, O, D).
    void Id(const char (&id)[5]) { U32(ZmfId(id)); }
    void PatchU32(size_t at, uint32_t v);

    // The bytes not yet sent to a save begun by SaveAsWritten (all of them without one).
    const std::vector<uint8_t>& Data() const { return m_bytes; }
    // Begins the safe save of `path` now: from here on, the bytes go to its temporary file a block at
    // a time as chunks begin and end, each block's device write started at once; sizes patched into
    // bytes already sent are written over them at the end. Save must then name the same path. False
    // (the bytes stay in memory and Save tries on its own) when the save cannot begin.
    bool SaveAsWritten(const std::string& path);
    // Sends the bytes made so far to the save begun by SaveAsWritten once they fill a block.
    void Spill();
    // Saves the bytes as the whole file through a temporary file and a rename; false (the old file
    // intact) when it cannot be written whole.
    bool Save(const std::string& path);

private:
    std::vector<uint8_t> m_bytes;
    RecordWriter m_writer;
    size_t m_sent = 0;  // bytes already sent to m_save
    std::unique_ptr<SafeSaveFile> m_save;
    std::string m_savePath;
    std::vector<std::pair<size_t, uint32_t>> m_latePatches;  // at, value: in bytes already sent
};

// Begin writes the id and a zero size and remembers the start; End patches the size (end - start - 8).
class ChunkWriter {
public:
    explicit ChunkWriter(OutFile& file) : m_file(file) {}
    void Begin(const char (&id)[5]);
    void End();

private:
    OutFile& m_file;
    size_t m_start = 0;
    bool m_open = false;
};

// Points and vectors as stored (x, y, z; the callers have already exchanged the host's y and z);
// quaternions x, z, y, w; angle-axis rotations angle, x, z, y.
void WritePoint(OutFile& f, const Host::Point3& p);
void WriteQuat(OutFile& f, const Host::Quat& q);
void WriteAngAxis(OutFile& f, const Host::AngAxis& a);
// The host's y and z exchanged.
inline Host::Point3 SwapYZ(const Host::Point3& p) { return {p.x, p.z, p.y}; }

// "folder\name.ext" split at the last backslash or slash and the last dot of the name.
void SplitFilename(const std::string& path, std::string* folder, std::string* name, std::string* ext);
// "folder\name", or the name alone when there is no folder (a model path without one).
std::string JoinFolder(const std::string& folder, const std::string& name);

}  // namespace Zint::ZintModel
