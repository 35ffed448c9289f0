/*
 * Gives every link tool a fallback that logs its name and changes nothing, returning false or null
 * where a result is due. GetAIWaypointTools hands out the manager's own tools or this fallback, so
 * callers get a usable reference either way.
 */
#include "World/AIWaypointTools.h"

#include "World/World.h"

#include "Kernel/Report.h"

namespace Zint {

namespace {

void NotBuilt(const char* name) { LogPrint("%s: not available (needs the AI generators, not built yet)", name); }

} // namespace

void IAIWaypointTools::SetLinkDistances(float, float) { NotBuilt("SetLinkDistances"); }
void IAIWaypointTools::BuildWaypointNetworks(int, bool, bool, float, bool) { NotBuilt("BuildWaypointNetworks"); }
void IAIWaypointTools::RemoveCommonLinks() { NotBuilt("RemoveCommonLinks"); }
void IAIWaypointTools::ClearPortalLinks() { NotBuilt("ClearPortalLinks"); }
void IAIWaypointTools::CorrectSelectedWaypoints() { NotBuilt("CorrectSelectedWaypoints"); }
void IAIWaypointTools::GenerateVisionLevels() { NotBuilt("GenerateVisionLevels"); }
bool IAIWaypointTools::TryLinkWaypoints(ObjectClass*, ObjectClass*, float) const
{
    NotBuilt("TryLinkWaypoints");
    return false;
}
bool IAIWaypointTools::CanLinkPoints(const Vector3&, const Vector3&, float) const
{
    NotBuilt("CanLinkPoints");
    return false;
}
ObjectClass* IAIWaypointTools::CreateWayPointByRay(const Vector3&, const Vector3&, bool)
{
    NotBuilt("CreateWayPointByRay");
    return nullptr;
}

IAIWaypointTools& GetAIWaypointTools(World& world)
{
    // Static, so the reference is still valid after the return.
    static IAIWaypointTools none;
    // The cast goes across to an interface beside IAIGenerationManager; in pointer form it gives
    // null on failure, where a reference cast would throw.
    auto* tools = dynamic_cast<IAIWaypointTools*>(&world.GetAIGenerationManager());
    return tools ? *tools : none;
}

} // namespace Zint
