/*
 * Checks the waypoint network of the loaded world in six phases and collects findings, each with a
 * severity, a text and the test indexes of the waypoints concerned. The constructor holds the
 * waypoints in m_Task, and from then on an index stands for a waypoint; because waypoints can be
 * deleted during a run, the code asks Held or GetWayPoint again before relying on one. GetNetwork
 * takes one snapshot of links, groups, flags and positions, which the first five phases share.
 * RunChecks runs the enabled phases in order and ends at the first that returns false, which
 * mostly means the user stopped it. Consolidate works on the gathered findings, so it belongs
 * after the phases.
 */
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

// Serves both as "no index" and as the mark of an unused entry in nodeOf and in the table of
// Consolidate.
constexpr size_t npos = size_t(-1);

// Findings are cut to the buffer they were formatted into.
template <size_t N> std::string Cut(const char* format, ...) __attribute__((format(printf, 1, 2)));
// vsnprintf writes at most N - 1 characters and a terminator, so Cut<80> gives at most 79
// characters and a long waypoint name shortens the message instead of overrunning the buffer. The
// separate declaration carries the format attribute, which lets the compiler check the arguments.
template <size_t N> std::string Cut(const char* format, ...)
{
    char text[N];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, N, format, args);
    va_end(args);
    return text;
}

// Takes one number from GeneratorRandom on each call. TestStaticNetwork picks its sources from the
// same generator, so adding or removing a Draw there changes which sources are picked.
bool Draw(float probability) { return float(GeneratorRandom()) / float(kGeneratorRandomMax) < probability; }

Vector3 PositionOf(const WayPointObject* wp)
{
    Vector3 p;
    wp->GetPosition(&p);
    return p;
}

// Cells of the proximity search: pairs nearer than 0.1 in the ground plane fall in neighbouring cells.
// Far or undefined coordinates share the last cells (the distance decides).
constexpr float kNearCell = 0.1f;
int64_t CellOf(float v)
{
    // Stays well below the int64_t limit of about 9.2e18, so the cast is defined and FindNearPairs
    // can add or subtract 1 without overflow. An undefined coordinate fails both comparisons and c
    // > 0, so it lands in the lowest cell. Ordinary values round down: 0.25 gives cell 2 and -0.05
    // gives cell -1.
    constexpr double kLast = 4e18;
    const double c = std::floor(double(v) / double(kNearCell));
    return c >= -kLast && c <= kLast ? int64_t(c) : c > 0 ? int64_t(kLast) : -int64_t(kLast);
}

// A pair too near: the test indexes k < j and their distance in the ground plane.
struct NearPair {
    size_t k, j;
    float h;
    // TestIndividualWayPoints reads the pairs with a single forward cursor and depends on k being
    // the leading key.
    bool operator<(const NearPair& o) const { return k != o.k ? k < o.k : j < o.j; }
};

// The pairs of waypoints nearer than 0.1 in the ground plane and 10 in height whose later one is placed,
// by k then j. The entries are sorted by cell; for each cell, three cursors (one per row of cells
// next to it) pass forward only.
template <class Placed>
std::vector<NearPair> FindNearPairs(const std::vector<Vector3>& positions, const std::vector<size_t>& live, Placed placed)
{
    struct Entry {
        int64_t x, z;
        size_t index;
    };
    std::vector<Entry> cells;
    cells.reserve(live.size());
    for (size_t i : live)
        cells.push_back({CellOf(positions[i].x), CellOf(positions[i].z), i});
    // Sorting by x and then z makes each cell one unbroken run and each row of cells a contiguous
    // stretch, which the cursors below rely on.
    std::sort(cells.begin(), cells.end(), [](const Entry& a, const Entry& b) {
        return a.x != b.x ? a.x < b.x : a.z != b.z ? a.z < b.z : a.index < b.index;
    });
    std::vector<NearPair> pairs;
    // row[d] is the first entry at or after cell (x + d - 1, z - 1). Cells are visited in
    // ascending order, so this bound only grows and a cursor never has to go back.
    size_t row[3] = {0, 0, 0};
    for (size_t c = 0; c < cells.size();) {
        // Entries c to e - 1 share one cell and are handled together.
        size_t e = c + 1;
        while (e < cells.size() && cells[e].x == cells[c].x && cells[e].z == cells[c].z)
            ++e;
        for (int d = 0; d < 3; ++d) {
            // A cell is as wide as the distance limit, so two points nearer than 0.1 differ by at
            // most one cell on each axis. With x at 0.19 and 0.21 the cells are 1 and 2, and the
            // pair is found from either side.
            const int64_t x = cells[c].x + d - 1, z0 = cells[c].z - 1, z1 = cells[c].z + 1;
            size_t& r = row[d];
            while (r < cells.size() && (cells[r].x < x || (cells[r].x == x && cells[r].z < z0)))
                ++r;
            // Scans with its own index and leaves r in place, because the window of the next cell
            // in the same row can overlap this one.
            for (size_t f = r; f < cells.size() && cells[f].x == x && cells[f].z <= z1; ++f) {
                const size_t j = cells[f].index;
                if (!placed(j))
                    continue;
                for (size_t a = c; a < e; ++a) {
                    // A pair comes up from the cell of either waypoint. Keeping it only when j is
                    // the larger index records it once and also drops a waypoint met with itself.
                    const size_t k = cells[a].index;
                    if (j <= k)
                        continue;
                    const float h = HorizontalDistance(positions[j], positions[k]);
                    // The height is tested apart because h ignores y: waypoints on different
                    // floors, 10 or more apart, are not too near even when one is right above the
                    // other.
                    if (h < 0.1f && std::fabs(positions[k].y - positions[j].y) < 10.0f)
                        pairs.push_back({k, j, h});
                }
            }
        }
        c = e;
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// The findings about one set of objects, by the hash of the sorted set.
uint64_t HashObjects(const std::vector<size_t>& objects)
{
    // The result depends on the order of the indexes, so the caller must sort them first.
    // Different sets can still share a hash, which is why Consolidate compares the sets as well.
    uint64_t h = objects.size();
    for (size_t i : objects) {
        h = (h ^ uint64_t(i)) * 0x9E3779B97F4A7C15ull;
        // Multiplication carries only towards the high bits; the shift brings them back down to
        // the low bits, which are the ones Consolidate uses to choose a slot.
        h ^= h >> 29;
    }
    return h;
}

} // namespace

float HorizontalDistance(const Vector3& p, const Vector3& q)
{
    // Height is left out, so points directly above each other are 0 apart.
    const float dz = p.z - q.z, dx = p.x - q.x;
    return std::sqrt(dz * dz + dx * dx);
}

// The test index of each held waypoint by its address, open addressing at most half full. The slot
// follows the address in 64-byte steps, so that objects near in memory are looked up near in the table.
struct WayPointNetworkTest::AddressIndex {
    // A null key marks a free slot.
    struct Slot {
        const ObjectClass* key = nullptr;
        size_t index = 0;
    };
    std::vector<Slot> slots;
    size_t mask = 0;

    explicit AddressIndex(size_t count)
    {
        size_t capacity = 16;
        // The capacity is a power of two, so the mask can wrap the slot number, and at least twice
        // the count, so a free slot always ends a search. For 100 waypoints it grows from 16 to
        // 256.
        while (capacity < 2 * count)
            capacity *= 2;
        slots.resize(capacity);
        mask = capacity - 1;
    }
    size_t SlotOf(const ObjectClass* object) const
    {
        // Within one block of 16 MB the second term is constant, so two objects 128 bytes apart
        // start two slots apart, apart from wrapping at the end of the table.
        const uint64_t a = uint64_t(reinterpret_cast<uintptr_t>(object));
        // Each 16 MB of addresses starts at a scattered place.
        return size_t((a >> 6) + (a >> 24) * 0x9E3779B97F4A7C15ull) & mask;
    }
    // The first index given for an object stays.
    void Insert(const ObjectClass* object, size_t index)
    {
        // A null object never enters the loop; stored as a key it would look like a free slot.
        for (size_t s = SlotOf(object); object; s = (s + 1) & mask) {
            if (slots[s].key == object)
                return;
            if (!slots[s].key) {
                slots[s] = {object, index};
                return;
            }
        }
    }
    size_t Find(const ObjectClass* object) const
    {
        // Null gives npos, so callers can pass the result of a failed dynamic_cast without testing
        // it.
        for (size_t s = SlotOf(object); object; s = (s + 1) & mask) {
            if (slots[s].key == object)
                return slots[s].index;
            // Entries are never removed, so a free slot proves that the object is not further
            // along.
            if (!slots[s].key)
                break;
        }
        return npos;
    }
};

// What the walks read of each held waypoint, by test index.
struct WayPointNetworkTest::Network {
    // These flags, like the group and the position, are as they were when the snapshot was built.
    // kHeld says that the waypoint existed then; whether it still does is asked with Held.
    static constexpr uint8_t kHeld = 1, kPortal = 2, kPlaced = 4;
    struct Node {
        size_t firstLink = 0;   // its links: links[firstLink, the next node's firstLink)
        int32_t group = 0;
        uint8_t flags = 0;
    };
    std::vector<Node> nodes;   // one more than the waypoints
    std::vector<size_t> links;   // test indexes, in link order
    std::vector<Vector3> positions;
    // When set, walks by index would lose paths that pass through such a waypoint, so WalkFrom
    // walks the objects instead.
    bool leaves = false;   // a link leads to a waypoint the test does not hold

    bool Has(size_t i, uint8_t flag) const { return (nodes[i].flags & flag) != 0; }
    int32_t Group(size_t i) const { return nodes[i].group; }
    std::span<const size_t> LinksOf(size_t i) const
    {
        // The end is the start of the next node. With starts 0, 3, 3 the first node has links 0 to
        // 2 and the second has none; the extra node at the end closes the range of the last
        // waypoint.
        return {links.data() + nodes[i].firstLink, links.data() + nodes[i + 1].firstLink};
    }
};

WayPointNetworkTest::WayPointNetworkTest(AIGenerationManager* manager) : m_Manager(manager)
{
    if (g_WorldSg)
        m_Points = GetWorldWayPoints(*g_WorldSg);
    // The table does not grow, so it has to be sized for all waypoints before the first Insert.
    m_Index = std::make_unique<AddressIndex>(m_Points.size());
    // GetWayPoint uses one index for both m_Task and m_Points, so the waypoints must be held in
    // the order of m_Points.
    for (WayPointObject* wp : m_Points)
        m_Index->Insert(wp, m_Task.Hold(wp));
}

// Defined here, where AddressIndex and Network are complete types, as the unique_ptr members need
// in order to delete them.
WayPointNetworkTest::~WayPointNetworkTest() = default;

WayPointObject* WayPointNetworkTest::GetWayPoint(size_t index) const
{
    // The raw pointer in m_Points is handed out only while m_Task still gives an object for this
    // index.
    return m_Task.GetObject(index) ? m_Points[index] : nullptr;
}

size_t WayPointNetworkTest::IndexOf(const WayPointObject* waypoint) const
{
    // The address table is not updated when a waypoint goes away, so a hit counts only if the
    // index still leads to this very waypoint.
    const size_t i = m_Index->Find(waypoint);
    return i != npos && GetWayPoint(i) == waypoint ? i : npos;
}

const char* WayPointNetworkTest::NameOf(size_t index) const
{
    const WayPointObject* wp = GetWayPoint(index);
    // Never null, because the result goes straight into %s of the messages.
    return wp && wp->GetName() ? wp->GetName() : "";
}

std::vector<ObjectClass*> WayPointNetworkTest::GetObjects(const TestResultEntry& entry) const
{
    // Waypoints that are gone are left out, so the list can be shorter than entry.objects or
    // empty.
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

// The caller owns the progress for the length of its phase, and it is released on each way out,
// including an early stop.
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
    // fraction runs from 0 to 1 here, while SetProgress takes percent. Walk calls SetProgress
    // directly, so its from and to are already in percent.
    progress.SetProgress(fraction * 100.0f);
}

// Maps t from 0 to 1 onto the part from a to b: with a = 0.2, b = 0.5 and t = 0.5 the fraction is
// 0.35, shown as 35 percent.
void WayPointNetworkTest::UpdateProgressBetween(TaskProgress& progress, float a, float b, float t, int warnings, int errors)
{
    UpdateProgress(progress, a + (b - a) * t, warnings, errors);
}

const WayPointNetworkTest::Network& WayPointNetworkTest::GetNetwork()
{
    // Built on first use and returned unchanged afterwards, so the phases see the same links and
    // groups even if the world is edited between them.
    if (m_Network)
        return *m_Network;
    m_Network = std::make_unique<Network>();
    Network& network = *m_Network;
    const size_t n = GetNumWayPoints();
    network.nodes.assign(n + 1, {});
    network.positions.assign(n, {});
    for (size_t i = 0; i < n; ++i) {
        Network::Node& node = network.nodes[i];
        // Set before the test for a missing waypoint, so that a gone one gets an empty range and
        // the ranges of its neighbours stay correct.
        node.firstLink = network.links.size();
        const WayPointObject* wp = GetWayPoint(i);
        if (!wp)
            continue;
        node.group = wp->GetGroupID();
        node.flags = uint8_t(Network::kHeld | (wp->IsPortal() ? Network::kPortal : 0) |
                             (wp->IsInQuadTree() ? Network::kPlaced : 0));
        network.positions[i] = PositionOf(wp);
        // The targets of ForEachLinkTarget, found by address without visiting them.
        for (const auto& link : wp->GetLinks()) {
            ObjectClass* target = link->GetPtr();
            if (!target)
                continue;
            // A waypoint the test does not hold has no index to store, so it only sets leaves.
            // Link targets of other classes are ignored.
            if (const size_t t = m_Index->Find(target); t != npos && Held(t))
                network.links.push_back(t);
            else if (dynamic_cast<WayPointObject*>(target))
                network.leaves = true;
        }
    }
    network.nodes[n].firstLink = network.links.size();
    return network;
}

bool WayPointNetworkTest::Grouped(const Network& network, size_t i) const
{
    // Asks both the snapshot and the present state: the waypoint must have been there when the
    // snapshot was taken, must not be a portal, and must still exist.
    return network.Has(i, Network::kHeld) && !network.Has(i, Network::kPortal) && Held(i);
}

bool WayPointNetworkTest::Walk(const Network& network, size_t start, bool includePortals, TaskProgress& progress,
                               float from, float to, int total, std::vector<size_t>& out)
{
    // false means either that the walk could not start or that it was stopped; in the second case
    // out already holds the part walked so far.
    if (!GetWayPoint(start) || !g_WorldSg || (!includePortals && network.Has(start, Network::kPortal)))
        return false;
    if (m_Marks.size() != GetNumWayPoints())
        m_Marks.assign(GetNumWayPoints(), 0);
    // A mark counts only if it equals the number of the current walk, so raising the number
    // forgets the old marks without clearing them. When the number wraps to 0, old marks could
    // match again, so they are cleared once and counting restarts at 1.
    if (++m_WalkNumber == 0) {
        std::fill(m_Marks.begin(), m_Marks.end(), 0);
        m_WalkNumber = 1;
    }
    const uint32_t walk = m_WalkNumber;
    m_Queue.clear();
    size_t head = 0, current = start;
    int steps = 0;
    while (current != npos) {
        const bool portal = network.Has(current, Network::kPortal);
        for (const size_t t : network.LinksOf(current)) {
            const bool toPortal = network.Has(t, Network::kPortal);
            if (m_Marks[t] == walk || (!includePortals && toPortal))
                continue;
            // From a portal the walk goes on only to non-portals, of whatever group; from another
            // waypoint it goes to portals or within its own group. So a direct link from group 3
            // to group 5 is not followed, but the way from group 3 through a portal into group 5
            // is.
            if (portal ? toPortal : !(toPortal || network.Group(t) == network.Group(current)))
                continue;
            // Marking when queued, not when visited, keeps a waypoint with several incoming links
            // from being queued more than once.
            m_Marks[t] = walk;
            m_Queue.push_back(t);
        }
        // The start does not come from the queue, so it gets its mark here; without it a later
        // link back to the start would visit it again.
        m_Marks[current] = walk;
        out.push_back(current);
        if (++steps % 4 == 0 && total > 0)
            progress.SetProgress(from + float(out.size()) / float(total) * (to - from));
        if (progress.IsStopped())
            return false;
        // A waypoint deleted meanwhile is passed over.
        current = npos;
        while (current == npos && head < m_Queue.size())
            if (const size_t c = m_Queue[head++]; Held(c))
                current = c;
    }
    return true;
}

bool WayPointNetworkTest::WalkFrom(const Network& network, size_t start, bool includePortals, TaskProgress& progress,
                                   float from, float to, int total, std::vector<size_t>& reached, size_t& walked)
{
    // The index walk works only if the snapshot covers the whole way: the start was held when it
    // was built and no link leaves the held waypoints. Otherwise, or when m_WalkObjects asks for
    // it, the objects themselves are walked. The caller passes reached empty, since the index walk
    // takes walked from its size.
    if (m_WalkObjects || network.leaves || !network.Has(start, Network::kHeld)) {
        std::vector<WayPointObject*> walk;
        if (!CollectConnectedWayPoints(walk, GetWayPoint(start), includePortals, &progress, from, to, total))
            return false;
        // Counts the waypoints without an index too. If 10 are walked and 2 of them are not held
        // by the test, walked is 10 and reached gets 8.
        walked = walk.size();
        for (WayPointObject* wp : walk)
            if (const size_t i = IndexOf(wp); i != npos)
                reached.push_back(i);
        return true;
    }
    if (!Walk(network, start, includePortals, progress, from, to, total, reached))
        return false;
    walked = reached.size();
    // A waypoint can be deleted after the walk passed it, so reached is filtered once more; walked
    // keeps the full count.
    std::erase_if(reached, [this](size_t i) { return !Held(i); });
    return true;
}

int WayPointNetworkTest::CountGroupedWayPoints(const Network& network) const
{
    int n = 0;
    for (size_t i = 0; i < GetNumWayPoints(); ++i)
        n += Grouped(network, i) ? 1 : 0;
    return n;
}

void WayPointNetworkTest::ReportGroupsOutOfRange()
{
    // Several phases lead here, and the flag keeps the same groups from being reported by each of
    // them.
    if (m_RangeReported)
        return;
    m_RangeReported = true;
    const Network& network = GetNetwork();
    // The map hands out the groups in ascending order, so the findings come in order of group id.
    std::map<int, std::vector<size_t>> beyond;
    for (size_t i = 0; i < GetNumWayPoints(); ++i)
        if (Grouped(network, i) && !InTable(network.Group(i)))
            beyond[network.Group(i)].push_back(i);
    for (auto& [group, members] : beyond) {
        // Taken before the call, because members is moved from in the same argument list and the
        // order of evaluation is not fixed.
        const int count = int(members.size());
        Add(true, Cut<80>("ERROR: Group id out of range: %d - %d waypoints", group, count), std::move(members));
    }
}

std::vector<std::vector<size_t>> WayPointNetworkTest::BucketWayPointsByGroup(const Network& network)
{
    ReportGroupsOutOfRange();
    // Empty buckets stay in place, so the position in the vector is the group id. Each bucket is
    // filled in ascending index order, which set_difference in TestLocalCompatibility needs.
    std::vector<std::vector<size_t>> buckets(kGroupTable);
    for (size_t i = 0; i < GetNumWayPoints(); ++i)
        if (network.Has(i, Network::kHeld) && InTable(network.Group(i)) && Held(i))
            buckets[size_t(network.Group(i))].push_back(i);
    return buckets;
}

bool WayPointNetworkTest::RunChecks()
{
    if (m_Manager)
        m_Manager->UpdateBrushes(false);
    for (int i = 0; i < kPhases; ++i) {
        // Switched off phases are skipped and do not count as a failure.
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
        // Findings added before the stop remain in m_Results.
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
    const Network& network = GetNetwork();
    std::vector<size_t> live;
    for (size_t i = 0; i < n; ++i)
        if (network.Has(i, Network::kHeld) && Held(i))
            live.push_back(i);
    // Searched in one go over the snapshot positions, before the slower check of each waypoint,
    // instead of comparing every pair.
    const std::vector<NearPair> near = FindNearPairs(network.positions, live, [&](size_t j) {
        return network.Has(j, Network::kPlaced);
    });
    size_t next = 0;
    for (size_t k = 0; k < n; ++k) {
        // The pairs of k are those from first to next. With pairs (2,5), (2,7), (4,6), k = 2 takes
        // the first two, k = 3 none and k = 4 the last. The cursor moves on even when waypoint k
        // is gone, so that later ones still meet their own pairs.
        const size_t first = next;
        while (next < near.size() && near[next].k == k)
            ++next;
        WayPointObject* a = GetWayPoint(k);
        if (a) {
            for (size_t p = first; p < next; ++p) {
                const size_t j = near[p].j;
                Add(false, Cut<256>("WARNING: Too near: <%s> - <%s>; dist = %1.3f", NameOf(k), NameOf(j), double(near[p].h)), {k, j});
                ++warnings;
            }
            std::string message;
            bool warningOnly = true;
            ObjectClass* other = nullptr;
            // A false result means a finding: message holds its text, warningOnly its severity,
            // and other may name a second object involved.
            if (!WayPointObject::CheckNetwork(a, &message, &warningOnly, false, &other)) {
                std::vector<size_t> objects{k};
                // other can be null or no waypoint; IndexOf then gives npos and the finding names
                // only k.
                if (const size_t o = IndexOf(dynamic_cast<WayPointObject*>(other)); o != npos)
                    objects.push_back(o);
                Add(!warningOnly, message, std::move(objects));
                ++(warningOnly ? warnings : errors);
            }
        }
        // Redraws the numbers for about one waypoint in fifty, while the stop request is looked at
        // each time.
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
    const Network& network = GetNetwork();
    std::vector<size_t> rest;   // S, by index (list order)
    for (size_t i = 0; i < GetNumWayPoints(); ++i)
        if (Grouped(network, i))
            rest.push_back(i);
    const int total = int(rest.size());
    UpdateProgress(*progress, 0.0f, 0, 0);
    int errors = 0;
    size_t start = rest.empty() ? npos : rest.front();
    std::vector<size_t> reached, left;
    std::vector<int> groups;
    // Each round walks from one waypoint through portals and sorts the rest. Suppose 0 and 1 of
    // group 3 are linked, 2 of group 3 stands apart and 4 belongs to group 5. The walk from 0
    // reaches 1; 2 is reported, since its group was reached but it was not; 4 waits for the next
    // round as the new start.
    while (!rest.empty()) {
        reached.clear();
        if (Held(start)) {
            size_t walked = 0;
            if (!WalkFrom(network, start, true, *progress, 0.0f, 100.0f, total, reached, walked))
                return false;
        }
        // This also makes rest shrink in each round, so the loop ends. The start is usually in
        // reached already, and the duplicate is removed below.
        reached.push_back(start);   // a start deleted meanwhile leaves the set too
        std::sort(reached.begin(), reached.end());
        reached.erase(std::unique(reached.begin(), reached.end()), reached.end());
        groups.clear();
        for (size_t i : reached)
            if (Held(i) && !network.Has(i, Network::kPortal))
                groups.push_back(network.Group(i));
        std::sort(groups.begin(), groups.end());
        groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
        left.clear();
        // Needs both ranges ascending: reached was just sorted, and rest keeps its index order
        // from round to round.
        std::set_difference(rest.begin(), rest.end(), reached.begin(), reached.end(), std::back_inserter(left));
        TestResultEntry entry{true, "ERROR: Global compatibility test failed", {}};
        start = npos;
        rest.clear();
        for (size_t i : left) {
            // Such waypoints leave rest once reported, so they do not start walks of their own and
            // are not reported again. One round gives at most one finding for all of them.
            if (Held(i) && std::binary_search(groups.begin(), groups.end(), network.Group(i))) {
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
    const Network& network = GetNetwork();
    const int total = CountGroupedWayPoints(network);
    const std::vector<std::vector<size_t>> buckets = BucketWayPointsByGroup(network);
    int done = 0, errors = 0;
    UpdateProgress(*progress, 0.0f, 0, 0);
    std::vector<size_t> reached;
    for (const std::vector<size_t>& bucket : buckets) {
        if (bucket.empty() || !Held(bucket.front()))
            continue;
        // The share of this group in percent: with 50 of 200 waypoints done and 30 in the bucket,
        // the walk moves the bar from 25 to 40.
        const float from = float(done) / float(total) * 100.0f;
        const float to = float(done + int(bucket.size())) / float(total) * 100.0f;
        reached.clear();
        size_t walked = 0;
        // Portals are excluded, so the walk stays inside the group: its members must reach each
        // other without leaving it.
        if (!WalkFrom(network, bucket.front(), false, *progress, from, to, int(bucket.size()), reached, walked))
            return false;
        // The walk delivers waypoints in visiting order, while set_difference needs them
        // ascending.
        std::sort(reached.begin(), reached.end());
        done += int(walked);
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
    // The neighbours are positions in the node vector, not test indexes.
    size_t firstNeighbour = 0;      // its nodes of the same group: neighbours[firstNeighbour, next node's)
    Vector3 position;
};

} // namespace

bool WayPointNetworkTest::TestStaticNetwork()
{
    std::unique_ptr<TaskProgress> progress = OpenPhase(kStatusTexts[3]);
    const Network& network = GetNetwork();
    const int total = CountGroupedWayPoints(network);
    const std::vector<std::vector<size_t>> buckets = BucketWayPointsByGroup(network);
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
        // Counted before the size test, so that the bar also moves past groups that are skipped as
        // too large.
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
            if (Held(bucket[i]))
                nodes[i].position = network.positions[bucket[i]];
            // Must be filled for the whole group before the links are read, because a link can
            // lead to a node further on.
            nodeOf[bucket[i]] = i;
        }
        neighbours.clear();
        for (NetworkNode& node : nodes) {
            node.firstNeighbour = neighbours.size();
            if (Held(node.waypoint))
                for (const size_t t : network.LinksOf(node.waypoint))
                    if (network.Has(t, Network::kPlaced) && network.Group(t) == g && nodeOf[t] != npos && Held(t))
                        neighbours.push_back(nodeOf[t]);
        }
        // Only the entries of this group are reset, which is cheaper than refilling the whole
        // vector and leaves it ready for the next group.
        for (size_t i : bucket)
            nodeOf[i] = npos;
        const size_t count = nodes.size();
        auto neighboursOf = [&](size_t node) {
            // Unlike Network, this vector has no extra node at the end, so the last node ends
            // where neighbours ends.
            const size_t end = node + 1 < count ? nodes[node + 1].firstNeighbour : neighbours.size();
            return std::span<const size_t>(neighbours.data() + nodes[node].firstNeighbour, end - nodes[node].firstNeighbour);
        };
        // Large groups are sampled: at most kMaxSources starts are drawn, and the same one can be
        // drawn twice.
        const int sources = int(std::min<size_t>(count, kMaxSources));
        const float a = float(seen - int(count)) / float(total), b = float(seen) / float(total);
        for (int s = 0; s < sources; ++s) {
            for (NetworkNode& node : nodes) {
                node.length = 0.0f;
                node.state = 0;
            }
            // The factor 0.999 keeps the highest draw below count: with 10 nodes it gives 9.99, so
            // index 9. The min guards against rounding up to count.
            const size_t source = std::min(count - 1, size_t(float(GeneratorRandom()) / float(kGeneratorRandomMax) *
                                                              float(count) * 0.999f));
            // Shortest paths along the links; an entry whose node is done or got shorter is stale.
            // A min-heap as std::priority_queue keeps it, in storage kept across the sources.
            std::vector<Entry>& heap = heapStorage;
            heap.clear();
            const auto push = [&heap](float l, size_t q) {
                heap.emplace_back(l, q);
                // std::greater puts the smallest length on top, where the default order would give
                // the largest. Equal lengths come out by the lower node position.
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
                // Distances are not negative, so no later path can be shorter and the length is
                // final from here on.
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
                    // A shorter path is pushed as a new entry and the old one stays in the heap.
                    // If q was queued with 30 and is then reached with 22, the entry with 22
                    // settles it and the one with 30 is thrown away when it comes up.
                    if (qn.state == 0 || through < qn.length) {
                        qn.length = through;
                        qn.state = 1;
                        push(through, q);
                    }
                }
            }
            const NetworkNode& src = nodes[source];
            for (const NetworkNode& node : nodes) {
                // Nodes that were not reached still have length 0 and are passed over here
                // together with the short paths.
                if (node.length < 50.0f)
                    continue;
                const float d = (node.position - src.position).GetLength();
                if (d < 25.0f)
                    continue;
                // The detour allowed shrinks with distance: the limit is 6.5 at d = 25 and 3.75 at
                // d = 100. So a path of 400 between points 100 apart has ratio 4 and is reported,
                // while 160 between points 25 apart has 6.4 and passes.
                const float ratio = node.length / d, limit = 5.5f / std::sqrt(d / 25.0f) + 1.0f;
                if (ratio > limit) {
                    Add(false, Cut<80>("WARNING: Bad local network architecture <%s, %s>", NameOf(src.waypoint), NameOf(node.waypoint)),
                        {src.waypoint, node.waypoint});
                    ++warnings;
                    // One finding per source is enough; the other bad nodes often lie on the same
                    // detour.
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
    // From the test index to the position in portals; the tables below use that position.
    std::unordered_map<size_t, size_t> portalOf;
    const Network& network = GetNetwork();
    for (size_t i = 0; i < GetNumWayPoints(); ++i)
        if (network.Has(i, Network::kPortal) && Held(i)) {
            portalOf.emplace(i, portals.size());
            portals.push_back(i);
        }
    const size_t n = portals.size();
    using Groups = std::bitset<kGroupTable>;
    // For each portal, the groups of the placed non-portal waypoints it links to, which are the
    // groups it connects.
    std::vector<Groups> groups(n);
    std::vector<std::vector<size_t>> portalsOfGroup(kGroupTable);   // ascending portal positions
    for (size_t i = 0; i < n; ++i) {
        if (const WayPointObject* wp = GetWayPoint(portals[i]))
            for (WayPointObject* t : wp->GetLinkTargets())
                if (t->IsInQuadTree() && !t->IsPortal() && InTable(t->GetGroupID()))
                    groups[i].set(size_t(t->GetGroupID()));
        // Filled with i ascending, so each list is sorted, as upper_bound below requires.
        for (int e = 0; e < kGroupTable; ++e)
            if (groups[i].test(size_t(e)))
                portalsOfGroup[size_t(e)].push_back(i);
    }
    std::unordered_set<uint64_t> reported;
    // Packs two portal positions into one number, 32 bits each. The order matters, (1,2) and (2,1)
    // give different keys, so report stores both and a lookup works from either side.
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
                // A portal the test does not hold gives npos, which is not in the map, so links to
                // it are passed over.
                const auto it = portalOf.find(IndexOf(w));
                if (it == portalOf.end())
                    continue;
                const size_t j = it->second;
                // Two linked portals must have at least one group in common.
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
                // Starts after i, so a pair sharing a group is looked at from its earlier portal
                // only. A pair sharing several groups comes up once for each, and reported keeps
                // it to one finding.
                for (auto h = std::upper_bound(sharing.begin(), sharing.end(), i); h != sharing.end(); ++h) {
                    if (reported.count(key(i, *h)))
                        continue;
                    const WayPointObject* v = GetWayPoint(portals[*h]);
                    // A link in one direction is not enough; portals of the same group must be
                    // linked both ways.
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
    // Without a manager there is nothing to search with, and the phase counts as passed.
    if (!m_Manager)
        return true;
    std::vector<WayPointPair> pairs;
    if (!m_Manager->FindIncorrectLinks(pairs, progress.get()))
        return false;
    for (const WayPointPair& pair : pairs) {
        // A finding can refer only to held waypoints, so a pair with an end outside the test is
        // dropped.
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
        // Both the hash and the comparison below depend on order: {7, 3} and {3, 7} are the same
        // set only once sorted. The findings keep the sorted order afterwards.
        std::sort(m_Results[i].objects.begin(), m_Results[i].objects.end());
        progress->SetProgress(float(i) / float(n) * 100.0f * 0.5f);
        if (progress->IsStopped())
            return false;
    }
    // Of the findings about one set of objects only the first stays: the findings kept so far by the
    // hash of their objects, open addressing.
    size_t capacity = 16;
    // At least half the slots stay free, which is what ends the open search loop below. With 10
    // findings the capacity is 32.
    while (capacity < 2 * n)
        capacity *= 2;
    struct Slot {
        uint64_t hash = 0;
        size_t finding = npos;
    };
    std::vector<Slot> table(capacity);
    std::vector<size_t> duplicates;
    for (size_t g = 0; g < n; ++g) {
        const std::vector<size_t>& objects = m_Results[g].objects;
        const uint64_t hash = HashObjects(objects);
        for (size_t s = size_t(hash) & (capacity - 1);; s = (s + 1) & (capacity - 1)) {
            Slot& slot = table[s];
            if (slot.finding == npos) {
                slot = {hash, g};
                break;
            }
            // The hash is compared first because it is cheap, and the sets decide. Texts and
            // severities are not compared, so a warning and a later error about the same two
            // waypoints count as duplicates and the warning stays.
            if (slot.hash == hash && m_Results[slot.finding].objects == objects) {
                duplicates.push_back(g);
                break;
            }
        }
        progress->SetProgress((float(g) / float(n) * 0.5f + 0.5f) * 100.0f);
        if (progress->IsStopped())
            return false;
    }
    // Done after the last stop check, so a stopped run clears nothing. The entries keep their
    // place and text, and GetObjects returns an empty list for them.
    for (size_t d : duplicates)
        m_Results[d].objects.clear();
    return true;
}

} // namespace Zint
