// How VScript readers and writers turn a tool-side file name into the name they open.
#pragma once

#include <string>

namespace Zint {

// The name with its path alias expanded, as it goes to Arkive or to the host.
std::string ExpandVScriptPath(const char* path);

} // namespace Zint
