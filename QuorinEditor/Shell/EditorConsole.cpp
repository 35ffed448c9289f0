#include "EditorConsole.h"

#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>

#include "Kernel/ConCommand.h"
#include "Kernel/Report.h"
#include "Platform/ui/ConsoleFrontEnd.h"
#include "Platform/ui/EventLoop.h"

namespace Zint {

bool ParseEditorConsoleArgs(int argc, char** argv, EditorConsoleOptions& options)
{
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) != "-console")
            continue;
        options.inputFile = (i + 1 < argc) ? argv[i + 1] : "-";
        options.interactive = options.inputFile == "-" && isatty(STDIN_FILENO);
        return true;
    }
    options.inputFile.clear();
    options.interactive = false;
    return !isatty(STDIN_FILENO);
}

int RunEditorConsole(const EditorConsoleOptions& options)
{
    std::ifstream file;
    std::istream* in = &std::cin;
    if (!options.inputFile.empty() && options.inputFile != "-") {
        file.open(options.inputFile, std::ios::binary);
        if (!file) {
            LogPrint("WARNING: Failed to open console input <%s>", options.inputFile.c_str());
            return 1;
        }
        in = &file;
    }

    gui::ConsoleFrontEnd console(*in, std::cout, options.interactive);
    gui::ConsoleFrontEnd::Handlers handlers;
    handlers.consoleLine = [](std::string_view line) {
        const std::string text(line);
        ExecuteCommand(text.c_str(), GetOutputDevice());
    };
    handlers.scriptLine = [&options](std::string_view line) {
        if (options.scriptLine)
            options.scriptLine(line);
        else
            LogPrint("WARNING: No script manager for <%s>", std::string(line).c_str());
    };
    console.SetHandlers(std::move(handlers));
    console.Install();
    gui::EventLoop::Get().Run();
    console.Uninstall();
    return console.Errors();
}

} // namespace Zint
