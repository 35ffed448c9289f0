// Pixel and vertex shaders of the render server: compilation from HLSL with the macros of key and
// device, assembly and precompiled files, registers of the named constants, sharing by (file, key),
// release, the include handler, failures with their messages, and reload after a source changed.
#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Platform/d3d9/toolchain/ShaderToolchain.h"
#include "Platform/win32/HostSeam.h"
#include "RenderSystem/Shaders/ShaderCache.h"
#include "RenderSystem/Shaders/ShaderCompile.h"
#include "RenderSystem/tests/RenderTestFixture.h"
#include "RenderSystem/Shaders/tests/ShaderCompileFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Zint::RenderTest {
namespace {

// Registers go only to constants the compiled code reads, in an order the tests count on. The
// matrix fills c0 to c3, so TDiffuseColor lands on c4. TFogParameters is read only under
// FOG_ENABLED and then takes c5. TWorld is declared between them yet takes nothing, because it is
// never read. Reordering or using another constant here changes the expected register tables.
const char* const kVertexSource = R"(// <version: vs_2_0>
float4x4 TWorldViewProjection;
float4x4 TWorld;
float4 TDiffuseColor;
float4 TFogParameters;
struct VS_OUT { float4 pos : POSITION; float4 color : COLOR0; };
VS_OUT VS(float4 pos : POSITION)
{
    VS_OUT o;
    o.pos = mul(pos, TWorldViewProjection);
    o.color = TDiffuseColor;
#ifdef FOG_ENABLED
    o.color = o.color * TFogParameters.x;
#endif
    return o;
}
)";

// Color0 is pinned to c2, which leaves c0 as the first free register for FogColor once FOG_ENABLED
// makes the code read it. The version tag in the first line names the wanted profile; a source
// without a tag the loader can find is refused.
const char* const kPixelSource = R"(// <version: ps_2_0>
float4 Color0 : register(c2);
float4 FogColor;
float4 AmbientColor;
sampler2D DiffuseMap;
float4 PS(float2 uv : TEXCOORD0) : COLOR
{
    float4 c = tex2D(DiffuseMap, uv) * Color0;
#ifdef FOG_ENABLED
    c = c + FogColor;
#endif
    return c;
}
)";

// Gives the position of a name in a constant name table, which is the argument GetRegister takes,
// not the register itself. The comparison is exact, letter case included.
int Index(const char* const* names, int count, const char* name)
{
    for (int i = 0; i < count; ++i)
        if (std::strcmp(names[i], name) == 0)
            return i;
    // ADD_FAILURE marks the test as failed without returning, so it can stand in a function that
    // returns a value. The 0 after it keeps the caller's GetRegister call on a valid index.
    ADD_FAILURE() << name;
    return 0;
}

// Copies the bytes by range, so zero bytes inside encoded shader data do not end the string early.
std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Pixel and vertex constants have separate name tables, so an index from one helper must not be
// used on the other kind of shader.
int PixelIndex(const char* name) { return Index(kPixelShaderConstantNames, kPixelShaderRegisters, name); }
int VertexIndex(const char* name) { return Index(kVertexShaderConstantNames, kVertexShaderRegisters, name); }

// Gives the tests a suite name of their own. They write sources into a folder and load them
// through the "sh:" alias, which resolves to Dir(), as the expected log messages show.
class ShaderCompileTest : public ShaderFileFixture {};

TEST_F(ShaderCompileTest, OnlyUsedConstantsGetRegistersAndKeysGiveTheirMacros)
{
    Write("Model.vsh", kVertexSource);
    Write("Model.psh", kPixelSource);
    // As a whole this key yields one texture coordinate set and fog: NUM_TEXCOORDS=1 and
    // FOG_ENABLED are in the macro table checked below.
    const VertexShaderKey fog{0x1, 0, 0, 1};
    // Bit 0x2000 turns fog on and the point light count starts at bit 24, so the key is 0x03002000
    // and gives FOG_ENABLED and NUM_POINTLIGHTS=3.
    const PixelShaderKey pixelFog = 0x2000 | (3u << 24);
    VertexShader* plain = rs->CreateVertexShader("sh:Model.vsh");
    VertexShader* fogged = rs->CreateVertexShader("sh:Model.vsh", &fog);
    PixelShader* pixel = rs->CreatePixelShader("sh:Model.psh");
    PixelShader* pixelFogged = rs->CreatePixelShader("sh:Model.psh", &pixelFog);
    // Stops before any null pointer is used below, and prints the captured log so that a compile
    // error can be read in the test output.
    ASSERT_TRUE(plain && fogged && pixel && pixelFogged) << Joined();

    // One row serves both variants of a shader: the first register is expected without a key, the
    // second with the fog key.
    struct Row {
        const char* name;
        uint16_t plain, fogged; // 0xFFFF: absent
    } vertexRows[] = {
        {"TWorldViewProjection", 0, 0},
        {"TDiffuseColor", 4, 4},
        {"TFogParameters", 0xFFFF, 5}, // reached only under FOG_ENABLED
        {"TWorld", 0xFFFF, 0xFFFF},    // declared, never used
        {"TBonesPalette", 0, 0},       // absent: falls back to c0
        {"TCameraView", 0xFFFF, 0xFFFF},
    };
    for (const Row& r : vertexRows) {
        EXPECT_EQ(plain->GetRegister(VertexIndex(r.name)), r.plain) << r.name;
        EXPECT_EQ(fogged->GetRegister(VertexIndex(r.name)), r.fogged) << r.name;
    }
    // Color0 stays on c2 in both variants because of its explicit register. FogColor gets c0 only
    // with fog. Unlike TBonesPalette among the vertex constants, an absent pixel constant in these
    // rows has no fallback.
    const Row pixelRows[] = {
        {"Color0", 2, 2}, {"FogColor", 0xFFFF, 0}, {"AmbientColor", 0xFFFF, 0xFFFF}, {"AlphaRef", 0xFFFF, 0xFFFF}};
    for (const Row& r : pixelRows) {
        EXPECT_EQ(pixel->GetRegister(PixelIndex(r.name)), r.plain) << r.name;
        EXPECT_EQ(pixelFogged->GetRegister(PixelIndex(r.name)), r.fogged) << r.name;
    }

    // The macro tables the compiler was given, as the code records them.
    EXPECT_EQ(MacroNames(*fogged), (std::vector<std::string>{"NUM_TEXCOORDS=1", "FOG_ENABLED", "AMBIENT_ENABLED",
                                                            "BONES_PALETTE_SIZE=24"}));
    // Without a key only the macros that come from the device are present. The next check shows
    // that the key's macros are appended after them, so the order of the table is tested too.
    EXPECT_EQ(MacroNames(*pixel), (std::vector<std::string>{"DEV_VERSION", "HARDWARE_SHADOWMAP", "SHADER_MODEL=1"}));
    EXPECT_EQ(MacroNames(*pixelFogged), (std::vector<std::string>{"DEV_VERSION", "HARDWARE_SHADOWMAP", "SHADER_MODEL=1",
                                                                 "FOG_ENABLED", "NUM_POINTLIGHTS=3"}));
    // The profile comes from the version tag in the first line of kPixelSource.
    EXPECT_EQ(Info(*pixel).profile, "ps_2_0");
    EXPECT_EQ(rs->GetShaderModel(), "1");
    // The path is meant to be set only while a shader compiles, so it has to be empty again once
    // the create calls have returned.
    EXPECT_TRUE(rs->GetCompilingShaderPath().empty());

    // References count from zero: a new shader has 0, so its only owner's Release gives -1 and
    // deletes it. The pointer must not be used afterwards.
    for (auto* v : {plain, fogged})
        EXPECT_EQ(v->Release(), -1);
    for (auto* p : {pixel, pixelFogged})
        EXPECT_EQ(p->Release(), -1);
    // Each live shader holds one reference to the server, so the count returns to 0 once all four
    // are gone.
    EXPECT_EQ(rs->GetRefCount(), 0);
}

TEST_F(ShaderCompileTest, SharedByFileAndKeyAndReleasedAtZero)
{
    Write("Water.psh", kPixelSource);
    // k2 differs from k1 in the listing bit alone, which shows that the whole key is compared and
    // not just the bits that become macros.
    const PixelShaderKey k1 = 0x2000, k2 = 0x2000 | PSKEY_WRITE_LISTING, k3 = 0x4;
    PixelShader* a = rs->CreatePixelShader("sh:Water.psh", &k1);
    ASSERT_TRUE(a) << Joined();
    PixelShader* same = rs->CreatePixelShader("SH:WATER.PSH", &k1);
    EXPECT_EQ(same, a) << "the same file in another letter case and the same key";
    // Two owners count as 1, because the first owner is not counted. The second create call added
    // this reference instead of compiling again.
    EXPECT_EQ(a->GetRef(), 1);
    PixelShader* listing = rs->CreatePixelShader("sh:Water.psh", &k2);
    PixelShader* other = rs->CreatePixelShader("sh:Water.psh", &k3);
    ASSERT_TRUE(listing && other);
    EXPECT_NE(listing, a) << "the listing bit makes another variant";
    EXPECT_EQ(rs->GetRefCount(), 3) << "one reference per linked object";

    // One group: the head sits in its bucket, the other variants hang off it in creation order.
    const auto& bucket = rs->GetPixelShaderTable().GetBucket(int(HashShaderPath(a->GetName())));
    // The table holds only the head of a group. The bucket is found by hashing the shader's full
    // name, so all variants of one file share it.
    EXPECT_EQ(bucket.first, a);
    // The variants form a chain through m_NextBrother. The head's m_LastBrother points at the
    // tail, which is where new variants are appended.
    EXPECT_EQ(a->m_NextBrother, listing);
    EXPECT_EQ(listing->m_NextBrother, other);
    EXPECT_EQ(a->m_LastBrother, other);

    // The shader was handed out twice, so the first Release only drops the extra reference and the
    // group stays as it was.
    EXPECT_EQ(a->Release(), 0);
    EXPECT_EQ(a->Release(), -1); // the head goes: its first variant takes over the group
    // The shader a is deleted here and must not be read any more. The bucket is held by reference,
    // so it shows the new head without another lookup.
    EXPECT_EQ(bucket.first, listing);
    // A null m_FirstBrother marks the head; the other members point back at it. When the head
    // changes, each remaining member has to be redirected, or a later lookup or release would
    // follow a dangling pointer.
    EXPECT_EQ(listing->m_FirstBrother, nullptr);
    EXPECT_EQ(other->m_FirstBrother, listing);
    EXPECT_EQ(listing->m_LastBrother, other);
    // This lookup takes another reference, which is why the Release on the next line gives 0 and
    // not -1.
    EXPECT_EQ(rs->CreatePixelShader("sh:Water.psh", &k3), other) << "still found by name";
    EXPECT_EQ(other->Release(), 0);

    // The object for k1 was deleted above, so this builds a new one. It joins at the tail and does
    // not get its old place at the head back: listing, other, again.
    PixelShader* again = rs->CreatePixelShader("sh:Water.psh", &k1);
    ASSERT_TRUE(again);
    EXPECT_EQ(listing->m_NextBrother, other);
    EXPECT_EQ(other->m_NextBrother, again);
    EXPECT_EQ(other->Release(), -1); // a middle member leaves its group
    EXPECT_EQ(listing->m_NextBrother, again);
    // Removing a middle member must join its neighbours and leave the head's tail pointer where it
    // was.
    EXPECT_EQ(listing->m_LastBrother, again);
    EXPECT_EQ(again->Release(), -1);
    // A group of one has no tail pointer: once the last variant leaves, m_LastBrother is null
    // again and does not point at the head itself.
    EXPECT_EQ(listing->m_LastBrother, nullptr);
    EXPECT_EQ(rs->GetRefCount(), 1);

    // Binding takes no reference: the Release below still gives -1 while the shader is bound. The
    // state cache therefore has to drop its pointer when the shader is deleted.
    rs->SetPixelShader(listing);
    EXPECT_EQ(listing->Release(), -1);
    EXPECT_EQ(rs->GetCachedPixelShader(), nullptr) << "the state cache forgets a deleted shader";
    EXPECT_TRUE(rs->GetPixelShaderTable().Empty());
    EXPECT_EQ(rs->GetRefCount(), 0);
}

TEST_F(ShaderCompileTest, AssemblyAndPrecompiledFiles)
{
    // Assembly names its version in its own first statement, so these files need no version tag in
    // a comment.
    Write("Selected.psa", "ps_1_1\nmov r0, c0\n");
    Write("Edge.vsa", "vs_1_1\ndcl_position0 v0\ndp4 oPos.x, v0, c0\n");
    PixelShader* ps = rs->CreatePixelShader("sh:Selected.psa");
    VertexShader* vs = rs->CreateVertexShader("sh:Edge.vsa");
    ASSERT_TRUE(ps && vs) << Joined();
    // The first word of Direct3D 9 shader code is the version: 0xFFFF marks a pixel shader and
    // 0x0101 stands for 1.1.
    EXPECT_EQ(Code(*ps).front(), 0xFFFF0101u);
    // Assembly names no constants, so a pixel shader built from it reports each index as absent.
    for (int i = 0; i < kPixelShaderRegisters; ++i)
        EXPECT_EQ(ps->GetRegister(i), 0xFFFF);
    // A vertex shader from assembly gets a fixed assumption instead: TWorldViewProjection is taken
    // to start at c0, while TWorld stays absent.
    EXPECT_EQ(vs->GetRegister(VertexIndex("TWorldViewProjection")), 0);
    EXPECT_EQ(vs->GetRegister(VertexIndex("TWorld")), 0xFFFF);

    // A precompiled pixel shader is the code as it stands.
    const std::vector<DWORD> code = Code(*ps);
    // The vector counts 32-bit words and WriteBytes takes bytes, hence the factor of 4.
    WriteBytes("Selected.pso", code.data(), code.size() * 4);
    // Only the extension differs from the assembly file, and it selects the path that loads
    // finished code instead of assembling text.
    PixelShader* binary = rs->CreatePixelShader("sh:Selected.pso");
    ASSERT_TRUE(binary) << Joined();
    EXPECT_EQ(Code(*binary), code);
    EXPECT_EQ(ps->Release(), -1);
    EXPECT_EQ(vs->Release(), -1);
    EXPECT_EQ(binary->Release(), -1);
    EXPECT_EQ(rs->GetRefCount(), 0);
}

TEST_F(ShaderCompileTest, FailuresSayWhyAndGiveNull)
{
    // The first line has 34 characters and 400 spaces follow, so the tag begins at offset 434.
    // That is too late for the search, and the file is treated like one without a tag.
    const std::string late = "float4 PS() : COLOR { return 0; }\n" + std::string(400, ' ') + "// <version: ps_2_0>\n";
    // A version word and one complete mov instruction, but not the closing word 0x0000FFFF, so the
    // device has to refuse the code.
    const DWORD noEnd[] = {0xFFFF0200, 0x00000001, 0x800F0800, 0xA0E40000};
    Write("Late.psh", late);
    Write("Broken.psh", "// <version: ps_2_0>\nfloat4 a;\n\n  foo4 b;\nfloat4 PS() : COLOR { return a; }\n");
    Write("Broken.vsh", "// <version: vs_2_0>\nfloat4 VS() : POSITION {\n");
    Write("Broken.psa", "ps_2_0\nmov r0, c0\nfrob r1, c1\n");
    WriteBytes("Cut.pso", noEnd, sizeof noEnd);
    // Three bytes do not even fill one 32-bit word. The file must be refused with the same error
    // code as the truncated one.
    WriteBytes("Odd.pso", "\x01\x02\x03", 3);
    Write("Binary.vso", "");
    // Each row expects its messages to appear in sequence. Some are only the start of a message,
    // such as "line memory(3,", which leaves the column open.
    struct Row {
        const char* name;
        bool vertex;
        std::vector<std::string> lines; // in this order among the log lines
    } rows[] = {
        {"sh:Missing.psh", false, {"WARNING: File <" + Dir() + "Missing.psh> not found.",
                                   "WARNING: Can't find/compile pixel shader <sh:Missing.psh>"}},
        {"sh:Late.psh", false, {"WARNING: Target version not specified for pixel shader " + Dir() + "Late.psh"}},
        {"sh:Broken.psh", false, {"Shader: " + Dir() + "Broken.psh", "Pixel shader info:",
                                  "WARNING: Failed to compile (" + Dir() +
                                      "Broken.psh) -> line memory(4,3): error X3000: unrecognized identifier 'foo4'"}},
        {"sh:Broken.vsh", true, {"Shader: " + Dir() + "Broken.vsh", "Vertex shader info:",
                                 "NumTexCoords        : 1", "AmbientEnabled      : true",
                                 "Failed to compile (" + Dir() + "Broken.vsh) -> line memory(2,24)"}},
        {"sh:Broken.psa", false, {"WARNING: Failed to compile (" + Dir() + "Broken.psa) -> line memory(3,"}},
        {"sh:Cut.pso", false, {"Failed to create pixel shader <" + Dir() + "Cut.pso>, code(0x8876086C)"}},
        {"sh:Odd.pso", false, {"Failed to create pixel shader <" + Dir() + "Odd.pso>, code(0x8876086C)"}},
        {"sh:Binary.vso", true, {"CreateVertexShader(" + Dir() + "Binary.vso) -> Binary shaders not implemented!",
                                 "WARNING: Can't find/compile vertex shader <sh:Binary.vso>"}},
    };
    // Given to the vertex rows only. Its last field is the texture coordinate count that the
    // broken vertex shader's info block prints as 1.
    const VertexShaderKey vertexKey{0x400, 0, 0, 1};
    for (const Row& r : rows) {
        // Without this, a line left by an earlier row could satisfy the expectations of this one.
        log.Clear();
        const bool made = r.vertex ? rs->CreateVertexShader(r.name, &vertexKey) != nullptr
                                   : rs->CreatePixelShader(r.name) != nullptr;
        EXPECT_FALSE(made) << r.name;
        ExpectLinesInOrder(r.lines);
        // The path must be cleared on the failing ways out as well, or a later message could name
        // the wrong shader.
        EXPECT_TRUE(rs->GetCompilingShaderPath().empty());
    }
    // Bad input is reported in the log and never as an assert. The empty tables and the zero count
    // show that no partly built shader stays registered or keeps the server alive.
    EXPECT_EQ(log.Asserts(), 0) << Joined();
    EXPECT_TRUE(rs->GetPixelShaderTable().Empty());
    EXPECT_TRUE(rs->GetVertexShaderTable().Empty());
    EXPECT_EQ(rs->GetRefCount(), 0);
}

TEST_F(ShaderCompileTest, OutOfVideoMemoryRetriesOnceAfterEviction)
{
    Write("Model.psh", kPixelSource);
    Write("Selected.psa", "ps_1_1\nmov r0, c0\n");
    // The smallest complete 1.1 program: the version word, one mov from c0 to r0 and the end word.
    const DWORD code[] = {0xFFFF0101, 0x00000001, 0x800F0000, 0xA0E40000, 0x0000FFFF};
    WriteBytes("Selected.pso", code, sizeof code);
    // One failure is cured by evicting and trying again. With two failures the second try fails as
    // well and the shader is given up, still after a single eviction.
    struct Row {
        const char* name;
        int failures; // of the device's creation calls
        bool made;
        uint32_t evictions;
    } rows[] = {
        {"sh:Model.psh", 1, true, 1},  {"sh:Model.psh", 2, false, 1}, {"sh:Selected.psa", 1, true, 1},
        {"sh:Selected.pso", 1, false, 0}, // precompiled files are not retried
    };
    for (const Row& r : rows) {
        log.Clear();
        // Makes the next r.failures calls that create a pixel shader return the error, so failure
        // sets in at the device and not in the compiler.
        soft->FailNext(D3D9::Call::CreatePixelShader, D3DERR_OUTOFVIDEOMEMORY, r.failures);
        // The device's call counter runs on through all rows, so each row compares the difference.
        const uint32_t before = soft->Calls(D3D9::Call::EvictManagedResources);
        PixelShader* p = rs->CreatePixelShader(r.name);
        EXPECT_EQ(p != nullptr, r.made) << r.name << " " << r.failures;
        EXPECT_EQ(soft->Calls(D3D9::Call::EvictManagedResources) - before, r.evictions) << r.name;
        // A failed row must log the file and the error code. Adding 3 to the name skips "sh:",
        // since the message has the resolved path, and 0x8876017C is D3DERR_OUTOFVIDEOMEMORY.
        if (p)
            EXPECT_EQ(p->Release(), -1);
        else
            EXPECT_TRUE(log.Saw("shader <" + Dir() + std::string(r.name + 3) + ">, code(0x8876017C)")) << Joined();
        // Disarms any failure that was not used up, so that it cannot hit the next row.
        soft->FailNext(D3D9::Call::CreatePixelShader, D3D_OK, 0);
    }
}

TEST_F(ShaderCompileTest, IncludesThroughAliasesAndBesideTheShader)
{
    Write("Common.h", "float4 AmbientColor;\n");
    Write("Sub/Light.h", "float4 FogColor;\n");
    // The first include goes through the alias to the root folder. The second has no alias and is
    // found only because Light.h lies in Sub, beside the shader.
    Write("Sub/Lit.psh", "// <version: ps_2_0>\n#include \"sh:Common.h\"\n#include \"Light.h\"\n"
                         "float4 PS() : COLOR { return AmbientColor + FogColor; }\n");
    PixelShader* p = rs->CreatePixelShader("sh:Sub/Lit.psh");
    ASSERT_TRUE(p) << Joined();
    // Both constants come from included files and get registers in the order of the includes.
    EXPECT_EQ(p->GetRegister(PixelIndex("AmbientColor")), 0);
    EXPECT_EQ(p->GetRegister(PixelIndex("FogColor")), 1);
    EXPECT_EQ(p->Release(), -1);

    Write("Lost.psh", "// <version: ps_2_0>\n#include \"Nowhere.h\"\nfloat4 PS() : COLOR { return 0; }\n");
    Write("Empty.h", "");
    // The body does not depend on the include at all. The compile fails only because an include of
    // zero bytes counts as an error, with a message different from the one for a missing file.
    Write("Blank.psh", "// <version: ps_2_0>\n#include \"Empty.h\"\nfloat4 PS() : COLOR { return 0; }\n");
    EXPECT_EQ(rs->CreatePixelShader("sh:Lost.psh"), nullptr);
    EXPECT_TRUE(log.Saw("Include file <Nowhere.h> not found."));
    EXPECT_EQ(rs->CreatePixelShader("sh:Blank.psh"), nullptr);
    EXPECT_TRUE(log.Saw("Include file <Empty.h> zero sized."));

    // Beside a shader whose folder is 384 characters or longer nothing is looked for.
    const std::string deep = std::string(200, 'd') + "/" + std::string(200, 'e') + "/";
    Write(deep + "Light.h", "float4 FogColor;\n");
    Write(deep + "Deep.psh", "// <version: ps_2_0>\n#include \"Light.h\"\nfloat4 PS() : COLOR { return FogColor; }\n");
    log.Clear();
    EXPECT_EQ(rs->CreatePixelShader(("sh:" + deep + "Deep.psh").c_str()), nullptr);
    // Light.h does exist beside the shader, so the failure can come only from the length check.
    EXPECT_TRUE(log.Saw("size<384")) << Joined();
    EXPECT_TRUE(log.Saw("Include file <Light.h> not found."));
    // The size check reports through an assert, so this test has to announce one.
    expectedAsserts = 1;
}

TEST_F(ShaderCompileTest, ListingOfThePixelKeyBit)
{
    Write("Water.psh", kPixelSource);
    MakeDir("AsmPS");
    // Listings go to the folder behind the "shaders" alias, so it must be set before the shader is
    // compiled. It is taken back before the first ASSERT, so that an early exit cannot leave it to
    // other tests.
    SetPathID("shaders", Dir().c_str());
    // Bit 0x2000 gives the FogEnabled line of the listing, 0x8000 the AlphaTestEnabled line, and
    // the 2 from bit 24 the NumPointLights line.
    const PixelShaderKey key = 0x2000 | 0x8000 | PSKEY_WRITE_LISTING | (2u << 24);
    PixelShader* p = rs->CreatePixelShader("sh:Water.psh", &key);
    SetPathID("shaders", nullptr);
    ASSERT_TRUE(p) << Joined();
    // The number in the file name is the key in decimal without the listing bit: 0x0200A000 gives
    // Water_#33595392_ps.asm.
    const std::string listing = Read("AsmPS/Water_#" + std::to_string(0x2000 | 0x8000 | (2 << 24)) + "_ps.asm");
    // Searching backwards from position 0 finds the text only at the very start, so this tests
    // that the listing begins with the block of defines.
    EXPECT_EQ(listing.rfind("//\n// Defines:\n//\n// NumPointLights      : 2\n// FogEnabled          : true\n"
                            "// AlphaTestEnabled    : true\n",
                            0),
              0u)
        << listing;
    // The disassembly follows the defines, and its version line proves that the file holds more
    // than the header.
    EXPECT_NE(listing.find("ps_2_0"), std::string::npos) << listing;
    EXPECT_EQ(p->Release(), -1);
}

TEST_F(ShaderCompileTest, ListingFindsItsFolderInAnotherLetterCase)
{
    // The name has "AsmPS" and a backslash; the folder on the disk is "asmps".
    Write("Water.psh", kPixelSource);
    // Only the lower-case folder exists, so the writer has to match an existing folder whatever
    // its letter case instead of relying on the exact name.
    MakeDir("asmps");
    SetPathID("shaders", Dir().c_str());
    const PixelShaderKey key = 0x8000 | PSKEY_WRITE_LISTING;
    PixelShader* p = rs->CreatePixelShader("sh:Water.psh", &key);
    SetPathID("shaders", nullptr);
    ASSERT_TRUE(p) << Joined();
    // The key without the listing bit is 0x8000, so the file is asmps/Water_#32768_ps.asm.
    const std::string listing = Read("asmps/Water_#" + std::to_string(0x8000) + "_ps.asm");
    EXPECT_EQ(listing.rfind("//\n// Defines:\n", 0), 0u) << listing;
    // No second folder may appear next to the existing one. The check needs a disk that tells
    // letter case apart, since elsewhere both names mean the same folder.
    EXPECT_FALSE(std::filesystem::exists(Dir() + "AsmPS"));
    EXPECT_EQ(p->Release(), -1);
}

TEST_F(ShaderCompileTest, AListingThatCannotBeWrittenKeepsTheOldOneAndSaysSo)
{
    Write("Water.psh", kPixelSource);
    const PixelShaderKey key = 0x8000 | PSKEY_WRITE_LISTING;
    const std::string name = "AsmPS/Water_#" + std::to_string(0x8000) + "_ps.asm";
    // Stands in for the listing of an earlier run, under exactly the name the new one would get.
    Write(name, "old listing");
    SetPathID("shaders", Dir().c_str());
    HostSeamReset();
    // Makes a write step of the host layer fail while the listing is saved. The resets before and
    // after keep injected failures out of the set-up and out of later tests.
    HostSeamFail(HostStep::Write, 1, 0);
    PixelShader* p = rs->CreatePixelShader("sh:Water.psh", &key);
    HostSeamReset();
    SetPathID("shaders", nullptr);
    // A listing is a by-product: failing to write it must not cost the shader.
    ASSERT_TRUE(p) << Joined();
    // The old text survives only if the new listing is not written straight over it but takes its
    // place after a complete write.
    EXPECT_EQ(Read(name), "old listing");
    // The warning shows the path as it was composed, with a backslash before the file name,
    // although the file on the disk is reached with a slash.
    EXPECT_TRUE(log.Saw("WARNING: Failed to write shader listing <" + Dir() + "AsmPS\\Water_#" +
                        std::to_string(0x8000) + "_ps.asm>.."))
        << Joined();
    std::error_code ec;
    // Any file other than the old listing fails the test. With an error code the iterator does not
    // throw but ends at once, so an unreadable folder would check nothing; the Read above has
    // already shown that the file is there.
    for (const auto& e : std::filesystem::directory_iterator(Dir() + "AsmPS", ec))
        EXPECT_EQ(e.path().filename(), "Water_#" + std::to_string(0x8000) + "_ps.asm") << "temporary file left";
    EXPECT_EQ(p->Release(), -1);
}

TEST_F(ShaderCompileTest, ReloadRebuildsChangedSourcesInPlace)
{
    Write("Model.psh", kPixelSource);
    Write("Model.vsh", kVertexSource);
    Write("Fixed.psa", "ps_1_1\nmov r0, c0\n");
    PixelShader* p = rs->CreatePixelShader("sh:Model.psh");
    PixelShader* fixed = rs->CreatePixelShader("sh:Fixed.psa");
    VertexShader* v = rs->CreateVertexShader("sh:Model.vsh");
    ASSERT_TRUE(p && fixed && v) << Joined();
    // Kept as an address to compare with. The reload may free the object, so it must not be
    // dereferenced later.
    IDirect3DPixelShader9* oldCode = p->GetD3DShader();
    const std::vector<DWORD> fixedCode = Code(*fixed);

    log.Clear();
    // With no file time changed nothing is rebuilt, yet the summary line is still written.
    EXPECT_EQ(rs->ReloadShaders(), 0);
    EXPECT_TRUE(log.Saw("Shaders reloaded 0 .. "));

    // Both shaders are bound so that the reload has something to unbind; the cached pointers are
    // checked after it.
    rs->SetPixelShader(p);
    rs->SetVertexShader(v);
    // The pixel source now reads AmbientColor first; its file time moves forward.
    Write("Model.psh", "// <version: ps_2_0>\nfloat4 AmbientColor; float4 Color0;\n"
                       "float4 PS() : COLOR { return AmbientColor * Color0; }\n");
    // Two writes in quick succession can carry the same file time, and the reload goes by time.
    // Moving it forward makes the change certain to be noticed.
    TouchLater("Model.psh");
    // Broken on purpose: this file counts as changed, but its rebuild must fail.
    Write("Model.vsh", "// <version: vs_2_0>\nfloat4 VS() : POSITION { return bogus; }\n{\n");
    TouchLater("Model.vsh");
    log.Clear();
    // Gives the cache file written by the rebuild a folder of its own, from which it is read back
    // below.
    ShaderFolder cache("shadercache");
    r_shadercache.SetBool(true); // a rebuild rewrites the cache file
    // Only successful rebuilds are counted: the pixel shader makes 1, the vertex shader fails and
    // the assembly file is unchanged.
    EXPECT_EQ(rs->ReloadShaders(), 1);
    r_shadercache.SetBool(false);
    EXPECT_NE(p->GetD3DShader(), oldCode);
    // The register table is replaced together with the code. Color0 has no explicit register in
    // the new source and moves from c2 to c1, so a stale table would send its value to the wrong
    // place.
    EXPECT_EQ(p->GetRegister(PixelIndex("AmbientColor")), 0);
    EXPECT_EQ(p->GetRegister(PixelIndex("Color0")), 1);
    const std::vector<DWORD> rebuilt = Code(*p);
    // The cache file carries the key in its name, here #0. Its bytes must equal a fresh encoding
    // of the new code and registers, which shows that the old entry was overwritten.
    EXPECT_EQ(cache.Read("Cache/Model.psh.#0"),
              Text(EncodeShaderCache(false, rebuilt.data(), rebuilt.size() * 4, p->GetRegisters())));
    EXPECT_EQ(Code(*fixed), fixedCode) << "unchanged files stay";
    EXPECT_TRUE(log.Saw("Pixel shader <" + Dir() + "Model.psh> reloaded.."));
    EXPECT_TRUE(log.Saw("WARNING: Can't find/compile vertex shader <" + Dir() + "Model.vsh>"));
    EXPECT_TRUE(log.Saw("Shaders reloaded 1 .. "));
    EXPECT_TRUE(v->GetD3DShader()) << "a failed rebuild keeps the old code";
    EXPECT_EQ(rs->GetCachedPixelShader(), nullptr) << "the replaced code is unbound";
    // The vertex slot falls back to the editor shader, even though the rebuild of v failed and its
    // old code is still there.
    EXPECT_EQ(rs->GetCachedVertexShader(), rs->GetEditorVertexShader());
    EXPECT_EQ(p->GetRef(), 0) << "the object and its references stay";

    log.Clear();
    EXPECT_EQ(rs->ReloadShaders(), 0) << "the new time was stored";
    for (auto* s : {p, fixed})
        EXPECT_EQ(s->Release(), -1);
    EXPECT_EQ(v->Release(), -1);
}

TEST_F(ShaderCompileTest, FreeAllShadersDeletesWhatIsLeft)
{
    Write("Model.psh", kPixelSource);
    Write("Model.vsh", kVertexSource);
    const PixelShaderKey key = 0x4;
    // The pointers are dropped on purpose: nobody releases these two shaders, so only
    // FreeAllShaders can remove them.
    ASSERT_TRUE(rs->CreatePixelShader("sh:Model.psh"));
    ASSERT_TRUE(rs->CreatePixelShader("sh:Model.psh", &key));
    VertexShader* v = rs->CreateVertexShader("sh:Model.vsh");
    ASSERT_TRUE(v);
    // An extra owner and a binding, to show that neither keeps a shader alive through
    // FreeAllShaders.
    v->AddRef();
    rs->SetVertexShader(v);
    // Three objects, so three references to the server. The extra AddRef belongs to the shader and
    // does not show here.
    EXPECT_EQ(rs->GetRefCount(), 3);
    // Deletes whatever the reference counts say. From here on v is a dangling pointer, and only
    // the tables, the state cache and the server's count may be examined.
    rs->FreeAllShaders();
    EXPECT_TRUE(rs->GetPixelShaderTable().Empty());
    EXPECT_TRUE(rs->GetVertexShaderTable().Empty());
    EXPECT_EQ(rs->GetCachedVertexShader(), nullptr);
    EXPECT_EQ(rs->GetRefCount(), 0);
}

TEST(ShaderCompileDevice, TheDeviceDecidesProfileModelAndPixelShaders)
{
    ShaderFolder folder("sh");
    // The tag asks for a profile above what any row's device offers, so the profile that comes out
    // is decided by the device alone.
    folder.Write("Best.psh", "// <version: ps_3_2>\nfloat4 PS() : COLOR { return 0; }\n");
    // USE_3DC needs both the format on the device and the console switch; rows with only one of
    // them do not get it. For version 2.0 the capability bits decide: 1 and 4 together give ps_2_a
    // and model 2, 1 alone gives ps_2_0 and model 1.
    struct Row {
        DWORD psVersion, ps20Caps;
        bool ati2, use3dc;
        const char* profile; // null: no pixel shader at all
        std::vector<std::string> macros;
    } rows[] = {
        {0xFFFF0300, 0, true, false, "ps_3_0", {"DEV_VERSION", "HARDWARE_SHADOWMAP", "SHADER_MODEL=3"}},
        {0xFFFF0300, 0, true, true, "ps_3_0", {"DEV_VERSION", "HARDWARE_SHADOWMAP", "SHADER_MODEL=3", "USE_3DC"}},
        {0xFFFF0300, 0, false, true, "ps_3_0", {"DEV_VERSION", "HARDWARE_SHADOWMAP", "SHADER_MODEL=3"}},
        {0xFFFF0200, 1 | 4, true, false, "ps_2_a", {"DEV_VERSION", "HARDWARE_SHADOWMAP", "SHADER_MODEL=2"}},
        {0xFFFF0200, 1, true, false, "ps_2_0", {"DEV_VERSION", "HARDWARE_SHADOWMAP", "SHADER_MODEL=1"}},
        {0xFFFF0100, 0, true, false, nullptr, {}}, // below 1.1: null, silently
    };
    for (const Row& r : rows) {
        LogCapture log;
        D3D9::Scenario scenario = D3D9::DefaultScenario();
        // The capabilities have to be in the scenario before the server opens its device, so each
        // row sets them first and builds a server of its own.
        scenario.adapters[0].caps.PixelShaderVersion = r.psVersion;
        scenario.adapters[0].caps.PS20Caps.Caps = r.ps20Caps;
        scenario.adapters[0].ati2 = r.ati2;
        D3D9::SetScenario(scenario);
        r_use3dc.SetBool(r.use3dc);
        auto window = Win32::CreateWindowRecord(WS_CHILD | WS_VISIBLE, RECT{0, 0, 64, 64});
        auto* rs = new RenderServer();
        ASSERT_TRUE(rs->Initialize(nullptr));
        VideoMode mode{};
        ASSERT_TRUE(rs->SetDisplayMode(&mode, window.get(), 0, kViewFlags));
        // Starting the server logs lines of its own. They are dropped here, because the row
        // without pixel shaders demands an empty log.
        log.Clear();
        PixelShader* p = rs->CreatePixelShader("sh:Best.psh");
        EXPECT_EQ(p != nullptr, r.profile != nullptr) << r.psVersion;
        if (p) {
            EXPECT_EQ(Info(*p).profile, r.profile);
            EXPECT_EQ(MacroNames(*p), r.macros) << r.profile << " " << r.use3dc;
            EXPECT_EQ(p->Release(), -1);
        } else {
            EXPECT_TRUE(log.lines.empty()) << log.lines.front();
        }
        // Gives -1 only if nothing else holds the server, so a shader left over from the row would
        // show up here.
        EXPECT_EQ(rs->Release(), -1);
    }
    // The switch and the scenario are global and would otherwise carry the last row's values into
    // later tests.
    r_use3dc.SetBool(false);
    D3D9::SetScenario(D3D9::DefaultScenario());
}

TEST(ShaderCompileDevice, EditorVertexShaderHookHoldsOneReference)
{
    ShaderFolder folder("editor");
    folder.Write("EditorModels/DefaultEditor.vsh", "// <version: vs_2_0>\nfloat4x4 TWorldViewProjection;\n"
                                                   "float4 VS(float4 p : POSITION) : POSITION"
                                                   " { return mul(p, TWorldViewProjection); }\n");
    LogCapture log;
    // Has to be in place before the server starts, because the server obtains its editor shader
    // through the hook during start-up.
    InstallEditorVertexShaderHook();
    D3D9::SetScenario(D3D9::DefaultScenario());
    auto window = Win32::CreateWindowRecord(WS_CHILD | WS_VISIBLE, RECT{0, 0, 64, 64});
    auto* rs = new RenderServer();
    ASSERT_TRUE(rs->Initialize(nullptr));
    VideoMode mode{};
    ASSERT_TRUE(rs->SetDisplayMode(&mode, window.get(), 0, kViewFlags));
    VertexShader* editor = rs->GetEditorVertexShader();
    ASSERT_TRUE(editor) << folder.Dir();
    // The name is the resolved path with the backslash of the request, although the file was
    // written with a slash.
    EXPECT_STREQ(editor->GetName(), (folder.Dir() + "EditorModels\\DefaultEditor.vsh").c_str());
    // The one reference is the editor shader's hold on the server, so the server cannot reach -1
    // through its owner's Release alone.
    EXPECT_EQ(rs->GetRefCount(), 1);
    // From a count of 1 the two calls give 0 and then -1. The final check for "loop release" makes
    // sure that the shader's own hold does not disturb this.
    EXPECT_EQ(rs->Release(), 0);
    EXPECT_EQ(rs->Release(), -1);
    // Hooks are global, so they are emptied again for the tests that follow.
    SetRenderShaderHooks(RenderShaderHooks{});
    EXPECT_EQ(log.Asserts(), 0);
    EXPECT_FALSE(log.Saw("loop release")) << "the shader's reference goes with the server";
}

} // namespace
} // namespace Zint::RenderTest

namespace Zint::RenderTest {
namespace {

TEST_F(ShaderCompileTest, SampleGameShadersBuild)
{
    // The macro is a string literal, so the compiler joins it with the rest of the path. The test
    // therefore reads the samples in the source tree, not copies.
    SetPathID("shaders", ZINT_SOURCE_DIR "/samples/game/Shaders/");
    VertexShader* v = rs->CreateVertexShader("shaders:Default.vsh");
    PixelShader* p = rs->CreatePixelShader("shaders:Default.psh");
    PixelShader* selected = rs->CreatePixelShader("shaders:Selected.psa");
    // Taken back before the ASSERT, since a failing ASSERT leaves the function at once and the
    // alias would stay set.
    SetPathID("shaders", nullptr);
    ASSERT_TRUE(v && p && selected) << Joined();
    EXPECT_EQ(v->GetRegister(VertexIndex("TWorldViewProjection")), 0);
    EXPECT_EQ(v->GetRegister(VertexIndex("TDiffuseColor")), 4);
    EXPECT_EQ(p->GetRegister(PixelIndex("Color0")), 0);
    EXPECT_EQ(Code(*selected).front(), 0xFFFF0101u);
    // Inputs and outputs come in one list, so outputs get a suffix. Without it the POSITION read
    // and the POSITION written could not be told apart in the comparison.
    std::vector<std::string> semantics;
    for (const D3D9::ShaderSemantic& s : Info(*v).semantics)
        semantics.push_back(s.semantic + (s.output ? " out" : ""));
    EXPECT_EQ(semantics, (std::vector<std::string>{"POSITION", "NORMAL", "TEXCOORD0", "POSITION out", "COLOR0 out",
                                                  "TEXCOORD0 out"}));
    EXPECT_EQ(v->Release(), -1);
    EXPECT_EQ(p->Release(), -1);
    EXPECT_EQ(selected->Release(), -1);
    // The samples must build without any complaint, not merely give a shader in the end.
    EXPECT_FALSE(log.Saw("WARNING")) << Joined();
}

} // namespace
} // namespace Zint::RenderTest
