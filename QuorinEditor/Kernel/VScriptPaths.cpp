/*
 * Returns the path unchanged as a string; null gives an empty one.
 */
#include "Kernel/VScriptPaths.h"

namespace Zint {

std::string ExpandVScriptPath(const char* path)
{
    return path ? path : "";
}

} // namespace Zint
