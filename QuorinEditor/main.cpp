// The QuorinEditor program: the window where a display is there, else the headless run.
#include "EditorApp.h"
#include "EditorLevel.h"
#include "EditorWindow.h"

#include <exception>
#include <memory>
#include <string>

#include "Kernel/Report.h"
#include "Platform/win32/MessageBox.h"

int main(int argc, char** argv)
{
    Zint::CQuorinEditorApp app;
    // "-headless", "-console" or no window system: the run without a window. The window session
    // starts first, so that the start-up's message boxes are the window's.
    std::string noWindow;
    std::unique_ptr<Zint::CEditorWindow> window;
    if (Zint::EditorWantsWindow(argc, argv, &noWindow))
        window = std::make_unique<Zint::CEditorWindow>(argc, argv);
    int code = 0;
    // A level file named on the command line is opened once the start-up is done.
    std::unique_ptr<Zint::EditorLevel> level;
    try {
        if (!app.InitInstance(argc, argv)) {
            code = 1;
        } else if (level = std::make_unique<Zint::EditorLevel>(); !level->OpenFromCommandLine(argc, argv)) {
            code = 1;
        } else if (window) {
            code = window->Run(app, Zint::ParseEditorWindowArgs(argc, argv));
        } else {
            if (!noWindow.empty())
                Zint::LogPrint("WARNING: No window: %s", noWindow.c_str());
            code = app.Run();
        }
    } catch (const std::exception& e) {
        Zint::LogPrint("%s", e.what());
        Zint::MessageBoxA(nullptr, e.what(), "Error", Zint::MB_ICONERROR | Zint::MB_SYSTEMMODAL);
        code = 0;
    }
    level.reset();
    const int exitCode = app.ExitInstance();
    window.reset();
    return code != 0 ? code : exitCode;
}
