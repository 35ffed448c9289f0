// The pieces of the render server's shader builds shared by its creation, cache and reload code: the
// include handler, reading a source through the virtual file system, the HLSL job (source, profile,
// macros) of a key, the register lookup of the named constants, and the key dumps.
#pragma once

#include "Platform/d3d9/d3dx/D3DX9.h"
#include "RenderSystem/Shaders/ShaderKeys.h"
#include "RenderSystem/Shaders/ShaderObjects.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zint {

class RenderServer;

// The include handler of every compile and assemble call. A name with ':' is expanded through the
// path aliases; a name not found as given is looked for in the folder of the shader being compiled.
class ShaderIncluder final : public ID3DXInclude {
public:
    HRESULT Open(D3DXINCLUDE_TYPE type, LPCSTR fileName, LPCVOID parentData, LPCVOID* data, UINT* bytes) override;
    HRESULT Close(LPCVOID data) override;
    // The shader being compiled (its resolved path), or null between builds.
    void SetShaderPath(const std::string* path) { m_pShaderPath = path; }

private:
    std::vector<std::unique_ptr<std::vector<char>>> m_Buffers; // handed out, not closed yet
    const std::string* m_pShaderPath = nullptr;
};

ShaderIncluder& GetShaderIncluder();

// Remembers the path being compiled (in the render server's slot) for the include handler while a
// shader is built.
class CompilingPathScope {
public:
    CompilingPathScope(std::string& slot, const std::string& path) : m_slot(slot)
    {
        m_slot = path;
        GetShaderIncluder().SetShaderPath(&m_slot);
    }
    ~CompilingPathScope()
    {
        GetShaderIncluder().SetShaderPath(nullptr);
        m_slot.clear();
    }
    CompilingPathScope(const CompilingPathScope&) = delete;
    CompilingPathScope& operator=(const CompilingPathScope&) = delete;

private:
    std::string& m_slot;
};

// The whole contents of a file opened through the virtual file system; logs
// "WARNING: File <%s> not found." when it does not open and `report` is set.
bool ReadShaderSource(const char* path, std::string& out, bool report = true);

// What an HLSL compilation of a (file, key) gets: the source, the profile and the macro table.
struct HlslJob {
    std::string source;
    std::string profile;
    ShaderMacroList macros;
};

// Reads the source and chooses profile and macros; false (with a warning when `report` is set) when
// the file is missing or names no version.
bool PreparePixelHlsl(const RenderServer& rs, const char* path, PixelShaderKey key, HlslJob& job, bool report);
bool PrepareVertexHlsl(const RenderServer& rs, const char* path, const VertexShaderKey& key, HlslJob& job,
                       bool report);

// One log line per set key feature, as after a failed compilation.
void PrintPixelShaderInfo(PixelShaderKey key);
void PrintVertexShaderInfo(const VertexShaderKey& key);

// What differs between pixel and vertex shaders in their builds and cache files.
struct PixelShaderTraits {
    using Object = PixelShader;
    using D3DShader = IDirect3DPixelShader9;
    using Key = PixelShaderKey;
    static constexpr bool kVertex = false;
    static constexpr const char* kEntry = "PS";
    static constexpr const char* kCompileFailed = "WARNING: Failed to compile (%s) -> line %s";
    static constexpr const char* kCompileFailedCode = "WARNING: Failed to compile (%s), code(0x%X)";
    static constexpr const char* kCreateFailed = "Failed to create pixel shader <%s>, code(0x%X)";
    static constexpr const char* kTableFailed = "WARNING: Failed to initialize pixel shader constant table <%s>";
    static constexpr const char* kCachedCreateFailed = "WARNING: Failed to create pixel cached shader <%s>, code(0x%X)";
    static constexpr const char* kCacheWriteFailed = "WARNING: Failed to cache pixel shader %s";
    static constexpr const char* const* kNames = kPixelShaderConstantNames;
    static HRESULT Create(RenderServer& rs, const DWORD* code, D3DShader** out, bool retry);
    static bool Prepare(const RenderServer& rs, const char* path, const Key& key, HlslJob& job, bool report)
    {
        return PreparePixelHlsl(rs, path, key, job, report);
    }
    static std::string KeyText(const Key& key) { return MakePixelShaderKeyText(key); }
    static void PrintKey(const Key& key) { PrintPixelShaderInfo(key); }
};

struct VertexShaderTraits {
    using Object = VertexShader;
    using D3DShader = IDirect3DVertexShader9;
    using Key = VertexShaderKey;
    static constexpr bool kVertex = true;
    static constexpr const char* kEntry = "VS";
    static constexpr const char* kCompileFailed = "Failed to compile (%s) -> line %s";
    static constexpr const char* kCompileFailedCode = "Failed to compile (%s), code(0x%X)";
    static constexpr const char* kCreateFailed = "Failed to create vertex shader <%s>, code(0x%X)";
    static constexpr const char* kTableFailed = "WARNING: Failed to initialize vertex shader constant table <%s>";
    static constexpr const char* kCachedCreateFailed = "WARNING: Failed to create vertex cached shader <%s>, code(0x%X)";
    static constexpr const char* kCacheWriteFailed = "WARNING: Failed to cache vertex shader %s";
    static constexpr const char* const* kNames = kVertexShaderConstantNames;
    static HRESULT Create(RenderServer& rs, const DWORD* code, D3DShader** out, bool retry);
    static bool Prepare(const RenderServer& rs, const char* path, const Key& key, HlslJob& job, bool report)
    {
        return PrepareVertexHlsl(rs, path, key, job, report);
    }
    static std::string KeyText(const Key& key) { return MakeVertexShaderKeyText(key); }
    static void PrintKey(const Key& key) { PrintVertexShaderInfo(key); }
};

// A new unlinked object (count 0) of the server wrapping the Direct3D shader.
template <class Traits>
typename Traits::Object* NewShaderObject(RenderServer& rs, typename Traits::D3DShader* d3d)
{
    auto* object = new typename Traits::Object();
    object->m_pShader = d3d;
    object->m_refServer = &rs;
    return object;
}

// The macro table as D3DX takes it: pointers into the list, ending with an empty entry.
std::vector<D3DXMACRO> MacroTable(const ShaderMacroList& macros);

// False when code made by this toolchain no longer matches the job's preprocessed source.
bool CodeMatchesJob(const void* code, size_t codeSize, const HlslJob& job);

// The registers of the named constants in the code's constant table; false (table left alone) when
// the code has no readable table.
bool LookUpShaderRegisters(const DWORD* code, const char* const* names, int count, uint16_t* registers);

// The listing comment of a pixel key ("//\n// Defines:\n//\n" and one line per feature).
std::string PixelShaderListingComment(PixelShaderKey key);
// Where the listing of a pixel shader goes: the "shaders" folder (or "Shaders\"), "AsmPS\", the
// source's file name without extension, "_", the key text and "_ps.asm".
std::string PixelShaderListingPath(const char* resolvedPath, PixelShaderKey key);

} // namespace Zint
