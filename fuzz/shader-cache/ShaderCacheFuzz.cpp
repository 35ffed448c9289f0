// Shader cache files from arbitrary bytes: the decoder refuses them or gives code and registers that
// encode back to the bytes they came from, and a file read through the file system becomes a shader
// on the software device only when its code is whole. The first byte picks a vertex or pixel cache.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Arkive/Arkive.h"
#include "QuietOutput.h"
#include "SoftRenderServer.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Shaders/ShaderCache.h"
#include "RenderSystem/Shaders/ShaderObjects.h"

using namespace Zint;

namespace {

constexpr char kCacheFile[] = "fuzz.cache";

// The file system once, and the render server.
RenderServer& Server()
{
    static const bool vfs = (VFS_Init(), true);
    (void)vfs;
    return Fuzz::SoftRenderServer();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RenderServer& rs = Server();
    Fuzz::KeepQuiet();
    if (size < 1 || size > (1u << 20))
        return 0;
    const bool vertex = data[0] & 1;
    ++data;
    --size;

    ShaderCacheData decoded;
    if (DecodeShaderCache(vertex, data, size, decoded)) {
        const std::vector<uint8_t> again =
            EncodeShaderCache(vertex, decoded.code.data(), decoded.code.size(), decoded.registers.data());
        if (again.size() > size || std::memcmp(again.data(), data, again.size()) != 0)
            __builtin_trap();  // the file's own bytes, up to what the cache holds
        ShaderCodeMatchesSource(decoded.code.data(), decoded.code.size(), 0);
    }

    if (void* buffer = VFS_AddMemoryFile(kCacheFile, uint32_t(size ? size : 1)))
        std::memcpy(buffer, data, size);
    if (IFileStream* stream = VFS_OpenFile(kCacheFile, VFS_OPEN_EXISTING)) {
        if (vertex) {
            if (VertexShader* shader = LoadCachedVertexShader(stream, rs))
                shader->Release();
        } else if (PixelShader* shader = LoadCachedPixelShader(stream, rs)) {
            shader->Release();
        }
        VFS_CloseFile(stream);
    }
    VFS_RemoveMemoryFile(kCacheFile, 1);
    return 0;
}
