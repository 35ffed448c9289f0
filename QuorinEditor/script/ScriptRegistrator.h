// Libraries of script functions: each links itself into one list when constructed, and enters its
// functions when the script manager asks.
#pragma once

namespace Zint {

class ScriptManager;

class IScriptRegistrator {
public:
    IScriptRegistrator();
    virtual ~IScriptRegistrator();
    IScriptRegistrator(const IScriptRegistrator&) = delete;
    IScriptRegistrator& operator=(const IScriptRegistrator&) = delete;

    virtual const char* GetName() = 0;
    virtual void Register(ScriptManager* manager) = 0;
    virtual void Unregister(ScriptManager* manager) = 0;

    IScriptRegistrator* m_Next = nullptr;
    IScriptRegistrator* m_Prev = nullptr;
};

extern IScriptRegistrator* s_ScriptReg_Start;
extern IScriptRegistrator* s_ScriptReg_End;

// Registers every registrator of the list, from the first along m_Next.
void RegisterAllScripts();
// Registers the named registrators in the given order (names without case); false when one is not
// in the list. The editor uses this so the order does not hang on static initialisation.
bool RegisterScriptsInOrder(const char* const* names, int count);
// The registrator of the base library.
IScriptRegistrator& GetBaseScript();

} // namespace Zint
