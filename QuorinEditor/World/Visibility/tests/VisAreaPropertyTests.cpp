/*
 * Runs Lua snippets against a visibility area and checks both the fields they store and the text a
 * script reads back. The fixture exposes the area as a and two plain test objects as d and c, and
 * clears the undo history around each test so that counts and UndoLast concern that test's own
 * edits. The last test leaves Lua out and passes row numbers to OnPropertyChanged, whose
 * conversions differ: a floor of 300 is an error in a script but wraps there.
 */
#include "World/Visibility/VisAreaObject.h"

#include <gtest/gtest.h>

#include "Kernel/FourCC.h"
#include "Undo/UndoInterface.h"
#include "World/tests/WorldTestDoubles.h"
#include "script/tests/ScriptFixture.h"

namespace Zint {
namespace {

// A name's place between the bars is its stored index: off 0, Hall 1, Cave 2. 'cave' also finds 2,
// so the match ignores case.
std::string Reverbs() { return "off|Hall|Cave"; }

class AreaScript : public Zint::testing::ScriptTest {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        ClearUndoHistory();
        SetReverbNameList(&Reverbs);
        area.SetName("Hall");
        door.SetName("Door1");
        crate.SetName("Crate");
        Expose(&area, "a");
        Expose(&door, "d");
        Expose(&crate, "c");
    }
    void TearDown() override
    {
        ClearUndoHistory();
        // The list function is set outside the fixture, so it is taken back before the next test.
        SetReverbNameList(nullptr);
        ScriptTest::TearDown();
    }
    void Expose(ObjectClass* o, const char* name)
    {
        // Push leaves the object on the Lua stack and lua_setglobal pops it, so the stack ends
        // level.
        ILuaObject::Push(o, L);
        lua_setglobal(L, name);
    }
    VisAreaObject area;
    ::Zint::Test::TestObject door{OBJ_CLASSID_BRUSH};
    ::Zint::Test::TestObject crate{OBJ_CLASSID_SOUND};
};

TEST_F(AreaScript, ValuesHaveTheirTypes)
{
    area.m_Floor = 3;
    area.m_Reverb = 1;
    EXPECT_EQ(Eval("a.Floor"), "number:3");
    EXPECT_EQ(Eval("a.Brightness"), "float:1");
    EXPECT_EQ(Eval("a.Reverb"), "string:Hall");
    EXPECT_EQ(Eval("a.Enabled"), "boolean:true");
    // A fresh UID is 0xFFFFFFFF, the unset mark, and it reads as an empty text.
    EXPECT_EQ(Eval("a.UID"), "string:");

    Run("a.Reverb = 'cave'");
    EXPECT_EQ(area.m_Reverb, 2u);
    // An unknown name is no script error: it stores the unset mark.
    Run("a.Reverb = 'nowhere'");
    EXPECT_EQ(area.m_Reverb, 0xFFFFFFFFu);
    EXPECT_EQ(Eval("a.Reverb"), "string:");
    Run("a.OccluderSkipID = ''");
    EXPECT_EQ(area.m_OccluderSkipId, 0xFFFFFFFFu);
    EXPECT_EQ(Eval("a.OccluderSkipID"), "string:");
    Run("a.UID = 'ROOM'; a.Floor2 = 255");
    EXPECT_EQ(area.m_Uid, MakeFourCC("ROOM"));
    EXPECT_EQ(area.m_Floor2, 255);
    EXPECT_FALSE(Errored());
}

// Values a stored field cannot hold are script errors, not wrapped or cut, and change nothing.
TEST_F(AreaScript, OutOfRangeValuesAreScriptErrors)
{
    area.m_Floor = 3;
    area.m_Floor2 = 4;
    area.m_Uid = MakeFourCC("ROOM");
    area.m_OccluderSkipId = MakeFourCC("SKIP");
    const char* const cases[][2] = {{"a.Floor = 300", "visarea.Floor takes 0 to 255"},
                                    {"a.Floor = -1", "visarea.Floor takes 0 to 255"},
                                    {"a.Floor2 = 256", "visarea.Floor2 takes 0 to 255"},
                                    {"a.UID = 'ROOMS'", "visarea.UID takes at most 4 characters"},
                                    {"a.OccluderSkipID = 'SKIPPED'", "visarea.OccluderSkipID takes at most 4 characters"}};
    for (const auto& c : cases) {
        Run(c[0]);
        EXPECT_TRUE(out.Has(c[1])) << c[0];
    }
    EXPECT_EQ(area.m_Floor, 3);
    EXPECT_EQ(area.m_Floor2, 4);
    EXPECT_EQ(area.m_Uid, MakeFourCC("ROOM"));
    EXPECT_EQ(area.m_OccluderSkipId, MakeFourCC("SKIP"));
    // A refused write leaves no undo step either.
    EXPECT_EQ(GetUndoCount(), 0);
}

TEST_F(AreaScript, SettingsWritesAreUndoSteps)
{
    // White makes the packing easy to follow: each channel comes to 128 times the brightness, so 1
    // gives 0x80 and 2 gives 256.
    area.m_Diffuse = 0xFFFFFFFF;
    Run("a.Brightness = 2");
    EXPECT_EQ(area.m_PackedDiffuse, 0xFF000000u);   // 256 kept to its low 8 bits
    UndoLast();
    EXPECT_FLOAT_EQ(area.m_Brightness, 1.0f);
    EXPECT_EQ(area.m_PackedDiffuse, 0xFF808080u);
    Run("a.Diffuse.r = 0");
    EXPECT_EQ(area.m_Diffuse, 0xFF00FFFFu);
    EXPECT_EQ(area.m_PackedDiffuse, 0xFF008080u);
    UndoLast();
    EXPECT_EQ(area.m_Diffuse, 0xFFFFFFFFu);

    // LightMask counts from 1, so [3] is bit 2: the initial 0x1 becomes 0x5. Each assignment is
    // its own undo step, hence three undos.
    Run("a.Enabled = false; a.SunLight = true; a.LightMask[3] = true");
    EXPECT_TRUE(area.m_Disabled);
    EXPECT_TRUE(area.m_SunLight);
    EXPECT_EQ(area.m_LightMask, 0x5u);
    UndoLast();
    UndoLast();
    UndoLast();
    EXPECT_FALSE(area.m_Disabled);
    EXPECT_FALSE(area.m_SunLight);
    EXPECT_EQ(area.m_LightMask, 0x1u);

    Run("a.TableFilter.Alpha = 0.5; a.TableFilter.LookupTexture = 'game:lut.dds'; a.DOFFilter.Far = 40");
    EXPECT_FLOAT_EQ(area.m_TableFilterAlpha, 0.5f);
    EXPECT_STREQ(area.GetLookupTextureName(), "game:lut.dds");
    EXPECT_FLOAT_EQ(area.m_Dof[2], 40.0f);
    EXPECT_EQ(Eval("a.TableFilter.LookupTexture"), "string:game:lut.dds");
    // Two undos take back Far and then the texture; the alpha stays changed.
    UndoLast();
    UndoLast();
    EXPECT_STREQ(area.GetLookupTextureName(), "");
    EXPECT_FALSE(Errored());
}

TEST_F(AreaScript, ErrorsForTablesAsValues)
{
    const char* const cases[][2] = {{"a.Ambient = 1", "Can't use visarea.ambient as lvalue"},
                                    {"a.DOFFilter = 1", "Can't use visarea.doffilter as lvalue"},
                                    {"local x = a.custom", "Custom params is not available from script yet"}};
    for (const auto& c : cases) {
        Run(c[0]);
        EXPECT_TRUE(out.Has(c[1])) << c[0];
    }
}

TEST_F(AreaScript, DoorsTable)
{
    Run("a.Doors[1] = d");
    ASSERT_EQ(area.m_Doors.size(), 1u);
    EXPECT_EQ(area.m_Doors[0].GetPtr(), &door);
    Run("a.Doors[2] = d");   // already a door
    EXPECT_EQ(Eval("a.Doors.size"), "number:1");
    EXPECT_EQ(Eval("a.Doors[1].name"), "string:Door1");
    // The crate differs from the door in its class id, which decides whether it may be a door.
    Run("a.Doors[2] = c");
    EXPECT_TRUE(out.Has("Bad argument. Bad door param"));
    Run("a.Doors[0] = d");
    EXPECT_TRUE(out.Has("Bad door index"));
    Run("a.Doors[1] = nil");
    EXPECT_TRUE(area.m_Doors.empty());
    EXPECT_EQ(GetUndoCount(), 0);   // door edits are not undo steps
}

TEST(AreaProperties, GridRowsApplyToTheArea)
{
    VisAreaObject area;
    area.m_Diffuse = 0xFFFFFFFF;
    area.OnPropertyChanged(6, LuaValue::Float(2.0f));
    EXPECT_EQ(area.m_PackedDiffuse, 0xFF000000u);
    area.OnPropertyChanged(7, LuaValue::Str(""));
    EXPECT_EQ(area.m_OccluderSkipId, 0u);   // the grid takes 0 for an empty text
    // A name without a prefix gets "game:", while one that has its own keeps it.
    area.OnPropertyChanged(22, LuaValue::Str("lut.dds"));
    EXPECT_STREQ(area.GetLookupTextureName(), "game:lut.dds");
    area.OnPropertyChanged(22, LuaValue::Str("levels:lut.dds"));
    EXPECT_STREQ(area.GetLookupTextureName(), "levels:lut.dds");
    area.OnPropertyChanged(35, LuaValue::Int(0x000080FF));   // the grid's colour: red in the low byte
    EXPECT_EQ(area.m_FogPackedColor, 0x00FF8000u);
    EXPECT_FLOAT_EQ(area.m_Fog[6], 1.0f);
    // Row 42 sets bit 2 and row 40 clears bit 0, turning the initial 0x1 into 0x4.
    area.OnPropertyChanged(42, LuaValue::Bool(true));
    area.OnPropertyChanged(40, LuaValue::Bool(false));
    EXPECT_EQ(area.m_LightMask, 0x4u);
    area.OnPropertyChanged(104, LuaValue::Bool(true));
    EXPECT_EQ(area.m_SoundMask, 0x80000000u);
    // 300 - 256 = 44: the grid keeps the low 8 bits.
    area.OnPropertyChanged(13, LuaValue::Int(300));
    EXPECT_EQ(area.m_Floor2, 44);
    // This and row 33 set both ends to 0.5, so the range is zero and has no inverse.
    area.m_Fog[0] = 0.5f;
    area.OnPropertyChanged(33, LuaValue::Float(0.5f));
    area.UpdateFogDistances(100.0f);
    EXPECT_FLOAT_EQ(area.m_Fog[4], 1.0f);   // start equal to end: inverse range 1
}

}  // namespace
}  // namespace Zint
