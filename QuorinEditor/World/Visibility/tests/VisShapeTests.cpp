// The editor side of the visibility kinds' shapes: their draw streams, area picking, world triangles,
// poly shapes and the import of a compiled tree's faces.
#include "World/Visibility/OccluderObject.h"
#include "World/Visibility/PortalObject.h"
#include "World/Visibility/VisAreaObject.h"
#include "World/Visibility/VisDraw.h"
#include "World/Visibility/tests/BspGeometry.h"
#include "World/Visibility/AreaShapeSource.h"
#include "World/MessageBus.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/tests/ReportRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace Zint {
namespace {

// One recorded draw call. The constructor is implicit, so a bare {"world"} is enough for calls
// without a colour or points.
struct Call {
    Call(std::string w, uint32_t c = 0, std::vector<Vector3> p = {}) : what(std::move(w)), color(c), points(std::move(p)) {}
    std::string what;
    uint32_t color = 0;
    std::vector<Vector3> points;
};

// Stands in for the device and keeps the calls in order, so a test can check not only what is
// drawn but also that each state switch is set back afterwards.
class Recorder : public IVisDrawTarget {
public:
    void SetWorld(const Matrix& m) override
    {
        world = m;
        calls.push_back({"world"});
    }
    void SetFog(bool on) override { calls.push_back({on ? "fog on" : "fog off"}); }
    void SetDepthWrite(bool on) override { calls.push_back({on ? "zwrite on" : "zwrite off"}); }
    void SetAlphaBlend(bool on) override { calls.push_back({on ? "blend on" : "blend off"}); }
    void SetCullNone(bool on) override { calls.push_back({on ? "cull none" : "cull ccw"}); }
    // Copies the points, since the caller's array need not outlive the call.
    void Fan(const Vector3* p, int count, uint32_t color) override { calls.push_back({"fan", color, {p, p + count}}); }
    void Line(const Vector3& a, const Vector3& b, uint32_t color) override { calls.push_back({"line", color, {a, b}}); }
    void WireSphere(const Vector3& c, float r, uint32_t color) override
    {
        // The radius travels as a second point with r in all three coordinates, so tests read it
        // from points[1].x.
        calls.push_back({"sphere", color, {c, {r, r, r}}});
    }
    // The tree calls keep only their name and colour; the tree itself is not looked at.
    void BspPolygons(const SolidBsp&, uint32_t color) override { calls.push_back({"bsp polygons", color}); }
    void BspEdges(const SolidBsp&, uint32_t color) override { calls.push_back({"bsp edges", color}); }
    void BspNormals(const SolidBsp&, uint32_t color) override { calls.push_back({"bsp normals", color}); }

    // A colour of 0 counts calls of that name in any colour.
    int Count(const std::string& what, uint32_t color = 0) const
    {
        return int(std::count_if(calls.begin(), calls.end(),
                                 [&](const Call& c) { return c.what == what && (!color || c.color == color); }));
    }
    // The calls' names in order, joined by ", ", with each run of one name written once and counted.
    std::string Sequence() const
    {
        std::string out;
        for (size_t i = 0; i < calls.size();) {
            // i stands at the start of a run and j moves to just past its end: fan, fan, line
            // comes out as "fan x2, line".
            size_t j = i;
            while (j < calls.size() && calls[j].what == calls[i].what) ++j;
            out += (out.empty() ? "" : ", ") + calls[i].what + (j - i > 1 ? " x" + std::to_string(j - i) : "");
            i = j;
        }
        return out;
    }
    std::vector<Call> calls;
    Matrix world;
};

void ExpectPoint(const Vector3& got, const Vector3& want, const char* what = "")
{
    EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
}

// A box area from lo to hi, kept around its centre and placed there, normals out.
std::unique_ptr<VisAreaObject> BoxArea(const Vector3& lo, const Vector3& hi)
{
    auto area = std::make_unique<VisAreaObject>();
    // For lo (0, 0, 0) and hi (10, 4, 6) both half and centre are (5, 2, 3). The shape is built
    // around the origin and SetPosition puts it back where it was asked for.
    const Vector3 half = (hi - lo) * 0.5f, centre = (lo + hi) * 0.5f;
    const Test::Shell s = Test::BoxShell(-half, half);
    std::vector<uint16_t> indices;
    std::vector<VisAreaPolygon> polys;
    for (const auto& f : s.polygons) {
        polys.push_back({{0, 0, 0}, uint16_t(f.size()), uint16_t(indices.size())});
        indices.insert(indices.end(), f.begin(), f.end());
    }
    area->SetShape(s.points, indices, polys);
    area->SetPosition(&centre);
    return area;
}

// ---- drawing ----

TEST(VisDraw, PortalFacesInTheirColoursOutlineAndGrenadeHole)
{
    PortalObject portal;
    Recorder none;
    // Without points nothing is drawn at all, not even the world matrix is set.
    portal.Draw(none, 0);
    EXPECT_TRUE(none.calls.empty()) << "no polygon yet";

    const Vector3 square[4] = {{10, 0, 0}, {10, 0, 4}, {10, 4, 4}, {10, 4, 0}};
    ASSERT_TRUE(portal.SetPoints(square, 4));
    Recorder r;
    portal.Draw(r, 0);
    EXPECT_EQ(r.Sequence(), "world, fog off, fan x2, line x4");
    // SetPoints takes world points and moves the portal to their centre, so what is drawn is
    // relative to (10, 2, 2).
    ExpectPoint(r.world.TransformPoint({0, 0, 0}), {10, 2, 2}, "placed at the centre");
    ASSERT_EQ(r.calls[2].points.size(), 4u);
    EXPECT_EQ(r.calls[2].color, PortalObject::kFrontColor);
    EXPECT_EQ(r.calls[3].color, PortalObject::kBackColor);
    for (size_t k = 0; k < 4; ++k) {
        ExpectPoint(r.calls[2].points[k], square[k] - Vector3(10, 2, 2), "front in point order");
        // Point k of the back face is corner 3 - k, which gives it the opposite winding of the
        // front.
        ExpectPoint(r.calls[3].points[k], square[3 - k] - Vector3(10, 2, 2), "back reversed");
    }
    EXPECT_EQ(r.Count("line", 0xFF000000u), 4);
    // The last line ends at the first corner, so four corners give four lines and no gap.
    ExpectPoint(r.calls.back().points[1], square[0] - Vector3(10, 2, 2), "closed outline");

    // A colour (selection) fills both faces; the hole shows only with both switches on.
    const struct {
        bool show;
        uint32_t flags;
        int spheres;
    } holes[] = {{true, PORTAL_CAN_THROW_GRENADE, 1}, {true, 0, 0}, {false, PORTAL_CAN_THROW_GRENADE, 0}};
    for (const auto& h : holes) {
        portal.m_ShowGrenadeHole = h.show;
        portal.m_PortalFlags = h.flags;
        Recorder c;
        portal.Draw(c, 0x64FF0000u);
        // A colour other than 0 replaces both the front and the back colour.
        EXPECT_EQ(c.Count("fan", 0x64FF0000u), 2);
        EXPECT_EQ(c.Count("sphere", 0xFFFF0000u), h.spheres) << h.show << " " << h.flags;
        if (h.spheres) {
            // The sphere is the last call, its centre comes first and its radius is 1.
            ExpectPoint(c.calls.back().points[0], portal.GetGrenadeHolePoint());
            EXPECT_FLOAT_EQ(c.calls.back().points[1].x, 1.0f);
        }
    }
}

TEST(VisDraw, AreaPolygonsOutlinesSecondFloorAndTree)
{
    auto area = BoxArea({0, 0, 0}, {10, 4, 6});
    const uint32_t colour = 0x64F08C37u;
    {
        Recorder r;
        area->Draw(r, colour);
        // The translucent fans are drawn without depth writes so that they do not hide one
        // another, and the outlines without blending. Each switch is set back. Six faces of four
        // edges make 24 lines, so an edge shared by two faces is drawn twice.
        EXPECT_EQ(r.Sequence(), "world, zwrite off, fan x6, zwrite on, blend off, line x24, blend on");
        EXPECT_EQ(r.Count("fan", colour), 6);
        // The outline takes the fill colour with its alpha raised from 0x64 to 0xFF.
        EXPECT_EQ(r.Count("line", 0xFFF08C37u), 24) << "outlines opaque";
        // Fans run from the polygon's last index to its first.
        const VisAreaPolygon& p = area->Polygons()[0];
        const Vector3* pts = area->Points().data();
        for (size_t k = 0; k < p.vertexCount; ++k)
            ExpectPoint(r.calls[2].points[k], pts[area->Indices()[p.firstIndex + p.vertexCount - 1 - k]]);
        ExpectPoint(r.world.TransformPoint({0, 0, 0}), {5, 2, 3});
    }
    // Unfilled: outlines only. A second floor differing from the first draws its quad.
    area->m_DrawFilled = false;
    area->m_Floor = 1;
    area->m_Floor2 = 2;
    area->m_FloorHeight2 = 1.5f;
    {
        Recorder r;
        area->Draw(r, colour);
        // The quad has to be visible from above and below, so culling is off just for it.
        EXPECT_EQ(r.Sequence(), "world, blend off, line x24, blend on, cull none, fan, cull ccw");
        const Call& quad = r.calls[r.calls.size() - 2];
        EXPECT_EQ(quad.color, 0x64FF37FFu);
        ASSERT_EQ(quad.points.size(), 4u);
        // The x and z values are the box's half sizes, 5 and 3. The height is local too: 1.5 here
        // is 3.5 in the world, as the centre lies at y = 2.
        const Vector3 want[4] = {{-5, 1.5f, 3}, {5, 1.5f, 3}, {5, 1.5f, -3}, {-5, 1.5f, -3}};
        for (int k = 0; k < 4; ++k) ExpectPoint(quad.points[k], want[k], "half the world box, at the local height");
    }
    // No quad when the second floor equals the first, here 1, nor for 255, the value a new area
    // starts with.
    for (uint8_t second : {uint8_t(1), uint8_t(255)}) {
        area->m_Floor2 = second;
        Recorder r;
        area->Draw(r, colour);
        EXPECT_EQ(r.Count("cull none"), 0) << int(second);
    }
    // With its tree and DrawBsp the tree's faces and edges replace the polygons; normals on request.
    ASSERT_TRUE(area->BuildBspTree());
    // The loop above left the second floor at 255, so no quad appears in the sequence below.
    area->m_DrawFilled = true;
    area->m_DrawBsp = true;
    area->m_DrawNormals = true;
    {
        Recorder r;
        area->Draw(r, colour);
        EXPECT_EQ(r.Sequence(),
                  "world, zwrite off, bsp polygons, zwrite on, blend off, bsp edges, blend on, bsp normals");
        EXPECT_EQ(r.Count("bsp polygons", colour), 1);
        EXPECT_EQ(r.Count("bsp edges", 0xFFF08C37u), 1);
        EXPECT_EQ(r.Count("bsp normals", 0xFF0000FFu), 1);
    }
    // DrawBsp without a tree falls back to the polygons, and no normals.
    area->OnPointsChanged(true);
    // The points were reported as changed, which drops the tree, while DrawBsp and DrawNormals
    // stay on.
    Recorder r;
    area->Draw(r, colour);
    EXPECT_EQ(r.Count("fan"), 6);
    EXPECT_EQ(r.Count("bsp normals"), 0);
}

TEST(VisDraw, OccluderFacesReversedEdgesOpaqueBadFacesLeftOut)
{
    ZmfOccluder shape;
    shape.m_Vertices = {{0, 0, 0}, {0, 0, 2}, {0, 2, 2}, {0, 2, 0}};
    for (uint16_t k = 0; k < 4; ++k) {
        // Corner k names vertex k and edge k; edge k joins vertex k to the next one, and edge 3
        // leads back to vertex 0.
        shape.m_Corners.push_back({k, k});
        shape.m_Edges.push_back({{k, uint16_t((k + 1) % 4)}, {0, 0}});
    }
    shape.m_Polys.push_back({{-1, 0, 0}, 0, 4, 0});
    // Corners 2 to 5 are asked for and the list ends at 3.
    shape.m_Polys.push_back({{-1, 0, 0}, 0, 4, 2});   // runs past the corner list
    shape.m_Edges.push_back({{0, 9}, {0, 0}});         // names a vertex that is not there
    shape.ComputeBounds();
    OccluderObject occluder;
    occluder.SetShape(shape);
    const Vector3 at(3, 0, 0);
    occluder.SetPosition(&at);
    Recorder r;
    occluder.Draw(r, 0x648C8CFFu);
    // One fan and four lines: the bad face and the bad edge are skipped without costing the good
    // ones.
    EXPECT_EQ(r.Sequence(), "world, fan, blend off, line x4, blend on");
    ExpectPoint(r.world.TransformPoint({0, 0, 0}), at);
    // The fan runs through the corners backwards, from vertex 3 to vertex 0.
    for (size_t k = 0; k < 4; ++k) ExpectPoint(r.calls[1].points[k], shape.m_Vertices[3 - k]);
    EXPECT_EQ(r.Count("line", 0xFF8C8CFFu), 4);
}

// ---- picking ----

TEST(VisAreaPicking, RayFrustumAndBoxAgainstThePolygons)
{
    auto area = BoxArea({10, 0, 0}, {20, 4, 6});
    Vector3 hit;
    // No squared distance can be negative, so a value left unset would show.
    float distanceSq = -1;
    // From inside the room the ray meets one wall only; from outside the nearer wall wins.
    const struct {
        // The walls stand at x 10 and 20, y 0 and 4, z 0 and 6 in the world. The first ray crosses
        // both x walls and must report the one at 10.
        Vector3 origin, direction;
        bool hits;
        Vector3 point;
    } rays[] = {
        {{0, 2, 3}, {1, 0, 0}, true, {10, 2, 3}},
        {{30, 2, 3}, {-1, 0, 0}, true, {20, 2, 3}},
        {{15, 2, 3}, {0, 0, 1}, true, {15, 2, 6}},
        {{15, 10, 3}, {0, -1, 0}, true, {15, 4, 3}},
        {{0, 2, 3}, {-1, 0, 0}, false, {}},
        {{0, 10, 3}, {1, 0, 0}, false, {}},
    };
    for (const auto& ray : rays) {
        EXPECT_EQ(area->HitTestRay(ray.origin, ray.direction), ray.hits) << ray.origin.x << " " << ray.direction.x;
        EXPECT_EQ(area->RayCast(ray.origin, ray.direction, 0, &hit, &distanceSq), ray.hits);
        // After a miss, the point and the distance are not looked at.
        if (!ray.hits) continue;
        ExpectPoint(hit, ray.point, "nearest hit in world space");
        // The distance comes back squared: 100 for the first ray, which travels 10.
        EXPECT_NEAR(distanceSq, (ray.point - ray.origin).GetSquaredLength(), 1e-3f);
    }
    EXPECT_TRUE(area->RayCast({0, 2, 3}, {1, 0, 0}, 0, &hit, nullptr)) << "distance optional";

    EXPECT_TRUE(area->HitTestBox(Box3({19, 1, 1}, {21, 2, 2}))) << "across a wall";
    // The test is against the walls, not the volume, so a box wholly inside the room does not
    // count as a hit.
    EXPECT_FALSE(area->HitTestBox(Box3({12, 1, 1}, {14, 2, 2}))) << "inside, touching no polygon";
    EXPECT_FALSE(area->HitTestBox(Box3({30, 1, 1}, {31, 2, 2})));

    // A pick pyramid from an eye at (15, 2, -10) looking along +z.
    auto pyramid = [](float x0, float x1) {
        // The eye comes first, then the four corners in the plane z = 0, the lower pair before the
        // upper and x0 before x1 in each.
        return std::vector<Vector3>{{15, 2, -10}, {x0, 1, 0}, {x1, 1, 0}, {x0, 3, 0}, {x1, 3, 0}};
    };
    EXPECT_TRUE(area->HitTestFrustum(pyramid(14, 16).data()));
    EXPECT_FALSE(area->HitTestFrustum(pyramid(40, 42).data()));

    // Moved, the tests follow it.
    const Vector3 moved(115, 2, 3);
    area->SetPosition(&moved);
    // The centre went from x = 15 to x = 115, so this ray, which hit the roof before, now passes
    // through empty space and the near wall stands at 110.
    EXPECT_FALSE(area->HitTestRay({15, 10, 3}, {0, -1, 0}));
    EXPECT_TRUE(area->RayCast({100, 2, 3}, {1, 0, 0}, 0, &hit, &distanceSq));
    ExpectPoint(hit, {110, 2, 3});
}

// ---- triangles ----

TEST(VisAreaTriangles, WorldTrianglesOfEveryPolygonAppended)
{
    auto area = BoxArea({0, 0, 0}, {2, 2, 2});
    // A turn of half a radian makes sure the points go through the whole matrix and are not merely
    // shifted.
    const Quaternion turn = Quaternion::FromAxisAngle(0.5f, {0, 1, 0});
    area->SetRotation(&turn);
    std::vector<Vector3> vertices;
    std::vector<AreaTriangleIndices> triples;
    area->GetTriangles(vertices, triples);
    ASSERT_EQ(vertices.size(), 8u);
    // A polygon of n corners gives n - 2 triangles, so six squares give 12 over the 8 shared
    // vertices.
    ASSERT_EQ(triples.size(), 12u);
    for (size_t i = 0; i < 8; ++i) ExpectPoint(vertices[i], area->GetWorldMatrix()->TransformPoint(area->Points()[i]));
    // (I[first], I[first + k], I[first + k - 1]) for k = 2 ..
    const VisAreaPolygon& p = area->Polygons()[0];
    const uint16_t* I = area->Indices().data() + p.firstIndex;
    // The last two corners are swapped against the polygon's order, so a square 0 1 2 3 gives (0,
    // 2, 1) and (0, 3, 2).
    EXPECT_EQ(triples[0].index[0], I[0]);
    EXPECT_EQ(triples[0].index[1], I[2]);
    EXPECT_EQ(triples[0].index[2], I[1]);
    EXPECT_EQ(triples[1].index[1], I[3]);
    EXPECT_EQ(triples[1].index[2], I[2]);

    // One entry is there beforehand: 1 + 12 = 13, and the loop below starts after it.
    std::vector<AreaTriangle> list(1);
    area->GetTriangles(list);
    ASSERT_EQ(list.size(), 13u) << "appended, not replaced";
    const Vector3 centre = area->GetWorldMatrix()->TransformPoint({0, 0, 0});
    for (size_t t = 1; t < list.size(); ++t) {
        const AreaTriangle& tri = list[t];
        EXPECT_NEAR(tri.normal.GetLength(), 1.0f, 1e-5f);
        // The triangles run against the polygons, so on the builder's outward shell their normal
        // (R - P) x (Q - P) points into the room.
        EXPECT_LT(tri.normal.Dot(tri.vertices[0] - centre), 0.0f) << t;
    }

    // A polygon of two points gives no triangle.
    area->SetShape({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 0, 1, 2}, {{{}, 2, 0}, {{}, 3, 2}});
    // This form starts its lists afresh, unlike the one above: the 12 triples from before are gone
    // and only the three-corner polygon's one remains.
    area->GetTriangles(vertices, triples);
    EXPECT_EQ(triples.size(), 1u);
}

// ---- shapes ----

// A cube of side 2 around the origin as a poly shape gives it: 8 vertices, 12 edges, 6 faces of 4 corners.
AreaShapeSource CubeSource()
{
    AreaShapeSource cube;
    const Test::Shell s = Test::BoxShell({-1, -1, -1}, {1, 1, 1});
    cube.vertices = s.points;
    // The ends simply run through the vertex numbers, 0-1 up to 7-0 and then 0-1 to 3-4 again.
    // They are not the cube's real edges; the tests check only how many arrive.
    for (uint16_t e = 0; e < 12; ++e) cube.edges.push_back({{uint16_t(e % 8), uint16_t((e + 1) % 8)}, {0, 0xFFFF}});
    for (size_t f = 0; f < 6; ++f) {
        // The edge number is taken before the push, so corner n names edge n % 12 and the 24
        // corners stay within the 12 edges.
        for (uint16_t v : s.polygons[f]) cube.corners.push_back({v, uint16_t(cube.corners.size() % 12)});
        const Vector3& p0 = s.points[s.polygons[f][0]];
        // The second corner is the right-hand factor here, which on this shell turns the normal
        // outwards.
        Vector3 n = (s.points[s.polygons[f][2]] - p0).Cross(s.points[s.polygons[f][1]] - p0);
        n.Normalize();
        // The distance term makes n.p + d zero on the face: for the side at x = 1 the normal is
        // (1, 0, 0) and d is -1.
        cube.faces.push_back({n, -n.Dot(p0), 4, int32_t(f * 4)});
    }
    cube.box = Box3({-1, -1, -1}, {1, 1, 1});
    return cube;
}

// The databases' reader as a double: the shape's address picks the source.
const AreaShapeSource* g_Source = nullptr;
// The shape argument is ignored. The result is whatever g_Source points at, and with no source the
// read fails and out stays untouched.
bool ReadSource(const PolyShape&, AreaShapeSource& out)
{
    if (!g_Source) return false;
    out = *g_Source;
    return true;
}

// Counts only message 0x4400, but remembers the sender of whichever message came last.
struct PageListener : IMessageClient {
    void OnMessage(void* sender, uint32_t message, uint32_t, uint32_t) override
    {
        if (message == 0x4400) ++changes;
        last = sender;
    }
    int changes = 0;
    void* last = nullptr;
};

TEST(VisAreaPolyShape, ShapeBecomesTheAreaAndItsTreeGoes)
{
    const AreaShapeSource cube = CubeSource();
    PolyShape* const shape = reinterpret_cast<PolyShape*>(0x1000);   // only passed on to the reader
    auto area = BoxArea({0, 0, 0}, {10, 10, 10});
    ASSERT_TRUE(area->BuildBspTree());
    // Relies on no reader being set when the test starts. The refusal must also leave the old
    // shape's tree in place.
    EXPECT_FALSE(area->ApplyPolyShape(shape, "cube")) << "no reader";
    EXPECT_TRUE(area->HasCompiledBsp());

    SetPolyShapeReader(ReadSource);
    g_Source = &cube;
    PageListener page;
    area->SetPointClient(static_cast<IMessageClient*>(&page));
    ASSERT_TRUE(area->ApplyPolyShape(shape, "cube"));
    // One shape gives one notice, although points, indices and polygons all change.
    EXPECT_EQ(page.changes, 1);
    EXPECT_EQ(page.last, static_cast<void*>(area.get()));
    EXPECT_FALSE(area->HasCompiledBsp());
    EXPECT_STREQ(area->m_PolyShapeName.GetText(), "cube");
    ASSERT_EQ(area->Points().size(), 8u);
    ASSERT_EQ(area->Indices().size(), 24u);
    ASSERT_EQ(area->Polygons().size(), 6u);
    for (size_t f = 0; f < 6; ++f) {
        EXPECT_EQ(area->Polygons()[f].vertexCount, 4);
        EXPECT_EQ(area->Polygons()[f].firstIndex, f * 4);
        EXPECT_FLOAT_EQ(area->Polygons()[f].normal.GetLength(), 1.0f);
    }
    ExpectPoint(area->m_LocalBox.min, {-1, -1, -1});
    ExpectPoint(area->m_LocalBox.max, {1, 1, 1});
    // The area keeps its position at (5, 5, 5), so the cube's -1 to 1 becomes 4 to 6 in the world.
    ExpectPoint(area->GetAreaBox().min, {4, 4, 4}, "world box follows");
    EXPECT_TRUE(area->CanUsePolyShape(1));
    EXPECT_FALSE(area->CanUsePolyShape(0));
    EXPECT_FALSE(area->ApplyPolyShape(nullptr, "none"));

    // The new shape compiles, and its inside is the cube.
    ASSERT_TRUE(area->BuildBspTree());
    // The points asked about are local, so they are measured from the cube's own centre.
    EXPECT_TRUE(area->IsPointInside({0.5f, 0.5f, -0.5f}));
    EXPECT_FALSE(area->IsPointInside({1.5f, 0, 0}));
    // page is declared after area and is destroyed first, so the area must let go of it before the
    // test ends.
    area->SetPointClient(nullptr);

    // A face that runs past the corners is dropped with its warning.
    AreaShapeSource bad = cube;
    // Corners 22 to 25 are asked for and the cube has 24, so the last valid one is 23.
    bad.faces[2].firstCorner = 22;
    {
        ::Zint::Test::ScopedCollect log;
        // One bad face does not make the whole shape fail: the other five are taken and the call
        // succeeds.
        ASSERT_TRUE(area->ApplyShape(bad, "bad"));
        EXPECT_TRUE(log.Saw("names indices or points outside the area"));
    }
    EXPECT_EQ(area->Polygons().size(), 5u);

    // The occluder takes the same shape as its mesh, the bad face left out.
    OccluderObject occluder;
    ASSERT_TRUE(occluder.ApplyPolyShape(shape, "cube"));
    const ZmfOccluder& mesh = *occluder.GetShape();
    EXPECT_EQ(mesh.m_Vertices.size(), 8u);
    EXPECT_EQ(mesh.m_Edges.size(), 12u);
    EXPECT_EQ(mesh.m_Corners.size(), 24u);
    ASSERT_EQ(mesh.m_Polys.size(), 6u);
    // The sixth face starts after five faces of four corners.
    EXPECT_EQ(mesh.m_Polys[5].firstCorner, 20u);
    EXPECT_FLOAT_EQ(mesh.m_Polys[0].d, cube.faces[0].d);
    ExpectPoint(mesh.m_Center, {0, 0, 0});
    EXPECT_TRUE(occluder.HitTestRay({-5, 0.2f, 0.3f}, {1, 0, 0}));
    ASSERT_TRUE(occluder.ApplyShape(bad));
    EXPECT_EQ(occluder.GetShape()->m_Polys.size(), 5u);
    // Both are globals, and a reader left behind would spoil the "no reader" check above if it ran
    // again.
    g_Source = nullptr;
    SetPolyShapeReader(nullptr);
}

TEST(VisAreaImport, TreeFacesReplaceThePolygonsWithoutRepeats)
{
    auto area = BoxArea({0, 0, 0}, {4, 4, 4});
    ASSERT_TRUE(area->BuildBspTree());
    // A copy, because importing drops the area's own tree and because faces are added to it below.
    SolidBsp tree = *area->GetBspTree();
    // A face with a repeated corner, and one that collapses to two corners.
    const uint16_t first = uint16_t(tree.m_Indices.size());
    // The first five, 0 1 1 2 0, lose the doubled 1 and the closing 0 and become 0 1 2. The last
    // three, 3 3 0, shrink to 3 0.
    for (uint16_t i : {0, 1, 1, 2, 0, 3, 3, 0}) tree.m_Indices.push_back(i);
    // A tree's face lists its first index, its count and then its normal, the reverse of the order
    // in VisAreaPolygon.
    tree.m_Polys.push_back({first, 5, {0, 1, 0}});
    tree.m_Polys.push_back({uint16_t(first + 5), 3, {0, 1, 0}});
    const size_t faces = tree.m_Polys.size();

    PageListener page;
    area->SetPointClient(static_cast<IMessageClient*>(&page));
    ASSERT_TRUE(area->ImportBspPolygons(tree));
    EXPECT_EQ(page.changes, 1) << "the tree is dropped";
    EXPECT_FALSE(area->HasCompiledBsp());
    EXPECT_STREQ(area->m_PolyShapeName.GetText(), "bsptree");
    EXPECT_EQ(area->Points().size(), tree.m_Vertices.size());
    ASSERT_EQ(area->Polygons().size(), faces - 1) << "the two-corner face is left out";
    const VisAreaPolygon& last = area->Polygons().back();
    EXPECT_EQ(last.vertexCount, 3);
    // The last polygon ends exactly at the end of the index list, so the face left out has put no
    // indices there.
    EXPECT_EQ(last.firstIndex + last.vertexCount, area->Indices().size());
    EXPECT_EQ(area->Indices()[last.firstIndex + 1], 1);
    EXPECT_EQ(area->Indices()[last.firstIndex + 2], 2);
    for (const VisAreaPolygon& p : area->Polygons()) {
        // Compares each pair of corners, not just neighbours, so a repeat across the polygon would
        // show as well.
        const auto* I = area->Indices().data() + p.firstIndex;
        for (size_t a = 0; a < p.vertexCount; ++a)
            for (size_t b = a + 1; b < p.vertexCount; ++b) EXPECT_NE(I[a], I[b]);
    }
    area->SetPointClient(nullptr);

    // Faces naming indices or vertices outside the tree: refused, the shape kept.
    const size_t kept = area->Polygons().size();
    for (int broken = 0; broken < 2; ++broken) {
        // A fresh copy for each round keeps the two faults apart: first a face running 2 past the
        // indices, then an index equal to the vertex count, one more than the last valid number.
        SolidBsp bad = tree;
        if (broken == 0) bad.m_Polys.push_back({uint16_t(bad.m_Indices.size() - 2), 4, {}});
        else bad.m_Indices[0] = uint16_t(bad.m_Vertices.size());
        ::Zint::Test::ScopedCollect log;
        EXPECT_FALSE(area->ImportBspPolygons(bad)) << broken;
        EXPECT_TRUE(log.Saw("names indices outside the tree")) << broken;
        // The whole import is refused for one bad face, where SetShape would drop that face and go
        // on.
        EXPECT_EQ(area->Polygons().size(), kept);
    }
}

TEST(VisAreaImport, FirstIndicesPastSixteenBitsAreRefusedAndLongFacesReported)
{
    auto area = BoxArea({0, 0, 0}, {4, 4, 4});
    SolidBsp tree;
    // All 32 vertices differ and no three lie on a line, so no face loses a corner and the index
    // sums below hold.
    for (int i = 0; i < 32; ++i) tree.m_Vertices.push_back({float(i), float(i * i), 0});
    for (uint16_t i = 0; i < 32; ++i) tree.m_Indices.push_back(i);
    // Faces of 30 corners: the face that would start past index 65535 cannot be kept.
    const size_t fits = 0xFFFF / 30 + 1;
    // 65535 / 30 + 1 = 2185 faces, the last of which starts at 2184 * 30 = 65520. Only the start
    // must fit in 16 bits; the total of 65550 indices may exceed it.
    for (size_t k = 0; k < fits; ++k) tree.m_Polys.push_back({0, 30, {0, 0, 1}});
    ASSERT_TRUE(area->ImportBspPolygons(tree));
    EXPECT_EQ(area->Polygons().size(), fits);
    EXPECT_EQ(area->Polygons().back().firstIndex, (fits - 1) * 30);

    auto other = BoxArea({0, 0, 0}, {4, 4, 4});
    // Face 2186 would start at 2185 * 30 = 65550, past the largest 16-bit number.
    tree.m_Polys.push_back({0, 30, {0, 0, 1}});
    {
        ::Zint::Test::ScopedCollect log;
        EXPECT_FALSE(other->ImportBspPolygons(tree));
        EXPECT_TRUE(log.Saw("Too many bsp polygon indices"));
    }
    // The limit must be found before the area is touched, as its six box faces are still there.
    EXPECT_EQ(other->Polygons().size(), 6u) << "shape kept";

    SolidBsp wide;
    wide.m_Vertices = tree.m_Vertices;
    wide.m_Indices = tree.m_Indices;
    // One face over all 32 vertices. It is reported as an error but still imported, so here a
    // report does not mean a refusal.
    wide.m_Polys.push_back({0, 32, {0, 0, 1}});
    ::Zint::Test::ScopedCollect log;
    EXPECT_TRUE(other->ImportBspPolygons(wide));
    EXPECT_EQ(log.Errors(), 1) << "a face of 32 corners is reported";
    EXPECT_EQ(other->Polygons().size(), 1u);
}

TEST(VisAreaImport, BuildWithBspImportLeavesTheTreesFacesAndNoTree)
{
    auto area = BoxArea({0, 0, 0}, {4, 4, 4});
    bsp_import.SetBool(true);
    const bool built = area->BuildBspTree();
    // Switched off before the ASSERT, which could leave the function early and would then leave
    // the switch on for later tests.
    bsp_import.SetBool(false);
    ASSERT_TRUE(built);
    // The build succeeds and yet leaves no tree, because taking over its faces changes the shape
    // and so drops it.
    EXPECT_FALSE(area->HasCompiledBsp());
    EXPECT_STREQ(area->m_PolyShapeName.GetText(), "bsptree");
    // At least six, since compiling may split a wall into several faces.
    EXPECT_GE(area->Polygons().size(), 6u);
    // The imported faces compile again into the same room.
    ASSERT_TRUE(area->BuildBspTree());
    // Local points again: the box reaches from -2 to 2, so 1 is inside and 3 is not.
    EXPECT_TRUE(area->IsPointInside({1, 1, 1}));
    EXPECT_FALSE(area->IsPointInside({3, 1, 1}));
}

}  // namespace
}  // namespace Zint
