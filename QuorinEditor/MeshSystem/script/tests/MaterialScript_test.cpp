// Script views of materials and skins: every key read, every write one undo record that undo takes back.
#include "MeshSystem/Skin.h"
#include "MeshSystem/script/MaterialScript.h"
#include "MeshSystem/tests/MaterialTestDoc.h"

#include "RenderSystem/Texture.h"
#include "Undo/UndoInterface.h"
#include "script/tests/ScriptFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>

namespace Zint {
namespace {

// The script fixture's manager and helpers, started and stopped by a render test.
struct ScriptHost : Zint::testing::ScriptTest {
    // The test base class leaves TestBody pure virtual; the empty body lets the host be created as
    // an ordinary member.
    void TestBody() override {}
    // The framework runs SetUp and TearDown only on the test object itself, so a fixture that
    // holds the host as a member has to call them by hand.
    void Start() { SetUp(); }
    void Stop() { TearDown(); }
    using ScriptTest::Errored;
    using ScriptTest::Eval;
    using ScriptTest::L;
    using ScriptTest::manager;
    using ScriptTest::out;
    using ScriptTest::Run;
};

// Flattens the state of a material into one line of text, so a single comparison shows whether a
// write, an undo or a redo changed anything, and a case can name its expected change as a piece of
// that text, such as "ref=7".
std::string Snapshot(const Material& m)
{
    char text[512];
    const D3DXVECTOR4 c[] = {m.GetConstant(0), m.GetConstant(1), m.GetConstant(2), m.GetConstant(3)};
    std::snprintf(text, sizeof text,
                  "shader=%s effect=%s surface=%s specular=%g gloss=%g ref=%d shadow=%d occlusion=%d lightmap=%g blend=%u "
                  "colour=%08X c0=%g,%g,%g,%g c1=%g,%g,%g,%g c2=%g,%g,%g,%g",
                  m.GetShaderName().c_str(), Zint::Test::ShaderFiles::EffectName(m.GetShaderEffect()).c_str(),
                  m.GetSurfaceType(), double(m.GetSpecularStrength()),
                  double(m.GetSpecularGloss()), int(m.GetAlphaRef()), int(m.GetShadowReceive()),
                  int(m.GetRenderOcclusion()), double(m.GetLightmapBrightness()), m.GetBlendMode(),
                  m.GetDiffuseColor(), double(c[0].x), double(c[0].y), double(c[0].z), double(c[0].w), double(c[1].x),
                  double(c[1].y), double(c[1].z), double(c[1].w), double(c[2].x), double(c[2].y), double(c[2].z),
                  double(c[2].w));
    // The file names and script lines vary in length, so they are appended to a string and not
    // printed into the fixed buffer. Texture slots 0 to 3 are covered; a case that writes a higher
    // slot would need a longer loop.
    std::string s = text;
    for (int i = 0; i < 4; ++i)
        s += " t" + std::to_string(i) + "=" + m.GetTextureFile(i);
    for (const std::string& line : m.GetAnimationScript())
        s += " [" + line + "]";
    return s;
}

// Builds a skin of two materials, "stone" and "moss", gives the first one settings that the read
// test expects back, and publishes it and the skin to Lua as the globals "mat" and "skin". The
// tests depend on these exact values.
class MaterialScriptTest : public Zint::Test::TexturedFixture {
protected:
    void SetUp() override
    {
        TexturedFixture::SetUp();
        // The shader files must be there before SelectShaders runs further down, and the base
        // fixture must be set up before either.
        shaders.emplace();
        Write("rock.dds");
        // The other size tells the two textures apart: after the DiffuseMap write is undone, the
        // width must be 4 again, that of rock.dds.
        Write("b.dds", 8);
        Zint::Test::MaterialDoc doc;
        VScriptSave& b = doc.Block("skin", "0");
        for (const char* id : {"stone", "moss"})
            b.AddBlock("material", id);
        skin = std::make_unique<Skin>();
        skin->Load(doc.Read("skin"));
        mat = skin->GetMaterial(0);
        mat->SetShaderName("Water");
        mat->SetSpecularStrength(0.5f);
        mat->SetSpecularGloss(20);
        mat->SetLightmapBrightness(2);
        mat->SetTextureName(0, "rock.dds");
        mat->SetAlphaRef(100);
        // The bytes are alpha, red, green and blue: 0x80 = 128, 0x11 = 17, 0x22 = 34 and 0x33 =
        // 51. All four differ, so a mixed-up channel shows.
        mat->SetDiffuseColor(0x80112233);
        mat->SetSurfaceType("Metal");
        mat->SetBlendMode(MATERIAL_BLEND_ALPHA);
        mat->SetShadowReceive(false);
        mat->SetConstant(1, {1, 2, 3, 4});
        mat->CompileAnimationScript({"mov c0.x, dt.x"});
        skin->SelectShaders(nullptr);
        skin->AddUser();
        skin->LoadTextures();

        host.Start();
        // Nothing done during the setup may count: the tests compare the undo count with exact
        // numbers.
        ClearUndoHistory();
        // Views live for the script run, and the two globals are used by many Run and Eval calls.
        // The handle is therefore taken before the first Push and kept until TearDown.
        run = std::make_unique<ScriptManagerHandle>(ScriptManager::GetSg());
        MaterialScript::Push(mat, host.L);
        lua_setglobal(host.L, "mat");
        SkinScript::Push(skin.get(), host.L);
        lua_setglobal(host.L, "skin");
    }
    void TearDown() override
    {
        // Takes things down in reverse: the run ends while the script manager still exists, the
        // undo records go while the skin they were made on is still alive, and the skin goes
        // before the shader files and the base fixture.
        run.reset();
        ClearUndoHistory();
        host.Stop();
        skin.reset();
        shaders.reset();
        TexturedFixture::TearDown();
    }

    ScriptHost host;
    // Optional so that it can be created after the base fixture's SetUp and destroyed before its
    // TearDown.
    std::optional<Zint::Test::ShaderFiles> shaders;
    std::unique_ptr<Skin> skin;
    // Borrowed from the skin, which owns it. Once the skin is loaded again this pointer must not
    // be used.
    Material* mat = nullptr;
    std::unique_ptr<ScriptManagerHandle> run;
};

TEST_F(MaterialScriptTest, ReadsEveryKeyWithoutRegardToCase)
{
    // The byte size is asked of the texture and not written down as a number. It must not be zero,
    // or the cases could not tell a loaded slot from an empty one, which reads 0.
    const std::string size = std::to_string(mat->GetTexture(0)->m_dwByteSize);
    ASSERT_NE(size, "0");
    // Eval answers with the type, a colon and the value. Script slots count from 1, so with eight
    // textures the indices 0 and 9 give nil, as does a key that is no number. Alpha and glow both
    // read the top byte of the colour, 0x80 = 128.
    const struct {
        const char* expr;
        std::string expected;
    } cases[] = {
        {"mat.name", "string:stone"},
        {"mat.SHADER", "string:Water"},
        {"mat.specstrength", "float:0.5"},
        {"mat.SpecGloss", "float:20"},
        {"mat.ShadowRecieve", "boolean:false"},
        {"mat.RenderOcclusion", "boolean:true"},
        {"mat.LightmapBrightness", "float:2"},
        {"mat.DiffuseMap", "string:rock.dds"},
        {"mat.NormalMap", "string:"},
        {"mat.DiffuseMapSize", "number:" + size},
        {"mat.NormalMapSize", "number:0"},
        {"mat.DiffuseMapUseAlpha", "number:1"},
        {"mat.NormalMapUseAlpha", "number:0"},
        {"mat.AlphaRef", "number:100"},
        {"mat.num_textures", "number:8"},
        {"mat.NumTextures", "number:8"},
        {"mat.Alpha", "number:128"},
        {"mat.glow", "number:128"},
        {"mat.Surface", "string:Metal"},
        {"mat.BlendMode", "string:AlphaBlended"},
        {"mat.textures[1]", "string:rock.dds"},
        {"mat.texture[2]", "string:"},
        {"mat.textures[0]", "nil:nil"},
        {"mat.textures[9]", "nil:nil"},
        {"mat.textures.x", "nil:nil"},
        {"mat.use_alpha_channel[1]", "boolean:true"},
        {"mat.UseAlphaChannel[2]", "boolean:false"},
        {"mat.TexturesSize[1]", "number:" + size},
        {"mat.texture_size[8]", "number:0"},
        {"mat.c1.y", "float:2"},
        {"mat.C3.w", "float:0"},
        {"tostring(mat.c1)", "string:[1.00, 2.00, 3.00, 4.00]"},
        {"mat.Diffuse.a", "number:128"},
        {"mat.Diffuse.g", "number:34"},
        {"tostring(mat.Diffuse)", "string:{a=128, r=17, g=34, b=51}"},
        {"mat.anim_script[1]", "string:mov c0.x, dt.x"},
        {"mat.anim_script[2]", "nil:nil"},
        {"mat.classid", "string:object"},
        {"tostring(mat)", "string:stone"},
        {"skin.NumMaterials", "number:2"},
        {"skin.num_materials", "number:2"},
        {"skin.use_env_samples", "boolean:false"},
        {"skin.UseOnlyRefraction", "boolean:false"},
        {"skin.classid", "string:skin"},
        {"tostring(skin)", "string:skin"},
        {"skin.materials[2].name", "string:moss"},
        {"skin.Material[1].AlphaRef", "number:100"},
        {"skin.materials[3]", "nil:nil"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host.Eval(c.expr), c.expected) << c.expr;
    // A name that the view itself does not know is a script error, unlike a bad index into one of
    // its tables, which gives nil.
    for (const char* bad : {"v = mat.bogus", "v = skin.bogus"}) {
        host.Run(bad);
        EXPECT_TRUE(host.out.Has("Can't index")) << bad;
    }
    EXPECT_EQ(GetUndoCount(), 0);
}

TEST_F(MaterialScriptTest, EachWriteIsOneUndoRecordThatUndoTakesBack)
{
    // The second text is looked for in the snapshot after the write. Alpha = 200 turns 80112233
    // into C8112233 and leaves the other channels alone; textures[3] is slot 2, hence "t2". An
    // unknown shader name falls back to "default".
    const struct {
        const char* script;
        const char* changed;
    } cases[] = {
        {"mat.Shader = 'Env'", "shader=Env effect=fx/env.fx"},
        {"mat.Shader = 'Unknown'", "shader=default effect=fx/default.fx"},
        {"mat.Surface = 'Wood'", "surface=Wood"},
        {"mat.SpecStrength = 0.25", "specular=0.25"},
        {"mat.specgloss = 4", "gloss=4"},
        {"mat.AlphaRef = 7", "ref=7"},
        {"mat.ShadowRecieve = true", "shadow=1"},
        {"mat.RenderOcclusion = false", "occlusion=0"},
        {"mat.LightmapBrightness = 3", "lightmap=3"},
        {"mat.DiffuseMap = 'b.dds'", "t0=b.dds"},
        {"mat.NormalMap = 'n.dds'", "t1=n.dds"},
        {"mat.BlendMode = 'Additive'", "blend=3"},
        {"mat.BlendMode = 'none'", "blend=0"},
        {"mat.BlendMode = 'AlphaTested'", "blend=1"},
        {"mat.Diffuse = {a = 1, r = 2, g = 3, b = 4}", "colour=01020304"},
        {"mat.Alpha = 200", "colour=C8112233"},
        {"mat.Glow = 16", "colour=10112233"},
        {"mat.Diffuse.r = 255", "colour=80FF2233"},
        {"mat.c2 = {x = 1, y = 2, z = 3, w = 4}", "c2=1,2,3,4"},
        {"mat.c1.w = 9", "c1=1,2,3,9"},
        {"mat.textures[3] = 'slot2.dds'", "t2=slot2.dds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // Starting from an empty history makes the count of 1 below belong to this write alone.
        ClearUndoHistory();
        const std::string before = Snapshot(*mat);
        host.Run(c.script);
        ASSERT_FALSE(host.Errored()) << host.out.lines.front();
        const std::string after = Snapshot(*mat);
        EXPECT_NE(after.find(c.changed), std::string::npos) << after;
        EXPECT_EQ(GetUndoCount(), 1);
        UndoLast();
        EXPECT_EQ(Snapshot(*mat), before);
        RedoNext();
        EXPECT_EQ(Snapshot(*mat), after);
        // The redo put the new value back, so a second undo is needed to hand the next case the
        // same starting material.
        UndoLast();
    }
    EXPECT_EQ(mat->GetTexture(0)->m_TextureWidth, 4u) << "undo loads the old texture again";
}

TEST_F(MaterialScriptTest, WritesThatChangeNothingOrAreRefused)
{
    const std::string before = Snapshot(*mat);
    // A null error marks a write that is ignored without a message. Keys match in any case, but
    // blend mode names do not: 'alphablended' is ignored where 'AlphaBlended' would be the current
    // mode.
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"mat.BlendMode = 'Bogus'", nullptr},
        {"mat.BlendMode = 'alphablended'", nullptr},
        {"mat.textures[9] = 'x.dds'", "outside"},
        {"mat.textures[0] = 'x.dds'", "outside"},
        {"mat.bogus = 1", "Can't index bogus at metatable"},
        {"mat.SpecGloss = 'soft'", "Bad float convert"},
        {"skin.NumMaterials = 3", "Can't index"},
        {"skin.materials = {}", "Can't index"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        host.Run(c.script);
        if (c.error) {
            EXPECT_TRUE(host.out.Has(c.error));
        } else {
            EXPECT_FALSE(host.Errored());
        }
        // The history is not cleared between these cases, so a record left by one of them would
        // fail the later ones as well.
        EXPECT_EQ(GetUndoCount(), 0);
        EXPECT_EQ(Snapshot(*mat), before);
    }
}

// A model reload replaces the skin's materials: records and views of the old ones touch nothing.
TEST_F(MaterialScriptTest, RecordsAndViewsOfAMaterialThatIsGoneDoNothing)
{
    // The four writes take different routes: a plain key, a constant's component, a colour channel
    // and a texture slot. Each must leave a record that copes with the loss of its material.
    host.Run("old = mat; mat.AlphaRef = 7; mat.c1.x = 5; mat.Diffuse.r = 1; mat.textures[2] = 'n.dds'");
    ASSERT_FALSE(host.Errored());
    ASSERT_EQ(GetUndoCount(), 4);
    Zint::Test::MaterialDoc doc;
    doc.Block("skin", "0").AddBlock("material", "fresh");
    // Loading again destroys the material behind "mat", so from here on the test reads the
    // material only through the skin.
    skin->Load(doc.Read("skin"));
    const std::string fresh = Snapshot(*skin->GetMaterial(0));
    for (int i = 0; i < 4; ++i)
        UndoLast();
    for (int i = 0; i < 4; ++i)
        RedoNext();
    EXPECT_EQ(Snapshot(*skin->GetMaterial(0)), fresh);
    // Reading and writing through the old view are tried separately, since each must notice the
    // loss and raise the error.
    host.Run("v = old.AlphaRef");
    EXPECT_TRUE(host.out.Has("The material is gone"));
    host.Run("old.AlphaRef = 3");
    EXPECT_TRUE(host.out.Has("The material is gone"));
}

TEST_F(MaterialScriptTest, AnimationScriptIsCompiledInPlaceWithoutARecord)
{
    host.Run("mat.anim_script = {'add c1.x, c1.x, dt.y', 'mul c2, c1, dt'}");
    EXPECT_FALSE(host.Errored());
    EXPECT_EQ(mat->GetAnimationScript(), (std::vector<std::string>{"add c1.x, c1.x, dt.y", "mul c2, c1, dt"}));
    EXPECT_EQ(GetUndoCount(), 0);
    EXPECT_EQ(host.Eval("mat.anim_script[2]"), "string:mul c2, c1, dt");

    // Editor scripts run with errors thrown: the failing line's report aborts the call.
    SetThrowOnError(1);
    host.Run("mat.anim_script = {'mov c0.x, dt.x', 'nop c0, c1'}");
    // Set back before the checks, so that the setting does not reach later tests even if one of
    // them fails.
    SetThrowOnError(0);
    EXPECT_TRUE(host.out.Has("Failed to compile animation script"));
    EXPECT_TRUE(host.manager->LastRunFailed());
    EXPECT_EQ(mat->GetAnimationScript().size(), 2u) << "and leaves the commands as they were";
}

} // namespace
} // namespace Zint
