// Doors: the store mask byte and its optional parts, the export word with the fade bit and the lock
// code, the grid's mode-dependent row, the script names and the clone.
#include "World/Brushes/Custom/DoorParams.h"
#include "World/Brushes/Custom/tests/CustomFixture.h"

#include "Kernel/FourCC.h"

namespace Zint::Test {
namespace {

using DoorTest = CustomTest;

// The mask has 0x12 set in each row here, and the optional parts add to it: 0x01 for a second
// door, 0x04 for a fade other than 1, 0x08 for a nonzero string id. With all three, 0x12 + 0x01 +
// 0x04 + 0x08 gives 0x1F. A new optional part needs its own bit, or old records would be read out
// of step.
TEST_F(DoorTest, StoreMaskNamesTheOptionalPartsAndRoundTrips)
{
    WorldBrush* partner = AddBrush("Partner");
    partner->SetOldPointer(0x77);
    const struct {
        const char* name;
        bool second;
        float fade;
        uint32_t stringId;
        uint8_t mask;
    } cases[] = {
        {"defaults", false, 1.0f, 0, 0x12},
        {"second door", true, 1.0f, 0, 0x13},
        {"fade", false, 0.5f, 0, 0x16},
        {"string id", false, 1.0f, MakeFourCC("DR01"), 0x1A},
        {"all", true, 0.25f, MakeFourCC("XY  "), 0x1F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DoorCustomParams door;
        door.m_Mode = 1;
        door.m_NonLinearPower = 2.0f;
        door.m_OpenSound = "door_open";
        door.m_AIFadeSound = c.fade;
        door.m_StringId = c.stringId;
        // Without a target the reference counts as absent, so bit 0x01 stays clear and no bytes
        // are stored for it.
        if (c.second)
            door.m_SecondDoor.SetTarget(partner);
        const std::vector<uint8_t> bytes = Stored(door);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes[0], c.mask);
        DoorCustomParams back;
        bool all = false;
        ASSERT_TRUE(Load(back, bytes, &all));
        // The file position must equal the record size after loading. A part that is written but
        // not read back would pass the value checks and fail only here.
        EXPECT_TRUE(all);
        EXPECT_EQ(back.m_Mode, 1u);
        EXPECT_EQ(back.m_NonLinearPower, 2.0f);
        EXPECT_EQ(back.m_OpenSound, "door_open");
        EXPECT_EQ(back.m_AIFadeSound, c.fade);
        EXPECT_EQ(back.m_StringId, c.stringId);
    }
}

// Mask 0x02 lacks the 0x10 bit, so the record ends after the two sounds, with no mode or power
// behind them. That absence is treated differently from a missing fade: mode and power go back to
// 0 and 1, while the fade keeps what the block held before the load.
TEST_F(DoorTest, OlderRecordWithoutModePartResetsModeAndPower)
{
    Bytes b;
    b.u8(0x02).u32(0x5).f32(2.0f).f32(100.0f).u32(0).u32(3).text("o").text("c");
    DoorCustomParams door;
    // These start values differ from the defaults, so a reset field can be told from one the load
    // never touched.
    door.m_Mode = 1;
    door.m_NonLinearPower = 3.0f;
    door.m_AIFadeSound = 0.75f;
    bool all = false;
    ASSERT_TRUE(Load(door, b.b, &all));
    EXPECT_TRUE(all);
    EXPECT_EQ(door.m_DoorFlags, 0x5u);
    EXPECT_EQ(door.m_LockPick, 3);
    EXPECT_EQ(door.m_CloseSound, "c");
    EXPECT_EQ(door.m_Mode, 0u);
    EXPECT_EQ(door.m_NonLinearPower, 1.0f);
    EXPECT_EQ(door.m_AIFadeSound, 0.75f) << "absent parts keep their values";
}

// One door is exported several times on purpose, because an export changes the door's own flag
// word. The record is six 4-byte words, two texts, five more words, and a 16-bit lock code only
// when DOOR_SAFE_CODE_LOCK is set.
TEST_F(DoorTest, ExportWordFadeBitStringIdAndLockCode)
{
    WorldBrush* partner = AddBrush("Partner");
    StandIn* portal = Add(OBJ_CLASSID_PORTAL, "Portal01");
    portal->uniqueId = 0x1234;
    DoorCustomParams door;
    door.m_AIFadeSound = 0.5f;
    door.m_StringId = MakeFourCC("ABCD");
    door.m_Portal.SetTarget(portal);
    door.m_SecondDoor.SetTarget(partner);
    door.m_OpenSound = "open";
    {
        const std::vector<uint8_t> bytes = Exported(door, DoorCustomParams::kTypeId);
        Reader r{bytes};
        EXPECT_EQ(r.u32(), 0x70000001u);
        EXPECT_EQ(r.f32(), 1.0f);
        EXPECT_EQ(r.f32(), 90.0f);
        // The portal goes out as its unique id, while the second door two words later goes out as
        // its export key. The two are not interchangeable.
        EXPECT_EQ(r.u32(), 0x1234u);
        EXPECT_EQ(r.u32(), 0u);
        EXPECT_EQ(r.u32(), partner->GetExportKey());
        EXPECT_EQ(r.text(), "open");
        EXPECT_EQ(r.text(), "");
        EXPECT_EQ(r.f32(), 0.5f);
        EXPECT_EQ(r.u32(), 3u);
        EXPECT_EQ(r.u32(), MakeFourCC("ABCD"));
        EXPECT_EQ(r.u32(), 0u);
        EXPECT_EQ(r.f32(), 1.0f);
        EXPECT_FALSE(r.More()) << "no lock code without SafeCodeLock";
    }
    // Fade and string id return to their defaults, yet the next export still carries 0x20000000,
    // since the first export left that bit in the door.
    door.m_AIFadeSound = 1.0f;
    door.m_StringId = 0;
    door.m_DoorFlags |= DOOR_SAFE_CODE_LOCK;   // hidden in the grid with LockPick 0, still exported
    // The record ends in a generated code, so the generator is put back to the same seed before
    // each of the two exports. Without that the byte comparison could fail on the last two bytes.
    SeedDoorLockCodes(7);
    const std::vector<uint8_t> first = Exported(door, DoorCustomParams::kTypeId);
    SeedDoorLockCodes(7);
    const std::vector<uint8_t> again = Exported(door, DoorCustomParams::kTypeId);
    EXPECT_EQ(first, again) << "a seeded generator repeats the codes";
    Reader r{first};
    EXPECT_EQ(r.u32() & 0x20000000u, 0x20000000u) << "the fade bit stays set once exported";
    // Skips the six leading words, 24 bytes, and lands on the length of the open sound.
    r.at = 4 * 6;
    EXPECT_EQ(r.text(), "open");
    EXPECT_EQ(r.text(), "");
    EXPECT_EQ(r.f32(), 1.0f);
    EXPECT_EQ(r.u32(), 2u);
    EXPECT_EQ(r.u32(), 0u);
    EXPECT_EQ(r.f32(), 1.0f);
    // The lock code is the last two bytes of the record. Its range leaves out both 0 and 65535.
    const uint16_t code = r.u16();
    EXPECT_GE(code, 1);
    EXPECT_LE(code, 65534);
    EXPECT_FALSE(r.More());
    for (int i = 0; i < 200; ++i) {
        const uint16_t c = NextDoorLockCode();
        ASSERT_TRUE(c >= 1 && c <= 65534);
    }
}

// Row ids are the block's base plus a local id. With base 100, local row 3 is found at 103 and
// local row 22 at 122, whereas Edit takes the local id and adds the base itself.
TEST_F(DoorTest, GridRowsFollowModeAndLockPick)
{
    DoorCustomParams door;
    CustomParamGrid grid = Fill(door, 100);
    ASSERT_NE(grid.Find(103), nullptr);
    EXPECT_EQ(grid.Find(103)->label, "RotateAngle");
    EXPECT_EQ(grid.Find(103)->maximum, 145.0f);
    EXPECT_EQ(grid.Find(122), nullptr);
    // Switching to mode 1 gives local row 3 another label and other limits under the same id. A
    // lock pick of 2 then makes local row 22 appear.
    Edit(door, 16, 1);
    Edit(door, 6, 2);
    grid = Fill(door, 100);
    EXPECT_EQ(grid.Find(103)->label, "DistancePersent");
    EXPECT_EQ(grid.Find(103)->minimum, 25.0f);
    EXPECT_EQ(grid.Find(103)->maximum, 250.0f);
    ASSERT_NE(grid.Find(122), nullptr);
    EXPECT_EQ(grid.Find(122)->label, "SafeCodeLock");
    Edit(door, 15, 0, 0, "ZZ");
    // This Fill moves the base from 100 to 0, so the row is now looked up as 15 and the edit below
    // works from the new base as well.
    EXPECT_EQ(Fill(door).Find(15)->text, "ZZ  ") << "a FourCC text is blank-padded";
    Edit(door, 15, 0, 0, "");
    // Empty text clears the id to 0; it is not padded to four blanks as a short text would be.
    EXPECT_EQ(door.m_StringId, 0u);
}

// Property names and mode texts are matched without regard to letter case. An unknown mode text
// leaves the value alone but still costs an undo step, which is why two writes give a count of 2.
TEST_F(DoorTest, ScriptModeObjectsAndSounds)
{
    StandIn* portal = Add(OBJ_CLASSID_PORTAL, "P1");
    WorldBrush* partner = AddBrush("Partner");
    WorldBrush* brush = AddBrush("Gate");
    // The brush takes ownership of the block, so the test fetches a plain pointer back and may use
    // it only while the block stays on the brush.
    brush->AddCustomParam(std::make_unique<DoorCustomParams>());
    auto* door = static_cast<DoorCustomParams*>(brush->GetCustomParamsAt(0));
    Global("door", door);
    Global("portal", portal);
    Global("partner", partner);
    EXPECT_EQ(Eval("door.mode"), "string:Simple");
    Run("door.Mode = 'LIFT'");
    EXPECT_EQ(door->m_Mode, 1u);
    Run("door.Mode = 'sideways'");
    EXPECT_EQ(door->m_Mode, 1u);
    EXPECT_EQ(GetUndoCount(), 2) << "an unknown text still records";
    Run("door.portal = portal; door.SecondDoor = partner; door.OpenSound = 'creak'");
    ASSERT_FALSE(Errored());
    EXPECT_EQ(door->m_Portal.GetPtr(), portal);
    EXPECT_EQ(door->m_SecondDoor.GetPtr(), partner);
    EXPECT_EQ(Eval("door.portal.name"), "string:P1");
    EXPECT_EQ(Eval("door.OpenSound"), "string:creak");
    // The three assignments made three undo records. Two undos take back the sound and then the
    // second door, so the portal is still set until the script assigns nil.
    UndoLast();
    UndoLast();
    EXPECT_EQ(door->m_SecondDoor.GetPtr(), nullptr);
    EXPECT_EQ(door->m_OpenSound, "");
    Run("door.portal = nil");
    EXPECT_EQ(door->m_Portal.GetPtr(), nullptr);
    Edit(*door, 4, 0, 0, "P1");
    EXPECT_EQ(door->m_Portal.GetPtr(), portal) << "the grid finds the portal by name";
    // A name that matches no object leaves the reference empty and raises no error.
    Edit(*door, 7, 0, 0, "NoSuchBrush");
    EXPECT_EQ(door->m_SecondDoor.GetPtr(), nullptr);
}

// References are left out of the copy, unlike in the light switch clone, which keeps its lights.
// The copy also has no parent until it is given one.
TEST_F(DoorTest, CloneCopiesValuesButNoReferences)
{
    StandIn* portal = Add(OBJ_CLASSID_PORTAL, "P1");
    DoorCustomParams door;
    door.m_DoorFlags = 0x412;
    door.m_OpenSpeed = 3;
    door.m_LockPick = 2;
    door.m_CloseSound = "shut";
    door.m_Mode = 1;
    door.m_Portal.SetTarget(portal);
    const std::unique_ptr<IBrushCustomParams> copy = door.Clone();
    auto* c = static_cast<DoorCustomParams*>(copy.get());
    EXPECT_EQ(c->m_DoorFlags, 0x412u);
    EXPECT_EQ(c->m_OpenSpeed, 3.0f);
    EXPECT_EQ(c->m_LockPick, 2);
    EXPECT_EQ(c->m_CloseSound, "shut");
    EXPECT_EQ(c->m_Mode, 1u);
    EXPECT_EQ(c->m_Portal.GetPtr(), nullptr);
    EXPECT_EQ(c->GetParent(), nullptr);
}

} // namespace
} // namespace Zint::Test
