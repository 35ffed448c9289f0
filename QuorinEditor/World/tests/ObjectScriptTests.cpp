// The keys every level object answers to scripts; each write is one undo step that undo takes back.
#include "World/ObjectScript.h"
#include "World/tests/WorldTestDoubles.h"

#include "Undo/UndoInterface.h"
#include "script/tests/ScriptFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace Zint::Test {
namespace {

// A PropertyObject named Crate is put under the Lua global obj, so a test can write through a
// script and then compare the C++ side. State gives a snapshot for before-and-after checks, and
// Number reads a script expression as a float.
class ObjectScriptTest : public Zint::testing::ScriptTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ObjectClass::GetFirstObject(), nullptr);
        ScriptTest::SetUp();
        ClearUndoHistory();
        walls = world.AddLayer("Walls");
        obj = std::make_unique<PropertyObject>();
        obj->SetName("Crate");
        const Vector3 p = {1, 2, 3};
        obj->SetPosition(&p);
        obj->SetUniqueId(0x41424344);   // "ABCD"
        obj->SetLayer(walls);
        obj->SetFlags(OBJ_FLAG_HIDDEN | OBJ_FLAG_SELECTED);
        Expose(obj.get(), "obj");
    }
    void TearDown() override
    {
        // The undo history is cleared and the script fixture torn down while obj still exists; the
        // objects go after them. The closing check then fails if one is still listed.
        ClearUndoHistory();
        ScriptTest::TearDown();
        obj.reset();
        area.reset();
        EXPECT_EQ(ObjectClass::GetFirstObject(), nullptr);
    }
    void Expose(ObjectClass* o, const char* name)
    {
        ILuaObject::Push(o, L);
        lua_setglobal(L, name);
    }
    // Stores the expression in the global __n and reads that back. A script that fails leaves the
    // former __n in place, so a returned value means something only together with the Errored
    // check. The stack is emptied before returning.
    float Number(const std::string& expr)
    {
        Run("__n = " + expr);
        lua_getglobal(L, "__n");
        const float v = lua_tofloat(L, -1);
        lua_settop(L, 0);
        EXPECT_FALSE(Errored()) << expr;
        return v;
    }
    // The layer and the vis area are not in this text, so a test that changes them must ask the
    // object directly. Two states count as equal when name, flags, id, transform and brightness
    // print alike.
    std::string State() const
    {
        Vector3 p, s;
        Quaternion q;
        obj->GetPosition(&p);
        obj->GetScale(&s);
        obj->GetRotation(&q);
        // Rounded, with -0 read as 0, so values that went through a rotation compare equal.
        auto r = [](float v) {
            // -0.0004 rounds to -0, which compares equal to 0.0 and so returns plain 0; otherwise
            // it would print as -0.000 and differ from 0.000.
            const double d = std::round(double(v) * 1000.0) / 1000.0;
            return d == 0.0 ? 0.0 : d;
        };
        char text[400];
        std::snprintf(text, sizeof text, "%s flags=%X uid=%08X p=%.3f,%.3f,%.3f s=%.3f,%.3f,%.3f q=%.3f,%.3f,%.3f,%.3f b=%.2f",
                      obj->GetName(), obj->GetFlags(), obj->GetUniqueId(), r(p.x), r(p.y), r(p.z), r(s.x), r(s.y),
                      r(s.z), r(q.x), r(q.y), r(q.z), r(q.w), double(obj->m_brightness));
        return text;
    }

    FakeWorld world;
    LayerRecord* walls = nullptr;
    std::unique_ptr<PropertyObject> obj;
    std::unique_ptr<TestObject> area;
};

TEST_F(ObjectScriptTest, ReadsTheCommonKeysWithoutRegardToCase)
{
    const struct {
        const char* expr;
        std::string expected;
    } cases[] = {
        {"obj.name", "string:Crate"},
        {"obj.NAME", "string:Crate"},
        {"obj.UniqueID", "string:ABCD"},
        {"obj.layer", "string:Walls"},
        {"obj.hidden", "boolean:true"},
        {"obj.SELECTED", "boolean:true"},
        {"obj.frozen", "boolean:false"},
        {"obj.forcevisarea", "boolean:false"},
        {"obj.outdooronly", "boolean:false"},
        {"obj.visarea", "nil:nil"},
        {"obj.room", "nil:nil"},
        {"obj.nosuchkey", "nil:nil"},
        {"obj[1]", "nil:nil"},
        {"obj.classid", "string:object"},
        {"tostring(obj)", "string:Crate"},
        {"tostring(obj.pos)", "string:[1.00, 2.00, 3.00]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Eval(c.expr), c.expected) << c.expr;

    EXPECT_EQ(uint32_t(Number("obj.handle")), obj->GetHandle());
    EXPECT_EQ(uint32_t(Number("obj.PTR")), obj->GetHandle());
    EXPECT_EQ(Number("obj.Brightness"), 1.0f) << "property rows answer first";
    EXPECT_EQ(Number("obj.pos.y"), 2.0f);
    EXPECT_EQ(Number("obj.position.z"), 3.0f);
    EXPECT_EQ(Number("obj.scale.x"), 1.0f);
    EXPECT_EQ(Number("obj.quat.w"), 1.0f);
    // The box reaches half a unit from the position each way: 1 - 0.5 is 0.5 for x1, and 3 + 0.5
    // is 3.5 for max.z. Flat and nested keys read the same box.
    EXPECT_EQ(Number("obj.aabb.x1"), 0.5f);
    EXPECT_EQ(Number("obj.aabb.max.z"), 3.5f);
    EXPECT_EQ(Number("obj.axis_x.x"), 1.0f);
    EXPECT_EQ(Number("obj.axisz.z"), 1.0f);

    obj->SetUniqueId(0);
    EXPECT_EQ(Eval("obj.uniqueid"), "string:");
    obj->SetUniqueId(0xFFFFFFFF);
    EXPECT_EQ(Eval("obj.uniqueid"), "string:");
    obj->SetLayer(nullptr);
    EXPECT_EQ(Eval("obj.layer"), "nil:nil");

    area = std::make_unique<TestObject>(OBJ_CLASSID_VISAREA);
    area->SetName("Cellar");
    obj->SetVisArea(area.get());
    EXPECT_EQ(Eval("obj.visarea.name"), "string:Cellar");
    obj->SetVisArea(nullptr);
}

TEST_F(ObjectScriptTest, EveryWriteIsOneUndoStep)
{
    // The scripts mix letter case, a number given as a name, whole tables and single components. A
    // component write such as obj.position.y goes through the value that obj.position returned and
    // must still reach the object. The last one also shows that reading pos into a local adds no
    // step of its own.
    const char* const writes[] = {
        "obj.name = 'Barrel'",
        "obj.Name = 12",
        "obj.uniqueid = 'WXYZ'",
        "obj.hidden = false",
        "obj.frozen = true",
        "obj.forcevisarea = true",
        "obj.OutdoorOnly = true",
        "obj.Brightness = 3",
        "obj.pos = {x = 4, y = 5, z = 6}",
        "obj.position.y = 9",
        "obj.scale = {x = 2, y = 2, z = 2}",
        "obj.scale.z = 4",
        "obj.rotation = {x = 90, y = 0, z = 0}",
        "obj.rot.z = 45",
        "obj.axis_x = {x = 0, y = 1, z = 0}",
        "obj.axisz.x = 1",
        "local p = obj.pos; obj.scale = p",
    };
    for (const char* script : writes) {
        ClearUndoHistory();
        const std::string before = State();
        Run(script);
        ASSERT_FALSE(Errored()) << script;
        EXPECT_EQ(GetUndoCount(), 1) << script;
        EXPECT_NE(State(), before) << script;
        UndoLast();
        EXPECT_EQ(State(), before) << script;
        RedoNext();
        EXPECT_NE(State(), before) << script;
        // The redo above left the change in place; undoing it again gives the next script the same
        // starting object.
        UndoLast();
    }
}

TEST_F(ObjectScriptTest, WritesThatChangeNothingRecordNothing)
{
    const std::string before = State();
    for (const char* script : {"obj.position = 5", "obj.rotation = 'up'", "obj.axis_y = true", "obj.unknown = 1",
                               "obj[3] = 1", "obj.layer = 'Nope'"}) {
        ClearUndoHistory();
        Run(script);
        EXPECT_FALSE(Errored()) << script;
        EXPECT_EQ(State(), before) << script;
        EXPECT_EQ(GetUndoCount(), 0) << script;
    }
    EXPECT_TRUE(out.Has("Can't find layer: Nope"));
    EXPECT_EQ(obj->GetLayer(), walls);

    LayerRecord* props = world.AddLayer("Props");
    // Cleared again after AddLayer, so the count below covers just the layer write.
    ClearUndoHistory();
    Run("obj.layer = 'Props'");
    EXPECT_EQ(obj->GetLayer(), props);
    EXPECT_EQ(GetUndoCount(), 0) << "layer changes are made at once";
}

TEST_F(ObjectScriptTest, RotationReadsBackInDegrees)
{
    Run("obj.rotation = {x = 90, y = 0, z = 0}");
    EXPECT_NEAR(Number("obj.rotation.x"), 90.0f, 1e-3f);
    EXPECT_NEAR(Number("obj.rot.y"), 0.0f, 1e-3f);
    Run("obj.rot.z = 30");
    EXPECT_NEAR(Number("obj.rot.x"), 90.0f, 1e-2f);
    EXPECT_NEAR(Number("obj.rot.z"), 30.0f, 1e-2f);
}

TEST_F(ObjectScriptTest, AxisParallelToAnotherFallsBackAndStaysOrthonormal)
{
    // The current X axis is (1, 0, 0): writing Y along it uses the old Z for the rebuild.
    Run("obj.axis_y = {x = 1, y = 0, z = 0}");
    Matrix m;
    Quaternion q;
    obj->GetRotation(&q);
    q.ToMatrix(m);
    // The matrix rows are the object's axes. With y at (1, 0, 0) and the old z at (0, 0, 1), x is
    // y cross z, which is (0, -1, 0).
    const Vector3 x = m.GetRow(0), y = m.GetRow(1), z = m.GetRow(2);
    EXPECT_NEAR(y.x, 1.0f, 1e-5f);
    EXPECT_NEAR(z.z, 1.0f, 1e-5f) << "old Z kept";
    EXPECT_NEAR(x.y, -1.0f, 1e-5f);
    for (const Vector3& v : {x, y, z})
        EXPECT_NEAR(v.GetLength(), 1.0f, 1e-5f);
    EXPECT_NEAR(x.Dot(y), 0.0f, 1e-5f);
    EXPECT_NEAR(y.Dot(z), 0.0f, 1e-5f);
    EXPECT_NEAR(x.Cross(y).Dot(z), 1.0f, 1e-5f) << "right-handed";
    EXPECT_NEAR(Number("obj.axis_y.x"), 1.0f, 1e-5f);

    // Writing Z keeps position and scale.
    Run("obj.scale = {x = 2, y = 2, z = 2}; obj.axis_z = {x = 0, y = 0, z = -3}");
    // The length 3 of the written vector is dropped and its direction kept: (0, 0, -1) times the
    // scale of 2 reads back as -2.
    EXPECT_NEAR(Number("obj.axis_z.z"), -2.0f, 1e-4f) << "the axis carries the scale";
    EXPECT_EQ(Number("obj.pos.x"), 1.0f);
}

TEST_F(ObjectScriptTest, BoxTableIsFreshEachTime)
{
    // The writes go to a plain table that t keeps, so t.x1 stays 100 while a new read of obj.aabb
    // still gives the object's own 0.5.
    Run("t = obj.aabb; t.x1 = 100; t.min.x = 100");
    EXPECT_EQ(Number("obj.aabb.x1"), 0.5f);
    EXPECT_EQ(Number("obj.aabb.min.x"), 0.5f);
    EXPECT_EQ(Number("t.x1"), 100.0f);
}

TEST_F(ObjectScriptTest, CollectedWrappersLeaveTheObjectAlive)
{
    // Clearing the global obj and forcing a collection lets Lua finalise the wrappers. The
    // unique_ptr in the fixture owns the object, so a wrapper must not delete it.
    Run("for i = 1, 50 do local o = obj; local p = o.pos end; obj = nil; collectgarbage()");
    EXPECT_FALSE(Errored());
    EXPECT_STREQ(obj->GetName(), "Crate");
}

TEST_F(ObjectScriptTest, ColourTablesPackWithEachChannelMasked)
{
    ScriptManagerHandle run = ScriptManager::GetSg();
    Run("c = {a = 255, r = -1, g = 256, b = 1}");
    lua_getglobal(L, "c");
    LuaValue colour;
    ReadLuaValue(colour, L, -1);
    lua_settop(L, 0);
    EXPECT_EQ(ReadScriptColor(colour), 0xFFFF0001u) << "-1 stays in red, 256 does not reach red";
}

TEST(ScriptColor, ChannelsAreMaskedToEightBits)
{
    // Without the mask the -1 in blue would set all 32 bits; with it the result is 000000FF. In
    // the third row 256 and -256 become 00 and 0x1FF becomes FF.
    const struct {
        int a, r, g, b;
        uint32_t packed;
    } cases[] = {{255, 1, 2, 3, 0xFF010203u},
                 {0, 0, 0, -1, 0x000000FFu},
                 {256, 0x1FF, -256, 0, 0x00FF0000u},
                 {-1, -1, -1, -1, 0xFFFFFFFFu}};
    for (const auto& c : cases)
        EXPECT_EQ(PackColorARGB(c.a, c.r, c.g, c.b), c.packed) << c.a << " " << c.r << " " << c.g << " " << c.b;
}

} // namespace
} // namespace Zint::Test
