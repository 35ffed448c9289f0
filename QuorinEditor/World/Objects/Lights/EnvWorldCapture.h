// The environment sample's face renderer over the World's render path: each face is one frame of the
// level drawn into a square target of the device and read back.
#pragma once

#include "World/Objects/Lights/EnvSampleObject.h"

#include <vector>

namespace Zint {

class TaskProgress;
class RenderServer;
class World;
class WorldRenderer;

// Both must outlive the renderer made. The target is cleared to the colour (the terrain's fog colour)
// with depth 1 before each frame.
EnvFaceRenderer MakeWorldFaceRenderer(WorldRenderer& renderer, RenderServer& server, uint32_t clearColor);

// The samples the "Render Environment Samples" command renders: the enabled environment samples in the
// order of the level's light list; only the selected ones when the selection holds an environment sample.
std::vector<EnvSampleObject*> GetEnvSamplesToRender(World& world);

// Captures the cube map of each sample of GetEnvSamplesToRender through the renderer and saves it in
// the level folder. The progress (may be null) shows "Samples rendered:", "Rendering <name>.." and
// "<n> of <count>"; its Stop button ends the run before the next sample, and a sample deleted
// meanwhile is passed over. A sample that fails logs
// "WARNING: Failed to generate cubemap for <name>". Returns the number of cube maps made.
int RenderEnvSamples(World& world, const EnvFaceRenderer& renderer, TaskProgress* progress);

} // namespace Zint
