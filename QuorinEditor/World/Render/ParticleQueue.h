// The particles of the World's frame: the particle renderer the effect system installs, the sources of
// particles handed to it (flares), the effect objects the frame's effects pass draws, and the effect
// system the World's render set-up makes. The effect system itself stands above the World; the
// application installs its factory at start-up, and without one no particles are drawn.
#pragma once

#include "math/Vector3.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Zint {

class Camera;
class RenderServer;
struct QuadTreeData;

// One particle as a source hands it over.
struct EffectParticle {
    Vector3 position;
    uint8_t red = 255, green = 255, blue = 255, alpha = 255;
    float size = 1.0f;
    float values[3] = {1.0f, 1.0f, 0.0f};
};

// A source of particles for one draw.
class IParticleSource {
public:
    virtual int GetParticleCount() const = 0;
    virtual const EffectParticle* GetParticles() const = 0;
    // The texture the particles are drawn with, and the blend mode (2: additive).
    virtual const char* GetTextureName() const = 0;
    virtual int GetBlendMode() const { return 2; }
    virtual void UpdateParticles() {}
    virtual void AllocateParticles() {}
    virtual void ResetParticles() {}

protected:
    ~IParticleSource() = default;
};

class IParticleRenderer {
public:
    virtual ~IParticleRenderer() = default;
    // Empties the frame's emitters, and the refracted ones unless asked to keep them.
    virtual void BeginFrame(bool keepRefracted) = 0;
    virtual void AddEmitter(IParticleSource* source) = 0;
    // Draws the queued emitters (pass 0) or the refracted ones (pass 1) through the camera.
    virtual void Render(Camera& camera, int pass) = 0;
};

// An effect object as the frame's effects pass draws it.
class IRenderEffect {
public:
    virtual QuadTreeData* GetRenderEntry() = 0;
    // Drawn after the scene without the depth test, by a second round of the pass.
    virtual bool IsDeferredEffect() const { return false; }
    // Left out while the camera is outdoors.
    virtual bool IsIndoorOnlyEffect() const { return false; }
    // Runs the effect by the step (seconds) and draws it: its particles through the renderer (null:
    // none), its editor model in the colour where it has no particles.
    virtual void RenderEffect(float step, RenderServer& server, uint32_t color, IParticleRenderer* particles,
                              const Vector3& eye) = 0;

protected:
    ~IRenderEffect() = default;
};

// The particle renderer and the effects manager of the World's render set-up, for as long as the
// renderer that made them lives.
class IEffectSystem {
public:
    virtual ~IEffectSystem() = default;
    virtual IParticleRenderer* GetParticleRenderer() = 0;
};

// Makes the effect system on the render server; may give null (one exists already, or none can be
// made). Null: none is made.
using EffectSystemFactory = std::function<std::unique_ptr<IEffectSystem>(RenderServer& server)>;
void SetEffectSystemFactory(EffectSystemFactory factory);
const EffectSystemFactory& GetEffectSystemFactory();

} // namespace Zint
