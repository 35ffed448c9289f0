/*
 * Keeps selection, caret and scroll position over an ItemList. The selected flag lives in each
 * item and moves with it, whereas m_caret, m_anchor and m_top are plain indexes. Mouse and key
 * handlers lead to ClickItem, which changes the selection through SetSel or SetCurSel and then
 * notifies the parent. Calling those setters directly sends no notification.
 */
#include "Platform/ui/ListBox.h"

#include "Platform/ui/Keys.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Styles.h"

#include <algorithm>

namespace Zint::gui {

bool ListBox::Create(uint32_t style, const Rect& rect, Window* parent, uint32_t id) {
    return Window::Create("ListBox", "", style | WS_CHILD, rect, parent, id);
}

int ListBox::OnCreate() {
    // Sorting is taken from the style once, here; the selection and notify styles are read again
    // at each use.
    m_items.SetSorted((GetStyle() & LBS_SORT) != 0);
    return 0;
}

bool ListBox::IsMultiSelect() const { return (GetStyle() & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }

int ListBox::AddString(std::string_view text) {
    const int i = m_items.Add(text);
    // A sorted add can land at or before the caret, which then moves on with its item: caret 2 and
    // a new item at 1 give caret 3. An unsorted add lands behind it, and a caret of -1 never
    // moves.
    if (m_caret >= i && m_items.Count() > 1) ++m_caret;
    Invalidate(false);
    return i;
}

int ListBox::InsertString(int index, std::string_view text) {
    const int i = m_items.Insert(index, text);
    if (i < 0) return LB_ERR;
    if (m_caret >= i) ++m_caret;
    Invalidate(false);
    return i;
}

int ListBox::DeleteString(int index) {
    if (!m_items.Remove(index)) return LB_ERR;
    if (m_caret == index) m_caret = -1;
    else if (m_caret > index) --m_caret;
    // The count is already the reduced one here. The inner max keeps the upper bound at 0 when the
    // last item goes.
    m_top = std::clamp(m_top, 0, std::max(0, m_items.Count() - 1));
    Invalidate(false);
    return m_items.Count();
}

void ListBox::ResetContent() {
    m_items.Clear();
    m_caret = m_anchor = -1;
    m_top = 0;
    Invalidate(false);
}

std::string ListBox::GetText(int index) const { return m_items.TextAt(index); }
int ListBox::GetTextLen(int index) const { return m_items.TextLength(index); }
bool ListBox::SetItemData(int index, uint64_t data) { return m_items.SetData(index, data); }
uint64_t ListBox::GetItemData(int index) const { return m_items.DataAt(index); }

// With multiple selection the match is added to what is selected; with single selection it
// replaces it and is scrolled into view.
int ListBox::SelectString(int start, std::string_view prefix) {
    const int i = FindString(start, prefix);
    if (i < 0) return LB_ERR;
    if (IsMultiSelect()) {
        SetSel(i, true);
        m_caret = i;
        return i;
    }
    return SetCurSel(i);
}

// With multiple selection this is the caret, whether or not that item is selected.
int ListBox::GetCurSel() const {
    if (IsMultiSelect()) return m_caret;
    for (int i = 0; i < m_items.Count(); ++i)
        if (m_items.At(i)->selected) return i;
    return LB_ERR;
}

int ListBox::SetCurSel(int index) {
    if (IsMultiSelect()) return LB_ERR;
    // Clearing comes before the index check, so an invalid index still leaves nothing selected.
    // The caret stays where it was in that case.
    for (int i = 0; i < m_items.Count(); ++i) m_items.At(i)->selected = false;
    Invalidate(false);
    if (!m_items.Valid(index)) return LB_ERR; // also for -1, which clears
    m_items.At(index)->selected = true;
    m_caret = index;
    // The selected row is scrolled into view.
    const int rows = std::max(1, VisibleRows());
    if (index < m_top) m_top = index;
    // With 5 rows, top 0 and index 7, the top becomes 3 and rows 3 to 7 show, the selected one at
    // the bottom.
    if (index >= m_top + rows) m_top = index - rows + 1;
    return index;
}

bool ListBox::SetSel(int index, bool select) {
    if (!IsMultiSelect()) return false;
    if (index == -1) {
        for (int i = 0; i < m_items.Count(); ++i) m_items.At(i)->selected = select;
    } else {
        auto* it = m_items.At(index);
        if (!it) return false;
        it->selected = select;
    }
    Invalidate(false);
    return true;
}

bool ListBox::GetSel(int index) const {
    const auto* it = m_items.At(index);
    return it && it->selected;
}

int ListBox::GetSelCount() const {
    if (!IsMultiSelect()) return LB_ERR;
    return static_cast<int>(GetSelItems().size());
}

std::vector<int> ListBox::GetSelItems() const {
    std::vector<int> out;
    for (int i = 0; i < m_items.Count(); ++i)
        if (m_items.At(i)->selected) out.push_back(i);
    return out;
}

// Counts whole rows only: a height of 100 with 16 per row gives 6. SetItemHeight keeps the divisor
// at 1 or more.
int ListBox::VisibleRows() const { return GetClientRect().Height() / m_itemHeight; }

int ListBox::SetTopIndex(int index) {
    if (!m_items.Valid(index)) return LB_ERR;
    const int rows = std::max(1, VisibleRows());
    // With 10 items and 4 rows the top can be at most 6, so asking for 8 gives 6. When all items
    // fit, it is 0.
    m_top = std::clamp(index, 0, std::max(0, m_items.Count() - rows));
    Invalidate(false);
    return 0;
}

int ListBox::ItemFromPoint(Point p) const {
    // Needed before the division, which rounds toward zero: a y of -5 would otherwise hit the top
    // row.
    if (!GetClientRect().Contains(p)) return -1;
    const int i = m_top + p.y / m_itemHeight;
    return m_items.Valid(i) ? i : -1;
}

// The index is not checked; rows above the top index get a negative y.
Rect ListBox::GetItemRect(int index) const {
    return Rect::FromSize(0, (index - m_top) * m_itemHeight, GetClientRect().Width(), m_itemHeight);
}

void ListBox::DrawItems() {
    if (!m_draw) return;
    // One more than the whole rows, so that a partly visible last row is drawn too.
    const int rows = VisibleRows() + 1;
    const bool focused = Window::GetFocus() == this;
    for (int i = m_top; i < m_items.Count() && i < m_top + rows; ++i) {
        const auto* it = m_items.At(i);
        ListDrawItem d;
        d.index = i;
        d.rect = GetItemRect(i);
        d.selected = it->selected;
        d.focused = focused && i == m_caret;
        // Points into the stored item, so a delegate that keeps the text past the call must copy
        // it.
        d.text = &it->text;
        d.data = it->data;
        m_draw(d);
    }
}

void ListBox::Notify(uint32_t code) {
    if (GetStyle() & LBS_NOTIFY) NotifyParent(code);
}

// Ignored for a disabled box or an invalid index. LBS_NOSEL moves only the caret and sends
// nothing; the other styles notify even if the selection stays the same. LBS_EXTENDEDSEL is tested
// before LBS_MULTIPLESEL and wins when both are set.
void ListBox::ClickItem(int index, uint32_t flags) {
    if (!IsWindowEnabled() || !m_items.Valid(index)) return;
    const uint32_t style = GetStyle();
    if (style & LBS_NOSEL) {
        m_caret = index;
        return;
    }
    if (style & LBS_EXTENDEDSEL) {
        if (flags & MK_SHIFT) {
            // Shift leaves the anchor in place, so later Shift clicks pivot on it: with anchor 2,
            // clicking 5 selects 2 to 5, and then clicking 3 selects 2 to 3. Holding Control as
            // well keeps the items selected before.
            const int anchor = m_anchor < 0 ? index : m_anchor;
            if (!(flags & MK_CONTROL)) SetSel(-1, false);
            for (int i = std::min(anchor, index); i <= std::max(anchor, index); ++i) SetSel(i, true);
        } else if (flags & MK_CONTROL) {
            SetSel(index, !GetSel(index));
            m_anchor = index;
        } else {
            SetSel(-1, false);
            SetSel(index, true);
            m_anchor = index;
        }
        m_caret = index;
    } else if (style & LBS_MULTIPLESEL) {
        SetSel(index, !GetSel(index));
        m_caret = index;
    } else {
        SetCurSel(index);
    }
    Notify(LBN_SELCHANGE);
}

void ListBox::DoubleClickItem(int index) {
    if (!IsWindowEnabled() || !m_items.Valid(index)) return;
    Notify(LBN_DBLCLK);
}

void ListBox::OnLButtonDown(uint32_t flags, Point p) {
    const int i = ItemFromPoint(p);
    if (i >= 0) ClickItem(i, flags);
}

void ListBox::OnLButtonDblClk(uint32_t flags, Point p) {
    const int i = ItemFromPoint(p);
    if (i >= 0) DoubleClickItem(i);
}

void ListBox::OnKeyDown(uint32_t vk, uint32_t, uint32_t) {
    if (m_items.Count() == 0) return;
    int next = m_caret;
    if (vk == VK_DOWN) next = std::min(m_caret + 1, m_items.Count() - 1);
    else if (vk == VK_UP) next = std::max(m_caret - 1, 0);
    else if (vk == VK_HOME) next = 0;
    else if (vk == VK_END) next = m_items.Count() - 1;
    else return;
    // At either end of the list the caret does not change, so a held arrow key stops notifying.
    // With no caret yet (-1), Down and Up both go to item 0. GetKeyState is negative while the key
    // is down.
    if (next != m_caret) ClickItem(next, GetKeyState(VK_SHIFT) < 0 ? MK_SHIFT : 0);
}

} // namespace Zint::gui
