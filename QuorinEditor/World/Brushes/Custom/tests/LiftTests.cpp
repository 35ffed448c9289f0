// Lifts: every store version, the door-count and floor limits, the export record, door levels and the
// script arrays; light switches: the reference list that stays aligned and the export key order.
#include "World/Brushes/Custom/LiftParams.h"
#include "World/Brushes/Custom/tests/CustomFixture.h"

#include <cmath>

namespace Zint::Test {
namespace {

using LiftTest = CustomTest;

// A lift record of the version with recognisable values; `doors` door references of key 0.
Bytes LiftRecord(uint32_t version, uint32_t doors = 8, int32_t floors = 2)
{
    // Each version only appends to the one before, so the checks below add up instead of choosing
    // one layout. With eight doors, 0x1000 takes 112 bytes, 0x1001 adds 13 (a 9-byte text and a
    // word), 0x1002 adds 24, 0x1003 adds 11 and 0x1004 adds 9, for 169 in all.
    Bytes b;
    b.u32(version).u32(0x1).u32(doors);
    // A key of 0 stands alone; a reference that is set would be followed by more data, as the
    // light switch record shows.
    for (uint32_t i = 0; i < doors; ++i)
        b.u32(0);
    b.u32(0).f32(0).f32(0).f32(1);
    // Each level equals its index, so a shifted read shows up at once: slot 7 must hold 7.
    for (uint32_t i = 0; i < doors; ++i)
        b.f32(float(i));
    b.f32(5).f32(2).f32(0.5f).u32(uint32_t(floors)).f32(3);
    if (version >= 0x1001)
        b.text("engine").u32(2);
    if (version >= 0x1002)
        b.f32(1).f32(2).f32(3).f32(4).f32(5).f32(6);
    if (version >= 0x1003)
        b.text("on").text("off");
    if (version >= 0x1004)
        b.text("OnLift");
    return b;
}

// Fields that a version doesn't have must keep the defaults of a new lift: floor 1, a near box
// size of 10 and empty texts.
TEST_F(LiftTest, EveryStoreVersionReadsItsOwnFields)
{
    for (uint32_t version = 0x1000; version <= 0x1004; ++version) {
        SCOPED_TRACE(version);
        LiftCustomParams lift;
        bool all = false;
        ASSERT_TRUE(Load(lift, LiftRecord(version).b, &all));
        EXPECT_TRUE(all);
        EXPECT_EQ(lift.m_LiftFlags, 1u);
        EXPECT_EQ(lift.m_Direction.z, 1.0f);
        EXPECT_EQ(lift.m_Levels[7], 7.0f);
        EXPECT_EQ(lift.m_NumFloors, 2);
        EXPECT_EQ(lift.m_WaitTime, 3.0f);
        EXPECT_EQ(lift.m_SoundEngine, version >= 0x1001 ? "engine" : "");
        EXPECT_EQ(lift.m_CurrentFloor, version >= 0x1001 ? 2 : 1);
        EXPECT_EQ(lift.m_CustomNearOffset.x, version >= 0x1002 ? 1.0f : 0.0f);
        EXPECT_EQ(lift.m_CustomNearSize.x, version >= 0x1002 ? 4.0f : 10.0f);
        EXPECT_EQ(lift.m_SoundTurnOff, version >= 0x1003 ? "off" : "");
        EXPECT_EQ(lift.m_ScriptCallback, version >= 0x1004 ? "OnLift" : "");
        // Storing the loaded lift, loading that and storing again must give the same bytes, so an
        // old record settles into one stable form after its first save.
        LiftCustomParams again;
        ASSERT_TRUE(Load(again, Stored(lift)));
        EXPECT_EQ(Stored(again), Stored(lift));
    }
}

// The door count and the floor count are checked separately, because each of them indexes arrays
// of eight. Loading refuses a ninth, while a grid edit is clamped: 40 becomes 8.
TEST_F(LiftTest, NewerVersionsAndCountsBeyondEightAreRefused)
{
    LiftCustomParams lift;
    EXPECT_FALSE(Load(lift, LiftRecord(0x1005).b));
    EXPECT_TRUE(out.Has("WARNING: Invalid lift serialize version <0x1005>"));
    EXPECT_FALSE(Load(lift, LiftRecord(0x1004, 9).b)) << "nine doors do not fit the eight slots";
    EXPECT_FALSE(Load(lift, LiftRecord(0x1004, 8, 9).b)) << "nine floors do not fit the eight levels";
    bool all = false;
    // The count governs both the door keys and the levels. With 3 the record holds three of each,
    // and reading eight would run into the fields behind them.
    EXPECT_TRUE(Load(lift, LiftRecord(0x1004, 3).b, &all)) << "fewer doors are read as stored";
    EXPECT_TRUE(all);
    Edit(lift, 3, 40);
    EXPECT_EQ(lift.m_NumFloors, 8) << "an edit past eight floors stops at eight";
    MemoryExporter exporter;
    EXPECT_TRUE(lift.ExportToGame(&exporter));
}

// Ten words come before the engine sound, so both halves start reading at byte 40. Then follow the
// floor count, a level and a door key for each floor, a 12-byte centre and the current floor
// counted from 0.
TEST_F(LiftTest, ExportRecordFloorsCentreAndNearBox)
{
    WorldBrush* car = AddBrush("Car");
    WorldBrush* door = AddBrush("Door1");
    LiftCustomParams lift;
    lift.SetParent(car);
    lift.m_NumFloors = 0;
    {
        const std::vector<uint8_t> bytes = Exported(lift, LiftCustomParams::kTypeId);
        Reader r{bytes};
        EXPECT_EQ(r.u32(), 0x1001u);
        r.at = 4 * 10;
        EXPECT_EQ(r.text(), "");
        EXPECT_EQ(r.u32(), 0u);
        r.at += 12;   // no floors: the centre follows the dynamic door
        EXPECT_EQ(int32_t(r.u32()), 0) << "floor 1 exports 0";
        EXPECT_EQ(r.text(), "");
    }
    lift.m_NumFloors = 2;
    lift.m_Levels[0] = 4.0f;
    // Setting the target directly bypasses SetDoor, which would fill the level from the door's
    // box. The level therefore stays unset and is exported as infinity.
    lift.m_Doors[1].SetTarget(door);
    lift.m_CurrentFloor = 2;
    lift.m_LiftFlags = LiftCustomParams::CUSTOM_NEAR_BOX;
    lift.m_CustomNearOffset = Vector3(1, 2, 3);
    lift.m_ScriptCallback = "cb";
    const std::vector<uint8_t> bytes = Exported(lift, LiftCustomParams::kTypeId);
    Reader r{bytes};
    r.at = 4 * 10;
    r.text();
    r.u32();
    EXPECT_EQ(r.f32(), 4.0f);
    EXPECT_EQ(r.u32(), 0u);
    EXPECT_TRUE(std::isinf(r.f32()));
    EXPECT_EQ(r.u32(), door->GetExportKey());
    // Skips the centre. The floor after it is 1, because floor 2 is exported counted from 0.
    r.at += 12;
    EXPECT_EQ(int32_t(r.u32()), 1);
    // With CUSTOM_NEAR_BOX set, offset and size follow as 24 bytes. The x offset is read here and
    // the other 20 are skipped to reach the texts.
    EXPECT_EQ(r.f32(), 1.0f);
    r.at += 8 + 12;
    EXPECT_EQ(r.text(), "");
    EXPECT_EQ(r.text(), "");
    EXPECT_EQ(r.text(), "cb");
    EXPECT_FALSE(r.More());
}

// A level that is still unset takes the lower y of the door's box, here -3. A later door doesn't
// overwrite it, so levels entered by hand survive a change of door.
TEST_F(LiftTest, DoorSetsAnUnsetLevelOnce)
{
    StandIn* low = Add(OBJ_CLASSID_BRUSH, "Low");
    low->box = Box3(Vector3(0, -3, 0), Vector3(1, 5, 1));
    StandIn* high = Add(OBJ_CLASSID_BRUSH, "High");
    high->box = Box3(Vector3(0, 7, 0), Vector3(1, 9, 1));
    LiftCustomParams lift;
    lift.SetDoor(1, low);
    EXPECT_EQ(lift.m_Levels[1], -3.0f);
    lift.SetDoor(1, high);
    EXPECT_EQ(lift.m_Levels[1], -3.0f) << "a set level stays";
    lift.SetDoor(8, high);   // outside the eight slots: ignored
    // A door picked by name in the grid also fills its unset level: local row 9 is the first door,
    // and level 0 becomes 7.
    Edit(lift, 9, 0, 0, "High");
    EXPECT_EQ(lift.m_Doors[0].GetPtr(), high);
    EXPECT_EQ(lift.m_Levels[0], 7.0f);
}

// Script names count from 1 and the arrays from 0, so Level_3 is m_Levels[2] and Door[5] is
// m_Doors[4].
TEST_F(LiftTest, ScriptRowsAndArrays)
{
    StandIn* door = Add(OBJ_CLASSID_BRUSH, "D2");
    WorldBrush* car = AddBrush("Car");
    car->AddCustomParam(std::make_unique<LiftCustomParams>());
    auto* lift = static_cast<LiftCustomParams*>(car->GetCustomParamsAt(0));
    Global("lift", lift);
    Global("door", door);
    EXPECT_EQ(Eval("lift.Level_3"), "nil:nil") << "no such row while NumFloors is below 3";
    // NumFloors has to be written first, since the Level_3 row exists only from three floors on.
    Run("lift.NumFloors = 3; lift.Level_3 = 12");
    EXPECT_EQ(lift->m_Levels[2], 12.0f);
    EXPECT_EQ(Eval("lift.Level_3"), "float:12");
    EXPECT_EQ(Eval("lift.Door_1"), "nil:nil") << "browse rows read nil";
    Run("lift.Door_2 = 'D2'");
    EXPECT_EQ(lift->m_Doors[1].GetPtr(), door);
    ClearUndoHistory();
    // The array form reaches all eight slots whatever NumFloors is; slot 5 is set here with three
    // floors.
    Run("lift.Door[5] = door");
    ASSERT_FALSE(Errored());
    EXPECT_EQ(lift->m_Doors[4].GetPtr(), door);
    EXPECT_EQ(GetUndoCount(), 1);
    EXPECT_EQ(Eval("lift.Door[5].name"), "string:D2");
    UndoLast();
    EXPECT_EQ(lift->m_Doors[4].GetPtr(), nullptr);
    // Writes to a bad Level index are dropped without an error, and reading one gives nil. Door
    // answers a bad index with a message instead.
    Run("lift.Level[8] = 2.5; lift.Level[9] = 1; lift.Level.x = 1");
    ASSERT_FALSE(Errored());
    EXPECT_EQ(lift->m_Levels[7], 2.5f);
    EXPECT_EQ(Eval("lift.Level[9]"), "nil:nil");
    Run("local y = lift.Door.x");
    EXPECT_TRUE(out.Has("Can't index x at metatable"));
    Run("lift.Door[9] = door");
    EXPECT_TRUE(out.Has("Can't index 9 at metatable"));
    Run("lift.CustomNearBoxSize = 1");
    EXPECT_TRUE(out.Has("TODO"));
}

using LightSwitchTest = CustomTest;

// The record holds four references, but only three lights are kept. The fourth must still be
// consumed, or its 4-byte key would be taken for the first offset float and shift the rest.
TEST_F(LightSwitchTest, ExtraReferencesAreDroppedAndTheRecordStaysAligned)
{
    StandIn* lamp = Add(OBJ_CLASSID_LIGHT, "Lamp");
    lamp->SetOldPointer(0x55);
    Bytes b;
    b.u32(2).f32(4.0f).u32(1).u32(4);
    for (int i = 0; i < 4; ++i)
        b.u32(i == 3 ? 0 : 0x55).u32(OBJ_CLASSID_LIGHT);
    // the fourth reference is empty: only its key
    b.b.resize(b.b.size() - 4);
    b.f32(1).f32(2).f32(3);
    LightSwitchCustomParams sw;
    bool all = false;
    ASSERT_TRUE(Load(sw, b.b, &all));
    EXPECT_TRUE(all);
    EXPECT_EQ(sw.m_Radius, 4.0f);
    EXPECT_EQ(sw.m_AiPosOffset.z, 3.0f);
    // Loading only notes the old key 0x55; the lamp is looked up through it once the references
    // are resolved.
    ResolveObjectRefs();
    EXPECT_EQ(sw.m_Lights[2].GetPtr(), lamp);

    // Version 1 ends after the reference count and has no offset, so 16 bytes are a complete
    // record.
    Bytes v1;
    v1.u32(1).f32(3.0f).u32(0).u32(0);
    LightSwitchCustomParams old;
    ASSERT_TRUE(Load(old, v1.b, &all));
    EXPECT_TRUE(all);
    EXPECT_EQ(old.m_Radius, 3.0f);
    Bytes v3;
    v3.u32(3).f32(3.0f).u32(0).u32(0);
    EXPECT_FALSE(Load(old, v3.b));
}

// Only the third slot is set, yet its handle comes first and zeros fill the other two places. A
// light's slot can't be told from the export.
TEST_F(LightSwitchTest, ExportPutsSetLightsFirst)
{
    StandIn* lamp = Add(OBJ_CLASSID_LIGHT, "Lamp");
    LightSwitchCustomParams sw;
    Edit(sw, 4, 0, 0, "Lamp");
    Edit(sw, 1, 1);
    EXPECT_EQ(sw.m_Lights[2].GetPtr(), lamp);
    const std::vector<uint8_t> bytes = Exported(sw, LightSwitchCustomParams::kTypeId);
    Reader r{bytes};
    EXPECT_EQ(r.f32(), 2.0f);
    EXPECT_EQ(r.u32(), lamp->GetHandle());
    EXPECT_EQ(r.u32(), 0u);
    EXPECT_EQ(r.u32(), 0u);
    r.at += 12;
    EXPECT_FALSE(r.More());
    LightSwitchCustomParams back;
    ASSERT_TRUE(Load(back, Stored(sw)));
    EXPECT_EQ(back.m_SwitchFlags, 1u);
    sw.m_AiPosOffset = Vector3(1, 1, 1);
    const std::unique_ptr<IBrushCustomParams> copy = sw.Clone();
    auto* c = static_cast<LightSwitchCustomParams*>(copy.get());
    // The copy keeps its light, but its offset starts at zero instead of taking the source's 1, 1,
    // 1.
    EXPECT_EQ(c->m_Lights[2].GetPtr(), lamp);
    EXPECT_EQ(c->m_AiPosOffset.x, 0.0f);
}

} // namespace
} // namespace Zint::Test
