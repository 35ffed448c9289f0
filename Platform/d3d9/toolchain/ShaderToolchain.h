// The shader toolchain behind the D3DX shader calls: a C preprocessor, a scanner for HLSL global
// declarations with register allocation, the code blob with its constant table, an assembler and a
// disassembler for shader models 1 to 3. Errors are texts "file(line,col): error X####: message".
#pragma once

#include "Platform/d3d9/d3dx/D3DX9.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Zint::D3D9 {

// The reference count of the buffers the shader calls hand out (code, errors, listings, constant
// tables): one reference on creation, deleted by the last Release.
template <class Interface>
class RefCountedBuffer : public Interface {
public:
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }

protected:
    RefCountedBuffer() = default;
    virtual ~RefCountedBuffer() = default;

private:
    ULONG m_refs = 1;
};

// Collects error lines; the first one decides the call's failure.
struct ShaderDiagnostics {
    std::string text;
    bool failed = false;
    void Error(std::string_view file, int line, int col, int code, std::string_view message);
};

// Expands directives and macros. The output carries "#line N \"file\"" markers wherever the source
// position jumps (after includes and skipped blocks), so later stages report the original lines.
bool PreprocessShader(std::string_view source, std::string_view fileName, const D3DXMACRO* defines,
                      ID3DXInclude* include, std::string& output, ShaderDiagnostics& diag);

// A global constant or sampler of an HLSL program, with its registers once allocated.
struct ShaderConstant {
    std::string name;
    D3DXREGISTER_SET set = D3DXRS_FLOAT4;
    D3DXPARAMETER_CLASS cls = D3DXPC_SCALAR;
    D3DXPARAMETER_TYPE type = D3DXPT_FLOAT;
    UINT rows = 1, columns = 1, elements = 1;
    int explicitRegister = -1; // from ": register(cN)"
    UINT registerIndex = 0, registerCount = 0;
    bool used = false;
    std::vector<ShaderConstant> members; // of a struct
    std::vector<float> defaults;         // the initialiser's values, when it has literal ones
};

struct ShaderSemantic {
    std::string name;     // parameter name, or "return"
    std::string semantic; // such as "POSITION" or "TEXCOORD0"
    bool output = false;
};

struct HlslProgram {
    std::vector<ShaderConstant> constants; // in declaration order
    std::vector<ShaderSemantic> semantics; // of the entry function
    std::vector<DWORD> instructions;       // between the comments and the end token
};

// Parses and checks the text, compiles the entry for the profile of the version token and gives the
// constants it reads their registers (explicit bindings first, then declaration order).
bool CompileHlsl(std::string_view text, std::string_view entry, DWORD versionToken, HlslProgram& program,
              ShaderDiagnostics& diag);

// "vs_2_0" -> 0xFFFE0200 and so on; 0 for an unknown profile.
DWORD ShaderProfileToken(std::string_view profile);

// Content of the project comment block of compiled code.
struct ShaderBlobInfo {
    std::string profile;
    std::string entry;
    uint64_t digest = 0; // of the preprocessed text
    std::vector<std::pair<std::string, std::string>> macros;
    std::vector<ShaderSemantic> semantics;
};

inline constexpr DWORD kShaderInfoFourCC = MAKEFOURCC('Z', 'S', 'H', 'I');
inline constexpr DWORD kConstantTableFourCC = MAKEFOURCC('C', 'T', 'A', 'B');

uint64_t ShaderDigest(std::string_view text);
std::vector<DWORD> BuildShaderBlob(DWORD versionToken, const HlslProgram& program, const ShaderBlobInfo& info);
// The project comment block of a blob, when it has one.
bool ReadShaderBlobInfo(const DWORD* code, size_t tokens, ShaderBlobInfo& info);

// Token count of code up to and with its end token, bounded by maxTokens; 0 when malformed.
size_t ShaderTokenCount(const DWORD* code, size_t maxTokens);
// The payload (after its FourCC) of the first comment block with that FourCC.
bool FindShaderComment(const DWORD* code, size_t tokens, DWORD fourcc, const uint8_t*& data, size_t& bytes);

// The constant table of code of that many tokens.
HRESULT ParseConstantTable(const DWORD* code, size_t tokens, ID3DXConstantTable** table);

bool AssembleShaderText(std::string_view text, std::vector<DWORD>& code, ShaderDiagnostics& diag);
std::string DisassembleShaderCode(const DWORD* code, size_t tokens);

// The opcode table shared by the assembler and the disassembler.
struct ShaderOpcodeInfo {
    const char* name;
    WORD opcode;
    BYTE dests;   // 0 or 1
    BYTE sources; // source parameters
};
const ShaderOpcodeInfo* FindShaderOpcode(std::string_view name);
const ShaderOpcodeInfo* FindShaderOpcode(WORD opcode);

// Register types of parameter tokens.
enum ShaderRegisterType : DWORD {
    kRegTemp = 0,
    kRegInput = 1,
    kRegConst = 2,
    kRegAddrTexture = 3,
    kRegRastOut = 4,
    kRegAttrOut = 5,
    kRegTexCrdOut = 6, // also the output registers of vs_3_0
    kRegConstInt = 7,
    kRegColorOut = 8,
    kRegDepthOut = 9,
    kRegSampler = 10,
    kRegConstBool = 14,
    kRegLoop = 15,
    kRegMiscType = 17,
    kRegLabel = 18,
    kRegPredicate = 19
};

constexpr DWORD ShaderRegisterToken(DWORD type, DWORD index)
{
    return 0x80000000u | ((type & 7) << 28) | ((type & 0x18) << 8) | (index & 0x7FF);
}
constexpr DWORD ShaderRegisterTypeOf(DWORD token) { return ((token >> 28) & 7) | ((token >> 8) & 0x18); }

enum ShaderOpcode : WORD {
    kOpMov = 1,
    kOpDcl = 31,
    kOpTex = 66,
    kOpDef = 81,
    kOpDefI = 48,
    kOpDefB = 47,
    kOpComment = 0xFFFE,
    kOpEnd = 0xFFFF
};

} // namespace Zint::D3D9
