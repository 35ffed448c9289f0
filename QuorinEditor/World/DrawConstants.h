// Pixel shader constants of the editor's default pixel shader while the editor draws its models and
// overlays; the caller has that shader selected.
#pragma once

#include <cstdint>

namespace Zint {

class RenderServer;

// c0 = (first ? 0 : 1, second ? 0 : 1, 0, 0). Nothing without a server or device.
void SetDrawFlagsConstant(RenderServer* server, bool first, bool second);
// c1 = the ARGB colour as (r, g, b, a), each byte / 255. Nothing without a server or device.
void SetDrawColorConstant(RenderServer* server, uint32_t argb);

} // namespace Zint
