/*
 * Lets a door's parameters be edited in the property grid, set from scripts, stored in the project
 * file and exported to the game. Grid rows carry a local id added to the block's base index, and
 * the edit handler switches on the same local ids, so a new parameter needs one id used alike in
 * the table, the grid and the handler. Storing and exporting are separate layouts with their own
 * presence bits. Script writes go through undo records built on the class's setter and getter
 * pairs. The lock codes come from one generator shared by all doors.
 */
#include "World/Brushes/Custom/DoorParams.h"

#include "World/Brushes/Custom/CustomCommon.h"
#include "World/FileStore.h"

#include "Kernel/FourCC.h"
#include "Kernel/Report.h"
#include "script/PropertyViews.h"

#include <strings.h>

#include <random>

namespace Zint {

namespace {

// The generator is built on first use and seeded from the system's random device, so codes differ
// from run to run unless SeedDoorLockCodes is called before the export.
std::mt19937& LockCodes()
{
    static std::mt19937 generator{std::random_device{}()};
    return generator;
}

// The second column is the local id, and the rows need not be in id order: Mode has 16 but stands
// after 18. Id 2 is OpenSpeed here and carries the label OpenTime in the grid; both mean
// m_OpenSpeed.
constexpr CustomParamProperty kTable[] = {
    {"RightHand", 0, CPT_BOOL},      {"SeeThrough", 1, CPT_BOOL},     {"OpenSpeed", 2, CPT_FLOAT},
    {"RotateAngle", 3, CPT_FLOAT},   {"CloseByTime", 5, CPT_BOOL},    {"LockPick", 6, CPT_INT},
    {"SecondDoor", 7, CPT_STRING},   {"OpenSound", 8, CPT_STRING},    {"CloseSound", 9, CPT_STRING},
    {"AIFadeSound", 10, CPT_FLOAT},  {"OnUserOpen", 11, CPT_BOOL},    {"NoCollision", 12, CPT_BOOL},
    {"NotifyScript", 13, CPT_BOOL},  {"LayCanOpen", 14, CPT_BOOL},    {"StringId", 15, CPT_STRING},
    {"Scripted", 17, CPT_BOOL},      {"NonLinearPower", 18, CPT_FLOAT}, {"Mode", 16, CPT_LIST},
    {"CompactTest", 19, CPT_BOOL},   {"PushButton", 20, CPT_BOOL},    {"DynObstacle", 21, CPT_BOOL},
    {"SafeCodeLock", 22, CPT_BOOL},
};

// Flag rows: local id and bit.
constexpr struct { uint32_t id; uint32_t mask; } kFlagRows[] = {
    {0, DOOR_RIGHT_HAND},     {1, DOOR_SEE_THROUGH},   {5, DOOR_CLOSE_BY_TIME},  {11, DOOR_ON_USER_OPEN},
    {12, DOOR_NO_COLLISION},  {13, DOOR_NOTIFY_SCRIPT}, {14, DOOR_LAY_CAN_OPEN}, {17, DOOR_SCRIPTED},
    {19, DOOR_COMPACT_TEST},  {20, DOOR_PUSH_BUTTON},  {21, DOOR_DYN_OBSTACLE},  {22, DOOR_SAFE_CODE_LOCK},
};

// Zero stands for no id and gives an empty text. OnPropertyChanged turns an empty text back into
// zero, so an unset StringId survives a trip through the grid.
std::string FourCCText(uint32_t id)
{
    char text[8] = {};
    if (id != 0)
        FourCCToString(id, text, sizeof text);
    return text;
}

} // namespace

// Restarts the shared sequence, so the same seed followed by the same doors in the same order
// gives the same codes.
void SeedDoorLockCodes(uint32_t seed) { LockCodes().seed(seed); }

// The remainder runs from 0 to 65533 and the added 1 shifts it, so 0 and 65535 never come out. A
// raw value of 65534 gives 1, and 65533 gives 65534.
uint16_t NextDoorLockCode() { return uint16_t(LockCodes()() % 65534u + 1u); }

const CustomParamProperty* DoorCustomParams::GetPropertyTable() const { return kTable; }
int DoorCustomParams::GetPropertyCount() const { return int(std::size(kTable)); }

std::unique_ptr<IBrushCustomParams> DoorCustomParams::Clone() const
{
    auto copy = std::make_unique<DoorCustomParams>();
    copy->m_DoorFlags = m_DoorFlags;
    copy->m_OpenSpeed = m_OpenSpeed;
    copy->m_RotateAngle = m_RotateAngle;
    copy->m_LockPick = m_LockPick;
    copy->m_OpenSound = m_OpenSound;
    copy->m_CloseSound = m_CloseSound;
    copy->m_AIFadeSound = m_AIFadeSound;
    copy->m_StringId = m_StringId;
    copy->m_Mode = m_Mode;
    copy->m_NonLinearPower = m_NonLinearPower;
    return copy;
}

uint32_t DoorCustomParams::FillPropertyGrid(CustomParamGrid& grid)
{
    // Every row id below is this base plus a local id.
    const uint32_t base = GetPropertyIndex();
    auto flag = [&](const char* label, uint32_t id, uint32_t mask) { grid.AddBool(label, base + id, (m_DoorFlags & mask) != 0); };
    flag("RightHand", 0, DOOR_RIGHT_HAND);
    flag("SeeThrough", 1, DOOR_SEE_THROUGH);
    grid.AddFloat("OpenTime", base + 2, m_OpenSpeed, 0.1f, 10.0f, 0.001f);
    grid.AddFloat("NonLinearPower", base + 18, m_NonLinearPower, 0.5f, 4.0f, 0.001f);
    // Both modes edit the same m_RotateAngle under the same id 3; just the label and the limits
    // differ. Changing the mode does not convert the stored number.
    if (m_Mode == 1)
        grid.AddFloat("DistancePersent", base + 3, m_RotateAngle, 25.0f, 250.0f, 0.001f);
    else
        grid.AddFloat("RotateAngle", base + 3, m_RotateAngle, 45.0f, 145.0f, 0.001f);
    grid.AddInt("LockPick", base + 6, m_LockPick, 0, 5);
    // The row is offered only while LockPick is not zero. Hiding it leaves the flag bit as it was.
    if (m_LockPick != 0)
        flag("SafeCodeLock", 22, DOOR_SAFE_CODE_LOCK);
    grid.AddList("Mode", base + 16, int32_t(m_Mode), "Simple|Lift");
    grid.AddBrowse("Portal", base + 4, custom::NameOf(m_Portal), 9, OBJ_CLASSID_PORTAL, m_Portal.GetPtr());
    flag("CloseByTime", 5, DOOR_CLOSE_BY_TIME);
    grid.AddBrowse("SecondDoor", base + 7, custom::NameOf(m_SecondDoor), 9, OBJ_CLASSID_BRUSH, m_SecondDoor.GetPtr());
    grid.AddBrowse("OpenSound", base + 8, m_OpenSound.c_str(), 8, 0, this);
    grid.AddBrowse("CloseSound", base + 9, m_CloseSound.c_str(), 8, 0, this);
    grid.AddFloat("AIFadeSound", base + 10, m_AIFadeSound, 0.0f, 10.0f, 0.001f);
    flag("OnUserOpen", 11, DOOR_ON_USER_OPEN);
    flag("NoCollision", 12, DOOR_NO_COLLISION);
    flag("NotifyScript", 13, DOOR_NOTIFY_SCRIPT);
    flag("LayCanOpen", 14, DOOR_LAY_CAN_OPEN);
    flag("Scripted", 17, DOOR_SCRIPTED);
    flag("CompactTest", 19, DOOR_COMPACT_TEST);
    flag("PushButton", 20, DOOR_PUSH_BUTTON);
    flag("DynObstacle", 21, DOOR_DYN_OBSTACLE);
    grid.AddString("StringId", base + 15, FourCCText(m_StringId).c_str());
    // Covers local ids 0 to 22, whether or not the SafeCodeLock row was added.
    return 23;
}

void DoorCustomParams::OnPropertyChanged(const CustomParamItem& item)
{
    const uint32_t id = LocalId(item);
    // Flag ids are handled here and have no case in the switch below, so a new boolean needs a row
    // in kFlagRows.
    for (const auto& f : kFlagRows)
        if (f.id == id) {
            custom::SetBit(m_DoorFlags, f.mask, item.On());
            return;
        }
    switch (id) {
    case 2: m_OpenSpeed = item.f; break;
    case 3: m_RotateAngle = item.f; break;
    case 10: m_AIFadeSound = item.f; break;
    case 18: m_NonLinearPower = item.f; break;
    // LockPick decides whether SafeCodeLock is shown, and Mode picks the label and limits of id 3,
    // so both rebuild the grid.
    case 6: m_LockPick = item.i; Regrid(); break;
    case 16: m_Mode = uint32_t(item.i); Regrid(); break;
    case 4: custom::SetByName(m_Portal, OBJ_CLASSID_PORTAL, item.text.c_str()); break;
    case 7: custom::SetByName(m_SecondDoor, OBJ_CLASSID_BRUSH, item.text.c_str()); break;
    case 8: m_OpenSound = item.text; break;
    case 9: m_CloseSound = item.text; break;
    case 15: m_StringId = item.text.empty() ? 0 : StringToFourCC(item.text.c_str()); break;
    default: break;
    }
}

// The leading mask tells the loader which optional parts follow: 0x1 the second door, 0x2 the two
// sounds, 0x4 the fade, 0x8 the StringId, 0x10 the mode and power. Save and load must keep the
// same order, as nothing else marks the fields. A failed read returns false with the earlier
// fields already overwritten.
bool DoorCustomParams::Serialize(FILE* file, bool save)
{
    if (save) {
        // The sounds and the mode with its power are written every time, hence 0x2 and 0x10. A
        // door with a partner, a fade of 1 and no StringId stores 0x13.
        uint8_t mask = 0x12;
        if (m_SecondDoor.GetPtr())
            mask |= 0x1;
        // 1 is the member's initial value, so leaving it out loses nothing when the file is read
        // into a fresh block.
        if (m_AIFadeSound != 1.0f)
            mask |= 0x4;
        if (m_StringId != 0)
            mask |= 0x8;
        bool ok = WriteU8(file, mask) && WriteU32(file, m_DoorFlags) && WriteF32(file, m_OpenSpeed) &&
                  WriteF32(file, m_RotateAngle) && m_Portal.Serialize(file, true) && WriteI32(file, m_LockPick);
        if (mask & 0x1)
            ok = ok && m_SecondDoor.Serialize(file, true);
        ok = ok && custom::WriteText(file, m_OpenSound) && custom::WriteText(file, m_CloseSound);
        if (mask & 0x4)
            ok = ok && WriteF32(file, m_AIFadeSound);
        if (mask & 0x8)
            ok = ok && WriteU32(file, m_StringId);
        return ok && WriteU32(file, m_Mode) && WriteF32(file, m_NonLinearPower);
    }
    uint8_t mask = 0;
    if (!ReadU8(file, mask) || !ReadU32(file, m_DoorFlags) || !ReadF32(file, m_OpenSpeed) ||
        !ReadF32(file, m_RotateAngle) || !m_Portal.Serialize(file, false) || !ReadI32(file, m_LockPick))
        return false;
    // An optional part whose bit is clear leaves its member untouched.
    if ((mask & 0x1) && !m_SecondDoor.Serialize(file, false))
        return false;
    if ((mask & 0x2) && !(custom::ReadText(file, m_OpenSound) && custom::ReadText(file, m_CloseSound)))
        return false;
    if ((mask & 0x4) && !ReadF32(file, m_AIFadeSound))
        return false;
    if ((mask & 0x8) && !ReadU32(file, m_StringId))
        return false;
    if (mask & 0x10)
        return ReadU32(file, m_Mode) && ReadF32(file, m_NonLinearPower);
    // Without bit 0x10 the file holds no mode, and the door becomes a Simple one with a power of
    // 1.
    m_Mode = 0;
    m_NonLinearPower = 1.0f;
    return true;
}

bool DoorCustomParams::ExportToGame(IExporter* exporter)
{
    // The bit stays in m_DoorFlags after the export, so a later export still writes the fade even
    // if it is back at 1.
    if (m_AIFadeSound != 1.0f)
        m_DoorFlags |= DOOR_FADE_EXPORTED;
    // The extra bits go into the exported word only. A door with just DOOR_RIGHT_HAND gives
    // 0x50000001, or 0x70000001 with the fade bit.
    const uint32_t word = m_DoorFlags | 0x50000000u;
    exporter->BeginChunk(kTypeId);
    exporter->WriteUInt(word);
    exporter->WriteFloat(m_OpenSpeed);
    exporter->WriteFloat(m_RotateAngle);
    ObjectClass* portal = m_Portal.GetPtr();
    if (portal)
        ZINT_ASSERT_TEXT(portal->GetClassID() == OBJ_CLASSID_PORTAL, "portal->GetClassID() == OBJ_CLASSID_PORTAL");
    exporter->WriteUInt(portal ? portal->GetUniqueId() : 0);
    exporter->WriteInt(m_LockPick);
    ObjectClass* second = m_SecondDoor.GetPtr();
    if (second)
        ZINT_ASSERT_TEXT(second->GetClassID() == OBJ_CLASSID_BRUSH,
                         "m_SecondDoor.GetPtr()->GetClassID() == OBJ_CLASSID_BRUSH");
    exporter->WriteUInt(custom::BrushKeyOf(m_SecondDoor));
    custom::ExportString(exporter, m_OpenSound);
    custom::ExportString(exporter, m_CloseSound);
    // Tests the exported word, so the fade is present exactly when the word says so.
    if (word & DOOR_FADE_EXPORTED)
        exporter->WriteFloat(m_AIFadeSound);
    // Bit 1 announces the StringId. The mode and power follow in both cases.
    const uint32_t parts = m_StringId != 0 ? 3 : 2;
    exporter->WriteUInt(parts);
    if (parts & 1)
        exporter->WriteUInt(m_StringId);
    exporter->WriteUInt(m_Mode);
    exporter->WriteFloat(m_NonLinearPower);
    // Each export of such a door draws one code, so the export order decides which door gets
    // which. The cast keeps the 16 bits: 40000 is passed as -25536.
    if (m_DoorFlags & DOOR_SAFE_CODE_LOCK)
        exporter->WriteShort(int16_t(NextDoorLockCode()));
    exporter->EndChunk();
    return true;
}

void DoorCustomParams::Index(const LuaValue& key, lua_State* L)
{
    if (key.EqualsString("portal"))
        custom::PushObject(L, m_Portal.GetPtr());
    else if (key.EqualsString("SecondDoor"))
        custom::PushObject(L, m_SecondDoor.GetPtr());
    else
        IBrushCustomParams::Index(key, L);
}

LuaValue& DoorCustomParams::GetValue(LuaValue& out, const LuaValue& key)
{
    // A mode above 1 has no name here and falls through to the base class.
    if (key.EqualsString("mode") && m_Mode <= 1)
        return out = LuaValue::Str(m_Mode == 0 ? "Simple" : "Lift");
    if (key.EqualsString("OpenSound"))
        return out = LuaValue::Str(views::TempText(m_OpenSound.c_str()));
    if (key.EqualsString("CloseSound"))
        return out = LuaValue::Str(views::TempText(m_CloseSound.c_str()));
    return IBrushCustomParams::GetValue(out, key);
}

void DoorCustomParams::SetValue(const LuaValue& key, const LuaValue& value)
{
    using ObjectUndo = GetSet_Ptr2_Undo<DoorCustomParams, ObjectClass>;
    using TextUndo = GetSet_ByVal_Const_Undo<DoorCustomParams, std::string>;
    if (key.EqualsString("Mode")) {
        const std::string text = value.ToStdString();
        // Starting from the current mode means an unknown text pushes a record that changes
        // nothing. The names match in any letter case, so LIFT gives 1.
        uint32_t mode = m_Mode;
        if (strcasecmp(text.c_str(), "simple") == 0)
            mode = 0;
        else if (strcasecmp(text.c_str(), "lift") == 0)
            mode = 1;
        PushGuarded(new PointerVal_Undo<uint32_t>(&m_Mode, mode));
    } else if (key.EqualsString("portal")) {
        PushGuarded(new ObjectUndo(this, custom::ObjectOfValue(value), &DoorCustomParams::SetPortal, &DoorCustomParams::GetPortal));
    } else if (key.EqualsString("SecondDoor")) {
        PushGuarded(new ObjectUndo(this, custom::ObjectOfValue(value), &DoorCustomParams::SetSecondDoor,
                                   &DoorCustomParams::GetSecondDoor));
    } else if (key.EqualsString("OpenSound")) {
        PushGuarded(new TextUndo(this, value.ToStdString(), &DoorCustomParams::SetOpenSound, &DoorCustomParams::GetOpenSound));
    } else if (key.EqualsString("CloseSound")) {
        PushGuarded(new TextUndo(this, value.ToStdString(), &DoorCustomParams::SetCloseSound, &DoorCustomParams::GetCloseSound));
    } else {
        IBrushCustomParams::SetValue(key, value);
    }
}

} // namespace Zint
