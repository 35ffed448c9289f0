/*
 * Checks an occlusion system that turns occluders into shadow planes and asks whether boxes and
 * spheres lie wholly behind them. Walls and boxes are built through MakeOccluder, and Scene keeps
 * them alive because the system is handed plain pointers. The usual order of a frame is BeginFrame
 * with the camera, AddOccluder for the candidates, SortOccluders, which leaves the planes ready,
 * and then the queries. Expected answers come from similar triangles: a wall at depth 10 with half
 * size 5, seen from the origin, shades x and y up to z / 2 on either side.
 */
#include "MeshSystem/OcclusionSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "Kernel/tests/ReportRecorder.h"
#include "MeshSystem/ZmfOccluder.h"

using namespace Zint;

namespace {

// Looks along +z from its eye with a 90 degree vertical field of view: a point projects to
// y' = (y - eye.y) / (z - eye.z).
class TestCamera final : public IOcclusionCamera {
public:
    explicit TestCamera(Vector3 eye = {0, 0, 0}) : m_eye(eye)
    {
        m_view.SetTranslation(eye * -1.0f);
        // The depth terms map zn to 0 and zf to 1 after the division by view depth: at z = 1000,
        // (q * 1000 - q) / 1000 = q * 999 / 1000 = 1.
        const float zn = 1, zf = 1000, q = zf / (zf - zn);
        m_proj.m[2][2] = q;
        m_proj.m[2][3] = 1;
        m_proj.m[3][2] = -q * zn;
        m_proj.m[3][3] = 0;
    }
    void UpdateMatrices() override { ++updates; }
    Vector3 GetEyePosition() const override { return m_eye; }
    const Matrix& GetViewMatrix() const override { return m_view; }
    const Matrix& GetProjectionMatrix() const override { return m_proj; }
    // Lets a test check that BeginFrame refreshes the matrices exactly once.
    int updates = 0;

private:
    Vector3 m_eye;
    Matrix m_view, m_proj;
};

// An occluder of convex polygons given by their vertex loops; each normal comes from the loop's
// winding, turned away from the centre of the vertices when the shape has a volume.
ZmfOccluder MakeOccluder(std::vector<Vector3> verts, const std::vector<std::vector<uint16_t>>& faces)
{
    ZmfOccluder o;
    o.m_Vertices = std::move(verts);
    // The centre must be known before the loops below, which measure from it to turn normals
    // outwards.
    o.ComputeCenter();
    o.ComputeBounds();
    // Keyed by the unordered vertex pair, so two faces that walk a shared edge in opposite
    // directions get one entry: the 24 corners of a box give 12 edges.
    std::map<std::pair<uint16_t, uint16_t>, uint16_t> edges;
    for (const auto& loop : faces) {
        OccluderPolygon poly;
        poly.firstCorner = uint32_t(o.m_Corners.size());
        poly.cornerCount = uint16_t(loop.size());
        Vector3 mid;
        for (size_t k = 0; k < loop.size(); ++k) {
            const uint16_t a = loop[k], b = loop[(k + 1) % loop.size()];
            const auto key = std::minmax(a, b);
            auto it = edges.find(key);
            if (it == edges.end()) {
                it = edges.emplace(key, uint16_t(o.m_Edges.size())).first;
                o.m_Edges.push_back({{a, b}, {0, 0}});
            }
            o.m_Corners.push_back({a, it->second});
            mid += o.m_Vertices[a] * (1.0f / float(loop.size()));
        }
        const Vector3& v0 = o.m_Vertices[loop[0]];
        poly.normal = (o.m_Vertices[loop[1]] - v0).Cross(o.m_Vertices[loop[2]] - v0);
        poly.normal.Normalize();
        // In a flat shape mid and the centre coincide and the product is about 0; the small
        // negative limit keeps rounding noise from flipping the normal given by the winding.
        if (poly.normal.Dot(mid - o.m_Center) < -1e-4f)
            poly.normal = poly.normal * -1.0f;
        // Points on the plane give normal.Dot(p) + d = 0, and the outer side is positive. For
        // Wall(10, 5) the normal is (0, 0, -1) and d is 10, so the eye has distance 10 and a point
        // at z = 20 has -10.
        poly.d = -poly.normal.Dot(v0);
        o.m_Polys.push_back(poly);
    }
    return o;
}

ZmfOccluder Box(const Vector3& mn, const Vector3& mx)
{
    std::vector<Vector3> v;
    // Bit 0 of the index picks x, bit 1 picks y and bit 2 picks z, so vertex 6 is (mn.x, mx.y,
    // mx.z).
    for (int i = 0; i < 8; ++i)
        v.push_back({i & 1 ? mx.x : mn.x, i & 2 ? mx.y : mn.y, i & 4 ? mx.z : mn.z});
    // Neighbours in a loop differ in one bit, so a box edge joins them. The winding need not be
    // consistent, because MakeOccluder turns the normals of a solid outwards.
    return MakeOccluder(v, {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}});
}

// A square wall at depth z facing the eye at the origin, half size h.
ZmfOccluder Wall(float z, float h, float cx = 0, float cy = 0)
{
    // The loop order matters here, since a flat shape gets no outward correction: (0, 2h, 0) x
    // (2h, 2h, 0) points along -z, towards the eye.
    return MakeOccluder({{cx - h, cy - h, z}, {cx - h, cy + h, z}, {cx + h, cy + h, z}, {cx + h, cy - h, z}},
                        {{0, 1, 2, 3}});
}

// Keeps occluders, their boxes and matrices at fixed addresses while the system refers to them.
struct Scene {
    // Held through unique_ptr, so a growing vector moves the pointers and not the objects they
    // own.
    std::vector<std::unique_ptr<ZmfOccluder>> occluders;
    std::vector<std::unique_ptr<Box3>> boxes;
    std::vector<std::unique_ptr<Matrix>> matrices;

    // Returns the index from AddOccluder, or -1 if the occluder was dropped. The box handed over
    // is in world space, so a world matrix is first applied to the occluder's own bounds.
    int Add(OcclusionSystem& sys, ZmfOccluder o, int id, const Matrix* world = nullptr)
    {
        occluders.push_back(std::make_unique<ZmfOccluder>(std::move(o)));
        auto box = std::make_unique<Box3>();
        if (world)
            box->Transform(occluders.back()->m_Box, *world);
        else
            *box = occluders.back()->m_Box;
        boxes.push_back(std::move(box));
        return sys.AddOccluder(occluders.back().get(), world, boxes.back().get(), id);
    }
    const Matrix* Keep(const Matrix& m)
    {
        matrices.push_back(std::make_unique<Matrix>(m));
        return matrices.back().get();
    }
};

// One frame of an occlusion system seen by the camera at the origin.
class OcclusionFrame : public ::testing::Test {
protected:
    void SetUp() override { sys.BeginFrame(cam); }
    OcclusionSystem sys;
    TestCamera cam;
    Scene scene;
};

} // namespace

TEST_F(OcclusionFrame, OccludersBelowTheProjectedHeightThresholdAreDropped)
{
    // At depth 10 the projected heights are (2 - 1) / 10 = 0.1, then 0.2, 1.0 and, with the bounds
    // reversed, -0.1. Against the threshold of 0.15 only the middle two stay.
    struct Case {
        float yMin, yMax;
        bool kept;
    } cases[] = {{1, 2, false}, {1, 3, true}, {-5, 5, true}, {2, 1, false}};
    EXPECT_EQ(cam.updates, 1);
    EXPECT_FLOAT_EQ(sys.m_SizeThreshold, 0.15f);
    ZmfOccluder occ = Wall(10, 1);
    // Filled completely before the first AddOccluder, because a later push_back could move boxes
    // already handed over by address.
    std::vector<Box3> boxes;
    for (const Case& c : cases)
        boxes.push_back(Box3({-1, c.yMin, 10}, {1, c.yMax, 10}));   // y' = y / 10
    // A dropped occluder takes no index, so the count kept so far is also the next index expected.
    int kept = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
        SCOPED_TRACE(i);
        const int index = sys.AddOccluder(&occ, nullptr, &boxes[i], 7);
        EXPECT_EQ(index, cases[i].kept ? kept : -1);
        kept += cases[i].kept;
    }
    EXPECT_EQ(sys.GetNumOccluders(), kept);
    EXPECT_FLOAT_EQ(sys.GetOccluder(0)->projectedHeight, 0.2f);
}

TEST_F(OcclusionFrame, WallHidesOnlyBoxesWhollyInItsShadow)
{
    ASSERT_EQ(scene.Add(sys, Wall(10, 5), 1), 0);
    ASSERT_EQ(sys.SortOccluders(), 1);
    const OccluderEntry* e = sys.GetSortedOccluder(0);
    ASSERT_EQ(e->numPlanes, 5);   // four silhouette edges and the wall's own plane
    for (int k = 0; k < 5; ++k)   // the wall's centre lies on the hidden side of every plane
        EXPECT_LE(sys.GetPlanes()[e->firstPlane + k].Distance({0, 0, 10}), 1e-5f);

    // The second box stays in the shadow, with 9.4 against 19.5 / 2 = 9.75 at its near face. The
    // third does not, with 10.5 against 20 / 2 = 10 even at its far face. Touching counts as
    // behind: a plane distance of 0 is accepted.
    struct Case {
        const char* what;
        Box3 box;
        bool hidden;
    } cases[] = {
        {"behind the middle", {{-1, -1, 20}, {1, 1, 22}}, true},
        {"far behind, near the edge of the shadow", {{8, 8, 19.5f}, {9.4f, 9.4f, 20}}, true},
        {"one corner out of the side of the shadow", {{8, 8, 19}, {10.5f, 9, 20}}, false},
        {"in front of the wall", {{-1, -1, 5}, {1, 1, 8}}, false},
        {"through the wall", {{-1, -1, 9}, {1, 1, 12}}, false},
        {"touching the wall from behind", {{-1, -1, 10}, {1, 1, 11}}, true},
        {"beside the wall", {{20, 0, 20}, {21, 1, 21}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sys.IsBoxOccluded(c.box), c.hidden);
    }
}

TEST_F(OcclusionFrame, BoxMustBeHiddenByOneOccluderAlone)
{
    // Two walls side by side; a box behind the seam has a corner out of each wall's shadow.
    scene.Add(sys, Wall(10, 2, -2, 0), 1);
    scene.Add(sys, Wall(10, 2, 2, 0), 2);
    sys.SortOccluders();
    // At z = 20 the left wall shades x from -8 to 0 and the right one from 0 to 8. The first box
    // lies in their union but in neither shadow alone; the next two each fit in one.
    EXPECT_FALSE(sys.IsBoxOccluded({{-1, -1, 20}, {1, 1, 21}}));
    EXPECT_TRUE(sys.IsBoxOccluded({{-5, -1, 20}, {-3, 1, 21}}));
    EXPECT_TRUE(sys.IsBoxOccluded({{3, -1, 20}, {5, 1, 21}}));
}

TEST_F(OcclusionFrame, OccluderBehindALargerOneGetsNoPlanes)
{
    // The small box is added first to show that projected height, not the order of adding, decides
    // who hides whom. The heights are 1.0 for the large wall, 0.4 for the side wall and about 0.19
    // for the box, which therefore comes last.
    const int small = scene.Add(sys, Box({-2, -2, 20}, {2, 2, 22}), 2);
    const int large = scene.Add(sys, Wall(10, 5), 1);
    // A third one out of the large one's shadow keeps its planes.
    const int side = scene.Add(sys, Wall(10, 2, 12, 0), 3);
    // A hidden occluder still counts in the result.
    ASSERT_EQ(sys.SortOccluders(), 3);
    EXPECT_EQ(sys.GetSortedOccluder(0), sys.GetOccluder(large));
    const OccluderEntry* s = sys.GetOccluder(small);
    EXPECT_EQ(s->hidden, 1);
    EXPECT_EQ(s->numPlanes, 0);
    EXPECT_EQ(sys.GetOccluder(large)->hidden, 0);
    EXPECT_EQ(sys.GetOccluder(side)->hidden, 0);
    EXPECT_EQ(sys.GetOccluder(side)->numPlanes, 5);

    // With the large one skipped, the small one hides nothing: it has no planes.
    sys.m_SkipId = 1;
    // The small box's own shadow would reach 30 * 2 / 20 = 3 at this depth and cover the tested
    // box, so the answer depends on its planes being absent.
    EXPECT_FALSE(sys.IsBoxOccluded({{-0.5f, -0.5f, 30}, {0.5f, 0.5f, 31}}));
    sys.m_SkipId = 3;
    EXPECT_TRUE(sys.IsBoxOccluded({{-0.5f, -0.5f, 30}, {0.5f, 0.5f, 31}}));
}

TEST(OcclusionSystem, BoxOccluderBuildsSilhouetteAndFrontPlanes)
{
    // Each face seen gives a front plane, and each edge between a seen and an unseen face gives a
    // silhouette plane. Two seen faces share one edge, leaving 4 + 4 - 2 = 6 outline edges; three
    // share three, leaving 12 - 6 = 6.
    struct Case {
        const char* what;
        Vector3 eye;
        int planes;
    } cases[] = {
        {"one face towards the eye", {0, 0, 0}, 4 + 1},
        {"two faces towards the eye", {8, 0, 0}, 6 + 2},
        {"three faces towards the eye", {8, 8, 0}, 6 + 3},
        {"the eye inside the box", {0, 0, 15}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OcclusionSystem sys;
        TestCamera cam(c.eye);
        // With the eye at z = 15 the corners give -3 / (10 - 15) = 0.6 and 3 / (20 - 15) = 0.6, a
        // height of 0, which the default threshold would drop.
        sys.m_SizeThreshold = 0;   // from inside, the two corners project to one height
        sys.BeginFrame(cam);
        Scene scene;
        ASSERT_EQ(scene.Add(sys, Box({-3, -3, 10}, {3, 3, 20}), 1), 0);
        sys.SortOccluders();
        EXPECT_EQ(sys.GetOccluder(0)->numPlanes, c.planes);
        EXPECT_EQ(sys.GetNumPlanes(), c.planes);
        // Whatever lies inside the box is hidden, unless the eye is in there too.
        EXPECT_EQ(sys.IsBoxOccluded({{-1, -1, 14}, {1, 1, 16}}), c.planes > 0);
    }
}

TEST_F(OcclusionFrame, OccluderWithTheSkipIdHidesNothing)
{
    scene.Add(sys, Wall(10, 5), 42);
    sys.SortOccluders();
    const Box3 behind({-1, -1, 20}, {1, 1, 21});
    EXPECT_TRUE(sys.IsBoxOccluded(behind));
    // The id is read at query time, so changing it needs no new sort.
    sys.m_SkipId = 42;
    EXPECT_FALSE(sys.IsBoxOccluded(behind));
    EXPECT_FALSE(sys.IsSphereOccluded({0, 0, 20.5f}, 0.5f, behind, false));
}

TEST_F(OcclusionFrame, SphereIsDecidedByItsPlanesOrByItsBox)
{
    scene.Add(sys, Wall(10, 5), 1);
    sys.SortOccluders();
    // These boxes need not enclose the sphere tested; they are picked so that the answer shows
    // which of the two decided. At z = 20 the centre is 10 behind the wall and about 8.9 inside
    // the side planes, more than the radius, so the planes settle it. At 10.5 the wall's plane
    // cuts the sphere and the box is asked.
    const Box3 hiddenBox({-1, -1, 11}, {1, 1, 12});
    const Box3 visibleBox({-1, -1, 5}, {1, 1, 12});
    struct Case {
        const char* what;
        Vector3 centre;
        const Box3* box;
        bool hidden;
    } cases[] = {
        // Radius 1 throughout; the wall's plane is z = 10.
        {"well behind every plane: the box is not asked", {0, 0, 20}, &visibleBox, true},
        {"0.5 behind the wall's plane: a hidden box decides", {0, 0, 10.5f}, &hiddenBox, true},
        {"0.5 behind the wall's plane: a visible box decides", {0, 0, 10.5f}, &visibleBox, false},
        {"a radius in front of the wall: not hidden", {0, 0, 9}, &hiddenBox, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sys.IsSphereOccluded(c.centre, 1.0f, *c.box, false), c.hidden);
    }
    // With the last argument true the call logs an error and answers not hidden, though this
    // sphere is deep in the shadow.
    Zint::Test::ScopedCollect log;
    EXPECT_FALSE(sys.IsSphereOccluded({0, 0, 20}, 1.0f, hiddenBox, true));
    EXPECT_EQ(log.Errors(), 1);
}

TEST(OcclusionSystem, OccluderInItsOwnSpaceMatchesTheSameOccluderInWorldSpace)
{
    // The same box occluder three ways: built in world space, given with its world matrix, and with its
    // planes moved to world space. The matrices turn it about y, one of them also scaling it by 2.
    Matrix rigid, scaled, scale2, turn;
    turn.SetRotationY(0.3f);
    rigid = turn;
    rigid.SetRow(3, {1, 0.5f, 15});
    scale2.SetScale(2, 2, 2);
    // The translation sits in row 3, so vectors are rows and the scale applies before the turn.
    // The row is set last, which leaves the position unscaled.
    scaled = scale2 * turn;
    scaled.SetRow(3, {1, 0.5f, 15});
    // A row of small boxes across the shadow, at two depths, and one in front.
    std::vector<Box3> tests = {{{-1, -1, 5}, {1, 1, 6}}};
    for (float z : {30.0f, 60.0f})
        for (float x = -12; x <= 12; x += 1.5f)
            tests.push_back({{x, 0, z}, {x + 0.5f, 0.5f, z + 0.5f}});
    for (const Matrix* m : {&rigid, &scaled}) {
        SCOPED_TRACE(m == &rigid ? "rigid" : "scaled");
        ZmfOccluder local = Box({-2, -2, -2}, {2, 2, 2});
        std::vector<Vector3> moved;
        for (const Vector3& v : local.m_Vertices)
            moved.push_back(m->TransformPoint(v));
        // Rebuilt from the moved vertices, so its normals owe nothing to the system's handling of
        // matrices and it can serve as the reference.
        ZmfOccluder world = MakeOccluder(moved, {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}});

        TestCamera cam;
        OcclusionSystem a, b, c;
        Scene sa, sb, sc;
        for (OcclusionSystem* s : {&a, &b, &c})
            s->BeginFrame(cam);
        sa.Add(a, world, 1);
        sb.Add(b, local, 1, sb.Keep(*m));
        sc.Add(c, local, 1, sc.Keep(*m));
        a.SortOccluders();
        b.SortOccluders();
        c.SortOccluders();
        // Comes after SortOccluders because it moves the planes made there; the entry then no
        // longer carries a matrix.
        c.TransformOccluders();
        EXPECT_EQ(c.GetOccluder(0)->worldMatrix, nullptr);
        ASSERT_EQ(a.GetNumPlanes(), b.GetNumPlanes());
        int hiddenCount = 0;
        for (const Box3& box : tests) {
            const bool hidden = a.IsBoxOccluded(box);
            hiddenCount += hidden;
            EXPECT_EQ(b.IsBoxOccluded(box), hidden);
            EXPECT_EQ(c.IsBoxOccluded(box), hidden);
            const Vector3 centre = box.GetCenter();
            const float r = 0.25f;
            const Box3 around(centre - Vector3{r, r, r}, centre + Vector3{r, r, r});
            const bool sphere = a.IsSphereOccluded(centre, r, around, false);
            EXPECT_EQ(b.IsSphereOccluded(centre, r, around, false), sphere);
            EXPECT_EQ(c.IsSphereOccluded(centre, r, around, false), sphere);
        }
        // There are 2 * 17 boxes in the row and one in front, 35 in all. At most 33 may be hidden,
        // so the row must hold a visible box too, and agreement cannot come from answers that are
        // all alike.
        EXPECT_GT(hiddenCount, 0);
        EXPECT_LT(hiddenCount, int(tests.size()) - 1);
    }
}

TEST(OcclusionSystem, OccluderWithIndicesOutsideItsArraysGetsNoPlanes)
{
    // A wall has 4 edges and 4 corners, so edge 9 and a loop of 7 corners both point past the
    // arrays. AddOccluder still accepts such an occluder; it ends up without planes after the sort
    // and hides nothing.
    ZmfOccluder bad = Wall(10, 5);
    bad.m_Corners[2].edge = 9;
    ZmfOccluder badPoly = Wall(10, 5);
    badPoly.m_Polys[0].cornerCount = 7;
    for (ZmfOccluder* o : {&bad, &badPoly}) {
        OcclusionSystem sys;
        TestCamera cam;
        sys.BeginFrame(cam);
        const Box3 box = o->m_Box;
        ASSERT_EQ(sys.AddOccluder(o, nullptr, &box, 1), 0);
        sys.SortOccluders();
        EXPECT_EQ(sys.GetOccluder(0)->numPlanes, 0);
        EXPECT_FALSE(sys.IsBoxOccluded({{-1, -1, 20}, {1, 1, 21}}));
    }
}

TEST(OcclusionSystem, ManyOccludersAcrossFramesKeepTheirOrderAndCapacity)
{
    OcclusionSystem sys;
    TestCamera cam;
    Scene scene;
    std::vector<ZmfOccluder> walls;
    for (int i = 0; i < 150; ++i)
        walls.push_back(Wall(10.0f + float((i * 37) % 50), 1 + float(i % 7), float(i % 13) * 30, 0));
    std::vector<Box3> boxes;
    for (const ZmfOccluder& w : walls)
        boxes.push_back(w.m_Box);
    // Lets the smallest walls in: wall 77 has half size 1 at depth 59, a height of 2 / 59 = 0.034.
    // Set once, the value must outlast both BeginFrame calls.
    sys.m_SizeThreshold = 0;
    for (int frame = 0; frame < 2; ++frame) {
        sys.BeginFrame(cam);
        for (size_t i = 0; i < walls.size(); ++i)
            sys.AddOccluder(&walls[i], nullptr, &boxes[i], int(i));
        // Getting 150 again in the second frame, and not 300, shows that BeginFrame empties the
        // list.
        ASSERT_EQ(sys.SortOccluders(), 150);
        for (int i = 1; i < 150; ++i)
            EXPECT_GE(sys.GetSortedOccluder(i - 1)->projectedHeight, sys.GetSortedOccluder(i)->projectedHeight);
    }
}

TEST(SortOccluderIndices, SortsLargestFirstForEveryRunLength)
{
    for (int n : {0, 1, 2, 5, 6, 7, 40, 41, 42, 300}) {
        SCOPED_TRACE(n);
        std::vector<OccluderEntry> entries(static_cast<size_t>(n));
        uint32_t seed = 12345;
        for (OccluderEntry& e : entries) {
            // Unsigned arithmetic wraps, so the sequence is the same on each run. Heights are
            // whole numbers from 0 to 16, so the runs of 40 and more must contain equal ones.
            seed = seed * 1103515245u + 12345u;
            e.projectedHeight = float((seed >> 16) % 17);   // many equal heights
        }
        std::vector<uint16_t> idx(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            idx[size_t(i)] = uint16_t(i);
        SortOccluderIndices(entries.data(), idx.data(), n);
        // A sorted copy must give back 0 to n - 1, with no index lost or doubled. The order check
        // below would miss that, since one index repeated n times would pass it.
        std::vector<uint16_t> seen = idx;
        std::sort(seen.begin(), seen.end());
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(seen[size_t(i)], i);
        for (int i = 1; i < n; ++i)
            EXPECT_GE(entries[idx[size_t(i - 1)]].projectedHeight, entries[idx[size_t(i)]].projectedHeight);
    }
}
