// Track tangents, control quaternions and evaluation.
#include "Animation/AnimationTrack.h"
#include "Animation/KeySearch.h"

#include "Kernel/Report.h"
#include "Platform/d3d9/d3dx/D3DX9.h"

#include <algorithm>
#include <cmath>

namespace Zint {

namespace {

// Turns keys into values over time. ComputeTangents prepares tangents for float and vector tracks,
// or control quaternions for rotations, and the evaluators find the interval around a time and
// blend its two keys. The evaluators do not look at m_tangentsReady, so after AddKey in TCB or
// Hermite mode ComputeTangents has to run before evaluation. m_endTime follows the last key added
// and decides from when the final key's value is held.
constexpr float kPi = 3.14159265358979f;
constexpr float kHalfPi = 1.5707964f;

Quaternion Scale(const Quaternion& q, float s) { return {q.x * s, q.y * s, q.z * s, q.w * s}; }
Quaternion Add(const Quaternion& a, const Quaternion& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
Quaternion Conjugate(const Quaternion& q) { return {-q.x, -q.y, -q.z, q.w}; }

Quaternion D3DXSlerp(const Quaternion& a, const Quaternion& b, float t)
{
    const D3DXQUATERNION qa{a.x, a.y, a.z, a.w}, qb{b.x, b.y, b.z, b.w};
    D3DXQUATERNION r;
    D3DXQuaternionSlerp(&r, &qa, &qb, t);
    return {r.x, r.y, r.z, r.w};
}

// The logarithm of the rotation a key's angle and axis describe from the previous key.
Quaternion KeyLog(const AnimationKey& k)
{
    // The logarithm of a rotation is its axis times half its angle. A half angle from a quarter
    // turn up is moved back by pi: an angle of 270 degrees has half angle 135, which becomes -45,
    // the same rotation taken the short way. Angles of a full turn or more, in either direction,
    // count as a half turn.
    float h = k.value * 0.5f;
    if (std::fabs(k.value) >= 2.0f * kPi)
        h = kHalfPi;
    else if (h >= kHalfPi)
        h -= kPi;
    return {h * k.vector.x, h * k.vector.y, h * k.vector.z, 0.0f};
}

void TcbAdjust(const AnimationKey& prev, const AnimationKey& key, const AnimationKey& next, float& in, float& out)
{
    // Compensates for uneven key spacing. Keys at times 0, 10 and 40 give dm 10 and dp 30, so with
    // continuity 0 the factors are 0.5 in and 1.5 out; with continuity 1 or -1 both are 1. Three
    // keys at one time make sum zero, and the ratio is then taken as 1 to avoid the division.
    const float dm = key.time - prev.time, dp = next.time - key.time, sum = dm + dp;
    const float c = std::fabs(key.continuity);
    in = c + (1.0f - c) * (sum != 0.0f ? 2.0f * dm / sum : 1.0f);
    out = c + (1.0f - c) * (sum != 0.0f ? 2.0f * dp / sum : 1.0f);
}

template <class V>
void TcbInner(const AnimationKey& k, const V& prev, const V& cur, const V& next, float adjIn, float adjOut, V& in,
              V& out)
{
    // With tension, continuity and bias 0 and both factors 1, each tangent is half of next minus
    // prev: values 0, 4 and 10 give 5. Tension 1 makes both tangents zero. Continuity enters in
    // and out with opposite signs, which is what lets them differ at a key.
    const float T = k.tension, C = k.continuity, B = k.bias;
    const V dPrev = cur - prev, dNext = next - cur;
    in = (dPrev * ((1 - T) * (1 - C) * (1 + B) * 0.5f) + dNext * ((1 - T) * (1 + C) * (1 - B) * 0.5f)) * adjIn;
    out = (dPrev * ((1 - T) * (1 + C) * (1 + B) * 0.5f) + dNext * ((1 - T) * (1 - C) * (1 - B) * 0.5f)) * adjOut;
}

// Float and vector tangents share one algorithm over a member pointer to the value and tangents.
template <class V>
void TcbTangents(std::vector<AnimationKey>& keys, V AnimationKey::*value, V AnimationKey::*in, V AnimationKey::*out)
{
    // Needs at least two keys, which ComputeTangents ensures; with fewer, the n - 2 index would
    // wrap around.
    const size_t n = keys.size();
    if (n == 2) {
        const V d = keys[1].*value - keys[0].*value;
        keys[0].*out = d * (1 - keys[0].tension);
        keys[1].*in = d * (1 - keys[1].tension);
        return;
    }
    // Inner keys come first because the two end tangents below are derived from their neighbours'
    // results.
    for (size_t i = 1; i + 1 < n; ++i) {
        float adjIn, adjOut;
        TcbAdjust(keys[i - 1], keys[i], keys[i + 1], adjIn, adjOut);
        TcbInner(keys[i], keys[i - 1].*value, keys[i].*value, keys[i + 1].*value, adjIn, adjOut, keys[i].*in,
                 keys[i].*out);
    }
    // An end key has one neighbour, so its tangent comes from the difference and that neighbour's
    // tangent: values 0 and 4 with an in tangent of 5 give (12 - 5) * 0.5 = 3.5 at tension 0.
    keys[0].*out = ((keys[1].*value - keys[0].*value) * 3.0f - keys[1].*in) * ((1 - keys[0].tension) * 0.5f);
    keys[0].*in = V{};
    keys[n - 1].*in = ((keys[n - 1].*value - keys[n - 2].*value) * 3.0f - keys[n - 2].*out) *
                      ((1 - keys[n - 1].tension) * 0.5f);
    keys[n - 1].*out = V{};
}

template <class V>
void HermiteTangents(std::vector<AnimationKey>& keys, V AnimationKey::*value, V AnimationKey::*in,
                     V AnimationKey::*out)
{
    const size_t n = keys.size();
    // Exactly equal first and last values mark a loop, and both end keys then share a tangent
    // taken across the seam: values 0, 3, 1, 0 give (3 - 1) * 0.5 = 1 at each end. The last key
    // copies the first key's tangent, so the loop must run forward. Key times play no part here.
    const bool closed = keys[0].*value == keys[n - 1].*value;
    for (size_t i = 0; i < n; ++i) {
        V tangent;
        if (i == 0)
            tangent = ((closed ? keys[1].*value - keys[n - 2].*value : keys[1].*value - keys[0].*value)) * 0.5f;
        else if (i == n - 1)
            tangent = closed ? keys[0].*in : (keys[n - 1].*value - keys[n - 2].*value) * 0.5f;
        else
            tangent = (keys[i + 1].*value - keys[i - 1].*value) * 0.5f;
        keys[i].*in = tangent;
        keys[i].*out = tangent;
    }
}


template <class V>
V HermiteBlend(float t, const V& p0, const V& p1, const V& m0, const V& m1)
{
    // Tangents are per whole interval, not per unit of time, since t runs from 0 to 1. At t = 0.5
    // the weights are 0.5, 0.5, 0.125 and -0.125.
    const float t2 = t * t, t3 = t2 * t;
    return p0 * (2 * t3 - 3 * t2 + 1) + p1 * (3 * t2 - 2 * t3) + m0 * (t3 - 2 * t2 + t) + m1 * (t3 - t2);
}

} // namespace

AnimationKey AnimationKey::Zero()
{
    // The key has no member initialisers, so each field is set here. The rotation becomes all
    // zeros, not the identity.
    AnimationKey k;
    k.time = k.tension = k.bias = k.continuity = k.easeIn = k.easeOut = 0.0f;
    k.value = k.inTangent = k.outTangent = 0.0f;
    k.vector = k.inVector = k.outVector = Vector3{0, 0, 0};
    k.rotation = k.inControl = k.outControl = Quaternion{0, 0, 0, 0};
    return k;
}

void AnimationTrack::Resize(int n)
{
    // The argument is room to reserve, not a number of keys: the track is empty afterwards. Type
    // and interpolation mode are kept, and a negative count only empties it.
    m_keys.clear();
    if (n >= 0 && size_t(n) != m_keys.capacity()) {
        m_keys.shrink_to_fit();
        m_keys.reserve(size_t(n));
    }
    m_endTime = 0.0f;
    m_tangentsReady = false;
}

void AnimationTrack::AddKey(const AnimationKey& key)
{
    if (m_keys.size() == m_keys.capacity())
        m_keys.reserve(m_keys.size() + size_t(m_growStep));
    // The end time is taken from the key just added, not from the latest one, so keys must arrive
    // in time order.
    m_keys.push_back(key);
    m_endTime = key.time;
    m_tangentsReady = false;
}

void AnimationTrack::SetInterpolation(int mode)
{
    if (mode == m_ipMode)
        return;
    m_ipMode = mode;
    // Linear evaluation uses no tangents, so switching to it leaves the flag alone. Other modes
    // compute at once, because the existing tangents belong to the former mode.
    if (mode != ANIMATION_INTERP_LINEAR) {
        m_tangentsReady = false;
        ComputeTangents(false);
    }
}

void AnimationTrack::ComputeTangents(bool force)
{
    // Changing a key through GetKey does not clear the flag, so such edits need force to be taken
    // into account.
    if (!force && m_tangentsReady)
        return;
    // A track this short stays marked as not ready, so tangents are still computed once more keys
    // are added.
    if (m_keys.size() < 2)
        return;
    m_tangentsReady = true;
    if (m_ipMode == ANIMATION_INTERP_TCBSPL) {
        if (m_type == ANIMATION_TRACK_ROTATION)
            ComputeTcbRotations();
        else
            ComputeTcbTangents();
    } else if (m_ipMode == ANIMATION_INTERP_HERMITE) {
        if (m_type == ANIMATION_TRACK_ROTATION)
            ComputeQuadranglePoints();
        else
            ComputeHermiteTangents();
    }
}

void AnimationTrack::ComputeTcbTangents()
{
    ZINT_CHECK_TEXT(m_ipMode == ANIMATION_INTERP_TCBSPL, "m_ipMode == ANIMATION_INTERP_TCBSPL");
    if (m_type == ANIMATION_TRACK_FLOAT)
        TcbTangents(m_keys, &AnimationKey::value, &AnimationKey::inTangent, &AnimationKey::outTangent);
    else
        TcbTangents(m_keys, &AnimationKey::vector, &AnimationKey::inVector, &AnimationKey::outVector);
}

void AnimationTrack::ComputeTcbRotations()
{
    ZINT_CHECK_TEXT(m_ipMode == ANIMATION_INTERP_TCBSPL, "m_ipMode == ANIMATION_INTERP_TCBSPL");
    const size_t n = m_keys.size();
    for (size_t i = 0; i < n; ++i) {
        AnimationKey& k = m_keys[i];
        // Each key stores the turn from the key before it, so the turn leaving this key is read
        // from the next one. An end key has only one turn and uses it for both sides.
        Quaternion lin = i > 0 ? KeyLog(k) : Quaternion{0, 0, 0, 0};
        Quaternion lout = i + 1 < n ? KeyLog(m_keys[i + 1]) : Quaternion{0, 0, 0, 0};
        if (i == 0)
            lin = lout;
        if (i + 1 == n)
            lout = lin;
        float adjIn = 1.0f, adjOut = 1.0f;
        if (i > 0 && i + 1 < n)
            TcbAdjust(m_keys[i - 1], k, m_keys[i + 1], adjIn, adjOut);
        const float T = k.tension, C = k.continuity, B = k.bias;
        // When both turns are equal and all parameters and spacing are neutral, the terms cancel
        // in a and in b, and both controls equal the key's rotation.
        const Quaternion a = Add(Scale(lin, (1 + B) * (1 - T) * (1 + C) * 0.5f * adjOut),
                                 Scale(lout, adjOut * (1 - B) * (1 - T) * (1 - C) * 0.5f - 1));
        const Quaternion b = Add(Scale(lin, 1 - (1 - T) * (1 - C) * (1 + B) * 0.5f * adjIn),
                                 Scale(lout, -adjIn * (1 - B) * (1 - T) * (1 + C) * 0.5f));
        k.inControl = k.rotation * QuaternionExp(Scale(a, 0.5f));
        k.outControl = k.rotation * QuaternionExp(Scale(b, 0.5f));
    }
}

void AnimationTrack::ComputeHermiteTangents()
{
    if (m_type == ANIMATION_TRACK_FLOAT)
        HermiteTangents(m_keys, &AnimationKey::value, &AnimationKey::inTangent, &AnimationKey::outTangent);
    else
        HermiteTangents(m_keys, &AnimationKey::vector, &AnimationKey::inVector, &AnimationKey::outVector);
}

void AnimationTrack::ComputeQuadranglePoints()
{
    const size_t n = m_keys.size();
    const bool closed = m_keys[0].rotation == m_keys[n - 1].rotation;
    for (size_t i = 0; i < n; ++i) {
        const Quaternion& q = m_keys[i].rotation;
        // In a closed track the end keys repeat each other, so the neighbour across the seam is n
        // - 2 or 1, not the duplicate. In an open track the key stands in for its absent neighbour
        // and adds a zero logarithm.
        const Quaternion& prev = i > 0 ? m_keys[i - 1].rotation : closed ? m_keys[n - 2].rotation : q;
        const Quaternion& next = i + 1 < n ? m_keys[i + 1].rotation : closed ? m_keys[1].rotation : q;
        // The conjugate is the inverse only for unit quaternions, so the keys' rotations must be
        // normalised.
        const Quaternion inv = Conjugate(q);
        const Quaternion sum = Add(QuaternionLog(inv * next), QuaternionLog(inv * prev));
        const Quaternion control = q * QuaternionExp(Scale(sum, -0.25f));
        m_keys[i].inControl = control;
        m_keys[i].outControl = control;
    }
}

int AnimationTrack::FindInterval(float time, int hint, float& t) const
{
    return FindKeySegment(m_keys, time, hint, t);
}

int AnimationTrack::EvaluateFloat(float time, float& out, int hint) const
{
    if (m_keys.empty())
        return 0;
    // Holds the last value from the end time on, without looping. The 0 returned here is also what
    // an empty track and the first interval return, so it does not tell these cases apart.
    if (m_keys.size() == 1 || time >= m_endTime) {
        out = m_keys.back().value;
        return 0;
    }
    float t;
    const int i = FindInterval(time, hint, t);
    const AnimationKey &a = m_keys[size_t(i)], &b = m_keys[size_t(i + 1)];
    if (t == 0.0f) {
        out = a.value;
    } else if (t == 1.0f) {
        out = b.value;
    } else if (m_ipMode == ANIMATION_INTERP_LINEAR) {
        out = a.value + (b.value - a.value) * t;
    } else {
        // Only TCB keys carry eases; the interval uses the ease out of its first key and the ease
        // in of its second.
        if (m_ipMode == ANIMATION_INTERP_TCBSPL)
            t = EaseInOut(t, a.easeOut, b.easeIn);
        out = HermiteBlend(t, a.value, b.value, a.outTangent, b.inTangent);
    }
    return i;
}

int AnimationTrack::Evaluate(float time, Vector3& out, int hint) const
{
    if (m_keys.empty())
        return 0;
    // Checked before the search, so a key at i + 1 exists for any time that gets past this point.
    if (m_keys.size() == 1 || time >= m_endTime) {
        out = m_keys.back().vector;
        return 0;
    }
    float t;
    const int i = FindInterval(time, hint, t);
    const AnimationKey &a = m_keys[size_t(i)], &b = m_keys[size_t(i + 1)];
    if (t == 0.0f) {
        out = a.vector;
    } else if (t == 1.0f) {
        out = b.vector;
    } else if (m_ipMode == ANIMATION_INTERP_LINEAR) {
        out = a.vector + (b.vector - a.vector) * t;
    } else {
        if (m_ipMode == ANIMATION_INTERP_TCBSPL)
            t = EaseInOut(t, a.easeOut, b.easeIn);
        out = HermiteBlend(t, a.vector, b.vector, a.outVector, b.inVector);
    }
    return i;
}

int AnimationTrack::EvaluateRotation(float time, Quaternion& out, int hint) const
{
    if (m_keys.empty())
        return 0;
    if (m_keys.size() == 1 || time >= m_endTime) {
        out = m_keys.back().rotation;
        return 0;
    }
    float t;
    const int i = FindInterval(time, hint, t);
    const AnimationKey &a = m_keys[size_t(i)], &b = m_keys[size_t(i + 1)];
    if (t == 0.0f) {
        out = a.rotation;
    } else if (t == 1.0f) {
        out = b.rotation;
    } else if (m_ipMode == ANIMATION_INTERP_LINEAR) {
        out = D3DXSlerp(a.rotation, b.rotation, t);
    } else {
        if (m_ipMode == ANIMATION_INTERP_TCBSPL)
            t = EaseInOut(t, a.easeOut, b.easeIn);
        Quaternion q, c;
        QuaternionSlerp(q, a.rotation, b.rotation, t);
        QuaternionSlerp(c, a.inControl, b.inControl, t);
        // The weight of the control curve is 0 at both ends and 0.5 in the middle, so the curve
        // passes through the keys and bends between them.
        QuaternionSlerp(out, q, c, 2.0f * t * (1.0f - t));
    }
    return i;
}

float EaseInOut(float t, float a, float b)
{
    // Outside the interval (a time before the first key) the parameter is not eased: the eases divide.
    if (t <= 0.0f || t >= 1.0f)
        return t;
    a = std::clamp(a, 0.0f, 1.0f);
    b = std::clamp(b, 0.0f, 1.0f);
    const float sum = a + b;
    if (sum == 0.0f)
        return t;
    // Eases that overlap are scaled to fill the interval exactly: 0.9 and 0.6 become 0.6 and 0.4.
    if (sum > 1.0f) {
        a /= sum;
        b /= sum;
    }
    // Accelerate, run evenly, slow down, with k chosen so the pieces meet. For a = b = 0.25, k is
    // 2/3, and both the first and the middle formula give 1/6 at t = 0.25. A zero ease is never
    // divided by, because t lies strictly between 0 and 1 and its branch is not reached.
    const float k = 1.0f / (2.0f - a - b);
    if (t < a)
        return t * t * k / a;
    if (t < 1.0f - b)
        return k * (2.0f * t - a);
    return 1.0f - (1.0f - t) * (1.0f - t) * k / b;
}

Quaternion QuaternionLog(const Quaternion& q)
{
    const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    if (len == 0.0f)
        return {0, 0, 0, 0};
    // The arctangent stays within a quarter turn either way, so q and -q give the same logarithm,
    // that of the shorter rotation. A zero w is a half turn and is handled apart to avoid the
    // division.
    const float theta = q.w != 0.0f ? std::atan(len / q.w) : kHalfPi;
    const float s = theta / len;
    return {q.x * s, q.y * s, q.z * s, 0.0f};
}

Quaternion QuaternionExp(const Quaternion& q)
{
    const float a = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    const float sa = std::sin(a);
    // The ratio tends to 1 as the angle goes to 0, where dividing would give 0 / 0.
    const float s = std::fabs(sa) < 0.00001f ? 1.0f : sa / a;
    return {q.x * s, q.y * s, q.z * s, std::cos(a)};
}

} // namespace Zint
