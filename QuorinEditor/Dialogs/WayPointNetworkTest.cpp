#include "Dialogs/WayPointNetworkTest.h"

#include "Kernel/TaskProgress.h"
#include "World/AI/Generators/AIGenerationManager.h"
#include "World/AI/Generators/GeneratorRandom.h"
#include "World/AI/WayPointObject.h"
#include "World/World.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <queue>
#include <span>
#include <unordered_set>

namespace Zint {

const std::array<const char*, WayPointNetworkTest::kPhases> WayPointNetworkTest::kStatusTexts = {{
    "Individual waypoints test... Phase 1 of 6",
    "Global compatibility test... Phase 2 of 6",
    "Local compatibility test... Phase 3 of 6",
    "Static network test... Phase 4 of 6",
    "Static network test... Phase 5 of 6",
    "Links obb test... Phase 6 of 6",
}};

namespace {

constexpr size_t npos = size_t(-1);

// Findings are cut to the buffer they were formatted into.
template <size_t N> std::string Cut(const char* format, ...) __attribute__((format(printf, 1, 2)));
template <size_t N> std::string Cut(const char* format, ...)
{
    char text[N];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, N, format, args);
    va_end(args);
    return text;
}

bool Draw(float probability) { return float(GeneratorRandom()) / float(kGeneratorRandomMax) < probability; }

Vector3 PositionOf(const WayPointObject* wp)
{
    Vector3 p;
    wp->GetPosition(&p);
    return p;
}

// Cells of the proximity search: pairs nearer than 0.1 in the ground plane fall in neighbouring cells.
constexpr float kNearCell = 0.1f;
int64_t CellKey(int64_t x, int64_t z) { return (x << 32) ^ (z & 0xFFFFFFFF); }
int64_t CellOf(float v) { return int64_t(std::floor(v / kNearCell)); }

} // namespace

float HorizontalDistance(const Vector3& p, const Vector3& q)
{
    const float dz = p.z - q.z, dx = p.x - q.x;
    return std::sqrt(dz * dz + dx * dx);
}

WayPointNetworkTest::WayPointNetworkTest(AIGenerationManager* manager) : m_Manager(manager)
{
    if (g_WorldSg)
        for (WayPointObject* wp : GetWorldWayPoints(*g_WorldSg))
            m_Index.emplace(wp, m_Task.Hold(wp));
}

WayPointNetworkTest::~WayPointNetworkTest() = default;

WayPointObject* WayPointNetworkTest::GetWayPoint(size_t index) const { return m_Task.Get<WayPointObject>(index); }

size_t WayPointNetworkTest::IndexOf(const WayPointObject* waypoint) const
{
    const auto it = m_Index.find(waypoint);
    return it != m_Index.end() && GetWayPoint(it->second) == waypoint ? it->second : npos;
}

const char* WayPointNetworkTest::NameOf(size_t index) const
{
    const WayPointObject* wp = GetWayPoint(index);
    return wp && wp->GetName() ? wp->GetName() : "";
}

std::vector<ObjectClass*> WayPointNetworkTest::GetObjects(const TestResultEntry& entry) const
{
    std::vector<ObjectClass*> out;
    for (size_t i : entry.objects)
        if (WayPointObject* wp = GetWayPoint(i))
            out.push_back(wp);
    return out;
}

void WayPointNetworkTest::Add(bool error, std::string message, std::vector<size_t> objects)
{
    m_Results.push_back({error, std::move(message), std::move(objects)});
}

std::unique_ptr<TaskProgress> WayPointNetworkTest::OpenPhase(const char* status) const
{
    std::unique_ptr<TaskProgress> progress = OpenTaskProgress();
    progress->SetStatusText(status);
    progress->SetProgress(0.0f);
    return progress;
}

void WayPointNetworkTest::UpdateProgress(TaskProgress& progress, float fraction, int warnings, int errors)
{
    progress.SetLabel(1, "errors: ");
    progress.SetValue(1, std::to_string(errors).c_str());
    progress.SetLabel(2, "warnings: ");
    progress.SetValue(2, std::to_string(warnings).c_str());
    progress.SetProgress(fraction * 100.0f);
}

void WayPointNetworkTest::UpdateProgressBetween(TaskProgress& progress, float a, float b, float t, int warnings, int errors)
{
    UpdateProgress(progress, a + (b - a) * t, warnings, errors);
}

int WayPointNetworkTest::CountGroupedWayPoints() const
{
    int n = 0;
    for (size_t i = 0; i < GetNumWayPoints(); ++i)
        if (const WayPointObject* wp = GetWayPoint(i); wp && !wp->IsPortal())
            ++n;
    return n;
}

void WayPointNetworkTest::ReportGroupsOutOfRange()
{
    if (m_RangeReported)
        return;
    m_RangeReported = true;
    std::map<int, std::vector<size_t>> beyond;
    for (size_t i = 0; i < GetNumWayPoints(); ++i)
        if (const WayPointObject* wp = GetWayPoint(i); wp && !wp->IsPortal() && !InTable(wp->GetGroupID()))
            beyond[wp->GetGroupID()].push_back(i);
    for (auto& [group, members] : beyond) {
        const int count = int(members.size());
        Add(true, Cut<80>("ERROR: Group id out of range: %d - %d waypoints", group, count), std::move(members));
    }
}

std::vector<std::vector<size_t>> WayPointNetworkTest::BucketWayPointsByGroup()
{
    ReportGroupsOutOfRange();
    std::vector<std::vector<size_t>> buckets(kGroupTable);
    for (size_t i = 0; i < GetNumWayPoints(); ++i)
        if (const WayPointObject* wp = GetWayPoint(i); wp && InTable(wp->GetGroupID()))
            buckets[size_t(wp->GetGroupID())].push_back(i);
    return buckets;
}

bool WayPointNetworkTest::RunChecks()
{
    if (m_Manager)
        m_Manager->UpdateBrushes(false);
    for (int i = 0; i < kPhases; ++i) {
        if (!m_Phases[size_t(i)])
            continue;
        bool ran = true;
        switch (i) {
        case 0: ran = TestIndividualWayPoints(); break;
        case 1: ran = TestGlobalCompatibility(); break;
        case 2: ran = TestLocalCompatibility(); break;
        case 3: ran = TestStaticNetwork(); break;
        case 4: ran = TestPortalLinks(); break;
        default: ran = TestLinksObb(); break;
        }
        if (!ran)
            return false;
    }
    return true;
}

bool WayPointNetworkTest::TestIndividualWayPoints()
{
    std::unique_ptr<TaskProgress> progress = OpenPhase(kStatusTexts[0]);
    const size_t n = GetNumWayPoints();
    int warnings = 0, errors = 0;
    // The placed waypoints by ground cell, each cell in list order: the pairs that are too near.
    std::vector<Vector3> positions(n);
    std::unordered_map<int64_t, std::vector<size_t>> cells;
    for (size_t i = 0; i < n; ++i)
        if (const WayPointObject* wp = GetWayPoint(i)) {
            positions[i] = PositionOf(wp);
            if (wp->IsInQuadTree())
                cells[CellKey(CellOf(positions[i].x), CellOf(positions[i].z))].push_back(i);
        }
    std::vector<size_t> near;
    for (size_t k = 0; k < n; ++k) {
        WayPointObject* a = GetWayPoint(k);
        if (a) {
            const Vector3 pa = PositionOf(a);
            near.clear();
            const int64_t cx = CellOf(pa.x), cz = CellOf(pa.z);
            for (int64_t x = cx - 1; x <= cx + 1; ++x)
                for (int64_t z = cz - 1; z <= cz + 1; ++z)
                    if (const auto it = cells.find(CellKey(x, z)); it != cells.end())
                        for (size_t j : it->second)
                            if (j > k)
                                near.push_back(j);
            std::sort(near.begin(), near.end());
            for (size_t j : near) {
                const float h = HorizontalDistance(positions[j], pa);
                if (h < 0.1f && std::fabs(pa.y - positions[j].y) < 10.0f) {
                    Add(false, Cut<256>("WARNING: Too near: <%s> - <%s>; dist = %1.3f", NameOf(k), NameOf(j), double(h)), {k, j});
                    ++warnings;
                }
            }
            std::string message;
            bool warningOnly = true;
            ObjectClass* other = nullptr;
            if (!WayPointObject::CheckNetwork(a, &message, &warningOnly, false, &other)) {
                std::vector<size_t> objects{k};
                if (const size_t o = IndexOf(dynamic_cast<WayPointObject*>(other)); o != npos)
                    objects.push_back(o);
                Add(!warningOnly, message, std::move(objects));
                ++(warningOnly ? warnings : errors);
            }
        }
        if (Draw(0.02f))
            UpdateProgress(*progress, float(k + 1) / float(n), warnings, errors);
        if (progress->IsStopped())
            return false;
    }
    return true;
}

bool WayPointNetworkTest::TestGlobalCompatibility()
{
    std::unique_ptr<TaskProgress> progress = OpenPhase(kStatusTexts[1]);
    const int total = CountGroupedWayPoints();
    std::vector<size_t> rest;   // S, by index (list order)
    for (size_t i = 0; i < GetNumWayPoints(); ++i)
        if (const WayPointObject* wp = GetWayPoint(i); wp && !wp->IsPortal())
            rest.push_back(i);
    UpdateProgress(*progress, 0.0f, 0, 0);
    int errors = 0;
    size_t start = rest.empty() ? npos : rest.front();
    while (!rest.empty()) {
        std::vector<size_t> reached;
        if (WayPointObject* s = GetWayPoint(start)) {
            std::vector<WayPointObject*> walk;
            if (!CollectConnectedWayPoints(walk, s, true, progress.get(), 0.0f, 100.0f, total))
                return false;
            for (WayPointObject* wp : walk)
                if (const size_t i = IndexOf(wp); i != npos)
                    reached.push_back(i);
        }
        reached.push_back(start);   // a start deleted meanwhile leaves the set too
        std::sort(reached.begin(), reached.end());
        reached.erase(std::unique(reached.begin(), reached.end()), reached.end());
        std::vector<int> groups;
        for (size_t i : reached)
            if (const WayPointObject* wp = GetWayPoint(i); wp && !wp->IsPortal())
                groups.push_back(wp->GetGroupID());
        std::sort(groups.begin(), groups.end());
        groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
        std::vector<size_t> left;
        std::set_difference(rest.begin(), rest.end(), reached.begin(), reached.end(), std::back_inserter(left));
        TestResultEntry entry{true, "ERROR: Global compatibility test failed", {}};
        start = npos;
        rest.clear();
        for (size_t i : left) {
            const WayPointObject* wp = GetWayPoint(i);
            if (wp && std::binary_search(groups.begin(), groups.end(), wp->GetGroupID())) {
                entry.objects.push_back(i);
                continue;
            }
            if (start == npos)
                start = i;
            rest.push_back(i);
        }
        if (!entry.objects.empty()) {
            m_Results.push_back(std::move(entry));
            ++errors;
        }
        UpdateProgress(*progress, 1.0f, 0, errors);
        if (progress->IsStopped())
            return false;
    }
    return true;
}

bool WayPointNetworkTest::TestLocalCompatibility()
{
    std::unique_ptr<TaskProgress> progress = OpenPhase(kStatusTexts[2]);
    const int total = CountGroupedWayPoints();
    const std::vector<std::vector<size_t>> buckets = BucketWayPointsByGroup();
    int done = 0, errors = 0;
    UpdateProgress(*progress, 0.0f, 0, 0);
    for (const std::vector<size_t>& bucket : buckets) {
        if (bucket.empty())
            continue;
        WayPointObject* start = GetWayPoint(bucket.front());
        if (!start)
            continue;
        const float from = float(done) / float(total) * 100.0f;
        const float to = float(done + int(bucket.size())) / float(total) * 100.0f;
        std::vector<WayPointObject*> walk;
        if (!CollectConnectedWayPoints(walk, start, false, progress.get(), from, to, int(bucket.size())))
            return false;
        std::vector<size_t> reached;
        for (WayPointObject* wp : walk)
            if (const size_t i = IndexOf(wp); i != npos)
                reached.push_back(i);
        std::sort(reached.begin(), reached.end());
        done += int(walk.size());
        std::vector<size_t> missing;
        std::set_difference(bucket.begin(), bucket.end(), reached.begin(), reached.end(), std::back_inserter(missing));
        if (!missing.empty()) {
            Add(true, "ERROR: Local compatibility test failed", std::move(missing));
            ++errors;
            UpdateProgress(*progress, 1.0f, 0, errors);
        }
    }
    return !progress->IsStopped();
}

namespace {

struct NetworkNode {
    size_t waypoint = 0;            // index in the test
    float length = 0.0f;            // path length from the source
    int state = 0;                  // 0 unvisited, 1 queued, 2 done
    size_t firstNeighbour = 0;      // its nodes of the same group: neighbours[firstNeighbour, next node's)
    Vector3 position;
};

} // namespace

bool WayPointNetworkTest::TestStaticNetwork()
{
    std::unique_ptr<TaskProgress> progress = OpenPhase(kStatusTexts[3]);
    const int total = CountGroupedWayPoints();
    const std::vector<std::vector<size_t>> buckets = BucketWayPointsByGroup();
    int warnings = 0, seen = 0;
    UpdateProgress(*progress, 0.0f, 0, 0);
    // The node of each waypoint of the group at hand, by test index (npos: not in it).
    std::vector<size_t> nodeOf(GetNumWayPoints(), npos);
    // Kept from group to group: the nodes, their neighbours in one run and the heap's storage.
    std::vector<NetworkNode> nodes;
    std::vector<size_t> neighbours;
    using Entry = std::pair<float, size_t>;
    std::vector<Entry> heapStorage;
    for (int g = 0; g < kGroupTable; ++g) {
        const std::vector<size_t>& bucket = buckets[size_t(g)];
        seen += int(bucket.size());
        if (bucket.size() > kMaxStaticNetwork) {
            Add(false, Cut<80>("WARNING: Network too large: %d - %d waypoints", g, int(bucket.size())), bucket);
            ++warnings;
            continue;
        }
        if (bucket.empty())
            continue;
        nodes.assign(bucket.size(), NetworkNode{});
        for (size_t i = 0; i < bucket.size(); ++i) {
            nodes[i].waypoint = bucket[i];
            if (const WayPointObject* wp = GetWayPoint(bucket[i]))
                nodes[i].position = PositionOf(wp);
            nodeOf[bucket[i]] = i;
        }
        neighbours.clear();
        for (NetworkNode& node : nodes) {
            node.firstNeighbour = neighbours.size();
            if (const WayPointObject* wp = GetWayPoint(node.waypoint))
                wp->ForEachLinkTarget([&](WayPointObject* t) {
                    if (!t->IsInQuadTree() || t->GetGroupID() != g)
                        return;
                    if (const size_t i = IndexOf(t); i != npos && nodeOf[i] != npos)
                        neighbours.push_back(nodeOf[i]);
                });
        }
        for (size_t i : bucket)
            nodeOf[i] = npos;
        const size_t count = nodes.size();
        auto neighboursOf = [&](size_t node) {
            const size_t end = node + 1 < count ? nodes[node + 1].firstNeighbour : neighbours.size();
            return std::span<const size_t>(neighbours.data() + nodes[node].firstNeighbour, end - nodes[node].firstNeighbour);
        };
        const int sources = int(std::min<size_t>(count, kMaxSources));
        const float a = float(seen - int(count)) / float(total), b = float(seen) / float(total);
        for (int s = 0; s < sources; ++s) {
            for (NetworkNode& node : nodes) {
                node.length = 0.0f;
                node.state = 0;
            }
            const size_t source = std::min(count - 1, size_t(float(GeneratorRandom()) / float(kGeneratorRandomMax) *
                                                              float(count) * 0.999f));
            // Shortest paths along the links; an entry whose node is done or got shorter is stale.
            // A min-heap as std::priority_queue keeps it, in storage kept across the sources.
            std::vector<Entry>& heap = heapStorage;
            heap.clear();
            const auto push = [&heap](float l, size_t q) {
                heap.emplace_back(l, q);
                std::push_heap(heap.begin(), heap.end(), std::greater<Entry>());
            };
            nodes[source].state = 1;
            push(0.0f, source);
            size_t popped = 0;
            while (!heap.empty()) {
                std::pop_heap(heap.begin(), heap.end(), std::greater<Entry>());
                const auto [length, p] = heap.back();
                heap.pop_back();
                NetworkNode& pn = nodes[p];
                if (pn.state == 2 || length > pn.length)
                    continue;
                pn.state = 2;
                ++popped;
                if (Draw(0.008f))
                    UpdateProgressBetween(*progress, a, b, float(popped) / float(count) / float(sources) + float(s) / float(sources),
                                          warnings, 0);
                for (size_t q : neighboursOf(p)) {
                    NetworkNode& qn = nodes[q];
                    const float through = pn.length + HorizontalDistance(pn.position, qn.position);
                    if (qn.state == 2)
                        continue;
                    if (qn.state == 0 || through < qn.length) {
                        qn.length = through;
                        qn.state = 1;
                        push(through, q);
                    }
                }
            }
            const NetworkNode& src = nodes[source];
            for (const NetworkNode& node : nodes) {
                if (node.length < 50.0f)
                    continue;
                const float d = (node.position - src.position).GetLength();
                if (d < 25.0f)
                    continue;
                const float ratio = node.length / d, limit = 5.5f / std::sqrt(d / 25.0f) + 1.0f;
                if (ratio > limit) {
                    Add(false, Cut<80>("WARNING: Bad local network architecture <%s, %s>", NameOf(src.waypoint), NameOf(node.waypoint)),
                        {src.waypoint, node.waypoint});
                    ++warnings;
                    break;
                }
            }
            if (progress->IsStopped())
                return false;
        }
    }
    return true;
}

bool WayPointNetworkTest::TestPortalLinks()
{
    std::unique_ptr<TaskProgress> progress = OpenPhase(kStatusTexts[4]);
    ReportGroupsOutOfRange();
    std::vector<size_t> portals;   // U: test indexes
    std::unordered_map<size_t, size_t> portalOf;
    for (size_t i = 0; i < GetNumWayPoints(); ++i)
        if (const WayPointObject* wp = GetWayPoint(i); wp && wp->IsPortal()) {
            portalOf.emplace(i, portals.size());
            portals.push_back(i);
        }
    const size_t n = portals.size();
    using Groups = std::bitset<kGroupTable>;
    std::vector<Groups> groups(n);
    std::vector<std::vector<size_t>> portalsOfGroup(kGroupTable);   // ascending portal positions
    for (size_t i = 0; i < n; ++i) {
        if (const WayPointObject* wp = GetWayPoint(portals[i]))
            for (WayPointObject* t : wp->GetLinkTargets())
                if (t->IsInQuadTree() && !t->IsPortal() && InTable(t->GetGroupID()))
                    groups[i].set(size_t(t->GetGroupID()));
        for (int e = 0; e < kGroupTable; ++e)
            if (groups[i].test(size_t(e)))
                portalsOfGroup[size_t(e)].push_back(i);
    }
    std::unordered_set<uint64_t> reported;
    auto key = [](size_t i, size_t j) { return (uint64_t(i) << 32) | uint64_t(j); };
    auto report = [&](size_t i, size_t j) {
        reported.insert(key(i, j));
        reported.insert(key(j, i));
    };
    int errors = 0;
    UpdateProgress(*progress, 0.0f, 0, 0);
    for (size_t i = 0; i < n; ++i) {
        WayPointObject* u = GetWayPoint(portals[i]);
        if (u) {
            for (WayPointObject* w : u->GetLinkTargets()) {
                if (!w->IsInQuadTree() || !w->IsPortal())
                    continue;
                const auto it = portalOf.find(IndexOf(w));
                if (it == portalOf.end())
                    continue;
                const size_t j = it->second;
                if ((groups[i] & groups[j]).none() && !reported.count(key(i, j))) {
                    Add(true, Cut<80>("ERROR: Bad portal connection <%s> - <%s>", NameOf(portals[i]), NameOf(portals[j])),
                        {portals[i], portals[j]});
                    report(i, j);
                    ++errors;
                }
            }
            for (int e = 0; e < kGroupTable; ++e) {
                if (!groups[i].test(size_t(e)))
                    continue;
                const std::vector<size_t>& sharing = portalsOfGroup[size_t(e)];
                for (auto h = std::upper_bound(sharing.begin(), sharing.end(), i); h != sharing.end(); ++h) {
                    if (reported.count(key(i, *h)))
                        continue;
                    const WayPointObject* v = GetWayPoint(portals[*h]);
                    if (v && u->IsLinkedTo(v) && v->IsLinkedTo(u))
                        continue;
                    Add(true, Cut<80>("ERROR: Need portal connection <%s> - <%s>", NameOf(portals[i]), NameOf(portals[*h])),
                        {portals[*h], portals[i]});
                    report(i, *h);
                    ++errors;
                }
            }
        }
        UpdateProgress(*progress, float(i) / float(n), 0, errors);
        if (progress->IsStopped())
            return false;
    }
    return true;
}

bool WayPointNetworkTest::TestLinksObb()
{
    std::unique_ptr<TaskProgress> progress = OpenPhase(kStatusTexts[5]);
    if (!m_Manager)
        return true;
    std::vector<WayPointPair> pairs;
    if (!m_Manager->FindIncorrectLinks(pairs, progress.get()))
        return false;
    for (const WayPointPair& pair : pairs) {
        const size_t a = IndexOf(pair.first), b = IndexOf(pair.second);
        if (a == npos || b == npos)
            continue;
        Add(false, Cut<80>("WARNING: Probably link has obstacle: <%s> - <%s>", NameOf(a), NameOf(b)), {a, b});
    }
    return true;
}

bool WayPointNetworkTest::Consolidate()
{
    std::unique_ptr<TaskProgress> progress = OpenPhase("From output");
    const size_t n = m_Results.size();
    for (size_t i = 0; i < n; ++i) {
        std::sort(m_Results[i].objects.begin(), m_Results[i].objects.end());
        progress->SetProgress(float(i) / float(n) * 100.0f * 0.5f);
        if (progress->IsStopped())
            return false;
    }
    // Of the findings about one set of objects only the first stays.
    std::map<std::vector<size_t>, size_t> first;
    std::vector<size_t> duplicates;
    for (size_t g = 0; g < n; ++g) {
        if (!first.emplace(m_Results[g].objects, g).second)
            duplicates.push_back(g);
        progress->SetProgress((float(g) / float(n) * 0.5f + 0.5f) * 100.0f);
        if (progress->IsStopped())
            return false;
    }
    for (size_t d : duplicates)
        m_Results[d].objects.clear();
    return true;
}

} // namespace Zint
