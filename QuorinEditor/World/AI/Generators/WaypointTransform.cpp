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
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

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
    bool alive = true;
};

bool TransformBoundsMeet(const TransformSegment& s, const TransformSegment& t)
{
    return std::max(s.pa.x, s.pb.x) >= std::min(t.pa.x, t.pb.x) && std::max(t.pa.x, t.pb.x) >= std::min(s.pa.x, s.pb.x) &&
           std::max(s.pa.z, s.pb.z) >= std::min(t.pa.z, t.pb.z) && std::max(t.pa.z, t.pb.z) >= std::min(s.pa.z, s.pb.z);
}

// The links of the waypoints binned by the cells of a grid over x and z that their bounds cover; a link
// over too many cells is kept apart and met by every query.
class TransformLinkGrid {
public:
    explicit TransformLinkGrid(const std::vector<TransformSegment>& links) : m_Links(links), m_Seen(links.size(), 0)
    {
        for (size_t i = 0; i < links.size(); ++i) {
            const Range r = Cells(links[i]);
            if (!r.fits) {
                m_Wide.push_back(i);
                continue;
            }
            for (int64_t x = r.x0; x <= r.x1; ++x)
                for (int64_t z = r.z0; z <= r.z1; ++z)
                    m_Cells[Key(x, z)].push_back(i);
        }
    }
    // Whether a live link of the grid that shares no end with the segment crosses it seen from above.
    bool Crosses(const TransformSegment& s)
    {
        ++m_Stamp;
        const auto test = [&](size_t i) {
            if (m_Seen[i] == m_Stamp)
                return false;
            m_Seen[i] = m_Stamp;
            const TransformSegment& t = m_Links[i];
            if (!t.alive || t.a == s.a || t.a == s.b || t.b == s.a || t.b == s.b)
                return false;   // links that share an end meet there and do not cross
            Vector3 p;
            return TransformBoundsMeet(s, t) && SegmentsCrossXZ(s.pa, s.pb, t.pa, t.pb, p);
        };
        for (size_t i : m_Wide)
            if (test(i))
                return true;
        const Range r = Cells(s);
        if (!r.fits) {
            for (size_t i = 0; i < m_Links.size(); ++i)
                if (test(i))
                    return true;
            return false;
        }
        for (int64_t x = r.x0; x <= r.x1; ++x)
            for (int64_t z = r.z0; z <= r.z1; ++z)
                if (const auto it = m_Cells.find(Key(x, z)); it != m_Cells.end())
                    for (size_t i : it->second)
                        if (test(i))
                            return true;
        return false;
    }

private:
    static constexpr float kCell = 32.0f;
    static constexpr int64_t kMaxCellsAcross = 64;
    struct Range {
        int64_t x0, x1, z0, z1;
        bool fits;
    };
    static Range Cells(const TransformSegment& s)
    {
        const auto cell = [](float v) { return std::floor(v / kCell); };
        const float x0 = cell(std::min(s.pa.x, s.pb.x)), x1 = cell(std::max(s.pa.x, s.pb.x));
        const float z0 = cell(std::min(s.pa.z, s.pb.z)), z1 = cell(std::max(s.pa.z, s.pb.z));
        const bool fits = std::fabs(x0) < 1e9f && std::fabs(x1) < 1e9f && std::fabs(z0) < 1e9f && std::fabs(z1) < 1e9f &&
                          x1 - x0 < float(kMaxCellsAcross) && z1 - z0 < float(kMaxCellsAcross);
        if (!fits)
            return {0, 0, 0, 0, false};
        return {int64_t(x0), int64_t(x1), int64_t(z0), int64_t(z1), true};
    }
    static int64_t Key(int64_t x, int64_t z) { return (x << 32) ^ (z & 0xFFFFFFFF); }

    const std::vector<TransformSegment>& m_Links;
    std::unordered_map<int64_t, std::vector<size_t>> m_Cells;
    std::vector<size_t> m_Wide;
    std::vector<uint32_t> m_Seen;
    uint32_t m_Stamp = 0;
};

// Every link among the touched waypoints is new after the rebuild. One that crosses another link of
// the input (or leaving it) is taken out again, in turn, under one undo record, so the repair adds no
// crossing.
void DropCrossingRelinks(const std::vector<WayPointObject*>& sortedTouched, const std::vector<WayPointObject*>& input)
{
    const auto touched = [&](WayPointObject* w) {
        return std::binary_search(sortedTouched.begin(), sortedTouched.end(), w);
    };
    std::vector<WayPointObject*> ends = input;
    ends.insert(ends.end(), sortedTouched.begin(), sortedTouched.end());
    std::sort(ends.begin(), ends.end());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    // The new links are tried in the World's list order of their waypoints, the same on every run.
    std::unordered_map<const WayPointObject*, size_t> rank;
    if (g_WorldSg)
        for (WayPointObject* w : GetWorldWayPoints(*g_WorldSg))
            rank.emplace(w, rank.size());
    const auto rankOf = [&](const WayPointObject* w) { return rank.at(w); };
    // Every link leaving the ends, each way it is held; the new ones by their pair of waypoints.
    std::vector<TransformSegment> links;
    std::map<std::pair<size_t, size_t>, std::pair<std::pair<WayPointObject*, WayPointObject*>, std::vector<size_t>>> fresh;
    for (WayPointObject* u : ends)
        for (WayPointObject* v : u->GetLinkTargets()) {
            if (touched(u) && touched(v) && rank.count(u) && rank.count(v)) {
                const bool uFirst = rankOf(u) <= rankOf(v);
                auto& entry = fresh[{rankOf(uFirst ? u : v), rankOf(uFirst ? v : u)}];
                entry.first = {uFirst ? u : v, uFirst ? v : u};
                entry.second.push_back(links.size());
            }
            links.push_back({u, v, PositionOf(u), PositionOf(v)});
        }
    if (fresh.empty())
        return;
    TransformLinkGrid grid(links);
    auto record = std::make_unique<RemoveCommonLinksUndo>();
    for (const auto& [order, entry] : fresh) {
        const auto& [pair, indices] = entry;
        if (!grid.Crosses(links[indices.front()]))
            continue;
        for (size_t i : indices)
            links[i].alive = false;
        WayPointObject *a = pair.first, *b = pair.second;
        record->Add(a, b);
        record->Add(b, a);
        a->RemoveLink(b);
        b->RemoveLink(a);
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
