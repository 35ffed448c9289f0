// The AI navigation kinds the World makes by class ID.
#pragma once

namespace Zint {

class IActorAIServices;

// Registers the object factories of the AI area (class 11) and the waypoint (class 9); the level's
// "AIAR" and "WAYP" chunks are read through them; and the AI anchor as tag point kind 1.
void RegisterAIKinds();

// Start-up data of the AI navigation objects: makes the anchor types manager (once) and loads
// g_gamedir + "Scripts\anchors.zintvs" into it (a missing file leaves it empty, silently), then the
// fire-point classes named by g_firepointpath (a missing file warns). Returns the classes' result.
bool LoadAINavigationData();

// The actors' view of the waypoints (by game unique ID), the AI anchors of the World, the job
// manager's templates and the idle jobs of the level's jobs file (cached). Not installed here: the
// shell installs it.
IActorAIServices& GetAINavigationActorServices();

} // namespace Zint
