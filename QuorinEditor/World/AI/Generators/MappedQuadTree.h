// A quadtree over the XZ plane for the generator's potential field: built to its full depth at once,
// each item stored in every leaf it meets (so a query may report an item once per leaf), queries
// copied into a result buffer of 1024 items embedded in the tree. QMapper<T>::Intersects tells
// whether an item meets a box.
#pragma once

#include "Kernel/Report.h"
#include "math/Box3.h"
#include "math/Vector3.h"

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace Zint {

// A waypoint or plant source: its position and scale.
struct QPointItem {
    Vector3 position;
    float k = 0.0f;
};

// An obstacle segment source: centre, scale, the side normal and the length; its ends lie at the
// centre plus and minus half the length along (-n.z, 0, n.x).
struct QSegmentItem {
    Vector3 centre;
    float k = 0.0f;
    Vector3 normal;
    float length = 0.0f;
};

template <typename T>
struct QMapper;

template <>
struct QMapper<QPointItem> {
    static bool Intersects(const QPointItem& item, const Box3& box) { return box.ContainsPoint(item.position); }
};

template <>
struct QMapper<QSegmentItem> {
    static bool Intersects(const QSegmentItem& item, const Box3& box)
    {
        const float h = item.length * 0.5f;
        const Vector3 along(-item.normal.z * h, 0.0f, item.normal.x * h);
        const Vector3 a = item.centre + along, b = item.centre - along;
        const Vector3 grow(10.0f, 10.0f, 10.0f);
        const Box3 span(Vector3(std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)) - grow,
                        Vector3(std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)) + grow);
        return span.Intersects(box);
    }
};

template <typename T, typename Mapper = QMapper<T>>
class MappedQuadTree {
public:
    static constexpr int kResultCapacity = 1024;
    // A node whose half-diagonal is below this stays a leaf.
    static constexpr float kMinimumNodeSize = 80.0f;
    // Splitting stops at this depth whatever the box: a huge box gets larger leaves, never millions.
    static constexpr int kMaxDepth = 7;

    struct Node {
        bool m_bSplited = false;
        std::unique_ptr<Node> m_Leafs[4];
        Box3 m_Box;
        std::vector<T> m_Items;   // leaves only
    };

    MappedQuadTree() { ResetCachedBox(); }
    MappedQuadTree(const MappedQuadTree&) = delete;
    MappedQuadTree& operator=(const MappedQuadTree&) = delete;

    // Builds the nodes over the box; false when already built (nothing changes) or the box is not finite.
    bool Create(const Box3& box, float radius)
    {
        if (m_Built)
            return false;
        ZINT_ASSERT_TEXT(m_Root == nullptr, "m_Root == NULL");
        if (!IsFinite(box.min) || !IsFinite(box.max))
            return false;
        m_Root = std::make_unique<Node>();
        m_Root->m_Box = box;
        Split(*m_Root, kMinimumNodeSize, 0);
        m_Radius = radius;
        m_Built = true;
        ResetCachedBox();
        return true;
    }

    // Stores the item in every leaf it meets; false when it meets none.
    bool Insert(const T& item)
    {
        if (!ZINT_CHECK_TEXT(m_Root != nullptr, "m_Root == NULL"))
            return false;
        if (!Mapper::Intersects(item, m_Root->m_Box))
            return false;
        return Insert(*m_Root, item);
    }

    // Starts a new result: the buffer from its start, count 0.
    void BeginResults()
    {
        m_ResultCount = 0;
        m_Dropped = 0;
    }
    // Appends the items that meet the box and that the predicate accepts; items beyond the buffer's
    // capacity are counted in GetDroppedCount and not kept.
    template <typename Predicate>
    void Query(const Box3& box, Predicate&& accept)
    {
        if (m_Root)
            Query(*m_Root, box, accept);
    }

    // Empties every leaf; the nodes stay.
    void Clear()
    {
        if (ZINT_CHECK_TEXT(m_Root != nullptr, "m_Root != NULL"))
            Clear(*m_Root);
    }

    bool IsBuilt() const { return m_Built; }
    float GetRadius() const { return m_Radius; }
    const Node* GetRoot() const { return m_Root.get(); }
    const T* GetResults() const { return m_Results.data(); }
    int GetResultCount() const { return m_ResultCount; }
    int GetDroppedCount() const { return m_Dropped; }

    // The box of the last cached query of a potential layer and its result count.
    Box3 m_CachedBox;
    int m_CachedCount = 0;
    void ResetCachedBox()
    {
        m_CachedBox = Box3(Vector3(1e7f, 1e7f, 1e7f), Vector3(-1e7f, -1e7f, -1e7f));
        m_CachedCount = 0;
    }

private:
    static bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

    static void Split(Node& node, float minimum, int depth)
    {
        ZINT_ASSERT_TEXT(!node.m_bSplited, "m_bSplited == false");
        const Vector3& lo = node.m_Box.min;
        const Vector3& hi = node.m_Box.max;
        const float dx = (hi.x - lo.x) / 2.0f, dz = (hi.z - lo.z) / 2.0f;
        if (minimum > std::sqrt(dx * dx + dz * dz) || depth >= kMaxDepth)
            return;
        const float cx = (lo.x + hi.x) / 2.0f, cz = (lo.z + hi.z) / 2.0f;
        const Box3 boxes[4] = {Box3(Vector3(lo.x, lo.y, lo.z), Vector3(cx, hi.y, cz)),
                               Box3(Vector3(cx, lo.y, lo.z), Vector3(hi.x, hi.y, cz)),
                               Box3(Vector3(cx, lo.y, cz), Vector3(hi.x, hi.y, hi.z)),
                               Box3(Vector3(lo.x, lo.y, cz), Vector3(cx, hi.y, hi.z))};
        for (int i = 0; i < 4; ++i) {
            ZINT_ASSERT_TEXT(node.m_Leafs[i] == nullptr, "m_Leafs[i] == NULL");
            node.m_Leafs[i] = std::make_unique<Node>();
            node.m_Leafs[i]->m_Box = boxes[i];
            Split(*node.m_Leafs[i], minimum, depth + 1);
        }
        node.m_bSplited = true;
    }

    static bool Insert(Node& node, const T& item)
    {
        ZINT_ASSERT_TEXT(Mapper::Intersects(item, node.m_Box), "QMapper<T>::Intersects (object, m_Box )");
        if (!node.m_bSplited) {
            node.m_Items.push_back(item);
            return true;
        }
        bool taken = false;
        for (auto& child : node.m_Leafs)
            if (Mapper::Intersects(item, child->m_Box))
                taken = Insert(*child, item) || taken;
        return taken;
    }

    void Keep(const T& item)
    {
        if (m_ResultCount < kResultCapacity)
            m_Results[size_t(m_ResultCount++)] = item;
        else
            ++m_Dropped;
    }

    template <typename Predicate>
    void TakeAll(const Node& node, Predicate& accept)
    {
        if (!node.m_bSplited) {
            for (const T& item : node.m_Items)
                if (accept(item))
                    Keep(item);
            return;
        }
        for (const auto& child : node.m_Leafs)
            TakeAll(*child, accept);
    }

    template <typename Predicate>
    void Query(const Node& node, const Box3& box, Predicate& accept)
    {
        if (!node.m_Box.Intersects(box))
            return;
        if (node.m_bSplited) {
            if (box.Contains(node.m_Box)) {
                TakeAll(node, accept);
                return;
            }
            for (const auto& child : node.m_Leafs)
                Query(*child, box, accept);
            return;
        }
        for (const T& item : node.m_Items)
            if (Mapper::Intersects(item, box) && accept(item))
                Keep(item);
    }

    static void Clear(Node& node)
    {
        node.m_Items.clear();
        if (node.m_bSplited)
            for (auto& child : node.m_Leafs)
                Clear(*child);
    }

    std::unique_ptr<Node> m_Root;
    int m_ResultCount = 0;
    int m_Dropped = 0;
    float m_Radius = 0.0f;
    bool m_Built = false;
    std::array<T, kResultCapacity> m_Results{};
};

using PointQuadTree = MappedQuadTree<QPointItem>;
using SegmentQuadTree = MappedQuadTree<QSegmentItem>;

} // namespace Zint
