// Engine objects seen by scripts: a wrapper table with the object's address under "__base_object__"
// and the shared metatable "__Base_Object__", whose handlers route to the object's operations. Every
// object is listed in a registry while it lives, so a wrapper whose object is gone, or one that
// never held an object, raises a ScriptException instead of reaching memory.
#pragma once

#include "script/ScriptValue.h"

#include <cstdint>

namespace Zint {

// The wrapper field holding the serial number of the object it was made for.
inline constexpr const char* kWrapperSerialField = "__base_serial__";

class ILuaObject {
public:
    ILuaObject();
    ILuaObject(const ILuaObject& other);
    ILuaObject& operator=(const ILuaObject&) { return *this; }
    virtual ~ILuaObject();
    virtual uint32_t GetTypeTag() = 0;

    // Pushes a new wrapper table for the object.
    static int Push(ILuaObject* object, lua_State* L);
    // Whether the address is a live object.
    static bool IsLive(const void* object);
    // Whether the live object at the address is the one a wrapper's serial field was made for (a
    // wrapper without the field only needs the object alive).
    static bool IsSameObject(const void* object, const LuaValue& serial);
    // A new serial number for a live object: the wrappers made so far no longer reach it (an item a pool
    // hands out again is another object to scripts). Nothing to do while no wrapper took its serial.
    static void Renew(const ILuaObject* object);

private:
    friend class ILuaMetaTable;
    // A wrapper or a view's owner record took the serial.
    mutable bool m_SerialShared = false;
};

class ILuaMetaTable : public ILuaObject {
public:
    static constexpr uint32_t kTypeTag = 0xFA7B810C;

    uint32_t GetTypeTag() override { return kTypeTag; }
    virtual void Index(const LuaValue& key, lua_State* L);
    virtual LuaValue& GetValue(LuaValue& out, const LuaValue& key);
    virtual int Call(lua_State* L) { (void)L; return 0; }
    virtual void NewIndex(const LuaValue& key, const LuaValue& value, lua_State* L);
    virtual void SetValue(const LuaValue& key, const LuaValue& value);
    virtual const char* ToString() { return ""; }
    virtual void Release() { delete this; }
    virtual const char* GetScriptClassName() { return "unknown"; }
    // False while scripts must not reach the object although it lives (a deleted object an undo record
    // keeps).
    virtual bool IsScriptValid() { return true; }

    // Makes a view for the current run (released with the run's temporaries) and pushes its wrapper. A
    // view made while an object is indexed or called belongs to that object (or to the one that object
    // belongs to): it is valid only while its owner is.
    static void PushTemp(ILuaMetaTable* view, lua_State* L);
    // Whether scripts may reach the object: it is valid, and so is the live owner of a view.
    static bool IsValidForScripts(ILuaMetaTable* object);
};

// "Can't index %s at metatable" with the key's text.
[[noreturn]] void ThrowCantIndex(const LuaValue& key);

// The five handlers of "__Base_Object__", installed by the script manager.
void InstallObjectMetatable(lua_State* L);

} // namespace Zint
