// The positional calculation of a sound: from a listener and an emitter (positions, orientations,
// velocities, a distance curve and an optional cone) it gives the output matrix, the Doppler factor,
// the low-pass coefficients and the reverb level of the emitter's voice.
//
// Coordinates are left-handed, as the editor's: front (0, 0, 1) and top (0, 1, 0) put right at
// (1, 0, 0). A mono emitter is panned with equal power by the side component of its direction, which
// fades towards the centre inside the emitter's inner radius; a stereo emitter keeps its channels.
// Distances on curves are fractions of the curve distance scaler.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

namespace Zint::Audio {

struct Vec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct CurvePoint {
    float distance;   // 0..1
    float value;
};

struct DistanceCurve {
    const CurvePoint* points = nullptr;
    int count = 0;
};

// Linear interpolation between neighbouring points, the first value before the first point and the
// last after the last. False (value 0) for a curve without points or a distance in no interval.
bool EvaluateCurve(const DistanceCurve& curve, float distance, float& value);

struct Cone {
    float innerAngle = 0.0f;              // radians, full angles
    float outerAngle = 6.28318531f;
    float innerVolume = 1.0f, outerVolume = 0.0f;
};

struct Listener3D {
    Vec3 front{0.0f, 0.0f, 1.0f};
    Vec3 top{0.0f, 1.0f, 0.0f};
    Vec3 position, velocity;
};

struct Emitter3D {
    const Cone* cone = nullptr;
    Vec3 front{0.0f, 0.0f, 1.0f};
    Vec3 top{0.0f, 1.0f, 0.0f};
    Vec3 position, velocity;
    float innerRadius = 0.0f;
    int channelCount = 1;
    const DistanceCurve* volumeCurve = nullptr;   // none: full volume at every distance
    float curveDistanceScaler = FLT_MAX;
    float dopplerScaler = 1.0f;
};

enum Calculate3DFlags : uint32_t {
    kCalcMatrix = 0x1,
    kCalcDelay = 0x2,
    kCalcLpfDirect = 0x4,
    kCalcLpfReverb = 0x8,
    kCalcReverb = 0x10,
    kCalcDoppler = 0x20,
};

struct DspSettings {
    int sourceChannels = 1;
    int destinationChannels = 2;
    float matrix[4] = {};             // by source channel, then destination channel
    float dopplerFactor = 1.0f;
    float lpfDirectCoefficient = 1.0f;
    float lpfReverbCoefficient = 1.0f;
    float reverbLevel = 0.0f;
    float emitterToListenerDistance = 0.0f;
    // The emitter's direction from the listener, side (right positive) and ahead parts; its angle is
    // taken only when asked, as no voice needs it.
    float emitterSide = 0.0f, emitterAhead = 1.0f;
    float EmitterToListenerAngle() const { return std::atan2(emitterSide, emitterAhead); }
};

class Positional3D {
public:
    // `speedOfSound` in world units a second (above 0).
    explicit Positional3D(float speedOfSound = 343.5f) : m_SpeedOfSound(speedOfSound > 0.0f ? speedOfSound : 343.5f) {}
    float GetSpeedOfSound() const { return m_SpeedOfSound; }

    // Fills what the flags ask for; the matrix for 1 or 2 source and destination channels.
    void Calculate(const Listener3D& listener, const Emitter3D& emitter, uint32_t flags, DspSettings& out) const;

private:
    float m_SpeedOfSound;
};

} // namespace Zint::Audio
