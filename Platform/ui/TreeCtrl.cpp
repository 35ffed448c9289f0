/*
 * Holds a tree of items in a map from handle to node, where the parent, sibling and child links
 * are themselves handles and 0 means none. Rows are not stored: the code walks the expanded items
 * to turn an item into a row and back, and scrolling is kept as the index of the top row. Clicks
 * and keys lead to SelectCaret or Expand, which ask by notification, check that the control and
 * the item still exist, make the change and then report it. Drag images are tracked separately,
 * through one pointer for the whole program.
 */
#include "Platform/ui/TreeCtrl.h"

#include "Platform/ui/Controls.h"
#include "Platform/ui/DialogTemplate.h"
#include "Platform/ui/Keys.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Styles.h"

#include <algorithm>
#include <cstdlib>

namespace Zint::gui {

namespace {
// The drag in progress, or null. The pointer does not own the image.
DragImage* g_drag = nullptr;
} // namespace

// ---- DragImage ------------------------------------------------------------------------------------

DragImage::~DragImage() {
    // Without this the pointer would outlive an image destroyed in the middle of a drag.
    if (g_drag == this) g_drag = nullptr;
}

// Fails while another image is being dragged; beginning again with the same image restarts it,
// hidden until DragEnter.
bool DragImage::BeginDrag(int, Point hotspot) {
    if (g_drag && g_drag != this) return false;
    g_drag = this;
    m_hotspot = hotspot;
    m_shown = false;
    return true;
}

// Acts on the current drag, whichever image that is, and ignores the window; the position is
// stored as given, in screen coordinates.
bool DragImage::DragEnter(Window*, Point screen) {
    if (!g_drag) return false;
    g_drag->m_position = screen;
    g_drag->m_shown = true;
    return true;
}

bool DragImage::DragMove(Point screen) {
    if (!g_drag) return false;
    g_drag->m_position = screen;
    return true;
}

bool DragImage::DragShowNolock(bool show) {
    if (!g_drag) return false;
    g_drag->m_shown = show;
    return true;
}

bool DragImage::DragLeave(Window*) {
    if (!g_drag) return false;
    g_drag->m_shown = false;
    return true;
}

void DragImage::EndDrag() {
    if (g_drag) g_drag->m_shown = false;
    g_drag = nullptr;
}

const DragImage* DragImage::Current() { return g_drag; }

// ---- items ----------------------------------------------------------------------------------------

TreeCtrl::TreeCtrl() = default;
TreeCtrl::~TreeCtrl() = default;

// Adds WS_CHILD whatever the caller passes. The class name is the one RegisterTreeCtrlClass
// registers.
bool TreeCtrl::Create(uint32_t style, const Rect& rect, Window* parent, uint32_t id) {
    return Window::Create("SysTreeView32", "", style | WS_CHILD, rect, parent, id);
}

TreeCtrl::Node* TreeCtrl::Find(HTREEITEM item) {
    auto it = m_nodes.find(item);
    return it == m_nodes.end() ? nullptr : &it->second;
}

const TreeCtrl::Node* TreeCtrl::Find(HTREEITEM item) const {
    auto it = m_nodes.find(item);
    return it == m_nodes.end() ? nullptr : &it->second;
}

// Returns the new handle, or 0 with nothing inserted when the parent is unknown or `after` is not
// one of its children.
HTREEITEM TreeCtrl::InsertItem(std::string_view text, int image, int selectedImage, HTREEITEM parent, HTREEITEM after) {
    if (parent == TVI_ROOT) parent = 0;
    if (parent && !Find(parent)) return 0;
    // The sibling to insert behind: none for the front, the last for the end.
    HTREEITEM prev = 0;
    // References to the parent's end links, or to the control's own for a top-level item, let the
    // code below treat both cases alike.
    HTREEITEM& first = parent ? Find(parent)->first : m_first;
    HTREEITEM& last = parent ? Find(parent)->last : m_last;
    if (after == TVI_LAST || after == TVI_ROOT) {
        prev = last;
    } else if (after == TVI_FIRST || after == 0) {
        prev = 0;
    } else {
        const Node* a = Find(after);
        if (!a || a->parent != parent) return 0;
        prev = after;
    }
    // Deleting items does not rewind the counter, so the handle of a deleted item does not come to
    // mean a new one.
    const HTREEITEM id = m_nextId++;
    Node node;
    node.text = std::string(text);
    node.image = image;
    node.selectedImage = selectedImage;
    node.parent = parent;
    node.prev = prev;
    // To insert C behind A in the list A, B, C takes prev = A and next = B here; the neighbours
    // are then pointed at C. With no prev the old first child becomes next.
    node.next = prev ? Find(prev)->next : first;
    m_nodes.emplace(id, std::move(node));
    // References into the map stay valid across the insert (node-based container).
    Node& n = *Find(id);
    if (n.prev) Find(n.prev)->next = id;
    else first = id;
    if (n.next) Find(n.next)->prev = id;
    else last = id;
    Changed();
    return id;
}

// Takes the item out of its sibling list but leaves its node, its parent link and its children in
// place, for Erase to remove. The item must exist, as the result of Find is used unchecked.
void TreeCtrl::Unlink(HTREEITEM item) {
    Node& n = *Find(item);
    Node* parent = n.parent ? Find(n.parent) : nullptr;
    HTREEITEM& first = parent ? parent->first : m_first;
    HTREEITEM& last = parent ? parent->last : m_last;
    if (n.prev) Find(n.prev)->next = n.next;
    else first = n.next;
    if (n.next) Find(n.next)->prev = n.prev;
    else last = n.prev;
    n.prev = n.next = 0;
}

// Removes the nodes of a whole subtree. The callers unlink the item first and set the caret
// afterwards, since neither is done here.
void TreeCtrl::Erase(HTREEITEM item) {
    // Children first, without recursion: deep trees must not run out of stack.
    std::vector<HTREEITEM> stack{item}, order;
    while (!stack.empty()) {
        const HTREEITEM i = stack.back();
        stack.pop_back();
        order.push_back(i);
        for (HTREEITEM c = Find(i)->first; c; c = Find(c)->next) stack.push_back(c);
    }
    // Backwards, the order puts children before their parents. For A with children B and C, and D
    // under C, the list is A, C, D, B and the items go as B, D, C, A.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        NMTREEVIEW nm;
        // The notification goes out while the node is still in the map, so that it can carry the
        // item's data for the handler to release.
        nm.itemOld = ItemInfo(*it);
        Notify(TVN_DELETEITEM, nm);
        if (m_dropTarget == *it) m_dropTarget = 0;
        if (m_pressed == *it) m_pressed = 0;
        if (m_rightPressed == *it) m_rightPressed = 0;
        m_nodes.erase(*it);
    }
}

// An item does not count as its own ancestor; callers that need that case test it themselves.
bool TreeCtrl::IsAncestor(HTREEITEM ancestor, HTREEITEM item) const {
    for (const Node* n = Find(item); n && n->parent; n = Find(n->parent))
        if (n->parent == ancestor) return true;
    return false;
}

bool TreeCtrl::DeleteItem(HTREEITEM item) {
    if (item == TVI_ROOT) return DeleteAllItems();
    Node* n = Find(item);
    if (!n) return false;
    HTREEITEM newCaret = 0;
    const bool caretGoes = m_caret && (m_caret == item || IsAncestor(item, m_caret));
    // The successor has to be chosen while the links still exist: the next sibling, else the
    // parent, else the previous sibling. Deleting B from A, B, C moves the caret to C; deleting C,
    // when it has a parent, moves it to the parent rather than to B.
    if (caretGoes) newCaret = n->next ? n->next : n->parent ? n->parent : n->prev;
    Unlink(item);
    Erase(item);
    if (caretGoes) {
        // Cleared first, so that the selection change reports no old item instead of a deleted
        // one. If a handler refuses the new caret, the tree is left without one.
        m_caret = 0;
        if (newCaret) Select(newCaret, TVGN_CARET);
    }
    ClampTop();
    Changed();
    return true;
}

// Each item still gets its TVN_DELETEITEM, but no selection change is reported: the caret is
// simply reset.
bool TreeCtrl::DeleteAllItems() {
    while (m_first) {
        const HTREEITEM item = m_first;
        Unlink(item);
        Erase(item);
    }
    m_caret = m_dropTarget = m_pressed = m_rightPressed = 0;
    m_top = 0;
    Changed();
    return true;
}

// Both TVI_ROOT and 0 stand for the invisible root here and give the first top-level item.
HTREEITEM TreeCtrl::GetChildItem(HTREEITEM item) const {
    if (item == TVI_ROOT || item == 0) return m_first;
    const Node* n = Find(item);
    return n ? n->first : 0;
}

HTREEITEM TreeCtrl::GetNextSiblingItem(HTREEITEM item) const {
    const Node* n = Find(item);
    return n ? n->next : 0;
}

HTREEITEM TreeCtrl::GetPrevSiblingItem(HTREEITEM item) const {
    const Node* n = Find(item);
    return n ? n->prev : 0;
}

HTREEITEM TreeCtrl::GetParentItem(HTREEITEM item) const {
    const Node* n = Find(item);
    return n ? n->parent : 0;
}

int TreeCtrl::GetDepth(HTREEITEM item) const {
    int depth = 0;
    for (const Node* n = Find(item); n && n->parent; n = Find(n->parent)) ++depth;
    return depth;
}

// Visible means that every ancestor is expanded; the item may still be scrolled out of view.
bool TreeCtrl::IsVisibleItem(HTREEITEM item) const {
    const Node* n = Find(item);
    if (!n) return false;
    for (; n->parent; n = Find(n->parent))
        if (!(Find(n->parent)->state & TVIS_EXPANDED)) return false;
    return true;
}

// This is the row at the top of the view, whereas GetLastVisibleItem gives the last row of the
// whole expanded tree, not of the page.
HTREEITEM TreeCtrl::GetFirstVisibleItem() const { return ItemAtRow(m_top); }

HTREEITEM TreeCtrl::GetNextVisibleItem(HTREEITEM item) const {
    const Node* n = Find(item);
    if (!n) return 0;
    // The next row is the first child of an expanded item, else the next sibling, else the next
    // sibling of the nearest ancestor that has one. Past the last row the climb ends at the top
    // level with 0.
    if ((n->state & TVIS_EXPANDED) && n->first) return n->first;
    for (; n; n = Find(n->parent)) {
        if (n->next) return n->next;
        if (!n->parent) break;
    }
    return 0;
}

// Follows last children down through expanded items, which gives the lowest row of the item's
// subtree, or the item itself when it is collapsed or has no children.
HTREEITEM TreeCtrl::LastVisibleBelow(HTREEITEM item) const {
    const Node* n = Find(item);
    while (n && (n->state & TVIS_EXPANDED) && n->last) {
        item = n->last;
        n = Find(item);
    }
    return item;
}

HTREEITEM TreeCtrl::GetPrevVisibleItem(HTREEITEM item) const {
    const Node* n = Find(item);
    if (!n) return 0;
    // The row above is the lowest one under the previous sibling. A first child has its parent
    // above it, and the first top-level item gets 0.
    if (n->prev) return LastVisibleBelow(n->prev);
    return n->parent;
}

HTREEITEM TreeCtrl::GetLastVisibleItem() const { return m_last ? LastVisibleBelow(m_last) : 0; }

HTREEITEM TreeCtrl::GetNextItem(HTREEITEM item, uint32_t code) const {
    switch (code) {
    case TVGN_ROOT: return m_first;
    case TVGN_NEXT: return GetNextSiblingItem(item);
    case TVGN_PREVIOUS: return GetPrevSiblingItem(item);
    case TVGN_PARENT: return GetParentItem(item);
    case TVGN_CHILD: return GetChildItem(item);
    case TVGN_FIRSTVISIBLE: return GetFirstVisibleItem();
    // An item under a collapsed ancestor has no row, so it has no visible neighbours either.
    case TVGN_NEXTVISIBLE: return IsVisibleItem(item) ? GetNextVisibleItem(item) : 0;
    case TVGN_PREVIOUSVISIBLE: return IsVisibleItem(item) ? GetPrevVisibleItem(item) : 0;
    case TVGN_DROPHILITE: return m_dropTarget;
    case TVGN_CARET: return m_caret;
    case TVGN_LASTVISIBLE: return GetLastVisibleItem();
    default: return 0;
    }
}

// Counts rows from the top of the tree, so the cost grows with the number of rows above the item.
// Gives -1 for an unknown or hidden item.
int TreeCtrl::RowOf(HTREEITEM item) const {
    if (!IsVisibleItem(item)) return -1;
    int row = 0;
    for (HTREEITEM i = m_first; i; i = GetNextVisibleItem(i), ++row)
        if (i == item) return row;
    return -1;
}

HTREEITEM TreeCtrl::ItemAtRow(int row) const {
    if (row < 0) return 0;
    HTREEITEM i = m_first;
    for (int r = 0; i && r < row; ++r) i = GetNextVisibleItem(i);
    return i;
}

int TreeCtrl::VisibleRows() const {
    int rows = 0;
    for (HTREEITEM i = m_first; i; i = GetNextVisibleItem(i)) ++rows;
    return rows;
}

int TreeCtrl::GetVisibleCount() const { return std::max(0, GetClientRect().Height() / kItemHeight); }

// Has to run whenever the number of rows or the height of the view changes. With 50 rows and a
// page of 10, m_top is held within 0 to 40 while the scroll range is 0 to 49. The page counts as
// at least one row, even in a view with no height.
void TreeCtrl::ClampTop() {
    const int rows = VisibleRows();
    const int page = std::max(1, GetVisibleCount());
    m_top = std::clamp(m_top, 0, std::max(0, rows - page));
    SetScrollRange(SB_VERT, 0, std::max(0, rows - 1));
    SetScrollPos(SB_VERT, m_top);
}

// Fills in only the handle, state and data. For no item, or an unknown one, the result stays as
// default-constructed, which is how notifications express "none".
TVITEM TreeCtrl::ItemInfo(HTREEITEM item) const {
    TVITEM t;
    if (const Node* n = Find(item)) {
        t.hItem = item;
        t.state = n->state;
        t.lParam = n->data;
    }
    return t;
}

int64_t TreeCtrl::Notify(int32_t code, NotifyHeader& header) {
    header.from = GetId();
    header.idFrom = GetDlgCtrlID();
    header.code = code;
    int64_t result = 0;
    const WindowId self = GetId();
    // The control itself may answer first; if it does, the parent is not told. Either handler can
    // destroy the control, hence the lookup by id before the parent is notified.
    if (OnReflectNotify(header, result)) return result;
    if (Window::FromId(self) != this) return result;
    return NotifyParent(code, header);
}

int64_t TreeCtrl::NotifySimple(int32_t code) {
    NotifyHeader h;
    return Notify(code, h);
}

bool TreeCtrl::Select(HTREEITEM item, uint32_t code) {
    if (item && !Find(item)) return false;
    switch (code) {
    case TVGN_CARET: return SelectCaret(item, TVC_UNKNOWN);
    case TVGN_DROPHILITE:
        if (m_dropTarget == item) return true;
        // The highlight bit and m_dropTarget change together, so the bit leaves the old item
        // before the new one gets it. Item 0 only removes the highlight.
        if (Node* old = Find(m_dropTarget)) old->state &= ~TVIS_DROPHILITED;
        m_dropTarget = item;
        if (Node* n = Find(item)) n->state |= TVIS_DROPHILITED;
        Changed();
        return true;
    case TVGN_FIRSTVISIBLE: {
        if (!item) return false;
        // Expands the ancestors first, because an item under a collapsed one has no row. Near the
        // end of the tree ClampTop can leave the item lower than the top row.
        EnsureVisible(item);
        m_top = RowOf(item);
        ClampTop();
        Changed();
        return true;
    }
    default: return false;
    }
}

// `action` tells the handlers whether the mouse, a key or code caused the change. Returns true
// without notifications when the item already has the caret, and item 0 removes the caret.
bool TreeCtrl::SelectCaret(HTREEITEM item, uint32_t action) {
    if (item && !Find(item)) return false;
    if (item == m_caret) return true;
    NMTREEVIEW nm;
    nm.action = action;
    nm.itemOld = ItemInfo(m_caret);
    nm.itemNew = ItemInfo(item);
    const WindowId self = GetId();
    // A non-zero answer refuses the change. The handler may also have deleted the item or the
    // whole control, so both are checked again.
    if (Notify(TVN_SELCHANGING, nm) != 0) return false;
    if (Window::FromId(self) != this || (item && !Find(item))) return false;
    // Read only now, because the handler may have moved the caret in the meantime.
    const HTREEITEM old = m_caret;
    if (Node* o = Find(old)) o->state &= ~TVIS_SELECTED;
    m_caret = item;
    if (Node* n = Find(item)) n->state |= TVIS_SELECTED;
    if (item) EnsureVisible(item);
    Changed();
    // Filled in afresh, so that the states reported are those after the change: the old item
    // without TVIS_SELECTED, the new one with it.
    NMTREEVIEW done;
    done.action = action;
    done.itemOld = ItemInfo(old);
    done.itemNew = ItemInfo(item);
    Notify(TVN_SELCHANGED, done);
    return true;
}

std::string TreeCtrl::GetItemText(HTREEITEM item) const {
    const Node* n = Find(item);
    return n ? n->text : std::string();
}

bool TreeCtrl::SetItemText(HTREEITEM item, std::string_view text) {
    Node* n = Find(item);
    if (!n) return false;
    n->text = std::string(text);
    Changed();
    return true;
}

bool TreeCtrl::GetItemImage(HTREEITEM item, int& image, int& selectedImage) const {
    const Node* n = Find(item);
    if (!n) return false;
    image = n->image;
    selectedImage = n->selectedImage;
    return true;
}

bool TreeCtrl::SetItemImage(HTREEITEM item, int image, int selectedImage) {
    Node* n = Find(item);
    if (!n) return false;
    n->image = image;
    n->selectedImage = selectedImage;
    Changed();
    return true;
}

uint64_t TreeCtrl::GetItemData(HTREEITEM item) const {
    const Node* n = Find(item);
    return n ? n->data : 0;
}

bool TreeCtrl::SetItemData(HTREEITEM item, uint64_t data) {
    Node* n = Find(item);
    if (!n) return false;
    n->data = data;
    return true;
}

uint32_t TreeCtrl::GetItemState(HTREEITEM item, uint32_t mask) const {
    const Node* n = Find(item);
    return n ? n->state & mask : 0;
}

// Only the bits in `mask` change: state 0 with mask TVIS_EXPANDED collapses the item and leaves
// the rest alone. Unlike Expand, this sends no notification and cannot be refused.
bool TreeCtrl::SetItemState(HTREEITEM item, uint32_t state, uint32_t mask) {
    Node* n = Find(item);
    if (!n) return false;
    const uint32_t before = n->state;
    n->state = (n->state & ~mask) | (state & mask);
    if ((mask & TVIS_DROPHILITED) && (n->state & TVIS_DROPHILITED)) m_dropTarget = item;
    else if ((mask & TVIS_DROPHILITED) && m_dropTarget == item) m_dropTarget = 0;
    if (n->state != before) {
        // The exclusive or leaves the bits that flipped; only a flipped TVIS_EXPANDED alters the
        // number of rows.
        if ((before ^ n->state) & TVIS_EXPANDED) ClampTop();
        Changed();
    }
    return true;
}

// Returns true when the item ends up in the wanted state, also when it was there already, in which
// case no notification goes out. False means an unknown item, an unsupported code or a refusal.
bool TreeCtrl::Expand(HTREEITEM item, uint32_t code) {
    Node* n = Find(item);
    if (!n || code < TVE_COLLAPSE || code > TVE_TOGGLE) return false;
    const bool expanded = (n->state & TVIS_EXPANDED) != 0;
    const bool expand = code == TVE_EXPAND || (code == TVE_TOGGLE && !expanded);
    if (expand == expanded) return true;
    NMTREEVIEW nm;
    nm.action = expand ? TVE_EXPAND : TVE_COLLAPSE;
    nm.itemNew = ItemInfo(item);
    const WindowId self = GetId();
    if (Notify(TVN_ITEMEXPANDING, nm) != 0) return false;
    // The node is fetched again because the handler may have deleted the item, which would leave
    // `n` dangling.
    if (Window::FromId(self) != this || !(n = Find(item))) return false;
    if (expand) n->state |= TVIS_EXPANDED;
    else n->state &= ~TVIS_EXPANDED;
    ClampTop();
    Changed();
    // A caret hidden by the collapse moves to the collapsed item.
    if (!expand && m_caret && IsAncestor(item, m_caret)) SelectCaret(item, TVC_UNKNOWN);
    // Moving the caret runs handlers too. The expansion itself has been done by now, so the answer
    // is true even if the item is gone.
    if (Window::FromId(self) != this || !Find(item)) return true;
    NMTREEVIEW done;
    done.action = nm.action;
    done.itemNew = ItemInfo(item);
    Notify(TVN_ITEMEXPANDED, done);
    return true;
}

bool TreeCtrl::EnsureVisible(HTREEITEM item) {
    if (!Find(item)) return false;
    // Expands the ancestors from the nearest outwards. A handler may refuse one of them; the item
    // then has no row and the result is false.
    for (HTREEITEM p = GetParentItem(item); p; p = GetParentItem(p))
        if (!(GetItemState(p, TVIS_EXPANDED))) Expand(p, TVE_EXPAND);
    const int row = RowOf(item);
    if (row < 0) return false;
    const int page = std::max(1, GetVisibleCount());
    // Scrolls no further than needed: with a page of 10 and m_top 0, row 12 gives m_top 3, which
    // makes it the last row shown.
    if (row < m_top) m_top = row;
    else if (row >= m_top + page) m_top = row - page + 1;
    ClampTop();
    return true;
}

bool TreeCtrl::GetItemRect(HTREEITEM item, Rect* rect, bool textOnly) const {
    if (!rect) return false;
    if (textOnly) {
        ItemParts parts;
        if (!GetItemParts(item, parts)) return false;
        *rect = parts.text;
        return true;
    }
    const int row = RowOf(item);
    if (!Find(item) || row < 0) return false;
    // Measured from the top of the view, so an item scrolled out above gets a negative y and still
    // counts as found.
    const int y = (row - m_top) * kItemHeight;
    *rect = {0, y, GetClientRect().right, y + kItemHeight};
    return true;
}

// Lays the row out from left to right as indent, state icon, icon and text. A part that is absent
// keeps zero width, so the comparisons in HitTest pass over it.
bool TreeCtrl::GetItemParts(HTREEITEM item, ItemParts& parts) const {
    const Node* n = Find(item);
    const int row = RowOf(item);
    if (!n || row < 0) return false;
    const int y = (row - m_top) * kItemHeight;
    // Top-level items have depth 0 and get an indent, and with it room for a button, only under
    // TVS_LINESATROOT.
    const int level = GetDepth(item) + ((GetStyle() & TVS_LINESATROOT) ? 1 : 0);
    int x = level * kIndent;
    parts.indentRight = x;
    parts.stateIcon = parts.icon = {x, y, x, y + kItemHeight};
    if (n->state & TVIS_STATEIMAGEMASK) {
        parts.stateIcon.right = x + kStateIconWidth;
        x = parts.stateIcon.right;
    }
    parts.icon = {x, y, x, y + kItemHeight};
    if (m_images) {
        parts.icon.right = x + kIconWidth + kIconGap;
        x = parts.icon.right;
    }
    // The width is estimated from the text length. An empty label still gets 8 + 4 = 12 pixels, so
    // that it can be hit.
    const int width = std::max(8, static_cast<int>(n->text.size()) * kCharWidth) + 4;
    parts.text = {x, y, x + width, y + kItemHeight};
    return true;
}

// Outside the client area the result is 0, and two flags can combine, such as above and to the
// left. Inside, the row's item is returned even for a point in the indent or right of the text, so
// callers need the flags to tell where the hit was.
HTREEITEM TreeCtrl::HitTest(Point p, uint32_t* flags) const {
    uint32_t f = 0;
    const Rect client = GetClientRect();
    if (p.y < 0) f |= TVHT_ABOVE;
    if (p.y >= client.bottom) f |= TVHT_BELOW;
    if (p.x < 0) f |= TVHT_TOLEFT;
    if (p.x >= client.right) f |= TVHT_TORIGHT;
    HTREEITEM item = 0;
    if (!f) {
        item = ItemAtRow(m_top + p.y / kItemHeight);
        ItemParts parts;
        if (!item || !GetItemParts(item, parts)) {
            f = TVHT_NOWHERE;
        } else if (p.x < parts.indentRight) {
            // The last column of the indent holds the button.
            const bool button = p.x >= parts.indentRight - kIndent && (GetStyle() & TVS_HASBUTTONS) && ItemHasChildren(item);
            f = button ? TVHT_ONITEMBUTTON : TVHT_ONITEMINDENT;
        } else if (p.x < parts.stateIcon.right) {
            f = TVHT_ONITEMSTATEICON;
        } else if (p.x < parts.icon.right) {
            f = TVHT_ONITEMICON;
        } else if (p.x < parts.text.right) {
            f = TVHT_ONITEMLABEL;
        } else {
            f = TVHT_ONITEMRIGHT;
        }
    }
    if (flags) *flags = f;
    return item;
}

// Returns the previous list and ignores the second parameter. While a list is set, GetItemParts
// reserves room for an icon in every row.
ImageList* TreeCtrl::SetImageList(ImageList* images, int) {
    ImageList* old = m_images;
    m_images = images;
    Changed();
    return old;
}

// The image takes the item's text and icon index, and the caller owns it. An unknown item gives
// null.
std::unique_ptr<DragImage> TreeCtrl::CreateDragImage(HTREEITEM item) const {
    const Node* n = Find(item);
    if (!n) return nullptr;
    return std::make_unique<DragImage>(n->text, n->image);
}

// ---- input ----------------------------------------------------------------------------------------

void TreeCtrl::OnLButtonDown(uint32_t flags, Point p) {
    const WindowId self = GetId();
    if (GetFocus() != this) SetFocus();
    // Taking the focus runs handlers, which may destroy the control.
    if (Window::FromId(self) != this) return;
    uint32_t hit = 0;
    const HTREEITEM item = HitTest(p, &hit);
    m_pressed = 0;
    m_dragStarted = false;
    if (!item) return;
    if (hit & TVHT_ONITEMBUTTON) {
        Expand(item, TVE_TOGGLE);
        return;
    }
    // A press on the check box leaves the caret; the click goes to the parent on release.
    if (hit & TVHT_ONITEMSTATEICON) return;
    if (hit & (TVHT_ONITEM | TVHT_ONITEMRIGHT)) {
        // Set before the selection changes, so that Erase can reset it if a handler deletes the
        // item. The press can start a drag even when the selection is refused.
        m_pressed = item;
        m_pressPoint = p;
        SelectCaret(item, TVC_BYMOUSE);
    }
}

void TreeCtrl::OnMouseMove(uint32_t flags, Point p) {
    if (!m_pressed || m_dragStarted || !(flags & MK_LBUTTON)) return;
    // The pointer must move further than the system drag distance in at least one direction, so a
    // slightly shaky click is no drag.
    if (std::abs(p.x - m_pressPoint.x) <= GetSystemMetrics(SM_CXDRAG) &&
        std::abs(p.y - m_pressPoint.y) <= GetSystemMetrics(SM_CYDRAG))
        return;
    m_dragStarted = true;
    if (GetStyle() & TVS_DISABLEDRAGDROP) return;
    NMTREEVIEW nm;
    nm.action = TVC_BYMOUSE;
    // The item is copied into the notification before m_pressed is cleared; the other way round it
    // would report none.
    nm.itemNew = ItemInfo(m_pressed);
    nm.ptDrag = p;
    m_pressed = 0;
    Notify(TVN_BEGINDRAG, nm);
}

void TreeCtrl::OnLButtonUp(uint32_t, Point) {
    // A press that became a drag is no click. Under TVS_DISABLEDRAGDROP m_pressed survives the
    // movement, so the release still counts as one, as does a press on a button, a check box or
    // empty space.
    const bool clicked = m_pressed != 0 || !m_dragStarted;
    m_pressed = 0;
    m_dragStarted = false;
    if (clicked) NotifySimple(NM_CLICK);
}

void TreeCtrl::OnLButtonDblClk(uint32_t, Point p) {
    uint32_t hit = 0;
    const HTREEITEM item = HitTest(p, &hit);
    const WindowId self = GetId();
    // A non-zero answer from the handler suppresses the toggle. The handler may also have deleted
    // the item, which IsItem checks below.
    if (NotifySimple(NM_DBLCLK) != 0 || Window::FromId(self) != this) return;
    if (item && (hit & (TVHT_ONITEMICON | TVHT_ONITEMLABEL)) && IsItem(item)) Expand(item, TVE_TOGGLE);
}

// Performs a double click on a given item without coordinates: it selects the item, reports
// NM_DBLCLK and toggles the item unless the handler objects. A disabled control ignores it.
void TreeCtrl::DoubleClickItem(HTREEITEM item) {
    if (!IsWindowEnabled() || !IsItem(item)) return;
    const WindowId self = GetId();
    SelectCaret(item, TVC_BYMOUSE);
    if (Window::FromId(self) != this || NotifySimple(NM_DBLCLK) != 0 || Window::FromId(self) != this) return;
    if (IsItem(item)) Expand(item, TVE_TOGGLE);
}

void TreeCtrl::OnRButtonDown(uint32_t, Point p) {
    const WindowId self = GetId();
    if (GetFocus() != this) SetFocus();
    if (Window::FromId(self) != this) return;
    // Only remembers the item; the right button does not move the caret.
    m_rightPressed = HitTest(p);
}

void TreeCtrl::OnRButtonUp(uint32_t, Point) {
    m_rightPressed = 0;
    NotifySimple(NM_RCLICK);
}

bool TreeCtrl::OnMouseWheel(uint32_t, int16_t delta, Point) {
    // A wheel step of 120 scrolls three rows, and turning forward moves up: 240 lowers m_top by 6
    // before clamping.
    m_top -= (delta / 120) * 3;
    ClampTop();
    Changed();
    return true;
}

void TreeCtrl::KeySelect(HTREEITEM item) {
    // A key with nowhere to go, such as Up on the first row, passes 0 and must not clear the
    // caret.
    if (item) SelectCaret(item, TVC_BYKEYBOARD);
}

void TreeCtrl::OnKeyDown(uint32_t vk, uint32_t, uint32_t flags) {
    // The key moves from the caret it was pressed on.
    const HTREEITEM caret = m_caret;
    NMTVKEYDOWN kd;
    kd.wVKey = static_cast<uint16_t>(vk);
    kd.flags = flags;
    const WindowId self = GetId();
    Notify(TVN_KEYDOWN, kd);
    if (Window::FromId(self) != this) return;
    // One row less than the view shows, so a row of the old page stays visible: with 10 rows, Page
    // Down moves by 9.
    const int page = std::max(1, GetVisibleCount() - 1);
    switch (vk) {
    case VK_UP: KeySelect(caret ? GetPrevVisibleItem(caret) : GetFirstVisibleItem()); break;
    case VK_DOWN: KeySelect(caret ? GetNextVisibleItem(caret) : GetFirstVisibleItem()); break;
    case VK_HOME: KeySelect(m_first); break;
    case VK_END: KeySelect(GetLastVisibleItem()); break;
    case VK_PRIOR: {
        HTREEITEM i = caret ? caret : GetFirstVisibleItem();
        // Stops at the first row when less than a page remains.
        for (int n = 0; n < page && i && GetPrevVisibleItem(i); ++n) i = GetPrevVisibleItem(i);
        KeySelect(i);
        break;
    }
    case VK_NEXT: {
        HTREEITEM i = caret ? caret : GetFirstVisibleItem();
        for (int n = 0; n < page && i && GetNextVisibleItem(i); ++n) i = GetNextVisibleItem(i);
        KeySelect(i);
        break;
    }
    case VK_LEFT:
        // The first press collapses an open item, the next one goes to its parent.
        if (!caret) break;
        if (GetItemState(caret, TVIS_EXPANDED) && ItemHasChildren(caret)) Expand(caret, TVE_COLLAPSE);
        else KeySelect(GetParentItem(caret));
        break;
    case VK_RIGHT:
        // The mirror image of Left: the first press opens the item, the next one goes to its first
        // child.
        if (!caret || !ItemHasChildren(caret)) break;
        if (!GetItemState(caret, TVIS_EXPANDED)) Expand(caret, TVE_EXPAND);
        else KeySelect(GetChildItem(caret));
        break;
    case VK_BACK: if (caret) KeySelect(GetParentItem(caret)); break;
    case VK_ADD: if (caret) Expand(caret, TVE_EXPAND); break;
    case VK_SUBTRACT: if (caret) Expand(caret, TVE_COLLAPSE); break;
    case VK_MULTIPLY:
        if (caret) {
            // Expands the caret's whole subtree, parents before children, with its own stack
            // instead of recursion. Items deleted by a handler along the way are skipped, and a
            // refusal does not stop the items below from being expanded.
            std::vector<HTREEITEM> stack{caret};
            while (!stack.empty() && Window::FromId(self) == this) {
                const HTREEITEM i = stack.back();
                stack.pop_back();
                if (!IsItem(i)) continue;
                Expand(i, TVE_EXPAND);
                for (HTREEITEM c = GetChildItem(i); c; c = GetNextSiblingItem(c)) stack.push_back(c);
            }
        }
        break;
    default: break;
    }
}

void TreeCtrl::OnSetFocus(Window*) {
    Changed();
    NotifySimple(NM_SETFOCUS);
}

void TreeCtrl::OnKillFocus(Window*) {
    Changed();
    NotifySimple(NM_KILLFOCUS);
}

// A taller view can pull the top row back: with 50 rows and m_top 40, growing the page from 10 to
// 20 rows lowers m_top to 30.
void TreeCtrl::OnSize(uint32_t, int, int) { ClampTop(); }

// Registers a factory under the class name, so that a control requested by that name is created as
// a TreeCtrl.
void RegisterTreeCtrlClass() {
    RegisterControlClass("SysTreeView32", [] { return std::make_unique<TreeCtrl>(); });
}

} // namespace Zint::gui
