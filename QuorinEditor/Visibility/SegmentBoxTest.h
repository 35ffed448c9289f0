// The separating-axis tests of a segment and of a ray against a box, one axis at a time and in SSE lanes.
// The lane forms do every product, sum and comparison of the scalar ones in the same order, so the two
// agree on every input; the segment queries and the terrain's ray walk use the lane forms.
#pragma once

#include <emmintrin.h>

#include <cmath>

#include "math/Box3.h"
#include "math/Vector3.h"

namespace Zint {

// Separating axes of a segment (midpoint m, half vector w, |w| a) against a box.
inline bool SegmentTouchesBox(const Vector3& m, const Vector3& w, const Vector3& a, const Box3& box)
{
    const Vector3 c = box.GetCenter();
    const Vector3 h = box.GetHalfSize();
    const Vector3 d = m - c;
    if (std::fabs(d.x) > h.x + a.x || std::fabs(d.y) > h.y + a.y || std::fabs(d.z) > h.z + a.z)
        return false;
    if (std::fabs(d.y * w.z - d.z * w.y) > h.y * a.z + h.z * a.y)
        return false;
    if (std::fabs(d.x * w.z - d.z * w.x) > h.x * a.z + h.z * a.x)
        return false;
    if (std::fabs(d.x * w.y - d.y * w.x) > h.x * a.y + h.y * a.x)
        return false;
    return true;
}

// A ray (origin o, direction dir, not bounded) misses the box: it starts outside a slab moving away from
// it, or a cross axis separates the ray's line from the box.
inline bool RayMissesBox(const Vector3& o, const Vector3& dir, const Box3& box)
{
    const Vector3 m = box.GetCenter(), e = box.GetHalfSize();
    const Vector3 d = o - m;
    const Vector3 a(std::fabs(dir.x), std::fabs(dir.y), std::fabs(dir.z));
    if (std::fabs(d.x) > e.x && d.x * dir.x >= 0.0f)
        return true;
    if (std::fabs(d.y) > e.y && d.y * dir.y >= 0.0f)
        return true;
    if (std::fabs(d.z) > e.z && d.z * dir.z >= 0.0f)
        return true;
    if (std::fabs(d.z * dir.y - d.y * dir.z) > e.y * a.z + e.z * a.y)
        return true;
    if (std::fabs(d.x * dir.z - d.z * dir.x) > e.x * a.z + e.z * a.x)
        return true;
    if (std::fabs(d.y * dir.x - d.x * dir.y) > e.y * a.x + e.x * a.y)
        return true;
    return false;
}

// RayMissesBox for four boxes at once, one box a lane.
class RayBoxLanes {
public:
    RayBoxLanes(const Vector3& o, const Vector3& dir)
        : m_Ox(_mm_set1_ps(o.x)), m_Oy(_mm_set1_ps(o.y)), m_Oz(_mm_set1_ps(o.z)), m_Dx(_mm_set1_ps(dir.x)),
          m_Dy(_mm_set1_ps(dir.y)), m_Dz(_mm_set1_ps(dir.z)), m_Ax(_mm_set1_ps(std::fabs(dir.x))),
          m_Ay(_mm_set1_ps(std::fabs(dir.y))), m_Az(_mm_set1_ps(std::fabs(dir.z)))
    {
    }

    // Bit i of the answer: the ray does not miss boxes[i].
    int TouchesFour(const Box3* const boxes[4]) const
    {
        const __m128 half = _mm_set1_ps(0.5f), sign = _mm_set1_ps(-0.0f), zero = _mm_setzero_ps();
        __m128 lx = LoadCorner(boxes[0]->min), ly = LoadCorner(boxes[1]->min), lz = LoadCorner(boxes[2]->min),
               l3 = LoadCorner(boxes[3]->min);
        __m128 hx = LoadCorner(boxes[0]->max), hy = LoadCorner(boxes[1]->max), hz = LoadCorner(boxes[2]->max),
               h3 = LoadCorner(boxes[3]->max);
        _MM_TRANSPOSE4_PS(lx, ly, lz, l3);
        _MM_TRANSPOSE4_PS(hx, hy, hz, h3);
        const __m128 dx = _mm_sub_ps(m_Ox, _mm_mul_ps(_mm_add_ps(lx, hx), half));
        const __m128 dy = _mm_sub_ps(m_Oy, _mm_mul_ps(_mm_add_ps(ly, hy), half));
        const __m128 dz = _mm_sub_ps(m_Oz, _mm_mul_ps(_mm_add_ps(lz, hz), half));
        const __m128 ex = _mm_mul_ps(_mm_sub_ps(hx, lx), half);
        const __m128 ey = _mm_mul_ps(_mm_sub_ps(hy, ly), half);
        const __m128 ez = _mm_mul_ps(_mm_sub_ps(hz, lz), half);
        auto abs = [&](__m128 v) { return _mm_andnot_ps(sign, v); };
        auto away = [&](__m128 d, __m128 e, __m128 dir) {
            return _mm_and_ps(_mm_cmpgt_ps(abs(d), e), _mm_cmpge_ps(_mm_mul_ps(d, dir), zero));
        };
        __m128 out = _mm_or_ps(_mm_or_ps(away(dx, ex, m_Dx), away(dy, ey, m_Dy)), away(dz, ez, m_Dz));
        out = _mm_or_ps(out, _mm_cmpgt_ps(abs(_mm_sub_ps(_mm_mul_ps(dz, m_Dy), _mm_mul_ps(dy, m_Dz))),
                                          _mm_add_ps(_mm_mul_ps(ey, m_Az), _mm_mul_ps(ez, m_Ay))));
        out = _mm_or_ps(out, _mm_cmpgt_ps(abs(_mm_sub_ps(_mm_mul_ps(dx, m_Dz), _mm_mul_ps(dz, m_Dx))),
                                          _mm_add_ps(_mm_mul_ps(ex, m_Az), _mm_mul_ps(ez, m_Ax))));
        out = _mm_or_ps(out, _mm_cmpgt_ps(abs(_mm_sub_ps(_mm_mul_ps(dy, m_Dx), _mm_mul_ps(dx, m_Dy))),
                                          _mm_add_ps(_mm_mul_ps(ey, m_Ax), _mm_mul_ps(ex, m_Ay))));
        return ~_mm_movemask_ps(out) & 15;
    }

private:
    // x, y, z and a zero lane, reading no further than the vector.
    static __m128 LoadCorner(const Vector3& v)
    {
        const __m128 xy = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&v.x));
        return _mm_movelh_ps(xy, _mm_load_ss(&v.z));
    }

    __m128 m_Ox, m_Oy, m_Oz, m_Dx, m_Dy, m_Dz, m_Ax, m_Ay, m_Az;
};

class SegmentLanes {
public:
    SegmentLanes(const Vector3& m, const Vector3& w, const Vector3& a) : m_M(Load(m)), m_W(Load(w)), m_A(Load(a)) {}

    // SegmentTouchesBox(m, w, a, box).
    bool Touches(const Box3& box) const
    {
        const __m128 lo = Load(box.min), hi = Load(box.max), half = _mm_set1_ps(0.5f);
        const __m128 c = _mm_mul_ps(_mm_add_ps(lo, hi), half);
        const __m128 h = _mm_mul_ps(_mm_sub_ps(hi, lo), half);
        const __m128 d = _mm_sub_ps(m_M, c);
        const __m128 sign = _mm_set1_ps(-0.0f);
        __m128 out = _mm_cmpgt_ps(_mm_andnot_ps(sign, d), _mm_add_ps(h, m_A));
        // Lane 0: d.y w.z - d.z w.y, lane 1: d.x w.z - d.z w.x, lane 2: d.x w.y - d.y w.x.
        const __m128 cross = _mm_sub_ps(_mm_mul_ps(Pick<1, 0, 0>(d), Pick<2, 2, 1>(m_W)),
                                        _mm_mul_ps(Pick<2, 2, 1>(d), Pick<1, 0, 0>(m_W)));
        const __m128 radius = _mm_add_ps(_mm_mul_ps(Pick<1, 0, 0>(h), Pick<2, 2, 1>(m_A)),
                                         _mm_mul_ps(Pick<2, 2, 1>(h), Pick<1, 0, 0>(m_A)));
        out = _mm_or_ps(out, _mm_cmpgt_ps(_mm_andnot_ps(sign, cross), radius));
        return (_mm_movemask_ps(out) & 7) == 0;
    }

    // Touches for four boxes at once, one box a lane: bit i of the answer for boxes[i].
    int TouchesFour(const Box3* const boxes[4]) const
    {
        const __m128 half = _mm_set1_ps(0.5f), sign = _mm_set1_ps(-0.0f);
        // The four minimum corners and the four maximum corners, turned into one register per axis.
        __m128 lx = Load(boxes[0]->min), ly = Load(boxes[1]->min), lz = Load(boxes[2]->min), l3 = Load(boxes[3]->min);
        __m128 hx = Load(boxes[0]->max), hy = Load(boxes[1]->max), hz = Load(boxes[2]->max), h3 = Load(boxes[3]->max);
        _MM_TRANSPOSE4_PS(lx, ly, lz, l3);
        _MM_TRANSPOSE4_PS(hx, hy, hz, h3);
        const __m128 dx = _mm_sub_ps(Splat(m_M, 0), _mm_mul_ps(_mm_add_ps(lx, hx), half));
        const __m128 dy = _mm_sub_ps(Splat(m_M, 1), _mm_mul_ps(_mm_add_ps(ly, hy), half));
        const __m128 dz = _mm_sub_ps(Splat(m_M, 2), _mm_mul_ps(_mm_add_ps(lz, hz), half));
        hx = _mm_mul_ps(_mm_sub_ps(hx, lx), half);
        hy = _mm_mul_ps(_mm_sub_ps(hy, ly), half);
        hz = _mm_mul_ps(_mm_sub_ps(hz, lz), half);
        const __m128 wx = Splat(m_W, 0), wy = Splat(m_W, 1), wz = Splat(m_W, 2);
        const __m128 ax = Splat(m_A, 0), ay = Splat(m_A, 1), az = Splat(m_A, 2);
        auto abs = [&](__m128 v) { return _mm_andnot_ps(sign, v); };
        __m128 out = _mm_cmpgt_ps(abs(dx), _mm_add_ps(hx, ax));
        out = _mm_or_ps(out, _mm_cmpgt_ps(abs(dy), _mm_add_ps(hy, ay)));
        out = _mm_or_ps(out, _mm_cmpgt_ps(abs(dz), _mm_add_ps(hz, az)));
        out = _mm_or_ps(out, _mm_cmpgt_ps(abs(_mm_sub_ps(_mm_mul_ps(dy, wz), _mm_mul_ps(dz, wy))),
                                          _mm_add_ps(_mm_mul_ps(hy, az), _mm_mul_ps(hz, ay))));
        out = _mm_or_ps(out, _mm_cmpgt_ps(abs(_mm_sub_ps(_mm_mul_ps(dx, wz), _mm_mul_ps(dz, wx))),
                                          _mm_add_ps(_mm_mul_ps(hx, az), _mm_mul_ps(hz, ax))));
        out = _mm_or_ps(out, _mm_cmpgt_ps(abs(_mm_sub_ps(_mm_mul_ps(dx, wy), _mm_mul_ps(dy, wx))),
                                          _mm_add_ps(_mm_mul_ps(hx, ay), _mm_mul_ps(hy, ax))));
        return ~_mm_movemask_ps(out) & 15;
    }

private:
    static __m128 Splat(__m128 v, int k)
    {
        return k == 0 ? _mm_shuffle_ps(v, v, 0x00) : (k == 1 ? _mm_shuffle_ps(v, v, 0x55) : _mm_shuffle_ps(v, v, 0xAA));
    }
    // x, y, z and a zero lane, reading no further than the vector.
    static __m128 Load(const Vector3& v)
    {
        const __m128 xy = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&v.x));
        return _mm_movelh_ps(xy, _mm_load_ss(&v.z));
    }
    template <int A, int B, int C>
    static __m128 Pick(__m128 v)
    {
        return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, C, B, A));
    }

    __m128 m_M, m_W, m_A;
};

} // namespace Zint
