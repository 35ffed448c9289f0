// The brush's properties and script keys: rows by name in any letter case, each write one undo step,
// the joint list, physics list names, unique ids, the joint vectors, the tint and custom parameters.
#include "World/Brushes/Brush.h"
#include "World/Brushes/BrushPhysics.h"
#include "World/Brushes/tests/BrushFixture.h"

#include "Undo/UndoInterface.h"
#include "script/tests/ScriptFixture.h"

#include <gtest/gtest.h>

namespace Zint::Test {
namespace {

// Drives a brush through Lua and checks the result on the C++ side. The fixture publishes one
// brush as the global "brush" and registers a factory for the custom parameter kind "Door". Tests
// run script lines or evaluate expressions to "type:value" text, then compare flags, values and
// the number of undo steps. The undo history is shared state, so it is emptied around each test,
// and the brush must outlive both the history and the script state that refer to it.
class BrushScriptTest : public Zint::testing::ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        ClearUndoHistory();
        // This registration is what gives the brush its working add_door and remove_door
        // callables.
        SetCustomParamsFactory("Door", &WordParams::Make);
        brush = std::make_unique<WorldBrush>();
        brush->SetName("Crate01");
        // Lua gets a plain pointer; the unique_ptr stays the owner.
        ILuaObject::Push(brush.get(), L);
        lua_setglobal(L, "brush");
    }
    void TearDown() override
    {
        // Undo steps go first, then the script state, and the brush last, so neither is left
        // pointing at a destroyed brush.
        ClearUndoHistory();
        ScriptTest::TearDown();
        brush.reset();
        // A null factory withdraws the kind, which otherwise would stay registered for later
        // tests.
        SetCustomParamsFactory("Door", nullptr);
    }
    std::unique_ptr<WorldBrush> brush;
};

TEST_F(BrushScriptTest, RowsByNameInAnyCaseAreOneUndoStepEach)
{
    // Several rows are the inverse of their bit: writing false to ClimbEnabled sets WBF_NO_CLIMB.
    // The set column gives the expected state of the bit, not the value written.
    const struct {
        const char* script;
        int word;   // 1 or 2: the flags word; 0: a value check below
        uint32_t mask;
        bool set;
    } cases[] = {
        {"brush.castsunshadow = true", 1, WBF_CAST_SUN_SHADOW, true},
        {"brush.CASTSHADOWMAP = true", 1, WBF_CAST_SHADOW_MAP, true},
        {"brush.RecvSunShadow = false", 1, WBF_NO_RECV_SUN_SHADOW, true},
        {"brush.ClimbEnabled = false", 1, WBF_NO_CLIMB, true},
        {"brush.SunLight = false", 1, WBF_NO_SUN_LIGHT, true},
        {"brush.TestOccluderVis = false", 1, WBF_NO_TEST_OCCLUDER_VIS, true},
        {"brush.NoDraw = true", 1, WBF_NO_DRAW, true},
        {"brush.CastProjLight = false", 2, WBF2_NO_CAST_PROJ_LIGHT, true},
        {"brush.PhysicsWind = true", 2, WBF2_PHYSICS_WIND, true},
        {"brush.FilterAiShadows = false", 2, WBF2_FILTER_AI_SHADOWS, false},
    };
    for (const auto& c : cases) {
        // Both words are kept, so the undo check also notices a change to the word the row does
        // not belong to.
        const uint32_t before1 = brush->GetFlags1(), before2 = brush->GetFlags2();
        Run(c.script);
        ASSERT_FALSE(Errored()) << c.script;
        const uint32_t word = c.word == 1 ? brush->GetFlags1() : brush->GetFlags2();
        EXPECT_EQ((word & c.mask) != 0, c.set) << c.script;
        EXPECT_EQ(GetUndoCount(), 1) << c.script;
        UndoLast();
        EXPECT_EQ(brush->GetFlags1(), before1) << c.script;
        EXPECT_EQ(brush->GetFlags2(), before2) << c.script;
        // Empties the history so that the next row's count of 1 stands for its own write.
        ClearUndoHistory();
    }
    EXPECT_EQ(Eval("brush.CastShadowMap"), "boolean:false");
    EXPECT_EQ(Eval("brush.climbenabled"), "boolean:true");
    Run("brush.ViewDist = 5; brush.Brightness = 2; brush.Skin = 3");
    // 2500 is (5 * 10) squared: the stored distance is ten times the script value, and reading the
    // row gives 5 again.
    EXPECT_EQ(brush->GetViewDistSquared(), 2500.0f);
    EXPECT_EQ(brush->GetPackedColor(), 0xFFFFFFFFu);
    EXPECT_EQ(brush->GetSkin(), 0) << "no model: the skin stays";
    EXPECT_EQ(Eval("brush.ViewDist"), "float:5");
    EXPECT_EQ(Eval("brush.Prefab"), "string:");
}

TEST_F(BrushScriptTest, JointListPhysicsNamesAndIds)
{
    Run("brush.PhysicsJoint = 'HINGE'");
    EXPECT_EQ(brush->GetPhysicsJoint(), 1);
    EXPECT_NE(brush->GetFlags2() & WBF2_JOINT, 0u);
    // The text comes back in the list's own spelling, whatever case was written.
    EXPECT_EQ(Eval("brush.PhysicsJoint"), "string:hinge");
    EXPECT_NE(brush->GetEditFlags() & WBE_PHYSICS_EDITED, 0u);
    Run("brush.PhysicsJoint = 'spring'");
    EXPECT_EQ(brush->GetPhysicsJoint(), 1) << "a text that is no item of the list is refused";
    // Unlike an unknown text, an empty one is a valid write: it removes the joint and clears its
    // flag.
    Run("brush.PhysicsJoint = ''");
    EXPECT_EQ(brush->GetPhysicsJoint(), WorldBrush::kNoJoint);
    EXPECT_EQ(brush->GetFlags2() & WBF2_JOINT, 0u);
    EXPECT_EQ(Eval("brush.PhysicsJoint"), "string:");
    Run("brush.PhysicsJoint = 'ball'");
    UndoLast();
    EXPECT_EQ(brush->GetPhysicsJoint(), WorldBrush::kNoJoint) << "undo gives the joint back as it was";

    Run("brush.PhysicsShape = 'Sphere'");
    EXPECT_EQ(brush->m_PhysicsShape, 1);
    EXPECT_EQ(Eval("brush.PhysicsShape"), "string:Sphere");
    Run("brush.PhysicsShape = 'Pyramid'");
    EXPECT_EQ(brush->m_PhysicsShape, 1) << "a name absent from the list changes nothing";

    Run("brush.UniqueId = 'ABCD'");
    // The first character lands in the highest byte: 'A' is 0x41, 'D' is 0x44. An id of 0 stands
    // for no id and reads as empty text.
    EXPECT_EQ(brush->GetUniqueId(), 0x41424344u);
    EXPECT_EQ(Eval("brush.UniqueId"), "string:ABCD");
    Run("brush.UniqueId = ''");
    EXPECT_EQ(brush->GetUniqueId(), 0u);
    EXPECT_EQ(Eval("brush.UniqueId"), "string:");
    EXPECT_EQ(Eval("brush.OccluderID"), "string:") << "255 reads as empty";
}

TEST_F(BrushScriptTest, JointVectorsAndTintAreUndoableViews)
{
    brush->SetPhysicsJointAnchor({1, 2, 3});
    EXPECT_EQ(Eval("brush.PhysicsJointAnchor.x"), "float:1");
    EXPECT_EQ(Eval("tostring(brush.PhysicsJointAnchor)"), "string:[1.00, 2.00, 3.00]");
    Run("brush.PhysicsJointAnchor.y = 5");
    EXPECT_EQ(brush->GetPhysicsJointAnchor().y, 5.0f);
    // The field write passes through the view to the brush as one step; the setter called from C++
    // above recorded none.
    EXPECT_EQ(GetUndoCount(), 1);
    UndoLast();
    EXPECT_EQ(brush->GetPhysicsJointAnchor().y, 2.0f);
    Run("brush.PhysicsJointAxis = {x = 0, y = 0, z = 4}");
    // (0, 0, 4) has length 4, so z becomes 4 / 4 = 1. A zero vector has no direction to scale,
    // hence the fixed axis below.
    EXPECT_EQ(brush->GetPhysicsJointAxis().z, 1.0f) << "stored normalised";
    Run("brush.PhysicsJointAxis = {x = 0, y = 0, z = 0}");
    EXPECT_EQ(brush->GetPhysicsJointAxis().x, 1.0f) << "a zero axis becomes x";

    Run("brush.color = {a = 255, r = 64, g = 128, b = 255}");
    EXPECT_EQ(brush->GetColor(), 0xFF4080FFu);
    // The packed tint halves each colour channel and keeps alpha: 0x40 to 0x20, 0x80 to 0x40, 0xFF
    // to 0x80 rounded up. That is why Brightness 2 in the earlier test brings white back to full.
    EXPECT_EQ(brush->GetPackedColor(), 0xFF204080u);
    EXPECT_EQ(Eval("brush.col.g"), "number:128");
    // The names color, col and diffuse all reach the same tint, so this changes the red set above
    // and leaves the rest.
    Run("brush.diffuse.r = 0");
    EXPECT_EQ(brush->GetColor(), 0xFF0080FFu);
    UndoLast();
    EXPECT_EQ(brush->GetColor(), 0xFF4080FFu);
}

TEST_F(BrushScriptTest, CustomParamsTableAndTheAddAndRemoveCallables)
{
    Run("brush.add_door()");
    ASSERT_EQ(brush->GetNumCustomParams(), 1);
    // The cast holds because the "Door" factory is WordParams::Make.
    static_cast<WordParams*>(brush->GetCustomParamsAt(0))->m_Word = 7;
    // The table takes a position counted from 1, as Lua does, or the kind's name in either case.
    for (const char* key : {"brush.custom[1].word", "brush.custom.Door.word", "brush.custom.door.word"})
        EXPECT_EQ(Eval(key), "number:7") << key;
    EXPECT_EQ(Eval("brush.custom[2]"), "nil:nil");
    Run("brush.add_door()");
    ASSERT_EQ(brush->GetNumCustomParams(), 2);
    // Kept to tell by address which of the two blocks survives the removal.
    IBrushCustomParams* second = brush->GetCustomParamsAt(1);
    Run("brush.remove_door()");
    ASSERT_EQ(brush->GetNumCustomParams(), 1);
    EXPECT_EQ(brush->GetCustomParamsAt(0), second) << "the first door went";
    Run("brush.add_cloth()");
    EXPECT_EQ(brush->GetNumCustomParams(), 1) << "a kind without a factory adds nothing";
    EXPECT_EQ(GetUndoCount(), 0) << "not undoable";
}

} // namespace
} // namespace Zint::Test
