// The waypoint transform: links that cross seen from above are split at a new waypoint, and the
// touched waypoints are linked again by the network builder, all as one undo step.
#include "World/AI/Generators/WaypointTransform.h"

#include "World/AI/Generators/AIGenerationManager.h"
#include "World/AI/WayPointObject.h"
#include "World/LevelTask.h"
#include "World/ObjectRef.h"
#include "World/Scripting/WorldScript.h"
#include "World/World.h"

#include "Kernel/TaskProgress.h"
#include "Undo/UndoInterface.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace Zint {

namespace {

struct LinkCrossing {
    ObjectRef a, b, k, l;
    Vector3 point;
};

WayPointObject* Target(const std::unique_ptr<ObjectRef>& link)
{
    return link ? dynamic_cast<WayPointObject*>(link->GetPtr()) : nullptr;
}

Vector3 PositionOf(const WayPointObject* wp)
{
    Vector3 p;
    wp->GetPosition(&p);
    return p;
}

// The crossings seen from a, each kept unless one within 1 was found before.
void FindCrossings(WayPointObject* a, const std::vector<WayPointObject*>& input, std::vector<LinkCrossing>& out)
{
    const auto inInput = [&](WayPointObject* w) { return std::find(input.begin(), input.end(), w) != input.end(); };
    const auto& links = a->GetLinks();
    for (size_t j = 0; j < links.size(); ++j) {
        WayPointObject* b = Target(links[j]);
        if (!b || b->IsPortal())
            continue;
        for (size_t m = j + 1; m < links.size(); ++m) {
            WayPointObject* k = Target(links[m]);
            if (!k || k == a || k == b || k->IsPortal() || !inInput(k))
                continue;
            for (const auto& kl : k->GetLinks()) {
                WayPointObject* l = Target(kl);
                if (!l || l == a || l == b || l->IsPortal() || !inInput(l))
                    continue;
                Vector3 p;
                if (!SegmentsCrossXZ(PositionOf(a), PositionOf(b), PositionOf(k), PositionOf(l), p))
                    continue;
                const bool near = std::any_of(out.begin(), out.end(),
                                              [&](const LinkCrossing& c) { return (c.point - p).GetLength() < 1.0f; });
                if (!near)
                    out.push_back({ObjectRef(a), ObjectRef(b), ObjectRef(k), ObjectRef(l), p});
            }
        }
    }
}

// The longest link inside a local network among the input: the reach the network was made with.
float TransformNetworkReach(const std::vector<WayPointObject*>& input)
{
    float longest = 0.0f;
    for (WayPointObject* a : input) {
        if (!a || a->IsPortal())
            continue;
        const Vector3 pa = PositionOf(a);
        for (const auto& link : a->GetLinks())
            if (WayPointObject* b = Target(link); b && !b->IsPortal())
                longest = std::max(longest, (PositionOf(b) - pa).GetLength());
    }
    return longest;
}

struct TransformSegment {
    WayPointObject *a, *b;
    Vector3 pa, pb;
};

bool TransformBoundsMeet(const TransformSegment& s, const TransformSegment& t)
{
    return std::max(s.pa.x, s.pb.x) >= std::min(t.pa.x, t.pb.x) && std::max(t.pa.x, t.pb.x) >= std::min(s.pa.x, s.pb.x) &&
           std::max(s.pa.z, s.pb.z) >= std::min(t.pa.z, t.pb.z) && std::max(t.pa.z, t.pb.z) >= std::min(s.pa.z, s.pb.z);
}

// Every link among the touched waypoints is new after the rebuild. One that crosses another link of
// the input (or leaving it) is taken out again, in turn, under one undo record, so the repair adds no
// crossing.
void DropCrossingRelinks(const std::vector<WayPointObject*>& sortedTouched, const std::vector<WayPointObject*>& input)
{
    const auto touched = [&](WayPointObject* w) {
        return std::binary_search(sortedTouched.begin(), sortedTouched.end(), w);
    };
    std::vector<TransformSegment> fresh;
    for (WayPointObject* a : sortedTouched)
        for (WayPointObject* b : a->GetLinkTargets())
            if (a < b && touched(b))
                fresh.push_back({a, b, PositionOf(a), PositionOf(b)});
    if (fresh.empty())
        return;
    std::vector<WayPointObject*> ends = input;
    ends.insert(ends.end(), sortedTouched.begin(), sortedTouched.end());
    std::sort(ends.begin(), ends.end());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    const auto crossesAny = [&](const TransformSegment& s) {
        for (WayPointObject* u : ends)
            for (WayPointObject* v : u->GetLinkTargets()) {
                if (v == s.a || v == s.b || u == s.a || u == s.b)
                    continue;   // links that share an end meet there and do not cross
                const TransformSegment t{u, v, PositionOf(u), PositionOf(v)};
                Vector3 p;
                if (TransformBoundsMeet(s, t) && SegmentsCrossXZ(s.pa, s.pb, t.pa, t.pb, p))
                    return true;
            }
        return false;
    };
    auto record = std::make_unique<RemoveCommonLinksUndo>();
    for (const TransformSegment& s : fresh) {
        if (!s.a->IsLinkedTo(s.b) || !crossesAny(s))
            continue;
        record->Add(s.a, s.b);
        record->Add(s.b, s.a);
        s.a->RemoveLink(s.b);
        s.b->RemoveLink(s.a);
    }
    if (!record->IsEmpty())
        PushUndo(record.release());
}

} // namespace

bool IntersectSegments2D(float ax, float az, float dx1, float dz1, float cx, float cz, float dx2, float dz2,
                         float* s, float* u)
{
    const float det = dz1 * dx2 - dx1 * dz2;
    if (std::fabs(det) < 0.000001f)
        return false;
    const float ex = cx - ax, ez = cz - az;
    const float ss = (dx2 * ez - dz2 * ex) / det;
    const float uu = (dx1 * ez - dz1 * ex) / det;
    if (!(ss > 0.01f && ss < 0.99f && uu > 0.01f && uu < 0.99f))
        return false;
    *s = ss;
    *u = uu;
    return true;
}

bool SegmentsCrossXZ(const Vector3& a, const Vector3& b, const Vector3& k, const Vector3& l, Vector3& point)
{
    float s = 0.0f, u = 0.0f;
    if (!IntersectSegments2D(a.x, a.z, b.x - a.x, b.z - a.z, k.x, k.z, l.x - k.x, l.z - k.z, &s, &u))
        return false;
    const Vector3 p = a + (b - a) * s;
    if (std::fabs(p.y - (k.y + u * (l.y - k.y))) > 10.0f)
        return false;
    point = p;
    return true;
}

std::vector<WayPointObject*> AIGenerationManager::TransformWaypoints(const std::vector<WayPointObject*>* list)
{
    std::vector<WayPointObject*> created;
    World* world = g_WorldSg;
    BeginUndoGroup("transform_waypoints");
    LevelTask task;
    task.HoldAll(GetSelectedWaypoints(list));
    TaskProgress* dialog = task.Progress();
    dialog->SetStatusText("Identify intersections...");
    dialog->SetProgress(0.0f);
    std::vector<LinkCrossing> crossings;
    const size_t n = task.GetNumObjects();
    std::vector<WayPointObject*> input;
    for (size_t k = 0; k < n; ++k)
        if (WayPointObject* wp = task.Get<WayPointObject>(k))
            input.push_back(wp);
    const float reach = TransformNetworkReach(input);
    for (size_t i = 0; i < n && !dialog->IsStopped(); ++i) {
        // The input as it stands: waypoints deleted meanwhile are left out.
        input.clear();
        for (size_t k = 0; k < n; ++k)
            if (WayPointObject* wp = task.Get<WayPointObject>(k))
                input.push_back(wp);
        if (WayPointObject* a = task.Get<WayPointObject>(i); a && !a->IsPortal())
            FindCrossings(a, input, crossings);
        dialog->SetProgress(float(i) / float(n) * 100.0f);
    }
    dialog->SetProgress(100.0f);

    std::vector<WayPointObject*> touched;
    for (const LinkCrossing& c : crossings) {
        auto* a = dynamic_cast<WayPointObject*>(c.a.GetPtr());
        auto* b = dynamic_cast<WayPointObject*>(c.b.GetPtr());
        auto* k = dynamic_cast<WayPointObject*>(c.k.GetPtr());
        auto* l = dynamic_cast<WayPointObject*>(c.l.GetPtr());
        if (!world || !a || !b || !k || !l)
            continue;
        WayPointObject* wp = CreateWayPoint(*world, c.point, a->GetGroupID());
        if (!wp)
            continue;
        CreateObjectUndo::PushNew(wp);
        created.push_back(wp);
        touched.insert(touched.end(), {a, b, k, l, wp});
    }
    if (!touched.empty()) {
        std::sort(touched.begin(), touched.end());
        touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
        RemoveCommonLinks(&touched);
        // Relinked at the network's own reach (a little over its longest link): a longer reach links
        // far touched waypoints across the links between them.
        const float point = m_PointDistance, portal = m_PortalDistance;
        m_PointDistance = m_PortalDistance = reach * 1.001f + 0.01f;
        BuildWaypointNetworks(-2, false, true, 35.0f, true, &touched);
        m_PointDistance = point;
        m_PortalDistance = portal;
        input.clear();
        for (size_t k = 0; k < n; ++k)
            if (WayPointObject* wp = task.Get<WayPointObject>(k))
                input.push_back(wp);
        DropCrossingRelinks(touched, input);
    }
    EndUndoGroup();
    RequestWorldRedraw();
    return created;
}

} // namespace Zint
