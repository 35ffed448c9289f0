// The AI navigation kinds the World makes by class ID.
#pragma once

namespace Zint {

// Registers the object factories of the AI area (class 11) and the waypoint (class 9); the level's
// "AIAR" and "WAYP" chunks are read through them; and the AI anchor as tag point kind 1.
void RegisterAIKinds();

} // namespace Zint
