/*
 * Builds AABB trees from points, triangles and a purpose-made builder, turns them into the two
 * collision tree layouts, and checks shape, numbering, stored bytes and refitting. Data runs one
 * way: a builder points at box or vertex arrays, AABBTree::Build reads them through the builder,
 * CollisionTreeStd or CollisionTreeNoLeaf is built from that tree, and StoreTree and Load carry it
 * to bytes and back. Expected values are either worked out by hand on a few points or come from a
 * second construction of the same tree. The arrays belong to each test and must stay in place
 * while a builder uses them.
 */
#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "Collision/AABBTree.h"
#include "Collision/CollisionTree.h"
#include "Collision/tests/CollisionTestUtil.h"
#include "Collision/tests/StoredMeshWriter.h"
#include "Kernel/tests/ReportRecorder.h"

namespace Zint {
namespace {

using namespace Test;

// Boxes that are points, for split fixtures.
struct Points {
    // Builder holds a raw pointer into this vector, so a Points object must outlive the builds
    // that use it. A copied Points would have a Builder still aimed at the boxes of its source.
    std::vector<Box3> Boxes;
    TreeOfBoxesBuilder Builder;
    Points(std::initializer_list<Vector3> pts, uint32_t rules, uint32_t leafLimit = 1)
    {
        for (const Vector3& p : pts)
            Boxes.emplace_back(p, p);
        // Taken after the loop because emplace_back may move the vector's storage, which would
        // leave an earlier pointer dangling.
        Builder.m_BoxArray = Boxes.data();
        Builder.m_NumPrimitives = uint32_t(Boxes.size());
        Builder.m_Rules = rules;
        Builder.m_LeafLimit = leafLimit;
    }
};

std::vector<uint16_t> Slice(const AABBTree& t, const AABBTreeNode* n)
{
    // A node owns a run of m_NumPrimitives entries in the tree's index array. The copy is sorted
    // because the tests pin which primitives fall on a side, not their order within the run.
    std::vector<uint16_t> v(t.GetPrimitives(*n), t.GetPrimitives(*n) + n->m_NumPrimitives);
    std::sort(v.begin(), v.end());
    return v;
}

TEST(AABBTree, SplitRules)
{
    {  // One primitive: a lone root, complete.
        Points p({{0, 0, 0}}, TREE_SPLIT_VARIANCE);
        AABBTree t;
        ASSERT_TRUE(t.Build(&p.Builder));
        EXPECT_EQ(t.GetNumNodes(), 1u);
        EXPECT_TRUE(t.GetRoot().IsLeaf());
    }
    {  // Identical primitives: every split forced to halves, still 2n - 1 nodes; leaf limit 16 keeps one leaf.
        Points p({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, TREE_SPLIT_VARIANCE);
        AABBTree t;
        ASSERT_TRUE(t.Build(&p.Builder));
        // Five primitives at one per leaf give 5 leaves and 4 internal nodes, 9 in all. No plane
        // can part equal points, so the build has to count invalid splits and still go on to
        // single primitives.
        EXPECT_EQ(t.GetNumNodes(), 9u);
        EXPECT_GT(p.Builder.m_InvalidSplits, 0u);
        Points q({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, TREE_SPLIT_VARIANCE, 16);
        ASSERT_TRUE(t.Build(&q.Builder));
        EXPECT_EQ(t.GetNumNodes(), 1u);
        EXPECT_EQ(t.GetRoot().m_NumPrimitives, 5);
    }
    {  // Halves by count follow the input order; depth 3 for 4 primitives.
        // The x values 5, 1, 4, 0 would put 0 and 2 on the positive side if coordinates counted.
        // The expected {0, 1} shows that only the position in the input does.
        Points p({{5, 0, 0}, {1, 0, 0}, {4, 0, 0}, {0, 0, 0}}, TREE_SPLIT_HALVES);
        AABBTree t;
        ASSERT_TRUE(t.Build(&p.Builder));
        EXPECT_EQ(Slice(t, t.GetPos(t.GetRoot())), (std::vector<uint16_t>{0, 1}));
        // Walk returns the number of levels: the root, two nodes of two primitives, and four
        // leaves make 3. Null callback and user pointers are allowed when only the depth is
        // wanted.
        EXPECT_EQ(t.Walk(nullptr, nullptr), 3u);
    }
    {  // Largest extent: split on Y (extent 4), values above the centre go positive.
        // Y runs from 0 to 4, so the centre is 2. The y values 4 and 3 of points 1 and 2 lie above
        // it, while 0 and 1 stay negative.
        Points p({{0, 0, 0}, {1, 4, 0}, {0.5f, 3, 0}, {0, 1, 0}}, TREE_SPLIT_LARGEST_EXTENT);
        AABBTree t;
        ASSERT_TRUE(t.Build(&p.Builder));
        EXPECT_EQ(Slice(t, t.GetPos(t.GetRoot())), (std::vector<uint16_t>{1, 2}));
    }
    {  // Balanced: positive counts 2, 1, 2 on x, y, z: x is taken.
        // Against a centre of 0.5, x puts points 2 and 3 on the positive side and z puts 1 and 3
        // there. Both are even splits, so the expected {2, 3} also pins that the earlier axis wins
        // a tie.
        Points p({{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 1, 1}}, TREE_SPLIT_BALANCED);
        AABBTree t;
        ASSERT_TRUE(t.Build(&p.Builder));
        EXPECT_EQ(Slice(t, t.GetPos(t.GetRoot())), (std::vector<uint16_t>{2, 3}));
    }
    {  // Variance: the points spread most along Z.
        // The z values are 0, 5, 9 and 1. Their mean 3.75 and the box centre 4.5 both part {5, 9}
        // from {0, 1}, so the result does not hang on which of the two is the split value.
        Points p({{0, 0, 0}, {0.1f, 0, 5}, {0, 0.2f, 9}, {0.2f, 0.1f, 1}}, TREE_SPLIT_VARIANCE);
        AABBTree t;
        ASSERT_TRUE(t.Build(&p.Builder));
        EXPECT_EQ(Slice(t, t.GetPos(t.GetRoot())), (std::vector<uint16_t>{1, 2}));
    }
    {  // Sorted extents: the largest axis (x) splits off the far point.
        // X has extent 3 and centre 1.5, so only point 2 at x = 3 is positive. The other two share
        // x = 0 but differ in y, so the next split can part them too and no invalid split is
        // counted.
        Points p({{0, 0, 0}, {0, 1, 0}, {3, 0.5f, 0}}, TREE_SPLIT_SORTED_EXTENTS, 1);
        AABBTree t;
        ASSERT_TRUE(t.Build(&p.Builder));
        EXPECT_EQ(Slice(t, t.GetPos(t.GetRoot())), (std::vector<uint16_t>{2}));
        EXPECT_EQ(p.Builder.m_InvalidSplits, 0u);
    }
}

TEST(AABBTree, TriangleCentroidOnTheSplitGoesNegative)
{
    // Box x from -1 to 3 (centre 1); centroids at x = 0, 2 and exactly 1.
    const std::vector<Vector3> v = {{-1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 0, 0}, {2, 1, 0},
                                    {3, 0, 0},  {0.5f, 0, 0}, {1, 0.5f, 0}, {1.5f, 0, 0}};
    // Faces are index triples into v: face 0 has x values -1, 0, 1, face 1 has 1, 2, 3 and face 2
    // has 0.5, 1, 1.5. The last sum is 3, so its centroid is exactly 1 with no rounding.
    const std::vector<uint16_t> f = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    TreeOfTrianglesBuilder b;
    b.m_arIndicies = f.data();
    b.m_arVerts = v.data();
    // The face count goes into both m_dwNumTri and the m_NumPrimitives that other builders also
    // use. The two are set to the same number wherever triangles are built here.
    b.m_dwNumTri = 3;
    b.m_NumPrimitives = 3;
    b.m_Rules = TREE_SPLIT_LARGEST_EXTENT;
    AABBTree t;
    ASSERT_TRUE(t.Build(&b));
    // Only a value strictly above the split is positive. Face 2 sits on the split at 1 and
    // therefore joins face 0 on the negative side.
    EXPECT_EQ(Slice(t, t.GetPos(t.GetRoot())), (std::vector<uint16_t>{1}));
    EXPECT_EQ(Slice(t, t.GetNeg(t.GetRoot())), (std::vector<uint16_t>{0, 2}));
}

TEST(AABBTree, RefusesTooManyPrimitivesAndNullBuilder)
{
    // 65535 boxes are one too many and 65534 are accepted, so the two builds pin the limit from
    // both sides. The same array serves both, with only the count changed.
    std::vector<Box3> boxes(65535, Box3({0, 0, 0}, {1, 1, 1}));
    TreeOfBoxesBuilder b;
    b.m_BoxArray = boxes.data();
    b.m_NumPrimitives = 65535;
    AABBTree t;
    ScopedCollect reports;
    EXPECT_FALSE(t.Build(&b));
    EXPECT_FALSE(t.Build(nullptr));
    b.m_NumPrimitives = 0;
    EXPECT_FALSE(t.Build(&b));
    b.m_NumPrimitives = 65534;
    // The boxes are identical, so no coordinate could part them. Splitting by count keeps the tree
    // shallow, at 17 levels for 65534 primitives.
    b.m_Rules = TREE_SPLIT_HALVES;
    EXPECT_TRUE(t.Build(&b));
    // This is 131067 nodes, more than 16 bits can number, although a primitive index still fits in
    // a uint16_t.
    EXPECT_EQ(t.GetNumNodes(), 2u * 65534 - 1);
}

// Splits off one primitive at a time: a tree as deep as it has primitives.
class ChainBuilder : public TreeBuilder {
public:
    bool GetGlobalBox(const uint16_t* p, uint32_t n, Box3& box) const override
    {
        // Each non-empty slice gets the same unit box. The box plays no part in where this builder
        // splits, and an empty slice is reported as failure.
        box = Box3({0, 0, 0}, {1, 1, 1});
        return n > 0;
    }
    float GetSplitValue(const uint16_t* p, uint32_t n, const Box3&, int) const override
    {
        // The split lies half a step below the largest index in the slice, so just that one
        // primitive is above it. For {0, 1, 2} the split is 1.5: 2 goes positive, 0 and 1 go
        // negative. Indices of 16 bits less a half are exact in a float.
        uint16_t m = 0;
        for (uint32_t i = 0; i < n; ++i)
            m = std::max(m, p[i]);
        return float(m) - 0.5f;
    }
    // The value is the index whatever the axis, so the axis the build chooses does not change the
    // chain.
    float GetPrimitiveValue(uint32_t index, int) const override { return float(index); }
};

TEST(CollisionTrees, DegenerateDepthBuildsAndWalksWithoutRecursion)
{
    ChainBuilder b;
    // Each level removes one primitive, so 5000 primitives give 5000 levels. A build or walk that
    // recursed once per level would need that many stack frames.
    b.m_NumPrimitives = 5000;
    b.m_Rules = TREE_SPLIT_LARGEST_EXTENT;
    AABBTree t;
    ASSERT_TRUE(t.Build(&b));
    EXPECT_EQ(t.Walk(nullptr, nullptr), 5000u);
    CollisionTreeStd std;
    CollisionTreeNoLeaf noLeaf;
    ASSERT_TRUE(std.Build(&t));
    ASSERT_TRUE(noLeaf.Build(&t));
    // 2 * 5000 - 1 = 9999 nodes with the leaves, and 5000 - 1 = 4999 when only the internal ones
    // are kept.
    EXPECT_EQ(std.GetNumNodes(), 9999u);
    EXPECT_EQ(noLeaf.GetNumNodes(), 4999u);
    int visited = 0;
    // The callback counts through the user pointer. The count is at least 1 after the increment,
    // so it also returns true each time and the walk goes below every node.
    noLeaf.Walk([](const void*, void* u) { return ++*static_cast<int*>(u) > 0; }, &visited);
    EXPECT_EQ(visited, 4999);
}

TEST(CollisionTrees, NodeNumberingOfBothKinds)
{
    Points p({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, TREE_SPLIT_HALVES);
    AABBTree t;
    ASSERT_TRUE(t.Build(&p.Builder));
    CollisionTreeStd s;
    ASSERT_TRUE(s.Build(&t));
    ASSERT_EQ(s.GetNumNodes(), 7u);
    // An internal standard node stores one reference, to its positive child; the negative child is
    // the node right after it. The root's children are 1 and 2, those of node 1 are 3 and 4, and
    // those of node 2 are 5 and 6.
    EXPECT_EQ(s.Nodes()[0].m_Data, NodeRef(1));
    EXPECT_EQ(s.Nodes()[1].m_Data, NodeRef(3));
    EXPECT_EQ(s.Nodes()[2].m_Data, NodeRef(5));
    // Splitting by count keeps the input order, so the four leaves at 3 to 6 hold primitives 0 to
    // 3 in turn.
    const uint32_t leaves[4] = {s.Nodes()[3].m_Data, s.Nodes()[4].m_Data, s.Nodes()[5].m_Data, s.Nodes()[6].m_Data};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(leaves[k], PrimitiveRef(uint32_t(k)));
    // A node takes 28 bytes in memory: centre and extents at 12 each, and one 4-byte reference.
    // The no-leaf node further down has two references and takes 32.
    EXPECT_EQ(s.GetUsedBytes(), 7u * 28);

    CollisionTreeNoLeaf n;
    ASSERT_TRUE(n.Build(&t));
    ASSERT_EQ(n.GetNumNodes(), 3u);
    // With no leaf nodes, a child that is a single primitive is written straight into its parent.
    // Both references are therefore stored, and the positive and negative child need not be
    // neighbours.
    EXPECT_EQ(n.Nodes()[0].m_PosData, NodeRef(1));
    EXPECT_EQ(n.Nodes()[0].m_NegData, NodeRef(2));
    EXPECT_EQ(n.Nodes()[1].m_PosData, PrimitiveRef(0));
    EXPECT_EQ(n.Nodes()[2].m_NegData, PrimitiveRef(3));
    EXPECT_EQ(n.GetUsedBytes(), 3u * 32);

    // Walks go depth first, positive child first; a false callback does not go below its node.
    struct Visit {
        const void* base;
        size_t nodeBytes;
        const void* refuse;  // the node whose children are not visited
        std::vector<size_t> order;
    };
    // The byte distance from the first node divided by the node size gives the node's index, which
    // lets one callback serve both layouts. The lambda captures nothing; its state comes through
    // the user pointer.
    auto record = [](const void* node, void* user) {
        Visit& v = *static_cast<Visit*>(user);
        v.order.push_back(size_t(static_cast<const uint8_t*>(node) - static_cast<const uint8_t*>(v.base)) / v.nodeBytes);
        return node != v.refuse;
    };
    const struct {
        const CollisionTree* tree;
        const void* base;
        size_t nodeBytes;
        // An index into the node array, or -1 for none. That becomes a null pointer, which equals
        // no node, so the walk covers the whole tree.
        int refuse;
        std::vector<size_t> order;
    } walks[] = {
        {&s, s.Nodes(), sizeof(CollisionNodeStd), -1, {0, 1, 3, 4, 2, 5, 6}},
        {&s, s.Nodes(), sizeof(CollisionNodeStd), 1, {0, 1, 2, 5, 6}},
        {&n, n.Nodes(), sizeof(CollisionNodeNoLeaf), -1, {0, 1, 2}},
        {&n, n.Nodes(), sizeof(CollisionNodeNoLeaf), 0, {0}},
    };
    for (const auto& w : walks) {
        Visit v{w.base, w.nodeBytes, w.refuse < 0 ? nullptr : static_cast<const uint8_t*>(w.base) + w.refuse * w.nodeBytes, {}};
        // Walk returns true even when the callback refused a node: a refusal skips that subtree
        // and does not count as failure. Refusing node 1 drops 3 and 4, yet 2, 5 and 6 are still
        // reached.
        EXPECT_TRUE(w.tree->Walk(record, &v));
        EXPECT_EQ(v.order, w.order);
    }

    // Two primitives: 3 standard nodes (root value 1) and one node holding both.
    Points two({{0, 0, 0}, {1, 0, 0}}, TREE_SPLIT_HALVES);
    ASSERT_TRUE(t.Build(&two.Builder));
    ASSERT_TRUE(s.Build(&t));
    ASSERT_TRUE(n.Build(&t));
    EXPECT_EQ(s.GetNumNodes(), 3u);
    // The stored form is a 4-byte count followed by the nodes. Each node starts with 24 bytes of
    // centre and extents, so offset 4 + 24 is the flag byte of the root.
    EXPECT_EQ(StoreTree(s, false)[4 + 24], 0);  // root: internal
    EXPECT_EQ(n.GetNumNodes(), 1u);
    EXPECT_EQ(StoreTree(n, true)[4 + 24], 3);  // both children primitives

    // One primitive: a standard leaf; a tree without leaves refuses.
    Points one({{0, 0, 0}}, TREE_SPLIT_HALVES);
    ASSERT_TRUE(t.Build(&one.Builder));
    ASSERT_TRUE(s.Build(&t));
    EXPECT_EQ(s.GetNumNodes(), 1u);
    ScopedCollect reports;
    // One primitive gives 1 - 1 = 0 internal nodes, so this layout has nowhere to put it.
    EXPECT_FALSE(n.Build(&t));
}

TEST(CollisionTrees, CountsAndPrimitivesOnRandomMeshes)
{
    std::mt19937 rng(3);
    // Two is the smallest count the no-leaf tree accepts. The odd sizes make uneven halves
    // wherever a split falls back to the count.
    for (int n : {2, 3, 7, 64, 301}) {
        MeshData m;
        std::uniform_real_distribution<float> u(-5, 5);
        for (int i = 0; i < 3 * n; ++i)
            m.Verts.push_back({u(rng), u(rng), u(rng)});
        for (int i = 0; i < 3 * n; ++i)
            m.Faces.push_back(uint16_t(i));
        TreeOfTrianglesBuilder b;
        b.m_arIndicies = m.Faces.data();
        b.m_arVerts = m.Verts.data();
        b.m_dwNumTri = b.m_NumPrimitives = uint32_t(n);
        b.m_Rules = TREE_SPLIT_DEFAULT;
        AABBTree t;
        ASSERT_TRUE(t.Build(&b));
        CollisionTreeStd s;
        CollisionTreeNoLeaf nl;
        ASSERT_TRUE(s.Build(&t));
        ASSERT_TRUE(nl.Build(&t));
        EXPECT_EQ(s.GetNumNodes(), uint32_t(2 * n - 1));
        EXPECT_EQ(nl.GetNumNodes(), uint32_t(n - 1));
        // Multisets keep repeats. Having n entries and, further down, n distinct values means that
        // no primitive is held twice.
        std::multiset<uint32_t> seenStd, seenNl;
        // A child always has a higher number than its parent, so following references cannot loop.
        // Load demands the same of stored trees.
        for (uint32_t k = 0; k < s.GetNumNodes(); ++k)
            if (IsPrimitiveRef(s.Nodes()[k].m_Data))
                seenStd.insert(RefIndex(s.Nodes()[k].m_Data));
            else
                EXPECT_GT(RefIndex(s.Nodes()[k].m_Data), k);
        for (uint32_t k = 0; k < nl.GetNumNodes(); ++k)
            for (uint32_t ref : {nl.Nodes()[k].m_PosData, nl.Nodes()[k].m_NegData})
                if (IsPrimitiveRef(ref))
                    seenNl.insert(RefIndex(ref));
        ASSERT_EQ(seenStd.size(), size_t(n));
        ASSERT_EQ(seenNl.size(), size_t(n));
        EXPECT_EQ(std::set<uint32_t>(seenStd.begin(), seenStd.end()).size(), size_t(n));
        EXPECT_EQ(std::set<uint32_t>(seenNl.begin(), seenNl.end()).size(), size_t(n));

        // The standard tree node for node, bit for bit, against a walk of the AABB tree numbering the
        // children of each node in pairs as they are reached, depth first, positive child first.
        std::vector<CollisionNodeStd> walked(s.GetNumNodes());
        // Each entry pairs an AABB node with the number it was given when its parent was taken off
        // the stack.
        std::vector<std::pair<const AABBTreeNode*, uint32_t>> stack{{&t.GetRoot(), 0}};
        uint32_t next = 1;
        while (!stack.empty()) {
            const auto [node, id] = stack.back();
            stack.pop_back();
            // Guards the writes below: a tree with more nodes than the standard one would
            // otherwise run past the end of walked.
            ASSERT_LT(id, walked.size());
            walked[id].m_Center = node->m_Box.GetCenter();
            walked[id].m_Extents = node->m_Box.GetHalfSize();
            if (node->IsLeaf()) {
                walked[id].m_Data = PrimitiveRef(t.GetPrimitives(*node)[0]);
                continue;
            }
            walked[id].m_Data = NodeRef(next);
            // The negative child is pushed first so that the positive one is popped first. Its
            // whole subtree then takes its numbers before the negative child's descendants do.
            stack.push_back({t.GetNeg(*node), next + 1});
            stack.push_back({t.GetPos(*node), next});
            next += 2;
        }
        for (uint32_t k = 0; k < s.GetNumNodes(); ++k) {
            const CollisionNodeStd &a = s.Nodes()[k], &b = walked[k];
            EXPECT_EQ(a.m_Data, b.m_Data) << n << " faces, node " << k;
            // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 are equal as numbers
            // but differ here.
            EXPECT_EQ(std::memcmp(&a.m_Center, &b.m_Center, sizeof a.m_Center), 0) << n << " faces, node " << k;
            EXPECT_EQ(std::memcmp(&a.m_Extents, &b.m_Extents, sizeof a.m_Extents), 0) << n << " faces, node " << k;
        }

        // Stored form round trip.
        for (bool noLeaf : {false, true}) {
            const CollisionTree& src = noLeaf ? static_cast<const CollisionTree&>(nl) : s;
            const std::vector<uint8_t> bytes = StoreTree(src, noLeaf);
            // For two faces that is 4 + 3 * 29 = 91 bytes in the standard form and 4 + 33 = 37
            // without leaves.
            EXPECT_EQ(bytes.size(), src.StoredSize());
            CollisionTreeStd ls;
            CollisionTreeNoLeaf ln;
            CollisionTree& dst = noLeaf ? static_cast<CollisionTree&>(ln) : ls;
            // The face count is passed in because the stored data does not hold it, and Load needs
            // it to check the primitive references.
            ASSERT_TRUE(dst.Load(bytes.data(), bytes.size(), uint32_t(n)));
            EXPECT_EQ(StoreTree(dst, noLeaf), bytes);
        }
    }
}

// The same builder seen through its virtual hooks: the build cannot take its cached values.
struct HookedTriangles : TreeOfTrianglesBuilder {};

// Both builders get the same data and differ only in their type, so the cached path and the
// virtual one must agree to the last bit, for each rule and leaf limit.
TEST(AABBTree, CachedTriangleValuesBuildTheHookedTree)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-50, 50);
    struct Mesh {
        const char* name;
        MeshData data;
    };
    std::vector<Mesh> meshes;
    {  // A triangle soup.
        Mesh m{"soup", {}};
        for (int i = 0; i < 3 * 900; ++i) m.data.Verts.push_back({u(rng), u(rng) * 0.1f, u(rng)});
        for (int i = 0; i < 3 * 900; ++i) m.data.Faces.push_back(uint16_t(i));
        meshes.push_back(std::move(m));
    }
    {  // A height grid with shared corners, flat rows, signed zeros and repeated triangles.
        Mesh m{"grid", {}};
        const int side = 40;
        // The 1600 vertices form 40 rows. Every fifth row is flat, with heights that alternate
        // between 0.0 and -0.0: equal in comparisons but different in their bits, which the byte
        // comparison of the boxes would show.
        for (int z = 0; z < side; ++z)
            for (int x = 0; x < side; ++x)
                m.data.Verts.push_back({float(x - side / 2), z % 5 == 0 ? (x % 2 ? -0.0f : 0.0f) : u(rng) * 0.05f,
                                        float(z - side / 2)});
        for (int z = 0; z + 1 < side; ++z)
            for (int x = 0; x + 1 < side; ++x) {
                // Corners of one cell: b is next to a in x, c is a row further, d is opposite a.
                // For x = 1, z = 2 they are 81, 82, 121 and 122.
                const uint16_t a = uint16_t(z * side + x), b = uint16_t(a + 1), c = uint16_t(a + side), d = uint16_t(c + 1);
                for (uint16_t i : {a, c, b, b, c, d}) m.data.Faces.push_back(i);
                // The repeat has the same centroid as the first triangle of the cell, so no plane
                // can part the two and a leaf limit of 1 has to fall back to splitting by count.
                if ((x + z) % 7 == 0)
                    for (uint16_t i : {a, c, b}) m.data.Faces.push_back(i);
            }
        meshes.push_back(std::move(m));
    }
    {  // A few triangles after the large ones: a tree built again over fewer primitives.
        Mesh m{"few", {}};
        for (int i = 0; i < 3 * 37; ++i) m.data.Verts.push_back({u(rng), u(rng), u(rng) * 0.01f});
        // 7 and 111 share no factor, so this visits each vertex exactly once in scattered order:
        // 0, 7, 14 for the first face, and i = 16 wraps to 1.
        for (int i = 0; i < 3 * 37; ++i) m.data.Faces.push_back(uint16_t((i * 7) % (3 * 37)));
        meshes.push_back(std::move(m));
    }
    // One tree built for every case in turn keeps its storage; it must build what a fresh tree builds.
    AABBTree reused;
    const uint32_t rules[] = {TREE_SPLIT_DEFAULT, TREE_SPLIT_VARIANCE, TREE_SPLIT_LARGEST_EXTENT,
                              TREE_SPLIT_LARGEST_EXTENT | TREE_SPLIT_VERTEX_MEAN, TREE_SPLIT_BALANCED,
                              TREE_SPLIT_SORTED_EXTENTS | TREE_SPLIT_VERTEX_MEAN, TREE_SPLIT_HALVES};
    for (const Mesh& m : meshes)
        for (uint32_t r : rules)
            for (uint32_t leafLimit : {1u, 16u}) {
                SCOPED_TRACE(std::string(m.name) + " rules " + std::to_string(r) + " leaf " + std::to_string(leafLimit));
                TreeOfTrianglesBuilder cached;
                HookedTriangles hooked;
                // The cast gives both list entries one pointer type. The object behind the second
                // is still a HookedTriangles, which is what the build gets to see.
                for (TreeOfTrianglesBuilder* b : {&cached, static_cast<TreeOfTrianglesBuilder*>(&hooked)}) {
                    b->m_arIndicies = m.data.Faces.data();
                    b->m_arVerts = m.data.Verts.data();
                    b->m_dwNumTri = b->m_NumPrimitives = uint32_t(m.data.Faces.size() / 3);
                    b->m_Rules = r;
                    b->m_LeafLimit = leafLimit;
                }
                AABBTree a, b;
                ASSERT_TRUE(a.Build(&cached));
                ASSERT_TRUE(b.Build(&hooked));
                ASSERT_TRUE(reused.Build(&cached));
                // By now cached has been built from twice and hooked once. Where a split was
                // invalid, equal counts therefore also require each build to start its count
                // afresh.
                EXPECT_EQ(cached.m_InvalidSplits, hooked.m_InvalidSplits);
                // Comparing with b tests the cached values, and comparing with reused tests that
                // nothing from an earlier, larger tree is left over.
                for (const AABBTree* other : {&b, &reused}) {
                    ASSERT_EQ(a.GetNumNodes(), other->GetNumNodes());
                    for (uint32_t k = 0; k < a.GetNumNodes(); ++k) {
                        const AABBTreeNode &x = a.GetNode(k), &y = other->GetNode(k);
                        ASSERT_EQ(0, std::memcmp(&x.m_Box, &y.m_Box, sizeof x.m_Box)) << "node " << k;
                        ASSERT_EQ(x.m_Children, y.m_Children) << "node " << k;
                        ASSERT_EQ(x.m_First, y.m_First) << "node " << k;
                        ASSERT_EQ(x.m_NumPrimitives, y.m_NumPrimitives) << "node " << k;
                    }
                    EXPECT_EQ(0, std::memcmp(a.GetIndices(), other->GetIndices(),
                                             m.data.Faces.size() / 3 * sizeof(uint16_t)));
                }
            }
}

TEST(CollisionTrees, MalformedStoredTreesAreRefused)
{
    Points p({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, TREE_SPLIT_HALVES);
    AABBTree t;
    ASSERT_TRUE(t.Build(&p.Builder));
    CollisionTreeStd s;
    CollisionTreeNoLeaf nl;
    ASSERT_TRUE(s.Build(&t));
    ASSERT_TRUE(nl.Build(&t));
    // Seven standard nodes of 29 bytes make 4 + 203 = 207 bytes; three no-leaf nodes of 33 make 4
    // + 99 = 103. The patch offsets below count on these sizes and on the node numbering of four
    // primitives split by halves.
    const std::vector<uint8_t> goodStd = StoreTree(s, false), goodNl = StoreTree(nl, true);

    struct Patch {
        const char* Name;
        bool NoLeaf;
        size_t Offset;  // of a u32 (or of the flags byte when Byte)
        uint32_t Value;
        bool Byte;
    };
    // In a standard node the reference is at byte 25; in a no-leaf node the two are at 25 and 29.
    // A positive child of 6 puts the negative one at 7, past the last node. Eight nodes would need
    // 236 bytes, but there are 207. Clearing the flags of no-leaf node 1 turns its primitives 0
    // and 1 into node numbers, neither of which comes after node 1.
    const Patch patches[] = {
        {"child pointing at itself", false, 4 + 29 * 1 + 25, 1, false},
        {"child pointing back at the root", false, 4 + 29 * 1 + 25, 0, false},
        {"positive child is the last node", false, 4 + 25, 6, false},
        {"child beyond the array", false, 4 + 25, 1000, false},
        {"primitive beyond the faces", false, 4 + 29 * 3 + 25, 4, false},
        {"count larger than the data", false, 0, 8, false},
        {"count that overflows", false, 0, 0xFFFFFFFF, false},
        {"no-leaf child pointing back", true, 4 + 29, 0, false},
        {"no-leaf child beyond the array", true, 4 + 25, 3, false},
        {"no-leaf primitive beyond the faces", true, 4 + 33 * 2 + 29, 9, false},
        {"no-leaf node flagged as primitive-free", true, 4 + 33 * 1 + 24, 0, true},
    };
    ScopedCollect reports;
    for (const Patch& pt : patches) {
        SCOPED_TRACE(pt.Name);
        std::vector<uint8_t> bytes = pt.NoLeaf ? goodNl : goodStd;
        // The references start at odd offsets such as 4 + 25, so the value is copied bytewise
        // instead of being written through a uint32_t pointer.
        if (pt.Byte)
            bytes[pt.Offset] = uint8_t(pt.Value);
        else
            std::memcpy(bytes.data() + pt.Offset, &pt.Value, 4);
        CollisionTreeStd ls;
        CollisionTreeNoLeaf ln;
        CollisionTree& dst = pt.NoLeaf ? static_cast<CollisionTree&>(ln) : ls;
        EXPECT_FALSE(dst.Load(bytes.data(), bytes.size(), 4));
        EXPECT_EQ(dst.GetNumNodes(), 0u);
    }
    // Every truncation is refused; N = 0 is an empty tree; a leaf flag of 2 reads as a leaf.
    for (size_t cut = 0; cut < goodStd.size(); ++cut) {
        CollisionTreeStd ls;
        EXPECT_FALSE(ls.Load(goodStd.data(), cut, 4)) << cut;
    }
    const uint8_t zero[4] = {0, 0, 0, 0};
    // s still holds its seven nodes here, so this also shows that a successful load replaces the
    // old contents.
    EXPECT_TRUE(s.Load(zero, 4, 4));
    EXPECT_EQ(s.GetNumNodes(), 0u);
    std::vector<uint8_t> flag2 = goodStd;
    flag2[4 + 29 * 3 + 24] = 2;
    EXPECT_TRUE(s.Load(flag2.data(), flag2.size(), 4));
    EXPECT_TRUE(IsPrimitiveRef(s.Nodes()[3].m_Data));
}

TEST(CollisionTrees, RefitFollowsAMovedVertex)
{
    MeshData m = GridMesh(6, 6, 1.0f, 0.0f);
    TreeOfTrianglesBuilder b;
    b.m_arIndicies = m.Faces.data();
    b.m_arVerts = m.Verts.data();
    b.m_dwNumTri = b.m_NumPrimitives = m.NumFaces();
    b.m_Rules = TREE_SPLIT_DEFAULT;
    AABBTree t;
    ASSERT_TRUE(t.Build(&b));
    CollisionTreeNoLeaf tree;
    ASSERT_TRUE(tree.Build(&t));
    // Refit changes the boxes in place, so the old ones are copied first and later compared index
    // by index.
    std::vector<CollisionNodeNoLeaf> before(tree.Nodes(), tree.Nodes() + tree.GetNumNodes());

    const uint16_t moved = 24;  // an inner vertex
    m.Verts[moved].z = 3.0f;
    tree.Refit(m.Faces.data(), m.Verts.data());

    // Every box is the union of its faces; the boxes change exactly on the paths to those faces.
    std::function<Box3(uint32_t, bool&)> boxOf = [&](uint32_t ref, bool& touches) {
        if (IsPrimitiveRef(ref)) {
            const uint16_t* f = &m.Faces[3 * RefIndex(ref)];
            Box3 bx(m.Verts[f[0]], m.Verts[f[0]]);
            bx.AddPoint(m.Verts[f[1]]);
            bx.AddPoint(m.Verts[f[2]]);
            touches = f[0] == moved || f[1] == moved || f[2] == moved;
            return bx;
        }
        bool a = false, c = false;
        const CollisionNodeNoLeaf& n = tree.Nodes()[RefIndex(ref)];
        Box3 bx = boxOf(n.m_PosData, a);
        bx.AddBox(boxOf(n.m_NegData, c));
        touches = a || c;
        const uint32_t k = RefIndex(ref);
        EXPECT_TRUE(VecNear(n.m_Center, bx.GetCenter(), 1e-5f)) << k;
        EXPECT_TRUE(VecNear(n.m_Extents, bx.GetHalfSize(), 1e-5f)) << k;
        // An exact comparison, unlike the tolerance above: a box without the moved vertex must
        // come out of Refit with the same values as before, and a box with it must differ.
        const bool changed = !(n.m_Center == before[k].m_Center) || !(n.m_Extents == before[k].m_Extents);
        EXPECT_EQ(changed, touches) << k;
        return bx;
    };
    bool touches = false;
    boxOf(NodeRef(0), touches);
    // Shows that the moved vertex belongs to at least one face; otherwise the checks on changed
    // boxes would have tested nothing.
    EXPECT_TRUE(touches);
}

}  // namespace
}  // namespace Zint
