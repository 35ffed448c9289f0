// The exporter's window: the window front end of the UI layer shows dialog 101 and the list of
// warnings. Only the program links it; nothing here includes a toolkit.
#pragma once

#include <memory>
#include <string>

namespace Zint::gui {
class Window;
}

namespace Zint::ZintModel {

// Whether a window can open: the window front end is built in and a window system is there (or the
// toolkit's offscreen platform is named in QT_QPA_PLATFORM). `why` tells why not when a display is
// named but cannot be used.
bool ModelWantsWindow(std::string* why = nullptr);

class ModelWindow {
public:
    ModelWindow(int& argc, char** argv);
    ~ModelWindow();
    ModelWindow(const ModelWindow&) = delete;
    ModelWindow& operator=(const ModelWindow&) = delete;
    // Shows the list of warnings, when there is one, until the user closes it.
    void WaitForErrorList();
    // Shows a window of the program until it is gone.
    void Run(gui::Window& window);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace Zint::ZintModel
