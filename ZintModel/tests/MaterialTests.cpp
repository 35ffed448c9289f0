// Materials of the model exporter: the attribute configuration file, the material attribute's skins
// with their packed float tables, export materials with their names, variants and texture copies,
// read back through the editor's own material reader.
#include "ExportFixture.h"

#include "ZintModel/AttribConfig.h"
#include "ZintModel/ExportMaterial.h"
#include "ZintModel/MaterialAttribs.h"

#include "Kernel/Script.h"
#include "MeshSystem/Material.h"
#include "MeshSystem/Skin.h"
#include "Platform/modelhost/Material.h"
#include "Platform/win32/tests/TempFolder.h"

#include <cstring>
#include <filesystem>

using namespace Zint;
using namespace Zint::ZintModel;
using namespace Zint::ZintModel::Test;

namespace {

// The configuration the material tests share: surfaces, the "Default" shader and "Bumped" with a
// diffuse slot that has a default source, a normal slot, a colour, a float3 and a fixed constant.
void WriteConfig(const std::string& folder)
{
    Script doc;
    doc.InitRoot();
    Script* surfaces = doc.AddBlock("collision")->AddBlock("surfaces");
    for (const char* s : {"Gravel", "Mud", "Gravel"})
        surfaces->AddStringKey("name", s);
    surfaces->AddIntKey("name", 3);  // not a text: ignored
    Script* fx = doc.AddBlock("shaderfx");
    Script* def = fx->AddBlock("Shader", "Default");
    ScriptKey* k = def->AddKey("texture");
    k->AddValue(T_INT)->intValue = 0;
    k->AddValue(T_STRING)->text = "diffuseTexture";
    Script* bumped = fx->AddBlock("Shader", "Bumped");
    auto key = [&](const char* name, std::initializer_list<const char*> texts, std::initializer_list<float> numbers, int ints) {
        ScriptKey* key = bumped->AddKey(name);
        auto num = numbers.begin();
        auto text = texts.begin();
        // Whole numbers first, then the texts, then the floats: the shapes of the keys used here.
        for (int i = 0; i < ints; ++i, ++num)
            key->AddValue(T_INT)->intValue = int(*num);
        for (; text != texts.end(); ++text)
            key->AddValue(T_STRING)->text = *text;
        for (; num != numbers.end(); ++num)
            key->AddValue(T_FLOAT)->floatValue = *num;
    };
    key("texture", {"diffuseTexture#max:DiffuseMap"}, {0}, 1);
    key("TEXTURE", {"normalMap"}, {1}, 1);
    key("texture", {"tooFar"}, {7}, 1);                      // slot above 4
    key("color", {"tint"}, {1, 255, 0, 51, 255}, 1);         // register 1
    key("float3", {"dir"}, {2, 1, 0.5f, 0.25f, 0.125f}, 2);  // register 2 from component 1
    key("float", {"short"}, {3, 0.5f}, 1);                   // three values: ignored
    key("defconst", {}, {3, 0, 0, 0, 2}, 1);                 // register 3, fixed
    key("shininess", {}, {1}, 1);                            // unknown
    ASSERT_TRUE(doc.Save(JoinFolder(folder, kAttribConfigFile).c_str()));
}

// A material attribute block of a scene in the text form.
const char* kRockAttrib = R"( attrib "Zmf Material" 0x79CD4625 0x4C98767B
  block 0 ZmfMatParameters
   param 0 SkinCount int 2
   param 1 SkinCurrent int 1
   param 2 texturesName string table diffuseTexture normalMap
   param 3 texturesSkinID float table bits:00ff0000 bits:03040001
   param 4 texturesFile string table max:DiffuseMap "d:\\maps\\rock_n.dds<textures:rock\\>"
   param 5 shaderFX string table Default Bumped
   param 6 colorsName string table tint
   param 7 colorsColor point4 table 0.5 0.25 1 1
   param 8 colorsInfo float table bits:04000101
   param 9 blendMode int table 0 1
   param 10 AlphaRef int table 128 100
   param 11 GlowWeight float table 1 0.5
  end
 end
)";

std::string RockScene(const std::string& extra = {})
{
    return std::string("zintscene 1\nmaterial Rock standard\n map diffuse d:\\maps\\rock.tga\n") + kRockAttrib +
           "end\n" + extra +
           "mesh m\n v 0 0 0\n v 1 0 0\n v 0 1 0\n f 0 1 2 mat 0\n f 0 2 1 mat 1\nend\n";
}

class Materials : public ExportTest {
protected:
    void Exported(Host::HostScene& scene, const std::string& path, ZmfModelData& m)
    {
        ASSERT_EQ(Export(scene, path), ExportResult::Exported) << (Warnings().empty() ? "" : Warnings()[0]);
        ASSERT_TRUE(ReadModel(path, m));
    }
    // A lone material attribute with no skins yet.
    struct Attrib {
        MatCustAttrib attrib;
        MatSkins skins{*attrib.GetParamBlock(0)};
    };
};

}  // namespace

TEST_F(Materials, TheConfigurationFileTakesOnlyWellFormedKeys)
{
    struct Case {
        const char* what;
        int file;  // 0 none, 1 empty, 2 the shared configuration
        std::vector<std::string> surfaces;
        size_t shaders;
    };
    for (const Case& c : {Case{"missing", 0, {"Generic"}, 0}, Case{"empty", 1, {"Generic"}, 0},
                          Case{"full", 2, {"Generic", "Gravel", "Mud", "Gravel"}, 2}}) {
        SCOPED_TRACE(c.what);
        ResetAttribConfig();
        Zint::Test::TempFolder dir{"zintmodel_config"};
        if (c.file == 1)
            Zint::Test::WriteFileBytes(dir / kAttribConfigFile, "");
        if (c.file == 2)
            WriteConfig(dir.path);
        Host::HostScene scene;
        Host::Interface ip(scene);
        ip.SetDir(Host::APP_PLUGCFG_DIR, dir.path);
        UseHostFolders(ip);
        EXPECT_EQ(SurfaceTypes(), c.surfaces);
        ASSERT_EQ(ShaderList().size(), c.shaders);
        if (c.file != 2)
            continue;
        const ShaderDesc* b = FindShader("bumped");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->slots[0], "diffuseTexture#max:DiffuseMap");
        EXPECT_EQ(b->slots[1], "normalMap");
        for (int i = 2; i < kShaderSlots; ++i)
            EXPECT_EQ(b->slots[i], "");
        ASSERT_EQ(b->constants.size(), 3u) << "the three-value float and the unknown key are left out";
        const ShaderConstant& tint = b->constants[0];
        EXPECT_EQ(tint.kind, kConstColor);
        EXPECT_EQ(tint.reg, 1);
        EXPECT_FLOAT_EQ(tint.value[2], 0.2f);
        EXPECT_EQ(b->constants[1].kind, kConstFloat3);
        EXPECT_EQ(b->constants[1].component, 1);
        EXPECT_EQ(b->constants[2].kind, kConstFixed);
        EXPECT_EQ(b->constants[2].value[3], 2.0f);
    }
}

TEST_F(Materials, TwoSkinsReadBackThroughTheEditorsMaterialReader)
{
    WriteConfig(TempDir());
    auto scene = Scene(RockScene("material Plain standard\nend\nmaterial Multi multi\n sub 0 Rock\n sub 1 Plain\nend\n") +
                       "node A\n object mesh m\n material Multi\n prop Zmf.Mesh = true\nend\n");
    ZmfModelData m;
    Exported(*scene, Path("rock.zmf"), m);
    ASSERT_EQ(m.skinSet.size(), 2u);
    // Sorted by name: Plain 0, Rock 1; each face group keeps its sub-material.
    ASSERT_EQ(m.nodes[0].groups.size(), 2u);
    const Skin& first = *m.skinSet[0];
    const Skin& second = *m.skinSet[1];
    ASSERT_EQ(first.GetNumMaterials(), 2);
    ASSERT_EQ(second.GetNumMaterials(), 2);
    EXPECT_STREQ(first.GetMaterial(0)->GetName(), "Plain");
    EXPECT_STREQ(second.GetMaterial(0)->GetName(), "Plain") << "a material with one variant serves every skin";
    for (const auto& g : m.nodes[0].groups)
        EXPECT_STREQ(first.GetMaterial(g.material)->GetName(), g.material == 0 ? "Plain" : "Rock");

    // Skin 0: the "Default" shader, its diffuse slot from the Standard material's map.
    const Material& rock0 = *first.GetMaterial(1);
    EXPECT_STREQ(rock0.GetName(), "Rock");
    EXPECT_STREQ(rock0.GetTextureName(0), "textures:rock.tga");
    EXPECT_EQ(rock0.GetBlendMode(), 0u);
    // Skin 1: "Bumped", alpha test at 100, the slot default for the diffuse texture, the normal map in
    // its folder with four mips, the colour constant and the fixed one.
    const Material& rock1 = *second.GetMaterial(1);
    EXPECT_EQ(rock1.GetShaderName(), "Bumped");
    EXPECT_EQ(rock1.GetBlendMode(), 1u);
    EXPECT_EQ(rock1.GetAlphaRef(), 100);
    EXPECT_STREQ(rock1.GetTextureName(0), "textures:rock.tga");
    EXPECT_STREQ(rock1.GetTextureName(1), "textures:rock\\rock_n.dds<mips=4>");
    const float* c = rock1.GetConstants();
    EXPECT_EQ(std::vector<float>(c + 4, c + 8), (std::vector<float>{0.5f, 0.25f, 1, 1}));
    EXPECT_EQ(std::vector<float>(c + 12, c + 16), (std::vector<float>{0, 0, 0, 2}));
    const std::string tail = FileBytes(Path("rock.zmf"));
    EXPECT_NE(tail.find("GlowFactor"), std::string::npos);
}

TEST_F(Materials, PackedTableValuesKeepAllTheirBits)
{
    // Denormals, infinities, signalling and quiet NaNs, negative zero: every pattern a skin, mip and
    // option triple can make, carried through the table, a skin removal below it and the text form.
    const uint32_t patterns[] = {0x00000001, 0x0000FFFF, 0x00FF0000, 0x007FFFFF, 0x7F800000, 0x7F800001,
                                 0x7FC00000, 0x80000000, 0x80000001, 0xFF800001, 0xFFFFFFFF, 0x03040001};
    Attrib a;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(a.skins.AddDefaultSkin());
    Host::IParamBlock2& pb = *a.attrib.GetParamBlock(0);
    for (uint32_t p : patterns)
        a.skins.AddTexture("t", "s.tga", int(p >> 16 & 0xFF), int(p >> 24), int(p & 0xFFFF));
    for (size_t i = 0; i < std::size(patterns); ++i)
        EXPECT_EQ(FloatBits(pb.Entry(matp::kTexturesSkinID, int(i))->f), patterns[i]) << std::hex << patterns[i];

    // Removing skin 1 drops its rows and lowers the skin of those above it; mips and options stay.
    a.skins.RemoveSkin(1);
    std::vector<uint32_t> expected;
    for (uint32_t p : patterns)
        if ((p & 0xFFFF) != 1)
            expected.push_back((p & 0xFFFF) > 1 ? p - 1 : p);
    ASSERT_EQ(pb.Count(matp::kTexturesSkinID), int(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(FloatBits(pb.Entry(matp::kTexturesSkinID, int(i))->f), expected[i]) << std::hex << expected[i];

    // Through the scene's text form and back.
    Host::HostScene scene;
    Host::StdMat* mtl = scene.Make<Host::StdMat>();
    scene.Materials().Add(mtl);
    mtl->SetName("Packed");
    auto attrib = std::make_unique<MatCustAttrib>();
    *attrib->GetParamBlock(0) = pb;
    mtl->AllocCustAttribContainer()->AppendCustAttrib(std::move(attrib));
    Host::INode* node = scene.CreateNode("N");
    node->SetMtl(mtl);
    std::string error;
    ASSERT_TRUE(Host::SaveSceneText(Path("packed.zscene"), scene, error)) << error;
    Host::HostScene back;
    ASSERT_TRUE(Host::LoadSceneFile(Path("packed.zscene"), back, error)) << error;
    const Host::CustAttrib* read = FindMatAttrib(back.FindNode("N")->GetMtl());
    ASSERT_NE(read, nullptr);
    const Host::IParamBlock2& rb = *read->GetParamBlock(0);
    const Host::ParamID id = rb.FindParamID("texturesSkinID");
    ASSERT_EQ(rb.Count(id), int(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(FloatBits(rb.Entry(id, int(i))->f), expected[i]) << std::hex << expected[i];
}

TEST_F(Materials, SkinsAreAddedCopiedRemovedAndGivenShaders)
{
    WriteConfig(TempDir());
    Host::HostScene s;
    Host::Interface ip(s);
    ip.SetDir(Host::APP_PLUGCFG_DIR, TempDir());
    UseHostFolders(ip);
    Attrib a;
    ASSERT_TRUE(a.skins.AddDefaultSkin());
    a.skins.SetShader(0, "Bumped");
    a.skins.SetSkinShader(FindShader("Bumped"), 0);
    a.skins.AddTexture("normalMap", "max:BumpMap<maps\\>", 0, 3, 0);
    a.skins.AddTexture("gone", "", 255, 0, 0);
    ASSERT_TRUE(a.skins.DuplicateSkin(0));
    ASSERT_TRUE(a.skins.DuplicateSkin(7)) << "clamped to the last skin";
    EXPECT_EQ(a.skins.GetSkinCount(), 3);
    MatSkins::TextureRow row;
    ASSERT_TRUE(a.skins.FindTexture("GONE", 2, row));
    EXPECT_EQ(row.source, "max:DiffuseMap") << "a copy without a source takes the diffuse map";
    EXPECT_EQ(a.skins.Constants(2).size(), 2u);

    // A new shader keeps the textures it has a slot for and brings its own constants.
    a.skins.SetShader(1, "Default");
    a.skins.SetSkinShader(FindShader("Default"), 1);
    EXPECT_FALSE(a.skins.FindTexture("normalMap", 1, row));
    EXPECT_TRUE(a.skins.Constants(1).empty());
    EXPECT_TRUE(a.skins.FindTexture("normalMap", 2, row));

    // Skin 0 as a variant: the slot default, the folder of a map source, float3 from component 1 and
    // the fixed constant; "Default" exports with no shader name.
    MaterialVariant v;
    a.skins.GetSkinVariant(0, v, "M");
    EXPECT_EQ(v.shader, "Bumped");
    ASSERT_EQ(v.textures.size(), 3u);
    EXPECT_EQ(v.textures[0].parameter, "normalMap");
    EXPECT_EQ(v.textures[0].source, "max:BumpMap");
    EXPECT_EQ(v.textures[0].folder, "maps\\");
    EXPECT_EQ(v.textures[0].slot, 1);
    EXPECT_EQ(v.textures[0].mips, 0);
    EXPECT_EQ(v.textures[1].slot, -1) << "a texture the shader has no slot for";
    EXPECT_EQ(v.textures[2].parameter, "diffuseTexture");
    EXPECT_EQ(v.textures[2].source, "max:DiffuseMap");
    EXPECT_EQ(v.textures[2].flags, 3);
    EXPECT_EQ(std::vector<float>(v.constants[2], v.constants[2] + 4), (std::vector<float>{0, 0.5f, 0.25f, 0.125f}));
    EXPECT_EQ(v.constants[3][3], 2.0f);
    a.skins.GetSkinVariant(1, v, "M");
    EXPECT_EQ(v.shader, "");

    // Removing the middle skin moves the last one down.
    a.skins.RemoveSkin(1);
    EXPECT_EQ(a.skins.GetSkinCount(), 2);
    EXPECT_EQ(a.skins.Shader(1), "Bumped");
    EXPECT_TRUE(a.skins.FindTexture("normalMap", 1, row));
    EXPECT_EQ(a.skins.Constants(1).size(), 2u);

    // No more than 255 skins.
    while (a.skins.GetSkinCount() < kMaxSkins)
        ASSERT_TRUE(a.skins.AddDefaultSkin());
    EXPECT_FALSE(a.skins.AddDefaultSkin());
    EXPECT_FALSE(a.skins.DuplicateSkin(0));
}

TEST_F(Materials, NamesOptionsAndTexturePaths)
{
    struct Case {
        const char* text;
        const char* name;
        const char* surface;
    };
    for (const Case& c : {Case{"Rock<surface=gravel>", "Rock", "gravel"}, Case{"Rock<foo=1; surface = mud >", "Rock", "mud"},
                          Case{"Rock", "Rock", ""}, Case{"a<b<SURFACE=x;nothing>", "a<b", "x"}}) {
        SCOPED_TRACE(c.text);
        ExportMaterial m;
        m.Init(nullptr, c.text);
        EXPECT_EQ(m.GetName(), c.name);
        EXPECT_EQ(m.GetSurfaceName(), c.surface);
    }
    // Too long: an option is ignored with a warning, a name fails the export; both name the material.
    ExportMaterial longOption;
    longOption.Init(nullptr, "Rock<surface=" + std::string(300, 'x') + ";surface=ok>");
    EXPECT_EQ(longOption.GetSurfaceName(), "ok");
    ASSERT_FALSE(ExportMessages().empty());
    EXPECT_NE(ExportMessages().back().find("Material <Rock>"), std::string::npos) << ExportMessages().back();
    ClearMessageList();
    ExportMaterial longName;
    longName.Init(nullptr, std::string(600, 'n'));
    EXPECT_TRUE(IsExportFatal());
    ClearExportFatal();

    // A max: source with mips none and the cube flag, the path tag on.
    Host::StdMat mtl;
    Host::BitmapTex bump;
    bump.SetMapName("d:\\art\\rock_bump.dds");
    mtl.SetSubTexmap(Host::ID_BU, &bump);
    ExportMaterial m;
    m.Init(&mtl, "Rock");
    TextureEntry t;
    t.source = "max:BumpMap";
    t.mips = 0;
    t.flags = 0x4;
    EXPECT_EQ(m.BuildTexturePath(t), "textures:rock_bump.dds<mips=none,cube=1>");
    EXPECT_EQ(TextureSlotFromName("NormalTexture"), 2);
    EXPECT_EQ(TextureSlotFromName("blenderTexture"), 0);
}

TEST_F(Materials, AFailedTextureCopyWarnsAndLeavesTheTargetAlone)
{
    const std::string target = Path("target.tga");
    Zint::Test::WriteFileBytes(target, "old");
    Zint::Test::WriteFileBytes(Path("empty.tga"), "");
    Zint::Test::WriteFileBytes(Path("good.tga"), "new texture");
    struct Case {
        std::string source, target, warning;
    };
    for (const Case& c : {Case{Path("missing.tga"), target, "WARNING: Can't open file <"},
                          Case{Path("empty.tga"), target, "WARNING: File of zero size <"},
                          Case{Path("good.tga"), Path("no/such/folder/x.tga"), "WARNING: Can't create file <"}}) {
        SCOPED_TRACE(c.warning);
        ClearMessageList();
        EXPECT_FALSE(CopyTextureFile(c.source, c.target));
        ASSERT_EQ(ExportMessages().size(), 1u);
        EXPECT_EQ(ExportMessages()[0].rfind(c.warning, 0), 0u) << ExportMessages()[0];
        EXPECT_EQ(FileBytes(target), "old");
    }
    EXPECT_TRUE(CopyTextureFile(Path("good.tga"), target));
    EXPECT_EQ(FileBytes(target), "new texture");
}
