/*
 * Gives scripts a box's six coordinates and its two corners by name. Reads take the current values
 * through the box pointer, and a corner arrives as a new plain table. Writes change a local copy
 * and hand it to one undo record, so the live box changes when that record runs. The box must
 * outlive the view, which keeps just a pointer to it.
 */
#include "script/PropertyViews.h"

namespace Zint {

namespace {

const char* const kBoxKeys[] = {"x1", "y1", "z1", "x2", "y2", "z2"};

// The index follows the order of kBoxKeys: 4 is past the three min entries, so it picks max, and 4
// % 3 = 1 picks y, which is "y2".
float& Coordinate(Box3& box, int i)
{
    Vector3& corner = i < 3 ? box.min : box.max;
    const int axis = i % 3;
    return axis == 0 ? corner.x : axis == 1 ? corner.y : corner.z;
}

} // namespace

void BoxMetaTable::Index(const LuaValue& key, lua_State* L)
{
    lua_settop(L, 0);
    if (key.kind != LVK_STRING) {
        lua_pushnil(L);
        return;
    }
    if (key.EqualsString("min") || key.EqualsString("max")) {
        const Vector3& c = key.EqualsString("min") ? m_box->min : m_box->max;
        // The table is a copy of the corner; to change a corner, a script assigns a whole table to
        // min or max, which SetValue handles.
        lua_newtable(L);
        const char* names[] = {"x", "y", "z"};
        const float values[] = {c.x, c.y, c.z};
        for (int i = 0; i < 3; ++i) {
            lua_pushstring(L, names[i]);
            lua_pushfloat(L, values[i]);
            lua_settable(L, -3);
        }
        return;
    }
    LuaValue value;
    PushLuaValue(L, GetValue(value, key));
}

LuaValue& BoxMetaTable::GetValue(LuaValue& out, const LuaValue& key)
{
    out = LuaValue::Nil();
    const int i = views::KeyIndex(key, kBoxKeys, 6);
    if (i >= 0)
        out = LuaValue::Float(Coordinate(*m_box, i));
    return out;
}

void BoxMetaTable::SetValue(const LuaValue& key, const LuaValue& value)
{
    if (key.kind != LVK_STRING)
        return;
    Box3 box = *m_box;
    const int i = views::KeyIndex(key, kBoxKeys, 6);
    if (i >= 0) {
        Coordinate(box, i) = value.ToFloat();
    } else if (key.EqualsString("min") || key.EqualsString("max")) {
        LuaTable* t = value.ToTable();
        Vector3& corner = key.EqualsString("min") ? box.min : box.max;
        corner.x = t->GetOrAdd(LuaValue::Str("x"))->ToFloat();
        corner.y = t->GetOrAdd(LuaValue::Str("y"))->ToFloat();
        corner.z = t->GetOrAdd(LuaValue::Str("z"))->ToFloat();
    }
    DoAndPushUndo(new PointerVal_Undo<Box3>(m_box, box));
}

const char* BoxMetaTable::ToString()
{
    char text[192];
    std::snprintf(text, sizeof text, "min = {%2.3f, %2.3f, %2.3f}, max = {%2.3f, %2.3f, %2.3f}", double(m_box->min.x),
                  double(m_box->min.y), double(m_box->min.z), double(m_box->max.x), double(m_box->max.y), double(m_box->max.z));
    return views::TempText(text);
}

} // namespace Zint
