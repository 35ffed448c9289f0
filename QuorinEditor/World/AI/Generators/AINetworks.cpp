// The waypoint network builder: local networks by direction sectors and distance rings, portal points
// with local networks and portal points with each other; the connected walk and the correction of
// selected waypoints.
#include "World/AI/Generators/AIGenerationManager.h"

#include "World/AI/WayPointObject.h"
#include "World/Brushes/Brush.h"
#include "World/LevelTask.h"
#include "World/World.h"

#include "Kernel/Report.h"
#include "Kernel/TaskProgress.h"
#include "Visibility/QuadTree.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>

namespace Zint {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kMaxCandidates = 1000;

WayPointObject* HeldWayPoint(const ObjectRef& ref) { return dynamic_cast<WayPointObject*>(ref.GetPtr()); }

Vector3 PositionOf(const WayPointObject* wp)
{
    Vector3 p;
    wp->GetPosition(&p);
    return p;
}

// The slot of a group in range: local networks 0..L, the portal points last.
size_t SlotOf(int32_t group, size_t portalSlot) { return group >= 0 ? size_t(group) : portalSlot; }

// The angle of a direction's yaw measured from the first yaw of a pass, in [0, 2 pi).
float SectorAngle(float yaw, float first)
{
    float angle = yaw - 0.5f * first;
    if (angle != first)
        angle *= 0.5f;
    if (angle < 0.0f)
        angle += 2.0f * kPi;
    return angle;
}

// Links both ways and records the pair when the two were not linked before.
void LinkRecorded(WayPointObject* a, WayPointObject* b, World_UndoGenerate& record)
{
    const bool before = a->IsLinkedTo(b) && b->IsLinkedTo(a);
    a->AddLink(b);
    b->AddLink(a);
    if (!before && (a->IsLinkedTo(b) || b->IsLinkedTo(a)))
        record.AddCreatedLink(a, b);
}

// Takes the brushes that are no obstacle out of the World for the run, and puts them back after.
class DetachedPassables {
public:
    explicit DetachedPassables(World& world) : m_World(world)
    {
        std::vector<ObjectClass*> taken;
        world.ForEachInList(OBJ_CLASSID_BRUSH, [&](ObjectClass* o) {
            if (WorldBrush* brush = AsBrush(o); brush && !IsBrushObstacle(brush))
                taken.push_back(o);
        });
        for (ObjectClass* o : taken) {
            world.DetachObject(o);
            m_Brushes.emplace_back(o);
        }
    }
    ~DetachedPassables()
    {
        for (const ObjectRef& ref : m_Brushes)
            if (ObjectClass* o = ref.GetPtr(); o && o->IsOutOfWorld())
                m_World.AttachObject(o);
    }
    DetachedPassables(const DetachedPassables&) = delete;
    DetachedPassables& operator=(const DetachedPassables&) = delete;

private:
    World& m_World;
    std::vector<ObjectRef> m_Brushes;
};

} // namespace

void AIGenerationManager::BuildWaypointNetworks(int network, bool portalWithPortal, bool portalWithLocal,
                                                float angleStep, bool useSweepBox,
                                                const std::vector<WayPointObject*>* set)
{
    EnsureBrushesUpdated();
    World* world = g_WorldSg;
    if (!world)
        return;
    // A group the slot table cannot index (a level or a call that bypassed the bounds) keeps its
    // waypoints out of the run.
    std::vector<WayPointObject*> all = GetWorldWayPoints(*world);
    const auto outside = std::stable_partition(all.begin(), all.end(), [](const WayPointObject* wp) {
        return IsWayPointGroupInRange(wp->GetGroupID());
    });
    if (outside != all.end()) {
        LogPrint("WARNING: Generate links: %d waypoints have a group id outside %d..%d and get no links (first <%s>, "
                 "group %d)",
                 int(all.end() - outside), kWayPointPortalGroup, kWayPointMaxGroup, (*outside)->GetName(),
                 (*outside)->GetGroupID());
        all.erase(outside, all.end());
    }
    int32_t largest = -1;
    for (WayPointObject* wp : all)
        largest = std::max(largest, wp->GetGroupID());
    if (largest < 0)
        return;

    std::vector<WayPointObject*> sortedSet;
    if (set) {
        sortedSet = *set;
        std::sort(sortedSet.begin(), sortedSet.end());
    }
    const std::vector<WayPointObject*>* pairSet = set ? &sortedSet : nullptr;
    const float d1 = m_PointDistance, d2 = m_PortalDistance;

    const size_t slotCount = size_t(largest) + 2;
    const size_t portalSlot = slotCount - 1;
    LevelTask task;
    TaskProgress* dialog = task.Progress();
    dialog->SetProgress(10.0f);
    DetachedPassables passables(*world);

    std::vector<std::vector<ObjectRef>> slots(slotCount);
    for (WayPointObject* wp : all)
        slots[SlotOf(wp->GetGroupID(), portalSlot)].emplace_back(wp);
    dialog->SetStatusText("Building local networks...");
    dialog->SetProgress(100.0f);

    const float step = ClampLinkAngleStep(angleStep);
    const float sectorWidth = step * kPi / 180.0f;
    const int sectorCount = std::max(1, int(2.0f * kPi / sectorWidth));
    std::vector<uint8_t> sectors(static_cast<size_t>(sectorCount), uint8_t(0));

    auto owned = std::make_unique<World_UndoGenerate>();
    World_UndoGenerate& record = *owned;
    PushUndo(owned.release());

    // Phase 1: inside each local network, one link a direction sector, nearer rings first.
    dialog->SetStatusText("Connecting all local networks...");
    dialog->SetProgress(0.0f);
    size_t total = 0;
    for (size_t g = 0; g < portalSlot; ++g)
        total += slots[g].size();
    size_t done = 0;
    float shown = 0.0f;
    std::vector<WayPointObject*> candidates;
    std::vector<QuadTreeData*> found(kMaxCandidates);
    bool sweepRefused = false;
    for (size_t g = 0; g < portalSlot && !dialog->IsStopped(); ++g) {
        if (network != -2 && network != int(g))
            continue;
        for (size_t i = 0; i < slots[g].size() && !dialog->IsStopped(); ++i) {
            const float share = total ? float(done) / float(total) * 100.0f : 100.0f;
            if (share - shown > 0.1f) {
                shown = share;
                dialog->SetProgress(share);
                if (dialog->IsStopped())
                    break;
            }
            ++done;
            WayPointObject* a = HeldWayPoint(slots[g][i]);
            if (!a)
                continue;
            std::fill(sectors.begin(), sectors.end(), uint8_t(0));
            candidates.clear();
            const Vector3 pa = PositionOf(a);
            int n = 0;
            if (world->HasQuadTree()) {
                const Box3 box(pa - Vector3(d1, 1000.0f, d1), pa + Vector3(d1, 1000.0f, d1));
                n = world->GetQuadTree().QueryBoxByMask(box, found.data(), kMaxCandidates, DrawObject::kQuadTreeChannel,
                                                        WayPointObject::kQuadTreeFlagMask);
            }
            for (int k = 0; k < n; ++k) {
                auto* o2 = static_cast<ObjectClass*>(found[size_t(k)]->m_Owner);
                if (!ZINT_CHECK_TEXT(o2 && o2->GetClassID() == OBJ_CLASSID_WAYPOINT,
                                     "o2->GetClassID () == OBJ_CLASSID_WAYPOINT"))
                    continue;
                auto* b = dynamic_cast<WayPointObject*>(o2);
                if (!b || b == a || !CanPairWaypoints(a, b, pairSet))
                    continue;
                // Only waypoints within reach can pass the link test; the test itself waits for the rings.
                if (!((PositionOf(b) - pa).GetLength() < d1))
                    continue;
                candidates.push_back(b);
            }
            if (!(d1 > 0.0f))
                continue;
            // The link test (a segment query, and the sweep of up to one box test every 2 units) is the
            // cost of a pass: it runs only for waypoints whose sector is still free, which links the
            // same pairs as testing every waypoint first, since a failing one takes no sector.
            const auto passes = [&](WayPointObject* b) {
                if (!IsWithinLinkReach(a, b, d1))
                    return false;
                if (useSweepBox && IsSweepBlocked(pa, PositionOf(b), kLinkBoxHalfWidth)) {
                    sweepRefused = true;
                    return false;
                }
                return true;
            };
            float first = -1.0f;
            for (float r = 0.0f; r < d1; r += 5.0f) {
                for (WayPointObject* b : candidates) {
                    Vector3 v = PositionOf(b) - pa;
                    const float len = v.GetLength();
                    if (!(len >= r && len < r + 5.0f))
                        continue;
                    const Vector3 direction = len > 0.000001f ? v * (1.0f / len) : v;
                    const float yaw = YawOfDirection(direction);
                    if (first == -1.0f) {
                        // The first angle is that of the first waypoint that passes.
                        if (!passes(b))
                            continue;
                        first = yaw;
                    } else {
                        const int sector = LinkSectorIndex(SectorAngle(yaw, first), sectorWidth, sectorCount);
                        if (sectors[size_t(sector)] || !passes(b))
                            continue;
                    }
                    sectors[size_t(LinkSectorIndex(SectorAngle(yaw, first), sectorWidth, sectorCount))] = 1;
                    LinkRecorded(a, b, record);
                }
            }
        }
    }

    // Phase 2: portal points with the waypoints of every local network.
    dialog->SetStatusText("Connecting all local networks...");
    dialog->SetProgress(100.0f);
    dialog->SetStatusText("Connecting portal points and local networks...");
    dialog->SetProgress(0.0f);
    std::vector<ObjectRef>& portals = slots[portalSlot];
    if (portalWithLocal && !dialog->IsStopped()) {
        for (size_t i = 0; i < portals.size() && !dialog->IsStopped(); ++i) {
            WayPointObject* p = HeldWayPoint(portals[i]);
            if (p) {
                const Vector3 pp = PositionOf(p);
                for (size_t g = 0; g < portalSlot; ++g)
                    for (const ObjectRef& ref : slots[g]) {
                        WayPointObject* m = HeldWayPoint(ref);
                        if (!m || !CanPairWaypoints(p, m, pairSet) || !IsWithinLinkReach(p, m, d2))
                            continue;
                        if (useSweepBox && IsSweepBlocked(pp, PositionOf(m), kLinkBoxHalfWidth)) {
                            sweepRefused = true;
                            continue;
                        }
                        LinkRecorded(p, m, record);
                    }
            }
            dialog->SetProgress(float(i) / float(portals.size()) * 100.0f);
        }
    }

    // Phase 3: portal points joined to one local network are joined to each other.
    dialog->SetStatusText("Connecting portal points and local networks...");
    dialog->SetProgress(100.0f);
    dialog->SetStatusText("Connect portal networks...");
    dialog->SetProgress(0.0f);
    if (portalWithPortal && !dialog->IsStopped()) {
        for (size_t i = 0; i < portals.size() && !dialog->IsStopped(); ++i) {
            for (size_t j = i + 1; j < portals.size(); ++j) {
                WayPointObject* pi = HeldWayPoint(portals[i]);
                WayPointObject* pj = HeldWayPoint(portals[j]);
                if (pi && pj && ShareLocalNetwork(pi, pj) && CanPairWaypoints(pi, pj, pairSet))
                    LinkRecorded(pi, pj, record);
            }
            dialog->SetProgress(float(i) / float(portals.size()) * 100.0f);
        }
    }

    // A run that made no link because the sweep found no floor under the waypoints says so once.
    if (sweepRefused && record.GetNumCreatedLinks() == 0 && !dialog->IsStopped()) {
        int offGround = 0, tried = 0;
        for (WayPointObject* wp : all) {
            if (pairSet && !std::binary_search(pairSet->begin(), pairSet->end(), wp))
                continue;
            ++tried;
            offGround += HasGroundUnderAgentBox(PositionOf(wp), kLinkBoxHalfWidth) ? 0 : 1;
        }
        if (offGround > 0)
            ReportWarning("Generate links: no link was made: %d of %d waypoints stand off the ground (the sweep box "
                          "finds no floor under them); run Project first",
                          offGround, tried);
    }

    // Clean-up runs after a stop too; the record keeps the links made so far.
    dialog->SetStatusText("Connect portal networks...");
    dialog->SetProgress(100.0f);
    dialog->SetStatusText("Free memory...");
    dialog->SetProgress(0.0f);
    slots.clear();
    dialog->SetStatusText("Free memory...");
    dialog->SetProgress(100.0f);
    RequestWorldRedraw();
}

bool CollectConnectedWayPoints(std::vector<WayPointObject*>& out, WayPointObject* start, bool includePortals,
                               TaskProgress* dialog, float progressFrom, float progressTo, int progressTotal)
{
    World* world = g_WorldSg;
    if (!start || !world || (!includePortals && start->IsPortal()))
        return false;
    // Each walk has a number of its own: a waypoint is reached in this walk when it carries it, so no
    // walk clears the marks of the whole level. When the numbers run out they start again from 1.
    static uint32_t s_Walk = 0;
    if (++s_Walk == 0) {
        for (WayPointObject* wp : GetWorldWayPoints(*world))
            wp->m_VisitWalk = 0;
        s_Walk = 1;
    }
    const uint32_t walk = s_Walk;
    std::deque<ObjectRef> queue;
    WayPointObject* current = start;
    int steps = 0;
    while (current) {
        current->ForEachLinkTarget([&](WayPointObject* n) {
            if (n->m_VisitWalk == walk || (!includePortals && n->IsPortal()))
                return;
            const bool take = current->IsPortal() ? !n->IsPortal()
                                                  : (n->IsPortal() || n->GetGroupID() == current->GetGroupID());
            if (!take)
                return;
            n->m_VisitWalk = walk;
            queue.emplace_back(n);
        });
        current->m_VisitWalk = walk;
        out.push_back(current);
        if (dialog) {
            // Progress every fourth waypoint: each repaint costs more than a step of the walk.
            if (++steps % 4 == 0 && progressTotal > 0)
                dialog->SetProgress(progressFrom + float(out.size()) / float(progressTotal) * (progressTo - progressFrom));
            if (dialog->IsStopped())
                return false;
        }
        // Taken after the progress call: a waypoint deleted meanwhile is passed over.
        current = nullptr;
        while (!current && !queue.empty()) {
            current = HeldWayPoint(queue.front());
            queue.pop_front();
        }
    }
    return true;
}

void AIGenerationManager::CorrectSelectedWaypoints()
{
    EnsureBrushesUpdated();
    World* world = g_WorldSg;
    if (!world)
        return;
    LevelTask task;
    TaskProgress* dialog = task.Progress();
    dialog->SetStatusText("Correcting selected waypoints...");
    dialog->SetProgress(0.0f);
    ISelectionManager& selection = world->GetSelectionManager();
    const int count = selection.GetNumSelected();
    for (int i = 0; i < count; ++i) {
        ObjectClass* object = selection.GetSelected(i);
        if (ZINT_CHECK_TEXT(object != nullptr, "obj != NULL"))
            task.Hold(object);
    }
    const size_t n = task.GetNumObjects();
    for (size_t i = 0; i < n; ++i) {
        if (auto* wp = task.Get<WayPointObject>(i)) {
            bool scratch = true;
            if (!WayPointObject::CheckNetwork(wp, nullptr, &scratch, false))
                wp->Correct();
        }
        dialog->SetProgress(float(i) / float(n) * 100.0f);
        if (dialog->IsStopped())
            break;
    }
    RequestWorldRedraw();
}

} // namespace Zint
