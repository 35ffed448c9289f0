/*
 * Edits, stores, exports and scripts the physics motion of one brush. The property table gives
 * each value a local id; the grid shows the rows that fit the current mode under those ids, and an
 * edit comes back through the same id to the same field. Save and load walk the fields in one
 * order behind a version word, while the export turns axes and speeds into vectors and adds the
 * owner brush's joint and the path's index. That index comes from a callback, which
 * SetPathExportQuery has to install before an export can resolve a path.
 */
#include "World/Brushes/Custom/ScriptPhysParams.h"

#include "World/Brushes/Brush.h"
#include "World/Brushes/Custom/CustomCommon.h"
#include "World/FileStore.h"

#include "Kernel/Report.h"
#include "script/PropertyViews.h"

#include <strings.h>

#include <string>

namespace Zint {

namespace {

// Null until SetPathExportQuery is called; ExportToGame then treats a path that is set like a
// missing one.
PathExportQuery g_PathExport = nullptr;

// The numbers are the local ids that FillPropertyGrid adds to its base and OnPropertyChanged
// switches on, so the three must change together. Ids 0 to 4 are also bit numbers in m_PhysFlags.
constexpr CustomParamProperty kTable[] = {
    {"Working", 0, CPT_BOOL},        {"SimulateDrawOnly", 1, CPT_BOOL}, {"ProcessCollision", 2, CPT_BOOL},
    {"Static", 3, CPT_BOOL},         {"ScriptNotify", 4, CPT_BOOL},     {"MoveMode", 5, CPT_LIST},
    {"AngVelocity", 6, CPT_FLOAT},   {"LinVelocity", 7, CPT_FLOAT},     {"AngAxis", 8, CPT_VECTOR3},
    {"LinAxis", 9, CPT_VECTOR3},     {"AngPeriod", 10, CPT_FLOAT},      {"LinPeriod", 11, CPT_FLOAT},
    {"Path", 12, CPT_STRING},        {"AngularMode", 13, CPT_LIST},
};

// Ordered by bit: label i belongs to bit i of m_PhysFlags.
constexpr const char* kFlagLabels[5] = {"Working", "SimulateDrawOnly", "ProcessCollision", "Static", "ScriptNotify"};

// Item i of a "A|B|C" list, "" outside it; and the index of a text (without case), -1 when absent.
std::string ListItem(const char* items, uint32_t index)
{
    const std::string all = items;
    size_t start = 0;
    for (uint32_t i = 0;; ++i) {
        // Each pass bounds one item between start and the next bar. For index 1 of
        // "Fixed|Angular|Linear" the first pass finds the bar at 5 and moves start to 6; the
        // second finds 13 and returns the 7 characters of "Angular".
        const size_t bar = all.find('|', start);
        if (i == index)
            return all.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        // No further bar means the list ended before the index was reached, so the 0xFFFFFFFF that
        // SetValue stores for an unknown mode also gives an empty text.
        if (bar == std::string::npos)
            return "";
        start = bar + 1;
    }
}

int32_t ListIndexOf(const char* items, const char* text)
{
    for (uint32_t i = 0;; ++i) {
        const std::string item = ListItem(items, i);
        // The empty text past the end is what stops the loop, so a list searched here must not
        // hold an empty item in the middle.
        if (item.empty())
            return -1;
        if (text && strcasecmp(item.c_str(), text) == 0)
            return int32_t(i);
    }
}

bool ReadVec(FILE* file, Vector3& v) { return ReadF32s(file, &v.x, 3); }
bool WriteVec(FILE* file, const Vector3& v) { return WriteF32s(file, &v.x, 3); }

// Works on a copy, so the stored axis keeps its length.
Vector3 Normalized(Vector3 v)
{
    v.Normalize();
    return v;
}

} // namespace

void SetPathExportQuery(PathExportQuery query) { g_PathExport = query; }

const CustomParamProperty* ScriptPhysicsCustomParams::GetPropertyTable() const { return kTable; }
int ScriptPhysicsCustomParams::GetPropertyCount() const { return int(std::size(kTable)); }

std::unique_ptr<IBrushCustomParams> ScriptPhysicsCustomParams::Clone() const
{
    auto copy = std::make_unique<ScriptPhysicsCustomParams>();
    copy->m_PhysFlags = m_PhysFlags;
    copy->m_MoveMode = m_MoveMode;
    copy->m_AngAxis = m_AngAxis;
    copy->m_LinAxis = m_LinAxis;
    copy->m_AngVelocity = m_AngVelocity;
    copy->m_LinVelocity = m_LinVelocity;
    copy->m_AngPeriod = m_AngPeriod;
    copy->m_LinPeriod = m_LinPeriod;
    return copy;
}

// The rows depend on the mode but the ids do not: the result is 14, the table's full count,
// whichever rows were added.
uint32_t ScriptPhysicsCustomParams::FillPropertyGrid(CustomParamGrid& grid)
{
    const uint32_t base = GetPropertyIndex();
    for (uint32_t i = 0; i < 5; ++i)
        grid.AddBool(kFlagLabels[i], base + i, (m_PhysFlags >> i) & 1u);
    grid.AddList("MoveMode", base + 5, int32_t(m_MoveMode), kModes);
    const uint32_t mode = m_MoveMode;
    // Ocean mode has no fields of its own. It shows the two periods as factors from 0 to 1 under
    // ids 10 and 11, so edits land in the fields the sine modes use.
    if (mode == SCPH_OCEAN) {
        grid.AddFloat("LinearFactor", base + 11, m_LinPeriod, 0.0f, 1.0f, 0.001f, true);
        grid.AddFloat("AngularFactor", base + 10, m_AngPeriod, 0.0f, 1.0f, 0.001f, true);
    }
    if (mode == SCPH_PATH || mode == SCPH_FIXED_PATH) {
        grid.AddBrowse("Path", base + 12, custom::NameOf(m_Path), 9, OBJ_CLASSID_AIAREA, m_Path.GetPtr());
        grid.AddList("RotMode", base + 13, m_AngularMode, kAngularModes);
    }
    if (mode == SCPH_ANGULAR || mode == SCPH_ANGULAR_SIN) {
        grid.AddVector3("AngAxis", base + 8, m_AngAxis, 0.0f, 1.0f, 0.001f, true);
        grid.AddFloat("AngVelocity", base + 6, m_AngVelocity, -100.0f, 100.0f, 0.001f, true);
    }
    if (mode == SCPH_ANGULAR_SIN)
        grid.AddFloat("AngPreriod", base + 10, m_AngPeriod, 0.0f, 100.0f, 0.001f, true);
    if (mode == SCPH_LINEAR || mode == SCPH_LINEAR_SIN) {
        grid.AddVector3("LinAxis", base + 9, m_LinAxis, 0.0f, 1.0f, 0.001f, true);
        grid.AddFloat("LinVelocity", base + 7, m_LinVelocity, -100.0f, 100.0f, 0.001f, true);
    }
    if (mode == SCPH_LINEAR_SIN)
        grid.AddFloat("LinPreriod", base + 11, m_LinPeriod, 0.0f, 100.0f, 0.001f, true);
    return 14;
}

void ScriptPhysicsCustomParams::OnPropertyChanged(const CustomParamItem& item)
{
    const uint32_t id = LocalId(item);
    if (id <= 4) {
        // Id 3, Static, for example sets or clears the bit 1 << 3 = 8.
        custom::SetBit(m_PhysFlags, 1u << id, item.On());
        return;
    }
    switch (id) {
    case 5: m_MoveMode = uint32_t(item.i); Regrid(); break;   // the new mode's rows at once
    case 6: m_AngVelocity = item.f; break;
    case 7: m_LinVelocity = item.f; break;
    case 8: m_AngAxis = item.Vec(); break;
    case 9: m_LinAxis = item.Vec(); break;
    case 10: m_AngPeriod = item.f; break;
    case 11: m_LinPeriod = item.f; break;
    case 12: custom::SetByName(m_Path, OBJ_CLASSID_AIAREA, item.text.c_str()); break;
    case 13: m_AngularMode = uint8_t(item.i); break;
    default: break;
    }
}

bool ScriptPhysicsCustomParams::Serialize(FILE* file, bool save)
{
    // Nothing in the data names a field, so this order and the reading order below must stay the
    // same.
    if (save)
        return WriteU32(file, kStoreVersion) && WriteU32(file, m_PhysFlags) && WriteU32(file, m_MoveMode) &&
               WriteVec(file, m_AngAxis) && WriteF32(file, m_AngVelocity) && WriteF32(file, m_AngPeriod) &&
               WriteVec(file, m_LinAxis) && WriteF32(file, m_LinVelocity) && WriteF32(file, m_LinPeriod) &&
               m_Path.Serialize(file, true) && WriteU8(file, m_AngularMode);
    uint32_t version = 0;
    if (!ReadU32(file, version))
        return false;
    // A newer layout is refused before any field is touched; a read that fails later leaves the
    // fields read so far changed.
    if (version > kStoreVersion) {
        LogPrint("WARNING: Can't load script custom params. Bad serialize version\n");
        return false;
    }
    if (!ReadU32(file, m_PhysFlags) || !ReadU32(file, m_MoveMode) || !ReadVec(file, m_AngAxis) ||
        !ReadF32(file, m_AngVelocity) || !ReadF32(file, m_AngPeriod) || !ReadVec(file, m_LinAxis) ||
        !ReadF32(file, m_LinVelocity) || !ReadF32(file, m_LinPeriod))
        return false;
    // The path is stored from 0x1001 on and the angular mode from 0x1002 on. A 0x1001 file
    // therefore loads its path and leaves m_AngularMode at its present value.
    return (version < 0x1001 || m_Path.Serialize(file, false)) && (version < 0x1002 || ReadU8(file, m_AngularMode));
}

bool ScriptPhysicsCustomParams::ExportToGame(IExporter* exporter)
{
    exporter->BeginChunk(kTypeId);
    // The chunk has its own number, apart from kStoreVersion, so a new stored layout does not
    // alter it.
    exporter->WriteShort(0x1000);
    exporter->WriteUChar(uint8_t(m_PhysFlags));
    exporter->WriteUChar(uint8_t(m_MoveMode));
    // The axis gives only the direction. The factor is 2 pi, which turns revolutions into radians:
    // axis (0, 2, 0) with velocity 0.5 is written as about (0, 3.1416, 0).
    exporter->WriteVector3(Normalized(m_AngAxis) * (m_AngVelocity * 6.2831855f));
    exporter->WriteVector3(Normalized(m_LinAxis) * m_LinVelocity);
    exporter->WriteFloat(m_AngPeriod);
    exporter->WriteFloat(m_LinPeriod);
    const WorldBrush* owner = GetParent();
    // This block has two sizes: the joint value followed by anchor and axis in world space, or
    // 0xFFFFFFFF alone. A reader has to test the first word to know whether the vectors follow.
    if (owner && (owner->GetFlags2() & WBF2_JOINT)) {
        const Matrix& world = *owner->GetWorldMatrix();
        exporter->WriteUInt(owner->GetPhysicsJoint());
        exporter->WriteVector3(world.TransformPoint(owner->GetPhysicsJointAnchor()));
        Vector3 axis = Normalized(owner->GetPhysicsJointAxis());
        // The negated test also catches a NaN length, so an axis without a usable direction
        // becomes the X axis.
        if (!(axis.GetLength() >= 1e-6f))
            axis = Vector3(1.0f, 0.0f, 0.0f);
        exporter->WriteVector3(world.TransformVector(axis));
    } else {
        exporter->WriteUInt(0xFFFFFFFFu);
    }
    int index = -1;
    if (m_MoveMode == SCPH_PATH || m_MoveMode == SCPH_FIXED_PATH) {
        if (const ObjectClass* path = m_Path.GetPtr(); path && g_PathExport)
            index = g_PathExport(path);
        if (index < 0 || index >= 0xFFFF)
            LogPrint("WARNING: No path for pathAnim script physics\n");
    }
    const bool exported = index >= 0 && index < 0xFFFF;
    // Index 4 is written as the pair 4 and 5. Without a usable path, or in a mode that takes none,
    // both are 0xFFFF; the cast to int16_t keeps the bit pattern.
    exporter->WriteShort(int16_t(exported ? index : 0xFFFF));
    exporter->WriteShort(int16_t(exported ? index + 1 : 0xFFFF));
    exporter->WriteUChar(m_AngularMode);
    exporter->WriteUChar(255);
    exporter->EndChunk();
    return true;
}

void ScriptPhysicsCustomParams::Index(const LuaValue& key, lua_State* L)
{
    const bool ang = key.EqualsString("AngAxis");
    if (ang || key.EqualsString("LinAxis")) {
        lua_settop(L, 0);
        // The view gets the address of the axis member itself, not a copy of its value.
        ILuaMetaTable::PushTemp(new custom::BlockVectorView(this, ang ? &m_AngAxis : &m_LinAxis), L);
    } else {
        IBrushCustomParams::Index(key, L);
    }
}

LuaValue& ScriptPhysicsCustomParams::GetValue(LuaValue& out, const LuaValue& key)
{
    if (key.EqualsString("MoveMode"))
        return out = LuaValue::Str(views::TempText(ListItem(kModes, m_MoveMode).c_str()));
    return IBrushCustomParams::GetValue(out, key);
}

void ScriptPhysicsCustomParams::SetValue(const LuaValue& key, const LuaValue& value)
{
    if (key.EqualsString("MoveMode")) {
        const int32_t index = ListIndexOf(kModes, value.ToStdString().c_str());
        // Unknown text stores 0xFFFFFFFF: the mode then reads back as empty text, the grid shows
        // no mode rows and the export writes 255. The change goes through an undo record, not a
        // direct write.
        PushGuarded(new PointerVal_Undo<uint32_t>(&m_MoveMode, index < 0 ? 0xFFFFFFFFu : uint32_t(index)));
    } else {
        IBrushCustomParams::SetValue(key, value);
    }
}

} // namespace Zint
