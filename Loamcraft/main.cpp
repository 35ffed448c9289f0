// The Loamcraft program: one terrain export or import (LoamcraftProgram.h).
#include "Loamcraft/LoamcraftProgram.h"
#include "Loamcraft/MessageList.h"

#include "Platform/ui/EventLoop.h"
#include "Platform/ui/ProgramConsole.h"

#include <iostream>
#include <memory>

// Parses the options, runs one export or import and returns its code, or 2 when the options are
// bad or the requested console fails to open. The console opens before the run because RunProgram
// writes to the same two streams.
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
    gui::ProgramConsole console;
    if (options.console &&
        !console.Open(argc, argv, "Loamcraft", [] { return static_cast<gui::Window*>(Loamcraft::GetErrorListDialog()); },
                      std::cout, std::cerr))
        return 2;
    const int code = Loamcraft::RunProgram(options, std::cout, std::cerr);
    // With a console open, the program stays until the error list is gone; otherwise it ends at
    // once.
    if (console.IsOpen() && Loamcraft::GetErrorListDialog())
        gui::EventLoop::Get().RunModal([] { return Loamcraft::GetErrorListDialog() == nullptr; });
    Loamcraft::CloseErrorList();
    console.Close(std::cerr);
    return code;
}
