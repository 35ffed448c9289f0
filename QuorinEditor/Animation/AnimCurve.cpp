// Curve evaluation and key removal.
#include "Animation/AnimCurve.h"
#include "Animation/KeySearch.h"

#include "Kernel/Report.h"
#include "Platform/d3d9/d3dx/D3DX9.h"

#include <cmath>

namespace Zint {

// Evaluates a key array by having Find turn a time into a segment and a parameter, then mixing the
// segment's two keys. Allocate drops the old keys and makes zeroed ones, which SetKey fills by
// index. The evaluators handle zero or one key themselves, because Find needs two. With no keys
// they return 0 and leave the output as it was.
void AnimCurve::Allocate(int n)
{
    m_keys.clear();
    m_keys.shrink_to_fit();
    if (n > 0)
        m_keys.resize(size_t(n));
}

void AnimCurve::SetKey(int i, float time, float a, float b, float c, float d)
{
    if (!ZINT_CHECK_TEXT(i >= 0 && i < int(m_keys.size()), "i < m_NumKeys"))
        return;
    m_keys[size_t(i)] = {time, a, b, c, d};
}

int AnimCurve::Find(float time, int hint, float& t, bool& last) const
{
    const int n = int(m_keys.size());
    last = false;
    // Needs at least two keys, since back() on an empty array is undefined and n - 2 must be a
    // valid index.
    const float end = m_keys.back().time;
    if (time >= end) {
        // A looping curve whose last key is at time 0 or before has nothing to loop over: it holds.
        if (m_Hold || end <= 0.0f) {
            // Here t is not written, so callers test last before t; n - 2 makes their second key
            // the final one.
            last = true;
            return n - 2;
        }
        // With the last key at 30, time 75 becomes 15, and time 30 itself becomes 0, the start of
        // the loop.
        time = std::fmod(time, end);
    }
    return FindKeySegment(m_keys, time, hint, t);
}

int AnimCurve::Evaluate(float time, Vector3& out, int hint) const
{
    if (m_keys.empty())
        return 0;
    if (m_keys.size() == 1) {
        out = {m_keys[0].a, m_keys[0].b, m_keys[0].c};
        return 0;
    }
    float t = 0;
    bool last;
    const int i = Find(time, hint, t, last);
    const CurveKey &k0 = m_keys[size_t(i)], &k1 = m_keys[size_t(i + 1)];
    if (last)
        out = {k1.a, k1.b, k1.c};
    else if (m_Interpolation == kStep || t == 0.0f)
        out = {k0.a, k0.b, k0.c};
    else if (t == 1.0f)
        out = {k1.a, k1.b, k1.c};
    else
        out = {k0.a + (k1.a - k0.a) * t, k0.b + (k1.b - k0.b) * t, k0.c + (k1.c - k0.c) * t};
    return i;
}

int AnimCurve::EvaluateRotation(float time, Quaternion& out, int hint) const
{
    if (m_keys.empty())
        return 0;
    if (m_keys.size() == 1) {
        out = {m_keys[0].a, m_keys[0].b, m_keys[0].c, m_keys[0].d};
        return 0;
    }
    float t = 0;
    bool last;
    const int i = Find(time, hint, t, last);
    const CurveKey &k0 = m_keys[size_t(i)], &k1 = m_keys[size_t(i + 1)];
    if (last) {
        out = {k1.a, k1.b, k1.c, k1.d};
    } else if (m_Interpolation == kStep || t == 0.0f) {
        out = {k0.a, k0.b, k0.c, k0.d};
    } else if (t == 1.0f) {
        out = {k1.a, k1.b, k1.c, k1.d};
    } else if (m_Interpolation == kLinear) {
        out = {k0.a + (k1.a - k0.a) * t, k0.b + (k1.b - k0.b) * t, k0.c + (k1.c - k0.c) * t,
               k0.d + (k1.d - k0.d) * t};
    } else {
        const D3DXQUATERNION qa{k0.a, k0.b, k0.c, k0.d}, qb{k1.a, k1.b, k1.c, k1.d};
        D3DXQUATERNION r;
        D3DXQuaternionSlerp(&r, &qa, &qb, t);
        out = {r.x, r.y, r.z, r.w};
    }
    return i;
}

void AnimCurve::RemoveKeys(const uint8_t* mask)
{
    if (m_keys.empty() || !mask)
        return;
    std::vector<CurveKey> kept;
    kept.reserve(m_keys.size());
    // The mask must hold one byte per key, in key order; the kept keys stay in that order.
    for (size_t i = 0; i < m_keys.size(); ++i)
        if (mask[i])
            kept.push_back(m_keys[i]);
    if (kept.size() == m_keys.size())
        return;
    m_keys = std::move(kept);
    if (m_keys.empty())
        m_keys.shrink_to_fit();
}

} // namespace Zint
