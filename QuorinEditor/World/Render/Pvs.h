// The potentially visible set of every visibility area: the other areas that can be seen from anywhere
// inside it, found by following sequences of portals and cutting each later portal down to the part
// seen through all earlier ones (separating planes).
#pragma once

namespace Zint {

class World;

// Rebuilds the list of every visibility area of the level; returns the number of areas.
int BuildPotentialVisibleSet(World& world);

// The editor command: reports the work, rebuilds and tells the selection listeners.
void RunBuildPvsCommand(World& world);

} // namespace Zint
