// The pieces of the render server's shader builds shared by its creation, cache and reload code: the
// include handler, reading a source through the virtual file system, the HLSL job (source, profile,
// macros) of a key, the register lookup of the named constants, and the key dumps.
#pragma once

#include "Platform/d3d9/D3DX9.h"
#include "RenderSystem/ShaderKeys.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zint {

class RenderServer;

// The include handler of every compile and assemble call. A name with ':' is expanded through the
// path aliases; a name not found as given is looked for in the folder of the shader being compiled.
class ShaderIncluder final : public ID3DXInclude {
public:
    ~ShaderIncluder();
    HRESULT Open(D3DXINCLUDE_TYPE type, LPCSTR fileName, LPCVOID parentData, LPCVOID* data, UINT* bytes) override;
    HRESULT Close(LPCVOID data) override;
    // The shader being compiled (its resolved path), or null between builds.
    void SetShaderPath(const std::string* path) { m_pShaderPath = path; }

private:
    std::vector<std::vector<char>*> m_Buffers;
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

// The macro table as D3DX takes it: pointers into the list, ending with an empty entry.
std::vector<D3DXMACRO> MacroTable(const ShaderMacroList& macros);

// False when code made by this toolchain no longer matches the job's preprocessed source.
bool CodeMatchesJob(const void* code, size_t codeSize, const HlslJob& job);

// The registers of the named constants in the code's constant table; false (table left alone) when
// the code has no readable table.
bool LookUpShaderRegisters(const DWORD* code, const char* const* names, int count, uint16_t* registers);

// One log line per set key feature, as after a failed compilation.
void PrintPixelShaderInfo(PixelShaderKey key);
void PrintVertexShaderInfo(const VertexShaderKey& key);
// The listing comment of a pixel key ("//\n// Defines:\n//\n" and one line per feature).
std::string PixelShaderListingComment(PixelShaderKey key);
// Where the listing of a pixel shader goes: the "shaders" folder (or "Shaders\"), "AsmPS\", the
// source's file name without extension, "_", the key text and "_ps.asm".
std::string PixelShaderListingPath(const char* resolvedPath, PixelShaderKey key);

} // namespace Zint
