// The potential field that spaces generated waypoints: every waypoint, obstacle segment and plant
// point carries a bump of potential over the XZ plane; a position is acceptable where the sum falls
// below the area's Barrier, and candidates move downhill to get there. The sources sit in six
// mapped quadtrees: waypoints, segments and plants, once for potential and once for force queries,
// each with its own cache of the sources near its last query.
#pragma once

#include "World/AI/Generators/MappedQuadTree.h"

#include "math/Vector3.h"

#include <cstdint>
#include <vector>

namespace Zint {

class AIAreaObject;
class AreaObstacles;
class IAreaDrawTarget;

// The point kernel: potential exp(-3 (b^2 + c^2)) with b, c the scaled offsets in x and z.
float PointPotential(const QPointItem& source, const Vector3& p);
Vector3 PointGradient(const QPointItem& source, const Vector3& p);
// The segment kernel: nothing behind the normal, exp(-4 b^2) across the segment's span, half of a
// round bump beyond its ends.
float SegmentPotential(const QSegmentItem& source, const Vector3& p);
Vector3 SegmentGradient(const QSegmentItem& source, const Vector3& p);

// The area's values the generators read: the radii and SimulatorStep above 0, Accurancy above 0 (a
// descent with a step of 0 never moves) and a finite Barrier. Each value refused prints "WARNING: "
// with the area's name and the value.
bool CheckAreaGenerationValues(const AIAreaObject& area);

// The most a descent runs: sweeps of a ring descent, steps of a gradient descent, probes of one ring.
constexpr int kMaxDescentSteps = 10000;
constexpr int kMaxRingProbes = 100000;

class PotentialField {
public:
    // The values come from the obstacle set's area, which CheckAreaGenerationValues has accepted.
    PotentialField(const AreaObstacles& obstacles, int gradientFlow);
    PotentialField(const PotentialField&) = delete;
    PotentialField& operator=(const PotentialField&) = delete;

    // Brings the six layers up to the point list and the obstacle set, and empties their caches.
    void Rebuild();
    float GetPotential(const Vector3& p);
    Vector3 GetForce(const Vector3& p);

    // A point below Barrier with room to link (AreaObstacles::HasRoomToLink) reached from the start, or
    // (tryRandom) a random free one that is; false leaves out = from.
    bool PlacePoint(const Vector3& from, Vector3& out, bool tryRandom = true);
    // Below Barrier and with room to link.
    bool IsPlaceable(const Vector3& p);
    Vector3 RingDescent(const Vector3& from, float threshold, float angleStep, float radius);
    Vector3 GradientDescent(const Vector3& from, float threshold, float step);

    // Some query met more sources than a result holds (the ones beyond were left out).
    bool HitQueryCap() const { return m_CapWarned; }

    std::vector<Vector3> m_Points;   // the current waypoint positions
    // Every query sums every source instead of the trees' (the benchmark's reference).
    bool m_ScanAllSources = false;
    float m_BrRadius = 0.0f, m_WpRadius = 0.0f, m_VegRadius = 0.0f, m_Barrier = 0.0f, m_Accurancy = 0.0f;
    int32_t m_GradientFlow = 0;

private:
    float LayerPotential(PointQuadTree& layer, const Vector3& p);
    Vector3 LayerGradient(PointQuadTree& layer, const Vector3& p);
    float LayerPotential(SegmentQuadTree& layer, const Vector3& p);
    Vector3 LayerGradient(SegmentQuadTree& layer, const Vector3& p);
    template <typename Tree>
    void Refresh(Tree& layer, const Vector3& p);

    const AreaObstacles& m_Obstacles;
    std::vector<QPointItem> m_WaypointSources, m_PlantSources;
    std::vector<QSegmentItem> m_SegmentSources;
    bool m_ObstaclesInserted = false;
    PointQuadTree m_Waypoints, m_WaypointForce;   // layers 1 and 4
    SegmentQuadTree m_Segments, m_SegmentForce;   // layers 2 and 5
    PointQuadTree m_Plants, m_PlantForce;         // layers 3 and 6
    bool m_CapWarned = false;
};

// The field's value as a colour: 0 pure green, 0.5 black, 1 pure red.
uint32_t AreaPointColor(float value);
// Paints the field over the area (the area's drawing calls it while its ShowField is on).
void DrawAreaObstacles(AIAreaObject& area, IAreaDrawTarget& target);

} // namespace Zint
