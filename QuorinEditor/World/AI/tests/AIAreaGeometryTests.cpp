// Ear clipping, welding, compaction and the outline sort.
#include "World/AI/AIAreaGeometry.h"

#include "Kernel/tests/ReportRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <set>

namespace Zint {
namespace {

std::vector<ContourPoint> Contour(std::initializer_list<ContourPoint> points) { return points; }

// Twice the signed area of the triangle, positive when a, b, c run counter-clockwise in the (u, v)
// plane. Callers halve it to get an area.
float SignedArea(const ContourPoint& a, const ContourPoint& b, const ContourPoint& c)
{
    return (b.u - a.u) * (c.v - a.v) - (b.v - a.v) * (c.u - a.u);
}

// One outline with the expected outcome; the triangle count is looked at only when ok is true.
struct EarCase {
    const char* name;
    std::vector<ContourPoint> contour;
    bool ok;
    size_t triangles;
};

TEST(AIAreaEarClipping, TableOfOutlines)
{
    // A simple outline of n points gives n - 2 triangles, so the six-point L gives 4. The
    // collinear points enclose nothing, and the bow tie's two lobes cancel to a signed area of 0.
    const EarCase cases[] = {
        {"convex square ccw", Contour({{0, 0}, {10, 0}, {10, 10}, {0, 10}}), true, 2},
        {"convex square cw", Contour({{0, 0}, {0, 10}, {10, 10}, {10, 0}}), true, 2},
        {"concave L", Contour({{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}}), true, 4},
        {"concave arrow", Contour({{0, 0}, {10, 5}, {20, 0}, {10, 20}}), true, 2},
        {"collinear", Contour({{0, 0}, {5, 0}, {10, 0}}), false, 0},
        {"two points", Contour({{0, 0}, {1, 0}}), false, 0},
        {"bow tie", Contour({{0, 0}, {10, 10}, {10, 0}, {0, 10}}), false, 0},
    };
    for (const EarCase& c : cases) {
        std::vector<ContourPoint> result;
        EXPECT_EQ(TriangulateContour(c.contour, result), c.ok) << c.name;
        if (!c.ok)
            continue;
        // The result is a flat list with three points for each triangle.
        ASSERT_EQ(result.size(), c.triangles * 3) << c.name;
        float total = 0.0f;
        for (size_t t = 0; t < result.size(); t += 3) {
            const float a = SignedArea(result[t], result[t + 1], result[t + 2]);
            // The triangles must come out counter-clockwise even for the outline given clockwise.
            EXPECT_GT(a, 0.0f) << c.name << " triangle " << t / 3 << " is not counter-clockwise";
            total += a * 0.5f;
        }
        // Since no triangle has negative area, a sum equal to the outline's area shows that
        // nothing was left out or cut twice.
        EXPECT_NEAR(total, std::fabs(ContourArea(c.contour)), 1e-3f) << c.name;
    }
}

// The ear walk over a plain vector with a full IsEar scan per corner: the order of triangles the
// levels store, which the indexed search must give bit for bit.
bool ReferenceEarClip(const std::vector<ContourPoint>& contour, std::vector<ContourPoint>& result)
{
    const int n = int(contour.size());
    if (n < 3)
        return false;
    // Holds the contour indices of the corners not yet cut, in counter-clockwise order. A
    // clockwise contour is entered backwards, so the ear test deals with one direction only.
    std::vector<int> order(static_cast<size_t>(n));
    const bool ccw = ContourArea(contour) > 0.0f;
    for (int i = 0; i < n; ++i)
        order[size_t(i)] = ccw ? i : n - 1 - i;
    int m = n;
    // The number of corners that may be refused in a row before the walk gives up. It is two
    // rounds over the remaining m corners and starts afresh after each cut; without it a
    // self-crossing outline would loop for ever.
    int count = 2 * m;
    // Starting at m - 1 makes the first corner tested u = m - 1, v = 0, w = 1. The start decides
    // which ears are cut first, and so the stored triangle order.
    for (int v = m - 1; m > 2;) {
        if (count < 1)
            return false;
        // The old v becomes the new u. After a cut that index already names the old w, because the
        // erase moved it down; if the cut corner was the last in the list, v equals m and u wraps
        // to 0.
        int u = v < m ? v : 0;
        v = u + 1 < m ? u + 1 : 0;
        const int w = v + 1 < m ? v + 1 : 0;
        if (!IsEar(contour, u, v, w, m, order)) {
            --count;
            continue;
        }
        // The indices go through order before the erase below, which shifts the entries after v.
        for (int k : {u, v, w})
            result.push_back(contour[size_t(order[size_t(k)])]);
        order.erase(order.begin() + v);
        --m;
        count = 2 * m;
    }
    return true;
}

// A linear congruential step in unsigned arithmetic, which wraps modulo 2^32. The same seed gives
// the same sequence, so a failing outline can be built again.
uint32_t NextRandom(uint32_t& s) { return s = s * 1664525u + 1013904223u; }
// Drops the low 8 bits and keeps 24, which a float holds exactly. The result is therefore at least
// 0 and stays below 1, so int(Unit(s) * 6) never reaches 6.
float Unit(uint32_t& s) { return float(NextRandom(s) >> 8) / float(1u << 24); }

// Builds n points at evenly growing angles with radii between 100 * inner and 100. The outline
// runs counter-clockwise and does not cross itself; a small inner makes long thin spikes. The seed
// is taken by value, so the caller's generator does not move on.
std::vector<ContourPoint> Star(int n, uint32_t seed, float inner)
{
    std::vector<ContourPoint> out;
    for (int i = 0; i < n; ++i) {
        const float r = 100.0f * (inner + (1.0f - inner) * Unit(seed));
        const float a = 6.2831853f * float(i) / float(n);
        out.push_back({r * std::cos(a), r * std::sin(a)});
    }
    return out;
}

// A square with a square hole joined by a bridge: the bridge's ends stand twice.
std::vector<ContourPoint> SquareWithHole(float size, float hole, int steps)
{
    // The outer ring runs counter-clockwise from (0, 0) and the hole clockwise, as an outline with
    // a hole cut into it needs. For size 100 and hole 40 the hole spans a = 30 to b = 70. The
    // result has 8 * steps + 2 points.
    std::vector<ContourPoint> out;
    for (int i = 0; i <= steps; ++i) out.push_back({size * float(i) / float(steps), 0});
    for (int i = 1; i <= steps; ++i) out.push_back({size, size * float(i) / float(steps)});
    for (int i = 1; i <= steps; ++i) out.push_back({size - size * float(i) / float(steps), size});
    // Stops one step short, and the corner is then added as an exact (0, 0). A computed corner
    // could differ by rounding and would no longer coincide with the first point.
    for (int i = 1; i < steps; ++i) out.push_back({0, size - size * float(i) / float(steps)});
    out.push_back({0, 0});
    const float a = (size - hole) / 2, b = a + hole;
    out.push_back({a, a});
    for (int i = 1; i <= steps; ++i) out.push_back({a, a + hole * float(i) / float(steps)});
    for (int i = 1; i <= steps; ++i) out.push_back({a + hole * float(i) / float(steps), b});
    for (int i = 1; i <= steps; ++i) out.push_back({b, b - hole * float(i) / float(steps)});
    for (int i = 1; i < steps; ++i) out.push_back({b - hole * float(i) / float(steps), a});
    // Closes the hole on exactly the point it began with; the step from here back to the first
    // point is the return side of the bridge.
    out.push_back({a, a});
    return out;
}

// A star whose walk leaves some points for a point at or near the triangle of a corner a little ahead
// and comes back: points on that corner's diagonal or edges, one float step off an edge, just beyond
// its tip, on one of its points, or inside it.
std::vector<ContourPoint> StarWithVisits(int n, uint32_t seed, float inner)
{
    const std::vector<ContourPoint> star = Star(n, seed, inner);
    std::vector<ContourPoint> out;
    for (int i = 0; i < n; ++i) {
        out.push_back(star[size_t(i)]);
        // About 15 in 100 points get a visit; the others pass through unchanged.
        if (Unit(seed) > 0.15f)
            continue;
        // Picks a corner one to four points ahead, wrapping round at the end. A, B and C are that
        // corner's previous point, tip and next point.
        const int j = (i + 1 + int(Unit(seed) * 4)) % n;
        const ContourPoint A = star[size_t((j + n - 1) % n)], B = star[size_t(j)], C = star[size_t((j + 1) % n)];
        const float t = Unit(seed);
        ContourPoint P;
        switch (int(Unit(seed) * 6)) {
        // On the diagonal from A to C, the side a cut at B would create.
        case 0: P = {A.u + t * (C.u - A.u), A.v + t * (C.v - A.v)}; break;
        case 1: P = {A.u + t * (B.u - A.u), A.v + t * (B.v - A.v)}; break;
        case 2:
            // Pushes B away from the middle of the diagonal by at most 1e-4 of that distance, so
            // the point lies barely beyond the tip.
            P = {B.u + (B.u - 0.5f * (A.u + C.u)) * t * 1e-4f, B.v + (B.v - 0.5f * (A.v + C.v)) * t * 1e-4f};
            break;
        case 3: P = A; break;
        case 4:
            P = {B.u + (C.u - B.u) * t, B.v + (C.v - B.v) * t};
            // Moves a point of edge B to C by the smallest possible float step in u, to either
            // side.
            P.u = std::nextafter(P.u, Unit(seed) < 0.5f ? 1e9f : -1e9f);
            break;
        default: P = {(A.u + B.u + C.u) / 3, (A.v + B.v + C.v) / 3}; break;
        }
        out.push_back(P);
        // Returning to the star point makes the visit a spike of zero width: the area stays the
        // same, but the point now stands twice in the outline.
        out.push_back(star[size_t(i)]);
    }
    return out;
}

TEST(AIAreaEarClipping, IndexedSearchGivesTheFullScansTriangles)
{
    struct Case {
        std::string name;
        std::vector<ContourPoint> contour;
    };
    std::vector<Case> cases;
    cases.push_back({"star 200", Star(200, 7u, 0.6f)});
    cases.push_back({"star 3000", Star(3000, 11u, 0.6f)});
    cases.push_back({"spiky star 2000", Star(2000, 5u, 0.05f)});
    std::vector<ContourPoint> cw = Star(1500, 3u, 0.3f);
    // The star is built counter-clockwise, so reversing it tests the path that enters the contour
    // backwards.
    std::reverse(cw.begin(), cw.end());
    cases.push_back({"clockwise star", cw});
    cases.push_back({"hole with bridge", SquareWithHole(100, 40, 60)});
    // Long collinear runs: a square of 4 x 100 points on its sides.
    cases.push_back({"collinear sides", SquareWithHole(50, 0, 100)});
    std::vector<ContourPoint> comb;
    for (int i = 0; i < 300; ++i) {
        comb.push_back({float(i) * 2, 0});
        // Teeth of seven different heights, from 50 to 56. Together with the two points below them
        // the outline runs clockwise.
        comb.push_back({float(i) * 2 + 1, 50 + float(i % 7)});
    }
    comb.push_back({600, -10});
    comb.push_back({0, -10});
    cases.push_back({"comb", comb});
    std::vector<ContourPoint> noisy;
    uint32_t seed = 99u;
    // This outline crosses itself, so a full triangulation is not required; the two searches only
    // have to agree, even on where they give up.
    for (int i = 0; i < 400; ++i) noisy.push_back({Unit(seed) * 10, Unit(seed) * 10});
    cases.push_back({"self-crossing cloud", noisy});
    std::vector<ContourPoint> spread = Star(800, 13u, 0.9f);
    // Stretches u to millions, where neighbouring floats lie up to a whole unit apart, and
    // squeezes v to about a tenth.
    for (ContourPoint& p : spread) { p.u = p.u * 1e5f + 3e6f; p.v = p.v * 1e-3f; }
    cases.push_back({"far and flat", spread});
    std::vector<ContourPoint> odd = Star(300, 17u, 0.5f);
    odd[40].u = std::nanf("");
    odd[90].v = INFINITY;
    cases.push_back({"non-finite points", odd});
    // Thin corners far from the box centre go through the slices of the turn about it; points on, near
    // and a rounding step off their sides test how far the slices reach.
    cases.push_back({"visits to a star's corners", StarWithVisits(1200, 23u, 0.6f)});
    cases.push_back({"visits to a spiky star's corners", StarWithVisits(900, 29u, 0.05f)});
    std::vector<ContourPoint> snapped = Star(1500, 31u, 0.4f);
    // Rounding to whole units makes points coincide or line up exactly, so the ear test meets
    // ties.
    for (ContourPoint& p : snapped) { p.u = std::round(p.u); p.v = std::round(p.v); }
    cases.push_back({"whole-unit star", snapped});
    std::vector<ContourPoint> shifted = Star(2000, 37u, 0.7f);
    for (ContourPoint& p : shifted) p.u += p.v > 60.0f ? 300.0f : 0.0f;   // not star-shaped about the centre
    cases.push_back({"cut and shifted star", shifted});
    // Random outlines of those kinds, some clockwise, some off the origin.
    uint32_t mix = 71u;
    // Every third outline has visits and the odd ones are reversed. Those with k % 4 == 1 are also
    // snapped to even coordinates, after the shift of up to 250 each way.
    for (int k = 0; k < 24; ++k) {
        const int n = 64 + int(Unit(mix) * 400);
        std::vector<ContourPoint> c = k % 3 == 0 ? StarWithVisits(n, mix, 0.05f + 0.9f * Unit(mix))
                                                 : Star(n, mix, 0.05f + 0.9f * Unit(mix));
        const float du = (Unit(mix) - 0.5f) * 500.0f, dv = (Unit(mix) - 0.5f) * 500.0f;
        for (ContourPoint& p : c) {
            p.u += du;
            p.v += dv;
            if (k % 4 == 1) { p.u = std::round(p.u * 0.5f) * 2.0f; p.v = std::round(p.v * 0.5f) * 2.0f; }
        }
        if (k % 2) std::reverse(c.begin(), c.end());
        cases.push_back({"random outline " + std::to_string(k), c});
    }
    for (const Case& c : cases) {
        std::vector<ContourPoint> want, got;
        const bool wantOk = ReferenceEarClip(c.contour, want);
        EXPECT_EQ(TriangulateContour(c.contour, got), wantOk) << c.name;
        // Checked for failed outlines too: the triangles cut before the walk gave up must be the
        // same ones.
        ASSERT_EQ(got.size(), want.size()) << c.name;
        // Compares bytes because a NaN is not equal to itself, and because the stored result must
        // match exactly and not within a tolerance.
        EXPECT_EQ(0, std::memcmp(got.data(), want.data(), got.size() * sizeof(ContourPoint))) << c.name;
        // Only names that begin with "star" are held to a full triangulation, 198 triangles for
        // 200 points. A new case with such a name falls under this check as well.
        if (c.name.rfind("star", 0) == 0) {
            EXPECT_TRUE(wantOk && want.size() == (c.contour.size() - 2) * 3) << c.name;
        }
    }
}

TEST(AIAreaEarClipping, PlanarPolygonWeldsAndTakesFirstHeight)
{
    // Four different heights, of which only the first, 2, may appear in the result.
    const Vector3 points[] = {{0, 2, 0}, {10, 5, 0}, {10, 7, 10}, {0, 9, 10}};
    std::vector<Vector3> vertices;
    std::vector<AIAreaTriangle> triangles;
    ASSERT_TRUE(TriangulatePlanarPolygon(1, 4, points, vertices, triangles));
    EXPECT_EQ(vertices.size(), 4u);   // 6 corners welded to the 4 points
    EXPECT_EQ(triangles.size(), 2u);
    for (const Vector3& v : vertices)
        EXPECT_EQ(v.y, 2.0f);
    for (const AIAreaTriangle& t : triangles)
        for (uint32_t i : t.index)
            EXPECT_LT(i, vertices.size());

    // The work lists kept from a larger outline leave a smaller one's result as it was.
    std::vector<Vector3> starPoints;
    for (const ContourPoint& p : Star(5000, 21u, 0.5f)) starPoints.push_back({p.u, 4.0f, p.v});
    std::vector<Vector3> large;
    std::vector<AIAreaTriangle> largeTriangles;
    ASSERT_TRUE(TriangulatePlanarPolygon(1, int(starPoints.size()), starPoints.data(), large, largeTriangles));
    EXPECT_EQ(large.size(), starPoints.size());
    // An outline of 5000 points gives 4998 triangles, and welding their 14994 corners must lead
    // back to 5000 vertices.
    EXPECT_EQ(largeTriangles.size(), starPoints.size() - 2);
    std::vector<Vector3> again;
    std::vector<AIAreaTriangle> againTriangles;
    ASSERT_TRUE(TriangulatePlanarPolygon(1, 4, points, again, againTriangles));
    ASSERT_EQ(again.size(), vertices.size());
    EXPECT_EQ(0, std::memcmp(again.data(), vertices.data(), again.size() * sizeof(Vector3)));
    ASSERT_EQ(againTriangles.size(), triangles.size());
    for (size_t k = 0; k < triangles.size(); ++k)
        for (int i = 0; i < 3; ++i) EXPECT_EQ(againTriangles[k].index[i], triangles[k].index[i]);

    // A failed call must leave the caller's list alone, so it starts with one vertex that has to
    // survive.
    std::vector<Vector3> untouched = {{1, 1, 1}};
    std::vector<AIAreaTriangle> none;
    const Vector3 line[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    EXPECT_FALSE(TriangulatePlanarPolygon(1, 3, line, untouched, none));
    EXPECT_EQ(untouched.size(), 1u);
}

// The polygon's welded vertices are those of three corners per triangle welded in triangle order.
TEST(AIAreaEarClipping, PlanarPolygonGivesTheWeldOfEveryCorner)
{
    struct Case {
        const char* name;
        std::vector<Vector3> points;
    };
    auto lift = [](const std::vector<ContourPoint>& contour, float y) {
        std::vector<Vector3> out;
        for (const ContourPoint& p : contour) out.push_back({p.u, y, p.v});
        return out;
    };
    std::vector<Case> cases;
    cases.push_back({"star", lift(Star(700, 41u, 0.5f), 3.0f)});
    cases.push_back({"hole with bridge", lift(SquareWithHole(100, 40, 30), 0.0f)});
    // Points closer than the tolerance to the one before, some of them a little farther.
    std::vector<ContourPoint> close = Star(400, 43u, 0.8f);
    uint32_t seed = 47u;
    // Puts every fifth point within 0.0015 of its predecessor on each axis. The weld tolerance is
    // 0.001, so some of the pairs merge and some stay apart.
    for (size_t i = 3; i < close.size(); i += 5)
        close[i] = {close[i - 1].u + (Unit(seed) - 0.5f) * 0.003f, close[i - 1].v + (Unit(seed) - 0.5f) * 0.003f};
    cases.push_back({"near duplicates", lift(close, 1.0f)});
    std::vector<Vector3> odd = lift(Star(300, 53u, 0.5f), 2.0f);
    odd[17].x = std::nanf("");
    odd[101].z = INFINITY;
    cases.push_back({"non-finite points", odd});
    std::vector<Vector3> high = lift(Star(200, 59u, 0.5f), 2.0f);
    high[0].y = std::nanf("");   // every vertex takes the first point's height
    cases.push_back({"non-finite height", high});
    for (const Case& c : cases) {
        // The expected result is built the long way: the bare contour is triangulated, each corner
        // becomes its own vertex at the first point's height, and the whole list is welded.
        std::vector<ContourPoint> contour, result;
        for (const Vector3& p : c.points) contour.push_back({p.x, p.z});
        const bool wantOk = TriangulateContour(contour, result);
        std::vector<Vector3> want;
        std::vector<AIAreaTriangle> wantTriangles;
        for (uint32_t i = 0; i < result.size(); ++i) {
            want.push_back({result[i].u, c.points[0].y, result[i].v});
            // Each third corner completes a triangle; i = 5 adds the triangle (3, 4, 5).
            if (i % 3 == 2) wantTriangles.emplace_back(i - 2, i - 1, i);
        }
        // The tolerance has to equal the one used inside TriangulatePlanarPolygon, or the near
        // duplicates would merge differently.
        WeldVertices(want, wantTriangles, 0.001f);

        std::vector<Vector3> got;
        std::vector<AIAreaTriangle> gotTriangles;
        ASSERT_EQ(TriangulatePlanarPolygon(1, int(c.points.size()), c.points.data(), got, gotTriangles), wantOk) << c.name;
        // The outcome itself has been compared above; after a failure there are no lists to
        // compare.
        if (!wantOk)
            continue;
        ASSERT_EQ(got.size(), want.size()) << c.name;
        EXPECT_EQ(0, std::memcmp(got.data(), want.data(), got.size() * sizeof(Vector3))) << c.name;
        ASSERT_EQ(gotTriangles.size(), wantTriangles.size()) << c.name;
        for (size_t t = 0; t < gotTriangles.size(); ++t)
            EXPECT_EQ(0, std::memcmp(gotTriangles[t].index, wantTriangles[t].index, sizeof gotTriangles[t].index))
                << c.name << " triangle " << t;
    }
}

// Each vertex in order not yet mapped starts a new vertex and takes every other vertex close to it,
// mapped before or not; nothing merged leaves both lists as they were.
void ReferenceWeld(std::vector<Vector3>& vertices, std::vector<AIAreaTriangle>& triangles, float tolerance)
{
    if (vertices.empty() || triangles.empty())
        return;
    // The new index of each old vertex, or -1 while no kept vertex has taken it.
    std::vector<int64_t> mapped(vertices.size(), -1);
    std::vector<Vector3> kept;
    size_t merged = 0;
    for (size_t i = 0; i < vertices.size(); ++i) {
        // A vertex already taken does not start one of its own, even if it has neighbours that its
        // taker could not reach.
        if (mapped[i] >= 0)
            continue;
        mapped[i] = int64_t(kept.size());
        kept.push_back(vertices[i]);
        const Vector3& a = vertices[i];
        // Starts at 0 and not at i + 1, since a later vertex may take over one mapped earlier.
        // With x = 0, 0.0009 and 0.0018 and tolerance 0.001, the middle vertex first goes to 0 and
        // then to the new vertex at 0.0018.
        for (size_t j = 0; j < vertices.size(); ++j) {
            const Vector3& b = vertices[j];
            // The test is per axis and strict: a difference equal to the tolerance fails, and so
            // does NaN, which also results from subtracting two equal infinities.
            if (j != i && std::fabs(a.x - b.x) < tolerance && std::fabs(a.y - b.y) < tolerance &&
                std::fabs(a.z - b.z) < tolerance) {
                mapped[j] = mapped[i];
                // Counts matches, not removed vertices, as one vertex can be taken twice. Only
                // whether it is 0 matters.
                ++merged;
            }
        }
    }
    if (merged == 0)
        return;
    // Must run before vertices is replaced, because the range test needs the old count. Indices
    // beyond it stay as they are.
    for (AIAreaTriangle& t : triangles)
        for (uint32_t& i : t.index)
            if (i < vertices.size())
                i = uint32_t(mapped[i]);
    vertices = std::move(kept);
}

TEST(AIAreaWeld, CellSearchGivesThePlainWeld)
{
    struct Case {
        const char* name;
        float tolerance;
        std::vector<Vector3> vertices;
    };
    uint32_t seed = 61u;
    auto spread = [&seed](int n, float size) {
        std::vector<Vector3> out;
        for (int i = 0; i < n; ++i)
            out.push_back({(Unit(seed) - 0.5f) * size, (Unit(seed) - 0.5f) * size, (Unit(seed) - 0.5f) * size});
        return out;
    };
    std::vector<Case> cases;
    cases.push_back({"dense cloud, chains of merges", 0.001f, spread(600, 0.02f)});
    cases.push_back({"sparse cloud", 0.01f, spread(800, 10.0f)});
    std::vector<Vector3> lattice;
    // A 20 by 20 grid whose neighbours are one tolerance apart. Rounding puts some differences
    // just below it and others not, so both welds must compare in the same way.
    for (int i = 0; i < 400; ++i) lattice.push_back({float(i % 20) * 0.001f, 0.0f, float(i / 20) * 0.001f});
    cases.push_back({"lattice one tolerance apart", 0.001f, lattice});
    std::vector<Vector3> far;
    // Both coordinates depend only on i % 30, so the 500 vertices share 30 places and many are
    // exact duplicates. Far from the origin the half-tolerance steps are also rounded more
    // coarsely.
    for (int i = 0; i < 500; ++i)
        far.push_back({1000.0f + float(i % 30) * 0.0005f, 3.0f, -700.0f + float((i * 7) % 30) * 0.0005f});
    cases.push_back({"far half-tolerance lattice", 0.001f, far});
    std::vector<Vector3> chain;
    // Direct neighbours merge but those two steps apart, 0.0018, do not. Each even vertex starts a
    // new one and takes the odd ones beside it, so 300 vertices become 150.
    for (int i = 0; i < 300; ++i) chain.push_back({float(i) * 0.0009f, 0.0f, 0.0f});
    cases.push_back({"chain just under the tolerance", 0.001f, chain});
    std::vector<Vector3> odd = spread(300, 0.01f);
    for (size_t i = 0; i < odd.size(); i += 7) odd[i].x = std::nanf("");
    for (size_t i = 3; i < odd.size(); i += 11) odd[i].z = -INFINITY;
    // 3e30 divided by the tolerance fits no integer type. These vertices are equal to each other
    // and so must still merge, unlike the NaN and infinite ones.
    for (size_t i = 5; i < odd.size(); i += 13) odd[i] = {3e30f, 1.0f, -3e30f};
    cases.push_back({"non-finite and huge", 0.001f, odd});
    for (const Case& c : cases) {
        std::vector<AIAreaTriangle> triangles;
        const uint32_t n = uint32_t(c.vertices.size());
        // Every fifth triangle gets a third index of n or more, which both welds must leave
        // untouched.
        for (uint32_t i = 0; i < n; ++i) triangles.emplace_back(i, (i * 7 + 1) % n, i % 5 == 0 ? n + i : (i * 13) % n);
        std::vector<Vector3> want = c.vertices, got = c.vertices;
        std::vector<AIAreaTriangle> wantTriangles = triangles, gotTriangles = triangles;
        ReferenceWeld(want, wantTriangles, c.tolerance);
        WeldVertices(got, gotTriangles, c.tolerance);
        ASSERT_EQ(got.size(), want.size()) << c.name;
        EXPECT_EQ(0, std::memcmp(got.data(), want.data(), got.size() * sizeof(Vector3))) << c.name;
        for (size_t t = 0; t < triangles.size(); ++t)
            EXPECT_EQ(0, std::memcmp(gotTriangles[t].index, wantTriangles[t].index, sizeof triangles[t].index))
                << c.name << " triangle " << t;
    }
}

TEST(AIAreaWeld, MergesCloseVerticesAndRenumbers)
{
    std::vector<Vector3> v = {{0, 0, 0}, {0.0005f, 0, 0}, {1, 0, 0}};
    std::vector<AIAreaTriangle> t = {AIAreaTriangle(0, 1, 2), AIAreaTriangle(1, 2, 0)};
    // Vertex 1 is 0.0005 from vertex 0 and merges into it, and vertex 2 moves down to 1. The
    // triangle (0, 1, 2) becomes (0, 0, 1) and keeps its place although it has lost its area.
    WeldVertices(v, t, 0.001f);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(t[0].index[1], 0u);
    EXPECT_EQ(t[1].index[0], 0u);
    EXPECT_EQ(t[0].index[2], 1u);

    // A distance equal to the tolerance does not count; nothing merged leaves everything as it was.
    std::vector<Vector3> far = {{0, 0, 0}, {0.5f, 0, 0}, {3, 0, 0}};
    std::vector<AIAreaTriangle> ft = {AIAreaTriangle(2, 1, 0)};
    // 0.5 is exact in binary, so the distance really equals the tolerance and no rounding decides
    // the result.
    WeldVertices(far, ft, 0.5f);
    EXPECT_EQ(far.size(), 3u);
    EXPECT_EQ(far[1].x, 0.5f);
    EXPECT_EQ(ft[0].index[0], 2u);
}

TEST(AIAreaWeld, CompactKeepsUsedVerticesInFirstUse)
{
    std::vector<Vector3> v = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    std::vector<AIAreaTriangle> t = {AIAreaTriangle(3, 1, 2)};
    // The triangle names vertices 3, 1, 2 in that order, so they become 0, 1, 2, and vertex 0,
    // which nothing uses, is dropped.
    CompactVertices(v, t);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].x, 3.0f);
    EXPECT_EQ(v[1].x, 1.0f);
    EXPECT_EQ(t[0].index[0], 0u);
    EXPECT_EQ(t[0].index[2], 2u);
}

std::vector<AreaPoint> Points(std::initializer_list<Vector3> list)
{
    std::vector<AreaPoint> out;
    for (const Vector3& p : list)
        out.emplace_back(p);
    return out;
}

TEST(AIAreaOutline, SortWalksOutlineFromStartEdge)
{
    // A square with its centre; the centre is listed first so it must move behind the outline.
    std::vector<AreaPoint> points = Points({{5, 0, 5}, {0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}});
    points[1].time = 7.0f;
    std::vector<AIAreaTriangle> tris = {AIAreaTriangle(0, 1, 2), AIAreaTriangle(0, 2, 3), AIAreaTriangle(0, 3, 4),
                                        AIAreaTriangle(0, 4, 1)};
    // The edge gives the first point and also the direction: the walk begins at (10, 0, 0) and
    // goes to (0, 0, 0) next.
    const OutlineStartEdge start{{10, 0, 0}, {0, 0, 0}};
    // The result is the number of outline points. Each edge at the centre belongs to two
    // triangles, so the centre is not on the outline and comes after the 4 counted points.
    ASSERT_EQ(SortOutline(points, tris, &start), 4);
    EXPECT_EQ(points[0].position, Vector3(10, 0, 0));
    EXPECT_EQ(points[1].position, Vector3(0, 0, 0));
    EXPECT_EQ(points[1].time, 7.0f);   // whole records move
    EXPECT_EQ(points[4].position, Vector3(5, 0, 5));
    // Consecutive outline points share a triangle edge.
    for (int i = 0; i < 4; ++i) {
        // The remainder wraps the last outline point to the first, so the closing edge is checked
        // too.
        const uint32_t a = uint32_t(i), b = uint32_t((i + 1) % 4);
        bool found = false;
        for (const AIAreaTriangle& t : tris)
            found = found || (t.Uses(a) && t.Uses(b));
        EXPECT_TRUE(found) << i;
    }
}

TEST(AIAreaOutline, HoleFailsAndChangesNothing)
{
    // Two separate triangles: two outline loops.
    std::vector<AreaPoint> points =
        Points({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {5, 0, 0}, {6, 0, 0}, {5, 0, 1}});
    std::vector<AIAreaTriangle> tris = {AIAreaTriangle(0, 1, 2), AIAreaTriangle(3, 4, 5)};
    const auto before = tris;
    // Collects the reports, so the expected warning can be looked up below.
    Zint::Test::ScopedCollect log;
    EXPECT_EQ(SortOutline(points, tris, nullptr), 0);
    EXPECT_TRUE(log.Saw("WARNING: Invalid silhouette for edge sorting.."));
    // Point 3 and triangle 1 belong to the second loop, where a sort abandoned halfway would show.
    EXPECT_EQ(points[3].position, Vector3(5, 0, 0));
    EXPECT_EQ(tris[1].index[0], before[1].index[0]);

    std::vector<AIAreaTriangle> bad = {AIAreaTriangle(0, 1, 9)};
    EXPECT_EQ(SortOutline(points, bad, nullptr), 0);   // an index beyond the points is refused
}

TEST(AIAreaOutline, EdgeOfThreeTrianglesEndsTheWalk)
{
    // Edge 0-1 belongs to three triangles; the walk cannot close and must stop.
    std::vector<AreaPoint> points = Points({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 0, -1}});
    std::vector<AIAreaTriangle> tris = {AIAreaTriangle(0, 1, 2), AIAreaTriangle(0, 1, 3), AIAreaTriangle(0, 1, 4)};
    // That the call returns at all is part of the test: a walk without an end would hang here.
    const int r = SortOutline(points, tris, nullptr);
    EXPECT_EQ(r, 0);
}

} // namespace
} // namespace Zint
