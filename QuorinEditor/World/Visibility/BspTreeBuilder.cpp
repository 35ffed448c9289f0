#include "World/Visibility/BspTreeBuilder.h"

#include <cmath>
#include <algorithm>
#include <cstdlib>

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

int BspClassifyPolygon(const BspTreeBuilder::Plane& plane, const BspTreeBuilder::Polygon& polygon)
{
    bool front = false, back = false;
    for (const Vector3& v : polygon.vertices) {
        const int side = SideOf(plane, v);
        front |= side == 2;
        back |= side == 1;
    }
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

int32_t BspTreeBuilder::ChooseSplitter(const List& list)
{
    int64_t best = 100000000;
    const Polygon* winner = nullptr;
    for (const Polygon* candidate : list) {
        if (candidate->usedAsSplitter) continue;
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
            // still reachable is no better than the best, the candidate cannot win (ties keep the first).
            const int64_t lead = std::llabs(front - back) - --left;
            if (3 * spanning + std::max<int64_t>(lead, 0) >= best) {
                beaten = true;
                break;
            }
        }
        if (beaten) continue;
        const int64_t score = std::llabs(front - back) + 3 * spanning;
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
    while (!stack.empty() && !m_SplitFailed) {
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

std::unique_ptr<SolidBsp> BspTreeBuilder::Compile(bool noBoxOptimisation)
{
    if (m_Polygons.empty()) return nullptr;
    m_Planes.reserve(1024);
    m_NodeArray.reserve(1024);
    m_Leaves.reserve(1024);
    m_LeafPolygons.reserve(1024);
    const size_t added = m_Polygons.size();
    if (s_Verbose) LogPrint("Building bsptree for %d polys...", int(added));
    BuildTree();
    if (m_SplitFailed) {
        LogPrint("Split polygon has more than %d verts. Failed to compile bsp", int(kMaxSplitVertices));
        return nullptr;
    }
    if (!WithinLimits(m_Planes.size(), m_NodeArray.size(), m_Leaves.size(), m_LeafPolygons.size()))
        return nullptr;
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
    for (const Vector3& v : slots) {
        size_t found = bsp->m_Vertices.size();
        for (size_t u = 0; u < bsp->m_Vertices.size(); ++u) {
            const Vector3& w = bsp->m_Vertices[u];
            if (std::fabs(w.x - v.x) < kWeldTolerance && std::fabs(w.y - v.y) < kWeldTolerance &&
                std::fabs(w.z - v.z) < kWeldTolerance) {
                found = u;
                break;
            }
        }
        if (found == bsp->m_Vertices.size()) bsp->m_Vertices.push_back(v);
        bsp->m_Indices.push_back(uint16_t(found));
    }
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
