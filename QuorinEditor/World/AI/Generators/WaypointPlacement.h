// Waypoints placed on the ground: the grid fill of an AI area, the open zone grown around a point,
// and the projections with their undo record.
#pragma once

#include "Undo/UndoInterface.h"
#include "World/ObjectRef.h"

#include "math/Box3.h"
#include "math/Vector3.h"

#include <vector>

namespace Zint {

class WayPointObject;
class World;

// How far above a waypoint the ray of "Project" starts, and how far above the ground it leaves a
// waypoint that is no fire point.
constexpr float kProjectRaise = 3.0f;
constexpr float kProjectLift = 0.15f;

// What the ray of a projection meets first going down from raise above the point (brushes of mask 1,
// hidden ones too, and the terrain); false when it meets nothing.
bool FindWaypointGround(World& world, const Vector3& point, float raise, int option, Vector3& hit);

// The bounds of the points (empty: from +infinity to -infinity).
Box3 ComputePointBounds(const Vector3* points, int count);

// Waypoints moved by a projection ("UID Waypoints").
class ProjectGameWaypointsUndo final : public IUndoInterface {
public:
    const char* GetName() override { return "UID Waypoints"; }
    void Undo() override { Apply(false); }
    void Redo() override { Apply(true); }
    void Add(WayPointObject* waypoint, const Vector3& before, const Vector3& after);
    bool IsEmpty() const { return m_Moves.empty(); }

private:
    struct Move {
        ObjectRef waypoint;
        Vector3 before, after;
    };
    void Apply(bool after);
    std::vector<Move> m_Moves;
};

} // namespace Zint
