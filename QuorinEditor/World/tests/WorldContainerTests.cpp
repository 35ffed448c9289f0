// The World container: construction defaults and Clear, attach and detach with the quadtree and
// visibility areas, lookups, the quadtree rebuild, brushes made from a model, and the delete and clone
// undo records.
#include "World/tests/WorldFixture.h"

#include "World/FileStore.h"
#include "World/LightmapDesc.h"
#include "World/ObjectRef.h"
#include "World/WorldUndo.h"

#include "MeshSystem/LightmapInfo.h"

#include "Kernel/tests/ReportRecorder.h"
#include "Undo/UndoInterface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Zint::Test {
namespace {

// Collects the names in index order, so one comparison checks the number, the names and the order
// of the views.
std::vector<std::string> ViewNames(const World& w)
{
    std::vector<std::string> names;
    for (int i = 0; i < w.GetNumViews(); ++i)
        names.emplace_back(w.GetView(i)->GetName());
    return names;
}

// The fixture has already built the world and nothing has been attached, so these are the values
// the constructor leaves. Some differ from what Clear leaves, which has its own test below.
TEST_F(WorldTest, ConstructionSetsTheLevelDefaults)
{
    // The global pointer, the static getter and the services interface must all lead to the same
    // world.
    EXPECT_EQ(g_WorldSg, world.get());
    EXPECT_EQ(World::GetSg(), world.get());
    EXPECT_EQ(GetWorldServices(), world.get());
    EXPECT_NE(g_LightmapInfoStorage, nullptr);

    // The order is part of the contract for these tests, which address views by index: 1 is "Top",
    // 3 is "Right" and 5 is "Back".
    EXPECT_EQ(ViewNames(*world),
              (std::vector<std::string>{"Perspective", "Top", "Left", "Right", "Front", "Back", "Bottom"}));
    // Runs parallel to the names above, so a view whose name and type were paired wrongly is
    // caught.
    const int types[] = {VIEW_PERSPECTIVE, VIEW_TOP, VIEW_LEFT, VIEW_RIGHT, VIEW_FRONT, VIEW_BACK, VIEW_BOTTOM};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(world->GetView(i)->GetViewType(), types[i]) << i;
    // The active view and the view driven by the camera controller are separate settings; both
    // start at the first view.
    EXPECT_EQ(world->GetActiveView(), world->GetView(0));
    EXPECT_EQ(world->GetCameraCtrl().GetView(), world->GetView(0));

    ASSERT_EQ(world->GetNumTools(), 2);
    EXPECT_STREQ(world->GetTool(0)->GetToolName(), "Hide");
    EXPECT_STREQ(world->GetTool(1)->GetToolName(), "Freeze");
    EXPECT_EQ(world->GetHideTool(), world->GetTool(0));
    EXPECT_EQ(world->GetFreezeTool(), world->GetTool(1));
    ASSERT_EQ(world->GetNumCameras(), 1);
    EXPECT_TRUE(world->GetCamera(0)->IsSideScroller());

    EXPECT_EQ(parts.terrain->GetBackgroundColor(), 0xFFF0F0F0u);
    // The result buffer has its full capacity before any tree exists.
    EXPECT_EQ(world->GetQuadTreeResults().GetCapacity(), World::kResultBufferSize);
    EXPECT_FALSE(world->HasQuadTree());
    // The parameters are filled in although there is no tree yet. The 64 follows from the others:
    // 10000 / 64 = 156.25 fits a cell size of 160, while 10000 / 32 = 312.5 does not.
    const QuadTreeParams& q = world->GetQuadTreeParams();
    EXPECT_EQ(q.areaWidth, 10000.0f);
    EXPECT_EQ(q.areaLength, 10000.0f);
    EXPECT_EQ(q.minHeight, -300.0f);
    EXPECT_EQ(q.maxHeight, 1000.0f);
    EXPECT_EQ(q.cellSize, 160.0f);
    EXPECT_EQ(q.subdiv, 64);

    // Frame numbers start at 1, not 0, and Clear goes back to the same value.
    EXPECT_EQ(world->GetFrameNumber(), 1u);
    EXPECT_TRUE(world->IsUndoEnabled());
    EXPECT_EQ(world->GetRenderDistance(), 1500.0f);
    EXPECT_EQ(world->GetRenderValue(), 0.0f);
    EXPECT_STREQ(world->GetMissionName(), "Untitled");

    const SunParams& sun = world->GetSun();
    EXPECT_EQ(sun.power, 1.0f);
    EXPECT_EQ(std::vector<float>(sun.color, sun.color + 4), (std::vector<float>{1, 1, 1, 0}));
    // The lit colour is the colour times the power, so at power 1 the two are equal. The fourth
    // component is 0 here but 1 for specular and ambient.
    EXPECT_EQ(std::vector<float>(sun.litColor, sun.litColor + 4), (std::vector<float>{1, 1, 1, 0}));
    EXPECT_EQ(std::vector<float>(sun.specular, sun.specular + 4), (std::vector<float>{0.5f, 0.5f, 0.5f, 1}));
    EXPECT_EQ(std::vector<float>(sun.ambient, sun.ambient + 4), (std::vector<float>{0.6f, 0.6f, 0.6f, 1}));
    EXPECT_EQ(sun.direction, Vector3(0, 0, -1));
    EXPECT_EQ(sun.colorMod, 1.0f);
    EXPECT_EQ(sun.shadow, 0.5f);
    EXPECT_TRUE(sun.hasOutdoor);
    EXPECT_EQ(std::vector<float>(world->GetHumanAmbient(), world->GetHumanAmbient() + 3),
              (std::vector<float>{0.2f, 0.2f, 0.2f}));
    EXPECT_EQ(std::vector<float>(world->GetLightMapTuning(), world->GetLightMapTuning() + 3),
              (std::vector<float>{0.0f, 1.0f, 1.0f}));

    const PostFilterSettings& pf = world->GetPostFilter();
    // A new world has 0 here, while Clear leaves 1; the two starting states are deliberately
    // checked apart.
    EXPECT_EQ(pf.tableAlpha, 0.0f);
    EXPECT_FALSE(pf.glowEnabled);
    EXPECT_EQ(std::vector<float>(pf.glowFactors, pf.glowFactors + 3), (std::vector<float>{8.0f, 1.1f, 1.0f}));
    EXPECT_EQ(pf.glowSkyFactor, 255u);
    EXPECT_EQ(std::vector<float>(pf.ssao, pf.ssao + 4), (std::vector<float>{60.0f, 0.4f, 1.2f, 0.0f}));
    EXPECT_FALSE(pf.ssaoEnabled);
    EXPECT_FALSE(pf.ssaoDebug);
    EXPECT_EQ(std::vector<float>(pf.legacyTable, pf.legacyTable + 4), (std::vector<float>{1, 1, 1, 0}));
}

TEST_F(WorldTest, DestructionClearsTheGlobalAndTheServices)
{
    // Destroys the world while the fixture is still alive, so the globals can be inspected after
    // the destructor has run.
    world.reset();
    EXPECT_EQ(g_WorldSg, nullptr);
    EXPECT_EQ(GetWorldServices(), nullptr);
    EXPECT_EQ(g_LightmapInfoStorage, nullptr);
}

TEST_F(WorldTest, ClearEmptiesTheLevelAndResetsItsSettings)
{
    // The tree comes first so that the objects below enter it and the visibility areas as they are
    // attached; Clear then has to undo those links too.
    BuildTree();
    Attach<TestVisArea>({0, 0, 0}, {20, 20, 20});
    TestBrush* inside = Attach<TestBrush>({0, 0, 0}, {2, 2, 2});
    auto* plainArea = Attach<PlacedObject>({300, 0, 0}, {20, 20, 20}, OBJ_CLASSID_VISAREA, 7, 4, 3);
    // The brush stands inside the first area, so it is taken out of its present area before it is
    // handed to one 300 units away that does not contain it.
    inside->SetVisArea(nullptr);
    inside->SetVisArea(plainArea);   // an area kind that cannot list its members
    Attach<TestEntity>({5, 0, 5}, {1, 1, 1});
    Attach<PlacedObject>({9, 0, 9}, {1, 1, 1}, OBJ_CLASSID_SOUND, 9, 32, 2);
    world->AddLayer("walls");
    world->SetFrameNumber(77);
    world->SetUndoEnabled(false);
    // Any non-null pointer will do; the test only checks that Clear drops it.
    world->SetPaintPreview(this);
    world->SetMissionName("Harbour");
    world->SetRenderValue(3.0f);
    world->GetPostFilter().ssaoEnabled = true;
    world->GetPostFilter().lookupTexture.Assign("lut.dds");
    const float red[3] = {1, 0, 0};
    // Power 2 is set before the colours, which lets the checks after Clear tell the stored colour
    // (1) from the lit one (2).
    world->SetSunMultiplier(2.0f);
    world->SetSunColors(red, red, red);
    world->GetSelectionManager().AppendObject(world->FindObject(OBJ_CLASSID_SOUND, 0, 0xFFFFFFFFu, ""));
    // Counted beforehand, so the check can ask for exactly one more reset however many the setup
    // caused.
    const int resetsBefore = static_cast<BasicRenderView*>(world->GetView(3))->m_ResetCount;
    ActionList& actions = world->GetActionList();
    // The action refers to a brush that Clear deletes, so both the group and its object reference
    // have to go.
    actions.AddAction(actions.AddGroup("open", false), 0, "door", inside);
    GetDebugLines().clear();
    DebugLine* line = world->AddDebugLine({0, 0, 0}, {1, 2, 3}, 0xFFFF0000u);
    EXPECT_EQ(line->end, Vector3(1, 2, 3));

    world->Clear();

    // Goes through the class IDs 1 to 13 by number, so a list that Clear forgets is reported with
    // its ID.
    for (uint32_t id = 1; id <= 13; ++id)
        EXPECT_EQ(world->CountObjects(id), 0) << id;
    // The chain of live objects is empty, which shows that the objects were deleted and not just
    // taken off their lists.
    EXPECT_EQ(ObjectClass::GetFirstObject(), nullptr);
    EXPECT_EQ(world->GetNumLayers(), 0);
    // Construction makes one camera, but Clear leaves none.
    EXPECT_EQ(world->GetNumCameras(), 0);
    EXPECT_FALSE(world->HasQuadTree());
    // BuildTree had changed these to 16 and 100, so 64 and 160 show that Clear restores the
    // parameters as well as dropping the tree.
    EXPECT_EQ(world->GetQuadTreeParams().subdiv, 64);
    EXPECT_EQ(world->GetQuadTreeParams().cellSize, 160.0f);
    EXPECT_EQ(world->GetFrameNumber(), 1u);
    EXPECT_TRUE(world->IsUndoEnabled());
    EXPECT_EQ(world->GetPaintPreview(), nullptr);
    EXPECT_STREQ(world->GetMissionName(), "Untitled");
    EXPECT_EQ(world->GetRenderValue(), 0.0f);
    EXPECT_EQ(world->GetSelectionManager().GetNumSelected(), 0);
    EXPECT_EQ(parts.terrain->m_clears, 1);
    EXPECT_EQ(static_cast<BasicRenderView*>(world->GetView(3))->m_ResetCount, resetsBefore + 1);
    // Views and tools belong to the world, not to the level, and survive.
    EXPECT_EQ(ViewNames(*world).size(), 7u);
    EXPECT_EQ(world->GetNumTools(), 2);
    EXPECT_EQ(world->GetActionList().GetNumGroups(), 0);
    EXPECT_EQ(world->GetActionList().GetNumRefs(), 0);
    EXPECT_EQ(GetDebugLines().size(), 1u);   // the debug lines outlive the level
    GetDebugLines().clear();

    const PostFilterSettings& pf = world->GetPostFilter();
    // Clear leaves 1 here, unlike the 0 of a newly constructed world.
    EXPECT_EQ(pf.tableAlpha, 1.0f);
    EXPECT_FALSE(pf.ssaoEnabled);
    EXPECT_STREQ(pf.lookupTexture.GetText(), "");
    // Colours go back; Power and the direction stay.
    const SunParams& sun = world->GetSun();
    EXPECT_EQ(sun.power, 2.0f);
    EXPECT_EQ(std::vector<float>(sun.color, sun.color + 4), (std::vector<float>{1, 1, 1, 0}));
    // The colour is white again but the power is still 2, so the lit colour is 1 * 2 = 2 in each
    // channel.
    EXPECT_EQ(std::vector<float>(sun.litColor, sun.litColor + 4), (std::vector<float>{2, 2, 2, 0}));
    EXPECT_EQ(std::vector<float>(sun.ambient, sun.ambient + 3), (std::vector<float>{0.6f, 0.6f, 0.6f}));
    EXPECT_EQ(std::vector<float>(sun.specular, sun.specular + 4), (std::vector<float>{0.5f, 0.5f, 0.5f, 1}));
}

// Follows an object through attach, a refused attach, detach and a repeated detach. Class list,
// quadtree entry and ContainsObject have to agree at each stage.
TEST_F(WorldTest, AttachAppendsToTheClassListAndTheTreeAndDetachTakesBothBack)
{
    BuildTree();
    TestBrush* a = Attach<TestBrush>({0, 0, 0}, {2, 2, 2});
    TestBrush* b = Attach<TestBrush>({50, 0, 0}, {2, 2, 2});
    PlacedObject* light = Attach<PlacedObject>({0, 0, 0}, {1, 1, 1}, OBJ_CLASSID_LIGHT, 3, 2048, 1);
    EXPECT_EQ(ObjectClass::GetFirstObject(), a);

    // New objects go to the tail, so the list keeps the order of attachment; several searches
    // depend on that order.
    EXPECT_EQ(world->GetObjectList(OBJ_CLASSID_BRUSH)->GetHead(), a);
    EXPECT_EQ(world->GetObjectList(OBJ_CLASSID_BRUSH)->GetTail(), b);
    EXPECT_EQ(a->Entry().m_Tree, &world->GetQuadTree());
    EXPECT_EQ(light->Entry().m_Tree, &world->GetQuadTree());
    // Class -1 searches all lists, while a given class restricts the search to its own list.
    EXPECT_TRUE(world->ContainsObject(light, -1));
    EXPECT_TRUE(world->ContainsObject(light, OBJ_CLASSID_LIGHT));
    EXPECT_FALSE(world->ContainsObject(light, OBJ_CLASSID_BRUSH));
    EXPECT_TRUE(world->HasVisibilityObjects());

    // Attaching twice, an unknown class and the area class are refused.
    {
        ScopedCollect log;
        EXPECT_FALSE(world->AttachObject(a));
        EXPECT_EQ(world->CountObjects(OBJ_CLASSID_BRUSH), 2);
        // Objects on the stack are fine here because a refused attach takes no ownership; they are
        // destroyed at the end of the block.
        PlacedObject stray(OBJ_CLASSID_AREA, 9, 0, 2), alien(99, 9, 0, 2);
        EXPECT_FALSE(world->AttachObject(&stray));
        EXPECT_FALSE(world->AttachObject(&alien));
        EXPECT_TRUE(log.Saw("WARNING: Unknown object classID(2) attaching to world"));
        EXPECT_TRUE(log.Saw("WARNING: Unknown object classID(99) attaching to world"));
        // A refused object must not have entered the tree either, or the tree would keep a pointer
        // to a dead stack object.
        EXPECT_EQ(stray.Entry().m_Tree, nullptr);
    }

    world->DetachObject(a);
    // Detaching does not delete, so from here the test owns the object and has to free it.
    std::unique_ptr<ObjectClass> owned(a);
    EXPECT_EQ(world->GetObjectList(OBJ_CLASSID_BRUSH)->GetHead(), b);
    EXPECT_EQ(a->Entry().m_Tree, nullptr);
    EXPECT_FALSE(world->ContainsObject(a, -1));
    world->DetachObject(a);   // a second detach changes nothing
    EXPECT_EQ(world->CountObjects(OBJ_CLASSID_BRUSH), 1);
}

TEST_F(WorldTest, AttachWithoutTreeListsOnlyAndTheRebuildInsertsEveryObject)
{
    // Attached before any tree exists: the objects are only listed, and the rebuild has to pick
    // them up from the class lists.
    TestBrush* brush = Attach<TestBrush>({0, 0, 0}, {2, 2, 2});
    TestOccluder* occluder = Attach<TestOccluder>({10, 0, 0}, {2, 2, 2});
    EXPECT_EQ(brush->Entry().m_Tree, nullptr);
    // A query without a tree is allowed and finds nothing.
    EXPECT_EQ(world->QueryQuadTreeBox(Box3({-5, -5, -5}, {5, 5, 5})), 0);

    ScopedCollect log;
    BuildTree();
    EXPECT_TRUE(log.Saw("Quad tree memory occupied:"));
    EXPECT_EQ(brush->Entry().m_Tree, &world->GetQuadTree());
    EXPECT_EQ(occluder->Entry().m_Tree, &world->GetQuadTree());
    // The rebuild keeps the kinds apart: the occluder goes into channel 2.
    EXPECT_EQ(occluder->Entry().m_Channel, 2);
    // The tree and the stored parameters must report the same grid after a rebuild.
    EXPECT_EQ(world->GetQuadTree().GetGrid(), 16);
    EXPECT_EQ(world->GetQuadTreeParams().subdiv, 16);

    world->DetachObject(occluder);
    std::unique_ptr<ObjectClass> owned(occluder);
    EXPECT_EQ(occluder->Entry().m_Tree, nullptr);
}

// The count doubles until a cell of the longer side is no larger than the requested size. A cell
// of exactly that size is accepted: 10000 / 64 = 156.25 gives 64, while 156.24 needs 128. With
// 2000 by 8000 and 1000 the longer side decides, 8000 / 8. The result is at least 2 and at most
// kMaxGrid.
TEST_F(WorldTest, SubdivisionIsTheSmallestPowerOfTwoWithCellsBelowTheSize)
{
    struct Case {
        float width, length, cell;
        int subdiv;
    } cases[] = {
        {10000, 10000, 160, 64},   {10000, 10000, 5000, 2},     {10000, 10000, 4999, 4},
        {10000, 10000, 20000, 2},  {10000, 10000, 156.25f, 64}, {10000, 10000, 156.24f, 128},
        {2000, 8000, 1000, 8},     {10000, 10000, 0.001f, QuadTree::kMaxGrid},
    };
    for (const Case& c : cases)
        EXPECT_EQ(World::ComputeSubdivision(c.width, c.length, c.cell), c.subdiv) << c.width << " " << c.cell;

    // Sizes that are not positive numbers are refused and leave the tree alone.
    BuildTree();
    ScopedCollect log;
    for (float bad : {0.0f, -5.0f, NAN, INFINITY})
        EXPECT_FALSE(world->RebuildQuadTree(1000, 1000, -100, 100, bad)) << bad;
    // Equal minimum and maximum heights leave no volume and are refused as well.
    EXPECT_FALSE(world->RebuildQuadTree(1000, 1000, 100, 100, 50));
    // Grid 16 and cell size 100 are BuildTree's values, so the refused calls changed neither the
    // tree nor the parameters.
    EXPECT_EQ(world->GetQuadTree().GetGrid(), 16);
    EXPECT_EQ(world->GetQuadTreeParams().cellSize, 100.0f);
}

TEST_F(WorldTest, FindMatchesNameOrUniqueIdInListOrder)
{
    // Two objects of one class with different names and IDs, so a search can be given the name of
    // one and the ID of the other.
    auto* first = Attach<PlacedObject>({0, 0, 0}, {1, 1, 1}, OBJ_CLASSID_SOUND, 9, 32, 2);
    auto* second = Attach<PlacedObject>({0, 0, 0}, {1, 1, 1}, OBJ_CLASSID_SOUND, 9, 32, 2);
    first->SetName("horn");
    first->SetUniqueId(7);
    second->SetName("bell");
    second->SetUniqueId(9);
    // The entity and the actor share class and name; only the entity class, 0 or 1, tells them
    // apart.
    auto* entity = Attach<TestEntity>({0, 0, 0}, {1, 1, 1}, 0);
    auto* actor = Attach<TestEntity>({0, 0, 0}, {1, 1, 1}, 1);
    entity->SetName("guard");
    actor->SetName("guard");

    // Either a matching name or a matching ID is enough, and the first object in the list that
    // fits wins. 0xFFFFFFFF matches no ID used here, which leaves the name to decide. Names are
    // case sensitive, a null name matches nothing, and an unknown class such as 42 gives null.
    struct Case {
        int classId, entityClass;
        uint32_t uniqueId;
        const char* name;
        ObjectClass* expected;
    } cases[] = {
        {OBJ_CLASSID_SOUND, 0, 0xFFFFFFFFu, "bell", second},
        {OBJ_CLASSID_SOUND, 0, 9, "horn", first},       // the name matches the first one
        {OBJ_CLASSID_SOUND, 0, 7, "bell", first},       // the ID matches the first one
        {OBJ_CLASSID_SOUND, 0, 0xFFFFFFFFu, "Bell", nullptr},
        {OBJ_CLASSID_SOUND, 0, 0xFFFFFFFFu, nullptr, nullptr},
        {OBJ_CLASSID_TAGPOINT, 0, 7, "horn", nullptr},
        {OBJ_CLASSID_ENTITY, 0, 0xFFFFFFFFu, "guard", entity},
        {OBJ_CLASSID_ENTITY, 1, 0xFFFFFFFFu, "guard", actor},
        {42, 0, 7, "horn", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(world->FindObject(c.classId, c.entityClass, c.uniqueId, c.name), c.expected)
            << c.classId << " " << (c.name ? c.name : "(null)");
}

TEST_F(WorldTest, StoredPointerLookupSearchesTheListsInOrder)
{
    auto* entity = Attach<TestEntity>({0, 0, 0}, {1, 1, 1});
    auto* brush = Attach<TestBrush>({0, 0, 0}, {1, 1, 1});
    auto* light = Attach<PlacedObject>({0, 0, 0}, {1, 1, 1}, OBJ_CLASSID_LIGHT, 3, 2048, 1);
    auto* way1 = Attach<PlacedObject>({0, 0, 0}, {1, 1, 1}, OBJ_CLASSID_WAYPOINT, 9, 128, 2);
    auto* way2 = Attach<PlacedObject>({0, 0, 0}, {1, 1, 1}, OBJ_CLASSID_WAYPOINT, 9, 128, 2);
    // The entity and the brush share a stored pointer on purpose. The search over all classes has
    // to return the brush although the entity was attached first, so the order of the lists
    // decides and not the order of attachment.
    entity->SetOldPointer(0x1000);
    brush->SetOldPointer(0x1000);
    light->SetOldPointer(0x2000);
    way1->SetOldPointer(0x3000);
    way2->SetOldPointer(0x4000);

    struct Case {
        uint32_t pointer;
        int classId;
        ObjectClass* expected;
    } cases[] = {
        {0x1000, -1, brush}, {0x1000, OBJ_CLASSID_ENTITY, entity}, {0x1000, OBJ_CLASSID_AREA, nullptr},
        {0x2000, -1, light}, {0x2000, OBJ_CLASSID_BRUSH, nullptr}, {0x4000, OBJ_CLASSID_WAYPOINT, way2},
        {0x5000, -1, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(world->FindObjectByOldPointer(c.pointer, c.classId), c.expected) << c.pointer << " " << c.classId;

    // The waypoint lookup answers first while it exists, and goes with Clear.
    world->BuildWayPointLookup();
    ASSERT_TRUE(world->HasWayPointLookup());
    way2->SetOldPointer(0x3000);   // the list would now find way1 first; the map still has way2 at 0x4000
    // No object in the lists carries 0x4000 any more, so this answer can only come from the map.
    // Once the map is freed the same question gives null.
    EXPECT_EQ(world->FindObjectByOldPointer(0x4000, -1), way2);
    world->FreeWayPointLookup();
    EXPECT_EQ(world->FindObjectByOldPointer(0x4000, -1), nullptr);
    world->Clear();
    world->BuildWayPointLookup();   // without waypoints nothing is built
    EXPECT_FALSE(world->HasWayPointLookup());
}

// The fix-up reads the keys from the lists' dense arrays beside the flag words: the same objects in the
// same order as a visit of the lists, whatever was detached (an array hole) or rekeyed, and an object
// out of the lists is never found even with a matching key.
TEST_F(WorldTest, FixUpReadsTheListsKeysInSearchOrderWithoutTheObjects)
{
    // The light and the entity are attached before the brushes but share their key, so the order
    // of attachment cannot pass for the search order.
    auto* light = Attach<PlacedObject>({0, 0, 0}, {1, 1, 1}, OBJ_CLASSID_LIGHT, 3, 2048, 1);
    auto* entity = Attach<TestEntity>({0, 0, 0}, {1, 1, 1});
    auto* gone = Attach<TestBrush>({0, 0, 0}, {1, 1, 1});
    auto* brush = Attach<TestBrush>({0, 0, 0}, {1, 1, 1});
    // Keeps key 0, which means that no key is stored; it must not appear among the collected keys.
    auto* unkeyed = Attach<TestBrush>({0, 0, 0}, {1, 1, 1});
    auto* later = Attach<TestBrush>({0, 0, 0}, {1, 1, 1});
    light->SetOldPointer(0x10);
    entity->SetOldPointer(0x10);
    gone->SetOldPointer(0x10);
    brush->SetOldPointer(0x10);
    later->SetOldPointer(0x30);
    later->SetOldPointer(0x20);   // the last key set counts
    world->DetachObject(gone);    // leaves a hole in the brushes' array; still alive with its key
    std::unique_ptr<ObjectClass> owned(gone);
    (void)unkeyed;

    std::vector<StoredKeyEntry> keys;
    ASSERT_TRUE(world->CollectLevelObjectKeys(keys));
    std::vector<StoredKeyEntry> visited;
    // Builds the reference result by visiting the objects themselves, leaving out those without a
    // key just as the collection does.
    world->ForEachLevelObject([&](ObjectClass* o) {
        if (o->GetOldPointer() != 0)
            visited.push_back({o->GetOldPointer(), o->GetClassID(), o});
    });
    // Fatal, because the loop below indexes both vectors by the same position.
    ASSERT_EQ(keys.size(), visited.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i].object, visited[i].object) << i;
        EXPECT_EQ(keys[i].key, visited[i].key) << i;
        EXPECT_EQ(keys[i].classId, visited[i].classId) << i;
    }

    // Class 0xFFFFFFFF accepts any class. Key 0x10 then gives the attached brush and not the
    // detached one, and 0x30 gives null because that key was replaced by 0x20.
    const struct {
        uint32_t key, classId;
        ObjectClass* found;
    } cases[] = {{0x10, 0xFFFFFFFFu, brush},          {0x10, OBJ_CLASSID_ENTITY, entity},
                 {0x10, OBJ_CLASSID_LIGHT, light},    {0x20, OBJ_CLASSID_BRUSH, later},
                 {0x30, OBJ_CLASSID_BRUSH, nullptr},  {0x10, OBJ_CLASSID_SOUND, nullptr}};
    // Each reference is stored as two 32-bit values, the key and then the class ID.
    FilePtr f(std::tmpfile());
    for (const auto& c : cases)
        ASSERT_TRUE(WriteU32(f.get(), c.key) && WriteU32(f.get(), c.classId));
    // Moves back to the start; the C library also requires a repositioning call between writing to
    // and reading from the same stream.
    std::rewind(f.get());
    // Sized once and not changed afterwards, so no reference moves between being read and being
    // resolved.
    std::vector<ObjectRef> refs(std::size(cases));
    for (ObjectRef& r : refs)
        ASSERT_TRUE(r.Serialize(f.get(), false));
    // Reading only stores key and class; the pointers are filled in by this separate step, once
    // all references have been read.
    ResolveObjectRefs();
    for (size_t i = 0; i < refs.size(); ++i)
        EXPECT_EQ(refs[i].GetPtr(), cases[i].found) << std::hex << cases[i].key << " " << std::dec << cases[i].classId;
}

TEST_F(WorldTest, CollectAllObjectsAppendsTheUnselectedInSearchOrder)
{
    auto* light = Attach<PlacedObject>({0, 0, 0}, {1, 1, 1}, OBJ_CLASSID_LIGHT, 3, 2048, 1);
    auto* sound = Attach<PlacedObject>({0, 0, 0}, {1, 1, 1}, OBJ_CLASSID_SOUND, 9, 32, 2);
    auto* picked = Attach<PlacedObject>({0, 0, 0}, {1, 1, 1}, OBJ_CLASSID_SOUND, 9, 32, 2);
    auto* brush = Attach<TestBrush>({0, 0, 0}, {1, 1, 1});
    // Set directly, without the selection manager: the flag on the object is what leaves it out.
    picked->SetFlag(OBJ_FLAG_SELECTED, true);
    // Starts with one entry, which has to survive because the function appends and does not clear.
    std::vector<ObjectClass*> out{nullptr};
    world->CollectAllObjects(out);
    // Brushes come before sounds and sounds before lights, although the light was attached first.
    EXPECT_EQ(out, (std::vector<ObjectClass*>{nullptr, brush, sound, light}));
}

TEST_F(WorldTest, LayersAreFoundByExactName)
{
    // Names that differ only in case are two separate layers, with indices 0 and 1 in the order
    // they were added.
    world->AddLayer("Walls");
    world->AddLayer("walls");
    EXPECT_EQ(world->FindLayer("walls"), 1);
    EXPECT_EQ(world->FindLayer("Walls"), 0);
    EXPECT_EQ(world->FindLayer("WALLS"), -1);
    EXPECT_EQ(world->FindLayer(nullptr), -1);
    EXPECT_EQ(world->FindLayerByName("walls"), world->GetLayer(1));
    ScopedCollect log;
    // An index past the end gives null and reports one error, unlike a failed search by name,
    // which just gives -1.
    EXPECT_EQ(world->GetLayer(2), nullptr);
    EXPECT_EQ(log.Errors(), 1);
}

TEST_F(WorldTest, ClearingLayersUnhooksDetachedObjectsThatUseThem)
{
    LayerRecord* layer = world->AddLayer("props");
    auto held = std::make_unique<PlacedObject>(OBJ_CLASSID_SOUND, 9, 32, 2);   // as an undo record holds it
    held->SetLayer(layer);
    held->SetFlag(OBJ_FLAG_HAS_LAYER, true);
    // The object is on none of the world's lists, yet Clear must reach it; otherwise it would keep
    // pointing at a layer the world no longer has.
    world->Clear();
    EXPECT_EQ(held->GetLayer(), nullptr);
    EXPECT_FALSE(held->GetFlags() & OBJ_FLAG_HAS_LAYER);
}

TEST_F(WorldTest, AttachPlacesObjectsInTheirVisibilityArea)
{
    BuildTree();
    // The room spans -10 to 10 on each axis and the hall 90 to 110 on x, so the position (2,0,2)
    // used below lies in the room alone.
    TestVisArea* room = Attach<TestVisArea>({0, 0, 0}, {20, 20, 20});
    TestVisArea* hall = Attach<TestVisArea>({100, 0, 0}, {20, 20, 20});

    auto* inside = Attach<PlacedObject>({2, 0, 2}, {1, 1, 1}, OBJ_CLASSID_SOUND, 9, 32, 2);
    EXPECT_EQ(inside->GetVisArea(), room);

    auto outdoor = std::make_unique<PlacedObject>(OBJ_CLASSID_SOUND, 9, 32, 2);
    outdoor->Place({2, 0, 2}, {1, 1, 1});
    // The flag is set before attaching because the area is chosen during the attach. The object
    // stands in the room and still gets no area.
    outdoor->SetFlags(OBJ_FLAG_OUTDOOR_ONLY);
    // The pointer is released only after a successful attach, so a failure here still frees the
    // object.
    ASSERT_TRUE(world->AttachObject(outdoor.get()));
    EXPECT_EQ(outdoor.release()->GetVisArea(), nullptr);

    // A forced object listed by the hall goes there wherever it stands.
    auto forced = std::make_unique<PlacedObject>(OBJ_CLASSID_SOUND, 9, 32, 2);
    forced->Place({2, 0, 2}, {1, 1, 1});
    forced->SetFlags(OBJ_FLAG_FORCED_VISAREA);
    // The hall has to list the object before it is attached, because that is when the forced area
    // is looked up.
    hall->m_forced.push_back(forced.get());
    ASSERT_TRUE(world->AttachObject(forced.get()));
    EXPECT_EQ(forced->GetVisArea(), hall);
    EXPECT_TRUE(forced.release()->GetFlags() & OBJ_FLAG_FORCED_VISAREA);

    // A forced object no area lists loses the flag and is placed by its box centre.
    auto orphan = std::make_unique<PlacedObject>(OBJ_CLASSID_SOUND, 9, 32, 2);
    orphan->Place({2, 0, 2}, {1, 1, 1});
    orphan->SetFlags(OBJ_FLAG_FORCED_VISAREA);
    ASSERT_TRUE(world->AttachObject(orphan.get()));
    EXPECT_EQ(orphan->GetVisArea(), room);
    EXPECT_FALSE(orphan.release()->GetFlags() & OBJ_FLAG_FORCED_VISAREA);

    world->DetachObject(inside);
    std::unique_ptr<ObjectClass> owned(inside);
    EXPECT_EQ(inside->GetVisArea(), nullptr);
    // Both sides of the link are cut: the object forgets its area and the area drops the object
    // from its members.
    EXPECT_EQ(std::count(room->m_members.begin(), room->m_members.end(), inside), 0);
}

TEST_F(WorldTest, AnAttachedAreaTakesInTheBrushesAndEntitiesItHolds)
{
    BuildTree();
    // These objects are attached before any area exists, so they start without one; attaching the
    // room has to collect them through the tree.
    TestBrush* brush = Attach<TestBrush>({3, 0, 3}, {2, 2, 2});
    TestBrush* pivotBrush = Attach<TestBrush>({30, 0, 3}, {2, 2, 2});
    TestEntity* entity = Attach<TestEntity>({-3, 0, -3}, {1, 1, 1});
    TestBrush* far = Attach<TestBrush>({300, 0, 300}, {2, 2, 2});
    auto* sound = Attach<PlacedObject>({1, 0, 1}, {1, 1, 1}, OBJ_CLASSID_SOUND, 9, 32, 2);
    (void)pivotBrush;

    TestVisArea* room = Attach<TestVisArea>({0, 0, 0}, {20, 20, 20});
    EXPECT_EQ(brush->GetVisArea(), room);
    EXPECT_EQ(entity->GetVisArea(), room);
    EXPECT_EQ(far->GetVisArea(), nullptr);
    EXPECT_EQ(sound->GetVisArea(), nullptr);   // only channel 0 kinds are gathered
    EXPECT_EQ(world->FindVisAreaAt({5, 5, 5}), room);
    EXPECT_EQ(world->FindVisAreaAt({50, 5, 5}), nullptr);

    // Areas without a compiled BSP, unusable ones and ones without an inverse matrix hold nothing; the
    // missing matrix is reported and the area skipped.
    struct Case {
        bool bsp, usable, inverse;
        int errors;
    } cases[] = {{false, true, true, 0}, {true, false, true, 0}, {true, true, false, 1}};
    for (const Case& c : cases) {
        room->m_bsp = c.bsp;
        room->m_usable = c.usable;
        room->m_hasInverse = c.inverse;
        ScopedCollect log;
        // Runs the gathering again for an area that already has members; one that can no longer
        // hold anything must give up those it had.
        world->UpdateObjectVisArea(room);
        EXPECT_TRUE(room->m_members.empty());
        EXPECT_EQ(world->FindVisAreaAt({5, 5, 5}), nullptr);
        // For the missing matrix two errors are expected in all, counted over both the update and
        // the point lookup after it.
        EXPECT_EQ(log.Errors(), 2 * c.errors) << c.bsp << c.usable << c.inverse;
        EXPECT_EQ(log.Saw("inverse"), c.errors > 0);
    }
}

TEST_F(WorldTest, BrushesAndEntitiesCastingSunShadowAreSetUpOnAttachAndOnANewSunDirection)
{
    BuildTree();
    auto caster = std::make_unique<TestBrush>();
    // Flags are set before the attach, which is when the shadow is set up. A brush casts a sun
    // shadow only if this flag asks for it, while an entity casts one unless its own flag forbids
    // it.
    caster->m_flags = BRUSH_CAST_SUN_SHADOW;
    caster->Place({0, 0, 0}, {1, 1, 1});
    TestBrush* brush = caster.get();
    ASSERT_TRUE(world->AttachObject(caster.release()));
    TestBrush* plain = Attach<TestBrush>({5, 0, 0}, {1, 1, 1});
    auto shadowless = std::make_unique<TestEntity>();
    shadowless->m_entityFlags = IWorldEntity::ENTITY_NO_SUN_SHADOW;
    shadowless->Place({9, 0, 0}, {1, 1, 1});
    TestEntity* quiet = shadowless.get();
    ASSERT_TRUE(world->AttachObject(shadowless.release()));
    TestEntity* entity = Attach<TestEntity>({12, 0, 0}, {1, 1, 1});

    EXPECT_TRUE(brush->m_castsSunShadow);
    // One update comes from the attach, and the new sun direction adds the second.
    EXPECT_EQ(brush->m_shadowUpdates, 1);
    EXPECT_FALSE(plain->m_castsSunShadow);
    EXPECT_TRUE(entity->m_castsSunShadow);
    EXPECT_FALSE(quiet->m_castsSunShadow);

    world->SetSunDirection({0, -1, 0});
    EXPECT_EQ(world->GetSun().direction, Vector3(0, -1, 0));
    EXPECT_EQ(brush->m_shadowUpdates, 2);
    // A new direction must pass over the objects that cast no sun shadow, so their count stays at
    // 0.
    EXPECT_EQ(plain->m_shadowUpdates, 0);
    EXPECT_EQ(entity->m_shadowUpdates, 2);
    EXPECT_EQ(quiet->m_shadowUpdates, 0);
}

TEST_F(WorldTest, CreateBrushKeepsABrushWhoseModelFailedToLoad)
{
    struct Case {
        bool tree, modelLoads;
        const char* warning;
    } cases[] = {
        {true, true, nullptr},
        {true, false, "WARNING: Failed to load model <rock.zmf>"},
        {false, true, "WARNING: Quadtree not defined to place brush"},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty level without a tree, so the new brush is the head of its
        // list and the tree exists only where the case builds one.
        world->Clear();
        if (c.tree)
            BuildTree();
        parts.modelLoads = c.modelLoads;
        // Opened after BuildTree, because a rebuild logs its memory use and would spoil the check
        // that the first case logs nothing.
        ScopedCollect log;
        ObjectClass* object = world->CreateBrush("rock.zmf", {1, 2, 3}, {2, 2, 2}, Quaternion(), 0);
        // A failed model load or a missing tree only causes a warning; the brush is still created,
        // listed and positioned.
        ASSERT_NE(object, nullptr);
        auto* brush = static_cast<TestBrush*>(object);
        EXPECT_EQ(brush->m_model, "rock.zmf");
        EXPECT_EQ(world->GetObjectList(OBJ_CLASSID_BRUSH)->GetHead(), object);
        EXPECT_EQ(brush->Entry().m_Tree != nullptr, c.tree);
        Vector3 p;
        object->GetPosition(&p);
        EXPECT_EQ(p, Vector3(1, 2, 3));
        EXPECT_TRUE(c.warning ? log.Saw(c.warning) : log.device.lines.empty()) << (c.warning ? c.warning : "");
    }
}

TEST_F(WorldTest, ViewsAreFoundWithoutRegardToCase)
{
    EXPECT_EQ(world->FindView("top"), world->GetView(1));
    EXPECT_EQ(world->FindView("Side"), nullptr);
    EXPECT_TRUE(world->SetActiveViewByName("BACK"));
    EXPECT_EQ(world->GetActiveView(), world->GetView(5));
    // Activating a view by name moves the camera controller along with it.
    EXPECT_EQ(world->GetCameraCtrl().GetView(), world->GetView(5));
    // An unknown name returns false and leaves the active view as it was.
    EXPECT_FALSE(world->SetActiveViewByName("Side"));
    EXPECT_EQ(world->GetActiveView(), world->GetView(5));
    // With false as the second argument only the active view changes; the controller stays on view
    // 5.
    world->SetActiveView(world->GetView(2), false);
    EXPECT_EQ(world->GetActiveView(), world->GetView(2));
    EXPECT_EQ(world->GetCameraCtrl().GetView(), world->GetView(5));

    // Framing the selection grows a box around each selected object; an empty selection frames nothing.
    auto* view = static_cast<BasicRenderView*>(world->GetView(2));
    world->ZoomToSelection();
    EXPECT_EQ(view->m_ZoomCount, 0);
    auto* a = Attach<PlacedObject>({0, 0, 0}, {2, 2, 2}, OBJ_CLASSID_SOUND, 9, 32, 2);
    auto* b = Attach<PlacedObject>({10, 4, 0}, {2, 2, 2}, OBJ_CLASSID_SOUND, 9, 32, 2);
    world->GetSelectionManager().AppendObject(a);
    world->GetSelectionManager().AppendObject(b);
    world->ZoomToSelection();
    EXPECT_EQ(view->m_ZoomCount, 1);
    // The first box spans -1 to 1 on each axis, the second 9 to 11, 3 to 5 and -1 to 1; their
    // union is (-1,-1,-1) to (11,5,1).
    EXPECT_EQ(view->m_LastZoomBox.min, Vector3(-1, -1, -1));
    EXPECT_EQ(view->m_LastZoomBox.max, Vector3(11, 5, 1));
}

TEST_F(WorldTest, SunColoursFollowThePower)
{
    const float orange[3] = {1.0f, 0.5f, 0.0f}, grey[3] = {0.3f, 0.3f, 0.3f}, specular[3] = {0.9f, 0.8f, 0.7f};
    world->SetSunMultiplier(2.0f);
    // A null argument leaves that colour as it is, so the ambient still has its default 0.6 below.
    world->SetSunColors(orange, nullptr, nullptr);
    const SunParams& sun = world->GetSun();
    // Orange times power 2: 1, 0.5, 0 becomes 2, 1, 0, while the fourth component stays 0.
    EXPECT_EQ(std::vector<float>(sun.litColor, sun.litColor + 4), (std::vector<float>{2.0f, 1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(std::vector<float>(sun.litColorCopy, sun.litColorCopy + 3), (std::vector<float>{2.0f, 1.0f, 0.0f}));
    EXPECT_EQ(std::vector<float>(sun.ambient, sun.ambient + 3), (std::vector<float>{0.6f, 0.6f, 0.6f}));
    world->SetSunColors(nullptr, grey, specular);
    EXPECT_EQ(std::vector<float>(sun.ambient, sun.ambient + 3), (std::vector<float>{0.3f, 0.3f, 0.3f}));
    // Callers pass three components; the fourth is filled in as 1 for specular.
    EXPECT_EQ(std::vector<float>(sun.specularCopy, sun.specularCopy + 4), (std::vector<float>{0.9f, 0.8f, 0.7f, 1.0f}));

    float c[4], a[4], s[4];
    world->GetSunParams(c, a, s);
    // Returns the colour as it was set, without the power, so 1, 0.5, 0 and not 2, 1, 0.
    EXPECT_EQ(std::vector<float>(c, c + 4), (std::vector<float>{1.0f, 0.5f, 0.0f, 0.0f}));
    EXPECT_EQ(a[3], 1.0f);
    EXPECT_EQ(std::vector<float>(s, s + 4), (std::vector<float>{0.9f, 0.8f, 0.7f, 1.0f}));
    // Each output is optional, so a caller may pass null for what it does not need.
    world->GetSunParams(nullptr, nullptr, nullptr);
}

TEST_F(WorldTest, LightmapDescriptionsAreSharedByNameAndLeaveTheListAtTheirLastRelease)
{
    LightmapDesc* walls = world->GetOrCreateLightmap("Walls");
    LightmapDesc* floor = world->GetOrCreateLightmap("floor");
    // The name is matched without regard to case, and the description keeps the spelling it was
    // created with.
    EXPECT_EQ(world->GetOrCreateLightmap("WALLS"), walls);
    EXPECT_EQ(world->GetNumLightmaps(), 2);
    EXPECT_STREQ(walls->GetName(), "Walls");
    // A new description starts at -1, not 0. After two AddRefs it takes three releases, returning
    // 1, 0 and -1, to remove it; reaching 0 does not yet do so.
    EXPECT_EQ(walls->GetRefCount(), -1);

    walls->AddRef();
    walls->AddRef();
    EXPECT_EQ(walls->Release(), 1);
    EXPECT_EQ(walls->Release(), 0);
    EXPECT_EQ(world->GetNumLightmaps(), 2);
    EXPECT_EQ(walls->Release(), -1);   // gone: deleted and out of the list
    EXPECT_EQ(world->GetNumLightmaps(), 1);
    EXPECT_EQ(world->GetLightmap(0), floor);
    world->RemoveLightmap(walls);      // no longer listed: nothing happens
    EXPECT_EQ(world->GetNumLightmaps(), 1);
}

TEST_F(WorldTest, ClearStartsTheTerrainLightmapFromItsDefaults)
{
    // The terrain's description is a member handed out by reference and is reset in place, while
    // the named ones are removed from the list altogether.
    LightmapDesc& terrain = world->GetTerrainLightmap();
    terrain.m_Width = 2048;
    terrain.m_Ambient = 0x01FF8800u;
    terrain.m_Gamma = 2.2f;
    terrain.SetName("old level");
    world->GetOrCreateLightmap("rocks");

    world->Clear();
    const LightmapDesc& fresh = world->GetTerrainLightmap();
    EXPECT_EQ(fresh.m_Width, 256);
    EXPECT_EQ(fresh.m_Ambient, 0u);
    EXPECT_EQ(fresh.m_Gamma, 0.0f);
    EXPECT_STREQ(fresh.GetName(), "");
    EXPECT_EQ(world->GetNumLightmaps(), 0);
}

// ---- undo records ----

class WorldUndoTest : public WorldUndoFixture {
protected:
    // Places a unit-sized sound on the x axis; the different positions only keep the objects
    // apart.
    PlacedObject* Sound(float x)
    {
        return Attach<PlacedObject>({x, 0, 0}, {1, 1, 1}, OBJ_CLASSID_SOUND, 9, 32, 2);
    }
    // Deletes objects as the World's delete command does: push, own, detach.
    void Delete(const std::vector<ObjectClass*>& objects)
    {
        auto* record = new World_UndoDelete;
        record->SetObjects(objects);
        // With several objects the record is told not to restore the selection, so undoing brings
        // them back unselected.
        if (objects.size() > 1)
            record->SetRestoreSelection(false);
        PushUndo(record);
        // From here the record is responsible for deleting the objects, which the detach below
        // leaves alive but on no list. Undoing gives them back to the world.
        record->SetOwnsObjects(true);
        for (ObjectClass* o : objects) {
            o->OnDelete();
            world->DetachObject(o);
        }
    }
};

TEST_F(WorldUndoTest, UndoingADeletionPutsTheObjectBackSelectedAndRedoTakesItOutAgain)
{
    PlacedObject* a = Sound(0);
    PlacedObject* other = Sound(5);
    Delete({a});
    EXPECT_FALSE(world->ContainsObject(a, -1));
    EXPECT_EQ(a->Entry().m_Tree, nullptr);

    // Something else was selected meanwhile: it gives way, bit and all.
    other->SetFlag(OBJ_FLAG_SELECTED, true);
    Selection().AppendObject(other);
    UndoLast();
    EXPECT_TRUE(world->ContainsObject(a, OBJ_CLASSID_SOUND));
    EXPECT_EQ(a->Entry().m_Tree, &world->GetQuadTree());
    EXPECT_TRUE(a->IsSelected());
    EXPECT_FALSE(other->IsSelected());
    EXPECT_EQ(Selection().m_Objects, std::vector<ObjectClass*>{a});
    // Restoring the selection must not leave its own undo recording switched off.
    EXPECT_TRUE(Selection().m_RecordUndo);

    RedoNext();
    EXPECT_FALSE(world->ContainsObject(a, -1));
    EXPECT_EQ(Selection().GetNumSelected(), 0);
    // The record owns the object again and deletes it with the history.
    ClearUndoHistory();
    // `other` is now the first live object, so the deleted sound, created before it, has really
    // been freed.
    EXPECT_EQ(ObjectClass::GetFirstObject(), other);
}

TEST_F(WorldUndoTest, UndoingADeletionOfSeveralRestoresThemInDeletionOrder)
{
    PlacedObject* a = Sound(0);
    PlacedObject* b = Sound(1);
    PlacedObject* c = Sound(2);
    // Deleted in the order c, a, against their order in the list. Undoing appends in the record's
    // order behind the remaining b, which gives b, c, a and not the original a, b, c.
    Delete({c, a});
    EXPECT_EQ(world->CountObjects(OBJ_CLASSID_SOUND), 1);
    UndoLast();
    ListClass* head = world->GetObjectList(OBJ_CLASSID_SOUND)->GetHead();
    ASSERT_EQ(head, b);
    EXPECT_EQ(head->m_next, c);
    EXPECT_EQ(head->m_next->m_next, a);
    EXPECT_EQ(Selection().GetNumSelected(), 0);   // the list form leaves the selection alone
}

TEST_F(WorldUndoTest, CloneRecordsComeFromThePoolAndDeleteOnlyTheClonesTheyOwn)
{
    PlacedObject* source = Sound(0);
    auto clone = std::make_unique<PlacedObject>(OBJ_CLASSID_SOUND, 9, 32, 2);
    clone->Place({3, 0, 0}, {1, 1, 1});
    PlacedObject* copy = clone.get();
    ASSERT_TRUE(world->AttachObject(clone.release()));

    World_UndoClone* record = World_UndoClone::Take(world->GetClonePool());
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->GetName(), "Clone");
    // Pairs the clone with its source, so that undo can select the source and redo the clone.
    record->SetSingle(copy, source);
    PushUndo(record);

    UndoLast();
    EXPECT_FALSE(world->ContainsObject(copy, -1));
    // Once undone, the clone is on no list and the record is its owner; redo hands it back to the
    // world and ends that ownership.
    EXPECT_TRUE(record->OwnsClones());
    EXPECT_TRUE(source->IsSelected());
    EXPECT_EQ(Selection().m_Objects, std::vector<ObjectClass*>{source});

    RedoNext();
    EXPECT_TRUE(world->ContainsObject(copy, OBJ_CLASSID_SOUND));
    EXPECT_TRUE(copy->IsSelected());
    EXPECT_FALSE(source->IsSelected());
    EXPECT_FALSE(record->OwnsClones());

    // Released after its redo the record keeps no clone: taking it again deletes nothing.
    ClearUndoHistory();
    EXPECT_EQ(world->GetClonePool().GetNumUnused(), 64);
    World_UndoClone* again = World_UndoClone::Take(world->GetClonePool());
    // The same address comes back, so the record was returned to the pool for reuse and not freed.
    // Any state left from its last use therefore has to be reset when it is taken.
    EXPECT_EQ(again, record);
    EXPECT_TRUE(world->ContainsObject(copy, OBJ_CLASSID_SOUND));
    EXPECT_EQ(again->GetSingleClone(), nullptr);

    // A record released while it owns its clones deletes them at the next reset.
    again->AddPair(copy, source);
    // A pair without a clone must be skipped by undo and by the later deletion.
    again->AddPair(nullptr, source);
    again->SetRestoreSelection(false);
    again->Undo();
    EXPECT_FALSE(world->ContainsObject(copy, -1));
    again->Release();
    // Release leaves the owned clone alive; taking the record again resets it and deletes the
    // clone. The record then goes straight back to the pool.
    World_UndoClone::Take(world->GetClonePool())->Release();
    EXPECT_EQ(ObjectClass::GetFirstObject(), source);
    // The source is the only live object left, which shows that the clone was deleted and its
    // source was not.
    EXPECT_EQ(ObjectClass::GetFirstObject()->GetNextObject(), nullptr);
}

} // namespace
} // namespace Zint::Test
