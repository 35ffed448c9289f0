// Effects read from description files: what the reader builds, the shader list and its aliases, the
// fallbacks of Get, render states by condition mask and device events.
#include "RenderSystem/Shaders/ShaderEffect.h"
#include "RenderSystem/Shaders/ShaderParameters.h"
#include "RenderSystem/Shaders/ShaderParser.h"
#include "RenderSystem/Shaders/ShaderDescValues.h"
#include "RenderSystem/Shaders/ShaderVariantDefines.h"

#include "Kernel/FXDefines.h"
#include "Kernel/Report.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/VScriptSave.h"
#include "Platform/d3d9/device/DeviceState.h"
#include "Kernel/tests/FXTestSupport.h"
#include "RenderSystem/tests/RenderTestFixture.h"
#include "RenderSystem/Shaders/tests/ShaderEffectDump.h"

#include <gtest/gtest.h>

#include <string>

using namespace Zint;
using namespace Zint::Shader;
using Zint::RenderTest::LogCapture;

namespace {

// An effect with a bit of everything: parameters, a sampler, render states with conditions, passes,
// a restore pass and a blend, a special render state, a render-state file, LODs and a modifier.
const char* const kMainEffect =
    "float4 EfTint = 1, 0.5, 0.25, 1;\n"
    "sampler EfDiffuse = { Texture = { slot: Material, index: 1 }; MinFilter = LINEAR; };\n"
    "UseTangentSpace = 1;\n"
    "renderstate Lit = {\n"
    "  Name = Lit, 3;\n"
    "  condition = { pointlights = 3; shadows = TRUE; };\n"
    "  pass = {\n"
    "    CULLMODE = NONE;\n"
    "    TEXTUREFACTOR = 1.0, 0.0, 0.0;\n"
    "    COLOROP[0] = MODULATE;\n"
    "    MAGFILTER[1] = POINT;\n"
    "    Texture[0] = EfDiffuse;\n"
    "    PixelShaderConstant[4] = 1, 2, 3, 4, count: 2;\n"
    "    VertexShaderConstant[10] = MaterialConstant_1;\n"
    "    VertexShaderConstant[12] = EfTint.zyx;\n"
    "    PixelShader = \"shaders:lit.psh\", ver: 2.0, diffuse: 1, fog: 1, pointlights: 3;\n"
    "    VertexShader = \"shaders:lit.vsh\", ver: 1.1, pointlights: 2;\n"
    "    MultipleLights = true;\n"
    "    MultipleLightsStates = true;\n"
    "  };\n"
    "  pass restore = { CULLMODE = CCW; };\n"
    "  blend AlphaBlend = { pass = { ALPHABLENDENABLE = TRUE; }; };\n"
    "};\n"
    "renderstate Default = { pass = { PixelShader = null; }; };\n"
    "renderstate RenderZDepth = { pass = { COLORWRITEENABLE = 0; }; };\n"
    "renderstate Shadowed = \"fxe/shadow.rs\";\n"
    "shader lod = \"fxe/lod1.fx\";\n"
    "shader lod = \"fxe/lod1.fx\", 8;\n"
    "constant_modifier = { add = c0, c1, c2; };\n";

// Checks around each test that no effect stays registered and no unexpected assert was raised. It
// also supplies the files the effects are read from.
class ShaderEffectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The table of condition names is global. It is emptied before and after each test, so
        // that a name registered by one test cannot make another pass.
        ClearShaderConditionMasks();
        RegisterShaderConditionMask("SHADER_LOD", 0x20000);
        // Other code may hold effects already, so leaks are measured against this number and not
        // against zero.
        before = Effect::GetNumLoaded();
    }
    void TearDown() override
    {
        EXPECT_EQ(Effect::GetNumLoaded(), before) << "effects left registered";
        // A test that provokes asserts on purpose clears the log at its end; otherwise it has to
        // raise expectedAsserts.
        EXPECT_EQ(log.Asserts(), expectedAsserts) << Joined();
        ClearShaderConditionMasks();
    }
    std::string Joined() const
    {
        std::string s;
        for (const std::string& l : log.lines)
            s += l + "\n";
        return s;
    }
    // Writes a shader list to a memory file.
    void WriteList(const char* name, std::initializer_list<std::pair<const char*, const char*>> entries)
    {
        // The bytes are built first because their size is needed to reserve the memory file.
        const std::string bytes = Zint::Test::MakeShaderList(entries);
        // Removes an older list of the same name, so that a test can write it again with other
        // entries.
        VFS_RemoveMemoryFile(name, 1);
        void* data = VFS_AddMemoryFile(name, uint32_t(bytes.size()));
        ASSERT_NE(data, nullptr);
        // VFS_AddMemoryFile hands out a buffer of the requested size that still has to be filled;
        // the file has its content only after this copy.
        std::memcpy(data, bytes.data(), bytes.size());
        listFiles.push_back(name);
    }
    // Runs after TearDown, so the lists are still there while the fixture makes its last checks.
    ~ShaderEffectTest() override
    {
        for (const std::string& n : listFiles)
            VFS_RemoveMemoryFile(n.c_str(), 1);
    }

    // Declared first and therefore destroyed last: it is still capturing while the files are
    // removed.
    LogCapture log;
    Zint::Test::FXFiles files;
    std::vector<std::string> listFiles;
    int before = 0;
    int expectedAsserts = 0;
};

} // namespace

TEST_F(ShaderEffectTest, EffectFileBuildsItsRenderStatesPassesAndLods)
{
    // The main effect refers to these two files, so they must exist before it is loaded.
    files.Add("fxe/shadow.rs", "condition = { shadows = TRUE; };\n"
                               "pass = { ZENABLE = 1; ZWRITEENABLE = TRUE; };\n");
    files.Add("fxe/lod1.fx", "renderstate Default = { pass = { CULLMODE = CW; }; };\n");
    files.Add("fxe/main.fx", kMainEffect);
    Effect* e = Effect::Load("fxe/main.fx", 0x2, nullptr);
    ASSERT_NE(e, nullptr) << Joined();
    // The parameter set is shared by all effects, so the slot depends on what was loaded before.
    // It is looked up here and not written into the expected text as a number.
    const int slot = GetCommonParameters().FindTextureIndex("EfDiffuse");
    ASSERT_GE(slot, 0);
    const std::string handle = std::to_string(slot);
    // "Lit, 3" becomes the name Lit3, and 3 point lights with shadows give mask 0x80000003. The
    // render states come in the order of their masks. TEXTUREFACTOR 1, 0, 0 becomes 0xFFFF0000
    // with full alpha, and count: 2 writes c4 and c5 alike. MaterialConstant_1 covers components 4
    // to 7. The swizzle .zyx reads components 2, 1, 0 and fills the fourth with a constant. In the
    // pixel key 0x3002004, the leading 3 is the point light count and 0x2000 is fog.
    EXPECT_EQ(Zint::Test::DumpEffect(*e),
              "effect \"fxe/main.fx\" variant 0x2 flags 0xC\n"
              " default \"Default\"\n"
              " rstate \"Default\" mask 0x0 flags 0x0 key 0x0\n"
              "  pass flags 0x2 ps\"\" 0xFFFF0000 0x0\n"
              " rstate \"fxe/shadow.rs\" mask 0x80000000 flags 0x4 key 0x0\n"
              "  pass flags 0x1 rs7=0x1 rs14=0x1\n"
              " rstate \"Lit3\" mask 0x80000003 flags 0x0 key 0x0\n"
              "  pass flags 0x41F rs22=0x1 rs60=0xFFFF0000 tss0:1=0x4 ss1:5=0x1 pc4(1,2,3,4) pc5(1,2,3,4) tex0->" +
                  handle + " dyn4[r10x1 5:1.4 5:1.5 5:1.6 5:1.7] dyn4[r12x1 swz 2:" +
                  std::to_string(GetCommonParameters().FindVector("EfTint")) + ".2 2:" +
                  std::to_string(GetCommonParameters().FindVector("EfTint")) + ".1 2:" +
                  std::to_string(GetCommonParameters().FindVector("EfTint")) +
                  ".0 4:0.0] ps\"shaders:lit.psh\" 0xFFFF0200 0x3002004 vs\"shaders:lit.vsh\" 0xFFFE0101 "
                  "{0x2,2,0,0x1}\n"
                  "  restore pass flags 0x1 rs22=0x3\n"
                  "  blend1\n"
                  "   rstate \"AlphaBlend\" mask 0x80000003 flags 0x0 key 0x0\n"
                  "    pass flags 0x1 rs27=0x1\n"
                  " special0\n"
                  "  rstate \"RenderZDepth\" mask 0x0 flags 0x0 key 0x0\n"
                  "   pass flags 0x1 rs168=0x0\n"
                  " lod0 \"fxe/lod1.fx\" 0x2\n"
                  " lod1 \"fxe/lod1.fx\" 0x8\n"
                  " modifiers 1\n")
        << handle;
    EXPECT_TRUE(log.Saw("Compile shader (fxe/main.fx,0x2)..")) << Joined();
    // The LOD loaded with the effect's own flags is a registered effect of its own.
    Effect* lod = Effect::Load("fxe/lod1.fx", 0x2, nullptr);
    // Loading the same file with the same flags gives the registered object and another reference.
    // That reference is returned at once; the effect's own hold on the LOD ends with the effect.
    EXPECT_EQ(lod, e->GetLod(0));
    lod->Release();
    e->Release();
}

TEST_F(ShaderEffectTest, TruncatedFilesLoadOrFailCleanly)
{
    files.Add("fxe/shadow.rs", "condition = { shadows = TRUE; };\npass = { ZENABLE = 1; };\n");
    files.Add("fxe/lod1.fx", "renderstate Default = { pass = { CULLMODE = CW; }; };\n");
    const std::string text = kMainEffect;
    // Covers each prefix from the empty text to the whole file, so a cut falls inside names,
    // strings, numbers and open blocks alike.
    for (size_t n = 0; n <= text.size(); ++n) {
        files.Add("fxe/cut.fx", text.substr(0, n));
        Effect* e = Effect::Load("fxe/cut.fx", 0x2, nullptr);
        // Either outcome is allowed for a cut file. What counts is that neither a loaded effect
        // nor a refused one leaves anything registered.
        if (e)
            e->Release();
        // The assertion stops at the first bad length and prints it, so the failing prefix can be
        // rebuilt directly.
        ASSERT_EQ(Effect::GetNumLoaded(), before) << n;
        ASSERT_EQ(RenderState::GetNumShared(), 0) << n;
        // Cut files log errors; clearing keeps the log short over many loads and lets the final
        // assert count start from zero.
        log.Clear();
    }
}

TEST_F(ShaderEffectTest, ThrowModeLeavesNoHalfBuiltObjects)
{
    // The error sits in the blend, after a valid pass, so a partly built render state already
    // exists when the exception is thrown.
    files.Add("fxt/bad.rs", "pass = { CULLMODE = CW; };\nblend AlphaBlend = { pass = { NOSUCH = 1; }; };\n");
    // Here the error occurs in a nested load, so the exception has to pass through two effects
    // under construction.
    files.Add("fxt/lod.fx", "renderstate Default = { pass = { NOSUCH = 1; }; };\n");
    files.Add("fxt/main.fx", "renderstate Default = { pass = { CULLMODE = CW; }; };\n"
                             "renderstate RenderSelected = \"fxt/bad.rs\";\n");
    files.Add("fxt/outer.fx", "renderstate Default = { pass = { CULLMODE = CW; }; };\n"
                              "shader lod = \"fxt/lod.fx\";\n");
    FXDefines defines;
    // Loading with variant flags can change this entry while the file is read. The value must be
    // back even when the load ends in an exception.
    defines.Set("SHADER_SKINNED", "2");
    // The switch is global, so it is set back right after the loop, before the same file is loaded
    // in log mode.
    SetThrowOnError(1);
    for (const char* file : {"fxt/main.fx", "fxt/outer.fx"}) {
        EXPECT_THROW(Effect::Load(file, 0x4, &defines), EditorException) << file;
        EXPECT_EQ(Effect::GetNumLoaded(), before) << file;
        EXPECT_EQ(RenderState::GetNumShared(), 0) << file;
        // The depth rises with nested loads and must fall again when an exception leaves them, or
        // later loads would start as if they were nested.
        EXPECT_EQ(GetEffectLoadDepth(), 0) << file;
        EXPECT_STREQ(defines.GetValue("SHADER_SKINNED"), "2") << file;
    }
    SetThrowOnError(0);
    // The same files load once the reporter only logs.
    Effect* e = Effect::Load("fxt/main.fx", 0x4, &defines);
    // With errors only logged, the faulty blend is reported and the rest of the effect survives.
    ASSERT_NE(e, nullptr);
    e->Release();
    log.Clear();
}

TEST_F(ShaderEffectTest, ReaderProblemsAreReportedAndRefused)
{
    struct Case {
        const char* text;
        const char* message;
    };
    // Each text holds one mistake and the message it must cause. MaterialConstant_3 with index: 1
    // addresses 3 + 1 = 4, one past the valid 0 to 3. Render states A and B in the insertion case
    // both have condition mask 0, so the second finds its place taken.
    const Case cases[] = {
        {"renderstate A = { pass = { CULLMODE = CW; }; pass restore = { CULLMODE = CW; }; pass restore = { CULLMODE = CW; }; };",
         "Duplicate restore pass specified for renderstate (A).."},
        {"renderstate A = { pass = { COLOROP = MODULATE; }; };", "failed to initialize state (COLOROP).."},
        {"renderstate A = { pass = { Texture[9] = Nowhere; }; };", "Invalid index for texture[9], max allowed 0..7"},
        {"renderstate A = { pass = { CULLMODE = NoSuchParam; }; };", "Unknown dynamic state param (NoSuchParam).."},
        {"renderstate A = { condition = { spotlights = 1; }; };", "Unknown render state condition (spotlights).."},
        {"renderstate A = { blend Wrong = { pass = { CULLMODE = CW; }; }; };", "Unknown blend state (Wrong) for render state (A).."},
        {"renderstate A = { pass = { CULLMODE = CW; }; };\nrenderstate B = { pass = { CULLMODE = CW; }; };",
         "Failed to insert render state (B).."},
        {"renderstate default = Missing;", "Failed to assign default render state (Missing).."},
        {"shader lod = \"fxp/none.fx\";", "Failed to compile shader (fxp/none.fx).."},
        {"vector3 V = 1;", "Unknown parameter type (vector3) specified.."},
        {"renderstate A = \"fxp/none.rs\";", "Failed to load render state (fxp/none.rs).."},
        {"sampler S = { Texture = { slot: 5 }; };", "Invalid slot number 5 for sampler S"},
        {"renderstate A = { pass = { PixelShaderConstant[0] = MaterialConstant_3, index: 1; }; };",
         "Invalid index (4 of 4) for parameter { MaterialConstant_3 , 1 }.."},
        {"renderstate A = { pass = { CULLMODE = NOTDEFINED + 1; }; };",
         "ShaderParser (fxp/case.fx) formula (NOTDEFINED + 1) not supported..Possible undefines?"},
        {"renderstate A = {\n pass = { CULLMODE = 1 };\n};", "ShaderParser (fxp/case.fx,3) error -> FXParser syntax error (CULLMODE = 1)"},
        {"renderstate RenderZDepth = { pass = { CULLMODE = CW; }; };\n"
         "renderstate RenderZDepth = { pass = { CULLMODE = CCW; }; };",
         "Duplicate special render state (RenderZDepth) found.."},
        {"shader sky = \"fxp/none.fx\";", "Unknown shader type (sky,\"fxp/none.fx\").."},
        {"renderstate other = Lit;", "Failed to assign renderstate (other = Lit)"},
        {"float = 1;", "Name must be specified for variable (float).."},
    };
    for (const Case& c : cases) {
        log.Clear();
        files.Add("fxp/case.fx", c.text);
        Effect* e = Effect::Load("fxp/case.fx", 0, nullptr);
        EXPECT_TRUE(log.Saw(c.message)) << c.text << "\n" << Joined();
        // Mistakes in a description file are ordinary reports and must not raise asserts.
        EXPECT_EQ(log.Asserts(), 0) << c.text << "\n" << Joined();
        // Some mistakes refuse the whole effect and others only a part of it, so the pointer may
        // be null or not; the helper handles both.
        Zint::Test::ReleaseAll(e);
    }
    log.Clear();
}

TEST_F(ShaderEffectTest, RenderStateLimitsRefuseInsteadOfOverrunning)
{
    std::string passes = "renderstate A = {";
    // Nine passes are offered to a render state that holds at most MAX_NUM_PASSES. The surplus
    // must be dropped and not written past the array.
    for (int i = 0; i < 9; ++i)
        passes += " pass = { CULLMODE = CW; };";
    passes += " };";
    std::string nested = "renderstate A = { pass = { }; };\n";
    // Opens twenty blocks inside each other and then closes them all, so the reader has to skip
    // balanced braces at a depth the grammar never needs.
    for (int i = 0; i < 20; ++i)
        nested += "sampler S" + std::to_string(i) + " = { ";
    for (int i = 0; i < 20; ++i)
        nested += "}; ";
    files.Add("fxl/passes.fx", passes);
    files.Add("fxl/nested.fx", nested);

    Effect* e = Effect::Load("fxl/passes.fx", 0, nullptr);
    ASSERT_NE(e, nullptr);
    // The passes that fit are kept, and the effect itself still loads.
    EXPECT_EQ(e->GetDefaultRenderState()->GetNumPasses(), RenderState::MAX_NUM_PASSES);
    // The refusal shows the failed condition as its text. The log is cleared further down, so it
    // does not count against the fixture's assert check.
    EXPECT_TRUE(log.Saw("m_NumPasses<MAX_NUM_PASSES"));
    e->Release();

    // Samplers cannot nest: the inner ones are unknown blocks skipped with their contents.
    log.Clear();
    e = Effect::Load("fxl/nested.fx", 0, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(log.Saw("Unknown block (sampler)"));
    e->Release();
    expectedAsserts = 0;
    log.Clear();
}

TEST_F(ShaderEffectTest, CircularLoadsFailOnlyTheInnerParse)
{
    // Loading a.fx loads b.fx, which asks for a.fx while that is still being read. Only this
    // innermost request fails, so b.fx is finished without a LOD and a.fx gets b.fx as its own.
    files.Add("fxc/a.fx", "renderstate Default = { pass = { }; };\nshader lod = \"fxc/b.fx\";\n");
    files.Add("fxc/b.fx", "renderstate Default = { pass = { }; };\nshader lod = \"fxc/a.fx\";\n");
    // This render state names itself as its blend. The blend is refused, but the pass after it
    // still has to be read, which the pass count of 1 confirms.
    files.Add("fxc/self.rs", "blend AlphaBlend = \"fxc/self.rs\";\npass = { CULLMODE = CW; };\n");
    files.Add("fxc/c.fx", "renderstate Default = \"fxc/self.rs\";\n");
    Effect* a = Effect::Load("fxc/a.fx", 0, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(log.Saw("ShaderParser (fxc/a.fx,0x0) -> Circular shader loading detected..")) << Joined();
    ASSERT_EQ(a->GetNumLods(), 1);
    EXPECT_EQ(a->GetLod(0)->GetNumLods(), 0);
    a->Release();

    log.Clear();
    Effect* c = Effect::Load("fxc/c.fx", 0, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(log.Saw("Circular render state loading detected")) << Joined();
    ASSERT_NE(c->GetDefaultRenderState(), nullptr);
    EXPECT_EQ(c->GetDefaultRenderState()->GetNumPasses(), 1);
    c->Release();
    // A render state that refers to itself must not keep itself alive once its effect is gone.
    EXPECT_EQ(RenderState::GetNumShared(), 0);
    log.Clear();
}

// Each parse of an effect sets its samplers again in the common set: a sampler's constant texture keeps
// the one slot it had, however often and in whichever variant the effect is loaded.
TEST_F(ShaderEffectTest, ReloadedEffectsAddNoConstantTextures)
{
    files.Add("fxk/noise.fx", "sampler EfNoise = { Texture = \"fxk/noise.dds\"; MinFilter = LINEAR; };\n"
                              "renderstate Default = { pass = { Texture[0] = EfNoise; }; };\n");
    Parameters& common = GetCommonParameters();
    Effect* first = Effect::Load("fxk/noise.fx", 0, nullptr);
    ASSERT_NE(first, nullptr) << Joined();
    const int param = common.FindTextureIndex("EfNoise");
    ASSERT_GE(param, 0);
    // A sampler's texture file is kept in a separate table of constant textures; this gives the
    // sampler's slot in it.
    const int slot = common.FindConstTextureOf(param);
    ASSERT_GE(slot, 0);
    // Taken after the first load, so the texture's own entry is already included and the number
    // must not grow any further.
    const int slots = common.m_ConstTextures.GetNumTextures();
    // Different flags make different effects, so each round parses the file again while the first
    // effect is still loaded.
    for (uint32_t variant : {0x1u, 0x2u, 0x4u}) {
        Effect* e = Effect::Load("fxk/noise.fx", variant, nullptr);
        ASSERT_NE(e, nullptr);
        e->Release();
    }
    first->Release();
    // Nobody holds the effect now, so each round is a complete reload. A single slot lost per
    // round would fill the table within MAX_CONST_TEXTURES rounds.
    for (int i = 0; i < Shader::MAX_CONST_TEXTURES; ++i) { // the next level, the next renderer
        Effect* e = Effect::Load("fxk/noise.fx", 0, nullptr);
        ASSERT_NE(e, nullptr);
        e->Release();
    }
    EXPECT_EQ(common.m_ConstTextures.GetNumTextures(), slots);
    EXPECT_EQ(common.FindConstTextureOf(param), slot);
    // The parameter still has to be marked as a constant texture; an unchanged number of slots
    // alone would not show that.
    EXPECT_EQ(common.m_Textures[size_t(param)].SlotId, SLOT_CONSTANT);
}

TEST_F(ShaderEffectTest, RenderStateFilesAreSharedByPathAndKey)
{
    files.Add("fxs/shared.rs", "pass = { CULLMODE = CW; };\n");
    // The macros belong to the effect but reach the render state file only where UseMacros asks
    // for them, so the same file is used here once without a key and once with one.
    files.Add("fxs/one.fx", "CompileMacros = { A: 5 };\n"
                            "renderstate Default = \"fxs/shared.rs\";\n"
                            "renderstate RenderSelected = \"fxs/shared.rs\", UseMacros: 1;\n");
    files.Add("fxs/two.fx", "renderstate Default = \"fxs/shared.rs\";\n");
    Effect* one = Effect::Load("fxs/one.fx", 0, nullptr);
    Effect* two = Effect::Load("fxs/two.fx", 0, nullptr);
    ASSERT_TRUE(one && two);
    // Same file and key 0: one object; "UseMacros" with a key of its own: a second one.
    EXPECT_EQ(one->GetDefaultRenderState(), two->GetDefaultRenderState());
    // The plain version is shared by both effects and the version with macros belongs to one.fx
    // alone, which makes two objects for three uses.
    EXPECT_EQ(RenderState::GetNumShared(), 2);
    one->Release();
    // Releasing one.fx drops the version with macros. The plain version stays because two.fx still
    // holds it.
    EXPECT_EQ(RenderState::GetNumShared(), 1);
    two->Release();
    EXPECT_EQ(RenderState::GetNumShared(), 0);
    log.Clear();
}

TEST_F(ShaderEffectTest, VariantFlagsSelectBlocksAndConditionShaders)
{
    files.Add("fxv/cond.fx", "renderstate Default = { pass = { }; };\n");
    // The variant flags decide at parse time which branch exists. In the skinned branch the
    // macro's value is appended to the name.
    files.Add("fxv/main.fx", "#ifdef SHADER_SKINNED\n"
                             "renderstate Default = { Name = Skinned, SHADER_SKINNED; pass = { }; };\n"
                             "#else\n"
                             "renderstate Default = { pass = { }; };\n"
                             "#endif\n"
                             "shader condition = \"fxv/cond.fx\", SHADER_LOD;\n"
                             "shader condition = \"fxv/cond.fx\", SHADER_LOD;\n");
    FXDefines defines;
    // A value unlike the one the flags produce, so that both the temporary change and its
    // restoration can be seen.
    defines.Set("SHADER_SKINNED", "2");
    Effect* e = Effect::Load("fxv/main.fx", 0x2, &defines);
    ASSERT_NE(e, nullptr);
    // Flags 0x2 mean three bones while the file is read; the caller's table is put back afterwards.
    EXPECT_STREQ(e->GetDefaultRenderState()->GetName().GetText(), "Skinned3");
    EXPECT_STREQ(defines.GetValue("SHADER_SKINNED"), "2");
    // 0x20000 is the mask SetUp registered under the name SHADER_LOD, which the effect file uses.
    Effect* cond = e->GetConditionShader(0x20000);
    ASSERT_NE(cond, e);
    EXPECT_EQ(cond->GetVariantFlags(), 0x20000u);
    // A mask without a condition shader gives the effect itself and not null, so callers need no
    // check.
    EXPECT_EQ(e->GetConditionShader(5), e);
    EXPECT_TRUE(log.Saw("Duplicate condition shader specified <\"fxv/cond.fx\">..")) << Joined();
    e->Release();
    log.Clear();
}

TEST_F(ShaderEffectTest, RenderStateForAConditionMask)
{
    Effect* e = CreateEmptyShader("lookup", 0);
    // The effect takes a reference of its own, so the local one is given back. The returned
    // pointer stays valid only as long as the effect lives.
    auto add = [&](uint32_t mask, const char* name) {
        RenderState* rs = new RenderState();
        rs->SetName(name);
        rs->SetConditionMask(mask);
        EXPECT_TRUE(e->AddRenderState(rs));
        rs->Release();
        return rs;
    };
    RenderState* exact = add(0x80000003, "exact");
    // Shadows (0x80000000) together with multiple lights (0x08000000), and no point light count.
    RenderState* multi = add(0x88000000, "multi");
    RenderState* fallback = add(0x0, "fallback");
    e->SetDefaultRenderState(fallback);
    struct Case {
        uint32_t mask;
        RenderState* expected;
    };
    const Case cases[] = {
        {0x80000003, exact},    // exact
        {0x80000002, multi},    // point lights cleared, multiple lights set
        {0x80000005, multi},
        {0x00000002, fallback}, // no multiple-lights variant without shadows
        {0x80000000, fallback}, // no point lights: straight to the default
        {0x88000000, multi},
    };
    // Mask 0x80000005 has no exact match. Clearing the light count and setting multiple lights
    // gives 0x88000000, which is found. The same step turns 2 into 0x08000000, which is not there,
    // so the default answers.
    for (const Case& c : cases)
        EXPECT_EQ(e->GetRenderState(c.mask), c.expected) << std::hex << c.mask;

    // A mask already taken is refused; the dump is printed only with the console switch.
    RenderState* twice = new RenderState();
    twice->SetConditionMask(0x80000003);
    EXPECT_FALSE(e->AddRenderState(twice));
    // The effect refused the render state and took no reference, so this release deletes it.
    twice->Release();
    // The switch is global and is turned off again right after the one lookup that needs the
    // printed dump.
    r_shader_print_notfound.SetBool(true);
    EXPECT_EQ(e->GetRenderState(0x40000000), fallback);
    r_shader_print_notfound.SetBool(false);
    EXPECT_TRUE(log.Saw("WARNING: Render condition not found for shader <lookup>"));
    EXPECT_TRUE(log.Saw(" ShadowMask        : 1"));
    e->Release();
    log.Clear();
}

TEST_F(ShaderEffectTest, GetSharesByAliasAndFallsBack)
{
    files.Add("fxg/rock.fx", "renderstate Default = { pass = { }; };\n");
    files.Add("fxg/default.fx", "renderstate Default = { pass = { }; };\n");
    // Three of the four aliases name the same file, which lets the test tell sharing by file from
    // sharing by alias.
    WriteList("fxg/list.zintvs", {{"rock", "fxg/rock.fx"},
                                  {"stone", "fxg/rock.fx"},
                                  {"default", "fxg/default.fx"},
                                  {"averyveryverylongaliasnamethatiscut", "fxg/rock.fx"}});
    ASSERT_TRUE(Effect::LoadShaderList("fxg/list.zintvs", "shaders"));
    EXPECT_EQ(GetNumShaderAliases(), 4);
    // Alias names are cut to 23 characters when the list is read.
    EXPECT_STREQ(GetShaderAliasName(3), "averyveryverylongaliasn");
    EXPECT_EQ(GetShaderAliasName(4), nullptr);
    EXPECT_STREQ(FindShaderAliasFile("ROCK"), "fxg/rock.fx");

    Effect* a = Effect::Get("rock", 0);
    Effect* b = Effect::Get("Rock", 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->GetRefCount(), 1); // two owners
    // Other flags make a separate effect, even for the same alias and file.
    Effect* other = Effect::Get("rock", 0x8);
    EXPECT_NE(other, a);
    // Another alias of the same file and flags is the same effect, now known by that alias.
    Effect* stone = Effect::Get("stone", 0);
    EXPECT_EQ(stone, a);
    // The effect stores one alias, and the latest request replaces it.
    EXPECT_STREQ(a->GetAlias()->Name, "stone");
    // The name asked for is not shortened before the search, so the full long name matches nothing
    // and only the stored, cut form is found.
    EXPECT_EQ(Effect::Get("averyveryverylongaliasnamethatiscut", 0), nullptr);
    Effect* cut = Effect::Get("averyveryverylongaliasn", 0);
    EXPECT_EQ(cut, a);

    // Unknown aliases give null silently; the fallbacks are "default", then "_defaultShader".
    const size_t lines = log.lines.size();
    EXPECT_EQ(Effect::Get("nothing", 0), nullptr);
    EXPECT_EQ(log.lines.size(), lines);
    Effect* fallback = Effect::GetWithFallbacks("nothing", 0);
    ASSERT_NE(fallback, nullptr);
    EXPECT_STREQ(fallback->GetAlias()->Name, "default");
    ASSERT_TRUE(Effect::LoadShaderList("fxg/list.zintvs", "shaders"));
    // Loading a list replaces the aliases of the one before. With an empty list even "default" is
    // unknown, and as no "_defaultShader" is loaded yet the last fallback fails too.
    WriteList("fxg/empty.zintvs", {});
    ASSERT_TRUE(Effect::LoadShaderList("fxg/empty.zintvs", "shaders"));
    EXPECT_EQ(Effect::GetWithFallbacks("nothing", 0x4), nullptr);
    Effect* builtIn = CreateEmptyShader("_defaultShader", 0);
    // The built-in effect has flags 0 and is still given for flags 0x4, so the last fallback does
    // not insist on matching flags.
    EXPECT_EQ(Effect::GetWithFallbacks("nothing", 0x4), builtIn);
    // The built-in effect has two owners, its creation and the lookup. One is given up here and
    // the other in the loop below.
    builtIn->Release();

    // The list holds one entry for each reference still owned. Four of the pointers are the same
    // effect, which was handed out four times.
    for (Effect* e : {a, b, other, stone, cut, fallback, builtIn})
        e->Release();
    // A missing file and a missing block both give false.
    EXPECT_FALSE(Effect::LoadShaderList("fxg/missing.zintvs", "shaders"));
    EXPECT_FALSE(Effect::LoadShaderList("fxg/list.zintvs", "nosuchblock"));
    log.Clear();
}

TEST_F(ShaderEffectTest, CreateEmptyShaderReportsADuplicateAndStillMakesOne)
{
    Effect* a = CreateEmptyShader("twin", 0);
    Effect* b = CreateEmptyShader("twin", 0);
    // The second call makes an object of its own and does not share the first, so each needs its
    // own release.
    EXPECT_NE(a, b);
    EXPECT_TRUE(log.Saw("CreateEmptyShader::Shader <twin> already exist."));
    a->Release();
    b->Release();
    log.Clear();
}

// Device events through a software-device render server.
class ShaderEffectDeviceTest : public RenderTest::RenderFixture {
protected:
    // Sources for the effects; the server and the software device come from the base fixture.
    Zint::Test::FXFiles files;
};

TEST_F(ShaderEffectDeviceTest, SharedEffectsReleaseAndRestoreOncePerDeviceEvent)
{
    // The hooks carry the server's release and restore events to the effects, so they must be set
    // before the first event.
    InstallEffectHooks();
    files.Add("fxd/lod.fx", "renderstate Default = { pass = { CULLMODE = CW; }; };\n");
    files.Add("fxd/a.fx", "renderstate Default = { pass = { CULLMODE = CCW; }; };\nshader lod = \"fxd/lod.fx\";\n");
    files.Add("fxd/b.fx", "renderstate Default = { pass = { CULLMODE = NONE; }; };\nshader lod = \"fxd/lod.fx\";\n");
    Effect* a = Effect::Load("fxd/a.fx", 0, nullptr);
    Effect* b = Effect::Load("fxd/b.fx", 0, nullptr);
    ASSERT_TRUE(a && b);
    // Makes sure that the LOD really is shared; otherwise the count of state blocks below would
    // prove nothing.
    ASSERT_EQ(a->GetLod(0), b->GetLod(0));
    // Loading already made device calls, so the counters are reset to see only the calls of the
    // two events.
    soft->ResetCalls();
    rs->ReleaseResources();
    // State blocks belong to the device and have to be gone before it is reset, in the LOD as well
    // as in the effects.
    EXPECT_EQ(a->GetDefaultRenderState()->GetPass(0)->GetStateBlock(), nullptr);
    EXPECT_EQ(a->GetLod(0)->GetDefaultRenderState()->GetPass(0)->GetStateBlock(), nullptr);
    rs->RestoreResources();
    // One state block for each of a, b and their shared LOD.
    EXPECT_EQ(soft->Calls(D3D9::Call::BeginStateBlock), 3u);
    EXPECT_NE(a->GetLod(0)->GetDefaultRenderState()->GetPass(0)->GetStateBlock(), nullptr);
    // The same stamp again does nothing.
    const uint16_t stamp = a->GetDeviceStamp();
    a->RestoreDevice(stamp);
    EXPECT_EQ(soft->Calls(D3D9::Call::BeginStateBlock), 3u);
    a->Release();
    b->Release();
    SetRenderShaderHooks(RenderShaderHooks{});
}

TEST_F(ShaderEffectDeviceTest, DefaultEffectDrawsWithItsFixedStates)
{
    // The fixture's server was made before the hooks: make one more with them.
    rs->Release();
    rs = nullptr;
    // The default effect is created through the hooks while the server starts, so they must be set
    // before SetUp runs again.
    InstallEffectHooks();
    SetUp();
    // The lookup takes no reference: the test never releases the effect, yet it is gone after the
    // server is.
    Effect* fallback = Effect::FindLoaded("_defaultShader", 0);
    ASSERT_NE(fallback, nullptr);
    // The effect has no variant for this mask, so its default render state answers.
    RenderState* rstate = fallback->GetRenderState(0x12345);
    ASSERT_NE(rstate, nullptr);
    EXPECT_STREQ(rstate->GetName().GetText(), "RS_Default");
    Pass* pass = rstate->GetPass(0);
    ASSERT_NE(pass, nullptr);
    pass->Apply();
    // The values are read from the software device and not from the pass, which shows that
    // applying the pass really reached the device.
    const D3D9::DeviceState& st = soft->State();
    EXPECT_EQ(st.RenderState(D3DRS_ALPHABLENDENABLE), DWORD(FALSE));
    EXPECT_EQ(st.stageStates[0][D3DTSS_COLOROP], DWORD(D3DTOP_MODULATE));
    EXPECT_EQ(st.stageStates[1][D3DTSS_ALPHAOP], DWORD(D3DTOP_DISABLE));
    // The fixed states work without a pixel shader, so none may stay bound.
    EXPECT_EQ(st.pixelShader, nullptr);
    EXPECT_EQ(rs->Release(), -1);
    // The server is already deleted; null keeps the fixture from releasing it a second time.
    rs = nullptr;
    // The default effect belongs to the server and has to leave the registry together with it.
    EXPECT_EQ(Effect::FindLoaded("_defaultShader", 0), nullptr);
    SetRenderShaderHooks(RenderShaderHooks{});
}
