// The shell's console commands: setv, getv, listv, listc, dc, parsefile, showtex, "$" (a script
// line as one undo step), open_level and save_level.
#pragma once

namespace Zint {

// Makes sure the commands are part of the program (they register themselves as static objects).
void LinkShellCommands();

// Runs a line of script as one undoable step: inside the undo group "script" with the throw mode on;
// when the run raised, the group is undone, if it was pushed; then the view is redrawn and the
// selection's listeners told. True when the run did not raise.
bool RunScriptLine(const char* text);

} // namespace Zint
