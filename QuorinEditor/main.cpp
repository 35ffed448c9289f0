// The QuorinEditor program: the application object, in the window where a display is there, else
// headless with or without console input.
#include "EditorWindow.h"

#include "Shell/EditorApp.h"
#include "Shell/EditorConsole.h"

#include "Kernel/Report.h"

#include <memory>
#include <string>

int main(int argc, char** argv)
{
    // "-headless", "-console" or no window system: the run without a window. The window session
    // starts first, so that the start-up's message boxes are the window's.
    std::string noWindow;
    std::unique_ptr<Zint::CEditorWindow> window;
    if (Zint::EditorWantsWindow(argc, argv, &noWindow))
        window = std::make_unique<Zint::CEditorWindow>(argc, argv);
    Zint::EditorConsoleOptions consoleOptions;
    const bool console = !window && Zint::ParseEditorConsoleArgs(argc, argv, consoleOptions);
    std::unique_ptr<Zint::EditorConsole> input;
    bool inputOpen = false;
    if (console) {
        input = std::make_unique<Zint::EditorConsole>(consoleOptions);
        inputOpen = input->Install();
    }

    Zint::CQuorinEditorApp app(argc, argv);
    int code = 0;
    if (app.InitInstance()) {
        if (!noWindow.empty())
            Zint::LogPrint("WARNING: No window: %s", noWindow.c_str());
        if (window) {
            app.m_bCloseAfterStartup = !window->Attach(app, Zint::ParseEditorWindowArgs(argc, argv));
        } else if (console && inputOpen) {
            Zint::LogPrint("Console input: %s", consoleOptions.inputFile.empty() || consoleOptions.inputFile == "-"
                                                    ? "standard input" : consoleOptions.inputFile.c_str());
        } else {
            if (console)
                Zint::LogPrint("WARNING: Failed to open console input <%s>", consoleOptions.inputFile.c_str());
            app.m_bCloseAfterStartup = true;
        }
        code = app.Run();
        if (input && input->Errors() > 0)
            Zint::LogPrint("WARNING: %d console lines failed", input->Errors());
    }
    const int exitCode = app.ExitInstance();
    input.reset();
    window.reset();
    return code != 0 ? code : exitCode;
}
