/*
 * Adds multiple selection to a tree control that has a single caret. The selection is nothing but
 * the TVIS_SELECTED state of the visible items, so counting, listing and clearing it are walks
 * from the root over visible items. Clicks and keys move the caret through the base class and then
 * set the states, measuring ranges from m_anchor. While they do so, m_selectionComplete is false
 * and OnReflectNotify holds back the base class's change messages; one message is sent by hand at
 * the end. Pressing on a selected item delays the selection until release, so that a group can be
 * dragged.
 */
#include "ZintScript/TreeCtrlEx.h"

#include "Platform/ui/Keys.h"
#include "Platform/ui/Messages.h"

#include <cstdlib>

namespace Zint::ZintScript {

int CTreeCtrlEx::CountSelected() const {
    int n = 0;
    for (HTREEITEM i = GetRootItem(); i; i = GetNextVisibleItem(i))
        if (GetItemState(i, TVIS_SELECTED)) ++n;
    return n;
}

HTREEITEM CTreeCtrlEx::FirstSelected() const {
    for (HTREEITEM i = GetRootItem(); i; i = GetNextVisibleItem(i))
        if (GetItemState(i, TVIS_SELECTED)) return i;
    return 0;
}

// Looks strictly after the given item, so FirstSelected and repeated calls list the selection in
// display order. Item 0 ends the walk at once.
HTREEITEM CTreeCtrlEx::NextSelected(HTREEITEM item) const {
    for (HTREEITEM i = item ? GetNextVisibleItem(item) : 0; i; i = GetNextVisibleItem(i))
        if (GetItemState(i, TVIS_SELECTED)) return i;
    return 0;
}

void CTreeCtrlEx::DeselectAll() {
    for (HTREEITEM i = GetRootItem(); i; i = GetNextVisibleItem(i))
        if (GetItemState(i, TVIS_SELECTED)) SetItemState(i, 0, TVIS_SELECTED);
}

// Selects everything between the two items, both included, and clears the rest. An anchor that is
// not visible is replaced by the item, giving a range of one. False means the item was not found
// among the visible ones, and nothing was changed.
bool CTreeCtrlEx::SelectRange(HTREEITEM anchor, HTREEITEM item) {
    if (!IsVisibleItem(anchor)) anchor = item;
    HTREEITEM begin = 0;
    for (HTREEITEM i = GetRootItem(); i && !begin; i = GetNextVisibleItem(i))
        if (i == anchor || i == item) begin = i;
    if (!begin) return false;
    // Whichever comes first in the tree is the beginning: for A B C D with anchor C and item A,
    // the range runs from A to C and D is cleared.
    const HTREEITEM end = begin == anchor ? item : anchor;
    // The caret moves before the loop, which then overrides whatever states SelectItem has
    // changed.
    SelectItem(item);
    bool inside = false;
    for (HTREEITEM i = GetRootItem(); i; i = GetNextVisibleItem(i)) {
        if (i == begin) inside = true;
        SetItemState(i, inside ? TVIS_SELECTED : 0, TVIS_SELECTED);
        // Cleared after the state is set, so the end item is selected too, also when it is the
        // beginning as well.
        if (i == end) inside = false;
    }
    return true;
}

// Callers set m_selectionComplete back to true first, or OnReflectNotify would hold this message
// back as well.
void CTreeCtrlEx::NotifySelChanged(HTREEITEM newItem, HTREEITEM oldItem, uint32_t action) {
    gui::NMTREEVIEW nm;
    nm.action = action;
    nm.itemNew = ItemInfo(newItem);
    nm.itemOld = ItemInfo(oldItem);
    Notify(TVN_SELCHANGED, nm);
}

void CTreeCtrlEx::SelectByClick(HTREEITEM item, uint32_t keyFlags, gui::Point point) {
    if (!IsItem(item)) return;
    m_selectionComplete = false;
    const HTREEITEM previous = GetSelectedItem();
    if (keyFlags & MK_SHIFT) {
        // A valid anchor stays put, so further Shift clicks stretch or shrink the same range.
        if (!m_anchor || !IsItem(m_anchor)) m_anchor = previous ? previous : item;
        SelectRange(m_anchor, item);
    } else if (keyFlags & MK_CONTROL) {
        gui::NMTREEVIEW changing;
        changing.action = TVC_BYMOUSE;
        changing.itemNew = ItemInfo(item);
        changing.itemOld = ItemInfo(previous);
        changing.ptDrag = point;
        Notify(TVN_SELCHANGING, changing);
        if (!GetItemState(item, TVIS_SELECTED)) {
            // The previous caret keeps the state it had.
            const uint32_t kept = GetItemState(previous, TVIS_SELECTED);
            SelectItem(item);
            SetItemState(previous, kept, TVIS_SELECTED);
            SetItemState(item, TVIS_SELECTED, TVIS_SELECTED);
        } else {
            // A Ctrl click on a selected item only takes its state away; the caret does not move.
            SetItemState(item, 0, TVIS_SELECTED);
        }
        if (!m_anchor || !IsItem(m_anchor)) m_anchor = item;
    } else {
        DeselectAll();
        SelectItem(item);
        SetItemState(item, TVIS_SELECTED, TVIS_SELECTED);
        m_anchor = item;
    }
    m_selectionComplete = true;
    NotifySelChanged(item, previous, TVC_BYMOUSE);
}

void CTreeCtrlEx::OnLButtonDown(uint32_t flags, gui::Point p) {
    uint32_t hit = 0;
    const HTREEITEM item = HitTest(p, &hit);
    if (!item || !(hit & TVHT_ONITEM)) {
        TreeCtrl::OnLButtonDown(flags, p);
        return;
    }
    // Setting the focus can run handlers that destroy this window. The id is kept on the stack and
    // looked up afterwards, before any member is touched.
    const gui::WindowId self = GetId();
    if (GetFocus() != this) SetFocus();
    if (Window::FromId(self) != this) return;
    m_clicked = item;
    m_clickPoint = p;
    if (!GetItemState(item, TVIS_SELECTED)) {
        m_selectPending = false;
        SelectByClick(item, flags, p);
    } else {
        // A drag of a selected group must not change the selection.
        m_selectPending = true;
    }
}

void CTreeCtrlEx::OnLButtonUp(uint32_t flags, gui::Point p) {
    // Still pending on release means that no drag took place, so the press now counts as a click,
    // with the Shift and Ctrl flags of the release. The item may have been deleted in between.
    if (m_selectPending && IsItem(m_clicked)) SelectByClick(m_clicked, flags, p);
    m_selectPending = false;
    m_clicked = 0;
    TreeCtrl::OnLButtonUp(flags, p);
}

void CTreeCtrlEx::OnMouseMove(uint32_t flags, gui::Point p) {
    // The distance must exceed the system's: with a setting of 4, moving 4 pixels is still a click
    // and 5 starts a drag.
    if (m_clicked && (std::abs(p.x - m_clickPoint.x) > GetSystemMetrics(SM_CXDRAG) ||
                      std::abs(p.y - m_clickPoint.y) > GetSystemMetrics(SM_CYDRAG))) {
        m_selectPending = false;
        const HTREEITEM item = m_clicked;
        // Forgetting the item allows one drag message per press.
        m_clicked = 0;
        if (!(GetStyle() & TVS_DISABLEDRAGDROP) && IsItem(item)) {
            gui::NMTREEVIEW nm;
            nm.action = TVC_BYMOUSE;
            nm.itemNew = ItemInfo(item);
            nm.ptDrag = p;
            Notify(TVN_BEGINDRAG, nm);
        }
    }
    TreeCtrl::OnMouseMove(flags, p);
}

void CTreeCtrlEx::OnRButtonDown(uint32_t flags, gui::Point p) {
    uint32_t hit = 0;
    const HTREEITEM item = HitTest(p, &hit);
    // With two or more items selected, a right click leaves the group alone, so that a menu can
    // act on all of it.
    if (item && (hit & TVHT_ONITEM) && CountSelected() < 2) SelectItem(item);
    const gui::WindowId self = GetId();
    TreeCtrl::OnRButtonDown(flags, p);
    if (Window::FromId(self) != this) return;
    gui::NotifyPoint nm;
    nm.pt = p;
    Notify(NM_RDOWN, nm);
}

void CTreeCtrlEx::OnKeyDown(uint32_t vk, uint32_t repeat, uint32_t flags) {
    const bool shift = gui::GetKeyState(VK_SHIFT) < 0;
    const gui::WindowId self = GetId();
    if (vk == VK_PRIOR || vk == VK_NEXT) {
        if (!shift) {
            // Without Shift a group shrinks to the caret, and the anchor follows the caret for the
            // next range.
            if (CountSelected() > 1) DeselectAll();
            TreeCtrl::OnKeyDown(vk, repeat, flags);
            if (Window::FromId(self) == this) m_anchor = GetSelectedItem();
            return;
        }
        const HTREEITEM previous = GetSelectedItem();
        m_selectionComplete = false;
        // The base class knows how far a page goes, so it moves the caret first; the range is then
        // drawn from the anchor to wherever it landed.
        TreeCtrl::OnKeyDown(vk, repeat, flags);
        if (Window::FromId(self) != this) return;
        m_selectionComplete = true;
        if (!m_anchor || !IsItem(m_anchor)) m_anchor = previous;
        SelectRange(m_anchor, GetSelectedItem());
        NotifySelChanged(GetSelectedItem(), previous, TVC_BYKEYBOARD);
        return;
    }
    if (vk == VK_UP || vk == VK_DOWN) {
        const HTREEITEM caret = GetSelectedItem();
        const HTREEITEM target = !caret ? GetRootItem() : vk == VK_UP ? GetPrevVisibleItem(caret) : GetNextVisibleItem(caret);
        if (!shift) {
            if (CountSelected() > 1) DeselectAll();
            if (target) TreeCtrl::OnKeyDown(vk, repeat, flags);
            if (Window::FromId(self) == this) m_anchor = GetSelectedItem();
            return;
        }
        if (target) {
            if (!m_anchor || !IsItem(m_anchor)) m_anchor = caret ? caret : target;
            m_selectionComplete = false;
            SelectRange(m_anchor, target);
            m_selectionComplete = true;
            NotifySelChanged(target, caret, TVC_BYKEYBOARD);
            if (Window::FromId(self) != this) return;
        }
        // Shift with an arrow key does not reach the base class, so the parent is told of the key
        // here.
        gui::NMTVKEYDOWN kd;
        kd.wVKey = static_cast<uint16_t>(vk);
        kd.flags = flags;
        Notify(TVN_KEYDOWN, kd);
        return;
    }
    TreeCtrl::OnKeyDown(vk, repeat, flags);
}

bool CTreeCtrlEx::OnReflectNotify(gui::NotifyHeader& header, int64_t& result) {
    switch (header.code) {
    case TVN_SELCHANGED:
        // Changes made inside a selection change are told once, at its end.
        return !m_selectionComplete;
    case TVN_ITEMEXPANDING: {
        auto& nm = static_cast<gui::NMTREEVIEW&>(header);
        if (nm.action == TVE_COLLAPSE) {
            // Hidden items are never selected.
            std::vector<HTREEITEM> stack;
            // All descendants are cleared, not just the children. The selection walks skip hidden
            // items, so a state left on one would escape DeselectAll and reappear on expanding.
            for (HTREEITEM c = GetChildItem(nm.itemNew.hItem); c; c = GetNextSiblingItem(c)) stack.push_back(c);
            while (!stack.empty()) {
                const HTREEITEM i = stack.back();
                stack.pop_back();
                SetItemState(i, 0, TVIS_SELECTED);
                for (HTREEITEM c = GetChildItem(i); c; c = GetNextSiblingItem(c)) stack.push_back(c);
            }
        }
        result = 0;
        return false;
    }
    case NM_SETFOCUS:
    case NM_KILLFOCUS:
        // The selection colours follow the focus.
        Changed();
        return false;
    default: return false;
    }
}

} // namespace Zint::ZintScript
