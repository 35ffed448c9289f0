// The editor in a window: a frame with its menu and status bar around the 3D view, shown through
// the window front end of the UI layer. Only the program links it; nothing here includes a toolkit.
#pragma once

#include <string>

namespace Zint {

class CQuorinEditorApp;

struct EditorWindowOptions {
    // After the first frame is on the screen: the window's pixels go to this PNG and the editor
    // closes, as a user would close it.
    std::string grabPng;
};

// Whether the program opens its window: the window front end is built in, neither "-headless" nor
// "-console" was given, and a window system is there (logged when one is named but cannot be used).
bool EditorWantsWindow(int argc, char** argv);
// Reads "-grab <png>".
EditorWindowOptions ParseEditorWindowArgs(int argc, char** argv);

// Runs the editor's window until it is closed. Returns the exit code.
int RunEditorWindow(CQuorinEditorApp& app, int& argc, char** argv, const EditorWindowOptions& options);

} // namespace Zint
