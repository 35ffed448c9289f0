// What the particle renderer and the effect instances read of every emitter, whatever its kind: the
// first live particle (the live particles are linked by their next field), the power (an emitter of
// power 0 or less is idle and not drawn) and the material.
#pragma once

#include "math/Vector3.h"

#include <cstdint>

namespace Zint {

class ParticleMaterial;
struct Matrix;

// What the renderer draws of a live particle; the emitter keeps the particle's motion beside it.
struct alignas(16) Particle {
    Vector3 worldPosition;    // where it is drawn
    uint8_t color[4] = {255, 255, 255, 255};   // red, green, blue, alpha
    float size = 0.0f;        // half the side of the quad
    int32_t frameIndex = 0;
    Particle* next = nullptr;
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
