// A console variable's text for the life of the object (tests that change a setting put it back).
#pragma once

#include "Kernel/ConVar.h"

#include <string>

namespace Zint::Test {

class ScopedVar {
public:
    ScopedVar(ConVar& var, const char* value) : m_Var(var), m_Old(var.GetString() ? var.GetString() : "")
    {
        m_Var.SetString(value);
    }
    ~ScopedVar() { m_Var.SetString(m_Old.c_str()); }
    ScopedVar(const ScopedVar&) = delete;
    ScopedVar& operator=(const ScopedVar&) = delete;

private:
    ConVar& m_Var;
    std::string m_Old;
};

} // namespace Zint::Test
