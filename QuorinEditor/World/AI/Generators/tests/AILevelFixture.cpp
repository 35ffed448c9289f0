/*
 * Builds a small level for the AI generator tests and takes it down again, with helpers that put
 * brushes, plants, waypoints and areas into it. SetUp clears the process-wide state, points the
 * path variables at the test folder, writes the models there and only then creates the World,
 * whose parts come from AIParts. The object helpers attach what they make to the World or create
 * it there, and hand back a raw pointer for the test to use. TearDown empties the undo history
 * while the World still stands, then drops the World, and puts the names and paths back last.
 */
#include "World/AI/Generators/tests/AILevelFixture.h"

#include "World/Brushes/Brush.h"
#include "World/RenderView.h"
#include "World/SelectionManager.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "MeshSystem/tests/ZmfTestWriter.h"
#include "Undo/UndoInterface.h"

#include <algorithm>
#include <filesystem>

namespace Zint::Test {

std::unique_ptr<ITerrain> AIParts::CreateTerrain()
{
    // FlatGround later switches this same object on, and its cast succeeds only as long as a
    // FlatTerrain is created here.
    auto t = std::make_unique<FlatTerrain>();
    t->m_valid = false;
    return t;
}
std::unique_ptr<IVegetation> AIParts::CreateVegetation() { return CreateVegetationPart(); }
std::unique_ptr<ObjectClass> AIParts::CreateBrushObject() { return CreateBrush(); }
std::unique_ptr<ISelectionManager> AIParts::CreateSelectionManager()
{
    // The flag is read at the moment of the call, so a test must set it before the World asks for
    // this part; a later change does not swap a manager that exists.
    return editorSelection ? std::make_unique<SelectionManager>() : IWorldParts::CreateSelectionManager();
}
std::unique_ptr<IAIGenerationManager> AIParts::CreateAIGenerationManager()
{
    return std::make_unique<AIGenerationManager>();
}

void AILevelTest::SetUp()
{
    ZmfFolderTest::SetUp();
    ClearUndoHistory();
    ObjectClass::ClearUniqueNames();
    ObjectClass::ResetIdentifierCounter();
    ObjectClass::EnableNameRegistration(true);
    ClearWayPointGlobalLists();
    // Both variables are global, so their values are kept before they are overwritten and TearDown
    // puts them back.
    oldGameDir = g_gamedir.GetString();
    oldModelsDir = g_modelsdir.GetString();
    g_gamedir.SetString((dir.string() + "/").c_str());
    g_modelsdir.SetString("Models/");
    std::filesystem::create_directories(dir / "Models");
    std::filesystem::create_directories(dir / "EditorModels");
    SetPathID("editor", (dir.string() + "/").c_str());
    const std::vector<uint8_t> cube = WriteZmf(SolidUnitCubeModel());
    ASSERT_TRUE(WriteFileBytes((dir / "Models" / "cube.zmf").string(), cube));
    for (const char* m : {"WayPoint.zmf", "WayPortal.zmf", "FirePoint.zmf"})
        ASSERT_TRUE(WriteFileBytes((dir / "EditorModels" / m).string(), WriteZmf(UnitCubeTopModel())));
    world = std::make_unique<World>(&parts);
    // The World hands out interfaces, so the casts here and for the vegetation get at the concrete
    // classes. The pointers do not own anything and are good only until TearDown resets the World.
    manager = dynamic_cast<AIGenerationManager*>(&world->GetAIGenerationManager());
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(world->RebuildQuadTree(1000.0f, 1000.0f, -100.0f, 100.0f, 100.0f));
    vegetation = dynamic_cast<Vegetation*>(&world->GetVegetation());
    ASSERT_NE(vegetation, nullptr);
    vegetation->CreateTree(1000.0f, 1000.0f, -100.0f, 100.0f, 16);
    plant = vegetation->AddObject(vegetation->AddCategory("Blocks"), "Models/cube.zmf");
    ASSERT_NE(plant, nullptr);
    // The flag sits on the shared plant kind, so it has to be set before the tests plant instances
    // that must block.
    plant->m_Flags |= VEG_PHYS_COLLIDE;
}

// gtest runs this even when an ASSERT in SetUp failed, so the World may still be null here;
// resetting an empty pointer does nothing.
void AILevelTest::TearDown()
{
    // Undo records can own objects that are out of the World, so they go first; otherwise those
    // objects would still be alive at the check below.
    ClearUndoHistory();
    world.reset();
    EXPECT_EQ(ObjectClass::GetFirstObject(), nullptr) << "a test left objects alive";
    ClearWayPointGlobalLists();
    ObjectClass::ClearUniqueNames();
    SetPathID("editor", nullptr);
    g_gamedir.SetString(oldGameDir.c_str());
    g_modelsdir.SetString(oldModelsDir.c_str());
    ZmfFolderTest::TearDown();
}

WorldBrush* AILevelTest::Box(const Vector3& min, const Vector3& max)
{
    // The cube model is one unit wide with its low corner at the origin, so min serves as the
    // position and max - min as the scale: (40, 0, 40) to (50, 10, 50) gives scale 10 on each
    // axis.
    WorldBrush* brush = AsBrush(world->CreateBrush("game:Models/cube.zmf", min, max - min, Quaternion(), 0));
    EXPECT_NE(brush, nullptr);
    // EXPECT does not end the function, so the null case is guarded and the caller gets the null
    // pointer back.
    EXPECT_EQ(brush ? brush->GetCollisionSetCount() : 0, 2);
    return brush;
}

// The point is the block's low corner in x and z, not its centre: size 6 at (-60, 0, -3) fills x
// -60..-54 and z -3..3.
Vegetation::Instance* AILevelTest::Plant(const Vector3& at, float size)
{
    return vegetation->CreateInstance(plant, at, size, Quaternion(0, 0, 0, 1));
}

WayPointObject* AILevelTest::Point(const Vector3& at, int32_t group, const char* name)
{
    WayPointObject* wp = CreateWayPoint(*world, at, group);
    EXPECT_NE(wp, nullptr);
    // Links tells waypoints apart by name alone, so unnamed ones are numbered wp1, wp2 and so on.
    // The counter starts at 0 in each test, because gtest makes a new fixture object for each.
    if (wp)
        wp->SetName(name ? name : ("wp" + std::to_string(++names)).c_str());
    return wp;
}

VisAreaObject* AILevelTest::VisRoom(const Vector3& min, const Vector3& max)
{
    auto room = std::make_unique<VisAreaObject>();
    const Vector3 s = max - min;
    // The corners are relative to min, since the position is set to min further down. Corners 0 to
    // 3 run round the floor and 4 to 7 lie above them in the same order.
    std::vector<Vector3> points = {{0, 0, 0}, {s.x, 0, 0}, {s.x, 0, s.z}, {0, 0, s.z},
                                   {0, s.y, 0}, {s.x, s.y, 0}, {s.x, s.y, s.z}, {0, s.y, s.z}};
    // Four indices per face: floor, ceiling, then the sides at low z, high x, high z and low x.
    // The cross product of a face's first two edges points into the room, so keep this winding
    // when changing a face.
    std::vector<uint16_t> indices = {3, 2, 1, 0, 5, 6, 7, 4, 1, 5, 4, 0, 2, 6, 5, 1, 3, 7, 6, 2, 0, 4, 7, 3};
    std::vector<VisAreaPolygon> polygons(6);
    for (int i = 0; i < 6; ++i) {
        polygons[size_t(i)].vertexCount = 4;
        polygons[size_t(i)].firstIndex = uint32_t(4 * i);
    }
    room->SetShape(points, indices, polygons);
    room->SetPosition(&min);
    EXPECT_TRUE(room->BuildBspTree());
    VisAreaObject* raw = room.get();
    EXPECT_TRUE(world->AttachObject(room.release()));
    return raw;
}

AIAreaObject* AILevelTest::Area(const std::vector<Vector3>& points, uint32_t flags, const char* name)
{
    auto area = std::make_unique<AIAreaObject>();
    area->SetName(name);
    area->SetAreaFlags(flags);
    // The last argument is false for a path, which stays a line of points instead of being
    // triangulated.
    EXPECT_TRUE(area->SetPoints(points.data(), int(points.size()), !(flags & AIAREA_PATH)));
    AIAreaObject* raw = area.get();
    EXPECT_TRUE(world->AttachObject(area.release()));
    return raw;
}

void AILevelTest::BuildCorridor()
{
    Box({-100, -1, -30}, {100, 0, 30});
    Box({0, 0, -30}, {2, 20, -6});
    Box({0, 0, 6}, {2, 20, 30});
    Plant({-60, 0, -3}, 6.0f);
}

void AILevelTest::Select(ObjectClass* object)
{
    // The object's own flag and the manager's list are two records of the selection, so both are
    // set to agree.
    object->SetFlag(OBJ_FLAG_SELECTED, true);
    world->GetSelectionManager().AppendObject(object);
}

FlatTerrain* AILevelTest::FlatGround(float height)
{
    auto* terrain = dynamic_cast<FlatTerrain*>(&world->GetTerrain());
    EXPECT_NE(terrain, nullptr);
    if (terrain) {
        terrain->m_valid = true;
        terrain->m_height = height;
    }
    return terrain;
}

// Each pair is put in name order, so links wp1 to wp2 and wp2 to wp1 collapse into one entry. The
// order is that of strings: wp10 comes before wp2, and expected sets need not care, as long as
// each pair is written smaller name first.
LinkSet AILevelTest::Links() const
{
    LinkSet out;
    for (WayPointObject* wp : GetWorldWayPoints(*world))
        for (WayPointObject* t : wp->GetLinkTargets()) {
            std::string a = wp->GetName(), b = t->GetName();
            if (b < a)
                std::swap(a, b);
            out.emplace(a, b);
        }
    return out;
}

} // namespace Zint::Test
