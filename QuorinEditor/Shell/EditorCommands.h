// The shell's generic console commands: setv, getv, listv, listc, dc and parsefile.
#pragma once

namespace Zint {

// Makes sure the commands are part of the program (they register themselves as static objects).
void LinkShellCommands();

} // namespace Zint
