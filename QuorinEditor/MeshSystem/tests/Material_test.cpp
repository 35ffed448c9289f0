// Materials: the "material" block read and written, texture slots, and animation command lines.
#include "MeshSystem/Material.h"
#include "MeshSystem/MaterialText.h"
#include "MeshSystem/tests/MaterialTestDoc.h"

#include "Kernel/tests/ReportRecorder.h"
#include "RenderSystem/Shaders/ShaderConstantModifier.h"
#include "RenderSystem/Texture.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace Zint {
namespace {

using Zint::Test::MaterialDoc;

// One block to load and the state expected afterwards. The keys function fills the block before it
// is read back. The blend numbers pair with the words in the table: 0 is the opaque default, 1
// AlphaTest, 2 AlphaBlend, 3 AdditiveBlend and 4 AdditiveBlur.
struct LoadCase {
    const char* what;
    std::function<void(VScriptSave&)> keys;
    const char* shader;
    uint32_t blend;
    bool shadow;
    uint32_t colour;
    uint8_t bloom;
};

void Str(VScriptSave& b, const char* key, const char* value) { b.AddKey(key)->AddString(value); }
void Flt(VScriptSave& b, const char* key, float value) { b.AddKey(key)->AddFloat(value); }
// The four integers go out in the order red, green, blue, alpha. Loading keeps the alpha alone, in
// the top byte of the packed colour.
void Colour(VScriptSave& b, int r, int g, int bl, int a)
{
    VScriptSaveKey* k = b.AddKey("DiffuseColor");
    k->AddInt(r);
    k->AddInt(g);
    k->AddInt(bl);
    k->AddInt(a);
}

// Blend mode decides the defaults of the other values. Modes 2, 3 and 4 without a colour or bloom
// key load as full alpha with bloom 255, while opaque and alpha-tested blocks load both as 0.
// Every mode but opaque also turns shadow receiving off.
TEST(MaterialLoad, ShaderBlendShadowColourAndBloomRules)
{
    const LoadCase cases[] = {
        {"nothing", [](VScriptSave&) {}, "default", 0, true, 0, 0},
        {"shader alias", [](VScriptSave& b) { Str(b, "ShaderFX", "Water"); }, "Water", 0, true, 0, 0},
        {"alpha blend clears shadow receive", [](VScriptSave& b) { Str(b, "Blendmode", "AlphaBlend"); }, "default", 2,
         false, 0xFF000000, 255},
        {"shadow receive after the blend mode",
         [](VScriptSave& b) {
             // The blend word is matched without regard to case. It turns shadow receiving off,
             // and the explicit key that follows it must win.
             Str(b, "Blendmode", "alphablend");
             b.AddKey("ShadowRecieve")->AddBool(true);
         },
         "default", 2, true, 0xFF000000, 255},
        {"unknown blend word", [](VScriptSave& b) { Str(b, "Blendmode", "Multiply"); }, "default", 0, true, 0, 0},
        {"blended with a diffuse colour",
         [](VScriptSave& b) {
             // Alpha 128 becomes 0x80 in the top byte. Giving a colour also leaves the bloom at 0
             // instead of the 255 that a blended block without one gets.
             Str(b, "Blendmode", "AlphaBlend");
             Colour(b, 10, 20, 30, 128);
         },
         "default", 2, false, 0x80000000, 0},
        {"blended, colour, then bloom",
         [](VScriptSave& b) {
             // Bloom 0.5 scales to 127.5 and is cut to 127. On a blended material it stays apart
             // from the alpha, which remains 0x80, whereas the opaque case below shows the same
             // 127 in the top byte of the colour as 0x7F.
             Str(b, "Blendmode", "AlphaBlend");
             Colour(b, 10, 20, 30, 128);
             Flt(b, "Bloom", 0.5f);
         },
         "default", 2, false, 0x80000000, 127},
        {"opaque bloom", [](VScriptSave& b) { Flt(b, "Bloom", 0.5f); }, "default", 0, true, 0x7F000000, 127},
        {"alpha test ignores the colour",
         [](VScriptSave& b) {
             Str(b, "Blendmode", "AlphaTest");
             Colour(b, 1, 2, 3, 200);
         },
         "default", 1, false, 0, 0},
        {"additive", [](VScriptSave& b) { Str(b, "Blendmode", "AdditiveBlend"); }, "default", 3, false, 0xFF000000, 255},
        {"additive blur", [](VScriptSave& b) { Str(b, "Blendmode", "AdditiveBlur"); }, "default", 4, false, 0xFF000000, 255},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        MaterialDoc doc;
        // The block must be filled before Read, which turns the whole tree into bytes and parses
        // them. Each case needs its own document because Read returns the first block of the name.
        c.keys(doc.Block());
        Material m;
        EXPECT_TRUE(m.LoadFromScript(doc.Read()));
        EXPECT_STREQ(m.GetName(), "stone");
        EXPECT_EQ(m.GetShaderName(), c.shader);
        EXPECT_EQ(m.GetBlendMode(), c.blend);
        EXPECT_EQ(m.GetShadowReceive(), c.shadow);
        EXPECT_EQ(m.GetDiffuseColor(), c.colour);
        EXPECT_EQ(m.GetBloom(), c.bloom);
    }
}

TEST(MaterialLoad, PlainValuesAndConstants)
{
    MaterialDoc doc;
    // The name is cut to its first 23 characters, as the check after the load shows.
    VScriptSave& b = doc.Block("material", "a name longer than twenty-three characters");
    b.AddKey("AlphaRef")->AddInt(40);
    Flt(b, "SpecularStrength", 0.5f);
    Flt(b, "SpecularGloss", 32.7f);
    b.AddKey("RenderId")->AddInt(7);
    Str(b, "SurfaceType", "Metal");
    b.AddBlock("Lightmap")->AddKey("Brightness")->AddFloat(2.5f);
    // The nines are written to registers 4 and -1, both outside the range 0 to 3. The zero checks
    // at the end would catch them landing in registers 0, 2 or 3.
    const float c1[] = {1, 2, 3, 4}, c4[] = {9, 9, 9, 9};
    VScriptSaveKey* k = b.AddKey("MatConstant");
    k->AddInt(1);
    k->AddFloats(c1, 4);
    k = b.AddKey("MatConstant");
    k->AddInt(4);
    k->AddFloats(c4, 4);
    k = b.AddKey("matconstant");
    k->AddInt(-1);
    k->AddFloats(c4, 4);

    Material m;
    m.LoadFromScript(doc.Read());
    EXPECT_STREQ(m.GetName(), "a name longer than twen");
    EXPECT_EQ(m.GetAlphaRef(), 40);
    // Strength sits in the upper 16 bits and gloss in the lower 16. Both are truncated: 0.5 times
    // 255 gives 127, and 32.7 gives 32.
    EXPECT_EQ(m.GetPackedSpecular(), (127u << 16) | 32u);
    EXPECT_EQ(m.GetRenderId(), 7u);
    EXPECT_STREQ(m.GetSurfaceType(), "Metal");
    EXPECT_FLOAT_EQ(m.GetLightmapBrightness(), 2.5f);
    const D3DXVECTOR4 v = m.GetConstant(1);
    EXPECT_EQ(v.y, 2.0f);
    EXPECT_EQ(v.w, 4.0f);
    for (uint32_t r : {0u, 2u, 3u})
        EXPECT_EQ(m.GetConstant(r).x, 0.0f) << r;
}

TEST(MaterialLoad, TextureSlotsByNumberOrWordWithRefusals)
{
    MaterialDoc doc;
    VScriptSave& b = doc.Block();
    // A null word selects the numeric form of the key; otherwise the slot argument is ignored.
    auto texture = [&](const char* word, int slot, const char* file) {
        VScriptSaveKey* k = b.AddKey("Texture");
        if (word)
            k->AddString(word);
        else
            k->AddInt(slot);
        k->AddString(file);
    };
    // The words Diffuse, NormalMap and Envmap2D stand for slots 0, 1 and 2, in any letter case.
    // Specular is not a known slot word and resolves to -1, so it is refused in the same way as
    // the number 9.
    texture("Diffuse", 0, "rock.dds");
    texture("NORMALMAP", 0, "rock_n.dds");
    texture("Envmap2D", 0, "sky.dds");
    texture(nullptr, 7, "detail.dds");
    texture(nullptr, 9, "nine.dds");
    texture("Specular", 0, "shine.dds");
    // Slot 0 is already taken by the Diffuse key, so this name is dropped and the first one stays.
    texture(nullptr, 0, "again.dds");

    Zint::Test::ScopedCollect log;
    Material m;
    m.LoadFromScript(doc.Read());
    const char* expected[] = {"rock.dds", "rock_n.dds", "sky.dds", nullptr, nullptr, nullptr, nullptr, "detail.dds"};
    for (int i = 0; i < Material::MAX_NUM_TEXTURES; ++i) {
        if (expected[i])
            EXPECT_STREQ(m.GetTextureName(i), expected[i]) << i;
        else
            EXPECT_EQ(m.GetTextureName(i), nullptr) << i;
    }
    EXPECT_TRUE(log.Saw("WARNING: Invalid texture index 9 for material (stone) , texture (nine.dds).."));
    EXPECT_TRUE(log.Saw("WARNING: Invalid texture index -1 for material (stone) , texture (shine.dds).."));
    EXPECT_TRUE(log.Saw("WARNING: Duplicate texture index 0 for material (stone), texture (again.dds).."));
    // Refused textures are warnings. The load carries on, and the error count must remain at zero.
    EXPECT_EQ(log.Errors(), 0);
}

TEST(MaterialLoad, TextureKeyWithoutItsFileIsSkipped)
{
    MaterialDoc doc;
    // The key has a slot but no file name. The failed argument check is logged with its own
    // expression text, which is what the last line looks for.
    doc.Block().AddKey("Texture")->AddInt(0);
    Zint::Test::ScopedCollect log;
    Material m;
    m.LoadFromScript(doc.Read());
    EXPECT_EQ(m.GetTextureName(0), nullptr);
    EXPECT_TRUE(log.Saw("k_texture->NumberOfArgs()==2"));
}

// Values of other types than a key takes are reported and read as nothing useful, never past the key.
TEST(MaterialLoad, KeysWithValuesOfOtherTypes)
{
    MaterialDoc doc;
    VScriptSave& b = doc.Block();
    // Both values have the wrong type here: a float where the slot or word belongs and an integer
    // where the file name belongs.
    VScriptSaveKey* k = b.AddKey("Texture");
    k->AddFloat(1.0f);
    k->AddInt(5);
    b.AddKey("MatConstant")->AddInt(2);
    b.AddKey("MatConstant")->AddString("c0");
    b.AddKey("Blendmode")->AddInt(2);
    b.AddKey("ShaderFX")->AddFloat(3.0f);
    b.AddKey("AlphaRef")->AddString("high");
    b.AddKey("DiffuseColor")->AddInt(1);
    b.AddKey("Bloom")->AddString("bright");
    b.AddKey("ShadowRecieve")->AddInt(0);
    // This key has no value at all, which tests reading an argument that does not exist rather
    // than one of another type.
    b.AddKey("SurfaceType");
    VScriptSave* animate = b.AddBlock("Animate");
    animate->AddKey("mov")->AddInt(1);
    animate->AddKey("add")->AddFloat(2.0f);
    animate->AddKey("textures")->AddString("yes");
    // The first operand of this command is good and the second is a number. The command must be
    // refused as a whole, so the material ends with no command list.
    VScriptSaveKey* mov = animate->AddKey("mov");
    mov->AddString("c0.x");
    mov->AddInt(4);

    Zint::Test::ScopedCollect log;
    Material m;
    EXPECT_TRUE(m.LoadFromScript(doc.Read()));
    EXPECT_GT(log.Errors(), 0);
    EXPECT_EQ(m.GetTextureName(0), nullptr);
    EXPECT_EQ(m.GetBlendMode(), 0u);
    EXPECT_EQ(m.GetFirstAnimationCommand(), nullptr);
    EXPECT_TRUE(log.Saw("WARNING: Unknown material animation cmd <stone,mov>.."));
    // Saving after the bad load checks that the material was left in a state that can still be
    // written.
    VScriptSave skin;
    EXPECT_TRUE(m.SaveToScript(&skin));
}

TEST(MaterialSave, WritesOnlyWhatDiffersFromTheDefaults)
{
    // Each change is made on a default material, and the expected text lists the key names in
    // written order. Constants with components of 0.0009 or less in size count as zero, while
    // 0.002 is written. Surface type "generic" and shader "DEFAULT" show that defaults are
    // recognised in other letter cases too.
    struct Case {
        const char* what;
        std::function<void(Material&)> change;
        const char* keys;
    };
    const Case cases[] = {
        {"defaults", [](Material&) {}, ""},
        {"no shadows, opaque", [](Material& m) { m.SetShadowReceive(false); }, "ShadowRecieve"},
        {"no shadows, blended",
         [](Material& m) {
             // ShadowRecieve is written when the flag differs from what the blend mode implies on
             // loading: on for opaque, off for the others. Here it is off and blended, so no key
             // is needed. DiffuseColor does appear, because a blended block without it would load
             // with full alpha.
             m.SetShadowReceive(false);
             m.SetBlendMode(MATERIAL_BLEND_ALPHA);
         },
         "DiffuseColor Blendmode"},
        {"shadows, blended", [](Material& m) { m.SetBlendMode(MATERIAL_BLEND_ALPHA_TEST); }, "ShadowRecieve Blendmode"},
        {"tiny constant", [](Material& m) { m.SetConstant(0, {0.0005f, 0, 0, -0.0009f}); }, ""},
        {"small constant", [](Material& m) { m.SetConstant(2, {0.002f, 0, 0, 0}); }, "MatConstant"},
        {"generic surface", [](Material& m) { m.SetSurfaceType("generic"); }, ""},
        {"shader default", [](Material& m) { m.SetShaderName("DEFAULT"); }, ""},
        {"grey colour", [](Material& m) { m.SetDiffuseColor(0xFF969696); }, ""},
        {"everything",
         [](Material& m) {
             // The setters run in a different order from the expected keys, so the saver's fixed
             // order decides the result. ShadowRecieve appears although it is never set here:
             // SetBlendMode leaves the flag on, unlike a blend key being loaded.
             m.SetTextureName(1, "n.dds");
             m.SetTextureName(0, "d.dds");
             m.SetConstant(3, {1, 0, 0, 0});
             m.SetSpecularStrength(1);
             m.SetSpecularGloss(20);
             m.SetAlphaRef(64);
             m.SetDiffuseColor(0x40102030);
             m.SetSurfaceType("Wood");
             m.SetShaderName("Glass");
             m.SetRenderId(3);
             m.SetBlendMode(MATERIAL_BLEND_ADDITIVE);
             m.SetBloom(51);
         },
         "Texture Texture MatConstant SpecularStrength SpecularGloss AlphaRef DiffuseColor ShadowRecieve SurfaceType "
         "ShaderFX RenderId Blendmode Bloom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Material m;
        c.change(m);
        // The tree is only walked here. The tests that turn a tree into bytes call InitRoot on it
        // first.
        VScriptSave skin;
        ASSERT_TRUE(m.SaveToScript(&skin));
        ASSERT_EQ(skin.GetNumBlocks(), 1);
        VScriptSave& block = *skin.GetBlockAt(0);
        EXPECT_STREQ(block.GetName(), "material");
        EXPECT_EQ(Zint::Test::KeyNames(block), c.keys);
        EXPECT_EQ(block.GetNumBlocks(), 0);
    }
}

TEST(MaterialSave, TextureSlotsTheDescriptionDoesNotNameAreNotWritten)
{
    Material m;
    for (int i = 0; i < Material::MAX_NUM_TEXTURES; ++i)
        m.SetTextureName(i, "t.dds");
    // The provider is global state, so it is reset to null straight after the save to keep it from
    // leaking into other tests. It names slot 1 alone, and the other seven filled slots are
    // therefore left out.
    SetMaterialSlotNameProvider([](int slot, const Material&) -> const char* { return slot == 1 ? "Bump" : nullptr; });
    VScriptSave skin;
    m.SaveToScript(&skin);
    SetMaterialSlotNameProvider(nullptr);
    VScriptSave& block = *skin.GetBlockAt(0);
    ASSERT_EQ(block.GetNumKeys(), 1);
    // The slot is written as the number 1, not as the provider's word "Bump".
    EXPECT_EQ(block.GetKeyAt(0)->m_values.GetData()[0].AsInt(), 1);
    EXPECT_EQ(GetMaterialParamDescName(8, m), nullptr);
}

// Colour and bloom as a load leaves them come back from a save and a load.
TEST(MaterialSave, ColourAndBloomOfEveryBlendModeSurvive)
{
    // For blend modes 0 and 1 the bloom equals the top byte of the colour, as in 0x20 and 32. The
    // blended modes hold the two separately. Full alpha with bloom 0 in mode 3 is the delicate
    // pair, because a block without either key would come back with bloom 255.
    const struct {
        uint32_t blend, colour;
        uint8_t bloom;
    } cases[] = {{2, 0x00000000, 0}, {4, 0xFF000000, 255}, {2, 0x80000000, 127}, {3, 0xFF000000, 0},
                 {0, 0x7F000000, 127}, {0, 0, 0}, {1, 0, 0}, {1, 0x20000000, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colour);
        Material m;
        // The colour is set last because SetBloom can overwrite its alpha, as it does on an opaque
        // material.
        m.SetBlendMode(c.blend);
        m.SetBloom(c.bloom);
        m.SetDiffuseColor(c.colour);
        VScriptSave saved;
        saved.InitRoot();
        m.SaveToScript(&saved);
        const std::string bytes = saved.ToBytes();
        VScript doc;
        ASSERT_TRUE(doc.ReadBytes(bytes.data(), bytes.size(), "saved"));
        Material back;
        back.LoadFromScript(doc.GetBlock("material"));
        EXPECT_EQ(back.GetBlendMode(), c.blend);
        EXPECT_EQ(back.GetDiffuseColor(), c.colour);
        EXPECT_EQ(back.GetBloom(), c.bloom);
    }
}

// Every key and the animation block survive a save and a load; the second save is byte for byte the first.
TEST(MaterialSave, RoundTrip)
{
    MaterialDoc doc;
    VScriptSave& b = doc.Block("material", "glass");
    VScriptSaveKey* k = b.AddKey("Texture");
    // One texture is named by word and the other by number. The option in angle brackets on the
    // second is part of the name and must come back unchanged.
    k->AddString("Diffuse");
    k->AddString("glass.dds");
    k = b.AddKey("Texture");
    k->AddInt(5);
    k->AddString("dirt.dds<mips=none>");
    const float c2[] = {0.25f, 0.5f, 0.75f, 1};
    k = b.AddKey("MatConstant");
    k->AddInt(2);
    k->AddFloats(c2, 4);
    Flt(b, "SpecularStrength", 0.75f);
    b.AddKey("AlphaRef")->AddInt(99);
    Str(b, "Blendmode", "AdditiveBlend");
    // This follows the blend mode, which would otherwise leave shadow receiving off. It makes the
    // saver write a flag that differs from the blended default.
    b.AddKey("ShadowRecieve")->AddBool(true);
    Colour(b, 1, 2, 3, 200);
    Str(b, "SurfaceType", "Glass");
    Str(b, "ShaderFX", "Refract");
    b.AddKey("RenderId")->AddInt(12);
    VScriptSave* animate = b.AddBlock("Animate");
    animate->AddKey("perobject")->AddBool(true);
    k = animate->AddKey("mov");
    k->AddString("c0.x");
    k->AddString("dt.z");
    k = animate->AddKey("mad");
    k->AddString("c1");
    k->AddString("c2");
    k->AddString("dt");
    k->AddString("c0");

    // The collector lives until the end of the test, so the final error check covers both loads
    // and both saves.
    Zint::Test::ScopedCollect log;
    Material first;
    first.LoadFromScript(doc.Read());
    // The block asks for per-object animation and has commands, so the bits 0x20, 0x80 and 0x100
    // must all be set.
    EXPECT_EQ(first.GetFlags() & 0x1A0u, 0x1A0u);
    EXPECT_EQ(first.GetAnimationScript(), (std::vector<std::string>{"mov c0.x, dt.z", "mad c1, c2, dt, c0"}));

    VScriptSave saved;
    saved.InitRoot();
    ASSERT_TRUE(first.SaveToScript(&saved));
    const std::string bytes = saved.ToBytes();
    VScript reread;
    ASSERT_TRUE(reread.ReadBytes(bytes.data(), bytes.size(), "saved"));
    Material second;
    second.LoadFromScript(reread.GetBlock("material"));
    // Comparing the bytes of two saves catches values that shift slightly on every pass, such as a
    // rounded float, which a check of single fields could miss.
    VScriptSave again;
    again.InitRoot();
    second.SaveToScript(&again);
    EXPECT_EQ(again.ToBytes(), bytes);

    EXPECT_STREQ(second.GetName(), "glass");
    EXPECT_STREQ(second.GetTextureName(5), "dirt.dds<mips=none>");
    EXPECT_EQ(second.GetConstant(2).z, 0.75f);
    EXPECT_EQ(second.GetAlphaRef(), 99);
    EXPECT_EQ(second.GetBlendMode(), MATERIAL_BLEND_ADDITIVE);
    EXPECT_TRUE(second.GetShadowReceive()) << "shadow receive of a blended material survives";
    // Alpha 200 is 0xC8. The red, green and blue written above are not kept.
    EXPECT_EQ(second.GetDiffuseColor(), 0xC8000000u);
    EXPECT_EQ(second.GetShaderName(), "Refract");
    EXPECT_EQ(second.GetRenderId(), 12u);
    EXPECT_EQ(second.GetAnimationScript(), first.GetAnimationScript());
    EXPECT_EQ(log.Errors(), 0);
}

TEST(MaterialAnimation, CommandLinesSplitOnCommasColonsAndSemicolons)
{
    // Blanks, tabs, commas and semicolons separate words alike, and a run of them counts as one
    // separator. The next check adds the colon and shows that doubled commas give no empty word.
    EXPECT_EQ(SplitCommandLine("mul c0.xy, dt.xy;c1.xy"), SplitCommandLine("  mul c0.xy  dt.xy\tc1.xy "));
    EXPECT_EQ(SplitCommandLine("a:b,,c"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(SplitCommandLine("").empty());
    EXPECT_TRUE(SplitCommandLine(nullptr).empty());
    // The long run of blanks is skipped and the 3000-character word still counts as one word, so
    // two words come back.
    EXPECT_EQ(SplitCommandLine(std::string(100, ' ').append("x ").append(3000, 'y').c_str()).size(), 2u);
    std::string many;
    for (int i = 0; i < 100; ++i)
        many += "w ";
    // A line yields at most 64 words, and the other 36 are dropped.
    EXPECT_EQ(SplitCommandLine(many.c_str()).size(), 64u);
}

TEST(MaterialAnimation, LinesCompileAndFormatBack)
{
    // Result 1 means compiled, 0 a line without words and -1 a refused line. The text is the
    // normal form after decoding, so it can differ from the input: separators become ", ", and dp3
    // is spelled out at three components, turning c0.x into c0.xxx and c1 into c1.xyz.
    const struct {
        const char* line;
        int result;
        const char* text;
    } cases[] = {
        {"mul c0, c1, dt", 1, "mul c0, c1, dt"},
        {"mul c0,c1;dt", 1, "mul c0, c1, dt"},
        {"mov c0.xy, dt.xy", 1, "mov c0.xy, dt.xy"},
        {"add r1.yx, c2.zw, dt.xx", 1, "add r1.yx, c2.zw, dt.xx"},
        {"sat c3.x, r0.w", 1, "sat c3.x, r0.w"},
        {"lrp c0, c1, c2, dt.zzzz", 1, "lrp c0, c1, c2, dt.zzzz"},
        {"dp3 c0.x, c1, c2", 1, "dp3 c0.xxx, c1.xyz, c2.xyz"},
        {"", 0, ""},
        {" ; , ", 0, ""},
        {"mov c0", -1, ""},
        {"nop c0, c1", -1, ""},
        {"mov c0, q7", -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Material m;
        m.SetName("stone");
        Zint::Test::ScopedCollect log;
        ShaderConstantModifier command{};
        EXPECT_EQ(m.AddAnimationCommand(command, c.line), c.result);
        if (c.result == 1) {
            // The command must point back to the material that compiled it.
            EXPECT_EQ(command.m_Owner, &m);
            String text;
            EXPECT_EQ(m.FormatAnimationCommand(&command, text), nullptr);
            EXPECT_STREQ(text.GetText(), c.text);
        }
        if (c.result < 0) {
            EXPECT_TRUE(log.Saw("WARNING: ")) << "a refused line is reported";
        }
    }
    // These two repeat refused lines to pin down the exact wording. "mov c0" splits into two
    // words, the number in the message. "nop c0, c1" has enough words but an unknown operation, so
    // it fails at a later point with another message.
    Zint::Test::ScopedCollect log;
    Material m;
    m.SetName("stone");
    ShaderConstantModifier command{};
    m.AddAnimationCommand(command, "mov c0");
    EXPECT_TRUE(log.Saw("WARNING: Unknown animation command, parameters not enough (stone,2).."));
    m.AddAnimationCommand(command, "nop c0, c1");
    EXPECT_TRUE(log.Saw("WARNING: Failed to create material animation cmd <stone,nop>.."));
}

// Every operation in every width the modifier encodes decodes to its name and width again.
TEST(MaterialAnimation, EveryOperationAndWidthFormatsBack)
{
    const char* const ops[] = {"mul", "div", "add", "sub", "mad", "sat", "lrp", "mod", "frm", "abs", "mov"};
    // Indexed by width minus one. Full width is written without a mask, hence the empty last
    // entry.
    const char* const masks[] = {".x", ".xy", ".xyz", ""};
    for (const char* op : ops) {
        for (int width = 1; width <= 4; ++width) {
            const std::string dest = std::string("c0") + masks[width - 1];
            SCOPED_TRACE(std::string(op) + " " + dest);
            Material m;
            ShaderConstantModifier command{};
            // Three sources are passed whatever the operation needs; mov, for one, takes a single
            // source and still compiles with the extra ones.
            ASSERT_EQ(m.AddAnimationCommand(command, (std::string(op) + " " + dest + ", c1, c2, c3").c_str()), 1);
            const char* name = nullptr;
            int sources = 0, components = 0;
            ASSERT_TRUE(DescribeModifierCode(command.m_Code, &name, &sources, &components));
            EXPECT_STREQ(name, op);
            EXPECT_EQ(components, width);
            String text;
            m.FormatAnimationCommand(&command, text);
            // Only the operation and destination are compared, since the number of sources varies.
            // The 4 covers a three-letter operation and its blank: "mul c0.xy" is 5 + 4 = 9
            // characters.
            EXPECT_EQ(std::string(text.GetText()).substr(0, dest.size() + 4), std::string(op) + " " + dest);
        }
    }
    const char* name = nullptr;
    int sources = 0, components = 0;
    // Codes that stand for no operation must be refused instead of being looked up.
    for (int c : {0, 47, -1})
        EXPECT_FALSE(DescribeModifierCode(c, &name, &sources, &components)) << c;
}

TEST(MaterialAnimation, AFailingScriptKeepsTheCommandsAndAnEmptyOneClearsThem)
{
    Material m;
    // The blank line in the middle is skipped without failing the script, so two commands remain.
    ASSERT_TRUE(m.CompileAnimationScript({"mov c0.x, dt.x", "", "add c1, c1, dt"}));
    EXPECT_EQ(m.GetAnimationScript(), (std::vector<std::string>{"mov c0.x, dt.x", "add c1, c1, dt"}));
    EXPECT_TRUE(m.GetFlags() & MATERIAL_ANIMATED);
    {
        Zint::Test::ScopedCollect log;
        // The first line is valid and the second is not. Replacement is all or nothing: the valid
        // line must not appear in the list, and the old commands stay.
        EXPECT_FALSE(m.CompileAnimationScript({"mov c1.x, dt.x", "bogus c0 c1"}));
        EXPECT_TRUE(log.Saw("WARNING: Failed to compile animation script"));
    }
    EXPECT_EQ(m.GetAnimationScript(), (std::vector<std::string>{"mov c0.x, dt.x", "add c1, c1, dt"}));
    // An empty script counts as success. It removes the commands and the animated flag, in
    // contrast to the failed script above.
    EXPECT_TRUE(m.CompileAnimationScript({}));
    EXPECT_TRUE(m.GetAnimationScript().empty());
    EXPECT_EQ(m.GetFirstAnimationCommand(), nullptr);
    EXPECT_FALSE(m.GetFlags() & MATERIAL_ANIMATED);
}

TEST(MaterialAnimation, UpdateRunsTheCommandsOnTheOwnConstants)
{
    Material m;
    // The low 16 bits of 0x10003 are 3, so dt.z is 1 + 3 = 4. The second argument arrives as dt.y,
    // and c1.x starts at 0 and grows by dt.x to 1.
    ASSERT_TRUE(m.CompileAnimationScript({"mov c0.x, dt.z", "mov c0.y, dt.y", "add c1.x, c1.x, dt.x"}));
    // t is the time plus the low 16 bits of the offset.
    const float* c = m.UpdateAnimation(1.0f, 0.25f, 0x10003, 42, true, true);
    EXPECT_EQ(c, m.GetConstants());
    EXPECT_EQ(c[0], 4.0f);
    EXPECT_EQ(c[1], 0.25f);
    EXPECT_EQ(c[4], 1.0f);
    EXPECT_EQ(m.GetLastAnimatedFrame(), 42u);
    // The pointer from the first call still refers to the material's own constants. With the fifth
    // argument false the values stay as they were, but the frame number is recorded all the same.
    m.UpdateAnimation(2.0f, 0.5f, 0, 43, false, true);
    EXPECT_EQ(c[0], 4.0f) << "commands run only when asked";
    EXPECT_EQ(m.GetLastAnimatedFrame(), 43u);
}

TEST(MaterialTextures, NamesComeFromThePoolAndGoBack)
{
    Material m;
    m.SetTextureName(2, "a.dds");
    m.SetTextureName(2, "b.dds");
    EXPECT_STREQ(m.GetTextureName(2), "b.dds");
    // For an empty slot GetTextureName gives null, while GetTextureFile gives an empty string.
    EXPECT_EQ(m.GetTextureFile(2), "b.dds");
    m.SetTextureName(2, nullptr);
    EXPECT_EQ(m.GetTextureName(2), nullptr);
    EXPECT_EQ(m.GetTextureFile(2), "");
    // Slots run from 0 to 7. Names for 8 and -1 are ignored and must not spill into a neighbouring
    // slot.
    m.SetTextureName(8, "ignored.dds");
    m.SetTextureName(-1, "ignored.dds");
    for (int i = 0; i < Material::MAX_NUM_TEXTURES; ++i)
        EXPECT_EQ(m.GetTextureName(i), nullptr);

    // Many materials take names; all of them go back when the materials go.
    {
        std::vector<std::unique_ptr<Material>> many;
        // This holds 40 times 8, or 320, names at once before the vector destroys its materials. A
        // further name is then taken to show that the pool still works.
        for (int i = 0; i < 40; ++i) {
            many.push_back(std::make_unique<Material>());
            for (int s = 0; s < Material::MAX_NUM_TEXTURES; ++s)
                many.back()->SetTextureName(s, "x.dds");
        }
    }
    Zint::Test::ScopedCollect log;
    Material again;
    again.SetTextureName(0, "y.dds");
    // This check must come before the next call, which reads a slot past the end, logs a failed
    // range check and answers with an empty string.
    EXPECT_EQ(log.Errors(), 0);
    EXPECT_EQ(again.GetTextureFile(Material::MAX_NUM_TEXTURES), "");
    EXPECT_TRUE(log.Saw("i >= 0 && i < MAX_NUM_TEXTURES"));
}

TEST(MaterialProperties, SpecularPackingAndBloom)
{
    Material m;
    // A default material has strength 0 and gloss 10.
    EXPECT_EQ(m.GetPackedSpecular(), 10u);
    m.SetSpecularStrength(0.5f);
    EXPECT_EQ(m.GetPackedSpecular(), (127u << 16) | 10u);
    m.SetSpecularGloss(300.9f);
    EXPECT_EQ(m.GetPackedSpecular(), (127u << 16) | 300u);
    // The two extremes fill the halves separately: the strength stops at 0xFFFF and the negative
    // gloss at 0, with neither running into the other's bits.
    m.SetSpecularStrength(1e30f);
    m.SetSpecularGloss(-1e30f);
    EXPECT_EQ(m.GetPackedSpecular(), 0xFFFF0000u) << "out-of-range values saturate";
    m.SetDiffuseColor(0x12345678);
    // On an opaque material the bloom replaces the top byte, and the old red, green and blue are
    // gone as well. Reading register 7, past the last one, gives zeros.
    m.SetBloom(0x40);
    EXPECT_EQ(m.GetDiffuseColor(), 0x40000000u);
    EXPECT_EQ(m.GetConstant(7).x, 0.0f);
}

// TearDown compares the number of loaded effects after the locals of the test body are destroyed.
// A Material may therefore hold its effect until the end of the body, but a reference taken by
// hand needs its own Release.
class MaterialShader : public Zint::Test::EffectFixture {};

TEST_F(MaterialShader, SelectionFallsBackToDefaultThenToTheServerDefault)
{
    // An alias that is unknown, or whose file does not parse, falls back to "default", then to the
    // server's default effect, then to none. The material's shader name becomes "default" in all
    // three fallbacks, while a found alias keeps the spelling it was asked for with.
    const struct {
        const char* shader;
        bool defaultAlias;
        bool serverDefault;
        const char* effect;
        const char* name;
    } cases[] = {
        {"Water", true, false, "plain", "Water"},       {"WATER", true, false, "plain", "WATER"},
        {"Unknown", true, false, "default", "default"}, {"Broken", true, false, "default", "default"},
        {"Unknown", false, true, "_defaultShader", "default"}, {"Unknown", false, false, "none", "default"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.shader) + (c.defaultAlias ? " with" : " without") + " a default alias");
        // The shortened list takes the "default" alias away. The full list is put back at the end
        // of the pass, because the next case may need it.
        if (!c.defaultAlias)
            WriteList({{"Water", "fx/plain.fx"}});
        Shader::Effect* serverDefault = c.serverDefault ? Shader::CreateEmptyShader("_defaultShader", 0) : nullptr;
        {
            // The inner scope destroys the material before the server default is released. Release
            // answers -1 when the last holder lets go, so a reference still held by the material
            // would show there.
            Material m;
            m.SetShaderName(c.shader);
            m.SelectShader(MATERIAL_VARIANT_SKIN2);
            EXPECT_NE(EffectName(m.GetShaderEffect()).find(c.effect), std::string::npos)
                << EffectName(m.GetShaderEffect());
            EXPECT_EQ(m.GetShaderName(), c.name);
        }
        if (serverDefault) {
            EXPECT_EQ(serverDefault->Release(), -1) << "the material gave its reference back";
        }
        if (!c.defaultAlias)
            WriteFullList();
    }
}

TEST_F(MaterialShader, BlendModesReselectOnlyAroundAlphaTest)
{
    Material m;
    m.SetShaderName("Water");
    m.SelectShader(MATERIAL_VARIANT_SKIN3);
    Shader::Effect* first = m.GetShaderEffect();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetVariantFlags(), uint32_t(MATERIAL_VARIANT_SKIN3));
    EXPECT_EQ(m.GetShaderVariantFlags(), uint32_t(MATERIAL_VARIANT_SKIN3));
    m.SelectShader(MATERIAL_VARIANT_SKIN4);
    EXPECT_EQ(m.GetShaderEffect(), first) << "an effect once chosen is kept";

    // The steps build on one another, starting from opaque. Entering mode 1 adds 0x8 to the skin
    // variant 0x2, giving 0xA, and leaving it takes the bit away; both need another effect. Moves
    // among the other modes, and setting mode 1 twice, keep the current one.
    const struct {
        uint32_t mode;
        bool reselects;
        uint32_t variant;
    } steps[] = {{2, false, 0x2}, {3, false, 0x2}, {1, true, 0xA}, {1, false, 0xA}, {4, true, 0x2}, {0, false, 0x2}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.mode);
        Shader::Effect* held = m.GetShaderEffect();
        held->AddRef(); // keeps the address from being reused by a reselection
        m.SetBlendMode(s.mode);
        EXPECT_EQ(m.GetBlendMode(), s.mode);
        EXPECT_EQ(m.GetShaderEffect() != held, s.reselects);
        ASSERT_TRUE(m.GetShaderEffect());
        EXPECT_EQ(m.GetShaderEffect()->GetVariantFlags(), s.variant);
        EXPECT_EQ(m.GetShaderVariantFlags(), s.variant);
        held->Release();
    }

    Shader::Effect* held = m.GetShaderEffect();
    m.SetShader("WATER");
    EXPECT_EQ(m.GetShaderEffect(), held) << "the same alias in other letters keeps the effect";
    EXPECT_EQ(m.GetShaderName(), "Water");
    // A different alias does replace the effect, although SelectShader keeps one that is already
    // chosen. The env file names a lod shader, which is what the last check sees.
    m.SetShader("Env");
    EXPECT_NE(EffectName(m.GetShaderEffect()).find("env"), std::string::npos);
    EXPECT_TRUE(m.EffectHasLods());
}

TEST_F(MaterialShader, AnEffectWithItsOwnCommandsRunsThemOnItsBlockForEveryDraw)
{
    Material m;
    // The effect file behind this alias holds the command "add c0, c1, c2", so the material
    // becomes animated by selecting the effect, without any command of its own.
    m.SetShaderName("Animated");
    m.SetConstant(1, {1, 2, 3, 4});
    m.SetConstant(2, {10, 20, 30, 40});
    EXPECT_EQ(m.GetFlags() & 0xA0u, 0u);
    m.SelectShader(0);
    ASSERT_TRUE(m.GetShaderEffect());
    EXPECT_EQ(m.GetFlags() & 0xA0u, 0xA0u);
    // The result points at the effect's constant block instead of the material's. The material's
    // constants are copied there first, and then c0 becomes c1 + c2: 1 + 10 = 11 in x and 4 + 40 =
    // 44 in w.
    const float* c = m.UpdateAnimation(0.0f, 0.0f, 0, 1, true, false);
    EXPECT_EQ(c, &m.GetShaderEffect()->GetConstants()[0][0]);
    EXPECT_EQ(c[0], 11.0f);
    EXPECT_EQ(c[3], 44.0f);
    EXPECT_EQ(c[4], 1.0f) << "the material's constants were copied in";
    EXPECT_EQ(m.GetConstant(0).x, 0.0f) << "the material's own constants are untouched";
    // When commands are not to run, the caller gets the material's own constants even though the
    // effect has commands.
    EXPECT_EQ(m.UpdateAnimation(0.0f, 0.0f, 0, 2, false, false), m.GetConstants());

    // The effect's list keeps the material animated whatever its own commands and textures do.
    m.SetupTextureAnimation(false);
    ASSERT_TRUE(m.CompileAnimationScript({}));
    EXPECT_EQ(m.GetFlags() & 0xA0u, 0xA0u);
    // An explicit call can still clear bits 0x80 and 0x100, and compiling a new command sets 0x80
    // again.
    m.SetAnimationFlags(false);
    EXPECT_EQ(m.GetFlags() & 0x180u, 0u);
    ASSERT_TRUE(m.CompileAnimationScript({"mov c3.x, dt.x"}));
    EXPECT_EQ(m.GetFlags() & 0xA0u, 0xA0u);
}

class MaterialTextured : public Zint::Test::TexturedFixture {
protected:
    // Writes anim0.dds to anim7.dds, the files that the name "anim%d.dds<frames=8>" expands to.
    void WriteFrames()
    {
        for (int i = 0; i < 8; ++i)
            Write(("anim" + std::to_string(i) + ".dds").c_str());
    }
    // Checking the kind first is what makes the cast valid. An empty slot or an ordinary texture
    // gives null.
    static TextureAnim* Anim(const Material& m, int slot)
    {
        Texture* t = m.GetTexture(slot);
        return t && t->GetKind() == TEXTURE_ANIM ? static_cast<TextureAnim*>(t) : nullptr;
    }
};

TEST_F(MaterialTextured, AnimatedTextureFramesFollowTheirPeriod)
{
    WriteFrames();
    Material m;
    m.SetTextureName(1, "anim%d.dds<frames=8>");
    // Constant 3 holds the periods, one component for a slot, so slot 1 reads y. A full cycle of
    // the eight frames takes 2 here.
    m.SetConstant(3, {0, 2, 0, 0});
    m.LoadTextures();
    TextureAnim* anim = Anim(m, 1);
    ASSERT_TRUE(anim);
    ASSERT_EQ(anim->GetNumFrames(), 8);
    m.SetupTextureAnimation(true);
    EXPECT_EQ(m.GetFlags() & 0x60u, 0x60u);
    // The time plus the low 16 bits of the offset is wrapped into the period and scaled to eight
    // frames. With period 2, 5.0 leaves 1.0 and gives frame 4, and -0.5 wraps to 1.5 and gives
    // frame 6. An offset of 0x20000 has no low bits, so 0.25 alone gives frame 1.
    const struct {
        float time;
        uint32_t offset;
        int frame;
    } cases[] = {{5.0f, 0, 4}, {0.0f, 0, 0}, {1.999f, 0, 7}, {-0.5f, 0, 6}, {2.0f, 3, 4}, {0.25f, 0x20000, 1}};
    for (const auto& c : cases) {
        m.UpdateAnimation(c.time, 0.0f, c.offset, 1, false, true);
        EXPECT_EQ(anim->GetFrame(), c.frame) << c.time << " + " << c.offset;
    }
    // The last argument is false, so the frame stays at the 1 left by the final case.
    m.UpdateAnimation(5.0f, 0.0f, 0, 2, false, false);
    EXPECT_EQ(anim->GetFrame(), 1) << "frames step only when the pass binds material textures";
}

TEST_F(MaterialTextured, APeriodThatIsNotAboveZeroNeverReachesTheTexture)
{
    WriteFrames();
    MaterialDoc doc;
    VScriptSave& b = doc.Block();
    VScriptSaveKey* k = b.AddKey("Texture");
    k->AddInt(0);
    k->AddString("anim%d.dds<frames=8>");
    // The flag comes from the file, and no period is given. The period is still 0 when the
    // animation is already on.
    b.AddBlock("Animate")->AddKey("textures")->AddBool(true);
    Material m;
    m.LoadFromScript(doc.Read());
    EXPECT_EQ(m.GetFlags() & 0x60u, 0x60u);
    m.LoadTextures();
    ASSERT_TRUE(Anim(m, 0));
    // For zero, a negative value and a NaN the frame must stay at 0. The NaN is still in place for
    // the infinite time tested after the loop.
    for (float period : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
        m.SetConstant(3, {period, 0, 0, 0});
        m.UpdateAnimation(5.0f, 0.0f, 0, 1, true, true);
        EXPECT_EQ(Anim(m, 0)->GetFrame(), 0);
    }
    m.UpdateAnimation(std::numeric_limits<float>::infinity(), 0.0f, 0, 1, true, true);
    EXPECT_EQ(Anim(m, 0)->GetFrame(), 0);

    // Turning the animation on mends the period.
    log.Clear();
    m.SetupTextureAnimation(true);
    EXPECT_TRUE(log.Saw("WARNING: Fps not defined for animated texture <0,anim%d.dds<frames=8>>..Setting material "
                        "constant (3,0) to defaults.."));
    EXPECT_EQ(m.GetConstant(3).x, 1.0f);
    m.UpdateAnimation(0.5f, 0.0f, 0, 1, true, true);
    EXPECT_EQ(Anim(m, 0)->GetFrame(), 4);

    m.SetupTextureAnimation(false);
    EXPECT_EQ(m.GetFlags() & 0x60u, 0u);
}

TEST_F(MaterialTextured, AnimationWithoutAnAnimatedTextureIsRefused)
{
    Write("plain.dds");
    Material m;
    m.SetTextureName(0, "plain.dds");
    m.LoadTextures();
    // With only an ordinary texture loaded, the request is refused with a warning and both
    // animation bits stay clear.
    m.SetupTextureAnimation(true);
    EXPECT_TRUE(log.Saw("WARNING: Animated texture not found..Can't setup animation on this material.."));
    EXPECT_EQ(m.GetFlags() & 0x60u, 0u);
}

// The "textures" key keeps an animation the file asked for while the textures are not loaded.
TEST_F(MaterialTextured, SavedTextureAnimationFlag)
{
    WriteFrames();
    Write("plain.dds");
    // Gives the first key of the saved Animate block as "name=value", or "none" when the block was
    // not written.
    auto saved = [](const Material& m) {
        VScriptSave skin;
        m.SaveToScript(&skin);
        VScriptSave* animate = skin.GetBlockAt(0)->GetBlock("Animate");
        if (!animate)
            return std::string("none");
        return std::string(animate->GetKeyAt(0)->GetName()) + "=" +
               (animate->GetKeyAt(0)->m_values.GetData()[0].slot ? "true" : "false");
    };
    // Until the textures are loaded nothing shows whether the file is animated, so the request is
    // saved as it was. After loading, the plain texture proves it pointless and the block
    // disappears.
    for (const char* file : {"anim%d.dds<frames=8>", "plain.dds"}) {
        MaterialDoc doc;
        VScriptSave& b = doc.Block();
        VScriptSaveKey* k = b.AddKey("Texture");
        k->AddInt(2);
        k->AddString(file);
        b.AddBlock("Animate")->AddKey("textures")->AddBool(true);
        Material m;
        m.LoadFromScript(doc.Read());
        EXPECT_EQ(saved(m), "textures=true") << file << ": textures not loaded";
        m.LoadTextures();
        EXPECT_EQ(saved(m), std::string(file) == "plain.dds" ? "none" : "textures=true") << file;
    }
}

TEST_F(MaterialTextured, TexturesLoadOnceReloadOnANewNameAndAreReleased)
{
    Write("a.dds");
    // The size of 8 differs from the default of 4, so the width tells the two textures apart.
    Write("b.dds", 8);
    Material m;
    m.SetTextureName(0, "a.dds");
    // The missing file leaves its slot null, yet the material still counts as loaded.
    m.SetTextureName(3, "missing.dds");
    m.LoadTextures();
    Texture* a = m.GetTexture(0);
    ASSERT_TRUE(a);
    EXPECT_EQ(m.GetTexture(3), nullptr);
    EXPECT_TRUE(m.GetFlags() & MATERIAL_TEXTURES_LOADED);
    m.LoadTextures();
    // The count is 0 while there is one holder, so a second reference would show as 1.
    EXPECT_EQ(a->m_nRefCount, 0) << "a second load takes no further reference";

    m.SetTextureFile(0, "a.dds");
    EXPECT_EQ(m.GetTexture(0), a) << "the same name keeps the texture";
    // On a loaded material a new file name loads at once, without another LoadTextures call. The
    // old texture is released, which leaves one in the server.
    m.SetTextureFile(0, "b.dds");
    ASSERT_TRUE(m.GetTexture(0));
    EXPECT_EQ(m.GetTexture(0)->m_TextureWidth, 8u);
    EXPECT_EQ(rs->GetTextureCount(), 1) << "the old texture went with its last holder";

    m.ReleaseTextures();
    EXPECT_EQ(m.GetTexture(0), nullptr);
    EXPECT_FALSE(m.GetFlags() & MATERIAL_TEXTURES_LOADED);
    EXPECT_EQ(rs->GetTextureCount(), 0);
}

} // namespace
} // namespace Zint
