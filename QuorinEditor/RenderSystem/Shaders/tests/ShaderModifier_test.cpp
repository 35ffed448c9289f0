// Shader parameter sets and constant modifier commands.
#include "RenderSystem/Shaders/ShaderConstantModifier.h"
#include "RenderSystem/Shaders/ShaderParameters.h"
#include "RenderSystem/tests/RenderTestFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace Zint;

// Exercises the typed parameter lists and the small register commands that compute shader
// constants. A parameter is added by type, found again by name, and its returned index opens the
// matching list. The command tests share a fixture that parses text against the array c, runs the
// result with three dt inputs and frees it after the test. Later steps often start from values
// that earlier commands left in c, so their order matters.
TEST(ShaderParameters, ListsPerTypeFoundWithoutCaseAndTextureReferences)
{
    RenderTest::LogCapture log;
    Shader::Parameters p;
    float v[4] = {1, 2, 3, 4};
    EXPECT_EQ(p.AddVector("Tint", v), 0);
    EXPECT_EQ(p.AddFloat("Opacity", 0.5f), 0);
    EXPECT_EQ(p.AddInt("Mode", 2), 0);
    EXPECT_EQ(p.AddArray("SunColors", nullptr, 0), 0);
    EXPECT_EQ(p.FindFloat("Tint"), -1); // each type has its own list
    EXPECT_EQ(p.FindVector("TINT"), 0);
    EXPECT_EQ(p.FindFloat("opacity"), 0);
    EXPECT_EQ(p.FindInt("Mode"), 0);
    EXPECT_EQ(p.FindArray("suncolors"), 0);
    EXPECT_EQ(p.FindVector(nullptr), -1);

    // The third argument packs the texture index from bit 16 up and the sampler index below it, so
    // 2 << 16 | 3 is read back as 2 and 3.
    int t = p.AddTexture("Detail", 3, 2 << 16 | 3, nullptr);
    ASSERT_NE(p.FindTexture("detail"), nullptr);
    EXPECT_EQ(p.m_Textures[size_t(t)].SlotId, 3);
    EXPECT_EQ(p.m_Textures[size_t(t)].TextureIndex, 2);
    EXPECT_EQ(p.m_Textures[size_t(t)].SamplerIndex, 3);
    // A constant texture that cannot load keeps index 0 in the constant slot.
    p.SetTexture(t, -1, "missing.dds");
    EXPECT_EQ(p.m_Textures[size_t(t)].SlotId, Shader::SLOT_CONSTANT);
    EXPECT_EQ(p.m_Textures[size_t(t)].TextureIndex, 0);
    EXPECT_EQ(p.m_TextureSources[Shader::SLOT_CONSTANT], &p.m_ConstTextures);
    log.Clear();
    p.SetTexture(t, 9 << 16 | 5, nullptr); // out of range: reported, stored as given
    EXPECT_EQ(log.Asserts(), 2);
    p.SetTexture(99, 0, nullptr); // no such parameter: nothing happens
}

namespace {

struct ModifierFixture : ::testing::Test {
    // Row n is register cn. Execute is not given this array, so a command works on the c it was
    // parsed with, and c must outlive it.
    float c[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {0.5f, 0.25f, 2, 4}, {0, 0, 0, 0}};
    ShaderConstantModifier* Cmd(const char* cmd, const char* d, const char* s0, const char* s1 = nullptr,
                                const char* s2 = nullptr)
    {
        ShaderConstantModifier* m = ShaderConstantModifier::ParseCommand("test", c, cmd, d, s0, s1, s2);
        if (m)
            made.push_back(m);
        return m;
    }
    // x, y and z are what a command reads as dt. The assertion returns from Run alone, so after a
    // null command the calling test goes on.
    void Run(ShaderConstantModifier* m, float x = 0, float y = 0, float z = 0)
    {
        ASSERT_NE(m, nullptr);
        ShaderConstantModifier::Execute(m, x, y, z);
    }
    void TearDown() override
    {
        for (ShaderConstantModifier* m : made)
            ShaderConstantModifier::FreeCommand(m);
    }
    std::vector<ShaderConstantModifier*> made;
};

} // namespace

TEST_F(ModifierFixture, CodesAndMasks)
{
    // The code depends on the operation and on how many components the destination names, not
    // which ones: four-wide mod is 34 and one-wide frm follows at 35. The dot products do not
    // spread by width, since dp4 on a full register is 18 and mad starts at 19.
    struct Row {
        const char* cmd;
        const char* d;
        int code;
    } rows[] = {{"mul", "c0.xy", 2}, {"mulx", "c0", 4}, {"div", "c0.x", 5}, {"add", "r0.xyz", 11},
                {"sub", "c0", 16},   {"dp3", "r0.x", 17}, {"dp4", "c0", 18}, {"mad", "c0.y", 19},
                {"sat", "r1", 26},   {"lrp", "c0.xy", 28}, {"mod", "c0", 34}, {"frm", "c0.x", 35},
                {"abs", "c0.zw", 40}, {"mov", "c0.yx", 44}};
    for (const Row& r : rows) {
        ShaderConstantModifier* m = Cmd(r.cmd, r.d, "c1", "c2", "c3");
        ASSERT_NE(m, nullptr) << r.cmd;
        EXPECT_EQ(m->m_Code, r.code) << r.cmd << " " << r.d;
    }
}

TEST_F(ModifierFixture, Results)
{
    Run(Cmd("mul", "c0.xy", "c1", "dt.x"), 3);
    EXPECT_FLOAT_EQ(c[0][0], 15); // dt.x * c1.x
    EXPECT_FLOAT_EQ(c[0][1], 18); // the short source mask repeats x
    EXPECT_FLOAT_EQ(c[0][2], 3);

    // The mul left 15 and 18 in c0, so the starting values go back before the dot products: 5 + 12
    // + 21 = 38, and 70 with the fourth term, 32.
    float c0[4] = {1, 2, 3, 4};
    std::memcpy(c[0], c0, sizeof c0);
    Run(Cmd("dp3", "r0.x", "c0", "c1"));
    EXPECT_FLOAT_EQ(ShaderConstantModifier::Temporary(0)[0], 1 * 5 + 2 * 6 + 3 * 7);
    Run(Cmd("dp4", "c2", "c0", "c1"));
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(c[2][i], 70);

    float* r2 = ShaderConstantModifier::Temporary(2);
    r2[0] = -1, r2[1] = 0.5f, r2[2] = 2, r2[3] = 1;
    Run(Cmd("sat", "r1", "r2"));
    float* r1 = ShaderConstantModifier::Temporary(1);
    EXPECT_EQ((std::vector<float>{r1[0], r1[1], r1[2], r1[3]}), (std::vector<float>{0, 0.5f, 1, 1}));

    c[1][0] = 4;
    Run(Cmd("frm", "c0.x", "dt.z", "c1.x"), 0, 0, 10);
    EXPECT_FLOAT_EQ(c[0][0], 0.5f); // fmod(10, 4) / 4

    c[0][0] = 7, c[0][1] = 9;
    Run(Cmd("mov", "c0.yx", "c0.xy")); // one after another: both end as the old x
    EXPECT_FLOAT_EQ(c[0][0], 7);
    EXPECT_FLOAT_EQ(c[0][1], 7);

    c[0][0] = 1, c[0][1] = 2, c[1][0] = 10, c[1][1] = 20;
    // c0.yx is read as (2, 1), giving 2 + 10 and 1 + 20. Writing x first would turn y into 12 + 20
    // = 32.
    Run(Cmd("add", "c0.xy", "c0.yx", "c1")); // reads all sources before writing
    EXPECT_FLOAT_EQ(c[0][0], 12);
    EXPECT_FLOAT_EQ(c[0][1], 21);

    // The dp4 left 70 here, so the weight is set again. c0.x is still 12 from the add, which makes
    // the result 12 - 2 * 0.25 = 11.5.
    c[2][0] = 0.25f;
    Run(Cmd("lrp", "c3.x", "c0.x", "c1.x", "c2.x"));
    EXPECT_FLOAT_EQ(c[3][0], 12 + (10 - 12) * 0.25f);
}

TEST_F(ModifierFixture, RegistersNamedParametersAndRefusals)
{
    RenderTest::LogCapture log;
    float color[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    Shader::Parameters& common = Shader::GetCommonParameters();
    int wave = common.FindVector("WaveParams");
    if (wave < 0)
        wave = common.AddVector("WaveParams", color);
    ShaderConstantModifier* m = Cmd("mov", "r7", "color"); // "color" is a constant register: c3
    ASSERT_NE(m, nullptr);
    // Operand 0 is the destination and sources start at 1. Register number 7 is brought into range
    // as 3 instead of being refused.
    EXPECT_STREQ(ShaderConstantModifier::GetRegisterName(m->m_Operand[0], false, c), "r3");
    EXPECT_STREQ(ShaderConstantModifier::GetRegisterName(m->m_Operand[1], false, c), "c3");
    ShaderConstantModifier* n = Cmd("mul", "c0", "wavePARAMS.zw", "dt");
    ASSERT_NE(n, nullptr);
    // The flag marks an operand as a named parameter instead of a register, and GetRegisterName
    // needs it to pick the right lookup. The name comes back as declared, not as the command
    // spelled it.
    EXPECT_EQ(n->m_Named[1], 1);
    EXPECT_STREQ(ShaderConstantModifier::GetRegisterName(n->m_Operand[1], true, c), "WaveParams");
    EXPECT_STREQ(ShaderConstantModifier::GetRegisterName(n->m_Operand[2], false, c), "dt");
    Run(n, 2, 3, 4);
    EXPECT_FLOAT_EQ(c[0][0], 2 * 0.3f);
    EXPECT_FLOAT_EQ(c[0][1], 3 * 0.4f);
    // This is WaveParams.x, 0.1, and not a repeat of the last selector w, which would give 4 * 0.4
    // = 1.6.
    EXPECT_FLOAT_EQ(c[0][2], 4 * 0.1f); // selectors past the mask are x

    // A dot with no selector after it and a register letter with no number are refused just like
    // unknown names.
    struct Bad {
        const char* cmd;
        const char* d;
        const char* s0;
        const char* warning;
    } bad[] = {
        {"nop", "c0", "c1", "WARNING: Unknown constant modifier cmd <nop,test>.."},
        {"mov", "glow", "c1", "WARNING: Unknown dest register for constant modifier <test,mov,glow>.."},
        {"mov", "c0", "nothing.x", "WARNING: Unknown register for constant modifier <test,mov,nothing.x>.."},
        {"mov", "c0.", "c1", "WARNING: Unknown dest register for constant modifier <test,mov,c0.>.."},
        {"mov", "c", "c1", "WARNING: Unknown dest register for constant modifier <test,mov,c>.."},
        {"mov", "c0", "r", "WARNING: Unknown register for constant modifier <test,mov,r>.."},
    };
    for (const Bad& b : bad) {
        log.Clear();
        EXPECT_EQ(Cmd(b.cmd, b.d, b.s0, "c1"), nullptr) << b.d;
        EXPECT_TRUE(log.Saw(b.warning)) << b.warning;
    }
    log.Clear();
    EXPECT_EQ(Cmd("add", "c0", "c1", nullptr), nullptr); // a missing source is reported
    EXPECT_EQ(log.Asserts(), 1);
}
