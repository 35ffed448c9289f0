// What stands in the way of waypoints in an AI area: the sides of brushes inside the area's box, the
// border edges of the area's own triangles and plants, gathered once before points are generated;
// and the small geometric tests against an AI area that the whole generator uses. The up vector is
// (0, 1, 0); tests against the area go through its ray operations, tests against the level through
// World::SegmentQuery.
#pragma once

#include "World/AI/Generators/DoorFirePoints.h"
#include "World/AI/SmartGenerationOptions.h"
#include "World/Vegetation/Vegetation.h"

#include "math/Box3.h"
#include "math/Vector3.h"

#include <vector>

namespace Zint {

class AIAreaObject;
class WayPointObject;
class WorldBrush;

// A segment that repels on the side its normal points to.
struct ObstacleSegment {
    Vector3 a, b;
    Vector3 normal;
};

// Capacities of the queries that gather obstacles and waypoints; results beyond them are not kept.
constexpr int kObstacleBrushQueryCapacity = 5000;
constexpr int kObstaclePlantQueryCapacity = 5096;
constexpr int kAreaWaypointCapacity = 16000;
// Random points FindRandomPoint tries before it fails.
constexpr int kRandomPointTries = 500;

class AreaObstacles {
public:
    // Fills the set (once); a path area gathers nothing.
    void Build(AIAreaObject* area, const SmartGenerationOptions& options);
    bool IsPointFree(const Vector3& point) const;
    // Whether a waypoint at the point, put on the ground as "Project" puts it, has room to link: its
    // agent box there is free and has ground under every corner (every link tests the box at both of
    // its ends). A point on a ledge it cannot step off (the rim of a column's base beside the shaft)
    // or in a slot narrower than the box has none. Without ground below, or without the World's AI
    // manager, the link run decides (it asks for Project).
    bool HasRoomToLink(const Vector3& point) const;
    // A random free point on the area's surface, or false after kRandomPointTries misses.
    bool FindRandomPoint(Vector3& out) const;
    void ComputeTotalArea();
    bool IsAreaBorderPoint(const Vector3& point) const;
    bool IsAreaBorderEdge(const Vector3& a, const Vector3& b) const { return IsAreaBorderPoint((a + b) * 0.5f); }

    std::vector<ObstacleSegment> m_Segments;
    std::vector<WorldBrush*> m_Brushes;                 // not owned
    std::vector<Vegetation::Instance*> m_Plants;        // not owned
    std::vector<Vector3> m_PlantPoints;                 // one per plant, on the area's surface
    std::vector<Vector3> m_DoorPoints;
    std::vector<FirePointCandidate> m_FireCandidates;
    AIAreaObject* m_Area = nullptr;                     // not owned
    bool m_Outdoor = false;
    float m_TotalArea = 0.0f;

private:
    void AddBrushSides(const Box3& box);
    void AddPlants(const Box3& box);
    void AddBorderEdges();
};

// Appends the World's waypoints that belong to the area.
void CollectAreaWaypoints(AIAreaObject* area, std::vector<WayPointObject*>& out, bool outdoor);
// The World's waypoints whose position lies in the box (bounds inclusive), in list order, at most capacity.
int CollectWaypointsInBox(const Box3& box, WayPointObject** out, int capacity);
// height 0 or less: the area lies anywhere above or below; otherwise within height above the point.
bool IsPointInArea(AIAreaObject* area, const Vector3& point, float height);
// Within 2.5 of the path's polyline (closed paths include the closing segment).
bool IsPointNearPath(AIAreaObject* path, const Vector3& point);
// The area's surface straight above (up to 400) or else below (up to 400) the point, raised by 0.1.
bool ProjectOntoArea(AIAreaObject* area, float x, float y, float z, Vector3& out);
// The area's surface lies within 100 above or below.
bool IsNearAreaSurface(AIAreaObject* area, const Vector3& point);
// The terrain lies within 10 above to 40 below.
bool HasGroundBelow(const Vector3& point);
// The area's polyline in world space: its points, and the first again for a closed path.
std::vector<Vector3> AreaWorldPolyline(const AIAreaObject& area);

} // namespace Zint
