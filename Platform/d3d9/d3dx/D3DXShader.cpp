// The D3DX shader calls over the shader toolchain.
#include "Platform/d3d9/toolchain/ShaderToolchain.h"

#include <cstring>

using namespace Zint::D3D9;

namespace {

// Compiles, assembles and disassembles shaders through the toolchain and returns code and text in
// reference-counted byte buffers. Both builds clear their outputs, preprocess the source,
// translate it, and copy code or diagnostics into new buffers; the diagnostics gather in one
// object passed through the stages. Output pointers for code, errors and the constant table are
// optional, so a caller may ask for just some of them.
class Buffer final : public RefCountedBuffer<ID3DXBuffer> {
public:
    explicit Buffer(size_t bytes) : m_data(bytes) {}
    void* GetBufferPointer() override { return m_data.empty() ? nullptr : m_data.data(); }
    DWORD GetBufferSize() override { return DWORD(m_data.size()); }

private:
    std::vector<uint8_t> m_data;
};

ID3DXBuffer* MakeBuffer(const void* data, size_t bytes)
{
    Buffer* b = new Buffer(bytes);
    // An empty buffer returns a null pointer, so the copy is skipped for zero bytes.
    if (bytes)
        std::memcpy(b->GetBufferPointer(), data, bytes);
    return b;
}

// Error texts end with a terminating zero, as callers print them as strings.
void HandOut(const ShaderDiagnostics& diag, ID3DXBuffer** errors)
{
    // Without any text the caller's pointer stays null as Clear left it, so a buffer here means
    // there is something to print.
    if (errors && !diag.text.empty())
        *errors = MakeBuffer(diag.text.c_str(), diag.text.size() + 1);
}

void Clear(ID3DXBuffer** a, ID3DXBuffer** b)
{
    if (a)
        *a = nullptr;
    if (b)
        *b = nullptr;
}

} // namespace

HRESULT D3DXCreateBuffer(DWORD bytes, ID3DXBuffer** buffer)
{
    if (!buffer)
        return D3DERR_INVALIDCALL;
    *buffer = new Buffer(bytes);
    return D3D_OK;
}

HRESULT D3DXCompileShader(LPCSTR source, UINT sourceLength, const D3DXMACRO* defines, ID3DXInclude* include,
                          LPCSTR functionName, LPCSTR profile, DWORD /*flags*/, ID3DXBuffer** shader,
                          ID3DXBuffer** errorMessages, ID3DXConstantTable** constantTable)
{
    // Cleared ahead of the argument checks, so each early return leaves null outputs instead of
    // old pointers.
    Clear(shader, errorMessages);
    if (constantTable)
        *constantTable = nullptr;
    if (!source || !functionName || !profile)
        return D3DERR_INVALIDCALL;
    ShaderDiagnostics diag;
    // Zero stands for an unknown profile, which is reported as a diagnostic with E_FAIL rather
    // than as a bad argument.
    DWORD version = ShaderProfileToken(profile);
    if (!version) {
        diag.Error("memory", 1, 1, 3501, std::string("invalid profile '") + profile + "'");
        HandOut(diag, errorMessages);
        return E_FAIL;
    }
    std::string text;
    HlslProgram program;
    // Short-circuiting keeps the compiler from running on text that failed to preprocess; either
    // stage leaves its messages in diag.
    if (!PreprocessShader(std::string_view(source, sourceLength), "memory", defines, include, text, diag) ||
        !CompileHlsl(text, functionName, version, program, diag)) {
        HandOut(diag, errorMessages);
        return E_FAIL;
    }
    ShaderBlobInfo info;
    info.profile = profile;
    info.entry = functionName;
    // Taken over the preprocessed text, the same text the compiler was given.
    info.digest = ShaderDigest(text);
    // The macro list ends at an entry with a null name, and a null list means no macros. A null
    // definition is recorded as empty text.
    for (const D3DXMACRO* m = defines; m && m->Name; ++m)
        info.macros.emplace_back(m->Name, m->Definition ? m->Definition : "");
    info.semantics = program.semantics;
    std::vector<DWORD> code = BuildShaderBlob(version, program, info);
    if (shader)
        *shader = MakeBuffer(code.data(), code.size() * 4);
    // The table is parsed from the finished code, so a caller can have it without asking for the
    // shader buffer.
    if (constantTable)
        ParseConstantTable(code.data(), code.size(), constantTable);
    // Messages gathered during a successful compile are handed out too, so an error buffer alone
    // doesn't mean failure.
    HandOut(diag, errorMessages);
    return D3D_OK;
}

HRESULT D3DXAssembleShader(LPCSTR source, UINT sourceLength, const D3DXMACRO* defines, ID3DXInclude* include,
                           DWORD /*flags*/, ID3DXBuffer** shader, ID3DXBuffer** errorMessages)
{
    Clear(shader, errorMessages);
    if (!source)
        return D3DERR_INVALIDCALL;
    ShaderDiagnostics diag;
    std::string text;
    std::vector<DWORD> code;
    if (!PreprocessShader(std::string_view(source, sourceLength), "memory", defines, include, text, diag) ||
        !AssembleShaderText(text, code, diag)) {
        HandOut(diag, errorMessages);
        return E_FAIL;
    }
    // Code is counted in 32-bit tokens and buffers in bytes, hence the factor of 4.
    if (shader)
        *shader = MakeBuffer(code.data(), code.size() * 4);
    return D3D_OK;
}

UINT D3DXGetShaderSize(const DWORD* function)
{
    // The token search is limited to 2^20 tokens, which is 4 MB of code.
    return UINT(ShaderTokenCount(function, size_t(1) << 20) * 4);
}

HRESULT D3DXDisassembleShader(const DWORD* shader, BOOL /*enableColorCode*/, LPCSTR comments,
                              ID3DXBuffer** disassembly)
{
    if (disassembly)
        *disassembly = nullptr;
    size_t n = ShaderTokenCount(shader, size_t(1) << 20);
    // A token count of zero means there is no code to disassemble, and it is refused as a bad
    // call.
    if (!disassembly || n == 0)
        return D3DERR_INVALIDCALL;
    std::string text = comments ? comments : "";
    text += DisassembleShaderCode(shader, n);
    *disassembly = MakeBuffer(text.c_str(), text.size() + 1);
    return D3D_OK;
}
