// Shared by the archive sources: byte order helpers, positioned file I/O and format constants.
#pragma once

#include "Arkive/Blowfish.h"
#include "Arkive/StreamKinds.h"

#include "Platform/win32/HostFile.h"
#include "Platform/win32/HostSeam.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace Zint::Vfs {

constexpr uint32_t kVfsrMagic = 0x52534656; // "VFSR"
constexpr size_t kNodeRecordSize = 32;
constexpr uint64_t kMaxInflateRatio = 1032; // deflate never packs better than this
constexpr uint32_t kWholeLimit = 4096000;   // entries from this size on are streamed
constexpr uint32_t kPieceIn = 524288;
constexpr uint32_t kPieceOut = 1024000;

inline uint32_t GetU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
inline uint16_t GetU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline void PutU32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void PutU16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

inline int64_t FileLength(FILE* f)
{
    if (std::fseek(f, 0, SEEK_END) != 0)
        return -1;
    return std::ftell(f);
}

// Holds the C library's lock of a file: a seek and the reads or writes after it are one step for
// every other thread using the file (an archive's streams are read from the stream thread too).
class FileLock {
public:
    explicit FileLock(FILE* f) : m_file(f) { flockfile(m_file); }
    ~FileLock() { funlockfile(m_file); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    FILE* m_file;
};

inline bool ReadAt(FILE* f, int64_t offset, void* dst, size_t n)
{
    FileLock lock(f);
    return std::fseek(f, long(offset), SEEK_SET) == 0 && (n == 0 || std::fread(dst, 1, n, f) == n);
}

inline bool WriteAt(FILE* f, int64_t offset, const void* src, size_t n)
{
    FileLock lock(f);
    return std::fseek(f, long(offset), SEEK_SET) == 0 && (n == 0 || HostWrite(f, src, n) == n);
}

// Work buffers: false instead of an exception when the memory is not there (or the host seam says so).
template <class V>
bool TryResize(V& v, size_t n)
{
    if (n > v.size() && !HostSeamStep(HostStep::Allocation))
        return false;
    try {
        v.resize(n);
        return true;
    } catch (...) {
        return false;
    }
}

// The archive's path separator (VFS_SetPathSpliter).
inline char Sep() { return G().separator; }

// Splits an archive path at the last separator: "a\b\c" -> "a\b" and "c" (no separator: "" and all).
inline void SplitPath(const std::string& path, std::string* dir, std::string* name)
{
    const size_t cut = path.rfind(Sep());
    *dir = cut == std::string::npos ? std::string() : path.substr(0, cut);
    *name = cut == std::string::npos ? path : path.substr(cut + 1);
}

// Creates a new file beside `base` (same folder, so a rename over `base` stays on one file system),
// exclusively, and opens it "w+b"; null when no free name is found. The name is kept in `tempPath`.
FILE* CreateTempBeside(const std::string& base, std::string* tempPath);

} // namespace Zint::Vfs
