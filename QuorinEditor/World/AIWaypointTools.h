// The AI generation manager's link tools as the command panel reaches them (its other tools are on
// IAIGenerationManager). They work on the selected waypoints unless said otherwise and push their own
// undo records. A manager implements the interface beside IAIGenerationManager; a manager without it
// logs for each tool that it is not built and does nothing.
#pragma once

#include "math/Vector3.h"

namespace Zint {

class ObjectClass;
class World;

class IAIWaypointTools {
public:
    virtual ~IAIWaypointTools() = default;

    // The two link distances of BuildWaypointNetworks: within local networks, and to portal points.
    virtual void SetLinkDistances(float point, float portal);
    // group -2: every local network; the angle in degrees.
    virtual void BuildWaypointNetworks(int group, bool portalWithPortal, bool portalWithLocal, float angle,
                                       bool sweepBox);
    virtual void RemoveCommonLinks();
    // Every link between two portal points of the level.
    virtual void ClearPortalLinks();
    virtual void CorrectSelectedWaypoints();
    virtual void GenerateVisionLevels();
    // Links two waypoints both ways when the link test over the distance passes.
    virtual bool TryLinkWaypoints(ObjectClass* a, ObjectClass* b, float distance) const;
    // The agent box of the half-width passes everywhere between the points.
    virtual bool CanLinkPoints(const Vector3& a, const Vector3& b, float halfWidth) const;
    // A waypoint placed from the point along the direction (a fire point of the classes the fire-point
    // switches allow), attached with its creation record; null when no place is found.
    virtual ObjectClass* CreateWayPointByRay(const Vector3& point, const Vector3& direction, bool firePoint);
};

// The tools of the World's generation manager; one that logs for each tool when it has none.
IAIWaypointTools& GetAIWaypointTools(World& world);

} // namespace Zint
