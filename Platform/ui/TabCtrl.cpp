/*
 * Keeps a list of tabs and the index of the selected one, -1 for none. Inserting or deleting tabs
 * shifts that index along with the selected tab. Changes made by code send no notification;
 * SelectByUser asks the parent first and tells it afterwards.
 */
#include "Platform/ui/TabCtrl.h"

#include "Platform/ui/Controls.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Styles.h"

namespace Zint::gui {

bool TabCtrl::Create(uint32_t style, const Rect& rect, Window* parent, uint32_t id) {
    return Window::Create("SysTabControl32", "", style | WS_CHILD, rect, parent, id);
}

int TabCtrl::InsertItem(int index, std::string_view text, int image, uint64_t param) {
    // An index out of range appends the tab.
    if (index < 0 || index > GetItemCount()) index = GetItemCount();
    m_items.insert(m_items.begin() + index, Item{std::string(text), image, param});
    if (m_sel < 0) m_sel = 0; // the first tab comes up selected
    else if (index <= m_sel) ++m_sel;
    Invalidate(false);
    return index;
}

bool TabCtrl::DeleteItem(int index) {
    if (index < 0 || index >= GetItemCount()) return false;
    m_items.erase(m_items.begin() + index);
    // Deleting the selected tab leaves none selected; no neighbour takes over.
    if (m_sel == index) m_sel = -1;
    else if (m_sel > index) --m_sel;
    Invalidate(false);
    return true;
}

void TabCtrl::DeleteAllItems() {
    m_items.clear();
    m_sel = -1;
    Invalidate(false);
}

const TabCtrl::Item* TabCtrl::GetItem(int index) const {
    return index >= 0 && index < GetItemCount() ? &m_items[static_cast<size_t>(index)] : nullptr;
}

int TabCtrl::SetCurSel(int index) {
    if (index < 0 || index >= GetItemCount()) return -1;
    const int prev = m_sel;
    m_sel = index;
    Invalidate(false);
    return prev;
}

// Shrinking {0, 0, 200, 100} gives {4, 28, 196, 96}: 24 + 4 off the top, 4 off the other sides. A
// rectangle too small for that ends with zero size.
void TabCtrl::AdjustRect(bool larger, Rect& rect) const {
    const int top = kTabRowHeight + kBorder, side = kBorder;
    if (larger) {
        rect = {rect.left - side, rect.top - top, rect.right + side, rect.bottom + side};
    } else {
        rect = {rect.left + side, rect.top + top, rect.right - side, rect.bottom - side};
        if (rect.right < rect.left) rect.right = rect.left;
        if (rect.bottom < rect.top) rect.bottom = rect.top;
    }
}

void TabCtrl::SelectByUser(int index) {
    if (!IsWindowEnabled() || index < 0 || index >= GetItemCount() || index == m_sel) return;
    const WindowId self = GetId();
    NotifyHeader h;
    // The parent's handler may destroy this control, so its id is looked up again before any
    // member is used.
    if (NotifyParent(TCN_SELCHANGING, h) != 0 || Window::FromId(self) != this) return;
    if (index >= GetItemCount()) return; // the parent removed tabs
    m_sel = index;
    Invalidate(false);
    NotifyParent(TCN_SELCHANGE, h);
}

} // namespace Zint::gui
