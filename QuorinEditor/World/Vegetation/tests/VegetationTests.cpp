// Vegetation: object naming and brightness, the pool, transforms, the quadtree's cell math and walks,
// queries, shadow boxes, the stored block's versions and files, script properties with undo, and the
// conversion to brushes.
#include "World/Vegetation/Vegetation.h"
#include "World/Vegetation/tests/VegetationFixture.h"

#include "Kernel/ConCommand.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/tests/ReportRecorder.h"
#include "MeshSystem/tests/ZmfTestFolder.h"
#include "MeshSystem/tests/ZmfTestWriter.h"
#include "Undo/UndoInterface.h"
#include "World/Brushes/Brush.h"
#include "World/LevelFiles.h"
#include "Kernel/MemoryExporter.h"
#include "World/RenderView.h"
#include "World/Vegetation/VegetationQuadTree.h"
#include "World/Vegetation/VegetationUndo.h"
#include "World/World.h"
#include "World/WorldFileIO.h"
#include "World/tests/WorldFixture.h"
#include "RenderSystem/RenderManager.h"
#include "script/ScriptManager.h"
#include "script/ScriptValue.h"

#include <limits>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

namespace Zint::Test {

namespace {

// Checks the vegetation system from single instances up to level files, mostly through the
// fixture's world and its "plant" object, whose model is one face at y 1. The tests share one
// pattern: place instances, change them through the public calls, then compare the instance list,
// the quadtree cells and the undo history, which have to agree after each step. Blocks are written
// by hand or by Write and read back from memory or disk. Undo history, settings and the script
// error path are process-wide, so the order of steps inside a test matters. Vectors are compared
// per component with a small tolerance.
void ExpectNear(const Vector3& a, const Vector3& b, float eps = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

} // namespace

// ---- objects, brightness, pool and transforms ----

TEST_F(VegetationTest, ObjectNamesComeFromTheModelPath)
{
    // 264 characters in all: a path this long is expected to come back whole as the name,
    // extension included. The shorter cases lose the folders, then everything from the first dot
    // of the file name, so "oak.big.zmf" gives "oak" while the dot in the folder "dir.x" does not
    // count.
    const std::string longName = std::string(260, 'a') + ".zmf";
    const struct {
        std::string path, name;
    } cases[] = {{"plant", "plant"},
                 {"Objects\\Trees\\oak.big.zmf", "oak"},
                 {"C:\\dir.x\\fir", "fir"},
                 {longName, longName}};
    // Collects the warnings about models that do not load, so that the text can be checked below.
    ScopedCollect quiet;
    for (const auto& c : cases)
        EXPECT_EQ(std::string(veg->AddObject(category, c.path.c_str())->m_Name.c_str()), c.name) << c.path;
    // A model that does not load leaves a usable object of radius 0.01.
    VegetationObject* missing = veg->FindObject("fir");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->m_Lod0, nullptr);
    EXPECT_FLOAT_EQ(missing->m_Radius, 0.01f);
    EXPECT_TRUE(quiet.Saw("WARNING: Failed to vegetation object <C:\\dir.x\\fir>"));
    // The LOD distance is kept squared in world units: the default setting of 75 stands for 750
    // units, and 750 * 750 is 562500.
    EXPECT_FLOAT_EQ(plant->m_LodDistSq, 562500.0f);
    // The model's only face is 1 by 1, so half its side is 0.5; the base centre is the middle of
    // that face, at its height of 1.
    EXPECT_FLOAT_EQ(plant->m_Radius, 0.5f);
    ExpectNear(plant->m_BaseCentre, Vector3(0.5f, 1.0f, 0.5f));
}

// The product is cut to an integer and held between 0 and 255: 2.5 gives 320 and so 255, -1 gives
// -128 and so 0, and 1.999 gives 255.87, which becomes 255.
TEST_F(VegetationTest, BrightnessIsTheDefaultTimes128Clamped)
{
    const struct {
        float brightness;
        int expected;
    } cases[] = {{1.0f, 128}, {2.5f, 255}, {-1.0f, 0}, {0.5f, 64}, {1.999f, 255}};
    for (const auto& c : cases) {
        // The default is read when an instance is created, so it has to be set before Place;
        // instances placed earlier keep the value they got.
        plant->m_DefaultBrightness = c.brightness;
        EXPECT_EQ(Place(Vector3())->m_Brightness, c.expected) << c.brightness;
    }
}

// Leaves, undo records and callers all hold raw instance pointers, so growing the pool must add a
// block and never move the instances already handed out.
TEST_F(VegetationTest, PoolGrowsPastABlockAndKeepsAddresses)
{
    std::vector<Vegetation::Instance*> first;
    // Fills the first block exactly, in rows of 100 plants one unit apart, so that the next
    // placement is the one that needs a second block.
    for (int i = 0; i < kVegetationBlockSize; ++i)
        first.push_back(Place(Vector3(float(i % 100), 0, float(i / 100))));
    EXPECT_EQ(veg->GetPool().GetNumBlocks(), 1);
    const Vegetation::Instance* copy0 = first[0];
    Vegetation::Instance* extra = Place(Vector3(1, 0, 1));
    EXPECT_EQ(veg->GetPool().GetNumBlocks(), 2);
    EXPECT_EQ(first[0], copy0);
    EXPECT_EQ(veg->GetInstance(0), first[0]);
    EXPECT_EQ(veg->GetNumInstances(), kVegetationBlockSize + 1);
    // A set drops repeated addresses, so its size proves that no slot was handed out twice, even
    // across the block border.
    std::set<const void*> unique(first.begin(), first.end());
    unique.insert(extra);
    EXPECT_EQ(unique.size(), size_t(kVegetationBlockSize + 1));
}

// Position, rotation and scale are all read back from one instance, so each setter has to leave
// the other two as they were.
TEST_F(VegetationTest, TransformsRoundTrip)
{
    Quaternion q;
    q.SetAxisAngle(0.7f, Vector3(0, 1, 0));
    Vegetation::Instance* i = veg->CreateInstance(plant, Vector3(10, 2, -5), 2.0f, q);
    ExpectNear(i->GetPosition(), Vector3(10, 2, -5));
    const Quaternion r = i->GetRotation();
    // q and -q describe the same rotation, so the absolute value of the dot product is compared
    // with 1.
    EXPECT_NEAR(std::fabs(r.Dot(q)), 1.0f, 1e-4f);
    i->SetScale(3.0f);
    EXPECT_FLOAT_EQ(i->GetScale(), 3.0f);
    // The scale is part of the world matrix as well: a row of its rotation part is as long as the
    // scale.
    EXPECT_NEAR(i->m_World.GetRow(0).GetLength(), 3.0f, 1e-4f);
    ExpectNear(i->GetPosition(), Vector3(10, 2, -5));
    // From here on the scale is 3, and the position must survive the rotation change that follows.
    i->SetPosition(Vector3(20, 0, 20));
    EXPECT_NEAR(std::fabs(i->GetRotation().Dot(q)), 1.0f, 1e-4f);
    Quaternion q2;
    q2.SetAxisAngle(-1.2f, Vector3(1, 0, 0));
    i->SetRotation(q2);
    EXPECT_NEAR(std::fabs(i->GetRotation().Dot(q2)), 1.0f, 1e-4f);
    ExpectNear(i->GetPosition(), Vector3(20, 0, 20));
    EXPECT_NEAR(i->GetScale(), 3.0f, 1e-6f);
    // The bounds and cells follow.
    EXPECT_TRUE(i->m_Bounds.ContainsPoint(Vector3(20, 0, 20)));
    EXPECT_TRUE(i->IsInTree());
}

TEST_F(VegetationTest, RemovedInstanceComesBackAndClearLeavesNewOnesOutOfTheTree)
{
    Vegetation::Instance* i = Place(Vector3(5, 0, 5));
    // An arbitrary mark, set to prove that AddInstance resets the stamp to 0 when the instance
    // returns.
    i->m_Stamp = 77;
    // Removal takes the instance out of the list and the tree but does not release its memory,
    // which is why the pointer may still be used below.
    veg->RemoveInstance(i);
    EXPECT_EQ(veg->GetNumInstances(), 0);
    EXPECT_FALSE(i->IsInTree());
    // An instance an undo record holds may be moved; it stays out of the tree until it is added back.
    i->SetPosition(Vector3(6, 0, 6));
    EXPECT_FALSE(i->IsInTree());
    veg->AddInstance(i, true);
    EXPECT_EQ(veg->GetNumInstances(), 1);
    EXPECT_TRUE(i->IsInTree());
    EXPECT_EQ(i->m_Stamp, 0);

    // Clear drops the tree, the categories and the objects along with the instances, so the
    // fixture's category and plant must not be used after it.
    veg->Clear();
    EXPECT_FALSE(veg->GetQuadTree().HasRoot());
    VegetationCategory* c = veg->AddCategory("c");
    VegetationObject* o = veg->AddObject(c, "Models/plant.zmf");
    Vegetation::Instance* j = veg->CreateInstance(o, Vector3(), 1.0f, Quaternion(0, 0, 0, 1));
    EXPECT_EQ(veg->GetNumInstances(), 1);
    // With no tree there are no cells to enter, and the first cell value says so; the instance is
    // still counted in the list.
    EXPECT_EQ(j->m_Cells[0], kVegetationNoCell);
    // A new tree takes the listed instances in.
    veg->CreateTree(1000.0f, 1000.0f, -100.0f, 100.0f, 16);
    EXPECT_TRUE(j->IsInTree());
}

// ---- quadtree ----

TEST(VegetationQuadTreeTest, SizesAndCellMath)
{
    // Used on its own here, without a world, since the cell math needs only the area's sizes and
    // the grid size.
    VegetationQuadTree tree;
    {
        ScopedCollect log;
        // 48 is no power of two, while 0, 1 and 256 lie outside the accepted range. A refused size
        // leaves the tree without a root.
        for (int size : {48, 1, 256, 0})
            EXPECT_FALSE(tree.CreateTree(10000, 10000, -300, 1000, size)) << size;
        EXPECT_TRUE(log.Saw("WARNING: VegetationQuadTree: CreateTree() -> Size must be power of 2"));
        EXPECT_FALSE(tree.HasRoot());
    }
    ASSERT_TRUE(tree.CreateTree(10000, 10000, -300, 1000, 64));
    // Counts the levels above the leaves: 1 + 4 + 16 + 64 + 256 + 1024 = 1365. The 64 by 64 leaves
    // themselves are not in this number.
    EXPECT_EQ(tree.GetNumNodes(), 1365);
    // The area is centred on the origin and a cell is 10000 / 64 = 156.25 wide. -0.1 lies 4999.9
    // from the left edge, which is 31.99 cells and so column 31; 0 falls exactly on the start of
    // column 32.
    EXPECT_EQ(tree.Column(-0.1f), 31);
    EXPECT_EQ(tree.Column(0.0f), 32);
    EXPECT_EQ(tree.Row(-5000.0f), 0);
    EXPECT_EQ(tree.Column(4999.9f), 63);
    // Column 32 starts at -5000 + 32 * 156.25 = 0, so the leaf bounds agree with the column math.
    EXPECT_FLOAT_EQ(tree.GetLeaf(32, 0).bounds.min.x, 0.0f);
    int x0, x1, z0, z1;
    // A box partly outside is clamped; one wholly outside is refused.
    ASSERT_TRUE(tree.GetCellRange(Box3(Vector3(-6000, 0, 4900), Vector3(-4900, 0, 6000)), &x0, &x1, &z0, &z1));
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(x1, 0);
    EXPECT_EQ(z0, 63);
    EXPECT_EQ(z1, 63);
    // 5001 lies past the right edge at 5000, so both ends fall in column 64, beyond the last
    // column, 63.
    EXPECT_FALSE(tree.GetCellRange(Box3(Vector3(5001, 0, 0), Vector3(6000, 0, 10)), &x0, &x1, &z0, &z1));
    // Coordinates no int holds, and NaN, land just beyond the grid's edge.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Converting such a float to int is undefined in C++, so the value has to be limited first. 64
    // and -1 are the nearest cells outside the grid, which lets the range check refuse or clamp
    // them like ordinary ones.
    EXPECT_EQ(tree.Column(3e38f), 64);
    EXPECT_EQ(tree.Row(-3e38f), -1);
    EXPECT_EQ(tree.Column(nan), -1);
    EXPECT_FALSE(tree.GetCellRange(Box3(Vector3(1e30f, 0, 0), Vector3(3e38f, 0, 10)), &x0, &x1, &z0, &z1));
    // The ends land at -1 and 64 and are clamped to 0 and 63, so a box wider than the area covers
    // every column.
    ASSERT_TRUE(tree.GetCellRange(Box3(Vector3(-3e38f, 0, -1), Vector3(3e38f, 0, 1)), &x0, &x1, &z0, &z1));
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(x1, 63);
    // NaN gives -1 at both ends, which is a range wholly outside the grid.
    EXPECT_FALSE(tree.GetCellRange(Box3(Vector3(nan, 0, nan), Vector3(nan, 0, nan)), &x0, &x1, &z0, &z1));

    ASSERT_TRUE(tree.CreateTree(100, 100, 0, 10, 2));
    ASSERT_NE(tree.GetRoot(), nullptr);
    // With two cells a side the root's children are the leaves, so the root is a leaf parent at
    // once and the only node.
    EXPECT_EQ(tree.GetRoot()->leafParent, 1);
    EXPECT_EQ(tree.GetRoot()->parent, nullptr);
    // The four cells meet at the origin, so a small box round it touches them all.
    EXPECT_EQ(tree.CollectLeavesInBox(Box3(Vector3(-1, 0, -1), Vector3(1, 1, 1))), 4);
}

// Rebuilding the world's grid rebuilds the vegetation's as well. Cells of 10 over 10000 units
// would need 1000 a side, so the size is held at the largest allowed, without a warning, and
// instances placed before are listed in the new tree.
TEST_F(VegetationTest, AFinerWorldGridGivesTheLargestVegetationGrid)
{
    Vegetation::Instance* i = Place(Vector3(100, 0, 100));
    ScopedCollect log;
    ASSERT_TRUE(world->RebuildQuadTree(10000.0f, 10000.0f, -100.0f, 100.0f, 10.0f));
    EXPECT_EQ(veg->GetQuadTree().GetSize(), VegetationQuadTree::kMaxSize);
    EXPECT_FALSE(log.Saw("WARNING"));
    EXPECT_TRUE(i->IsInTree());
}

// An instance is listed in every leaf its bounds touch, so a query has to filter repeats and a
// removal has to visit all of those leaves.
TEST_F(VegetationTest, InstanceOverSeveralCellsIsListedInEachAndReportedOnce)
{
    // Cells of 62.5: an instance of scale 20 at (-10, 0, -10) spans the four cells round the origin.
    Vegetation::Instance* big = Place(Vector3(-10, 0, -10), 20.0f);
    Vegetation::Instance* a = Place(Vector3(1, 0, 1));
    Vegetation::Instance* b = Place(Vector3(2, 0, 2));
    VegetationQuadTree& tree = veg->GetQuadTree();
    // The four cell values are the first and last column, then the first and last row. The bounds
    // run from -10 to 10, which is 7.84 to 8.16 cells from the edge, so cells 7 and 8 on both
    // axes.
    EXPECT_EQ(big->m_Cells[1] - big->m_Cells[0], 1);
    EXPECT_EQ(big->m_Cells[3] - big->m_Cells[2], 1);
    // Counted over the whole grid, so that a listing in a wrong leaf would show up too.
    int listed = 0;
    for (int z = 0; z < 16; ++z)
        for (int x = 0; x < 16; ++x)
            listed += int(std::count(tree.GetLeaf(x, z).instances.begin(), tree.GetLeaf(x, z).instances.end(), big));
    EXPECT_EQ(listed, 4);

    Vegetation::Instance* found[8];
    // The big instance lies in four leaves, yet the result is 3: itself, a and b.
    EXPECT_EQ(veg->FindInstancesInBox(Box3(Vector3(-50, -50, -50), Vector3(50, 50, 50)), found, 8, 0), 3);
    // Removing the big one keeps the order of the others in their shared leaf.
    veg->RemoveInstance(big);
    // Leaf (8, 8) starts at the origin and ends at 62.5, so a and b both lie in it, in the order
    // they were placed.
    const auto& leaf = tree.GetLeaf(8, 8).instances;
    ASSERT_EQ(leaf.size(), 2u);
    EXPECT_EQ(leaf[0], a);
    EXPECT_EQ(leaf[1], b);
    // Out of the area or above the height range: in no cell.
    EXPECT_FALSE(Place(Vector3(900, 0, 0))->IsInTree());
    EXPECT_FALSE(Place(Vector3(0, 200, 0))->IsInTree());
}

// The tree walk keeps its place in cursors inside the nodes. A query that stops early has to reset
// them, or the next walk would start in the middle and miss instances.
TEST_F(VegetationTest, EarlyStopLeavesCleanCursorsForTheNextQuery)
{
    // Plants at x -300 to 200, each in a column of its own, so the walk has to visit several
    // leaves.
    for (int i = 0; i < 6; ++i)
        Place(Vector3(-300.0f + 100.0f * float(i), 0, 0));
    const Box3 all(Vector3(-400, -10, -10), Vector3(400, 10, 10));
    Vegetation::Instance* out[16];
    // Room for one result makes the query stop after the first plant, with most leaves not yet
    // visited.
    EXPECT_EQ(veg->FindInstancesInBox(all, out, 1, 0), 1);
    EXPECT_TRUE(veg->GetQuadTree().AllCursorsIdle());
    EXPECT_EQ(veg->FindInstancesInBox(all, out, 16, 0), 6);
    EXPECT_TRUE(veg->GetQuadTree().AllCursorsIdle());
    // The mask filters by object flags; 0 takes hidden objects too.
    plant->m_Hidden = 1;
    EXPECT_EQ(veg->FindInstancesInBox(all, out, 16, 0), 6);
    // The plant does not carry this flag yet, so the mask rejects it.
    EXPECT_EQ(veg->FindInstancesInBox(all, out, 16, VEG_PHYS_COLLIDE), 0);
    plant->m_Flags |= VEG_PHYS_COLLIDE;
    // One matching bit of the mask is enough: the plant has the first flag but not the second. It
    // is still hidden here, so a mask does not leave hidden objects out either.
    EXPECT_EQ(veg->FindInstancesInBox(all, out, 16, VEG_PHYS_COLLIDE | VEG_GRASS_LAYER), 6);
}

// All three queries run against two plants in one column, with their top faces at y 1 and y 6.
TEST_F(VegetationTest, PickSpacingAndRayCast)
{
    Vegetation::Instance* low = Place(Vector3(0, 0, 0));
    Vegetation::Instance* high = Place(Vector3(0, 5, 0));
    // Straight down through both tops: the nearer wins.
    EXPECT_EQ(veg->PickInstance(Vector3(0.5f, 50, 0.5f), Vector3(0, -1, 0), 100.0f), high);
    // x 3.5 misses both faces, which reach from 0 to 1.
    EXPECT_EQ(veg->PickInstance(Vector3(3.5f, 50, 0.5f), Vector3(0, -1, 0), 100.0f), nullptr);
    plant->m_Hidden = 1;
    // Hidden objects cannot be picked, unlike in the box query, which still returns them.
    EXPECT_EQ(veg->PickInstance(Vector3(0.5f, 50, 0.5f), Vector3(0, -1, 0), 100.0f), nullptr);
    plant->m_Hidden = 0;

    // Spacing: radius 0.5, spacing 1, brush 0.5 reaches 1.0 from the centre.
    EXPECT_TRUE(veg->HasInstanceNear(plant, Vector3(0.9f, 0, 0), 0.5f, 1.0f));
    EXPECT_FALSE(veg->HasInstanceNear(plant, Vector3(1.1f, 0, 0), 0.5f, 1.0f));
    VegetationObject* other = veg->AddObject(category, "Models/bush.zmf");
    // Only instances of the object asked about count, so a plant 0.2 away does not block a bush.
    EXPECT_FALSE(veg->HasInstanceNear(other, Vector3(0.2f, 0, 0), 0.5f, 1.0f));

    // Ray casts need the lightmap flag and fresh marks.
    VegetationRayHit hit;
    EXPECT_FALSE(veg->RayCast(Vector3(0.5f, 50, 0.5f), Vector3(0, -1, 0), 100, 100, &hit, true, false, false, nullptr));
    plant->m_Flags |= VEG_CAST_LIGHTMAP;
    // The cast relies on marks computed earlier, so they must be refreshed after the flag changes
    // and before the next cast.
    veg->UpdateRayMarks();
    EXPECT_TRUE(veg->GetQuadTree().AllCursorsIdle());
    ASSERT_TRUE(veg->RayCast(Vector3(0.5f, 50, 0.5f), Vector3(0, -1, 0), 100, 100, &hit, true, false, false, nullptr));
    // From y 50 down to the upper face at y 6 is 44; the lower face at y 1 would give 49.
    EXPECT_NEAR(hit.distance, 44.0f, 1e-3f);
    // The hit refers to the instance's own matrix, which also tells which of the two plants was
    // hit.
    EXPECT_EQ(hit.transform, &high->m_World);
    // GI-only casts skip objects without the flag.
    EXPECT_FALSE(veg->RayCast(Vector3(0.5f, 50, 0.5f), Vector3(0, -1, 0), 100, 100, &hit, true, false, true, nullptr));
    (void)low;
}

// Both selections test what a plant really covers, and both fill a list that the caller owns.
TEST_F(VegetationTest, SelectionByBoxAndRectangle)
{
    Vegetation::Instance* a = Place(Vector3(0, 0, 0));
    Vegetation::Instance* b = Place(Vector3(10, 0, 0));
    std::vector<Vegetation::Instance*> out;
    // The model is the top face at y 1: a box below it touches the bounds but not the model.
    veg->SelectInstancesInBox(Box3(Vector3(-1, 0.9f, -1), Vector3(2, 1.1f, 2)), out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], a);
    veg->SelectInstancesInBox(Box3(Vector3(-1, 0.0f, -1), Vector3(2, 0.5f, 2)), out);
    EXPECT_TRUE(out.empty());

    // A rectangle dragged either way selects the same plants of the active view.
    SetViewportState({640, 480});
    auto* view = dynamic_cast<RenderView*>(world->GetActiveView());
    ASSERT_NE(view, nullptr);
    Camera& camera = *view->GetCamera();
    camera.SetMode(Camera::kModeTarget);
    camera.SetPosition(Vector3(5, 50, -40));
    // Aims between the plants at x 0 and x 10, so that both are on screen.
    camera.SetTarget(Vector3(5, 0, 0));
    // The view has to be updated after the camera moves, since the selection works with what the
    // view holds.
    camera.UpdateView();
    std::vector<Vegetation::Instance*> forward, backward;
    veg->SelectInstancesInRect(0, 0, 640, 480, forward);
    veg->SelectInstancesInRect(640, 480, 0, 0, backward);
    EXPECT_EQ(forward.size(), 2u);
    // Comparing whole vectors checks the order of the plants as well as their number.
    EXPECT_EQ(forward, backward);
    (void)b;
}

TEST_F(VegetationTest, RegroundingAndFootprint)
{
    // The ground has to be marked as valid and given its height before the drop reads it.
    parts.terrain->m_valid = true;
    parts.terrain->m_height = 3.0f;
    Vegetation::Instance* i = Place(Vector3(4, 10, 4));
    Vegetation::Instance* away = Place(Vector3(300, 10, 300));
    veg->DropInstancesOnGround(Box3(Vector3(0, -50, 0), Vector3(10, 50, 10)));
    // Ground height 3 plus the offset of -0.5 gives 2.5, while x and z stay. The other plant is
    // outside the box and keeps its height of 10.
    ExpectNear(i->GetPosition(), Vector3(4, 2.5f, 4));   // elevation offset -0.5
    ExpectNear(away->GetPosition(), Vector3(300, 10, 300));
    // The old bounds were up at y 10, so a point at y 3 is inside only if the bounds moved with
    // the plant.
    EXPECT_TRUE(i->m_Bounds.ContainsPoint(Vector3(4.5f, 3.0f, 4.5f)));

    // The collision vertices lie at the bounds' top, within 18 units of the bottom: their mean.
    Vector3 foot;
    i->GetFootprint(&foot);
    // The face's corners lie at x and z 4 and 5, which gives a mean of 4.5; y is the instance's
    // own, 2.5.
    ExpectNear(foot, Vector3(4.5f, 2.5f, 4.5f));
    // A tall instance has no vertex near its bottom: (0, position y, 0).
    Vegetation::Instance* tall = Place(Vector3(50, 0, 50), 30.0f);
    tall->GetFootprint(&foot);
    ExpectNear(foot, Vector3(0, 0, 0));
}

// ---- shadows and the draw pass's helpers ----

TEST_F(VegetationTest, ShadowBoxReachesTheGroundAlongTheSun)
{
    parts.terrain->m_height = 0.0f;
    world->SetSunDirection(Vector3(0, 1, 0));   // overhead
    plant->m_Flags |= VEG_CAST_SHADOW;
    Vegetation::Instance* i = Place(Vector3(0, 5, 0));
    veg->UpdateShadowBox(i);
    // With the light straight down the box grows only downwards, from the plant's bottom at 5 to
    // the ground at 0. The top stays at 6 and x does not change.
    EXPECT_FLOAT_EQ(i->m_ShadowBox.min.y, 0.0f);
    EXPECT_FLOAT_EQ(i->m_ShadowBox.max.y, 6.0f);
    EXPECT_FLOAT_EQ(i->m_ShadowBox.min.x, 0.0f);

    // A slanted sun stretches it away from the sun: L = (1, -1, 0) normalised.
    world->SetSunDirection(Vector3(-1, 1, 0).GetNormalized());
    veg->UpdateShadowBox(i);
    // The top at y 6 falls 6 units to the ground, and at 45 degrees its shadow moves 6 units along
    // x as well: 1 + 6 = 7.
    EXPECT_NEAR(i->m_ShadowBox.max.x, 7.0f, 1e-3f);
    // Sun on the horizon: the box stays.
    const Box3 kept = i->m_ShadowBox;
    world->SetSunDirection(Vector3(1, 0, 0));
    veg->UpdateShadowBox(i);
    EXPECT_EQ(i->m_ShadowBox.max.x, kept.max.x);

    const float plane[4] = {0, 1, 0, -1};   // y >= 1 in front
    // The corner farthest along the plane's normal decides. Here it lies at y 1, exactly on the
    // plane, and that counts as in front; the next box ends at 0.5 and lies wholly behind.
    EXPECT_TRUE(IsBoxInFrontOfPlane(Box3(Vector3(0, 0, 0), Vector3(1, 1, 1)), plane));
    EXPECT_FALSE(IsBoxInFrontOfPlane(Box3(Vector3(0, 0, 0), Vector3(1, 0.5f, 1)), plane));
}

// Each plant stands just on one side of a limit, so that a change in culling, LOD choice or
// receiver handling shows up as a missing or different record.
TEST_F(VegetationTest, DrawPassCullsByDistanceChoosesLodsAndFillsTheRecord)
{
    // The fixture's area ends at 500, so plants near 750 would be in no cell and would never be
    // drawn; this one reaches 2000.
    veg->CreateTree(4000.0f, 4000.0f, -100.0f, 100.0f, 16);
    RenderView view;
    Camera& camera = *view.GetCamera();
    // Far enough away that the camera's far plane removes nothing, which leaves the culling to the
    // objects' own view distances.
    camera.SetFarPlane(5000.0f);
    camera.SetMode(Camera::kModeTarget);
    // The eye sits at the middle of a unit cube at the origin and looks along x, so a plant's x is
    // also its distance.
    camera.SetPosition(Vector3(0.5f, 0.5f, 0.5f));
    camera.SetTarget(Vector3(100.5f, 0.5f, 0.5f));
    camera.UpdateProjection();
    camera.UpdateView();

    // Bounds centres lie x units from the eye.
    VegetationObject* near = veg->AddObject(category, "Models/bush.zmf");
    // A view distance of 20 means 200 world units, which keeps the plant at 199 and drops the one
    // at 201.
    near->SetViewDist(20.0f);
    Vegetation::Instance* at199 = Place(Vector3(199, 0, 0), 1.0f, near);
    Place(Vector3(201, 0, 0), 1.0f, near);
    // A second model makes the LOD choice visible: the switch is at 750 units, between the next
    // two plants.
    ASSERT_TRUE(plant->LoadModel(1, "Models/bush.zmf"));
    Vegetation::Instance* at749 = Place(Vector3(749, 0, 0));
    Vegetation::Instance* at751 = Place(Vector3(751, 0, 0));
    at749->m_Brightness = 0;
    VegetationObject* grass = veg->AddObject(category, "Models/plant.zmf");
    // Grass gets the receiver flag on purpose, to show that the grass flag wins over it.
    grass->m_Flags = VEG_GRASS_LAYER | VEG_RECV_SHADOW;
    Vegetation::Instance* blade = Place(Vector3(30, 0, 0), 1.0f, grass);
    plant->m_Flags |= VEG_RECV_SHADOW;

    RenderManager manager;
    // An unusual colour, so that a pass which left its own colour behind would be noticed.
    manager.SetColor(0x80FFFFFF);
    struct Drawn {
        const Vegetation::Instance* instance;
        const ZmfModelRef* model;
        uint32_t color, flags;
        uint8_t batch;
    };
    std::vector<Drawn> drawn;
    const float plane[4] = {0, 1, 0, 0};   // every box stands on or above y = 0
    // The callback copies what it needs from each record, the batch id through its pointer. Of the
    // last two arguments, 17 is the batch id of ordinary instances and 18 that of shadow
    // receivers.
    veg->Render(view, manager,
                [&](ZmfModelRef& model, Vegetation::Instance& instance, const RenderParams& record) {
                    drawn.push_back({&instance, &model, record.color, record.flags, *record.batchId});
                },
                plane, 17, 18);
    EXPECT_EQ(manager.GetColor(), 0x80FFFFFFu);   // restored
    auto find = [&](const Vegetation::Instance* i) -> const Drawn* {
        for (const Drawn& d : drawn)
            if (d.instance == i)
                return &d;
        return nullptr;
    };
    ASSERT_EQ(drawn.size(), 4u);   // the one 201 units away is culled
    ASSERT_NE(find(at199), nullptr);
    // Brightness 128 is 0x80 in each colour channel with full alpha; a brightness of 0 gives black
    // for the plant at 749.
    EXPECT_EQ(find(at199)->color, 0xFF808080u);
    EXPECT_EQ(find(at749)->color, 0xFF000000u);
    EXPECT_EQ(find(at749)->model, plant->m_Lod0->GetModel());
    EXPECT_EQ(find(at751)->model, plant->m_Lod1->GetModel());
    // Receivers: the plant's instances, with the receiver batch id; grass never, with batch id 128.
    EXPECT_EQ(find(at749)->batch, 18);
    EXPECT_NE(find(at749)->flags & 0x80000000u, 0u);
    EXPECT_EQ(find(at199)->batch, 17);
    EXPECT_EQ(find(blade)->batch, 128);
    EXPECT_NE(find(blade)->flags & 0x20000000u, 0u);
    // The two plant instances at 749 and 751; the bush has no receiver flag and the grass is left
    // out.
    EXPECT_EQ(veg->GetShadowReceivers().size(), 2u);

    // Shadow casters: from the same leaves; grass never casts.
    grass->m_Flags |= VEG_CAST_SHADOW;
    plant->m_Flags |= VEG_CAST_SHADOW;
    // Casters are found by their shadow boxes, so these have to be brought up to date after the
    // flags change.
    veg->UpdateShadowBoxes();
    // The two plant instances again: the bush does not carry the flag, and the grass blade is
    // skipped although it does.
    EXPECT_EQ(veg->CollectShadowCasters(view), 2);

    // The render path's pass queues the same instances through the model queue.
    RenderManager queued;
    static_cast<IRenderVegetation*>(veg)->QueueVisible(view, queued, nullptr, 17, 18);
    EXPECT_GE(queued.GetInstanceCount(), 4);
}

// ---- the stored block and files ----

namespace {

// One object record of a version, as the table of versions lays it out.
void WriteObjectRecord(MemoryExporter& e, uint32_t v, uint32_t flags)
{
    e.WriteUInt(0);   // category index
    e.WriteKString("obj");
    if (v >= 0x109)
        e.WriteUInt(3);
    if (v >= 0x108) {
        e.WriteUInt(flags);
        // Read back as two settings, hidden and plane alignment, which are both 1 for this value.
        e.WriteUInt(3);
    }
    e.WriteKString("");
    e.WriteKString("");
    e.WriteKString("third");
    if (v < 0x108) {
        e.WriteUInt(flags);
        e.WriteUInt(3);
    }
    // Fifteen floats that every version has. The fifth is the elevation offset, -0.25, the tenth
    // the radius, 1.5, and the last the LOD distance, 60.
    for (float f : {2.0f, 0.1f, 0.5f, 180.0f, -0.25f, -10.0f, 10.0f, 5.0f, 45.0f, 1.5f, 0.0f, 0.0f, 0.0f, 30.0f, 60.0f})
        e.WriteFloat(f);
    // Only 0x104 is without this pair; the first of the two is the wind force.
    if (v != 0x104) {
        e.WriteFloat(0.25f);
        e.WriteFloat(0.75f);
    }
    if (v != 0x104 && v != 0x105)
        e.WriteFloat(1.5f);
    // Colour is in 0x106 but not in 0x107, so the versions cannot be told apart by a simple "from
    // this one on" and have to be listed.
    if (v != 0x104 && v != 0x105 && v != 0x107)
        for (float f : {0.2f, 0.4f, 0.6f})
            e.WriteFloat(f);
    // Specular is stored only when the flag asks for it, and 0x109 leaves it out although 0x108
    // and 0x10A have it.
    if ((flags & VEG_USE_SPECULAR) && v != 0x104 && v != 0x105 && v != 0x107 && v != 0x109)
        for (float f : {0.9f, 0.8f, 0.7f, 0.6f})
            e.WriteFloat(f);
}

// Lets a caller write a category index of its own first. The index is a 32-bit value, so the copy
// starts at byte 4; the flags are 0, so no specular values follow.
void WriteObject(MemoryExporter& e, uint32_t v)
{
    // The record without its category index.
    MemoryExporter full;
    WriteObjectRecord(full, v, 0);
    const auto& bytes = full.GetBytes();
    for (size_t i = 4; i < bytes.size(); ++i)
        e.WriteUChar(bytes[i]);
}

// The smallest whole block: one category, the version, one object, no instances and, if asked for,
// the closing flag byte, which 0x106 does not have.
std::vector<uint8_t> BlockOfVersion(uint32_t v, uint32_t flags, bool flagByte)
{
    MemoryExporter e;
    e.WriteUInt(1);
    e.WriteKString("Cat");
    e.WriteUInt(v);
    e.WriteUInt(1);
    WriteObjectRecord(e, v, flags);
    e.WriteUInt(0);
    if (flagByte)
        e.WriteUChar(0);
    return e.GetBytes();
}

} // namespace

TEST_F(VegetationTest, ReadsEveryVersionOfTheObjectRecord)
{
    const struct {
        uint32_t v;
        bool wind, brightness, colour, specular, flagByte;
    } table[] = {{0x104, false, false, false, false, true}, {0x105, true, false, false, false, true},
                 {0x106, true, true, true, true, false},    {0x107, true, true, false, false, true},
                 {0x108, true, true, true, true, true},     {0x109, true, true, true, false, true},
                 {0x10A, true, true, true, true, true},     {0x110, true, true, true, true, true}};
    for (const auto& row : table) {
        // Each version starts from nothing, so the count of one object below cannot include the
        // row before.
        veg->Clear();
        const auto bytes = BlockOfVersion(row.v, VEG_USE_SPECULAR | VEG_CAST_SHADOW, row.flagByte);
        MemoryFile in(bytes.data(), bytes.size());
        ASSERT_TRUE(veg->Read(in.Get())) << std::hex << row.v;
        // Reading has to end exactly at the last byte; one optional field too many or too few
        // would leave data over or run out of it.
        EXPECT_TRUE(in.AtEnd()) << std::hex << row.v;
        ASSERT_EQ(veg->CountObjects(), 1);
        const VegetationObject& o = *veg->GetCategory(0)->m_Objects[0];
        EXPECT_EQ(o.m_Flags, uint32_t(VEG_USE_SPECULAR | VEG_CAST_SHADOW));
        // This and the plane alignment come from the single word 3, wherever the version places
        // it.
        EXPECT_EQ(o.m_Hidden, 1);
        EXPECT_EQ(o.m_PlaneAlign, 1);
        EXPECT_FLOAT_EQ(o.m_ElevationOffset, -0.25f);
        EXPECT_FLOAT_EQ(o.m_Radius, 1.5f);
        // 60 stands for 600 units, and 600 squared is 360000.
        EXPECT_FLOAT_EQ(o.m_LodDistSq, 360000.0f);
        // Where the version has no such field, the object keeps its default: 1 for wind,
        // brightness and colour, and 0.5 for specular.
        EXPECT_FLOAT_EQ(o.m_WindForce, row.wind ? 0.25f : 1.0f) << std::hex << row.v;
        EXPECT_FLOAT_EQ(o.m_DefaultBrightness, row.brightness ? 1.5f : 1.0f) << std::hex << row.v;
        EXPECT_FLOAT_EQ(o.m_Color.y, row.colour ? 0.4f : 1.0f) << std::hex << row.v;
        EXPECT_FLOAT_EQ(o.m_Specular[0], row.specular ? 0.9f : 0.5f) << std::hex << row.v;
    }
    // A version outside the range is refused.
    veg->Clear();
    ScopedCollect log;
    // One below the oldest version in the table.
    const auto bad = BlockOfVersion(0x103, 0, true);
    MemoryFile in(bad.data(), bad.size());
    EXPECT_FALSE(veg->Read(in.Get()));
    EXPECT_TRUE(log.Saw("WARNING: Invalid vegetation store version"));
}

TEST_F(VegetationTest, BadBlocksAreRefusedWithoutRunningPastTheirData)
{
    // An object of a category past the block's: warning, dropped with its instances.
    {
        MemoryExporter e;
        e.WriteUInt(1);
        e.WriteKString("Cat");
        e.WriteUInt(0x110);
        e.WriteUInt(1);
        // The block has one category, so 0 is the only valid index.
        e.WriteUInt(5);   // category index
        WriteObject(e, 0x110);
        e.WriteUInt(1);
        // One instance record of 55 zero bytes, which names object 0, the one that was dropped.
        // The reader still has to step over it to reach the flag byte.
        std::vector<uint8_t> record(55, 0);
        for (uint8_t b : record)
            e.WriteUChar(b);
        e.WriteUChar(0);
        veg->Clear();
        ScopedCollect log;
        MemoryFile in(e.GetBytes().data(), e.GetBytes().size());
        // A bad category costs only its object and that object's instances; the read itself goes
        // on and succeeds.
        EXPECT_TRUE(veg->Read(in.Get()));
        EXPECT_TRUE(log.Saw("WARNING: Invalid vegetation category 5"));
        EXPECT_EQ(veg->CountObjects(), 0);
        EXPECT_EQ(veg->GetNumInstances(), 0);
    }
    // Huge counts with no data behind them, and a block cut short.
    const std::vector<std::vector<uint8_t>> bad = {
        {0xFF, 0xFF, 0xFF, 0xFF},
        {0, 0, 0, 0, 0x10, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
        {0, 0, 0, 0, 0x10, 1, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F},
        {1, 0},
    };
    // A refused block must not leave instances behind, whatever count it claimed.
    for (const auto& bytes : bad) {
        veg->Clear();
        MemoryFile in(bytes.data(), bytes.size());
        EXPECT_FALSE(veg->Read(in.Get()));
        EXPECT_EQ(veg->GetNumInstances(), 0);
    }
    // Through the level chunk: a failed read is reported.
    const std::vector<uint8_t> cut = {1, 0, 0, 0, 3};
    MemoryFile in(cut.data(), cut.size());
    ScopedCollect log;
    // The size is passed along with the data; the result is false here too, and the chunk reader
    // adds the warning.
    EXPECT_FALSE(veg->ReadChunk(LevelChunk::VEGT, in.Get(), cut.size()));
    EXPECT_TRUE(log.Saw("WARNING: Failed to load vegetation chunk"));
}

// The bush is placed first although its object comes second, so the test shows that instances are
// stored in list order and not grouped by object.
TEST_F(VegetationTest, WriteThenReadKeepsOrderSettingsAndInstances)
{
    VegetationCategory* grass = veg->AddCategory("Grass");
    VegetationObject* bush = veg->AddObject(grass, "Models/bush.zmf");
    bush->m_Flags = VEG_USE_SPECULAR | VEG_GRASS_LAYER;
    // Too faint to see: such an object is stored without its specular flag, as the check after
    // reading shows.
    bush->m_Specular[0] = bush->m_Specular[1] = bush->m_Specular[2] = 0.005f;
    plant->m_Flags = VEG_USE_SPECULAR | VEG_CAST_SHADOW;
    plant->SetViewDist(20.0f);
    plant->m_Color = Vector3(0.5f, 0.25f, 1.0f);
    Place(Vector3(1, 0, 2), 1.5f, bush)->m_Brightness = 200;
    Place(Vector3(-3, 0, 4), 2.0f);
    MemoryExporter e;
    // Without heights the block ends in a 0 byte. The setting is global, so it is switched back
    // directly after the write.
    e_vegsaveheight.SetBool(false);
    veg->Write(e);
    e_vegsaveheight.SetBool(true);
    const auto bytes = e.GetBytes();
    EXPECT_EQ(bytes.back(), 0);   // the heights flag

    // As a level load does: clear, build the tree, read.
    veg->Clear();
    // Clear removed the tree, and instances enter cells only when one exists, so it has to be
    // built before the read.
    veg->CreateTree(1000.0f, 1000.0f, -100.0f, 100.0f, 16);
    MemoryFile in(bytes.data(), bytes.size());
    ASSERT_TRUE(veg->Read(in.Get()));
    ASSERT_EQ(veg->GetNumCategories(), 2);
    EXPECT_STREQ(veg->GetCategory(1)->m_Name.c_str(), "Grass");
    VegetationObject* p = veg->FindObject("plant");
    VegetationObject* b = veg->FindObject("bush");
    ASSERT_TRUE(p && b);
    EXPECT_EQ(p->m_Flags, uint32_t(VEG_USE_SPECULAR | VEG_CAST_SHADOW));
    EXPECT_EQ(b->m_Flags, uint32_t(VEG_GRASS_LAYER));   // faint specular is not kept
    // View distance 20 is 200 units, and its square is 40000.
    EXPECT_FLOAT_EQ(p->m_FarDistSq, 40000.0f);
    ExpectNear(p->m_Color, Vector3(0.5f, 0.25f, 1.0f));
    // The number of instances the object had when the block was written: one of the two belongs to
    // the plant.
    EXPECT_EQ(p->m_SavedInstanceCount, 1u);
    EXPECT_STREQ(p->GetLodModelName(0).c_str(), "Models/plant.zmf");
    ASSERT_EQ(veg->GetNumInstances(), 2);
    EXPECT_EQ(veg->GetInstance(0)->m_Object, b);
    EXPECT_EQ(veg->GetInstance(0)->m_Brightness, 200);
    ExpectNear(veg->GetInstance(1)->GetPosition(), Vector3(-3, 0, 4));
    EXPECT_FLOAT_EQ(veg->GetInstance(1)->GetScale(), 2.0f);
    EXPECT_TRUE(veg->GetInstance(1)->IsInTree());
}

// A block saved on its own ends in a flag byte of 1 and then one float for each instance that
// casts a shadow.
TEST_F(VegetationTest, StandaloneBlocksCarryTheHeightsOfShadowCasters)
{
    parts.terrain->m_height = 0.0f;
    world->SetSunDirection(Vector3(0, 1, 0));
    plant->m_Flags |= VEG_CAST_SHADOW;
    Place(Vector3(0, 5, 0));
    VegetationObject* bush = veg->AddObject(category, "Models/bush.zmf");
    // Its height of 7 differs from the caster's 5, so a value written for the wrong instance would
    // be seen at the end.
    Place(Vector3(3, 7, 3), 1.0f, bush);   // not a caster: no height
    MemoryExporter e;
    ASSERT_TRUE(e_vegsaveheight.GetBool());
    veg->Write(e);
    const auto& bytes = e.GetBytes();
    ASSERT_GE(bytes.size(), 5u);
    float height = 0.0f;
    // The last four bytes are the only height, with the flag byte just before them. They are
    // copied because a float in a byte buffer need not be aligned.
    std::memcpy(&height, bytes.data() + bytes.size() - 4, 4);
    EXPECT_EQ(bytes[bytes.size() - 5], 1);
    EXPECT_FLOAT_EQ(height, 5.0f);
}

// Changes to the clone's models must not reach the source object, so the two may share the loaded
// model but not the reference that holds it.
TEST_F(VegetationTest, CloneCopiesSettingsWithModelsOfItsOwn)
{
    plant->m_Flags = VEG_CAST_LIGHTMAP | VEG_ALPHA_BLEND;
    plant->SetViewDist(30.0f);
    plant->m_Color = Vector3(0.1f, 0.2f, 0.3f);
    VegetationObject* clone = veg->CloneObject(plant, "copy");
    ASSERT_NE(clone, nullptr);
    EXPECT_STREQ(clone->m_Name.c_str(), "copy");
    EXPECT_EQ(clone->m_Category, category);
    // The clone goes to the end of its source's category, which also owns it.
    EXPECT_EQ(category->m_Objects.back().get(), clone);
    EXPECT_EQ(clone->m_Flags, plant->m_Flags);
    EXPECT_FLOAT_EQ(clone->m_FarDistSq, plant->m_FarDistSq);
    ExpectNear(clone->m_Color, plant->m_Color);
    ASSERT_NE(clone->m_Lod0, nullptr);
    EXPECT_NE(clone->m_Lod0.get(), plant->m_Lod0.get());
    EXPECT_EQ(clone->GetModel0(), plant->GetModel0());
    // The source has no second LOD, so the clone has none either.
    EXPECT_EQ(clone->m_Lod1, nullptr);
    // The name is compared without regard to case, while the model has only to contain the given
    // fragment.
    EXPECT_EQ(veg->FindObjectWithModel("COPY", "plant.zmf"), clone);
    EXPECT_EQ(veg->FindObjectWithModel("copy", "PLANT"), nullptr);   // the fragment is case-sensitive
}

TEST_F(VegetationTest, ModelNamesAreWrittenInGameForm)
{
    MemoryExporter e;
    // The object was added with a plain "Models/" path; the "game:" prefix is put on when writing,
    // and reading takes it off again.
    veg->WriteObject(*plant, e);
    const auto& bytes = e.GetBytes();
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("game:Models/plant.zmf"), std::string::npos);
}

// A file takes the place of everything there was, so these steps check both that a good file does
// so completely and that a file with the wrong identifier changes nothing.
TEST_F(VegetationTest, FilesImportIntoTheTreeAndFailuresAreReported)
{
    Place(Vector3(10, 0, 10));
    Place(Vector3(20, 0, 20));
    const std::string path = (dir / "cover.qvg").string();
    ASSERT_TRUE(veg->ExportToFile(path.c_str()));
    {
        // The inner scope closes the file before it is opened again.
        std::ifstream f(path, std::ios::binary);
        char magic[4] = {};
        f.read(magic, 4);
        EXPECT_EQ(std::string(magic, 4), "QVEG");
    }

    // An undo record holds an instance; importing clears the history with the pool (ASan checks the undo).
    Vegetation::Instance* held = veg->GetInstance(0);
    // Setting a property pushes an undo record, which now refers to this instance.
    held->SetValue(LuaValue::Str("Scale"), LuaValue::Float(3.0f));
    EXPECT_EQ(GetUndoCount(), 1);
    // Leaves one instance in the list, so the count of 2 after the import can only come from the
    // file.
    veg->RemoveInstance(held);
    ASSERT_TRUE(veg->ImportFile(path.c_str()));
    // With the history cleared, neither call has anything to do; a record left over would reach
    // into memory the import released.
    UndoLast();
    RedoNext();
    EXPECT_EQ(veg->GetNumInstances(), 2);
    Vegetation::Instance* out[4];
    // Found by box, which proves that the imported instances are in the tree and not just in the
    // list.
    EXPECT_EQ(veg->FindInstancesInBox(Box3(Vector3(0, -10, 0), Vector3(30, 10, 30)), out, 4, 0), 2);

    // Wrong magic: warning, nothing cleared, false.
    const std::string wrong = (dir / "wrong.qvg").string();
    ASSERT_TRUE(WriteBytes(wrong, {'G', 'E', 'V', 'X', 0, 0, 0, 0}));
    {
        ScopedCollect log;
        EXPECT_FALSE(veg->ImportFile(wrong.c_str()));
        EXPECT_TRUE(log.Saw("WARNING: Unknown vegetation file identifier"));
    }
    // The identifier is checked before anything is cleared, so both instances are still there.
    EXPECT_EQ(veg->GetNumInstances(), 2);
    EXPECT_FALSE(veg->ImportFile((dir / "none.qvg").string().c_str()));

    // A truncated file reports failure.
    std::vector<uint8_t> bytes;
    {
        std::ifstream f(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(f), {});
    }
    // Taking 30 bytes off the end leaves the header and the counts whole, so the failure comes
    // from the data running out later on.
    bytes.resize(bytes.size() - 30);
    const std::string cut = (dir / "cut.qvg").string();
    ASSERT_TRUE(WriteBytes(cut, bytes));
    EXPECT_FALSE(veg->ImportFile(cut.c_str()));
}

// Saves a project with the heights setting on and a shadow caster present, and checks that the
// setting is as before once the save returns.
TEST_F(VegetationTest, LevelChunkRoundTripCarriesNoHeights)
{
    plant->m_Flags |= VEG_CAST_SHADOW;
    Place(Vector3(7, 0, 7));
    const std::string path = (dir / "level.qlp").string();
    ASSERT_TRUE(e_vegsaveheight.GetBool());
    ASSERT_TRUE(world->SaveProject(path.c_str()));
    EXPECT_TRUE(e_vegsaveheight.GetBool());
    ASSERT_TRUE(world->LoadProject(path.c_str()));
    // Asked of the world again, so the test does not rely on the fixture's pointer outliving the
    // load.
    Vegetation* loaded = dynamic_cast<Vegetation*>(&world->GetVegetation());
    ASSERT_EQ(loaded->GetNumInstances(), 1);
    ExpectNear(loaded->GetInstance(0)->GetPosition(), Vector3(7, 0, 7));
    // Loading has to bring back a tree as well, or the instance would be listed but in no cell.
    EXPECT_TRUE(loaded->GetInstance(0)->IsInTree());
}

// ---- script properties ----

TEST_F(VegetationTest, ScriptPropertiesReadAndWriteThroughUndo)
{
    Vegetation::Instance* i = Place(Vector3(5, 0, 5), 2.0f);
    LuaValue out;
    // Property names are matched without regard to case.
    EXPECT_FLOAT_EQ(i->GetValue(out, LuaValue::Str("SCALE")).ToFloat(), 2.0f);
    EXPECT_STREQ(i->GetValue(out, LuaValue::Str("CategoryName")).s, "Trees");
    EXPECT_EQ(i->GetValue(out, LuaValue::Str("castshadow")).kind, LVK_BOOL);
    // Scripts see the LOD distance as it is set, 75, not the 750 units or their square used
    // inside.
    EXPECT_FLOAT_EQ(i->GetValue(out, LuaValue::Str("LodDist")).ToFloat(), 75.0f);
    EXPECT_STREQ(i->GetScriptClassName(), "vegetation");

    // Written as value times 255 and kept in one byte, so it wraps where the default brightness
    // clamps: 1.5 gives 382, and 382 - 256 = 126; 2.0 gives 510, and 510 - 256 = 254.
    const struct {
        float value;
        int stored;
    } brightness[] = {{0.5f, 127}, {1.0f, 255}, {1.5f, 126}, {2.0f, 254}};
    for (const auto& b : brightness) {
        i->SetValue(LuaValue::Str("Brightness"), LuaValue::Float(b.value));
        EXPECT_EQ(i->m_Brightness, b.stored) << b.value;
    }
    // Reading divides by 255, so the 2.0 that was written comes back as the wrapped 254 / 255.
    EXPECT_NEAR(i->GetValue(out, LuaValue::Str("Brightness")).ToFloat(), 254.0f / 255.0f, 1e-6f);
    UndoLast();
    // Each write is a record of its own, so one undo returns to the value of the write before,
    // 1.5.
    EXPECT_EQ(i->m_Brightness, 126);

    // Position from a table, undone: position, bounds, cells.
    const uint8_t cells = i->m_Cells[0];
    const Box3 bounds = i->m_Bounds;
    LuaTable table;
    table.Set(LuaValue::Str("x"), LuaValue::Float(300));
    table.Set(LuaValue::Str("y"), LuaValue::Float(2));
    table.Set(LuaValue::Str("z"), LuaValue::Float(3));
    i->SetValue(LuaValue::Str("pos"), LuaValue::Table(&table));
    ExpectNear(i->GetPosition(), Vector3(300, 2, 3));
    EXPECT_NE(i->m_Cells[0], cells);
    UndoLast();
    ExpectNear(i->GetPosition(), Vector3(5, 0, 5));
    EXPECT_EQ(i->m_Cells[0], cells);
    ExpectNear(i->m_Bounds.min, bounds.min);
    // Leaves the instance at its new place, where the rotation checks below expect it.
    RedoNext();
    ExpectNear(i->GetPosition(), Vector3(300, 2, 3));

    // A rotation from Euler angles in degrees is one undo record.
    const int before = GetUndoCount();
    LuaTable angles;
    angles.Set(LuaValue::Str("x"), LuaValue::Float(0));
    angles.Set(LuaValue::Str("y"), LuaValue::Float(90));
    angles.Set(LuaValue::Str("z"), LuaValue::Float(0));
    i->SetValue(LuaValue::Str("rot"), LuaValue::Table(&angles));
    // The history holds no more than a fixed number of records, so a full one does not grow.
    EXPECT_EQ(GetUndoCount(), std::min(before + 1, int(kMaxUndoActions)));
    Vector3 e;
    QuaternionToEuler(i->GetRotation(), e.x, e.y, e.z);
    // The conversion gives radians; 57.295776 turns them into the degrees the script used.
    EXPECT_NEAR(e.y * 57.295776f, 90.0f, 1e-2f);
    ExpectNear(i->GetPosition(), Vector3(300, 2, 3));
    UndoLast();
    // The instance was placed with the identity rotation, whose w is 1, or -1 for the negated
    // form.
    EXPECT_NEAR(std::fabs(i->GetRotation().w), 1.0f, 1e-5f);

    // Size writes are undoable too; unknown keys raise the script error.
    i->SetValue(LuaValue::Str("Size"), LuaValue::Float(4.0f));
    EXPECT_FLOAT_EQ(i->GetScale(), 4.0f);
    UndoLast();
    EXPECT_FLOAT_EQ(i->GetScale(), 2.0f);
    EXPECT_THROW(i->SetValue(LuaValue::Str("bogus"), LuaValue::Float(1.0f)), ScriptException);
    EXPECT_THROW(i->GetValue(out, LuaValue::Str("bogus")), ScriptException);
}

// Bounds read by a script keep their fractions, in the flat keys and in min and max.
TEST_F(VegetationTest, ScriptBoundsAreReadAsFloats)
{
    Vegetation::Instance* i = Place(Vector3(5.25f, 0.5f, 5.75f), 1.5f);
    const Box3 b = i->m_Bounds;
    // Makes sure the chosen values do have fractions; with whole numbers a read through an integer
    // would pass unnoticed.
    ASSERT_NE(std::floor(b.min.x), b.min.x);
    ASSERT_NE(std::floor(b.max.z), b.max.z);
    ScriptManager manager;
    lua_State* L = manager.GetState();
    // Leaves the bounds table at the bottom of the Lua stack, slot 1, where the reads below expect
    // it.
    i->Index(LuaValue::Str("aabb"), L);
    // Reads one number from the bounds table, or from a table inside it, which then sits in slot
    // 2. lua_gettable puts the value in place of the key, and the final lua_settop leaves only
    // slot 1, so calls can follow one another.
    auto number = [&](const char* table, const char* key) {
        if (table) {
            lua_pushstring(L, table);
            lua_gettable(L, 1);
        }
        lua_pushstring(L, key);
        lua_gettable(L, table ? 2 : 1);
        const float v = lua_tofloat(L, -1);
        lua_settop(L, 1);
        return v;
    };
    EXPECT_FLOAT_EQ(number(nullptr, "x1"), b.min.x);
    EXPECT_FLOAT_EQ(number(nullptr, "z2"), b.max.z);
    EXPECT_FLOAT_EQ(number("min", "x"), b.min.x);
    EXPECT_FLOAT_EQ(number("max", "z"), b.max.z);
    lua_settop(L, 0);
}

// ---- conversion to brushes ----

TEST_F(VegetationTest, ConvertToBrushTurnsTheObjectsInstancesIntoBrushes)
{
    VegetationObject* bush = veg->AddObject(category, "Models/bush.zmf");
    plant->m_LodDist = 40.0f;
    for (int k = 0; k < 3; ++k)
        Place(Vector3(10.0f * float(k), 0, 0), 2.0f);
    Place(Vector3(0, 0, 50), 1.0f, bush);
    RegisterVegetationCommands();

    // Parses a line as the console would, calls the command function directly and tells whether
    // the expected text was logged.
    auto run = [&](const char* line, const char* expected) {
        ScopedCollect log;
        ParseArgs args;
        args.Parse(line);
        ConvertVegetationToBrushes(args, &log.device, 0);
        return log.Saw(expected);
    };
    // The command's own name counts as an argument, hence 1.
    EXPECT_TRUE(run("convert_to_brush", "Bad arguments number: 1"));
    // Names have to be quoted: the bare word is not found although the category exists. Single
    // quotes work as well, since the next line gets as far as looking for the object.
    EXPECT_TRUE(run("convert_to_brush Trees plant", "Can't find category: Trees"));
    EXPECT_TRUE(run("convert_to_brush \"Trees\" 'nothing'", "Can't find object: nothing"));
    EXPECT_TRUE(run("convert_to_brush \"Trees\" \"plant\"", "Converted: 3"));
    EXPECT_EQ(veg->GetNumInstances(), 1);
    EXPECT_EQ(veg->GetInstance(0)->m_Object, bush);
    ASSERT_EQ(world->CountObjects(OBJ_CLASSID_BRUSH), 3);
    ObjectClass* first = nullptr;
    world->ForEachInList(OBJ_CLASSID_BRUSH, [&](ObjectClass* o) {
        // Keeps the first brush the list gives, which is the first one made.
        if (!first)
            first = o;
    });
    auto* brush = dynamic_cast<WorldBrush*>(first);
    ASSERT_NE(brush, nullptr);
    Vector3 scale, position;
    brush->GetScale(&scale);
    brush->GetPosition(&position);
    EXPECT_NEAR(scale.x, 2.0f, 1e-4f);
    EXPECT_NEAR(position.x, 20.0f, 1e-4f);   // the last instance goes first
    EXPECT_NE(brush->GetFlags1() & WBF_FROM_VEGETATION, 0u);
    // rfind with start 0 matches only at the beginning, so any ending that makes the name unique
    // is allowed.
    EXPECT_EQ(std::string(brush->GetName()).rfind("plant", 0), 0u);
}

// ---- undo records of scripted placing and deleting ----

TEST_F(VegetationTest, PlacedAndDeletedInstancesUndoAndRedoExactly)
{
    Vegetation::Instance* a = Place({1, 0, 1});
    // The record is pushed after the placing, which it only remembers and does not carry out
    // again.
    Veget_UndoNew::PushNew(a);
    Vegetation::Instance* b = Place({5, 0, 5});
    Veget_UndoNew::PushNew(b);
    const Box3 all(Vector3(-50, -50, -50), Vector3(50, 50, 50));
    Vegetation::Instance* found[8] = {};

    // A list naming an instance twice holds it once.
    auto* del = new Veget_UndoDelete({a, b, a});
    ASSERT_EQ(del->GetInstances().size(), 2u);
    // The record itself removes the instances here; building it only collected them.
    DoAndPushUndo(del);
    EXPECT_STREQ(GetUndoName(), "Delete");
    EXPECT_EQ(veg->GetNumInstances(), 0);
    EXPECT_EQ(veg->FindInstancesInBox(all, found, 8, 0), 0);

    UndoLast();
    ASSERT_EQ(veg->GetNumInstances(), 2);
    EXPECT_EQ(veg->GetInstance(0), a);
    EXPECT_EQ(veg->GetInstance(1), b);
    EXPECT_EQ(veg->FindInstancesInBox(all, found, 8, 0), 2) << "back in the tree";
    ExpectNear(b->GetPosition(), {5, 0, 5});

    UndoLast();   // b's placing
    // The name of the next record to undo, which is now the placing of a.
    EXPECT_STREQ(GetUndoName(), "New");
    EXPECT_EQ(veg->GetNumInstances(), 1);
    UndoLast();
    EXPECT_EQ(veg->GetNumInstances(), 0);
    // Redo runs forward in the order of the edits: a, then b, then the delete below.
    RedoNext();
    RedoNext();
    EXPECT_EQ(veg->GetNumInstances(), 2);
    RedoNext();   // the delete again
    EXPECT_EQ(veg->GetNumInstances(), 0);

    // An instance out of the vegetation is not taken by another delete.
    Veget_UndoDelete again({a});
    EXPECT_TRUE(again.GetInstances().empty());
}

// The stored block follows the list's order, so an undo must not simply append what it brings
// back.
TEST_F(VegetationTest, UndoPutsInstancesBackAtTheirPlacesInTheList)
{
    std::vector<Vegetation::Instance*> placed;
    for (int i = 0; i < 5; ++i) {
        placed.push_back(Place({float(i), 0, 0}));
        Veget_UndoNew::PushNew(placed.back());
    }
    auto order = [&] {
        std::vector<Vegetation::Instance*> now;
        for (int i = 0; i < veg->GetNumInstances(); ++i)
            now.push_back(veg->GetInstance(i));
        return now;
    };
    // Named out of order, and taken from both ends, so the record has to remember a place for each
    // instance.
    DoAndPushUndo(new Veget_UndoDelete({placed[3], placed[0], placed[4]}));
    EXPECT_EQ(order(), (std::vector<Vegetation::Instance*>{placed[1], placed[2]}));
    UndoLast();
    EXPECT_EQ(order(), placed);
    RedoNext();
    UndoLast();
    EXPECT_EQ(order(), placed);

    // Undoing an earlier placing and redoing it puts it back in the middle.
    ClearUndoHistory();
    Veget_UndoNew* middle = new Veget_UndoNew(placed[2]);
    // Only pushed, not carried out, because the instance is already placed. The undo then takes it
    // from index 2 and the redo has to return it there.
    PushUndo(middle);
    UndoLast();
    EXPECT_EQ(veg->GetNumInstances(), 4);
    RedoNext();
    EXPECT_EQ(order(), placed);
}

// Removals leave empty slots that the next read closes: deleting many instances in any order and
// undoing keeps the list's order, every index, the tree and the stored block exactly.
TEST_F(VegetationTest, ManyDeletionsInAnyOrderUndoToTheSameListTreeAndBlock)
{
    constexpr int kCount = 3000;
    std::vector<Vegetation::Instance*> placed;
    // A field 60 plants wide with 15 units between them, starting at -450, so all 3000 lie inside
    // the area. Seven scales make the records differ.
    for (int i = 0; i < kCount; ++i)
        placed.push_back(Place({float(i % 60) * 15.0f - 450.0f, 0, float(i / 60) * 15.0f - 450.0f}, 1.0f + float(i % 7) * 0.1f));
    auto order = [&] {
        std::vector<Vegetation::Instance*> now;
        for (int i = 0; i < veg->GetNumInstances(); ++i)
            now.push_back(veg->GetInstance(i));
        return now;
    };
    auto block = [&] {
        MemoryExporter e;
        veg->Write(e);
        return e.GetBytes();
    };
    const Box3 all(Vector3(-500, -100, -500), Vector3(500, 100, 500));
    // One place more than there are instances, so a plant reported twice would raise the count.
    std::vector<Vegetation::Instance*> found(kCount + 1);
    auto inTree = [&] { return veg->FindInstancesInBox(all, found.data(), int(found.size()), 0); };
    // The index lookup has to agree with the list for every instance. An ASSERT inside a lambda
    // leaves only the lambda, not the test.
    auto expectIndices = [&](const std::vector<Vegetation::Instance*>& list) {
        for (size_t i = 0; i < list.size(); ++i)
            ASSERT_EQ(veg->FindInstanceIndex(list[i]), int(i)) << i;
    };
    // The stored bytes cover order, transforms and settings at once, so equal blocks mean that
    // nothing was changed by the undo.
    const std::vector<uint8_t> before = block();
    ASSERT_EQ(inTree(), kCount);

    // Two of every three, in a scrambled order.
    std::vector<Vegetation::Instance*> doomed;
    std::set<Vegetation::Instance*> gone;
    for (int k = 0; k < kCount; ++k) {
        // 7919 shares no factor with 3000, so each index comes up exactly once: k 1 gives 1919, k
        // 2 gives 838. Dividing by 3 leaves 2 for 1919, which is deleted, and 1 for 838, which is
        // kept.
        const int i = int((int64_t(k) * 7919) % kCount);
        if (i % 3 != 1) {
            doomed.push_back(placed[size_t(i)]);
            gone.insert(placed[size_t(i)]);
        }
    }
    std::vector<Vegetation::Instance*> kept;
    for (Vegetation::Instance* i : placed)
        if (!gone.count(i))
            kept.push_back(i);
    DoAndPushUndo(new Veget_UndoDelete(doomed));
    // Each round starts with the instances deleted and ends with the redo that deletes them again,
    // so one more undo is needed after the loop.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(veg->GetNumInstances(), int(kept.size()));
        EXPECT_EQ(order(), kept);
        expectIndices(kept);
        // A removed instance has no index.
        EXPECT_EQ(veg->FindInstanceIndex(doomed.front()), -1);
        EXPECT_EQ(inTree(), int(kept.size()));
        UndoLast();
        EXPECT_EQ(order(), placed);
        expectIndices(placed);
        EXPECT_EQ(inTree(), kCount);
        EXPECT_EQ(block(), before);
        RedoNext();
    }
    UndoLast();

    // Removals between reads, a second removal of the same instance, and a put back at an index.
    veg->RemoveInstance(placed[5]);
    veg->RemoveInstance(placed[2]);
    // Removing an instance that is already out changes nothing, so the count drops by 2 and not 3.
    veg->RemoveInstance(placed[2]);
    EXPECT_EQ(veg->GetNumInstances(), kCount - 2);
    // With 2 and 5 gone the list starts 0, 1, 3, 4, 6, so index 2 holds instance 3.
    EXPECT_EQ(veg->GetInstance(2), placed[3]);
    veg->RemoveInstance(placed[0]);
    // After 0 goes as well the list starts 1, 3, 4; index 1 puts 2 between 1 and 3. Without an
    // index, as on the next line, the instance goes to the end.
    veg->AddInstance(placed[2], true, 1);
    veg->AddInstance(placed[5], true);
    const std::vector<Vegetation::Instance*> head = {placed[1], placed[2], placed[3], placed[4], placed[6]};
    const std::vector<Vegetation::Instance*> now = order();
    EXPECT_EQ(std::vector<Vegetation::Instance*>(now.begin(), now.begin() + 5), head);
    EXPECT_EQ(now.back(), placed[5]);
    expectIndices(now);
    EXPECT_EQ(inTree(), kCount - 1);
}

// A record owns its instances only while they are out of the vegetation. The pool's count of
// unused slots shows whether they were released too early, twice or not at all.
TEST_F(VegetationTest, RecordsFreeTheirInstancesOnceWhenReleased)
{
    Vegetation::Instance* a = Place({1, 0, 1});
    Veget_UndoNew::PushNew(a);
    const int unused = veg->GetPool().GetNumUnused();
    DoAndPushUndo(new Veget_UndoDelete({a}));
    // Undone, then a new edit drops the record: the instance stays placed.
    UndoLast();
    // The new edit throws away the undone delete. Only b takes a slot, so the unused count falls
    // by 1; a release of a would have raised it again.
    Vegetation::Instance* b = Place({2, 0, 2});
    Veget_UndoNew::PushNew(b);
    EXPECT_EQ(veg->GetNumInstances(), 2);
    EXPECT_EQ(veg->GetPool().GetNumUnused(), unused - 1);

    // Deleted, then the record falls off the end of the history: both go back to the pool.
    DoAndPushUndo(new Veget_UndoDelete({a, b}));
    // Just enough new records to push the delete out of the history.
    for (unsigned i = 0; i < kMaxUndoActions; ++i)
        Veget_UndoNew::PushNew(Place({float(i), 0, 0}));
    // After b the count was unused - 1. The released pair adds 2 and the new placings take
    // kMaxUndoActions, which gives unused + 1 - kMaxUndoActions.
    EXPECT_EQ(veg->GetPool().GetNumUnused(), unused + 1 - int(kMaxUndoActions));

    // A clear empties the history before the pool goes: held instances are not touched again.
    DoAndPushUndo(new Veget_UndoDelete({veg->GetInstance(0), veg->GetInstance(1)}));
    veg->Clear();
    EXPECT_EQ(GetUndoCount(), 0);
    EXPECT_EQ(veg->GetNumInstances(), 0);
}

// Scripts may ask for the same object repeatedly, so a matching one is reused, and a failed
// request must leave no half-made object behind.
TEST_F(VegetationTest, ScriptObjectsAreFoundByNameAndModelOrAdded)
{
    ScopedCollect quiet;
    VegetationObject* oak = veg->AddObjectByScript("oak", "Models/bush.zmf");
    ASSERT_NE(oak, nullptr);
    EXPECT_STREQ(oak->m_Name.c_str(), "oak");
    EXPECT_EQ(oak->m_Category, category) << "the first category";
    EXPECT_EQ(veg->AddObjectByScript("OAK", "bush"), oak) << "name without case, model by fragment";
    VegetationObject* other = veg->AddObjectByScript("oak", "Models/plant.zmf");
    EXPECT_NE(other, oak) << "the same name with another model";
    // Taken before the failing request, so that the count can show nothing was added.
    const int objects = veg->CountObjects();
    EXPECT_EQ(veg->AddObjectByScript("fir", "Models/missing.zmf"), nullptr);
    EXPECT_EQ(veg->CountObjects(), objects) << "an object whose model does not load is not kept";
    EXPECT_EQ(veg->AddObjectByScript("fir", ""), nullptr);

    // Clear also took the categories, so the next script object has to get a new one made for it.
    veg->Clear();
    VegetationObject* fresh = veg->AddObjectByScript("fir", "Models/plant.zmf");
    ASSERT_NE(fresh, nullptr);
    EXPECT_STREQ(fresh->m_Category->m_Name.c_str(), "Default");
}

} // namespace Zint::Test
