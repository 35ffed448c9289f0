/*
 * Moves and resizes a dialog's child windows whenever the dialog changes size. AddControl stores
 * each control's rectangle and rule under its window id; OnSize filters the size messages and
 * passes the usable size to Layout, which runs the anchored or the centred variant. Both work from
 * the stored rectangles rather than the current positions, so rounding does not build up over many
 * resizes. A parent has to be set before AddControl, and a non-zero initial size before Layout
 * moves anything.
 */
#include "Shell/LayoutManager.h"

#include "Platform/ui/ComboBox.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace Zint {

void LayoutRule::Reset()
{
    decimals = 3;
    mask = 0;
    values.fill(0);
    rect = gui::Rect{};
}

void LayoutRule::Set(int slot, int32_t value)
{
    if (slot < 0 || slot >= kSlots)
        return;
    // The bit is what marks a slot as used, so a stored 0 differs from a slot that was never set.
    // The 19 slots fit in the 32-bit mask; more than 32 would not.
    mask |= 1u << slot;
    values[size_t(slot)] = value;
}

bool LayoutRule::IsSet(int slot) const { return slot >= 0 && slot < kSlots && (mask & (1u << slot)) != 0; }

bool LayoutRule::GetValue(int slot, int32_t& out) const
{
    // An unset slot leaves out untouched, so callers must test the result or preset the variable.
    if (!IsSet(slot))
        return false;
    out = values[size_t(slot)];
    return true;
}

bool LayoutManager::AddControl(gui::Window& control, const LayoutRule& rule)
{
    if (!m_Parent || !control.IsWindow() || control.GetWindowText() == "CGroupLine")
        return false;
    Entry e{rule, rule.rect};
    if (e.rect.Width() < 1 || e.rect.Height() < 1) {
        e.rect = control.GetWindowRectInParent();
        // A combo box's stored rectangle is made taller by its drop-down list, since the height
        // given to a Win32 combo box covers the list too. LayoutCentred takes this extra height
        // out again when it measures the group.
        if (auto* combo = dynamic_cast<gui::ComboBox*>(&control))
            e.rect.bottom += combo->GetDroppedControlRect().Height();
    }
    // Adding a control with the same window id again replaces its earlier entry.
    m_Entries[control.GetId()] = e;
    return true;
}

void LayoutManager::RemoveAll()
{
    // The parent goes too, so SetParent is needed again before new controls can be added.
    m_Parent = nullptr;
    m_Entries.clear();
}

void LayoutManager::OnSize(uint32_t kind, int width, int height)
{
    // A minimised dialog or an empty size is skipped. The width and height passed in serve only
    // this test; the layout size is read from the parent's client area below.
    if (!m_Parent || !m_Parent->IsWindow() || (kind != SIZE_RESTORED && kind != SIZE_MAXIMIZED) || width <= 0 ||
        height <= 0)
        return;
    // The size without the scroll bars' share, so showing one does not change the layout.
    gui::Rect client = m_Parent->GetClientRect();
    int w = client.Width(), h = client.Height();
    if (m_Parent->GetStyle() & WS_VSCROLL)
        w += gui::kScrollBarSize;
    if (m_Parent->GetStyle() & WS_HSCROLL)
        h += gui::kScrollBarSize;
    if (m_Threshold >= 2) {
        // Changes of up to the threshold in both directions are skipped, and the last size is not
        // updated then, so small steps add up. With a threshold of 10 and a last width of 400, 405
        // is ignored but 411 is laid out. An unchanged size still goes through.
        const int dw = std::abs(w - m_LastWidth), dh = std::abs(h - m_LastHeight);
        if (dw <= m_Threshold && dh <= m_Threshold && (dw != 0 || dh != 0))
            return;
    }
    Layout(w, h);
    m_LastWidth = w;
    m_LastHeight = h;
}

void LayoutManager::Layout(int width, int height)
{
    // The initial size is the divisor of the scale ratios, so nothing is laid out while either
    // extent is 0.
    if (m_Entries.empty() || !m_Parent || !m_Parent->IsWindow() || m_InitialWidth == 0 || m_InitialHeight == 0)
        return;
    if (m_Mode == Centred)
        LayoutCentred(width, height);
    else
        LayoutAnchored(width, height);
}

void LayoutManager::LayoutAnchored(int width, int height)
{
    // At or below the minimum extent the ratio is 1, so unpinned controls keep their initial place
    // and size apart from scrolling. With an initial width of 400, a width of 600 gives 1.5; with
    // a minimum of 400, a width of 300 gives 1.0.
    const bool scaleX = !(m_MinWidth > 0 && width <= m_MinWidth);
    const bool scaleY = !(m_MinHeight > 0 && height <= m_MinHeight);
    const double rx = scaleX ? double(width) / m_InitialWidth : 1.0;
    const double ry = scaleY ? double(height) / m_InitialHeight : 1.0;
    const int sx = m_Parent->GetScrollPos(gui::SB_HORZ), sy = m_Parent->GetScrollPos(gui::SB_VERT);
    for (auto& [id, e] : m_Entries) {
        gui::Window* control = gui::Window::FromId(id);
        if (!control || e.rect.Width() <= 0 || e.rect.Height() <= 0)
            continue;
        const LayoutRule& r = e.rule;
        int32_t v = 0;
        // One axis: position and size, the slots of that axis in their order.
        auto axis = [&](int start, int size, double ratio, int scroll, int initialExtent, int minS, int maxS, int minP,
                        int maxP, int offS, int lineS, int farS, int farLineS, int& pos, int& len) {
            pos = start - scroll;
            len = size;
            // Place and size scale first and the rules then correct them: at ratio 1.5 and no
            // scrolling, a start of 100 and a size of 50 become 150 and 75.
            pos = int(pos * ratio);
            len = int(len * ratio);
            if (r.GetValue(minS, v))
                len = std::max(len, int(v));
            if (r.GetValue(maxS, v))
                len = std::min(len, int(v));
            if (r.GetValue(minP, v))
                pos = std::max(pos, int(v) - scroll);
            if (r.GetValue(maxP, v))
                pos = std::min(pos, int(v) - scroll);
            if (r.GetValue(offS, v)) {
                int32_t line = 0;
                const int ref = r.GetValue(lineS, line) ? int((line - scroll) * ratio) : -scroll;
                pos = ref + v;
            }
            if (r.GetValue(farS, v)) {
                int32_t line = 0;
                // A far offset counts back from its line or from the scaled far side of the
                // dialog, and the size becomes what is left after pos. With an initial extent of
                // 400, ratio 1.5, offset 10 and pos 150, the edge is 590 and the size 440; a
                // maximum size of 200 then gives pos 390 and size 200.
                const int ref = r.GetValue(farLineS, line) ? int((line - scroll) * ratio) : int(initialExtent * ratio);
                const int edge = ref - v;
                len = std::max(0, edge - pos);
                // Bounds of the size keep the far edge and move the near one.
                if (r.GetValue(maxS, v) && len > v) {
                    pos = edge - v;
                    len = v;
                }
                if (r.GetValue(minS, v) && len < v) {
                    pos = edge - v;
                    len = v;
                }
            }
        };
        int x = 0, w = 0, y = 0, h = 0;
        axis(e.rect.left, e.rect.Width(), rx, sx, m_InitialWidth, LayoutRule::MinWidth, LayoutRule::MaxWidth,
             LayoutRule::MinLeft, LayoutRule::MaxLeft, LayoutRule::LeftOffset, LayoutRule::LeftLine,
             LayoutRule::RightOffset, LayoutRule::RightLine, x, w);
        axis(e.rect.top, e.rect.Height(), ry, sy, m_InitialHeight, LayoutRule::MinHeight, LayoutRule::MaxHeight,
             LayoutRule::MinTop, LayoutRule::MaxTop, LayoutRule::TopOffset, LayoutRule::TopLine,
             LayoutRule::BottomOffset, LayoutRule::BottomLine, y, h);
        if (r.GetValue(LayoutRule::Aspect, v) && w > 0 && v > 0) {
            // The aspect is height over width as a whole number with r.decimals decimal places, so
            // 500 with 3 means 0.5. The box only shrinks to meet it: 200 by 150 becomes 200 by
            // 100, and 200 by 60 becomes 120 by 60.
            const double aspect = v * std::pow(10.0, -r.decimals);
            if (int(w * aspect) < h)
                h = int(w * aspect);
            else
                w = int(h / aspect);
        }
        // Centring comes last because it needs the final size, and it overrides any pinned
        // position. A centre line of 200 at ratio 1.5 with a width of 100 puts x at 250.
        if (r.GetValue(LayoutRule::CentreX, v))
            x = int((v - sx) * rx) - w / 2;
        if (r.GetValue(LayoutRule::CentreY, v))
            y = int((v - sy) * ry) - h / 2;
        control->SetWindowPos(x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void LayoutManager::LayoutCentred(int width, int height)
{
    gui::Rect all;
    bool first = true;
    for (auto& [id, e] : m_Entries) {
        gui::Rect r = e.rect;
        // Only the closed height of a combo box counts towards the group's bounds; its stored
        // rectangle may include the drop-down list.
        if (dynamic_cast<gui::ComboBox*>(gui::Window::FromId(id)))
            r.bottom = r.top + 21;
        if (first)
            all = r, first = false;
        else
            all = gui::Rect{std::min(all.left, r.left), std::min(all.top, r.top), std::max(all.right, r.right),
                            std::max(all.bottom, r.bottom)};
    }
    // The controls move together as one block and keep their sizes. A group 200 wide starting at
    // 10 in a width of 500 gets halfX 150 and ox 140, so it starts at 150. A group too large to
    // centre starts at 0 instead.
    const int halfX = (width - all.Width()) / 2, halfY = (height - all.Height()) / 2;
    int ox = halfX > 0 ? halfX - all.left : -all.left;
    int oy = halfY > 0 ? halfY - all.top : -all.top;
    // At or below the minimum size the controls go back to their stored positions, less the
    // scrolling.
    if (m_MinWidth > 0 && width <= m_MinWidth)
        ox = 0;
    if (m_MinHeight > 0 && height <= m_MinHeight)
        oy = 0;
    const int sx = m_Parent->GetScrollPos(gui::SB_HORZ), sy = m_Parent->GetScrollPos(gui::SB_VERT);
    for (auto& [id, e] : m_Entries)
        if (gui::Window* control = gui::Window::FromId(id))
            control->SetWindowPos(e.rect.left + ox - sx, e.rect.top + oy - sy, e.rect.Width(), e.rect.Height(),
                                  SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace Zint
