/*
 * Keeps a combo box's items, selection, edit text and dropped state, and tells the parent what the
 * user changed. Keys and characters end in SelectByUser or TypeText, which notify; SetCurSel and
 * the item calls change the same state silently. The item calls also shift m_sel, so that it stays
 * on the same item while others come and go.
 */
#include "Platform/ui/ComboBox.h"

#include "Platform/ui/Keys.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Styles.h"

#include <algorithm>

namespace Zint::gui {

namespace {
constexpr int kClosedHeight = 21;
}

bool ComboBox::Create(uint32_t style, const Rect& rect, Window* parent, uint32_t id) {
    return Window::Create("ComboBox", "", style | WS_CHILD, rect, parent, id);
}

int ComboBox::OnCreate() {
    m_items.SetSorted((GetStyle() & CBS_SORT) != 0);
    const Rect r = GetWindowRectInParent();
    // A rectangle 121 high gives a list height of 100 and a box shrunk to 21; one of 21 or less
    // keeps its size and gives 0.
    m_listHeight = std::max(0, r.Height() - kClosedHeight);
    if (r.Height() > kClosedHeight) MoveWindow(Rect::FromSize(r.left, r.top, r.Width(), kClosedHeight), false);
    return 0;
}

// The low two style bits hold the kind of combo box, so they are masked out before the comparison.
bool ComboBox::IsEditable() const { return (GetStyle() & 0x3) != CBS_DROPDOWNLIST; }

int ComboBox::AddString(std::string_view text) {
    const int i = m_items.Add(text);
    // Sorting may place the new item at or before the selected one, which then moves down:
    // selection 2, insertion at 1, selection 3.
    if (m_sel >= i && m_items.IsSorted()) ++m_sel;
    return i;
}

int ComboBox::InsertString(int index, std::string_view text) {
    const int i = m_items.Insert(index, text);
    if (i < 0) return CB_ERR;
    if (m_sel >= i) ++m_sel;
    return i;
}

int ComboBox::DeleteString(int index) {
    if (!m_items.Remove(index)) return CB_ERR;
    // An editable box keeps its text when the selected item goes.
    if (m_sel == index) m_sel = -1;
    else if (m_sel > index) --m_sel;
    return m_items.Count();
}

void ComboBox::ResetContent() {
    m_items.Clear();
    m_sel = -1;
    if (IsEditable()) m_editText.clear();
}

int ComboBox::SetCurSel(int index) {
    if (!m_items.Valid(index)) {
        m_sel = -1;
        return index == -1 ? -1 : CB_ERR;
    }
    m_sel = index;
    if (IsEditable()) m_editText = m_items.At(index)->text;
    Invalidate(false);
    return index;
}

std::string ComboBox::GetLBText(int index) const { return m_items.TextAt(index); }
int ComboBox::GetLBTextLen(int index) const { return m_items.TextLength(index); }
bool ComboBox::SetItemData(int index, uint64_t data) { return m_items.SetData(index, data); }
uint64_t ComboBox::GetItemData(int index) const { return m_items.DataAt(index); }

int ComboBox::SelectString(int start, std::string_view prefix) {
    const int i = FindString(start, prefix);
    if (i < 0) return CB_ERR;
    return SetCurSel(i);
}

std::string ComboBox::GetWindowText() const {
    if (IsEditable()) return m_editText;
    return GetLBText(m_sel);
}

void ComboBox::SetWindowText(std::string_view text) {
    // A drop-down list ignores the call, as its text is that of the selected item.
    if (IsEditable()) {
        m_editText = std::string(text);
        Invalidate(false);
    }
}

void ComboBox::ShowDropDown(bool show) {
    if (m_dropped == show) return;
    // Set before the notification, so a handler that asks for the dropped state gets the new one.
    m_dropped = show;
    NotifyParent(show ? CBN_DROPDOWN : CBN_CLOSEUP);
}

Rect ComboBox::GetDroppedControlRect() const {
    const Rect w = GetWindowRect();
    return {w.left, w.top, w.right, w.bottom + m_listHeight};
}

void ComboBox::SelectByUser(int index) {
    if (!IsWindowEnabled() || !m_items.Valid(index)) return;
    // Compared before SetCurSel overwrites m_sel. The parent is told afterwards, so its handler
    // reads the new selection.
    const bool changed = index != m_sel;
    SetCurSel(index);
    if (changed) NotifyParent(CBN_SELCHANGE);
}

void ComboBox::TypeText(std::string_view text) {
    if (!IsWindowEnabled()) return;
    if (!IsEditable()) {
        // A list box jumps to the item that begins with the typed letters.
        const int i = FindString(m_sel, text);
        // The search began after the selected item, so typing the same letter again moves on to
        // the next match.
        if (i >= 0) SelectByUser(i);
        return;
    }
    m_editText = std::string(text);
    // Becomes -1 when the typed text equals no item, so the selection follows the text.
    m_sel = m_items.FindExact(-1, m_editText);
    Invalidate(false);
    NotifyParent(CBN_EDITCHANGE);
}

void ComboBox::OnKeyDown(uint32_t vk, uint32_t, uint32_t) {
    if (m_items.Count() == 0) return;
    // With nothing selected m_sel is -1, so Down picks item 0; on the last item the minimum holds
    // it there.
    if (vk == VK_DOWN) SelectByUser(std::min(m_sel + 1, m_items.Count() - 1));
    if (vk == VK_UP) SelectByUser(std::max(m_sel - 1, 0));
    if (vk == VK_HOME) SelectByUser(0);
    if (vk == VK_END) SelectByUser(m_items.Count() - 1);
    if (vk == VK_ESCAPE || vk == VK_RETURN) ShowDropDown(false);
}

void ComboBox::OnChar(uint32_t ch, uint32_t, uint32_t) {
    if (ch < 0x20 || ch > 0xFF) {
        if (ch == VK_BACK && IsEditable() && !m_editText.empty()) {
            std::string t = m_editText;
            t.pop_back();
            TypeText(t);
        }
        return;
    }
    const char c = static_cast<char>(ch);
    // TypeText replaces the whole text, so the character is appended to the old text first.
    if (IsEditable()) TypeText(m_editText + c);
    else TypeText(std::string_view(&c, 1));
}

} // namespace Zint::gui
