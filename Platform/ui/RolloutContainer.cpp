/*
 * Keeps rollout frames, their pages and the stack around them in step. A change to one frame runs
 * from Expand or SetPage into Relayout, which resizes the frame and its page and then has the
 * parent container restack through Layout. The container holds window ids rather than pointers and
 * looks them up on use, so a rollout whose window is gone drops out at the next Layout. The
 * container's window must exist before a rollout is created in it, and the rollout's window before
 * AddRollout.
 */
#include "Platform/ui/RolloutContainer.h"

#include "Platform/ui/Message.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Styles.h"

#include <algorithm>

namespace Zint::gui {

// ---- the rollout frame ----

bool RolloutCtrl::Create(RolloutContainer& container, std::string_view title, uint32_t id)
{
    if (!container.IsWindow())
        return false;
    const int width = container.GetClientRect().Width();
    // With no page yet the frame is 17 + 2 * 2 = 21 pixels high, which matches GetFrameHeight for
    // a page height of 0.
    if (!Window::Create("Rollout", title, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_GROUP | WS_TABSTOP,
                        Rect::FromSize(0, 0, width, kHeaderHeight + 2 * kEdge), &container, id))
        return false;
    if (!m_header.Create(title, WS_CHILD | WS_VISIBLE | WS_TABSTOP, Rect::FromSize(kEdge, 0, width - 2 * kEdge, kHeaderHeight),
                         this, kHeaderId)) {
        // A frame without its header could not be rolled up or down, so it is destroyed rather
        // than left half built.
        DestroyWindow();
        return false;
    }
    return true;
}

// Keeps the page's id, so a page destroyed later is looked up afresh instead of leaving a dangling
// pointer. Null clears the page, and a negative height counts as 0. A page set earlier is neither
// hidden nor destroyed here.
void RolloutCtrl::SetPage(Window* page, int pageHeight)
{
    m_page = page ? page->GetId() : 0;
    m_pageHeight = std::max(0, pageHeight);
    Relayout();
}

// A page of 100 pixels gives 17 + 4 + 100 = 121 when expanded and 21 when rolled up.
int RolloutCtrl::GetFrameHeight() const
{
    return kHeaderHeight + 2 * kEdge + (m_expanded ? m_pageHeight : 0);
}

void RolloutCtrl::Relayout()
{
    // Without a window the new state is just stored.
    if (!IsWindow())
        return;
    const Rect r = GetWindowRectInParent();
    MoveWindow(Rect::FromSize(r.left, r.top, r.Width(), GetFrameHeight()));
    if (Window* page = GetPage()) {
        // The page is placed at its full height even while rolled up, so showing it again needs no
        // further sizing.
        page->MoveWindow(Rect::FromSize(kEdge, kHeaderHeight + kEdge, std::max(0, r.Width() - 2 * kEdge), m_pageHeight));
        page->ShowWindow(m_expanded ? SW_SHOW : SW_HIDE);
    }
    // Comes last because Layout stacks by the new frame height, shifting the rollouts below.
    if (auto* container = dynamic_cast<RolloutContainer*>(GetParent()))
        container->Layout();
}

void RolloutCtrl::Expand(bool expand)
{
    if (expand == m_expanded)
        return;
    m_expanded = expand;
    Relayout();
}

void RolloutCtrl::OnSize(uint32_t, int cx, int)
{
    // The header is created after the frame, so a size message that comes earlier finds no header
    // window.
    if (m_header.IsWindow())
        m_header.MoveWindow(Rect::FromSize(kEdge, 0, std::max(0, cx - 2 * kEdge), kHeaderHeight));
    if (Window* page = GetPage())
        page->MoveWindow(Rect::FromSize(kEdge, kHeaderHeight + kEdge, std::max(0, cx - 2 * kEdge), m_pageHeight));
}

bool RolloutCtrl::OnCommand(uint64_t wParam, int64_t lParam)
{
    // The low word carries the control's id and the high word its notification; other commands go
    // to the base class.
    if (LoWord(wParam) == kHeaderId && HiWord(wParam) == BN_CLICKED) {
        ClickHeader();
        return true;
    }
    return Window::OnCommand(wParam, lParam);
}

// ---- the container ----

bool RolloutContainer::Create(const Rect& rect, Window* parent, uint32_t id, uint32_t style)
{
    return Window::Create("RolloutContainer", "", style | WS_CHILD, rect, parent, id);
}

int RolloutContainer::AddRollout(RolloutCtrl& rollout)
{
    if (!IsWindow() || !rollout.IsWindow() || rollout.GetParent() != this)
        return -1;
    // A rollout held twice would be counted twice in the total height and placed at two positions.
    if (std::find(m_rollouts.begin(), m_rollouts.end(), rollout.GetId()) != m_rollouts.end())
        return -1;
    m_rollouts.push_back(rollout.GetId());
    Layout();
    // The size is read after Layout, which may have dropped dead entries. The index shifts down
    // when an earlier rollout leaves.
    return int(m_rollouts.size()) - 1;
}

bool RolloutContainer::RemoveRollout(RolloutCtrl& rollout)
{
    const auto it = std::find(m_rollouts.begin(), m_rollouts.end(), rollout.GetId());
    if (it == m_rollouts.end())
        return false;
    m_rollouts.erase(it);
    Layout();
    return true;
}

// Null for an index out of range, and for an entry whose window no longer exists.
RolloutCtrl* RolloutContainer::GetRollout(int index) const
{
    if (index < 0 || index >= int(m_rollouts.size()))
        return nullptr;
    return dynamic_cast<RolloutCtrl*>(Window::FromId(m_rollouts[size_t(index)]));
}

int RolloutContainer::GetTotalHeight() const
{
    int total = 0;
    for (int i = 0; i < GetRolloutCount(); ++i)
        if (const RolloutCtrl* r = GetRollout(i))
            total += r->GetFrameHeight();
    return total;
}

void RolloutContainer::SetScrollPos(int pos)
{
    const int room = IsWindow() ? GetClientRect().Height() : 0;
    // With 500 pixels of rollouts in a 300 pixel client area the position stays within 0 to 200; a
    // stack that fits stays at 0.
    m_scroll = std::clamp(pos, 0, std::max(0, GetTotalHeight() - room));
    Layout();
}

bool RolloutContainer::OnMouseWheel(uint32_t, int16_t delta, Point)
{
    // A delta of 120 scrolls 40 pixels towards the top and 60 scrolls 20. Multiplying before
    // dividing keeps such partial notches from becoming 0.
    SetScrollPos(m_scroll - delta * kWheelStep / 120);
    return true;
}

void RolloutContainer::OnLButtonDown(uint32_t, Point p)
{
    m_panning = true;
    m_panY = p.y;
    // Capture keeps the moves and the release coming when the pointer leaves the container.
    SetCapture();
}

void RolloutContainer::OnMouseMove(uint32_t, Point p)
{
    if (!m_panning || p.y == m_panY)
        return;
    // The stack follows the pointer: a drag upward shows what lies below.
    const int dy = p.y - m_panY;
    // Updated even when the position is already at its limit, so reversing the drag scrolls at
    // once. Moving from y 100 to 90 gives dy -10 and raises the position by 10.
    m_panY = p.y;
    SetScrollPos(m_scroll - dy);
}

void RolloutContainer::OnLButtonUp(uint32_t, Point)
{
    if (!m_panning)
        return;
    // Cleared before the release, so the capture change that follows finds no drag to end.
    m_panning = false;
    if (GetCapture() == this)
        ReleaseCapture();
}

void RolloutContainer::OnCaptureChanged(Window* next)
{
    // Losing the capture to another window ends the drag, since the button release may then go
    // elsewhere.
    if (next != this)
        m_panning = false;
}

void RolloutContainer::Layout()
{
    if (!IsWindow())
        return;
    // Rollouts that went away leave the stack.
    std::erase_if(m_rollouts, [](WindowId id) { return dynamic_cast<RolloutCtrl*>(Window::FromId(id)) == nullptr; });
    const int width = GetClientRect().Width();
    // A stack that shrank keeps no empty room above its end.
    m_scroll = std::clamp(m_scroll, 0, std::max(0, GetTotalHeight() - GetClientRect().Height()));
    // Frames of 121 and 21 pixels at scroll position 50 start at y -50 and 71.
    int y = -m_scroll;
    Invalidate(false);
    for (int i = 0; i < GetRolloutCount(); ++i) {
        // Used without a null check because the dead ids were erased above.
        RolloutCtrl* r = GetRollout(i);
        const Rect want = Rect::FromSize(0, y, width, r->GetFrameHeight());
        if (r->GetWindowRectInParent() != want)
            r->MoveWindow(want);
        y += r->GetFrameHeight();
    }
}

} // namespace Zint::gui
