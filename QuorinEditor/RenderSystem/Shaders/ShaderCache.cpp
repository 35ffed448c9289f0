/*
 * Turns compiled shader code and its register table into a flat little-endian record and back, and
 * decides where that record lives on disk. The record is a 16-byte header (magic, version,
 * register count, code size), then the code, then two bytes per register. Encoding and decoding
 * must agree on this layout and on the count from RegisterCount. Paths are built from the
 * "shadercache" alias, and an undefined alias travels through as an empty string that makes
 * writing fail.
 */
#include "RenderSystem/Shaders/ShaderCache.h"

#include "Arkive/Arkive.h"
#include "Kernel/LittleEndian.h"
#include "Kernel/PathAlias.h"
#include "Platform/d3d9/toolchain/ShaderToolchain.h"
#include "Platform/win32/HostFile.h"
#include "Platform/win32/SafeSave.h"

#include <cstring>

namespace Zint {

namespace {

// Appends the lowest byte first, as ReadLE32 expects: 256 becomes 00 01 00 00.
void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// The count is stored in each file and compared on load, so changing a number here makes the
// existing files of that kind be rejected.
uint32_t RegisterCount(bool vertex) { return vertex ? 26 : 10; }

} // namespace

std::vector<uint8_t> EncodeShaderCache(bool vertex, const void* code, size_t codeSize, const uint16_t* registers)
{
    std::vector<uint8_t> b;
    uint32_t count = RegisterCount(vertex);
    b.reserve(16 + codeSize + 2 * count);
    Put32(b, vertex ? kShaderCacheVertexMagic : kShaderCachePixelMagic);
    Put32(b, kShaderCacheVersion);
    Put32(b, count);
    Put32(b, uint32_t(codeSize));
    const uint8_t* c = static_cast<const uint8_t*>(code);
    b.insert(b.end(), c, c + codeSize);
    for (uint32_t i = 0; i < count; ++i) {
        // Without a register table each entry is written as 0xFFFF, which keeps the record at its
        // full length.
        uint16_t r = registers ? registers[i] : 0xFFFF;
        b.push_back(uint8_t(r));
        b.push_back(uint8_t(r >> 8));
    }
    return b;
}

bool DecodeShaderCache(bool vertex, const uint8_t* data, size_t size, ShaderCacheData& out)
{
    if (!data || size < 16)
        return false;
    uint32_t count = RegisterCount(vertex), codeSize = ReadLE32(data + 12);
    // The sizes are subtracted step by step so that a huge code size cannot wrap a sum around. A
    // pixel file with 100 code bytes needs 16 + 100 + 20 = 136 bytes; bytes after that are
    // ignored. On failure the output is not touched.
    if (ReadLE32(data) != (vertex ? kShaderCacheVertexMagic : kShaderCachePixelMagic) ||
        ReadLE32(data + 4) != kShaderCacheVersion || ReadLE32(data + 8) != count || codeSize == 0 ||
        codeSize > kShaderCacheMaxCode || size - 16 < codeSize || size - 16 - codeSize < 2 * count)
        return false;
    out.code.assign(data + 16, data + 16 + codeSize);
    out.registers.resize(count);
    const uint8_t* r = data + 16 + codeSize;
    for (uint32_t i = 0; i < count; ++i)
        out.registers[i] = uint16_t(r[2 * i] | r[2 * i + 1] << 8);
    return true;
}

std::string ShaderCacheFolder()
{
    const char* folder = GetPathID("shadercache");
    if (!folder)
        return {};
    // Nothing is put between the two parts, so the alias has to end with its own separator for
    // "Cache/" to be a folder inside it.
    return std::string(folder) + "Cache/";
}

std::string ShaderCachePath(const char* resolvedPath, const std::string& keyText)
{
    std::string folder = ShaderCacheFolder();
    if (folder.empty() || !resolvedPath)
        return {};
    const char* name = resolvedPath;
    // Keeps what follows the last separator: "fx\water.hlsl" with key text K ends as
    // "water.hlsl.K".
    for (const char* p = resolvedPath; *p; ++p)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    return folder + name + "." + keyText;
}

bool CreateShaderCacheFolder()
{
    const std::string folder = ShaderCacheFolder();
    return !folder.empty() && VFS_CreateDirectory(folder.c_str()) && HostIsDirectory(folder.c_str());
}

bool WriteShaderCacheFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    if (path.empty())
        return false;
    const std::string host = HostPath(path);
    if (SafeSaveBytes(host, bytes.data(), bytes.size()))
        return true;
    return CreateShaderCacheFolder() && SafeSaveBytes(HostPath(path), bytes.data(), bytes.size());
}

// True also means "cannot tell": code that is missing, too short or without a digest counts as
// matching, so only a proven difference makes a caller recompile.
bool ShaderCodeMatchesSource(const void* code, size_t codeSize, uint64_t sourceDigest)
{
    if (!code || codeSize < 8)
        return true;
    std::vector<DWORD> tokens(codeSize / 4);
    std::memcpy(tokens.data(), code, tokens.size() * 4);
    D3D9::ShaderBlobInfo info;
    if (!D3D9::ReadShaderBlobInfo(tokens.data(), tokens.size(), info))
        return true; // code of another compiler carries no digest
    return info.digest == sourceDigest;
}

} // namespace Zint
