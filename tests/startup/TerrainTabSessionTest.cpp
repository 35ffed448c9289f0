// Console sessions over the sample level that work the command panel's Terrain tab as a user does:
// the section buttons and the pages each one shows, the pages' settings reaching the terrain brushes,
// a vertex paint stroke taken back with Ctrl+Z, the texture list's undoable edits, the fog and sun of
// the Environment section reaching the level and its file, and the property, displace, game, ocean
// and materials pages.
#include "ConsoleSession.h"

#include "Editing/TerrainBrushControl.h"
#include "Editing/TerrainFaceControl.h"
#include "Panels/TerrainEnvironRollout.h"
#include "Panels/TerrainGameRollout.h"
#include "Panels/TerrainMaterialsDlg.h"
#include "Panels/TerrainPanelTemplates.h"
#include "Panels/TerrainModifyDisplaceRollout.h"
#include "Panels/TerrainModifyVertexDlg.h"
#include "Panels/TerrainPaintMod.h"
#include "Panels/TerrainPaintTexRollout.h"
#include "Panels/TerrainTab.h"
#include "Panels/TerrainTextureRollout.h"
#include "Shell/EditorResources.h"
#include "Shell/EditorWorldParts.h"
#include "Shell/ShellDialogs.h"
#include "World/LevelFiles.h"
#include "World/ObjectClass.h"
#include "World/OceanParams.h"
#include "World/Terrain/Render/TerrainDraw.h"
#include "World/Terrain/Render/TerrainEnvironment.h"
#include "World/Terrain/TerrainPart.h"
#include "World/Terrain/Tools/tests/PictureFiles.h"
#include "World/Vegetation/Vegetation.h"
#include "World/Vegetation/VegetationQuadTree.h"

#include "Kernel/ConCommand.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/VScriptSave.h"
#include "Platform/win32/tests/TempFolder.h"
#include "Platform/ui/ComboBox.h"
#include "Platform/ui/ConsoleFrontEnd.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/ScriptedPrompter.h"
#include "Shell/ConsoleBar.h"
#include "Undo/UndoInterface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

using namespace Zint;

namespace {

class TerrainTabSession : public shelltest::ConsoleSession {
protected:
    void PrepareFrontEnd(gui::ConsoleFrontEnd& frontEnd) override
    {
        SendConsoleLinesToTheBar(frontEnd);
    }

    void SetUp() override
    {
        shelltest::ConsoleSession::SetUp();
        RegisterEditorObjectKinds();   // the editor's parts, its Terrain tab among them
        // The pages keep their settings for the run; each test starts from the program's.
        GetVertexPaintSettings() = {};
        GetVertexModifySettings() = {};
        GetTexturePaintSettings() = {};
        GetDisplaceSettings() = {};
    }

    // The sample level in a 640 x 400 view, with the Terrain tab of the command panel chosen.
    Terrain& OpenSampleWithTerrainTab()
    {
        EXPECT_NE(App().OpenDocumentFile(SampleLevel()), nullptr);
        auto* part = dynamic_cast<TerrainPart*>(&GetWorld().GetTerrain());
        EXPECT_NE(part, nullptr);
        ClearUndoHistory();
        View()->MoveWindow(gui::Rect::FromSize(0, 0, 640, 400));
        View()->Invalidate(false);
        View()->UpdateWindow();
        Line("select 1000 Terrain");
        EXPECT_NE(TerrainTab::Get(), nullptr);
        return part->GetTerrain();
    }
    // The session's prompter: it takes answers for dialogs that a test works inside, and keeps the
    // message boxes it was shown.
    static gui::ScriptedPrompter& Prompter() { return dynamic_cast<gui::ScriptedPrompter&>(gui::GetPrompter()); }
    static const std::vector<gui::MessageBoxRequest>& Boxes() { return Prompter().MessageBoxes(); }
    void Section(uint32_t button) { Line("click Terrain Modifiers/" + std::to_string(button)); }

    // The titles of the section's pages, a collapsed one marked with a leading "-".
    static std::vector<std::string> PageTitles()
    {
        std::vector<std::string> titles;
        if (TerrainTab* tab = TerrainTab::Get())
            for (int i = 0; i < tab->GetPages().Count(); ++i) {
                RolloutPanel* page = tab->GetPages().Get(i);
                titles.push_back((page->GetRolloutCtrl().IsExpanded() ? "" : "-") + page->GetTitle());
            }
        return titles;
    }

    // The vertex drawn nearest the middle of the view.
    size_t MiddleVertex(const Terrain& terrain)
    {
        const Matrix vp = ActiveCamera().GetViewProjectionMatrix();
        size_t best = 0;
        float bestDistance = 1e30f;
        for (size_t v = 0; v < terrain.m_Vertices.size(); ++v) {
            float x = 0, y = 0;
            if (ProjectToScreen(vp, terrain.m_Vertices[v], x, y) && x * x + y * y < bestDistance) {
                bestDistance = x * x + y * y;
                best = v;
            }
        }
        EXPECT_LT(bestDistance, 0.25f);
        return best;
    }
};

} // namespace

TEST_F(TerrainTabSession, SectionButtonsMakeExactlyTheirSectionsPagesAndDeleteTheOldOnes)
{
    OpenSampleWithTerrainTab();
    ASSERT_TRUE(PageTitles().empty());   // no section until the user picks one
    const struct {
        uint32_t button;
        std::vector<std::string> titles;
    } kSections[] = {
        {TerrainTab::kVertexPaint, {"Vertex Paint"}},
        {TerrainTab::kModify, {"Modify Height", "Displace"}},
        {TerrainTab::kTexture, {"Textures", "Paint"}},
        {TerrainTab::kProperties, {"Textures", "-Shaders"}},
        {TerrainTab::kEnvironment, {"Environment", "SunLight", "QuadTree", "PostFilters", "-Ocean"}},
        {TerrainTab::kSky, {"Sky Parameters"}},
        {TerrainTab::kGame, {"Export Properties"}},
    };
    for (const auto& section : kSections) {
        Section(section.button);
        EXPECT_EQ(PageTitles(), section.titles) << section.button;
        EXPECT_EQ(TerrainTab::Get()->GetSection(), section.button);
        // The pages are the container's, in the same order; the old section's are gone.
        gui::RolloutContainer* container = TerrainTab::Get()->GetPages().GetContainer();
        ASSERT_NE(container, nullptr);
        EXPECT_EQ(TerrainPaintMod::Get() != nullptr, section.button == TerrainTab::kVertexPaint);
        EXPECT_EQ(TerrainTextureRollout::Get() != nullptr, section.button == TerrainTab::kTexture);
    }
    // A second press of the checked box leaves the section empty.
    Section(TerrainTab::kGame);
    EXPECT_TRUE(PageTitles().empty());
    EXPECT_EQ(TerrainTab::Get()->GetSection(), 0u);

    // Vegetation without a quad tree: the message, no box checked, no page.
    auto* vegetation = dynamic_cast<Vegetation*>(&GetWorld().GetVegetation());
    ASSERT_NE(vegetation, nullptr);
    if (!vegetation->GetQuadTree().HasRoot()) {
        Section(TerrainTab::kModify);
        Line("answer ok");
        Section(TerrainTab::kVegetation);
        ASSERT_FALSE(Boxes().empty());
        EXPECT_EQ(Boxes().back().text, "QuadTree not initialized. Vegetation can't be used");
        EXPECT_EQ(Boxes().back().caption, "QuorinEditor:");
        EXPECT_TRUE(PageTitles().empty());
        EXPECT_EQ(TerrainTab::Get()->GetSection(), 0u);
    }

    // Another tab of the command panel takes the Terrain tab and its pages away.
    Section(TerrainTab::kVertexPaint);
    Line("select 1000 Objects");
    EXPECT_EQ(TerrainTab::Get(), nullptr);
    EXPECT_EQ(TerrainPaintMod::Get(), nullptr);
}

TEST_F(TerrainTabSession, EachPagesSettingsReachItsBrush)
{
    Terrain& terrain = OpenSampleWithTerrainTab();
    ASSERT_TRUE(terrain.IsValid());
    TerrainBrushControl& brush = GetTerrainBrushControl();
    TerrainFaceControl& faces = GetTerrainFaceControl();

    // Vertex Paint: the record the colour brush fills.
    Section(TerrainTab::kVertexPaint);
    Line("click Vertex Paint/1008");
    ASSERT_TRUE(brush.IsAttached());
    EXPECT_EQ(brush.GetTool(), TerrainBrushTool::Paint);
    const struct {
        const char* line;
        float radius, falloff, strength;
        uint32_t mode, color, mask;
    } kPaint[] = {
        {"set Vertex Paint/1017 40", 40, 1.2f, 1.0f, 1, 0xFFFFFFFFu, 15},
        {"set Vertex Paint/1024 100", 40, 3.0f, 1.0f, 1, 0xFFFFFFFFu, 15},
        {"set Vertex Paint/1019 25", 40, 3.0f, 0.25f, 1, 0xFFFFFFFFu, 15},
        {"set Vertex Paint/1022 300", 40, 3.0f, 0.25f, 1, 0xFFFFFFFFu, 15},   // out of range: 255
        {"set Vertex Paint/1022 128", 40, 3.0f, 0.25f, 1, 0x80FFFFFFu, 15},
        {"click Vertex Paint/1009", 40, 3.0f, 0.25f, 1, 0x80FFFFFFu, 13},     // "G" off
        {"select Vertex Paint/1021 Add", 40, 3.0f, 0.25f, 2, 0x80FFFFFFu, 13},
        {"set Vertex Paint/1018 12.5", 12.5f, 3.0f, 0.25f, 2, 0x80FFFFFFu, 13},
    };
    for (const auto& c : kPaint) {
        Line(c.line);
        const TerrainToolParams p = MakePaintParams(brush.Settings(), Vector3());
        EXPECT_FLOAT_EQ(p.Radius, c.radius) << c.line;
        EXPECT_FLOAT_EQ(p.Falloff, c.falloff) << c.line;
        EXPECT_FLOAT_EQ(p.Strength, c.strength) << c.line;
        EXPECT_EQ(p.Mode, c.mode) << c.line;
        EXPECT_EQ(p.Color, c.color) << c.line;
        EXPECT_EQ(p.ChannelMask, c.mask) << c.line;
    }
    // Blur has no opacity; Blend gives it back.
    Line("select Vertex Paint/1021 Blur");
    EXPECT_FALSE(TerrainPaintMod::Get()->GetDlgItem(TerrainPaintMod::kOpacitySlider)->IsWindowEnabled());
    Line("select Vertex Paint/1021 Blend");
    EXPECT_TRUE(TerrainPaintMod::Get()->GetDlgItem(TerrainPaintMod::kOpacitySlider)->IsWindowEnabled());

    // Modify Height: the height record; a face utility hands the view to the face control.
    Section(TerrainTab::kModify);
    EXPECT_FALSE(brush.IsAttached());   // leaving Vertex Paint stopped its tool
    Line("click Modify Height/1008");
    ASSERT_TRUE(brush.IsAttached());
    EXPECT_EQ(brush.GetTool(), TerrainBrushTool::Height);
    const struct {
        const char* line;
        float radius, falloff, strength;
        uint32_t mode;
    } kHeight[] = {
        {"set Modify Height/1017 60", 60, 1.0f, 0.5f, 0},
        {"set Modify Height/1024 50", 60, 2.0f, 0.5f, 0},
        {"set Modify Height/1024 100", 60, 0.0f, 0.5f, 0},   // the hard brush
        {"set Modify Height/1019 100", 60, 0.0f, 5.5f, 0},
        {"select Modify Height/1021 Flatten", 60, 0.0f, 5.5f, 2},
    };
    for (const auto& c : kHeight) {
        Line(c.line);
        const TerrainToolParams p = MakeHeightParams(brush.Settings(), Vector3());
        EXPECT_FLOAT_EQ(p.Radius, c.radius) << c.line;
        EXPECT_FLOAT_EQ(p.Falloff, c.falloff) << c.line;
        EXPECT_FLOAT_EQ(p.Strength, c.strength) << c.line;
        EXPECT_EQ(p.Mode, c.mode) << c.line;
    }
    Line("click Modify Height/1032");   // "Flip" while the tool runs
    EXPECT_TRUE(faces.IsAttached());
    EXPECT_EQ(faces.GetTool(), TerrainFaceTool::Flip);
    EXPECT_FLOAT_EQ(faces.GetRadius(), 60.0f);
    EXPECT_TRUE(faces.GetShowFaces());
    Line("click Modify Height/1027");   // back to "Paint height"
    EXPECT_TRUE(brush.IsAttached());
    EXPECT_EQ(brush.GetTool(), TerrainBrushTool::Height);
    Line("click Modify Height/1008");
    EXPECT_FALSE(brush.IsAttached());
    EXPECT_FALSE(faces.IsAttached());

    // Texture paint: channel and size reach the face control; "Paint" waits for a texture.
    Section(TerrainTab::kTexture);
    EXPECT_FALSE(TerrainPaintTexRollout::Get()->GetDlgItem(TerrainPaintTexRollout::kPaint)->IsWindowEnabled());
    // A channel out of range is kept in range, and the box shows the channel kept.
    for (const auto& [typed, kept] : {std::pair{"5", 1}, std::pair{"-3", 0}, std::pair{"1", 1}}) {
        Line(std::string("set Paint/1018 ") + typed);
        EXPECT_EQ(GetTexturePaintSettings().Channel, kept) << typed;
        EXPECT_EQ(TerrainPaintTexRollout::Get()->GetDlgItemText(TerrainPaintTexRollout::kChannel), std::to_string(kept))
            << typed;
    }
    Line("set Paint/1017 30");
    EXPECT_FLOAT_EQ(GetTexturePaintSettings().Size, 30.0f);
}

TEST_F(TerrainTabSession, VertexPaintStrokeFromThePageIsOneStepThatCtrlZTakesBack)
{
    Terrain& terrain = OpenSampleWithTerrainTab();
    Section(TerrainTab::kVertexPaint);
    Line("set Vertex Paint/1017 60");
    Line("set Vertex Paint/1024 100");
    Line("click Vertex Paint/1008");
    ASSERT_TRUE(GetTerrainBrushControl().IsAttached());
    EXPECT_EQ(TerrainPaintMod::Get()->GetControl<gui::Button>(TerrainPaintMod::kPaint)->GetCheck(), BST_CHECKED);
    EXPECT_FALSE(TerrainPaintMod::Get()->GetDlgItem(TerrainPaintMod::kFromBitmap)->IsWindowEnabled());
    // Paint black: the sample terrain is green.
    Line("answer 0,0,0");
    Line("click Vertex Paint/1013");

    const std::vector<uint32_t> colors = terrain.m_Colors;
    const size_t start = MiddleVertex(terrain);
    const Vector3 from = terrain.m_Vertices[start];
    const gui::Point a = ScreenOf(from), b = ScreenOf(from + Vector3(50.0f, 0.0f, 0.0f));
    Line(At("move", a));
    Line(At("mouse left down", a));
    for (int i = 1; i <= 4; ++i)
        Line(At("move", {a.x + (b.x - a.x) * i / 4, a.y + (b.y - a.y) * i / 4}));
    Line(At("mouse left up", b));

    ASSERT_EQ(GetUndoCount(), 1);
    EXPECT_STREQ(GetUndoName(), "Vertex Paint");
    EXPECT_EQ(terrain.m_Colors[start] & 0x00FFFFFFu, 0u);
    Line("key Ctrl+Z");
    EXPECT_EQ(terrain.m_Colors, colors);

    // "Paint" again gives the view back and "From Bitmap" returns.
    Line("click Vertex Paint/1008");
    EXPECT_FALSE(GetTerrainBrushControl().IsAttached());
    EXPECT_TRUE(TerrainPaintMod::Get()->GetDlgItem(TerrainPaintMod::kFromBitmap)->IsWindowEnabled());
}

TEST_F(TerrainTabSession, TextureListEditsAreUndoableAndKeepTheMaterialCountRight)
{
    Terrain& terrain = OpenSampleWithTerrainTab();
    const std::string grass = TempDir() + "/grass.tga", rock = TempDir() + "/rock.tga";
    Zint::Test::WriteFileBytes(grass, Zint::Test::TgaBytes(4, 4, std::vector<uint32_t>(16, 0xFF30A030u)));
    Zint::Test::WriteFileBytes(rock, Zint::Test::TgaBytes(4, 4, std::vector<uint32_t>(16, 0xFF808080u)));
    Section(TerrainTab::kTexture);
    TerrainTextureRollout* page = TerrainTextureRollout::Get();
    ASSERT_NE(page, nullptr);
    auto numMaterials = [&] { return TerrainTextureRollout::Get()->GetDlgItemText(TerrainTextureRollout::kNumMaterials); };
    auto numTextures = [&] { return TerrainTextureRollout::Get()->GetDlgItemText(TerrainTextureRollout::kNumTextures); };
    const size_t materials = terrain.m_Materials.size();
    EXPECT_EQ(numMaterials(), std::to_string(materials));
    // The sample's own layers come first; the test's pictures follow them.
    const size_t n0 = terrain.m_Textures.size();
    auto count = [&](size_t added) { return std::to_string(n0 + added); };

    Line("answer " + grass);
    Line("click Textures/1006");
    ASSERT_EQ(terrain.m_Textures.size(), n0 + 1);
    EXPECT_EQ(numTextures(), count(1));
    Line("answer " + rock);
    Line("click Textures/1006");
    ASSERT_EQ(terrain.m_Textures.size(), n0 + 2);
    EXPECT_EQ(numTextures(), count(2));

    // A second add of the same file is refused with the reason, and nothing changes.
    const int undos = GetUndoCount();
    Line("answer " + grass);
    Line("answer ok");
    Line("click Textures/1006");
    EXPECT_EQ(terrain.m_Textures.size(), n0 + 2);
    EXPECT_EQ(GetUndoCount(), undos);
    ASSERT_FALSE(Boxes().empty());
    EXPECT_NE(Boxes().back().text.find("Texture already exist"), std::string::npos);

    // Properties: the mips typed into their box and a surface colour chosen on the button are the
    // layer's after OK; a layer without a colour record gets one.
    gui::ScriptedPrompter& prompter = Prompter();
    Line("select Textures/1030 grass.tga");
    ASSERT_EQ(terrain.FindTexture("grass.tga"), nullptr);
    prompter.AnswerDialog(IDD_TEXTURE_PROPERTIES, [&](gui::Dialog& d) {
        d.GetDlgItem(TerrainTexturePropertiesDlg::kMips)->SetWindowText("8");
        prompter.AnswerColor(0x0000FF);   // red in the low byte
        d.GetControl<gui::Button>(TerrainTexturePropertiesDlg::kColor)->Click();
        return IDOK;
    });
    Line("click Textures/1008");
    EXPECT_EQ(terrain.m_Textures[n0]->MipCount, 8);
    ASSERT_NE(terrain.FindTexture("grass.tga"), nullptr);
    EXPECT_EQ(terrain.FindTexture("grass.tga")->Color, 0xFFFF0000u);

    // Paint rock into channel 0 under the view's middle: a new combination raises the material count.
    Line("select Textures/1030 " + terrain.m_Textures[n0 + 1]->TextureName);
    ASSERT_EQ(TerrainTextureRollout::GetSelectedTexture(), int(n0 + 1));
    Line("set Paint/1017 80");
    Line("click Paint/1008");
    ASSERT_TRUE(GetTerrainFaceControl().IsAttached());
    const gui::Point a = ScreenOf(terrain.m_Vertices[MiddleVertex(terrain)]);
    Line(At("move", a));
    Line(At("mouse left down", a));
    Line(At("mouse left up", a));
    const size_t painted = terrain.m_Materials.size();
    ASSERT_GT(painted, materials);
    EXPECT_EQ(numMaterials(), std::to_string(painted));
    Line("key Ctrl+Z");
    EXPECT_EQ(numMaterials(), std::to_string(terrain.m_Materials.size()));
    Line("key Ctrl+Y");
    EXPECT_EQ(numMaterials(), std::to_string(painted));
    Line("key Ctrl+Z");

    // "Relax tex coords": the page's brush relaxes the channel instead of painting.
    Line("click Paint/1008");
    EXPECT_FALSE(GetTerrainFaceControl().IsAttached());
    Line("click Paint/1222");
    Line("click Paint/1008");
    ASSERT_TRUE(GetTerrainBrushControl().IsAttached());
    EXPECT_EQ(GetTerrainBrushControl().GetTool(), TerrainBrushTool::Relax);
    EXPECT_FLOAT_EQ(GetTerrainBrushControl().Settings().Size, 80.0f);
    Line("click Paint/1008");
    Line("click Paint/1222");
    EXPECT_FALSE(GetTerrainBrushControl().IsAttached());

    // Replace the rock by a third picture, then delete it; each step goes back and forth.
    const std::string sand = TempDir() + "/sand.tga";
    Zint::Test::WriteFileBytes(sand, Zint::Test::TgaBytes(4, 4, std::vector<uint32_t>(16, 0xFFE0D090u)));
    Line("select Textures/1030 " + terrain.m_Textures[n0 + 1]->TextureName);
    Line("answer " + sand);
    Line("click Textures/1007");
    EXPECT_EQ(terrain.m_Textures[n0 + 1]->TextureName, "sand.tga");
    Line("key Ctrl+Z");
    EXPECT_EQ(terrain.m_Textures[n0 + 1]->TextureName, "rock.tga");
    EXPECT_EQ(TerrainTextureRollout::GetSelectedTexture(), -1);   // the list was filled again

    Line("select Textures/1030 rock.tga");
    Line("answer yes");
    Line("click Textures/1013");
    EXPECT_EQ(terrain.m_Textures.size(), n0 + 1);
    EXPECT_EQ(numTextures(), count(1));
    EXPECT_FALSE(GetTerrainFaceControl().IsAttached());   // the paint tool lost its texture
    Line("key Ctrl+Z");
    EXPECT_EQ(terrain.m_Textures.size(), n0 + 2);
    EXPECT_EQ(numTextures(), count(2));
    EXPECT_EQ(numMaterials(), std::to_string(terrain.m_Materials.size()));
    Line("key Ctrl+Y");
    EXPECT_EQ(numTextures(), count(1));
    EXPECT_EQ(numMaterials(), std::to_string(terrain.m_Materials.size()));
}

TEST_F(TerrainTabSession, EnvironmentFogAndSunReachTheLevelAndItsFile)
{
    OpenSampleWithTerrainTab();
    Section(TerrainTab::kEnvironment);
    TerrainEnvironment* env = GetWorldTerrainEnvironment();
    ASSERT_NE(env, nullptr);
    float start = 0, end = 0;
    env->GetFogRange(&start, &end);
    Line("set Environment/1005 0.5");
    float newStart = 0, newEnd = 0;
    env->GetFogRange(&newStart, &newEnd);
    EXPECT_FLOAT_EQ(newStart, 0.5f);
    EXPECT_FLOAT_EQ(newEnd, end);   // the end stays
    Line("set Environment/1018 0.75");
    Line("set Environment/1019 2");
    Line("answer 153,102,51");
    Line("click Environment/1006");
    EXPECT_EQ(env->m_FogColor, 0xFF996633u);
    EXPECT_FLOAT_EQ(env->m_FogFactor, 2.0f);

    // "Pick SunLight": a tag point whose local Z axis points straight down gives a sun pointing up. The
    // sample's own tag points leave the level first, so that it is the one the list offers.
    std::vector<std::unique_ptr<ObjectClass>> samplePoints;
    GetWorld().ForEachInList(OBJ_CLASSID_TAGPOINT, [&](ObjectClass* o) { samplePoints.emplace_back(o); });
    for (const auto& o : samplePoints)
        GetWorld().DetachObject(o.get());
    std::unique_ptr<ObjectClass> point = CreateObject(OBJ_CLASSID_TAGPOINT, 1);
    ASSERT_NE(point, nullptr);
    point->SetName("SunPoint");
    const Quaternion down = Quaternion::FromAxisAngle(float(M_PI / 2), Vector3(1, 0, 0));
    point->SetRotation(&down);
    ASSERT_TRUE(GetWorld().AttachObject(point.get()));
    const int builds = TerrainTab::Get()->GetSectionBuilds();
    Line("answer OK");   // the tag point list offers the first one
    // The page's own command asks for the rebuild; it is done once the command has returned.
    Line("click Environment/1007");
    const Vector3 sun = GetWorld().GetSun().direction;
    EXPECT_NEAR(sun.x, 0.0f, 1e-5f);
    EXPECT_NEAR(sun.y, 1.0f, 1e-5f);
    EXPECT_NEAR(sun.z, 0.0f, 1e-5f);
    EXPECT_FALSE(TerrainTab::Get()->IsRebuildQueued());
    EXPECT_EQ(PageTitles(), (std::vector<std::string>{"Environment", "SunLight", "QuadTree", "PostFilters", "-Ocean"}));
    EXPECT_EQ(TerrainTab::Get()->GetSectionBuilds(), builds + 1);   // rebuilt once, after the command
    GetWorld().DetachObject(point.get());

    // Saved with the level and read back.
    const std::string copy = TempDir() + "/Fog.qlp";
    ASSERT_TRUE(Doc()->DoSave(copy));
    ASSERT_NE(App().OpenDocumentFile(copy), nullptr);
    env = GetWorldTerrainEnvironment();
    ASSERT_NE(env, nullptr);
    env->GetFogRange(&newStart, &newEnd);
    EXPECT_FLOAT_EQ(newStart, 0.5f);
    EXPECT_FLOAT_EQ(newEnd, 0.75f);
    EXPECT_FLOAT_EQ(env->m_FogFactor, 2.0f);
    EXPECT_EQ(env->m_FogColor, 0xFF996633u);
    const Vector3 loaded = GetWorld().GetSun().direction;
    EXPECT_NEAR(loaded.y, 1.0f, 1e-4f);
}

TEST_F(TerrainTabSession, PropertiesGameOceanAndMaterialsEditTheTerrain)
{
    Terrain& terrain = OpenSampleWithTerrainTab();
    gui::ScriptedPrompter& prompter = Prompter();

    // The properties: the mask mapping fitted to the terrain's box spans it exactly; a typed size X
    // leaves the offsets alone.
    Section(TerrainTab::kProperties);
    Line("click Textures/1010");
    TerrainEnvironment* env = GetWorldTerrainEnvironment();
    ASSERT_NE(env, nullptr);
    ASSERT_NE(terrain.m_RootNode, nullptr);
    const Box3 box = terrain.m_RootNode->Bounds;
    float sizeX = 0, sizeY = 0, offX = 0, offY = 0;
    env->GetLightmapMapping(&sizeX, &sizeY, &offX, &offY);
    EXPECT_FLOAT_EQ(sizeX, box.max.x - box.min.x);
    EXPECT_FLOAT_EQ(sizeY, box.max.z - box.min.z);
    EXPECT_NEAR(box.min.x / sizeX + offX, 0.0f, 1e-5f);
    EXPECT_NEAR(box.max.x / sizeX + offX, 1.0f, 1e-5f);
    EXPECT_NEAR(-box.min.z / sizeY + offY, 1.0f, 1e-5f);
    EXPECT_NEAR(-box.max.z / sizeY + offY, 0.0f, 1e-5f);
    Line("set Textures/1005 500");
    float x2 = 0, y2 = 0, ox2 = 0, oy2 = 0;
    env->GetLightmapMapping(&x2, &y2, &ox2, &oy2);
    EXPECT_FLOAT_EQ(x2, 500.0f);
    EXPECT_FLOAT_EQ(y2, sizeY);
    EXPECT_FLOAT_EQ(ox2, offX);
    EXPECT_FLOAT_EQ(oy2, offY);
    // A mask that does not load: the message, and the mask stays.
    const std::string maskBefore = env->GetLightmapTextureName();
    const std::string broken = TempDir() + "/broken.dds";
    Zint::Test::WriteFileBytes(broken, "not a picture");
    Line("answer " + broken);
    Line("answer ok");
    Line("click Textures/1007");
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes().back().text, "Failed to load lightmap");
    EXPECT_EQ(env->GetLightmapTextureName(), maskBefore);

    // Displace: the chosen picture's name on the button, then Replace with black flattens to 0.
    Section(TerrainTab::kModify);
    EXPECT_FALSE(TerrainTab::Get()->GetPages().Get(1)->GetDlgItem(1017)->IsWindowEnabled());
    const std::string black = TempDir() + "/black.tga";
    Zint::Test::WriteFileBytes(black, Zint::Test::TgaBytes(1, 1, {0xFF000000u}));
    Line("answer " + black);
    Line("click Displace/1016");
    EXPECT_EQ(TerrainTab::Get()->GetPages().Get(1)->GetDlgItemText(1016), "black.tga");
    Line("select Displace/1021 Replace");
    ClearUndoHistory();
    Line("click Displace/1017");
    EXPECT_STREQ(GetUndoName(), "Displace");
    for (const Vector3& v : terrain.m_Vertices)
        EXPECT_EQ(v.y, 0.0f);
    Line("key Ctrl+Z");

    // Game: a typed name and a browsed file inside the game folder (letters in another case).
    Section(TerrainTab::kGame);
    Line("set Export Properties/10000 Terrain=Levels/Sample.zld");
    EXPECT_EQ(terrain.m_TerrainFileName, "Levels/Sample.zld");
    const std::string gameDir = g_gamedir.GetString() ? g_gamedir.GetString() : "";
    g_gamedir.SetString((TempDir() + "/Game/").c_str());
    const std::string upper = TempDir() + "/GAME/Plants.qvg";
    std::filesystem::create_directories(TempDir() + "/GAME");
    Zint::Test::WriteFileBytes(upper, "QVEG");
    Line("answer " + upper);
    Line("set Export Properties/10000 Vegetation...");
    EXPECT_EQ(terrain.m_VegetationFileName, "Plants.qvg");
    g_gamedir.SetString(gameDir.c_str());
    const struct {
        const char *path, *dir, *result;
    } kRelative[] = {
        {"c:\\Game\\Levels\\a.zld", "C:\\GAME\\", "Levels\\a.zld"},
        {"d:\\Other\\a.zld", "c:\\Game\\", "d:\\Other\\a.zld"},
        {"c:\\Game\\a.zld", "", "c:\\Game\\a.zld"},
        {"c:\\Ga", "c:\\Game\\", "c:\\Ga"},
    };
    for (const auto& c : kRelative)
        EXPECT_EQ(GameRelativePath(c.path, c.dir), c.result) << c.path;

    // Ocean: a row sets its parameter and the derived constants follow.
    Section(TerrainTab::kEnvironment);
    OceanParams& ocean = GetWorld().GetLevelFiles().m_Ocean;
    const std::vector<float> derived(ocean.GetDerived(), ocean.GetDerived() + OceanParams::kNumDerived);
    Line("set Ocean/10000 Wave:/Direction=90");
    EXPECT_FLOAT_EQ(ocean.GetFloat(OceanRollout::ParameterOfRow(3)), 90.0f);
    EXPECT_NE(std::vector<float>(ocean.GetDerived(), ocean.GetDerived() + OceanParams::kNumDerived), derived);

    // Materials: the surface list in file order, then the dialog on a terrain without materials
    // and on one with a painted material.
    VScriptSave root;
    root.InitRoot();
    root.AddBlock("SurfaceMaterial", "Grass");
    root.AddBlock("Decal", "Skip");
    root.AddBlock("SurfaceMaterial", "Rock");
    const std::string surfaces = TempDir() + "/Surfaces.zintvs";
    ASSERT_TRUE(root.Save(surfaces.c_str()));
    const std::string surfacesBefore = g_surfacesdesc.GetString() ? g_surfacesdesc.GetString() : "";
    g_surfacesdesc.SetString(surfaces.c_str());
    LoadSurfaceMaterials();
    EXPECT_EQ(GetSurfaceMaterials(), (std::vector<std::string>{"Grass", "Rock"}));
    g_surfacesdesc.SetString(surfacesBefore.c_str());

    Section(TerrainTab::kTexture);
    terrain.m_Materials.clear();
    bool disabled = false;
    prompter.AnswerDialog(IDD_TERRAIN_MATERIALS, [&](gui::Dialog& d) {
        disabled = d.GetDlgItemText(TerrainMaterialsDlg::kCount) == "0" &&
                   !d.GetDlgItem(TerrainMaterialsDlg::kIndex)->IsWindowEnabled() &&
                   !d.GetDlgItem(TerrainMaterialsDlg::kSpecular)->IsWindowEnabled() &&
                   !d.GetDlgItem(TerrainMaterialsDlg::kPower)->IsWindowEnabled();
        return IDOK;
    });
    Line("click Textures/1009");
    EXPECT_TRUE(disabled);

    terrain.m_Materials.emplace_back();
    terrain.m_Materials.back().SetName("Mud");
    // An answer for the string dialog: its text, then OK.
    auto editString = [&](std::string text) {
        prompter.AnswerDialog(res::IDD_EDIT_STRING, [text](gui::Dialog& d) {
            d.GetDlgItem(res::IDC_EDIT)->SetWindowText(text);
            return IDOK;
        });
    };
    std::vector<std::string> shown;
    prompter.AnswerDialog(IDD_TERRAIN_MATERIALS, [&](gui::Dialog& d) {
        auto* edit = d.GetControl<gui::Button>(TerrainMaterialsDlg::kEdit);
        auto* select = d.GetControl<gui::Button>(TerrainMaterialsDlg::kSelect);
        shown.push_back(d.GetDlgItemText(TerrainMaterialsDlg::kCount));
        shown.push_back(d.GetDlgItemText(TerrainMaterialsDlg::kType));
        editString("");
        edit->Click();
        shown.push_back(d.GetDlgItemText(TerrainMaterialsDlg::kType));
        editString(std::string(70, 'x'));
        edit->Click();
        shown.push_back(std::to_string(std::string(terrain.m_Materials[0].Name).size()));
        prompter.AnswerDialog(res::IDD_SELECT_STRING, [](gui::Dialog& s) {
            auto* combo = s.GetControl<gui::ComboBox>(res::IDC_COMBO);
            combo->SetCurSel(combo->FindStringExact(-1, "Rock"));
            return IDOK;
        });
        select->Click();
        shown.push_back(d.GetDlgItemText(TerrainMaterialsDlg::kType));
        return IDOK;
    });
    Line("click Textures/1009");
    EXPECT_EQ(shown, (std::vector<std::string>{"1", "Mud", "Generic", "63", "Rock"}));
    EXPECT_STREQ(terrain.m_Materials[0].Name, "Rock");
    terrain.m_Materials.clear();
}
