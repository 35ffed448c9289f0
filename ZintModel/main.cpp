// The ZintModel program: one export of a scene file into a model file (ModelProgram.h).
#include "ZintModel/ExportLog.h"
#include "ZintModel/ModelProgram.h"
#include "ZintModel/ModelWindow.h"

#include "Platform/ui/EventLoop.h"
#include "Platform/ui/ProgramConsole.h"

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
    // After the export the list of warnings takes the console's lines.
    gui::ProgramConsole console;
    if (options.console &&
        !console.Open(argc, argv, "ZintModel", [] { return static_cast<gui::Window*>(ZintModel::GetErrorListDialog()); },
                      std::cout, std::cerr))
        return 2;
    const int code = ZintModel::RunModelExport(options, std::cout, std::cerr);
    if (window)
        window->WaitForErrorList();
    if (console.IsOpen() && ZintModel::GetErrorListDialog())
        gui::EventLoop::Get().RunModal([] { return ZintModel::GetErrorListDialog() == nullptr; });
    ZintModel::CloseErrorList();
    console.Close(std::cerr);
    window.reset();
    return code;
}
