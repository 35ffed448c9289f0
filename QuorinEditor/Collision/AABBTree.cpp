/*
 * Builds a binary tree of axis-aligned boxes over numbered triangles or boxes and walks the
 * result. Build checks the builder and hands one shared loop a set of hooks: values worked out
 * ahead for a plain triangle builder, virtual calls for the rest. Each node covers a contiguous
 * range of m_arIndicies, and a split only reorders that range before its two halves go to the
 * children. The builder supplies the rules and the leaf limit and receives the node and invalid
 * split counts. Both sets of hooks must round alike, or the same triangles would give different
 * trees.
 */
#include "Collision/AABBTree.h"

#include <typeinfo>
#include <utility>
#include <vector>

#include "Collision/CollisionMath.h"
#include "Kernel/Report.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    // The box starts inside out, so the first point sets both corners. This relies on coordinates
    // that stay within 10,000,000 of zero.
    box.min = Vector3(10000000.0f, 10000000.0f, 10000000.0f);
    box.max = Vector3(-10000000.0f, -10000000.0f, -10000000.0f);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t tri = primitives[i];
        // An index past the builder's triangles is skipped, so it never reaches the vertex lookup.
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
    // The mean runs over triangle corners, so a vertex shared by two triangles counts twice.
    // Corners 0, 0, 3 and 3, 6, 6 add up to 18, and 18 / 6 splits at 3.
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
    // The centroid on one axis. TriangleHooks multiplies by the same constant; a division by 3 in
    // only one of them could round differently and move a triangle across a split.
    return (Comp(m_arVerts[f[0]], axis) + Comp(m_arVerts[f[1]], axis) + Comp(m_arVerts[f[2]], axis)) * 0.33333334f;
}

bool TreeOfBoxesBuilder::GetGlobalBox(const uint16_t* primitives, uint32_t count, Box3& box) const
{
    if (count == 0)
        return false;
    // Starting from the first box avoids an artificial empty box and any limit on the coordinates.
    box = m_BoxArray[primitives[0]];
    for (uint32_t i = 1; i < count; ++i)
        box.AddBox(m_BoxArray[primitives[i]]);
    return true;
}

float TreeOfBoxesBuilder::GetPrimitiveValue(uint32_t index, int axis) const
{
    const Box3& b = m_BoxArray[index];
    // A box is sorted by its centre, so a large box falls wholly on one side and the boxes of the
    // two children may overlap.
    return (Comp(b.min, axis) + Comp(b.max, axis)) * 0.5f;
}

// Unlike a rebuild, which keeps the arrays for the next use, this gives their memory back.
void AABBTree::Release()
{
    m_Nodes.clear();
    m_Nodes.shrink_to_fit();
    m_arIndicies.clear();
    m_arIndicies.shrink_to_fit();
    m_NumNodes = 0;
}

namespace {

// The comparisons are strict, so a tie goes to the lower axis: 2, 5, 5 gives axis 1. It reads
// three values only, so the fourth lane of a stored SSE vector has no effect.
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
    // The result is dropped; for the builders here it is false only when the count is 0, and the
    // box is then left as it was.
    void Box(const uint16_t* prims, uint32_t count, Box3& box) const { m_B.GetGlobalBox(prims, count, box); }
    float SplitValue(const uint16_t* prims, uint32_t count, const Box3& box, int axis) const
    {
        return m_B.GetSplitValue(prims, count, box, axis);
    }
    float Value(uint32_t i, int axis) const { return m_B.GetPrimitiveValue(i, axis); }
    bool CanSubdivide(const uint16_t* prims, uint32_t count, const Box3& box) const
    {
        return m_B.CanSubdivide(prims, count, box);
    }
    // With false here the `if constexpr` parts of BuildWith are discarded, so this class needs no
    // Stats, SquaredDeviations or Partition.
    static constexpr bool kFused = false;

private:
    const TreeBuilder& m_B;
};

#if defined(__SSE2__)
// The first three lanes.
inline void StoreAabbLanes3(Vector3& out, __m128 v)
{
    // Two floats and then one, 12 bytes in all. A 16-byte store to a node's maximum would run over
    // whatever follows the box.
    _mm_storel_pi(reinterpret_cast<__m64*>(&out.x), v);
    _mm_store_ss(&out.z, _mm_movehl_ps(v, v));
}
#endif

// The hooks of a plain triangle builder from values worked out once per triangle with the same float
// arithmetic: the vertex sums per axis (the value is a third of it, the vertex mean their total) and the
// triangle's box grown from the same empty box (a node's box takes the smallest and largest of them as
// growing it vertex by vertex would).
class TriangleHooks {
public:
    // The values live in storage of the thread kept from one build to the next.
    explicit TriangleHooks(const TreeOfTrianglesBuilder& b)
        : m_B(b), m_Sums(Scratch().sums), m_Values(Scratch().values), m_Boxes(Scratch().boxes)
    {
        const uint32_t n = b.GetNumPrimitives();
        // One float more: the last triangle's three values load as four.
        m_Sums.resize(3 * size_t(n) + 1);
        m_Values.resize(3 * size_t(n) + 1);
        m_Boxes.resize(size_t(n) + 1);   // and one more box: a box's maximum loads as four floats
        // Shared by both loops: with SSE2 it reaches n in the first one and leaves nothing to do
        // for the plain loop.
        uint32_t t = 0;
#if defined(__SSE2__)
        // Lane by lane the same sums, products, minima and maxima as the loop below. Each 16-byte store
        // spills one float into the next triangle's values (or box), written after, or into the spare one.
        {
            float* const sums = m_Sums.data();
            float* const values = m_Values.data();
            // The boxes are addressed as six floats each, minimum first, so Box3 and Vector3 must
            // have no padding.
            float* const boxes = &m_Boxes[0].min.x;
            const __m128 third = _mm_set1_ps(0.33333334f);
            const __m128 emptyLo = _mm_set1_ps(10000000.0f), emptyHi = _mm_set1_ps(-10000000.0f);
            // Reads exactly the three floats of a vertex and sets the fourth lane to 0, so the
            // last vertex of the array is not read past its end.
            auto load = [](const Vector3& v) {
                return _mm_movelh_ps(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&v.x)),
                                     _mm_load_ss(&v.z));
            };
            for (; t < n; ++t) {
                const uint16_t* f = b.m_arIndicies + 3 * t;
                const __m128 p0 = load(b.m_arVerts[f[0]]), p1 = load(b.m_arVerts[f[1]]), p2 = load(b.m_arVerts[f[2]]);
                const __m128 sum = _mm_add_ps(_mm_add_ps(p0, p1), p2);
                _mm_storeu_ps(sums + 3 * size_t(t), sum);
                _mm_storeu_ps(values + 3 * size_t(t), _mm_mul_ps(sum, third));
                // The minimum's store spills into this box's own maximum, so the maximum must be
                // stored second. The running box is the second operand, the one these instructions
                // return when the first is NaN, so a NaN coordinate leaves the box unchanged.
                _mm_storeu_ps(boxes + 6 * size_t(t), _mm_min_ps(p2, _mm_min_ps(p1, _mm_min_ps(p0, emptyLo))));
                _mm_storeu_ps(boxes + 6 * size_t(t) + 3, _mm_max_ps(p2, _mm_max_ps(p1, _mm_max_ps(p0, emptyHi))));
            }
        }
#endif
        for (; t < n; ++t) {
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
    // Merges the boxes made by the constructor, so each triangle costs one box instead of three
    // vertex lookups. With no primitives the box is left alone, as the builder's own method does.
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
        // The three corners were added together first and each total is added here in range order,
        // which is the same grouping as in the builder's loop and so rounds the same.
        float sum = 0.0f;
        for (uint32_t i = 0; i < count; ++i)
            sum += m_Sums[3 * size_t(prims[i]) + size_t(axis)];
        return sum / (3.0f * float(count));
    }
    float Value(uint32_t i, int axis) const { return m_Values[3 * size_t(i) + size_t(axis)]; }
    // The builder is a plain TreeOfTrianglesBuilder, which keeps the base rule.
    bool CanSubdivide(const uint16_t* prims, uint32_t count, const Box3& box) const
    {
        return m_B.TreeBuilder::CanSubdivide(prims, count, box);
    }

#if defined(__SSE2__)
    // Makes BuildWith use Stats, SquaredDeviations and Partition for the variance rule.
    static constexpr bool kFused = true;
    // In one pass, with the arithmetic of Box, the variance rule's mean and SplitValue's vertex sums:
    // each lane of the packed min, max, add, sub and mul does what the scalar loops do on one axis, in
    // the same order.
    void Stats(const uint16_t* prims, uint32_t count, Box3& box, __m128& mean, __m128& sums) const
    {
        __m128 lo = _mm_set1_ps(10000000.0f), hi = _mm_set1_ps(-10000000.0f);
        __m128 m = _mm_setzero_ps(), sum = _mm_setzero_ps();
        const float* values = m_Values.data();
        const float* vsums = m_Sums.data();
        const Box3* boxes = m_Boxes.data();
        for (uint32_t i = 0; i < count; ++i) {
            const size_t p = prims[i];
            const float* b = &boxes[p].min.x;
            lo = _mm_min_ps(_mm_loadu_ps(b), lo);
            hi = _mm_max_ps(_mm_loadu_ps(b + 3), hi);
            // The fourth lane picks up a float of the next triangle. It is carried through the
            // sums but never chosen as an axis.
            m = _mm_add_ps(m, _mm_loadu_ps(values + 3 * p));
            sum = _mm_add_ps(sum, _mm_loadu_ps(vsums + 3 * p));
        }
        StoreAabbLanes3(box.min, lo);
        StoreAabbLanes3(box.max, hi);
        mean = m;
        sums = sum;
    }
    // The variance rule's sums of squared differences from the mean.
    __m128 SquaredDeviations(const uint16_t* prims, uint32_t count, __m128 m) const
    {
        __m128 v = _mm_setzero_ps();
        const float* values = m_Values.data();
        for (uint32_t i = 0; i < count; ++i) {
            const __m128 d = _mm_sub_ps(_mm_loadu_ps(values + 3 * size_t(prims[i])), m);
            v = _mm_add_ps(v, _mm_mul_ps(d, d));
        }
        return v;
    }
    // Split's partition at s on an axis, without branches: the same swaps.
    uint32_t Partition(uint16_t* prims, uint32_t count, int axis, float s) const
    {
        // Moving the base by the axis lets the loop index by triangle alone.
        const float* values = m_Values.data() + axis;
        uint32_t p = 0;
        for (uint32_t i = 0; i < count; ++i) {
            // Both slots are written each time; when x is not above s they get their own values
            // back. Values 1, 5, 2, 7 with s = 3 become 5, 1, 2, 7 and then 5, 7, 2, 1, and p ends
            // at 2.
            const uint16_t x = prims[i], y = prims[p];
            const bool above = values[3 * size_t(x)] > s;
            prims[i] = above ? y : x;
            prims[p] = above ? x : y;
            p += above ? 1 : 0;
        }
        return p;
    }
#else
    static constexpr bool kFused = false;
#endif

private:
    struct Storage {
        std::vector<float> sums, values;
        std::vector<Box3> boxes;
    };
    static Storage& Scratch()
    {
        // One set of arrays per thread, so builds on different threads don't disturb each other.
        // Two TriangleHooks alive on the same thread would share it, and the later one would
        // overwrite the values of the earlier.
        static thread_local Storage storage;
        return storage;
    }

    const TreeOfTrianglesBuilder& m_B;
    std::vector<float>& m_Sums;
    std::vector<float>& m_Values;
    std::vector<Box3>& m_Boxes;
};

}  // namespace

// Moves the primitives above the split value to the front of the node's range and returns how many
// there are. A value equal to the split stays behind, so 0 or the full count comes back when the
// axis separates nothing.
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

// Returns false for a missing builder, no primitives or too many of them. These checks come before
// any change, so an earlier tree is still intact after a refusal.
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
        // The type must match exactly: a class derived from this builder may override the hooks,
        // so it has to go through the virtual calls.
        const auto& triangles = static_cast<const TreeOfTrianglesBuilder&>(*builder);
        // If the builder claims more primitives than it has triangles, the values can't be worked
        // out ahead; the other path checks each index as it goes.
        if (n <= triangles.m_dwNumTri && triangles.m_arIndicies && triangles.m_arVerts)
            return BuildWith(*builder, TriangleHooks(triangles));
    }
    return BuildWith(*builder, BuilderHooks(*builder));
}

template <class Hooks>
bool AABBTree::BuildWith(TreeBuilder& b, const Hooks& h)
{
    const uint32_t n = b.GetNumPrimitives();
    // The arrays keep their storage from an earlier build: every node is set as it is made.
    m_NumNodes = 0;
    // The builder's count doubles as the next free node, and the root has already taken number 0.
    b.m_NumNodes = 1;
    b.m_InvalidSplits = 0;
    m_arIndicies.resize(n);
    for (uint32_t i = 0; i < n; ++i)
        m_arIndicies[i] = uint16_t(i);
    // A binary tree with n leaves has at most 2n - 1 nodes, so 4 primitives need 7. Sizing the
    // array once here keeps the node references in the loop valid. It is not made smaller, so
    // m_NumNodes and not the array size tells how many nodes count.
    if (m_Nodes.size() < 2 * size_t(n) - 1)
        m_Nodes.resize(2 * size_t(n) - 1);
    m_Nodes[0] = AABBTreeNode{};
    m_Nodes[0].m_First = 0;
    m_Nodes[0].m_NumPrimitives = uint16_t(n);

    // Depth first, positive child first, without recursion (a degenerate split sequence can
    // make the tree as deep as it has primitives).
    std::vector<uint32_t>& stack = m_Stack;
    stack.clear();
    stack.push_back(0);
    while (!stack.empty()) {
        const uint32_t id = stack.back();
        stack.pop_back();
        AABBTreeNode& node = m_Nodes[id];
        uint16_t* prims = m_arIndicies.data() + node.m_First;
        const uint32_t count = node.m_NumPrimitives;
        const uint32_t rules = b.m_Rules;
        // The variance rule's values come with the box in one pass.
        bool fused = false;
#if defined(__SSE2__)
        __m128 fusedMean, fusedSums;
        if constexpr (Hooks::kFused) {
            // This must agree with the order of the rules below, where the largest extent goes
            // before the variance. A single primitive is left out, as the variance divides by
            // count - 1.
            fused = count > 1 && !(rules & TREE_SPLIT_LARGEST_EXTENT) && (rules & TREE_SPLIT_VARIANCE);
            if (fused)
                h.Stats(prims, count, node.m_Box, fusedMean, fusedSums);
        }
#endif
        if (!fused)
            h.Box(prims, count, node.m_Box);

        // A node that stops here, or at a later `continue`, keeps the child value it was created
        // with and so remains a leaf.
        if (count <= 1 || !h.CanSubdivide(prims, count, node.m_Box))
            continue;

        bool valid = false;
        uint32_t pos = 0;
        // A split counts only if both sides receive something; otherwise a child would be empty
        // and its sibling a copy of the parent.
        auto isValid = [&](uint32_t p) { return p != 0 && p != count; };
        auto halfExtents = [&](float extents[3]) {
            const Vector3 ext = node.m_Box.GetHalfSize();
            extents[0] = ext.x;
            extents[1] = ext.y;
            extents[2] = ext.z;
        };
        // The rules are tested in a fixed order, so when several bits are set the first match
        // decides.
        if (rules & TREE_SPLIT_LARGEST_EXTENT) {
            float extents[3];
            halfExtents(extents);
            // Half sizes are enough, as the extents are only compared with one another.
            pos = Split(h, node, LargestAxis(extents));
            valid = isValid(pos);
        } else if (fused) {
#if defined(__SSE2__)
            if constexpr (Hooks::kFused) {
                // The mean and the variances divided lane by lane, as one axis at a time would.
                const __m128 mean = _mm_div_ps(fusedMean, _mm_set1_ps(float(count)));
                alignas(16) float var[4], sums[4];
                _mm_store_ps(var, _mm_div_ps(h.SquaredDeviations(prims, count, mean), _mm_set1_ps(float(count - 1))));
                const int axis = LargestAxis(var);
                float s;
                if (rules & TREE_SPLIT_VERTEX_MEAN) {
                    _mm_store_ps(sums, fusedSums);
                    // The corner sums were gathered together with the box, so the vertex mean
                    // needs no further pass over the primitives.
                    s = sums[axis] / (3.0f * float(count));
                } else {
                    s = (Comp(node.m_Box.min, axis) + Comp(node.m_Box.max, axis)) * 0.5f;
                }
                pos = h.Partition(prims, count, axis, s);
                valid = isValid(pos);
            }
#endif
        } else if (rules & TREE_SPLIT_VARIANCE) {
            // The first pass finds the mean and the second the squared differences from it. Values
            // 0, 2 and 4 have the mean 2 and the variance (4 + 0 + 4) / 2 = 4. The axis with the
            // widest spread is split.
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
                // Each trial really reorders the range, which does no harm because the order
                // inside a node is free. The score is the squared distance from an even split: 3
                // of 8 above gives 0.015625, and 0 of 8 gives the worst, 0.25.
                const float f = float(Split(h, node, a)) / float(count) - 0.5f;
                r[a] = f * f;
            }
            int axis = 0;
            if (r[0] > r[1])
                axis = 1;
            if (r[axis] > r[2])
                axis = 2;
            // The trials left the range partitioned for the last axis, so the chosen axis has to
            // be split again.
            pos = Split(h, node, axis);
            valid = isValid(pos);
        } else if (rules & TREE_SPLIT_SORTED_EXTENTS) {
            float extents[3];
            halfExtents(extents);
            // Extents 1, 4, 2 give the order 1, 2, 0. The shorter axes are tried only when the
            // longer ones leave one side empty.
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
            // Cuts the range in the order it has, without looking at positions. The count is at
            // least 2 here, so neither half is empty.
            pos = count / 2;
            valid = true;
        } else {
            continue;
        }

        if (!valid) {
            // Primitives whose values coincide can't be separated by a plane. With a leaf limit of
            // 1 the range is cut in the middle and the cut is counted; with another limit the node
            // stays a leaf.
            if (b.m_LeafLimit != 1)
                continue;
            ++b.m_InvalidSplits;
            pos = count / 2;
        }

        // The two children are neighbours, so a node stores only the first number, and Walk finds
        // the second one right after it.
        const uint32_t child = b.m_NumNodes;
        b.m_NumNodes += 2;
        node.m_Children = int32_t(child);
        AABBTreeNode& posNode = m_Nodes[child];
        AABBTreeNode& negNode = m_Nodes[child + 1];
        posNode = AABBTreeNode{};
        negNode = AABBTreeNode{};
        posNode.m_First = node.m_First;
        posNode.m_NumPrimitives = uint16_t(pos);
        // The children divide the parent's range without a gap: a start of 10 with 5 primitives
        // and pos 2 gives 10 to 11 and 12 to 14.
        negNode.m_First = node.m_First + pos;
        negNode.m_NumPrimitives = uint16_t(count - pos);
        // The stack hands back the last entry first, so the positive child goes on second to be
        // handled first.
        stack.push_back(child + 1);
        stack.push_back(child);
    }

    m_NumNodes = b.m_NumNodes;
    // With one primitive in each leaf there are n leaves and n - 1 inner nodes. A different total
    // is reported, but the build still returns true.
    if (b.m_LeafLimit == 1)
        ZINT_CHECK_TEXT(m_NumNodes == n * 2 - 1, "m_NumNodes == (numPrim*2 - 1)");
    return true;
}

// Visits a node before its children, the positive child first, and returns the greatest depth
// reached, with the root at depth 1. A callback that returns false skips what lies below the node,
// though the node's own depth still counts. Without a callback the whole tree is measured.
uint32_t AABBTree::Walk(WalkCallback callback, void* user) const
{
    if (m_Nodes.empty())
        return 0;
    uint32_t maxDepth = 0;
    struct Item {
        uint32_t Node, Depth;
    };
    // The method is const and so can't use m_Stack; a list of its own also avoids recursion in a
    // very deep tree.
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
