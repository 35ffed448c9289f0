// The World's console commands whose work the level tools do: MergeModels and ShowModels.
#pragma once

namespace Zint {

// Installs the tools behind their World commands (start-up calls it once).
void RegisterWorldToolCommands();

} // namespace Zint
