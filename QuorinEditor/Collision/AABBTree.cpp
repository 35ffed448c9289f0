#include "Collision/AABBTree.h"

#include <typeinfo>
#include <utility>
#include <vector>

#include "Collision/CollisionMath.h"
#include "Kernel/Report.h"

namespace Zint {

using ColMath::Comp;

float TreeBuilder::GetSplitValue(const uint16_t*, uint32_t, const Box3& box, int axis) const
{
    return (Comp(box.min, axis) + Comp(box.max, axis)) * 0.5f;
}

bool TreeOfTrianglesBuilder::GetGlobalBox(const uint16_t* primitives, uint32_t count, Box3& box) const
{
    if (count == 0)
        return false;
    box.min = Vector3(10000000.0f, 10000000.0f, 10000000.0f);
    box.max = Vector3(-10000000.0f, -10000000.0f, -10000000.0f);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t tri = primitives[i];
        if (!ZINT_CHECK(tri < m_dwNumTri))
            continue;
        for (int k = 0; k < 3; ++k)
            box.AddPoint(m_arVerts[m_arIndicies[3 * tri + k]]);
    }
    return true;
}

float TreeOfTrianglesBuilder::GetSplitValue(const uint16_t* primitives, uint32_t count, const Box3& box,
                                            int axis) const
{
    if (!(m_Rules & TREE_SPLIT_VERTEX_MEAN) || count == 0)
        return TreeBuilder::GetSplitValue(primitives, count, box, axis);
    float sum = 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t* f = m_arIndicies + 3 * primitives[i];
        sum += Comp(m_arVerts[f[0]], axis) + Comp(m_arVerts[f[1]], axis) + Comp(m_arVerts[f[2]], axis);
    }
    return sum / (3.0f * float(count));
}

float TreeOfTrianglesBuilder::GetPrimitiveValue(uint32_t index, int axis) const
{
    if (!ZINT_CHECK(index < m_dwNumTri))
        return 0.0f;
    const uint16_t* f = m_arIndicies + 3 * index;
    return (Comp(m_arVerts[f[0]], axis) + Comp(m_arVerts[f[1]], axis) + Comp(m_arVerts[f[2]], axis)) * 0.33333334f;
}

bool TreeOfBoxesBuilder::GetGlobalBox(const uint16_t* primitives, uint32_t count, Box3& box) const
{
    if (count == 0)
        return false;
    box = m_BoxArray[primitives[0]];
    for (uint32_t i = 1; i < count; ++i)
        box.AddBox(m_BoxArray[primitives[i]]);
    return true;
}

float TreeOfBoxesBuilder::GetPrimitiveValue(uint32_t index, int axis) const
{
    const Box3& b = m_BoxArray[index];
    return (Comp(b.min, axis) + Comp(b.max, axis)) * 0.5f;
}

void AABBTree::Release()
{
    m_Nodes.clear();
    m_Nodes.shrink_to_fit();
    m_arIndicies.clear();
    m_arIndicies.shrink_to_fit();
    m_NumNodes = 0;
}

namespace {

int LargestAxis(const float v[3])
{
    int axis = 0;
    if (v[1] > v[axis])
        axis = 1;
    if (v[2] > v[axis])
        axis = 2;
    return axis;
}

// The builder's primitive hooks as the build calls them.
class BuilderHooks {
public:
    explicit BuilderHooks(const TreeBuilder& b) : m_B(b) {}
    void Box(const uint16_t* prims, uint32_t count, Box3& box) const { m_B.GetGlobalBox(prims, count, box); }
    float SplitValue(const uint16_t* prims, uint32_t count, const Box3& box, int axis) const
    {
        return m_B.GetSplitValue(prims, count, box, axis);
    }
    float Value(uint32_t i, int axis) const { return m_B.GetPrimitiveValue(i, axis); }

private:
    const TreeBuilder& m_B;
};

// The hooks of a plain triangle builder from values worked out once per triangle with the same float
// arithmetic: the vertex sums per axis (the value is a third of it, the vertex mean their total) and the
// triangle's box grown from the same empty box (a node's box takes the smallest and largest of them as
// growing it vertex by vertex would).
class TriangleHooks {
public:
    explicit TriangleHooks(const TreeOfTrianglesBuilder& b) : m_B(b)
    {
        const uint32_t n = b.GetNumPrimitives();
        m_Sums.resize(3 * size_t(n));
        m_Values.resize(3 * size_t(n));
        m_Boxes.resize(n);
        for (uint32_t t = 0; t < n; ++t) {
            const uint16_t* f = b.m_arIndicies + 3 * t;
            const Vector3 &v0 = b.m_arVerts[f[0]], &v1 = b.m_arVerts[f[1]], &v2 = b.m_arVerts[f[2]];
            for (int a = 0; a < 3; ++a) {
                m_Sums[3 * t + a] = Comp(v0, a) + Comp(v1, a) + Comp(v2, a);
                m_Values[3 * t + a] = m_Sums[3 * t + a] * 0.33333334f;
            }
            Box3& box = m_Boxes[t];
            box.min = Vector3(10000000.0f, 10000000.0f, 10000000.0f);
            box.max = Vector3(-10000000.0f, -10000000.0f, -10000000.0f);
            box.AddPoint(v0);
            box.AddPoint(v1);
            box.AddPoint(v2);
        }
    }
    void Box(const uint16_t* prims, uint32_t count, Box3& box) const
    {
        if (count == 0)
            return;
        Box3 out;
        out.min = Vector3(10000000.0f, 10000000.0f, 10000000.0f);
        out.max = Vector3(-10000000.0f, -10000000.0f, -10000000.0f);
        for (uint32_t i = 0; i < count; ++i)
            ColMath::AddBounds(out, m_Boxes[prims[i]]);
        box = out;
    }
    float SplitValue(const uint16_t* prims, uint32_t count, const Box3& box, int axis) const
    {
        if (!(m_B.m_Rules & TREE_SPLIT_VERTEX_MEAN) || count == 0)
            return (Comp(box.min, axis) + Comp(box.max, axis)) * 0.5f;
        float sum = 0.0f;
        for (uint32_t i = 0; i < count; ++i)
            sum += m_Sums[3 * size_t(prims[i]) + size_t(axis)];
        return sum / (3.0f * float(count));
    }
    float Value(uint32_t i, int axis) const { return m_Values[3 * size_t(i) + size_t(axis)]; }

private:
    const TreeOfTrianglesBuilder& m_B;
    std::vector<float> m_Sums, m_Values;
    std::vector<Box3> m_Boxes;
};

}  // namespace

template <class Hooks>
uint32_t AABBTree::Split(const Hooks& h, AABBTreeNode& node, int axis)
{
    uint16_t* prims = m_arIndicies.data() + node.m_First;
    const float s = h.SplitValue(prims, node.m_NumPrimitives, node.m_Box, axis);
    uint32_t p = 0;
    for (uint32_t i = 0; i < node.m_NumPrimitives; ++i)
        if (h.Value(prims[i], axis) > s)
            std::swap(prims[i], prims[p++]);
    return p;
}

bool AABBTree::Build(TreeBuilder* builder)
{
    if (!ZINT_CHECK(builder))
        return false;
    const uint32_t n = builder->GetNumPrimitives();
    if (n == 0)
        return false;
    // Primitive indices are 16-bit: refuse instead of wrapping them.
    if (!ZINT_CHECK_TEXT(n <= kMaxTreePrimitives, "builder->GetNumPrimitives() < 65535"))
        return false;
    // A plain triangle builder whose primitives all exist is read from values worked out once.
    if (typeid(*builder) == typeid(TreeOfTrianglesBuilder)) {
        const auto& triangles = static_cast<const TreeOfTrianglesBuilder&>(*builder);
        if (n <= triangles.m_dwNumTri && triangles.m_arIndicies && triangles.m_arVerts)
            return BuildWith(*builder, TriangleHooks(triangles));
    }
    return BuildWith(*builder, BuilderHooks(*builder));
}

template <class Hooks>
bool AABBTree::BuildWith(TreeBuilder& b, const Hooks& h)
{
    const uint32_t n = b.GetNumPrimitives();
    Release();
    b.m_NumNodes = 1;
    b.m_InvalidSplits = 0;
    m_arIndicies.resize(n);
    for (uint32_t i = 0; i < n; ++i)
        m_arIndicies[i] = uint16_t(i);
    m_Nodes.resize(2 * size_t(n) - 1);
    m_Nodes[0].m_First = 0;
    m_Nodes[0].m_NumPrimitives = uint16_t(n);

    // Depth first, positive child first, without recursion (a degenerate split sequence can
    // make the tree as deep as it has primitives).
    std::vector<uint32_t> stack;
    stack.push_back(0);
    while (!stack.empty()) {
        const uint32_t id = stack.back();
        stack.pop_back();
        AABBTreeNode& node = m_Nodes[id];
        uint16_t* prims = m_arIndicies.data() + node.m_First;
        const uint32_t count = node.m_NumPrimitives;
        h.Box(prims, count, node.m_Box);

        if (count <= 1 || !b.CanSubdivide(prims, count, node.m_Box))
            continue;

        const uint32_t rules = b.m_Rules;
        bool valid = false;
        uint32_t pos = 0;
        auto isValid = [&](uint32_t p) { return p != 0 && p != count; };
        const Vector3 ext = node.m_Box.GetHalfSize();
        const float extents[3] = {ext.x, ext.y, ext.z};
        if (rules & TREE_SPLIT_LARGEST_EXTENT) {
            pos = Split(h, node, LargestAxis(extents));
            valid = isValid(pos);
        } else if (rules & TREE_SPLIT_VARIANCE) {
            float mean[3] = {0, 0, 0}, var[3] = {0, 0, 0};
            for (uint32_t i = 0; i < count; ++i)
                for (int a = 0; a < 3; ++a)
                    mean[a] += h.Value(prims[i], a);
            for (int a = 0; a < 3; ++a)
                mean[a] /= float(count);
            for (uint32_t i = 0; i < count; ++i)
                for (int a = 0; a < 3; ++a) {
                    const float d = h.Value(prims[i], a) - mean[a];
                    var[a] += d * d;
                }
            for (int a = 0; a < 3; ++a)
                var[a] /= float(count - 1);
            pos = Split(h, node, LargestAxis(var));
            valid = isValid(pos);
        } else if (rules & TREE_SPLIT_BALANCED) {
            float r[3];
            for (int a = 0; a < 3; ++a) {
                const float f = float(Split(h, node, a)) / float(count) - 0.5f;
                r[a] = f * f;
            }
            int axis = 0;
            if (r[0] > r[1])
                axis = 1;
            if (r[axis] > r[2])
                axis = 2;
            pos = Split(h, node, axis);
            valid = isValid(pos);
        } else if (rules & TREE_SPLIT_SORTED_EXTENTS) {
            int order[3] = {0, 1, 2};
            for (int pass = 0; pass < 2; ++pass)  // stable bubble sort, largest first
                for (int k = 0; k < 2; ++k)
                    if (extents[order[k]] < extents[order[k + 1]])
                        std::swap(order[k], order[k + 1]);
            for (int k = 0; k < 3 && !valid; ++k) {
                pos = Split(h, node, order[k]);
                valid = isValid(pos);
            }
        } else if (rules & TREE_SPLIT_HALVES) {
            pos = count / 2;
            valid = true;
        } else {
            continue;
        }

        if (!valid) {
            if (b.m_LeafLimit != 1)
                continue;
            ++b.m_InvalidSplits;
            pos = count / 2;
        }

        const uint32_t child = b.m_NumNodes;
        b.m_NumNodes += 2;
        node.m_Children = int32_t(child);
        AABBTreeNode& posNode = m_Nodes[child];
        AABBTreeNode& negNode = m_Nodes[child + 1];
        posNode.m_First = node.m_First;
        posNode.m_NumPrimitives = uint16_t(pos);
        negNode.m_First = node.m_First + pos;
        negNode.m_NumPrimitives = uint16_t(count - pos);
        stack.push_back(child + 1);
        stack.push_back(child);
    }

    m_NumNodes = b.m_NumNodes;
    if (b.m_LeafLimit == 1)
        ZINT_CHECK_TEXT(m_NumNodes == n * 2 - 1, "m_NumNodes == (numPrim*2 - 1)");
    return true;
}

uint32_t AABBTree::Walk(WalkCallback callback, void* user) const
{
    if (m_Nodes.empty())
        return 0;
    uint32_t maxDepth = 0;
    struct Item {
        uint32_t Node, Depth;
    };
    std::vector<Item> stack;
    stack.push_back({0, 1});
    while (!stack.empty()) {
        const Item it = stack.back();
        stack.pop_back();
        if (it.Depth > maxDepth)
            maxDepth = it.Depth;
        const AABBTreeNode& node = m_Nodes[it.Node];
        if (callback && !callback(node, it.Depth, user))
            continue;
        if (!node.IsLeaf()) {
            stack.push_back({uint32_t(node.m_Children + 1), it.Depth + 1});
            stack.push_back({uint32_t(node.m_Children), it.Depth + 1});
        }
    }
    return maxDepth;
}

}  // namespace Zint
