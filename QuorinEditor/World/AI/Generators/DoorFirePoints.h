// The special points of a generation: door points at the narrow passages of an AI area (the centroids
// of its long thin triangles, merged when close) and fire points along the obstacle segments, where a
// fire-point class fits when enough of its fire rays are free and enough of its hide rays are blocked.
// The up vector is (0, 1, 0); rays are World::SegmentQuery segments.
#pragma once

#include "math/Vector3.h"

#include <cstdint>
#include <vector>

namespace Zint {

class AIAreaObject;
class AreaObstacles;
class TaskProgress;
class WayPointObject;
struct FirePointClass;

struct FirePointCandidate {
    uint32_t flags = 0;        // 1 from EvaluateFirePoint; bit 0 sets the fire direction from side
    Vector3 ground;            // where the waypoint goes
    Vector3 direction;         // the facing of the fire point
    Vector3 side;              // direction x up
    Vector3 firePosition;
    Vector3 hidePosition;
    int32_t classKey = -1;     // the key of the class that fitted
};

struct NarrowTriangle {
    Vector3 corners[3];        // in the area's own space
};

// Triangles whose longest-to-shortest edge ratio exceeds 3 and whose area is below 60, in order.
void FindNarrowTriangles(const AIAreaObject& area, std::vector<NarrowTriangle>& out);
// Fills the set's door points; a stop leaves them empty.
void GenerateDoorPoints(AreaObstacles& set, TaskProgress* dialog);
// Fills the set's fire candidates from its obstacle segments; a stop leaves them empty.
void GenerateSegmentFirePoints(AreaObstacles& set, TaskProgress* dialog);
// The probe points of one obstacle segment: its ends, its midpoint from length 10, and every 5 units
// from 10 along while short of 10 before its end, from length 20.
std::vector<Vector3> SegmentProbePoints(const Vector3& a, const Vector3& b);

// The first class that fits at the place, or with allowPartial the best one scoring above 0.1.
bool EvaluateFirePoint(const Vector3& position, const Vector3& direction, FirePointCandidate& out, bool allowPartial);
// The fire and hide fans of a class from the two positions; score, when given, falls with each share
// below its level. An empty fan counts as 0 percent.
bool CheckFireAndHideSectors(const Vector3& fire, const Vector3& hide, const Vector3& direction,
                             const FirePointClass& fireClass, float* score);
// The ground under a probe (from 2 above to 50 below).
bool FindFirePointGround(const Vector3& probe, Vector3& hit);
// Drops candidates with the flags of an earlier one, its ground nearer than 10 and its direction nearer
// than 0.01.
void RemoveDuplicateFirePoints(std::vector<FirePointCandidate>& list);
// Makes the candidate's waypoint a fire point of its class (yaw, type 1, direction, class, offsets).
void ApplyFirePointCandidate(WayPointObject& waypoint, const FirePointCandidate& candidate);
// A fire point where the user picks, in group 0, with its own undo record; null when no class fits.
WayPointObject* CreateWayPointByRay(const Vector3& position, const Vector3& direction, bool allowPartial);

} // namespace Zint
