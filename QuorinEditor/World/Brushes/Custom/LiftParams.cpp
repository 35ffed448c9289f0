/*
 * Implements two kinds of brush parameters: a lift with its floors, doors, sounds and near box,
 * and a light switch with a radius and three lights. Both follow the same path: local ids link the
 * grid rows to the edit handler, Serialize keeps a versioned record in the project file, and
 * ExportToGame writes a separate chunk. A lift's floor is a door and a level at the same array
 * index, and assigning a door can fill in its level. Scripts reach the floors through two small
 * array views, which check that the lift still exists before using it and write through undo
 * records.
 */
#include "World/Brushes/Custom/LiftParams.h"

#include "World/Brushes/Brush.h"
#include "World/Brushes/Custom/CustomCommon.h"
#include "World/FileStore.h"

#include "Kernel/Report.h"
#include "script/PropertyViews.h"
#include "script/PropertyViewsArrays.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace Zint {

namespace {

// Marks a level that nobody has set yet. SetDoor replaces just this value, and GetLevel returns it
// for an index out of range.
constexpr float kUnset = std::numeric_limits<float>::infinity();

// Levels have ids 4 to 8 and doors 9 to 13, so five floors have named properties, while the arrays
// hold eight; scripts reach them all through Level and Door. Id 18 is Sound here and SoundEngine
// in the grid, for the same member.
constexpr CustomParamProperty kLiftTable[] = {
    {"Velocity", 0, CPT_FLOAT},  {"Acceleration", 1, CPT_FLOAT}, {"Noise", 2, CPT_FLOAT},
    {"NumFloors", 3, CPT_INT},   {"Level_1", 4, CPT_FLOAT},      {"Level_2", 5, CPT_FLOAT},
    {"Level_3", 6, CPT_FLOAT},   {"Level_4", 7, CPT_FLOAT},      {"Level_5", 8, CPT_FLOAT},
    {"Door_1", 9, CPT_STRING},   {"Door_2", 10, CPT_STRING},     {"Door_3", 11, CPT_STRING},
    {"Door_4", 12, CPT_STRING},  {"Door_5", 13, CPT_STRING},     {"WaitTime", 14, CPT_FLOAT},
    {"CurrentFloor", 17, CPT_INT}, {"Sound", 18, CPT_STRING},    {"DynamicDoor", 15, CPT_STRING},
    {"Direction", 16, CPT_VECTOR3},
};

// Ids 2 to 4 are the lights, so a light's array index is its id minus 2.
constexpr CustomParamProperty kSwitchTable[] = {
    {"Radius", 0, CPT_FLOAT}, {"ShowRadius", 1, CPT_BOOL}, {"Light0", 2, CPT_STRING},
    {"Light1", 3, CPT_STRING}, {"Light2", 4, CPT_STRING}, {"AiPosOffset", 5, CPT_VECTOR3},
};

// Reads three floats starting at x, so it relies on x, y and z lying next to each other in
// Vector3.
bool ReadVec(FILE* file, Vector3& v) { return ReadF32s(file, &v.x, 3); }
bool WriteVec(FILE* file, const Vector3& v) { return WriteF32s(file, &v.x, 3); }

// The lift's levels 1 to 8 as numbers; each write one undo record.
class LevelArrayView : public ILuaMetaTable {
public:
    // A script may keep the view longer than the lift lives, so the view takes the lift's life
    // token along with the plain pointer.
    explicit LevelArrayView(LiftCustomParams* lift) : m_Lift(lift), m_Life(lift->GetLifeToken()) {}
    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override
    {
        // A key that is no floor number leaves this nil as the answer.
        out = LuaValue::Nil();
        // Must come before m_Lift is used, since the pointer dangles once the token has expired.
        if (m_Life.expired())
            custom::ThrowBlockGone();
        const int64_t i = views::ListIndex(key, LiftCustomParams::kMaxFloors);
        if (i >= 0)
            out = LuaValue::Float(m_Lift->GetLevel(uint32_t(i)));
        return out;
    }
    void SetValue(const LuaValue& key, const LuaValue& value) override
    {
        if (m_Life.expired())
            custom::ThrowBlockGone();
        const int64_t i = views::ListIndex(key, LiftCustomParams::kMaxFloors);
        // A wrong key or a value that is not a number is ignored without an error, and no undo
        // record is made. Whole numbers are accepted and converted to float.
        if (i < 0 || (value.kind != LVK_FLOAT && value.kind != LVK_INT))
            return;
        using Record = IndexedValue_Undo<LiftCustomParams, float, &LiftCustomParams::SetLevel, &LiftCustomParams::GetLevel>;
        m_Lift->PushGuarded(new Record(m_Lift, uint32_t(i), value.ToFloat()));
    }

private:
    LiftCustomParams* m_Lift;
    // A weak reference: it tells whether the lift is gone but does not keep it alive.
    std::weak_ptr<void> m_Life;
};

// The lift's doors 1 to 8 as objects; any other key is a script error.
class DoorArrayView : public ILuaMetaTable {
public:
    explicit DoorArrayView(LiftCustomParams* lift) : m_Lift(lift), m_Life(lift->GetLifeToken()) {}
    void Index(const LuaValue& key, lua_State* L) override
    {
        if (m_Life.expired())
            custom::ThrowBlockGone();
        const int64_t i = views::ListIndex(key, LiftCustomParams::kMaxFloors);
        // Unlike the level view, which answers nil for such a key, this one raises an error.
        if (i < 0)
            ThrowCantIndex(key);
        custom::PushObject(L, m_Lift->GetDoor(uint32_t(i)));
    }
    void SetValue(const LuaValue& key, const LuaValue& value) override
    {
        if (m_Life.expired())
            custom::ThrowBlockGone();
        const int64_t i = views::ListIndex(key, LiftCustomParams::kMaxFloors);
        if (i < 0)
            ThrowCantIndex(key);
        using Record = IndexedValue_Undo<LiftCustomParams, ObjectClass*, &LiftCustomParams::SetDoor, &LiftCustomParams::GetDoor>;
        // The record works through SetDoor, so a door assigned by a script can also fill in an
        // unset level.
        m_Lift->PushGuarded(new Record(m_Lift, uint32_t(i), custom::ObjectOfValue(value)));
    }

private:
    LiftCustomParams* m_Lift;
    std::weak_ptr<void> m_Life;
};

bool IsNearBoxName(const LuaValue& key)
{
    return key.EqualsString("CustomNearBoxSize") || key.EqualsString("CustomNearBoxOffset");
}

} // namespace

// ---- lift ----

LiftCustomParams::LiftCustomParams()
{
    // Starting unset lets the first door put on a floor supply the height.
    for (float& level : m_Levels)
        level = kUnset;
}

const CustomParamProperty* LiftCustomParams::GetPropertyTable() const { return kLiftTable; }
int LiftCustomParams::GetPropertyCount() const { return int(std::size(kLiftTable)); }

// Assigns the door of a floor and, if that floor has no level yet, takes the level from the door.
// A null object clears the door and leaves the level alone; an index out of range does nothing.
void LiftCustomParams::SetDoor(uint32_t index, ObjectClass* object)
{
    if (index >= uint32_t(kMaxFloors))
        return;
    m_Doors[index].SetTarget(object);
    // Only plus infinity counts as unset. A level that was typed in or loaded is kept when the
    // door changes.
    if (object && std::isinf(m_Levels[index]) && m_Levels[index] > 0) {
        Box3 box;
        object->GetAABB(&box);
        // The level is the underside of the door's bounding box: a box from y 3 to y 5.5 gives 3.
        m_Levels[index] = box.min.y;
    }
}

ObjectClass* LiftCustomParams::GetDoor(uint32_t index) const
{
    return index < uint32_t(kMaxFloors) ? m_Doors[index].GetPtr() : nullptr;
}

void LiftCustomParams::SetLevel(uint32_t index, float level)
{
    if (index < uint32_t(kMaxFloors))
        m_Levels[index] = level;
}

float LiftCustomParams::GetLevel(uint32_t index) const { return index < uint32_t(kMaxFloors) ? m_Levels[index] : kUnset; }

std::unique_ptr<IBrushCustomParams> LiftCustomParams::Clone() const
{
    auto copy = std::make_unique<LiftCustomParams>();
    copy->m_LiftFlags = m_LiftFlags;
    for (int i = 0; i < kMaxFloors; ++i) {
        // The copy refers to the same door objects. The target is set directly and not through
        // SetDoor, so an unset level stays unset in the copy.
        copy->m_Doors[i].SetTarget(m_Doors[i].GetPtr());
        copy->m_Levels[i] = m_Levels[i];
    }
    copy->m_DynamicDoor.SetTarget(m_DynamicDoor.GetPtr());
    copy->m_Direction = m_Direction;
    copy->m_Velocity = m_Velocity;
    copy->m_Acceleration = m_Acceleration;
    copy->m_Noise = m_Noise;
    copy->m_NumFloors = m_NumFloors;
    copy->m_WaitTime = m_WaitTime;
    copy->m_SoundEngine = m_SoundEngine;
    copy->m_SoundTurnOn = m_SoundTurnOn;
    copy->m_SoundTurnOff = m_SoundTurnOff;
    copy->m_CurrentFloor = m_CurrentFloor;
    copy->m_CustomNearSize = m_CustomNearSize;
    copy->m_CustomNearOffset = m_CustomNearOffset;
    return copy;
}

// Shows a door row and a level row for each floor in use, so the set of rows depends on
// m_NumFloors and on the near box flag. Edits to either must rebuild the grid.
uint32_t LiftCustomParams::FillPropertyGrid(CustomParamGrid& grid)
{
    const uint32_t base = GetPropertyIndex();
    grid.AddFloat("Velocity", base + 0, m_Velocity, 0.5f, 100.0f, 0.001f);
    grid.AddFloat("Acceleration", base + 1, m_Acceleration, 0.1f, 4.0f, 0.001f);
    grid.AddFloat("Noise", base + 2, m_Noise, 0.0f, 4.0f, 0.001f);
    grid.AddInt("NumFloors", base + 3, m_NumFloors, 0, 4);
    char label[32];
    // Floors count from 1 here and from 0 in the arrays. Floor 2 gets door id 10 and level id 5,
    // which OnPropertyChanged turns back into index 1 (10 - 9 and 5 - 4).
    for (int i = 1; i <= m_NumFloors && i <= kMaxFloors; ++i) {
        std::snprintf(label, sizeof label, "Door_%d", i);
        grid.AddBrowse(label, base + 8 + uint32_t(i), custom::NameOf(m_Doors[i - 1]), 9, OBJ_CLASSID_BRUSH,
                       m_Doors[i - 1].GetPtr());
        std::snprintf(label, sizeof label, "Level_%d", i);
        grid.AddFloat(label, base + 3 + uint32_t(i), m_Levels[i - 1], -2000.0f, 1000.0f, 0.001f, true);
    }
    grid.AddBrowse("DynamicDoor", base + 15, custom::NameOf(m_DynamicDoor), 9, OBJ_CLASSID_BRUSH, m_DynamicDoor.GetPtr());
    grid.AddFloat("WaitTime", base + 14, m_WaitTime, 0.0f, 20.0f, 0.001f);
    grid.AddBrowse("SoundEngine", base + 18, m_SoundEngine.c_str(), 8, 0, this);
    grid.AddBool("SoundEngineFade", base + 19, (m_LiftFlags & SOUND_ENGINE_FADE) != 0);
    grid.AddBrowse("SoundTurnOn", base + 20, m_SoundTurnOn.c_str(), 8, 0, this);
    grid.AddBrowse("SoundTurnOff", base + 21, m_SoundTurnOff.c_str(), 8, 0, this);
    grid.AddBrowse("ScriptCallback", base + 25, m_ScriptCallback.c_str(), 9, 0, this);
    grid.AddInt("CurrentFloor", base + 17, m_CurrentFloor, 1, float(m_NumFloors));
    grid.AddBool("CustomNearBox", base + 22, (m_LiftFlags & CUSTOM_NEAR_BOX) != 0);
    if (m_LiftFlags & CUSTOM_NEAR_BOX) {
        grid.AddVector3("CustomNearSize", base + 23, m_CustomNearSize, 0.0f, 400.0f, 0.001f, true);
        grid.AddVector3("CustomNearOffset", base + 24, m_CustomNearOffset, -400.0f, 400.0f, 0.001f, true);
    }
    // Covers local ids 0 to 25, including those whose rows are hidden.
    return 26;
}

void LiftCustomParams::OnPropertyChanged(const CustomParamItem& item)
{
    const uint32_t id = LocalId(item);
    switch (id) {
    case 0: m_Velocity = item.f; break;
    case 1: m_Acceleration = item.f; break;
    case 2: m_Noise = item.f; break;
    case 14: m_WaitTime = item.f; break;
    case 3:
        // The data model has eight floors: more is refused at the limit.
        m_NumFloors = item.i < 0 ? 0 : item.i > kMaxFloors ? kMaxFloors : item.i;
        // The number of door and level rows follows the floor count, so the grid is rebuilt after
        // the new count is stored.
        Regrid();
        Redraw();
        break;
    // Stores the level directly, so a typed value replaces an unset one and later doors no longer
    // change it.
    case 4: case 5: case 6: case 7: case 8: m_Levels[id - 4] = item.f; Redraw(); break;
    case 9: case 10: case 11: case 12: case 13:
        // Going through SetDoor lets a door picked in the grid fill in an unset level.
        SetDoor(id - 9, custom::FindNamed(OBJ_CLASSID_BRUSH, item.text.c_str()));
        break;
    case 15: m_DynamicDoor.SetTarget(custom::FindNamed(OBJ_CLASSID_BRUSH, item.text.c_str())); break;
    case 16: m_Direction = item.Vec(); break;
    case 17: m_CurrentFloor = item.i; Redraw(); break;
    case 18: m_SoundEngine = item.text; break;
    case 20: m_SoundTurnOn = item.text; break;
    case 21: m_SoundTurnOff = item.text; break;
    case 25: m_ScriptCallback = item.text; break;
    case 19: custom::SetBit(m_LiftFlags, SOUND_ENGINE_FADE, item.On()); break;
    // The size and offset rows exist only while this flag is on.
    case 22: custom::SetBit(m_LiftFlags, CUSTOM_NEAR_BOX, item.On()); Regrid(); Redraw(); break;
    case 23: m_CustomNearSize = item.Vec(); Redraw(); break;
    case 24: m_CustomNearOffset = item.Vec(); Redraw(); break;
    default: break;
    }
}

// Saving writes the newest layout with all the floor slots, used or not. Loading accepts older
// ones: each later version appended fields at the end, so the reader stops where its version ends
// and leaves the remaining members as they are. New fields must therefore go last, with a higher
// version. A failed load may leave the block partly filled.
bool LiftCustomParams::Serialize(FILE* file, bool save)
{
    if (save) {
        bool ok = WriteU32(file, kStoreVersion) && WriteU32(file, m_LiftFlags) && WriteU32(file, kMaxFloors);
        for (ObjectRef& door : m_Doors)
            ok = ok && door.Serialize(file, true);
        ok = ok && m_DynamicDoor.Serialize(file, true) && WriteVec(file, m_Direction) &&
             WriteF32s(file, m_Levels, kMaxFloors) && WriteF32(file, m_Velocity) && WriteF32(file, m_Acceleration) &&
             WriteF32(file, m_Noise) && WriteI32(file, m_NumFloors) && WriteF32(file, m_WaitTime) &&
             custom::WriteText(file, m_SoundEngine) && WriteI32(file, m_CurrentFloor) &&
             WriteVec(file, m_CustomNearOffset) && WriteVec(file, m_CustomNearSize) &&
             custom::WriteText(file, m_SoundTurnOn) && custom::WriteText(file, m_SoundTurnOff);
        return ok && custom::WriteText(file, m_ScriptCallback);
    }
    uint32_t version = 0, count = 0;
    if (!ReadU32(file, version))
        return false;
    // A newer version may hold fields this reader does not know, so it is refused before anything
    // is stored in the block.
    if (version > kStoreVersion) {
        LogPrint("WARNING: Invalid lift serialize version <0x%X>\n", version);
        return false;
    }
    if (!ReadU32(file, m_LiftFlags) || !ReadU32(file, count))
        return false;
    // The count drives the door loop and the level read below, so it must be checked before either
    // writes into the fixed arrays.
    if (count > uint32_t(kMaxFloors)) {
        LogPrint("WARNING: Lift with %u doors (at most %d)\n", count, kMaxFloors);
        return false;
    }
    // A file with fewer floors fills the first slots only. With a count of 5, slots 5 to 7 keep
    // their doors and levels.
    for (uint32_t i = 0; i < count; ++i)
        if (!m_Doors[i].Serialize(file, false))
            return false;
    // Read into a local and checked first, so that m_NumFloors never takes a count from the file
    // that is beyond the arrays.
    int32_t floors = 0;
    if (!m_DynamicDoor.Serialize(file, false) || !ReadVec(file, m_Direction) || !ReadF32s(file, m_Levels, int(count)) ||
        !ReadF32(file, m_Velocity) || !ReadF32(file, m_Acceleration) || !ReadF32(file, m_Noise) ||
        !ReadI32(file, floors) || !ReadF32(file, m_WaitTime))
        return false;
    if (floors < 0 || floors > kMaxFloors) {
        LogPrint("WARNING: Lift with %d floors (at most %d)\n", floors, kMaxFloors);
        return false;
    }
    m_NumFloors = floors;
    // Each test ends the load for files up to that version. One of version 0x1002 passes the first
    // two tests, reads the near box and stops here, before the turn-on and turn-off sounds.
    if (version <= 0x1000)
        return true;
    if (!custom::ReadText(file, m_SoundEngine) || !ReadI32(file, m_CurrentFloor))
        return false;
    if (version <= 0x1001)
        return true;
    if (!ReadVec(file, m_CustomNearOffset) || !ReadVec(file, m_CustomNearSize))
        return false;
    if (version <= 0x1002)
        return true;
    if (!custom::ReadText(file, m_SoundTurnOn) || !custom::ReadText(file, m_SoundTurnOff))
        return false;
    return version <= 0x1003 || custom::ReadText(file, m_ScriptCallback);
}

// Writes the lift's chunk in a fixed order that differs from Serialize. The floor count goes
// before the floors, and the flags before the optional near box, so a reader knows how much
// follows.
bool LiftCustomParams::ExportToGame(IExporter* exporter)
{
    exporter->BeginChunk(kTypeId);
    // Fixed here and independent of kStoreVersion, which numbers the project file's layout.
    exporter->WriteUInt(0x1001);
    exporter->WriteUInt(m_LiftFlags);
    exporter->WriteVector3(m_Direction);
    exporter->WriteFloat(m_Velocity);
    exporter->WriteFloat(m_Acceleration);
    exporter->WriteFloat(m_Noise);
    exporter->WriteInt(m_NumFloors);
    exporter->WriteFloat(m_WaitTime);
    custom::ExportString(exporter, m_SoundEngine);
    exporter->WriteUInt(custom::BrushKeyOf(m_DynamicDoor));
    // Each floor is a level followed by its door's key. Only the floors in use are written, as
    // many as the count above states.
    for (int i = 0; i < m_NumFloors && i < kMaxFloors; ++i) {
        exporter->WriteFloat(m_Levels[i]);
        exporter->WriteUInt(custom::BrushKeyOf(m_Doors[i]));
    }
    // With an owner this is the middle of the brush's bounding box in x and z, with y at 0: a box
    // from x 2 to x 6 gives 4. Without one, the vector goes out as it was constructed.
    Vector3 centre;
    if (const WorldBrush* owner = GetParent()) {
        Box3 box;
        owner->GetAABB(&box);
        centre = Vector3((box.min.x + box.max.x) * 0.5f, 0.0f, (box.min.z + box.max.z) * 0.5f);
    }
    exporter->WriteVector3(centre);
    // The editor counts floors from 1 and the exported value from 0, so floor 1 is written as 0.
    exporter->WriteInt(m_CurrentFloor - 1);
    // The same bit is in the flags word written earlier, which is how a reader can tell that these
    // two vectors are present.
    if (m_LiftFlags & CUSTOM_NEAR_BOX) {
        exporter->WriteVector3(m_CustomNearOffset);
        exporter->WriteVector3(m_CustomNearSize);
    }
    custom::ExportString(exporter, m_SoundTurnOn);
    custom::ExportString(exporter, m_SoundTurnOff);
    custom::ExportString(exporter, m_ScriptCallback);
    exporter->EndChunk();
    return true;
}

void LiftCustomParams::Index(const LuaValue& key, lua_State* L)
{
    if (key.EqualsString("DynamicDoor")) {
        custom::PushObject(L, m_DynamicDoor.GetPtr());
    } else if (key.EqualsString("Level")) {
        // Empties the Lua stack first, so the new view is the only value left on it.
        lua_settop(L, 0);
        ILuaMetaTable::PushTemp(new LevelArrayView(this), L);
    } else if (key.EqualsString("Door")) {
        lua_settop(L, 0);
        ILuaMetaTable::PushTemp(new DoorArrayView(this), L);
    } else {
        IBrushCustomParams::Index(key, L);
    }
}

LuaValue& LiftCustomParams::GetValue(LuaValue& out, const LuaValue& key)
{
    if (IsNearBoxName(key)) {
        ZINT_ASSERT_TEXT(false, "FALSE && \"TODO\"");
        return out = LuaValue::Nil();
    }
    return IBrushCustomParams::GetValue(out, key);
}

void LiftCustomParams::SetValue(const LuaValue& key, const LuaValue& value)
{
    if (IsNearBoxName(key)) {
        ZINT_ASSERT_TEXT(false, "FALSE && \"TODO\"");
    } else if (key.EqualsString("DynamicDoor")) {
        using Record = GetSet_Ptr2_Undo<LiftCustomParams, ObjectClass>;
        // Uses the setter and getter, so undo restores the previous object through the same path.
        PushGuarded(new Record(this, custom::ObjectOfValue(value), &LiftCustomParams::SetDynamicDoor,
                               &LiftCustomParams::GetDynamicDoor));
    } else {
        IBrushCustomParams::SetValue(key, value);
    }
}

// ---- light switch ----

const CustomParamProperty* LightSwitchCustomParams::GetPropertyTable() const { return kSwitchTable; }
int LightSwitchCustomParams::GetPropertyCount() const { return int(std::size(kSwitchTable)); }

void LightSwitchCustomParams::SetShowRadius(bool on) { custom::SetBit(m_SwitchFlags, SHOW_RADIUS, on); }

// An index above 2 is ignored.
void LightSwitchCustomParams::SetLight(uint32_t index, ObjectClass* object)
{
    if (index < 3)
        m_Lights[index].SetTarget(object);
}

std::unique_ptr<IBrushCustomParams> LightSwitchCustomParams::Clone() const
{
    auto copy = std::make_unique<LightSwitchCustomParams>();
    copy->m_Radius = m_Radius;
    copy->m_SwitchFlags = m_SwitchFlags;
    // The copy points at the same lights; the light objects themselves are not duplicated.
    for (int i = 0; i < 3; ++i)
        copy->m_Lights[i].SetTarget(m_Lights[i].GetPtr());
    return copy;
}

uint32_t LightSwitchCustomParams::FillPropertyGrid(CustomParamGrid& grid)
{
    const uint32_t base = GetPropertyIndex();
    grid.AddFloat("Radius", base + 0, m_Radius, 0.0f, 256000.0f, 0.001f, true);
    grid.AddBool("ShowRadius", base + 1, (m_SwitchFlags & SHOW_RADIUS) != 0);
    const char* labels[3] = {"Light0", "Light1", "Light2"};
    for (uint32_t i = 0; i < 3; ++i)
        grid.AddBrowse(labels[i], base + 2 + i, custom::NameOf(m_Lights[i]), 8, OBJ_CLASSID_LIGHT, m_Lights[i].GetPtr());
    grid.AddVector3("AiPosOffset", base + 5, m_AiPosOffset, -100.0f, 100.0f, 0.001f, true);
    // Covers local ids 0 to 5.
    return 6;
}

void LightSwitchCustomParams::OnPropertyChanged(const CustomParamItem& item)
{
    const uint32_t id = LocalId(item);
    switch (id) {
    case 0: m_Radius = item.f; Redraw(); break;
    case 1: SetShowRadius(item.On()); Redraw(); break;
    case 5: m_AiPosOffset = item.Vec(); Redraw(); break;
    // Ids 2 to 4 become light indices 0 to 2.
    case 2: case 3: case 4: custom::SetByName(m_Lights[id - 2], OBJ_CLASSID_LIGHT, item.text.c_str()); break;
    default: break;
    }
}

// Stores the version, the radius, the flags, a counted list of lights and the offset. The count
// lets the loader read a list longer or shorter than three.
bool LightSwitchCustomParams::Serialize(FILE* file, bool save)
{
    if (save) {
        bool ok = WriteU32(file, kStoreVersion) && WriteF32(file, m_Radius) && WriteU32(file, m_SwitchFlags) &&
                  WriteU32(file, 3);
        for (ObjectRef& light : m_Lights)
            ok = ok && light.Serialize(file, true);
        return ok && WriteVec(file, m_AiPosOffset);
    }
    uint32_t version = 0, count = 0;
    // A version above the one written here is refused before any member changes.
    if (!ReadU32(file, version) || version > kStoreVersion)
        return false;
    if (!ReadF32(file, m_Radius) || !ReadU32(file, m_SwitchFlags) || !ReadU32(file, count))
        return false;
    // With a count of 5, the first three lights are kept and two are read and dropped, so that the
    // offset after them is read from the right place. With a count of 1, lights 1 and 2 stay as
    // they were.
    for (uint32_t i = 0; i < count; ++i) {
        if (i < 3) {
            if (!m_Lights[i].Serialize(file, false))
                return false;
        } else {
            ObjectRef dropped;   // read to stay aligned, then let go
            if (!dropped.Serialize(file, false))
                return false;
        }
    }
    // Versions below 2 end after the lights, and m_AiPosOffset keeps its value.
    return version < 2 || ReadVec(file, m_AiPosOffset);
}

// Writes exactly three light keys, the set ones first and zeros after them, so the part has a
// fixed size. A light's slot number is not kept: with only Light0 and Light2 set, the keys are
// Light0, Light2, 0.
bool LightSwitchCustomParams::ExportToGame(IExporter* exporter)
{
    exporter->BeginChunk(kTypeId);
    exporter->WriteFloat(m_Radius);
    int written = 0;
    for (const ObjectRef& light : m_Lights)
        if (light.GetPtr()) {
            exporter->WriteUInt(custom::ObjectKeyOf(light));
            ++written;
        }
    // Continues from the number already written, so it adds nothing when all three lights are set.
    for (; written < 3; ++written)
        exporter->WriteUInt(0);
    exporter->WriteVector3(m_AiPosOffset);
    exporter->EndChunk();
    return true;
}

} // namespace Zint
