// Shader objects from and into the on-disk cache: files read through the virtual file system, code
// checked before it reaches the device, and stale code of this toolchain told by its source digest.
#include "Arkive/Arkive.h"
#include "Kernel/Report.h"
#include "Platform/d3d9/toolchain/ShaderToolchain.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Shaders/ShaderCache.h"
#include "RenderSystem/Shaders/ShaderCompile.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Zint {

namespace {

// Gives null without asking the file system when the name is empty, as ShaderCachePath returns for
// an undefined alias or a null source path. A stream that does open belongs to the caller, who
// closes it.
IFileStream* OpenCacheFile(const std::string& file)
{
    return file.empty() ? nullptr : VFS_OpenFile(file.c_str(), VFS_OPEN_EXISTING);
}

// The bytes of a cache file, decoded; false when rejected. Reads no more than the largest valid file.
bool ReadCacheFile(IFileStream* stream, bool vertex, ShaderCacheData& data)
{
    if (!stream)
        return false;
    // The 16 header bytes, the largest accepted code and two bytes per vertex register. The one
    // bound serves both kinds, and it keeps an oversized file from deciding how much memory is
    // allocated.
    const uint32_t limit = 16 + kShaderCacheMaxCode + 2 * kVertexShaderRegisters;
    const uint32_t size = std::min(stream->GetSize(), limit);
    std::vector<uint8_t> bytes(size);
    // The size test comes first so that nothing shorter than a header is read. The seek makes the
    // result independent of where the stream was left.
    if (size < 16 || !stream->Seek(0, VFS_SEEK_SET) || stream->Read(bytes.data(), size) != 1)
        return false;
    return DecodeShaderCache(vertex, bytes.data(), bytes.size(), data);
}

// The code as tokens, when it is whole code: a multiple of four bytes ending with an end token.
bool CodeTokens(const std::vector<uint8_t>& code, std::vector<DWORD>& tokens)
{
    // Must come before the copy: 10 bytes would make room for two tokens, 8 bytes, and the copy
    // below would then run past them.
    if (code.size() % 4)
        return false;
    tokens.resize(code.size() / 4);
    std::memcpy(tokens.data(), code.data(), code.size());
    return D3D9::ShaderTokenCount(tokens.data(), tokens.size()) != 0;
}

// Builds an object from decoded cache data. Code that CodeTokens refuses never reaches the device;
// it gets D3DERR_INVALIDCALL instead and so shares the log line and null result of a failed
// creation. The new object belongs to the caller.
template <class Kind>
typename Kind::Object* CreateCached(RenderServer& rs, const char* name, const ShaderCacheData& data)
{
    std::vector<DWORD> tokens;
    typename Kind::D3DShader* d3d = nullptr;
    const HRESULT hr = CodeTokens(data.code, tokens) ? Kind::Create(rs, tokens.data(), &d3d, false) : D3DERR_INVALIDCALL;
    if (FAILED(hr) || !d3d) {
        LogPrint(Kind::kCachedCreateFailed, name ? name : "", unsigned(hr));
        return nullptr;
    }
    typename Kind::Object* object = NewShaderObject<Kind>(rs, d3d);
    // The element count comes from the decoded data, where DecodeShaderCache has fixed it to the
    // count of the kind, so m_Registers must have room for at least that many.
    std::copy(data.registers.begin(), data.registers.end(), object->m_Registers);
    return object;
}

// Does not compare the code with its source, unlike FindCached, and leaves the stream open for the
// caller to close.
template <class Kind>
typename Kind::Object* LoadCached(IFileStream* stream, RenderServer& rs)
{
    ShaderCacheData data;
    return ReadCacheFile(stream, Kind::kVertex, data) ? CreateCached<Kind>(rs, stream->GetName(), data) : nullptr;
}

// Goes from path and key to file, decoded data, source check and object. A null result covers a
// missing, rejected or outdated file as well as a failed creation, so the caller cannot tell these
// apart.
template <class Kind, class Key>
typename Kind::Object* FindCached(RenderServer& rs, const char* resolvedPath, const Key& key)
{
    const std::string file = ShaderCachePath(resolvedPath, Kind::KeyText(key));
    IFileStream* stream = OpenCacheFile(file);
    if (!stream)
        return nullptr;
    ShaderCacheData data;
    const bool read = ReadCacheFile(stream, Kind::kVertex, data);
    typename Kind::Object* object = nullptr;
    HlslJob job;
    // A rejected file leaves the object null. Prepare runs without reporting, and when it fails
    // because the source is missing or names no version, there is nothing to compare and the
    // cached code is used as it is.
    if (!read) {
    } else if (Kind::Prepare(rs, resolvedPath, key, job, false) && !CodeMatchesJob(data.code.data(), data.code.size(), job)) {
        LogPrint("Shader cache <%s> was made from another source, compiling", file.c_str());
    } else {
        object = CreateCached<Kind>(rs, stream->GetName(), data);
    }
    // Closed only here because CreateCached still takes the stream's name for its warning.
    VFS_CloseFile(stream);
    return object;
}

// Stores the code together with the registers the shader object holds at this moment, so they have
// to be looked up before the call.
template <class Kind, class Key>
bool WriteCached(const char* resolvedPath, const void* code, size_t codeSize, const typename Kind::Object& shader,
                 const Key& key)
{
    const std::string file = ShaderCachePath(resolvedPath, Kind::KeyText(key));
    const std::vector<uint8_t> bytes = EncodeShaderCache(Kind::kVertex, code, codeSize, shader.GetRegisters());
    if (WriteShaderCacheFile(file, bytes))
        return true;
    // Without a cache folder there is no file name to show, so the source path is logged instead.
    LogPrint(Kind::kCacheWriteFailed, file.empty() ? resolvedPath : file.c_str());
    return false;
}

} // namespace

// Only opens the file; its contents are checked when the stream is passed to
// LoadCachedPixelShader.
IFileStream* OpenCachedPixelShader(const char* resolvedPath, PixelShaderKey key)
{
    return OpenCacheFile(ShaderCachePath(resolvedPath, MakePixelShaderKeyText(key)));
}

IFileStream* OpenCachedVertexShader(const char* resolvedPath, const VertexShaderKey& key)
{
    return OpenCacheFile(ShaderCachePath(resolvedPath, MakeVertexShaderKeyText(key)));
}

PixelShader* LoadCachedPixelShader(IFileStream* stream, RenderServer& rs) { return LoadCached<PixelShaderTraits>(stream, rs); }

VertexShader* LoadCachedVertexShader(IFileStream* stream, RenderServer& rs)
{
    return LoadCached<VertexShaderTraits>(stream, rs);
}

PixelShader* FindCachedPixelShader(RenderServer& rs, const char* resolvedPath, PixelShaderKey key)
{
    return FindCached<PixelShaderTraits>(rs, resolvedPath, key);
}

VertexShader* FindCachedVertexShader(RenderServer& rs, const char* resolvedPath, const VertexShaderKey& key)
{
    return FindCached<VertexShaderTraits>(rs, resolvedPath, key);
}

bool WriteCachedPixelShader(const char* resolvedPath, const void* code, size_t codeSize, const PixelShader& shader,
                            PixelShaderKey key)
{
    return WriteCached<PixelShaderTraits>(resolvedPath, code, codeSize, shader, key);
}

bool WriteCachedVertexShader(const char* resolvedPath, const void* code, size_t codeSize,
                             const VertexShader& shader, const VertexShaderKey& key)
{
    return WriteCached<VertexShaderTraits>(resolvedPath, code, codeSize, shader, key);
}

} // namespace Zint
