#include "Collision/RayCollider.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>
#include <type_traits>

#include "Collision/CollisionMath.h"
#include "Collision/CollisionMesh.h"
#include "Collision/WideRayTree.h"

namespace Zint {

using namespace ColMath;

RayCollider& GetRayCollider()
{
    // One per thread, so that queries on several threads never share options or walk state.
    thread_local RayCollider s_collider;
    return s_collider;
}

namespace {

Vector3 Abs(const Vector3& v) { return Vector3(std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)); }

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void Store4(float out[4], const Vector3& v)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    out[3] = 0.0f;
}

// x, y, z and a zero lane, reading no further than the vector.
inline __m128 Load3(const Vector3& v)
{
    const __m128 xy = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&v.x));
    return _mm_movelh_ps(xy, _mm_load_ss(&v.z));
}

inline __m128 AbsLanes(__m128 v) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), v); }

template <int A, int B, int C>
inline __m128 Lanes(__m128 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, C, B, A));
}

// A node's centre and half size are rounded, so that centre - extents or centre + extents may lie a unit
// or two in the last place inside the box of its faces: on an axis a ray runs parallel to (and so meets
// no slab distance slack), a ray along that side would miss the faces there. On such axes the boxes are
// taken this much (relative to their reach from 0) wider.
constexpr float kSideSlack = 1.0f / 2097152.0f;  // 2^-21, four units in the last place

inline float SideExtent(float c, float e) { return e + (std::fabs(c) + e) * kSideSlack; }

// SideExtent on the parallel lanes, the extents unchanged on the others.
inline __m128 SideExtents(__m128 c, __m128 e, __m128 parallel)
{
    return _mm_add_ps(e, _mm_and_ps(parallel, _mm_mul_ps(_mm_add_ps(AbsLanes(c), e), _mm_set1_ps(kSideSlack))));
}

}  // namespace

void RayCollider::SetSegment(float length)
{
    m_Segment = true;
    m_Half = m_Dir * (length * 0.5f);
    m_Centre = m_Origin + m_Half;
    m_AbsHalf = Abs(m_Half);
    Store4(m_VHalf, m_Half);
    Store4(m_VCentre, m_Centre);
    Store4(m_VAbsHalf, m_AbsHalf);
}

void RayCollider::SetVectorRay()
{
    Store4(m_VOrigin, m_Origin);
    Store4(m_VDir, m_Dir);
    Store4(m_VAbsDir, m_AbsDir);
    const float d[3] = {m_Dir.x, m_Dir.y, m_Dir.z};
    for (int i = 0; i < 3; ++i) {
        m_VInv[i] = 1.0f / d[i];
        m_VParallel[i] = d[i] == 0.0f ? ~0u : 0u;
    }
    m_VInv[3] = 0.0f;
    m_VParallel[3] = ~0u;
}

// NodeHit's separating axes, all in lanes: every product and sum is the scalar test's, so the
// answer is the same.
inline bool RayCollider::NodeHit4(const Vector3& c, const Vector3& extents) const
{
    __m128 parallel;
    std::memcpy(&parallel, m_VParallel, sizeof(parallel));
    const __m128 vc = Load3(c), e = SideExtents(vc, Load3(extents), parallel), zero = _mm_setzero_ps();
    __m128 h, ah, D, reject;
    if (m_Segment) {
        h = _mm_load_ps(m_VHalf);
        ah = _mm_load_ps(m_VAbsHalf);
        D = _mm_sub_ps(_mm_load_ps(m_VCentre), vc);
        reject = _mm_cmpgt_ps(AbsLanes(D), _mm_add_ps(e, ah));
    } else {
        h = _mm_load_ps(m_VDir);
        ah = _mm_load_ps(m_VAbsDir);
        D = _mm_sub_ps(_mm_load_ps(m_VOrigin), vc);
        reject = _mm_and_ps(_mm_cmpgt_ps(AbsLanes(D), e), _mm_cmpge_ps(_mm_mul_ps(D, h), zero));
    }
    if (_mm_movemask_ps(reject) & 7)
        return false;
    // Lane 0: h.y D.z - h.z D.y, lane 1: h.z D.x - h.x D.z, lane 2: h.x D.y - h.y D.x.
    const __m128 cross = _mm_sub_ps(_mm_mul_ps(Lanes<1, 2, 0>(h), Lanes<2, 0, 1>(D)),
                                    _mm_mul_ps(Lanes<2, 0, 1>(h), Lanes<1, 2, 0>(D)));
    const __m128 radius = _mm_add_ps(_mm_mul_ps(Lanes<1, 0, 0>(e), Lanes<2, 2, 1>(ah)),
                                     _mm_mul_ps(Lanes<2, 2, 1>(e), Lanes<1, 0, 0>(ah)));
    return (_mm_movemask_ps(_mm_cmpgt_ps(AbsLanes(cross), radius)) & 7) == 0;
}

namespace {

// The ray in lanes for the closest walk's slab tests, loaded once per walk.
struct SlabLanes {
    __m128 Origin, Inv, Parallel, ParallelHi;
    bool AnyParallel;
};

// SlabEntry in lanes, for the same answer: each lane's near and far values are the scalar loop's, and
// the loop's running maximum and minimum (which skip a NaN) are taken over the lanes.
inline bool SlabEntryLanes(const SlabLanes& r, const Vector3& c, const Vector3& extents, float best, float& entry)
{
    const __m128 vc = Load3(c), zero = _mm_setzero_ps();
    const __m128 e = r.AnyParallel ? SideExtents(vc, Load3(extents), r.Parallel) : Load3(extents);
    const __m128 a = _mm_sub_ps(_mm_sub_ps(vc, e), r.Origin);
    const __m128 b = _mm_sub_ps(_mm_add_ps(vc, e), r.Origin);
    // Parallel to the slab: inside it or never.
    if (_mm_movemask_ps(_mm_and_ps(r.Parallel, _mm_or_ps(_mm_cmpgt_ps(a, zero), _mm_cmplt_ps(b, zero)))))
        return false;
    const __m128 t1 = _mm_mul_ps(a, r.Inv), t2 = _mm_mul_ps(b, r.Inv);
    // near = t1 < t2 ? t1 : t2, far = t1 < t2 ? t2 : t1; then near > lo ? near : lo and far < hi ? far : hi.
    __m128 lo = _mm_andnot_ps(r.Parallel, _mm_max_ps(_mm_min_ps(t1, t2), zero));
    __m128 hi = _mm_or_ps(r.ParallelHi, _mm_andnot_ps(r.Parallel, _mm_max_ps(t2, t1)));
    hi = _mm_min_ps(hi, _mm_set1_ps(best));
    lo = _mm_max_ps(lo, _mm_shuffle_ps(lo, lo, _MM_SHUFFLE(2, 3, 0, 1)));
    lo = _mm_max_ps(lo, _mm_shuffle_ps(lo, lo, _MM_SHUFFLE(1, 0, 3, 2)));
    hi = _mm_min_ps(hi, _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(2, 3, 0, 1)));
    hi = _mm_min_ps(hi, _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(1, 0, 3, 2)));
    const float l = _mm_cvtss_f32(lo), h = _mm_cvtss_f32(hi);
    entry = l;
    return l <= h * (1.0f + 1e-6f) + 1e-6f;
}

}  // namespace

bool RayCollider::NodeHit(const Vector3& c, const Vector3& extents)
{
    ++m_NodeTests;
    const Vector3 e(m_Dir.x == 0.0f ? SideExtent(c.x, extents.x) : extents.x,
                    m_Dir.y == 0.0f ? SideExtent(c.y, extents.y) : extents.y,
                    m_Dir.z == 0.0f ? SideExtent(c.z, extents.z) : extents.z);
    const Vector3& h = m_Segment ? m_Half : m_Dir;
    const Vector3& ah = m_Segment ? m_AbsHalf : m_AbsDir;
    Vector3 D;
    if (m_Segment) {
        D = m_Centre - c;
        if (std::fabs(D.x) > e.x + ah.x || std::fabs(D.y) > e.y + ah.y || std::fabs(D.z) > e.z + ah.z)
            return false;
    } else {
        D = m_Origin - c;
        if ((std::fabs(D.x) > e.x && D.x * h.x >= 0.0f) || (std::fabs(D.y) > e.y && D.y * h.y >= 0.0f) ||
            (std::fabs(D.z) > e.z && D.z * h.z >= 0.0f))
            return false;
    }
    if (std::fabs(h.y * D.z - h.z * D.y) > e.y * ah.z + e.z * ah.y)
        return false;
    if (std::fabs(h.z * D.x - h.x * D.z) > e.x * ah.z + e.z * ah.x)
        return false;
    if (std::fabs(h.x * D.y - h.y * D.x) > e.x * ah.y + e.y * ah.x)
        return false;
    return true;
}

bool RayCollider::TriangleHit(uint32_t face)
{
    ++m_PrimTests;
    const uint16_t* f = m_Faces + 3 * face;
    const Vector3& p0 = m_Verts[f[0]];
    float u, v, t;
    if (m_Culling) {
        if (!CulledRayTriangle(m_Origin, m_Dir, p0, m_Verts[f[1]], m_Verts[f[2]], t, u, v))
            return false;
    } else if (!TwoSidedRayTriangle(m_Origin, m_Dir, p0, m_Verts[f[1]], m_Verts[f[2]], t, u, v)) {
        return false;
    }
    m_Hit.Face = face;
    m_Hit.Distance = t;
    m_Hit.U = u;
    m_Hit.V = v;
    return true;
}

void RayCollider::OfferHit()
{
    // A distance that is not a number (a ray or face of NaN or infinite values) is no hit.
    if (std::isnan(m_Hit.Distance))
        return;
    if (m_MaxDist != kRayUnbounded && !(m_Hit.Distance < m_MaxDist))
        return;
    if (!m_ClosestHit) {
        *m_Out = m_Hit;
        if (!m_Filter || m_Filter(m_Mesh, *m_Out, m_FilterValue)) {
            ++m_Out;
            ++m_Count;
        }
        return;
    }
    if (m_Filter && !m_Filter(m_Mesh, m_Hit, m_FilterValue))
        return;
    // Of equal distances the first one offered stays; the count tells that a record was written.
    if (m_Hit.Distance < m_Best || (m_Count == 0 && m_Hit.Distance == m_Best)) {
        *m_Out = m_Hit;
        m_Best = m_Hit.Distance;
        m_Count = 1;  // the closest walk stops at boxes beyond m_Best
    }
}

void RayCollider::HandlePrimitive(uint32_t primitive)
{
    const CollisionMesh& mesh = *m_Mesh;
    if (!(mesh.Flags & COLMESH_LEAF_GROUPS)) {
        if (TriangleHit(primitive))
            OfferHit();
        return;
    }
    const uint32_t d = mesh.HbTriangles[primitive];
    const uint32_t count = (d & 15) + 1, first = d >> 4;
    for (uint32_t k = 0; k < count && !Full(); ++k)
        if (TriangleHit(mesh.HbIndices ? mesh.HbIndices[first + k] : first + k))
            OfferHit();
}

namespace {

// Asks for the boxes below a node the walk will open later: the child boxes are what it waits for.
template <class Node>
inline void PrefetchChildren(const Node* nodes, const Node& node)
{
    if constexpr (std::is_same_v<Node, CollisionNodeStd>) {
        if (!IsPrimitiveRef(node.m_Data)) {
            // The two children are one pair of nodes, which may reach into a second line.
            const Node* pair = &nodes[RefIndex(node.m_Data)];
            __builtin_prefetch(pair);
            __builtin_prefetch(reinterpret_cast<const char*>(pair + 2) - 1);
        }
    } else {
        if (!IsPrimitiveRef(node.m_PosData))
            __builtin_prefetch(&nodes[RefIndex(node.m_PosData)]);
        if (!IsPrimitiveRef(node.m_NegData))
            __builtin_prefetch(&nodes[RefIndex(node.m_NegData)]);
    }
}

}  // namespace

template <class Tree>
void RayCollider::WalkTree(const Tree& tree)
{
    const auto* nodes = tree.Nodes();
    if (tree.GetNumNodes() == 0)
        return;
    // Depth first, positive child first, over child references (node or primitive); an explicit
    // stack keeps degenerate, deep trees safe.
    const bool reference = m_ReferenceWalk;
    m_Stack.clear();
    m_Stack.push_back(NodeRef(0));
    while (!m_Stack.empty() && !Full()) {
        const uint32_t ref = m_Stack.back();
        m_Stack.pop_back();
        if (IsPrimitiveRef(ref)) {
            HandlePrimitive(RefIndex(ref));
            continue;
        }
        const auto& node = nodes[RefIndex(ref)];
        if (reference ? !NodeHit(node.m_Center, node.m_Extents) : (++m_NodeTests, !NodeHit4(node.m_Center, node.m_Extents)))
            continue;
        if constexpr (std::is_same_v<Tree, CollisionTreeStd>) {
            if (IsPrimitiveRef(node.m_Data)) {
                HandlePrimitive(RefIndex(node.m_Data));
                continue;
            }
            m_Stack.push_back(NodeRef(RefIndex(node.m_Data) + 1));
            m_Stack.push_back(node.m_Data);
        } else {
            m_Stack.push_back(node.m_NegData);
            m_Stack.push_back(node.m_PosData);
        }
    }
}

// The distance at which the ray enters a node's box, clipped to [0, best]; false when it misses.
inline bool RayCollider::SlabEntry(const Vector3& c, const Vector3& e, float& entry)
{
    ++m_NodeTests;
    float lo = 0.0f;
    float hi = m_Best;
    const float o[3] = {m_Origin.x, m_Origin.y, m_Origin.z};
    const float d[3] = {m_Dir.x, m_Dir.y, m_Dir.z};
    const float inv[3] = {m_InvDir.x, m_InvDir.y, m_InvDir.z};
    const float cc[3] = {c.x, c.y, c.z}, ee[3] = {e.x, e.y, e.z};
    for (int i = 0; i < 3; ++i) {
        if (d[i] == 0.0f) {  // parallel to the slab: inside it or never
            const float side = SideExtent(cc[i], ee[i]);
            if (cc[i] - side - o[i] > 0.0f || cc[i] + side - o[i] < 0.0f)
                return false;
            continue;
        }
        const float a = cc[i] - ee[i] - o[i], b = cc[i] + ee[i] - o[i];
        const float t1 = a * inv[i], t2 = b * inv[i];
        const float near = t1 < t2 ? t1 : t2, far = t1 < t2 ? t2 : t1;
        lo = near > lo ? near : lo;
        hi = far < hi ? far : hi;
    }
    // A little slack: the box bounds its faces exactly, the slab arithmetic only nearly.
    entry = lo;
    return lo <= hi * (1.0f + 1e-6f) + 1e-6f;
}

// Closest hit: children in order of entry distance, and nothing beyond the best hit so far. The walk as
// first written, with the scalar slab test: the reference the faster walk below is checked against.
template <class Tree>
void RayCollider::WalkClosest(const Tree& tree)
{
    const auto* nodes = tree.Nodes();
    if (tree.GetNumNodes() == 0)
        return;
    m_Pending.clear();
    float entry = 0.0f;
    if (!SlabEntry(nodes[0].m_Center, nodes[0].m_Extents, entry))
        return;
    m_Pending.push_back({NodeRef(0), entry});
    auto beyondBest = [&](float t) { return t > m_Best * (1.0f + 1e-6f) + 1e-6f; };
    while (!m_Pending.empty()) {
        const Pending item = m_Pending.back();
        m_Pending.pop_back();
        if (beyondBest(item.Entry))
            continue;
        const auto& node = nodes[RefIndex(item.Ref)];
        uint32_t refs[2];
        if constexpr (std::is_same_v<Tree, CollisionTreeStd>) {
            if (IsPrimitiveRef(node.m_Data)) {
                HandlePrimitive(RefIndex(node.m_Data));
                continue;
            }
            refs[0] = node.m_Data;
            refs[1] = NodeRef(RefIndex(node.m_Data) + 1);
        } else {
            refs[0] = node.m_PosData;
            refs[1] = node.m_NegData;
        }
        Pending child[2];
        int n = 0;
        for (uint32_t ref : refs) {
            if (IsPrimitiveRef(ref)) {
                HandlePrimitive(RefIndex(ref));
                continue;
            }
            const auto& c = nodes[RefIndex(ref)];
            float t = 0.0f;
            if (SlabEntry(c.m_Center, c.m_Extents, t))
                child[n++] = {ref, t};
        }
        if (n == 2 && child[1].Entry > child[0].Entry)
            std::swap(child[0], child[1]);
        for (int k = 0; k < n; ++k)  // the nearer child goes on top
            m_Pending.push_back(child[k]);
    }
}

// The same walk, step for step: the slab tests in lanes on a ray loaded once, a stack of plain entries
// (each node is pushed at most once, so it holds the node count), and what a pushed child leads to (its
// children's boxes, its primitives' faces) asked for as soon as it is pushed.
template <class Tree>
void RayCollider::WalkClosestFast(const Tree& tree)
{
    const auto* nodes = tree.Nodes();
    const uint32_t count = tree.GetNumNodes();
    if (count == 0)
        return;
    SlabLanes ray;
    ray.Origin = _mm_load_ps(m_VOrigin);
    ray.Inv = _mm_load_ps(m_VInv);
    std::memcpy(&ray.Parallel, m_VParallel, sizeof(ray.Parallel));
    ray.ParallelHi = _mm_and_ps(ray.Parallel, _mm_set1_ps(INFINITY));
    ray.AnyParallel = (m_VParallel[0] | m_VParallel[1] | m_VParallel[2]) != 0;
    if (m_Pending.size() < count)
        m_Pending.resize(count);
    Pending* const bottom = m_Pending.data();
    Pending* top = bottom;
    // The faces of primitive children are read next once the node is opened.
    const uint16_t* faces = (m_Mesh->Flags & COLMESH_LEAF_GROUPS) ? nullptr : m_Faces;
    auto prefetchBelow = [&](const auto& c) {
        PrefetchChildren(nodes, c);
        if (!faces)
            return;
        if constexpr (std::is_same_v<Tree, CollisionTreeStd>) {
            if (IsPrimitiveRef(c.m_Data))
                __builtin_prefetch(faces + 3 * size_t(RefIndex(c.m_Data)));
        } else {
            if (IsPrimitiveRef(c.m_PosData))
                __builtin_prefetch(faces + 3 * size_t(RefIndex(c.m_PosData)));
            if (IsPrimitiveRef(c.m_NegData))
                __builtin_prefetch(faces + 3 * size_t(RefIndex(c.m_NegData)));
        }
    };
    float entry = 0.0f;
    ++m_NodeTests;
    if (!SlabEntryLanes(ray, nodes[0].m_Center, nodes[0].m_Extents, m_Best, entry))
        return;
    *top++ = {NodeRef(0), entry};
    while (top != bottom) {
        const Pending item = *--top;
        if (item.Entry > m_Best * (1.0f + 1e-6f) + 1e-6f)
            continue;
        const auto& node = nodes[RefIndex(item.Ref)];
        uint32_t refs[2];
        if constexpr (std::is_same_v<Tree, CollisionTreeStd>) {
            if (IsPrimitiveRef(node.m_Data)) {
                HandlePrimitive(RefIndex(node.m_Data));
                continue;
            }
            refs[0] = node.m_Data;
            refs[1] = NodeRef(RefIndex(node.m_Data) + 1);
        } else {
            refs[0] = node.m_PosData;
            refs[1] = node.m_NegData;
        }
        Pending child[2];
        int n = 0;
        for (uint32_t ref : refs) {
            if (IsPrimitiveRef(ref)) {
                HandlePrimitive(RefIndex(ref));
                continue;
            }
            const auto& c = nodes[RefIndex(ref)];
            float t = 0.0f;
            ++m_NodeTests;
            if (SlabEntryLanes(ray, c.m_Center, c.m_Extents, m_Best, t))
                child[n++] = {ref, t};
        }
        if (n == 2 && child[1].Entry > child[0].Entry)
            std::swap(child[0], child[1]);
        for (int k = 0; k < n; ++k) {  // the nearer child goes on top
            *top++ = child[k];
            prefetchBelow(nodes[RefIndex(child[k].Ref)]);
        }
    }
}

int RayCollider::Collide(const Vector3& origin, const Vector3& direction, const CollisionMesh& mesh,
                         RayFaceHit* hits, int maxHits)
{
    if (!mesh.Transform)
        return Collide(origin, direction, mesh, nullptr, hits, maxHits);
    const Matrix inverse = mesh.GetInverse();
    return Collide(origin, direction, mesh, &inverse, hits, maxHits);
}

int RayCollider::Collide(const Vector3& origin, const Vector3& direction, const CollisionMesh& mesh,
                         const Matrix* worldToMesh, RayFaceHit* hits, int maxHits)
{
    m_Count = 0;
    m_NodeTests = m_PrimTests = 0;
    m_WideCornersKnown = false;
    m_Best = FLT_MAX;
    if (!ZINT_CHECK_TEXT(hits, "contacts") || maxHits <= 0)
        return 0;
    m_Max = maxHits;
    m_Out = hits;
    m_Mesh = &mesh;
    m_Faces = mesh.Faces;
    m_Verts = mesh.Vertices;
    if (!ZINT_CHECK_TEXT(m_Faces, "m_Faces") || !ZINT_CHECK_TEXT(m_Verts, "m_Verts") || mesh.NumFaces == 0)
        return 0;

    if (worldToMesh) {
        m_Origin = worldToMesh->TransformPoint(origin);
        m_Dir = worldToMesh->TransformVector(direction);
    } else {
        m_Origin = origin;
        m_Dir = direction;
    }
    m_Segment = false;

    if (mesh.Flags & COLMESH_NO_TREE) {
        // Every face of the mesh (one face, or the one leaf group); no filter on this path.
        const HitFilter filter = m_Filter;
        m_Filter = nullptr;
        const uint32_t n = (mesh.Flags & COLMESH_LEAF_GROUPS) ? mesh.NumFaces : 1;
        for (uint32_t f = 0; f < n && !Full(); ++f)
            if (TriangleHit(f))
                OfferHit();
        m_Filter = filter;
        return m_Count;
    }

    const CollisionTree* tree = mesh.GetTree();
    if (!ZINT_CHECK_TEXT(tree, "Tree"))
        return 0;
    if (mesh.Flags & COLMESH_LEAF_GROUPS) {
        if (!ZINT_CHECK_TEXT(mesh.HbTriangles, "LT"))
            return 0;
    }
    if (m_ClosestHit) {
        m_Best = m_MaxDist == kRayUnbounded ? FLT_MAX : m_MaxDist;
        // The wide tree finds the same nearest face; a tie between faces goes to the walk below, whose
        // order decides which of them is reported.
        if (m_WideTree && !m_ReferenceWalk && Finite(m_Origin) && Finite(m_Dir))
            if (const WideRayTree* wide = mesh.GetWideRayTree(); wide && ClosestWide(*wide))
                return m_Count;
    }
    m_AbsDir = Abs(m_Dir);
    SetVectorRay();
    if (m_MaxDist != kRayUnbounded && !m_ClosestHit)  // the closest walk reads m_Best instead
        SetSegment(m_MaxDist);
    if (m_ClosestHit) {
        if (m_ReferenceWalk) {
            m_InvDir = Vector3(1.0f / m_Dir.x, 1.0f / m_Dir.y, 1.0f / m_Dir.z);
            if (mesh.Flags & COLMESH_NOLEAF_TREE)
                WalkClosest(*static_cast<const CollisionTreeNoLeaf*>(tree));
            else
                WalkClosest(*static_cast<const CollisionTreeStd*>(tree));
        } else if (mesh.Flags & COLMESH_NOLEAF_TREE) {
            WalkClosestFast(*static_cast<const CollisionTreeNoLeaf*>(tree));
        } else {
            WalkClosestFast(*static_cast<const CollisionTreeStd*>(tree));
        }
        return m_Count;
    }
    if (mesh.Flags & COLMESH_NOLEAF_TREE)
        WalkTree(*static_cast<const CollisionTreeNoLeaf*>(tree));
    else
        WalkTree(*static_cast<const CollisionTreeStd*>(tree));
    return m_Count;
}

bool RayCollider::WideFilter(const void* user, const WideRayHit& hit)
{
    const RayCollider& rc = *static_cast<const RayCollider*>(user);
    const RayFaceHit face{hit.Triangle, hit.Distance, hit.U, hit.V};
    return rc.m_Filter(rc.m_Mesh, face, rc.m_FilterValue);
}

// The closest hit through the mesh's wide ray tree; false when faces tie at the nearest distance (nothing
// is written then).
bool RayCollider::ClosestWide(const WideRayTree& wide)
{
    WideRayQuery query;
    query.Origin = m_Origin;
    query.Direction = m_Dir;
    query.MaxDist = m_MaxDist;
    query.Culling = m_Culling;
    if (m_Filter) {
        query.Filter = &WideFilter;
        query.User = this;
    }
    ++m_NodeTests;
    WideRayHit hit;
    if (!wide.Closest(query, hit))
        return true;
    if (hit.Tie)
        return false;
    ++m_PrimTests;
    m_Out->Face = hit.Triangle;
    m_Out->Distance = hit.Distance;
    m_Out->U = hit.U;
    m_Out->V = hit.V;
    m_Best = hit.Distance;
    m_Count = 1;
    for (int k = 0; k < 3; ++k)
        m_WideCorners[k] = hit.Corners[k];
    m_WideCornersKnown = true;
    return true;
}

void RayCollider::GetHitCorners(const RayFaceHit& hit, Vector3 out[3]) const
{
    for (int k = 0; k < 3; ++k)
        out[k] = m_WideCornersKnown ? m_WideCorners[k] : m_Verts[m_Faces[3 * size_t(hit.Face) + size_t(k)]];
}

int CollideRayMesh(const Vector3& origin, const Vector3& direction, float maxDist, const CollisionMesh& mesh,
                   RayFaceHit* hits, int maxHits)
{
    RayCollider& rc = GetRayCollider();
    rc.m_MaxDist = maxDist;
    rc.m_Culling = true;
    rc.m_ClosestHit = false;
    return rc.Collide(origin, direction, mesh, hits, maxHits);
}

bool RayHitsMesh(const Vector3& origin, const Vector3& direction, float maxDist, const CollisionMesh& mesh,
                 RayFaceHit& hit)
{
    RayCollider& rc = GetRayCollider();
    rc.m_MaxDist = maxDist;
    rc.m_Culling = true;
    rc.m_ClosestHit = true;
    const bool found = rc.Collide(origin, direction, mesh, &hit, 1) > 0;
    rc.m_ClosestHit = false;
    return found;
}

bool RayHitsMesh(const Vector3& origin, const Vector3& direction, float maxDist, const CollisionMesh& mesh,
                 RayFaceHit& hit, Vector3 corners[3])
{
    if (!RayHitsMesh(origin, direction, maxDist, mesh, hit))
        return false;
    GetRayCollider().GetHitCorners(hit, corners);
    return true;
}

bool RayHitsFace(const Vector3& origin, const Vector3& direction, const Matrix* worldToMesh, const Vector3 corners[3],
                 float maxDist, RayFaceHit& hit)
{
    const Vector3 o = worldToMesh ? worldToMesh->TransformPoint(origin) : origin;
    const Vector3 d = worldToMesh ? worldToMesh->TransformVector(direction) : direction;
    float t, u, v;
    if (!TwoSidedRayTriangle(o, d, corners[0], corners[1], corners[2], t, u, v))
        return false;
    // OfferHit's bounds: a bounded ray ends before maxDist, and the closest hit starts from FLT_MAX.
    if (!(t <= FLT_MAX) || (maxDist != kRayUnbounded && !(t < maxDist)))
        return false;
    hit.Distance = t;
    hit.U = u;
    hit.V = v;
    return true;
}

namespace {

RayFaceHit g_rayMeshHits[MAX_COLLISION_FACES];

// The ray-mesh pair query: hits into the shared array.
int RayMeshHits(const CollisionObject* o1, const CollisionObject* o2, int maxHits)
{
    if (!ZINT_CHECK_TEXT(IsKind(o1, COLOBJ_CLASSID_RAY), "obj1->ClassID == COLOBJ_CLASSID_RAY") ||
        !ZINT_CHECK_TEXT(IsKind(o2, COLOBJ_CLASSID_MESH), "obj2->ClassID == COLOBJ_CLASSID_MESH") ||
        !ZINT_CHECK_TEXT(o1->Transform, "ray->Transform"))
        return 0;
    const auto* ray = static_cast<const CollisionRay*>(o1);
    RayCollider& rc = GetRayCollider();
    rc.m_MaxDist = ray->Length;
    rc.m_Culling = (ray->Flags & COLRAY_FLAG_CULL) != 0;
    rc.m_ClosestHit = false;
    return rc.Collide(Translation(*o1->Transform), RayDirection(*o1->Transform),
                      *static_cast<const CollisionMesh*>(o2), g_rayMeshHits, maxHits);
}

// The world-space unit normal of a face.
Vector3 FaceNormal(const CollisionMesh& mesh, uint32_t face)
{
    Vector3 n;
    if (mesh.FaceNormals) {
        n = mesh.FaceNormals[face];
    } else {
        const uint16_t* f = mesh.Faces + 3 * face;
        n = (mesh.Vertices[f[1]] - mesh.Vertices[f[0]]).Cross(mesh.Vertices[f[2]] - mesh.Vertices[f[0]]);
        n.Normalize();
    }
    return mesh.Transform ? mesh.Transform->TransformVector(n) : n;
}

}  // namespace

bool TestRayMesh(const CollisionObject* o1, const CollisionObject* o2) { return RayMeshHits(o1, o2, 1) > 0; }

int QueryRayMeshFaces(const CollisionObject* o1, const CollisionObject* o2, int maxFaces, Vector3* normals)
{
    if (!ZINT_CHECK_TEXT(maxFaces < MAX_COLLISION_FACES, "maxc<MAX_COLLISION_FACES"))
        maxFaces = MAX_COLLISION_FACES - 1;
    if (!ZINT_CHECK(normals))
        return 0;
    const int n = RayMeshHits(o1, o2, maxFaces);
    const auto& mesh = *static_cast<const CollisionMesh*>(o2);
    for (int k = 0; k < n; ++k)
        normals[k] = FaceNormal(mesh, g_rayMeshHits[k].Face);
    return n;
}

int CollideRayMeshContacts(const CollisionObject* o1, const CollisionObject* o2, int maxContacts,
                           CollisionContact* contacts)
{
    if (!ZINT_CHECK_TEXT(maxContacts < MAX_COLLISION_FACES, "MaxContacts<MAX_COLLISION_FACES"))
        maxContacts = MAX_COLLISION_FACES - 1;
    if (!ZINT_CHECK_TEXT(contacts, "contacts"))
        return 0;
    const int n = RayMeshHits(o1, o2, maxContacts);
    if (n == 0)
        return 0;
    const auto* ray = static_cast<const CollisionRay*>(o1);
    const auto& mesh = *static_cast<const CollisionMesh*>(o2);
    const Vector3 origin = Translation(*o1->Transform);
    const Vector3 dir = RayDirection(*o1->Transform);
    for (int k = 0; k < n; ++k) {
        const RayFaceHit& h = g_rayMeshHits[k];
        const uint16_t* f = mesh.Faces + 3 * h.Face;
        Vector3 x = mesh.Vertices[f[0]] * (1.0f - h.U - h.V) + mesh.Vertices[f[1]] * h.U + mesh.Vertices[f[2]] * h.V;
        if (mesh.Transform)
            x = mesh.Transform->TransformPoint(x);
        const Vector3 nrm = FaceNormal(mesh, h.Face);
        const float along = nrm.Dot(dir);
        const float s = along != 0.0f ? (nrm.Dot(x) - nrm.Dot(origin)) / along : h.Distance;
        contacts[k] = CollisionContact{x, nrm, ray->Length - s, o1, o2};
    }
    return n;
}

}  // namespace Zint
