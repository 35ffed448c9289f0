// The brush custom parameter kinds: installs the factory of every kind in the registry.
#pragma once

namespace Zint {

// Called once at start-up (again is harmless).
void RegisterBrushCustomKinds();

} // namespace Zint
