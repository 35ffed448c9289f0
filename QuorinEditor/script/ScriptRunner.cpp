#include "script/ScriptRunner.h"

#include "Kernel/Report.h"
#include "Undo/UndoInterface.h"
#include "script/BaseScript.h"
#include "script/ScriptManager.h"

namespace Zint {

bool RunEditorScriptFile(const char* name)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    if (!sg)
        return false;
    const int throwMode = GetThrowOnError();
    SetThrowOnError(1);
    BeginUndoGroup("script");
    // A file that is missing or empty ran nothing: that is a failure too.
    const bool ran = sg->DoFile(name, false);
    const bool failed = !ran || sg->LastRunFailed();
    SetThrowOnError(throwMode);
    if (EndUndoGroup() && failed)
        UndoLast();
    return !failed;
}

void StartScripting(const char* startScript)
{
    delete g_ScriptMgr;
    new ScriptManager();   // becomes g_ScriptMgr
    // The libraries in the order their entries must override each other; the base library last.
    GetBaseScript();
    const char* const order[] = {"AnimationUtilScript", "Trigger", "World", "Base"};
    {
        ScriptManagerHandle sg = ScriptManager::GetSg();
        for (const char* name : order)
            if (!RegisterScriptsInOrder(&name, 1))
                LogPrint("Script library %s is not built in", name);
    }
    LogPrint("Script manager ready, running %s", startScript);
    RunEditorScriptFile(startScript);
}

void DestroyScripting() { delete g_ScriptMgr; }

} // namespace Zint
