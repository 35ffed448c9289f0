// The "Trigger" script library (the object scripts describe their parameters through it) and the
// class-10 factory.
#include "World/Objects/Triggers/TriggerKinds.h"
#include "World/Objects/Triggers/TriggerObject.h"

#include "script/ScriptManager.h"
#include "script/ScriptRegistrator.h"
#include "script/ScriptValue.h"
#include "script/lua/LuaAux.h"

namespace Zint {

namespace {

// Trigger.SetParamDscr(index, name, type [, default]): one entry of the shared description table;
// indices outside 0 to 11 are ignored.
int SetParamDscr(lua_State* L)
{
    ScriptCall call(L);
    call.Check("Trigger.SetParamDscr", "nss|nsss");
    const int index = ScriptGetInt(L, 1);
    if (index >= 0 && index < TriggerObject::MAX_COMMANDS) {
        TriggerParamDesc& d = TriggerObject::GetParamDescs()[size_t(index)];
        d.name = lua_tostring(L, 2);
        d.type = lua_tostring(L, 3);
        d.defaultText = lua_gettop(L) >= 4 ? lua_tostring(L, 4) : "";
    }
    lua_settop(L, 0);
    return 0;
}

const luaL_reg kTriggerFunctions[] = {{"SetParamDscr", SetParamDscr}, {nullptr, nullptr}};

class TriggerObjectScript final : public IScriptRegistrator {
public:
    const char* GetName() override { return "Trigger"; }
    void Register(ScriptManager* manager) override
    {
        manager->SetCurrentTable("Trigger");
        manager->RegisterLib(kTriggerFunctions, this);
        manager->SetCurrentTable(nullptr);
    }
    void Unregister(ScriptManager* manager) override
    {
        manager->SetCurrentTable("Trigger");
        manager->UnregisterLib(kTriggerFunctions);
        manager->SetCurrentTable(nullptr);
    }
};

std::unique_ptr<ObjectClass> MakeTrigger(uint32_t kind)
{
    (void)kind;
    return TriggerObject::Create();
}

} // namespace

void RegisterTriggerScriptLibrary()
{
    // Made on the first call, and so linked into the registrators' list exactly once.
    static TriggerObjectScript s_TriggerScript;
    (void)s_TriggerScript;
}

void RegisterTriggerKinds()
{
    if (FindObjectFactory(OBJ_CLASSID_TRIGGER) != &MakeTrigger)
        RegisterObjectFactory(OBJ_CLASSID_TRIGGER, &MakeTrigger);
}

} // namespace Zint
