// The script editor in a window: the window front end of the UI layer shows the main frame with the
// tree. Only the program links it; nothing here includes a toolkit.
#pragma once

#include <memory>
#include <string>

namespace Zint::ZintScript {

class CZintScriptApp;

struct ScriptWindowOptions {
    // Once the window has been on the screen for a moment: its pixels go to this PNG and the program
    // closes, as a user would close it.
    std::string grabPng;
};

// Whether the program opens its window: the window front end is built in, neither "-headless" nor
// "-console" was given, and a window system is there (or the toolkit's offscreen platform is named
// in QT_QPA_PLATFORM). `why` tells why not when one is named but cannot be used (empty otherwise).
bool ScriptWantsWindow(int argc, char** argv, std::string* why = nullptr);
// Reads "-grab <png>".
ScriptWindowOptions ParseScriptWindowArgs(int argc, char** argv);

class CScriptWindow {
public:
    CScriptWindow(int& argc, char** argv);
    ~CScriptWindow();
    CScriptWindow(const CScriptWindow&) = delete;
    CScriptWindow& operator=(const CScriptWindow&) = delete;
    // False when the application has no main frame.
    bool Attach(CZintScriptApp& app, const ScriptWindowOptions& options);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace Zint::ZintScript
