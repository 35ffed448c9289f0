// The draw stream of each mode, recorded.
#include "World/AI/AIAreaDraw.h"
#include "World/AI/AIAreaObject.h"

#include <gtest/gtest.h>

#include <string>

namespace Zint {
namespace {

// One recorded draw call. Which fields carry data depends on the call: a line keeps its ends in a
// and b, a box its corners, a sphere its centre in a and its radius, and an oriented box only its
// size in a.
struct Call {
    std::string what;
    uint32_t color = 0;
    int count = 0;
    Vector3 a, b;
    float radius = 0;
};

// Stands in for the renderer and appends each call in order, so a test can count calls by name and
// colour without a device.
class Recorder : public IAreaDrawTarget {
public:
    void SetWorld(const Matrix* m) override { calls.push_back({m ? "world" : "identity"}); }
    void SetFog(bool on) override { calls.push_back({on ? "fog on" : "fog off"}); }
    void SetCullNone(bool on) override { calls.push_back({on ? "cull none" : "cull ccw"}); }
    void BindTexture(Texture*) override { calls.push_back({"texture"}); }
    void Triangles(const AreaDrawVertex* v, int count) override
    {
        // The batch is known by the colour of its first vertex; an empty batch has none, so colour
        // and position stay at zero instead of reading v[0].
        Call c{"triangles", count ? v[0].color : 0, count};
        if (count)
            c.a = v[0].position;
        calls.push_back(c);
        // Vertices of successive batches are joined in one list, so vertices[0] belongs to the
        // first batch drawn and the size is the sum over the batches.
        vertices.insert(vertices.end(), v, v + count);
    }
    void Line(const Vector3& a, const Vector3& b, uint32_t color) override { calls.push_back({"line", color, 0, a, b}); }
    void Box(const Vector3& mins, const Vector3& maxs, uint32_t color) override
    {
        calls.push_back({"box", color, 0, mins, maxs});
    }
    void WireSphere(const Vector3& c, float r, uint32_t color) override
    {
        Call x{"sphere", color, 0, c};
        x.radius = r;
        calls.push_back(x);
    }
    void OrientedBox(const Matrix&, const Vector3& size, uint32_t color) override
    {
        calls.push_back({"obox", color, 0, size});
    }
    // Counts the calls with this name. Colour 0 matches any colour, so calls drawn with colour 0
    // cannot be singled out.
    int Count(const std::string& what, uint32_t color = 0) const
    {
        int n = 0;
        for (const Call& c : calls)
            n += c.what == what && (!color || c.color == color);
        return n;
    }
    std::vector<Call> calls;
    std::vector<AreaDrawVertex> vertices;
};

const Vector3 kSquare[] = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}};

std::unique_ptr<AIAreaObject> Square()
{
    auto a = std::make_unique<AIAreaObject>();
    a->SetPoints(kSquare, 4, true);
    return a;
}

TEST(AIAreaDraw, TwoPointsDrawNothing)
{
    // Two points are too few in each of the three modes: the plain surface, the path and the
    // vector map.
    for (uint32_t flags : {0u, uint32_t(AIAREA_PATH), uint32_t(AIAREA_VECTOR_MAP)}) {
        AIAreaObject a;
        a.SetPoints(kSquare, 2, false);
        a.SetAreaFlags(flags);
        Recorder r;
        a.Draw(r, 0, 0.0f);
        EXPECT_TRUE(r.calls.empty()) << flags;
    }
}

TEST(AIAreaDraw, SurfaceFillAndEdges)
{
    auto a = Square();
    // This fifth point is added after the square was triangulated, and the single red sphere below
    // is expected for it.
    a->AppendPoint({1, 2, 3});
    Recorder r;
    a->Draw(r, 0, 0.0f);
    EXPECT_EQ(r.Count("sphere", 0xFFFF0000), 1);
    ASSERT_EQ(r.Count("triangles"), 1);
    // The square's two triangles arrive as one batch of 2 * 3 vertices. Colour argument 0 selects
    // the default fill.
    EXPECT_EQ(r.vertices.size(), 6u);
    EXPECT_EQ(r.vertices[0].color, 0x64FFFF37u);
    EXPECT_EQ(r.Count("line", 0xFF000000), 6);   // three edges per triangle
    EXPECT_EQ(r.Count("cull none"), 1);
    EXPECT_EQ(r.Count("fog off"), 1);

    a->SetShowTriangles(false);
    Recorder outline;
    // Without the triangle edges only the square's 4 sides remain and the diagonal is gone. A
    // colour argument other than 0 replaces the default fill.
    a->Draw(outline, 0xFF123456, 0.0f);
    EXPECT_EQ(outline.Count("line", 0xFF000000), 4);
    EXPECT_EQ(outline.vertices[0].color, 0xFF123456u);

    a->m_ShowField = true;   // only the bad points and the field
    Recorder field;
    a->Draw(field, 0, 0.0f);
    EXPECT_EQ(field.Count("triangles"), 0);
    EXPECT_EQ(field.Count("line"), 0);
    EXPECT_EQ(field.Count("sphere"), 1);
}

TEST(AIAreaDraw, PathLinesBoxesAndStarCentre)
{
    auto a = Square();
    a->SetPath(true);
    a->SetClosedPath(true);
    a->SetStarTriangulate(true);   // the centre point is neither outline nor key
    Recorder r;
    // Closing the path adds the line from the last point to the first, so 4 keys give 4 lines; the
    // centre point would add a fifth box if it were taken for a key.
    a->Draw(r, 0, 0.0f);
    EXPECT_EQ(r.Count("line", 0xFFFFFFFF), 4);
    EXPECT_EQ(r.Count("box", 0xFFFF0000), 4);
    EXPECT_EQ(r.Count("triangles"), 0);
}

TEST(AIAreaDraw, BadPathSamplesAlongSegments)
{
    AIAreaObject a;
    const Vector3 pts[] = {{0, 0, 0}, {2.5f, 0, 0}, {2.5f, 0, 2.5f}};
    a.SetPoints(pts, 3, false);
    a.SetPath(true);
    a.SetAreaFlag(AIAREA_SHOW_BAD_POINTS, true);
    a.SetFlag(OBJ_FLAG_SELECTED, true);
    Recorder r;
    a.Draw(r, 0, 0.0f);
    // Two open segments of length 2.5: samples at 0, 1, 2 and the end point each.
    EXPECT_EQ(r.Count("sphere", 0xFFFF0000), 8);
    // The test function now answers true for part of the path, and at least one sphere must
    // disappear for it.
    SetAIAreaPathCoverageTest([](const Box3&, const Vector3& p) { return p.x < 1.0f; });
    Recorder covered;
    a.Draw(covered, 0, 0.0f);
    EXPECT_LT(covered.Count("sphere"), 8);
    // The function is set through a free call and not on the object, so it must be cleared or
    // later tests would draw with it.
    SetAIAreaPathCoverageTest(nullptr);
}

TEST(AIAreaDraw, VectorMapFillGreyAndOutline)
{
    auto a = Square();
    a->SetVectorMap(true);
    a->m_Level = 3;
    Recorder r;
    a->Draw(r, 0, 0.0f);
    ASSERT_EQ(r.Count("triangles"), 1);
    // Level 3 gives grey 0x40 = 64, which fits (3 + 1) * 16. The same step for level 15 would
    // reach 256 and overflow the byte, hence the limit tested further down.
    EXPECT_EQ(r.vertices[0].color, 0xFF404040u);
    EXPECT_EQ(r.Count("line", 0xFFFFFF00), 6);   // triangle edges in yellow
    // Drawing also brings the outline up to date, which shows in the cleared dirty flag.
    EXPECT_FALSE(a->GetAreaFlags() & AIAREA_OUTLINE_DIRTY);

    a->SetAreaFlag(AIAREA_SHOW_OPAQUE, true);
    a->m_Level = 15;
    a->SetShowTriangles(false);
    a->m_LineLevel = 16;
    Recorder outline;
    a->Draw(outline, 0, 0.0f);
    // The top byte of the fill is 0x64 in this draw, against 0xFF in the one before
    // AIAREA_SHOW_OPAQUE was set.
    EXPECT_EQ(outline.vertices[0].color, 0x64FFFFFFu);   // level 15: grey 255, not 256
    EXPECT_EQ(outline.Count("line", 0xFFFFFFFF), 4);

    // At level 0 no fill batch is expected, so the batches counted below are those of the thick
    // line and vertices[0] is a corner of its band.
    a->m_Level = 0;
    a->SetAreaFlag(AIAREA_OPEN_LINE, true);
    a->m_LineWidth = 4;
    Recorder thick;
    a->Draw(thick, 0, 0.0f);
    // Three edges of an open line: 6 vertices for the first, 12 for the others, no closing joint.
    ASSERT_EQ(thick.Count("triangles"), 3);
    EXPECT_EQ(thick.vertices.size(), 6u + 12u + 12u);
    // The band is 2.0 wide and 0.01 above the points.
    const Vector3 pm = thick.vertices[0].position, pp = thick.vertices[5].position;
    EXPECT_NEAR((pp - pm).GetLength(), 2.0f, 1e-4f);
    EXPECT_NEAR(pm.y - a->Points()[0].position.y, 0.01f, 1e-5f);

    a->SetAreaFlag(AIAREA_OPEN_LINE, false);
    Recorder closed;
    a->Draw(closed, 0, 0.0f);
    EXPECT_EQ(closed.Count("triangles"), 5);   // four edges and the joint at point 0
}

TEST(AIAreaDraw, CurveWithoutModelDrawsBox)
{
    auto a = Square();
    a->SetPath(true);
    a->SetAnimCurve(true);
    a->SetFlag(OBJ_FLAG_SELECTED, true);
    Recorder r;
    // With no model to show, the place on the curve is marked by one green oriented box.
    a->Draw(r, 0, 0.5f);
    EXPECT_EQ(r.Count("obox", 0xFF00FF00), 1);
    EXPECT_EQ(r.Count("line", 0xFFFFFFFF), 0);   // a selected curve draws its samples instead
    EXPECT_GT(r.Count("line", 0xFFFF0000), 0);   // x axes along the curve
}

} // namespace
} // namespace Zint
