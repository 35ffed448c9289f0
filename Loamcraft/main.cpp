// The Loamcraft program: one terrain export or import (LoamcraftProgram.h).
#include "Loamcraft/LoamcraftProgram.h"
#include "Loamcraft/MessageList.h"

#include "Platform/ui/ConsoleFrontEnd.h"
#include "Platform/ui/EventLoop.h"

#include <fstream>
#include <iostream>
#include <memory>

int main(int argc, char** argv)
{
    using namespace Zint;
    Loamcraft::ProgramOptions options;
    std::string error;
    if (!Loamcraft::ParseProgramOptions(argc, argv, options, error)) {
        std::cerr << "Loamcraft: " << error << "\n";
        Loamcraft::PrintProgramUsage(std::cerr);
        return 2;
    }
    std::ifstream file;
    std::unique_ptr<gui::ConsoleFrontEnd> console;
    if (options.console) {
        std::string input;
        bool interactive = false;
        gui::ParseConsoleArgs(argc, argv, input, interactive);
        std::istream* in = &std::cin;
        if (!input.empty() && input != "-") {
            file.open(input);
            if (!file) {
                std::cerr << "Loamcraft: cannot open console input <" << input << ">\n";
                return 2;
            }
            in = &file;
        }
        console = std::make_unique<gui::ConsoleFrontEnd>(*in, std::cout, interactive);
        gui::ConsoleFrontEnd::Handlers handlers;
        handlers.mainWindow = [] { return static_cast<gui::Window*>(Loamcraft::GetErrorListDialog()); };
        console->SetHandlers(std::move(handlers));
        console->Install();
    }
    const int code = Loamcraft::RunProgram(options, std::cout, std::cerr);
    if (console && Loamcraft::GetErrorListDialog())
        gui::EventLoop::Get().RunModal([] { return Loamcraft::GetErrorListDialog() == nullptr; });
    Loamcraft::CloseErrorList();
    if (console && console->Errors() > 0)
        std::cerr << console->Errors() << " console lines failed\n";
    console.reset();
    return code;
}
