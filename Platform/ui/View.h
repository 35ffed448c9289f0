#pragma once
// A view of the document in the frame's client area. Commands reach the view first and then its
// document; a button press gives the view the keyboard focus.
#include "Platform/ui/Window.h"

namespace Zint::gui {

class Document;

class View : public Window {
public:
    ~View() override;
    Document* GetDocument() const { return m_document; }
    void SetDocument(Document* doc) { m_document = doc; }

    virtual void OnInitialUpdate() { OnUpdate(nullptr, 0); }
    virtual void OnUpdate(View* sender, int64_t hint) { Invalidate(); }
    virtual void OnDraw() {}
    void OnPaint() override { OnDraw(); }

    bool OnCmdMsg(uint32_t id, uint32_t code, CmdUI* ui, bool probe) override;
    int64_t WindowProc(uint32_t msg, uint64_t wParam, int64_t lParam) override;

private:
    Document* m_document = nullptr;
};

} // namespace Zint::gui
