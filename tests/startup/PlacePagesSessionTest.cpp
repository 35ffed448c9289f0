// Console sessions over a new level in the top view, with the sample game's models as prefabs and an
// entity template in a game folder of the test: two brushes painted from the "Create brush" page,
// a row of both changed on their "Brush Params" page and Ctrl+Z taking back the change and the second
// brush; a light, a flare and an entity painted from their pages; a brush's custom parameter removed
// after its question.
#include "ConsoleSession.h"

#include "Editing/TransformManager.h"
#include "Panels/PlacePages.h"
#include "Shell/EditorWorldParts.h"

#include "SampleGame.h"
#include "SampleModels.h"
#include "World/Brushes/Brush.h"
#include "World/Databases/PrefabDataBase.h"
#include "World/AI/AIJobManager.h"
#include "World/Objects/ActorObject.h"
#include "World/Objects/EntityTemplateLibrary.h"
#include "World/SelectionManager.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Script.h"
#include "Kernel/VScript.h"
#include "Undo/UndoInterface.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace Zint;

namespace {

class PlaceSession : public shelltest::ConsoleSession {
protected:
    void SetUp() override
    {
        ConsoleSession::SetUp();
        RegisterEditorObjectKinds();
        RegisterPlacePanelPages();
        SetPathID("editor", ZINT_SOURCE_DIR "/editor/");
        m_Saved = {g_gamedir.GetString(), g_modelsdir.GetString(), e_templatesdir.GetString()};
        m_Snaps = {g_SnapToObjects, g_SnapToTerrain};
        g_SnapToObjects = g_SnapToTerrain = false;
        const std::filesystem::path game = TempDir() + "/game";
        std::filesystem::create_directories(game / "Models" / "Props");
        std::filesystem::create_directories(game / "Templates");
        Put(game / "Models" / "Props" / kSampleCrateModel, SampleModelFile(kSampleCrateModel));
        Put(game / "Models" / "Props" / kSampleColumnModel, SampleModelFile(kSampleColumnModel));
        Put(game / "Models" / kSampleSlabModel, SampleModelFile(kSampleSlabModel));
        g_gamedir.SetString((game.string() + "/").c_str());
        g_modelsdir.SetString("Models\\");
        e_templatesdir.SetString((game.string() + "/Templates/").c_str());
        WriteTemplate(game / "Templates" / "props.zintvs");
        m_Prefabs.Rescan();
        m_Templates.Load();
        View()->MoveWindow(gui::Rect::FromSize(0, 0, 640, 400));
        Line("cmd Select Objects");
        Line("cmd Top");
        ClearUndoHistory();
    }
    void TearDown() override
    {
        ConsoleSession::TearDown();
        UnregisterPlacePanelPages();
        g_gamedir.SetString(m_Saved[0].c_str());
        g_modelsdir.SetString(m_Saved[1].c_str());
        e_templatesdir.SetString(m_Saved[2].c_str());
        g_SnapToObjects = m_Snaps.first;
        g_SnapToTerrain = m_Snaps.second;
        SetPathID("editor", nullptr);
    }
    static void Put(const std::filesystem::path& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // One template class "Prop" with the template "Barrel" of the crate model and its "Health"; the
    // class "Actor" with the template "Guard" of the column model.
    static void WriteTemplate(const std::filesystem::path& path)
    {
        Script root;
        root.InitRoot();
        root.AddStringKey("templateClass", "Prop");
        Script* barrel = root.AddBlock("Prop", "Barrel")->AddBlock("editor");
        barrel->AddStringKey("visual", "Props\\crate.zmf");
        barrel->AddBlock("exportable")->AddFloatKey("Health", 10.0f);
        ASSERT_TRUE(root.Save(path.string().c_str()));
        Script men;
        men.InitRoot();
        men.AddStringKey("templateClass", "Actor");
        men.AddBlock("Actor", "Guard")->AddBlock("editor")->AddStringKey("visual", "Props\\column.zmf");
        ASSERT_TRUE(men.Save((path.parent_path() / "men.zintvs").string().c_str()));
    }
    std::vector<WorldBrush*> Brushes()
    {
        std::vector<WorldBrush*> out;
        GetWorld().ForEachInList(OBJ_CLASSID_BRUSH, [&](ObjectClass* o) { out.push_back(AsBrush(o)); });
        return out;
    }
    ObjectClass* Named(uint32_t classId, const char* name)
    {
        ObjectClass* found = nullptr;
        GetWorld().ForEachInList(classId, [&](ObjectClass* o) {
            if (std::string(o->GetName()) == name)
                found = o;
        });
        return found;
    }
    // The objects selected as the menus and scripts do, the panel showing their pages; the
    // selection is no step of its own.
    void Select(const std::vector<ObjectClass*>& objects)
    {
        auto& selection = static_cast<SelectionManager&>(GetWorld().GetSelectionManager());
        selection.SetRecordUndo(false);
        selection.SelectSingle(objects.front());
        for (size_t i = 1; i < objects.size(); ++i)
            selection.AddToSelection(objects[i]);
        selection.SetRecordUndo(true);
        RunUntilIdle();
    }
    void Paint(int x, int y)
    {
        Line(At("move", {x, y}));
        Line(At("mouse left click", {x, y}));
    }

    PrefabDataBase m_Prefabs;
    EntityTemplateLibrary m_Templates;

private:
    std::vector<std::string> m_Saved;
    std::pair<bool, bool> m_Snaps;
};

} // namespace

TEST_F(PlaceSession, TwoPaintedBrushesTakeARowFromTheirPageAndCtrlZTakesTheChangeAndTheSecondBrushBack)
{
    Line("click Objects/1008");   // "Brushes"
    Line("activate Create brush/1042 Props/crate");
    Paint(250, 200);
    Paint(390, 200);
    Line("mouse right click 390 200");   // painting ends, the preview goes
    std::vector<WorldBrush*> brushes = Brushes();
    ASSERT_EQ(brushes.size(), 2u);
    EXPECT_STREQ(brushes[0]->GetName(), "crate01");
    EXPECT_STREQ(brushes[1]->GetName(), "crate02");
    EXPECT_STREQ(GetUndoName(), "Create Brush");

    Select({brushes[0], brushes[1]});
    ASSERT_EQ(GetWorld().GetSelectionManager().GetNumSelected(), 2);
    Line("set Brush Params/10000 Lighting/Brightness=1.5");
    for (WorldBrush* b : brushes)
        EXPECT_FLOAT_EQ(b->GetBrightness(), 1.5f);
    Line("key Ctrl+Z");
    for (WorldBrush* b : brushes)
        EXPECT_FLOAT_EQ(b->GetBrightness(), 1.0f);
    Line("key Ctrl+Z");
    EXPECT_EQ(Brushes().size(), 1u);
    EXPECT_STREQ(Brushes()[0]->GetName(), "crate01");
}

TEST_F(PlaceSession, ALightAFlareAndAnEntityArePaintedFromTheirPages)
{
    Line("click Objects/1012");   // "Lights"
    Line("select Create Lights/1030 ProjectedLight");
    Paint(200, 200);
    Line("key Escape");
    EXPECT_NE(Named(OBJ_CLASSID_LIGHT, "ProjectorLight01"), nullptr);

    Line("click Objects/1014");   // "Effects"
    Line("select Create Effects/1030 Flare");
    Paint(300, 200);
    Line("key Escape");
    EXPECT_NE(Named(OBJ_CLASSID_EFFECT, "Flare_01"), nullptr);

    Line("click Objects/1009");   // "Entitys"
    Line("activate Create Entity/1042 Prop/Barrel");
    Paint(400, 200);
    Line("key Escape");
    EXPECT_NE(Named(OBJ_CLASSID_ENTITY, "Barrel01"), nullptr);
    EXPECT_EQ(GetUndoCount(), 3);
    EXPECT_STREQ(GetUndoName(), "Create");
}

// A painted barrel's template page takes a row and Ctrl+Z takes it back; a painted guard's page has
// its "Job" row, typed or picked in the job dialog ("Select AI Job:"), each one step.
TEST_F(PlaceSession, ATemplatePageTakesARowAndAnActorsJobRowPicksItsJob)
{
    AIJobManager jobs;
    const std::string jobFile = SampleAIJobFile();
    VScript file;
    ASSERT_TRUE(file.ReadBytes(jobFile.data(), jobFile.size(), "AIJob.zintvs"));
    ASSERT_TRUE(jobs.LoadFromBlock(file));
    Line("click Objects/1009");   // "Entitys"
    Line("activate Create Entity/1042 Prop/Barrel");
    Paint(300, 200);
    Line("activate Create Entity/1042 Actor/Guard");
    Paint(400, 200);
    Line("key Escape");
    auto* barrel = dynamic_cast<EntityObject*>(Named(OBJ_CLASSID_ENTITY, "Barrel01"));
    auto* guard = dynamic_cast<ActorObject*>(Named(OBJ_CLASSID_ENTITY, "Guard01"));
    ASSERT_TRUE(barrel && guard);
    ClearUndoHistory();

    Select({barrel});
    Line("set Barrel Properties/10000 Health=25");
    EXPECT_FLOAT_EQ(barrel->GetParams().FindParam("Health")->GetFloat(0), 25.0f);
    Line("key Ctrl+Z");
    EXPECT_FLOAT_EQ(barrel->GetParams().FindParam("Health")->GetFloat(0), 10.0f);

    Select({guard});
    Line("set Guard Properties/10000 Job=AI_JOB_PATROL");
    EXPECT_STREQ(guard->GetJobName().GetText(), "AI_JOB_PATROL");
    EXPECT_TRUE(guard->GetJobParams().IsEmpty()) << "a typed name leaves the parameters";
    EXPECT_EQ(GetUndoCount(), 1);
    Line("answer cancel");
    Line("set Guard Properties/10000 Job...");
    EXPECT_NE(Output().find("dialog 252"), std::string::npos) << Output();
    EXPECT_EQ(GetUndoCount(), 1) << "Cancel picks nothing";
    Line("answer OK");   // the dialog opens on the typed job
    Line("set Guard Properties/10000 Job...");
    EXPECT_STREQ(guard->GetJobName().GetText(), "AI_JOB_PATROL");
    EXPECT_STREQ(GetUndoName(), "Job");
    Line("key Ctrl+Z");
    EXPECT_STREQ(guard->GetJobName().GetText(), "AI_JOB_PATROL");
    Line("key Ctrl+Z");
    EXPECT_STREQ(guard->GetJobName().GetText(), "");
}

TEST_F(PlaceSession, ABrushsCustomParameterIsRemovedAfterItsQuestion)
{
    Line("click Objects/1008");
    Line("activate Create brush/1042 Props/crate");
    Paint(320, 200);
    Line("mouse right click 320 200");
    ASSERT_EQ(Brushes().size(), 1u);
    WorldBrush* brush = Brushes()[0];
    brush->AddCustomParam(CreateCustomParams("Lift"));
    Select({brush});
    Line("select Custom Properties/1030 Lift");
    Line("answer no");
    Line("click Custom Properties/1007");
    EXPECT_EQ(brush->GetNumCustomParams(), 1);
    Line("answer yes");
    Line("click Custom Properties/1007");
    EXPECT_EQ(brush->GetNumCustomParams(), 0);
}
