// The point generators of the smart waypoint generator: the area-fill Generator spaces points by the
// potential field, the PathGenerator places them along a path area's polyline. One generator serves
// one generation pass; Generate reports through the progress window, stops when asked and keeps in
// out the points placed so far.
#pragma once

#include "World/AI/Generators/PotentialField.h"
#include "World/AI/SmartGenerationOptions.h"
#include "World/ObjectRef.h"

#include "math/Vector3.h"

#include <vector>

namespace Zint {

class AreaObstacles;
class TaskProgress;
class WayPointObject;

class IGenerator {
public:
    // The initial waypoints are those already in the area; they are held, so one deleted while the
    // progress window runs the editor is passed over.
    IGenerator(const AreaObstacles* obstacles, const std::vector<WayPointObject*>& initial,
               const SmartGenerationOptions& options);
    virtual ~IGenerator();
    IGenerator(const IGenerator&) = delete;
    IGenerator& operator=(const IGenerator&) = delete;

    // Places up to count points (the dialog may be null); false when refused or stopped.
    virtual bool Generate(TaskProgress* dialog, int count, std::vector<Vector3>& out) = 0;

protected:
    std::vector<Vector3> InitialPositions() const;

    const AreaObstacles* m_Obstacles;   // not owned; none for a path
    std::vector<ObjectRef> m_InitialWaypoints;
    SmartGenerationOptions m_Options;
};

// Fills an ordinary AI area: from a random free start point, each new point is found downhill from
// the last one, accepted below the area's Barrier and added to the field.
class Generator final : public IGenerator {
public:
    Generator(const AreaObstacles& obstacles, const std::vector<WayPointObject*>& initial,
              const SmartGenerationOptions& options);
    // Refuses at once (false, nothing placed) an area whose values CheckAreaGenerationValues refuses.
    bool Generate(TaskProgress* dialog, int count, std::vector<Vector3>& out) override;
    PotentialField& GetField() { return m_Field; }
    // The points of the last fill that bridge a link cut by an obstacle's corner: the last ones of its
    // output, placed where both ends can link to them whatever the field there.
    int GetBridgeCount() const { return m_Bridges; }

private:
    PotentialField m_Field;
    int m_Bridges = 0;
};

// Places points along a polyline every spacing units (counted in steps of 0.05 carried over corners).
class PathGenerator final : public IGenerator {
public:
    // A path too long for its steps stops at this many, with a warning.
    static constexpr int kMaxSteps = 1 << 24;

    PathGenerator(std::vector<Vector3> path, float spacing, const std::vector<WayPointObject*>& initial,
                  const SmartGenerationOptions& options);
    bool Generate(TaskProgress* dialog, int count, std::vector<Vector3>& out) override;

private:
    std::vector<Vector3> m_Path;
    float m_Spacing;
};

} // namespace Zint
