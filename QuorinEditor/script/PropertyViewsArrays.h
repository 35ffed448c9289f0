// Views of list-like and rotational properties for scripts: four floats, a rotation in degrees, a
// fixed array of four, an indexed list of values or objects, and the points of an area. As with the
// other views, every write pushes one executed undo record. Integer keys are checked against the
// owner's count: a read outside the list gives nil, a write outside raises a ScriptException.
#pragma once

#include "Undo/UndoTemplates.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "script/PropertyViews.h"

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>

namespace Zint {

namespace views {

// Component i (0 to 3) of anything with x, y, z, w; of a Vector3, 0 to 2.
template <typename V>
auto& Component(V& v, int i)
{
    return i == 0 ? v.x : i == 1 ? v.y : i == 2 ? v.z : v.w;
}
inline float& Component(Vector3& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }
inline float Component(const Vector3& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

// The 0-based list index of an integer key within [1, count], or -1.
inline int64_t ListIndex(const LuaValue& key, uint32_t count)
{
    if (key.kind != LVK_INT || key.i < 1 || uint32_t(key.i) > count)
        return -1;
    return key.i - 1;
}

// "Index %d is outside 1..%u" for a write past the list.
[[noreturn]] void ThrowOutOfRange(const LuaValue& key, uint32_t count);

template <typename T>
LuaValue ToLua(const T& value)
{
    LuaValue out;
    if constexpr (std::is_arithmetic_v<T>)
        out = LuaValue::Float(float(value));
    else
        out.SetStdString(std::string(value.c_str()));
    return out;
}

template <typename T>
T FromLua(const LuaValue& value)
{
    if constexpr (std::is_arithmetic_v<T>)
        return T(value.ToFloat());
    else
        return T(value.ToStdString().c_str());
}

} // namespace views

// One element of an indexed property: the owner's Set(index, value) and Get(index).
template <typename Owner, typename T, auto Setter, auto Getter>
class IndexedValue_Undo : public GetSet_Base_Undo<Owner, T> {
    using Base = GetSet_Base_Undo<Owner, T>;

public:
    IndexedValue_Undo(Owner* owner, uint32_t index, const T& value) : Base(owner, value), m_index(index) { ReadCurrent(); }
    void Undo() override { this->Call(Setter, m_index, this->m_old); }
    void Redo() override { this->Call(Setter, m_index, this->m_new); }
    void ReadCurrent() override { this->m_old = T(this->Call(Getter, m_index)); }

private:
    uint32_t m_index;
};

// Components "x", "y", "z", "w" of a four-float property; Undo's value type has those members.
template <typename Owner, typename Undo>
class Vector4MetaTable : public ILuaMetaTable, public Undo {
public:
    template <typename... A>
    explicit Vector4MetaTable(A&&... args) : Undo(std::forward<A>(args)...) {}

    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override
    {
        out = LuaValue::Nil();
        if (key.kind != LVK_STRING)
            return out;
        const int i = views::KeyIndex(key, kNames, 4);
        this->ReadCurrent();
        if (i >= 0)
            out = LuaValue::Float(float(views::Component(this->m_old, i)));
        return out;
    }
    void SetValue(const LuaValue& key, const LuaValue& value) override
    {
        if (key.kind != LVK_STRING)
            return;
        const int i = views::KeyIndex(key, kNames, 4);
        this->ReadCurrent();
        typename Undo::ValueType v = this->m_old;
        if (i >= 0)
            views::Component(v, i) = value.ToFloat();
        views::PushRecord<Undo>(*this, v);
    }
    const char* ToString() override
    {
        this->ReadCurrent();
        const auto& v = this->m_old;
        char text[160];
        std::snprintf(text, sizeof text, "[%3.2f, %3.2f, %3.2f, %3.2f]", double(v.x), double(v.y), double(v.z), double(v.w));
        return views::TempText(text);
    }
    void Release() override { delete this; }

private:
    static constexpr const char* kNames[] = {"x", "y", "z", "w"};
};

// The owner's rotation as Euler angles "x", "y", "z" in degrees, through its
// SetRotation(const Quaternion*) and GetRotation(Quaternion*) const.
template <typename Owner>
class RotationMetaTable : public ILuaMetaTable, public GetSet_Ptr_Undo<Owner, Quaternion> {
    using Undo = GetSet_Ptr_Undo<Owner, Quaternion>;

public:
    explicit RotationMetaTable(Owner* owner) : Undo(owner, Quaternion{}, &Owner::SetRotation, &Owner::GetRotation) {}

    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override
    {
        out = LuaValue::Nil();
        const int i = views::KeyIndex(key, kNames, 3);
        if (i >= 0)
            out = LuaValue::Float(Degrees()[size_t(i)]);
        return out;
    }
    void SetValue(const LuaValue& key, const LuaValue& value) override
    {
        if (key.kind != LVK_STRING)
            return;
        const int i = views::KeyIndex(key, kNames, 3);
        std::array<float, 3> angles = Degrees();
        if (i >= 0)
            angles[size_t(i)] = value.ToFloat();
        Quaternion q;
        QuaternionFromEuler(angles[0] * kToRadians, angles[1] * kToRadians, angles[2] * kToRadians, q);
        views::PushRecord<Undo>(*this, q);
    }
    void Release() override { delete this; }

private:
    static constexpr float kToDegrees = 57.295776f;
    static constexpr float kToRadians = 0.017453292f;
    static constexpr const char* kNames[] = {"x", "y", "z"};

    std::array<float, 3> Degrees()
    {
        this->ReadCurrent();
        std::array<float, 3> a{};
        QuaternionToEuler(this->m_old, a[0], a[1], a[2]);
        for (float& v : a)
            v *= kToDegrees;
        return a;
    }
};

// Four elements of T (a float or a text type) by "x", "y", "z", "w" or by 1 to 4.
template <typename T, int N = 4, typename Undo = PointerVal_Undo<std::array<T, N>>>
class FixArrayMetaTable : public ILuaMetaTable, public Undo {
    static_assert(N == 4, "the view names four elements");

public:
    template <typename... A>
    explicit FixArrayMetaTable(A&&... args) : Undo(std::forward<A>(args)...) {}

    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override
    {
        out = LuaValue::Nil();
        const int i = Element(key);
        if (i >= 0) {
            this->ReadCurrent();
            out = views::ToLua(this->m_old[size_t(i)]);
        }
        return out;
    }
    void SetValue(const LuaValue& key, const LuaValue& value) override
    {
        const int i = Element(key);
        if (i < 0)
            return;
        T element = views::FromLua<T>(value);
        this->ReadCurrent();
        typename Undo::ValueType all = this->m_old;
        all[size_t(i)] = element;
        views::PushRecord<Undo>(*this, all);
    }
    void Release() override { delete this; }

private:
    static int Element(const LuaValue& key)
    {
        static const char* const names[] = {"x", "y", "z", "w"};
        if (key.kind == LVK_INT)
            return int(views::ListIndex(key, N));
        return views::KeyIndex(key, names, N);
    }
};

// An indexed property of the owner by integers 1 and up: Setter(uint32_t, T), Getter(uint32_t) and
// Count() of the owner.
template <typename Owner, typename T, auto Setter, auto Getter, auto Count>
class MetaArrayMetaTable : public ILuaMetaTable {
public:
    explicit MetaArrayMetaTable(Owner* owner) : m_owner(owner) {}

    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override
    {
        out = LuaValue::Nil();
        const int64_t i = views::ListIndex(key, Size());
        if (i >= 0)
            out = views::ToLua(T((m_owner->*Getter)(uint32_t(i))));
        return out;
    }
    void SetValue(const LuaValue& key, const LuaValue& value) override
    {
        if (key.kind != LVK_INT)
            return;
        const int64_t i = views::ListIndex(key, Size());
        if (i < 0)
            views::ThrowOutOfRange(key, Size());
        auto* record = new IndexedValue_Undo<Owner, T, Setter, Getter>(m_owner, uint32_t(i), views::FromLua<T>(value));
        DoAndPushUndo(record);
    }
    void Release() override { delete this; }

private:
    uint32_t Size() const { return uint32_t((m_owner->*Count)()); }
    Owner* m_owner;
};

// An indexed list of engine objects: Setter(uint32_t, Target*), Getter(uint32_t) and Count().
template <typename Owner, typename Target, auto Setter, auto Getter, auto Count>
class MetaArrayMetaTablePtr : public ILuaMetaTable {
public:
    explicit MetaArrayMetaTablePtr(Owner* owner) : m_owner(owner) {}

    void Index(const LuaValue& key, lua_State* L) override
    {
        if (key.kind != LVK_INT)
            return ILuaMetaTable::Index(key, L);
        lua_settop(L, 0);
        const int64_t i = views::ListIndex(key, Size());
        Target* object = i >= 0 ? (m_owner->*Getter)(uint32_t(i)) : nullptr;
        if (object)
            ILuaObject::Push(object, L);
        else
            lua_pushnil(L);
    }
    void SetValue(const LuaValue& key, const LuaValue& value) override
    {
        if (key.kind != LVK_INT)
            ThrowCantIndex(key);
        ILuaObject* object = value.ToUserObject();
        Target* target = object ? dynamic_cast<Target*>(object) : nullptr;
        if (object && !target)
            throw ScriptException("Bad user data convert");
        const int64_t i = views::ListIndex(key, Size());
        if (i < 0)
            views::ThrowOutOfRange(key, Size());
        DoAndPushUndo(new IndexedValue_Undo<Owner, Target*, Setter, Getter>(m_owner, uint32_t(i), target));
    }
    void Release() override { delete this; }

private:
    uint32_t Size() const { return uint32_t((m_owner->*Count)()); }
    Owner* m_owner;
};

// One point of an area: "x", "y", "z", "selected"; an integer key n views or moves point n. The owner
// gives SetPoint(uint32_t, const Vector3&), GetPoint(uint32_t), Count() and IsSelected(uint32_t).
template <typename Owner, auto Setter, auto Getter, auto Count, auto IsSelected>
class AreaPointsMetaTable : public ILuaMetaTable {
    using Move = IndexedValue_Undo<Owner, Vector3, Setter, Getter>;

public:
    AreaPointsMetaTable(Owner* owner, uint32_t point) : m_owner(owner), m_point(point) {}

    void Index(const LuaValue& key, lua_State* L) override
    {
        if (key.kind != LVK_INT)
            return ILuaMetaTable::Index(key, L);
        lua_settop(L, 0);
        const int64_t i = views::ListIndex(key, Size());
        if (i >= 0)
            ILuaMetaTable::PushTemp(new AreaPointsMetaTable(m_owner, uint32_t(i)), L);
        else
            lua_pushnil(L);
    }
    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override
    {
        static const char* const names[] = {"x", "y", "z", "selected"};
        const int k = views::KeyIndex(key, names, 4);
        if (k < 0)
            ThrowCantIndex(key);
        out = LuaValue::Nil();
        if (m_point >= Size()) // the point went away after the view was made
            return out;
        if (k == 3)
            out = LuaValue::Bool((m_owner->*IsSelected)(m_point));
        else
            out = LuaValue::Float(views::Component(Point(m_point), k));
        return out;
    }
    void SetValue(const LuaValue& key, const LuaValue& value) override
    {
        if (key.kind == LVK_INT) {
            LuaValue member;
            Vector3 p;
            p.x = GetValueTableMember(member, value, "x").ToFloat();
            p.y = GetValueTableMember(member, value, "y").ToFloat();
            p.z = GetValueTableMember(member, value, "z").ToFloat();
            const int64_t i = views::ListIndex(key, Size());
            if (i < 0)
                views::ThrowOutOfRange(key, Size());
            DoAndPushUndo(new Move(m_owner, uint32_t(i), p));
            return;
        }
        static const char* const names[] = {"x", "y", "z"};
        const int k = views::KeyIndex(key, names, 3);
        if (k < 0)
            return;
        const float coordinate = value.ToFloat();
        if (m_point >= Size())
            views::ThrowOutOfRange(LuaValue::Int(int32_t(m_point + 1)), Size());
        Vector3 p = Point(m_point);
        views::Component(p, k) = coordinate;
        DoAndPushUndo(new Move(m_owner, m_point, p));
    }
    void Release() override { delete this; }

private:
    uint32_t Size() const { return uint32_t((m_owner->*Count)()); }
    Vector3 Point(uint32_t i) const { return Vector3((m_owner->*Getter)(i)); }
    Owner* m_owner;
    uint32_t m_point;
};

} // namespace Zint
