/*
 * Adds a bottom-docked status bar once the base frame is created, and passes window events on to
 * the active view or the application object, doing nothing where that object is absent.
 */
#include "ZintScript/MainFrame.h"

#include "Platform/ui/App.h"
#include "Platform/ui/FrameworkIds.h"
#include "Platform/ui/View.h"

namespace Zint::ZintScript {

int CMainFrame::OnCreate() {
    if (FrameWnd::OnCreate() == -1) return -1;
    if (!m_statusBar.Create("", this, gui::Size{0, 20}, WS_CHILD | WS_VISIBLE, AFX_IDW_STATUS_BAR)) return -1;
    m_statusBar.SetIndicators({ID_SEPARATOR, ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL});
    m_statusBar.SetDockSide(gui::DockSide::Bottom);
    AddControlBar(&m_statusBar);
    return 0;
}

void CMainFrame::OnSetFocus(gui::Window* old) {
    FrameWnd::OnSetFocus(old);
    if (gui::View* view = GetActiveView()) view->SetFocus();
}

void CMainFrame::OnDropFiles(const std::vector<std::string>& paths) {
    // Only the first path of a drop is opened.
    if (!paths.empty())
        if (gui::App* app = gui::App::Get()) app->OpenDocumentFile(paths.front());
}

} // namespace Zint::ZintScript
