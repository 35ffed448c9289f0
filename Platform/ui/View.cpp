/*
 * Passes commands the window leaves unhandled to the document, takes the focus before dispatching
 * a button press, and leaves the document on destruction.
 */
#include "Platform/ui/View.h"

#include "Platform/ui/Document.h"
#include "Platform/ui/Messages.h"

namespace Zint::gui {

View::~View() {
    if (m_document) m_document->RemoveView(this);
}

bool View::OnCmdMsg(uint32_t id, uint32_t code, CmdUI* ui, bool probe) {
    if (Window::OnCmdMsg(id, code, ui, probe)) return true;
    return m_document && m_document->OnCmdMsg(id, code, ui, probe);
}

int64_t View::WindowProc(uint32_t msg, uint64_t wParam, int64_t lParam) {
    if ((msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN) && Window::GetFocus() != this) {
        // Focus handlers may destroy this view; looking the id up again avoids touching a dead
        // object.
        const WindowId self = GetId();
        SetFocus();
        if (Window::FromId(self) != this) return 0;
    }
    return Window::WindowProc(msg, wParam, lParam);
}

} // namespace Zint::gui
