// The selection tools and the fire-point placement of the waypoint links page, apart from the page.
#pragma once

#include "math/Vector3.h"

#include <functional>
#include <vector>

namespace Zint {

class ObjectClass;

// Whether the segment from a to b hits something.
using SegmentTest = std::function<bool(const Vector3& a, const Vector3& b)>;
// The level's brushes under the ground-probe filter.
bool LevelSegmentHits(const Vector3& a, const Vector3& b);

// Where a fire point goes for a pick at the hit point with the surface normal: at the end of the wall
// nearest along the surface on one side (offsets 0, 0.1, ... up to 5), else on the other; the hit
// point itself when the wall runs on beyond 5 both ways.
Vector3 FindFirePointPosition(const Vector3& hit, const Vector3& normal, const SegmentTest& segmentHits);

// The selection with, for each selected waypoint, the unselected waypoints near it: in the box of
// +/- (250, 100, 250), of its group (or exactly one of the two without a group), closer than 1.5
// times the nearest of them. Each object once, the selection first.
std::vector<ObjectClass*> SelectNearestWayPoints(const std::vector<ObjectClass*>& selection);

// The selected waypoints and the waypoints they link to (not portal to portal), each once; false
// (out untouched) when the selection holds anything else.
bool GrowWayPointSelection(const std::vector<ObjectClass*>& selection, std::vector<ObjectClass*>& out);

} // namespace Zint
