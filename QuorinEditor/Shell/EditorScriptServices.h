// The World script library's services over the subsystems the editor has: the level's vegetation
// (instances placed, cloned and deleted as undo steps), the terrain's faces and the waypoints' links.
// What the missing tools and generators would do raises a script error naming them.
#pragma once

namespace Zint {

// Installs the services (once made, they live for the run).
void InstallEditorScriptServices();
// Takes them out again (the script library then reports them as not built in).
void RemoveEditorScriptServices();

} // namespace Zint
