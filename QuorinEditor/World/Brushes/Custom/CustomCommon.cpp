/*
 * Links custom parameter blocks to the rest of the editor: level objects found by name, script
 * values turned into objects and back, and text or keys written to records. References are set by
 * looking a name up in the global World and are read back through GetPtr, where null stands for no
 * object. The vector view holds raw pointers into a block, so its methods test the block's life
 * token before they touch the field.
 */
#include "World/Brushes/Custom/CustomCommon.h"

#include "World/Brushes/Brush.h"
#include "World/FileStore.h"
#include "World/World.h"

#include "script/PropertyViews.h"

#include <vector>

namespace Zint {
namespace custom {

ObjectClass* FindNamed(uint32_t classId, const char* name)
{
    if (!name || !*name || !g_WorldSg)
        return nullptr;
    return g_WorldSg->FindObject(int(classId), -1, 0xFFFFFFFFu, name);
}

void SetByName(ObjectRef& ref, uint32_t classId, const char* name)
{
    // Cleared before the lookup, so an unknown or empty name leaves no reference instead of the
    // old one.
    ref.SetTarget(nullptr);
    if (ObjectClass* object = FindNamed(classId, name))
        ref.SetTarget(object);
}

const char* NameOf(const ObjectRef& ref)
{
    const ObjectClass* object = ref.GetPtr();
    return object ? object->GetName() : "";
}

ObjectClass* ObjectOfValue(const LuaValue& value)
{
    if (value.IsNil() || (value.kind != LVK_OBJECT && value.kind != LVK_TABLE))
        return nullptr;
    // The cast yields null for a user object of another class, so callers need only a null test.
    return dynamic_cast<ObjectClass*>(value.ToUserObject());
}

void PushObject(lua_State* L, ObjectClass* object)
{
    // Drops the call's arguments too, so a caller must have read them before this.
    lua_settop(L, 0);
    if (object)
        ILuaObject::Push(object, L);
    else
        lua_pushnil(L);
}

bool WriteText(FILE* file, const std::string& text) { return WriteFileString(file, text.c_str()); }

bool ReadText(FILE* file, std::string& out, int bufferSize)
{
    // Zero-filled, so the text ends at the first NUL; `out` is replaced even when the read fails.
    std::vector<char> buffer(size_t(bufferSize), '\0');
    const bool ok = ReadFileString(file, buffer.data(), bufferSize);
    out = buffer.data();
    return ok;
}

void ExportString(IExporter* exporter, const std::string& text) { exporter->WriteStdString(text); }

void ExportPaddedString(IExporter* exporter, const std::string& text)
{
    // Adds one for the NUL, then rounds up to a multiple of 4: "abc" takes 4 bytes, "abcd" takes 8
    // and an empty text 4.
    const size_t padded = (text.size() + 1 + 3) & ~size_t(3);
    exporter->WriteUInt(uint32_t(padded));
    for (size_t i = 0; i < padded; ++i)
        exporter->WriteUChar(i < text.size() ? uint8_t(text[i]) : 0);
}

uint32_t BrushKeyOf(const ObjectRef& ref)
{
    const WorldBrush* brush = AsBrush(ref.GetPtr());
    return brush ? brush->GetExportKey() : 0;
}

uint32_t ObjectKeyOf(const ObjectRef& ref)
{
    const ObjectClass* object = ref.GetPtr();
    return object ? object->GetHandle() : 0;
}

void ThrowBlockGone() { throw ScriptException("ScriptError: the object is no longer valid"); }

LuaValue& BlockVectorView::GetValue(LuaValue& out, const LuaValue& key)
{
    out = LuaValue::Nil();
    // Tested before m_Field is read, because the raw pointer dangles once the block is destroyed.
    if (m_Life.expired())
        ThrowBlockGone();
    static const char* const names[] = {"x", "y", "z"};
    const int i = views::KeyIndex(key, names, 3);
    if (i >= 0)
        out = LuaValue::Float(i == 0 ? m_Field->x : i == 1 ? m_Field->y : m_Field->z);
    return out;
}

void BlockVectorView::SetValue(const LuaValue& key, const LuaValue& value)
{
    if (m_Life.expired())
        ThrowBlockGone();
    static const char* const names[] = {"x", "y", "z"};
    const int i = views::KeyIndex(key, names, 3);
    // An unknown key is ignored: no error and no undo record.
    if (i < 0)
        return;
    // Works on a copy, since the undo record takes the whole new vector; the field is not assigned
    // here.
    Vector3 v = *m_Field;
    (i == 0 ? v.x : i == 1 ? v.y : v.z) = value.ToFloat();
    m_Block->PushGuarded(new PointerVal_Undo<Vector3>(m_Field, v));
}

const char* BlockVectorView::ToString()
{
    if (m_Life.expired())
        ThrowBlockGone();
    char text[128];
    std::snprintf(text, sizeof text, "[%3.2f, %3.2f, %3.2f]", double(m_Field->x), double(m_Field->y), double(m_Field->z));
    return views::TempText(text);
}

} // namespace custom
} // namespace Zint
