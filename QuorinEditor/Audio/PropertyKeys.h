// Reading the numbers of audio properties files: value 0 of a key, whether the file stores it as a
// float, an int or a bool.
#pragma once

#include "Kernel/VScript.h"

namespace Zint {

// False (out untouched) when the key is missing or its first value is not a number.
inline bool ReadKeyNumber(const VScriptBlock& block, const char* name, float& out)
{
    const VScriptKey* key = block.GetKey(name);
    const VScriptValue* v = key && key->GetNumValues() > 0 ? key->GetValue(0) : nullptr;
    if (!v)
        return false;
    switch (v->type) {
    case T_FLOAT: out = v->AsFloat(); return true;
    case T_INT: out = float(v->AsInt()); return true;
    case T_BOOL: out = v->slot ? 1.0f : 0.0f; return true;
    default: return false;
    }
}

inline bool ReadKeyFlag(const VScriptBlock& block, const char* name, bool& out)
{
    float v = 0.0f;
    if (!ReadKeyNumber(block, name, v))
        return false;
    out = v != 0.0f;
    return true;
}

} // namespace Zint
