#include "Collision/WideRayTree.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Zint {

namespace {

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The ray in lanes.
struct RayLanes {
    __m128 O[3], D[3];
};

// The collider's triangle tests on four triangles at once; every product, sum and quotient is the
// scalar test's in the same order, so each lane's answer is the scalar one. Returns the lanes hit.
inline int TestPack(const RayLanes& r, const float (&p0)[3][4], const float (&e1)[3][4], const float (&e2)[3][4],
                    bool culling, __m128& t, __m128& u, __m128& v)
{
    const __m128 e1x = _mm_load_ps(e1[0]), e1y = _mm_load_ps(e1[1]), e1z = _mm_load_ps(e1[2]);
    const __m128 e2x = _mm_load_ps(e2[0]), e2y = _mm_load_ps(e2[1]), e2z = _mm_load_ps(e2[2]);
    // p = dir x e2
    const __m128 px = _mm_sub_ps(_mm_mul_ps(r.D[1], e2z), _mm_mul_ps(r.D[2], e2y));
    const __m128 py = _mm_sub_ps(_mm_mul_ps(r.D[2], e2x), _mm_mul_ps(r.D[0], e2z));
    const __m128 pz = _mm_sub_ps(_mm_mul_ps(r.D[0], e2y), _mm_mul_ps(r.D[1], e2x));
    const __m128 det = _mm_add_ps(_mm_add_ps(_mm_mul_ps(e1x, px), _mm_mul_ps(e1y, py)), _mm_mul_ps(e1z, pz));
    const __m128 sx = _mm_sub_ps(r.O[0], _mm_load_ps(p0[0]));
    const __m128 sy = _mm_sub_ps(r.O[1], _mm_load_ps(p0[1]));
    const __m128 sz = _mm_sub_ps(r.O[2], _mm_load_ps(p0[2]));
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

void WideRayTree::Clear()
{
    m_Nodes.clear();
    m_Packs.clear();
    m_Root = ~0u;
    m_TriangleCount = 0;
}

size_t WideRayTree::GetMemorySize() const { return m_Nodes.size() * sizeof(Node) + m_Packs.size() * sizeof(Pack); }

void WideRayTree::BuildFrom(const std::vector<Vector3>& corners)
{
    Clear();
    const uint32_t count = uint32_t(corners.size() / 3);
    m_TriangleCount = count;
    std::vector<uint32_t> order;
    order.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        if (Finite(corners[3 * size_t(i)]) && Finite(corners[3 * size_t(i) + 1]) && Finite(corners[3 * size_t(i) + 2]))
            order.push_back(i);
    // First form: every triangle in one run of packs, tested in turn.
    const size_t packs = (order.size() + 3) / 4;
    m_Packs.resize(packs);
    for (size_t k = 0; k < packs; ++k) {
        Pack& pack = m_Packs[k];
        for (int lane = 0; lane < 4; ++lane) {
            const size_t at = 4 * k + size_t(lane);
            Vector3 a(0, 0, 0), e1(0, 0, 0), e2(0, 0, 0);
            uint32_t index = ~0u;
            if (at < order.size()) {
                index = order[at];
                a = corners[3 * size_t(index)];
                e1 = corners[3 * size_t(index) + 1] - a;
                e2 = corners[3 * size_t(index) + 2] - a;
            }
            const float p[3] = {a.x, a.y, a.z}, f[3] = {e1.x, e1.y, e1.z}, g[3] = {e2.x, e2.y, e2.z};
            for (int axis = 0; axis < 3; ++axis) {
                pack.P0[axis][lane] = p[axis];
                pack.E1[axis][lane] = f[axis];
                pack.E2[axis][lane] = g[axis];
            }
            pack.Index[lane] = index;
        }
    }
}

bool WideRayTree::Closest(const WideRayQuery& query, WideRayHit& hit) const
{
    RayLanes r;
    const float o[3] = {query.Origin.x, query.Origin.y, query.Origin.z};
    const float d[3] = {query.Direction.x, query.Direction.y, query.Direction.z};
    for (int axis = 0; axis < 3; ++axis) {
        r.O[axis] = _mm_set1_ps(o[axis]);
        r.D[axis] = _mm_set1_ps(d[axis]);
    }
    bool found = false;
    float best = query.MaxDist;
    WideRayHit candidate;
    for (const Pack& pack : m_Packs) {
        __m128 t, u, v;
        int mask = TestPack(r, pack.P0, pack.E1, pack.E2, query.Culling, t, u, v);
        if (!mask)
            continue;
        alignas(16) float ts[4], us[4], vs[4];
        _mm_store_ps(ts, t);
        _mm_store_ps(us, u);
        _mm_store_ps(vs, v);
        for (int lane = 0; lane < 4; ++lane) {
            if (!(mask >> lane & 1) || pack.Index[lane] == ~0u)
                continue;
            const float dist = ts[lane];
            // A distance that is not a number is no hit; an unbounded query takes any finite one.
            if (std::isnan(dist) || (query.MaxDist != FLT_MAX && !(dist < query.MaxDist)))
                continue;
            if (found ? dist > best : dist > best)
                continue;
            candidate.Triangle = pack.Index[lane];
            candidate.Distance = dist;
            candidate.U = us[lane];
            candidate.V = vs[lane];
            if (query.Filter && !query.Filter(query.User, candidate))
                continue;
            if (found && dist == best) {
                hit.Tie = true;
                if (candidate.Triangle < hit.Triangle) {
                    candidate.Tie = true;
                    hit = candidate;
                }
                continue;
            }
            candidate.Tie = false;
            hit = candidate;
            best = dist;
            found = true;
        }
    }
    return found;
}

}  // namespace Zint
