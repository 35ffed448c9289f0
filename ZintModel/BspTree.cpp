/*
 * Splits a node's faces into a binary space partition and answers which leaf a point falls in.
 * BspTree::Init feeds usable faces to AddPolygon and then calls Build once, which works down from
 * the whole set, picking a splitting polygon, sorting the rest to its sides and cutting those that
 * cross. Nodes, planes, leaves and polygons refer to each other by index, since their vectors grow
 * during the build. Back sides end in leaves, while front sides end in a node or in nothing.
 */
#include "ZintModel/BspTree.h"

#include "ZintModel/ExportLog.h"
#include "ZintModel/Occluder.h"

#include <cmath>
#include <cstdlib>

namespace Zint::ZintModel {

using namespace Host;

// The dot product is the signed distance from the plane when the normal has unit length. The plane
// is 0.001 thick to each side: with normal (0,0,1) through the origin, z = 0.0005 is on it and z =
// 0.002 is in front.
int ClassifyPoint(const Point3& p, const BspPlane& plane)
{
    const float d = plane.normal % (p - plane.point);
    return d < -0.001f ? kBspBack : d > 0.001f ? kBspFront : kBspOn;
}

// Corners on the plane do not decide a side, so a polygon that touches it with one edge and lies
// in front otherwise is front, not spanning. Without a corner off the plane, it is coplanar.
int ClassifyPolygon(const BspPolygon& poly, const BspPlane& plane)
{
    bool front = false, back = false, off = false;
    for (const Point3& p : poly.points) {
        const int side = ClassifyPoint(p, plane);
        front = front || side == kBspFront;
        back = back || side == kBspBack;
        off = off || side != kBspOn;
    }
    if (!off)
        return kBspCoplanar;
    if (front && back)
        return kBspSpanning;
    return front ? kBspFront : kBspBack;
}

bool IntersectSegmentPlane(const Point3& a, const Point3& b, const BspPlane& plane, Point3& hit)
{
    const Point3 e = b - a;
    const float g = plane.normal % e;
    // An edge nearly parallel to the plane has no usable crossing, and dividing by so small a
    // value would throw the point far off.
    if (std::fabs(g) < 0.0001f)
        return false;
    // The crossing as a fraction of the edge. From z = -1 to z = 3 against the plane z = 0, g is 4
    // and s is 1 / 4, which puts the hit at z = 0. Both ends count as part of the edge.
    const float s = (plane.normal % (plane.point - a)) / g;
    if (s < 0 || s > 1)
        return false;
    hit = a + e * s;
    return true;
}

bool BspData::AddPolygon(const std::vector<Point3>& points, const Point3& normal, const char* owner)
{
    // A face with exactly kMaxBspPoints points is still taken.
    if (points.size() > kMaxBspPoints) {
        ExportWarning("WARNING: BspTree %s face of %d points, more than %d. Skiped", owner, int(points.size()),
                      int(kMaxBspPoints));
        return false;
    }
    polygons.push_back({points, normal, false});
    return true;
}

bool SplitPolygon(const BspPolygon& poly, const BspPlane& plane, BspPolygon& back, BspPolygon& front)
{
    // Both parts inherit the splitter flag, so the pieces of a polygon whose plane has been used
    // are not chosen again. poly must not be the same object as back or front, which are
    // overwritten here.
    back = {{}, poly.normal, poly.splitter};
    front = {{}, poly.normal, poly.splitter};
    // A part holds at most kMaxBspPoints; points past that are left out.
    bool whole = true;
    auto add = [&](BspPolygon& part, const Point3& p) {
        if (part.points.size() < kMaxBspPoints)
            part.points.push_back(p);
        else
            whole = false;
    };
    auto toSide = [&](const Point3& p, int side) {
        if (side == kBspBack || side == kBspOn)
            add(back, p);
        if (side == kBspFront || side == kBspOn)
            add(front, p);
    };
    const size_t n = poly.points.size();
    if (n == 0)
        return true;
    // Corner 0 is placed before the loop, so the closing edge (j == 0) adds just its crossing. A
    // square with two corners on each side gives each part its two corners and the two crossings,
    // in order around the outline.
    toSide(poly.points[0], ClassifyPoint(poly.points[0], plane));
    for (size_t i = 0; i < n; ++i) {
        const Point3& a = poly.points[i];
        const size_t j = (i + 1) % n;
        const Point3& b = poly.points[j];
        const int side = ClassifyPoint(b, plane);
        Point3 hit;
        // A corner on the plane is itself the crossing, so it goes to both parts and no
        // intersection is computed.
        if (side == kBspOn) {
            if (j != 0)
                add(back, b), add(front, b);
            continue;
        }
        // An edge that starts on the plane has given that point to both parts already.
        if (ClassifyPoint(a, plane) != kBspOn && IntersectSegmentPlane(a, b, plane, hit))
            add(back, hit), add(front, hit);
        if (j != 0)
            toSide(b, side);
    }
    return whole;
}

// Tries each unused polygon's plane against the whole list, so the cost grows with the square of
// its length. Returns the index of the new plane, or -1 when each polygon in the list has been
// used. The polygons must have at least one point.
int BspData::ChooseSplitter(const std::vector<uint32_t>& list)
{
    int best = -1;
    long long bestScore = 100000000;
    for (uint32_t c : list) {
        if (polygons[c].splitter)
            continue;
        const BspPlane plane{polygons[c].normal, polygons[c].points[0]};
        long long front = 0, back = 0, spanning = 0;
        for (uint32_t p : list)
            switch (ClassifyPolygon(polygons[p], plane)) {
            case kBspFront: ++front; break;
            case kBspBack: ++back; break;
            case kBspSpanning: ++spanning; break;
            default: break;
            }
        // The lowest score wins and ties keep the earlier one. 4 in front, 2 behind and 1 cut
        // score 2 + 3 = 5, so an uneven 3 to 0 without a cut is better at 3.
        const long long score = std::llabs(back - front) + 3 * spanning;
        if (score < bestScore) {
            bestScore = score;
            best = int(c);
        }
    }
    if (best < 0)
        return -1;
    // Keeps the polygon from being chosen again further down, which lets the build come to an end.
    polygons[size_t(best)].splitter = true;
    planes.push_back({polygons[size_t(best)].normal, polygons[size_t(best)].points[0]});
    return int(planes.size() - 1);
}

void BspData::BuildNode(std::vector<uint32_t> list)
{
    // Recursion in order: each node's back side is built before its front side, as a walk would.
    struct Pending {
        std::vector<uint32_t> list;
        int32_t parent;
        bool front;
    };
    std::vector<Pending> stack;
    stack.push_back({std::move(list), -1, false});
    while (!stack.empty()) {
        Pending job = std::move(stack.back());
        stack.pop_back();
        int plane = ChooseSplitter(job.list);
        // With no unused polygon left, the first one's plane serves again. job.list is never empty
        // here: Build stops without polygons, and a side is pushed just when it holds some.
        if (plane < 0) {
            const BspPolygon& first = polygons[job.list[0]];
            planes.push_back({first.normal, first.points[0]});
            plane = int(planes.size() - 1);
        }
        const int32_t index = int32_t(nodes.size());
        // The parent was stored before its children, so its link is filled in now that this node's
        // index is known.
        if (job.parent >= 0)
            (job.front ? nodes[size_t(job.parent)].front : nodes[size_t(job.parent)].back) = index;
        BspNode node;
        node.plane = plane;
        // An inside-out box, so that the first point sets both corners. This holds for coordinates
        // within 4,000,000 of the origin; a box without points stays inside out.
        node.boxMin = {4000000, 4000000, 4000000};
        node.boxMax = {-4000000, -4000000, -4000000};
        nodes.push_back(node);
        const BspPlane pl = planes[size_t(plane)];
        std::vector<uint32_t> backList, frontList;
        for (uint32_t p : job.list) {
            switch (ClassifyPolygon(polygons[p], pl)) {
            case kBspFront: frontList.push_back(p); break;
            case kBspBack: backList.push_back(p); break;
            case kBspCoplanar: {
                const Point3 d = pl.normal - polygons[p].normal;
                (std::fabs(d.x + d.y + d.z) < 0.1f ? backList : frontList).push_back(p);
                break;
            }
            default: {
                BspPolygon back, front;
                // The parts are built in locals and pushed afterwards, because push_back may move
                // the polygon being read. The cut polygon stays in the vector but goes to neither
                // side, so no leaf below refers to it. The overflow warning is given once per
                // tree.
                if (!SplitPolygon(polygons[p], pl, back, front) && !m_overflowReported) {
                    m_overflowReported = true;
                    ExportWarning("WARNING: BspTree split part of more than %d points, points left out", int(kMaxBspPoints));
                }
                backList.push_back(uint32_t(polygons.size()));
                polygons.push_back(std::move(back));
                frontList.push_back(uint32_t(polygons.size()));
                polygons.push_back(std::move(front));
                break;
            }
            }
        }
        // This reference is good until the next pass, as nodes grows just at the top of the loop.
        BspNode& n = nodes[size_t(index)];
        auto widen = [&](const std::vector<uint32_t>& l) {
            for (uint32_t p : l)
                for (const Point3& q : polygons[p].points) {
                    n.boxMin = {std::min(n.boxMin.x, q.x), std::min(n.boxMin.y, q.y), std::min(n.boxMin.z, q.z)};
                    n.boxMax = {std::max(n.boxMax.x, q.x), std::max(n.boxMax.y, q.y), std::max(n.boxMax.z, q.z)};
                }
        };
        // The back side goes first so that its box can be copied for the leaf before the front
        // side widens it to the whole node.
        widen(backList);
        const Point3 backMin = n.boxMin, backMax = n.boxMax;
        widen(frontList);
        // One back polygon whose plane has not been used is enough to go on dividing; otherwise
        // the list becomes a leaf.
        bool unsplit = false;
        for (uint32_t p : backList)
            unsplit = unsplit || !polygons[p].splitter;
        // Front first onto the stack so that the back side is built next.
        if (!frontList.empty())
            stack.push_back({std::move(frontList), index, true});
        if (unsplit) {
            stack.push_back({std::move(backList), index, false});
        } else {
            BspLeaf leaf;
            // The leaf covers first up to but not including end, so an empty back side gives first
            // == end.
            leaf.first = uint32_t(leafPolygons.size());
            leafPolygons.insert(leafPolygons.end(), backList.begin(), backList.end());
            leaf.end = uint32_t(leafPolygons.size());
            leaf.boxMin = backMin, leaf.boxMax = backMax;
            n.back = int32_t(leaves.size());
            n.backIsLeaf = true;
            leaves.push_back(leaf);
        }
    }
}

int BspData::Build()
{
    if (polygons.empty())
        return 0;
    const size_t before = polygons.size();
    planes.reserve(1024), nodes.reserve(1024), leaves.reserve(1024), leafPolygons.reserve(1024);
    std::vector<uint32_t> all(polygons.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = uint32_t(i);
    BuildNode(std::move(all));
    // Each cut adds two parts and keeps the original, so three cuts give 6.
    return int(polygons.size() - before);
}

int32_t BspData::GetUsedBytes() const
{
    if (polygons.empty())
        return 0;
    size_t points = 0;
    for (const BspPolygon& p : polygons)
        points += p.points.size();
    // Fixed record sizes, not sizeof, so changing the structs does not change the report. A lone
    // triangle gives 24 + 32 + 28 + 16 + 3 * 12 = 136. Points of polygons that were cut are
    // counted as well.
    return int32_t(24 * planes.size() + 32 * nodes.size() + 28 * leaves.size() + 16 * leafPolygons.size() + 12 * points);
}

int BspData::FindLeaf(const Point3& p) const
{
    int32_t at = nodes.empty() ? -1 : 0;
    while (at >= 0) {
        const BspNode& n = nodes[size_t(at)];
        // A point on the plane goes to the back side, like one behind it.
        if (ClassifyPoint(p, planes[size_t(n.plane)]) == kBspFront) {
            at = n.front;
            if (at < 0)
                return -1;
        } else if (n.backIsLeaf) {
            return n.back;
        } else {
            at = n.back;
        }
    }
    return -1;
}

bool BspTree::Init(INode* node, Interface* ip, int reference)
{
    referenceIndex = reference;
    MNMesh mm;
    if (!PlacedPolyMesh(node, ip, "bsptree", mm))
        return false;
    for (int fi = 0; fi < mm.FNum(); ++fi) {
        const MNFace& f = mm.f[size_t(fi)];
        if (f.deg() < 3) {
            ExportWarning("WARNING: BspTree %s illigial face found %d. Skiped", node->GetName(), fi);
            continue;
        }
        bool repeated = false, outside = false;
        // Must pass before the corners are read below, since a corner index outside the mesh would
        // read past mm.v. Comparing each pair also finds repeated corners that are not neighbours.
        for (int a = 0; a < f.deg(); ++a) {
            outside = outside || f.vtx[size_t(a)] < 0 || f.vtx[size_t(a)] >= mm.VNum();
            for (int b = a + 1; b < f.deg(); ++b)
                repeated = repeated || f.vtx[size_t(a)] == f.vtx[size_t(b)];
        }
        if (repeated || outside) {
            ExportWarning("WARNING: BspTree %s contains degenerate face %d. Skiped", node->GetName(), fi);
            continue;
        }
        std::vector<Point3> corners;
        for (int v : f.vtx)
            corners.push_back(mm.v[size_t(v)].p);
        // The normal is turned round, so a plane's front is the side the mesh face looks away
        // from. A face with too many points is left out here with its own warning.
        data.AddPolygon(corners, -mm.GetFaceNormal(fi), node->GetName());
    }
    data.Build();
    return true;
}

}  // namespace Zint::ZintModel
