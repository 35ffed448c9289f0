// The mapped quadtree against a brute-force scan, its shape, its cap and its one-time creation.
#include "World/AI/Generators/MappedQuadTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

namespace Zint {
namespace {

// Puts the same queries to the tree and to a plain loop over the items, then checks shape, split
// lines, segment boxes and the result cap with fixed cases. Reported calls BeginResults before
// Query and returns a multiset, because an item on a split line is reported once for each leaf
// that holds it. The random comparison therefore looks at distinct ids, while the fixed cases
// count the reports.
const Box3 kWorld(Vector3(-500, -100, -500), Vector3(500, 100, 500));

// Item ids travel in k; a query result as the set of distinct ids and the number of reports.
template <typename Tree>
std::multiset<int> Reported(Tree& tree, const Box3& box)
{
    tree.BeginResults();
    tree.Query(box, [](const auto&) { return true; });
    std::multiset<int> ids;
    for (int i = 0; i < tree.GetResultCount(); ++i)
        ids.insert(int(tree.GetResults()[i].k));
    return ids;
}

template <typename Item>
void ExpectSameAsBruteForce(const std::vector<Item>& items, std::mt19937& rng)
{
    MappedQuadTree<Item> tree;
    ASSERT_TRUE(tree.Create(kWorld, 10.0f));
    for (const Item& item : items)
        tree.Insert(item);
    // Boxes that overlap the tree's box (one wholly outside finds nothing, even an item reaching it).
    std::uniform_real_distribution<float> at(-500.0f, 490.0f), size(1.0f, 300.0f);
    for (int q = 0; q < 200; ++q) {
        const Vector3 lo(at(rng), -50.0f, at(rng));
        const Box3 box(lo, lo + Vector3(size(rng), 100.0f, size(rng)));
        std::set<int> expected;
        // Insert refuses an item outside the tree's box, so the loop must not expect it either.
        for (const Item& item : items)
            if (QMapper<Item>::Intersects(item, box) && QMapper<Item>::Intersects(item, kWorld))
                expected.insert(int(item.k));
        const std::multiset<int> got = Reported(tree, box);
        const std::set<int> distinct(got.begin(), got.end());
        // The cap counts reports, repeats included. Once some were dropped there are exactly 1024,
        // and their ids need only be part of the expected set.
        if (tree.GetDroppedCount() == 0) {
            EXPECT_EQ(distinct, expected) << "query " << q;
        } else {
            EXPECT_EQ(got.size(), 1024u);
            EXPECT_TRUE(std::includes(expected.begin(), expected.end(), distinct.begin(), distinct.end()));
        }
        // The same box again gives the same answer.
        EXPECT_EQ(Reported(tree, box), got);
    }
}

TEST(MappedQuadTree, PointAndSegmentQueriesMatchABruteForceScan)
{
    std::mt19937 rng(7);
    // Positions reach 10 beyond the tree's box on each side, so some inserts can be refused. The
    // fixed seed makes a failure repeatable.
    std::uniform_real_distribution<float> at(-510.0f, 510.0f), angle(0.0f, 6.2831853f), length(0.0f, 60.0f);
    std::vector<QPointItem> points;
    std::vector<QSegmentItem> segments;
    for (int i = 0; i < 3000; ++i)
        points.push_back({Vector3(at(rng), 0.0f, at(rng)), float(i)});
    for (int i = 0; i < 1500; ++i) {
        const float a = angle(rng);
        segments.push_back({Vector3(at(rng), 0.0f, at(rng)), float(i), Vector3(std::cos(a), 0.0f, std::sin(a)), length(rng)});
    }
    ExpectSameAsBruteForce(points, rng);
    ExpectSameAsBruteForce(segments, rng);
}

TEST(MappedQuadTree, ShapeSplitLinesAndTheSecondCreate)
{
    PointQuadTree tree;
    ASSERT_TRUE(tree.Create(Box3(Vector3(0, -10, 0), Vector3(160, 10, 160)), 5.0f));
    const auto* root = tree.GetRoot();
    ASSERT_TRUE(root->m_bSplited);
    // The root of 160 by 160 is split once in x and z; the height is not divided.
    for (const auto& leaf : root->m_Leafs) {
        EXPECT_FALSE(leaf->m_bSplited) << "80 by 80 stays a leaf";
        EXPECT_FLOAT_EQ(leaf->m_Box.max.x - leaf->m_Box.min.x, 80.0f);
        EXPECT_FLOAT_EQ(leaf->m_Box.min.y, -10.0f);
    }
    // Index 2 is the quarter with the larger x and the larger z.
    EXPECT_FLOAT_EQ(root->m_Leafs[2]->m_Box.min.x, 80.0f);
    EXPECT_FLOAT_EQ(root->m_Leafs[2]->m_Box.min.z, 80.0f);
    EXPECT_FLOAT_EQ(tree.GetRadius(), 5.0f);

    EXPECT_TRUE(tree.Insert({Vector3(80, 0, 40), 1.0f}));    // on the line x = 80
    EXPECT_FALSE(tree.Insert({Vector3(200, 0, 40), 2.0f}));  // outside the root
    // The point on x = 80 belongs to the quarters on both sides of the line, hence two reports.
    EXPECT_EQ(Reported(tree, Box3(Vector3(0, -10, 0), Vector3(160, 10, 160))).count(1), 2u);
    EXPECT_EQ(Reported(tree, Box3(Vector3(0, -10, 0), Vector3(79, 10, 160))).count(1), 0u);

    EXPECT_FALSE(tree.Create(Box3(Vector3(0, 0, 0), Vector3(1000, 1, 1000)), 9.0f));
    EXPECT_FLOAT_EQ(tree.GetRadius(), 5.0f) << "a second Create changes nothing";
    EXPECT_EQ(tree.GetRoot(), root);

    tree.Clear();
    EXPECT_TRUE(Reported(tree, Box3(Vector3(0, -10, 0), Vector3(160, 10, 160))).empty());

    PointQuadTree huge;
    EXPECT_FALSE(huge.Create(Box3(Vector3(0, 0, 0), Vector3(INFINITY, 1, 1)), 1.0f));
    // Halving 2,000,000 down to sides of 80 or less would take 15 levels and over a billion
    // leaves, so Create has to stop splitting earlier.
    ASSERT_TRUE(huge.Create(Box3(Vector3(-1e6f, 0, -1e6f), Vector3(1e6f, 1, 1e6f)), 1.0f)) << "depth is bounded";
}

TEST(MappedQuadTree, SegmentBoxGrowsByTen)
{
    SegmentQuadTree tree;
    ASSERT_TRUE(tree.Create(Box3(Vector3(-50, -10, -50), Vector3(50, 10, 50)), 1.0f));
    ASSERT_TRUE(tree.Insert({Vector3(0, 0, 0), 1.0f, Vector3(1, 0, 0), 0.0f}));
    // The segment has length 0, so its box runs from -10 to 10: a query starting at 9 meets it,
    // one starting at 10.5 does not. The radius of 1 given to Create is not what widens it.
    EXPECT_EQ(Reported(tree, Box3(Vector3(9, -5, 9), Vector3(20, 5, 20))).size(), 1u);
    EXPECT_TRUE(Reported(tree, Box3(Vector3(10.5f, -5, 10.5f), Vector3(20, 5, 20))).empty());
}

TEST(MappedQuadTree, ResultsStopAt1024)
{
    PointQuadTree tree;
    // A box of 50 by 50 is not split, so each point is reported once and the count of 1025 inserts
    // maps directly onto the cap.
    ASSERT_TRUE(tree.Create(Box3(Vector3(0, 0, 0), Vector3(50, 1, 50)), 1.0f));
    for (int i = 0; i < 1025; ++i)
        tree.Insert({Vector3(float(i % 50), 0.5f, float(i / 50)), float(i)});
    const std::multiset<int> got = Reported(tree, Box3(Vector3(-1, -1, -1), Vector3(51, 2, 51)));
    EXPECT_EQ(got.size(), 1024u);
    EXPECT_EQ(got.count(1024), 0u) << "the 1025th is not reported";
    EXPECT_EQ(tree.GetDroppedCount(), 1);
}

} // namespace
} // namespace Zint
