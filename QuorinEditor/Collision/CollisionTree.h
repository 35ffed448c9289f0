#pragma once
// Compact collision trees flattened from a complete AABB tree: the standard tree keeps a node
// per primitive (2n - 1 nodes), the tree without leaves folds the leaves into their parents
// (n - 1 nodes). Boxes are kept as centre and extents; a child reference with bit 0 set names
// a primitive (index * 2 + 1), with bit 0 clear a node of the same array (index * 2).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "math/Box3.h"
#include "math/Vector3.h"

namespace Zint {

class AABBTree;

inline bool IsPrimitiveRef(uint32_t ref) { return (ref & 1) != 0; }
inline uint32_t RefIndex(uint32_t ref) { return ref >> 1; }
inline uint32_t PrimitiveRef(uint32_t prim) { return prim * 2 + 1; }
inline uint32_t NodeRef(uint32_t node) { return node * 2; }

class CollisionTree {
public:
    virtual ~CollisionTree() = default;
    virtual bool Build(const AABBTree* tree) = 0;
    // Depth first, positive child first; a false callback does not go below that node.
    using WalkCallback = bool (*)(const void* node, void* user);
    virtual bool Walk(WalkCallback callback, void* user) const = 0;
    virtual uint32_t GetUsedBytes() const = 0;
    // Replaces the tree by a stored one of at most size bytes. Refused (false, tree empty)
    // unless every count fits the data, every child node index is above its parent's and in
    // range, and every primitive index is below primitiveCount.
    virtual bool Load(const uint8_t* data, size_t size, uint32_t primitiveCount) = 0;
    // The size of the stored form.
    virtual size_t StoredSize() const = 0;

    uint32_t GetNumNodes() const { return m_dwNumNodes; }

protected:
    uint32_t m_dwNumNodes = 0;
};

struct CollisionNodeStd {
    uint32_t m_Data = 0;  // a primitive for a leaf, else the positive child (the negative one follows it)
    Vector3 m_Center;
    Vector3 m_Extents;
};

// 32 bytes on a 32-byte boundary: a node never straddles two cache lines.
struct alignas(32) CollisionNodeNoLeaf {
    Vector3 m_Center;
    Vector3 m_Extents;
    uint32_t m_PosData = 0;
    uint32_t m_NegData = 0;
};

class CollisionTreeStd final : public CollisionTree {
public:
    bool Build(const AABBTree* tree) override;
    bool Walk(WalkCallback callback, void* user) const override;
    uint32_t GetUsedBytes() const override { return m_dwNumNodes * 28u; }
    bool Load(const uint8_t* data, size_t size, uint32_t primitiveCount) override;
    size_t StoredSize() const override { return 4 + 29 * size_t(m_dwNumNodes); }

    const CollisionNodeStd* Nodes() const { return m_arNodes.data(); }
    CollisionNodeStd* Nodes() { return m_arNodes.data(); }

private:
    std::vector<CollisionNodeStd> m_arNodes;
};

class CollisionTreeNoLeaf final : public CollisionTree {
public:
    bool Build(const AABBTree* tree) override;
    bool Walk(WalkCallback callback, void* user) const override;
    uint32_t GetUsedBytes() const override { return m_dwNumNodes * 32u; }
    bool Load(const uint8_t* data, size_t size, uint32_t primitiveCount) override;
    size_t StoredSize() const override { return 4 + 33 * size_t(m_dwNumNodes); }
    // Recomputes every box after the vertices moved (primitives are faces).
    void Refit(const uint16_t* faces, const Vector3* verts);
    // The same with the box of each primitive given by primitiveBox(index); children come after
    // their parents, so the nodes are refitted from the last.
    template <class PrimitiveBox>
    void RefitWith(PrimitiveBox primitiveBox)
    {
        auto childBox = [&](uint32_t ref) {
            if (IsPrimitiveRef(ref))
                return Box3(primitiveBox(RefIndex(ref)));
            const CollisionNodeNoLeaf& c = m_nlNodes[RefIndex(ref)];
            return Box3(c.m_Center - c.m_Extents, c.m_Center + c.m_Extents);
        };
        for (uint32_t k = m_dwNumNodes; k-- > 0;) {
            CollisionNodeNoLeaf& node = m_nlNodes[k];
            Box3 box = childBox(node.m_PosData);
            box.AddBox(childBox(node.m_NegData));
            node.m_Center = box.GetCenter();
            node.m_Extents = box.GetHalfSize();
        }
    }

    const CollisionNodeNoLeaf* Nodes() const { return m_nlNodes.data(); }
    CollisionNodeNoLeaf* Nodes() { return m_nlNodes.data(); }

private:
    std::vector<CollisionNodeNoLeaf> m_nlNodes;
};

}  // namespace Zint
