/*
 * Stores, evaluates, thins out and serialises keyframe tracks. The code walks neighbouring keys by
 * index, so m_keys has to be in ascending time order. Rotation keys built from relative angle-axis
 * values go through ComposeRotationKeys first, because evaluation, reduction and the inner
 * quaternions read the absolute quaternion. On a TCB track Finalize comes after the last key
 * change and before Evaluate or Write, which read the tangents and inner quaternions it stores in
 * the keys.
 */
#include "ZintModel/AnimTrack.h"

#include <algorithm>
#include <cmath>

namespace Zint::ZintModel {

// The reference points into m_keys, so it dangles once a later AddKey outgrows the vector's
// capacity. Nothing is sorted here; the caller adds keys in ascending time.
TrackKey& AnimController::AddKey(Host::TimeValue t)
{
    m_keys.emplace_back();
    m_keys.back().time = t;
    return m_keys.back();
}

// Scans back from the last key to the one at or before t. With keys at 0, 100 and 200 and t = 150,
// i goes from 2 to 1 and u is 50 / 100 = 0.5. An empty track returns null and leaves `out`
// untouched.
const TrackKey* AnimController::Segment(Host::TimeValue t, float& u, TrackValue& out) const
{
    u = 0;
    if (m_keys.empty())
        return nullptr;
    int i = int(m_keys.size()) - 1;
    while (i > 0 && m_keys[size_t(i)].time > t)
        --i;
    const TrackKey& a = m_keys[size_t(i)];
    // The scan also stops at key 0 when t lies before it, so that case needs its own test.
    // Together the two tests ensure that a non-null result has a next key behind it, which lets
    // the Evaluate methods read segment[1].
    if (t < m_keys.front().time || i + 1 >= int(m_keys.size())) {
        out = {a.value, a.vector, a.quat};
        return nullptr;
    }
    const float dt = float(m_keys[size_t(i) + 1].time - a.time);
    u = dt > 0 ? float(t - a.time) / dt : 0;
    return &a;
}

bool AnimController::Write(OutFile& f) const
{
    // Every check comes before the first byte, so a refused track leaves the stream as it was. The
    // size limit also keeps the 16-bit count from wrapping: 65536 keys would be written as 0.
    if (m_keys.empty() || m_keys.size() > size_t(kMaxTrackKeys) || m_kind < kTrackFloat || m_kind > kTrackRotation)
        return false;
    f.U8(uint8_t(m_interp));
    f.U8(uint8_t(m_kind));
    f.U16(uint16_t(m_keys.size()));
    const int tpf = Host::GetTicksPerFrame();
    for (const TrackKey& k : m_keys) {
        f.F32(float(k.time / tpf));
        if (m_interp == kInterpTCB) {
            const float params[5] = {k.easeIn, k.easeOut, k.tension, k.bias, k.continuity};
            uint8_t mask = 0;
            // Bit b stands for params[b], and only the non-zero parameters follow the mask, in the
            // same order. Tension 0.5 and continuity 1 give 4 + 16 = 20, then two floats.
            // Reordering the array changes the file layout.
            for (int b = 0; b < 5; ++b)
                mask |= params[b] != 0 ? uint8_t(1u << b) : 0;
            f.U8(mask);
            for (int b = 0; b < 5; ++b)
                if (mask & (1u << b))
                    f.F32(params[b]);
        }
        switch (m_kind) {
        case kTrackFloat:
            f.F32(k.value);
            if (m_interp == kInterpTCB) {
                f.F32(k.inTangentF);
                f.F32(k.outTangentF);
            }
            break;
        case kTrackVector:
            WritePoint(f, k.vector);
            if (m_interp == kInterpTCB) {
                WritePoint(f, k.inTangent);
                WritePoint(f, k.outTangent);
            }
            break;
        case kTrackRotation:
            // A rotation key carries both its relative angle-axis and its absolute quaternion, so
            // the two must describe the same motion when Write runs.
            WriteAngAxis(f, k.angAxis);
            WriteQuat(f, k.quat);
            if (m_interp == kInterpTCB) {
                WriteQuat(f, k.innerA);
                WriteQuat(f, k.innerB);
            }
            break;
        }
    }
    return true;
}

void LinearController::Evaluate(Host::TimeValue t, TrackValue& out) const
{
    float u = 0;
    const TrackKey* segment = Segment(t, u, out);
    // Null means that `out` already holds an end key's value, or that the track is empty.
    if (!segment)
        return;
    const TrackKey& a = segment[0];
    const TrackKey& b = segment[1];
    out.value = a.value + (b.value - a.value) * u;
    out.vector = a.vector + (b.vector - a.vector) * u;
    out.quat = Host::Slerp(a.quat, b.quat, u);
}

void TCBController::Evaluate(Host::TimeValue t, TrackValue& out) const
{
    float u = 0;
    const TrackKey* segment = Segment(t, u, out);
    if (!segment)
        return;
    const TrackKey& a = segment[0];
    const TrackKey& b = segment[1];
    // The ease out of the left key and the ease into the right key shape this segment; the other
    // two eases belong to its neighbours.
    u = Host::Interp::Ease(u, a.easeOut, b.easeIn);
    float h[4];
    Host::Interp::HermiteBasis(u, h);
    // h is ordered start value, end value, start tangent, end tangent, so it pairs with the
    // tangent leaving a and the one arriving at b.
    out.value = h[0] * a.value + h[1] * b.value + h[2] * a.outTangentF + h[3] * b.inTangentF;
    out.vector = a.vector * h[0] + b.vector * h[1] + a.outTangent * h[2] + b.inTangent * h[3];
    out.quat = Host::Squad(a.quat, a.innerA, b.innerB, b.quat, u).Normalize();
}

void TCBController::Finalize()
{
    const size_t n = m_keys.size();
    if (n == 0)
        return;
    if (m_kind == kTrackRotation) {
        // Rotations are worked out in a separate array and copied back, unlike the points below,
        // which refer to the keys directly.
        std::vector<Host::Interp::TcbRotation> r(n);
        for (size_t i = 0; i < n; ++i) {
            const TrackKey& k = m_keys[i];
            r[i].time = float(k.time);
            r[i].tension = k.tension, r[i].continuity = k.continuity, r[i].bias = k.bias;
            r[i].q = k.quat;
            r[i].angle = k.angAxis.angle;
            r[i].axis = k.angAxis.axis;
        }
        Host::Interp::TcbInnerQuats(r.data(), int(n));
        for (size_t i = 0; i < n; ++i) {
            m_keys[i].innerA = r[i].innerA;
            m_keys[i].innerB = r[i].innerB;
        }
        return;
    }
    // Each entry holds pointers into m_keys, so the tangents land in the keys without a copy back.
    // The vector must not grow or shrink before TcbTangents returns.
    std::vector<Host::Interp::TcbPoint> p(n);
    for (size_t i = 0; i < n; ++i) {
        TrackKey& k = m_keys[i];
        p[i].time = float(k.time);
        p[i].tension = k.tension, p[i].continuity = k.continuity, p[i].bias = k.bias;
        if (m_kind == kTrackFloat) {
            p[i].value = &k.value;
            p[i].inTangent = &k.inTangentF;
            p[i].outTangent = &k.outTangentF;
        } else {
            // A pointer to x stands for three consecutive floats, matching the 3 passed below, so
            // this relies on Point3 storing x, y and z side by side.
            p[i].value = &k.vector.x;
            p[i].inTangent = &k.inTangent.x;
            p[i].outTangent = &k.outTangent.x;
        }
    }
    Host::Interp::TcbTangents(p.data(), int(n), m_kind == kTrackFloat ? 1 : 3);
}

void ComposeRotationKeys(std::vector<TrackKey>& keys)
{
    for (size_t i = 0; i < keys.size(); ++i) {
        Host::AngAxis& aa = keys[i].angAxis;
        if (aa.angle < 0) {
            aa.angle = -aa.angle;
            aa.axis = -aa.axis;
        }
        const Host::Quat rel = Host::QFromAngAxis(aa);
        keys[i].quat = i == 0 ? rel : keys[i - 1].quat * rel;
    }
}

namespace {

// The components a key reduction compares.
int Components(int kind, const TrackKey& k, float out[4])
{
    switch (kind) {
    case kTrackFloat: out[0] = k.value; return 1;
    case kTrackVector: out[0] = k.vector.x, out[1] = k.vector.y, out[2] = k.vector.z; return 3;
    default: out[0] = k.quat.x, out[1] = k.quat.y, out[2] = k.quat.z, out[3] = k.quat.w; return 4;
    }
}

// The negated comparison makes a NaN component count as different, so such a key is not taken for
// a repeat. Quaternions are compared by component, so q and -q differ although they are the same
// rotation.
bool AllClose(int kind, const TrackKey& a, const TrackKey& b, float eps)
{
    float x[4], y[4];
    const int n = Components(kind, a, x);
    Components(kind, b, y);
    for (int c = 0; c < n; ++c)
        if (!(std::fabs(x[c] - y[c]) < eps))
            return false;
    return true;
}

}  // namespace

void ReduceKeys(LinearController& track, bool twoKeyReduction)
{
    std::vector<TrackKey>& k = track.Keys();
    const size_t n = k.size();
    if (n < 2)
        return;
    for (TrackKey& key : k)
        key.keep = true;
    // Every key after the first is compared with the one before it; the last key is never dropped,
    // but a change at it keeps the key before it (so a plateau keeps its first and last key).
    if (track.Kind() == kTrackFloat) {
        // Floats are measured against a held reference, not the previous key, so slow drift adds
        // up until it counts. For 1, 1, 1, 2 keys 1 and 2 are marked, then the jump at key 3
        // restores key 2, leaving 0, 2 and 3. A difference from 0.0001 to 0.01 keeps the key but
        // moves no reference.
        float reference = k[0].value;
        for (size_t i = 1; i < n; ++i) {
            const float d = std::fabs(reference - k[i].value);
            if (d < 0.0001f) {
                if (i + 1 < n)
                    k[i].keep = false;
            } else if (d > 0.01f) {
                k[i - 1].keep = true;
                reference = k[i].value;
            }
        }
    } else {
        // Vectors and rotations are compared with the direct neighbour, even when that one is
        // already marked for dropping.
        for (size_t i = 1; i < n; ++i) {
            if (AllClose(track.Kind(), k[i], k[i - 1], 0.0001f)) {
                if (i + 1 < n)
                    k[i].keep = false;
            } else {
                k[i - 1].keep = true;
            }
        }
    }
    // Erasing waits until all keys are marked, because the loops above still read and restore
    // dropped neighbours.
    k.erase(std::remove_if(k.begin(), k.end(), [](const TrackKey& key) { return !key.keep; }), k.end());
    if (twoKeyReduction && k.size() == 2 && AllClose(track.Kind(), k[0], k[1], 0.00001f))
        k.pop_back();
}

}  // namespace Zint::ZintModel
