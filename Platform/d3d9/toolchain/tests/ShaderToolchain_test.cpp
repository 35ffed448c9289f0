// The shader toolchain: preprocessor, HLSL scanner and register allocation, blob and constant
// table, assembler and disassembler, and the device taking the code.
#include "Platform/d3d9/d3dx/D3DX9.h"
#include "Platform/d3d9/toolchain/ShaderToolchain.h"
#include "Platform/d3d9/testing/TestDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace Zint::D3D9;

namespace {

// Include files from a table; counts what is still open.
class TableInclude final : public ID3DXInclude {
public:
    // Open hands out pointers straight into these strings, so an entry must stay unchanged from
    // its Open to the matching Close.
    std::map<std::string, std::string> files;
    // Successful opens minus closes. A test that ends with a value other than 0 has found an
    // include that was not closed, also on paths where the compile itself is meant to fail.
    int open = 0;
    // Matches on the name alone: the include type and the parent's data are ignored, so both
    // spellings of #include find the same entry. A name that is not in the table returns before
    // the count goes up, so a failed Open needs no Close.
    HRESULT Open(D3DXINCLUDE_TYPE, LPCSTR name, LPCVOID, LPCVOID* data, UINT* bytes) override
    {
        auto it = files.find(name);
        if (it == files.end())
            return E_OUTOFMEMORY;
        *data = it->second.data();
        *bytes = UINT(it->second.size());
        ++open;
        return S_OK;
    }
    // Frees nothing, since the text belongs to the map; only the balance changes.
    HRESULT Close(LPCVOID) override
    {
        --open;
        return S_OK;
    }
};

// Result of one compile or assemble call, with its buffers already copied out, so tests can return
// early through ASSERT without leaking a reference.
struct Compiled {
    HRESULT hr = E_FAIL;
    std::vector<DWORD> code;
    std::string errors;
};

// Takes the buffers of a call and releases them.
Compiled Collect(HRESULT hr, ID3DXBuffer* code, ID3DXBuffer* errors)
{
    // Either buffer may be null: a failed call leaves code empty, and a call without messages
    // leaves errors empty. What the caller passed in is used up here and must not be touched
    // afterwards.
    Compiled c;
    c.hr = hr;
    if (code) {
        // Buffer sizes are in bytes and the vector counts DWORDs. The copy below uses the byte
        // size, so the size has to be a multiple of 4, which a stream of shader tokens is.
        c.code.resize(code->GetBufferSize() / 4);
        std::memcpy(c.code.data(), code->GetBufferPointer(), code->GetBufferSize());
        code->Release();
    }
    if (errors) {
        // Reads up to the first zero byte, so the message buffer has to hold terminated text.
        c.errors = static_cast<const char*>(errors->GetBufferPointer());
        errors->Release();
    }
    return c;
}

// Runs the whole D3DX compile path with flags 0. The length is passed explicitly, and no constant
// table is requested because Lookup reads it back out of the finished code, which also checks that
// the table was embedded there.
Compiled Compile(const std::string& src, const char* profile = "vs_2_0", const char* entry = "VS",
                 const D3DXMACRO* macros = nullptr, ID3DXInclude* include = nullptr)
{
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    HRESULT hr = D3DXCompileShader(src.data(), UINT(src.size()), macros, include, entry, profile, 0, &code, &errors, nullptr);
    return Collect(hr, code, errors);
}

// Same shape as Compile for the assembler; no macros are passed, so sources have to spell out
// their values.
Compiled Assemble(const std::string& src, ID3DXInclude* include = nullptr)
{
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    HRESULT hr = D3DXAssembleShader(src.data(), UINT(src.size()), nullptr, include, 0, &code, &errors);
    return Collect(hr, code, errors);
}

// Where a constant landed: the register set (D3DXRS_ value), the first register in that set and
// how many it takes. With present false the other three are 0.
struct Reg {
    bool present;
    UINT set, index, count;
};

// Parses the table anew on each call, so results share no state. A table that can't be read and a
// constant that isn't in it both give present = false, but the first also records a test failure.
Reg Lookup(const std::vector<DWORD>& code, const char* name)
{
    ID3DXConstantTable* table = nullptr;
    EXPECT_EQ(D3DXGetShaderConstantTable(code.data(), &table), D3D_OK);
    if (!table)
        return {false, 0, 0, 0};
    Reg r{false, 0, 0, 0};
    if (D3DXHANDLE h = table->GetConstantByName(nullptr, name)) {
        D3DXCONSTANT_DESC d{};
        // In and out value: room for one description on the way in, the number written on the way
        // out.
        UINT n = 1;
        EXPECT_EQ(table->GetConstantDesc(h, &d, &n), D3D_OK);
        // The numbers are copied out here because the handle and the description belong to the
        // table, which is released below.
        r = {true, UINT(d.RegisterSet), d.RegisterIndex, d.RegisterCount};
    }
    table->Release();
    return r;
}

// Vertex texture fetch (tex2Dlod) needs vs_3_0.
const char* kProgram = R"(
// <version: vs_3_0>
float4x4 TWorldViewProjection;
float4x3 TWorld;                    // column major: 3 registers
row_major float4x3 TWorldRows;      // 4 registers
float4 TBonesPalette[20] : register(c40);
float4 TUnused;
float4 TFogParameters;
static float kScale = 2.0;
bool UseFog;
sampler2D DiffuseSampler;
sampler2D UnusedSampler;
struct VS_OUT { float4 pos : POSITION; float2 uv : TEXCOORD0; };

float4 Fog(float4 p) { return p * TFogParameters; }

VS_OUT VS(float4 pos : POSITION, float2 uv : TEXCOORD0, uniform float k)
{
    VS_OUT o;
    float4 p = mul(pos, TWorldViewProjection) + float4(mul(pos, TWorld), 0) + mul(pos, TWorldRows).xyzz;
    o.pos = Fog(p) + TBonesPalette[3] * kScale;
    if (UseFog) o.pos += tex2Dlod(DiffuseSampler, float4(uv, 0, 0));
    o.uv = uv;
    return o;
}
)";

} // namespace

// The unpinned float constants are packed from c0 in declaration order: 4 registers at 0, 3 at 4,
// 4 at 7, then TFogParameters at 11. TUnused is declared in between but leaves no gap, and
// TBonesPalette stays at c40 to c59. Bools and samplers count in their own sets, so UseFog and
// DiffuseSampler both start at 0.
TEST(ShaderCompile, OnlyReachedConstantsGetRegisters)
{
    Compiled c = Compile(kProgram, "vs_3_0");
    ASSERT_EQ(c.hr, D3D_OK) << c.errors;
    // The high word 0xFFFE marks a vertex shader and the low word holds version 3.0; the last
    // DWORD is the end token.
    EXPECT_EQ(c.code.front(), 0xFFFE0300u);
    EXPECT_EQ(c.code.back(), 0x0000FFFFu);
    struct Row {
        const char* name;
        Reg want;
    } rows[] = {
        {"TWorldViewProjection", {true, D3DXRS_FLOAT4, 0, 4}},
        {"TWorld", {true, D3DXRS_FLOAT4, 4, 3}},
        {"TWorldRows", {true, D3DXRS_FLOAT4, 7, 4}},
        {"TBonesPalette", {true, D3DXRS_FLOAT4, 40, 20}}, // explicit binding kept
        {"TFogParameters", {true, D3DXRS_FLOAT4, 11, 1}}, // reached through a called function
        {"UseFog", {true, D3DXRS_BOOL, 0, 1}},
        {"DiffuseSampler", {true, D3DXRS_SAMPLER, 0, 1}},
        {"TUnused", {false, 0, 0, 0}},
        {"UnusedSampler", {false, 0, 0, 0}},
        {"kScale", {false, 0, 0, 0}}, // static: not a constant
    };
    for (const Row& r : rows) {
        Reg got = Lookup(c.code, r.name);
        EXPECT_EQ(got.present, r.want.present) << r.name;
        // Registers are compared only if the constant was both wanted and found, so a missing one
        // reports a single failure instead of four.
        if (got.present && r.want.present) {
            EXPECT_EQ(got.set, r.want.set) << r.name;
            EXPECT_EQ(got.index, r.want.index) << r.name;
            EXPECT_EQ(got.count, r.want.count) << r.name;
        }
    }
}

// B holds c0 although it is declared second, so A moves to c1 and C follows at c2. Only C[1] is
// read, yet the array keeps its full count of 2, so indices into it stay valid.
TEST(ShaderCompile, ExplicitBindingsComeFirstThenDeclarationOrder)
{
    const char* src = "float4 A; float4 B : register(c0); float4 C[2]; float4 PS() : COLOR { return A + B + C[1]; }";
    Compiled c = Compile(src, "ps_2_0", "PS");
    ASSERT_EQ(c.hr, D3D_OK) << c.errors;
    EXPECT_EQ(Lookup(c.code, "B").index, 0u);
    EXPECT_EQ(Lookup(c.code, "A").index, 1u);
    EXPECT_EQ(Lookup(c.code, "C").index, 2u);
    EXPECT_EQ(Lookup(c.code, "C").count, 2u);
}

TEST(ShaderCompile, SameInputGivesSameBytesAndCarriesItsInfo)
{
    // The pair of null pointers ends the list. FOG_ENABLED has an empty value but is still a
    // macro, which is why two are expected back below.
    D3DXMACRO macros[] = {{"NUM_POINTLIGHTS", "2"}, {"FOG_ENABLED", ""}, {nullptr, nullptr}};
    Compiled a = Compile(kProgram, "vs_3_0", "VS", macros), b = Compile(kProgram, "vs_3_0", "VS", macros);
    ASSERT_EQ(a.hr, D3D_OK);
    EXPECT_EQ(a.code, b.code);
    ShaderBlobInfo info;
    // The size is given in DWORDs, not bytes.
    ASSERT_TRUE(ReadShaderBlobInfo(a.code.data(), a.code.size(), info));
    EXPECT_EQ(info.profile, "vs_3_0");
    EXPECT_EQ(info.entry, "VS");
    ASSERT_EQ(info.macros.size(), 2u);
    EXPECT_EQ(info.macros[0], std::make_pair(std::string("NUM_POINTLIGHTS"), std::string("2")));
    std::vector<std::string> semantics;
    // Flattens each entry to "name:semantic", with " out" for outputs, so that one comparison
    // covers names, order and direction. The uniform parameter k has no semantic and is absent
    // from the expected list.
    for (const ShaderSemantic& s : info.semantics)
        semantics.push_back(s.name + ":" + s.semantic + (s.output ? " out" : ""));
    // The parameters, then the members of the returned struct.
    EXPECT_EQ(semantics, (std::vector<std::string>{"pos:POSITION", "uv:TEXCOORD0", "pos:POSITION out", "uv:TEXCOORD0 out"}));
    // Another macro value changes the digest.
    D3DXMACRO other[] = {{"NUM_POINTLIGHTS", "3"}, {nullptr, nullptr}};
    // The source text is the same in both calls and reaches the macro through X, so the value 3 or
    // 2 enters the program only after a second expansion.
    Compiled c = Compile("#define X NUM_POINTLIGHTS\nfloat4 VS() : POSITION { return X; }", "vs_2_0", "VS", other);
    Compiled d = Compile("#define X NUM_POINTLIGHTS\nfloat4 VS() : POSITION { return X; }", "vs_2_0", "VS", macros);
    ShaderBlobInfo ic, id;
    ASSERT_TRUE(ReadShaderBlobInfo(c.code.data(), c.code.size(), ic));
    ASSERT_TRUE(ReadShaderBlobInfo(d.code.data(), d.code.size(), id));
    EXPECT_NE(ic.digest, id.digest);
}

// Positions are file(line,column), both counted from 1. An unclosed construct is reported where it
// opens: the '{' in column 24 and the comment in column 11, not at the end of the text. Problems
// of the whole program, such as an unknown profile or a missing entry point, are placed at 1,1.
TEST(ShaderCompile, ErrorsCarryTheirPosition)
{
    TableInclude inc;
    inc.files["bad.h"] = "float4 ok;\n#error broken include\n";
    struct Row {
        std::string src;
        const char* profile;
        std::string want;
    } rows[] = {
        {"float4 a;\nfloat4 PS() : COLOR { return a; }", "ps_2_0", "memory(1,1): error X3501: 'VS': entrypoint not found"},
        {"float4 a;\n\n  foo4 b;\nfloat4 VS() : POSITION { return a; }", "vs_2_0", "memory(3,3): error X3000: unrecognized identifier 'foo4'"},
        {"float4 VS() : POSITION {\n return 1;\n", "vs_2_0", "memory(1,24): error X3000: unbalanced '{': missing '}'"},
        {"float4 a; /* open\n\n", "vs_2_0", "memory(1,11): error X1004: unexpected end of file in comment"},
        {"float4 VS() : POSITION { return 0; }", "vs_9_9", "memory(1,1): error X3501: invalid profile 'vs_9_9'"},
        {"#include \"missing.h\"\n", "vs_2_0", "memory(1,1): error X1507: failed to open source file: missing.h"},
        {"\n#include \"bad.h\"\n", "vs_2_0", "bad.h(2,1): error X1501: #error broken include"},
        {"#if 1\nfloat4 VS() : POSITION { return 0; }\n", "vs_2_0", "memory(1,1): error X1004: unexpected end of file in conditional"},
        {"#if 1/0\n#endif\n", "vs_2_0", "memory(1,1): error X1519: division by zero in #if expression"},
        {"#if " + std::string(100000, '(') + "1\n#endif\n", "vs_2_0", "memory(1,1): error X1518: invalid #if expression"},
        {"#if " + std::string(100000, '-') + "1\n#endif\n", "vs_2_0", "memory(1,1): error X1518: invalid #if expression"},
    };
    // The entry is "VS" for each row; the first row defines only PS and so fails on the entry
    // point. The two rows with 100000 opening brackets or minus signs must come back as ordinary
    // errors, so the #if parser has to bound its nesting instead of recursing once per character.
    for (const Row& r : rows) {
        Compiled c = Compile(r.src, r.profile, "VS", nullptr, &inc);
        EXPECT_TRUE(FAILED(c.hr)) << r.src;
        EXPECT_TRUE(c.code.empty());
        // Later lines may hold follow-up messages, so only the first is compared. Without a
        // newline, find gives npos and substr takes the whole text.
        EXPECT_EQ(c.errors.substr(0, c.errors.find('\n')), r.want) << r.src;
    }
    // bad.h was open when its #error stopped the compile, so the failing path has to close it too.
    // missing.h was never counted.
    EXPECT_EQ(inc.open, 0);
}

TEST(ShaderPreprocess, MacrosConditionsAndIncludes)
{
    TableInclude inc;
    // One macro for each kind of substitution: plain arguments, pasting with ## and quoting with
    // #. With NUM_POINTLIGHTS as 3, SQUARE gives ((3) * (3)); NAME(light, 2) gives light2, and
    // STR(a b) gives "a b".
    inc.files["common.h"] = "#define SQUARE(x) ((x) * (x))\n#define NAME(a, b) a##b\n#define STR(s) #s\n";
    // The first branch holds, since FOG_ENABLED is defined (though empty), 3 >= 2 and NOPE is
    // unknown. After that "#elif 1" must be skipped even though its own condition is true. SELF
    // names itself and is replaced only once, giving SELF + 1. After #undef, SQUARE(3) passes
    // through as plain text.
    const char* src = "#include \"common.h\"\n"
                      "#if defined(FOG_ENABLED) && NUM_POINTLIGHTS >= 2 && !defined NOPE\n"
                      "fog SQUARE(NUM_POINTLIGHTS) NAME(light, 2) STR(a b)\n"
                      "#elif 1\n"
                      "wrong\n"
                      "#else\n"
                      "wrong\n"
                      "#endif\n"
                      "#ifndef FOG_ENABLED\nwrong\n#endif\n"
                      "#define SELF SELF + 1\nSELF\n"
                      "#undef SQUARE\nSQUARE(3)\n"
                      "#pragma once\n"
                      "tail\n";
    D3DXMACRO macros[] = {{"FOG_ENABLED", ""}, {"NUM_POINTLIGHTS", "3"}, {nullptr, nullptr}};
    std::string out;
    ShaderDiagnostics diag;
    ASSERT_TRUE(PreprocessShader(src, "memory", macros, &inc, out, diag)) << diag.text;
    // Keep only the text lines.
    std::vector<std::string> lines;
    // Splits the output at newlines. Each line, the last included, has to end in one for the step
    // to e + 1 to move past it.
    size_t at = 0;
    while (at < out.size()) {
        size_t e = out.find('\n', at);
        std::string l = out.substr(at, e - at);
        // rfind with position 0 can match only at the start, so this is a prefix test. It drops
        // the #line markers, which keep positions right for the compiler but are not part of the
        // expected text.
        if (!l.empty() && l.rfind("#line", 0) != 0)
            lines.push_back(l);
        at = e + 1;
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"fog ((3) * (3)) light2 \"a b\"", "SELF + 1", "SQUARE(3)", "tail"}));
    EXPECT_EQ(inc.open, 0);
}

// Each macro doubles the one before: A1 is two x, A2 four, and A40 would be 2 to the power of 40.
// The expander has to give up by a limit of its own long before memory runs out.
TEST(ShaderPreprocess, ExplodingMacrosStopAtTheLimit)
{
    std::string src = "#define A0 x\n";
    for (int i = 1; i <= 40; ++i)
        src += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + " A" + std::to_string(i - 1) + "\n";
    src += "A40\n";
    std::string out;
    ShaderDiagnostics diag;
    EXPECT_FALSE(PreprocessShader(src, "memory", nullptr, nullptr, out, diag));
    EXPECT_NE(diag.text.find("memory(42,1): error X1509"), std::string::npos) << diag.text;
}

// The file includes itself without a guard, so only the depth limit ends it. Every level opened on
// the way down must be closed again on the way out, hence the check for 0.
TEST(ShaderPreprocess, RecursiveIncludesStopAtTheirDepth)
{
    TableInclude inc;
    inc.files["self.h"] = "#include \"self.h\"\n";
    std::string out;
    ShaderDiagnostics diag;
    EXPECT_FALSE(PreprocessShader("#include \"self.h\"\n", "memory", nullptr, &inc, out, diag));
    EXPECT_NE(diag.text.find("nested too deeply"), std::string::npos);
    EXPECT_EQ(inc.open, 0);
}

TEST(ShaderAssemble, KnownProgramGivesItsTokens)
{
    // Source covering declarations, a constant definition, write masks, swizzles, the source
    // modifiers and a trailing comment, which must leave no token.
    Compiled c = Assemble("vs_1_1\n"
                          "dcl_position0 v0\n"
                          "dcl_texcoord1 v7\n"
                          "def c10, 1.0, 0.5, 0, -2\n"
                          "dp4 oPos.x, v0, c0\n"
                          "mov oT0.xy, -v7.yx\n"
                          "mad r0.xyz, v0, c10.w, c1_bias ; comment\n"
                          "mov oD0, r0.xxxw\n");
    ASSERT_EQ(c.hr, D3D_OK) << c.errors;
    // In a source token bits 16 to 23 hold the swizzle, two bits per component from x up, and bits
    // 24 to 27 the modifier. For -v7.yx the last letter is repeated to .yxxx, which packs to 0x01,
    // and negate is 1, giving 0x91010007. Likewise .xxxw packs to 0xC0. Values of def are stored
    // as raw float bits: 1.0 is 0x3F800000.
    std::vector<DWORD> want = {
        0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000, 0x0000001F, 0x80010005, 0x900F0007, // dcls
        0x00000051, 0xA00F000A, 0x3F800000, 0x3F000000, 0x00000000, 0xC0000000,             // def
        0x00000009, 0xC0010000, 0x90E40000, 0xA0E40000,                                     // dp4
        0x00000001, 0xE0030000, 0x91010007,                                                 // mov, -v7.yxxx
        0x00000004, 0x80070000, 0x90E40000, 0xA0FF000A, 0xA2E40001,                         // mad
        0x00000001, 0xD00F0000, 0x80C00000,                                                 // mov oD0
        0x0000FFFF};
    EXPECT_EQ(c.code, want);
}

TEST(ShaderAssemble, PixelModelTwoAndThree)
{
    Compiled c = Assemble("ps_2_0\n"
                          "dcl t0.xy\n"
                          "dcl_2d s0\n"
                          "texld r0, t0, s0\n"
                          "mul_sat r0, r0, c0\n"
                          "mov oC0, r0\n");
    ASSERT_EQ(c.hr, D3D_OK) << c.errors;
    // From model 2 on, bits 24 to 27 of an instruction token count the tokens that follow it:
    // texld has 3, so 0x03000042. _sat sets bit 20 of the destination, turning 0x800F0000 into
    // 0x801F0000. Register types above 7 are split, with the low three bits at 28 and the rest at
    // 11, so sampler type 10 gives 0xA0000800 plus mask and index.
    std::vector<DWORD> want = {0xFFFF0200, 0x0200001F, 0x80000000, 0xB0030000, 0x0200001F, 0x90000000, 0xA00F0800,
                               0x03000042, 0x800F0000, 0xB0E40000, 0xA0E40800, 0x03000005, 0x801F0000, 0x80E40000,
                               0xA0E40000, 0x02000001, 0x800F0800, 0x80E40000, 0x0000FFFF};
    EXPECT_EQ(c.code, want);
    // Token positions for the checks below: version at 0, the two dcls at 1 and 4 with three
    // tokens each, defi at 7 with its register and four integers up to 12, then setp at 13 with
    // its destination at 14.
    Compiled v = Assemble("vs_3_0\ndcl_position v0\ndcl_texcoord2 o3.xy\ndefi i0, 4, 0, 1, 0\nsetp_gt p0, v0, c0\nmov o3.xy, v0\n");
    ASSERT_EQ(v.hr, D3D_OK) << v.errors;
    EXPECT_EQ(v.code[5], 0x80020005u); // texcoord usage, index 2 in bits 16-19
    EXPECT_EQ(v.code[6], 0xE0030003u); // o3.xy is an output register
    EXPECT_EQ(v.code[8], 0xF00F0000u); // i0
    EXPECT_EQ(v.code[13], 0x0301005Eu); // setp with the greater-than comparison
    EXPECT_EQ(v.code[14], 0xB00F1000u); // p0
}

TEST(ShaderAssemble, RelativeAddressesEncodeTheirRegisterAndListBack)
{
    // One source line, its exact tokens and the form it must be listed in. The listing can differ
    // from the source: c3[a0.x] comes back as c[a0.x + 3], because both spellings encode to the
    // same tokens.
    struct Row {
        const char* src;
        std::vector<DWORD> tokens; // after the version token
        const char* listing;       // the instruction line of the disassembly
    } rows[] = {
        // Shader model 2: the source has bit 13 and an address token with the component replicated.
        {"vs_2_0\nmov r0, c[a0.y + 5]\n", {0x03000001u, 0x800F0000u, 0xA0E42005u, 0xB0550000u, 0x0000FFFFu},
         "mov r0, c[a0.y + 5]"},
        {"vs_2_0\nadd r1, c3[a0.x].xy, r0\n",
         {0x04000002u, 0x800F0001u, 0xA0542003u, 0xB0000000u, 0x80E40000u, 0x0000FFFFu}, "add r1, c[a0.x + 3].xy, r0"},
        {"vs_3_0\nmov r0, c[aL]\n", {0x03000001u, 0x800F0000u, 0xA0E42000u, 0xF0000800u, 0x0000FFFFu},
         "mov r0, c[aL]"},
        // vs_1_1: a0.x only, no extra token.
        {"vs_1_1\nmov r0, -c[a0.x + 2]\n", {0x00000001u, 0x800F0000u, 0xA1E42002u, 0x0000FFFFu}, "mov r0, -c[a0.x + 2]"},
    };
    // In model 2 and up the address token counts towards the instruction length, so a mov with a
    // relative source has length 3 instead of 2. Component y is replicated as 0x55, so a0.y
    // becomes 0xB0550000. The offset, 5 in the first row, stays in the source token's register
    // number.
    for (const Row& r : rows) {
        std::vector<DWORD> code;
        ShaderDiagnostics diag;
        ASSERT_TRUE(AssembleShaderText(r.src, code, diag)) << r.src << diag.text;
        // Drops the version token, which the rows leave out.
        std::vector<DWORD> body(code.begin() + 1, code.end());
        EXPECT_EQ(body, r.tokens) << r.src;
        std::string listing = DisassembleShaderCode(code.data(), code.size());
        // Searches for a substring, since the listing also holds the version line and may indent
        // its instructions.
        EXPECT_NE(listing.find(r.listing), std::string::npos) << r.src << listing;
    }
}

// The column is that of the part at fault: the operand for a bad register, mask or swizzle, the
// instruction itself for an unknown name, a wrong operand count or a bad modifier. Write masks
// must keep the order xyzw, so .yx is refused as a mask although it is a valid swizzle on a
// source.
TEST(ShaderAssemble, ErrorsNameLineAndColumn)
{
    TableInclude inc;
    inc.files["part.inc"] = "mov r0, c0\nbogus r0\n";
    struct Row {
        std::string src;
        std::string want;
    } rows[] = {
        {"vs_1_1\nmov r0, v0\n  foo r0, v0\n", "memory(3,3): error X2007: unknown instruction 'foo'"},
        {"mov r0, v0\n", "memory(1,1): error X2013: shader version expected, found 'mov r0, v0'"},
        {"", "memory(1,1): error X2013: shader version expected"},
        {"ps_2_0\nmov r0.yx, c0\n", "memory(2,5): error X2003: invalid write mask '.yx'"},
        {"ps_2_0\nadd r0, c0\n", "memory(2,1): error X2011: 'add' takes 3 operands, 2 given"},
        {"ps_2_0\nmov r0, c0.xq\n", "memory(2,9): error X2005: invalid swizzle '.xq'"},
        {"ps_2_0\nmov r0, q0\n", "memory(2,9): error X2002: invalid register 'q0'"},
        {"vs_1_1\nmov r0, c99999\n", "memory(2,9): error X2001: register number out of range: 'c99999'"},
        {"vs_2_0\nmov r0, c[r0.x]\n", "memory(2,9): error X2000: invalid address register 'r0.x'"},
        {"vs_1_1\nmov r0, c[a0.y]\n", "memory(2,9): error X2000: vs_1_x addresses with a0.x only"},
        {"vs_2_0\nmov r0[a0.x], c0\n", "memory(2,5): error X2000: relative addressing is not supported here: 'r0[a0.x]'"},
        {"vs_3_0\nmov o[aL], c0\n", "memory(2,5): error X2000: relative addressing is not supported here: 'o[aL]'"},
        {"vs_2_0\nmov r0, c[2]\n", "memory(2,9): error X2000: relative address without an address register"},
        {"ps_2_0\nmov_huge r0, c0\n", "memory(2,1): error X2009: invalid modifier '_huge' on 'mov'"},
        {"ps_2_0\n#include \"part.inc\"\n", "part.inc(2,1): error X2007: unknown instruction 'bogus'"},
        {"ps_2_0\ndef c0, 1, x, 0, 0\n", "memory(2,12): error X2012: invalid constant value 'x'"},
    };
    for (const Row& r : rows) {
        Compiled c = Assemble(r.src, &inc);
        EXPECT_TRUE(FAILED(c.hr)) << r.src;
        EXPECT_EQ(c.errors.substr(0, c.errors.find('\n')), r.want) << r.src;
    }
}

// Goes from text to tokens, to a listing and back to tokens. Tokens are compared rather than text,
// because the listing may spell an operand differently. A mistake made alike in both directions
// would pass here; the tests with literal token values above cover that.
TEST(ShaderDisassemble, ListingReassemblesToTheSameTokens)
{
    const char* programs[] = {
        "vs_1_1\ndcl_position0 v0\ndcl_normal v3\ndef c10, 1, 0.5, 0, -2\nm4x4 oPos, v0, c0\n"
        "dp3 r0.x, v3, c4\nmax r0.x, r0.x, c10.z\nmul oD0, r0.x, c5\nmov oT0.xy, -v0.yx\n",
        "ps_1_4\ntexld r0, t0\ntexcrd r1.xyz, t1\n",
        "ps_1_1\ntex t0\nmul r0, t0, v0_bx2\n+mov r0.a, 1-t0\n",
        "ps_3_0\ndcl_texcoord0 v0.xy\ndcl_cube s1\ndcl vFace\ntexldp_pp r0, v0, s1\ncmp r0, -r0_abs, c0, c1\n"
        "mov_x2 r1, r0\nmov oC0, r1.wzyx\n",
    };
    for (const char* p : programs) {
        Compiled a = Assemble(p);
        ASSERT_EQ(a.hr, D3D_OK) << p << a.errors;
        ID3DXBuffer* listing = nullptr;
        // The header must come out first in the listing. As the text is assembled again below, the
        // assembler also has to skip // lines.
        ASSERT_EQ(D3DXDisassembleShader(a.code.data(), FALSE, "// header\n", &listing), D3D_OK);
        std::string text = static_cast<const char*>(listing->GetBufferPointer());
        listing->Release();
        EXPECT_EQ(text.rfind("// header\n", 0), 0u);
        Compiled b = Assemble(text);
        ASSERT_EQ(b.hr, D3D_OK) << text << b.errors;
        EXPECT_EQ(a.code, b.code) << text;
    }
}

// Only the tokens are passed to the disassembler, so the names Tint and Base can come only from
// the constant table embedded in them. The columns are name, first register and register count;
// the spacing is compared exactly, so a change of column width has to be made here too.
TEST(ShaderDisassemble, CompiledCodeListsItsParameters)
{
    Compiled c = Compile("float4 Tint; sampler2D Base; float4 PS(float2 uv : TEXCOORD0) : COLOR "
                         "{ return tex2D(Base, uv) * Tint; }",
                         "ps_2_0", "PS");
    ASSERT_EQ(c.hr, D3D_OK) << c.errors;
    ID3DXBuffer* listing = nullptr;
    ASSERT_EQ(D3DXDisassembleShader(c.code.data(), FALSE, nullptr, &listing), D3D_OK);
    std::string text = static_cast<const char*>(listing->GetBufferPointer());
    listing->Release();
    EXPECT_NE(text.find("// Parameters:"), std::string::npos);
    EXPECT_NE(text.find("//   Tint                 c0     1"), std::string::npos) << text;
    EXPECT_NE(text.find("//   Base                 s0     1"), std::string::npos) << text;
    EXPECT_NE(text.find("    ps_2_0"), std::string::npos);
}

// Every buffer the shader calls hand out starts with one reference, counts AddRef and Release, and
// goes with the last Release (the sanitizer sees a leak or a second delete).
TEST(ShaderBuffers, CountReferencesAndGoWithTheLast)
{
    ID3DXBuffer* code = nullptr;
    // Uses a matrix constant, so the code carries a constant table for D3DXGetShaderConstantTable
    // to return below.
    const std::string src = "float4x4 M; float4 VS(float4 p : POSITION) : POSITION { return mul(p, M); }";
    ASSERT_EQ(D3DXCompileShader(src.data(), UINT(src.size()), nullptr, nullptr, "VS", "vs_2_0", 0, &code, nullptr,
                                nullptr),
              D3D_OK);
    ASSERT_NE(code, nullptr);
    ID3DXBuffer* made = nullptr;
    ASSERT_EQ(D3DXCreateBuffer(16, &made), D3D_OK);
    ID3DXConstantTable* table = nullptr;
    ASSERT_EQ(D3DXGetShaderConstantTable(static_cast<const DWORD*>(code->GetBufferPointer()), &table), D3D_OK);
    ID3DXBuffer* listing = nullptr;
    ASSERT_EQ(D3DXDisassembleShader(static_cast<const DWORD*>(code->GetBufferPointer()), FALSE, nullptr, &listing),
              D3D_OK);

    // Goes through IUnknown so that one loop serves both the buffers and the constant table. The
    // code comes last, after the table and listing that were made from it.
    for (IUnknown* b : {static_cast<IUnknown*>(made), static_cast<IUnknown*>(table), static_cast<IUnknown*>(listing),
                        static_cast<IUnknown*>(code)}) {
        EXPECT_EQ(b->AddRef(), 2u);
        EXPECT_EQ(b->AddRef(), 3u);
        EXPECT_EQ(b->Release(), 2u);
        EXPECT_EQ(b->Release(), 1u);
        // The count reaches 0 and the object is gone, so none of the four pointers may be used
        // after its pass.
        EXPECT_EQ(b->Release(), 0u);
    }
}

// A constant table laid out as other compilers write it: strings first, types shared, a default
// value, with a real instruction stream around it.
TEST(ShaderConstantTable, ReadsForeignLayoutAndRefusesBrokenOnes)
{
    // Offsets in the table count from the start of this block, not from the shader code. It is
    // zeroed, so fields not set below, such as the flags at 20, read as 0.
    std::vector<uint8_t> t(256, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&t[at], &v, 4); };
    // Writes the low byte first, the order the 16-bit fields are stored in.
    auto put16 = [&](size_t at, uint32_t v) { t[at] = uint8_t(v); t[at + 1] = uint8_t(v >> 8); };
    // 25 bytes with the last terminator: Maker lands at 28, World at 34, Light at 40 and vs_2_0 at
    // 46. The offsets written below rely on these positions.
    std::memcpy(&t[28], "Maker\0World\0Light\0vs_2_0", 25);
    // The 28-byte header: its own size, the creator's name, the version, the number of constants,
    // where their records start and the target name.
    put32(0, 28);
    put32(4, 28);
    put32(8, 0xFFFE0200);
    put32(12, 2);
    put32(16, 60);
    put32(24, 46);
    // infos at 60: World c4 x4, Light c0 x1, both pointing at types at 100 and 116
    put32(60, 34); put16(64, D3DXRS_FLOAT4); put16(66, 4); put16(68, 4); put32(72, 100); put32(76, 200);
    // Records are 20 bytes each, so the second one starts at 60 + 20.
    put32(80, 40); put16(84, D3DXRS_FLOAT4); put16(86, 0); put16(88, 1); put32(92, 116);
    // Type records of 16 bytes: class, base type, rows, columns, elements. World is a 4x4 float
    // matrix, Light a vector of 4.
    put16(100, D3DXPC_MATRIX_COLUMNS); put16(102, D3DXPT_FLOAT); put16(104, 4); put16(106, 4); put16(108, 1);
    put16(116, D3DXPC_VECTOR); put16(118, D3DXPT_FLOAT); put16(120, 1); put16(122, 4); put16(124, 1);
    // The table travels in a comment token: 0xFFFE in the low word, the length in DWORDs in the
    // high word. Here that is 1 for the FourCC plus 256 / 4, so 65.
    std::vector<DWORD> code = {0xFFFE0200, 0xFFFE | DWORD(1 + t.size() / 4) << 16, kConstantTableFourCC};
    size_t at = code.size();
    code.resize(at + t.size() / 4);
    std::memcpy(&code[at], t.data(), t.size());
    for (DWORD x : {0x02000009u, 0xC0010000u, 0x90E40000u, 0xA0E40000u, 0x0000FFFFu}) // dp4 oPos.x, v0, c0
        code.push_back(x);
    ID3DXConstantTable* table = nullptr;
    ASSERT_EQ(D3DXGetShaderConstantTable(code.data(), &table), D3D_OK);
    D3DXCONSTANTTABLE_DESC td{};
    table->GetDesc(&td);
    EXPECT_STREQ(td.Creator, "Maker");
    EXPECT_EQ(td.Constants, 2u);
    D3DXCONSTANT_DESC d{};
    UINT n = 1;
    ASSERT_EQ(table->GetConstantDesc(table->GetConstantByName(nullptr, "World"), &d, &n), D3D_OK);
    EXPECT_EQ(d.RegisterIndex, 4u);
    EXPECT_EQ(d.RegisterCount, 4u);
    EXPECT_EQ(d.Class, D3DXPC_MATRIX_COLUMNS);
    EXPECT_EQ(d.Rows, 4u);
    EXPECT_EQ(table->GetConstantByName(nullptr, "world"), nullptr); // exact case
    EXPECT_EQ(table->GetConstantByName(nullptr, "Missing"), nullptr);
    table->Release();

    // Broken offsets, counts and truncation are refused, never read past the block.
    struct Break {
        // Byte offset within the table and the value written there. In order: a name far outside
        // the block, a type offset near the 32-bit limit that wraps if something is added to it, a
        // count whose product with 20 overflows 32 bits, records at 250 that need 40 bytes in a
        // block of 256, and a header size below 28.
        size_t at;
        uint32_t value;
    } breaks[] = {{60, 5000}, {72, 0xFFFFFFF0u}, {12, 0x7FFFFFFF}, {16, 250}, {0, 4}};
    for (const Break& b : breaks) {
        std::vector<DWORD> bad = code;
        // Index 3 is the first DWORD of the table, after the version, the comment token and the
        // FourCC. Each pass starts from a fresh copy, so only one field is broken at a time.
        std::memcpy(reinterpret_cast<uint8_t*>(&bad[3]) + b.at, &b.value, 4);
        ID3DXConstantTable* t2 = nullptr;
        EXPECT_TRUE(FAILED(D3DXGetShaderConstantTable(bad.data(), &t2))) << b.at;
        // A refused table must leave the caller's pointer null, so there is nothing to release.
        EXPECT_EQ(t2, nullptr);
    }
    // The comment length of 2 covers the FourCC and a single DWORD of table, 4 bytes where the
    // header needs 28.
    std::vector<DWORD> shortTable = {0xFFFE0200, 0x0002FFFE, kConstantTableFourCC, 28, 0x0000FFFF};
    ID3DXConstantTable* t3 = nullptr;
    EXPECT_TRUE(FAILED(D3DXGetShaderConstantTable(shortTable.data(), &t3))); // no room for its header
    std::vector<DWORD> noEnd = {0xFFFE0200, 0x00000001}; // and a stream without end: bounded scan
    // None of these DWORDs is a comment token, so there is no table to find and the call has to
    // fail.
    noEnd.resize(64, 0);
    noEnd.push_back(0x0000FFFF);
    EXPECT_TRUE(FAILED(D3DXGetShaderConstantTable(noEnd.data(), &t3)));
    EXPECT_TRUE(FAILED(D3DXGetShaderConstantTable(nullptr, &t3)));
}

// The fixture supplies m_device; the tests above need no device.
class ShaderDeviceTest : public Testing::DeviceTest {};

TEST_F(ShaderDeviceTest, DeviceTakesCompiledAndAssembledCode)
{
    Compiled vs = Compile(kProgram, "vs_3_0");
    Compiled ps = Assemble("ps_2_0\ndcl_2d s0\ndcl t0.xy\ntexld r0, t0, s0\nmov oC0, r0\n");
    ASSERT_EQ(vs.hr, D3D_OK);
    ASSERT_EQ(ps.hr, D3D_OK);
    IDirect3DVertexShader9* v = nullptr;
    IDirect3DPixelShader9* p = nullptr;
    ASSERT_EQ(m_device->CreateVertexShader(vs.code.data(), &v), D3D_OK);
    ASSERT_EQ(m_device->CreatePixelShader(ps.code.data(), &p), D3D_OK);
    UINT size = 0;
    // Without a destination the call only reports the size, which is in bytes.
    v->GetFunction(nullptr, &size);
    EXPECT_EQ(size, D3DXGetShaderSize(vs.code.data()));
    // The whole stream counts, including the embedded constant table and compile information, not
    // just the instructions.
    EXPECT_EQ(size, vs.code.size() * 4);
    // Kinds are checked against the call.
    IDirect3DPixelShader9* wrong = nullptr;
    // The code is valid but starts with the vertex shader version word 0xFFFE, where a pixel
    // shader has 0xFFFF.
    EXPECT_EQ(m_device->CreatePixelShader(vs.code.data(), &wrong), D3DERR_INVALIDCALL);
    v->Release();
    p->Release();
}
