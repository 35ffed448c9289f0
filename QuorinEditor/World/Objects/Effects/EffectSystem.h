// What the placed effects need of the particle-effect system: running effect instances made from
// effect files, the conversion of an effect file for the game, flare textures, and the particle
// renderer that draws emitters with the frame's particles. The application installs the system; while
// none is installed no effect runs, no texture loads and effect objects show their editor models.
#pragma once

#include "math/Box3.h"
#include "math/Vector3.h"

#include <cstdint>
#include <memory>

namespace Zint {

class IExporter;
struct Matrix;

// One particle as the renderer takes it.
struct EffectParticle {
    Vector3 position;
    uint8_t red = 255, green = 255, blue = 255, alpha = 255;
    float size = 1.0f;
    float values[3] = {1.0f, 1.0f, 0.0f};
};

// A source of particles for one draw.
class IParticleEmitter {
public:
    virtual int GetParticleCount() const = 0;
    virtual const EffectParticle* GetParticles() const = 0;
    // The texture the particles are drawn with.
    virtual const char* GetTextureName() const = 0;
    virtual void UpdateParticles() {}
    virtual void AllocateParticles() {}
    virtual void ResetParticles() {}

protected:
    ~IParticleEmitter() = default;
};

class IParticleRenderer {
public:
    virtual ~IParticleRenderer() = default;
    virtual void AddEmitter(IParticleEmitter* emitter) = 0;
};

// A running instance of an effect file, placed at a world matrix.
class IEffectInstance {
public:
    virtual ~IEffectInstance() = default;
    virtual void SetTransform(const Matrix& world) = 0;
    // The instance's box in the object's local space.
    virtual Box3 GetBoundingBox() const = 0;
    // The name ID (FourCC) the effect file declares.
    virtual uint32_t GetNameId() const = 0;
    // Whether its effect file was reloaded since the instance was made.
    virtual bool IsReloaded() const = 0;
    virtual void Update(float time) = 0;
    virtual void UpdateEmitters() = 0;
    virtual void AddToRender(IParticleRenderer* renderer) = 0;
};

class IEffectsManager {
public:
    virtual ~IEffectsManager() = default;
    // An instance of the effect file (a resolved path) at the world matrix, or null.
    virtual std::unique_ptr<IEffectInstance> GetEffect(const char* path, const Matrix& world) = 0;
    // Writes the effect file converted for the game; false when it cannot be read.
    virtual bool ConvertEffectFile(const char* path, IExporter& exporter) = 0;
    // Loads a texture by name; false when it cannot be loaded.
    virtual bool LoadTexture(const char* name) = 0;
};

// The installed system (null: none). The caller keeps it alive while it is installed.
void SetEffectsManager(IEffectsManager* manager);
IEffectsManager* GetEffectsManager();

} // namespace Zint
