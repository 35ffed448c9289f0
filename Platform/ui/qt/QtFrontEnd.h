#pragma once
// The window front end of the UI model: every model window reachable from the main frame, the
// default dialog owner and the roots added here is mirrored into a Qt widget, and what the user does
// to a widget goes back to its model window as the model's own input. The model's event loop stays
// the master: the front end is its event source and runs Qt's events whenever the loop waits.
// This header carries no Qt type, so the rest of the program never includes Qt.
#include "Platform/win32/Win32Types.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Zint::gui {
class Window;
}

namespace Zint::gui::qt {

class Mirror;

// True when a window system is there to open windows on: the X server DISPLAY names accepts a
// connection, or WAYLAND_DISPLAY is set and the toolkit has its Wayland platform. `why` tells why not.
bool DisplayAvailable(std::string* why = nullptr);
// True when a program can show its window: the toolkit's offscreen platform is named in
// QT_QPA_PLATFORM, or a display is there. `why` tells why not only when a display was named.
bool WindowPossible(std::string* why = nullptr);

class FrontEnd {
public:
    // Starts the toolkit (once per process; `argc` and `argv` must outlive the front end).
    FrontEnd(int& argc, char** argv);
    ~FrontEnd();
    FrontEnd(const FrontEnd&) = delete;
    FrontEnd& operator=(const FrontEnd&) = delete;

    // Becomes the loop's event source, the prompter (message boxes, file and folder dialogs, popup
    // menus, the rubber band) and the clipboard's backend. Uninstall gives them back.
    void Install();
    void Uninstall();

    // A top-level model window to show besides the main frame and the dialogs it owns.
    void AddRoot(Window& window);
    // The view shows the frames presented to `record` instead of those presented to its own record.
    void ShowFramesOf(Window& view, HWND record);

    // Brings the widgets up to the model's state now (the loop does it whenever it waits).
    void Sync();
    // Runs the toolkit's waiting events and then what the user's actions asked of the model;
    // waits up to `waitMs` for an event when none waits. False once the toolkit is closing.
    bool ProcessEvents(int waitMs = 0);

    // The window the main frame has, as the display shows it, written as a PNG (the toolkit's own
    // rendering of the widgets). False with a reason.
    bool GrabMainWindow(const std::string& pngPath, std::string* why = nullptr);
    // How many presented frames the main frame's view has shown (0 before the first).
    uint64_t MainViewPresents() const;
    // The main frame's view inside its window, in pixels; false without a shown view.
    bool ViewRectInWindow(int& x, int& y, int& w, int& h) const;

    // Tests reach the mirror through the toolkit-side header.
    Mirror& GetMirror();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace Zint::gui::qt
