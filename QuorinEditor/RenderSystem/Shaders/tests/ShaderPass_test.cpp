// Pass statements of shader descriptions and what passes do with their records on a device.
#include "RenderSystem/Shaders/ShaderEffect.h"
#include "RenderSystem/Shaders/ShaderParser.h"

#include "Kernel/PathAlias.h"
#include "Kernel/tests/FXTestSupport.h"
#include "Platform/d3d9/device/DeviceState.h"
#include "RenderSystem/tests/RenderTestFixture.h"
#include "RenderSystem/Shaders/tests/ShaderEffectDump.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Zint;
using namespace Zint::Shader;
using Zint::RenderTest::LogCapture;

namespace {

// Declares the common parameters the statements refer to; returns their indices.
struct PassParams {
    // Each index comes from its own lookup (int, texture, vector), so the three values belong to
    // different lists and can't be compared with one another.
    int cull, sampler, tint;
};
// The file is parsed into the shared GetCommonParameters() table, which PassOf and the device
// tests read later. The declarations therefore outlive this call, and callers take the returned
// indices instead of assuming fixed ones.
PassParams DeclarePassParams()
{
    Zint::Test::FXFiles files;
    // PassTint has four different components so that a check can tell which one arrived.
    // PassSampler sits in an object slot, which makes its binding belong to the object scope when
    // a pass is compiled.
    files.Add("fxpass/common.fx", "int PassCull = CCW;\n"
                                  "float4 PassTint = 1, 2, 3, 4;\n"
                                  "sampler PassSampler = { Texture = { slot: Object, index: 2 }; };\n");
    Parser parser;
    EXPECT_TRUE(parser.ParseEffect("fxpass/common.fx", nullptr, 0, &GetCommonParameters(), nullptr));
    const Parameters& p = GetCommonParameters();
    return {p.FindInt("PassCull"), p.FindTextureIndex("PassSampler"), p.FindVector("PassTint")};
}

// The pass one statement list builds, read as a render-state file.
std::string PassOf(const std::string& statements)
{
    Zint::Test::FXFiles files;
    // The statements are wrapped into one pass block, so several of them separated by semicolons
    // still build a single pass.
    files.Add("fxpass/case.rs", "pass = { " + statements + " };\n");
    RenderState rs;
    Parser parser;
    // This must hold for refused statements as well: a bad statement is reported and dropped, but
    // the file around it still parses.
    EXPECT_TRUE(parser.ParseRenderStateFile("fxpass/case.rs", &rs, &GetCommonParameters(), nullptr, 0));
    // A wrong pass count becomes a text that matches no expected dump, and GetPass(0) is not
    // called without a pass.
    return rs.GetNumPasses() == 1 ? Zint::Test::DumpPass(*rs.GetPass(0)) : "no pass";
}

} // namespace

TEST(ShaderPassStatements, StatementsBecomePassRecords)
{
    LogCapture log;
    const PassParams pp = DeclarePassParams();
    ASSERT_GE(pp.cull, 0);
    ASSERT_GE(pp.sampler, 0);
    // The parameter indices depend on what the shared table already holds, so the expected dumps
    // are put together from them at run time.
    const std::string cull = std::to_string(pp.cull), tint = std::to_string(pp.tint);
    struct Case {
        std::string statement;
        // The pass as DumpPass prints it, with Direct3D's own numbers: rs22 is D3DRS_CULLMODE,
        // tss0:1 is stage 0's D3DTSS_COLOROP and ss3:5 is sampler 3's D3DSAMP_MAGFILTER. A dyn
        // entry starts with its register and count, as in r10x1, followed by four sources.
        std::string pass;
    };
    // Setting a state twice keeps the last value, as ZENABLE shows. A TEXTUREFACTOR of three
    // components gets full alpha, and 0.5 scales to 127.5 and rounds up to 0x80, giving
    // 0xFF808080; a single 255 is stored as it is. Float states keep their bits, so FOGSTART = 2
    // becomes 0x40000000. The same goes for a literal inside a swizzled constant: the 2 beside
    // PassTint.w appears as 1073741824, which is 0x40000000 in decimal.
    const Case cases[] = {
        {"CULLMODE = NONE;", "pass flags 0x1 rs22=0x1"},
        {"ZENABLE = 1; ZENABLE = 0;", "pass flags 0x1 rs7=0x0"},
        {"COLOROP[0] = MODULATE;", "pass flags 0x1 tss0:1=0x4"},
        {"MAGFILTER[3] = LINEAR; ADDRESSU[3] = CLAMP;", "pass flags 0x1 ss3:5=0x2 ss3:1=0x3"},
        {"TEXTUREFACTOR = 1.0, 0.0, 0.0;", "pass flags 0x1 rs60=0xFFFF0000"},
        {"TEXTUREFACTOR = 255;", "pass flags 0x1 rs60=0xFF"},
        {"TEXTUREFACTOR = 0.5, 0.5, 0.5;", "pass flags 0x1 rs60=0xFF808080"},
        {"FOGSTART = 2;", "pass flags 0x1 rs36=0x40000000"},
        {"PixelShaderConstant[4] = 1, 2, 3, 4, count: 2;", "pass flags 0x1 pc4(1,2,3,4) pc5(1,2,3,4)"},
        {"VertexShaderConstant[7] = 0.5;", "pass flags 0x1 vc7(0.5,0,0,0)"},
        {"VertexShaderConstant[10] = MaterialConstant_1;", "pass flags 0x10 dyn4[r10x1 5:1.4 5:1.5 5:1.6 5:1.7]"},
        {"VertexShaderConstant[10] = MaterialConstant_1.x;",
         "pass flags 0x10 dyn4[r10x1 swz 5:1.4 4:0.0 4:0.0 4:0.0]"},
        {"PixelShaderConstant[2] = ObjectConstant, index: 3, count: 2;",
         "pass flags 0x10 dyn3[r2x2 6:0.12 6:0.13 6:0.14 6:0.15]"},
        {"PixelShaderConstant[1] = PassTint.w, 2;",
         "pass flags 0x10 dyn3[r1x1 swz 2:" + tint + ".3 4:1073741824.0 4:0.0 4:0.0]"},
        {"PixelShaderConstant[0] = Light2_Diffuse, count: 2;", "pass flags 0x80 light[r0x2 @8 ps g1]"},
        {"VertexShaderConstant[20] = Light_Specular;", "pass flags 0x80 light[r20x1 @0 vs g3]"},
        {"VertexShader = \"a.vsh\", ver: 1.1, pointlights: 2;", "pass flags 0x4 vs\"a.vsh\" 0xFFFE0101 {0x2,2,0,0x1}"},
        {"VertexShader = \"b.vsh\", skin: 4, texcoords: 2, projector: 1, fog: 1, Ver: 2.0;",
         "pass flags 0x4 vs\"b.vsh\" 0xFFFE0000 {0x81,0,0,0x102}"},
        {"PixelShader = null;", "pass flags 0x2 ps\"\" 0xFFFF0000 0x0"},
        {"PixelShader = \"c.psh\", ver: 3.0, specular: 1, DebugAsm: 1, pointlights: 2;",
         "pass flags 0x2 ps\"c.psh\" 0xFFFF0300 0x2001400"},
        {"MultipleLightsStates = false;", "pass flags 0x800"},
        {"MultipleLightsStates = true;", "pass flags 0x0"},
        {"MultipleLights = true; UseLightColor0 = true; SkipLights = 2;", "pass flags 0x2400 skip2"},
        {"CULLMODE = PassCull;", "pass flags 0x10 dyn0[r0x1 1:" + cull + ".0 0:22.0 0:0.0 0:0.0]"},
        {"Texture[2] = PassSampler; Texture[2] = PassSampler;",
         "pass flags 0x8 tex2->" + std::to_string(pp.sampler)},
        {"Texture[1] = NoSampler;", "pass flags 0x8 tex1->65535"},
    };
    // PassOf builds a fresh RenderState for each row, so rows share nothing but the common
    // parameters.
    for (const Case& c : cases)
        EXPECT_EQ(PassOf(c.statement), c.pass) << c.statement;

    // Refused statements leave the pass as it was, with their message.
    struct Refusal {
        const char* statement;
        const char* message;
    };
    // The first two rows are a pair: COLOROP belongs to a texture stage and needs an index, while
    // CULLMODE is a device-wide state and must not have one.
    const Refusal refusals[] = {
        {"COLOROP = MODULATE;", "failed to initialize state (COLOROP).."},
        {"CULLMODE[1] = 1;", "failed to initialize state (CULLMODE).."},
        {"NOSUCHSTATE = 1;", "failed to initialize state (NOSUCHSTATE).."},
        {"VertexShaderConstant[4] = Nowhere;", "Unknown constant parameter specified (Nowhere).."},
        {"VertexShaderConstant[4] = PassCull;", "Int not supported for shader constants (PassCull).."},
        {"PixelShaderConstant[0] = Light2_Diffuse.x;", "Light constants can't be swizzled { Light2_Diffuse.x } .."},
        {"Texture[3] = 7;", "Invalid texture index parameter 7"},
    };
    for (const Refusal& r : refusals) {
        // Without clearing, a message left by an earlier row could satisfy this one; two of them
        // differ only in the name they quote.
        log.Clear();
        PassOf(r.statement);
        EXPECT_TRUE(log.Saw(r.message)) << r.statement;
    }
    // Bad statements are reported as log messages and not as asserts, unlike the register limits
    // below.
    EXPECT_EQ(log.Asserts(), 0);

    // Limits of the register machine are refused rather than wrapped.
    log.Clear();
    // Registers run from 0 to 255. Register 256 is one too far, a count of 300 runs past the end
    // even from register 0, and seven registers from 250 would reach 256. Each statement raises
    // one assert and adds nothing, so the flags stay 0x0.
    EXPECT_EQ(PassOf("PixelShaderConstant[256] = 1; VertexShaderConstant[0] = 1, count: 300; "
                     "VertexShaderConstant[250] = MaterialConstant, count: 7;"),
              "pass flags 0x0");
    EXPECT_EQ(log.Asserts(), 3);
}

// Passes on a software-device render server.
class ShaderPassDeviceTest : public RenderTest::RenderFixture {
protected:
    // Builds a vertex constant whose four components all come from one source kind. Only the kind
    // and the register differ between the test's bindings, so the register identifies a binding
    // after sorting.
    DynamicState Constant(uint8_t source, uint8_t reg)
    {
        DynamicState ds;
        ds.Kind = DynamicState::VERTEX_CONSTANT;
        for (uint8_t& t : ds.ParamType)
            t = source;
        ds.Register = reg;
        return ds;
    }
};

TEST_F(ShaderPassDeviceTest, CompileSortsBindingsByScope)
{
    const PassParams pp = DeclarePassParams();
    Pass pass;
    DynamicState object = Constant(Pass::DSTATE_PARAM_OBJECT, 3);
    DynamicState core = Constant(Pass::DSTATE_PARAM_VECTOR, 1);
    // The vector source has to name its parameter. Component 3 of register 1 is later expected to
    // be 4, the w of PassTint.
    core.Index[0] = pp.tint;
    DynamicState material = Constant(Pass::DSTATE_PARAM_MATERIAL, 2);
    // The bindings go in as object, core, material, which is not scope order, so the register
    // sequence 1, 2, 3 checked below can only come from Compile's sorting.
    for (const DynamicState& ds : {object, core, material})
        ASSERT_TRUE(pass.AddDynamicState(ds));
    ASSERT_TRUE(pass.AddTexture(0, uint32_t(pp.sampler)));
    ASSERT_TRUE(pass.Compile());
    ASSERT_EQ(pass.GetDynamicStates().size(), 3u);
    EXPECT_EQ(pass.GetDynamicStates()[0].Register, 1);
    EXPECT_EQ(pass.GetDynamicStates()[1].Register, 2);
    EXPECT_EQ(pass.GetDynamicStates()[2].Register, 3);
    // GetDynamicEnd gives the index just past a scope's last binding, and a scope starts where the
    // previous one ends: core is [0, 1), material [1, 2) and object [2, 3).
    EXPECT_EQ(pass.GetDynamicEnd(Pass::SCOPE_CORE), 1);
    EXPECT_EQ(pass.GetDynamicEnd(Pass::SCOPE_MATERIAL), 2);
    EXPECT_EQ(pass.GetDynamicEnd(Pass::SCOPE_OBJECT), 3);
    EXPECT_EQ(pass.GetTextureEnd(Pass::SCOPE_MATERIAL), 0); // the object-slot sampler
    EXPECT_EQ(pass.GetTextureEnd(Pass::SCOPE_OBJECT), 1);
    // The comparison is exact within the low byte: material and object bindings each leave a flag
    // there, while the core binding adds none.
    EXPECT_EQ(pass.GetFlags() & 0xFF, uint32_t(Pass::PASS_HAS_MATERIAL_SCOPE | Pass::PASS_HAS_OBJECT_SCOPE));

    // Each apply uploads its own range: core from the parameters, material and object from the draw.
    pass.Apply();
    // The first value of each array is distinct (5 for material, 9 for object), so a register
    // filled from the wrong scope shows up at once.
    const float materialConstants[16] = {5, 6, 7, 8};
    float objectConstants[32] = {};
    objectConstants[0] = 9;
    pass.ApplyMaterial(materialConstants, nullptr);
    pass.ApplyObject(objectConstants, nullptr);
    const D3D9::DeviceState& st = soft->State();
    EXPECT_EQ(st.vsConstF[1][3], 4.0f);
    EXPECT_EQ(st.vsConstF[2][0], 5.0f);
    EXPECT_EQ(st.vsConstF[3][0], 9.0f);
}

TEST_F(ShaderPassDeviceTest, TextureBindingsReplaceByStageAndStopAtEight)
{
    Pass pass;
    EXPECT_TRUE(pass.AddTexture(0, 1));
    // The same stage again overwrites the first binding instead of adding a second, so the count
    // stays at one and the handle becomes 2.
    EXPECT_TRUE(pass.AddTexture(0, 2));
    EXPECT_EQ(pass.GetNumTextures(), 1);
    EXPECT_EQ(pass.GetTexture(0).SamplerHandle, 2);
    // Stages 1 to 7 fill the list to its eight entries. The handle 0x12345 doesn't fit in 16 bits
    // and is stored as 0xFFFF, not cut down to 0x2345, which could name some other sampler.
    for (uint32_t stage = 1; stage < 8; ++stage)
        EXPECT_TRUE(pass.AddTexture(stage, 0x12345)); // too large a handle is stored as none
    EXPECT_EQ(pass.GetTexture(7).SamplerHandle, 0xFFFF);
    EXPECT_FALSE(pass.AddTexture(8, 1));
    EXPECT_TRUE(log.Saw("m_NumTextures<MAX_TEXTURE_STAGE"));
    EXPECT_FALSE(pass.AddTexture(16, 1));
    EXPECT_EQ(pass.GetNumTextures(), 8);
    // One assert for each of the two refused stages, 8 and 16.
    expectedAsserts = 2;
}

TEST_F(ShaderPassDeviceTest, LightBindingsUploadByGroupMask)
{
    Pass pass;
    LightBinding pixel3;
    pixel3.Register = 4;
    pixel3.LightCount = 1;
    // This is 0x31: the high four bits hold light group 3 and the low bit marks a pixel shader
    // binding. The binding below keeps the default value, which the checks show to be vertex,
    // group 0.
    pixel3.KindGroup = 3 << 4 | 1;
    LightBinding vertex0;
    vertex0.Register = 6;
    vertex0.LightCount = 2;
    // The start counts floats, four to a light, so 4 means the second light. With two lights the
    // binding reads floats 4 to 11 and needs at least three lights in the stream.
    vertex0.LightStart = 4;
    ASSERT_TRUE(pass.AddLightBinding(pixel3));
    ASSERT_TRUE(pass.AddLightBinding(vertex0));
    ASSERT_TRUE(pass.Compile());
    EXPECT_TRUE(pass.GetFlags() & Pass::PASS_HAS_LIGHTS);
    EXPECT_TRUE(pass.GetFlags() & Pass::PASS_HAS_LIGHT_GROUP3);
    // The arguments are the kind (0 vertex, 1 pixel) and the group; the result is the index past
    // that range. The pixel binding was added first, so Compile has moved it behind the vertex
    // one.
    EXPECT_EQ(pass.GetLightEnd(0, 0), 1); // vertex bindings first
    EXPECT_EQ(pass.GetLightEnd(1, 3), 2);

    float positions[16], speculars[16];
    for (int i = 0; i < 16; ++i) {
        positions[i] = float(i);
        speculars[i] = float(100 + i);
    }
    // One stream per light group. Groups 1 and 2 have no binding in this pass, so their streams
    // may be null.
    const float* streams[4] = {positions, nullptr, nullptr, speculars};
    soft->ResetCalls();
    // The first argument is a bit mask of groups: 1 selects group 0, and 8 further down selects
    // group 3. Only the vertex binding is uploaded here, starting with positions[4].
    pass.SetLightConstants(1, streams, 3);
    EXPECT_EQ(soft->Calls(D3D9::Call::SetPixelShaderConstantF), 0u);
    EXPECT_EQ(soft->Calls(D3D9::Call::SetVertexShaderConstantF), 1u);
    EXPECT_EQ(soft->State().vsConstF[6][0], 4.0f);
    pass.SetLightConstants(8, streams, 3);
    EXPECT_EQ(soft->Calls(D3D9::Call::SetPixelShaderConstantF), 1u);
    EXPECT_EQ(soft->State().psConstF[4][0], 100.0f);
    // A binding reaching past the lights given is reported and not uploaded.
    soft->ResetCalls();
    // All groups are selected but only one light is given. The vertex binding wants the second and
    // third lights and is skipped, while the pixel binding reads the first light and still goes
    // up.
    pass.SetLightConstants(15, streams, 1);
    EXPECT_EQ(soft->Calls(D3D9::Call::SetVertexShaderConstantF), 0u);
    EXPECT_EQ(soft->Calls(D3D9::Call::SetPixelShaderConstantF), 1u);
    expectedAsserts = 1;

    // The 255th binding is refused.
    Pass full;
    int added = 0;
    // Identical bindings are not merged, so repeating one fills the list. The bound of 300 ends
    // the loop even if nothing is ever refused.
    while (full.AddLightBinding(vertex0) && added < 300)
        ++added;
    EXPECT_EQ(added, Pass::MAX_LIGHT_BINDINGS);
    // The total for the whole test: one for the binding that reached too far and one for the
    // refused addition.
    expectedAsserts = 2;
}

TEST_F(ShaderPassDeviceTest, StateBlockAndShadersAcrossDeviceLoss)
{
    Pass pass;
    pass.AddRenderState(D3DRS_CULLMODE, D3DCULL_CW, true);
    pass.AddPixelShaderConstant(3, 1, 2, 3, 4);
    ASSERT_TRUE(pass.Compile());
    ASSERT_NE(pass.GetStateBlock(), nullptr);

    // Without declared shaders the current ones stay bound.
    IDirect3DPixelShader9* before = soft->State().pixelShader;
    pass.Apply();
    EXPECT_EQ(soft->State().pixelShader, before);
    EXPECT_EQ(soft->State().RenderState(D3DRS_CULLMODE), DWORD(D3DCULL_CW));
    EXPECT_EQ(soft->State().psConstF[3][2], 3.0f);

    // The server's cached states follow what the block set.
    rs->SetZEnable(true);
    Pass depth;
    depth.AddRenderState(D3DRS_ZENABLE, FALSE, true);
    depth.AddRenderState(D3DRS_LIGHTING, TRUE, true);
    ASSERT_TRUE(depth.Compile());
    depth.Apply();
    EXPECT_FALSE(rs->GetCachedZEnable());
    EXPECT_TRUE(rs->GetCachedLighting());
    EXPECT_EQ(soft->State().RenderState(D3DRS_ZENABLE), DWORD(FALSE));

    // A lost device drops the block; applying before the restore records it again first.
    pass.ReleaseDevice();
    EXPECT_EQ(pass.GetStateBlock(), nullptr);
    // The counters are reset so that the single BeginStateBlock counted below must come from Apply
    // recording the block again. That late recording also raises the one expected assert.
    soft->ResetCalls();
    pass.Apply();
    EXPECT_EQ(soft->Calls(D3D9::Call::BeginStateBlock), 1u);
    EXPECT_NE(pass.GetStateBlock(), nullptr);
    expectedAsserts = 1;

    // A failed recording leaves no block and fails the compile.
    pass.ReleaseDevice();
    soft->FailNext(D3D9::Call::BeginStateBlock, D3DERR_INVALIDCALL);
    EXPECT_FALSE(pass.Compile());
    EXPECT_TRUE(log.Saw("WARNING: Failed to begin recording state block, code(0x8876086C)"));
    EXPECT_EQ(pass.GetStateBlock(), nullptr);
}

TEST_F(ShaderPassDeviceTest, RenderStatesTellWhetherTheyDrawFixedFunction)
{
    // The alias must be set before Compile, because the shader names below are resolved through
    // "shaders:".
    SetPathID("shaders", ZINT_SOURCE_DIR "/samples/game/Shaders/");
    RenderState fixed;
    fixed.AddNewPass()->AddRenderState(D3DRS_CULLMODE, D3DCULL_NONE, true);
    ASSERT_TRUE(fixed.Compile());
    EXPECT_EQ(fixed.GetFlags(), RenderState::RSTATE_FIXED_FUNCTION | RenderState::RSTATE_COMPILED);

    RenderState shaded;
    Pass* pass = shaded.AddNewPass();
    // The version word is Direct3D's: 0xFFFF marks a pixel shader and 0x0101 means 1.1.
    pass->SetPixelShader("shaders:Selected.psa", 0xFFFF0101, nullptr);
    Pass* missing = shaded.AddNewPass();
    missing->SetPixelShader("shaders:Missing.psh", 0xFFFF0200, nullptr);
    // Compile succeeds although one shader file can't be found, and the state still doesn't count
    // as fixed-function.
    ASSERT_TRUE(shaded.Compile());
    EXPECT_EQ(shaded.GetFlags(), RenderState::RSTATE_COMPILED);
    ASSERT_NE(pass->GetPixelShaderObject(), nullptr);
    pass->Apply();
    EXPECT_EQ(rs->GetCachedPixelShader(), pass->GetPixelShaderObject());
    // A shader that cannot be made leaves the pass without one: it draws with fixed-function pixels.
    EXPECT_EQ(missing->GetPixelShaderObject(), nullptr);
    // Apply binds null here because the pass declares a pixel shader it doesn't have. A pass that
    // declares none leaves the current shader bound, as the state block test checks.
    missing->Apply();
    EXPECT_EQ(rs->GetCachedPixelShader(), nullptr);
    EXPECT_EQ(soft->State().pixelShader, nullptr);
    // The alias is shared by the whole process, so it is removed for the tests that follow.
    SetPathID("shaders", nullptr);
}

// A device without pixel shaders: fixed pixel constants are left out of the state block.
class ShaderPassNoPixelShaderTest : public ShaderPassDeviceTest {
protected:
    D3D9::Scenario Scenario() override
    {
        D3D9::Scenario s = D3D9::DefaultScenario();
        // Version 0 is how Direct3D caps report a device with no pixel shader support.
        s.adapters[0].caps.PixelShaderVersion = 0;
        return s;
    }
};

TEST_F(ShaderPassNoPixelShaderTest, FixedPixelConstantsNeedPixelShaders)
{
    Pass pass;
    pass.AddPixelShaderConstant(0, 1, 1, 1, 1);
    pass.AddVertexShaderConstant(5, 2, 2, 2, 2);
    pass.AddRenderState(D3DRS_ZENABLE, FALSE, true);
    // The counters start at zero just before Compile, so the numbers below are the calls made
    // while recording the block. The pass is never applied.
    soft->ResetCalls();
    ASSERT_TRUE(pass.Compile());
    EXPECT_EQ(soft->Calls(D3D9::Call::SetPixelShaderConstantF), 0u);
    EXPECT_EQ(soft->Calls(D3D9::Call::SetVertexShaderConstantF), 1u);
    EXPECT_EQ(soft->Calls(D3D9::Call::SetRenderState), 1u);
}
