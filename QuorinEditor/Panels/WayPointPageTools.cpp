/*
 * Works out positions and object lists for the waypoint page and returns them, changing no object
 * or selection itself. Fire-point placement is pure geometry over a segment test handed in by the
 * caller, and LevelSegmentHits is the test that asks the current world. Both selection tools build
 * a fresh list through AppendOnce, which keeps the first place of an object and drops repeats.
 * Without a world or a quadtree the nearest search still returns the selection.
 */
#include "Panels/WayPointPageTools.h"

#include "World/AI/WayPointObject.h"
#include "World/SelectionManager.h"
#include "World/World.h"

#include "Visibility/QuadTree.h"
#include "math/Box3.h"

#include <algorithm>
#include <limits>

namespace Zint {

namespace {

constexpr float kProbeStep = 0.1f, kProbeReach = 5.0f;
constexpr int kMaxNearCandidates = 5096;
const Vector3 kNearBox(250.0f, 100.0f, 250.0f);

void AppendOnce(std::vector<ObjectClass*>& list, ObjectClass* object)
{
    if (object && std::find(list.begin(), list.end(), object) == list.end())
        list.push_back(object);
}

} // namespace

bool LevelSegmentHits(const Vector3& a, const Vector3& b)
{
    World* world = g_WorldSg;
    if (!world)
        return false;
    const SegmentQueryFilter filter(true, false);
    Vector3 hit;
    // Only the yes or no is used; the hit point is thrown away.
    return world->SegmentQuery(a, b, &hit, int(SELKIND_BRUSH), false, false, 0);
}

Vector3 FindFirePointPosition(const Vector3& hit, const Vector3& normal, const SegmentTest& segmentHits)
{
    const Vector3 into = normal * -1.0f;
    // Runs level along the wall: normal (0, 0, 1) gives into (0, 0, -1) and side (1, 0, 0). A
    // vertical normal gives a zero side, and the result is then the hit point.
    const Vector3 side = into.Cross(Vector3(0.0f, 1.0f, 0.0f));
    auto missesAt = [&](float t) {
        const Vector3 a = hit + side * t;
        // Starts 2 in front of the surface and ends 10 behind it, so a miss means the wall has
        // ended at this offset.
        return !segmentHits(a - into * 2.0f, a + into * 10.0f);
    };
    // The offsets add up in single precision.
    for (float t = 0.0f; t <= kProbeReach; t += kProbeStep)
        if (missesAt(t))
            return hit + side * (t - kProbeStep);
    // Reached only when the whole positive side hit. Both loops step back to the last offset that
    // still hit: a first miss at 1.3 gives 1.2.
    for (float t = 0.0f; t >= -kProbeReach; t -= kProbeStep)
        if (missesAt(t))
            return hit + side * (t + kProbeStep);
    return hit;
}

std::vector<ObjectClass*> SelectNearestWayPoints(const std::vector<ObjectClass*>& selection)
{
    std::vector<ObjectClass*> result;
    World* world = g_WorldSg;
    std::vector<QuadTreeData*> found(size_t{kMaxNearCandidates}, nullptr);
    for (ObjectClass* object : selection) {
        if (!object)
            continue;
        Vector3 p;
        object->GetPosition(&p);
        AppendOnce(result, object);
        auto* wp = dynamic_cast<WayPointObject*>(object);
        if (!wp || !world || !world->HasQuadTree())
            continue;
        const int n = world->GetQuadTree().QueryBoxByMask(Box3(p - kNearBox, p + kNearBox), found.data(),
                                                          kMaxNearCandidates, DrawObject::kQuadTreeChannel,
                                                          WayPointObject::kQuadTreeFlagMask);
        const int32_t h = wp->GetGroupID();
        std::vector<std::pair<WayPointObject*, float>> candidates;
        float nearest = std::numeric_limits<float>::infinity();
        for (int i = 0; i < n; ++i) {
            auto* other = dynamic_cast<WayPointObject*>(static_cast<ObjectClass*>(found[size_t(i)]->m_Owner));
            if (!other || other->IsSelected())
                continue;
            // Group 2 takes 2 and -1 but not 3; -1 takes every group except -1.
            const int32_t g = other->GetGroupID();
            // Portal points are not followed from portal points.
            if (!((g == h && g != -1) || ((g == -1) != (h == -1))))
                continue;
            Vector3 q;
            other->GetPosition(&q);
            const float d = (q - p).GetLength();
            candidates.emplace_back(other, d);
            nearest = std::min(nearest, d);
        }
        // Needs a second pass because the nearest distance is final only now. Distances 10, 14 and
        // 15 give a limit of 15, which keeps 10 and 14.
        for (const auto& [other, d] : candidates)
            if (d < 1.5f * nearest)
                AppendOnce(result, other);
    }
    return result;
}

bool GrowWayPointSelection(const std::vector<ObjectClass*>& selection, std::vector<ObjectClass*>& out)
{
    // Checked in full before anything is built, which makes the static_cast below valid; a null
    // entry also fails here.
    for (ObjectClass* object : selection)
        if (!dynamic_cast<WayPointObject*>(object))
            return false;
    std::vector<ObjectClass*> result;
    for (ObjectClass* object : selection) {
        auto* wp = static_cast<WayPointObject*>(object);
        AppendOnce(result, wp);
        for (WayPointObject* target : wp->GetLinkTargets())
            if (!(wp->IsPortal() && target->IsPortal()))
                AppendOnce(result, target);
    }
    out = std::move(result);
    return true;
}

} // namespace Zint
