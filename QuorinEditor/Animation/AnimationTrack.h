// A keyed curve of one float, vector or rotation over time: linear, TCB (tension, continuity, bias with
// ease in and out) or Hermite, with its compact stored form.
#pragma once

#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <cstdint>
#include <vector>

class IFileStream;

namespace Zint {

class DataChunk;

enum : int {
    ANIMATION_TRACK_FLOAT = 1,
    ANIMATION_TRACK_VECTOR = 2,
    ANIMATION_TRACK_ROTATION = 3,
};
enum : int {
    ANIMATION_INTERP_LINEAR = 1,
    ANIMATION_INTERP_TCBSPL = 2,
    ANIMATION_INTERP_HERMITE = 3,
};

struct AnimationKey {
    float time, tension, bias, continuity, easeIn, easeOut;
    float value;            // a rotation track: the angle from the previous key
    Vector3 vector;         // a rotation track: the axis of that rotation
    Quaternion rotation;
    float inTangent;
    Vector3 inVector;
    Quaternion inControl;
    float outTangent;
    Vector3 outVector;
    Quaternion outControl;

    static AnimationKey Zero();
};

// Byte source for the readers; Remaining bounds what a count may ask for.
class TrackSource {
public:
    virtual ~TrackSource() = default;
    virtual bool Read(void* dst, uint32_t n) = 0;
    virtual uint32_t Remaining() const = 0;
};

class AnimationTrack {
public:
    AnimationTrack() = default;
    ~AnimationTrack() { Clear(); }
    AnimationTrack(const AnimationTrack&) = default;
    AnimationTrack& operator=(const AnimationTrack&) = default;

    void Resize(int n);
    void Clear() { Resize(0); }

    bool ReadFromChunk(DataChunk& chunk);
    // Reads from size bytes at data; the position after the track, or null on failure.
    const uint8_t* ReadFromMemory(const uint8_t* data, uint32_t size);
    bool ReadFromStream(IFileStream* stream);
    bool Read(TrackSource& source);
    // Appends the stored form.
    bool WriteKeys(std::vector<uint8_t>& out);

    void SetInterpolation(int mode);
    void ComputeTangents(bool force);

    int EvaluateFloat(float time, float& out, int hint) const;
    int Evaluate(float time, Vector3& out, int hint) const;
    int EvaluateRotation(float time, Quaternion& out, int hint) const;

    // Building in memory: the type, then keys appended in time order.
    void SetType(int type) { m_type = type; }
    void AddKey(const AnimationKey& key);

    int GetNumKeys() const { return int(m_keys.size()); }
    AnimationKey& GetKey(int i) { return m_keys[size_t(i)]; }
    const AnimationKey& GetKey(int i) const { return m_keys[size_t(i)]; }
    int GetType() const { return m_type; }
    int GetInterpolation() const { return m_ipMode; }
    bool AreTangentsReady() const { return m_tangentsReady; }
    float GetEndTime() const { return m_endTime; }

private:
    int FindInterval(float time, int hint, float& t) const;
    void ComputeTcbTangents();
    void ComputeTcbRotations();
    void ComputeHermiteTangents();
    void ComputeQuadranglePoints();

    std::vector<AnimationKey> m_keys;
    int m_growStep = 16;
    int m_type = ANIMATION_TRACK_FLOAT;
    int m_ipMode = ANIMATION_INTERP_LINEAR;
    bool m_tangentsReady = true;
    float m_endTime = 0.0f;
};

// The eased interval parameter; a is the first key's ease out, b the second key's ease in.
float EaseInOut(float t, float a, float b);
Quaternion QuaternionLog(const Quaternion& q);
Quaternion QuaternionExp(const Quaternion& q);

} // namespace Zint
