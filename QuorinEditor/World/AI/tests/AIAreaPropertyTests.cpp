// Script properties, grid rows and the application of an edited row to the selection.
#include "World/AI/AIAreaObject.h"

#include "Undo/UndoInterface.h"
#include "script/ScriptValue.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace Zint {
namespace {

using Row = AIAreaObject::GridRow;

// Returns the first row with this exact label, or null, so a test can also assert that a row is
// absent. The pointer leads into the vector and is good only until that vector is filled again or
// destroyed.
const Row* Find(const std::vector<Row>& rows, const std::string& label)
{
    for (const Row& r : rows)
        if (r.label == label)
            return &r;
    return nullptr;
}

// Grid edits write through to the static s_DefaultWpRadius, which outlives the objects of a test.
// The fixture saves it before the test, puts it back afterwards and clears the undo history, so no
// test starts with the radius or the undo steps of the one before.
class SavedDefaults : public ::testing::Test {
protected:
    void SetUp() override { m_WpRadius = AIAreaObject::s_DefaultWpRadius; }
    void TearDown() override
    {
        AIAreaObject::s_DefaultWpRadius = m_WpRadius;
        ClearUndoHistory();
    }
    float m_WpRadius = 0;
};

using AIAreaProperties = SavedDefaults;

TEST_F(AIAreaProperties, RowsFollowSelectionAndMode)
{
    AIAreaObject a;
    a.SetName("Area01");
    a.m_GrVisTextSize = 100;
    std::vector<Row> rows;
    a.FillGridRows(rows, 1);
    ASSERT_NE(Find(rows, "Name"), nullptr);
    EXPECT_EQ(Find(rows, "Name")->text, "Area01");
    ASSERT_NE(Find(rows, "WpRadius"), nullptr);
    EXPECT_EQ(Find(rows, "WpRadius")->category, "WP Gen");
    EXPECT_EQ(Find(rows, "GrVisTextSize")->value, -1.0f);   // 100 is not among the choices
    EXPECT_EQ(Find(rows, "ShowTriangles"), nullptr);

    std::vector<Row> two;
    a.SetPath(true);
    a.FillGridRows(two, 2);
    // With a count of 2 the same object yields a blank name, and the rows for WpRadius and
    // GrVisTextSize are left out, while ShowBadPoints stays.
    EXPECT_EQ(Find(two, "Name")->text, "");
    EXPECT_EQ(Find(two, "Path")->value, 0.0f);
    EXPECT_EQ(Find(two, "WpRadius"), nullptr);
    EXPECT_EQ(Find(two, "GrVisTextSize"), nullptr);
    ASSERT_NE(Find(two, "ShowBadPoints"), nullptr);

    AIAreaObject vmap;
    vmap.SetVectorMap(true);
    std::vector<Row> vrows;
    vmap.FillGridRows(vrows, 1);
    ASSERT_NE(Find(vrows, "NumDrawEdges"), nullptr);
    EXPECT_TRUE(Find(vrows, "Level")->liveUpdate);
    EXPECT_EQ(Find(vrows, "AnimCurve"), nullptr);
    EXPECT_EQ(Find(vrows, "Grass Vision"), nullptr);
}

TEST_F(AIAreaProperties, GridValuesBecomeDefaultsButScriptWritesDoNot)
{
    AIAreaObject a, b;
    // Row 4 is WpRadius. One call sets every object in the list and also the default, which is why
    // the object constructed next starts at 12.
    AIAreaObject::ApplyGridRow({&a, &b}, 4, LuaValue::Float(12.0f), nullptr);
    EXPECT_EQ(a.m_WpRadius, 12.0f);
    EXPECT_EQ(b.m_WpRadius, 12.0f);
    AIAreaObject next;
    EXPECT_EQ(next.m_WpRadius, 12.0f);

    // A script write finds the property whatever the case of its name and changes this object
    // alone: the object built afterwards still starts at 12, not 3.
    next.SetValue(LuaValue::Str("wPrAdIuS"), LuaValue::Float(3.0f));
    EXPECT_EQ(next.m_WpRadius, 3.0f);
    LuaValue out;
    EXPECT_EQ(next.GetValue(out, LuaValue::Str("WpRadius")).f, 3.0f);
    AIAreaObject after;
    EXPECT_EQ(after.m_WpRadius, 12.0f);
    // SetValue records an undo step, so undoing it takes the radius from 3 back to 12.
    UndoLast();
    EXPECT_EQ(next.m_WpRadius, 12.0f);

    next.SetValue(LuaValue::Str("IncludeBorder"), LuaValue::Bool(false));
    EXPECT_FALSE(next.m_IncludeBorder);
}

TEST_F(AIAreaProperties, FlagRowsTakeTheirValues)
{
    AIAreaObject a;
    // The two flag rows read integers differently. Row 9 is true for 1 but false for 2, while row
    // 10 is false for 0 and true for 5.
    AIAreaObject::ApplyGridRow({&a}, 9, LuaValue::Int(2), nullptr);
    EXPECT_FALSE(a.m_ShowField);
    AIAreaObject::ApplyGridRow({&a}, 9, LuaValue::Int(1), nullptr);
    EXPECT_TRUE(a.m_ShowField);
    AIAreaObject::ApplyGridRow({&a}, 10, LuaValue::Int(0), nullptr);
    EXPECT_FALSE(a.m_IncludeBorder);
    AIAreaObject::ApplyGridRow({&a}, 10, LuaValue::Int(5), nullptr);
    EXPECT_TRUE(a.m_IncludeBorder);
    // Row 22 takes an index into the list of sizes, not a size: 6 selects 2048, and 9 selects
    // nothing and leaves 2048 in place.
    AIAreaObject::ApplyGridRow({&a}, 22, LuaValue::Int(6), nullptr);
    EXPECT_EQ(a.m_GrVisTextSize, 2048);
    AIAreaObject::ApplyGridRow({&a}, 22, LuaValue::Int(9), nullptr);
    EXPECT_EQ(a.m_GrVisTextSize, 2048);
    // Row 32 runs opposite to its flag: the value false leaves AIAREA_OPEN_LINE set.
    AIAreaObject::ApplyGridRow({&a}, 32, LuaValue::Bool(false), nullptr);
    EXPECT_TRUE(a.GetAreaFlags() & AIAREA_OPEN_LINE);
    // Of 0x107 only the low byte is kept, which gives 7.
    AIAreaObject::ApplyGridRow({&a}, 29, LuaValue::Int(0x107), nullptr);
    EXPECT_EQ(a.m_LineLevel, 7);
    AIAreaObject::ApplyGridRow({&a}, 54, LuaValue::Str("NoSuchBrush"), "NoSuchBrush");
    EXPECT_EQ(a.RefVisualBrush().GetPtr(), nullptr);
}

TEST_F(AIAreaProperties, KeyTimeShiftsLaterKeys)
{
    AIAreaObject a;
    const Vector3 pts[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    a.SetPoints(pts, 4, false);
    // Keys at 0, 10, 20 and 30 give each point a time of its own, so the shift below can be told
    // apart point by point.
    for (int i = 0; i < 4; ++i)
        a.MutablePoints()[size_t(i)].time = float(i * 10);
    a.SetAnimCurve(true);
    const uint32_t chosen = 1;
    a.SetSelectedPoints(&chosen, 1);
    std::vector<Row> rows;
    a.m_PlayTimeTo = 50;
    // Row 38 moves the chosen key 1 from 10 to 15. The difference of 5 is added to the later keys,
    // 20 to 25 and 30 to 35, and key 0 stays at 0. The position track must follow, so its last key
    // is checked as well.
    AIAreaObject::ApplyGridRow({&a}, 38, LuaValue::Float(15.0f), nullptr);
    const float expected[] = {0, 15, 25, 35};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(a.Points()[size_t(i)].time, expected[i]);
    EXPECT_FLOAT_EQ(a.PositionTrack()->GetKey(3).time, 35.0f);

    // The grid shows the first chosen key; filling it fresh forgets the chosen keys.
    a.SetSelectedPoints(&chosen, 1);
    a.FillGridRows(rows, 1);
    ASSERT_NE(Find(rows, "Time"), nullptr);   // a fresh fill starts without chosen keys
    a.SetSelectedPoints(&chosen, 1);          // the vertex editor chooses key 1: the grid is refilled
    a.FillGridRows(rows, 1);
    ASSERT_NE(Find(rows, "PosTime"), nullptr);
    EXPECT_EQ(Find(rows, "PosTime")->value, 15.0f);
}

} // namespace
} // namespace Zint
