// The editor in a window: the window front end of the UI layer shows the shell's main frame with its
// bars around the 3D view. Only the program links it; nothing here includes a toolkit.
#pragma once

#include <memory>
#include <string>

namespace Zint {

class CQuorinEditorApp;

struct EditorWindowOptions {
    // After the first frame is on the screen: the window's pixels go to this PNG and the editor
    // closes, as a user would close it.
    std::string grabPng;
};

// Whether the program opens its window: the window front end is built in, neither "-headless" nor
// "-console" was given, and a window system is there. `why` tells why not when one is named but
// cannot be used (empty otherwise).
bool EditorWantsWindow(int argc, char** argv, std::string* why = nullptr);
// Reads "-grab <png>".
EditorWindowOptions ParseEditorWindowArgs(int argc, char** argv);

// The editor's window session. Made before the start-up, so that the start-up's message boxes are
// the window's; Attach shows the application's main frame in it (after the start-up).
class CEditorWindow {
public:
    CEditorWindow(int& argc, char** argv);
    ~CEditorWindow();
    CEditorWindow(const CEditorWindow&) = delete;
    CEditorWindow& operator=(const CEditorWindow&) = delete;
    // False when the application has no main frame.
    bool Attach(CQuorinEditorApp& app, const EditorWindowOptions& options);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace Zint
