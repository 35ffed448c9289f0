// The ZintModel program: one export of a scene file into a model file (ModelProgram.h).
#include "ZintModel/ExportLog.h"
#include "ZintModel/ModelProgram.h"
#include "ZintModel/ModelWindow.h"

#include "Platform/ui/ConsoleFrontEnd.h"
#include "Platform/ui/EventLoop.h"

#include <fstream>
#include <iostream>
#include <memory>

int main(int argc, char** argv)
{
    using namespace Zint;
    ZintModel::ProgramOptions options;
    std::string error;
    if (!ZintModel::ParseProgramOptions(argc, argv, options, error)) {
        std::cerr << "ZintModel: " << error << "\n";
        ZintModel::PrintProgramUsage(std::cerr);
        return 2;
    }
    // The dialog in the window where one can open; console lines answer it otherwise.
    std::unique_ptr<ZintModel::ModelWindow> window;
    std::string noWindow;
    if (options.dialog && !options.console && !options.headless && ZintModel::ModelWantsWindow(&noWindow))
        window = std::make_unique<ZintModel::ModelWindow>(argc, argv);
    if (!noWindow.empty())
        std::cerr << "No window: " << noWindow << "\n";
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
                std::cerr << "ZintModel: cannot open console input <" << input << ">\n";
                return 2;
            }
            in = &file;
        }
        console = std::make_unique<gui::ConsoleFrontEnd>(*in, std::cout, interactive);
        gui::ConsoleFrontEnd::Handlers handlers;
        // After the export the list of warnings takes the console's lines.
        handlers.mainWindow = [] { return static_cast<gui::Window*>(ZintModel::GetErrorListDialog()); };
        console->SetHandlers(std::move(handlers));
        console->Install();
    }
    const int code = ZintModel::RunModelExport(options, std::cout, std::cerr);
    if (window)
        window->WaitForErrorList();
    if (console && ZintModel::GetErrorListDialog())
        gui::EventLoop::Get().RunModal([] { return ZintModel::GetErrorListDialog() == nullptr; });
    ZintModel::CloseErrorList();
    if (console && console->Errors() > 0)
        std::cerr << console->Errors() << " console lines failed\n";
    console.reset();
    window.reset();
    return code;
}
