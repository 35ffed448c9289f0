// The on-disk cache of compiled HLSL shaders: files "HSVS" / "HSPS", version 256, holding the code
// and the register table, named by the source's file name and the key text only (a cache file is
// used as long as it exists). Code of this toolchain carries a digest of its preprocessed source,
// which lets a caller recompile when the source no longer matches.
#pragma once

#include "RenderSystem/Shaders/ShaderKeys.h"

#include <cstdint>
#include <string>
#include <vector>

class IFileStream;

namespace Zint {

class PixelShader;
class RenderServer;
class VertexShader;

inline constexpr uint32_t kShaderCacheVertexMagic = 0x53565348; // "HSVS"
inline constexpr uint32_t kShaderCachePixelMagic = 0x53505348;  // "HSPS"
inline constexpr uint32_t kShaderCacheVersion = 256;
inline constexpr uint32_t kShaderCacheMaxCode = 1u << 22; // larger code sizes are refused

struct ShaderCacheData {
    std::vector<uint8_t> code;
    std::vector<uint16_t> registers;
};

std::vector<uint8_t> EncodeShaderCache(bool vertex, const void* code, size_t codeSize, const uint16_t* registers);
// False for another magic, version or register count, a code size of 0 or past the limit, or a
// short file.
bool DecodeShaderCache(bool vertex, const uint8_t* data, size_t size, ShaderCacheData& out);

// The folder of the alias "shadercache" followed by "Cache/"; empty when the alias is not defined.
std::string ShaderCacheFolder();
// The cache file of a source: the folder, the part of the path after its last '\' or '/', ".", the key text.
std::string ShaderCachePath(const char* resolvedPath, const std::string& keyText);
// Creates every missing folder of the cache folder; the current directory is left alone.
bool CreateShaderCacheFolder();
// Writes beside the target and renames, so a failed write leaves the old file; creates the folder
// chain and tries once more when the first try fails.
bool WriteShaderCacheFile(const std::string& path, const std::vector<uint8_t>& bytes);

// False when the code carries a source digest and it differs from the given one.
bool ShaderCodeMatchesSource(const void* code, size_t codeSize, uint64_t sourceDigest);

// The cache file of (resolved path, key) opened through the virtual file system, or null.
IFileStream* OpenCachedPixelShader(const char* resolvedPath, PixelShaderKey key);
IFileStream* OpenCachedVertexShader(const char* resolvedPath, const VertexShaderKey& key);
// A new unlinked shader (count 0) from a cache file, or null when the file is rejected.
PixelShader* LoadCachedPixelShader(IFileStream* stream, RenderServer& rs);
VertexShader* LoadCachedVertexShader(IFileStream* stream, RenderServer& rs);
// Opens and loads the cache file of (resolved path, key); null when it is missing or rejected, or
// when its code was made from another text than the source preprocesses to now.
PixelShader* FindCachedPixelShader(RenderServer& rs, const char* resolvedPath, PixelShaderKey key);
VertexShader* FindCachedVertexShader(RenderServer& rs, const char* resolvedPath, const VertexShaderKey& key);
// Writes the cache file of a compiled shader; false with a warning naming the file.
bool WriteCachedPixelShader(const char* resolvedPath, const void* code, size_t codeSize, const PixelShader& shader,
                            PixelShaderKey key);
bool WriteCachedVertexShader(const char* resolvedPath, const void* code, size_t codeSize,
                             const VertexShader& shader, const VertexShaderKey& key);

} // namespace Zint
