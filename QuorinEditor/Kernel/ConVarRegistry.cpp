// Archived console variables in the profile.
#include "Kernel/ConVarRegistry.h"

#include "Kernel/ReadChecks.h"

#include "Platform/win32/Profile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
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

// Variables whose stored value has a range of its own; any other number only has to be finite and
// within the range of its type.
struct ProfileVarRange {
    const char* name;
    double lo, hi;
};
constexpr ProfileVarRange kProfileVarRanges[] = {
    {"r_gamma", 0.1, 10.0},
    {"r_camspeed", 0.0, 100000.0},
    {"e_multisample", 0, 2},   // None, x2, x4
};

ProfileVarRange ProfileRangeOf(const ConVar& var)
{
    for (const ProfileVarRange& r : kProfileVarRanges)
        if (std::strcmp(r.name, var.GetName()) == 0)
            return r;
    if (var.GetType() == ConVar::T_FLOAT)
        return {var.GetName(), -double(std::numeric_limits<float>::max()), double(std::numeric_limits<float>::max())};
    return {var.GetName(), double(INT_MIN), double(INT_MAX)};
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
    const std::string field = std::string("[") + kSection + "] " + var.GetName();
    switch (var.GetType()) {
    case ConVar::T_BOOL: var.SetBool(TextToInt(text.c_str()) != 0); break;
    case ConVar::T_FLOAT: {
        // "nan", "inf" and a number beyond the float range keep the value the variable has.
        const ProfileVarRange range = ProfileRangeOf(var);
        float value = var.GetFloat();
        if (!TakeFiniteInRange(value, std::strtod(text.c_str(), nullptr), range.lo, range.hi,
                               GetProfile().GetPath().c_str(), field.c_str()))
            return false;
        var.SetFloat(value);
        break;
    }
    case ConVar::T_STRING: var.SetString(text.c_str()); break;
    case ConVar::T_INT: {
        int named = 0;
        if (var.FindNamedValue(text.c_str(), named)) {
            var.SetInt(named);
            break;
        }
        const ProfileVarRange range = ProfileRangeOf(var);
        int32_t value = var.GetInt();
        if (!TakeIntInRange(value, std::strtoll(text.c_str(), nullptr, 10), int64_t(range.lo), int64_t(range.hi),
                            GetProfile().GetPath().c_str(), field.c_str()))
            return false;
        var.SetInt(value);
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
