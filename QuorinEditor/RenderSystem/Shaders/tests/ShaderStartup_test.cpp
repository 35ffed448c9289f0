// The sample game's shaders at start-up: the shader list, the common parameters and the default effect
// with its HLSL and assembly shaders, loaded through a software-device render server.
#include "RenderSystem/Shaders/ShaderEffect.h"
#include "RenderSystem/Shaders/ShaderParameters.h"
#include "RenderSystem/Shaders/ShaderStartup.h"
#include "RenderSystem/Shaders/ShaderVariantDefines.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "RenderSystem/tests/RenderTestFixture.h"
#include "RenderSystem/Shaders/tests/ShaderEffectDump.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace Zint;
using namespace Zint::Shader;

namespace {

// The trailing slash matters: file names are appended to this string directly.
const std::string kShaderFolder = std::string(ZINT_SOURCE_DIR) + "/samples/game/Shaders/";

// The sample shader list.
std::string SampleShaderList()
{
    // Each entry pairs a shader's alias with its effect file; the common parameter file is given
    // separately.
    return Zint::Test::MakeShaderList({{"default", "shaders:Default.fx"}, {"Terrain", "shaders:Terrain.fx"}},
                                     "shaders:Common.fx");
}

// A 1 x 1 white 24-bit bitmap: the sample game's textures:white.bmp, which the common file names.
std::string WhiteBitmap()
{
    // The pixels start at offset 54, after a 14-byte file header and a 40-byte info header. One
    // row is three colour bytes padded to four, which makes 58 bytes in all, the size stored at
    // offset 2.
    const unsigned char bytes[58] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,   // file header
                                     40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,  // size, 1 x 1, 24 bits
                                     0, 0, 0, 0, 4, 0, 0, 0, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                     0xFF, 0xFF, 0xFF, 0};
    // The length is passed explicitly because the bytes contain zeros, at which a plain C string
    // would end.
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

} // namespace

TEST(ShaderStartupSample, ShaderListIsWrittenByItsTable)
{
    const std::string path = kShaderFolder + "Shaders.zintvs";
    // With this variable set, the test first rewrites the sample file from the table. Run it that
    // way after changing SampleShaderList, then again without it to check the stored file.
    if (std::getenv("ZINT_WRITE_SAMPLES")) {
        std::ofstream out(path, std::ios::binary);
        const std::string bytes = SampleShaderList();
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    std::ifstream in(path, std::ios::binary);
    // A file that can't be opened reads as an empty string, so a missing list fails the comparison
    // like a wrong one.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, SampleShaderList());
}

// The hooks and both path aliases are set before the base SetUp runs, so they are in place when
// the render server starts. TearDown goes the other way: the server goes first, then the
// process-wide settings it may still use.
class ShaderStartupTest : public RenderTest::RenderFixture {
protected:
    void SetUp() override
    {
        InstallEffectHooks();
        SetPathID("shaders", kShaderFolder.c_str());
        // The game's textures the shaders name, in a folder of this test's own.
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test name keep the folder unique, so test processes running side
        // by side don't delete each other's files.
        m_Textures = std::filesystem::temp_directory_path() /
                     ("zint-shaderstartup-" + std::to_string(getpid()) + "-" + info->name());
        std::filesystem::create_directories(m_Textures);
        // The stream is a temporary that is closed at the end of this statement, so the bitmap is
        // complete on disk before anything loads it.
        std::ofstream(m_Textures / "white.bmp", std::ios::binary) << WhiteBitmap();
        SetPathID("textures", (m_Textures.string() + "/").c_str());
        RenderFixture::SetUp();
    }
    void TearDown() override
    {
        RenderFixture::TearDown();
        // Default-constructed hooks replace the installed ones, so later fixtures in this process
        // start without the effect system.
        SetRenderShaderHooks(RenderShaderHooks{});
        SetPathID("shaders", nullptr);
        SetPathID("textures", nullptr);
        // Condition masks are kept outside the fixture; loading the shaders adds some, such as
        // SHADER_LOD, which would otherwise carry over into the next test.
        ClearShaderConditionMasks();
        std::error_code ignored;
        // The error_code overload doesn't throw, so a folder that can't be removed doesn't fail
        // the test.
        std::filesystem::remove_all(m_Textures, ignored);
    }
    std::filesystem::path m_Textures;
};

TEST_F(ShaderStartupTest, SampleShadersLoadWithoutWarnings)
{
    // Lines logged during SetUp are dropped, so the search for warnings at the end covers only the
    // loading and what follows it.
    log.Clear();
    ASSERT_TRUE(LoadStartupShaders());
    EXPECT_EQ(FindShaderConditionMask("SHADER_LOD"), 0x20000u);
    EXPECT_GE(GetCommonParameters().FindVector("SelectionColor"), 0);
    EXPECT_GE(GetCommonParameters().FindTextureIndex("DiffuseMap"), 0);

    // The test owns a reference to the returned effect and gives it back with Release once the
    // last state and pass pointers have been used.
    Effect* e = Effect::GetWithFallbacks("default", 0);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->GetAlias()->Name, "default");
    RenderState* lit = e->GetDefaultRenderState();
    ASSERT_NE(lit, nullptr);
    EXPECT_EQ(lit->GetFlags() & RenderState::RSTATE_COMPILED, RenderState::RSTATE_COMPILED);
    ASSERT_EQ(lit->GetNumPasses(), 1);
    EXPECT_NE(lit->GetPass(0)->GetVertexShaderObject(), nullptr);
    EXPECT_NE(lit->GetPass(0)->GetPixelShaderObject(), nullptr);
    EXPECT_EQ(lit->GetPass(0)->GetNumTextures(), 1);
    RenderState* selected = e->GetSpecialRenderState(6);
    ASSERT_NE(selected, nullptr);
    EXPECT_NE(selected->GetPass(0)->GetPixelShaderObject(), nullptr);

    // The whole log is searched because a shader problem may be reported without making
    // LoadStartupShaders fail. Each offending line is printed with the failure.
    for (const std::string& line : log.lines) {
        EXPECT_EQ(line.find("WARNING"), std::string::npos) << line;
        EXPECT_EQ(line.find("ShaderParser"), std::string::npos) << line;
    }
    EXPECT_EQ(log.Count("Error"), 0) << Joined();

    // A draw with the default effect binds the pass's shaders.
    lit->GetPass(0)->Apply();
    EXPECT_EQ(rs->GetCachedPixelShader(), lit->GetPass(0)->GetPixelShaderObject());
    e->Release();
}

// The World's shadow, projector and shadow-mask passes find what they need in the sample shaders:
// the core textures and vectors they feed, the casters' depth state and a compiled state per
// condition, each with both shaders and the stages and light constants its pixel shader reads.
TEST_F(ShaderStartupTest, SampleShadersHaveTheShadowAndProjectorStates)
{
    log.Clear();
    ASSERT_TRUE(LoadStartupShaders());
    Parameters& params = GetCommonParameters();
    // The slot indices are checked as well as the names, because the code that feeds these
    // textures addresses them by core slot number.
    const struct {
        const char* name;
        uint16_t index;
    } core[] = {{"ShadowBuffer", 0}, {"IndirectionMap", 1}, {"ProjectorTexture", 2}};
    for (const auto& t : core) {
        const TextureParam* p = params.FindTexture(t.name);
        ASSERT_NE(p, nullptr) << t.name;
        EXPECT_EQ(p->SlotId, SLOT_CORE) << t.name;
        EXPECT_EQ(p->TextureIndex, t.index) << t.name;
    }
    EXPECT_GE(params.FindVector("DepthBias"), 0);
    EXPECT_GE(params.FindVector("LightParamsQ"), 0);

    Effect* e = Effect::GetWithFallbacks("default", 0);
    ASSERT_NE(e, nullptr);
    // ASSERT macros need a function that returns void, which this lambda does. A failed one leaves
    // only the lambda and not the test around it.
    auto expectPass = [](const RenderState* state, const char* what) {
        ASSERT_NE(state, nullptr) << what;
        EXPECT_EQ(state->GetFlags() & RenderState::RSTATE_COMPILED, RenderState::RSTATE_COMPILED) << what;
        ASSERT_EQ(state->GetNumPasses(), 1) << what;
        EXPECT_NE(state->GetPass(0)->GetVertexShaderObject(), nullptr) << what;
        EXPECT_NE(state->GetPass(0)->GetPixelShaderObject(), nullptr) << what;
    };
    expectPass(e->GetSpecialRenderState(1), "casters' depth");

    const int shadowBuffer = params.FindTextureIndex("ShadowBuffer");
    const int projectorTexture = params.FindTextureIndex("ProjectorTexture");
    // A row names a condition and the bindings its pass must have. The two light-pass rows expect
    // the same bindings, so adding the shadow condition must not lose the projector texture or the
    // light constant.
    const struct {
        uint32_t condition;
        std::vector<std::pair<int, int>> textures;   // stage, texture parameter
        std::vector<std::pair<int, int>> lights;     // pixel register, light group
    } cases[] = {
        {COND_SHADOWS, {{1, shadowBuffer}}, {{20, 2}, {21, 1}}},
        {COND_LIGHTPASS | 0x100u, {{1, shadowBuffer}, {2, projectorTexture}}, {{21, 1}}},
        {COND_LIGHTPASS | 0x100u | COND_SHADOWS, {{1, shadowBuffer}, {2, projectorTexture}}, {{21, 1}}},
        {COND_SHADOWMASK, {}, {{20, 2}, {21, 1}}},
    };
    for (const auto& c : cases) {
        const std::string what = "condition " + std::to_string(c.condition);
        RenderState* state = e->GetRenderState(c.condition);
        ASSERT_NE(state, nullptr) << what;
        EXPECT_EQ(state->GetConditionMask(), c.condition) << what;
        // A condition without a state of its own could be answered with the default one; this
        // check and the exact mask above rule that out.
        EXPECT_NE(state, e->GetDefaultRenderState()) << what;
        expectPass(state, what.c_str());
        const Pass* pass = state->GetPass(0);
        for (const auto& [stage, texture] : c.textures) {
            bool bound = false;
            // The binding is looked for by stage and sampler, not by position, because Compile
            // orders bindings by scope. Additional bindings are allowed.
            for (int i = 0; i < pass->GetNumTextures(); ++i)
                bound |= pass->GetTexture(i).Stage == stage && pass->GetTexture(i).SamplerHandle == texture;
            EXPECT_TRUE(bound) << what << " stage " << stage;
        }
        for (const auto& [reg, group] : c.lights) {
            bool bound = false;
            // The register, the group, the pixel kind and the count of one light must all match in
            // a single binding.
            for (const LightBinding& l : pass->GetLightBindings())
                bound |= l.Register == reg && l.Group() == group && l.IsPixel() && l.LightCount == 1;
            EXPECT_TRUE(bound) << what << " register " << reg;
        }
    }
    for (const std::string& line : log.lines) {
        EXPECT_EQ(line.find("WARNING"), std::string::npos) << line;
        EXPECT_EQ(line.find("ShaderParser"), std::string::npos) << line;
    }
    EXPECT_EQ(log.Count("Error"), 0) << Joined();
    e->Release();
}
