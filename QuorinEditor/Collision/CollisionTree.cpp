#include "Collision/CollisionTree.h"

#include <cstring>

#include "Collision/AABBTree.h"
#include "Kernel/Report.h"
#include "math/Box3.h"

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

template <class Node>
void SetBox(Node& node, const Box3& box)
{
    node.m_Center = box.GetCenter();
    node.m_Extents = box.GetHalfSize();
}

uint32_t ReadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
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
    n = ReadU32(data);
    return n <= (size - 4) / nodeBytes;
}

Box3 NodeBox(const Vector3& c, const Vector3& e) { return Box3(c - e, c + e); }

}  // namespace

bool CollisionTreeStd::Build(const AABBTree* tree)
{
    if (!IsComplete(tree))
        return false;
    m_dwNumNodes = tree->GetNumNodes();
    m_arNodes.assign(m_dwNumNodes, CollisionNodeStd{});

    struct Item {
        const AABBTreeNode* Node;
        uint32_t Id;
    };
    std::vector<Item> stack;
    stack.push_back({&tree->GetRoot(), 0});
    uint32_t next = 1;
    while (!stack.empty()) {
        const Item it = stack.back();
        stack.pop_back();
        CollisionNodeStd& out = m_arNodes[it.Id];
        SetBox(out, it.Node->m_Box);
        if (it.Node->IsLeaf()) {
            ZINT_CHECK_TEXT(it.Node->m_NumPrimitives == 1, "currentNode->GetNumPrimitives() == 1");
            out.m_Data = PrimitiveRef(tree->GetPrimitives(*it.Node)[0]);
            continue;
        }
        const uint32_t p = next;
        next += 2;
        out.m_Data = NodeRef(p);
        stack.push_back({tree->GetNeg(*it.Node), p + 1});
        stack.push_back({tree->GetPos(*it.Node), p});
    }
    ZINT_CHECK_TEXT(next == m_dwNumNodes, "CurID == m_dwNumNodes");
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
    if (!ZINT_CHECK(callback) || m_dwNumNodes == 0)
        return true;
    std::vector<uint32_t> stack{0};
    while (!stack.empty()) {
        const uint32_t i = stack.back();
        stack.pop_back();
        const CollisionNodeStd& node = m_arNodes[i];
        if (!callback(&node, user) || IsPrimitiveRef(node.m_Data))
            continue;
        stack.push_back(RefIndex(node.m_Data) + 1);
        stack.push_back(RefIndex(node.m_Data));
    }
    return true;
}

bool CollisionTreeNoLeaf::Walk(WalkCallback callback, void* user) const
{
    if (!ZINT_CHECK(callback) || m_dwNumNodes == 0)
        return true;
    std::vector<uint32_t> stack{0};
    while (!stack.empty()) {
        const uint32_t i = stack.back();
        stack.pop_back();
        const CollisionNodeNoLeaf& node = m_nlNodes[i];
        if (!callback(&node, user))
            continue;
        if (!IsPrimitiveRef(node.m_NegData))
            stack.push_back(RefIndex(node.m_NegData));
        if (!IsPrimitiveRef(node.m_PosData))
            stack.push_back(RefIndex(node.m_PosData));
    }
    return true;
}

bool CollisionTreeStd::Load(const uint8_t* data, size_t size, uint32_t primitiveCount)
{
    m_arNodes.clear();
    m_dwNumNodes = 0;
    uint32_t n = 0;
    if (!ReadCount(data, size, 29, n))
        return false;
    std::vector<CollisionNodeStd> nodes(n);
    const uint8_t* p = data + 4;
    for (uint32_t k = 0; k < n; ++k, p += 29) {
        nodes[k].m_Center = ReadVec(p);
        nodes[k].m_Extents = ReadVec(p + 12);
        const uint32_t value = ReadU32(p + 25);
        if (p[24] != 0) {
            if (value >= primitiveCount)
                return false;
            nodes[k].m_Data = PrimitiveRef(value);
        } else {
            // The negative child is the node after the positive one; both lie below this node.
            if (!ZINT_CHECK_TEXT(value > k && value < n - 1, "data < m_dwNumNodes"))
                return false;
            nodes[k].m_Data = NodeRef(value);
        }
    }
    m_arNodes = std::move(nodes);
    m_dwNumNodes = n;
    return true;
}

bool CollisionTreeNoLeaf::Load(const uint8_t* data, size_t size, uint32_t primitiveCount)
{
    m_nlNodes.clear();
    m_dwNumNodes = 0;
    uint32_t n = 0;
    if (!ReadCount(data, size, 33, n))
        return false;
    std::vector<CollisionNodeNoLeaf> nodes(n);
    const uint8_t* p = data + 4;
    for (uint32_t k = 0; k < n; ++k, p += 33) {
        nodes[k].m_Center = ReadVec(p);
        nodes[k].m_Extents = ReadVec(p + 12);
        const uint8_t flags = p[24];
        const uint32_t values[2] = {ReadU32(p + 25), ReadU32(p + 29)};
        uint32_t refs[2];
        for (int c = 0; c < 2; ++c) {
            if (flags & (1 << c)) {
                if (values[c] >= primitiveCount)
                    return false;
                refs[c] = PrimitiveRef(values[c]);
            } else {
                if (!ZINT_CHECK_TEXT(values[c] > k && values[c] < n, c == 0 ? "posData < m_dwNumNodes"
                                                                              : "negData < m_dwNumNodes"))
                    return false;
                refs[c] = NodeRef(values[c]);
            }
        }
        nodes[k].m_PosData = refs[0];
        nodes[k].m_NegData = refs[1];
    }
    m_nlNodes = std::move(nodes);
    m_dwNumNodes = n;
    return true;
}

void CollisionTreeNoLeaf::Refit(const uint16_t* faces, const Vector3* verts)
{
    if (!ZINT_CHECK_TEXT(faces, "Faces") || !ZINT_CHECK_TEXT(verts, "Verts"))
        return;
    auto childBox = [&](uint32_t ref) {
        if (IsPrimitiveRef(ref)) {
            const uint16_t* f = faces + 3 * RefIndex(ref);
            Box3 b(verts[f[0]], verts[f[0]]);
            b.AddPoint(verts[f[1]]);
            b.AddPoint(verts[f[2]]);
            return b;
        }
        const CollisionNodeNoLeaf& c = m_nlNodes[RefIndex(ref)];
        return NodeBox(c.m_Center, c.m_Extents);
    };
    for (uint32_t k = m_dwNumNodes; k-- > 0;) {
        CollisionNodeNoLeaf& node = m_nlNodes[k];
        Box3 box = childBox(node.m_PosData);
        box.AddBox(childBox(node.m_NegData));
        SetBox(node, box);
    }
}

}  // namespace Zint
