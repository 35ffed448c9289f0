// Skins: materials read from a "skin" block, their flags, users and textures, and the written block.
#include "MeshSystem/Skin.h"
#include "MeshSystem/tests/MaterialTestDoc.h"

#include "RenderSystem/Texture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Zint {
namespace {

using Zint::Test::MaterialDoc;

// A "skin" block holding materials named by the letters of `blends`: 'o' opaque, 'b' blended.
const VScriptBlock* SkinBlock(MaterialDoc& doc, const char* blends)
{
    VScriptSave& skin = doc.Block("skin", "0");
    for (const char* p = blends; *p; ++p) {
        // The id is the letter followed by its position, so "obb" gives "o0", "b1" and "b2". One
        // digit is enough for up to ten materials.
        const char id[] = {*p, char('0' + (p - blends)), 0};
        // The second material is written in capitals, so the material counts in the tests hold
        // only if block names are matched without regard to case.
        VScriptSave* m = skin.AddBlock(p - blends == 1 ? "MATERIAL" : "material", id);
        if (*p == 'b')
            m->AddKey("Blendmode")->AddString("AlphaBlend");
    }
    // A block of another name follows the materials; the expected counts leave it out.
    skin.AddBlock("other", "x");
    return doc.Read("skin");
}

TEST(SkinLoad, MaterialsAndAlphaFlags)
{
    const struct {
        const char* blends;
        uint32_t flags;
    } cases[] = {{"", 0}, {"o", SKIN_HAS_OPAQUE}, {"b", SKIN_HAS_BLENDED}, {"ob", SKIN_HAS_OPAQUE | SKIN_HAS_BLENDED},
                 {"bbb", SKIN_HAS_BLENDED}};
    // The flags are compared whole right after Load, before SelectShaders adds its own.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blends);
        MaterialDoc doc;
        Skin skin;
        EXPECT_TRUE(skin.Load(SkinBlock(doc, c.blends)));
        const int n = int(std::strlen(c.blends));
        ASSERT_EQ(skin.GetNumMaterials(), n);
        EXPECT_EQ(skin.GetFlags(), c.flags);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(skin.GetMaterial(i)->GetName()[0], c.blends[i]);
        // Indices just outside both ends give null rather than a material.
        EXPECT_EQ(skin.GetMaterial(n), nullptr);
        EXPECT_EQ(skin.GetMaterial(-1), nullptr);
        // Null stands for no variants. No material here names a shader, so nothing clears the
        // refraction flag, not even in the empty skin; the mask limits the comparison to the low
        // five flag bits.
        skin.SelectShaders(nullptr);
        EXPECT_EQ(skin.GetFlags() & 0x1Fu, uint32_t(SKIN_SHADERS_SELECTED | SKIN_ONLY_REFRACTION));
    }
}

TEST(SkinLoad, ASecondLoadReplacesTheMaterials)
{
    MaterialDoc first, second;
    Skin skin;
    skin.Load(SkinBlock(first, "obb"));
    // The user added here has to be gone after the second Load, which resets the count along with
    // the materials and flags.
    skin.AddUser();
    skin.Load(SkinBlock(second, "o"));
    EXPECT_EQ(skin.GetNumMaterials(), 1);
    EXPECT_EQ(skin.GetFlags(), uint32_t(SKIN_HAS_OPAQUE));
    EXPECT_EQ(skin.GetUserCount(), 0);
}

TEST(SkinSave, SkinBlockByNumberWithItsMaterialsInOrder)
{
    MaterialDoc doc;
    Skin skin;
    skin.Load(SkinBlock(doc, "obo"));
    VScriptSave model;
    model.InitRoot();
    // The number passed in becomes the block's id, "3", replacing the "0" the skin was read from.
    ASSERT_TRUE(skin.SaveToScript(&model, 3));
    ASSERT_EQ(model.GetNumBlocks(), 1);
    VScriptSave& block = *model.GetBlockAt(0);
    EXPECT_STREQ(block.GetName(), "skin");
    EXPECT_STREQ(block.GetId(), "3");
    // Three blocks, not four: the "other" block of the source is not written back.
    ASSERT_EQ(block.GetNumBlocks(), 3);
    EXPECT_STREQ(block.GetBlockAt(1)->GetId(), "b1");
    // The source block held just the blend mode; saving adds the diffuse colour and bloom keys
    // around it.
    EXPECT_EQ(Zint::Test::KeyNames(*block.GetBlockAt(1)), "DiffuseColor Blendmode Bloom");

    // The written tree goes through bytes and a fresh parse, so the blend mode checked at the end
    // has survived as text.
    const std::string bytes = model.ToBytes();
    VScript reread;
    ASSERT_TRUE(reread.ReadBytes(bytes.data(), bytes.size(), "skins"));
    Skin again;
    again.Load(reread.GetBlock("skin"));
    EXPECT_EQ(again.GetNumMaterials(), 3);
    EXPECT_EQ(again.GetMaterial(1)->GetBlendMode(), MATERIAL_BLEND_ALPHA);
}

class SkinShaders : public Zint::Test::EffectFixture {};

TEST_F(SkinShaders, SelectionGathersTheEffectFlags)
{
    // Env brings the LOD and environment sample flags, in either position. Water takes the
    // refraction flag away from the whole skin, while Env leaves it, so Water with Refract ends
    // with none of the three.
    const struct {
        const char* shaders[2];
        uint8_t variants[2];
        uint32_t flags;
    } cases[] = {
        {{"Env", "Refract"}, {0, 0}, SKIN_HAS_LODS | SKIN_USES_ENV_SAMPLES | SKIN_ONLY_REFRACTION},
        {{"Refract", "Env"}, {1, 4}, SKIN_HAS_LODS | SKIN_USES_ENV_SAMPLES | SKIN_ONLY_REFRACTION},
        {{"Env", "Water"}, {0, 2}, SKIN_HAS_LODS | SKIN_USES_ENV_SAMPLES},
        {{"Water", "Refract"}, {0, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.shaders[0]) + "+" + c.shaders[1]);
        MaterialDoc doc;
        VScriptSave& b = doc.Block("skin", "0");
        for (const char* shader : c.shaders)
            b.AddBlock("material", shader)->AddKey("ShaderFX")->AddString(shader);
        Skin skin;
        skin.Load(doc.Read("skin"));
        skin.SelectShaders(c.variants);
        EXPECT_EQ(skin.GetFlags() & 0x1Fu, c.flags | SKIN_SHADERS_SELECTED);
        // Variants are matched to materials by index: in the second case material 0 gets 1 and
        // material 1 gets 4.
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(skin.GetMaterial(i)->GetShaderEffect()->GetVariantFlags(), c.variants[i]);
    }
}

class SkinTextured : public Zint::Test::TexturedFixture {};

TEST_F(SkinTextured, TexturesStayWhileAUserIsLeft)
{
    Write("rock.dds");
    MaterialDoc doc;
    VScriptSave& b = doc.Block("skin", "0");
    for (const char* id : {"a", "b"}) {
        // A texture key holds two strings, the slot's name and then the file.
        VScriptSaveKey* k = b.AddBlock("material", id)->AddKey("Texture");
        k->AddString("Diffuse");
        k->AddString("rock.dds");
    }
    Skin skin;
    skin.Load(doc.Read("skin"));
    // Each user is added before its textures are asked for. The second LoadTextures must not load
    // again: one texture serves both materials and both users.
    skin.AddUser();
    skin.LoadTextures();
    skin.AddUser();
    skin.LoadTextures();
    ASSERT_TRUE(skin.GetMaterial(1)->GetTexture(0));
    EXPECT_EQ(skin.GetMaterial(0)->GetTexture(0), skin.GetMaterial(1)->GetTexture(0));
    EXPECT_EQ(rs->GetTextureCount(), 1);
    EXPECT_TRUE(skin.GetFlags() & SKIN_TEXTURES_LOADED);

    // RemoveUser lowers the count and ReleaseTextures then acts on it, so the order matters: with
    // one user left the release does nothing, with none it frees the texture.
    skin.RemoveUser();
    skin.ReleaseTextures();
    EXPECT_TRUE(skin.GetMaterial(0)->GetTexture(0)) << "one user is left";
    skin.RemoveUser();
    skin.ReleaseTextures();
    EXPECT_EQ(skin.GetMaterial(0)->GetTexture(0), nullptr);
    EXPECT_FALSE(skin.GetFlags() & SKIN_TEXTURES_LOADED);
    EXPECT_EQ(rs->GetTextureCount(), 0);
}

} // namespace
} // namespace Zint
