// What a subsystem above the World draws over every scene the World renders, after the World's own
// overlays (the lightmap compiler's photon map view). One hook, installed at start-up.
#pragma once

namespace Zint {

class RenderServer;
class World;

using SceneOverlayHook = void (*)(World& world, RenderServer& server);
// Null removes it.
void SetSceneOverlayHook(SceneOverlayHook hook);
SceneOverlayHook GetSceneOverlayHook();

} // namespace Zint
