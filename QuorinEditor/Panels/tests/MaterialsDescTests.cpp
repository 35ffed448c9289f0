// Material descriptions: the description script in the editor's folder, the annotation lines of
// effect files, which of the two describes a shader, and the slot names the skin writer keeps.
#include "Panels/MaterialsDesc.h"

#include "MeshSystem/Material.h"
#include "SampleGame.h"

#include "Arkive/Arkive.h"
#include "Kernel/PathAlias.h"
#include "Kernel/VScript.h"
#include "Kernel/VScriptSave.h"
#include "Kernel/tests/ReportRecorder.h"
#include "Platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace Zint {
namespace {

using Test::TempFolder;
using Test::WriteFileBytes;

// The description store returned by GetMaterialsDesc is shared by the whole process, so each test
// has to start and end with it reset. The "editor" and "shaders" aliases point into a temporary
// folder, so a test decides which descriptions exist by which files it writes there.
class MaterialsDescTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VFS_Init();
        std::filesystem::create_directories(folder.path / "editor" / "Scripts");
        std::filesystem::create_directories(folder.path / "shaders");
        SetPathID("editor", (folder.path.string() + "/editor/").c_str());
        SetPathID("shaders", (folder.path.string() + "/shaders/").c_str());
        GetMaterialsDesc().Reset();
    }
    void TearDown() override
    {
        GetMaterialsDesc().Reset();
        // A slot name provider also outlives the test that installs it. Left in place, it would
        // change how materials are saved in later tests.
        SetMaterialSlotNameProvider(nullptr);
        ClearPathIDs();
    }
    void WriteScript(VScriptSave& root) { WriteFileBytes(folder / "editor/Scripts/MaterialsDesc.zintvs", root.ToBytes()); }
    void WriteEffect(const char* alias, const std::string& text)
    {
        WriteFileBytes((folder.path / "shaders" / (std::string(alias) + ".sfx")).string(), text);
    }
    // Reuses the "shaderfx" block if the root has one, so several calls on one root put their
    // shaders side by side in the same block.
    static VScriptSave* Shader(VScriptSave& root, const char* alias)
    {
        VScriptSave* fx = root.GetBlock("shaderfx") ? root.GetBlock("shaderfx") : root.AddBlock("shaderfx");
        return fx->AddBlock("shader", alias);
    }

    TempFolder folder{"zint_matdesc"};
    Zint::Test::ScopedCollect log;
};

// Flattens the parameters into one string, so a single comparison checks order, kind, name,
// register, component and values. A kind 1 parameter named Speed at register 1, component 2 with
// value 0.5 becomes "1:Speed c1.2 0.5 0 0 0", and entries are joined by "; ". An unnamed parameter
// leaves nothing after the colon.
std::string Params(const MaterialDesc& d)
{
    std::string out;
    for (const MaterialParamDesc& p : d.params) {
        char line[160];
        std::snprintf(line, sizeof(line), "%s%d:%s c%d.%d %g %g %g %g", out.empty() ? "" : "; ", p.kind, p.name.c_str(),
                      p.reg, p.component, p.values[0], p.values[1], p.values[2], p.values[3]);
        out += line;
    }
    return out;
}

// Lists the constant names in stored order, for example "Speed=c1.2", separated by spaces.
std::string Names(const MaterialDesc& d)
{
    std::string out;
    for (const MaterialConstantName& n : d.constantNames)
        out += (out.empty() ? "" : " ") + n.name + "=c" + std::to_string(n.reg) + "." + std::to_string(n.component);
    return out;
}

TEST_F(MaterialsDescTest, ScriptKeysMakeLabelsParametersAndConstantNames)
{
    VScriptSave root;
    root.InitRoot();
    Shader(root, "Plain");
    VScriptSave* rock = Shader(root, "Rock");
    // Appends a key on every call, even when the name repeats, because the test needs several
    // texture and float keys in one shader block.
    auto key = [&](const char* name) { return rock->AddKey(name); };
    { auto* k = key("texture"); k->AddInt(0); k->AddString("Diffuse"); }
    { auto* k = key("Texture"); k->AddInt(0); k->AddString("Base"); }
    { auto* k = key("texture"); k->AddInt(8); k->AddString("Past the slots"); }
    { auto* k = key("texture"); k->AddInt(1); k->AddString("Normal map#bump"); }
    { auto* k = key("float"); k->AddInt(1); k->AddInt(2); k->AddString("Speed"); k->AddFloat(0.5f); }
    { auto* k = key("float"); k->AddInt(1); k->AddInt(2); k->AddString("Short"); }
    { auto* k = key("float3"); k->AddInt(2); k->AddInt(1); k->AddString("Dir"); for (float v : {1.f, 2.f, 3.f}) k->AddFloat(v); }
    { auto* k = key("float4"); k->AddInt(3); k->AddString("Wave"); for (float v : {1.f, 2.f, 3.f, 4.f}) k->AddFloat(v); }
    { auto* k = key("color"); k->AddInt(0); k->AddString("Tint"); for (int v : {255, 0, 51, 0}) k->AddInt(v); }
    { auto* k = key("defconst"); k->AddInt(1); for (float v : {0.f, 0.f, 0.f, 1.f}) k->AddFloat(v); }
    { auto* k = key("float"); k->AddInt(4); k->AddInt(0); k->AddString("High"); k->AddFloat(1.0f); }
    { auto* k = rock->AddBlock("ui_desc")->AddKey("constant"); k->AddInt(1); for (const char* s : {"", "", "Speed", ""}) k->AddString(s); }
    WriteScript(root);
    // An effect file of a described shader is never read.
    WriteEffect("Plain", "#texture = 0, Diffuse\n");

    MaterialsDesc& descs = GetMaterialsDesc();
    descs.Load();
    ASSERT_TRUE(descs.IsLoaded());
    ASSERT_EQ(descs.GetNumDescs(), 2);
    // The Plain block has no keys, yet it still counts as a description. The empty label below
    // shows this, since the effect file would have given "Diffuse". The upper-case lookup shows
    // that case is ignored.
    const MaterialDesc* plain = descs.Find("PLAIN");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->textureLabels[0], "");
    EXPECT_TRUE(plain->params.empty());
    const MaterialDesc* d = descs.Find("rock");
    ASSERT_NE(d, nullptr);
    // Slot 0 is labelled twice, by "texture" and then "Texture". The later key wins, and key names
    // match in either case.
    EXPECT_EQ(d->textureLabels[0], "Base");
    EXPECT_EQ(d->textureLabels[1], "Normal map#bump");
    // Parameters keep the order of the keys. The color integers are divided by 255, so 51 becomes
    // 0.2. The defconst entry has kind 0 and no name. "Short" is absent because its key ends
    // before a value.
    EXPECT_EQ(Params(*d), "1:Speed c1.2 0.5 0 0 0; 2:Dir c2.1 1 2 3 0; 3:Wave c3.0 1 2 3 4; 4:Tint c0.0 1 0 0.2 0; "
                          "0: c1.0 0 0 0 1; 1:High c4.0 1 0 0 0");
    // What the material has no place for is told, not shown.
    EXPECT_TRUE(log.Saw("WARNING: Material description <Rock>: texture slot 8 is not a material slot"));
    // The warning comes in addition to the parameter: High at c4.0 is still in the list compared
    // above.
    EXPECT_TRUE(log.Saw("WARNING: Material description <Rock>: parameter <High> (c4.0) is not a material constant"));
    // The position of a string in the "constant" key gives its component. Only the third of the
    // four is filled, hence component 2 of register 1, and the empty ones add no name.
    EXPECT_EQ(Names(*d), "Speed=c1.2");
    EXPECT_EQ(descs.GetNumDescs(), 2);
}

TEST_F(MaterialsDescTest, EffectAnnotationLinesDescribeTheShader)
{
    // In a #vector line the fields are name, component count, register, component letters and
    // values. "Scale, 2, 3, zw 0.5 2" therefore fills c3.2 and c3.3, as two single parameters
    // because there is no two-component kind. Counts of 3 and 4 give kinds 2 and 3. A count of 0
    // or 5, or register 9, yields nothing.
    const struct {
        const char* text;
        const char* labels;   // slot 0 and 1
        const char* params;
        const char* names;
    } cases[] = {
        {"#texture = 0, Diffuse\n#texture = 1, Bump\n#texture = 1, Normal\n#texture = 8, Far\n", "Diffuse|Normal", "", ""},
        {"float4 x; // #vector = Tint, 3, 2, xyz 1 1 1\n", "|", "2:Tint c2.0 1 1 1 0", "Tint.x=c2.0 Tint.y=c2.1 Tint.z=c2.2"},
        {"#vector = Scale, 2, 3, zw 0.5 2\n", "|", "1:Scale.x c3.2 0.5 0 0 0; 1:Scale.y c3.3 2 0 0 0",
         "Scale.x=c3.2 Scale.y=c3.3"},
        {"#vector = Glow, 1, 0, w 4\n", "|", "1:Glow c0.3 4 0 0 0", "Glow=c0.3"},
        {"#vector = Wave, 4, 1, xyzw 1 2 3 4\n", "|", "3:Wave c1.0 1 2 3 4", "Wave.R=c1.0 Wave.G=c1.1 Wave.B=c1.2 Wave.A=c1.3"},
        {"#vector = Many, 5, 1, xyzw 1\n#vector = Far, 1, 9, x 1\n#vector = None, 0, 1, x\n", "|", "", ""},
        // A line whose fields stop short takes nothing from the next line.
        {"#vector = Cut,\n3, 2, xyz 1 1 1\n#texture = 2,\nDiffuse\n", "|", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A new store for each case lets them all use the name "fx" without seeing an earlier
        // result.
        MaterialsDesc descs;
        const MaterialDesc* d = descs.ParseEffectText("fx", c.text);
        // Text with no usable annotation still returns a description here, only an empty one.
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->textureLabels[0] + "|" + d->textureLabels[1], c.labels);
        EXPECT_EQ(Params(*d), c.params);
        EXPECT_EQ(Names(*d), c.names);
    }
}

TEST_F(MaterialsDescTest, TheScriptComesFirstThenTheEffectFileAndAMissingOneIsAskedForAgain)
{
    VScriptSave root;
    root.InitRoot();
    { auto* k = Shader(root, "Water")->AddKey("texture"); k->AddInt(0); k->AddString("FromScript"); }
    WriteScript(root);
    WriteEffect("Water", "#texture = 0, FromFile\n");
    WriteEffect("Lava", "#texture = 0, Glow\n#vector = Heat, 1, 1, y 2\n");
    WriteEffect("Empty", "");

    MaterialsDesc& descs = GetMaterialsDesc();
    descs.Load();
    EXPECT_EQ(descs.Find("water")->textureLabels[0], "FromScript");
    const MaterialDesc* lava = descs.Find("Lava");
    ASSERT_NE(lava, nullptr);
    EXPECT_EQ(lava->textureLabels[0], "Glow");
    EXPECT_EQ(descs.Find("LAVA"), lava) << "read once, then found by name";
    EXPECT_EQ(descs.Find("Empty"), nullptr);
    EXPECT_EQ(descs.Find("Missing"), nullptr);
    // Only Water and Lava are stored. The failed lookups of Empty and Missing left no entry
    // behind.
    EXPECT_EQ(descs.GetNumDescs(), 2);
    // The file appears after a lookup has already failed, so the next Find succeeds only if misses
    // are not remembered.
    WriteEffect("Missing", "#texture = 3, Late\n");
    ASSERT_NE(descs.Find("Missing"), nullptr);
    EXPECT_EQ(descs.Find("Missing")->textureLabels[3], "Late");
}

TEST_F(MaterialsDescTest, BrokenOrMissingScriptsLeaveTheEffectFilesToDescribe)
{
    // The empty string stands for no script file at all and must stay first, because later rounds
    // leave their file in the folder.
    for (const std::string bytes : {std::string(), std::string("ZVS1 not a script"), std::string("\x01\x02", 2)}) {
        SCOPED_TRACE(bytes.size());
        // Drops the "Default" entry that the previous round read from the effect file; otherwise
        // the count of 0 below would fail.
        GetMaterialsDesc().Reset();
        if (!bytes.empty())
            WriteFileBytes(folder / "editor/Scripts/MaterialsDesc.zintvs", bytes);
        WriteEffect("Default", "#texture = 0, Diffuse\n");
        GetMaterialsDesc().Load();
        // Loading counts as done even when no script could be read.
        EXPECT_TRUE(GetMaterialsDesc().IsLoaded());
        EXPECT_EQ(GetMaterialsDesc().GetNumDescs(), 0);
        ASSERT_NE(GetMaterialsDesc().Find("Default"), nullptr);
        EXPECT_EQ(GetMaterialsDesc().Find("Default")->textureLabels[0], "Diffuse");
    }
    EXPECT_EQ(log.Errors(), 0);
}

// The skin writer keeps the slots the description names, and every slot of a shader no description
// covers (a missing description must not lose the textures of a saved skin).
TEST_F(MaterialsDescTest, SavedSkinsKeepTheNamedSlotsAndAllSlotsOfUndescribedShaders)
{
    InstallMaterialSlotLabels();
    // Saves the material into a fresh script and joins the slot numbers of its Texture keys, so
    // slots 0 and 2 give "02".
    auto savedSlots = [](const Material& m) {
        VScriptSave skin;
        skin.InitRoot();
        EXPECT_TRUE(m.SaveToScript(&skin));
        VScriptSave* block = skin.GetBlockAt(0);
        std::string slots;
        for (int i = 0; block && i < block->GetNumKeys(); ++i)
            if (std::string(block->GetKeyAt(i)->GetName()) == "Texture")
                slots += std::to_string(block->GetKeyAt(i)->m_values[0].AsInt());
        return slots;
    };
    Material m;
    m.SetName("stone");
    m.SetTextureName(0, "textures:stone.dds");
    m.SetTextureName(2, "textures:stone_spec.dds");

    EXPECT_EQ(savedSlots(m), "02") << "no description of \"Default\"";
    // An empty label means that no description covers the shader, so the slot is kept. A null
    // label, as for slot 2 below, means that a description exists but does not name the slot, so
    // the writer leaves it out.
    EXPECT_STREQ(MaterialSlotLabel(2, m), "");

    GetMaterialsDesc().Reset();
    WriteEffect("Default", "#texture = 0, Diffuse\n");
    // The material is unchanged and still has a texture in slot 2; only the new description
    // removes it from the output.
    EXPECT_EQ(savedSlots(m), "0");
    EXPECT_STREQ(MaterialSlotLabel(0, m), "Diffuse");
    EXPECT_EQ(MaterialSlotLabel(2, m), nullptr);
    EXPECT_EQ(MaterialSlotLabel(8, m), nullptr);
}

// The sample game's descriptions, as the build copies them into the editor's folder, are what the
// generator writes, and describe the shader the sample models are drawn with.
TEST_F(MaterialsDescTest, TheSampleGameDescribesItsDefaultShader)
{
    const std::string committed =
        Zint::Test::ReadFileBytes(std::string(ZINT_SOURCE_DIR) + "/samples/game/Scripts/MaterialsDesc.zintvs");
    // Compares byte for byte, so a change to the generator needs the committed file written again.
    EXPECT_EQ(committed, SampleMaterialsDescFile()) << "make_sample_game writes another file";
    WriteFileBytes(folder / "editor/Scripts/MaterialsDesc.zintvs", committed);
    GetMaterialsDesc().Load();
    // No effect file is written in this test, so the description can only come from the script.
    const MaterialDesc* d = GetMaterialsDesc().Find("default");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->textureLabels[0], "Diffuse");
    EXPECT_EQ(log.Errors(), 0);
}

} // namespace
} // namespace Zint
