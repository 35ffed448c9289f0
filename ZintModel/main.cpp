// The ZintModel program: one export of a scene file, or the attribute window on one (ModelProgram.h).
#include "ZintModel/ExportLog.h"
#include "ZintModel/ModelProgram.h"
#include "ZintModel/ModelWindow.h"

#include "Platform/ui/EventLoop.h"
#include "Platform/ui/ProgramConsole.h"

#include <iostream>
#include <memory>

namespace {

// The attribute window: in the toolkit's window where one can open, else driven by console lines.
int RunAttributes(const Zint::ZintModel::ProgramOptions& options, int argc, char** argv)
{
    using namespace Zint;
    std::unique_ptr<ZintModel::ModelWindow> window;
    std::string noWindow;
    if (!options.console && !options.headless && ZintModel::ModelWantsWindow(&noWindow))
        window = std::make_unique<ZintModel::ModelWindow>(argc, argv);
    if (!noWindow.empty())
        std::cerr << "No window: " << noWindow << "\n";
    gui::ProgramConsole console;
    if (options.console && !console.Open(argc, argv, "ZintModel", [] { return ZintModel::GetAttribWindow(); }, std::cout, std::cerr))
        return 2;
    const int code = ZintModel::RunAttributeEditor(options, std::cout, std::cerr, [&](gui::Window& w) {
        if (window)
            window->Run(w);
        else if (console.IsOpen())
            gui::EventLoop::Get().RunModal([&w] { return !w.IsWindow(); });
        else
            std::cerr << "ZintModel: the attribute window needs a display or -console lines\n";
    });
    console.Close(std::cerr);
    window.reset();
    return code;
}

}  // namespace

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
    if (options.mode == ZintModel::ProgramOptions::Mode::Attributes)
        return RunAttributes(options, argc, argv);
    // The dialog in the window where one can open; console lines answer it otherwise.
    std::unique_ptr<ZintModel::ModelWindow> window;
    std::string noWindow;
    if (options.dialog && !options.console && !options.headless && ZintModel::ModelWantsWindow(&noWindow))
        window = std::make_unique<ZintModel::ModelWindow>(argc, argv);
    if (!noWindow.empty())
        std::cerr << "No window: " << noWindow << "\n";
    // Without a window and without console lines nobody could answer the dialog.
    if (options.dialog && !options.console && !window) {
        std::cerr << "ZintModel: no window could open for the options dialog ("
                  << (noWindow.empty() ? std::string("no display") : noWindow)
                  << "); run without --dialog or answer it with -console <file>\n";
        return 3;
    }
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
