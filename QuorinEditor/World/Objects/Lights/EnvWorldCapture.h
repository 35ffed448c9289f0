// The environment sample's face renderer over the World's render path: each face is one frame of the
// level drawn into a square target of the device and read back.
#pragma once

#include "World/Objects/Lights/EnvSampleObject.h"

namespace Zint {

class RenderServer;
class WorldRenderer;

// Both must outlive the renderer made. The target is cleared to the colour (the terrain's fog colour)
// with depth 1 before each frame.
EnvFaceRenderer MakeWorldFaceRenderer(WorldRenderer& renderer, RenderServer& server, uint32_t clearColor);

} // namespace Zint
