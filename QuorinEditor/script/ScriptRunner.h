// Running an editor script as one undoable step, and the editor's scripting start-up.
#pragma once

namespace Zint {

// Runs a script file with the throw mode on, inside an undo group named "script". An error, a failed
// assert, a host exception or an engine error (indexing nil) stops the script and undoes what it
// changed. True when the run did not stop that way.
bool RunEditorScriptFile(const char* name);

// Creates the script manager (replacing one left from before), registers the libraries in the
// editor's fixed order and runs the start script. DestroyScripting deletes the manager.
void StartScripting(const char* startScript);
void DestroyScripting();

} // namespace Zint
