// What the placed effects need of the particle-effect system: running effect instances made from
// effect files, the conversion of an effect file for the game, flare textures, reloads of changed
// effect files, and the particle renderer that draws the frame's particles (World/Render/ParticleQueue.h).
// The World's render set-up installs the system; while none is installed no effect runs, no texture
// loads and effect objects show their editor models.
#pragma once

#include "World/Render/ParticleQueue.h"
#include "math/Box3.h"
#include "math/Vector3.h"

#include <cstdint>
#include <memory>

namespace Zint {

class IExporter;
struct Matrix;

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
    // Reloads the effect files changed on disk; the number of definitions replaced.
    virtual int ReloadEffects() { return 0; }
    // Releases the definitions a reload replaced (their instances must have been made anew).
    virtual void ClearReloadedEffects() {}
};

// The installed system (null: none). The caller keeps it alive while it is installed. Installing one
// starts the effects of the World's particle objects that have a file but could not run without it.
void SetEffectsManager(IEffectsManager* manager);
IEffectsManager* GetEffectsManager();

// The reload-effects command: reloads the changed effect files and, when any was replaced, restarts
// every effect object of the World; the number replaced.
int ReloadWorldEffects();

} // namespace Zint
