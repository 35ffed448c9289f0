// The vegetation's grid quadtree: Size x Size leaf cells over a rectangle centred on the origin, each
// listing the instances whose bounds overlap it, and a complete tree of nodes above them. Walks run
// without recursion or a stack on the parent pointers and 16-bit child cursors of the nodes.
#pragma once

#include "World/Vegetation/Vegetation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace Zint {

class VegetationQuadTree {
public:
    struct Leaf {
        Box3 bounds;
        Vector3 centre;
        std::vector<Vegetation::Instance*> instances;   // grows 32 entries at a time
        uint8_t rayMark = 0;
    };
    struct Node {
        Node* parent = nullptr;
        void* children[4] = {};   // nodes, or leaves for a leaf parent
        Box3 bounds;
        uint16_t cursor = 0xFFFF;
        uint8_t leafParent = 0;
        uint8_t rayMark = 0;
        Node* Child(int i) const { return static_cast<Node*>(children[i]); }
        Leaf* LeafAt(int i) const { return static_cast<Leaf*>(children[i]); }
    };
    static constexpr uint16_t kIdle = 0xFFFF;
    static constexpr int kMaxSize = 128;   // cell ranges are bytes

    VegetationQuadTree() = default;
    VegetationQuadTree(const VegetationQuadTree&) = delete;
    VegetationQuadTree& operator=(const VegetationQuadTree&) = delete;

    // False (tree unchanged, warning printed) for a size that is not a power of two from 2 to 128.
    bool CreateTree(float width, float length, float minHeight, float maxHeight, int size);
    void Reset();
    bool HasRoot() const { return m_Root != nullptr; }
    Node* GetRoot() const { return m_Root; }
    int GetSize() const { return m_Size; }
    int GetNumNodes() const { return int(m_Nodes.size()); }
    Leaf& GetLeaf(int column, int row) { return m_Leafs[size_t(column + row * m_Size)]; }
    const Leaf& GetLeaf(int column, int row) const { return m_Leafs[size_t(column + row * m_Size)]; }
    const std::vector<Node>& GetNodes() const { return m_Nodes; }

    void AddInstance(Vegetation::Instance* instance);
    void RemoveInstance(Vegetation::Instance* instance);
    // Columns x0..x1 and rows z0..z1 of the box, clamped; false when it lies outside the grid.
    bool GetCellRange(const Box3& box, int* x0, int* x1, int* z0, int* z1) const
    {
        if (m_Size <= 0)
            return false;
        const int a = Column(box.min.x), b = Column(box.max.x), c = Row(box.min.z), d = Row(box.max.z);
        if (b < 0 || d < 0 || a >= m_Size || c >= m_Size)
            return false;
        *x0 = std::clamp(a, 0, m_Size - 1);
        *x1 = std::clamp(b, 0, m_Size - 1);
        *z0 = std::clamp(c, 0, m_Size - 1);
        *z1 = std::clamp(d, 0, m_Size - 1);
        return true;
    }
    // The next lower whole cell for negative coordinates too; taken before any offset is added, so a
    // coordinate just below a cell edge is not rounded up onto it. A coordinate far off the grid gives
    // the cell just beyond its edge (-1 or Size), and so does NaN (-1), never an out-of-range conversion.
    int Column(float x) const { return Cell(x * m_InvCellWidth); }
    int Row(float z) const { return Cell(z * m_InvCellLength); }

    int CollectLeavesInFrustum(Camera& camera);
    int CollectLeavesInBox(const Box3& box);
    int GetLeafListCount() const { return m_LeafListCount; }
    Leaf* GetListedLeaf(int i) const { return m_LeafList[size_t(i)]; }

    // The stackless walk: nodeTest(node) says whether a node is entered; visitLeafParent(node) handles
    // a passing leaf parent and returns false to end the walk (the cursors on the path go idle).
    template <typename NodeTest, typename LeafParentVisit>
    void Walk(NodeTest&& nodeTest, LeafParentVisit&& visitLeafParent)
    {
        Node* node = m_Root;
        while (node) {
            if (node->cursor == kIdle) {
                if (!nodeTest(*node)) {
                    node = node->parent;
                    continue;
                }
                if (node->leafParent) {
                    if (!visitLeafParent(*node)) {
                        for (Node* n = node->parent; n; n = n->parent)
                            n->cursor = kIdle;
                        return;
                    }
                    node = node->parent;
                    continue;
                }
            }
            const uint16_t next = node->cursor == kIdle ? 0 : uint16_t(node->cursor + 1);
            if (next < 4) {
                node->cursor = next;
                node = node->Child(next);
            } else {
                node->cursor = kIdle;
                node = node->parent;
            }
        }
    }
    // The same walk in the same order with a stack of its own: nothing in the tree is written, so
    // such walks may run on several threads at once.
    template <typename NodeTest, typename LeafParentVisit>
    void WalkShared(NodeTest&& nodeTest, LeafParentVisit&& visitLeafParent) const
    {
        if (!m_Root)
            return;
        thread_local std::vector<Node*> stack;
        stack.assign(1, m_Root);
        while (!stack.empty()) {
            Node* node = stack.back();
            stack.pop_back();
            if (!nodeTest(*node))
                continue;
            if (node->leafParent) {
                if (!visitLeafParent(*node))
                    return;
                continue;
            }
            for (int i = 3; i >= 0; --i)
                if (Node* child = node->Child(i))
                    stack.push_back(child);
        }
    }
    // Whether every node's cursor is idle (for checks after a walk).
    bool AllCursorsIdle() const;

private:
    int Cell(float scaled) const
    {
        const float cell = std::floor(scaled) + float(m_HalfSize);
        if (!(cell >= -1.0f))
            return -1;
        return cell > float(m_Size) ? m_Size : int(cell);
    }

    std::vector<Leaf> m_Leafs;
    Node* m_Root = nullptr;
    std::vector<Node> m_Nodes;
    int m_Size = 0;
    int m_HalfSize = 0;
    float m_InvCellWidth = 0.0f;
    float m_InvCellLength = 0.0f;
    std::vector<Leaf*> m_LeafList;
    int m_LeafListCount = 0;
};

} // namespace Zint
