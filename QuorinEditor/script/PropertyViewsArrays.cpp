/*
 * Raises the error for a write outside a list, naming the 1-based range allowed.
 */
#include "script/PropertyViewsArrays.h"

namespace Zint::views {

void ThrowOutOfRange(const LuaValue& key, uint32_t count)
{
    char text[160];
    std::snprintf(text, sizeof text, "Index %s is outside 1..%u", key.Format().GetText(), unsigned(count));
    throw ScriptException(text);
}

} // namespace Zint::views
