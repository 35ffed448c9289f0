/*
 * Keeps a report list's columns and rows in two vectors and answers the mouse and keyboard from
 * them. A row's text and image arrays may be shorter than the column list: readers take a missing
 * cell as empty text or image -1, and the setters grow the arrays on demand. Changes to what is
 * displayed go through Changed(), which counts them and asks for a repaint. A press travels from
 * OnLButtonDown through HitTest and ColumnAt to ClickItem, which selects the row before NotifyRow
 * tells the parent; key moves select without a notice.
 */
#include "Platform/ui/ListCtrl.h"

#include "Platform/ui/DialogTemplate.h"
#include "Platform/ui/Keys.h"

#include <algorithm>

namespace Zint::gui {

bool ListCtrl::Create(uint32_t style, const Rect& rect, Window* parent, uint32_t id) {
    return Window::Create("SysListView32", "", style | WS_CHILD, rect, parent, id);
}

int ListCtrl::InsertColumn(int index, std::string_view heading, int format, int width) {
    index = std::clamp(index, 0, GetColumnCount());
    Column c;
    c.heading = std::string(heading);
    c.format = format;
    // A negative width asks for one estimated from the heading: "Name" gives 4 * 7 + 12 = 40.
    c.width = width < 0 ? static_cast<int>(heading.size()) * 7 + 12 : width;
    m_columns.insert(m_columns.begin() + index, std::move(c));
    for (Row& r : m_rows) {
        // Cells at and after the new column move one place right to stay under their headings.
        // Shorter rows need nothing, as their missing cells already read as blank.
        if (static_cast<int>(r.cells.size()) > index) r.cells.insert(r.cells.begin() + index, std::string());
        if (static_cast<int>(r.images.size()) > index) r.images.insert(r.images.begin() + index, -1);
    }
    Changed();
    return index;
}

const ListCtrl::Column* ListCtrl::GetColumn(int index) const {
    return index >= 0 && index < GetColumnCount() ? &m_columns[static_cast<size_t>(index)] : nullptr;
}

bool ListCtrl::SetColumnWidth(int index, int width) {
    if (index < 0 || index >= GetColumnCount()) return false;
    m_columns[static_cast<size_t>(index)].width = std::max(0, width);
    Changed();
    return true;
}

int ListCtrl::InsertItem(int index, std::string_view text) {
    index = std::clamp(index, 0, GetItemCount());
    Row r;
    r.cells.emplace_back(text);
    m_rows.insert(m_rows.begin() + index, std::move(r));
    Changed();
    return index;
}

bool ListCtrl::DeleteItem(int index) {
    if (index < 0 || index >= GetItemCount()) return false;
    m_rows.erase(m_rows.begin() + index);
    Changed();
    return true;
}

bool ListCtrl::DeleteAllItems() {
    m_rows.clear();
    Changed();
    return true;
}

bool ListCtrl::SetItemText(int index, int subItem, std::string_view text) {
    // Column 0 is accepted even while there are no columns, matching InsertItem, which gives a new
    // row its first cell regardless of them.
    if (index < 0 || index >= GetItemCount() || subItem < 0 || subItem >= std::max(1, GetColumnCount())) return false;
    Row& r = m_rows[static_cast<size_t>(index)];
    if (static_cast<int>(r.cells.size()) <= subItem) r.cells.resize(static_cast<size_t>(subItem) + 1);
    r.cells[static_cast<size_t>(subItem)] = std::string(text);
    Changed();
    return true;
}

std::string ListCtrl::GetItemText(int index, int subItem) const {
    if (index < 0 || index >= GetItemCount() || subItem < 0) return {};
    const Row& r = m_rows[static_cast<size_t>(index)];
    return subItem < static_cast<int>(r.cells.size()) ? r.cells[static_cast<size_t>(subItem)] : std::string();
}

bool ListCtrl::SetItemImage(int index, int subItem, int image) {
    if (index < 0 || index >= GetItemCount() || subItem < 0 || subItem >= std::max(1, GetColumnCount())) return false;
    std::vector<int>& images = m_rows[static_cast<size_t>(index)].images;
    // Cells skipped over by the growth get -1, because 0 would be a real index into the image
    // list.
    if (static_cast<int>(images.size()) <= subItem) images.resize(static_cast<size_t>(subItem) + 1, -1);
    images[static_cast<size_t>(subItem)] = image;
    Changed();
    return true;
}

int ListCtrl::GetItemImage(int index, int subItem) const {
    if (index < 0 || index >= GetItemCount() || subItem < 0) return -1;
    const std::vector<int>& images = m_rows[static_cast<size_t>(index)].images;
    return subItem < static_cast<int>(images.size()) ? images[static_cast<size_t>(subItem)] : -1;
}

ImageList* ListCtrl::SetImageList(ImageList* images, int which) {
    // Only the small list is kept; another kind is refused with null and leaves the current one in
    // place.
    if (which != LVSIL_SMALL) return nullptr;
    ImageList* old = m_images;
    m_images = images;
    Changed();
    return old;
}

bool ListCtrl::SetItemData(int index, uint64_t data) {
    if (index < 0 || index >= GetItemCount()) return false;
    // Item data is not drawn, so the change count stays as it is and no repaint is asked for.
    m_rows[static_cast<size_t>(index)].data = data;
    return true;
}

uint64_t ListCtrl::GetItemData(int index) const {
    return index >= 0 && index < GetItemCount() ? m_rows[static_cast<size_t>(index)].data : 0;
}

uint32_t ListCtrl::GetItemState(int index, uint32_t mask) const {
    return index >= 0 && index < GetItemCount() ? m_rows[static_cast<size_t>(index)].state & mask : 0;
}

bool ListCtrl::SetItemState(int index, uint32_t state, uint32_t mask) {
    if (index < -1 || index >= GetItemCount()) return false;
    // -1 sets every row.
    for (int i = index < 0 ? 0 : index; i < (index < 0 ? GetItemCount() : index + 1); ++i) {
        // With single selection the other rows are cleared before this one is set, so selecting
        // with index -1 leaves just the last row selected. Focus works the same way below,
        // whatever the style.
        if ((GetStyle() & LVS_SINGLESEL) && (mask & LVIS_SELECTED) && (state & LVIS_SELECTED))
            for (Row& other : m_rows) other.state &= ~LVIS_SELECTED;
        if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED))
            for (Row& other : m_rows) other.state &= ~LVIS_FOCUSED;
        Row& r = m_rows[static_cast<size_t>(i)];
        // Only bits in the mask change: state 3 with mask LVIS_SELECTED and new state 0 becomes 1,
        // keeping the focus.
        r.state = (r.state & ~mask) | (state & mask);
    }
    Changed();
    return true;
}

int ListCtrl::GetNextItem(int start, uint32_t flags) const {
    // A row must have all the flags asked for, so flags of 0 match the very next row. To walk the
    // matches, pass each result back as start until -1 comes.
    for (int i = std::max(0, start + 1); i < GetItemCount(); ++i)
        if ((m_rows[static_cast<size_t>(i)].state & flags) == flags) return i;
    return -1;
}

int ListCtrl::GetSelectedCount() const {
    return static_cast<int>(std::count_if(m_rows.begin(), m_rows.end(), [](const Row& r) { return r.state & LVIS_SELECTED; }));
}

int ListCtrl::HitTest(Point p) const {
    // The header is ruled out before the division, which rounds toward zero and would turn y = 10
    // into row 0. Below it, y = 20 to 35 is row 0 and y = 36 starts row 1.
    if (p.y < kHeaderHeight || p.x < 0 || p.x >= GetClientRect().right) return -1;
    const int row = (p.y - kHeaderHeight) / kRowHeight;
    return row < GetItemCount() ? row : -1;
}

int ListCtrl::ColumnAt(Point p) const {
    int left = 0;
    for (int c = 0; c < GetColumnCount(); ++c) {
        left += m_columns[static_cast<size_t>(c)].width;
        // The first right edge beyond the point wins: with widths 50 and 30, x = 49 is column 0, x
        // = 50 is column 1 and x = 80 is -1. A column of width 0 is never hit.
        if (p.x < left) return p.x < 0 ? -1 : c;
    }
    return GetColumnCount() == 0 && p.x >= 0 ? 0 : -1;
}

void ListCtrl::SelectOnly(int index) {
    for (Row& r : m_rows) r.state &= ~(LVIS_SELECTED | LVIS_FOCUSED);
    // An index outside the rows just leaves nothing selected or focused.
    if (index >= 0 && index < GetItemCount()) m_rows[static_cast<size_t>(index)].state |= LVIS_SELECTED | LVIS_FOCUSED;
    Changed();
}

void ListCtrl::NotifyRow(int32_t code, int index, uint32_t keyFlags, int subItem) {
    NMITEMACTIVATE nm;
    nm.iItem = index;
    nm.iSubItem = subItem;
    nm.keyFlags = keyFlags;
    // The point within the clicked cell: its left edge, halfway down the row.
    int left = 0;
    for (int c = 0; c < subItem && c < GetColumnCount(); ++c) left += m_columns[static_cast<size_t>(c)].width;
    // For row 2 and column 1 after a column 50 wide, this is (50, 20 + 32 + 8) = (50, 60). Row -1
    // is given row 0's height.
    nm.ptAction = {left, kHeaderHeight + std::max(0, index) * kRowHeight + kRowHeight / 2};
    NotifyParent(code, nm);
}

void ListCtrl::ClickItem(int index, uint32_t keyFlags, int subItem) {
    if (!IsWindowEnabled()) return;
    SelectOnly(index);
    // A click on no row is still reported, as item -1, after clearing the selection. The notice
    // comes last, so the parent's handler already sees the new selection.
    NotifyRow(NM_CLICK, index < GetItemCount() ? index : -1, keyFlags, subItem);
}

void ListCtrl::DoubleClickItem(int index, int subItem) {
    if (!IsWindowEnabled()) return;
    SelectOnly(index);
    NotifyRow(NM_DBLCLK, index < GetItemCount() ? index : -1, 0, subItem);
}

void ListCtrl::OnLButtonDown(uint32_t flags, Point p) {
    // Taking the focus can run handlers that destroy this window, so the id is read first and
    // looked up again before any member is used.
    const WindowId self = GetId();
    if (GetFocus() != this) SetFocus();
    if (Window::FromId(self) == this) ClickItem(HitTest(p), flags, ColumnAt(p));
}

void ListCtrl::OnLButtonDblClk(uint32_t, Point p) { DoubleClickItem(HitTest(p), ColumnAt(p)); }

void ListCtrl::OnKeyDown(uint32_t vk, uint32_t, uint32_t) {
    // With no focused row this is -1, so Down and Up both go to row 0. In an empty list Down and
    // End give -1 again and nothing happens.
    const int focused = GetNextItem(-1, LVIS_FOCUSED);
    int next = focused;
    if (vk == VK_UP) next = std::max(0, focused - 1);
    else if (vk == VK_DOWN) next = std::min(GetItemCount() - 1, focused + 1);
    else if (vk == VK_HOME) next = 0;
    else if (vk == VK_END) next = GetItemCount() - 1;
    else return;
    if (next != focused && next >= 0) SelectOnly(next);
}

void RegisterListCtrlClass() {
    RegisterControlClass("SysListView32", [] { return std::make_unique<ListCtrl>(); });
}

} // namespace Zint::gui
