// The render server's shader builders: HLSL compilation with the macros of key and device, assembly,
// precompiled pixel shader files, the register lookup of the named constants and the listings.
#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "Platform/d3d9/ShaderToolchain.h"
#include "Platform/win32/HostFile.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/ShaderCache.h"
#include "RenderSystem/ShaderCompile.h"

#include <cstring>
#include <string>
#include <vector>

namespace Zint {

namespace {

// Releases the D3DX buffers of a build.
struct BuildBuffers {
    // Owns the two buffers of one build. The create functions of Direct3D copy the byte code, so
    // both buffers can go as soon as the build and its listing or cache write are done.
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    BuildBuffers() = default;
    // A copy would hold the same pointers, and its destructor would release the buffers a second
    // time.
    BuildBuffers(const BuildBuffers&) = delete;
    BuildBuffers& operator=(const BuildBuffers&) = delete;
    ~BuildBuffers()
    {
        if (code)
            code->Release();
        if (errors)
            errors->Release();
    }
    // Null until a compile or assemble call has filled the buffer; CreateFromBuild tests for that
    // before it creates anything.
    const DWORD* Code() const { return code ? static_cast<const DWORD*>(code->GetBufferPointer()) : nullptr; }
    // The error text without its closing line end.
    std::string ErrorText() const
    {
        // The buffer size bounds the scan, so a text without a terminating zero is not read past
        // its end.
        const char* text = errors ? static_cast<const char*>(errors->GetBufferPointer()) : nullptr;
        std::string s = text ? std::string(text, strnlen(text, errors->GetBufferSize())) : std::string();
        // The log formats place this text in the middle or at the end of a line; "error X3000\r\n"
        // becomes "error X3000".
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        return s;
    }
};

// What differs between the pixel and the vertex builds.
struct PixelKind {
    using Object = PixelShader;
    using D3DShader = IDirect3DPixelShader9;
    static constexpr const char* kEntry = "PS";
    static constexpr const char* kCompileFailed = "WARNING: Failed to compile (%s) -> line %s";
    static constexpr const char* kCompileFailedCode = "WARNING: Failed to compile (%s), code(0x%X)";
    static constexpr const char* kCreateFailed = "Failed to create pixel shader <%s>, code(0x%X)";
    static constexpr const char* kTableFailed = "WARNING: Failed to initialize pixel shader constant table <%s>";
    static constexpr const char* const* kNames = kPixelShaderConstantNames;
    static HRESULT Create(RenderServer& rs, const DWORD* code, D3DShader** out)
    {
        return rs.CreateD3DPixelShader(code, out, true);
    }
};

// Has the same members as PixelKind, because the templates below use them by name: a member added
// to one kind is needed in the other too.
struct VertexKind {
    using Object = VertexShader;
    using D3DShader = IDirect3DVertexShader9;
    static constexpr const char* kEntry = "VS";
    static constexpr const char* kCompileFailed = "Failed to compile (%s) -> line %s";
    static constexpr const char* kCompileFailedCode = "Failed to compile (%s), code(0x%X)";
    static constexpr const char* kCreateFailed = "Failed to create vertex shader <%s>, code(0x%X)";
    static constexpr const char* kTableFailed = "WARNING: Failed to initialize vertex shader constant table <%s>";
    static constexpr const char* const* kNames = kVertexShaderConstantNames;
    static HRESULT Create(RenderServer& rs, const DWORD* code, D3DShader** out)
    {
        return rs.CreateD3DVertexShader(code, out, true);
    }
};

// Stores the device shader without an AddRef here, so the reference from the create call passes to
// the new object. The register table is left as constructed; CompileJob is the one builder that
// fills it.
template <class Kind>
typename Kind::Object* NewShaderObject(RenderServer& rs, typename Kind::D3DShader* d3d)
{
    auto* object = new typename Kind::Object();
    object->m_pShader = d3d;
    object->m_refServer = &rs;
    return object;
}

// Turns finished byte code into a device shader, or logs and returns null. Missing code takes the
// same path as a failed create, reported as D3DERR_INVALIDCALL.
template <class Kind>
typename Kind::D3DShader* CreateFromBuild(RenderServer& rs, const char* path, const BuildBuffers& built)
{
    const DWORD* code = built.Code();
    ZINT_ASSERT_TEXT(code, "pShader != NULL");
    typename Kind::D3DShader* d3d = nullptr;
    const HRESULT hr = code ? Kind::Create(rs, code, &d3d) : D3DERR_INVALIDCALL;
    // A success code with a null shader also counts as failure, so callers need to test the
    // pointer alone.
    if (FAILED(hr) || !d3d) {
        LogPrint(Kind::kCreateFailed, path, unsigned(hr));
        return nullptr;
    }
    return d3d;
}

template <class Kind>
void LogCompileFailure(const char* path, HRESULT hr, const BuildBuffers& built)
{
    // The error text names the place in the source. Without an error buffer the result code is
    // what is left to report.
    if (built.errors)
        LogPrint(Kind::kCompileFailed, path, built.ErrorText().c_str());
    else
        LogPrint(Kind::kCompileFailedCode, path, unsigned(hr));
}

// Compiles the job; logs the failure after `printKey` dumped the key.
template <class Kind, class PrintKey>
typename Kind::Object* CompileJob(RenderServer& rs, const char* path, const HlslJob& job, BuildBuffers& built,
                                  PrintKey printKey)
{
    // D3DXMACRO holds bare string pointers, so this table and the job must both stay alive until
    // the compile call returns.
    const std::vector<D3DXMACRO> macros = MacroTable(job.macros);
    // Includes are resolved by the shared includer. The last argument declines the D3DX constant
    // table, since the registers are looked up from the byte code below.
    const HRESULT hr = D3DXCompileShader(job.source.data(), UINT(job.source.size()), macros.data(),
                                         &GetShaderIncluder(), Kind::kEntry, job.profile.c_str(), 0, &built.code,
                                         &built.errors, nullptr);
    if (FAILED(hr)) {
        // Path first, then the key, then the error text, so the log shows which variant of a
        // shader the error belongs to.
        LogPrint("Shader: %s", path);
        printKey();
        LogCompileFailure<Kind>(path, hr, built);
        return nullptr;
    }
    typename Kind::D3DShader* d3d = CreateFromBuild<Kind>(rs, path, built);
    if (!d3d)
        return nullptr;
    typename Kind::Object* object = NewShaderObject<Kind>(rs, d3d);
    // A failed lookup is a warning and no more: the shader exists on the device and is still
    // returned.
    if (!LookUpShaderRegisters(built.Code(), Kind::kNames, Kind::Object::kRegisters, object->m_Registers))
        LogPrint(Kind::kTableFailed, path);
    return object;
}

// Assembles the whole file without macros. Unlike CompileJob it looks up no constant registers.
// The local buffers are released on return, after the device shader has been created from them.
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
        LogCompileFailure<PixelKind>(path, hr, built); // the same texts for both kinds
        return nullptr;
    }
    typename Kind::D3DShader* d3d = CreateFromBuild<Kind>(rs, path, built);
    return d3d ? NewShaderObject<Kind>(rs, d3d) : nullptr;
}

// Writes the disassembly with a comment made from the key at its head. Failures are silent,
// because the shader itself is already built and does not depend on the listing.
void WritePixelShaderListing(const char* path, PixelShaderKey key, const DWORD* code)
{
    const std::string comment = PixelShaderListingComment(key);
    ID3DXBuffer* listing = nullptr;
    if (FAILED(D3DXDisassembleShader(code, FALSE, comment.c_str(), &listing)) || !listing)
        return;
    const char* text = static_cast<const char*>(listing->GetBufferPointer());
    // The folder is not created: without it nothing is written.
    if (FILE* f = text ? HostOpen(PixelShaderListingPath(path, key).c_str(), "w") : nullptr) {
        // Writes up to the terminating zero, which the buffer size may include but a text file
        // should not.
        std::fwrite(text, 1, strnlen(text, listing->GetBufferSize()), f);
        std::fclose(f);
    }
    listing->Release();
}

// Returns the value of the first macro of that name, or an empty string when the list has none.
std::string ShaderModelOf(const ShaderMacroList& macros)
{
    for (const auto& [name, value] : macros)
        if (name == "SHADER_MODEL")
            return value;
    return {};
}

} // namespace

// Prepares the source and macros for the key, compiles them, then writes the optional listing and
// cache entry. The buffers are declared here and not in CompileJob because both writers need the
// byte code after the shader object has been made.
PixelShader* RenderServer::CompilePixelShader(const char* path, PixelShaderKey key)
{
    HlslJob job;
    if (!PreparePixelHlsl(*this, path, key, job, true))
        return nullptr;
    // Set before the compile, so it holds the model of the latest prepared pixel build even if
    // that build then fails. Vertex builds do not touch it.
    m_ShaderModel = ShaderModelOf(job.macros);
    BuildBuffers built;
    PixelShader* p = CompileJob<PixelKind>(*this, path, job, built, [key] { PrintPixelShaderInfo(key); });
    if (!p)
        return nullptr;
    // A non-null shader means that CreateFromBuild saw byte code, so neither this step nor the
    // cache write below needs its own null test.
    if (key & PSKEY_WRITE_LISTING)
        WritePixelShaderListing(path, key, built.Code());
    // The object goes along with the code, so this has to come after CompileJob has filled its
    // registers.
    if (r_shadercache.GetBool())
        WriteCachedPixelShader(path, built.code->GetBufferPointer(), built.code->GetBufferSize(), *p, key);
    return p;
}

// The vertex counterpart of CompilePixelShader, without a listing and without a change to
// m_ShaderModel.
VertexShader* RenderServer::CompileVertexShader(const char* path, const VertexShaderKey& key)
{
    HlslJob job;
    if (!PrepareVertexHlsl(*this, path, key, job, true))
        return nullptr;
    BuildBuffers built;
    VertexShader* v = CompileJob<VertexKind>(*this, path, job, built, [&key] { PrintVertexShaderInfo(key); });
    if (v && r_shadercache.GetBool())
        WriteCachedVertexShader(path, built.code->GetBufferPointer(), built.code->GetBufferSize(), *v, key);
    return v;
}

PixelShader* RenderServer::AssemblePixelShader(const char* path) { return AssembleFile<PixelKind>(*this, path); }

VertexShader* RenderServer::AssembleVertexShader(const char* path) { return AssembleFile<VertexKind>(*this, path); }

// Creates a shader straight from byte code in a file. Neither the compiler nor the register lookup
// takes part, so the object keeps its registers as constructed.
PixelShader* RenderServer::LoadBinaryPixelShader(const char* path)
{
    std::string bytes;
    if (!ReadShaderSource(path, bytes))
        return nullptr;
    // The file is code only when it ends with an end token within its own bytes.
    std::vector<DWORD> code(bytes.size() / 4);
    // Copying gives the tokens DWORD alignment. A tail shorter than one token is dropped: 10 bytes
    // give 2 tokens. An empty file skips the copy, as its data pointer may be null.
    if (!code.empty())
        std::memcpy(code.data(), bytes.data(), code.size() * 4);
    IDirect3DPixelShader9* d3d = nullptr;
    // The device call takes no length and reads on to the end token, so code with a token count of
    // 0 must not reach it.
    const HRESULT hr = D3D9::ShaderTokenCount(code.data(), code.size()) ? CreateD3DPixelShader(code.data(), &d3d, false)
                                                                        : D3DERR_INVALIDCALL;
    if (FAILED(hr) || !d3d) {
        LogPrint("Failed to create pixel shader <%s>, code(0x%X)", path, unsigned(hr));
        return nullptr;
    }
    return NewShaderObject<PixelKind>(*this, d3d);
}

} // namespace Zint
