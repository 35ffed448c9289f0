#pragma once
// A wide bounding volume hierarchy over a list of triangles for closest-hit rays: binned
// surface-area splits, leaves of up to sixteen triangles laid four side by side for tests in lanes, children
// visited nearest first and nothing beyond the best hit. The triangle tests are the ray collider's value
// for value: a hit's distance and barycentrics are those RayCollider gives for the same corners, ray and
// culling. Read-only once built, so any number of threads may query one tree.

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "math/Vector3.h"

namespace Zint {

struct WideRayHit {
    uint32_t Triangle = 0;     // its index in the order Build was given
    float Distance = 0.0f;     // along the direction, in units of its length
    float U = 0.0f, V = 0.0f;  // hit = (1 - U - V) A + U B + V C
    // Another accepted triangle lies at exactly this distance (the lower index is the one reported).
    bool Tie = false;
    // The reported triangle's corners as Build was given them (filled for the result only).
    Vector3 Corners[3];
};

struct WideRayQuery {
    Vector3 Origin, Direction;
    float MaxDist = FLT_MAX;  // only hits at distances below this; FLT_MAX is unbounded
    bool Culling = false;     // faces seen from behind or edge-on are passed over
    // Asked of each hit no farther than the best so far; false leaves that triangle out.
    bool (*Filter)(const void* user, const WideRayHit& hit) = nullptr;
    const void* User = nullptr;
};

// Storage of the large trees on huge pages where the system offers them: a ray's walk touches a few lines
// far apart, and each would cost a page table walk of its own.
template <class T>
struct WideRayStorage {
    using value_type = T;
    WideRayStorage() = default;
    template <class U>
    WideRayStorage(const WideRayStorage<U>&) noexcept {}
    T* allocate(size_t n);
    void deallocate(T* p, size_t n) noexcept;
    template <class U>
    bool operator==(const WideRayStorage<U>&) const noexcept { return true; }
};

// Bytes from which the storage asks for huge pages, and their size; from kWideRayPoolFrom up to that size
// it takes blocks of shared chunks on huge pages.
constexpr size_t kWideRayHugePage = size_t(2) << 20;
constexpr size_t kWideRayPoolFrom = size_t(16) << 10;
void* AllocateWideRayStorage(size_t bytes);
void FreeWideRayStorage(void* p, size_t bytes) noexcept;

template <class T>
T* WideRayStorage<T>::allocate(size_t n)
{
    return static_cast<T*>(AllocateWideRayStorage(n * sizeof(T)));
}

template <class T>
void WideRayStorage<T>::deallocate(T* p, size_t n) noexcept
{
    FreeWideRayStorage(p, n * sizeof(T));
}

class WideRayTree {
public:
    // Past this a build is refused (an empty tree): a leaf names its first pack in 24 bits, and a tree has
    // no more packs than triangles.
    static constexpr uint32_t kMaxTriangles = 1u << 24;
    // Children a node has at most.
    static constexpr int kWidth = 8;

    // corners(i, a, b, c) writes the corners of triangle i. Triangles with a corner that is not finite
    // are left out (no ray meets them at a finite distance). False, and an empty tree, for a count above
    // kMaxTriangles.
    template <class Corners>
    bool Build(uint32_t count, Corners&& corners)
    {
        if (count > kMaxTriangles) {
            Clear();
            return false;
        }
        std::vector<Vector3> points(size_t(count) * 3);
        for (uint32_t i = 0; i < count; ++i)
            corners(i, points[3 * size_t(i)], points[3 * size_t(i) + 1], points[3 * size_t(i) + 2]);
        BuildFrom(points);
        return true;
    }

    // The nearest accepted hit of the query's ray; of equal distances the lowest triangle index. The
    // walk tests eight boxes at a time where the processor can, else four; both give the same hit
    // (eightLanes false asks for the four).
    bool Closest(const WideRayQuery& query, WideRayHit& hit, bool eightLanes = true) const;

    void Clear();
    bool IsEmpty() const { return m_Nodes.empty() && m_Packs.empty(); }
    uint32_t GetTriangleCount() const { return m_TriangleCount; }
    size_t GetMemorySize() const;

    // The stored layout, as the walk reads it.
    // Four triangles in lanes: their corners and indices (a lane past the leaf's end holds the index ~0u
    // and a degenerate triangle that nothing hits).
    struct alignas(16) Pack {
        float P[3][3][4];  // corner, axis, lane
        uint32_t Index[4];
    };
    // The children's boxes in lanes; a child is a node (bit 31 clear), a leaf (bit 31 set: bits 0-23
    // its first pack, bits 24-30 the pack count less one) or empty (~0u).
    struct alignas(64) Node {
        float Min[3][kWidth];
        float Max[3][kWidth];
        uint32_t Child[kWidth];
    };

private:
    void BuildFrom(const std::vector<Vector3>& corners);

    std::vector<Node, WideRayStorage<Node>> m_Nodes;
    std::vector<Pack, WideRayStorage<Pack>> m_Packs;
    uint32_t m_Root = ~0u;  // a child reference, as in Node::Child
    uint32_t m_TriangleCount = 0;
};

}  // namespace Zint
