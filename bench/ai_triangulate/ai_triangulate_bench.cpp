// Triangulation of AI-area outlines (ear clipping with the weld, as a vector map is triangulated)
// against CGAL's constrained Delaunay triangulation of the same polygons, with the interior marked.
// Prints time per point at each size, the growth against the first size and the ratio to CGAL.
#include "World/AI/AIAreaGeometry.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#ifdef AI_BENCH_WITH_CGAL
#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <list>
#endif

using namespace Zint;

namespace {

// A star-shaped (so simple) concave outline in (x, z): N points around a circle with random radii.
std::vector<Vector3> Outline(int n, uint32_t seed)
{
    // The same n and seed give the same outline on every run, because the only randomness is the
    // integer sequence started from seed.
    std::vector<Vector3> points;
    points.reserve(size_t(n));
    uint32_t s = seed;
    for (int i = 0; i < n; ++i) {
        // Unsigned arithmetic wraps modulo 2^32, and the sequence relies on that, so s must stay a
        // 32-bit unsigned type.
        s = s * 1664525u + 1013904223u;
        // s >> 8 keeps 24 bits, which a float holds exactly, so the fraction lies in [0, 1) and
        // the radius between 60 and 100. For example, s >> 8 = 8388608 gives 0.5 and r = 80.
        const float r = 100.0f * (0.6f + 0.4f * float(s >> 8) / float(1u << 24));
        // Angles rise with i while radii stay positive, which keeps the edges from crossing.
        // Shuffling the angles would break the simple outline that both triangulations expect.
        const float a = 6.2831853f * float(i) / float(n);
        points.push_back({r * std::cos(a), 0.0f, r * std::sin(a)});
    }
    return points;
}

// Repeats run until at least minimum seconds have passed and returns the mean. The body runs at
// least once, so a slow case still gives a result: a 0.2 s run is made twice and 0.4 / 2 = 0.2 is
// returned.
template <typename F>
double SecondsPerRun(F&& run, double minimum = 0.3)
{
    using Clock = std::chrono::steady_clock;
    int runs = 0;
    const auto start = Clock::now();
    double elapsed = 0.0;
    do {
        run();
        ++runs;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < minimum);
    return elapsed / runs;
}

// The output vectors are new on each call, so their allocation is part of the measured time. A
// failed triangulation shows up as 0 triangles in the table.
size_t EarClip(const std::vector<Vector3>& points)
{
    std::vector<Vector3> vertices;
    std::vector<AIAreaTriangle> triangles;
    if (!TriangulatePlanarPolygon(1, int(points.size()), points.data(), vertices, triangles))
        return 0;
    return triangles.size();
}

#ifdef AI_BENCH_WITH_CGAL
struct FaceInfo {
    // -1 means not visited yet. Since -1 % 2 is -1 in C++, such a face does not count as inside.
    int nesting = -1;
    bool inside() const { return nesting % 2 == 1; }
};
using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using Fbb = CGAL::Triangulation_face_base_with_info_2<FaceInfo, K>;
using Fb = CGAL::Constrained_triangulation_face_base_2<K, Fbb>;
using Tds = CGAL::Triangulation_data_structure_2<CGAL::Triangulation_vertex_base_2<K>, Fb>;
using CDT = CGAL::Constrained_Delaunay_triangulation_2<K, Tds, CGAL::Exact_predicates_tag>;

// Flood fill from the infinite face: faces behind an odd number of constraints are inside.
void MarkDomains(CDT& cdt)
{
    for (CDT::Face_handle f : cdt.all_face_handles())
        f->info().nesting = -1;
    std::list<CDT::Edge> border;
    // Gives index to the whole region reachable from start without crossing a constraint.
    // Constrained edges to unvisited faces are put in border for the outer loop.
    auto mark = [&](CDT::Face_handle start, int index) {
        if (start->info().nesting != -1)
            return;
        std::list<CDT::Face_handle> queue{start};
        while (!queue.empty()) {
            CDT::Face_handle f = queue.front();
            queue.pop_front();
            // Two neighbours can queue the same face before it is marked, so it is tested again
            // when taken out.
            if (f->info().nesting != -1)
                continue;
            f->info().nesting = index;
            for (int i = 0; i < 3; ++i) {
                CDT::Edge e(f, i);
                CDT::Face_handle n = f->neighbor(i);
                if (n->info().nesting == -1) {
                    if (cdt.is_constrained(e))
                        border.push_back(e);
                    else
                        queue.push_back(n);
                }
            }
        }
    };
    mark(cdt.infinite_face(), 0);
    // Each step across a border edge adds one to the nesting. For a single simple outline the
    // outside gets 0 and the interior 1.
    while (!border.empty()) {
        CDT::Edge e = border.front();
        border.pop_front();
        CDT::Face_handle n = e.first->neighbor(e.second);
        // The region behind this edge may already have been filled through another of its border
        // edges.
        if (n->info().nesting == -1)
            mark(n, e.first->info().nesting + 1);
    }
}

size_t Delaunay(const std::vector<Vector3>& points)
{
    std::vector<K::Point_2> polygon;
    polygon.reserve(points.size());
    for (const Vector3& p : points)
        polygon.emplace_back(p.x, p.z);
    CDT cdt;
    // The final true closes the ring from the last point back to the first; without it the flood
    // fill would leak into the interior.
    cdt.insert_constraint(polygon.begin(), polygon.end(), true);
    MarkDomains(cdt);
    size_t inside = 0;
    // The triangulation covers the convex hull, so the notches between hull and outline must be
    // left out. A simple outline of n corners leaves n - 2 triangles, such as 998 for 1000.
    for (CDT::Face_handle f : cdt.finite_face_handles())
        inside += f->info().inside() ? 1 : 0;
    return inside;
}
#endif

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {100, 1000, 10000};

    std::printf("%8s %10s %12s %14s %8s", "points", "triangles", "ear ms", "ear us/point", "growth");
#ifdef AI_BENCH_WITH_CGAL
    std::printf(" %12s %14s %8s %10s", "cdt ms", "cdt us/point", "growth", "ear/cdt");
#endif
    std::printf("\n");
    double earFirst = 0.0, cdtFirst = 0.0;
    for (size_t k = 0; k < sizes.size(); ++k) {
        const int n = sizes[k];
        // The seed depends on n, so a size gets the same outline whichever other sizes are listed,
        // and both methods time the same points.
        const std::vector<Vector3> outline = Outline(n, 12345u + uint32_t(n));
        size_t triangles = 0;
        const double ear = SecondsPerRun([&] { triangles = EarClip(outline); });
        const double earPerPoint = ear / n;
        // The first size listed is the base for growth, so its row prints 1.00. If it costs 1 us
        // per point and a later size 2.5 us, that later row prints 2.50.
        if (k == 0)
            earFirst = earPerPoint;
        std::printf("%8d %10zu %12.3f %14.3f %8.2f", n, triangles, ear * 1e3, earPerPoint * 1e6,
                    earPerPoint / earFirst);
#ifdef AI_BENCH_WITH_CGAL
        size_t cdtTriangles = 0;
        const double cdt = SecondsPerRun([&] { cdtTriangles = Delaunay(outline); });
        const double cdtPerPoint = cdt / n;
        if (k == 0)
            cdtFirst = cdtPerPoint;
        // The last column divides the times, so a value above 1 means that ear clipping was
        // slower.
        std::printf(" %12.3f %14.3f %8.2f %10.2f", cdt * 1e3, cdtPerPoint * 1e6, cdtPerPoint / cdtFirst, ear / cdt);
        if (cdtTriangles != triangles)
            std::printf("  (cdt %zu triangles)", cdtTriangles);
#endif
        std::printf("\n");
    }
    (void)cdtFirst;
    return 0;
}
