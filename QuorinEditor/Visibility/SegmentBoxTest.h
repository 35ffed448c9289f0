// The separating-axis test of a segment against a box, one axis at a time and in SSE lanes. The lane
// form does every product, sum and comparison of the scalar one in the same order, so the two agree on
// every input; the segment queries use the lane form.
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

private:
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
