/*
 * Fills the visibility list of each area by a depth-first search through portals.
 * BuildPotentialVisibleSet starts in an area, takes a portal P into a neighbour and a portal Q out
 * of it, and hands the pair to Recurse, which adds the area behind Q and tries that area's portals
 * in turn. Before going deeper, Clip cuts the next portal to what P can see of it through Q, then
 * cuts P to what can see that rest; a branch ends when either vanishes. Polygons are cut as
 * WorkPortal copies, so the level's portals stay unchanged, while the results go straight into the
 * areas.
 */
#include "World/Render/Pvs.h"

#include "World/Render/PolygonClip.h"
#include "World/Render/RenderKinds.h"
#include "World/World.h"

#include "Kernel/Report.h"

#include <optional>
#include <vector>

namespace Zint {
namespace {

// A portal as the search works on it: world points, its world normal and the areas of its sides.
struct WorkPortal {
    // Identity of the level's portal; it survives clipping, so Recurse can still recognise the
    // portal it came through.
    const IRenderPortal* source = nullptr;
    std::vector<Vector3> points;
    Vector3 normal;   // world, not normalised
    IRenderVisArea* first = nullptr;
    IRenderVisArea* second = nullptr;
};

// A search deeper than this is not followed (reported).
constexpr int kMaxPvsDepth = 64;

WorkPortal MakeWork(const IRenderPortal& p)
{
    WorkPortal w;
    w.source = &p;
    const Matrix& world = p.GetWorld();
    for (int i = 0; i < p.GetNumPoints(); ++i)
        w.points.push_back(world.TransformPoint(p.GetPoints()[i]));
    w.normal = world.TransformVector(p.GetNormal());
    w.first = p.GetFirstArea();
    w.second = p.GetSecondArea();
    return w;
}

int Classify(const Vector3& point, const Vector3& normal, const WorkPortal& w)
{
    return ClassifyPolygonToPlane(point, normal, w.points.data(), int(w.points.size()), nullptr);
}

Vector3 Normalised(Vector3 v)
{
    v.Normalize();
    return v;
}

struct Plane2 {
    Vector3 point, normal;
};

class PvsBuilder {
public:
    void Recurse(IRenderVisArea& a, const WorkPortal& p, const WorkPortal& q, IRenderVisArea& b, int depth);
    // T clipped to what can be seen of it from S through Q; nothing when none of it can be seen.
    std::optional<WorkPortal> Clip(const WorkPortal& s, const WorkPortal& q, WorkPortal t, const Vector3& n);
    bool m_DepthReported = false;
};

// Builds the planes that touch a point of one portal and an edge of the other with S and Q on
// opposite sides. Whatever S sees through Q lies on Q's side of each such plane, so T is cut by
// them one after another.
std::optional<WorkPortal> PvsBuilder::Clip(const WorkPortal& s, const WorkPortal& q, WorkPortal t, const Vector3& n)
{
    if (s.points.empty() || q.points.empty() || t.points.empty())
        return std::nullopt;
    std::vector<Plane2> planes;
    planes.reserve(s.points.size() * q.points.size() * 2);
    // Both orders are needed: points of S with edges of Q, then points of Q with edges of S.
    const WorkPortal* order[2][2] = {{&s, &q}, {&q, &s}};
    for (const auto& pair : order) {
        const WorkPortal& cur = *pair[0];
        const WorkPortal& other = *pair[1];
        const Vector3 o0 = other.points[0];
        const Vector3 on = Normalised(other.normal);
        const size_t m = other.points.size();
        for (const Vector3& c : cur.points) {
            // A point in the other portal's own plane would give that same plane for each edge,
            // which separates nothing.
            if (ClassifyPointToPlane(on, c, o0) == SIDE_ON)
                continue;
            for (size_t e = 0; e < m; ++e) {
                const Vector3& a = other.points[e];
                const Vector3& b = other.points[(e + 1) % m];
                const Vector3 normal = Normalised((c - a).Cross(b - a));
                const int cc = Classify(c, normal, cur), oc = Classify(c, normal, other);
                // The winding of the edge decides which way the normal points, so both
                // arrangements of opposite sides count.
                if ((cc == SIDE_FRONT && oc == SIDE_BACK) || (cc == SIDE_BACK && oc == SIDE_FRONT))
                    planes.push_back({c, normal});
            }
        }
    }
    for (const Plane2& plane : planes) {
        const int tc = Classify(plane.point, plane.normal, t);
        const int sc = Classify(plane.point, plane.normal, s);
        // T wholly on S's side, or lying in the plane, is hidden from S through Q.
        if (tc == sc || tc == SIDE_ON)
            return std::nullopt;
        // A T wholly on Q's side needs no cut, and without a clear side for S there is no telling
        // which half to keep.
        if (tc != SIDE_SPANNING || (sc != SIDE_FRONT && sc != SIDE_BACK))
            continue;
        // Skipping the cut leaves T larger than what is really seen, so the result may gain areas
        // but loses none.
        if (t.points.size() >= size_t(kMaxSplitPoints)) {
            ReportAssert("nbGenVertices<64", __FILE__, __LINE__);
            continue;
        }
        Vector3 front[kMaxSplitPoints], back[kMaxSplitPoints];
        int nb = 0, nf = 0;
        if (!SplitPolygonByPlane(&nb, &nf, t.points.data(), int(t.points.size()), plane.point, plane.normal, front,
                                 back))
            continue;
        // The half away from S is kept: with S in front of the plane, that is the back half.
        const Vector3* kept = sc == SIDE_FRONT ? back : front;
        const int nk = sc == SIDE_FRONT ? nb : nf;
        if (nk <= 0)
            return std::nullopt;
        t.points.assign(kept, kept + nk);
        t.normal = n;
    }
    return t;
}

// Here a is the area whose list is built, p what is left of its first portal, q the portal last
// passed and b the area q is entered from.
void PvsBuilder::Recurse(IRenderVisArea& a, const WorkPortal& p, const WorkPortal& q, IRenderVisArea& b, int depth)
{
    IRenderVisArea* f = q.first == &b ? q.second : q.first;
    if (!f)
        return;
    // Added before the depth check, so at the limit the area itself still counts and only the way
    // beyond it is dropped.
    a.AddPvsArea(f);
    if (f->GetNumInnerPortals() == 0)
        return;
    if (depth >= kMaxPvsDepth) {
        if (!m_DepthReported)
            LogPrint("WARNING: PVS search of visarea (%s) deeper than %d portals; not followed", a.GetAreaName(),
                     kMaxPvsDepth);
        m_DepthReported = true;
        return;
    }
    const Vector3 cA = a.GetAreaBox().GetCenter(), cB = b.GetAreaBox().GetCenter();
    const Vector3 p0 = p.points[0], np = Normalised(p.normal);
    const Vector3 q0 = q.points[0], nq = Normalised(q.normal);
    // The box centres tell on which side of P and Q the areas looked from lie; the normals alone
    // do not.
    const int sideA = ClassifyPointToPlane(np, cA, p0);
    const int sideB = ClassifyPointToPlane(nq, cB, q0);
    for (int i = 0; i < f->GetNumInnerPortals(); ++i) {
        const IRenderPortal* r = f->GetInnerPortal(i);
        if (!r || r == q.source || r->GetNumPoints() < 3)
            continue;
        const WorkPortal rw = MakeWork(*r);
        // A portal wholly on the near side of P, or in its plane, cannot be seen by looking out
        // through P; one that spans the plane goes on to Clip.
        const int r1 = Classify(p0, np, rw);
        if (r1 == SIDE_ON || r1 == sideA)
            continue;
        const int r2 = Classify(q0, nq, rw);
        if (r2 == SIDE_ON || r2 == sideB)
            continue;
        std::optional<WorkPortal> seen = Clip(p, q, rw, rw.normal);
        if (!seen)
            continue;
        // The roles are swapped here: the rest of R looks back through Q, leaving only the part of
        // P that can see it. The smaller P makes the cuts at the next depth tighter.
        std::optional<WorkPortal> from = Clip(*seen, q, p, p.normal);
        if (from)
            Recurse(a, *from, *seen, *f, depth + 1);
    }
}

void CollectAreas(World& world, std::vector<IRenderVisArea*>& out)
{
    world.ForEachInList(OBJ_CLASSID_VISAREA, [&](ObjectClass* object) {
        if (auto* area = dynamic_cast<IRenderVisArea*>(object))
            out.push_back(area);
    });
}

} // namespace

int BuildPotentialVisibleSet(World& world)
{
    std::vector<IRenderVisArea*> areas;
    CollectAreas(world, areas);
    PvsBuilder builder;
    for (IRenderVisArea* a : areas) {
        // Emptied first, so a repeated build does not keep areas from the last one.
        a->ClearPvs();
        for (int i = 0; i < a->GetNumInnerPortals(); ++i) {
            const IRenderPortal* p = a->GetInnerPortal(i);
            if (!p || p->GetNumPoints() < 3)
                continue;
            IRenderVisArea* b = p->GetFirstArea() == a ? p->GetSecondArea() : p->GetFirstArea();
            if (!b)
                continue;
            // Reached only when both sides of the portal name this same area.
            if (b == a) {
                ReportAssert("targetArea!=visArea", __FILE__, __LINE__);
                continue;
            }
            // A direct neighbour is listed without a visibility test.
            a->AddPvsArea(b);
            const WorkPortal pw = MakeWork(*p);
            for (int k = 0; k < b->GetNumInnerPortals(); ++k) {
                const IRenderPortal* q = b->GetInnerPortal(k);
                if (!q || q == p || q->GetNumPoints() < 3)
                    continue;
                const WorkPortal qw = MakeWork(*q);
                // A Q in the plane of P cannot be seen through P, so the search does not start
                // there.
                if (Classify(pw.points[0], pw.normal, qw) != SIDE_ON)
                    builder.Recurse(*a, pw, qw, *b, 0);
            }
        }
    }
    return int(areas.size());
}

void RunBuildPvsCommand(World& world)
{
    const int n = world.CountObjects(OBJ_CLASSID_VISAREA);
    if (n == 0) {
        LogPrint("No VisArea objects found...");
        return;
    }
    LogPrint("Building PVS for %d visareas...", n);
    BuildPotentialVisibleSet(world);
    LogPrint("Finished...");
    world.GetSelectionManager().NotifyListeners();
}

} // namespace Zint
