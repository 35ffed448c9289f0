// The editor's application object: start-up, the (headless) run and the shut-down.
#pragma once

#include "EditorConsole.h"
#include "EditorView.h"

#include <memory>

namespace Zint {

class CQuorinEditorApp {
public:
    // The start-up, in order: base directory, log, profile and archived console variables, engine
    // configuration and path aliases, the view with the render server, timer and collision tables,
    // the overlay server and its font, the virtual file system with the game's resource archives,
    // the script manager and the editor start script. False ends the program.
    bool InitInstance(int argc, char** argv);
    // Without a window system there is no message loop: returns at once with 0.
    int Run();
    // Closing: the overlay server and the view go, archived console variables are written back to the
    // profile. Returns the exit code.
    int ExitInstance();

    bool m_bTimerStarted = false;
    // Headless console input ("-console [file]", or standard input when it is not a terminal).
    bool m_bConsole = false;
    EditorConsoleOptions m_console;
    float m_fPrevIdleTime = 0.0f;
    std::unique_ptr<CQuorinView> m_view;

private:
    bool CreateView();
    void CreateOverlay();
    void AddResourceFiles();
};

extern bool g_bAppActive;
extern bool g_bSoundRunning;
extern bool g_bResetFrameTimer;
extern bool g_bAppClosing;

} // namespace Zint
