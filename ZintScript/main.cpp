// The ZintScript program: the application object in the window where a display is there, else
// headless with or without console input.
#include "ZintScript/ScriptApp.h"
#include "ZintScript/ScriptConsole.h"
#include "ZintScript/ScriptWindow.h"

#include "Platform/ui/FrameWnd.h"

#include <cstdio>
#include <memory>
#include <string>

int main(int argc, char** argv) {
    // "-headless", "-console" or no window system: the run without a window. The window session
    // starts first, so that the start-up's message boxes are the window's.
    std::string noWindow;
    std::unique_ptr<Zint::ZintScript::CScriptWindow> window;
    if (Zint::ZintScript::ScriptWantsWindow(argc, argv, &noWindow))
        window = std::make_unique<Zint::ZintScript::CScriptWindow>(argc, argv);
    if (!noWindow.empty()) std::fprintf(stderr, "No window: %s\n", noWindow.c_str());
    Zint::ZintScript::ScriptConsoleOptions consoleOptions;
    const bool console = !window && Zint::ZintScript::ParseScriptConsoleArgs(argc, argv, consoleOptions);
    std::unique_ptr<Zint::ZintScript::ScriptConsole> input;
    bool inputOpen = false;
    if (console) {
        input = std::make_unique<Zint::ZintScript::ScriptConsole>(consoleOptions);
        inputOpen = input->Install();
        if (!inputOpen) std::fprintf(stderr, "Failed to open console input <%s>\n", consoleOptions.inputFile.c_str());
    }

    Zint::ZintScript::CZintScriptApp app(argc, argv);
    int code = 0;
    if (app.InitInstance()) {
        bool run = true;
        if (window) run = window->Attach(app, Zint::ZintScript::ParseScriptWindowArgs(argc, argv));
        else if (!console || !inputOpen) run = false; // nothing can come: close after the start-up
        if (!run && app.GetMainWnd()) app.GetMainWnd()->DestroyWindow();
        code = app.Run();
        if (input && input->Errors() > 0) std::fprintf(stderr, "%d console lines failed\n", input->Errors());
    }
    const int exitCode = app.ExitInstance();
    input.reset();
    window.reset();
    return code != 0 ? code : exitCode;
}
