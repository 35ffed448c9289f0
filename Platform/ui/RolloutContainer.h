#pragma once
// The rollout container of the command panel: a vertical stack of rollouts, each a frame with a header
// button carrying the page title above the page's own window. A click on the header rolls the page up
// or down; the container stacks its rollouts in the order added, with no gaps, and scrolls when they
// do not fit: by the wheel, and by dragging with the left button held on the container (pages pass on
// the presses on their own background).
#include "Platform/ui/Controls.h"
#include "Platform/ui/Window.h"

#include <vector>

namespace Zint::gui {

class RolloutContainer;

class RolloutCtrl : public Window {
public:
    static constexpr int kEdge = 2;           // frame width on every side
    static constexpr int kHeaderHeight = 17;  // the title's text height plus twice the edge

    // Creates the frame as a child of the container's window under the title. `pageHeight` (the page
    // window's height) sets the frame's height: header, page and edges.
    bool Create(RolloutContainer& container, std::string_view title, uint32_t id);
    // The page window, a child of the frame, placed below the header.
    void SetPage(Window* page, int pageHeight);
    Window* GetPage() const { return Window::FromId(m_page); }
    int GetPageHeight() const { return m_pageHeight; }

    void Expand(bool expand);
    bool IsExpanded() const { return m_expanded; }
    // The header button's click: rolls up or down and lets the container lay out again.
    void ClickHeader() { Expand(!m_expanded); }
    // Height of the frame as shown: the header alone when rolled up.
    int GetFrameHeight() const;

    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    void OnSize(uint32_t type, int cx, int cy) override;

private:
    static constexpr uint32_t kHeaderId = 1;
    void Relayout();
    Button m_header;
    WindowId m_page = 0;
    int m_pageHeight = 0;
    bool m_expanded = true;
};

class RolloutContainer : public Window {
public:
    bool Create(const Rect& rect, Window* parent, uint32_t id, uint32_t style = WS_VISIBLE | WS_VSCROLL);

    // Adds a rollout window (a child of this one): its index, or -1 when it is none, not a child or
    // already held.
    int AddRollout(RolloutCtrl& rollout);
    // Removes it from the stack (its window stays with its owner) and lays the rest out again.
    bool RemoveRollout(RolloutCtrl& rollout);
    int GetRolloutCount() const { return int(m_rollouts.size()); }
    RolloutCtrl* GetRollout(int index) const;
    // Stacks the rollouts from the top, in order, less the scroll position.
    void Layout();
    int GetTotalHeight() const;
    void SetScrollPos(int pos);
    int GetScrollPos() const { return m_scroll; }

    void OnSize(uint32_t type, int cx, int cy) override { SetScrollPos(m_scroll); }
    bool OnMouseWheel(uint32_t flags, int16_t delta, Point p) override;
    void OnLButtonDown(uint32_t flags, Point p) override;
    void OnMouseMove(uint32_t flags, Point p) override;
    void OnLButtonUp(uint32_t flags, Point p) override;
    void OnCaptureChanged(Window* next) override;
    bool IsPanning() const { return m_panning; }

    static constexpr int kWheelStep = 40;   // pixels a wheel notch scrolls

private:
    std::vector<WindowId> m_rollouts;
    int m_scroll = 0;
    bool m_panning = false;
    int m_panY = 0;
};

} // namespace Zint::gui
