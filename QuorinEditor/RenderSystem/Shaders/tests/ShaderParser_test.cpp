// The shader description vocabulary, condition masks and the defines that select effect variants.
#include "RenderSystem/Shaders/ShaderConstantModifier.h"
#include "RenderSystem/Shaders/ShaderDescBlocks.h"
#include "RenderSystem/Shaders/ShaderDescKeywords.h"
#include "RenderSystem/Shaders/ShaderDescModifier.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Shaders/ShaderDescSampler.h"
#include "RenderSystem/Shaders/ShaderDescSymbols.h"
#include "RenderSystem/Shaders/ShaderDescValues.h"
#include "RenderSystem/Shaders/ShaderVariantDefines.h"

#include "Arkive/Arkive.h"
#include "Kernel/tests/FXTestSupport.h"
#include "RenderSystem/tests/RenderTestFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace Zint;
using namespace Zint::Shader;

// Checks the shader description language from the bottom up: name tables first, then condition
// masks and variant defines, and finally statements, values, samplers and nested blocks. Most
// tests walk a table of inputs with expected results, and preset their outputs so that a failed
// lookup that writes anything shows up. KindReader joins the pieces by driving the block stack,
// the symbol resolver and the condition keywords from a real FXParser run. The registry of
// condition masks and the effect load chain outlive a single call, so tests that touch them must
// start from a known state and leave it clean.
TEST(ShaderKeywords, StateNamesCarryDeviceNumbersAndValueKinds)
{
    // Each row carries its own lookup function, so one loop covers the render state, texture stage
    // and sampler tables.
    struct Case {
        const StateName* (*find)(const char*);
        const char* name;
        uint32_t type;
        StateValueKind kind;
    };
    // Mixed spellings such as "cullmode" and "FogColor" pin down that lookups ignore case. WRAP7
    // is 135 but WRAP8 is 198, so a wrap state's number cannot be computed as a base plus its
    // index and has to come from the table.
    const Case cases[] = {
        {FindRenderStateName, "ZENABLE", 7, STATE_INT},
        {FindRenderStateName, "cullmode", 22, STATE_INT},
        {FindRenderStateName, "FogColor", 34, STATE_COLOR},
        {FindRenderStateName, "FOGSTART", 36, STATE_FLOAT},
        {FindRenderStateName, "TEXTUREFACTOR", 60, STATE_COLOR},
        {FindRenderStateName, "WRAP7", 135, STATE_INT},
        {FindRenderStateName, "WRAP8", 198, STATE_INT},
        {FindRenderStateName, "AMBIENT", 139, STATE_COLOR},
        {FindRenderStateName, "SLOPESCALEDEPTHBIAS", 175, STATE_FLOAT},
        {FindRenderStateName, "BLENDFACTOR", 193, STATE_COLOR},
        {FindRenderStateName, "DEPTHBIAS", 195, STATE_FLOAT},
        {FindRenderStateName, "BLENDOPALPHA", 209, STATE_INT},
        {FindTextureStageStateName, "colorop", 1, STATE_INT},
        {FindTextureStageStateName, "BUMPENVMAT11", 10, STATE_FLOAT},
        {FindTextureStageStateName, "BUMPENVLOFFSET", 23, STATE_FLOAT},
        {FindTextureStageStateName, "RESULTARG", 28, STATE_INT},
        {FindTextureStageStateName, "CONSTANT", 32, STATE_COLOR},
        {FindSamplerStateName, "addressu", 1, STATE_INT},
        {FindSamplerStateName, "BORDERCOLOR", 4, STATE_COLOR},
        {FindSamplerStateName, "MIPMAPLODBIAS", 8, STATE_INT},
        {FindSamplerStateName, "DMAPOFFSET", 13, STATE_INT},
    };
    for (const Case& c : cases) {
        const StateName* s = c.find(c.name);
        // ASSERT rather than EXPECT, because the next lines dereference the pointer.
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(s->type, c.type) << c.name;
        EXPECT_EQ(s->kind, c.kind) << c.name;
    }
    // Near misses must fail in all three tables: a known name with an extra letter, one with the
    // device prefix, and indices that do not exist. This rules out matching by prefix or by part
    // of a name.
    for (const char* unknown : {"", "ZENABLEX", "D3DRS_ZENABLE", "WRAP16", "COLOROP0"}) {
        EXPECT_EQ(FindRenderStateName(unknown), nullptr) << unknown;
        EXPECT_EQ(FindTextureStageStateName(unknown), nullptr) << unknown;
        EXPECT_EQ(FindSamplerStateName(unknown), nullptr) << unknown;
    }
    // A null name is a legal argument and means "not found", so callers need no check of their
    // own.
    EXPECT_EQ(FindRenderStateName(nullptr), nullptr);
    EXPECT_EQ(FindSamplerStateName(nullptr), nullptr);
}

// The same word can mean different numbers in different tables: ADD is 1 as a render state value
// but 7 for a texture stage, and NONE is 1 for a render state but 0 for a sampler. Picking the
// wrong table therefore gives a wrong number and not an error, which is why ResolveDescSymbol has
// to choose by block and statement.
TEST(ShaderKeywords, SymbolicValuesDependOnTheTable)
{
    struct Case {
        bool (*find)(const char*, int&);
        const char* name;
        int value; // -1: not in the table
    };
    const Case cases[] = {
        {FindRenderStateValue, "NONE", 1}, // the cull value, not 0
        {FindRenderStateValue, "ccw", 3},
        {FindRenderStateValue, "TRUE", 1},
        {FindRenderStateValue, "INVSRCALPHA", 6},
        {FindRenderStateValue, "VBF_0WEIGHTS", 256},
        {FindRenderStateValue, "DEGREE_QUINTIC", 5},
        {FindRenderStateValue, "STENCILOP_DECR", 8},
        {FindRenderStateValue, "ADD", 1},
        {FindRenderStateValue, "MODULATE", -1},
        {FindTextureStageValue, "ADD", 7},
        {FindTextureStageValue, "modulate2x", 5},
        {FindTextureStageValue, "CAMERASPACEREFLECTIONVECTOR", 0x30000},
        {FindTextureStageValue, "SELECTMASK", 15},
        {FindTextureStageValue, "PROJECTED", 0x100},
        {FindTextureStageValue, "CCW", -1},
        {FindSamplerValue, "NONE", 0},
        {FindSamplerValue, "linear", 2},
        {FindSamplerValue, "CUSTOM", 255},
        {FindSamplerValue, "MIRRORONCE", 5},
        {FindSamplerValue, "CCW", -1},
        {FindTextureSlotName, "core", 0},
        {FindTextureSlotName, "Material", 2},
        {FindTextureSlotName, "OBJECT", 3},
        {FindTextureSlotName, "Constant", -1},
    };
    for (const Case& c : cases) {
        // -7 is a value no row expects. A failed lookup must leave the output alone, so v has to
        // be -7 still after a miss; a found name must replace it.
        int v = -7;
        EXPECT_EQ(c.find(c.name, v), c.value >= 0) << c.name;
        EXPECT_EQ(v, c.value >= 0 ? c.value : -7) << c.name;
    }
    int v = 0;
    EXPECT_FALSE(FindRenderStateValue(nullptr, v));
    EXPECT_FALSE(FindTextureStageValue(nullptr, v));
}

TEST(ShaderKeywords, SymbolBucketWeighsCharactersByPositionIgnoringCase)
{
    // "AB": 65*1 + 66*2 = 197 -> low 4 bits 5; "ZENABLE" sums to 1991 -> 0xC7 -> 7.
    EXPECT_EQ(SymbolBucket("AB"), 5u);
    // Upper and lower case must land in the same bucket, or a lookup that ignores case would
    // search the wrong one.
    EXPECT_EQ(SymbolBucket("ab"), 5u);
    // Worked sum: 90*1 + 69*2 + 78*3 + 65*4 + 66*5 + 76*6 + 69*7 = 1991, which is 0x7C7, and its
    // low 4 bits are 7.
    EXPECT_EQ(SymbolBucket("ZENABLE"), 7u);
    EXPECT_EQ(SymbolBucket(""), 0u);
    EXPECT_EQ(SymbolBucket(nullptr), 0u);
}

// Which words open a block depends on the enclosing block, so the same word can be valid in one
// place and BLOCK_NONE in another. The special render state and blend names are plain
// name-to-index lookups, with -1 for a miss.
TEST(ShaderKeywords, BlocksSpecialAndBlendNames)
{
    EXPECT_EQ(FindBlockType(BLOCK_EFFECT, "sampler"), BLOCK_SAMPLER);
    EXPECT_EQ(FindBlockType(BLOCK_EFFECT, "RenderState"), BLOCK_RENDERSTATE);
    EXPECT_EQ(FindBlockType(BLOCK_EFFECT, "constant_modifier"), BLOCK_MODIFIER);
    EXPECT_EQ(FindBlockType(BLOCK_EFFECT, "pass"), BLOCK_NONE);
    EXPECT_EQ(FindBlockType(BLOCK_RENDERSTATE, "condition"), BLOCK_CONDITION);
    EXPECT_EQ(FindBlockType(BLOCK_RENDERSTATE, "PASS"), BLOCK_PASS);
    // A blend block is treated as another render state block. It therefore accepts the same inner
    // blocks, including further blends, which is what lets render state levels nest.
    EXPECT_EQ(FindBlockType(BLOCK_RENDERSTATE, "blend"), BLOCK_RENDERSTATE);
    EXPECT_EQ(FindBlockType(BLOCK_RENDERSTATE, "sampler"), BLOCK_NONE);
    // These kinds contain no blocks at all. With BLOCK_NONE as the outer kind the answer stays
    // BLOCK_NONE, so nothing inside an unknown block can become valid again.
    for (BlockKind inner : {BLOCK_NONE, BLOCK_SAMPLER, BLOCK_CONDITION, BLOCK_PASS, BLOCK_MODIFIER})
        EXPECT_EQ(FindBlockType(inner, "pass"), BLOCK_NONE);
    EXPECT_EQ(FindBlockType(BLOCK_EFFECT, nullptr), BLOCK_NONE);

    EXPECT_EQ(FindSpecialRenderState("RenderZDepth"), 0);
    // The name is matched as spelt here; the usual spelling of the word would be a different key.
    EXPECT_EQ(FindSpecialRenderState("recieveprojectedshadow"), 2);
    EXPECT_EQ(FindSpecialRenderState("RenderSelected"), 6);
    // An ordinary render state name such as Default is not special, and -1 is how a caller tells
    // the two apart.
    EXPECT_EQ(FindSpecialRenderState("Default"), -1);
    EXPECT_EQ(FindSpecialRenderState(nullptr), -1);
    EXPECT_STREQ(GetSpecialRenderStateName(5), "RenderShadowMaskOmni");
    EXPECT_EQ(GetSpecialRenderStateName(7), nullptr); // exists, has no name
    EXPECT_EQ(GetSpecialRenderStateName(-1), nullptr);

    EXPECT_EQ(FindBlendState("AlphaTest"), 0);
    EXPECT_EQ(FindBlendState("alphablend"), 1);
    EXPECT_EQ(FindBlendState("ADDITIVE"), 2);
    EXPECT_EQ(FindBlendState("Opaque"), -1);
}

// The steps share one mask, so each row shows both what a keyword changes and what it must leave
// alone. The light counts are fields of 4 bits: point lights at bit 0, directional lights at bit 4
// and projector lights at bit 8. The other keywords, apart from id, switch a single high bit.
TEST(ShaderKeywords, ConditionKeywordsBuildTheMask)
{
    struct Step {
        const char* keyword;
        int value;
        uint32_t mask; // after the step
    };
    // Traced: pointlights 2 gives 0x2, dirlights 1 adds 0x10 and projectorlights 3 adds 0x300,
    // making 0x312. Then pointlights 31 is cut to 15 and replaces the old 2, giving 0x31F without
    // spilling into the directional field. LightPass 5 sets just the bit 0x2000000, since a switch
    // looks only at zero or not zero. The last row, id, overwrites the whole mask.
    const Step steps[] = {
        {"pointlights", 2, 0x2},
        {"dirlights", 1, 0x12},
        {"projectorlights", 3, 0x312},
        {"pointlights", 31, 0x31F}, // the field keeps 4 bits
        {"shadows", 1, 0x8000031F},
        {"sharmonics", 1, 0x9000031F},
        {"bump", 0, 0x8000031F}, // the same bit as sharmonics
        {"LightPass", 5, 0x8200031F},
        {"ambientcube", 1, 0x8600031F},
        {"multiplelights", 1, 0x8E00031F},
        {"detail", 1, 0xAE00031F},
        {"shadowmask", 1, 0xEE00031F},
        {"shadows", 0, 0x6E00031F},
        {"id", 0x13, 0x13},
    };
    uint32_t mask = 0;
    for (const Step& s : steps) {
        EXPECT_TRUE(ApplyConditionKeyword(s.keyword, s.value, mask)) << s.keyword;
        EXPECT_EQ(mask, s.mask) << s.keyword;
    }
    // An unknown or null keyword reports false and must not disturb the mask built so far, so a
    // bad line in a description does not lose the conditions before it.
    EXPECT_FALSE(ApplyConditionKeyword("spotlights", 1, mask));
    EXPECT_FALSE(ApplyConditionKeyword(nullptr, 1, mask));
    EXPECT_EQ(mask, 0x13u);
}

TEST(ShaderKeywords, ShaderOptionsFeaturesVersionsAndConstants)
{
    // Pixel and vertex features have separate bit layouts: fog is 0x2000 in one and 0x1 in the
    // other. A result of 0 means the word is unknown for that shader type, so the two sets of bits
    // must not be mixed.
    EXPECT_EQ(FindPixelShaderFeature("diffuse"), 0x4u);
    EXPECT_EQ(FindPixelShaderFeature("FOG"), 0x2000u);
    EXPECT_EQ(FindPixelShaderFeature("screenpos"), 0x200000u);
    EXPECT_EQ(FindPixelShaderFeature("skin"), 0u);
    EXPECT_EQ(FindVertexShaderFeature("fog"), 0x1u);
    EXPECT_EQ(FindVertexShaderFeature("eyevector"), 0x20000u);
    EXPECT_EQ(FindVertexShaderFeature("diffuse"), 0u);

    struct Version {
        float v;
        int major, minor;
    };
    // Only listed versions map to a real one. 1.0 is raised to 1.1 and 1.6 becomes 2.0, while
    // values in between, such as 1.5 or 2.05, give 0.0, meaning no such version.
    const Version versions[] = {{0.9f, 0, 0}, {1.0f, 1, 1}, {1.1f, 1, 1}, {1.2f, 1, 2}, {1.4f, 1, 4},
                                {1.5f, 0, 0}, {1.6f, 2, 0}, {2.0f, 2, 0}, {2.05f, 0, 0}, {2.1f, 2, 1},
                                {2.2f, 2, 2}, {2.5f, 0, 0}, {3.0f, 3, 0}, {3.1f, 0, 0}, {-1.0f, 0, 0}};
    for (const Version& c : versions) {
        // Starting at -1 shows that both outputs are written even for an unsupported version,
        // where the result is 0 and 0.
        int major = -1, minor = -1;
        MapShaderVersion(c.v, major, minor);
        EXPECT_EQ(major, c.major) << c.v;
        EXPECT_EQ(minor, c.minor) << c.v;
    }

    struct Constant {
        const char* name;
        bool found;
        ConstantGroup group;
        int index;
    };
    // The valid ranges are 0 to 3 for material constants, 0 to 7 for object constants and 0 to 4
    // for lights. Leaving out the number means index 0, as in Light_Position. Unlike the keywords,
    // these names are case-sensitive: "materialconstant" is refused.
    const Constant constants[] = {
        {"MaterialConstant", true, CONST_MATERIAL, 0},   {"MaterialConstant_0", true, CONST_MATERIAL, 0},
        {"MaterialConstant_3", true, CONST_MATERIAL, 3}, {"MaterialConstant_4", false, CONST_MATERIAL, 0},
        {"ObjectConstant_7", true, CONST_OBJECT, 7},     {"ObjectConstant_8", false, CONST_OBJECT, 0},
        {"Light_Position", true, CONST_LIGHT_POSITION, 0}, {"Light0_Diffuse", true, CONST_LIGHT_DIFFUSE, 0},
        {"Light4_Specular", true, CONST_LIGHT_SPECULAR, 4}, {"Light2_Attenuation", true, CONST_LIGHT_ATTENUATION, 2},
        {"Light5_Position", false, CONST_MATERIAL, 0},   {"materialconstant", false, CONST_MATERIAL, 0},
        {"Light_", false, CONST_MATERIAL, 0},            {"", false, CONST_MATERIAL, 0},
    };
    for (const Constant& c : constants) {
        ConstantName out{CONST_MATERIAL, -1};
        EXPECT_EQ(FindShaderConstant(c.name, out), c.found) << c.name;
        // Group and index are compared only on success; what a failed lookup leaves in out is not
        // part of the contract checked here.
        if (c.found) {
            EXPECT_EQ(out.group, c.group) << c.name;
            EXPECT_EQ(out.index, c.index) << c.name;
        }
    }
    ConstantName out{};
    EXPECT_FALSE(FindShaderConstant(nullptr, out));
}

// Gives each test the same three registered masks. The registry is global, so it is cleared before
// registering, in case an earlier test left entries, and again afterwards so that these names do
// not leak into other tests. The registered bits start at 0x10000, clear of the built-in bits 0x1
// to 0x8 used for skinning and alpha test.
class ShaderVariantDefinesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearShaderConditionMasks();
        // ASSERT stops the setup at once if the registry refuses an entry; the masks expected
        // below would make no sense without all three.
        ASSERT_TRUE(RegisterShaderConditionMask("SHADER_PLANTS", 0x10000));
        ASSERT_TRUE(RegisterShaderConditionMask("SHADER_LOD", 0x20000));
        ASSERT_TRUE(RegisterShaderConditionMask("SHADER_LIGHTMAP", 0x40000));
    }
    void TearDown() override { ClearShaderConditionMasks(); }
};

TEST_F(ShaderVariantDefinesTest, MaskFromDefines)
{
    struct Case {
        const char* defines[3][2];
        uint32_t mask;
    };
    // SHADER_SKINNED is read by its leading digit: 2, 3 and 4 give 0x1, 0x2 and 0x4, so "4bones"
    // counts as 4 and 5 gives nothing. SHADER_ALPHATEST is off when its value is "0", while a
    // registered name counts whatever its value is. Example: skinned 3, alpha test 1 and plants
    // give 0x2 + 0x8 + 0x10000 = 0x1000A.
    const Case cases[] = {
        {{{"SHADER_SKINNED", "2"}}, 0x1},
        {{{"shader_skinned", "3"}}, 0x2},
        {{{"SHADER_SKINNED", "4bones"}}, 0x4},
        {{{"SHADER_SKINNED", "5"}}, 0x0},
        {{{"SHADER_ALPHATEST", "1"}}, 0x8},
        {{{"SHADER_ALPHATEST", ""}}, 0x8},
        {{{"SHADER_ALPHATEST", "0"}}, 0x0},
        {{{"SHADER_LOD", "0"}, {"SHADER_LIGHTMAP", "1"}}, 0x60000}, // defined is enough
        {{{"SHADER_SKINNED", "3"}, {"SHADER_ALPHATEST", "1"}, {"SHADER_PLANTS", "1"}}, 0x1000A},
        {{{"OTHER", "1"}}, 0x0},
    };
    for (const Case& c : cases) {
        // A fresh table per case, so defines of one row cannot add bits to the next. Unused slots
        // in a row are null and are skipped.
        FXDefines d;
        for (const auto& def : c.defines)
            if (def[0])
                d.Set(def[0], def[1]);
        EXPECT_EQ(ConditionMaskFromDefines(&d), c.mask) << c.defines[0][0];
    }
    EXPECT_EQ(ConditionMaskFromDefines(nullptr), 0u);

    FXDefines hidden;
    hidden.Set("SHADER_SKINNED", "2");
    hidden.Set("SHADER_LOD", "1");
    // The second argument hides the entry instead of dropping it. Hidden defines must not count,
    // or a variant would be chosen from a macro that is no longer in force.
    hidden.Remove("SHADER_SKINNED", true);
    hidden.Remove("SHADER_LOD", true);
    EXPECT_EQ(ConditionMaskFromDefines(&hidden), 0u);
}

// Follows the save, change and restore cycle around a nested effect: read the mask of the current
// defines, impose another mask, then put the first one back. Defines that are not tied to a mask
// bit, such as KEEP, have to survive both steps.
TEST_F(ShaderVariantDefinesTest, DefinesFollowTheMaskAndRestore)
{
    FXDefines d;
    d.Set("SHADER_SKINNED", "2");
    d.Set("SHADER_PLANTS", "1");
    d.Set("KEEP", "x");
    // Skinned "2" gives 0x1 and SHADER_PLANTS gives 0x10000. This number alone is what the later
    // restore works from.
    const uint32_t own = ConditionMaskFromDefines(&d);
    ASSERT_EQ(own, 0x10001u);

    // An effect parsed with flags 0x2 | SHADER_LOD sees SHADER_SKINNED "3" and only SHADER_LOD.
    SetDefinesFromConditionMask(0x2 | 0x20000 | 0x8, &d);
    EXPECT_STREQ(d.GetValue("SHADER_SKINNED"), "3");
    EXPECT_STREQ(d.GetValue("SHADER_ALPHATEST"), "1");
    EXPECT_STREQ(d.GetValue("SHADER_LOD"), "1");
    EXPECT_EQ(d.Find("SHADER_PLANTS", false), -1); // removed, not hidden
    // Reading the mask back returns exactly what was imposed: 0x2 + 0x8 + 0x20000 = 0x2000A. The
    // two functions have to stay inverse to each other for the restore to work.
    EXPECT_EQ(ConditionMaskFromDefines(&d), 0x2000Au);

    // Restoring must remove what the nested mask added as well as bring back what it took away,
    // hence the checks that alpha test and LOD are absent.
    SetDefinesFromConditionMask(own, &d);
    EXPECT_STREQ(d.GetValue("SHADER_SKINNED"), "2");
    EXPECT_STREQ(d.GetValue("SHADER_PLANTS"), "1");
    EXPECT_EQ(d.Find("SHADER_ALPHATEST", false), -1);
    EXPECT_EQ(d.Find("SHADER_LOD", false), -1);
    EXPECT_STREQ(d.GetValue("KEEP"), "x");
    EXPECT_EQ(ConditionMaskFromDefines(&d), own);

    // A value that already begins with the digit is kept as written.
    d.Set("SHADER_SKINNED", "2bones");
    SetDefinesFromConditionMask(0x1, &d);
    EXPECT_STREQ(d.GetValue("SHADER_SKINNED"), "2bones");
    // A mask with no skinning bit removes the define altogether, even when its value had been
    // written by hand.
    SetDefinesFromConditionMask(0, &d);
    EXPECT_EQ(d.Find("SHADER_SKINNED", false), -1);
    SetDefinesFromConditionMask(0x4, nullptr); // no table: nothing
}

TEST_F(ShaderVariantDefinesTest, RegistryRefusesPastItsLimit)
{
    // Lookup ignores case, and 0 stands for "not registered". A registered mask of 0 could not be
    // told from a miss.
    EXPECT_EQ(FindShaderConditionMask("shader_lod"), 0x20000u);
    EXPECT_EQ(FindShaderConditionMask("SHADER_NONE"), 0u);
    EXPECT_FALSE(RegisterShaderConditionMask("", 1));
    EXPECT_FALSE(RegisterShaderConditionMask(nullptr, 1));
    // An overlong name is refused outright and not shortened, since a cut name could no longer be
    // found by its full spelling.
    EXPECT_FALSE(RegisterShaderConditionMask(std::string(200, 'A').c_str(), 1));
    // The same name is registered repeatedly on purpose. Each call must succeed and take a new
    // slot, otherwise the count would not rise and this loop would not end.
    while (GetNumShaderConditionMasks() < MAX_NUM_SHADER_CONDITION_MASK)
        ASSERT_TRUE(RegisterShaderConditionMask("SHADER_EXTRA", 0x80000));
    EXPECT_FALSE(RegisterShaderConditionMask("SHADER_LAST", 0x100000));
    EXPECT_EQ(GetNumShaderConditionMasks(), MAX_NUM_SHADER_CONDITION_MASK);
    // The refused entry must leave no trace: the count stays at the limit and the name is still
    // unknown.
    EXPECT_EQ(FindShaderConditionMask("SHADER_LAST"), 0u);
}

// Labelled values become defines under their label, and the same pass builds a key for the set. Of
// the five values, the one without a label is dropped, which leaves four defines.
TEST(ShaderCompileMacros, DefinesAndKeyFromLabelledValues)
{
    FXParam params[5];
    params[0].Type = VP_INT;
    params[0].Label = "A";
    params[0].ValueI = 2;
    params[1].Type = VP_FLOAT;
    params[1].Label = "B";
    params[1].ValueF = 1.5f;
    params[2].Type = VP_INT; // no label: skipped
    params[2].ValueI = 9;
    params[3].Type = VP_NAME;
    params[3].Label = "Mode";
    params[3].ValueS = "Fast";
    params[4].Type = VP_STRING;
    params[4].Label = "File";
    params[4].ValueS = "\"x.fx\"";

    FXDefines d;
    // A leftover entry, there to show that the table is emptied before it is filled; old macros
    // would otherwise leak into the next compile.
    d.Set("OLD", "1");
    const uint32_t key = FillCompileMacros(params, 5, d);
    EXPECT_EQ(d.Size(), 4);
    EXPECT_EQ(d.Find("OLD"), -1);
    EXPECT_STREQ(d.GetValue("A"), "2");
    // Floats are written with six decimals, so the text is stable for equal values. The string
    // below keeps its quotes, as a macro used as a file name needs them.
    EXPECT_STREQ(d.GetValue("B"), "1.500000");
    EXPECT_STREQ(d.GetValue("Mode"), "Fast");
    EXPECT_STREQ(d.GetValue("File"), "\"x.fx\"");
    // Each label's lower-case hash is added to the key, and an integer value multiplies its hash,
    // so A = 2 counts twice. The other three count once each. The sum is unsigned and may wrap.
    // Being a plain sum, it does not depend on the order of the values.
    EXPECT_EQ(key, 2u * VFS_GetStringLowerCRC("a") + VFS_GetStringLowerCRC("b") + VFS_GetStringLowerCRC("mode") +
                       VFS_GetStringLowerCRC("file"));

    // With no values the count is ignored, but the table is still emptied and the key is 0.
    EXPECT_EQ(FillCompileMacros(nullptr, 3, d), 0u);
    EXPECT_EQ(d.Size(), 0);
}

TEST(ShaderConditionDump, TenLinesOfFields)
{
    // The fields of 0x13 are 3 point lights and 1 directional light, and 0x200 is 2 projector
    // lights. The other three terms are the single bits for shadows, spherical harmonics and light
    // pass. The text is compared whole, so order, padding and line ends are fixed as well.
    const std::string text = FormatConditionMask(0x13u | 0x200u | 0x80000000u | 0x10000000u | 0x2000000u);
    EXPECT_EQ(text, " PointLights       : 3\n"
                    " DirectLights      : 1\n"
                    " ProjectLights     : 2\n"
                    " Shadows           : 1\n"
                    " ShadowMask        : 0\n"
                    " DetailEnabled     : 0\n"
                    " SphericalHarmonics: 1\n"
                    " MultipleLights    : 0\n"
                    " AmbientCube       : 0\n"
                    " LightPass         : 1\n");
}

// Names are matched whole: MultipleLights and MultipleLightsStates are different kinds although
// one begins with the other.
TEST(ShaderStatements, PassStatementKinds)
{
    struct Case {
        const char* name;
        PassStatementKind kind;
        uint32_t type; // device state number for the state kinds
    };
    const Case cases[] = {
        {"CULLMODE", PASS_RENDER_STATE, 22},     {"colorop", PASS_STAGE_STATE, 1},
        {"MINFILTER", PASS_SAMPLER_STATE, 6},    {"texture", PASS_TEXTURE, 0},
        {"PixelShaderConstant", PASS_PIXEL_CONSTANT, 0}, {"VertexShaderConstant", PASS_VERTEX_CONSTANT, 0},
        {"PixelShader", PASS_PIXEL_SHADER, 0},   {"VERTEXSHADER", PASS_VERTEX_SHADER, 0},
        {"MultipleLights", PASS_MULTIPLE_LIGHTS, 0}, {"SkipLights", PASS_SKIP_LIGHTS, 0},
        {"UseLightColor0", PASS_USE_LIGHT_COLOR0, 0}, {"MultipleLightsStates", PASS_MULTIPLE_LIGHTS_STATES, 0},
        {"Opacity", PASS_UNKNOWN, 0},            {"", PASS_UNKNOWN, 0},
    };
    for (const Case& c : cases) {
        // A deliberately wrong but non-null pointer. The call has to overwrite it in every case,
        // with a state entry for the state kinds and with null for the rest; if it left the
        // pointer alone, the type read below would come from the wrong object.
        const StateName* state = reinterpret_cast<const StateName*>(&c);
        EXPECT_EQ(ClassifyPassStatement(c.name, &state), c.kind) << c.name;
        if (c.type) {
            ASSERT_NE(state, nullptr) << c.name;
        }
        EXPECT_EQ(state ? state->type : 0u, c.type) << c.name;
    }
    // The state output can be left out by callers that need only the kind.
    EXPECT_EQ(ClassifyPassStatement(nullptr), PASS_UNKNOWN);
}

// Shows how the table is picked. An effect block resolves just the registered masks, and only in a
// shader statement. A sampler block uses slot names for Texture and sampler values elsewhere. In a
// pass, the kind of the statement decides, so NONE is 1 for CULLMODE but 0 for MAGFILTER, and the
// shader statements accept only null.
TEST(ShaderStatements, SymbolsResolveByBlockAndStatement)
{
    // This test does not use the fixture, so it has to clear the global registry itself, both here
    // and at the end.
    ClearShaderConditionMasks();
    ASSERT_TRUE(RegisterShaderConditionMask("SHADER_LOD", 0x20000));
    struct Case {
        BlockKind kind;
        const char* context;
        const char* name;
        int value; // -1: unresolved
    };
    const Case cases[] = {
        {BLOCK_EFFECT, "shader", "shader_lod", 0x20000},
        {BLOCK_EFFECT, "shader", "SHADER_PLANTS", -1},
        {BLOCK_EFFECT, "float", "SHADER_LOD", -1},
        {BLOCK_EFFECT, "renderstate", "TRUE", -1},
        {BLOCK_SAMPLER, "Texture", "Object", 3},
        {BLOCK_SAMPLER, "Texture", "LINEAR", -1},
        {BLOCK_SAMPLER, "MinFilter", "LINEAR", 2},
        {BLOCK_SAMPLER, "AddressU", "Material", -1},
        {BLOCK_PASS, "CULLMODE", "NONE", 1},
        {BLOCK_PASS, "COLOROP", "MODULATE", 4},
        {BLOCK_PASS, "COLOROP", "CCW", -1},
        {BLOCK_PASS, "MAGFILTER", "NONE", 0},
        {BLOCK_PASS, "Texture", "TRUE", -1},
        {BLOCK_PASS, "SkipLights", "TRUE", -1},
        {BLOCK_PASS, "PixelShader", "NULL", 0},
        {BLOCK_PASS, "VertexShaderConstant", "null", 0},
        {BLOCK_PASS, "PixelShader", "TRUE", -1},
        {BLOCK_PASS, "MultipleLights", "True", 1},
        {BLOCK_PASS, "MultipleLightsStates", "false", 0},
        {BLOCK_PASS, "UseLightColor0", "NONE", -1},
        {BLOCK_CONDITION, "shadows", "TRUE", 1},
        {BLOCK_RENDERSTATE, "Name", "CCW", 3},
        {BLOCK_MODIFIER, "Add", "ONE", 2},
        {BLOCK_NONE, "CULLMODE", "NONE", -1},
    };
    for (const Case& c : cases) {
        // The expected value doubles as the untouched one: a name that cannot be resolved must
        // return false and leave v at -1.
        int v = -1;
        EXPECT_EQ(ResolveDescSymbol(c.kind, c.context, c.name, v), c.value >= 0) << c.context << " " << c.name;
        EXPECT_EQ(v, c.value) << c.context << " " << c.name;
    }
    int v = -1;
    EXPECT_FALSE(ResolveDescSymbol(BLOCK_PASS, nullptr, "TRUE", v)); // an index expression
    EXPECT_FALSE(ResolveDescSymbol(BLOCK_PASS, "CULLMODE", nullptr, v));
    ClearShaderConditionMasks();
}

namespace {

// Follows the block kinds of a description file and logs every statement with its resolved values.
class KindReader : public IFXParserReader {
public:
    std::string log;
    int OnBeginBlock(const char* type, const char* name) override
    {
        // The result of Begin is not needed here, because for a block that is unknown or nested in
        // one the stack reports BLOCK_NONE as the current kind.
        m_blocks.Begin(type);
        const BlockKind inner = m_blocks.Current();
        log += std::string("begin ") + type + " " + (name ? name : "-") + " kind " + std::to_string(inner) + "\n";
        return int(inner);
    }
    void OnEndBlock(const char*, const char*, int) override
    {
        // Must run for each closing brace, including those of skipped blocks, since the stack
        // counts them all and would otherwise be off by one level.
        m_blocks.End();
        log += "end\n";
    }
    int OnParameter(const char* first, const char* second, const int* index, const FXParam* params,
                    int count) override
    {
        // Statements inside an unknown block are dropped without a log entry. That is why neither
        // CULLMODE = CW under "bogus" appears in the expected log.
        if (m_blocks.Current() == BLOCK_NONE)
            return -1;
        log += std::to_string(m_blocks.Current()) + " " + first + (*second ? std::string(" ") + second : "");
        if (index)
            log += "[" + std::to_string(*index) + "]";
        for (int i = 0; i < count; ++i)
            log += " " + Zint::Test::DescribeParam(params[i]);
        // Conditions are applied only for integer values. A word such as TRUE gets here as 1,
        // because OnResolveSymbol has already replaced it.
        if (m_blocks.Current() == BLOCK_CONDITION && count > 0 && params[0].Type == VP_INT &&
            !ApplyConditionKeyword(first, params[0].ValueI, m_mask))
            log += " (unknown condition)";
        log += "\n";
        return -1;
    }
    int OnResolveSymbol(const char* context, const char* name, float*, int* i) override
    {
        // Translates the resolver's true or false into the parser's 1 or -1. After -1 the word
        // stays a name, which is how "Name = Lit" reaches OnParameter as the name Lit.
        return ResolveDescSymbol(m_blocks.Current(), context, name, *i) ? 1 : -1;
    }
    bool WantsSymbolLookup() override { return true; }
    void OnError(const char* message) override { log += std::string("error ") + message + "\n"; }
    uint32_t m_mask = 0;
    // The reader has to start inside an effect block. Starting from BLOCK_NONE, the stack would
    // ignore every block of the file.
    KindReader() { m_blocks.Reset(BLOCK_EFFECT); }

private:
    DescBlockStack m_blocks;
};

} // namespace

// Runs the whole chain on one small description: the parser reports blocks and words, the stack
// tracks the kind, and symbols are resolved by that kind before the statement is logged.
TEST(ShaderStatements, DescriptionFileReadThroughTheFxParser)
{
    ClearShaderConditionMasks();
    ASSERT_TRUE(RegisterShaderConditionMask("SHADER_LOD", 0x20000));
    Zint::Test::FXFiles files;
    files.Add("desc.fx", "sampler DiffuseMap = {\n"
                         "  Texture = { slot: Material, index: 0 };\n"
                         "  MinFilter = LINEAR; AddressU = CLAMP;\n"
                         "};\n"
                         "shader condition = \"lod.fx\", SHADER_LOD;\n"
                         "renderstate Default = {\n"
                         "  condition = { pointlights = 2; shadows = TRUE; spotlights = 1; };\n"
                         "  pass = {\n"
                         "    CULLMODE = NONE;\n"
                         "    COLOROP[0] = MODULATE;\n"
                         "    MAGFILTER[1] = POINT;\n"
                         "    PixelShader = null;\n"
                         "    MultipleLights = true;\n"
                         "  };\n"
                         "  bogus = { CULLMODE = CW; pass = { CULLMODE = CW; }; };\n"
                         "  Name = Lit;\n"
                         "};\n");
    FXParser parser;
    KindReader reader;
    ASSERT_TRUE(parser.ParseFile("desc.fx", &reader));
    // The kinds appear as numbers: 0 none, 1 effect, 2 render state, 3 sampler, 4 condition, 5
    // pass. SHADER_LOD shows as 131072, which is 0x20000. After "bogus" closes, Name is logged
    // under kind 2 again, so the unknown block did not disturb its parent.
    EXPECT_EQ(reader.log, "begin sampler DiffuseMap kind 3\n"
                          "3 Texture slot:i2 index:i0\n"
                          "3 MinFilter i2\n"
                          "3 AddressU i3\n"
                          "end\n"
                          "1 shader condition s\"lod.fx\" i131072\n"
                          "begin renderstate Default kind 2\n"
                          "begin condition - kind 4\n"
                          "4 pointlights i2\n"
                          "4 shadows i1\n"
                          "4 spotlights i1 (unknown condition)\n"
                          "end\n"
                          "begin pass - kind 5\n"
                          "5 CULLMODE i1\n"
                          "5 COLOROP[0] i4\n"
                          "5 MAGFILTER[1] i1\n"
                          "5 PixelShader i0\n"
                          "5 MultipleLights i1\n"
                          "end\n"
                          "begin bogus - kind 0\n"
                          "begin pass - kind 0\n"
                          "end\n"
                          "end\n"
                          "2 Name nLit\n"
                          "end\n");
    // pointlights 2 gives 0x2 and shadows gives the top bit. The unknown spotlights contributes
    // nothing.
    EXPECT_EQ(reader.m_mask, 0x80000002u);
    ClearShaderConditionMasks();
}

namespace {
FXParam MakeValue(int type, const char* text, const char* label = nullptr)
{
    FXParam p;
    p.Type = type;
    p.ValueS = text;
    p.Label = label;
    return p;
}
// Type is left at the default of FXParam, and the tests below depend on that default being the
// integer type.
FXParam MakeInt(int v, const char* label = nullptr)
{
    FXParam p;
    p.ValueI = v;
    p.Label = label;
    return p;
}
FXParam MakeFloat(float v, const char* label = nullptr)
{
    FXParam p;
    p.Type = VP_FLOAT;
    p.ValueF = v;
    p.Label = label;
    return p;
}
} // namespace

TEST(ShaderDescValues, FileNamesAndOptions)
{
    struct Case {
        const char* written;
        bool ok;
        const char* name;
    };
    // Declared before the table because the rows keep only the c_str() pointers; both strings must
    // live as long as the loop.
    const std::string longName = "\"" + std::string(254, 'a') + "\""; // 256 characters
    // The limit applies to the text as written, quotes included: 253 letters plus 2 quotes is 255
    // and passes, while one letter more is refused.
    const std::string justFits = "\"" + std::string(253, 'a') + "\"";
    const Case cases[] = {
        {"\"shaders:Default.fx\"", true, "shaders:Default.fx"},
        {"\"a\"b\"", true, "a\"b"},
        {"\"unterminated", true, "unterminated"},
        {"\"\"", true, ""},
        {longName.c_str(), false, ""},
        {justFits.c_str(), true, nullptr},
    };
    for (const Case& c : cases) {
        // Preset so that a refusal is seen to clear the output; the row for the long name expects
        // an empty result and not the old "x".
        std::string out = "x";
        EXPECT_EQ(DescFileName(MakeValue(VP_STRING, c.written), out), c.ok) << c.written;
        if (c.name) {
            EXPECT_EQ(out, c.name);
        } else {
            // A null name in the row means that only the length is compared, here the 253 letters
            // left once the quotes are gone.
            EXPECT_EQ(out.size(), 253u);
        }
    }
    std::string out;
    EXPECT_FALSE(DescFileName(MakeValue(VP_NAME, "Default"), out));
    EXPECT_FALSE(DescFileName(MakeInt(3), out));

    const FXParam withMacros[] = {MakeValue(VP_STRING, "\"x.fx\""), MakeInt(1, "usemacros")};
    const FXParam zeroMacros[] = {MakeValue(VP_STRING, "\"x.fx\""), MakeInt(0, "UseMacros")};
    // The first value is the file name position, so a UseMacros label there does not count. The
    // search starts at the second value and passes over unlabelled ones, as the row with the float
    // shows.
    const FXParam firstOnly[] = {MakeInt(1, "UseMacros")};
    const FXParam floatMacros[] = {MakeValue(VP_STRING, "\"x.fx\""), MakeInt(4), MakeFloat(1.5f, "UseMacros")};
    EXPECT_TRUE(HasUseMacros(withMacros, 2));
    EXPECT_FALSE(HasUseMacros(zeroMacros, 2));
    EXPECT_FALSE(HasUseMacros(firstOnly, 1));
    EXPECT_TRUE(HasUseMacros(floatMacros, 3));
    EXPECT_FALSE(HasUseMacros(nullptr, 2));

    // Conversion cuts toward zero and does not round. Floats outside the int range stop at its
    // ends and NaN becomes 0, so the undefined result of a plain C++ cast is avoided.
    EXPECT_EQ(DescValueAsInt(MakeFloat(-2.9f)), -2);
    EXPECT_EQ(DescValueAsInt(MakeFloat(3e12f)), 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int, so the lowest int cannot be
    // written as one negated int literal.
    EXPECT_EQ(DescValueAsInt(MakeFloat(-3e12f)), -2147483647 - 1);
    EXPECT_EQ(DescValueAsInt(MakeFloat(std::nanf(""))), 0);
    EXPECT_EQ(DescValueAsInt(MakeValue(VP_NAME, "TRUE")), 0);
}

TEST(ShaderDescValues, NamesFormulasAndTheLoadChain)
{
    const FXParam parts[] = {MakeValue(VP_NAME, "Lit"), MakeValue(VP_STRING, "\"_Skin\""), MakeInt(2),
                             MakeFloat(0.5f)};
    // The parts are joined without separators: Lit, then _Skin with its quotes removed, then 2,
    // then 0.5000 with four decimals.
    EXPECT_EQ(JoinRenderStateName(parts, 4), "Lit_Skin20.5000");
    const std::string big(300, 'n');
    const FXParam longParts[] = {MakeValue(VP_NAME, big.c_str())};
    // Long names are cut at 255 characters and not refused, so two names that differ only beyond
    // that point become equal.
    EXPECT_EQ(JoinRenderStateName(longParts, 1), std::string(255, 'n'));
    EXPECT_EQ(JoinRenderStateName(nullptr, 3), "");

    const std::string huge(509, 't');
    const char* tokens[] = {"A", "+", "B", huge.c_str(), "C"};
    EXPECT_EQ(JoinFormulaTokens(tokens, 3), "A + B");
    // Joining stops at the first token that does not fit. "A + B" plus a space and 509 letters
    // would make 515 characters, so that token is left out, and so is the C after it, although C
    // alone would fit.
    EXPECT_EQ(JoinFormulaTokens(tokens, 5), "A + B");

    // The load chain is shared state. The checks below count levels from zero, so the test stops
    // if something else left an effect on the chain.
    ASSERT_EQ(GetEffectLoadDepth(), 0);
    EXPECT_TRUE(PushEffectLoad("shaders:Rock.fx", 0x2));
    EXPECT_TRUE(PushEffectLoad("shaders:Rock.fx", 0x20000)); // other flags: another variant
    // Same file, apart from case, and same flags as an effect still being loaded: this would be an
    // endless include loop, so it is refused. The refusal adds no level, which the depth of 2
    // confirms, so the caller must not pop for it.
    EXPECT_FALSE(PushEffectLoad("SHADERS:rock.FX", 0x2));
    EXPECT_EQ(GetEffectLoadDepth(), 2);
    PopEffectLoad();
    PopEffectLoad();
    PopEffectLoad(); // balanced below zero: nothing
    // After the extra pop the chain must still work normally, and the entry popped earlier must
    // not block the same effect from loading again.
    EXPECT_TRUE(PushEffectLoad("shaders:Rock.fx", 0x2));
    PopEffectLoad();
    EXPECT_EQ(GetEffectLoadDepth(), 0);
}

TEST(ShaderDescValues, ColoursAndParameterReferences)
{
    struct Colour {
        std::vector<FXParam> values;
        uint32_t packed;
    };
    // Values are given as red, green, blue and alpha, but alpha is packed into the top byte: 1, 2,
    // 3, 4 becomes 0x04010203. Floats are scaled by 255 and rounded, so 0.5 is 127.5 and becomes
    // 0x80. Integers are taken as 0 to 255. A missing colour channel is 0 and a missing alpha is
    // 255.
    const Colour colours[] = {
        {{MakeFloat(0.5f), MakeFloat(0.5f), MakeFloat(0.5f)}, 0xFF808080u},
        {{MakeInt(255), MakeInt(0)}, 0xFFFF0000u},
        {{MakeInt(1), MakeInt(2), MakeInt(3), MakeInt(4)}, 0x04010203u},
        {{MakeFloat(1.0f), MakeInt(16), MakeFloat(0.0f), MakeFloat(0.25f)}, 0x40FF1000u},
        {{MakeInt(300), MakeInt(-5), MakeFloat(2.0f), MakeFloat(-1.0f)}, 0x00FF00FFu}, // clamped per channel
        {{MakeInt(0x11223344)}, 0x11223344u},                                        // one value: as an int
        {{MakeFloat(7.9f)}, 7u},
    };
    for (const Colour& c : colours)
        EXPECT_EQ(PackDescColor(c.values.data(), int(c.values.size())), c.packed) << std::hex << c.packed;
    EXPECT_EQ(PackDescColor(nullptr, 2), 0u);

    struct Reference {
        const char* text;
        bool ok;
        const char* name;
        std::vector<int> components;
    };
    // The letters after the dot select components: x or r is 0, y or g is 1, z or b is 2, w or a
    // is 3, in any case and order. One to four letters are allowed, and a name without a dot
    // selects none. A bad suffix fails the whole reference and clears the name.
    const Reference refs[] = {
        {"Opacity", true, "Opacity", {}},
        {"Tint.x", true, "Tint", {0}},
        {"Tint.wzyx", true, "Tint", {3, 2, 1, 0}},
        {"Tint.rgba", true, "Tint", {0, 1, 2, 3}},
        {"Tint.BA", true, "Tint", {2, 3}},
        {"Tint.xyzwx", false, "", {}},
        {"Tint.", false, "", {}},
        {"Tint.q", false, "", {}},
        {".xy", false, "", {}},
        {"", false, "", {}},
    };
    for (const Reference& r : refs) {
        std::string name = "?";
        // Room for exactly four components, so a five-letter suffix has to be refused rather than
        // written.
        int comps[4] = {-1, -1, -1, -1};
        int count = -1;
        EXPECT_EQ(SplitParameterReference(r.text, name, comps, count), r.ok) << r.text;
        EXPECT_EQ(name, r.name) << r.text;
        // The guard keeps the range valid when no components were reported or count is still
        // negative; otherwise the end would lie before the start.
        EXPECT_EQ(std::vector<int>(comps, comps + (count > 0 ? count : 0)), r.components) << r.text;
    }
}

TEST(ShaderDescModifier, StatementsBecomeCommandsOrWarnings)
{
    RenderTest::LogCapture log;
    // The four rows are the registers c0 to c3 that the operands name. c0 and c1 hold the inputs,
    // while c2 and c3 start at zero so that a result is easy to see.
    float c[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    struct Case {
        const char* command;
        std::vector<FXParam> values;
        bool made;
    };
    const Case cases[] = {
        {"mul", {MakeValue(VP_NAME, "c2"), MakeValue(VP_STRING, "\"c0\""), MakeValue(VP_NAME, "c1")}, true},
        {"mov", {MakeValue(VP_NAME, "c3"), MakeValue(VP_NAME, "c1"), MakeInt(5)}, true}, // a number is no source
        {"mov", {MakeValue(VP_NAME, "c3")}, false},                                    // one operand
        {"mov", {MakeInt(1), MakeValue(VP_NAME, "c1")}, false},                        // destination not a word
        {"nosuchop", {MakeValue(VP_NAME, "c3"), MakeValue(VP_NAME, "c1")}, false},
    };
    for (const Case& k : cases) {
        // Without this, a warning from an earlier row would still be found and a missing one would
        // go unnoticed.
        log.Clear();
        ShaderConstantModifier* m =
            Shader::ParseModifierStatement("fx:Test.fx", c, k.command, k.values.data(), int(k.values.size()));
        EXPECT_EQ(m != nullptr, k.made) << k.command;
        // Exactly one of the two happens: either a command is returned or the warning is logged,
        // never both or neither.
        EXPECT_EQ(log.Saw("WARNING: ShaderParser (fx:Test.fx) -> Failed to parse constant modifier <" +
                          std::string(k.command) + ">.."),
                  !k.made)
            << k.command;
        if (m) {
            // Parsing only builds the command; the registers change when it is executed. The
            // caller owns the command, so it is freed here, and only after it has run.
            ShaderConstantModifier::Execute(m, 0, 0, 0);
            ShaderConstantModifier::FreeCommand(m);
        }
    }
    // c0.x * c1.x is 1 * 5 = 5, and the last component is 4 * 8 = 32. The failed statements that
    // follow leave both results as they are.
    EXPECT_FLOAT_EQ(c[2][0], 5.0f); // mul c2 = c0 * c1
    EXPECT_FLOAT_EQ(c[2][3], 32.0f);
    EXPECT_FLOAT_EQ(c[3][1], 6.0f); // mov c3 = c1
    EXPECT_EQ(Shader::ParseModifierStatement("f", c, nullptr, nullptr, 0), nullptr);
}

TEST(ShaderDescBlocks, UnknownBlocksSkipOnlyTheirContents)
{
    using S = DescBlockStack;
    DescBlockStack st;
    st.Reset(BLOCK_EFFECT);
    struct Step {
        const char* begin; // null: an end
        int result;        // for a begin
        BlockKind after;
    };
    // One running sequence in which each step depends on the stack left by the one before. UNKNOWN
    // marks the word that was not valid and deserves a message, while IGNORED marks blocks nested
    // below it, so one mistake is reported once.
    const Step steps[] = {
        {"renderstate", S::ENTERED, BLOCK_RENDERSTATE},
        {"bogus", S::UNKNOWN, BLOCK_NONE},
        {"pass", S::IGNORED, BLOCK_NONE}, // nested in the unknown block: skipped, not entered
        {nullptr, 0, BLOCK_NONE},
        {nullptr, 0, BLOCK_RENDERSTATE}, // the unknown block's end restores the render state
        {"pass", S::ENTERED, BLOCK_PASS},
        {"pass", S::UNKNOWN, BLOCK_NONE}, // no blocks inside a pass
        {nullptr, 0, BLOCK_PASS},
        {nullptr, 0, BLOCK_RENDERSTATE},
        {"blend", S::ENTERED, BLOCK_RENDERSTATE},
        {"condition", S::ENTERED, BLOCK_CONDITION},
        {nullptr, 0, BLOCK_RENDERSTATE},
        {nullptr, 0, BLOCK_RENDERSTATE},
        {nullptr, 0, BLOCK_EFFECT},
        {nullptr, 0, BLOCK_EFFECT}, // an extra end does nothing
        {"sampler", S::ENTERED, BLOCK_SAMPLER},
    };
    for (const Step& s : steps) {
        if (s.begin)
            EXPECT_EQ(st.Begin(s.begin), s.result) << s.begin;
        else
            st.End();
        EXPECT_EQ(st.Current(), s.after) << (s.begin ? s.begin : "end");
    }

    // Blends nest without bound in the language; the stack refuses past its size and recovers.
    st.Reset(BLOCK_EFFECT);
    ASSERT_EQ(st.Begin("renderstate"), S::ENTERED);
    // The loop starts at 1 because the renderstate block above already takes one level; after it
    // the stack is exactly full.
    for (int i = 1; i < S::MAX_LOAD_STACK; ++i)
        ASSERT_EQ(st.Begin("blend"), S::ENTERED);
    EXPECT_EQ(st.Begin("blend"), S::TOO_DEEP);
    EXPECT_EQ(st.Current(), BLOCK_NONE);
    // The refused block is still counted although it is not entered. Its closing brace will come
    // all the same, and the End for it must bring back the render state and not close one level
    // too many.
    EXPECT_EQ(st.Depth(), S::MAX_LOAD_STACK + 1);
    st.End();
    EXPECT_EQ(st.Current(), BLOCK_RENDERSTATE);
    for (int i = 0; i < S::MAX_LOAD_STACK; ++i)
        st.End();
    EXPECT_EQ(st.Current(), BLOCK_EFFECT);
    EXPECT_EQ(st.Depth(), 0);

    st.Reset(BLOCK_NONE); // a reader that ignores everything
    EXPECT_EQ(st.Begin("renderstate"), S::IGNORED);
    st.End();
    EXPECT_EQ(st.Current(), BLOCK_NONE);
}

TEST(ShaderDescSampler, StatementsFillTheSampler)
{
    SamplerDeclaration s;
    // After a reset the filters are 255, the address modes are 1 and no texture is set.
    s.Reset("DiffuseMap");
    EXPECT_FALSE(s.HasTexture());
    auto bytes = [](const Zint::SamplerDesc& d) {
        return std::vector<int>{d.magFilter, d.minFilter, d.mipFilter, d.addressU, d.addressV, d.addressW};
    };
    EXPECT_EQ(bytes(s.Describe()), (std::vector<int>{255, 255, 255, 1, 1, 1}));

    struct Case {
        const char* first;
        std::vector<FXParam> values;
        const char* error; // "" for none
    };
    // The rows act on the same sampler in order, so the checks after the loop see the sum of them.
    // The highest valid slot is 3, and 8 is already too large for a texture index; a float is cut
    // to an int before the test, so 8.5 is reported as 8.
    const Case cases[] = {
        {"Texture", {MakeInt(3, "slot"), MakeInt(5, "index")}, ""},
        {"Texture", {MakeInt(4, "slot")}, "ShaderParser (fx:A.fx) -> Invalid slot number 4 for sampler DiffuseMap"},
        {"Texture", {MakeFloat(8.5f, "index")}, "ShaderParser (fx:A.fx) -> Invalid texture index 8 for sampler DiffuseMap"},
        {"minfilter", {MakeInt(2)}, ""},
        {"MagFilter", {MakeFloat(3.7f)}, "ShaderParser (fx:A.fx) -> Invalid parameter for sampler state (DiffuseMap->MagFilter).."},
        {"AddressV", {MakeInt(0x10003)}, ""},
        {"MaxAnisotropy", {MakeInt(4)}, "ShaderParser (fx:A.fx) -> Unknown sampler state parameter (DiffuseMap->MaxAnisotropy).."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ApplySamplerStatement(s, "fx:A.fx", c.first, c.values.data(), int(c.values.size())), c.error)
            << c.first;
    // The index sits above bit 16 and the slot below it: 5 << 16 | 3 = 327683.
    EXPECT_EQ(s.TextureRef, 5 << 16 | 3); // the refused slot and index left it as it was
    EXPECT_TRUE(s.File.empty());
    // Only the low byte reaches the description, so AddressV 0x10003 becomes 3. MagFilter was
    // reported as an error, yet its value 3.7 was still stored as 3. The mip filter was not
    // touched and stays at 255.
    EXPECT_EQ(bytes(s.Describe()), (std::vector<int>{3, 2, 255, 1, 3, 1}));

    const FXParam defaults[] = {MakeValue(VP_NAME, "x", "other")};
    // A Texture statement starts over: with no slot or index label it falls back to the defaults
    // and does not keep the index 5 set earlier.
    EXPECT_EQ(ApplySamplerStatement(s, "f", "Texture", defaults, 1), "");
    EXPECT_EQ(s.TextureRef, 2); // slot "Material", index 0
    const FXParam file[] = {MakeValue(VP_STRING, "\"textures:Noise.dds\"")};
    EXPECT_EQ(ApplySamplerStatement(s, "f", "TEXTURE", file, 1), "");
    EXPECT_EQ(s.File, "textures:Noise.dds");
    const std::string longFile = "\"" + std::string(300, 'a') + "\"";
    const FXParam tooLong[] = {MakeValue(VP_STRING, longFile.c_str())};
    // An overlong file name is reported, and the name stored before it has to stay in place.
    EXPECT_NE(ApplySamplerStatement(s, "f", "Texture", tooLong, 1), "");
    EXPECT_EQ(s.File, "textures:Noise.dds");
    EXPECT_NE(ApplySamplerStatement(s, "f", "MinFilter", nullptr, 0), ""); // no value: reported, stored 0
    EXPECT_EQ(s.MinFilter, 0);
    s.Reset(nullptr);
    EXPECT_EQ(s.Name, "");
    // -1 means no texture reference. It cannot be 0, because 0 is a valid reference: slot 0 with
    // index 0.
    EXPECT_EQ(s.TextureRef, -1);
}
