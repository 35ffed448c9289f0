// The nearest hit of the World's line queries: entries are offered nearest first and a box that lies
// wholly farther from the start than the best hit so far is passed over. The one hit loop of
// World::SegmentQuery and of the AI's ground probes.
#pragma once

#include "World/World.h"
#include "World/WorldKinds.h"
#include "World/WorldParts.h"

#include "math/Box3.h"
#include "math/Vector3.h"

namespace Zint {

// The squared distance from p to the nearest point of the box (0 inside or on it).
inline float SquaredDistanceToBox(const Vector3& p, const Box3& box)
{
    float sq = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        const float v = p[axis];
        const float d = v < box.min[axis] ? box.min[axis] - v : (v > box.max[axis] ? v - box.max[axis] : 0.0f);
        sq += d * d;
    }
    return sq;
}

// Whether nothing in the box can be nearer to the start than the best hit (bestSq squared away): its
// nearest point is farther. Both corners far is not enough, a box can still come nearer between them.
inline bool BoxBehindBest(const Box3* box, const Vector3& start, bool haveBest, float bestSq)
{
    return haveBest && box && SquaredDistanceToBox(start, *box) > bestSq;
}

// A brush entry of a segment query as its filters see it.
struct SegmentBrush {
    IWorldBrush* brush = nullptr;
    uint32_t flags = 0, other = 0;
    bool hidden = false;
    bool fewSets = false;   // fewer than two collision sets
};

// What World::SegmentQuery leaves out: hidden brushes unless asked for, brushes out of segment queries,
// of the flare's test while it runs, and of the ground probes under the segment filter.
inline bool SegmentQuerySkips(const SegmentBrush& b, bool includeHidden, bool flare, bool filter)
{
    return (b.hidden && !includeHidden) || (b.flags & BRUSH_NO_SEGMENT_QUERY) ||
           (flare && (b.other & BRUSH2_NO_FLARE_TEST)) || (filter && (b.fewSets || (b.other & BRUSH2_NO_GROUND_PROBE)));
}

// The nearest hit of the segment start-end (length at least 0.0001) among n entries in the given order,
// then the terrain when given. boxAt(i) is the i-th entry's box; brushAt(i, &brush) fills its brush and
// is false for an entry to leave out, asked before the box is judged.
template <class BoxAt, class BrushAt>
bool NearestSegmentHit(const Vector3& start, const Vector3& end, int n, BoxAt&& boxAt, BrushAt&& brushAt,
                       ITerrain* terrain, bool includeHidden, int option, Vector3* hit)
{
    if (n == 0)
        return terrain && terrain->SegmentCast(start, end, hit);
    Vector3 direction = end - start;
    const float length = direction.GetLength();
    direction *= 1.0f / length;
    const bool filter = SegmentQueryFilter::IsOn(), flare = IsFlareSegmentTest();
    bool found = false;
    Vector3 best;
    float bestSq = 0.0f;
    for (int i = 0; i < n; ++i) {
        SegmentBrush b;
        if (!brushAt(i, &b))
            continue;
        if (BoxBehindBest(boxAt(i), start, found, bestSq))
            continue;
        if (SegmentQuerySkips(b, includeHidden, flare, filter))
            continue;
        Vector3 p;
        if (!b.brush->RayIntersect(start, direction, length, &p, option, nullptr))
            continue;
        const float sq = (p - start).GetSquaredLength();
        if (!found || sq < bestSq) {
            found = true;
            best = p;
            bestSq = sq;
        }
    }
    if (terrain) {
        Vector3 tp;
        if (terrain->SegmentCast(start, end, &tp) && (!found || (tp - start).GetSquaredLength() < bestSq)) {
            found = true;
            best = tp;
        }
    }
    if (found && hit)
        *hit = best;
    return found;
}

} // namespace Zint
