// Key tracks: every animated value the exporters write is a track of linear or TCB keys of one kind
// (float, vector, rotation), evaluated, reduced and written in the engine's track layout. Vectors are
// kept in engine axes (the host's y and z exchanged by the caller); rotations are kept as the host's
// quaternions and have their y and z exchanged when written.
#pragma once

#include "ZintModel/ChunkWriter.h"

#include "Platform/modelhost/HostMath.h"
#include "Platform/modelhost/HostTime.h"

#include <vector>

namespace Zint::ZintModel {

enum TrackKind { kTrackFloat = 1, kTrackVector = 2, kTrackRotation = 3 };
enum TrackInterp { kInterpLinear = 1, kInterpTCB = 2 };

struct TrackKey {
    Host::TimeValue time = 0;
    float value = 0;
    Host::Point3 vector;
    Host::Quat quat;        // the absolute rotation
    Host::AngAxis angAxis;  // the rotation from the previous key (the first key: the absolute one)
    bool keep = true;
    // TCB keys.
    float tension = 0, continuity = 0, bias = 0, easeIn = 0, easeOut = 0;
    Host::Point3 inTangent, outTangent;
    Host::Quat innerA, innerB;
    float inTangentF = 0, outTangentF = 0;
};

struct TrackValue {
    float value = 0;
    Host::Point3 vector;
    Host::Quat quat;
};

// A track's key count is written in 16 bits.
inline constexpr int kMaxTrackKeys = 0xFFFF;

class AnimController {
public:
    AnimController(int kind, int interp) : m_kind(kind), m_interp(interp) { m_keys.reserve(500); }
    virtual ~AnimController() = default;

    // False, and nothing written, when the track has no key, more than kMaxTrackKeys or no kind.
    virtual bool Write(OutFile& f) const;
    // The value at t: the segment of the last key at or before t and the next one, the end keys
    // outside them.
    virtual void Evaluate(Host::TimeValue t, TrackValue& out) const = 0;
    virtual void Finalize() {}

    int Kind() const { return m_kind; }
    int Interp() const { return m_interp; }
    std::vector<TrackKey>& Keys() { return m_keys; }
    const std::vector<TrackKey>& Keys() const { return m_keys; }
    int NumKeys() const { return int(m_keys.size()); }
    TrackKey& AddKey(Host::TimeValue t);

protected:
    // The first key of the segment at t (the next key follows it) and the parameter in it; null, with
    // the end key's value in `out`, before the first key, from the last key on and for one key.
    const TrackKey* Segment(Host::TimeValue t, float& u, TrackValue& out) const;

    int m_kind;
    int m_interp;
    std::vector<TrackKey> m_keys;
};

class LinearController : public AnimController {
public:
    explicit LinearController(int kind) : AnimController(kind, kInterpLinear) {}
    void Evaluate(Host::TimeValue t, TrackValue& out) const override;
};

class TCBController : public AnimController {
public:
    explicit TCBController(int kind) : AnimController(kind, kInterpTCB) {}
    void Evaluate(Host::TimeValue t, TrackValue& out) const override;
    // Tangents and inner quaternions of every key.
    void Finalize() override;
};

// Rebuilds the absolute quaternions of rotation keys from their angle-axis rotations: a negative
// angle made positive with the axis negated, each relative rotation turned after the previous key's.
void ComposeRotationKeys(std::vector<TrackKey>& keys);

// Drops keys a linear track does not need (the first and last key always stay); with the two-key
// reduction on, a pair of equal keys becomes one.
void ReduceKeys(LinearController& track, bool twoKeyReduction);

}  // namespace Zint::ZintModel
