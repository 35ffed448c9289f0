// Views of structured properties for scripts (a vector, four floats, a colour, a flags word, a box, a
// member function). An owner's Index makes a new view on each access (ILuaMetaTable::PushTemp), so
// views live for the script run. Every write through a view builds a new undo record with the new
// value, runs it and pushes it: each write is one undoable step.
#pragma once

#include "Undo/UndoTemplates.h"
#include "math/Box3.h"
#include "math/Vector3.h"
#include "script/LuaObject.h"
#include "script/ScriptManager.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <strings.h>

namespace Zint {

namespace views {

inline const char* TempText(const char* text) { return g_ScriptMgr ? g_ScriptMgr->AllocTempString(text) : ""; }

// The index of a string key among names (without case), or -1.
inline int KeyIndex(const LuaValue& key, const char* const* names, int count)
{
    if (key.kind != LVK_STRING || !key.s)
        return -1;
    for (int i = 0; i < count; ++i)
        if (strcasecmp(key.s, names[i]) == 0)
            return i;
    return -1;
}

// A script number for a position, direction or size: NaN and the infinities are script errors.
inline float FiniteFloat(const LuaValue& value)
{
    const float f = value.ToFloat();
    if (!std::isfinite(f))
        throw ScriptException("ScriptError: the value must be a finite number");
    return f;
}
inline const Vector3& FiniteVector(const Vector3& v)
{
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
        throw ScriptException("ScriptError: the value must be a finite number");
    return v;
}

// Pushes, executed, a copy of the view's record holding the new value.
template <typename Undo>
void PushRecord(const Undo& view, const typename Undo::ValueType& value)
{
    auto* record = new Undo(view);
    record->SetNewValue(value);
    DoAndPushUndo(record);
}

} // namespace views

// Components "x", "y", "z" of a Vector3 property; Undo is an accessor record with that value type.
template <typename Owner, typename Undo>
class VectorMetaTable : public ILuaMetaTable, public Undo {
public:
    template <typename... A>
    explicit VectorMetaTable(A&&... args) : Undo(std::forward<A>(args)...) {}

    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override
    {
        out = LuaValue::Nil();
        static const char* const names[] = {"x", "y", "z"};
        const int i = views::KeyIndex(key, names, 3);
        if (key.kind != LVK_STRING)
            return out;
        this->ReadCurrent();
        const Vector3& v = this->m_old;
        if (i >= 0)
            out = LuaValue::Float(i == 0 ? v.x : i == 1 ? v.y : v.z);
        return out;
    }
    void SetValue(const LuaValue& key, const LuaValue& value) override
    {
        if (key.kind != LVK_STRING)
            return;
        static const char* const names[] = {"x", "y", "z"};
        const int i = views::KeyIndex(key, names, 3);
        this->ReadCurrent();
        Vector3 v = this->m_old;
        if (i >= 0)
            (i == 0 ? v.x : i == 1 ? v.y : v.z) = views::FiniteFloat(value);
        views::PushRecord<Undo>(*this, v);
    }
    const char* ToString() override
    {
        this->ReadCurrent();
        char text[128];
        std::snprintf(text, sizeof text, "[%3.2f, %3.2f, %3.2f]", double(this->m_old.x), double(this->m_old.y), double(this->m_old.z));
        return views::TempText(text);
    }
    void Release() override { delete this; }
};

// A packed colour 0xAARRGGBB as "a", "r", "g", "b" (integers 0 to 255; writes keep the low 8 bits).
template <typename Owner, typename Undo>
class ColorMetaTable : public ILuaMetaTable, public Undo {
public:
    template <typename... A>
    explicit ColorMetaTable(A&&... args) : Undo(std::forward<A>(args)...) {}

    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override
    {
        out = LuaValue::Nil();
        const int shift = Shift(key);
        if (key.kind != LVK_STRING)
            return out;
        this->ReadCurrent();
        if (shift >= 0)
            out = LuaValue::Int(int32_t((uint32_t(this->m_old) >> shift) & 0xFF));
        return out;
    }
    void SetValue(const LuaValue& key, const LuaValue& value) override
    {
        if (key.kind != LVK_STRING)
            return;
        const int shift = Shift(key);
        this->ReadCurrent();
        uint32_t word = uint32_t(this->m_old);
        if (shift >= 0) {
            const uint32_t byte = uint32_t(value.ToInt()) & 0xFF;
            word = (word & ~(0xFFu << shift)) | (byte << shift);
        }
        views::PushRecord<Undo>(*this, typename Undo::ValueType(word));
    }
    const char* ToString() override
    {
        this->ReadCurrent();
        const uint32_t w = uint32_t(this->m_old);
        char text[96];
        std::snprintf(text, sizeof text, "{a=%d, r=%d, g=%d, b=%d}", int(w >> 24), int((w >> 16) & 0xFF), int((w >> 8) & 0xFF), int(w & 0xFF));
        return views::TempText(text);
    }
    void Release() override { delete this; }

private:
    static int Shift(const LuaValue& key)
    {
        static const char* const names[] = {"a", "r", "g", "b"};
        const int i = views::KeyIndex(key, names, 4);
        return i < 0 ? -1 : 24 - 8 * i;
    }
};

// Bits 1 to 32 of a flags word as booleans.
template <typename Undo = PointerVal_Undo<uint32_t>>
class BitmaskMetaTable : public ILuaMetaTable, public Undo {
public:
    template <typename... A>
    explicit BitmaskMetaTable(A&&... args) : Undo(std::forward<A>(args)...) {}

    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override
    {
        out = LuaValue::Nil();
        if (key.kind == LVK_INT && key.i >= 1 && key.i <= 32) {
            this->ReadCurrent();
            out = LuaValue::Bool(((uint32_t(this->m_old) >> (key.i - 1)) & 1u) != 0);
        }
        return out;
    }
    void SetValue(const LuaValue& key, const LuaValue& value) override
    {
        if (key.kind != LVK_INT || key.i < 1 || key.i > 32)
            return;
        const bool on = value.ToBool();
        this->ReadCurrent();
        const uint32_t bit = 1u << (key.i - 1);
        const uint32_t word = on ? (uint32_t(this->m_old) | bit) : (uint32_t(this->m_old) & ~bit);
        views::PushRecord<Undo>(*this, typename Undo::ValueType(word));
    }
    void Release() override { delete this; }
};

// A box: "x1".."z2", and "min", "max" as vector tables.
class BoxMetaTable : public ILuaMetaTable {
public:
    explicit BoxMetaTable(Box3* box) : m_box(box) {}

    void Index(const LuaValue& key, lua_State* L) override;
    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override;
    void SetValue(const LuaValue& key, const LuaValue& value) override;
    const char* ToString() override;

private:
    Box3* m_box;
};

// A member function of the owner, called when the script calls the view.
template <typename Owner>
class SimpleLuaFunctor : public ILuaMetaTable {
public:
    using Function = void (Owner::*)();
    SimpleLuaFunctor(Owner* owner, Function function) : m_owner(owner), m_function(function) {}
    int Call(lua_State* L) override
    {
        (void)L;
        Owner* owner = m_owner;
        (owner->*m_function)();
        return 0;
    }

private:
    Owner* m_owner;
    Function m_function;
};

} // namespace Zint
