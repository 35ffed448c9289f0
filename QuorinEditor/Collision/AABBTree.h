#pragma once
// The build-time AABB tree over a set of primitives (triangles, or boxes standing for groups of
// triangles) and the builders that tell it what a primitive is. A tree lives for one build: it
// is flattened into a collision tree and dropped.

#include <cstdint>
#include <vector>

#include "math/Box3.h"

namespace Zint {

enum : uint32_t {
    TREE_SPLIT_LARGEST_EXTENT = 0x01,  // axis of the node box's largest extent
    TREE_SPLIT_VARIANCE = 0x02,        // axis where the primitive values vary most
    TREE_SPLIT_SORTED_EXTENTS = 0x04,  // axes from largest extent down until one splits
    TREE_SPLIT_BALANCED = 0x08,        // axis whose split is nearest half and half
    TREE_SPLIT_HALVES = 0x10,          // two halves by count, in the current order
    TREE_SPLIT_VERTEX_MEAN = 0x20,     // triangles: split at the mean of the vertices
};
constexpr uint32_t TREE_SPLIT_DEFAULT = TREE_SPLIT_VARIANCE | TREE_SPLIT_VERTEX_MEAN;

// Primitive indices are 16-bit: a tree holds at most this many primitives.
constexpr uint32_t kMaxTreePrimitives = 65534;

class TreeBuilder {
public:
    virtual ~TreeBuilder() = default;
    // The box around the listed primitives; false for none.
    virtual bool GetGlobalBox(const uint16_t* primitives, uint32_t count, Box3& box) const = 0;
    // The value a set is split at; the centre of the box on the axis.
    virtual float GetSplitValue(const uint16_t* primitives, uint32_t count, const Box3& box, int axis) const;
    // The value of one primitive on an axis.
    virtual float GetPrimitiveValue(uint32_t index, int axis) const = 0;
    // Whether a set may be split further.
    virtual bool CanSubdivide(const uint16_t* primitives, uint32_t count, const Box3& box) const
    {
        return count > m_LeafLimit;
    }

    uint32_t GetNumPrimitives() const { return m_NumPrimitives; }

    uint32_t m_NumNodes = 0;
    uint32_t m_InvalidSplits = 0;    // forced splits of the last build
    uint32_t m_LeafLimit = 1;        // nodes with this many primitives or fewer stay leaves
    uint32_t m_Rules = 0x7FFFFFFF;   // TREE_SPLIT_* bits
    uint32_t m_NumPrimitives = 0;
};

// Primitives are triangles of three u16 vertex indices.
class TreeOfTrianglesBuilder : public TreeBuilder {
public:
    bool GetGlobalBox(const uint16_t* primitives, uint32_t count, Box3& box) const override;
    float GetSplitValue(const uint16_t* primitives, uint32_t count, const Box3& box, int axis) const override;
    float GetPrimitiveValue(uint32_t index, int axis) const override;

    const uint16_t* m_arIndicies = nullptr;  // 3 per triangle
    const Vector3* m_arVerts = nullptr;
    uint32_t m_dwNumTri = 0;
};

// Primitives are boxes.
class TreeOfBoxesBuilder : public TreeBuilder {
public:
    bool GetGlobalBox(const uint16_t* primitives, uint32_t count, Box3& box) const override;
    float GetPrimitiveValue(uint32_t index, int axis) const override;

    const Box3* m_BoxArray = nullptr;
};

struct AABBTreeNode {
    Box3 m_Box;
    int32_t m_Children = -1;    // index of the positive child (the negative one follows), -1 for a leaf
    uint32_t m_First = 0;       // first entry of the node's slice of the index array
    uint16_t m_NumPrimitives = 0;

    bool IsLeaf() const { return m_Children < 0; }
};

// A tree built again keeps its storage: one tree kept for many builds makes no fresh memory for them.
class AABBTree {
public:
    // Builds the hierarchy; false for a null builder, no primitives, or more than
    // kMaxTreePrimitives of them (indices are 16-bit).
    bool Build(TreeBuilder* builder);
    void Release();

    // Depth first, positive child first; a false callback skips the node's children.
    // Returns the depth (1 for a lone root).
    using WalkCallback = bool (*)(const AABBTreeNode& node, uint32_t depth, void* user);
    uint32_t Walk(WalkCallback callback, void* user) const;

    uint32_t GetNumNodes() const { return m_NumNodes; }
    const AABBTreeNode& GetRoot() const { return m_Nodes[0]; }
    const AABBTreeNode& GetNode(uint32_t i) const { return m_Nodes[i]; }
    const AABBTreeNode* GetPos(const AABBTreeNode& n) const { return n.IsLeaf() ? nullptr : &m_Nodes[n.m_Children]; }
    const AABBTreeNode* GetNeg(const AABBTreeNode& n) const
    {
        return n.IsLeaf() ? nullptr : &m_Nodes[n.m_Children + 1];
    }
    const uint16_t* GetIndices() const { return m_arIndicies.data(); }
    const uint16_t* GetPrimitives(const AABBTreeNode& n) const { return m_arIndicies.data() + n.m_First; }
    bool IsEmpty() const { return m_Nodes.empty(); }

private:
    template <class Hooks>
    bool BuildWith(TreeBuilder& b, const Hooks& h);
    template <class Hooks>
    uint32_t Split(const Hooks& h, AABBTreeNode& node, int axis);

    std::vector<AABBTreeNode> m_Nodes;  // pool of at least 2n - 1 nodes; root first, pairs in pre-order
    std::vector<uint16_t> m_arIndicies;
    std::vector<uint32_t> m_Stack;      // of the build
    uint32_t m_NumNodes = 0;
};

}  // namespace Zint
