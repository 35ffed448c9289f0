// Shader sources and code of any shape through the toolchain: HLSL compilation with includes, assembly,
// and the constant-table reader and disassembler over raw tokens. The first byte picks the path.
#include "Platform/d3d9/d3dx/D3DX9.h"
#include "Platform/d3d9/toolchain/ShaderToolchain.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Every include name opens the same small file, so nested and recursive includes are reached.
class LoopInclude final : public ID3DXInclude {
public:
    HRESULT Open(D3DXINCLUDE_TYPE, LPCSTR, LPCVOID, LPCVOID* data, UINT* bytes) override
    {
        // The ONCE guard lets the first inclusion declare Included and turns later ones into
        // nothing, so repeated includes do not declare it twice. The text is static, which is why
        // Close has nothing to free, and the size handed out leaves off the terminating zero.
        static const char text[] = "#ifndef ONCE\n#define ONCE 1\nfloat4 Included;\n#endif\n";
        *data = text;
        *bytes = sizeof text - 1;
        return S_OK;
    }
    HRESULT Close(LPCVOID) override { return S_OK; }
};

void Drop(ID3DXBuffer* b)
{
    if (b)
        b->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    // The text has no terminator, so its length must go with it everywhere. A one-byte input gives
    // length 0.
    const char* text = reinterpret_cast<const char*>(data + 1);
    const UINT length = UINT(size - 1);
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    LoopInclude include;
    // Remainders 0 and 1 compile a vertex or a pixel shader, 2 assembles and 3 reads raw tokens.
    // As 4 is even, data[0] % 2 agrees with the case taken: byte 5 lands in case 1 and picks "PS"
    // with "ps_2_0".
    switch (data[0] % 4) {
    case 0:
    case 1: {
        static const char* const profiles[] = {"vs_2_0", "ps_2_0"};
        static const char* const entries[] = {"VS", "PS"};
        // The null pair ends the list; the compiler gets no count.
        const D3DXMACRO macros[] = {{"FOG_ENABLED", ""}, {"NUM_POINTLIGHTS", "2"}, {nullptr, nullptr}};
        ID3DXConstantTable* table = nullptr;
        if (SUCCEEDED(D3DXCompileShader(text, length, macros, &include, entries[data[0] % 2], profiles[data[0] % 2], 0,
                                        &code, &errors, &table)) &&
            table) {
            D3DXCONSTANT_DESC desc{};
            UINT one = 1;
            // Included exists only if the source pulled in the include file, so the handle may be
            // null. It belongs to the table and must be used before the table is released.
            if (D3DXHANDLE h = table->GetConstantByName(nullptr, "Included"))
                table->GetConstantDesc(h, &desc, &one);
            table->Release();
        }
        break;
    }
    case 2:
        D3DXAssembleShader(text, length, nullptr, &include, 0, &code, &errors);
        break;
    default: {
        // Only whole tokens are kept: 11 bytes give 2 tokens and drop the last 3. Copying also
        // gives the aligned storage that the bytes after data[0] may lack.
        std::vector<DWORD> tokens(length / 4);
        if (!tokens.empty())
            std::memcpy(tokens.data(), text, tokens.size() * 4);
        ID3DXConstantTable* table = nullptr;
        if (SUCCEEDED(Zint::D3D9::ParseConstantTable(tokens.data(), tokens.size(), &table)) && table) {
            // Asks for indices 0 to 3 whatever the table holds, so indices past its last constant
            // are tried too.
            for (UINT i = 0; i < 4; ++i)
                if (D3DXHANDLE h = table->GetConstant(nullptr, i)) {
                    D3DXCONSTANT_DESC desc{};
                    UINT one = 1;
                    table->GetConstantDesc(h, &desc, &one);
                }
            table->Release();
        }
        // A count of 0 means there is nothing to disassemble; otherwise only the counted tokens
        // are passed on, not the whole buffer.
        if (const size_t n = Zint::D3D9::ShaderTokenCount(tokens.data(), tokens.size()))
            Zint::D3D9::DisassembleShaderCode(tokens.data(), n);
        Zint::D3D9::ShaderBlobInfo info;
        Zint::D3D9::ReadShaderBlobInfo(tokens.data(), tokens.size(), info);
        break;
    }
    }
    if (code && data[0] % 4 != 3) { // what the toolchain made reads back
        const DWORD* tokens = static_cast<const DWORD*>(code->GetBufferPointer());
        const size_t n = Zint::D3D9::ShaderTokenCount(tokens, code->GetBufferSize() / 4);
        if (n)
            Zint::D3D9::DisassembleShaderCode(tokens, n);
    }
    Drop(code);
    Drop(errors);
    return 0;
}
