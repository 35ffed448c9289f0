/*
 * Links registrator objects into one doubly linked list as they are constructed, unlinks them as
 * they are destroyed, and walks the list to enter their functions into the current script manager.
 * The list runs through the objects themselves, so it allocates nothing and owns nothing. Both
 * walks hold a manager handle until they end, which keeps one script run open across the Register
 * calls.
 */
#include "script/ScriptRegistrator.h"

#include "Kernel/Report.h"
#include "script/ScriptManager.h"

#include <strings.h>

namespace Zint {

// Null by constant initialisation, before any constructor runs, so registrators that are static
// objects of other files can link themselves in whatever order they start.
IScriptRegistrator* s_ScriptReg_Start = nullptr;
IScriptRegistrator* s_ScriptReg_End = nullptr;

IScriptRegistrator::IScriptRegistrator()
{
    if (!s_ScriptReg_Start) {
        ZINT_ASSERT_TEXT(s_ScriptReg_End == nullptr, "s_ScriptReg_End == NULL");
        s_ScriptReg_Start = s_ScriptReg_End = this;
        return;
    }
    if (!ZINT_CHECK_TEXT(s_ScriptReg_End, "s_ScriptReg_End"))
        return;
    m_Prev = s_ScriptReg_End;
    s_ScriptReg_End->m_Next = this;
    s_ScriptReg_End = this;
}

IScriptRegistrator::~IScriptRegistrator()
{
    if (s_ScriptReg_Start == s_ScriptReg_End) {
        ZINT_ASSERT_TEXT(this == s_ScriptReg_Start, "this==s_ScriptReg_Start");
        if (this == s_ScriptReg_Start)
            s_ScriptReg_Start = s_ScriptReg_End = nullptr;
        return;
    }
    if (this == s_ScriptReg_Start) {
        s_ScriptReg_Start = m_Next;
        if (m_Next)
            m_Next->m_Prev = nullptr;
    } else if (this == s_ScriptReg_End) {
        s_ScriptReg_End = m_Prev;
        if (m_Prev)
            m_Prev->m_Next = nullptr;
    } else {
        if (!ZINT_CHECK_TEXT(m_Next, "m_Next") || !ZINT_CHECK_TEXT(m_Prev, "m_Prev"))
            return;
        m_Prev->m_Next = m_Next;
        m_Next->m_Prev = m_Prev;
    }
}

void RegisterAllScripts()
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    if (!sg)
        return;
    for (IScriptRegistrator* r = s_ScriptReg_Start; r; r = r->m_Next)
        r->Register(sg.Get());
}

bool RegisterScriptsInOrder(const char* const* names, int count)
{
    ScriptManagerHandle sg = ScriptManager::GetSg();
    if (!sg)
        return false;
    bool all = true;
    for (int i = 0; i < count; ++i) {
        IScriptRegistrator* found = nullptr;
        for (IScriptRegistrator* r = s_ScriptReg_Start; r && !found; r = r->m_Next)
            if (strcasecmp(r->GetName(), names[i]) == 0)
                found = r;
        // A name that is not found only turns the result false; the names after it are still
        // registered.
        if (found)
            found->Register(sg.Get());
        else
            all = false;
    }
    return all;
}

} // namespace Zint
