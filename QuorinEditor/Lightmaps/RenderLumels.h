// The lumel loop of every bake: renders the lumels of the renderer's current pass under the task's
// progress, on the task's threads.
#pragma once

#include "PhotonRender/BakeContext.h"

namespace Zint {

class LightmapTexture;
class TaskArena;
class TaskProgress;

namespace photon {
class Renderer;
}

// Renders every lumel of the renderer's pass (Begin must have succeeded; `target` is its lightmap).
// Before each line the progress shows the lines done in percent, row 2 "<lines done> of <height>" and
// rows 7 to 9 the primary, photon and shadow rays of `statistics`; row 3 the working pixel, every 32
// lumels on one thread, else the last line's. On several threads the lines are counted in lumels
// finished, shown by the calling thread between its pieces of a block of lines, and the rays are
// those at the block's start. Stop is read there too (and by the workers): false when the pass was
// stopped, and the pass ends. The counters of the lumels go
// to `statistics`; the lumels do not depend on `threads` (0: every core, 1: the calling thread alone),
// and Low Priority lowers the workers only.
bool RenderLumels(const BakeRenderContext& context, BakeStatistics& statistics, photon::Renderer& renderer,
                  TaskProgress& progress, LightmapTexture& target, unsigned threads = 0);
// The same on the threads of an arena of the progress that the caller keeps from pass to pass (a
// bake's passes then meet the same threads, started once).
bool RenderLumels(const BakeRenderContext& context, BakeStatistics& statistics, photon::Renderer& renderer,
                  TaskProgress& progress, LightmapTexture& target, TaskArena& arena);

} // namespace Zint
