// Console sessions that work the material editor window as a user does: opened from the menu on a
// selected crate, its rollouts' edits reaching the material the brush is drawn with, skins added,
// saved, read back and deleted in the model file, the animation dialog's script reaching the
// material, and the window emptying when the selection holds no model.
#include "ConsoleSession.h"

#include "Dialogs/MaterialDialogs.h"
#include "MeshSystem/Material.h"
#include "MeshSystem/ZmfModelContext.h"
#include "MeshSystem/ZmfReader.h"
#include "Panels/MaterialTemplates.h"
#include "Panels/MaterialsDesc.h"
#include "RenderSystem/Shaders/ShaderEffect.h"
#include "RenderSystem/Shaders/tests/ShaderEffectDump.h"
#include "SampleModels.h"
#include "Shell/EditorWorldParts.h"
#include "World/Brushes/Brush.h"
#include "World/SelectionManager.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Kernel/VScriptSave.h"
#include "Platform/ui/ComboBox.h"
#include "Platform/ui/ConsoleFrontEnd.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/ScriptedPrompter.h"
#include "Platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>
#include <string>

using namespace Zint;

namespace {

class MaterialEditorSession : public shelltest::ConsoleSession {
protected:
    void SetUp() override
    {
        shelltest::ConsoleSession::SetUp();
        RegisterEditorObjectKinds();
        m_Game = TempDir() + "/game/";
        std::filesystem::create_directories(m_Game + "Models");
        std::filesystem::create_directories(m_Game + "Textures");
        std::filesystem::create_directories(TempDir() + "/editor/Scripts");
        for (const char* id : {"game", "textures", "editor"}) {
            const char* old = GetPathID(id);
            m_OldPaths.emplace_back(id, old ? std::optional<std::string>(old) : std::nullopt);
        }
        SetPathID("game", m_Game.c_str());
        SetPathID("textures", (m_Game + "Textures/").c_str());
        SetPathID("editor", (TempDir() + "/editor/").c_str());
        Zint::Test::WriteFileBytes(m_Game + "Models/crate.zmf", SampleModelFile(kSampleCrateModel));
        Zint::Test::WriteFileBytes(m_Game + "Textures/crate.bmp", FlatBitmap(8, 0x806040));
        Zint::Test::WriteFileBytes(m_Game + "Textures/red.bmp", FlatBitmap(8, 0xFF0000));
        // The description of the default shader: two texture slots, a float, a colour.
        VScriptSave root;
        root.InitRoot();
        VScriptSave* shader = root.AddBlock("shaderfx")->AddBlock("shader", "Default");
        { auto* k = shader->AddKey("texture"); k->AddInt(0); k->AddString("Diffuse"); }
        { auto* k = shader->AddKey("texture"); k->AddInt(1); k->AddString("Normal map#bump"); }
        { auto* k = shader->AddKey("float"); k->AddInt(1); k->AddInt(2); k->AddString("Gloss"); k->AddFloat(0.5f); }
        { auto* k = shader->AddKey("color"); k->AddInt(2); k->AddString("Tint"); for (int v : {255, 255, 255, 255}) k->AddInt(v); }
        { auto* k = shader->AddBlock("ui_desc")->AddKey("constant"); k->AddInt(1); for (const char* n : {"", "", "Gloss", ""}) k->AddString(n); }
        Zint::Test::WriteFileBytes(TempDir() + "/editor/Scripts/MaterialsDesc.zintvs", root.ToBytes());
        GetMaterialsDesc().Reset();
    }
    void TearDown() override
    {
        ShowMaterialDialog(false);
        GetMaterialsDesc().Reset();
        shelltest::ConsoleSession::TearDown();
        // The aliases are the process's: the next test's sample level loads its models through "game".
        for (const auto& [id, old] : m_OldPaths)
            SetPathID(id.c_str(), old ? old->c_str() : nullptr);
    }
    static gui::ScriptedPrompter& Prompter() { return dynamic_cast<gui::ScriptedPrompter&>(gui::GetPrompter()); }

    // A crate brush, selected, and the window opened from the menu.
    WorldBrush* OpenOnCrate()
    {
        ObjectClass* object = GetWorld().CreateBrush(kSampleCrateModel, Vector3{0, 0, 0},
                                                     Vector3{1, 1, 1}, Quaternion(), 0);
        auto* brush = AsBrush(object);
        EXPECT_NE(brush, nullptr);
        EXPECT_NE(brush ? brush->GetModelContext() : nullptr, nullptr) << LogText();
        dynamic_cast<SelectionManager&>(GetWorld().GetSelectionManager()).SelectSingle(object);
        Line("cmd 32938");
        EXPECT_NE(GetMaterialDialog(), nullptr);
        return brush;
    }
    // The material the brush is drawn with.
    static Material* Drawn(WorldBrush* brush)
    {
        Skin* skin = brush && brush->GetModelContext() ? brush->GetModelContext()->GetSkin() : nullptr;
        return skin ? skin->GetMaterial(0) : nullptr;
    }
    static int SkinsInFile(const std::string& path)
    {
        ZmfModelData data;
        return ZmfLoadModelFile(path.c_str(), data) ? int(data.skins.size()) : -1;
    }

    std::string LogText() const
    {
        std::ifstream in(TempDir() + "/editor.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string m_Game;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_OldPaths;
};

} // namespace

TEST_F(MaterialEditorSession, RolloutEditsReachTheMaterialTheBrushIsDrawnWith)
{
    WorldBrush* brush = OpenOnCrate();
    MaterialDialog* window = GetMaterialDialog();
    ASSERT_NE(window, nullptr);
    Material* material = Drawn(brush);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(window->GetMaterial(), material);
    auto* list = window->GetControl<gui::ComboBox>(MaterialDialog::kMaterials);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->GetLBText(0), "wood");

    // The texture slots: labels from the description, the file name of slot 0, a preview.
    MatEditorTextureRollout* textures = window->GetTextureRollout();
    ASSERT_NE(textures, nullptr);
    EXPECT_EQ(textures->GetDlgItemText(1163), "Diffuse:");
    EXPECT_EQ(textures->GetDlgItemText(1164), "Normal map:");
    EXPECT_EQ(textures->GetDlgItemText(1165), "Texture 3:");
    EXPECT_EQ(textures->GetDlgItemText(1098), "crate.bmp");
    EXPECT_EQ(textures->GetDlgItemText(1103), "None");
    EXPECT_FALSE(textures->GetDlgItem(1099)->IsWindowEnabled());
    EXPECT_EQ(textures->GetPreviewSlot(), 0);

    // Parameter rows change the material at once.
    Line("set Parameters/10000 SpecStrength=2.5");
    EXPECT_FLOAT_EQ(material->GetSpecularStrength(), 2.5f);
    Line("set Parameters/10000 AlphaRef=200");
    EXPECT_EQ(material->GetAlphaRef(), 200);
    Line("set Parameters/10000 Gloss=0.25");
    EXPECT_FLOAT_EQ(material->GetConstant(1).z, 0.25f);
    Line("set Parameters/10000 TintAlpha=51");
    EXPECT_FLOAT_EQ(material->GetConstant(2).w, 0.2f);
    Line("set Parameters/10000 BlendMode=AlphaBlend");
    EXPECT_EQ(material->GetBlendMode(), MATERIAL_BLEND_ALPHA);
    Line("set Parameters/10000 Alpha=0");
    EXPECT_EQ(material->GetDiffuseColor() >> 24, 1u) << "Alpha cannot go below 1";

    // A new texture in slot 1 through the properties dialog: the file chosen inside the textures
    // folder becomes a "textures:" name with the mips set in the dialog.
    Line("answer " + m_Game + "Textures/red.bmp");
    Prompter().AnswerDialog(IDD_MATERIAL_TEXTURE_PROPS, [](gui::Dialog& d) {
        d.PressButton(MatEditorTexturePropDlg::kChange);
        d.GetDlgItem(MatEditorTexturePropDlg::kMips)->SetWindowText("4");
        return IDOK;
    });
    Line("click Textures/1103");
    ASSERT_NE(material->GetTextureName(1), nullptr);
    EXPECT_STREQ(material->GetTextureName(1), "textures:red.bmp<mips=4>");
    EXPECT_NE(material->GetTexture(1), nullptr);
    EXPECT_EQ(textures->GetDlgItemText(1103), "red.bmp");
    EXPECT_EQ(textures->GetPreviewSlot(), 1);
    // Cancel changes nothing; Clear empties the slot and the preview goes back to slot 0.
    Prompter().AnswerDialog(IDD_MATERIAL_TEXTURE_PROPS, [](gui::Dialog& d) {
        d.PressButton(MatEditorTexturePropDlg::kClear);
        return IDCANCEL;
    });
    Line("click Textures/1103");
    EXPECT_STREQ(material->GetTextureName(1), "textures:red.bmp<mips=4>");
    Prompter().AnswerDialog(IDD_MATERIAL_TEXTURE_PROPS, [](gui::Dialog& d) {
        d.PressButton(MatEditorTexturePropDlg::kClear);
        return IDOK;
    });
    Line("click Textures/1103");
    EXPECT_EQ(material->GetTextureName(1), nullptr);
    EXPECT_EQ(textures->GetPreviewSlot(), 0);

    // The window empties and disables its controls when the selection holds no model.
    dynamic_cast<SelectionManager&>(GetWorld().GetSelectionManager()).ClearSelection();
    EXPECT_EQ(window->GetModel(), nullptr);
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_FALSE(list->IsWindowEnabled());
    EXPECT_EQ(textures->GetDlgItemText(1163), "Texture 1:");
    EXPECT_EQ(window->GetParamRollout()->GetGrid(), nullptr);

    // The menu command closes it again.
    Line("cmd 32938");
    EXPECT_EQ(GetMaterialDialog(), nullptr);
}

TEST_F(MaterialEditorSession, SkinsAreAddedSavedAndDeletedInTheModelFile)
{
    const std::string file = m_Game + "Models/crate.zmf";
    WorldBrush* brush = OpenOnCrate();
    ASSERT_EQ(SkinsInFile(file), 1);
    MaterialDialog* window = GetMaterialDialog();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->GetDlgItem(MaterialDialog::kDelete)->IsWindowEnabled()) << "one skin";

    // "Add" clones the current skin after asking; No changes nothing.
    Line("answer no");
    Line("click Material Editor:/1006");
    EXPECT_EQ(SkinsInFile(file), 1);
    Line("answer yes");
    Line("click Material Editor:/1006");
    EXPECT_EQ(SkinsInFile(file), 2);
    ASSERT_NE(window->GetModel(), nullptr);
    EXPECT_EQ(window->GetModel()->GetNumSkins(), 2);
    EXPECT_EQ(window->GetSkinIndex(), 1) << "the new skin is shown";
    EXPECT_TRUE(window->GetDlgItem(MaterialDialog::kDelete)->IsWindowEnabled());

    // An edit reaches the file only through "Save"; the saved value comes back with the file.
    Line("set Parameters/10000 SpecGloss=42");
    ASSERT_NE(window->GetMaterial(), nullptr);
    EXPECT_FLOAT_EQ(window->GetMaterial()->GetSpecularGloss(), 42.0f);
    Line("click Material Editor:/1126");
    // Reload models: the window lets go of the old materials and shows the reloaded ones.
    Line("cmd 32972");
    ASSERT_NE(window->GetModel(), nullptr);
    ASSERT_EQ(window->GetModel()->GetNumSkins(), 2);
    EXPECT_EQ(window->GetMaterial(), Drawn(brush));
    EXPECT_FLOAT_EQ(window->GetModel()->GetSkin(1).GetMaterial(0)->GetSpecularGloss(), 42.0f);
    EXPECT_FLOAT_EQ(window->GetModel()->GetSkin(0).GetMaterial(0)->GetSpecularGloss(), 10.0f);

    // Typing a skin past the last changes nothing; "Delete" removes the current skin.
    Line("set Material Editor:/1005 7");
    EXPECT_LT(window->GetSkinIndex(), 2);
    Line("set Material Editor:/1005 1");
    EXPECT_EQ(window->GetSkinIndex(), 1);
    Line("answer yes");
    Line("click Material Editor:/1007");
    EXPECT_EQ(SkinsInFile(file), 1);
    EXPECT_EQ(window->GetModel()->GetNumSkins(), 1);
    EXPECT_FLOAT_EQ(window->GetModel()->GetSkin(0).GetMaterial(0)->GetSpecularGloss(), 10.0f);
    EXPECT_NE(Drawn(brush), nullptr);
}

TEST_F(MaterialEditorSession, TheAnimationScriptReachesTheMaterial)
{
    WorldBrush* brush = OpenOnCrate();
    Material* material = Drawn(brush);
    ASSERT_NE(material, nullptr);
    std::optional<std::string> tip, undefined;
    Prompter().AnswerDialog(IDD_MATERIAL_ANIMATION, [&](gui::Dialog& d) {
        auto& dlg = dynamic_cast<MatEditAnimationDlg&>(d);
        EXPECT_EQ(d.GetDlgItemText(MatEditAnimationDlg::kScript), "");
        tip = dlg.GetToolTipText(MatEditAnimationDlg::ConstantField(1, 2));
        undefined = dlg.GetToolTipText(MatEditAnimationDlg::ConstantField(0, 0));
        // A wrong third line keeps the old list; then a good script compiles.
        d.SetDlgItemText(MatEditAnimationDlg::kScript, "mov c0.x, dt.x\nx\nbogus c0 c1");
        d.PressButton(MatEditAnimationDlg::kCompile);
        EXPECT_EQ(material->GetFirstAnimationCommand(), nullptr);
        d.SetDlgItemText(MatEditAnimationDlg::kScript, "mov c0.x, dt.x\n\nadd c1, c1, dt");
        d.PressButton(MatEditAnimationDlg::kCompile);
        d.SetDlgItemText(MatEditAnimationDlg::ConstantField(0, 3), "0.5");
        return IDCANCEL;
    });
    Line("click Parameters/1006");
    EXPECT_EQ(material->GetAnimationScript(), (std::vector<std::string>{"mov c0.x, dt.x", "add c1, c1, dt"}));
    EXPECT_FLOAT_EQ(material->GetConstant(0).w, 0.5f);
    EXPECT_EQ(tip, std::optional<std::string>("Gloss"));
    EXPECT_EQ(undefined, std::optional<std::string>("Undefined"));

    // Opened again, the dialog shows the compiled script.
    std::string shown;
    Prompter().AnswerDialog(IDD_MATERIAL_ANIMATION, [&](gui::Dialog& d) {
        shown = d.GetDlgItemText(MatEditAnimationDlg::kScript);
        return IDCANCEL;
    });
    Line("click Parameters/1006");
    EXPECT_EQ(shown, "mov c0.x, dt.x\nadd c1, c1, dt");
}

// "Shader" selects another alias for the material: the effect is chosen again and both rollouts show
// the new shader's description, here read from the annotation lines of its effect file.
TEST_F(MaterialEditorSession, ChoosingAnotherShaderDescribesTheMaterialAfresh)
{
    const std::string fx = TempDir() + "/fx/";
    std::filesystem::create_directories(fx);
    Zint::Test::WriteFileBytes(fx + "default.fx", "renderstate Default = { pass = { CULLMODE = CCW; }; };\n");
    Zint::Test::WriteFileBytes(fx + "glass.fx", "// #texture = 0, Base\n// #vector = Refraction, 4, 3, xyzw 1 2 3 4\n"
                                                "renderstate Default = { pass = { CULLMODE = NONE; }; };\n");
    Zint::Test::WriteFileBytes(fx + "shaders.zintvs",
                               Zint::Test::MakeShaderList({{"default", (fx + "default.fx").c_str()}, {"Glass", (fx + "glass.fx").c_str()}}));
    ASSERT_TRUE(Shader::Effect::LoadShaderList((fx + "shaders.zintvs").c_str(), "shaders"));

    WorldBrush* brush = OpenOnCrate();
    Material* material = Drawn(brush);
    ASSERT_NE(material, nullptr);
    MaterialDialog* window = GetMaterialDialog();
    ASSERT_NE(window, nullptr);
    Line("set Parameters/10000 Shader=Glass");
    EXPECT_EQ(material->GetShaderName(), "Glass");
    ASSERT_NE(material->GetShaderEffect(), nullptr);
    EXPECT_EQ(MaterialDescName(*material), "Glass");
    EXPECT_EQ(window->GetTextureRollout()->GetDlgItemText(1163), "Base:");
    EXPECT_EQ(window->GetTextureRollout()->GetDlgItemText(1164), "Texture 2:");
    CPropertyCtrl* grid = window->GetParamRollout()->GetGrid();
    ASSERT_NE(grid, nullptr);
    EXPECT_NE(grid->FindByName("Refraction"), nullptr);
    EXPECT_EQ(grid->FindByName("Gloss"), nullptr);
    Line("set Parameters/10000 Refraction=0.5,0.25,1,2");
    EXPECT_FLOAT_EQ(material->GetConstant(3).y, 0.25f);
    EXPECT_FLOAT_EQ(material->GetConstant(3).w, 2.0f);

    // The window reopens where it was closed.
    window->MoveWindow(gui::Rect::FromSize(40, 50, window->GetWindowRect().Width(), window->GetWindowRect().Height()));
    const gui::Rect placed = window->GetWindowRect();
    Line("cmd 32938");
    Line("cmd 32938");
    ASSERT_NE(GetMaterialDialog(), nullptr);
    EXPECT_EQ(GetMaterialDialog()->GetWindowRect().left, placed.left);
    EXPECT_EQ(GetMaterialDialog()->GetWindowRect().top, placed.top);
    ShowMaterialDialog(false);
    Zint::Test::WriteFileBytes(fx + "shaders.zintvs", Zint::Test::MakeShaderList({}));
    Shader::Effect::LoadShaderList((fx + "shaders.zintvs").c_str(), "shaders");
}

