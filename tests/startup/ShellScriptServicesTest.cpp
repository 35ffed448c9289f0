// Script lines, run as the console's "$" command runs them, over a small level with the editor's World
// parts and the script services the start-up installs: vegetation placed, cloned and deleted with undo
// and redo, terrain faces near a point, waypoints made and linked (by the network builder too), and
// the tools that are not built.
#include "Shell/EditorCommands.h"
#include "Shell/EditorScriptServices.h"
#include "Shell/EditorWorldParts.h"

#include "Arkive/Arkive.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/PathAlias.h"
#include "MeshSystem/ZmfModelRef.h"
#include "MeshSystem/tests/ZmfTestWriter.h"
#include "Undo/UndoInterface.h"
#include "World/AI/WayPointObject.h"
#include "World/Scripting/WorldScript.h"
#include "World/Terrain/TerrainPart.h"
#include "World/Terrain/tests/TerrainFixture.h"
#include "World/Vegetation/Vegetation.h"
#include "World/World.h"
#include "script/ScriptManager.h"
#include "script/ScriptRunner.h"
#include "script/lua/LuaAux.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace Zint;
using namespace Zint::Test;

namespace {

class LineDevice : public OutputDevice {
public:
    void Output(const char* text) override { lines.emplace_back(text); }
    bool Has(const std::string& part) const
    {
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::string> lines;
};

class ScriptServices : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!VFS_IsInit())
            VFS_Init();
        m_previousDevice = GetOutputDevice();
        SetOutputDevice(&out);
        dir = std::filesystem::path(::testing::TempDir()) /
              (std::string("scriptwire_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "EditorModels");
        std::filesystem::create_directories(dir / "Models");
        ZmfModelLayout model;
        model.nodes.push_back(TriangleMesh("mesh0", 1));
        for (const char* file : {"EditorModels/WayPoint.zmf", "EditorModels/WayPortal.zmf", "Models/plant.zmf"})
            ASSERT_TRUE(WriteFileBytes((dir / file).string(), WriteZmf(model)));
        SetPathID("editor", (dir.string() + "/").c_str());
        SetPathID("game", (dir.string() + "/").c_str());
        m_oldGameDir = g_gamedir.GetString();
        g_gamedir.SetString((dir.string() + "/").c_str());

        m_previous = {GetScriptVegetation(), GetScriptTerrain(), GetScriptGenerators()};
        RegisterEditorObjectKinds();
        InstallEditorScriptServices();
        ObjectClass::ClearUniqueNames();
        ClearUndoHistory();
        world = std::make_unique<World>(&GetEditorWorldParts());
        ASSERT_TRUE(world->RebuildQuadTree(1000.0f, 1000.0f, -100.0f, 100.0f, 100.0f));
        vegetation = dynamic_cast<Vegetation*>(&world->GetVegetation());
        ASSERT_NE(vegetation, nullptr);
        vegetation->CreateTree(1000.0f, 1000.0f, -100.0f, 100.0f, 16);
        StartScripting("editor:none.lua");
        ClearUndoHistory();
    }
    void TearDown() override
    {
        DestroyScripting();
        ClearUndoHistory();
        world.reset();
        ObjectClass::ClearUniqueNames();
        ClearWayPointGlobalLists();
        ZmfModelRef::ReleaseAll();
        SetScriptVegetation(m_previous.vegetation);
        SetScriptTerrain(m_previous.terrain);
        SetScriptGenerators(m_previous.generators);
        g_gamedir.SetString(m_oldGameDir.c_str());
        SetPathID("editor", nullptr);
        SetPathID("game", nullptr);
        SetOutputDevice(m_previousDevice);
        std::filesystem::remove_all(dir);
    }

    // One console line: true when it ran without raising.
    bool Line(const std::string& text)
    {
        out.lines.clear();
        return RunScriptLine(text.c_str());
    }
    // The value of an expression as tostring gives it.
    std::string Eval(const std::string& expr)
    {
        if (!Line("__s = tostring(" + expr + ")"))
            return "<raised>";
        lua_State* L = ScriptManager::GetSg()->GetState();
        lua_getglobal(L, "__s");
        std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_settop(L, 0);
        return text;
    }
    Terrain& TheTerrain() { return dynamic_cast<TerrainPart&>(world->GetTerrain()).GetTerrain(); }

    LineDevice out;
    std::filesystem::path dir;
    std::unique_ptr<World> world;
    Vegetation* vegetation = nullptr;

private:
    struct {
        IScriptVegetation* vegetation;
        IScriptTerrain* terrain;
        IScriptGenerators* generators;
    } m_previous{};
    OutputDevice* m_previousDevice = nullptr;
    std::string m_oldGameDir;
};

TEST_F(ScriptServices, StartUpInstallsTheServices)
{
    RemoveEditorScriptServices();
    EXPECT_EQ(GetScriptVegetation(), nullptr);
    RegisterEditorObjectKinds();
    EXPECT_NE(GetScriptVegetation(), nullptr);
    EXPECT_NE(GetScriptTerrain(), nullptr);
    EXPECT_NE(GetScriptGenerators(), nullptr);
}

TEST_F(ScriptServices, VegetationIsCreatedClonedAndDeletedWithUndoAndRedo)
{
    // A plant object added by name and model, then found by name alone and by name and model.
    ASSERT_TRUE(Line("a = create('vegetation', 'oak:Models/plant.zmf', 1, 0, 2)"));
    EXPECT_EQ(Eval("a.Name"), "oak");
    EXPECT_EQ(Eval("a.pos.z"), "2");
    ASSERT_TRUE(Line("b = create('vegetation', 'oak', 40, 0, 40)"));
    ASSERT_TRUE(Line("create('vegetation', 'oak:plant.zmf', 80, 0, 80)"));
    EXPECT_EQ(vegetation->CountObjects(), 1);
    EXPECT_EQ(vegetation->GetNumInstances(), 3);
    // A plant object that does not exist: the failed check ends the line (the console raises on it).
    EXPECT_FALSE(Line("create('vegetation', 'nothing', 0, 0, 0)"));
    EXPECT_TRUE(out.Has("o != NULL"));

    ASSERT_TRUE(Line("c = clone(b)[1]"));
    EXPECT_EQ(vegetation->GetNumInstances(), 4);
    EXPECT_EQ(Eval("c.pos.x"), "40");
    EXPECT_EQ(Eval("table.getn(find('vegetation', 'name=oak'))"), "4");
    EXPECT_EQ(Eval("table.getn(near({x1=30,y1=-5,z1=30,x2=50,y2=5,z2=50}, 'vegetation'))"), "2");

    // The vegetation tool is not built: the instance selection is only what scripts set.
    ASSERT_TRUE(Line("select(a)"));
    EXPECT_EQ(Eval("a.Selected"), "true");
    EXPECT_EQ(Eval("table.getn(selection())"), "0");

    // One step each; the delete takes an instance named twice once.
    ASSERT_TRUE(Line("delete({b, c, b})"));
    EXPECT_EQ(vegetation->GetNumInstances(), 2);
    UndoLast();
    EXPECT_EQ(vegetation->GetNumInstances(), 4);
    RedoNext();
    EXPECT_EQ(vegetation->GetNumInstances(), 2);
    UndoLast();   // the delete
    UndoLast();   // the clone (selecting instances records nothing)
    EXPECT_EQ(vegetation->GetNumInstances(), 3);
    UndoLast();
    UndoLast();
    UndoLast();
    EXPECT_EQ(vegetation->GetNumInstances(), 0);
    RedoNext();
    EXPECT_EQ(vegetation->GetNumInstances(), 1);
    EXPECT_EQ(Eval("a.pos.x"), "1");

    // A deleted instance is out of reach: deleting it again raises and records nothing.
    ASSERT_TRUE(Line("delete(a)"));
    const int steps = GetUndoCount();
    EXPECT_FALSE(Line("delete(a)"));
    EXPECT_TRUE(out.Has("the object is no longer valid"));
    EXPECT_EQ(GetUndoCount(), steps);

    // A new level: the history goes before the instances it holds.
    world->Clear();
    EXPECT_EQ(GetUndoCount(), 0);
}

// Instances and their views held by a script go invalid when the instance is deleted, when its pool
// item is handed to another instance and when the vegetation is cleared.
TEST_F(ScriptServices, HeldVegetationReferencesGoInvalid)
{
    ASSERT_TRUE(Line("a = create('vegetation', 'oak:Models/plant.zmf', 1, 0, 2); p = a.pos; r = a.rot"));
    ASSERT_TRUE(Line("delete(a)"));
    for (const char* use : {"x = a.pos", "p.x = 5", "r.y = 10", "x = p.x", "clone(a)"}) {
        SCOPED_TRACE(use);
        EXPECT_FALSE(Line(use));
        EXPECT_TRUE(out.Has("the object is no longer valid"));
    }
    ClearUndoHistory();   // the record gives the instance's item back to the pool
    ASSERT_TRUE(Line("b = create('vegetation', 'oak', 7, 0, 7)"));
    EXPECT_FALSE(Line("a.pos.x = 3"));
    EXPECT_EQ(Eval("b.pos.x"), "7");

    ASSERT_TRUE(Line("q = b.pos"));
    world->Clear();
    EXPECT_EQ(vegetation->GetNumInstances(), 0);
    EXPECT_FALSE(Line("q.x = 1"));
    EXPECT_FALSE(Line("x = b.pos"));
    EXPECT_TRUE(out.Has("the object is no longer valid"));
}

TEST_F(ScriptServices, TerrainFacesNearAPoint)
{
    Terrain& t = TheTerrain();
    GridShape g;
    g.columns = 8;
    g.rows = 8;
    g.x0 = -4.0f;
    g.z0 = -4.0f;
    g.height = [](float, float) { return 10.0f; };
    FillGrid(t, g);
    for (const char* name : {"grass", "rock"}) {
        t.m_Textures.push_back(std::make_unique<TerrainTexture>());
        t.m_Textures.back()->TextureName = name;
    }
    TerrainMaterial material;
    material.Layers[0] = t.m_Textures[0].get();
    material.Layers[1] = t.m_Textures[1].get();
    t.m_Materials.push_back(material);
    BuildDerived(t);
    ASSERT_TRUE(t.IsValid());

    // The two faces of the quad under (0.5, 0.5): radius 0.4 from the box's half x and z extents.
    ASSERT_TRUE(Line("f = near({x1=0.1,y1=9,z1=0.1,x2=0.9,y2=11,z2=0.9}, 'terrain')"));
    EXPECT_EQ(Eval("table.getn(f)"), "2");
    EXPECT_EQ(Eval("f[1].diffuse .. '/' .. f[1].blend"), "grass/rock");
    EXPECT_EQ(Eval("f[2].v[3].y"), "10");
    for (const char* corner : {"1", "2", "3"}) {
        const std::string x = Eval(std::string("f[1].v[") + corner + "].x");
        EXPECT_TRUE(x == "0" || x == "1") << x;
    }
    EXPECT_EQ(Eval("table.getn(near({x1=90,y1=9,z1=90,x2=91,y2=11,z2=91}, 'terrain'))"), "0");

    // The texture coordinates follow the surface: on this flat grid, the planar projection again.
    EXPECT_TRUE(Line("GenerateTexCoords()"));
    EXPECT_FLOAT_EQ(t.m_TexScale[0][0], 0.1f);
    EXPECT_NEAR(t.m_TexChannels[0][1].u, t.m_Vertices[1].x * 0.1f, 1e-5f);
}

TEST_F(ScriptServices, MissingToolsRaiseTheirNames)
{
    // Without a terrain there is nothing to compute.
    EXPECT_TRUE(Line("GenerateTexCoords()"));
    // An unknown plant paints nothing, with a warning.
    EXPECT_TRUE(Line("PaintVegetation('oak', {x = 0, y = 0, z = 0}, 5)"));
    EXPECT_TRUE(out.Has("WARNING: PaintVegetation: no plant object <oak>"));
    // No brushes give no cover places.
    EXPECT_EQ(Eval("table.getn(GenerateCoverPlace({}, false))"), "0");
    EXPECT_FALSE(out.Has("not built in"));
}

TEST_F(ScriptServices, WaterHeightFieldRunsTheOceanGeneratorAndRefusesASizeBelowOne)
{
    EXPECT_FALSE(Line("GenerateWaterHeightField({}, 0, 1.5, 0, '')"));
    EXPECT_TRUE(out.Has("GenerateWaterHeightField: the size must be above 0"));
    EXPECT_FALSE(out.Has("not built in"));
    EXPECT_TRUE(Line("GenerateWaterHeightField({}, 16, 1.5, 0, '')")) << "the generator is installed";
    EXPECT_FALSE(out.Has("not built in"));
}

TEST_F(ScriptServices, WaypointsAreMadeAndLinked)
{
    ASSERT_TRUE(Line("w1 = create('waypoint', {x = 0, y = 0, z = 0})"));
    ASSERT_TRUE(Line("w2 = create('waypoint', {x = 10, y = 0, z = 0})"));
    std::vector<WayPointObject*> wps = GetWorldWayPoints(*world);
    ASSERT_EQ(wps.size(), 2u);
    ASSERT_NE(wps[0]->GetModel(), nullptr) << "the editor model is loaded";

    ASSERT_TRUE(Line("ConnectWaypoints({w1, w2})"));
    EXPECT_TRUE(wps[0]->IsLinkedTo(wps[1]));
    EXPECT_TRUE(wps[1]->IsLinkedTo(wps[0]));
    EXPECT_EQ(wps[0]->GetLinks().size(), 1u);
    ASSERT_TRUE(Line("ConnectWaypoints({w1, w2})"));   // linked pairs stay as they are
    EXPECT_EQ(wps[0]->GetLinks().size(), 1u);

    // Another group is not linked.
    ASSERT_TRUE(Line("w3 = create('waypoint', {x = 20, y = 0, z = 0})"));
    wps = GetWorldWayPoints(*world);
    ASSERT_EQ(wps.size(), 3u);
    ASSERT_FALSE(wps[0]->IsPortal());
    wps[2]->SetGroupID(wps[0]->GetGroupID() + 1);
    ASSERT_TRUE(Line("ConnectWaypoints({w1, w3})"));
    EXPECT_FALSE(wps[0]->IsLinkedTo(wps[2]));

    // The network builder of the AI generation manager: undone with the line's record.
    ClearUndoHistory();
    wps[0]->RemoveLink(wps[1]);
    ASSERT_TRUE(Line("GenerateLinks({w1, w2}, {SweepBoxTest = false})"));
    EXPECT_FALSE(out.Has("not built in"));
    EXPECT_TRUE(wps[0]->IsLinkedTo(wps[1]));
    ASSERT_NE(GetUndoName(), nullptr);
    UndoLast();
    EXPECT_FALSE(wps[0]->IsLinkedTo(wps[1]));
}

TEST_F(ScriptServices, WaypointWhoseEditorModelDoesNotLoadIsNotMade)
{
    std::filesystem::remove(dir / "EditorModels" / "WayPoint.zmf");
    EXPECT_EQ(Eval("create('waypoint', {x = 1, y = 2, z = 3})"), "nil");
    EXPECT_TRUE(GetWorldWayPoints(*world).empty());
    EXPECT_EQ(GetUndoName(), nullptr);
}

} // namespace
