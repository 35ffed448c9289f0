#include "World/Visibility/BspTreeBuilder.h"

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "Kernel/Report.h"

namespace Zint {

int32_t BspTreeBuilder::s_WarningLevel = 3;
bool BspTreeBuilder::s_Verbose = true;

namespace {
constexpr float kPointTolerance = 0.001f;
constexpr double kPolygonTolerance = 0.001;
constexpr float kWeldTolerance = 0.00001f;

// Vertex side in double precision, for the polygon test.
int SideOf(const BspTreeBuilder::Plane& plane, const Vector3& v)
{
    const double d = double(plane.normal.x) * (double(plane.point.x) - v.x) +
                     double(plane.normal.y) * (double(plane.point.y) - v.y) +
                     double(plane.normal.z) * (double(plane.point.z) - v.z);
    if (d < -kPolygonTolerance) return 2;
    if (d > kPolygonTolerance) return 1;
    return 0;
}
}  // namespace

int BspClassifyPoint(const BspTreeBuilder::Plane& plane, const Vector3& v)
{
    const float d = plane.normal.Dot(plane.point - v);
    if (d < -kPointTolerance) return 2;
    if (d > kPointTolerance) return 1;
    return 0;
}

namespace {
void Sides(const BspTreeBuilder::Plane& plane, const BspTreeBuilder::Polygon& polygon, bool& front, bool& back)
{
    front = back = false;
    for (const Vector3& v : polygon.vertices) {
        const int side = SideOf(plane, v);
        front |= side == 2;
        back |= side == 1;
    }
}
}  // namespace

int BspClassifyPolygon(const BspTreeBuilder::Plane& plane, const BspTreeBuilder::Polygon& polygon)
{
    bool front = false, back = false;
    Sides(plane, polygon, front, back);
    if (!front && !back) return 0;
    if (!front) return 1;
    if (!back) return 2;
    return 3;
}

bool IntersectSegmentPlane(const Vector3& a, const Vector3& b, const Vector3& planePoint,
                           const Vector3& normal, Vector3& out, float& t)
{
    const Vector3 ab = b - a;
    const float den = normal.Dot(ab);
    if (std::fabs(den) < 0.0001f) return false;
    t = normal.Dot(planePoint - a) / den;
    if (t < 0 || t > 1) return false;
    out = a + ab * t;
    return true;
}

void GrowBoxByPolygons(Box3& box, const BspTreeBuilder::List& list)
{
    for (const BspTreeBuilder::Polygon* p : list)
        for (const Vector3& v : p->vertices) box.AddPoint(v);
}

BspTreeBuilder::Polygon* BspTreeBuilder::NewPolygon()
{
    return &m_Pool.emplace_back();
}

bool BspTreeBuilder::AddPolygon(const Vector3* points, const uint16_t* indices, uint32_t count, int32_t polyId)
{
    if (count <= 2) {
        LogPrint("WARNING: Failed to add to bsp tree poly, at least 3 verts must be specified");
        return false;
    }
    // A 16-bit vertex count; longer polygons cannot be packed.
    if (count > kMaxCount) {
        LogPrint("WARNING: Too many verts in poly (%u), PolyID(%d). Skipped", count, polyId);
        return false;
    }
    const Vector3& p0 = points[indices[0]];
    const Vector3& p1 = points[indices[1]];
    const Vector3& p2 = points[indices[2]];
    Vector3 normal = (p2 - p0).Cross(p1 - p0);
    normal.Normalize();
    if (!(normal.GetSquaredLength() > 0)) {
        LogPrint("WARNING: Invalid poly normal found. Degenerate face? Indicies(%d,%d,%d), PolyID(%d)",
                 int(indices[0]), int(indices[1]), int(indices[2]), polyId);
        p0.Print("v0");
        p1.Print("v1");
        p2.Print("v2");
        return false;
    }
    for (uint32_t i = 1; count > 3 && i + 1 < count; ++i) {
        Vector3 n = (points[indices[i + 1]] - p0).Cross(points[indices[i]] - p0);
        n.Normalize();
        if (std::fabs(n.x - normal.x) > 0.001f || std::fabs(n.y - normal.y) > 0.001f ||
            std::fabs(n.z - normal.z) > 0.001f) {
            if (s_WarningLevel > 0) LogPrint("WARNING: Not planar polygon specified (%d). Skipped", polyId);
            return false;
        }
    }
    Polygon* poly = NewPolygon();
    poly->vertexCount = uint16_t(count);
    poly->usedAsSplitter = 0;
    poly->vertices.resize(count);
    for (uint32_t i = 0; i < count; ++i) poly->vertices[i] = points[indices[i]];
    poly->normal = normal;
    m_Polygons.push_back(poly);
    return true;
}

namespace {

constexpr size_t kSortedListMin = 64;   // lists shorter than this are scored plainly
constexpr size_t kSortedGroupMin = 24;  // candidates sharing a normal before they are scored together

// Scores candidates that share one normal n from the list's projections on n, sorted: a polygon has a
// vertex in front of the plane through p when its largest n.v passes n.p by the tolerance, one behind
// when its smallest falls short by it. Projections within a rounding margin of a threshold are decided
// by the vertex test itself, so every count is the plain classification's.
class NormalScorer {
public:
    NormalScorer(const BspTreeBuilder::List& list, const Vector3& normal, double margin)
        : m_List(list), m_Normal(normal), m_Margin(margin)
    {
        const size_t n = list.size();
        m_Max.reserve(n);
        m_Min.reserve(n);
        m_Bounds.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            double lo = 1e300, hi = -1e300;
            for (const Vector3& v : list[i]->vertices) {
                const double d = Project(v);
                lo = std::min(lo, d);
                hi = std::max(hi, d);
            }
            m_Max.push_back({hi, i});
            m_Min.push_back({lo, i});
            m_Bounds.push_back({lo, hi});
        }
        std::sort(m_Max.begin(), m_Max.end());
        std::sort(m_Min.begin(), m_Min.end());
        // The thin ones by smallest then largest projection, in runs of equal bounds: coplanar polygons
        // are decided together.
        for (const Entry& e : m_Min)
            if (m_Bounds[e.index].hi - e.value <= 2.0 * kPolygonTolerance + 4.0 * margin) m_Thin.push_back(e);
        std::stable_sort(m_Thin.begin(), m_Thin.end(), [this](const Entry& a, const Entry& b) {
            return a.value < b.value || (a.value == b.value && m_Bounds[a.index].hi < m_Bounds[b.index].hi);
        });
        for (size_t k = 0; k < m_Thin.size();) {
            size_t end = k + 1;
            while (end < m_Thin.size() && m_Thin[end].value == m_Thin[k].value &&
                   m_Bounds[m_Thin[end].index].hi == m_Bounds[m_Thin[k].index].hi)
                ++end;
            m_ThinRuns.push_back({m_Thin[k].value, uint32_t(k), uint32_t(end)});
            k = end;
        }
    }

    const Vector3& Normal() const { return m_Normal; }

    int64_t Score(const BspTreeBuilder::Plane& plane) const
    {
        const double at = Project(plane.point);
        const double frontAt = at + kPolygonTolerance, backAt = at - kPolygonTolerance;
        // Polygons with a vertex in front: clearly above frontAt, or near it and tested.
        int64_t front = int64_t(m_Max.end() - Upper(m_Max, frontAt + m_Margin));
        for (auto it = Lower(m_Max, frontAt - m_Margin); it != m_Max.end() && it->value <= frontAt + m_Margin; ++it)
            front += HasFront(plane, it->index, frontAt) ? 1 : 0;
        int64_t back = int64_t(Lower(m_Min, backAt - m_Margin) - m_Min.begin());
        for (auto it = Lower(m_Min, backAt - m_Margin); it != m_Min.end() && it->value <= backAt + m_Margin; ++it)
            back += HasBack(plane, it->index, backAt) ? 1 : 0;
        // Polygons with no vertex off the plane are thin ones starting near it; a run whose bounds decide
        // both sides counts at once.
        int64_t neither = 0;
        const auto first = std::lower_bound(m_ThinRuns.begin(), m_ThinRuns.end(), backAt - m_Margin,
                                            [](const Run& r, double x) { return r.lo < x; });
        for (auto run = first; run != m_ThinRuns.end() && run->lo <= frontAt + m_Margin; ++run) {
            const Bounds& b = m_Bounds[m_Thin[run->first].index];
            const bool frontKnown = b.hi > frontAt + m_Margin || b.hi < frontAt - m_Margin;
            const bool backKnown = b.lo < backAt - m_Margin || b.lo > backAt + m_Margin;
            if (frontKnown && backKnown) {
                if (b.hi < frontAt - m_Margin && b.lo > backAt + m_Margin) neither += run->end - run->first;
                continue;
            }
            for (uint32_t k = run->first; k < run->end; ++k)
                neither += !HasFront(plane, m_Thin[k].index, frontAt) && !HasBack(plane, m_Thin[k].index, backAt) ? 1 : 0;
        }
        const int64_t spanning = front + back - (int64_t(m_List.size()) - neither);
        return std::llabs(front - back) + 3 * spanning;
    }

private:
    struct Entry {
        double value;
        uint32_t index;
        bool operator<(const Entry& o) const { return value < o.value || (value == o.value && index < o.index); }
    };
    using Sorted = std::vector<Entry>;

    double Project(const Vector3& v) const
    {
        return double(m_Normal.x) * v.x + double(m_Normal.y) * v.y + double(m_Normal.z) * v.z;
    }
    static Sorted::const_iterator Lower(const Sorted& s, double value)
    {
        return std::lower_bound(s.begin(), s.end(), value, [](const Entry& e, double x) { return e.value < x; });
    }
    static Sorted::const_iterator Upper(const Sorted& s, double value)
    {
        return std::upper_bound(s.begin(), s.end(), value, [](double x, const Entry& e) { return x < e.value; });
    }
    bool HasFront(const BspTreeBuilder::Plane& plane, uint32_t i, double frontAt) const
    {
        if (m_Bounds[i].hi > frontAt + m_Margin) return true;
        if (m_Bounds[i].hi < frontAt - m_Margin) return false;
        bool front = false, back = false;
        Sides(plane, *m_List[i], front, back);
        return front;
    }
    bool HasBack(const BspTreeBuilder::Plane& plane, uint32_t i, double backAt) const
    {
        if (m_Bounds[i].lo < backAt - m_Margin) return true;
        if (m_Bounds[i].lo > backAt + m_Margin) return false;
        bool front = false, back = false;
        Sides(plane, *m_List[i], front, back);
        return back;
    }

    struct Bounds {
        double lo, hi;
    };
    // Thin entries first to end - 1 share their bounds; lo is the smallest projection.
    struct Run {
        double lo;
        uint32_t first, end;
    };
    const BspTreeBuilder::List& m_List;
    Vector3 m_Normal;
    double m_Margin;
    Sorted m_Max, m_Min, m_Thin;
    std::vector<Bounds> m_Bounds;
    std::vector<Run> m_ThinRuns;
};

struct NormalKey {
    uint32_t bits[3];
    bool operator==(const NormalKey& o) const
    {
        return bits[0] == o.bits[0] && bits[1] == o.bits[1] && bits[2] == o.bits[2];
    }
};
struct NormalKeyHash {
    size_t operator()(const NormalKey& k) const
    {
        return size_t((uint64_t(k.bits[0]) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(k.bits[1]) * 0xC2B2AE3D27D4EB4Full) ^
                      k.bits[2]);
    }
};

NormalKey KeyOf(const Vector3& n)
{
    NormalKey k;
    std::memcpy(&k.bits[0], &n.x, 4);
    std::memcpy(&k.bits[1], &n.y, 4);
    std::memcpy(&k.bits[2], &n.z, 4);
    return k;
}

// Scores of the candidates of normals shared by many, -1 for the others; false when there are none.
bool SortedScores(const BspTreeBuilder::List& list, std::vector<int64_t>& scores)
{
    if (list.size() < kSortedListMin) return false;
    double largest = 0.0;
    for (const BspTreeBuilder::Polygon* p : list) {
        for (const Vector3& v : p->vertices)
            for (int k = 0; k < 3; ++k) {
                if (!std::isfinite(v[k])) return false;
                largest = std::max(largest, double(std::fabs(v[k])));
            }
        if (!std::isfinite(p->normal.x) || !std::isfinite(p->normal.y) || !std::isfinite(p->normal.z)) return false;
    }
    std::unordered_map<NormalKey, std::vector<uint32_t>, NormalKeyHash> groups;
    for (uint32_t i = 0; i < list.size(); ++i)
        if (!list[i]->usedAsSplitter) groups[KeyOf(list[i]->normal)].push_back(i);
    // The double sums of n.(p - v) and of n.p - n.v differ by far less than this.
    const double margin = 1e-12 * (1.0 + largest);
    // The plane through p with the opposite normal n' = -n has every side value n'.(p - v) the exact
    // negation of n's, so fronts and backs swap and the score stays: a group whose normal is the exact
    // opposite of one already scored is scored with that group's scorer and normal.
    std::deque<NormalScorer> scorers;
    for (const auto& [key, members] : groups) {
        if (members.size() < kSortedGroupMin) continue;
        if (scorers.empty()) scores.assign(list.size(), -1);
        const Vector3& normal = list[members[0]]->normal;
        const NormalScorer* scorer = nullptr;
        for (const NormalScorer& s : scorers)
            if (s.Normal() == -normal) scorer = &s;
        if (!scorer) scorer = &scorers.emplace_back(list, normal, margin);
        for (uint32_t i : members) scores[i] = scorer->Score({scorer->Normal(), list[i]->vertices[0]});
    }
    return !scorers.empty();
}

}  // namespace

int32_t BspTreeBuilder::ChooseSplitter(const List& list)
{
    // Candidates of a normal shared by many are scored together from sorted projections; the others
    // against the whole list, given up once they cannot win.
    std::vector<int64_t> sorted;
    const bool haveSorted = SortedScores(list, sorted);
    int64_t sortedBest = INT64_MAX;
    for (const int64_t s : sorted)
        if (s >= 0) sortedBest = std::min(sortedBest, s);
    int64_t best = 100000000;
    const Polygon* winner = nullptr;
    for (size_t c = 0; c < list.size(); ++c) {
        const Polygon* candidate = list[c];
        if (candidate->usedAsSplitter) continue;
        int64_t score = haveSorted ? sorted[c] : -1;
        if (score < 0) {
            const Plane plane{candidate->normal, candidate->vertices[0]};
            int64_t back = 0, front = 0, spanning = 0;
            int64_t left = int64_t(list.size());
            bool beaten = false;
            for (const Polygon* p : list) {
                switch (BspClassifyPolygon(plane, *p)) {
                case 1: ++back; break;
                case 2: ++front; break;
                case 3: ++spanning; break;
                default: break;
                }
                // The polygons left can narrow |front - back| by one each at most: once the lowest score
                // still reachable is no better than the best so far (ties keep the first), or worse than
                // a score of the sorted candidates, the candidate cannot win.
                const int64_t lead = std::llabs(front - back) - --left;
                const int64_t reachable = 3 * spanning + std::max<int64_t>(lead, 0);
                if (reachable >= best || reachable > sortedBest) {
                    beaten = true;
                    break;
                }
            }
            if (beaten) continue;
            score = std::llabs(front - back) + 3 * spanning;
        }
        if (score < best) {
            best = score;
            winner = candidate;
            if (best == 0) break;  // nothing scores below 0
        }
    }
    if (!winner) return -1;
    const_cast<Polygon*>(winner)->usedAsSplitter = 1;
    m_Planes.push_back({winner->normal, winner->vertices[0]});
    return int32_t(m_Planes.size() - 1);
}

bool BspTreeBuilder::SplitPolygon(const Polygon& polygon, const Plane& plane, Polygon& frontPart,
                                  Polygon& backPart)
{
    Vector3 front[kMaxSplitVertices], back[kMaxSplitVertices];
    size_t frontCount = 0, backCount = 0;
    bool full = false;
    auto toFront = [&](const Vector3& v) {
        if (!ZINT_CHECK_TEXT(frontCount < kMaxSplitVertices, "FrontCounter<64")) { full = true; return; }
        front[frontCount++] = v;
    };
    auto toBack = [&](const Vector3& v) {
        if (!ZINT_CHECK_TEXT(backCount < kMaxSplitVertices, "BackCounter<64")) { full = true; return; }
        back[backCount++] = v;
    };
    const std::vector<Vector3>& verts = polygon.vertices;
    const size_t n = verts.size();
    if (n == 0) return false;
    auto toOwnSide = [&](int side, const Vector3& v) {
        if (side == 1) toBack(v);
        else if (side == 2) toFront(v);
    };
    const int first = BspClassifyPoint(plane, verts[0]);
    if (first == 0) { toBack(verts[0]); toFront(verts[0]); }
    else toOwnSide(first, verts[0]);
    for (size_t k = 1; k <= n && !full; ++k) {
        const Vector3& prev = verts[k - 1];
        const Vector3& cur = k < n ? verts[k] : verts[0];
        const int side = BspClassifyPoint(plane, cur);
        if (side == 0) {
            toBack(cur);
            toFront(cur);
            continue;
        }
        Vector3 cross;
        float t = 0;
        if (IntersectSegmentPlane(prev, cur, plane.point, plane.normal, cross, t)) {
            toBack(cross);
            toFront(cross);
        }
        if (k != n) toOwnSide(side, cur);
    }
    const bool frontOk = ZINT_CHECK_TEXT(frontCount > 0, "FrontCounter>0");
    const bool backOk = ZINT_CHECK_TEXT(backCount > 0, "BackCounter>0");
    frontPart = Polygon{};
    backPart = Polygon{};
    frontPart.vertices.assign(front, front + frontCount);
    frontPart.vertexCount = uint16_t(frontCount);
    frontPart.normal = polygon.normal;
    backPart.vertices.assign(back, back + backCount);
    backPart.vertexCount = uint16_t(backCount);
    backPart.normal = polygon.normal;
    return !full && frontOk && backOk;
}

// Depth first, front side before back side, so that node and leaf indices come out in the order of a
// recursive build; an explicit stack keeps deep trees off the call stack.
void BspTreeBuilder::BuildTree()
{
    struct Task {
        List list;
        int32_t parent;  // -1 for the root
    };
    std::vector<Task> stack;
    stack.push_back({m_Polygons, -1});
    // The counts only grow: the build stops once one passes its 16-bit limit.
    auto limitPassed = [this] {
        return m_Planes.size() > kMaxCount || m_NodeArray.size() > kMaxCount || m_Leaves.size() > kMaxCount ||
               m_LeafPolygons.size() > kMaxCount || m_SlotsPassed != 0;
    };
    while (!stack.empty() && !m_SplitFailed && !limitPassed()) {
        Task task = std::move(stack.back());
        stack.pop_back();
        if (task.list.empty()) continue;
        const int32_t a = int32_t(m_NodeArray.size());
        const int32_t plane = ChooseSplitter(task.list);
        if (plane < 0) {
            if (s_WarningLevel > 2)
                LogPrint("WARNING: NoSplitterPoly found %d. Not planar polygon specified? %d", a, s_WarningLevel);
            // The parent keeps no child on this side.
            continue;
        }
        m_NodeArray.push_back(Node{});
        m_NodeArray[a].plane = plane;
        if (task.parent >= 0) {
            Node& parent = m_NodeArray[task.parent];
            // Front sides always give a node or a leaf; a task for a node is only made for a back
            // side or a front side that needs a node.
            if (parent.frontIsLeaf == 0 && parent.front == -2) parent.front = a;
            else parent.back = a;
        }
        const Plane split = m_Planes[plane];
        List frontList, backList;
        for (Polygon* p : task.list) {
            if (m_SplitFailed) break;
            switch (BspClassifyPolygon(split, *p)) {
            case 0: {
                const Vector3 d = split.normal - p->normal;
                (std::fabs(d.x + d.y + d.z) < 0.1f ? frontList : backList).push_back(p);
                break;
            }
            case 1: backList.push_back(p); break;
            case 2: frontList.push_back(p); break;
            default: {
                Polygon* f = NewPolygon();
                Polygon* b = NewPolygon();
                if (!SplitPolygon(*p, split, *f, *b)) m_SplitFailed = true;
                f->usedAsSplitter = b->usedAsSplitter = p->usedAsSplitter;
                frontList.push_back(f);
                backList.push_back(b);
                m_Polygons.push_back(f);
                m_Polygons.push_back(b);
                break;
            }
            }
        }
        if (m_SplitFailed) break;
        bool frontNeedsNode = false;
        for (const Polygon* p : frontList) frontNeedsNode |= p->usedAsSplitter == 0;
        GrowBoxByPolygons(m_NodeArray[a].box, frontList);
        const Box3 leafBox = m_NodeArray[a].box;
        GrowBoxByPolygons(m_NodeArray[a].box, backList);
        // The back task goes below the front one so that the whole front side is built first.
        if (!backList.empty()) stack.push_back({std::move(backList), a});
        if (frontNeedsNode) {
            m_NodeArray[a].frontIsLeaf = 0;
            m_NodeArray[a].front = -2;  // set when the front node is made
            stack.push_back({std::move(frontList), a});
        } else {
            Leaf leaf;
            leaf.first = uint32_t(m_LeafPolygons.size());
            m_LeafPolygons.insert(m_LeafPolygons.end(), frontList.begin(), frontList.end());
            for (const Polygon* p : frontList) {
                m_LeafSlots += p->vertices.size();
                if (m_SlotsPassed == 0 && m_LeafSlots > kMaxCount) m_SlotsPassed = m_LeafSlots;
            }
            leaf.end = uint32_t(m_LeafPolygons.size());
            leaf.box = leafBox;
            m_Leaves.push_back(leaf);
            m_NodeArray[a].frontIsLeaf = 1;
            m_NodeArray[a].front = int32_t(m_Leaves.size() - 1);
        }
    }
}

bool BspTreeBuilder::WithinLimits(size_t planes, size_t nodes, size_t leaves, size_t leafPolygons)
{
    if (planes > kMaxCount) {
        LogPrint("Too many planes generated %d. Failed to compile bsp", int(planes));
        return false;
    }
    if (nodes > kMaxCount) {
        LogPrint("Too many nodes generated %d. Failed to compile bsp", int(nodes));
        return false;
    }
    if (leaves > kMaxCount) {
        LogPrint("Too many leafs generated %d. Failed to compile bsp", int(leaves));
        return false;
    }
    if (leafPolygons > kMaxCount) {
        LogPrint("Too many polys generated %d. Failed to compile bsp", int(leafPolygons));
        return false;
    }
    return true;
}

namespace {

bool Close(const Vector3& w, const Vector3& v)
{
    return std::fabs(w.x - v.x) < kWeldTolerance && std::fabs(w.y - v.y) < kWeldTolerance &&
           std::fabs(w.z - v.z) < kWeldTolerance;
}

// Each slot takes the first unique vertex close to it on every axis, or becomes a new one. A close vertex
// lies within the tolerance (its float difference passes only when the exact one does), so in the cells
// of eight times its size that the tolerance and a rounding margin around the slot touch, one or two on
// each axis; each cell lists its unique vertices in order, so the lowest close one of those cells is the
// first of the list. The cells that hold a vertex are found through a flat hash table. Huge or
// non-finite coordinates take the plain search of the whole list.
void WeldSlots(const std::vector<Vector3>& slots, std::vector<Vector3>& unique, std::vector<uint16_t>& indices)
{
    bool gridded = true;
    for (const Vector3& v : slots)
        for (int k = 0; k < 3; ++k) gridded &= std::fabs(v[k]) <= 1e9f;   // false for NaN too
    constexpr double kScale = 0.125 / double(kWeldTolerance), kReach = 1.0001 * double(kWeldTolerance);
    auto cellOf = [](double x) { return int64_t(std::floor(x * kScale)); };
    struct Cell {
        int64_t x, y, z;
        uint32_t first, last;   // unique vertices, linked through next
    };
    std::vector<Cell> cells;
    std::vector<uint32_t> next;   // the next unique vertex of the same cell, or UINT32_MAX
    size_t size = 16;
    while (size < 2 * slots.size()) size *= 2;
    std::vector<uint32_t> table(gridded ? size : 0, 0);   // cell index + 1, 0 for a free slot
    // The cell's index, or -1 when it holds no vertex (add: make it).
    auto find = [&](int64_t x, int64_t y, int64_t z, bool add) -> int64_t {
        const uint64_t h = ((uint64_t(x) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(y) * 0xC2B2AE3D27D4EB4Full) ^
                            (uint64_t(z) * 0x165667B19E3779F9ull)) >> 20;
        for (size_t i = size_t(h) & (size - 1);; i = (i + 1) & (size - 1)) {
            if (table[i] == 0) {
                if (!add) return -1;
                cells.push_back({x, y, z, UINT32_MAX, UINT32_MAX});
                table[i] = uint32_t(cells.size());
                return int64_t(cells.size() - 1);
            }
            const Cell& c = cells[table[i] - 1];
            if (c.x == x && c.y == y && c.z == z) return int64_t(table[i] - 1);
        }
    };
    for (const Vector3& v : slots) {
        size_t found = unique.size();
        if (!gridded) {
            for (size_t u = 0; u < unique.size(); ++u)
                if (Close(unique[u], v)) {
                    found = u;
                    break;
                }
        } else {
            int64_t lo[3], hi[3];
            for (int k = 0; k < 3; ++k) {
                lo[k] = cellOf(double(v[k]) - kReach);
                hi[k] = cellOf(double(v[k]) + kReach);
            }
            for (int64_t x = lo[0]; x <= hi[0]; ++x)
                for (int64_t y = lo[1]; y <= hi[1]; ++y)
                    for (int64_t z = lo[2]; z <= hi[2]; ++z) {
                        const int64_t cell = find(x, y, z, false);
                        if (cell < 0) continue;
                        for (uint32_t u = cells[size_t(cell)].first; u != UINT32_MAX && u < found; u = next[u])
                            if (Close(unique[u], v)) found = u;
                    }
        }
        if (found == unique.size()) {
            if (gridded) {
                Cell& c = cells[size_t(find(cellOf(v.x), cellOf(v.y), cellOf(v.z), true))];
                const uint32_t u = uint32_t(unique.size());
                if (c.first == UINT32_MAX) c.first = u;
                else next[c.last] = u;
                c.last = u;
                next.push_back(UINT32_MAX);
            }
            unique.push_back(v);
        }
        indices.push_back(uint16_t(found));
    }
}

}  // namespace

std::unique_ptr<SolidBsp> BspTreeBuilder::Compile(bool noBoxOptimisation)
{
    if (m_Polygons.empty()) return nullptr;
    m_Planes.reserve(1024);
    m_NodeArray.reserve(1024);
    m_Leaves.reserve(1024);
    m_LeafPolygons.reserve(1024);
    const size_t added = m_Polygons.size();
    // Every added polygon, or a part of it, is the splitter of a node of its own: more polygons than
    // the limit pass the plane limit for certain. The leaves' vertex slots have no such bound: a used
    // splitter that ends in a back list with no splitter left is dropped, so they are counted as the
    // leaves fill.
    if (added > kMaxCount) {
        LogPrint("Too many planes generated %d. Failed to compile bsp", int(added));
        return nullptr;
    }
    if (s_Verbose) LogPrint("Building bsptree for %d polys...", int(added));
    BuildTree();
    if (m_SplitFailed) {
        LogPrint("Split polygon has more than %d verts. Failed to compile bsp", int(kMaxSplitVertices));
        return nullptr;
    }
    if (!WithinLimits(m_Planes.size(), m_NodeArray.size(), m_Leaves.size(), m_LeafPolygons.size()))
        return nullptr;
    if (m_SlotsPassed != 0) {
        LogPrint("Too many verts generated %d. Failed to compile bsp", int(m_SlotsPassed));
        return nullptr;
    }
    if (s_Verbose) LogPrint("Builded...New polys %d...", int(m_LeafPolygons.size()) - int(added));
    if (m_LeafPolygons.empty() || m_Planes.empty() || m_NodeArray.empty()) return nullptr;

    std::vector<Vector3> slots;
    slots.reserve(512);
    for (Polygon* p : m_LeafPolygons) {
        if (slots.size() + p->vertices.size() > kMaxCount) {
            LogPrint("Too many verts generated %d. Failed to compile bsp", int(slots.size() + p->vertices.size()));
            return nullptr;
        }
        p->firstSlot = uint16_t(slots.size());
        slots.insert(slots.end(), p->vertices.begin(), p->vertices.end());
    }
    auto bsp = std::make_unique<SolidBsp>();
    bsp->m_Indices.reserve(slots.size());
    WeldSlots(slots, bsp->m_Vertices, bsp->m_Indices);
    for (const Plane& p : m_Planes)
        bsp->m_Planes.push_back({p.normal.x, p.normal.y, p.normal.z, -p.normal.Dot(p.point)});
    for (const Node& n : m_NodeArray) {
        BspNode out;
        out.front = uint16_t(n.front);
        out.back = n.back < 0 ? BspNode::kSolid : uint16_t(n.back);
        out.plane = uint16_t(n.plane);
        out.frontEmpty = n.frontIsLeaf;
        out.skipBox = n.frontIsLeaf;
        const Vector3 size = n.box.max - n.box.min;
        if (size.x < 1.5f || size.y < 1.5f || size.z < 1.5f || noBoxOptimisation) out.skipBox = 1;
        out.box = n.box;
        bsp->m_Nodes.push_back(out);
    }
    for (const Leaf& l : m_Leaves) {
        BspLeaf out;
        out.value[0] = uint16_t(l.first);
        out.value[1] = uint16_t(l.end);
        out.box = l.box;
        bsp->m_Leaves.push_back(out);
    }
    for (const Polygon* p : m_LeafPolygons)
        bsp->m_Polys.push_back({p->firstSlot, p->vertexCount, p->normal});
    return bsp;
}

}  // namespace Zint
