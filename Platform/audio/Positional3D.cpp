/*
 * Turns the geometry of one listener and one emitter into mixing values for a voice. Calculate
 * first takes the distance and direction, then builds one gain from the volume curve and the cone,
 * and last fills the groups of results that the flags ask for. Results that are not asked for keep
 * what the caller had in them, but distance, side and ahead are written on every call. No call
 * leaves state behind; the speed of sound is the only value the object holds.
 */
#include "Platform/audio/Positional3D.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace Zint::Audio {

namespace {

float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(const Vec3& a, const Vec3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Length(const Vec3& a) { return std::sqrt(Dot(a, a)); }

// A curve that is present but cannot be evaluated gives 0, not the fallback; the fallback line
// from x = 0 to x = 1 serves only a missing curve.
float Curve(const DistanceCurve* curve, float x, float fallback0, float fallback1)
{
    float v = 0.0f;
    if (curve && EvaluateCurve(*curve, x, v))
        return v;
    if (curve)
        return 0.0f;
    const float t = std::clamp(x, 0.0f, 1.0f);
    return fallback0 + (fallback1 - fallback0) * t;
}

} // namespace

bool EvaluateCurve(const DistanceCurve& curve, float distance, float& value)
{
    value = 0.0f;
    if (!curve.points || curve.count <= 0)
        return false;
    const CurvePoint* p = curve.points;
    if (distance <= p[0].distance) {
        value = p[0].value;
        return true;
    }
    if (distance >= p[curve.count - 1].distance) {
        value = p[curve.count - 1].value;
        return true;
    }
    for (int i = 0; i + 1 < curve.count; ++i) {
        // Both ends belong to the interval, so the earlier one wins on a shared distance: with
        // points (0, 1), (0.5, 1), (0.5, 0), (1, 0), the distance 0.5 gives 1.
        if (distance >= p[i].distance && distance <= p[i + 1].distance) {
            const float span = p[i + 1].distance - p[i].distance;
            const float t = span > 0.0f ? (distance - p[i].distance) / span : 0.0f;
            value = p[i].value + (p[i + 1].value - p[i].value) * t;
            return true;
        }
    }
    return false;
}

void Positional3D::Calculate(const Listener3D& listener, const Emitter3D& emitter, uint32_t flags, DspSettings& out) const
{
    const Vec3 toEmitter = Sub(emitter.position, listener.position);
    const float r = Length(toEmitter);
    out.emitterToListenerDistance = r;
    // With the default scaler of FLT_MAX, x is practically 0 at ordinary distances, so a curve
    // stays at its start.
    const float scaler = emitter.curveDistanceScaler > 0.0f ? emitter.curveDistanceScaler : FLT_MAX;
    const float x = r / scaler;

    Vec3 right = Cross(listener.top, listener.front);
    const float rightLength = Length(right);
    if (rightLength > 1e-6f)
        right = {right.x / rightLength, right.y / rightLength, right.z / rightLength};
    float side = r > 1e-6f ? Dot(toEmitter, right) / r : 0.0f;
    const float ahead = r > 1e-6f ? Dot(toEmitter, listener.front) / r : 1.0f;
    out.emitterSide = side;
    out.emitterAhead = ahead;
    // Fades only the panning; emitterSide above keeps the true direction. At r = 1 with a radius
    // of 4, a side of 1 becomes 0.25.
    if (emitter.innerRadius > 0.0f && r < emitter.innerRadius)
        side *= r / emitter.innerRadius;
    side = std::clamp(side, -1.0f, 1.0f);

    float gain = Curve(emitter.volumeCurve, x, 1.0f, 1.0f);
    if (emitter.cone && r > 1e-6f) {
        const Vec3 back = {-toEmitter.x / r, -toEmitter.y / r, -toEmitter.z / r};
        const float frontLength = Length(emitter.front);
        const float c = frontLength > 1e-6f ? std::clamp(Dot(back, emitter.front) / frontLength, -1.0f, 1.0f) : 1.0f;
        // acos gives the angle off the emitter's axis, doubled because cone angles are full
        // angles. With the default cone, a listener square to the side gives pi, halfway between 0
        // and 2 pi, so a volume of 0.5.
        const float angle = 2.0f * std::acos(c);
        const Cone& cone = *emitter.cone;
        float coneVolume = cone.innerVolume;
        if (angle > cone.outerAngle)
            coneVolume = cone.outerVolume;
        else if (angle > cone.innerAngle && cone.outerAngle > cone.innerAngle)
            coneVolume = cone.innerVolume + (cone.outerVolume - cone.innerVolume) * (angle - cone.innerAngle) /
                                                (cone.outerAngle - cone.innerAngle);
        gain *= coneVolume;
    }

    if (flags & kCalcMatrix) {
        std::fill(std::begin(out.matrix), std::end(out.matrix), 0.0f);
        const int outputs = out.destinationChannels == 1 ? 1 : 2;
        if (emitter.channelCount <= 1) {
            if (outputs == 1) {
                out.matrix[0] = gain;
            } else {
                // Maps side -1..1 to 0..pi/2, so the squares of the two gains add up to gain
                // squared. In the centre both are about 0.707 of the gain.
                const float a = (side + 1.0f) * 0.785398163f;
                out.matrix[0] = std::cos(a) * gain;
                out.matrix[1] = std::sin(a) * gain;
            }
        } else if (outputs == 1) {
            out.matrix[0] = out.matrix[1] = gain;
        } else {
            out.matrix[0] = gain;
            out.matrix[3] = gain;
        }
    }
    if (flags & kCalcDoppler) {
        const float c = m_SpeedOfSound;
        float ve = 0.0f, vl = 0.0f;
        if (r > 1e-6f) {
            // Points from emitter to listener: a positive ve is an emitter approaching, a positive
            // vl a listener moving away.
            const Vec3 u = {-toEmitter.x / r, -toEmitter.y / r, -toEmitter.z / r};
            // Holding both speeds to half of c keeps the divisor at 0.5 c or more. An emitter
            // approaching at 0.1 c gives 1 / 0.9, about 1.11.
            ve = std::clamp(Dot(emitter.velocity, u) * emitter.dopplerScaler, -0.5f * c, 0.5f * c);
            vl = std::clamp(Dot(listener.velocity, u) * emitter.dopplerScaler, -0.5f * c, 0.5f * c);
        }
        out.dopplerFactor = std::clamp((c - vl) / (c - ve), 0.0f, 4.0f);
    }
    if (flags & kCalcLpfDirect)
        out.lpfDirectCoefficient = Curve(nullptr, x, 1.0f, 0.75f);
    if (flags & kCalcLpfReverb)
        out.lpfReverbCoefficient = Curve(nullptr, x, 0.75f, 0.75f);
    if (flags & kCalcReverb)
        out.reverbLevel = Curve(nullptr, x, 1.0f, 0.0f);
}

} // namespace Zint::Audio
