#include "Collision/WideRayTree.h"

#include <immintrin.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

namespace Zint {

namespace {

// A hint the compiler keeps: it drops built-in prefetches it cannot place.
inline void Prefetch(const char* p) { asm volatile("prefetcht0 %0" : : "m"(*p)); }

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The ray in lanes.
struct RayLanes {
    __m128 O[3], D[3];
};

// The collider's triangle tests on four triangles at once; every product, sum and quotient is the
// scalar test's in the same order, so each lane's answer is the scalar one. Returns the lanes hit.
inline int TestPack(const RayLanes& r, const float (&corners)[3][3][4], bool culling, __m128& t, __m128& u, __m128& v)
{
    const float(&p0)[3][4] = corners[0];
    const __m128 p0x = _mm_load_ps(p0[0]), p0y = _mm_load_ps(p0[1]), p0z = _mm_load_ps(p0[2]);
    // The edges from the first corner, as the collider takes them.
    const __m128 e1x = _mm_sub_ps(_mm_load_ps(corners[1][0]), p0x), e1y = _mm_sub_ps(_mm_load_ps(corners[1][1]), p0y),
                 e1z = _mm_sub_ps(_mm_load_ps(corners[1][2]), p0z);
    const __m128 e2x = _mm_sub_ps(_mm_load_ps(corners[2][0]), p0x), e2y = _mm_sub_ps(_mm_load_ps(corners[2][1]), p0y),
                 e2z = _mm_sub_ps(_mm_load_ps(corners[2][2]), p0z);
    // p = dir x e2
    const __m128 px = _mm_sub_ps(_mm_mul_ps(r.D[1], e2z), _mm_mul_ps(r.D[2], e2y));
    const __m128 py = _mm_sub_ps(_mm_mul_ps(r.D[2], e2x), _mm_mul_ps(r.D[0], e2z));
    const __m128 pz = _mm_sub_ps(_mm_mul_ps(r.D[0], e2y), _mm_mul_ps(r.D[1], e2x));
    const __m128 det = _mm_add_ps(_mm_add_ps(_mm_mul_ps(e1x, px), _mm_mul_ps(e1y, py)), _mm_mul_ps(e1z, pz));
    const __m128 sx = _mm_sub_ps(r.O[0], p0x);
    const __m128 sy = _mm_sub_ps(r.O[1], p0y);
    const __m128 sz = _mm_sub_ps(r.O[2], p0z);
    const __m128 zero = _mm_setzero_ps(), small = _mm_set1_ps(1e-6f);
    // q = s x e1
    const __m128 qx = _mm_sub_ps(_mm_mul_ps(sy, e1z), _mm_mul_ps(sz, e1y));
    const __m128 qy = _mm_sub_ps(_mm_mul_ps(sz, e1x), _mm_mul_ps(sx, e1z));
    const __m128 qz = _mm_sub_ps(_mm_mul_ps(sx, e1y), _mm_mul_ps(sy, e1x));
    const __m128 sp = _mm_add_ps(_mm_add_ps(_mm_mul_ps(sx, px), _mm_mul_ps(sy, py)), _mm_mul_ps(sz, pz));
    const __m128 dq = _mm_add_ps(_mm_add_ps(_mm_mul_ps(r.D[0], qx), _mm_mul_ps(r.D[1], qy)), _mm_mul_ps(r.D[2], qz));
    const __m128 eq = _mm_add_ps(_mm_add_ps(_mm_mul_ps(e2x, qx), _mm_mul_ps(e2y, qy)), _mm_mul_ps(e2z, qz));
    __m128 ok;
    if (culling) {
        // det >= 1e-6; 0 <= u <= det; 0 <= v, u + v <= det; t >= 0; then each divided by det.
        ok = _mm_cmpge_ps(det, small);
        ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmpge_ps(sp, zero), _mm_cmple_ps(sp, det)));
        ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmpge_ps(dq, zero), _mm_cmple_ps(_mm_add_ps(sp, dq), det)));
        ok = _mm_and_ps(ok, _mm_cmpge_ps(eq, zero));
        const int mask = _mm_movemask_ps(ok);
        if (!mask)
            return 0;
        const __m128 inv = _mm_div_ps(_mm_set1_ps(1.0f), det);
        t = _mm_mul_ps(eq, inv);
        u = _mm_mul_ps(sp, inv);
        v = _mm_mul_ps(dq, inv);
        return mask;
    }
    // |det| >= 1e-6; u = (s . p) / det in [0, 1]; v = (dir . q) / det >= 0, u + v <= 1; t >= 0.
    const __m128 absDet = _mm_andnot_ps(_mm_set1_ps(-0.0f), det);
    ok = _mm_cmpge_ps(absDet, small);
    if (!_mm_movemask_ps(ok))
        return 0;
    const __m128 inv = _mm_div_ps(_mm_set1_ps(1.0f), det), one = _mm_set1_ps(1.0f);
    u = _mm_mul_ps(sp, inv);
    v = _mm_mul_ps(dq, inv);
    t = _mm_mul_ps(eq, inv);
    ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmpge_ps(u, zero), _mm_cmple_ps(u, one)));
    ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmpge_ps(v, zero), _mm_cmple_ps(_mm_add_ps(u, v), one)));
    ok = _mm_and_ps(ok, _mm_cmpge_ps(t, zero));
    return _mm_movemask_ps(ok);
}

}  // namespace

namespace {

// The storage of the middle-sized trees (a terrain leaf's, a detailed brush's): blocks of whole 4 KB steps
// cut from 2 MB chunks on huge pages, each freed block kept for the next request of its size. A ray that
// crosses several such trees would otherwise pay a page table walk for most lines it reads. The chunks
// stay with the process for reuse.
class WideRayBlockPool {
public:
    static constexpr size_t kStep = 4096;
    static constexpr size_t kSteps = kWideRayHugePage / kStep;

    static WideRayBlockPool& Get()
    {
        // Never destroyed: trees held by other static objects may free their blocks after it.
        static WideRayBlockPool& pool = *new WideRayBlockPool;
        return pool;
    }

    void* Allocate(size_t bytes)
    {
        const size_t steps = (bytes + kStep - 1) / kStep;
        const std::lock_guard<std::mutex> lock(m_Mutex);
        if (char* block = m_Free[steps]) {
            std::memcpy(&m_Free[steps], block, sizeof(char*));   // a free block starts with the next one
            return block;
        }
        const size_t need = steps * kStep;
        if (m_Left < need) {
            // What is left of the chunk serves a later request of its size.
            if (m_Left >= kStep)
                Push(m_Next, m_Left / kStep);
            m_Next = static_cast<char*>(std::aligned_alloc(kWideRayHugePage, kWideRayHugePage));
            if (!m_Next) {
                m_Left = 0;
                throw std::bad_alloc();
            }
            madvise(m_Next, kWideRayHugePage, MADV_HUGEPAGE);  // a hint, as for the large trees
            m_Left = kWideRayHugePage;
        }
        char* p = m_Next;
        m_Next += need;
        m_Left -= need;
        return p;
    }

    void Free(void* p, size_t bytes) noexcept
    {
        const std::lock_guard<std::mutex> lock(m_Mutex);
        Push(static_cast<char*>(p), (bytes + kStep - 1) / kStep);
    }

private:
    void Push(char* p, size_t steps)
    {
        std::memcpy(p, &m_Free[steps], sizeof(char*));
        m_Free[steps] = p;
    }

    std::mutex m_Mutex;
    char* m_Free[kSteps + 1] = {};   // the first free block of each size in steps (1 to kSteps)
    char* m_Next = nullptr;
    size_t m_Left = 0;
};

}  // namespace

void* AllocateWideRayStorage(size_t bytes)
{
    if (bytes >= kWideRayPoolFrom && bytes < kWideRayHugePage)
        return WideRayBlockPool::Get().Allocate(bytes);
    if (bytes < kWideRayHugePage)
        return ::operator new(bytes, std::align_val_t(64));
    const size_t rounded = (bytes + kWideRayHugePage - 1) / kWideRayHugePage * kWideRayHugePage;
    void* p = std::aligned_alloc(kWideRayHugePage, rounded);
    if (!p)
        throw std::bad_alloc();
    madvise(p, rounded, MADV_HUGEPAGE);  // a hint: without huge pages the memory serves as it is
    return p;
}

void FreeWideRayStorage(void* p, size_t bytes) noexcept
{
    if (bytes >= kWideRayPoolFrom && bytes < kWideRayHugePage)
        WideRayBlockPool::Get().Free(p, bytes);
    else if (bytes < kWideRayHugePage)
        ::operator delete(p, std::align_val_t(64));
    else
        std::free(p);
}

void WideRayTree::Clear()
{
    m_Nodes.clear();
    m_Packs.clear();
    m_Root = ~0u;
    m_TriangleCount = 0;
}

size_t WideRayTree::GetMemorySize() const { return m_Nodes.size() * sizeof(Node) + m_Packs.size() * sizeof(Pack); }

namespace {

struct Bounds {
    float Min[3] = {INFINITY, INFINITY, INFINITY};
    float Max[3] = {-INFINITY, -INFINITY, -INFINITY};

    void Add(const Bounds& b)
    {
        for (int a = 0; a < 3; ++a) {
            Min[a] = std::min(Min[a], b.Min[a]);
            Max[a] = std::max(Max[a], b.Max[a]);
        }
    }
    void Add(const float p[3])
    {
        for (int a = 0; a < 3; ++a) {
            Min[a] = std::min(Min[a], p[a]);
            Max[a] = std::max(Max[a], p[a]);
        }
    }
    float HalfArea() const
    {
        const float x = Max[0] - Min[0], y = Max[1] - Min[1], z = Max[2] - Min[2];
        return x < 0.0f ? 0.0f : x * y + y * z + z * x;
    }
};

struct Item {
    Bounds Box;
    float Centre[3];
    uint32_t Index;
};

constexpr int kBins = 16;
constexpr uint32_t kLeafSize = 16;
constexpr uint32_t kPackLanes = 4;
// Trees of at most this many triangles stay in the cache: their leaves hold one pack, so a ray tests fewer
// faces for the few more nodes.
constexpr uint32_t kSmallTree = 4096;
// Below this depth splits follow the surface areas; deeper ones halve the list, which bounds the depth
// (and so the walk's stack) whatever the input.
constexpr int kAreaDepth = 40;
// Each level of the walk leaves at most kWidth - 1 children pending.
constexpr int kWalkStack = (kAreaDepth + 27) * (WideRayTree::kWidth - 1);
constexpr float kBoxMargin = 1.0f / 1048576.0f;
// Trees above this many bytes have their children's lines asked for ahead of the walk.
constexpr size_t kPrefetchFrom = 32 << 10;
// A child's exit distance is taken this much further (relative, then absolute) before it is compared.
constexpr float kExitGrowth = 1.0f + 1.0f / 524288.0f;
constexpr float kExitSlack = 1e-6f;

struct Range {
    uint32_t Begin, End;
    uint32_t Count() const { return End - Begin; }
};

Bounds CentreBounds(const std::vector<Item>& items, Range r)
{
    Bounds b;
    for (uint32_t i = r.Begin; i < r.End; ++i)
        b.Add(items[i].Centre);
    return b;
}

Bounds BoxOf(const std::vector<Item>& items, Range r)
{
    Bounds b;
    for (uint32_t i = r.Begin; i < r.End; ++i)
        b.Add(items[i].Box);
    return b;
}

// Splits a range of more than one item in two: the cheapest binned surface-area split, or halves along
// the widest axis of the centres when the bins cannot part them (or area splits are over).
std::pair<Range, Range> Split(std::vector<Item>& items, Range r, bool byArea)
{
    const Bounds centres = CentreBounds(items, r);
    int widest = 0;
    for (int a = 1; a < 3; ++a)
        if (centres.Max[a] - centres.Min[a] > centres.Max[widest] - centres.Min[widest])
            widest = a;
    if (byArea) {
        float bestCost = INFINITY;
        int bestAxis = -1, bestBin = 0;
        for (int axis = 0; axis < 3; ++axis) {
            const float lo = centres.Min[axis], extent = centres.Max[axis] - lo;
            if (!(extent > 0.0f))
                continue;
            const float scale = float(kBins) / extent;
            Bounds bins[kBins];
            uint32_t counts[kBins] = {};
            for (uint32_t i = r.Begin; i < r.End; ++i) {
                const int b = std::min(kBins - 1, int((items[i].Centre[axis] - lo) * scale));
                bins[b].Add(items[i].Box);
                ++counts[b];
            }
            float rightArea[kBins];
            uint32_t rightCount[kBins];
            Bounds acc;
            uint32_t n = 0;
            for (int b = kBins - 1; b > 0; --b) {
                acc.Add(bins[b]);
                n += counts[b];
                rightArea[b] = acc.HalfArea();
                rightCount[b] = n;
            }
            acc = Bounds();
            n = 0;
            for (int b = 0; b < kBins - 1; ++b) {
                acc.Add(bins[b]);
                n += counts[b];
                if (n == 0 || rightCount[b + 1] == 0)
                    continue;
                const float cost = acc.HalfArea() * float(n) + rightArea[b + 1] * float(rightCount[b + 1]);
                if (cost < bestCost) {
                    bestCost = cost;
                    bestAxis = axis;
                    bestBin = b;
                }
            }
        }
        if (bestAxis >= 0) {
            const float lo = centres.Min[bestAxis], scale = float(kBins) / (centres.Max[bestAxis] - lo);
            auto* first = items.data() + r.Begin;
            auto* mid = std::partition(first, items.data() + r.End, [&](const Item& item) {
                return std::min(kBins - 1, int((item.Centre[bestAxis] - lo) * scale)) <= bestBin;
            });
            const uint32_t m = uint32_t(mid - items.data());
            if (m > r.Begin && m < r.End)
                return {{r.Begin, m}, {m, r.End}};
        }
    }
    const uint32_t m = r.Begin + r.Count() / 2;
    std::nth_element(items.begin() + r.Begin, items.begin() + m, items.begin() + r.End,
                     [widest](const Item& a, const Item& b) { return a.Centre[widest] < b.Centre[widest]; });
    return {{r.Begin, m}, {m, r.End}};
}


}  // namespace

static_assert(WideRayTree::kMaxTriangles <= 0x1000000u, "a leaf's first pack fits in its 24 bits");

void WideRayTree::BuildFrom(const std::vector<Vector3>& corners)
{
    Clear();
    const uint32_t count = uint32_t(corners.size() / 3);
    m_TriangleCount = count;
    std::vector<Item> items;
    items.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const Vector3* c = &corners[3 * size_t(i)];
        if (!Finite(c[0]) || !Finite(c[1]) || !Finite(c[2]))
            continue;
        Item item;
        for (int k = 0; k < 3; ++k) {
            const float p[3] = {c[k].x, c[k].y, c[k].z};
            item.Box.Add(p);
        }
        for (int a = 0; a < 3; ++a)
            item.Centre[a] = item.Box.Min[a] * 0.5f + item.Box.Max[a] * 0.5f;
        item.Index = i;
        items.push_back(item);
    }
    if (items.empty())
        return;
    m_Packs.reserve(items.size() / 2 + 1);
    m_Nodes.reserve(items.size() / 3 + 1);

    auto makeLeaf = [&](Range r) {
        const uint32_t first = uint32_t(m_Packs.size());
        const uint32_t packs = (r.Count() + 3) / 4;
        for (uint32_t k = 0; k < packs; ++k) {
            Pack& pack = m_Packs.emplace_back();
            for (int lane = 0; lane < 4; ++lane) {
                const uint32_t at = r.Begin + 4 * k + uint32_t(lane);
                uint32_t index = ~0u;
                for (int k = 0; k < 3; ++k) {
                    Vector3 c(0, 0, 0);
                    if (at < r.End) {
                        index = items[at].Index;
                        c = corners[3 * size_t(index) + size_t(k)];
                    }
                    pack.P[k][0][lane] = c.x;
                    pack.P[k][1][lane] = c.y;
                    pack.P[k][2][lane] = c.z;
                }
                pack.Index[lane] = index;
            }
        }
        return 0x80000000u | ((packs - 1) << 24) | first;
    };

    const Range all{0, uint32_t(items.size())};
    const uint32_t leafSize = all.Count() <= kSmallTree ? kPackLanes : kLeafSize;
    if (all.Count() <= leafSize) {
        m_Root = makeLeaf(all);
        return;
    }
    struct Work {
        uint32_t Node;
        Range R;
        int Depth;
    };
    std::vector<Work> work;
    m_Nodes.emplace_back();
    m_Root = 0;
    work.push_back({0, all, 0});
    while (!work.empty()) {
        const Work w = work.back();
        work.pop_back();
        // Up to kWidth children: the largest part is split again while there is room, first those too big for
        // a leaf, then the leaves of more than one pack.
        Range parts[kWidth] = {w.R};
        Bounds boxes[kWidth] = {BoxOf(items, w.R)};
        int n = 1;
        while (n < kWidth) {
            int pick = -1;
            float pickArea = -1.0f;
            for (const uint32_t above : {leafSize, kPackLanes}) {
                for (int k = 0; k < n; ++k) {
                    if (parts[k].Count() <= above)
                        continue;
                    // Past the area depth the most triangles go first, so each level quarters the lists.
                    const float area = w.Depth < kAreaDepth ? boxes[k].HalfArea() : float(parts[k].Count());
                    if (area > pickArea) {
                        pick = k;
                        pickArea = area;
                    }
                }
                if (pick >= 0)
                    break;
            }
            if (pick < 0)
                break;
            const auto halves = Split(items, parts[pick], w.Depth < kAreaDepth);
            parts[pick] = halves.first;
            boxes[pick] = BoxOf(items, halves.first);
            parts[n] = halves.second;
            boxes[n++] = BoxOf(items, halves.second);
        }
        for (int k = 0; k < kWidth; ++k) {
            uint32_t child = ~0u;
            Bounds box;
            if (k < n) {
                box = boxes[k];
                if (parts[k].Count() <= leafSize) {
                    child = makeLeaf(parts[k]);
                } else {
                    child = uint32_t(m_Nodes.size());
                    m_Nodes.emplace_back();
                    work.push_back({child, parts[k], w.Depth + 1});
                }
            }
            Node& node = m_Nodes[w.Node];
            // Boxes a little wider than their faces (relative to the box's reach): a ray along a side, or
            // one a face's own test takes as touching it, still enters the box.
            float reach = 0.0f;
            if (k < n)
                for (int a = 0; a < 3; ++a)
                    reach = std::max({reach, std::fabs(box.Min[a]), std::fabs(box.Max[a]), box.Max[a] - box.Min[a]});
            const float margin = reach * kBoxMargin + FLT_MIN;
            for (int a = 0; a < 3; ++a) {
                node.Min[a][k] = k < n ? box.Min[a] - margin : INFINITY;
                node.Max[a][k] = k < n ? box.Max[a] + margin : -INFINITY;
            }
            node.Child[k] = child;
        }
    }
}

namespace {

// What a closest query carries through the walk.
struct Search {
    using Pack = WideRayTree::Pack;

    Search(const WideRayQuery& query, WideRayHit& hit) : Query(query), Hit(hit), Best(query.MaxDist) {}

    const WideRayQuery& Query;
    WideRayHit& Hit;
    float Best;
    float Reach = LimitOf(Best);  // beyond this no box can hold a face at the best distance or nearer
    bool Found = false;
    const Pack* BestPack = nullptr;
    int BestLane = 0;
    WideRayHit Candidate;  // what the filter is shown

    static float LimitOf(float best) { return best + best * (1.0f / 65536.0f) + 1e-6f; }
};

inline void TestLeaf(const RayLanes& r, const WideRayTree::Pack* packs, uint32_t count, Search& s)
{
    for (uint32_t k = 0; k < count; ++k) {
        const WideRayTree::Pack& pack = packs[k];
        __m128 t = _mm_setzero_ps(), u, v;   // t is compared below even when TestPack sets none
        int mask = TestPack(r, pack.P, s.Query.Culling, t, u, v);
        // Only distances no farther than the best (which also leaves NaN out).
        mask &= _mm_movemask_ps(_mm_cmple_ps(t, _mm_set1_ps(s.Best)));
        if (!mask)
            continue;
        alignas(16) float ts[4], us[4], vs[4];
        _mm_store_ps(ts, t);
        _mm_store_ps(us, u);
        _mm_store_ps(vs, v);
        while (mask) {
            const int lane = __builtin_ctz(unsigned(mask));
            mask &= mask - 1;
            if (pack.Index[lane] == ~0u)
                continue;
            const float dist = ts[lane];
            // A distance that is not a number is no hit; a bounded query takes only nearer ones.
            if (std::isnan(dist) || (s.Query.MaxDist != FLT_MAX && !(dist < s.Query.MaxDist)) || dist > s.Best)
                continue;
            WideRayHit& candidate = s.Candidate;
            candidate.Triangle = pack.Index[lane];
            candidate.Distance = dist;
            candidate.U = us[lane];
            candidate.V = vs[lane];
            if (s.Query.Filter && !s.Query.Filter(s.Query.User, candidate))
                continue;
            if (s.Found && dist == s.Best) {
                s.Hit.Tie = true;
                if (candidate.Triangle >= s.Hit.Triangle)
                    continue;
            } else {
                s.Hit.Tie = false;
                s.Best = dist;
                s.Reach = s.LimitOf(dist);
                s.Found = true;
            }
            s.Hit.Triangle = candidate.Triangle;
            s.Hit.Distance = dist;
            s.Hit.U = candidate.U;
            s.Hit.V = candidate.V;
            s.BestPack = &pack;
            s.BestLane = lane;
        }
    }
}

// The boxes a node's children have, tested four lanes at a time.
namespace four {

class NodeLanes {
public:
    NodeLanes(const float o[3], const float inv[3], const int nearPlane[3], const int farPlane[3])
    {
        for (int a = 0; a < 3; ++a) {
            m_O[a] = _mm_set1_ps(o[a]);
            m_Inv[a] = _mm_set1_ps(inv[a]);
            m_Near[a] = nearPlane[a];
            m_Far[a] = farPlane[a];
        }
    }
    // The children the ray enters before the limit (a bit each), and the distances it enters them at.
    int Enter(const WideRayTree::Node& node, float limit, float* entries) const
    {
        const float* planes = &node.Min[0][0];
        const __m128 zero = _mm_setzero_ps(), reach = _mm_set1_ps(limit);
        int mask = 0;
        for (int h = 0; h < WideRayTree::kWidth; h += 4) {
            const __m128 nx = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(planes + m_Near[0] + h), m_O[0]), m_Inv[0]);
            const __m128 ny = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(planes + m_Near[1] + h), m_O[1]), m_Inv[1]);
            const __m128 nz = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(planes + m_Near[2] + h), m_O[2]), m_Inv[2]);
            const __m128 fx = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(planes + m_Far[0] + h), m_O[0]), m_Inv[0]);
            const __m128 fy = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(planes + m_Far[1] + h), m_O[1]), m_Inv[1]);
            const __m128 fz = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(planes + m_Far[2] + h), m_O[2]), m_Inv[2]);
            const __m128 entry = _mm_max_ps(_mm_max_ps(nx, ny), _mm_max_ps(nz, zero));
            __m128 exit = _mm_min_ps(_mm_min_ps(fx, fy), _mm_min_ps(fz, reach));
            exit = _mm_add_ps(_mm_mul_ps(exit, _mm_set1_ps(kExitGrowth)), _mm_set1_ps(kExitSlack));
            mask |= _mm_movemask_ps(_mm_cmple_ps(entry, exit)) << h;
            _mm_store_ps(entries + h, entry);
        }
        return mask;
    }

private:
    __m128 m_O[3], m_Inv[3];
    int m_Near[3], m_Far[3];
};

#include "Collision/WideRayWalk.inl"

}  // namespace four

// The same eight lanes at a time, where the processor has them.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx")
#endif
namespace eight {

class NodeLanes {
public:
    NodeLanes(const float o[3], const float inv[3], const int nearPlane[3], const int farPlane[3])
    {
        for (int a = 0; a < 3; ++a) {
            m_O[a] = _mm256_set1_ps(o[a]);
            m_Inv[a] = _mm256_set1_ps(inv[a]);
            m_Near[a] = nearPlane[a];
            m_Far[a] = farPlane[a];
        }
    }
    int Enter(const WideRayTree::Node& node, float limit, float* entries) const
    {
        const float* planes = &node.Min[0][0];
        const __m256 nx = _mm256_mul_ps(_mm256_sub_ps(_mm256_load_ps(planes + m_Near[0]), m_O[0]), m_Inv[0]);
        const __m256 ny = _mm256_mul_ps(_mm256_sub_ps(_mm256_load_ps(planes + m_Near[1]), m_O[1]), m_Inv[1]);
        const __m256 nz = _mm256_mul_ps(_mm256_sub_ps(_mm256_load_ps(planes + m_Near[2]), m_O[2]), m_Inv[2]);
        const __m256 fx = _mm256_mul_ps(_mm256_sub_ps(_mm256_load_ps(planes + m_Far[0]), m_O[0]), m_Inv[0]);
        const __m256 fy = _mm256_mul_ps(_mm256_sub_ps(_mm256_load_ps(planes + m_Far[1]), m_O[1]), m_Inv[1]);
        const __m256 fz = _mm256_mul_ps(_mm256_sub_ps(_mm256_load_ps(planes + m_Far[2]), m_O[2]), m_Inv[2]);
        const __m256 entry = _mm256_max_ps(_mm256_max_ps(nx, ny), _mm256_max_ps(nz, _mm256_setzero_ps()));
        __m256 exit = _mm256_min_ps(_mm256_min_ps(fx, fy), _mm256_min_ps(fz, _mm256_set1_ps(limit)));
        exit = _mm256_add_ps(_mm256_mul_ps(exit, _mm256_set1_ps(kExitGrowth)), _mm256_set1_ps(kExitSlack));
        _mm256_store_ps(entries, entry);
        return _mm256_movemask_ps(_mm256_cmp_ps(entry, exit, _CMP_LE_OQ));
    }

private:
    __m256 m_O[3], m_Inv[3];
    int m_Near[3], m_Far[3];
};
static_assert(WideRayTree::kWidth == 8, "a node's boxes fill the eight lanes");

#include "Collision/WideRayWalk.inl"

}  // namespace eight
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

}  // namespace

// Whether the processor (and the system) offer the eight-lane instructions.
const bool g_HasEightLanes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}();

bool WideRayTree::Closest(const WideRayQuery& query, WideRayHit& hit, bool eightLanes) const
{
    // Origin and direction finite, their six components at once (x * 0 is 0 for finite x only); the
    // loads stay inside the query.
    static_assert(offsetof(WideRayQuery, Direction) == offsetof(WideRayQuery, Origin) + sizeof(Vector3) &&
                      offsetof(WideRayQuery, MaxDist) == offsetof(WideRayQuery, Direction) + sizeof(Vector3),
                  "the query's vectors lie side by side");
    const __m128 zero = _mm_setzero_ps();
    const int finite = _mm_movemask_ps(_mm_cmpeq_ps(_mm_mul_ps(_mm_loadu_ps(&query.Origin.x), zero), zero)) &
                       _mm_movemask_ps(_mm_cmpeq_ps(_mm_mul_ps(_mm_loadu_ps(&query.Direction.x), zero), zero));
    if (m_Root == ~0u || (finite & 7) != 7)
        return false;
    // A tree this small stays in the nearest cache: asking for its lines ahead only costs (the packs are
    // most of a tree).
    const bool prefetch = m_Packs.size() > kPrefetchFrom / sizeof(Pack);
    if (eightLanes && g_HasEightLanes)
        return eight::Walk(m_Nodes.data(), m_Packs.data(), m_Root, prefetch, query, hit);
    return four::Walk(m_Nodes.data(), m_Packs.data(), m_Root, prefetch, query, hit);
}

}  // namespace Zint
