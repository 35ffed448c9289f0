// The AI area object: defaults, points, hit tests, geometry operations, triangle undo, vector maps.
#include "World/AI/AIAreaObject.h"
#include "World/AI/AIKinds.h"

#include "World/Visibility/VisAreaObject.h"

#include "Kernel/tests/ReportRecorder.h"
#include "Visibility/QuadTree.h"
#include "Undo/UndoInterface.h"

#include <gtest/gtest.h>

namespace Zint {
namespace {

const Vector3 kSquare[] = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}};

std::unique_ptr<AIAreaObject> Square(bool triangulate = true)
{
    auto a = std::make_unique<AIAreaObject>();
    a->SetPoints(kSquare, 4, triangulate);
    return a;
}

void ExpectTriangle(const AIAreaTriangle& t, uint32_t a, uint32_t b, uint32_t c)
{
    EXPECT_EQ(t.index[0], a);
    EXPECT_EQ(t.index[1], b);
    EXPECT_EQ(t.index[2], c);
}

TEST(AIAreaObject, NewAreaDefaultsAndFactory)
{
    const float saved = AIAreaObject::s_DefaultWpRadius;
    AIAreaObject::s_DefaultWpRadius = 12.0f;
    AIAreaObject a;
    AIAreaObject::s_DefaultWpRadius = saved;
    EXPECT_EQ(a.GetNumPoints(), 0);
    EXPECT_GT(a.LocalBox().min.x, a.LocalBox().max.x);
    EXPECT_TRUE(a.m_IncludeBorder);
    EXPECT_EQ(a.m_LineLevel, 16);
    EXPECT_EQ(a.m_PlayTimeTo, 10000.0f);
    EXPECT_EQ(a.m_WpRadius, 12.0f);
    EXPECT_TRUE(a.IsOutdoorOnly());
    EXPECT_EQ(a.GetQuadTreeEntry()->m_Key, 10);

    RegisterAIKinds();
    auto made = CreateObject(OBJ_CLASSID_AIAREA);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->GetScriptClassName(), "aiarea");
}

TEST(AIAreaObject, SetPointsCentresTimesAndFan)
{
    auto a = Square();
    Vector3 pos;
    a->GetPosition(&pos);
    EXPECT_EQ(pos, Vector3(5, 0, 5));
    const float times[] = {0.0f, 0.5f, 1.0f, 1.5f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(a->Points()[size_t(i)].time, times[i]);
    ASSERT_EQ(a->Triangles().size(), 2u);
    ExpectTriangle(a->Triangles()[0], 0, 1, 2);
    ExpectTriangle(a->Triangles()[1], 0, 2, 3);
    EXPECT_TRUE(a->GetAreaFlags() & AIAREA_OUTLINE_DIRTY);

    AIAreaObject two;
    EXPECT_FALSE(two.SetPoints(kSquare, 0, true));
    ASSERT_TRUE(two.SetPoints(kSquare, 2, true));
    EXPECT_EQ(two.Normal(), Vector3(0, 1, 0));
    EXPECT_TRUE(two.Triangles().empty());
}

TEST(AIAreaObject, RemovePointRenumbersTriangles)
{
    auto a = Square();
    AIAreaObject three;
    three.SetPoints(kSquare, 3, true);
    EXPECT_FALSE(three.RemovePoint(0));
    EXPECT_EQ(three.GetNumPoints(), 3);

    EXPECT_FALSE(a->RemovePoint(4));
    ASSERT_TRUE(a->RemovePoint(1));
    ASSERT_EQ(a->Triangles().size(), 1u);   // (0,1,2) used point 1
    ExpectTriangle(a->Triangles()[0], 0, 1, 2);   // (0,2,3) renumbered
}

TEST(AIAreaObject, RayTestsTakeListOrder)
{
    // Two overlapping triangles: the upper one (nearer to a ray from above) comes second.
    AIAreaObject a;
    const Vector3 pts[] = {{0, 0, 0}, {10, 0, 0}, {0, 0, 10}, {0, 5, 0}, {10, 5, 0}, {0, 5, 10}};
    a.SetPoints(pts, 6, false);
    a.AddTriangle(0, 1, 2, false);
    a.AddTriangle(3, 4, 5, false);
    Vector3 pos;
    a.GetPosition(&pos);
    Vector3 hit;
    float d2 = 0;
    ASSERT_TRUE(a.RayCast({2, 20, 2}, {0, -1, 0}, 100.0f, &hit, &d2));
    EXPECT_NEAR(hit.y, 0.0f, 1e-4f);
    EXPECT_NEAR(d2, 400.0f, 1e-2f);
    EXPECT_EQ(a.PickTriangle({2, 20, 2}, {0, -1, 0}), 0);
    EXPECT_EQ(a.PickTriangle({20, 20, 20}, {0, -1, 0}), -1);

    // A small reach accepts the first triangle with a corner in reach, then only strictly nearer ones.
    RayTriangleHit rt;
    ASSERT_TRUE(a.RayCastTriangle({0, 6, 0.5f}, {0, -1, 0}, 2.0f, &rt));
    EXPECT_EQ(rt.triangle, 1);   // only the upper triangle has a corner within 2 of the origin
    ASSERT_TRUE(a.RayCastTriangle({0.5f, 1, 0.5f}, {0, -1, 0}, 1.5f, &rt));
    EXPECT_EQ(rt.triangle, 0);
    EXPECT_NEAR(rt.distance, 1.0f, 1e-4f);

    AIAreaObject two;
    two.SetPoints(pts, 2, false);
    EXPECT_FALSE(two.HitTestRay({0, 10, 0}, {0, -1, 0}));
}

TEST(AIAreaObject, BoxAndFrustumTests)
{
    auto a = Square();
    EXPECT_TRUE(a->HitTestBox(Box3({1, -1, 1}, {2, 1, 2})));
    EXPECT_FALSE(a->HitTestBox(Box3({20, -1, 20}, {30, 1, 30})));
}

TEST(AIAreaObject, PointsChangedAndGroundOffset)
{
    auto a = Square(false);
    const Vector3 normal = a->Normal();
    a->SetPoint(2, {20, 0, 20});
    const Box3 before = a->LocalBox();
    a->OnPointsChanged(false);
    EXPECT_EQ(a->LocalBox().max.x, before.max.x);
    a->OnPointsChanged(true);
    EXPECT_EQ(a->LocalBox().max.x, 20.0f);
    EXPECT_EQ(a->Normal(), normal);

    AIAreaObject two;
    two.SetPoints(kSquare, 2, false);
    two.MutablePoints()[1].position = {0, -2, 0};
    two.OnPointsChanged(true);
    EXPECT_EQ(two.Normal(), Vector3(0, 1, 0));   // fewer than 3 points keep the normal
    const Vector3 scale(3, 5, 1);
    two.SetScale(&scale);
    EXPECT_FLOAT_EQ(two.GetGroundOffset(), 9.0f);   // local box minimum y -3 (point -2 minus the normal)
}

TEST(AIAreaObject, InsertPointTimesFromNeighbours)
{
    AIAreaObject a;
    const Vector3 line[] = {{0, 0, 0}, {4, 0, 0}, {8, 0, 0}};
    a.SetPoints(line, 3, false);
    a.MutablePoints()[0].time = 1.0f;
    a.MutablePoints()[1].time = 3.0f;
    a.InsertPoint(1, {-2, 0, 0});   // midway between local points -4 and 0
    EXPECT_FLOAT_EQ(a.Points()[1].time, 2.0f);
    a.InsertPoint(1, {-4, 0, 0});   // on point 0 itself: its time
    EXPECT_FLOAT_EQ(a.Points()[1].time, 1.0f);
    AIAreaObject b;
    b.SetPoints(line, 3, false);
    b.MutablePoints()[0].time = 1.0f;
    b.MutablePoints()[1].time = 3.0f;
    b.InsertPoint(1, {-3, 0, 0});   // a quarter of the way from point 0
    EXPECT_FLOAT_EQ(b.Points()[1].time, 1.5f);
    b.InsertPoint(0, {-4, 0, 0});   // on point 0 at index 0: both distances 0
    EXPECT_FLOAT_EQ(b.Points()[0].time, 1.0f);
}

TEST(AIAreaObject, StarTriangulationOnAndOff)
{
    auto a = Square(false);
    a->SetStarTriangulate(true);
    ASSERT_EQ(a->GetNumPoints(), 5);
    EXPECT_EQ(a->Points()[4].position, Vector3(0, 0, 0));
    ASSERT_EQ(a->Triangles().size(), 4u);
    ExpectTriangle(a->Triangles()[0], 4, 0, 1);
    ExpectTriangle(a->Triangles()[3], 4, 3, 0);
    a->SetStarTriangulate(true);   // already on
    EXPECT_EQ(a->GetNumPoints(), 5);
    a->SetStarTriangulate(false);
    EXPECT_EQ(a->GetNumPoints(), 4);
    EXPECT_EQ(a->Triangles().size(), 2u);
    EXPECT_FALSE(a->GetAreaFlags() & AIAREA_STAR_TRIANGULATE);
}

TEST(AIAreaObject, VectorMapTriangulationSortsOutline)
{
    AIAreaObject a;
    a.SetVectorMap(true);
    const Vector3 l[] = {{0, 0, 0}, {20, 0, 0}, {20, 0, 10}, {10, 0, 10}, {10, 0, 20}, {0, 0, 20}};
    a.SetPoints(l, 6, true);
    EXPECT_EQ(a.Triangles().size(), 4u);
    EXPECT_EQ(a.GetNumPoints(), 6);
    EXPECT_EQ(a.m_NumDrawEdges, 6);
    EXPECT_FALSE(a.GetAreaFlags() & AIAREA_OUTLINE_DIRTY);
    // The outline starts with the first edge given.
    EXPECT_EQ(a.Points()[0].position, Vector3(-10, 0, -10));
    EXPECT_EQ(a.Points()[1].position, Vector3(10, 0, -10));
}

TEST(AIAreaObject, AddTriangleAndItsUndo)
{
    ClearUndoHistory();
    auto a = Square();
    EXPECT_FALSE(a->AddTriangle(2, 0, 1, false));   // (0,1,2) in another order
    EXPECT_FALSE(a->AddTriangle(0, 1, 4, false));   // index equal to the point count
    // (2,3,1) is new; (3,1,2) then exists in another order and is refused...
    ASSERT_TRUE(a->AddTriangle(2, 3, 1, true));
    EXPECT_STREQ(GetUndoName(), "Add Triangle");
    // ...so a hand-made twin in another order is put directly into the list.
    AIAreaTriangle twin(1, 2, 3);
    a->MutableTriangles().push_back(twin);
    UndoLast();
    ASSERT_EQ(a->Triangles().size(), 3u);
    ExpectTriangle(a->Triangles()[2], 1, 2, 3);   // the twin stays; (2,3,1) went
    RedoNext();   // the twin now holds the same three points: the add is refused
    EXPECT_EQ(a->Triangles().size(), 3u);

    a->DeleteTriangle(0, true);
    EXPECT_STREQ(GetUndoName(), "Delete Triangle");
    a->DeleteTriangle(99, true);   // nothing
    EXPECT_STREQ(GetUndoName(), "Delete Triangle");
    const size_t count = a->Triangles().size();
    UndoLast();
    ASSERT_EQ(a->Triangles().size(), count + 1);
    ExpectTriangle(a->Triangles().back(), 0, 1, 2);
    EXPECT_NEAR(a->Triangles().back().normal.y, -1.0f, 1e-5f);
    ClearUndoHistory();
}

TEST(AIAreaObject, MergeAreaMovesPointsToWorld)
{
    auto a = Square();
    AIAreaObject empty;
    empty.SetPoints(kSquare, 3, false);
    a->MergeArea(&empty);   // no triangles: nothing happens
    EXPECT_EQ(a->GetNumPoints(), 4);

    AIAreaObject b;
    const Vector3 far[] = {{20, 0, 0}, {30, 0, 0}, {30, 0, 10}};
    b.SetPoints(far, 3, true);
    a->MergeArea(&b);
    ASSERT_EQ(a->GetNumPoints(), 7);
    ASSERT_EQ(a->Triangles().size(), 3u);
    ExpectTriangle(a->Triangles()[2], 4, 5, 6);
    Vector3 w;
    a->GetWorldPoint(&w, 5);
    EXPECT_NEAR(w.x, 30.0f, 1e-4f);
    a->GetWorldPoint(&w, 0);
    EXPECT_NEAR(w.x, 0.0f, 1e-4f);
    EXPECT_TRUE(a->GetAreaFlags() & AIAREA_OUTLINE_DIRTY);
    EXPECT_EQ(b.GetNumPoints(), 3);
}

// The quadtree's visibility queries test the box an entry was filed with: every change of the area's
// shape re-files it, within the same cells or not.
TEST(AIAreaObject, ShapeChangesRefileTheQuadTreeEntry)
{
    QuadTree tree;
    ASSERT_TRUE(tree.CreateTree(200.0f, 200.0f, -50.0f, 50.0f, 8));
    auto a = Square();
    ASSERT_TRUE(a->AddToQuadTree(&tree));
    const QuadTreeData& entry = *a->GetQuadTreeEntry();
    const auto filedAsNow = [&] {
        const Box3& box = *entry.m_WorldAABB;
        for (int z = entry.m_CellMinZ; z <= entry.m_CellMaxZ; ++z)
            for (int x = entry.m_CellMinX; x <= entry.m_CellMaxX; ++x) {
                const Box3* filed = tree.GetFiledBox(x, z, unsigned(entry.m_Channel), entry);
                if (!filed || !(filed->min == box.min) || !(filed->max == box.max))
                    return false;
            }
        return true;
    };
    EXPECT_TRUE(filedAsNow());

    const Vector3 smaller[] = {{1, 0, 1}, {4, 0, 1}, {4, 0, 4}, {1, 0, 4}};   // the same cell
    ASSERT_TRUE(a->SetPoints(smaller, 4, true));
    EXPECT_TRUE(filedAsNow());
    AIAreaObject far;
    const Vector3 farPoints[] = {{60, 0, 60}, {70, 0, 60}, {70, 0, 70}};   // other cells
    far.SetPoints(farPoints, 3, true);
    a->MergeArea(&far);
    EXPECT_TRUE(filedAsNow());
    EXPECT_GT(entry.m_CellMaxX, entry.m_CellMinX);
    a->RemoveFromQuadTree();
}

TEST(AIAreaObject, CloneKeepsShapeNotVisionData)
{
    auto a = Square();
    a->SetAreaFlags(AIAREA_PATH | 0x40 | 0x200);
    a->m_GrVisTextSize = 1024;
    a->m_Reserved = 77;
    a->m_Direction = {0, 0, 1};
    const uint32_t one = 1;
    a->SetAnimCurve(true);
    a->SetSelectedPoints(&one, 1);
    auto c = a->Clone();
    auto* clone = dynamic_cast<AIAreaObject*>(c.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetNumPoints(), 4);
    EXPECT_EQ(clone->Triangles().size(), 2u);
    EXPECT_EQ(clone->GetAreaFlags(), a->GetAreaFlags());
    EXPECT_EQ(clone->m_Reserved, 77u);
    EXPECT_EQ(clone->m_GrVisTextSize, 256);
    EXPECT_EQ(clone->m_Direction, Vector3(1, 0, 0));
    EXPECT_TRUE(a->GetSelectedPoints().empty());
}

TEST(AIAreaObject, VectorMapDataSettingsAndWinding)
{
    auto a = Square();
    a->SetAreaFlag(AIAREA_OPEN_LINE, true);
    std::vector<Vector3> v = {{9, 9, 9}};
    std::vector<uint16_t> idx;
    uint8_t settings[4];
    int edges = -1;
    ASSERT_TRUE(a->GetVectorMapData(v, idx, settings, &edges));
    EXPECT_EQ(settings[0], 4);
    EXPECT_EQ(settings[1], 3);
    EXPECT_EQ(settings[2], 16);
    EXPECT_EQ(v.size(), 5u);
    EXPECT_LE(edges, 4);
    // The fan of a square given counter-clockwise in (x, z) faces down: its last two indices swap.
    ASSERT_EQ(idx.size(), 6u);
    EXPECT_EQ(idx[0], 0);
    EXPECT_EQ(idx[1], 2);
    EXPECT_EQ(idx[2], 1);

    a->SetAreaFlags(AIAREA_STAR_TRIANGULATE | AIAREA_BLOCK_VISION);
    a->m_Level = 0;
    idx.clear();
    a->m_NumDrawEdges = 50;
    ASSERT_TRUE(a->GetVectorMapData(v, idx, settings, &edges));
    EXPECT_EQ(settings[0], 3);
    EXPECT_TRUE(idx.empty());
    EXPECT_LE(edges, a->GetNumPoints());

    AIAreaObject none;
    EXPECT_FALSE(none.GetVectorMapData(v, idx, settings, &edges));
}

TEST(AIAreaObject, VisAreaFloorBecomesVectorMap)
{
    // A box room: floor (two down-facing triangles at y 0), a ceiling (up-facing) and a second
    // floor piece apart from the first and higher, which is not connected to the seed.
    const std::vector<Vector3> v = {{0, 0, 0},  {10, 0, 0},  {10, 0, 10},  {0, 0, 10},  {0, 5, 0},
                                    {10, 5, 0}, {10, 5, 10}, {50, 2, 50},  {60, 2, 50}, {60, 2, 60}};
    const std::vector<uint32_t> tris = {0, 1, 2, 0, 2, 3, 4, 6, 5, 7, 8, 9};
    auto area = ConvertVisAreaToVectorMap(v, tris);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->GetNumPoints(), 4);
    EXPECT_EQ(area->Triangles().size(), 2u);
    for (int i = 0; i < 4; ++i) {
        Vector3 w;
        area->GetWorldPoint(&w, i);
        EXPECT_NEAR(w.y, 0.0f, 1e-5f);
        EXPECT_LT(w.x, 11.0f);
    }
    EXPECT_EQ(area->m_NumDrawEdges, 4);
    EXPECT_EQ(area->m_MaxDrawEdges, 4);
    EXPECT_TRUE(area->GetAreaFlags() & AIAREA_OUTLINE_DIRTY);

    const std::vector<uint32_t> ceilingOnly = {4, 6, 5};
    EXPECT_EQ(ConvertVisAreaToVectorMap(v, ceilingOnly), nullptr);
}

TEST(AIAreaObject, FrustumAroundTheAreaHitsIt)
{
    auto a = Square();
    // Eye above the square looking down, the far corners around it (ring c1, c3, c2, c4); then the
    // same frustum moved away.
    const Vector3 over[5] = {{5, 50, 5}, {-20, -10, -20}, {30, -10, 30}, {-20, -10, 30}, {30, -10, -20}};
    Vector3 away[5];
    for (int i = 0; i < 5; ++i)
        away[i] = over[i] + Vector3(500, 0, 0);
    EXPECT_TRUE(a->HitTestFrustum(over));
    EXPECT_FALSE(a->HitTestFrustum(away));
}

TEST(AIAreaObject, VisionMapAndTextureName)
{
    AIAreaObject a;
    const Vector3 pts[] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}};
    a.SetPoints(pts, 3, true);
    a.AttachVisionMap(Box3({-10, 0, -20}, {30, 5, 40}), nullptr);
    ASSERT_EQ(a.GetNumPoints(), 4);   // the missing fourth corner is added
    EXPECT_EQ(a.Points()[2].position, Vector3(30, 500, 40));
    EXPECT_EQ(a.Points()[3].position, Vector3(-10, 500, 40));
    EXPECT_EQ(a.m_GrTextureTransparency, 1);
    EXPECT_TRUE(a.m_UseVisionMap);
    EXPECT_EQ(a.LocalBox().max.y, 501.0f);

    // Without a render server the name is kept, so a save does not lose it.
    a.SetGrassVisionTexture("textures:Vision\\yard.tga");
    String name;
    a.GetGrassVisionTextureName(name);
    EXPECT_STREQ(name.GetText(), "textures:Vision\\yard.tga");
    FILE* f = std::tmpfile();
    ASSERT_TRUE(a.Serialize(f, true));
    std::rewind(f);
    AIAreaObject b;
    ASSERT_TRUE(b.Serialize(f, false));
    std::fclose(f);
    b.GetGrassVisionTextureName(name);
    EXPECT_STREQ(name.GetText(), "textures:Vision\\yard.tga");
    EXPECT_TRUE(b.m_UseVisionMap);
    b.SetGrassVisionTexture("");
    b.GetGrassVisionTextureName(name);
    EXPECT_STREQ(name.GetText(), "");
}

TEST(AIAreaObject, VisibilityAreaPolygonsGiveItsFloor)
{
    // A floor quad seen from above is wound clockwise (its normal points down), the ceiling quad
    // counter-clockwise.
    VisAreaObject room;
    std::vector<Vector3> points = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10},
                                   {0, 4, 0}, {10, 4, 0}, {10, 4, 10}, {0, 4, 10}};
    std::vector<uint16_t> indices = {0, 1, 2, 3, 4, 7, 6, 5};
    std::vector<VisAreaPolygon> polygons(2);
    polygons[0].vertexCount = 4;
    polygons[1].vertexCount = 4;
    polygons[1].firstIndex = 4;
    room.SetShape(points, indices, polygons);
    const Vector3 at(100, 0, 0);
    room.SetPosition(&at);
    auto area = ConvertVisAreaToVectorMap(room);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->GetNumPoints(), 4);
    EXPECT_EQ(area->Triangles().size(), 2u);
    Vector3 w;
    area->GetWorldPoint(&w, 0);
    EXPECT_GE(w.x, 100.0f);
    EXPECT_EQ(w.y, 0.0f);
}

} // namespace
} // namespace Zint
