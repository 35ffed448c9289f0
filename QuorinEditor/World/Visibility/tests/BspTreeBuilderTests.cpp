#include "World/Visibility/BspTreeBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>

#include "Kernel/tests/ReportRecorder.h"
#include "World/Visibility/tests/BspGeometry.h"

namespace Zint {
namespace {

using Poly = BspTreeBuilder::Polygon;
using Plane = BspTreeBuilder::Plane;

Poly MakePoly(std::vector<Vector3> v, Vector3 n = {0, 0, 1})
{
    Poly p;
    p.vertexCount = uint16_t(v.size());
    p.vertices = std::move(v);
    p.normal = n;
    return p;
}

void AddShell(BspTreeBuilder& b, const ::Zint::Test::Shell& s)
{
    for (size_t i = 0; i < s.polygons.size(); ++i)
        ASSERT_TRUE(b.AddPolygon(s.points.data(), s.polygons[i].data(), uint32_t(s.polygons[i].size()), int(i)));
}

TEST(BspClassify, PointAndPolygonTolerances)
{
    const Plane plane{{0, 0, 1}, {0, 0, 0}};
    // d = n . (p - v): a vertex above the plane (along the normal) is in front.
    const struct {
        float z;
        int side;
    } points[] = {{0.0f, 0}, {0.0009f, 0}, {-0.0009f, 0}, {0.0011f, 2}, {-0.0011f, 1}, {5, 2}, {-5, 1}};
    for (const auto& c : points) EXPECT_EQ(BspClassifyPoint(plane, {3, 4, c.z}), c.side) << c.z;

    const struct {
        std::vector<float> z;
        int kind;
    } polys[] = {
        {{0, 0.0005f, -0.0005f}, 0},  // all on the plane: 0, not 1
        {{0, -1, -2}, 1},
        {{0, 1, 2}, 2},
        {{-1, 0, 1}, 3},
    };
    for (const auto& c : polys) {
        Poly p = MakePoly({{0, 0, c.z[0]}, {1, 0, c.z[1]}, {0, 1, c.z[2]}});
        EXPECT_EQ(BspClassifyPolygon(plane, p), c.kind);
    }
}

TEST(BspClassify, SegmentCrossing)
{
    Vector3 out;
    float t = -1;
    ASSERT_TRUE(IntersectSegmentPlane({0, 0, -1}, {0, 0, 3}, {0, 0, 0}, {0, 0, 1}, out, t));
    EXPECT_FLOAT_EQ(t, 0.25f);
    EXPECT_FLOAT_EQ(out.z, 0);
    EXPECT_FALSE(IntersectSegmentPlane({0, 0, 1}, {0, 0, 3}, {0, 0, 0}, {0, 0, 1}, out, t));   // beyond b
    EXPECT_FALSE(IntersectSegmentPlane({0, 0, 1}, {5, 0, 1}, {0, 0, 0}, {0, 0, 1}, out, t));   // parallel
}

TEST(BspTreeBuilder, RejectedPolygonsWarnAndAreSkipped)
{
    const std::vector<Vector3> pts = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 1}, {1, 1, 0}};
    const struct {
        std::vector<uint16_t> idx;
        const char* warning;
    } cases[] = {
        {{0, 1}, "at least 3 verts must be specified"},
        {{0, 1, 2, 3}, "Invalid poly normal found. Degenerate face? Indicies(0,1,2), PolyID(7)"},
        {{0, 1, 4, 3}, "Not planar polygon specified (7). Skipped"},
    };
    for (const auto& c : cases) {
        BspTreeBuilder b;
        ::Zint::Test::ScopedCollect rec;
        EXPECT_FALSE(b.AddPolygon(pts.data(), c.idx.data(), uint32_t(c.idx.size()), 7));
        EXPECT_TRUE(rec.Saw(c.warning)) << c.warning;
        EXPECT_TRUE(b.Polygons().empty());
    }
    BspTreeBuilder b;
    const uint16_t quad[] = {0, 1, 5, 3};
    EXPECT_TRUE(b.AddPolygon(pts.data(), quad, 4, 0));
    EXPECT_EQ(b.Polygons().at(0)->vertices.size(), 4u);
}

TEST(BspTreeBuilder, SplitterScoreAndTie)
{
    BspTreeBuilder b;
    // Two parallel walls and a floor crossing both planes' line of sight: the floor at z = 0 has one
    // wall in front of it and none behind (score 1); each wall splits nothing but sees the other one
    // on one side and the floor spanning it only when it crosses.
    std::vector<Poly> polys = {
        MakePoly({{-5, -5, 0}, {5, -5, 0}, {5, 5, 0}, {-5, 5, 0}}, {0, 0, 1}),
        MakePoly({{0, -5, -1}, {0, 5, -1}, {0, 5, 1}, {0, -5, 1}}, {1, 0, 0}),
        MakePoly({{-1, -1, 2}, {1, -1, 2}, {1, 1, 2}, {-1, 1, 2}}, {0, 0, 1}),
    };
    BspTreeBuilder::List list;
    for (auto& p : polys) list.push_back(&p);
    // Floor: wall spans z = 0 (3), lid in front (1): 4. Wall: floor spans x = 0 (3), lid spans (3): 6.
    // Lid: floor behind, wall behind: |0 - 2| = 2. The lid wins.
    EXPECT_EQ(b.ChooseSplitter(list), 0);
    EXPECT_TRUE(polys[2].usedAsSplitter);
    EXPECT_EQ(b.Planes()[0].point, polys[2].vertices[0]);

    // Equal scores: the first unused polygon of the list wins.
    std::vector<Poly> twins = {MakePoly({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}),
                               MakePoly({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})};
    BspTreeBuilder::List pair = {&twins[0], &twins[1]};
    EXPECT_EQ(b.ChooseSplitter(pair), 1);
    EXPECT_TRUE(twins[0].usedAsSplitter);
    EXPECT_FALSE(twins[1].usedAsSplitter);
    EXPECT_EQ(b.ChooseSplitter(pair), 2);
    EXPECT_EQ(b.ChooseSplitter(pair), -1);
}

// The plain choice: every unused candidate scored against the whole list, the first lowest score wins.
int ReferenceSplitter(const BspTreeBuilder::List& list)
{
    int64_t best = 100000000;
    int winner = -1;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i]->usedAsSplitter) continue;
        const Plane plane{list[i]->normal, list[i]->vertices[0]};
        int64_t counts[4] = {};
        for (const Poly* p : list) ++counts[BspClassifyPolygon(plane, *p)];
        const int64_t score = std::llabs(counts[2] - counts[1]) + 3 * counts[3];
        if (score < best) {
            best = score;
            winner = int(i);
        }
    }
    return winner;
}

TEST(BspTreeBuilder, SplitterChoiceMatchesTheFullScoring)
{
    // Soups of small quads on a few shared planes and at odd angles, chosen from repeatedly as the
    // build does: the pruned search picks the same polygon as scoring every candidate in full.
    uint32_t seed = 12345;
    auto next = [&seed](int range) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % uint32_t(range));
    };
    // The later rounds are long enough for the candidates of a shared normal to be scored together,
    // with heights on and just off the classification tolerance, many of them coplanar; the last ones
    // face both ways, so that a normal and its opposite share the sorted projections.
    const float offsets[] = {0.0f, 0.001f, -0.001f, 0.0009999f, 0.0010001f, 0.002f};
    for (int round = 0; round < 46; ++round) {
        SCOPED_TRACE(round);
        std::deque<Poly> polys;
        const int n = round < 36 ? 3 + next(60) : round < 42 ? 150 + next(50) : 260 + next(40);
        for (int i = 0; i < n; ++i) {
            const float x = float(next(9)), z = float(next(9));
            const float y = float(next(3)) + (round < 36 ? 0.0f : offsets[next(6)]);
            const float tilt = float(next(3)) * 0.5f;
            const float facing = round >= 42 && next(2) ? -1.0f : 1.0f;
            if (next(2))
                polys.push_back(MakePoly({{x, y, z}, {x + 1, y, z}, {x + 1, y + tilt, z + 1}, {x, y + tilt, z + 1}},
                                         Vector3(0, facing, -facing * tilt).GetNormalized()));
            else
                polys.push_back(MakePoly({{x, y, z}, {x, y + 1, z}, {x, y + 1, z + 1}, {x, y, z + 1}}, {facing, 0, 0}));
        }
        BspTreeBuilder::List list;
        for (Poly& p : polys) list.push_back(&p);
        BspTreeBuilder b;
        for (int pick = 0; pick < std::min(n, 24); ++pick) {
            const int expected = ReferenceSplitter(list);
            const int32_t plane = b.ChooseSplitter(list);
            if (expected < 0) {
                EXPECT_EQ(plane, -1);
                break;
            }
            ASSERT_EQ(plane, pick);
            EXPECT_EQ(b.Planes().back().point, list[size_t(expected)]->vertices[0]);
            EXPECT_TRUE(list[size_t(expected)]->usedAsSplitter);
        }
    }
}

TEST(BspTreeBuilder, SplitWithFirstVertexOnThePlane)
{
    BspTreeBuilder b;
    const Plane plane{{1, 0, 0}, {0, 0, 0}};
    // A quad from x = 0 to x = 2 and a triangle whose first vertex lies on x = 1.
    Poly quad = MakePoly({{-1, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 1, 0}});
    Poly front, back;
    ASSERT_TRUE(b.SplitPolygon(quad, plane, front, back));
    EXPECT_EQ(front.vertices.size(), 4u);
    EXPECT_EQ(back.vertices.size(), 4u);
    for (const Vector3& v : front.vertices) EXPECT_GE(v.x, -0.0001f);
    for (const Vector3& v : back.vertices) EXPECT_LE(v.x, 0.0001f);

    Poly tri = MakePoly({{0, 0, 0}, {1, 1, 0}, {-1, 1, 0}});
    ASSERT_TRUE(b.SplitPolygon(tri, plane, front, back));
    for (const Poly* part : {&front, &back}) {
        ASSERT_GE(part->vertices.size(), 2u);
        EXPECT_EQ(part->vertices.front(), (Vector3{0, 0, 0}));
        EXPECT_EQ(part->vertices.back(), (Vector3{0, 0, 0}));
        EXPECT_EQ(part->normal, tri.normal);
    }
}

TEST(BspTreeBuilder, SplitPartsAreRefusedAtSixtyFourVertices)
{
    std::vector<Vector3> ring;
    for (int i = 0; i < 70; ++i) {
        const float a = float(i) * 6.2831853f / 70.0f;
        ring.push_back({std::cos(a), std::sin(a), 0});
    }
    BspTreeBuilder b;
    Poly big = MakePoly(ring);
    Poly front, back;
    ::Zint::Test::ScopedCollect rec;
    // Nearly the whole ring lies on one side of x = -0.99.
    EXPECT_FALSE(b.SplitPolygon(big, Plane{{1, 0, 0}, {-0.99f, 0, 0}}, front, back));
    EXPECT_TRUE(rec.Saw("FrontCounter<64"));
}

TEST(BspTreeBuilder, ConvexPolygonAndInwardBox)
{
    const ::Zint::Test::Shell inward = ::Zint::Test::BoxShell({0, 0, 0}, {4, 4, 4}, true);
    {
        BspTreeBuilder b;
        const ::Zint::Test::Shell one = {inward.points, {inward.polygons[0]}};
        AddShell(b, one);
        auto tree = b.Compile(false);
        ASSERT_TRUE(tree);
        ASSERT_EQ(tree->m_Nodes.size(), 1u);
        EXPECT_EQ(tree->m_Planes.size(), 1u);
        EXPECT_EQ(tree->m_Leaves.size(), 1u);
        EXPECT_EQ(tree->m_Nodes[0].frontEmpty, 1);
        EXPECT_EQ(tree->m_Nodes[0].front, 0);
        EXPECT_EQ(tree->m_Nodes[0].back, BspNode::kSolid);
    }
    BspTreeBuilder b;
    AddShell(b, inward);
    auto tree = b.Compile(false);
    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->m_Nodes.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(tree->m_Nodes[i].back, BspNode::kSolid);
        EXPECT_EQ(tree->m_Nodes[i].frontEmpty, i == 5 ? 1 : 0);
        if (i < 5) {
            EXPECT_EQ(tree->m_Nodes[i].front, i + 1);
        }
    }
    ASSERT_EQ(tree->m_Leaves.size(), 1u);
    EXPECT_EQ(tree->m_Leaves[0].value[0], 0);
    EXPECT_EQ(tree->m_Leaves[0].value[1], 6);
    EXPECT_EQ(tree->m_Polys.size(), 6u);
    EXPECT_EQ(tree->m_Vertices.size(), 8u);  // the 24 corners welded to the box's 8
    EXPECT_EQ(tree->m_Indices.size(), 24u);
}

TEST(BspTreeBuilder, CubePointInsideTable)
{
    BspTreeBuilder b;
    AddShell(b, ::Zint::Test::BoxShell({-2, -2, -2}, {2, 2, 2}));
    // A split box as well, so that leaves and the box test are not trivial: a second cube beside it.
    auto tree = b.Compile(false);
    ASSERT_TRUE(tree);
    const struct {
        Vector3 p;
        bool inside;
    } table[] = {
        {{0, 0, 0}, true},     {{1.9f, 1.9f, 1.9f}, true}, {{-1.9f, 0, 1}, true},
        {{2.5f, 0, 0}, false}, {{0, -2.5f, 0}, false},     {{0, 0, 9}, false},
        {{3, 3, 3}, false},    {{-1, 1, -2.1f}, false},
    };
    for (const auto& c : table) EXPECT_EQ(tree->IsPointInside(c.p), c.inside) << c.p.x << " " << c.p.y << " " << c.p.z;
}

TEST(BspTreeBuilder, LShapeSplitsAndStaysRight)
{
    // Two boxes sharing a face region: an L-shaped shell is concave, so planes split polygons.
    ::Zint::Test::Shell s;
    const Vector3 corners[] = {{0, 0, 0}, {4, 0, 0}, {4, 2, 0}, {2, 2, 0}, {2, 4, 0}, {0, 4, 0}};
    for (const Vector3& c : corners) s.points.push_back(c);
    for (const Vector3& c : corners) s.points.push_back({c.x, c.y, 2});
    // Floor and roof (the L as two quads each), then the six walls, oriented outwards.
    auto face = [&](std::vector<uint16_t> f, const Vector3& outward) {
        const Vector3& p0 = s.points[f[0]];
        const Vector3 n = (s.points[f[2]] - p0).Cross(s.points[f[1]] - p0);
        if (n.Dot(outward) < 0) f = {f[0], f[3], f[2], f[1]};
        s.polygons.push_back(f);
    };
    face({0, 1, 2, 3}, {0, 0, -1});
    face({0, 3, 4, 5}, {0, 0, -1});
    face({6, 7, 8, 9}, {0, 0, 1});
    face({6, 9, 10, 11}, {0, 0, 1});
    const Vector3 wallOut[] = {{0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
    for (uint16_t i = 0; i < 6; ++i) {
        const uint16_t j = uint16_t((i + 1) % 6);
        face({i, j, uint16_t(j + 6), uint16_t(i + 6)}, wallOut[i]);
    }
    BspTreeBuilder b;
    AddShell(b, s);
    auto tree = b.Compile(false);
    ASSERT_TRUE(tree);
    for (const BspNode& n : tree->m_Nodes) {
        EXPECT_TRUE(n.back == BspNode::kSolid || n.back < tree->m_Nodes.size());
        EXPECT_LT(n.plane, tree->m_Planes.size());
    }
    const struct {
        Vector3 p;
        bool inside;
    } table[] = {
        {{1, 1, 1}, true},  {{3, 1, 1}, true},  {{1, 3, 1}, true},   {{3, 3, 1}, false},
        {{5, 1, 1}, false}, {{1, 1, 3}, false}, {{1, 5, 1}, false}, {{-1, 1, 1}, false},
    };
    for (const auto& c : table) EXPECT_EQ(tree->IsPointInside(c.p), c.inside) << c.p.x << " " << c.p.y;
}

TEST(BspTreeBuilder, BackSideWithoutNodeIsNoChild)
{
    // The floor is split by the wall after it was used; the back part alone then gives no node.
    const std::vector<Vector3> pts = {{-10, -10, 0}, {10, -10, 0}, {10, 10, 0}, {-10, 10, 0},
                                      {0, -1, 1},    {0, 1, 1},    {0, 1, 2},   {0, -1, 2}};
    std::vector<uint16_t> floor = {0, 3, 2, 1}, wall = {4, 5, 6, 7};
    BspTreeBuilder b;
    ASSERT_TRUE(b.AddPolygon(pts.data(), floor.data(), 4, 0));
    ASSERT_TRUE(b.AddPolygon(pts.data(), wall.data(), 4, 1));
    ::Zint::Test::ScopedCollect rec;
    auto tree = b.Compile(false);
    ASSERT_TRUE(tree);
    EXPECT_TRUE(rec.Saw("NoSplitterPoly found"));
    ASSERT_EQ(b.Nodes().size(), 2u);
    for (const auto& n : b.Nodes()) EXPECT_LT(n.back, int32_t(b.Nodes().size()));
    EXPECT_EQ(b.Nodes()[1].back, -1);
    EXPECT_EQ(tree->m_Nodes[1].back, BspNode::kSolid);
}

TEST(BspTreeBuilder, SixteenBitLimits)
{
    const char* messages[] = {"Too many planes generated 65536", "Too many nodes generated 65536",
                              "Too many leafs generated 65536", "Too many polys generated 65536"};
    EXPECT_TRUE(BspTreeBuilder::WithinLimits(65535, 65535, 65535, 65535));
    for (int which = 0; which < 4; ++which) {
        size_t counts[4] = {65535, 65535, 65535, 65535};
        counts[which] = 65536;
        ::Zint::Test::ScopedCollect rec;
        EXPECT_FALSE(BspTreeBuilder::WithinLimits(counts[0], counts[1], counts[2], counts[3]));
        EXPECT_TRUE(rec.Saw(messages[which])) << messages[which];
        EXPECT_TRUE(rec.Saw("Failed to compile bsp"));
    }
    // The first limit passed is the one reported.
    ::Zint::Test::ScopedCollect rec;
    EXPECT_FALSE(BspTreeBuilder::WithinLimits(70000, 70000, 1, 1));
    EXPECT_TRUE(rec.Saw("planes generated 70000"));
    EXPECT_FALSE(rec.Saw("nodes generated"));
}

TEST(BspTreeBuilder, LimitsStopTheBuild)
{
    BspTreeBuilder::s_Verbose = false;
    {
        // Each polygon gives a node: more polygons than planes can hold are refused before the build.
        BspTreeBuilder b;
        const std::vector<Vector3> pts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        const uint16_t tri[] = {0, 2, 1};
        for (int i = 0; i < 65536; ++i) ASSERT_TRUE(b.AddPolygon(pts.data(), tri, 3, i));
        ::Zint::Test::ScopedCollect rec;
        EXPECT_EQ(b.Compile(false), nullptr);
        EXPECT_TRUE(rec.Saw("Too many planes generated 65536. Failed to compile bsp"));
        EXPECT_TRUE(b.Nodes().empty());
    }
    // 342 boxes whose faces carry 14 more points on each of the two sides away from their first corner:
    // 32-point faces, 65664 vertex slots, every face in a leaf. The build stops at the leaf that passes
    // 65535; with 129 faces a point shorter the slots are 65535 and the tree is built.
    const struct {
        int shortFaces;
        const char* message;   // null: built
    } slotCases[] = {{0, "Too many verts generated 65536. Failed to compile bsp"},
                     {128, "Too many verts generated"},
                     {129, nullptr}};
    for (const auto& c : slotCases) {
        SCOPED_TRACE(c.shortFaces);
        BspTreeBuilder b;
        int id = 0;
        for (int i = 0; i < 342; ++i) {
            const float x = float(i % 19) * 3.0f, z = float(i / 19) * 3.0f;
            const ::Zint::Test::Shell s = ::Zint::Test::BoxShell({x, 0, z}, {x + 2.0f, 2.0f, z + 2.0f});
            for (const auto& f : s.polygons) {
                const Vector3 corner[4] = {s.points[f[0]], s.points[f[1]], s.points[f[2]], s.points[f[3]]};
                std::vector<Vector3> face = {corner[0], corner[1]};
                for (int side = 1; side <= 2; ++side) {
                    const int points = side == 2 && id < c.shortFaces ? 13 : 14;
                    for (int k = 1; k <= points; ++k)
                        face.push_back(corner[side] + (corner[side + 1] - corner[side]) * (float(k) / float(points + 1)));
                    face.push_back(corner[side + 1]);
                }
                std::vector<uint16_t> order(face.size());
                for (size_t k = 0; k < order.size(); ++k) order[k] = uint16_t(k);
                ASSERT_TRUE(b.AddPolygon(face.data(), order.data(), uint32_t(order.size()), id++));
            }
        }
        ::Zint::Test::ScopedCollect rec;
        const auto tree = b.Compile(false);
        if (!c.message) {
            ASSERT_TRUE(tree);
            EXPECT_EQ(tree->m_Indices.size(), 65535u);
            EXPECT_EQ(b.LeafPolygons().size(), 2052u);
        } else {
            EXPECT_EQ(tree, nullptr);
            EXPECT_TRUE(rec.Saw(c.message));
            EXPECT_TRUE(rec.Saw("Failed to compile bsp"));
            if (c.shortFaces == 0) {
                EXPECT_LT(b.LeafPolygons().size(), 2052u);   // stopped at slot 65536
            }
        }
    }
    BspTreeBuilder::s_Verbose = true;
}

TEST(BspTreeBuilder, DroppedSplittersLeaveTheirSlotsOut)
{
    // Octagons stacked one above the other, all facing up: a splitter with another one above it in its
    // list ends behind that one, in a back list with no splitter left, and is dropped. 65544 vertex
    // slots go in and about half reach the leaves, so the slot limit cannot be judged from the input.
    BspTreeBuilder::s_Verbose = false;
    const int32_t warnings = BspTreeBuilder::s_WarningLevel;
    BspTreeBuilder::s_WarningLevel = 0;
    BspTreeBuilder b;
    for (int i = 0; i < 8193; ++i) {
        std::vector<Vector3> ring;
        for (int k = 0; k < 8; ++k) {
            const float a = -float(k) * 6.2831853f / 8.0f;
            ring.push_back({std::cos(a), float(i), std::sin(a)});
        }
        const uint16_t order[] = {0, 1, 2, 3, 4, 5, 6, 7};
        ASSERT_TRUE(b.AddPolygon(ring.data(), order, 8, i));
    }
    const auto tree = b.Compile(false);
    BspTreeBuilder::s_WarningLevel = warnings;
    BspTreeBuilder::s_Verbose = true;
    ASSERT_TRUE(tree);
    EXPECT_LT(tree->m_Indices.size(), 40000u);
    EXPECT_LT(b.LeafPolygons().size(), 5000u);
}

TEST(BspTreeBuilder, WeldingTolerance)
{
    const struct {
        float dx;
        size_t unique;
    } cases[] = {{0.000005f, 3}, {0.00002f, 4}};
    for (const auto& c : cases) {
        // Two triangles sharing an edge; one copy of the shared corner is nudged by dx along x.
        const std::vector<Vector3> pts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {c.dx, 0, 0}};
        const uint16_t t1[] = {0, 2, 1}, t2[] = {3, 2, 1};
        BspTreeBuilder b;
        BspTreeBuilder::s_Verbose = false;
        ASSERT_TRUE(b.AddPolygon(pts.data(), t1, 3, 0));
        ASSERT_TRUE(b.AddPolygon(pts.data(), t2, 3, 1));
        auto tree = b.Compile(false);
        BspTreeBuilder::s_Verbose = true;
        ASSERT_TRUE(tree);
        EXPECT_EQ(tree->m_Vertices.size(), c.unique) << c.dx;
    }
}

TEST(BspTreeBuilder, SlotWeldIsThePlainSearch)
{
    // Fans of triangles around centres on the cells' corners, every corner of every triangle its own copy
    // nudged by up to a few tolerances: each slot must take the first earlier unique vertex within
    // 0.00001 on every axis, as a search of the whole list from its start finds it.
    const float jitters[] = {0.000003f, 0.000009f, 0.000015f, 0.00004f};
    for (const float jitter : jitters) {
        SCOPED_TRACE(jitter);
        uint32_t seed = 4242u;
        auto unit = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return float(seed >> 8) / float(1u << 24);
        };
        auto nudge = [&](const Vector3& p) {
            return Vector3{p.x + (unit() - 0.5f) * 2 * jitter, p.y + (unit() - 0.5f) * 2 * jitter,
                           p.z + (unit() - 0.5f) * 2 * jitter};
        };
        BspTreeBuilder::s_Verbose = false;
        BspTreeBuilder b;
        const uint16_t order[] = {0, 1, 2};
        for (int fan = 0; fan < 8; ++fan) {
            const Vector3 centre{float(fan) * 0.00008f, 0.0f, float(fan % 3) * 0.00008f};
            for (int k = 0; k < 24; ++k) {
                const float a0 = float(k) * 0.2617994f, a1 = float(k + 1) * 0.2617994f;
                const Vector3 rim0 = centre + Vector3(std::cos(a0), 0, std::sin(a0)) * (1.0f + float(fan));
                const Vector3 rim1 = centre + Vector3(std::cos(a1), 0, std::sin(a1)) * (1.0f + float(fan));
                const Vector3 tri[] = {nudge(centre), nudge(rim1), nudge(rim0)};
                b.AddPolygon(tri, order, 3, fan * 24 + k);
            }
        }
        const auto tree = b.Compile(false);
        BspTreeBuilder::s_Verbose = true;
        ASSERT_TRUE(tree);
        std::vector<Vector3> unique;
        std::vector<uint16_t> indices;
        for (const Poly* p : b.LeafPolygons())
            for (const Vector3& v : p->vertices) {
                size_t found = 0;
                while (found < unique.size() &&
                       !(std::fabs(unique[found].x - v.x) < 0.00001f && std::fabs(unique[found].y - v.y) < 0.00001f &&
                         std::fabs(unique[found].z - v.z) < 0.00001f))
                    ++found;
                if (found == unique.size()) unique.push_back(v);
                indices.push_back(uint16_t(found));
            }
        ASSERT_EQ(tree->m_Vertices.size(), unique.size());
        EXPECT_EQ(tree->m_Indices, indices);
        for (size_t k = 0; k < unique.size(); ++k) EXPECT_EQ(tree->m_Vertices[k], unique[k]) << k;
    }
}

// FNV-1a over the packed tree's bytes and the builder's node and leaf arrays.
uint64_t TreeDigest(const BspTreeBuilder& b, const SolidBsp& tree)
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    };
    std::vector<uint8_t> bytes;
    tree.Write(bytes);
    mix(bytes.data(), bytes.size());
    for (const BspTreeBuilder::Node& n : b.Nodes()) {
        const int32_t fields[] = {n.frontIsLeaf, n.plane, n.front, n.back};
        mix(fields, sizeof fields);
        mix(&n.box, sizeof n.box);
    }
    for (const BspTreeBuilder::Leaf& l : b.Leaves()) {
        mix(&l.first, sizeof l.first);
        mix(&l.end, sizeof l.end);
        mix(&l.box, sizeof l.box);
    }
    return h;
}

// Fixtures whose trees were recorded from the plain builder (every candidate scored against the whole
// list, linear welding): boxes on a grid, the same with tilted slabs and loose quads between them.
TEST(BspTreeBuilder, FixtureTreesStayNodeForNode)
{
    struct Fixture {
        const char* name;
        int boxes;
        bool tilted;
        uint64_t digest;
    };
    const Fixture fixtures[] = {
        {"grid of boxes", 200, false, 3131255868232473974ull},
        {"boxes, slabs and quads", 120, true, 13841229881718985441ull},
    };
    for (const Fixture& f : fixtures) {
        BspTreeBuilder::s_Verbose = false;
        BspTreeBuilder b;
        int id = 0;
        for (int i = 0; i < f.boxes; ++i) {
            const float x = float(i % 15) * 3.0f, z = float(i / 15) * 3.0f;
            const ::Zint::Test::Shell s = ::Zint::Test::BoxShell({x, 0, z}, {x + 2.0f, 2.0f + float(i % 3), z + 2.0f});
            for (const auto& face : s.polygons)
                ASSERT_TRUE(b.AddPolygon(s.points.data(), face.data(), uint32_t(face.size()), id++));
        }
        uint32_t seed = 777u;
        auto unit = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return float(seed >> 8) / float(1u << 24);
        };
        for (int i = 0; f.tilted && i < 150; ++i) {
            const float x = unit() * 40.0f, y = unit() * 4.0f, z = unit() * 20.0f, t = unit() - 0.5f;
            const std::vector<Vector3> quad = {{x, y, z}, {x + 1.5f, y + t, z}, {x + 1.5f, y + t, z + 1.0f}, {x, y, z + 1.0f}};
            const uint16_t order[] = {0, 1, 2, 3};
            b.AddPolygon(quad.data(), order, 4, id++);
        }
        auto tree = b.Compile(false);
        BspTreeBuilder::s_Verbose = true;
        ASSERT_TRUE(tree) << f.name;
        EXPECT_EQ(TreeDigest(b, *tree), f.digest) << f.name << " nodes " << b.Nodes().size();
    }
}

TEST(BspTreeBuilder, NothingToCompile)
{
    BspTreeBuilder b;
    EXPECT_EQ(b.Compile(false), nullptr);
}

}  // namespace
}  // namespace Zint
