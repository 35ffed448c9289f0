// The potential field: its kernels by hand, the force's direction, the query cache and cap, and the
// field's drawing over an area.
#include "World/AI/AIAreaDraw.h"
#include "World/AI/Generators/AreaObstacles.h"
#include "World/AI/Generators/PotentialField.h"
#include "World/AI/Generators/tests/AILevelFixture.h"

#include "Kernel/tests/ReportRecorder.h"
#include "Platform/d3d9/device/SoftD3D.h"
#include "Platform/win32/WindowRecord.h"
#include "RenderSystem/RenderServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace Zint::Test {
namespace {

// Checks the field that pushes new waypoints away from obstacles and from each other: its point
// and segment kernels against values worked out by hand, the whole field over a built level, and
// its drawing. A field takes its fixed sources from an AreaObstacles that must be built first and
// its waypoints from m_Points, and tests call Rebuild after changing those before they query. A
// plain scan of all sources and a freshly built field serve as references for the trees and
// caches. Drawing is checked both through the software device and through a target that records
// calls and vertices.
TEST(FieldKernels, PointAndSegmentByHand)
{
    const QPointItem wp{{10, 0, 10}, 1.0f / 20.0f};
    EXPECT_FLOAT_EQ(PointPotential(wp, {10, 5, 10}), 1.0f) << "y is ignored";
    // At the source itself the gradient must be a clean zero vector, with no direction made up
    // from a zero distance.
    const Vector3 g0 = PointGradient(wp, {10, 0, 10});
    EXPECT_EQ(g0.GetLength(), 0.0f);
    // The scaled distance u is 20 / 20 = 1, and exp(-3 u^2) gives about 0.0498, so a waypoint's
    // potential has just dropped below 0.05 at its radius.
    EXPECT_NEAR(PointPotential(wp, {30, 0, 10}), std::exp(-3.0f), 1e-6f);
    EXPECT_LT(PointPotential(wp, {30, 0, 10}), 0.05f);
    // This is -6 u exp(-3 u^2) with u = 1, the slope by scaled distance: no further factor of 1/20
    // is applied, so it is not a slope per world unit.
    EXPECT_NEAR(PointGradient(wp, {30, 0, 10}).x, -6.0f * std::exp(-3.0f), 1e-6f);

    // A segment along x from (-5, 0, 0) to (5, 0, 0) repelling towards +z, scale 1/4.
    const QSegmentItem seg{{0, 0, 0}, 0.25f, {0, 0, 1}, 10.0f};
    // In front at distance 2, u = 2 * 0.25 = 0.5 and exp(-4 * 0.25) is about 0.368. Past an end
    // the overshoot counts too: x = 7 is 2 beyond the end at 5, which adds another 0.25 to the
    // exponent's sum, and the result is halved, about 0.068. The value therefore jumps at the ends
    // instead of fading smoothly.
    const struct {
        Vector3 p;
        float potential;
        const char* what;
    } cases[] = {
        {{0, 0, -5}, 0.0f, "behind"},
        {{0, 0, 0}, 1.0f, "on it"},
        {{2, 0, 2}, std::exp(-4.0f * 0.25f), "in front, within its span"},
        {{4.9f, 0, 2}, std::exp(-4.0f * 0.25f), "just inside the end"},
        {{7, 0, 2}, 0.5f * std::exp(-4.0f * (0.25f + 0.25f)), "beyond the end"},
        {{-7, 0, 2}, 0.5f * std::exp(-4.0f * (0.25f + 0.25f)), "beyond the other end"},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(SegmentPotential(seg, c.p), c.potential, 1e-5f) << c.what;
    // A segment acts on one side only: behind it both the potential and the gradient are zero.
    EXPECT_EQ(SegmentGradient(seg, {0, 0, -5}).GetLength(), 0.0f);
    // With u = 0.5 this is -8 u exp(-4 u^2), about -1.47, again by scaled distance.
    EXPECT_NEAR(SegmentGradient(seg, {0, 0, 2}).z, -8.0f * 0.5f * std::exp(-1.0f), 1e-5f);
    // An unnormalised normal may make the along coordinate not a number: it counts as within the span.
    const QSegmentItem scaled{{0, 0, 0}, 0.25f, {0, 0, 3}, 10.0f};
    EXPECT_TRUE(std::isfinite(SegmentPotential(scaled, {1, 0, 2})));

    // Colours are ARGB and run from green at 0 through black at 0.5 to red at 1. At 0.75 red is
    // half of 255, cut down to 127 = 0x7F.
    EXPECT_EQ(AreaPointColor(0.0f), 0xFF00FF00u);
    EXPECT_EQ(AreaPointColor(0.5f), 0xFF000000u);
    EXPECT_EQ(AreaPointColor(1.0f), 0xFFFF0000u);
    EXPECT_EQ(AreaPointColor(0.75f), 0xFF7F0000u);
}

class PotentialFieldTest : public AILevelTest {
protected:
    AIAreaObject* Square(float size = 100.0f)
    {
        // The floor reaches 50 past the area on each side, with its top at 0, so the area's edge
        // is never the floor's edge.
        Box({-50, -1, -50}, {size + 50, 0, size + 50});
        return Area({{0, 0, 0}, {size, 0, 0}, {size, 0, size}, {0, 0, size}});
    }
    AreaObstacles obstacles;
    SmartGenerationOptions options;
};

TEST_F(PotentialFieldTest, SourcesOfEachLayerAndTheForce)
{
    AIAreaObject* area = Square();
    // With the border off and no brush inside, the one waypoint is the only source, so the sums
    // below can be compared with the kernel's exact values.
    area->m_IncludeBorder = false;
    area->m_WpRadius = 20.0f;
    obstacles.Build(area, options);
    PotentialField field(obstacles, 0);
    field.m_Points = {{50, 0.1f, 50}};
    field.Rebuild();
    EXPECT_FLOAT_EQ(field.GetPotential({50, 0.1f, 50}), 1.0f);
    EXPECT_NEAR(field.GetPotential({70, 0.1f, 50}), std::exp(-3.0f), 1e-6f);
    EXPECT_EQ(field.GetForce({50, 0.1f, 50}).GetLength(), 0.0f);
    for (const Vector3& d : {Vector3(1, 0, 0), Vector3(0, 0, -1), Vector3(0.6f, 0, 0.8f)}) {
        // The force must be radial: a positive dot product shows that it points away from the
        // source, and a zero cross product that it has no sideways part. All three directions are
        // unit vectors, so each query is 5 away.
        const Vector3 f = field.GetForce(Vector3(50, 0.1f, 50) + d * 5.0f);
        EXPECT_GT(f.Dot(d), 0.0f) << "away from the source";
        EXPECT_NEAR(f.Cross(d).GetLength(), 0.0f, 1e-5f);
    }
    // The same position again answers from the cache with the same value.
    const float first = field.GetPotential({60, 0.1f, 55});
    EXPECT_EQ(field.GetPotential({60, 0.1f, 55}), first);
    EXPECT_FALSE(field.HitQueryCap());
}

TEST_F(PotentialFieldTest, ObstacleSegmentsAndPlantsAddTheirBumps)
{
    AIAreaObject* area = Square();
    Box({40, 0, 40}, {50, 10, 50});
    Plant({20, 0, 80}, 6.0f);
    options.IncludeVegetation = true;
    obstacles.Build(area, options);
    ASSERT_EQ(obstacles.m_PlantPoints.size(), 1u);
    PotentialField field(obstacles, 1);
    field.Rebuild();
    // The side's normal has unit length on this brush scaled by 10 too: the bump is as wide as an
    // unscaled brush's (1 / BrRadius = 0.125 across).
    EXPECT_GT(field.GetPotential({39.9f, 0.1f, 45}), 0.9f) << "beside the brush's side";
    // The brush's side is at x = 40. One unit in front of it u is 0.125 and the potential about
    // 0.94; at 10 units u is 1.25 and it is about 0.002. A normal scaled along with the brush
    // would change both values.
    EXPECT_NEAR(field.GetPotential({39.0f, 0.1f, 45}), std::exp(-4.0f * 0.125f * 0.125f), 1e-4f);
    EXPECT_NEAR(field.GetPotential({30.0f, 0.1f, 45}), std::exp(-4.0f * 1.25f * 1.25f), 1e-4f);
    EXPECT_GT(field.GetPotential(obstacles.m_PlantPoints[0]), 0.99f);
    EXPECT_LT(field.GetPotential({70, 0.1f, 70}), 1e-3f) << "clear";
    // The border is left on in this test, and one unit inside the edge at x = 0 it must push
    // towards +x.
    EXPECT_GT(field.GetForce({1, 0.1f, 50}).x, 0.0f) << "the border pushes inwards";
}

// The layers' trees and caches answer as a sum over every source would, along a walk of small steps.
// Point sources only: a segment is stored, and counted, once in each leaf it reaches.
TEST_F(PotentialFieldTest, TreesAndCachesAgreeWithAScanOfAllSources)
{
    AIAreaObject* area = Square(400.0f);
    area->m_IncludeBorder = false;
    for (int i = 0; i < 30; ++i)
        Plant({13.0f * float(i) + 0.5f, 0, 200.5f + 5.0f * float(i % 7)}, 3.0f);
    area->m_VegRadius = 6.0f;
    options.IncludeVegetation = true;
    obstacles.Build(area, options);
    ASSERT_EQ(obstacles.m_PlantPoints.size(), 30u);
    // Both fields get the same points and obstacles; they differ only in the flag set on scan, so
    // a mismatch lies in the trees or caches.
    PotentialField trees(obstacles, 1), scan(obstacles, 1);
    for (int i = 0; i < 300; ++i) {
        // Off the split lines at multiples of 100.
        const Vector3 p(float((i * 37) % 400) + 0.5f, 0.1f, float((i * 91) % 400) + 0.5f);
        trees.m_Points.push_back(p);
        scan.m_Points.push_back(p);
    }
    scan.m_ScanAllSources = true;
    trees.Rebuild();
    scan.Rebuild();
    Vector3 p(5, 0.1f, 5);
    for (int i = 0; i < 2000; ++i) {
        // Each step is well under one unit, so successive queries stay close together and the
        // caches come into play. After 2000 steps the walk ends near (385, 345), still inside the
        // area of 400.
        p = p + Vector3(0.19f, 0.0f, 0.17f + 0.1f * std::sin(float(i)));
        // Up to the rounding of a sum taken in another order.
        const float potential = scan.GetPotential(p);
        const Vector3 force = scan.GetForce(p);
        // The allowance grows with the value, since rounding error grows with the size of the sum.
        ASSERT_NEAR(trees.GetPotential(p), potential, 1e-5f * (1.0f + potential)) << i;
        ASSERT_LT((trees.GetForce(p) - force).GetLength(), 1e-4f * (1.0f + force.GetLength())) << i;
    }
}

// A rebuild after points were added, moved or taken away answers exactly as a field built afresh.
TEST_F(PotentialFieldTest, RebuildsAfterChangesMatchAFreshField)
{
    AIAreaObject* area = Square(200.0f);
    Box({40, 0, 40}, {50, 10, 50});
    obstacles.Build(area, options);
    PotentialField kept(obstacles, 0);
    // Rebuilds both fields and compares them exactly, with no tolerance. An ASSERT inside the
    // lambda leaves only the lambda, so after a mismatch the later stages still run; the text in
    // what tells them apart.
    const auto expectSame = [&](const char* what) {
        PotentialField fresh(obstacles, 0);
        // The fresh field takes the current points but none of the history, so anything left over
        // in kept from an earlier state shows up as a difference.
        fresh.m_Points = kept.m_Points;
        fresh.Rebuild();
        kept.Rebuild();
        for (int i = 0; i < 200; ++i) {
            const Vector3 p(float((i * 53) % 200), 0.1f, float((i * 29) % 200));
            ASSERT_EQ(kept.GetPotential(p), fresh.GetPotential(p)) << what << " " << i;
            ASSERT_EQ((kept.GetForce(p) - fresh.GetForce(p)).GetLength(), 0.0f) << what << " " << i;
        }
    };
    for (int i = 0; i < 40; ++i)
        kept.m_Points.push_back({float((i * 17) % 200), 0.1f, float((i * 43) % 200)});
    expectSame("first");
    for (int i = 0; i < 10; ++i)
        kept.m_Points.push_back({float(i * 19), 0.1f, 100.0f});
    expectSame("added");
    // The number of points stays the same here, so a rebuild that looked only at the count would
    // miss the change.
    kept.m_Points[3].x += 5.0f;
    expectSame("moved");
    // Drops the last 30 of 50 points; their contribution must vanish from the sums.
    kept.m_Points.resize(20);
    expectSame("removed");
}

TEST_F(PotentialFieldTest, QueriesOverTheCapWarnOncePerField)
{
    AIAreaObject* area = Square();
    area->m_IncludeBorder = false;
    obstacles.Build(area, options);
    PotentialField field(obstacles, 0);
    // Packs 1100 sources into a patch about 9 by 11 around the query point, so that a single query
    // meets more than the 1024 it can take.
    for (int i = 0; i < 1100; ++i)
        field.m_Points.push_back({50.0f + float(i % 10), 0.1f, 50.0f + float(i / 10) * 0.1f});
    field.Rebuild();
    ScopedCollect log;
    field.GetPotential({52, 0.1f, 52});
    // The second query goes over the cap as well but must not add another warning.
    field.GetForce({52, 0.1f, 52});
    EXPECT_TRUE(field.HitQueryCap());
    int warnings = 0;
    for (const std::string& line : log.device.lines)
        warnings += line.find("WARNING: AI area \"AIArea01\": more than 1024 field sources") != std::string::npos;
    EXPECT_EQ(warnings, 1);
}

TEST_F(PotentialFieldTest, DrawingThroughTheSoftwareDevice)
{
    AIAreaObject* area = Square();
    Box({40, 0, 40}, {50, 10, 50});
    Point({20, 0, 20}, 0);
    area->m_ShowField = true;

    D3D9::SetScenario(D3D9::DefaultScenario());
    Win32::WindowRecordPtr window = Win32::CreateWindowRecord(WS_CHILD | WS_VISIBLE, RECT{0, 0, 320, 200});
    auto* rs = new RenderServer();
    RenderFilter filter;
    ASSERT_TRUE(rs->Initialize(&filter));
    VideoMode mode{};
    ASSERT_TRUE(rs->SetDisplayMode(&mode, window.get(), D3DCREATE_MIXED_VERTEXPROCESSING, 0x492));
    D3D9::ISoftDevice* soft = D3D9::SoftDevice(rs->GetDevice());
    ASSERT_TRUE(soft);
    // Draws and calls left from setting up the device are thrown away, and the call log is on only
    // around the frame, so what is counted below comes from this one frame.
    soft->ClearDraws();
    soft->EnableCallLog(true);
    soft->ClearCallLog();
    rs->BeginFrame();
    area->Render(rs, 0, 0);   // the World's overlay pass draws areas this way
    rs->EndFrame();
    soft->EnableCallLog(false);

    ASSERT_EQ(soft->Draws().size(), 1u);
    const D3D9::RecordedDraw& draw = soft->Draws()[0];
    EXPECT_EQ(draw.type, D3DPT_TRIANGLELIST);
    // Cells of 2 from 0.01: the last row and column reach past the area, so 49 by 49 cells of two.
    EXPECT_EQ(draw.primitiveCount, 49u * 49u * 2u);
    const std::vector<std::string>& calls = soft->CallLog();
    // Gives the index of the first matching call, or calls.size() when there is none.
    const auto at = [&](const std::string& text) {
        return size_t(std::find(calls.begin(), calls.end(), text) - calls.begin());
    };
    size_t drawAt = calls.size();
    // Keeps the last call whose text begins with DrawPrimitive; the single recorded draw above
    // makes that the area's draw.
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].rfind("DrawPrimitive", 0) == 0)
            drawAt = i;
    // Render state 22 is Direct3D 9's cull mode, where 1 is none and 3 is counter-clockwise. As
    // the first match is taken, the order checks also show that culling was not set to 3 in this
    // frame before the draw.
    const size_t none = at("SetRenderState(22, 0x1)"), back = at("SetRenderState(22, 0x3)");
    EXPECT_LT(none, drawAt) << "culling off for the draw";
    EXPECT_LT(drawAt, back) << "and back to counter-clockwise after it";
    // The missing-call index equals the size, so this proves that the restoring call was really
    // made and did not pass the check before it by being absent.
    EXPECT_LT(back, calls.size());
    EXPECT_EQ(rs->Release(), -1);
}

// What the drawing hands its target, and the colours of its vertices.
class FieldRecorder : public IAreaDrawTarget {
public:
    // A null matrix is recorded as identity, so the call list shows which of the two the drawing
    // asked for.
    void SetWorld(const Matrix* m) override { calls.push_back(m ? "world" : "identity"); }
    void SetFog(bool) override { calls.push_back("fog"); }
    void SetCullNone(bool on) override { calls.push_back(on ? "cull none" : "cull ccw"); }
    void BindTexture(Texture*) override { calls.push_back("texture"); }
    void Triangles(const AreaDrawVertex* v, int count) override
    {
        calls.push_back("triangles");
        // Copies the vertices, so they can be read after the drawing returns; a second call would
        // replace the first one's.
        vertices.assign(v, v + count);
    }
    void Line(const Vector3&, const Vector3&, uint32_t) override { calls.push_back("line"); }
    void Box(const Vector3&, const Vector3&, uint32_t) override { calls.push_back("box"); }
    void WireSphere(const Vector3&, float, uint32_t) override { calls.push_back("sphere"); }
    void OrientedBox(const Matrix&, const Vector3&, uint32_t) override { calls.push_back("obox"); }
    // Needs at least one vertex, as it dereferences the search result; the test asserts that
    // before calling. The returned reference points into vertices and lasts until the next
    // Triangles call.
    const AreaDrawVertex& Nearest(const Vector3& p) const
    {
        return *std::min_element(vertices.begin(), vertices.end(), [&](const auto& a, const auto& b) {
            return (a.position - p).GetLength() < (b.position - p).GetLength();
        });
    }
    std::vector<std::string> calls;
    std::vector<AreaDrawVertex> vertices;
};

TEST_F(PotentialFieldTest, DrawingColoursTheFieldOverTheArea)
{
    AIAreaObject* area = Square();
    Point({20, 0, 20}, 0);
    FieldRecorder r;
    DrawAreaObstacles(*area, r);
    // The whole list is compared, so an extra call fails as well as a missing one, and culling
    // must be restored after the triangles.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"identity", "cull none", "triangles", "cull ccw"}));
    ASSERT_FALSE(r.vertices.empty());
    EXPECT_EQ(r.vertices.size() % 3, 0u);
    for (const AreaDrawVertex& v : r.vertices)
        EXPECT_NEAR(v.position.y, 0.1f, 1e-4f) << "on the area's surface";
    const uint32_t atWaypoint = r.Nearest({20, 0, 20}).color;
    // The mask leaves out the red byte: alpha must be full and green and blue zero. Red is checked
    // on its own with a margin, since the nearest grid vertex may lie a little off the waypoint.
    EXPECT_EQ(atWaypoint & 0xFF00FFFFu, 0xFF000000u) << "red at the waypoint";
    EXPECT_GT(atWaypoint >> 16 & 0xFF, 240u);
    EXPECT_EQ(r.Nearest({60, 0, 60}).color, 0xFF00FF00u) << "green in the clear";

    // An accuracy of 0 cannot be used as a step. The drawing must then make no call at all, not
    // even a state change.
    area->m_Accurancy = 0.0f;
    ScopedCollect log;
    FieldRecorder refused, again;
    DrawAreaObstacles(*area, refused);
    // Stands for the next frame: it is refused again, but without a second log line.
    DrawAreaObstacles(*area, again);
    EXPECT_TRUE(refused.calls.empty());
    EXPECT_TRUE(again.calls.empty());
    EXPECT_EQ(log.device.lines.size(), 1u) << "refused with one warning, not one a frame";
    EXPECT_TRUE(log.Saw("WARNING: AI area \"AIArea01\": Accurancy 0.000000"));
}

} // namespace
} // namespace Zint::Test
