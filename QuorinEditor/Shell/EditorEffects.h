// The editor's effect system: the particle renderer (room for 512 emitters) and the effects manager,
// made by the World's render set-up through the factory installed here, serving the placed effects
// (World/Objects/Effects/EffectSystem.h) and the frame's particles (World/Render/ParticleQueue.h).
#pragma once

#include "World/Render/ParticleQueue.h"

#include <memory>

namespace Zint {

class RenderServer;

inline constexpr int kEditorMaxParticleEmitters = 512;

// The renderer and then the manager on the server, installed for the placed effects until it goes;
// null when an effects manager exists already.
std::unique_ptr<IEffectSystem> CreateEditorEffects(RenderServer& server);
// Makes CreateEditorEffects the World's effect system factory.
void RegisterEditorEffects();

} // namespace Zint
