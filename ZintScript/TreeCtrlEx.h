// The tree control of the script view: any number of items selected with the mouse and the keys as
// in lists (click, Ctrl+click, Shift+click, Shift+arrows) while the caret item stays the focus of
// single-item commands. It starts drags itself and tells its parent of right-button presses
// (NM_RDOWN with the point). Only visible items are ever selected.
#pragma once

#include "Platform/ui/TreeCtrl.h"

namespace Zint::ZintScript {

class CTreeCtrlEx : public gui::TreeCtrl {
public:
    int CountSelected() const;
    HTREEITEM FirstSelected() const;
    HTREEITEM NextSelected(HTREEITEM item) const;
    void DeselectAll();
    // Selects the visible items from one end to the other (either order) and none else; the item
    // becomes the caret. False when neither is visible.
    bool SelectRange(HTREEITEM anchor, HTREEITEM item);
    // A click with the modifier keys of a mouse message (MK_SHIFT, MK_CONTROL).
    void SelectByClick(HTREEITEM item, uint32_t keyFlags, gui::Point point);
    HTREEITEM GetAnchor() const { return m_anchor; }

    void OnLButtonDown(uint32_t flags, gui::Point p) override;
    void OnLButtonUp(uint32_t flags, gui::Point p) override;
    void OnMouseMove(uint32_t flags, gui::Point p) override;
    void OnRButtonDown(uint32_t flags, gui::Point p) override;
    void OnKeyDown(uint32_t vk, uint32_t repeat, uint32_t flags) override;

protected:
    bool OnReflectNotify(gui::NotifyHeader& header, int64_t& result) override;

private:
    void NotifySelChanged(HTREEITEM newItem, HTREEITEM oldItem, uint32_t action);
    bool m_selectPending = false;
    gui::Point m_clickPoint;
    HTREEITEM m_clicked = 0;
    HTREEITEM m_anchor = 0;
    bool m_selectionComplete = true;
};

} // namespace Zint::ZintScript
