// What the particle renderer and the effect instances read of every emitter, whatever its kind: the
// first live particle (the live particles are linked by their next field), the power (an emitter of
// power 0 or less is idle and not drawn) and the material.
#pragma once

#include "math/Vector3.h"

#include <cstdint>

namespace Zint {

class ParticleMaterial;
struct Matrix;

struct Particle {
    Vector3 position;         // local, or world space with particles in world space
    Vector3 birthPosition;
    Vector3 worldPosition;    // what the renderer draws
    uint8_t color[4] = {255, 255, 255, 255};   // red, green, blue, alpha
    float life = 0.0f;        // remaining, in effect frames
    float lifetime = 0.0f;
    float size = 0.0f;        // half the side of the quad
    float frame = 0.0f;
    int32_t frameIndex = 0;
    Particle* next = nullptr;
    Particle* prev = nullptr;
    float b = 0.0f, c = 0.0f; // random offsets, 0 .. 0.5
    int32_t randomId = 0;     // the particle's row of the random table
};

class IParticleEmitter {
public:
    // One simulation step: the world matrix, the effect frame and the frames elapsed since the last.
    virtual void Update(const Matrix* world, float frame, float frameStep) = 0;
    virtual void Allocate(int count) = 0;
    // The instance is done with the emitter.
    virtual void Reset() = 0;
    virtual ~IParticleEmitter() = default;

    Particle* GetFirstParticle() const { return m_FirstParticle; }
    float GetPower() const { return m_Power; }
    ParticleMaterial* GetMaterial() const { return m_Material; }

protected:
    Particle* m_FirstParticle = nullptr;
    float m_Power = 0.0f;
    ParticleMaterial* m_Material = nullptr;
};

} // namespace Zint
