// Archived console variables in the profile.
#include "Kernel/ConVarRegistry.h"

#include "Platform/win32/Profile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace Zint {

constinit ConVarRegistry g_ConVarRegistry;

namespace {

// The text's leading integer, as atoi reads it, held to the int range.
int TextToInt(const char* text)
{
    long long v = std::strtoll(text, nullptr, 10);
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v);
}

// Detaches the listener while the variable is set, so its setter tells no one.
class Detached {
public:
    explicit Detached(ConVar& var) : m_var(var), m_listener(var.GetListener()) { var.SetListener(nullptr); }
    ~Detached() { m_var.SetListener(m_listener); }

private:
    ConVar& m_var;
    IConVarListen* m_listener;
};

} // namespace

Profile& ConVarRegistry::GetProfile() const
{
    return m_profile ? *m_profile : GetAppProfile();
}

bool ConVarRegistry::Load(ConVar& var)
{
    Detached detached(var);
    const std::string text = GetProfile().GetString(kSection, var.GetName());
    if (text.empty())
        return false;
    switch (var.GetType()) {
    case ConVar::T_BOOL: var.SetBool(TextToInt(text.c_str()) != 0); break;
    case ConVar::T_FLOAT: var.SetFloat(float(std::strtod(text.c_str(), nullptr))); break;
    case ConVar::T_STRING: var.SetString(text.c_str()); break;
    case ConVar::T_INT: {
        int named = 0;
        var.SetInt(var.FindNamedValue(text.c_str(), named) ? named : TextToInt(text.c_str()));
        break;
    }
    default: return false;
    }
    return true;
}

bool ConVarRegistry::Save(ConVar& var)
{
    Detached detached(var);
    std::string text;
    char buf[64];
    switch (var.GetType()) {
    case ConVar::T_BOOL: text.assign(1, var.GetBool() ? '1' : '0'); break;
    case ConVar::T_FLOAT:
        snprintf(buf, sizeof buf, "%f", double(var.GetFloat()));
        text = buf;
        break;
    case ConVar::T_STRING: text = var.GetString(); break;
    case ConVar::T_INT:
        if (const char* name = var.GetValueName()) {
            text = name;
            break;
        }
        snprintf(buf, sizeof buf, "%d", var.GetInt());
        text = buf;
        break;
    default: break;
    }
    return GetProfile().WriteString(kSection, var.GetName(), text.c_str());
}

} // namespace Zint
