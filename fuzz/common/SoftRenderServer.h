// A render server on the software device, as the editor's view sets it up: made on the first call and
// kept for the rest of the run, with the quiet output already in place.
#pragma once

namespace Zint {
class RenderServer;
}

namespace Zint::Fuzz {

RenderServer& SoftRenderServer();

} // namespace Zint::Fuzz
