// The script keys every level object answers; every write runs as one undo record.
#include "World/ObjectScript.h"

#include "World/LayerRecord.h"
#include "World/ObjectClass.h"
#include "World/WorldServices.h"

#include "Kernel/FourCC.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/Report.h"
#include "math/Matrix.h"
#include "script/ScriptManager.h"

#include <cstdio>
#include <string>

namespace Zint {

namespace {

bool IsKey(const LuaValue& key, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (key.EqualsString(name))
            return true;
    return false;
}

// Transform writes take a table (or a view) only.
bool IsTableValue(const LuaValue& value) { return (value.kind == LVK_TABLE && value.t) || value.kind == LVK_GLOBAL_TABLE; }

// GetValueTableMember fills the value handed to it and its result is read at once; each component
// has a value of its own, so no lookup overwrites another.
Vector3 ReadVector(const LuaValue& table)
{
    LuaValue x, y, z;
    return views::FiniteVector({GetValueTableMember(x, table, "x").ToFloat(), GetValueTableMember(y, table, "y").ToFloat(),
                                GetValueTableMember(z, table, "z").ToFloat()});
}

// Expects the table on top of the stack. Once key and value are pushed the table lies at -3, and
// lua_settable pops both, so the table is on top again for the next field.
void SetField(lua_State* L, const char* name, float value)
{
    lua_pushstring(L, name);
    lua_pushfloat(L, value);
    lua_settable(L, -3);
}

void PushVectorTable(lua_State* L, const Vector3& v)
{
    lua_newtable(L);
    SetField(L, "x", v.x);
    SetField(L, "y", v.y);
    SetField(L, "z", v.z);
}

// The arguments are evaluated before a record exists. A check that throws among them, such as
// CheckedScale, therefore leaves the object untouched and nothing on the undo stack.
template <typename Record, typename... A>
void RunAndPush(A&&... args)
{
    DoAndPushUndo(new Record(std::forward<A>(args)...));
}

using VectorUndo = GetSet_Ptr_Undo<ObjectClass, Vector3>;
using VectorView = VectorMetaTable<ObjectClass, VectorUndo>;
using FlagsUndo = GetSet_ByVal_Const_Undo<ObjectClass, uint32_t>;

// A scale a script writes: a component of 0 would collapse the object, so it is a script error.
[[noreturn]] void ThrowZeroScale() { throw ScriptException("ScriptError: a scale of 0 is refused"); }
// Hands back the very reference it was given, so it can wrap a temporary inside a RunAndPush call:
// the temporary lives until that whole statement ends. Negative components pass; {1, 0, 1} throws.
const Vector3& CheckedScale(const Vector3& scale)
{
    if (scale.x == 0.0f || scale.y == 0.0f || scale.z == 0.0f)
        ThrowZeroScale();
    return scale;
}

// The view behind the scale key. It exists because a script can write one component (scale.x = 0)
// without passing through ObjectClass::SetValue, where whole tables are checked.
class ScaleView final : public VectorView {
public:
    using VectorView::VectorView;
    void SetValue(const LuaValue& key, const LuaValue& value) override
    {
        static const char* const names[] = {"x", "y", "z"};
        // Only x, y and z are tested; other keys give a negative index and go to the base
        // unchecked. The throw comes before the base call, so a refused write changes nothing.
        if (views::KeyIndex(key, names, 3) >= 0 && views::FiniteFloat(value) == 0.0f)
            ThrowZeroScale();
        VectorView::SetValue(key, value);
    }
};

// The mask is part of the record's type, so each flag has a record type of its own, while all of
// them work through the same SetFlags and GetFlags pair.
template <uint32_t Mask>
void PushFlagRecord(ObjectClass* object, bool on)
{
    using Record = GetSet_Flag_Undo<uint32_t, Mask, FlagsUndo>;
    RunAndPush<Record>(object, on, &ObjectClass::SetFlags, &ObjectClass::GetFlags);
}

// Reads the present value through the same getter the view will use, then empties the stack so
// that the view is pushed onto a clean one.
void PushVectorView(ObjectClass* object, lua_State* L, VectorUndo::Setter setter, VectorUndo::Getter getter)
{
    Vector3 current;
    (object->*getter)(&current);
    lua_settop(L, 0);
    ILuaMetaTable::PushTemp(new VectorView(object, current, setter, getter), L);
}

struct AxisAccess {
    VectorUndo::Setter setter;
    VectorUndo::Getter getter;
};

// Gives the index into kAxes, or -1 for other keys. Callers must test for >= 0 before indexing.
int AxisOfKey(const LuaValue& key)
{
    if (IsKey(key, {"axis_x", "axisx"}))
        return 0;
    if (IsKey(key, {"axis_y", "axisy"}))
        return 1;
    if (IsKey(key, {"axis_z", "axisz"}))
        return 2;
    return -1;
}

// The order must match AxisOfKey: 0 is X, 1 is Y, 2 is Z. Index and SetValue both pick their
// setter and getter here, so a swapped row would turn the wrong axis for both.
const AxisAccess kAxes[3] = {{&ObjectClass::SetAxisX, &ObjectClass::GetAxisX},
                             {&ObjectClass::SetAxisY, &ObjectClass::GetAxisY},
                             {&ObjectClass::SetAxisZ, &ObjectClass::GetAxisZ}};

} // namespace

// Offers the box in two forms, flat (x1 to z2) and nested (min and max). For the nested ones
// PushVectorTable leaves its table above the key, which puts the outer table at -3 as in SetField.
void PushBoxTable(lua_State* L, const Box3& box)
{
    lua_newtable(L);
    SetField(L, "x1", box.min.x);
    SetField(L, "y1", box.min.y);
    SetField(L, "z1", box.min.z);
    SetField(L, "x2", box.max.x);
    SetField(L, "y2", box.max.y);
    SetField(L, "z2", box.max.z);
    lua_pushstring(L, "min");
    PushVectorTable(L, box.min);
    lua_settable(L, -3);
    lua_pushstring(L, "max");
    PushVectorTable(L, box.max);
    lua_settable(L, -3);
}

// ---- rotation ----

Vector3 QuaternionToDegrees(const Quaternion& q)
{
    Vector3 e;
    QuaternionToEuler(q, e.x, e.y, e.z);
    return {e.x * kRadiansToDegrees, e.y * kRadiansToDegrees, e.z * kRadiansToDegrees};
}

Quaternion QuaternionFromDegrees(const Vector3& degrees)
{
    Quaternion q;
    QuaternionFromEuler(degrees.x * kDegreesToRadians, degrees.y * kDegreesToRadians, degrees.z * kDegreesToRadians, q);
    return q;
}

namespace {
// GetRotation fills an out parameter, but the base initializer of RotationMetaTable needs a value;
// this turns one into the other.
Quaternion CurrentRotation(ObjectClass* owner)
{
    Quaternion q;
    owner->GetRotation(&q);
    return q;
}
} // namespace

RotationMetaTable::RotationMetaTable(ObjectClass* owner)
    : Undo(owner, CurrentRotation(owner), &ObjectClass::SetRotation, &ObjectClass::GetRotation)
{
}

// No angles are stored: they are worked out from the quaternion at each read. A script may thus
// read back other angles than it wrote, as several triples describe the same rotation.
LuaValue& RotationMetaTable::GetValue(LuaValue& out, const LuaValue& key)
{
    out = LuaValue::Nil();
    static const char* const names[] = {"x", "y", "z"};
    const int i = views::KeyIndex(key, names, 3);
    if (i < 0)
        return out;
    ReadCurrent();
    const Vector3 e = QuaternionToDegrees(m_old);
    return out = LuaValue::Float(i == 0 ? e.x : i == 1 ? e.y : e.z);
}

// Changes one angle by splitting the rotation into three, replacing one and joining them again: at
// (10, 20, 30), writing 45 to y applies (10, 45, 30). The two untouched angles come from the
// split, not from earlier writes, so setting x, y and z one by one can end differently from
// assigning a whole table to rot.
void RotationMetaTable::SetValue(const LuaValue& key, const LuaValue& value)
{
    static const char* const names[] = {"x", "y", "z"};
    const int i = views::KeyIndex(key, names, 3);
    if (i < 0)
        return;
    ReadCurrent();
    Vector3 e = QuaternionToDegrees(m_old);
    (i == 0 ? e.x : i == 1 ? e.y : e.z) = views::FiniteFloat(value);
    views::PushRecord<Undo>(*this, QuaternionFromDegrees(e));
}

const char* RotationMetaTable::ToString()
{
    ReadCurrent();
    const Vector3 e = QuaternionToDegrees(m_old);
    char text[128];
    std::snprintf(text, sizeof text, "[%3.2f, %3.2f, %3.2f]", double(e.x), double(e.y), double(e.z));
    return views::TempText(text);
}

// ---- owned values and the property record ----

OwnedLuaValue& OwnedLuaValue::operator=(const OwnedLuaValue& other)
{
    if (this != &other) {
        const LuaValue source = other.m_value;
        OwnedLuaValue copy(source);   // other may hold the storage the value points into
        // Swapping moves neither the list nodes nor the tables, so the pointers inside
        // copy.m_value stay good once this object owns the storage. The former storage goes with
        // `copy` at the end of the block.
        m_texts.swap(copy.m_texts);
        m_tables.swap(copy.m_tables);
        m_value = copy.m_value;
    }
    return *this;
}

void OwnedLuaValue::Assign(const LuaValue& value)
{
    std::forward_list<std::string> texts;
    std::vector<std::unique_ptr<LuaTable>> tables;
    texts.swap(m_texts);
    tables.swap(m_tables);   // kept until the copy is made: value may point into them
    m_value = Copy(value, 0);
}

// Makes a deep copy whose texts and tables belong to this object. Texts sit in a forward_list
// because its nodes never move: a short string keeps its characters inside itself, so moving it
// would break the c_str pointer stored in the value. Tables are held by pointer, so m_tables may
// grow freely. A null text becomes an empty one.
LuaValue OwnedLuaValue::Copy(const LuaValue& value, int depth)
{
    switch (value.kind) {
    case LVK_STRING:
    case LVK_GLOBAL_TABLE: {
        LuaValue v = value;
        v.s = m_texts.emplace_front(value.s ? value.s : "").c_str();
        return v;
    }
    case LVK_TABLE: {
        // The depth limit also ends tables that contain themselves: they are copied kMaxTableDepth
        // levels deep and the next level becomes nil.
        if (!value.t || depth >= kMaxTableDepth)
            return LuaValue::Nil();
        auto table = std::make_unique<LuaTable>();
        for (int i = 0; i < value.t->Size(); ++i) {
            const LuaTable::Pair& pair = value.t->At(i);
            table->Set(Copy(pair.key, depth + 1), Copy(pair.value, depth + 1));
        }
        m_tables.push_back(std::move(table));
        return LuaValue::Table(m_tables.back().get());
    }
    default:
        return value;
    }
}

// Must be built before the write, since it reads the value to restore here. Both values are owned
// copies, so the record does not depend on the script's or the owner's storage later. The
// constructor writes nothing; the first write comes from Redo or its caller. The owner is kept as
// a plain pointer and must outlive the record.
PropertyScript_Undo::PropertyScript_Undo(IPropertyScript* owner, int row, const LuaValue& value)
    : m_owner(owner), m_row(row), m_new(value)
{
    LuaValue old;
    m_old.Assign(owner->GetProperty(old, row));
}

void PropertyScript_Undo::Undo() { m_owner->SetProperty(m_row, m_old.Get()); }
void PropertyScript_Undo::Redo() { m_owner->SetProperty(m_row, m_new.Get()); }

uint32_t ReadScriptColor(const LuaValue& table)
{
    LuaValue a, r, g, b;
    return PackColorARGB(GetValueTableMember(a, table, "a").ToInt(), GetValueTableMember(r, table, "r").ToInt(),
                         GetValueTableMember(g, table, "g").ToInt(), GetValueTableMember(b, table, "b").ToInt());
}

// ---- the object's keys ----

const char* ObjectClass::ToString() { return views::TempText(GetName()); }

// Properties are looked up first, so a property hides a built-in key of the same name. A key that
// is not a string, or is unknown, gives nil.
LuaValue& ObjectClass::GetValue(LuaValue& out, const LuaValue& key)
{
    out = LuaValue::Nil();
    if (key.kind != LVK_STRING || !key.s)
        return out;
    const int row = FindProperty(key.s);
    if (row != -1)
        return GetProperty(out, row);
    // The handle is passed as a signed number, so one with the top bit set reads as negative:
    // 0x80000001 becomes -2147483647.
    if (IsKey(key, {"obj", "ptr", "handle"}))
        return out = LuaValue::Int(int32_t(GetHandle()));
    if (key.EqualsString("name"))
        return out = LuaValue::Str(GetName());   // the object's own text: pushed or copied at once
    if (key.EqualsString("uniqueid")) {
        const uint32_t id = GetUniqueId();
        char text[8] = {};
        // Both 0 and 0xFFFFFFFF count as having no ID and skip the conversion, leaving the text
        // empty.
        if (id != 0xFFFFFFFFu && id != 0)
            FourCCToString(id, text, sizeof text);
        return out = LuaValue::Str(views::TempText(text));
    }
    if (key.EqualsString("layer"))
        return out = m_Layer ? LuaValue::Str(m_Layer->GetName()) : LuaValue::Nil();
    static const struct {
        const char* name;
        uint32_t mask;
    } flags[] = {{"hidden", OBJ_FLAG_HIDDEN},
                 {"frozen", OBJ_FLAG_FROZEN},
                 {"selected", OBJ_FLAG_SELECTED},
                 {"forcevisarea", OBJ_FLAG_FORCED_VISAREA},
                 {"OutdoorOnly", OBJ_FLAG_OUTDOOR_ONLY}};
    for (const auto& f : flags)
        if (key.EqualsString(f.name))
            return out = LuaValue::Bool((GetFlags() & f.mask) != 0);
    return out;
}

// Answers the keys whose result is a table, a view or another object, which GetValue does not
// produce; the remaining string keys go to the base class. Each branch clears the stack before
// pushing, so its result stands alone.
void ObjectClass::Index(const LuaValue& key, lua_State* L)
{
    if (key.kind != LVK_STRING || !key.s) {
        lua_settop(L, 0);
        lua_pushnil(L);
        return;
    }
    if (IsKey(key, {"visarea", "room"})) {
        lua_settop(L, 0);
        if (m_VisArea)
            ILuaObject::Push(m_VisArea, L);
        else
            lua_pushnil(L);
    } else if (key.EqualsString("aabb")) {
        // The aabb and quat results are plain tables, snapshots whose fields can be changed
        // without touching the object. The keys pos, scale, rot and the axes give views, which
        // write back.
        Box3 box;
        GetAABB(&box);
        lua_settop(L, 0);
        PushBoxTable(L, box);
    } else if (IsKey(key, {"pos", "position"})) {
        PushVectorView(this, L, &ObjectClass::SetPosition, &ObjectClass::GetPosition);
    } else if (key.EqualsString("scale")) {
        Vector3 current;
        GetScale(&current);
        lua_settop(L, 0);
        ILuaMetaTable::PushTemp(new ScaleView(this, current, &ObjectClass::SetScale, &ObjectClass::GetScale), L);
    } else if (IsKey(key, {"rot", "rotation"})) {
        lua_settop(L, 0);
        ILuaMetaTable::PushTemp(new RotationMetaTable(this), L);
    } else if (const int axis = AxisOfKey(key); axis >= 0) {
        PushVectorView(this, L, kAxes[axis].setter, kAxes[axis].getter);
    } else if (key.EqualsString("quat")) {
        Quaternion q;
        GetRotation(&q);
        lua_settop(L, 0);
        lua_newtable(L);
        SetField(L, "x", q.x);
        SetField(L, "y", q.y);
        SetField(L, "z", q.z);
        SetField(L, "w", q.w);
    } else {
        ILuaMetaTable::Index(key, L);
    }
}

// Follows GetValue in trying properties first. Unknown keys are ignored without an error, and so
// is a transform key given something other than a table.
void ObjectClass::SetValue(const LuaValue& key, const LuaValue& value)
{
    if (key.kind != LVK_STRING || !key.s)
        return;
    const int row = FindProperty(key.s);
    if (row != -1) {
        RunAndPush<PropertyScript_Undo>(static_cast<IPropertyScript*>(this), row, value);
    } else if (key.EqualsString("name")) {
        // The text is kept in a local because GetText points into it while the record is being
        // built.
        const String text = value.Format();
        if (text.GetLength() >= kMaxNameLength)
            throw ScriptException("ScriptError: a name takes at most " + std::to_string(kMaxNameLength - 1) + " characters");
        RunAndPush<StringGetSet_Undo<ObjectClass>>(this, text.GetText(), &ObjectClass::SetName, &ObjectClass::GetName);
    } else if (key.EqualsString("uniqueid")) {
        const uint32_t id = StringToFourCC(value.Format().GetText());
        RunAndPush<GetSet_ByVal_Const_Undo<ObjectClass, uint32_t>>(this, id, &ObjectClass::SetUniqueId,
                                                                   &ObjectClass::GetUniqueId);
    } else if (key.EqualsString("hidden")) {
        PushFlagRecord<OBJ_FLAG_HIDDEN>(this, value.ToBool());
    } else if (key.EqualsString("frozen")) {
        PushFlagRecord<OBJ_FLAG_FROZEN>(this, value.ToBool());
    } else if (key.EqualsString("forcevisarea")) {
        PushFlagRecord<OBJ_FLAG_FORCED_VISAREA>(this, value.ToBool());
    } else if (key.EqualsString("OutdoorOnly")) {
        // Written through its own setter instead of a flag record like the three keys above,
        // although GetValue reads it as a flag bit.
        RunAndPush<GetSet_ByVal_Const_Undo<ObjectClass, bool>>(this, value.ToBool(), &ObjectClass::SetOutdoorOnly,
                                                               &ObjectClass::IsOutdoorOnly);
    } else if (key.EqualsString("layer")) {
        const String text = value.Format();
        // With no World installed the name counts as not found: the object keeps its layer and the
        // message is logged.
        IWorldServices* world = GetWorldServices();
        if (LayerRecord* layer = world ? world->FindLayerByName(text.GetText()) : nullptr)
            SetLayer(layer);
        else
            LogPrint("Can't find layer: %s\n", text.GetText());
    } else if (IsKey(key, {"pos", "position"})) {
        if (IsTableValue(value))
            RunAndPush<VectorUndo>(this, ReadVector(value), &ObjectClass::SetPosition, &ObjectClass::GetPosition);
    } else if (const int axis = AxisOfKey(key); axis >= 0) {
        if (IsTableValue(value))
            RunAndPush<VectorUndo>(this, ReadVector(value), kAxes[axis].setter, kAxes[axis].getter);
    } else if (key.EqualsString("scale")) {
        if (IsTableValue(value))
            RunAndPush<VectorUndo>(this, CheckedScale(ReadVector(value)), &ObjectClass::SetScale, &ObjectClass::GetScale);
    } else if (IsKey(key, {"rot", "rotation"})) {
        if (IsTableValue(value))
            RunAndPush<GetSet_Ptr_Undo<ObjectClass, Quaternion>>(this, QuaternionFromDegrees(ReadVector(value)),
                                                                 &ObjectClass::SetRotation, &ObjectClass::GetRotation);
    }
}

// ---- axes ----

Vector3 ObjectClass::GetAxis(int k) const
{
    // The row is returned as it stands in the world matrix, without normalizing. SetAxis, by
    // contrast, starts from the rotation alone.
    const Matrix* m = GetWorldMatrix();
    if (!ZINT_CHECK_TEXT(m != nullptr, "m != NULL") || k < 0 || k > 2)
        return {};
    return m->GetRow(k);
}

// Turns the object so that axis k points along `direction`, and rebuilds the other two by cross
// products to keep a right-handed frame. A new X stays as close to the old Y as it can; a new Y or
// Z does so with the old X.
void ObjectClass::SetAxis(int k, const Vector3& direction)
{
    if (k < 0 || k > 2)
        return;
    // Both factors of the tested cross product have length 1, so its length is the sine of the
    // angle between them. Below this limit they are practically parallel and the product gives no
    // usable direction.
    constexpr float kShortest = 0.00001f;
    Quaternion q;
    GetRotation(&q);
    Matrix r;
    q.ToMatrix(r);
    const Vector3 oldX = r.GetRow(0), oldY = r.GetRow(1), oldZ = r.GetRow(2);
    Vector3 v = direction;
    v.Normalize();
    Vector3 x = oldX, y = oldY, z = oldZ;
    if (k == 0) {
        x = v;
        z = x.Cross(oldY);
        // The new X lies along the old Y, so the old Z steps in. From an unturned object with
        // direction (0, 1, 0): z starts as (0, 0, 1), y becomes (-1, 0, 0), and z comes out as (0,
        // 0, 1) again. The second product is needed because the old Z may be slightly off the
        // perpendicular.
        if (z.GetLength() <= kShortest) {
            z = oldZ;
            y = z.Cross(x);
            z = x.Cross(y);
        } else {
            y = z.Cross(x);
        }
    } else if (k == 1) {
        y = v;
        z = oldX.Cross(y);
        // Same fallback when the new Y lies along the old X: direction (1, 0, 0) on an unturned
        // object gives x (0, -1, 0) and z (0, 0, 1).
        if (z.GetLength() <= kShortest) {
            z = oldZ;
            x = y.Cross(z);
            z = x.Cross(y);
        } else {
            x = y.Cross(z);
        }
    } else {
        z = v;
        y = z.Cross(oldX);
        if (y.GetLength() <= kShortest) {
            y = oldY;
            x = y.Cross(z);
            y = z.Cross(x);
        } else {
            x = y.Cross(z);
        }
    }
    // Products of unit vectors that are not perpendicular come out short, for example 0.5 long at
    // 30 degrees. The rows must have length 1 before FromMatrix, which expects a pure rotation.
    x.Normalize();
    y.Normalize();
    z.Normalize();
    r.SetRow(0, x);
    r.SetRow(1, y);
    r.SetRow(2, z);
    q.FromMatrix(r);
    SetRotation(&q);
}

} // namespace Zint
