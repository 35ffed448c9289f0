// The point-list object base through a four-point area: points and world points through scripts,
// one undo step per write, the selection, the triangles table and the record.
#include "World/AreaObject.h"
#include "World/FileStore.h"
#include "World/tests/WorldTestDoubles.h"

#include "Undo/UndoInterface.h"
#include "script/tests/ScriptFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Zint::Test {
namespace {

// A square of four points that moves by a translation.
class FourPointArea : public AreaObject {
public:
    // The corners run round the square in the y = 0 plane from the origin. GetTriangles and the
    // expected texts in the tests rely on this order.
    FourPointArea() : m_points{{0, 0, 0}, {2, 0, 0}, {2, 0, 2}, {0, 0, 2}} {}
    // Stands in for a transform update by writing the base's position, matrix and box directly.
    // The box is right only for the square as constructed, unscaled and unrotated: a move to (10,
    // 0, 0) gives (10, 0, 0) to (12, 0, 2).
    void MoveTo(const Vector3& position)
    {
        m_Position = position;
        m_WorldMatrix.SetTransform(m_Position, m_Scale, m_Rotation);
        m_WorldBox = Box3(position, position + Vector3(2, 0, 2));
    }
    int GetNumPoints() const override { return int(m_points.size()); }
    const Vector3* GetPoints() const override { return m_points.data(); }
    // An index outside 0 to 3 yields a default vector, so the caller's output is written either
    // way.
    void GetPoint(Vector3* out, int index) const override
    {
        *out = index >= 0 && index < GetNumPoints() ? m_points[size_t(index)] : Vector3();
    }
    // An index out of range is ignored without any report, and the point list never grows.
    void SetPoint(int index, const Vector3& p) override
    {
        if (index >= 0 && index < GetNumPoints())
            m_points[size_t(index)] = p;
    }
    // Counts only the calls that ask for a full rebuild, which lets a test tell how often a write,
    // undo or redo reached the area.
    void OnPointsChanged(bool fullRebuild) override { m_changes += fullRebuild ? 1 : 0; }
    void GetTriangles(std::vector<AreaTriangle>& out) override
    {
        // Appends to the caller's list without clearing it. The two triangles share the diagonal
        // from point 0 to point 2, both have the normal +y, and their corners are local points
        // that have not passed through the world matrix.
        out.push_back({{m_points[0], m_points[1], m_points[2]}, {0, 1, 0}});
        out.push_back({{m_points[0], m_points[2], m_points[3]}, {0, 1, 0}});
    }
    std::vector<Vector3> m_points;
    int m_changes = 0;   // full rebuilds asked for
};

// Publishes one FourPointArea to scripts as the global "area", so a test can change it from Lua
// and check the C++ points directly.
class AreaScriptTest : public Zint::testing::ScriptTest {
protected:
    void SetUp() override
    {
        // The object list is global, so an object left behind by an earlier test would show up
        // here.
        ASSERT_EQ(ObjectClass::GetFirstObject(), nullptr);
        ScriptTest::SetUp();
        ClearUndoHistory();
        area = std::make_unique<FourPointArea>();
        area->SetName("Zone");
        // The base fixture has to be set up before this, as the push needs its Lua state. Push
        // leaves the object on the Lua stack and lua_setglobal takes it off again under its name.
        ILuaObject::Push(area.get(), L);
        lua_setglobal(L, "area");
    }
    void TearDown() override
    {
        // The undo history goes first, then the script state, and the area last, so that nothing
        // which may still refer to the area outlives it.
        ClearUndoHistory();
        ScriptTest::TearDown();
        area.reset();
        EXPECT_EQ(ObjectClass::GetFirstObject(), nullptr);
    }
    // Writes the points as one string, so a single comparison covers all four. The untouched
    // square reads "(0 0 0)(2 0 0)(2 0 2)(0 0 2)".
    std::string Points() const
    {
        std::string s;
        for (const Vector3& p : area->m_points) {
            char text[64];
            std::snprintf(text, sizeof text, "(%g %g %g)", double(p.x), double(p.y), double(p.z));
            s += text;
        }
        return s;
    }
    std::unique_ptr<FourPointArea> area;
};

TEST_F(AreaScriptTest, PointsReadByOneBasedKeys)
{
    // Eval answers with the Lua type, a colon and the value, so the table checks types as well as
    // numbers. Script key 4 is m_points[3], which is (0, 0, 2), hence z is 2.
    const struct {
        const char* expr;
        const char* value;
    } cases[] = {
        {"area.points[1].x", "float:0"},
        {"area.points[2].x", "float:2"},
        {"area.points[4].z", "float:2"},
        {"area.points.x", "float:0"},   // the view itself names point 0
        {"area.numpoints", "number:4"},
        {"area.NUMPOINTS", "number:4"},
        {"area.num_points", "number:4"},
        {"area.points[1].selected", "boolean:false"},
        {"area[2]", "nil:nil"},
        {"area.classid", "string:area"},
        {"tostring(area.points[3])", "string:[2.00, 0.00, 2.00]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.expr), c.value) << c.expr;
    // The C++ side counts points from 0 and the script side from 1: selecting index 0 makes
    // points[1] selected and leaves points[2] alone.
    const uint32_t first = 0;
    area->SetSelectedPoints(&first, 1);
    EXPECT_EQ(Eval("area.points[1].selected"), "boolean:true");
    EXPECT_EQ(Eval("area.points[2].selected"), "boolean:false");
    // A null list with a count of 0 empties the selection.
    area->SetSelectedPoints(nullptr, 0);
    EXPECT_EQ(Eval("area.points[1].selected"), "boolean:false");

    // An unknown field is reported as a script error, and reading one leaves no undo step.
    Run("x = area.points[1].w");
    EXPECT_TRUE(out.Has("Can't index w at metatable"));
    EXPECT_EQ(GetUndoCount(), 0);
}

TEST_F(AreaScriptTest, WritesAreOneUndoStepEach)
{
    const std::string start = Points();
    // Assigning a table replaces all three coordinates in one undo step.
    Run("area.points[2] = {x = 1, y = 2, z = 3}");
    EXPECT_EQ(Points(), "(0 0 0)(1 2 3)(2 0 2)(0 0 2)");
    // A single coordinate can be written through the view: key 4 reaches m_points[3], and its x
    // and z keep their values.
    Run("area.points[4].y = 7");
    EXPECT_EQ(Points(), "(0 0 0)(1 2 3)(2 0 2)(0 7 2)");
    Run("area.points[1] = 5");   // not a table: ignored
    Run("area.points.nothing = 5");
    EXPECT_FALSE(Errored());
    // Two steps for four scripts: the value that is not a table and the unknown field changed
    // nothing and recorded nothing.
    EXPECT_EQ(GetUndoCount(), 2);
    UndoLast();
    EXPECT_EQ(Points(), "(0 0 0)(1 2 3)(2 0 2)(0 0 2)");
    UndoLast();
    EXPECT_EQ(Points(), start);
    // After two undos the redo brings back the first write alone, so point 4 keeps its original y
    // of 0. With two writes and two undos, that makes five rebuilds.
    RedoNext();
    EXPECT_EQ(Points(), "(0 0 0)(1 2 3)(2 0 2)(0 0 2)");
    // Each write, undo and redo lets the area rebuild its box (an AI area's generators read it).
    EXPECT_EQ(area->m_changes, 5);
}

TEST_F(AreaScriptTest, WorldPointsGoThroughTheWorldMatrix)
{
    // With a pure translation by 10 along x, world x is local x plus 10 and the other axes agree,
    // so the expected values can be checked by hand.
    area->MoveTo({10, 0, 0});
    EXPECT_EQ(Eval("area.world_points[1].x"), "float:10");
    EXPECT_EQ(Eval("area.WorldPoints[3].z"), "float:2");
    EXPECT_EQ(Eval("area.world_points[2].x"), "float:12");
    const std::string start = Points();
    // A write converts the world value back to a local one. It records an undo step even though
    // the point ends up where it was.
    Run("local p = area.world_points[1]; area.world_points[1] = {x = p.x, y = p.y, z = p.z}");
    EXPECT_EQ(Points(), start) << "the world value written back leaves the local point";
    // World x 11 becomes local x 11 - 10 = 1.
    Run("area.world_points[1].x = 11");
    EXPECT_EQ(area->m_points[0].x, 1.0f);
    EXPECT_EQ(GetUndoCount(), 2);
    UndoLast();
    EXPECT_EQ(Points(), start);
}

TEST_F(AreaScriptTest, WorldTrianglesTable)
{
    area->MoveTo({10, 0, 0});
    EXPECT_EQ(Eval("table.getn(area.world_triangles)"), "number:2");
    // Both keys count from 1: triangle 2, corner 3 is m_points[3], whose z is 2.
    EXPECT_EQ(Eval("area.WorldTriangles[2][3].z"), "float:2");
    // The table passes on the corners as GetTriangles gave them. This area gives local ones, so x
    // is 2 and not 12 although the area stands at x = 10.
    EXPECT_EQ(Eval("area.world_triangles[1][2].x"), "float:2");
    EXPECT_EQ(Eval("area.world_triangles[1].normal.y"), "float:1");
}

class AreaObjectTest : public ObjectTest {};

TEST_F(AreaObjectTest, BaseDefaultsAndTheRecordBitForBit)
{
    AreaObject plain;
    EXPECT_EQ(plain.GetClassID(), uint32_t(OBJ_CLASSID_AREA));
    EXPECT_EQ(plain.GetNumPoints(), 0);
    EXPECT_EQ(plain.GetPoints(), nullptr);
    EXPECT_EQ(plain.GetQuadTreeEntry(), nullptr) << "no entry until a kind sets one up";
    EXPECT_EQ(plain.GetInverseWorldMatrix(), nullptr);
    EXPECT_FALSE(plain.RemovePoint(0));
    // Starts from ones so that a GetPoint which left its output alone would be noticed.
    Vector3 v = {1, 1, 1};
    plain.GetPoint(&v, 3);
    EXPECT_EQ(v, Vector3());
    EXPECT_EQ(*plain.GetWorldMatrix(), Matrix());
    std::unique_ptr<ObjectClass> clone = plain.Clone();
    EXPECT_EQ(clone->GetClassID(), uint32_t(OBJ_CLASSID_AREA));
    // The selection is kept as given, with its order and its duplicate, and is not checked against
    // the point count, which is 0 for this object.
    const uint32_t picked[3] = {3, 1, 3};
    plain.SetSelectedPoints(picked, 3);
    EXPECT_EQ(plain.GetSelectedPoints(), (std::vector<uint32_t>{3, 1, 3}));
    EXPECT_TRUE(plain.IsPointSelected(1));
    EXPECT_FALSE(plain.IsPointSelected(0));
    EXPECT_FALSE(plain.IsPointSelected(-1));

    FourPointArea area;
    area.SetName("Zone");
    area.MoveTo({1.25f, -3, 7});
    // The common part is written alone first, to learn where the area's own bytes begin.
    FilePtr common(std::tmpfile());
    ASSERT_TRUE(area.ObjectClass::Serialize(common.get(), true));
    const size_t head = Contents(common.get()).size();
    FilePtr f(std::tmpfile());
    ASSERT_TRUE(area.Serialize(f.get(), true));
    const std::vector<uint8_t> bytes = Contents(f.get());
    // The 128 bytes are position 12, scale 12, rotation 16, world matrix 64 and box 24.
    ASSERT_EQ(bytes.size(), head + 128);
    FourPointArea back;
    ASSERT_TRUE(back.Serialize(f.get(), false));
    Vector3 p, s;
    Quaternion q;
    back.GetPosition(&p);
    back.GetScale(&s);
    back.GetRotation(&q);
    EXPECT_EQ(p, Vector3(1.25f, -3, 7));
    EXPECT_EQ(s, Vector3(1, 1, 1));
    EXPECT_EQ(q.w, 1.0f);
    EXPECT_EQ(0, std::memcmp(back.GetWorldMatrix()->Data(), area.GetWorldMatrix()->Data(), 64));
    Box3 a, b;
    area.GetAABB(&a);
    back.GetAABB(&b);
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
    // Cuts begin where the common record ends, so each one removes bytes from the area's own part,
    // from all 128 down to the last one. Reading must fail each time.
    for (size_t cut = head; cut < bytes.size(); ++cut) {
        FourPointArea partial;
        FilePtr part(FileWith(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut))));
        EXPECT_FALSE(partial.Serialize(part.get(), false)) << cut;
    }
}

} // namespace
} // namespace Zint::Test
