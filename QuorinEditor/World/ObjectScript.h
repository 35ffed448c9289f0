// Script pieces shared by the level objects: the rotation view (Euler angles in degrees), the undo
// record of property-table writes, and colour packing from script values.
#pragma once

#include "Undo/UndoTemplates.h"
#include "math/Box3.h"
#include "math/Quaternion.h"
#include "script/LuaObject.h"
#include "script/PropertyViews.h"

#include <cstdint>
#include <forward_list>
#include <memory>
#include <string>
#include <vector>

namespace Zint {

class IPropertyScript;
class ObjectClass;

inline constexpr float kRadiansToDegrees = 57.295776f;
inline constexpr float kDegreesToRadians = 0.017453292f;

// Euler angles (degrees) of a quaternion, and the quaternion of three angles (degrees).
Vector3 QuaternionToDegrees(const Quaternion& q);
Quaternion QuaternionFromDegrees(const Vector3& degrees);

// "x", "y", "z" of a rotation as Euler angles in degrees; each write is one executed undo record over
// the owner's rotation accessors.
class RotationMetaTable : public ILuaMetaTable, public GetSet_Ptr_Undo<ObjectClass, Quaternion> {
    using Undo = GetSet_Ptr_Undo<ObjectClass, Quaternion>;

public:
    explicit RotationMetaTable(ObjectClass* owner);
    LuaValue& GetValue(LuaValue& out, const LuaValue& key) override;
    void SetValue(const LuaValue& key, const LuaValue& value) override;
    const char* ToString() override;
    void Release() override { delete this; }
};

// Pushes a new table of a box: "x1" to "z2" and the tables "min" and "max" with "x", "y", "z".
void PushBoxTable(lua_State* L, const Box3& box);

// A script value with its strings and tables copied, so a record can hold it past the script run.
class OwnedLuaValue {
public:
    OwnedLuaValue() = default;
    explicit OwnedLuaValue(const LuaValue& value) { Assign(value); }
    OwnedLuaValue(const OwnedLuaValue& other) { Assign(other.m_value); }
    OwnedLuaValue& operator=(const OwnedLuaValue& other);
    void Assign(const LuaValue& value);
    const LuaValue& Get() const { return m_value; }

private:
    LuaValue Copy(const LuaValue& value, int depth);
    LuaValue m_value;
    std::forward_list<std::string> m_texts;   // stable addresses; empty costs no allocation
    std::vector<std::unique_ptr<LuaTable>> m_tables;
};

// Sets one row of a property table; undo writes back the value the row had when the record was made.
class PropertyScript_Undo : public IUndoInterface {
public:
    PropertyScript_Undo(IPropertyScript* owner, int row, const LuaValue& value);
    void Undo() override;
    void Redo() override;

private:
    IPropertyScript* m_owner;
    int m_row;
    OwnedLuaValue m_new;
    OwnedLuaValue m_old;
};

// 0xAARRGGBB of four channels, each cut to its low 8 bits.
constexpr uint32_t PackColorARGB(int32_t a, int32_t r, int32_t g, int32_t b)
{
    return (uint32_t(a) & 0xFF) << 24 | (uint32_t(r) & 0xFF) << 16 | (uint32_t(g) & 0xFF) << 8 | (uint32_t(b) & 0xFF);
}
// The colour of a script table (or colour view) with the integer members "a", "r", "g", "b".
uint32_t ReadScriptColor(const LuaValue& table);

} // namespace Zint
