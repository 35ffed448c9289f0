// The yaw and the side of fire points from the geometry around them, and the side's undo record.
#pragma once

#include "Undo/UndoInterface.h"
#include "World/ObjectRef.h"

#include "math/Quaternion.h"
#include "math/Vector3.h"

#include <cstdint>
#include <map>
#include <vector>

namespace Zint {

class WayPointObject;

// The open side of a fire point, across its facing; false when both or neither are open.
bool ComputeFirePointSide(WayPointObject* waypoint, Vector3& side);

// The rotations of fire points before they were turned.
using FirePointTurns = std::map<WayPointObject*, Quaternion>;

// The fire-point flags and rotations of waypoints before and after their directions were set ("Fire
// points directions").
class World_UndoGenerateFirePointsDirection final : public IUndoInterface {
public:
    struct State {
        uint32_t flags;
        Quaternion rotation;
    };
    const char* GetName() override { return "Fire points directions"; }
    void Undo() override { Apply(false); }
    void Redo() override { Apply(true); }
    void Add(WayPointObject* waypoint, const State& before, const State& after);
    bool IsEmpty() const { return m_Entries.empty(); }

private:
    struct Entry {
        ObjectRef waypoint;
        State before, after;
    };
    void Apply(bool after);
    std::vector<Entry> m_Entries;
};

} // namespace Zint
