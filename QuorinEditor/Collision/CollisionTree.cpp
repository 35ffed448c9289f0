#include "Collision/CollisionTree.h"

#include <cstring>

#include "Collision/AABBTree.h"
#include "Kernel/LittleEndian.h"
#include "Kernel/Report.h"
#include "math/Box3.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Zint {
namespace {

bool IsComplete(const AABBTree* tree)
{
    if (!ZINT_CHECK(tree) || tree->IsEmpty())
        return false;
    if (uint32_t(tree->GetRoot().m_NumPrimitives) * 2 != tree->GetNumNodes() + 1) {
        ZINT_CHECK_TEXT(false, "0");
        return false;
    }
    return true;
}

#if defined(__SSE2__)
// The first three lanes.
inline void StoreTreeVector3(Vector3& out, __m128 v)
{
    _mm_storel_pi(reinterpret_cast<__m64*>(&out.x), v);
    _mm_store_ss(&out.z, _mm_movehl_ps(v, v));
}
#endif

template <class Node>
void SetBox(Node& node, const Box3& box)
{
    node.m_Center = box.GetCenter();
    node.m_Extents = box.GetHalfSize();
}

Vector3 ReadVec(const uint8_t* p)
{
    float f[3];
    std::memcpy(f, p, 12);
    return Vector3(f[0], f[1], f[2]);
}

// The stored node count, refused when its nodes do not fit the data.
bool ReadCount(const uint8_t* data, size_t size, size_t nodeBytes, uint32_t& n)
{
    if (!ZINT_CHECK_TEXT(data, "pData") || size < 4)
        return false;
    n = ReadLE32(data);
    return n <= (size - 4) / nodeBytes;
}

// Depth first from node 0; pushChildren(node, stack) pushes the node children of a node the callback
// goes below, the positive child last so that it is visited first.
template <class Node, class PushChildren>
bool WalkNodes(const std::vector<Node>& nodes, uint32_t count, CollisionTree::WalkCallback callback, void* user,
               PushChildren pushChildren)
{
    if (!ZINT_CHECK(callback) || count == 0)
        return true;
    std::vector<uint32_t> stack{0};
    while (!stack.empty()) {
        const uint32_t i = stack.back();
        stack.pop_back();
        if (callback(&nodes[i], user))
            pushChildren(nodes[i], stack);
    }
    return true;
}

// A stored child of node k: a primitive below primitiveCount, or a node after k and below limit.
bool ReadChild(bool primitive, uint32_t value, uint32_t k, uint32_t limit, uint32_t primitiveCount,
               const char* check, uint32_t& ref)
{
    if (primitive) {
        if (value >= primitiveCount)
            return false;
        ref = PrimitiveRef(value);
        return true;
    }
    if (!ZINT_CHECK_TEXT(value > k && value < limit, check))
        return false;
    ref = NodeRef(value);
    return true;
}

// The stored form of both trees: the node count, then per node of nodeBytes its centre, its extents
// and the child fields, which readChildren(node, fields, index, count) reads and checks. Nothing is
// kept unless every node reads.
template <class Node, class ReadChildren>
bool LoadNodes(const uint8_t* data, size_t size, size_t nodeBytes, std::vector<Node>& out, uint32_t& count,
               ReadChildren readChildren)
{
    out.clear();
    count = 0;
    uint32_t n = 0;
    if (!ReadCount(data, size, nodeBytes, n))
        return false;
    std::vector<Node> nodes(n);
    const uint8_t* p = data + 4;
    for (uint32_t k = 0; k < n; ++k, p += nodeBytes) {
        nodes[k].m_Center = ReadVec(p);
        nodes[k].m_Extents = ReadVec(p + 12);
        if (!readChildren(nodes[k], p + 24, k, n))
            return false;
    }
    out = std::move(nodes);
    count = n;
    return true;
}

}  // namespace

bool CollisionTreeStd::Build(const AABBTree* tree)
{
    if (!IsComplete(tree))
        return false;
    m_dwNumNodes = tree->GetNumNodes();
    m_arNodes.clear();
    m_arNodes.reserve(m_dwNumNodes);
    // The AABB tree numbers its nodes as this tree does (root first, the two children of a node side by
    // side, given out depth first, positive child first), so node k becomes node k.
    for (uint32_t k = 0; k < m_dwNumNodes; ++k) {
        const AABBTreeNode& node = tree->GetNode(k);
        CollisionNodeStd out;
#if defined(__SSE2__)
        // SetBox's sums, differences and halves, lane by lane (the fourth lanes take other corners' values).
        const float* box = &node.m_Box.min.x;   // min x, y, z, then max x, y, z
        const __m128 lo = _mm_loadu_ps(box);
        const __m128 hi = _mm_shuffle_ps(_mm_loadu_ps(box + 2), _mm_loadu_ps(box + 2), _MM_SHUFFLE(0, 3, 2, 1));
        const __m128 half = _mm_set1_ps(0.5f);
        StoreTreeVector3(out.m_Center, _mm_mul_ps(_mm_add_ps(lo, hi), half));
        StoreTreeVector3(out.m_Extents, _mm_mul_ps(_mm_sub_ps(hi, lo), half));
#else
        SetBox(out, node.m_Box);
#endif
        if (node.IsLeaf()) {
            ZINT_CHECK_TEXT(node.m_NumPrimitives == 1, "currentNode->GetNumPrimitives() == 1");
            out.m_Data = PrimitiveRef(tree->GetPrimitives(node)[0]);
        } else {
            out.m_Data = NodeRef(uint32_t(node.m_Children));
        }
        m_arNodes.push_back(out);
    }
    return true;
}

bool CollisionTreeNoLeaf::Build(const AABBTree* tree)
{
    if (!IsComplete(tree))
        return false;
    const AABBTreeNode& root = tree->GetRoot();
    // One primitive leaves no node to hold the root.
    if (!ZINT_CHECK_TEXT(!root.IsLeaf(), "P") )
        return false;
    m_dwNumNodes = uint32_t(root.m_NumPrimitives) - 1;
    m_nlNodes.assign(m_dwNumNodes, CollisionNodeNoLeaf{});

    // Phase 0 writes the node and numbers its positive child; phase 1, reached after the whole
    // positive subtree, numbers the negative child.
    struct Item {
        const AABBTreeNode* Node;
        uint32_t Id;
        int Phase;
    };
    std::vector<Item> stack;
    stack.push_back({&root, 0, 0});
    uint32_t next = 1;
    while (!stack.empty()) {
        const Item it = stack.back();
        stack.pop_back();
        CollisionNodeNoLeaf& out = m_nlNodes[it.Id];
        const AABBTreeNode* child = it.Phase == 0 ? tree->GetPos(*it.Node) : tree->GetNeg(*it.Node);
        if (it.Phase == 0)
            SetBox(out, it.Node->m_Box);
        uint32_t ref;
        if (child->IsLeaf()) {
            ZINT_CHECK_TEXT(child->m_NumPrimitives == 1, "P->GetNumPrimitives() == 1");
            ref = PrimitiveRef(tree->GetPrimitives(*child)[0]);
        } else {
            ref = NodeRef(next);
        }
        if (it.Phase == 0) {
            out.m_PosData = ref;
            stack.push_back({it.Node, it.Id, 1});
        } else {
            out.m_NegData = ref;
        }
        if (!child->IsLeaf())
            stack.push_back({child, next++, 0});
    }
    ZINT_CHECK_TEXT(next == m_dwNumNodes, "CurID == m_dwNumNodes");
    return true;
}

bool CollisionTreeStd::Walk(WalkCallback callback, void* user) const
{
    auto children = [](const CollisionNodeStd& node, std::vector<uint32_t>& stack) {
        if (IsPrimitiveRef(node.m_Data))
            return;
        stack.push_back(RefIndex(node.m_Data) + 1);
        stack.push_back(RefIndex(node.m_Data));
    };
    return WalkNodes(m_arNodes, m_dwNumNodes, callback, user, children);
}

bool CollisionTreeNoLeaf::Walk(WalkCallback callback, void* user) const
{
    auto children = [](const CollisionNodeNoLeaf& node, std::vector<uint32_t>& stack) {
        if (!IsPrimitiveRef(node.m_NegData))
            stack.push_back(RefIndex(node.m_NegData));
        if (!IsPrimitiveRef(node.m_PosData))
            stack.push_back(RefIndex(node.m_PosData));
    };
    return WalkNodes(m_nlNodes, m_dwNumNodes, callback, user, children);
}

bool CollisionTreeStd::Load(const uint8_t* data, size_t size, uint32_t primitiveCount)
{
    // Fields: u8 leaf flag, u32 primitive or positive child; the negative child is the node after the
    // positive one, so both lie below this node.
    return LoadNodes(data, size, 29, m_arNodes, m_dwNumNodes,
                     [&](CollisionNodeStd& node, const uint8_t* f, uint32_t k, uint32_t n) {
                         return ReadChild(f[0] != 0, ReadLE32(f + 1), k, n - 1, primitiveCount,
                                          "data < m_dwNumNodes", node.m_Data);
                     });
}

bool CollisionTreeNoLeaf::Load(const uint8_t* data, size_t size, uint32_t primitiveCount)
{
    // Fields: u8 flags (bit 0 the positive child is a primitive, bit 1 the negative one), u32 each.
    return LoadNodes(data, size, 33, m_nlNodes, m_dwNumNodes,
                     [&](CollisionNodeNoLeaf& node, const uint8_t* f, uint32_t k, uint32_t n) {
                         return ReadChild(f[0] & 1, ReadLE32(f + 1), k, n, primitiveCount, "posData < m_dwNumNodes",
                                          node.m_PosData) &&
                                ReadChild(f[0] & 2, ReadLE32(f + 5), k, n, primitiveCount, "negData < m_dwNumNodes",
                                          node.m_NegData);
                     });
}

void CollisionTreeNoLeaf::Refit(const uint16_t* faces, const Vector3* verts)
{
    if (!ZINT_CHECK_TEXT(faces, "Faces") || !ZINT_CHECK_TEXT(verts, "Verts"))
        return;
    RefitWith([&](uint32_t face) {
        const uint16_t* f = faces + 3 * face;
        Box3 b(verts[f[0]], verts[f[0]]);
        b.AddPoint(verts[f[1]]);
        b.AddPoint(verts[f[2]]);
        return b;
    });
}

}  // namespace Zint
