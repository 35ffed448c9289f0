// The quadtree's grid and pyramid, cell arithmetic, and adding, updating and removing entries.
#include "QuadTreeTestUtil.h"

#include "Kernel/tests/ReportRecorder.h"

#include <gtest/gtest.h>

#include <random>

#include <climits>
#include <cmath>

namespace Zint {
namespace {

using Zint::Test::MakeBox;
using Zint::Test::ObjectSet;

// 80 x 80 units over Y -100 to 100 in 8 x 8 cells of 10 units: cell i spans [-40 + 10i, -30 + 10i].
class QuadTreeFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tree.CreateTree(80.0f, 80.0f, -100.0f, 100.0f, 8)); }

    std::vector<std::pair<int, int>> CellsOf(const QuadTreeData& data, unsigned channel = 0) const
    {
        std::vector<std::pair<int, int>> cells;
        for (int z = 0; z < tree.GetGrid(); ++z)
            for (int x = 0; x < tree.GetGrid(); ++x)
                for (QuadTreeData* item : tree.GetCellItems(x, z, channel))
                    if (item == &data)
                        cells.emplace_back(x, z);
        return cells;
    }

    QuadTree tree;
    ObjectSet objects;
};

TEST(QuadTreeBuild, NodeCountOrderAndBoxes)
{
    const int grids[] = {2, 4, 8, 32};
    for (int grid : grids) {
        SCOPED_TRACE(grid);
        QuadTree tree;
        ASSERT_TRUE(tree.CreateTree(64.0f, 32.0f, -5.0f, 7.0f, grid));
        int expected = 0;
        for (int side = grid; side >= 1; side /= 2)
            expected += side * side;
        EXPECT_EQ(tree.GetNodeCount(), expected);
        EXPECT_EQ(tree.GetNodesMemorySize(), size_t(expected) * sizeof(QuadTreeNode));
        const Box3& root = tree.GetRootBox();
        EXPECT_EQ(root.min, Vector3(-32.0f, -5.0f, -16.0f));
        EXPECT_EQ(root.max, Vector3(32.0f, 7.0f, 16.0f));
        // Cell (x, z) is element z * grid + x and starts where its neighbour ends.
        for (int z = 0; z < grid; ++z)
            for (int x = 0; x < grid; ++x) {
                const Box3& cell = tree.GetNode(z * grid + x).box;
                EXPECT_FLOAT_EQ(cell.min.x, -32.0f + 64.0f / float(grid) * float(x));
                EXPECT_FLOAT_EQ(cell.max.z, -16.0f + 32.0f / float(grid) * float(z + 1));
                if (x > 0) {
                    EXPECT_EQ(cell.min.x, tree.GetNode(z * grid + x - 1).box.max.x);
                }
                EXPECT_EQ(cell.min.y, -5.0f);
                EXPECT_EQ(cell.max.y, 7.0f);
            }
        // The first node of the level above spans the cells (0, 0) to (1, 1).
        const Box3& parent = tree.GetNode(grid * grid).box;
        EXPECT_EQ(parent.min, tree.GetNode(0).box.min);
        EXPECT_EQ(parent.max, tree.GetNode(grid + 1).box.max);
    }
}

TEST(QuadTreeBuild, GridOfTwoSplitsAtTheOrigin)
{
    QuadTree tree;
    ASSERT_TRUE(tree.CreateTree(100.0f, 100.0f, 0.0f, 10.0f, 2));
    EXPECT_EQ(tree.GetNodeCount(), 5);
    EXPECT_EQ(tree.GetNode(0).box.min, Vector3(-50.0f, 0.0f, -50.0f));
    EXPECT_EQ(tree.GetNode(0).box.max, Vector3(0.0f, 10.0f, 0.0f));
    EXPECT_EQ(tree.GetNode(3).box.min, Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(tree.GetNode(3).box.max, Vector3(50.0f, 10.0f, 50.0f));
}

TEST(QuadTreeBuild, BadParametersAreReportedOrRefused)
{
    struct Case {
        float width, depth;
        int grid;
        bool built;
        int builtGrid;
        const char* message;
    };
    const Case cases[] = {
        {80.0f, 80.0f, 3, true, 4, "Grid must be power of 2"},
        {80.0f, 80.0f, 5, true, 8, "Grid must be power of 2"},
        {80.0f, 80.0f, 1, true, 1, nullptr},
        {80.0f, 80.0f, 0, false, 0, "grid >= 1"},
        {80.0f, 80.0f, -4, false, 0, "grid >= 1"},
        {80.0f, 80.0f, QuadTree::kMaxGrid * 2, false, 0, "grid <= kMaxGrid"},
        {80.0f, 80.0f, INT_MAX, false, 0, "grid <= kMaxGrid"},
        {0.0f, 80.0f, 8, false, 0, "spaceWidth > 0.0f"},
        {80.0f, -1.0f, 8, false, 0, "spaceHeight > 0.0f"},
        {NAN, 80.0f, 8, false, 0, "spaceWidth > 0.0f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grid);
        Zint::Test::ScopedCollect log;
        QuadTree tree;
        EXPECT_EQ(tree.CreateTree(c.width, c.depth, 0.0f, 1.0f, c.grid), c.built);
        EXPECT_EQ(tree.IsBuilt(), c.built);
        if (c.built) {
            EXPECT_EQ(tree.GetGrid(), c.builtGrid);
        }
        if (c.message) {
            EXPECT_TRUE(log.Saw(c.message));
        } else {
            EXPECT_EQ(log.Errors(), 0);
        }
    }
}

TEST_F(QuadTreeFixture, CellOfACoordinate)
{
    const std::pair<float, int> cases[] = {
        {0.0f, 4},    {-0.1f, 3},   {9.99f, 4},  {10.0f, 5},       {-40.0f, 0},
        {39.99f, 7},  {40.0f, 8},   {-40.5f, -1}, {-1.0e12f, -1000000000 + 4 - 100000},
        {1.0e12f, 1000000000 + 4 - 100000},
    };
    for (const auto& [x, cell] : cases) {
        SCOPED_TRACE(x);
        EXPECT_EQ(tree.GetCellX(x), cell);
        EXPECT_EQ(tree.GetCellZ(x), cell);
    }
}

TEST_F(QuadTreeFixture, AddListsTheEntryInEveryCoveredCell)
{
    struct Case {
        Box3 box;
        bool added;
        int minX, maxX, minZ, maxZ;
    };
    const Case cases[] = {
        {MakeBox(1, 0, 1, 2, 1, 2), true, 4, 4, 4, 4},
        // A maximum exactly on a cell boundary reaches into the next cell.
        {MakeBox(-5, 0, -5, 0, 1, 0), true, 3, 4, 3, 4},
        // Larger than a cell.
        {MakeBox(-25, 0, 5, 25, 1, 16), true, 1, 6, 4, 5},
        // Straddling the tree's edge: clamped to the border cells.
        {MakeBox(35, 0, -50, 60, 1, -35), true, 7, 7, 0, 0},
        {MakeBox(-1000, 0, -1000, 1000, 1, 1000), true, 0, 7, 0, 7},
        // Outside the grid, or above the tree's height range.
        {MakeBox(41, 0, 0, 50, 1, 1), false, 0, 0, 0, 0},
        {MakeBox(0, 0, -60, 1, 1, -41), false, 0, 0, 0, 0},
        {MakeBox(0, 101, 0, 1, 102, 1), false, 0, 0, 0, 0},
        // Touching the root box counts as inside it; a minimum on the tree's far edge is beyond the grid.
        {MakeBox(35, 100, 35, 40, 110, 40), true, 7, 7, 7, 7},
        {MakeBox(40, 0, 0, 45, 1, 1), false, 0, 0, 0, 0},
        {MakeBox(NAN, 0, 0, 1, 1, 1), false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.box.min.x << " " << c.box.min.z);
        auto& object = objects.Add(c.box);
        EXPECT_EQ(tree.AddData(&object.data, 2), c.added);
        if (!c.added) {
            EXPECT_EQ(object.data.m_Tree, nullptr);
            continue;
        }
        EXPECT_EQ(object.data.m_Tree, &tree);
        EXPECT_EQ(object.data.m_Channel, 2);
        EXPECT_EQ(object.data.m_CellMinX, c.minX);
        EXPECT_EQ(object.data.m_CellMaxX, c.maxX);
        EXPECT_EQ(object.data.m_CellMinZ, c.minZ);
        EXPECT_EQ(object.data.m_CellMaxZ, c.maxZ);
        const auto cells = CellsOf(object.data, 2);
        EXPECT_EQ(int(cells.size()), (c.maxX - c.minX + 1) * (c.maxZ - c.minZ + 1));
        EXPECT_TRUE(CellsOf(object.data, 0).empty());
        tree.RemoveData(&object.data);
        EXPECT_TRUE(CellsOf(object.data, 2).empty());
    }
}

TEST_F(QuadTreeFixture, AddRefusesWhatItCannotHold)
{
    auto& listed = objects.Add(MakeBox(0, 0, 0, 1, 1, 1));
    ASSERT_TRUE(tree.AddData(&listed.data, 0));
    auto& noBox = objects.Add(MakeBox(0, 0, 0, 1, 1, 1));
    noBox.data.m_WorldAABB = nullptr;
    auto& fresh = objects.Add(MakeBox(0, 0, 0, 1, 1, 1));
    QuadTree unbuilt;

    struct Case {
        QuadTree* tree;
        QuadTreeData* data;
        unsigned channel;
        const char* message;
    };
    const Case cases[] = {
        {&tree, nullptr, 0, "(data)"},
        {&tree, &listed.data, 1, "data->m_Tree==NULL"},
        {&tree, &noBox.data, 0, "data->m_WorldAABB"},
        {&tree, &fresh.data, 4, "channel<QT_NODE_DATA_CHANNELS_NUM"},
        {&unbuilt, &fresh.data, 0, "m_RootNode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Zint::Test::ScopedCollect log;
        EXPECT_FALSE(c.tree->AddData(c.data, c.channel));
        EXPECT_TRUE(log.Saw(c.message));
    }
    EXPECT_EQ(fresh.data.m_Tree, nullptr);
    EXPECT_EQ(CellsOf(listed.data, 0).size(), 1u);
    EXPECT_TRUE(CellsOf(listed.data, 1).empty());
    EXPECT_EQ(tree.GetEntryCount(), 1);
}

TEST_F(QuadTreeFixture, RemoveKeepsTheOrderOfTheOthers)
{
    auto& a = objects.Add(MakeBox(1, 0, 1, 2, 1, 2));
    auto& b = objects.Add(MakeBox(-15, 0, 1, 3, 1, 2));   // cells 2 to 4 of row 4
    auto& c = objects.Add(MakeBox(1, 0, 1, 2, 1, 2));
    for (auto* o : {&a, &b, &c})
        ASSERT_TRUE(tree.AddData(&o->data, 1));
    tree.RemoveData(&b.data);
    EXPECT_EQ(b.data.m_Tree, nullptr);
    const auto items = tree.GetCellItems(4, 4, 1);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], &a.data);
    EXPECT_EQ(items[1], &c.data);
    EXPECT_TRUE(tree.GetCellItems(2, 4, 1).empty());
    EXPECT_EQ(tree.GetEntryCount(), 2);

    // An entry of another tree, or of none, is refused with a report and left alone.
    Zint::Test::ScopedCollect log;
    tree.RemoveData(&b.data);
    EXPECT_TRUE(log.Saw("data->m_Tree==this"));
    EXPECT_EQ(tree.GetEntryCount(), 2);
}

TEST_F(QuadTreeFixture, UpdateFollowsTheBox)
{
    auto& first = objects.Add(MakeBox(1, 0, 1, 2, 1, 2));
    auto& moving = objects.Add(MakeBox(1, 0, 1, 2, 1, 2));
    auto& last = objects.Add(MakeBox(1, 0, 1, 2, 1, 2));
    for (auto* o : {&first, &moving, &last})
        ASSERT_TRUE(tree.AddData(&o->data, 0));

    // A move inside the same cell changes nothing, not even the list order.
    moving.box = MakeBox(3, 0, 3, 4, 1, 4);
    EXPECT_TRUE(tree.UpdateData(&moving.data));
    ASSERT_EQ(tree.GetCellItems(4, 4, 0).size(), 3u);
    EXPECT_EQ(tree.GetCellItems(4, 4, 0)[1], &moving.data);

    // Into two other cells.
    moving.box = MakeBox(-21, 0, 11, -19, 1, 12);
    EXPECT_TRUE(tree.UpdateData(&moving.data));
    EXPECT_EQ(CellsOf(moving.data), (std::vector<std::pair<int, int>>{{1, 5}, {2, 5}}));
    EXPECT_EQ(tree.GetCellItems(4, 4, 0).size(), 2u);

    // Fully outside: out of the tree; back inside: in again.
    moving.box = MakeBox(100, 0, 100, 101, 1, 101);
    EXPECT_FALSE(tree.UpdateData(&moving.data));
    EXPECT_EQ(moving.data.m_Tree, nullptr);
    EXPECT_TRUE(CellsOf(moving.data).empty());
    EXPECT_FALSE(tree.UpdateData(&moving.data));
    moving.box = MakeBox(-39, 0, -39, -38, 1, -38);
    EXPECT_TRUE(tree.UpdateData(&moving.data));
    EXPECT_EQ(moving.data.m_Tree, &tree);
    EXPECT_EQ(CellsOf(moving.data), (std::vector<std::pair<int, int>>{{0, 0}}));
    EXPECT_EQ(tree.GetEntryCount(), 3);

    // An entry never added goes in with its own channel.
    auto& late = objects.Add(MakeBox(1, 0, 1, 2, 1, 2));
    late.data.m_Channel = 3;
    EXPECT_TRUE(tree.UpdateData(&late.data));
    EXPECT_EQ(CellsOf(late.data, 3).size(), 1u);
}

// The box each listing files (the one the visibility queries test) is the entry's box as of the last
// AddData or UpdateData, in every cell the entry is listed in, and no listing stays behind a move or a
// removal, even when the entry's cell fields were overwritten.
TEST_F(QuadTreeFixture, FiledBoxesFollowMovesResizesAndRemoval)
{
    auto& other = objects.Add(MakeBox(1, 0, 1, 12, 1, 2));
    auto& object = objects.Add(MakeBox(1, 0, 1, 12, 1, 2));   // cells (4, 4) and (5, 4)
    ASSERT_TRUE(tree.AddData(&other.data, 0));
    ASSERT_TRUE(tree.AddData(&object.data, 0));
    const auto filedEverywhere = [&](const QuadTreeData& data) {
        std::vector<std::pair<int, int>> cells;
        for (int z = 0; z < tree.GetGrid(); ++z)
            for (int x = 0; x < tree.GetGrid(); ++x)
                if (const Box3* filed = tree.GetFiledBox(x, z, 0, data)) {
                    EXPECT_EQ(filed->min, data.m_WorldAABB->min) << x << " " << z;
                    EXPECT_EQ(filed->max, data.m_WorldAABB->max) << x << " " << z;
                    cells.emplace_back(x, z);
                }
        return cells;
    };
    using Cells = std::vector<std::pair<int, int>>;
    EXPECT_EQ(filedEverywhere(object.data), (Cells{{4, 4}, {5, 4}}));

    struct Step {
        Box3 box;
        Cells cells;
    };
    const Step steps[] = {
        {MakeBox(2, -5, 3, 11, 7, 4), {{4, 4}, {5, 4}}},                    // moved within its cells
        {MakeBox(2, -5, 3, 3, 7, 4), {{4, 4}}},                             // shrunk to one
        {MakeBox(-12, 0, -1, 3, 1, 1), {{2, 3}, {3, 3}, {4, 3}, {2, 4}, {3, 4}, {4, 4}}},   // grown
        {MakeBox(25, 0, 25, 26, 1, 26), {{6, 6}}},                          // moved away
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.box.min.x);
        object.box = step.box;
        ASSERT_TRUE(tree.UpdateData(&object.data));
        EXPECT_EQ(filedEverywhere(object.data), step.cells);
        EXPECT_EQ(CellsOf(object.data), step.cells);
        EXPECT_EQ(filedEverywhere(other.data), (Cells{{4, 4}, {5, 4}}));
    }
    tree.RemoveData(&object.data);
    EXPECT_TRUE(filedEverywhere(object.data).empty());

    // Re-added, then its cell fields overwritten: removal still leaves no listing of it, and the counts
    // follow the lists.
    ASSERT_TRUE(tree.AddData(&object.data, 0));
    object.data.m_CellMinX = object.data.m_CellMaxX = 0;
    object.data.m_CellMinZ = object.data.m_CellMaxZ = 0;
    tree.RemoveData(&object.data);
    EXPECT_TRUE(CellsOf(object.data).empty());
    EXPECT_EQ(tree.GetNode(tree.GetNodeCount() - 1).count[0], 2u);   // the other entry's two listings
    EXPECT_EQ(filedEverywhere(other.data), (Cells{{4, 4}, {5, 4}}));
}

// Many moves through UpdateData give the same lists, in the same order, the same filed boxes and the same
// counts as taking each entry whose cells changed out and adding it again, including moves across the
// edge; over sparse cells and over dense ones (tens of listings a cell, erased and added between moves
// within a cell, and lay-outs of the arena between them).
TEST(QuadTreeMoves, UpdateMatchesRemoveAndAdd)
{
    struct Density {
        const char* what;
        int entries;
        float extent, minSize, maxSize, nudge;
    };
    const Density densities[] = {
        {"sparse", 120, 40.0f, 0.2f, 12.0f, 3.0f},
        {"dense", 600, 6.0f, 0.2f, 1.5f, 0.6f},
    };
    for (const Density& density : densities) {
        SCOPED_TRACE(density.what);
        QuadTree updated, readded;
        ASSERT_TRUE(updated.CreateTree(64.0f, 64.0f, -50.0f, 50.0f, 16));
        ASSERT_TRUE(readded.CreateTree(64.0f, 64.0f, -50.0f, 50.0f, 16));
        Zint::Test::ObjectSet a, b;
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> pos(-density.extent, density.extent);
        std::uniform_real_distribution<float> size(density.minSize, density.maxSize);
        auto randomBox = [&] {
            const Vector3 mn(pos(rng), 0.0f, pos(rng));
            return Box3(mn, mn + Vector3(size(rng), 1.0f, size(rng)));
        };
        const int count = density.entries;
        for (int i = 0; i < count; ++i) {
            const Box3 box = randomBox();
            a.Add(box).data.m_Channel = i % 2;   // an entry that starts outside goes in later on its channel
            b.Add(box).data.m_Channel = i % 2;
            updated.AddData(&a[size_t(i)].data, unsigned(i % 2));
            readded.AddData(&b[size_t(i)].data, unsigned(i % 2));
        }
        std::uniform_int_distribution<size_t> pick(0, size_t(count - 1));
        std::uniform_real_distribution<float> nudge(-density.nudge, density.nudge);
        for (int step = 0; step < 3000; ++step) {
            const size_t i = pick(rng);
            // Mostly small moves (as a drag makes), now and then a jump anywhere.
            Box3 box = a[i].box;
            if (step % 7 == 0) {
                box = randomBox();
            } else {
                const Vector3 d(nudge(rng), 0.0f, nudge(rng));
                box = Box3(box.min + d, box.max + d);
            }
            a[i].box = box;
            b[i].box = box;
            const bool inA = updated.UpdateData(&a[i].data);
            QuadTreeData& d = b[i].data;
            const bool sameCells = d.m_Tree && readded.GetCellX(box.min.x) == d.m_CellMinX &&
                                   readded.GetCellX(box.max.x) == d.m_CellMaxX &&
                                   readded.GetCellZ(box.min.z) == d.m_CellMinZ &&
                                   readded.GetCellZ(box.max.z) == d.m_CellMaxZ;
            if (sameCells)
                continue;   // listed where it was, in its place
            if (d.m_Tree)
                readded.RemoveData(&d);
            const bool inB = readded.AddData(&d, unsigned(i % 2));
            ASSERT_EQ(inA, inB) << step;
        }
        ASSERT_EQ(updated.GetEntryCount(), readded.GetEntryCount());
        auto index = [](Zint::Test::ObjectSet& set, const QuadTreeData* d) {
            for (size_t i = 0; i < set.Size(); ++i)
                if (&set[i].data == d)
                    return int(i);
            return -1;
        };
        for (unsigned ch = 0; ch < 2; ++ch)
            for (int z = 0; z < 16; ++z)
                for (int x = 0; x < 16; ++x) {
                    const auto la = updated.GetCellItems(x, z, ch), lb = readded.GetCellItems(x, z, ch);
                    ASSERT_EQ(la.size(), lb.size()) << x << " " << z;
                    for (size_t k = 0; k < la.size(); ++k) {
                        const int at = index(a, la[k]);
                        EXPECT_EQ(at, index(b, lb[k])) << x << " " << z << " " << k;
                        const Box3* filed = updated.GetFiledBox(x, z, ch, *la[k]);
                        ASSERT_NE(filed, nullptr);
                        EXPECT_EQ(filed->min, a[size_t(at)].box.min) << x << " " << z << " " << k;
                        EXPECT_EQ(filed->max, a[size_t(at)].box.max) << x << " " << z << " " << k;
                    }
                }
        for (int n = 0; n < updated.GetNodeCount(); ++n)
            for (unsigned ch = 0; ch < QT_NODE_DATA_CHANNELS_NUM; ++ch)
                EXPECT_EQ(updated.GetNode(n).count[ch], readded.GetNode(n).count[ch]) << n;
    }
}

TEST_F(QuadTreeFixture, UpdateWithAChannelFieldOutOfRangeTakesTheEntryOut)
{
    auto& object = objects.Add(MakeBox(1, 0, 1, 2, 1, 2));
    ASSERT_TRUE(tree.AddData(&object.data, 1));
    object.data.m_Channel = 9;   // a public field written by mistake
    object.box = MakeBox(-21, 0, 11, -19, 1, 12);
    Zint::Test::ScopedCollect log;
    EXPECT_FALSE(tree.UpdateData(&object.data));
    EXPECT_EQ(object.data.m_Tree, nullptr);
    EXPECT_EQ(tree.GetEntryCount(), 0);
}

TEST_F(QuadTreeFixture, DestroyAndRebuildAfterTakingEntriesOut)
{
    objects.AddRandom(200, 45.0f, 12.0f, 7);
    for (size_t i = 0; i < objects.Size(); ++i)
        tree.AddData(&objects[i].data, 0);
    for (size_t i = 0; i < objects.Size(); ++i)
        if (objects[i].data.m_Tree)
            tree.RemoveData(&objects[i].data);
    EXPECT_EQ(tree.GetEntryCount(), 0);
    for (int i = 0; i < tree.GetNodeCount(); ++i)
        EXPECT_EQ(tree.GetNode(i).count[0], 0u) << i;
    ASSERT_TRUE(tree.CreateTree(200.0f, 200.0f, -100.0f, 100.0f, 16));
    for (size_t i = 0; i < objects.Size(); ++i)
        EXPECT_TRUE(tree.AddData(&objects[i].data, 0));
    EXPECT_EQ(tree.GetEntryCount(), int(objects.Size()));
    tree.Destroy();
    EXPECT_FALSE(tree.IsBuilt());
    EXPECT_EQ(tree.GetNodesMemorySize(), 0u);
    EXPECT_TRUE(tree.GetRootBox().IsEmpty());
}

TEST_F(QuadTreeFixture, StampWrapResetsEveryListedEntry)
{
    auto& object = objects.Add(MakeBox(1, 0, 1, 12, 1, 2));   // two cells
    auto& shadow = objects.Add(MakeBox(1, 0, 1, 2, 1, 2));
    object.data.m_Linked = &shadow.data;
    ASSERT_TRUE(tree.AddData(&object.data, 0));
    QuadTreeData* found[4];
    const Box3 query = MakeBox(-40, -100, -40, 40, 100, 40);

    tree.SetQueryStamp(int32_t(0xFFFFFFFDu));
    EXPECT_EQ(tree.QueryBox(query, found, 4, 0), 1);
    EXPECT_EQ(object.data.m_QueryStamp, int32_t(0xFFFFFFFEu));
    shadow.data.m_QueryStamp = 77;
    // The next stamp would be 0xFFFFFFFF: every stamp goes back to 0 and the query uses 1.
    EXPECT_EQ(tree.QueryBox(query, found, 4, 0), 1);
    EXPECT_EQ(tree.GetQueryStamp(), 1);
    EXPECT_EQ(object.data.m_QueryStamp, 1);
    EXPECT_EQ(shadow.data.m_QueryStamp, 0);
    EXPECT_EQ(tree.QueryBox(query, found, 4, 0), 1);
    EXPECT_EQ(tree.GetQueryStamp(), 2);
}

} // namespace
} // namespace Zint
