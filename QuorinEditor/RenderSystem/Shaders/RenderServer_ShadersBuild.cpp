// The render server's shader builders: HLSL compilation with the macros of key and device, assembly,
// precompiled pixel shader files, the register lookup of the named constants and the listings.
#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "Platform/d3d9/toolchain/ShaderToolchain.h"
#include "Platform/win32/HostFile.h"
#include "Platform/win32/SafeSave.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Shaders/ShaderCache.h"
#include "RenderSystem/Shaders/ShaderCompile.h"

#include <cstring>
#include <string>
#include <vector>

namespace Zint {

namespace {

// Releases the D3DX buffers of a build.
struct BuildBuffers {
    // D3DX writes both pointers directly, so an instance serves one build; filling it again would
    // lose the buffers it already holds.
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    BuildBuffers() = default;
    // A copy would release the same buffers a second time.
    BuildBuffers(const BuildBuffers&) = delete;
    BuildBuffers& operator=(const BuildBuffers&) = delete;
    ~BuildBuffers()
    {
        if (code)
            code->Release();
        if (errors)
            errors->Release();
    }
    // The pointer is into the buffer and lasts only as long as this object.
    const DWORD* Code() const { return code ? static_cast<const DWORD*>(code->GetBufferPointer()) : nullptr; }
    // The error text without its closing line end.
    std::string ErrorText() const
    {
        const char* text = errors ? static_cast<const char*>(errors->GetBufferPointer()) : nullptr;
        // The length is bounded by the buffer size, so a text without a terminator is not read
        // past its end.
        std::string s = text ? std::string(text, strnlen(text, errors->GetBufferSize())) : std::string();
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        return s;
    }
};

// Turns compiled or assembled code into a Direct3D shader owned by the caller. Kind supplies the
// create call and the log text, so both shader types share this path.
template <class Kind>
typename Kind::D3DShader* CreateFromBuild(RenderServer& rs, const char* path, const BuildBuffers& built)
{
    const DWORD* code = built.Code();
    ZINT_ASSERT_TEXT(code, "pShader != NULL");
    typename Kind::D3DShader* d3d = nullptr;
    // Missing code becomes an invalid call error without reaching the device. The last argument
    // allows the one retry after eviction.
    const HRESULT hr = code ? Kind::Create(rs, code, &d3d, true) : D3DERR_INVALIDCALL;
    if (FAILED(hr) || !d3d) {
        LogPrint(Kind::kCreateFailed, path, unsigned(hr));
        return nullptr;
    }
    return d3d;
}

// Prefers the text from D3DX; the bare result code is logged only when no error buffer came back.
template <class Kind>
void LogCompileFailure(const char* path, HRESULT hr, const BuildBuffers& built)
{
    if (built.errors)
        LogPrint(Kind::kCompileFailed, path, built.ErrorText().c_str());
    else
        LogPrint(Kind::kCompileFailedCode, path, unsigned(hr));
}

// Compiles the job; a failure is logged with the dump of the key.
template <class Kind>
typename Kind::Object* CompileJob(RenderServer& rs, const char* path, const typename Kind::Key& key,
                                  const HlslJob& job, BuildBuffers& built)
{
    // The table points into the job's strings, so the job must stay alive and unchanged until the
    // compile call returns.
    const std::vector<D3DXMACRO> macros = MacroTable(job.macros);
    const HRESULT hr = D3DXCompileShader(job.source.data(), UINT(job.source.size()), macros.data(),
                                         &GetShaderIncluder(), Kind::kEntry, job.profile.c_str(), 0, &built.code,
                                         &built.errors, nullptr);
    if (FAILED(hr)) {
        LogPrint("Shader: %s", path);
        Kind::PrintKey(key);
        LogCompileFailure<Kind>(path, hr, built);
        return nullptr;
    }
    typename Kind::D3DShader* d3d = CreateFromBuild<Kind>(rs, path, built);
    if (!d3d)
        return nullptr;
    typename Kind::Object* object = NewShaderObject<Kind>(rs, d3d);
    // A failed lookup is only logged. The shader is still returned, with the registers its new
    // object started with.
    if (!LookUpShaderRegisters(built.Code(), Kind::kNames, Kind::Object::kRegisters, object->m_Registers))
        LogPrint(Kind::kTableFailed, path);
    return object;
}

// Assembles without macros or a key, and looks up no constant registers.
template <class Kind>
typename Kind::Object* AssembleFile(RenderServer& rs, const char* path)
{
    std::string source;
    if (!ReadShaderSource(path, source))
        return nullptr;
    BuildBuffers built;
    const HRESULT hr = D3DXAssembleShader(source.data(), UINT(source.size()), nullptr, &GetShaderIncluder(), 0,
                                          &built.code, &built.errors);
    if (FAILED(hr)) {
        LogCompileFailure<PixelShaderTraits>(path, hr, built); // the same texts for both kinds
        return nullptr;
    }
    typename Kind::D3DShader* d3d = CreateFromBuild<Kind>(rs, path, built);
    return d3d ? NewShaderObject<Kind>(rs, d3d) : nullptr;
}

// Writes the disassembly for reading only. Each failure ends here, and the shader just built is
// not affected.
void WritePixelShaderListing(const char* path, PixelShaderKey key, const DWORD* code)
{
    const std::string comment = PixelShaderListingComment(key);
    ID3DXBuffer* listing = nullptr;
    if (FAILED(D3DXDisassembleShader(code, FALSE, comment.c_str(), &listing)) || !listing)
        return;
    const char* text = static_cast<const char*>(listing->GetBufferPointer());
    // The folder is not created: without it nothing is written. A write that fails keeps the old listing.
    const std::string name = PixelShaderListingPath(path, key);
    SafeSaveFile file;
    if (text && file.Open(HostPath(name))) {
        // Write and Commit must both succeed; Commit is not tried after a failed write.
        if (!file.Write(text, strnlen(text, listing->GetBufferSize())) || !file.Commit())
            LogPrint("WARNING: Failed to write shader listing <%s>..", name.c_str());
    }
    listing->Release();
}

// Gives the value of the first entry with that name, or an empty string when the list has none.
std::string ShaderModelOf(const ShaderMacroList& macros)
{
    for (const auto& [name, value] : macros)
        if (name == "SHADER_MODEL")
            return value;
    return {};
}

} // namespace

PixelShader* RenderServer::CompilePixelShader(const char* path, PixelShaderKey key)
{
    HlslJob job;
    if (!PreparePixelHlsl(*this, path, key, job, true))
        return nullptr;
    // Set before compilation, so the server keeps the model of the last job prepared even when
    // that job fails to compile. Vertex shaders do not touch it.
    m_ShaderModel = ShaderModelOf(job.macros);
    BuildBuffers built;
    PixelShader* p = CompileJob<PixelShaderTraits>(*this, path, key, job, built);
    if (!p)
        return nullptr;
    if (key & PSKEY_WRITE_LISTING)
        WritePixelShaderListing(path, key, built.Code());
    // This setting governs writing to the cache; reading from it hangs on r_shaderusecache, so
    // either can be on without the other.
    if (r_shadercache.GetBool())
        WriteCachedPixelShader(path, built.code->GetBufferPointer(), built.code->GetBufferSize(), *p, key);
    return p;
}

VertexShader* RenderServer::CompileVertexShader(const char* path, const VertexShaderKey& key)
{
    HlslJob job;
    if (!PrepareVertexHlsl(*this, path, key, job, true))
        return nullptr;
    BuildBuffers built;
    VertexShader* v = CompileJob<VertexShaderTraits>(*this, path, key, job, built);
    // A non-null shader implies that the code buffer exists, because CreateFromBuild refuses a
    // build without code.
    if (v && r_shadercache.GetBool())
        WriteCachedVertexShader(path, built.code->GetBufferPointer(), built.code->GetBufferSize(), *v, key);
    return v;
}

// Assembled shaders are not written to the cache, in line with the lookup, which is tried for HLSL
// only.
PixelShader* RenderServer::AssemblePixelShader(const char* path) { return AssembleFile<PixelShaderTraits>(*this, path); }

VertexShader* RenderServer::AssembleVertexShader(const char* path) { return AssembleFile<VertexShaderTraits>(*this, path); }

PixelShader* RenderServer::LoadBinaryPixelShader(const char* path)
{
    std::string bytes;
    if (!ReadShaderSource(path, bytes))
        return nullptr;
    // The file is code only when it ends with an end token within its own bytes.
    std::vector<DWORD> code(bytes.size() / 4);
    // Copying into DWORDs gives the tokens their alignment and drops an incomplete one at the end:
    // 10 bytes become 2 tokens. An empty file copies nothing.
    if (!code.empty())
        std::memcpy(code.data(), bytes.data(), code.size() * 4);
    IDirect3DPixelShader9* d3d = nullptr;
    // A token count of zero turns the file away before the device sees it. Creation is tried once,
    // without evicting managed resources.
    const HRESULT hr = D3D9::ShaderTokenCount(code.data(), code.size()) ? CreateD3DPixelShader(code.data(), &d3d, false)
                                                                        : D3DERR_INVALIDCALL;
    if (FAILED(hr) || !d3d) {
        LogPrint("Failed to create pixel shader <%s>, code(0x%X)", path, unsigned(hr));
        return nullptr;
    }
    // No register lookup is made here, so the object keeps the registers it was created with.
    return NewShaderObject<PixelShaderTraits>(*this, d3d);
}

} // namespace Zint
