// Point-list objects: transform record, selected points and the points' script view.
#include "World/AreaObject.h"

#include "World/FileStore.h"

#include "Kernel/Report.h"
#include "script/PropertyViews.h"

#include <algorithm>
#include <cstdio>

namespace Zint {

namespace {

void SetField(lua_State* L, const char* name, float value)
{
    // Expects the table on top of the stack; settable at -3 pops the key and value, so the table
    // is on top again for the next field.
    lua_pushstring(L, name);
    lua_pushfloat(L, value);
    lua_settable(L, -3);
}

void PushVector(lua_State* L, const Vector3& v)
{
    lua_newtable(L);
    SetField(L, "x", v.x);
    SetField(L, "y", v.y);
    SetField(L, "z", v.z);
}

int Component(const LuaValue& key)
{
    static const char* const names[] = {"x", "y", "z"};
    return views::KeyIndex(key, names, 3);
}

Vector3 ReadVector(const LuaValue& table)
{
    LuaValue x, y, z;
    return {GetValueTableMember(x, table, "x").ToFloat(), GetValueTableMember(y, table, "y").ToFloat(),
            GetValueTableMember(z, table, "z").ToFloat()};
}

} // namespace

AreaObject::AreaObject() { m_QTreeData.m_Key = -1; }

bool AreaObject::IsPointSelected(int index) const
{
    // The sign is checked first because -1 cast to unsigned would become 4294967295.
    return index >= 0 && std::find(m_SelectedPoints.begin(), m_SelectedPoints.end(), uint32_t(index)) != m_SelectedPoints.end();
}

void AreaObject::SetSelectedPoints(const uint32_t* indices, int count)
{
    // The indices are copied as given, without a check against the number of points; null or a
    // count of 0 or less only clears the selection.
    m_SelectedPoints.clear();
    if (indices && count > 0)
        m_SelectedPoints.assign(indices, indices + count);
}

void AreaObject::GetWorldPoint(Vector3* out, int index) const
{
    ZINT_ASSERT_TEXT(index < GetNumPoints(), "index < GetNumPoints()");
    Vector3 local;
    GetPoint(&local, index);
    const Matrix* world = GetWorldMatrix();
    *out = world ? world->TransformPoint(local) : local;
}

void AreaObject::SetWorldPoint(int index, const Vector3& point)
{
    ZINT_ASSERT_TEXT(index < GetNumPoints(), "index < GetNumPoints()");
    // The reverse of GetWorldPoint: with the object moved by 10 along x, world point (12, 0, 0) is
    // stored as (2, 0, 0).
    Matrix inverse;
    if (const Matrix* world = GetWorldMatrix())
        world->GetInverseAffine(inverse);
    SetPoint(index, inverse.TransformPoint(point));
}

bool AreaObject::Serialize(FILE* file, bool save)
{
    if (!ObjectClass::Serialize(file, save))
        return false;
    // After the base record come 32 floats: position 3, scale 3, rotation 4, matrix 16 and box 6.
    // Reading and writing must keep the same order. Passing &x with 3 relies on x, y and z lying
    // next to each other.
    if (save) {
        const float rotation[4] = {m_Rotation.x, m_Rotation.y, m_Rotation.z, m_Rotation.w};
        return WriteF32s(file, &m_Position.x, 3) && WriteF32s(file, &m_Scale.x, 3) &&
               WriteF32s(file, rotation, 4) && WriteF32s(file, m_WorldMatrix.Data(), 16) &&
               WriteF32s(file, &m_WorldBox.min.x, 3) && WriteF32s(file, &m_WorldBox.max.x, 3);
    }
    float rotation[4];
    if (!ReadF32s(file, &m_Position.x, 3) || !ReadF32s(file, &m_Scale.x, 3) || !ReadF32s(file, rotation, 4) ||
        !ReadF32s(file, m_WorldMatrix.Data(), 16) || !ReadF32s(file, &m_WorldBox.min.x, 3) ||
        !ReadF32s(file, &m_WorldBox.max.x, 3))
        return false;
    // The other fields were read in place, so a read that fails midway leaves the earlier ones
    // changed while the rotation is still the old one.
    m_Rotation = Quaternion(rotation[0], rotation[1], rotation[2], rotation[3]);
    return true;
}

// ---- script view ----

LuaValue& AreaObject::GetValue(LuaValue& out, const LuaValue& key)
{
    if (key.EqualsString("numpoints") || key.EqualsString("num_points"))
        return out = LuaValue::Int(GetNumPoints());
    return ObjectClass::GetValue(out, key);
}

void AreaObject::Index(const LuaValue& key, lua_State* L)
{
    if (key.kind != LVK_STRING || !key.s) {
        lua_settop(L, 0);
        lua_pushnil(L);
        return;
    }
    if (key.EqualsString("world_triangles") || key.EqualsString("WorldTriangles")) {
        // Builds a plain copy: each entry holds its vertices at 1 to 3 and a "normal". Script
        // writes to it do not reach the object, unlike the two point views below.
        std::vector<AreaTriangle> triangles;
        GetTriangles(triangles);
        lua_settop(L, 0);
        lua_newtable(L);
        for (size_t i = 0; i < triangles.size(); ++i) {
            // This key waits under the triangle's table until the last settable of the loop body
            // takes both.
            lua_pushnumber(L, double(i + 1));
            lua_newtable(L);
            for (int k = 0; k < 3; ++k) {
                lua_pushnumber(L, k + 1);
                PushVector(L, triangles[i].vertices[k]);
                lua_settable(L, -3);
            }
            lua_pushstring(L, "normal");
            PushVector(L, triangles[i].normal);
            lua_settable(L, -3);
            lua_settable(L, -3);
        }
    } else if (key.EqualsString("world_points") || key.EqualsString("WorldPoints")) {
        lua_settop(L, 0);
        // The reader and writer pair decides the space the view works in; index 0 is only a start
        // until a script indexes a point.
        ILuaMetaTable::PushTemp(new AreaPointsMetaTable(this, 0, &AreaObject::SetWorldPoint, &AreaObject::GetWorldPoint), L);
    } else if (key.EqualsString("points")) {
        lua_settop(L, 0);
        ILuaMetaTable::PushTemp(new AreaPointsMetaTable(this, 0, &AreaObject::SetPoint, &AreaObject::GetPoint), L);
    } else {
        ObjectClass::Index(key, L);
    }
}

// ---- the points view ----

AreaPointsMetaTable::AreaPointsMetaTable(AreaObject* area, int index, Writer writer, Reader reader)
    : m_Area(area), m_Index(index), m_Writer(writer), m_Reader(reader)
{
    ZINT_ASSERT_TEXT(m_Area != nullptr, "m_Area != NULL");
    // The old value is taken from the area at construction, so an undo record has to be built
    // before the point changes.
    m_OldValue = Read(index);
    m_NewValue = m_OldValue;
}

AreaPointsMetaTable::AreaPointsMetaTable(const AreaPointsMetaTable& other, int index, const Vector3& newValue)
    : AreaPointsMetaTable(other.m_Area, index, other.m_Writer, other.m_Reader)
{
    // The delegated constructor set both values to the current point; only the new one is
    // replaced, which makes this an undo record.
    m_NewValue = newValue;
}

Vector3 AreaPointsMetaTable::Read(int index) const
{
    Vector3 v;
    if (m_Area)
        (m_Area->*m_Reader)(&v, index);
    return v;
}

void AreaPointsMetaTable::Index(const LuaValue& key, lua_State* L)
{
    if (key.kind == LVK_INT) {
        lua_settop(L, 0);
        // Scripts count from 1, so points[3] gives a view of index 2.
        ILuaMetaTable::PushTemp(new AreaPointsMetaTable(m_Area, key.i - 1, m_Writer, m_Reader), L);
        return;
    }
    ILuaMetaTable::Index(key, L);
}

LuaValue& AreaPointsMetaTable::GetValue(LuaValue& out, const LuaValue& key)
{
    if (const int c = Component(key); c >= 0) {
        // Read from the area again and not from m_OldValue, so a view kept by a script shows later
        // changes.
        const Vector3 v = Read(m_Index);
        return out = LuaValue::Float(c == 0 ? v.x : c == 1 ? v.y : v.z);
    }
    if (key.EqualsString("selected"))
        return out = LuaValue::Bool(m_Area && m_Area->IsPointSelected(m_Index));
    ThrowCantIndex(key);
}

void AreaPointsMetaTable::SetValue(const LuaValue& key, const LuaValue& value)
{
    if (key.kind == LVK_INT) {
        // A table sets the whole point as one undo step; any other value is ignored.
        if ((value.kind == LVK_TABLE && value.t) || value.kind == LVK_GLOBAL_TABLE)
            DoAndPushUndo(new AreaPointsMetaTable(*this, key.i - 1, ReadVector(value)));
        return;
    }
    if (const int c = Component(key); c >= 0) {
        // The other two components keep their current values: y = 5 on (1, 2, 3) records old (1,
        // 2, 3) and new (1, 5, 3).
        Vector3 v = Read(m_Index);
        (c == 0 ? v.x : c == 1 ? v.y : v.z) = value.ToFloat();
        DoAndPushUndo(new AreaPointsMetaTable(*this, m_Index, v));
    }
}

const char* AreaPointsMetaTable::ToString()
{
    const Vector3 v = Read(m_Index);
    char text[128];
    std::snprintf(text, sizeof text, "[%3.2f, %3.2f, %3.2f]", double(v.x), double(v.y), double(v.z));
    return views::TempText(text);
}

// The write comes first, since the update after it has to see the restored point.
void AreaPointsMetaTable::Undo()
{
    if (ZINT_CHECK_TEXT(m_Area != nullptr, "m_Area != NULL")) {
        (m_Area->*m_Writer)(m_Index, m_OldValue);
        m_Area->OnPointsChanged(true);   // its box and tree entry follow the point, as after the vertex tool
    }
}

// The new value differs from the old one only in a record made by the second constructor.
void AreaPointsMetaTable::Redo()
{
    if (ZINT_CHECK_TEXT(m_Area != nullptr, "m_Area != NULL")) {
        (m_Area->*m_Writer)(m_Index, m_NewValue);
        m_Area->OnPointsChanged(true);
    }
}

} // namespace Zint
