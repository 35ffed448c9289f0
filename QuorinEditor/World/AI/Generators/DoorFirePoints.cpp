/*
 * Finds narrow passages and fire positions for an AI area and can turn a single fire position into
 * a waypoint. GenerateDoorPoints and GenerateSegmentFirePoints each fill one list of an
 * AreaObstacles, so its area and its segments must be in place before them. A fire position comes
 * from EvaluateFirePoint, which finds the ground for each class it tries, hangs the class's fire
 * and hide positions from it and lets CheckFireAndHideSectors count rays against the world in
 * g_WorldSg. CreateWayPointByRay uses the same evaluation for one given place, then creates the
 * waypoint and its undo record.
 */
#include "World/AI/Generators/DoorFirePoints.h"

#include "World/AI/AIAreaObject.h"
#include "World/AI/Generators/AreaObstacles.h"
#include "World/AI/Generators/SmartGenerationUndo.h"
#include "World/AI/WayPointObject.h"
#include "World/World.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/TaskProgress.h"
#include "Undo/UndoInterface.h"

#include <algorithm>
#include <cmath>

namespace Zint {

namespace {

const Vector3 kUp(0.0f, 1.0f, 0.0f);
constexpr float kDegree = 0.017453292f;
constexpr float kHideStep = 0.04363323f;
constexpr float kDoorMergeDistance = 10.0f;
// A class file's sectors and hide heights are refused beyond these (a fan of a few turns at most).
constexpr int kMaxFanRays = 4096;
constexpr int kMaxHideLevels = 256;

// An object without a matrix yields a static identity, so the returned reference never points at a
// local.
const Matrix& WorldMatrixOf(const ObjectClass& object)
{
    static const Matrix identity;
    const Matrix* m = object.GetWorldMatrix();
    return m ? *m : identity;
}

// Places an offset in the fire point's axes: x along the facing, y up, z along the side. With d
// (1, 0, 0) and s (0, 0, -1), the offset (2, 5, -1) becomes (2, 5, 1).
Vector3 Frame(const Vector3& o, const Vector3& d, const Vector3& s) { return d * o.x + kUp * o.y + s * o.z; }

// With no world every segment counts as free; EvaluateFirePoint never gets that far, since its
// ground search fails first.
bool SegmentBlocked(const Vector3& from, const Vector3& to)
{
    World* world = g_WorldSg;
    Vector3 hit;
    return world && world->SegmentQuery(from, to, &hit, 1, true, false, 0);
}

// Turns d away from s by the angle: at 90 degrees the result is -s. The length stays 1 only while
// d and s are unit and perpendicular, so the fans normalize the result.
Vector3 FanDirection(float angle, const Vector3& d, const Vector3& s)
{
    return d * std::cos(angle) - s * std::sin(angle);
}

} // namespace

// ---- door points ----

void FindNarrowTriangles(const AIAreaObject& area, std::vector<NarrowTriangle>& out)
{
    const std::vector<AreaPoint>& points = area.Points();
    std::vector<Vector3> positions;
    positions.reserve(points.size());
    for (const AreaPoint& p : points)
        positions.push_back(p.position);
    // Edges and area are measured in the area's own space, so a scale in its world matrix does not
    // change which triangles count as narrow.
    for (const AIAreaTriangle& tri : area.Triangles()) {
        if (tri.index[0] >= positions.size() || tri.index[1] >= positions.size() || tri.index[2] >= positions.size())
            continue;
        const Vector3& p0 = positions[tri.index[0]];
        const Vector3& p1 = positions[tri.index[1]];
        const Vector3& p2 = positions[tri.index[2]];
        const float a = (p0 - p1).GetLength(), b = (p1 - p2).GetLength(), c = (p0 - p2).GetLength();
        // A degenerate edge gives an infinite ratio: such a sliver is narrow.
        const float r1 = std::max(a, b) / std::min(a, b);
        const float r2 = std::max(a, c) / std::min(a, c);
        const float r3 = std::max(b, c) / std::min(b, c);
        // Both tests must hold. Edges of 20, 20 and 4 give a ratio of 5 and an area of about 40,
        // which is narrow; the same shape at twice the size has an area of about 159 and is not.
        if (std::max({r1, r2, r3}) > 3.0f && tri.GetArea(positions.data()) < 60.0f)
            out.push_back({{p0, p1, p2}});
    }
}

// Works in two passes, each taking half of the progress bar: first all centroids, then the
// merging. The stop is polled before each item, and the points found so far are dropped.
void GenerateDoorPoints(AreaObstacles& set, TaskProgress* dialog)
{
    set.m_DoorPoints.clear();
    if (!set.m_Area)
        return;
    std::vector<NarrowTriangle> narrow;
    FindNarrowTriangles(*set.m_Area, narrow);
    const Matrix& m = WorldMatrixOf(*set.m_Area);
    const size_t n = narrow.size();
    std::vector<Vector3> centroids;
    centroids.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        if (dialog && dialog->IsStopped()) {
            set.m_DoorPoints.clear();
            return;
        }
        const NarrowTriangle& t = narrow[i];
        // The corners go to world space before averaging, so the merge distance below is in world
        // units.
        centroids.push_back((m.TransformPoint(t.corners[0]) + m.TransformPoint(t.corners[1]) +
                             m.TransformPoint(t.corners[2])) * 0.33333334f);
        if (dialog) {
            dialog->SetStatusText("Generating doors points...");
            dialog->SetProgress(float(i) * 50.0f / float(n));
        }
    }
    set.m_DoorPoints.clear();
    for (size_t k = 0; k < n; ++k) {
        if (dialog && dialog->IsStopped()) {
            set.m_DoorPoints.clear();
            return;
        }
        const Vector3& c = centroids[k];
        // Takes the first point within reach, not the nearest, and moves it halfway to the
        // newcomer, so the result depends on triangle order. Centroids at x = 0, 8 and 13 become 4
        // after the second and 8.5 after the third. Moved points are not compared with each other
        // again.
        auto near = std::find_if(set.m_DoorPoints.begin(), set.m_DoorPoints.end(),
                                 [&](const Vector3& p) { return (p - c).GetLength() < kDoorMergeDistance; });
        if (near != set.m_DoorPoints.end())
            *near = (*near + c) * 0.5f;
        else
            set.m_DoorPoints.push_back(c);
        if (dialog) {
            dialog->SetStatusText("Generating doors points...");
            dialog->SetProgress(float(k) * 50.0f / float(n) + 50.0f);
        }
    }
    // A stop in the last progress call leaves no half list either.
    if (dialog && dialog->IsStopped())
        set.m_DoorPoints.clear();
}

// ---- fire points ----

std::vector<Vector3> SegmentProbePoints(const Vector3& a, const Vector3& b)
{
    std::vector<Vector3> probes{a, b};
    const float length = (a - b).GetLength();
    if (length >= 10.0f)
        probes.push_back((a + b) * 0.5f);
    // At length 30 this adds points at 10 and 15, the latter repeating the midpoint; the equal
    // candidates are folded later by RemoveDuplicateFirePoints. At exactly 20 the loop adds
    // nothing.
    if (length >= 20.0f)
        for (float m = 10.0f; m < length - 10.0f; m += 5.0f)
            probes.push_back(a + (b - a) * (m / length));
    return probes;
}

bool FindFirePointGround(const Vector3& probe, Vector3& hit)
{
    World* world = g_WorldSg;
    if (!world)
        return false;
    SegmentQueryFilter filter(true, false);
    return world->SegmentQuery(probe + kUp * 2.0f, probe - kUp * 50.0f, &hit, 1, true, true, 1);
}

// Without a score a failed fire fan returns at once and spares the hide rays. With a score both
// fans run, and each failed one multiplies it by its share over its level: 40 percent free where
// 80 is needed and 30 percent blocked where 60 is needed give 0.5 * 0.5 = 0.25. The result is true
// only when both fans pass.
bool CheckFireAndHideSectors(const Vector3& fire, const Vector3& hide, const Vector3& direction,
                             const FirePointClass& fireClass, float* score)
{
    if (score)
        *score = 1.0f;
    const Vector3 side = direction.Cross(kUp);

    // The fire fan, one ray a degree.
    int rays = 0, free = 0;
    const float fireLast = fireClass.generatorFireSector.y * kDegree;
    for (float angle = fireClass.generatorFireSector.x * kDegree; angle <= fireLast && rays < kMaxFanRays;
         angle += kDegree) {
        Vector3 d = FanDirection(angle, direction, side);
        d.Normalize();
        ++rays;
        if (!SegmentBlocked(fire, fire + d * fireClass.generatorFireTraceDistance))
            ++free;
    }
    // An empty fan shares nothing: 0 percent, and the test fails.
    const float firePercent = rays > 0 ? float(free) / float(rays) * 100.0f : 0.0f;
    // A share equal to the level passes.
    const bool fireFailed = rays == 0 || fireClass.generatorFirePersentLevel > firePercent;
    if (fireFailed) {
        if (!score)
            return false;
        *score *= fireClass.generatorFirePersentLevel > 0.0f ? firePercent / fireClass.generatorFirePersentLevel : 0.0f;
    }

    // The hide fan, every 2.5 degrees, from the hide position and every unit below it.
    rays = 0;
    int blocked = 0;
    const float hideLast = fireClass.generatorHideSector.y;
    // A hide offset of 3 tests three levels, at 0, 1 and 2 below the hide position. An offset of 0
    // or less tests none, which fails the hide test whatever the level asked for.
    for (int h = 0; float(h) < fireClass.generatorHideOffset.y && h < kMaxHideLevels; ++h) {
        const Vector3 origin = hide - kUp * float(h);
        int levelRays = 0;
        for (float angle = fireClass.generatorHideSector.x * kDegree; angle <= hideLast * kDegree && levelRays < kMaxFanRays;
             angle += kHideStep) {
            Vector3 d = FanDirection(angle, direction, side);
            if (d.GetLength() > 0.000001f)
                d.Normalize();
            ++levelRays;
            if (SegmentBlocked(origin, origin + d * fireClass.generatorHideTraceDistance))
                ++blocked;
        }
        // Rays of all heights are pooled into one share: one level fully blocked and one fully
        // open make 50 percent, not a failed level.
        rays += levelRays;
    }
    const float hidePercent = rays > 0 ? float(blocked) / float(rays) * 100.0f : 0.0f;
    if (rays == 0 || fireClass.generatorHidePersentLevel > hidePercent) {
        if (score)
            *score *= fireClass.generatorHidePersentLevel > 0.0f ? hidePercent / fireClass.generatorHidePersentLevel : 0.0f;
        return false;
    }
    return !fireFailed;
}

// Classes are tried in table order and the first full fit wins, even after a partial one was
// remembered. The output is written only when the result is true.
bool EvaluateFirePoint(const Vector3& position, const Vector3& direction, FirePointCandidate& out, bool allowPartial)
{
    const FirePointClasses& classes = GetFirePointClasses();
    const bool machineGuns = generate_mg_firepoint.GetBool();
    const bool pistols = generate_hg_firepoint.GetBool();
    // The offsets use up x direction, the opposite of the candidate's side and of the side used by
    // the fans, so a positive z offset lies on the other side from candidate.side.
    const Vector3 side = kUp.Cross(direction);
    float bestScore = 0.0f;
    FirePointCandidate best;
    for (int i = 0; i < classes.Size(); ++i) {
        const FirePointClass* c = classes.Get(i);
        if (!c || (c->machineGun && !machineGuns) || (c->pistol && !pistols) || !c->generateFirePoint)
            continue;
        // The ground is searched under the class's own offset, so two classes tried at one probe
        // may stand at different heights. The fire and hide positions are measured from this
        // ground, not from the probe.
        Vector3 ground;
        if (!FindFirePointGround(position + Frame(c->generatorOffset, direction, side), ground))
            continue;
        FirePointCandidate candidate;
        candidate.flags = 1;
        candidate.ground = ground;
        candidate.direction = direction;
        candidate.side = direction.Cross(kUp);
        candidate.hidePosition = ground + Frame(c->generatorHideOffset, direction, side);
        candidate.firePosition = ground + Frame(c->generatorFireOffset, direction, side);
        candidate.classKey = c->key;
        float score = 1.0f;
        if (CheckFireAndHideSectors(candidate.firePosition, candidate.hidePosition, direction, *c,
                                    allowPartial ? &score : nullptr)) {
            out = candidate;
            return true;
        }
        // The strict comparison keeps the earlier class on a tie, and a score of 0 never becomes
        // the best.
        if (allowPartial && score > bestScore) {
            bestScore = score;
            best = candidate;
        }
    }
    if (allowPartial && bestScore > 0.1f) {
        out = best;
        return true;
    }
    return false;
}

// Compares with kept candidates only, so the earlier one stays and a chain is thinned rather than
// collapsed: with equal facings and grounds at 0, 8 and 16, the one at 8 goes and the one at 16
// stays.
void RemoveDuplicateFirePoints(std::vector<FirePointCandidate>& list)
{
    std::vector<FirePointCandidate> kept;
    for (const FirePointCandidate& c : list) {
        const bool twin = std::any_of(kept.begin(), kept.end(), [&](const FirePointCandidate& k) {
            return k.flags == c.flags && (k.ground - c.ground).GetLength() < 10.0f &&
                   (k.direction - c.direction).GetLength() < 0.01f;
        });
        if (!twin)
            kept.push_back(c);
    }
    list = std::move(kept);
}

void GenerateSegmentFirePoints(AreaObstacles& set, TaskProgress* dialog)
{
    set.m_FireCandidates.clear();
    const size_t n = set.m_Segments.size();
    size_t i = 0;
    for (; i < n && !(dialog && dialog->IsStopped()); ++i) {
        const ObstacleSegment& segment = set.m_Segments[i];
        // The facing is a unit vector: a scaled brush's side normals are longer.
        Vector3 direction = segment.normal * -1.0f;
        if (direction.GetLength() > 0.000001f)
            direction.Normalize();
        for (const Vector3& probe : SegmentProbePoints(segment.a, segment.b)) {
            FirePointCandidate candidate;
            // The ground is filled in only when a class fits, so the free test has to come second.
            if (EvaluateFirePoint(probe, direction, candidate, false) && set.IsPointFree(candidate.ground))
                set.m_FireCandidates.push_back(candidate);
        }
        if (dialog) {
            dialog->SetStatusText("Generating segment fire points...");
            dialog->SetProgress(float(i) * 100.0f / float(n));
        }
    }
    // The first test catches a stop that broke the loop, the second one made during the last
    // progress call.
    if (i < n || (dialog && dialog->IsStopped()))
        set.m_FireCandidates.clear();
    else
        RemoveDuplicateFirePoints(set.m_FireCandidates);
}

void ApplyFirePointCandidate(WayPointObject& waypoint, const FirePointCandidate& candidate)
{
    // The fire point has to exist before its yaw, type and class are set.
    waypoint.CreateFirePoint();
    waypoint.SetFirePointYaw(candidate.direction);
    waypoint.SetFirePointType(1);
    if (candidate.flags & 1)
        waypoint.SetFirePointDirection(candidate.side);
    const FirePointClasses& classes = GetFirePointClasses();
    // The candidate carries the class key, so the index is looked up here; when the table has no
    // class for it, the offsets are left alone.
    const int index = classes.FindByKey(candidate.classKey);
    waypoint.SetFirePointClass(index);
    if (const FirePointClass* c = classes.Get(index))
        if (FirePointInfo* info = waypoint.GetFirePoint()) {
            info->offsetX = c->generatorPointOffset.x;
            info->offsetZ = c->generatorPointOffset.z;
        }
}

WayPointObject* CreateWayPointByRay(const Vector3& position, const Vector3& direction, bool allowPartial)
{
    World* world = g_WorldSg;
    FirePointCandidate candidate;
    // Evaluating before creating means that a place where no class fits leaves the world and the
    // undo list untouched.
    if (!world || !EvaluateFirePoint(position, direction, candidate, allowPartial))
        return nullptr;
    WayPointObject* waypoint = CreateWayPoint(*world, candidate.ground, 0);
    if (!waypoint)
        return nullptr;
    ApplyFirePointCandidate(*waypoint, candidate);
    auto* record = new World_UndoSmartGenerate();
    record->AddCreatedObject(waypoint);
    PushUndo(record);
    return waypoint;
}

} // namespace Zint
