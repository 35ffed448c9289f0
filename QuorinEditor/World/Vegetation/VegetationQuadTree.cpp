/*
 * Builds the grid of leaf cells with its node levels, files instances into the cells their bounds
 * overlap, and gathers the leaves that a camera or a box touches. CreateTree has to succeed first;
 * until then additions are dropped and both collections return 0. AddInstance stores the cell
 * range in the instance and RemoveInstance reads it back, so the two stay matched even when the
 * bounds change in between. Both collections fill the same leaf list, which holds until the next
 * collection or Reset, and they run on the nodes' cursors, so they must not be nested or run on
 * two threads.
 */
#include "World/Vegetation/VegetationQuadTree.h"

#include "Kernel/Report.h"
#include "Visibility/Camera.h"

#include <algorithm>
#include <cmath>

namespace Zint {

bool VegetationQuadTree::CreateTree(float width, float length, float minHeight, float maxHeight, int size)
{
    // Rounds the base 2 logarithm up, so a size that is no power of two fails the comparison
    // below: 6 gives 2.58, h becomes 3, and 1 << 3 is 8, not 6.
    const float l = std::log(float(size > 0 ? size : 1)) / std::log(2.0f);
    int h = int(l);
    if (float(h) != l)
        ++h;
    // Size 1 has no level of leaf parents; sizes past 128 do not fit the byte cell ranges.
    if (size < 2 || size > kMaxSize || size != (1 << h)) {
        LogPrint("WARNING: VegetationQuadTree: CreateTree() -> Size must be power of 2");
        return false;
    }
    ZINT_CHECK_TEXT(width > 0.0f, "SpaceWidth > 0.0f");
    ZINT_CHECK_TEXT(length > 0.0f, "SpaceLength > 0.0f");
    Reset();
    m_Size = size;
    m_HalfSize = size / 2;
    const float cw = width / float(size), cl = length / float(size);
    m_InvCellWidth = 1.0f / cw;
    m_InvCellLength = 1.0f / cl;

    // Counted up front because children and parents are raw pointers into the node vector, and
    // growing it while linking would leave them dangling. Size 8 needs 16 + 4 + 1 = 21 nodes.
    size_t numNodes = 1;
    for (int a = size / 2; a >= 2; a /= 2)
        numNodes += size_t(a) * size_t(a);
    m_Nodes.resize(numNodes);

    m_Leafs.resize(size_t(size) * size_t(size));
    float z = -length / 2.0f;
    for (int row = 0; row < size; ++row, z += cl) {
        float x = -width / 2.0f;
        for (int col = 0; col < size; ++col, x += cw) {
            Leaf& leaf = GetLeaf(col, row);
            leaf.bounds = Box3(Vector3(x, minHeight, z), Vector3(x + cw, maxHeight, z + cl));
            leaf.centre = leaf.bounds.GetCenter();
        }
    }

    // Bottom up: one node per 2 x 2 block of the level below, children (x, z), (x+1, z), (x+1, z+1), (x, z+1).
    size_t alloc = 0;
    int below = size;
    std::vector<void*> level;
    level.reserve(m_Leafs.size());
    for (Leaf& leaf : m_Leafs)
        level.push_back(&leaf);
    bool first = true;
    while (true) {
        const int side = below / 2;
        if (!ZINT_CHECK_TEXT(alloc + size_t(side) * size_t(side) <= m_Nodes.size(), "alloc < (m_Nodes+m_NumNodes)"))
            break;
        std::vector<void*> next;
        next.reserve(size_t(side) * size_t(side));
        for (int r = 0; r < side; ++r)
            for (int c = 0; c < side; ++c) {
                Node& node = m_Nodes[alloc++];
                const int x = c * 2, zz = r * 2;
                node.children[0] = level[size_t(x + zz * below)];
                node.children[1] = level[size_t(x + 1 + zz * below)];
                node.children[2] = level[size_t(x + 1 + (zz + 1) * below)];
                node.children[3] = level[size_t(x + (zz + 1) * below)];
                node.cursor = kIdle;
                node.rayMark = 0;
                node.leafParent = first ? 1 : 0;
                // Child 0 holds the lowest x and z and child 2 the highest, so these two boxes
                // alone span the block.
                const Box3& b0 = first ? node.LeafAt(0)->bounds : node.Child(0)->bounds;
                const Box3& b2 = first ? node.LeafAt(2)->bounds : node.Child(2)->bounds;
                node.bounds = Box3(b0.min, b2.max);
                if (!first)
                    for (void* child : node.children)
                        static_cast<Node*>(child)->parent = &node;
                next.push_back(&node);
            }
        first = false;
        level.swap(next);
        below = side;
        if (side == 1)
            break;
    }
    m_Root = level.size() == 1 ? static_cast<Node*>(level[0]) : nullptr;
    if (m_Root)
        m_Root->parent = nullptr;
    // Room for every leaf, so the collections can write by index without growing the list; a walk
    // reaches each leaf at most once.
    m_LeafList.assign(m_Leafs.size(), nullptr);
    m_LeafListCount = 0;
    return m_Root != nullptr;
}

// Frees leaves and nodes but does not touch the instances, whose stored cell ranges stay as they
// were.
void VegetationQuadTree::Reset()
{
    m_Leafs.clear();
    m_Leafs.shrink_to_fit();
    m_Nodes.clear();
    m_Nodes.shrink_to_fit();
    m_LeafList.clear();
    m_LeafListCount = 0;
    m_Root = nullptr;
    m_Size = m_HalfSize = 0;
}

void VegetationQuadTree::AddInstance(Vegetation::Instance* instance)
{
    if (!instance || instance->IsInTree())
        return;
    // The root test also looks at the height, which the cell range ignores; an instance outside it
    // is not listed anywhere.
    if (!m_Root || !m_Root->bounds.Intersects(instance->m_Bounds))
        return;
    int x0, x1, z0, z1;
    if (!GetCellRange(instance->m_Bounds, &x0, &x1, &z0, &z1))
        return;
    for (int z = z0; z <= z1; ++z)
        for (int x = x0; x <= x1; ++x) {
            auto& list = GetLeaf(x, z).instances;
            if (list.size() == list.capacity())
                list.reserve(list.capacity() + 32);
            list.push_back(instance);
        }
    instance->m_Cells[0] = uint8_t(x0);
    instance->m_Cells[1] = uint8_t(x1);
    instance->m_Cells[2] = uint8_t(z0);
    instance->m_Cells[3] = uint8_t(z1);
}

void VegetationQuadTree::RemoveInstance(Vegetation::Instance* instance)
{
    if (!instance || !instance->IsInTree())
        return;
    const uint8_t* c = instance->m_Cells;
    // A range left from a larger or dropped tree could point past the grid, hence the test; an
    // instance absent from a list is passed over.
    if (m_Size > 0 && c[1] < m_Size && c[3] < m_Size)
        for (int z = c[2]; z <= c[3]; ++z)
            for (int x = c[0]; x <= c[1]; ++x) {
                auto& list = GetLeaf(x, z).instances;
                auto it = std::find(list.begin(), list.end(), instance);
                if (it != list.end())
                    list.erase(it);
            }
    instance->m_Cells[0] = kVegetationNoCell;
}

int VegetationQuadTree::CollectLeavesInFrustum(Camera& camera)
{
    m_LeafListCount = 0;
    if (!m_Root)
        return 0;
    if (camera.IsViewDirty())
        camera.UpdateView();
    Walk([&](Node& node) { return camera.IsBoxVisible(node.bounds); },
         [&](Node& node) {
             for (int i = 0; i < 4; ++i)
                 if (camera.IsBoxVisible(node.LeafAt(i)->bounds))
                     m_LeafList[size_t(m_LeafListCount++)] = node.LeafAt(i);
             return true;
         });
    return m_LeafListCount;
}

int VegetationQuadTree::CollectLeavesInBox(const Box3& box)
{
    m_LeafListCount = 0;
    if (!m_Root)
        return 0;
    Walk([&](Node& node) { return node.bounds.Intersects(box); },
         [&](Node& node) {
             for (int i = 0; i < 4; ++i)
                 if (node.LeafAt(i)->bounds.Intersects(box))
                     m_LeafList[size_t(m_LeafListCount++)] = node.LeafAt(i);
             return true;
         });
    return m_LeafListCount;
}

bool VegetationQuadTree::AllCursorsIdle() const
{
    // A cursor left busy would make the next Walk resume inside that node, without its node test
    // and past its first children.
    return std::all_of(m_Nodes.begin(), m_Nodes.end(), [](const Node& n) { return n.cursor == kIdle; });
}

} // namespace Zint
