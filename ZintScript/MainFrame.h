// The script editor's main frame: the menu and accelerators of resource 128 and a status bar (its
// toolbar is never made); the focus goes on to the view, and files dropped on it open.
#pragma once

#include "Platform/ui/ControlBars.h"
#include "Platform/ui/FrameWnd.h"

namespace Zint::ZintScript {

class CMainFrame : public gui::FrameWnd {
public:
    int OnCreate() override;
    void OnSetFocus(gui::Window* old) override;
    void OnDropFiles(const std::vector<std::string>& paths) override;
    gui::StatusBar& GetStatusBarPane() { return m_statusBar; }

private:
    gui::StatusBar m_statusBar;
    gui::ToolBar m_toolBar; // kept, never created
};

} // namespace Zint::ZintScript
