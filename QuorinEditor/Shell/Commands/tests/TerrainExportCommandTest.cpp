// Export Terrain run headless on the fixture level: the build options are asked for, the landscape file
// is written into the game folder, and the export's warnings are shown after it.
#include "CommandsFixture.h"

#include "Panels/TerrainGameRollout.h"
#include "Panels/TerrainPanelTemplates.h"
#include "Shell/ShellDialogs.h"

#include "Platform/ui/Dialog.h"
#include "RenderSystem/Texture.h"
#include "World/Terrain/TerrainPart.h"
#include "World/Terrain/tests/TerrainFixture.h"

#include <filesystem>

using namespace Zint;
using cmdtest::CommandsTest;

namespace {

constexpr uint32_t kExportTerrain = 32862;

// The options dialog opens with its start values; the leaf size is typed over.
void AnswerLeafSize(gui::ScriptedPrompter& answers, std::string text, int button = IDOK)
{
    answers.AnswerDialog(IDD_EXPORT_TERRAIN, [text, button](gui::Dialog& dlg) {
        EXPECT_EQ(dlg.GetWindowText(), "Export Terrain:");
        EXPECT_EQ(dlg.GetDlgItemText(ExportTerrainDlg::kMinLeafTriangles), "1000");
        EXPECT_EQ(dlg.GetDlgItemText(ExportTerrainDlg::kNumLods), "0");
        EXPECT_EQ(dlg.GetDlgItemText(ExportTerrainDlg::kMinTriangles), "50");
        EXPECT_FLOAT_EQ(std::stof(dlg.GetDlgItemText(ExportTerrainDlg::kLodFactor)), 0.5f);
        dlg.SetDlgItemText(ExportTerrainDlg::kMinLeafTriangles, text);
        return button;
    });
}

TEST_F(CommandsTest, ExportTerrainWritesTheLandscapeOrShowsWhyNot)
{
    auto* part = dynamic_cast<TerrainPart*>(&GetWorld().GetTerrain());
    ASSERT_NE(part, nullptr);
    Terrain& t = part->GetTerrain();
    // Greyed without a terrain, and with a terrain that has no landscape file name.
    EXPECT_FALSE(State(kExportTerrain).IsEnabled());
    Zint::Test::MakeGrid(t, {});
    EXPECT_FALSE(State(kExportTerrain).IsEnabled());
    t.m_TerrainFileName = "Levels/hills.zld";
    ASSERT_TRUE(State(kExportTerrain).IsEnabled());
    const std::filesystem::path out = dir / "Levels" / "hills.zld";
    std::filesystem::create_directories(out.parent_path());

    // Cancel: nothing is written.
    AnswerLeafSize(Answers(), "1000", IDCANCEL);
    EXPECT_TRUE(Run(kExportTerrain));
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(Logged("Export Terrain:"));

    // No texture layers: the export fails, and its warning is shown in the messages list.
    AnswerLeafSize(Answers(), "16");
    std::vector<std::string> shown;
    Answers().AnswerDialog(216, [&](gui::Dialog& dlg) {
        shown = static_cast<MessageShowDlg&>(dlg).m_Lines;
        return IDOK;
    });
    EXPECT_TRUE(Run(kExportTerrain));
    EXPECT_TRUE(Logged("Export Terrain: Levels/hills.zld"));
    EXPECT_EQ(shown, std::vector<std::string>{"WARNING: No textures defined"});
    EXPECT_TRUE(Logged("Failed to export to game..."));
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_TRUE(Answers().Unanswered().empty());

    // With a layer and a material: the file and its side file, no messages.
    auto layer = std::make_unique<TerrainTexture>();
    layer->ColorTexture = new Texture2D;
    layer->ColorTexture->SetName("textures:Terrain\\grass.dds");
    t.m_Textures.push_back(std::move(layer));
    t.m_Materials.resize(1);
    t.m_Materials[0].Layers[0] = t.m_Textures[0].get();
    ClearLog();
    AnswerLeafSize(Answers(), "16");
    EXPECT_TRUE(Run(kExportTerrain));
    EXPECT_TRUE(Logged("Finished exporting..."));
    EXPECT_TRUE(std::filesystem::exists(out));
    EXPECT_TRUE(std::filesystem::exists(out.string() + ".meta"));
    EXPECT_EQ(Answers().Pending(), 0u);
    EXPECT_TRUE(Answers().Unanswered().empty()) << "no messages dialog after a clean export";
}

} // namespace
