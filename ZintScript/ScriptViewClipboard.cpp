// The view's clipboard commands and the moving of entries by dragging them.
#include "ZintScript/ScriptView.h"

#include "ZintScript/ScriptClipboard.h"

#include "Platform/ui/Clipboard.h"

namespace Zint::ZintScript {

// The selection is taken with the root item allowed and nested items kept, and an empty one
// returns before the clipboard is touched, so its old contents survive.
void CScriptView::OnCopy() {
    const std::vector<HTREEITEM> items = SelectedItems(true, false);
    if (items.empty()) return;
    std::vector<ClipboardSource> sources;
    for (HTREEITEM i : items) {
        // A block and a key inside it that are both selected are both copied.
        if (const ScriptKey* key = KeyOf(i)) sources.emplace_back(key);
        else if (const Script* block = BlockOf(i)) sources.emplace_back(block);
    }
    // The record is built before the clipboard is opened, so the clipboard is held just long
    // enough to hand the bytes over.
    std::vector<uint8_t> record = MakeClipboardRecord(sources);
    if (!gui::OpenClipboard(this)) return;
    gui::SetClipboardData(GetScriptClipboardFormat(), std::move(record));
    gui::CloseClipboard();
}

// The caret decides where the entries go: into the caret block, or into the parent block when the
// caret is a key. Other selected items play no part.
void CScriptView::OnPaste() {
    const uint32_t format = GetScriptClipboardFormat();
    HTREEITEM target = m_tree.GetSelectedItem();
    if (!gui::IsClipboardFormatAvailable(format) || !target) return;
    if (IsKeyItem(target)) target = m_tree.GetParentItem(target);
    Script* block = BlockOf(target);
    if (!block) return;
    // The bytes are fetched and the clipboard closed before they are parsed, so the return on a
    // bad record cannot leave it open.
    if (!gui::OpenClipboard(this)) return;
    const std::optional<std::vector<uint8_t>> data = gui::GetClipboardData(format);
    gui::CloseClipboard();
    std::vector<ClipboardEntry> entries;
    // Another version, or a damaged record, pastes nothing.
    if (!data || !ReadClipboardRecord(data->data(), data->size(), entries)) return;
    // Entries are appended in record order. The item data must be the address of the object the
    // block now owns, which is why the reference returned by AppendKey is used and not the emptied
    // entry.
    for (ClipboardEntry& e : entries) {
        if (e.key) {
            ScriptKey& key = block->AppendKey(std::move(e.key));
            const HTREEITEM item = m_tree.InsertItem(KeyLabel(key), kKeyImage, kKeyImage, target, TVI_LAST);
            m_tree.SetItemData(item, ItemData(&key));
        } else {
            Script& made = block->AppendBlock(std::move(e.block));
            InsertBlockItems(made, target, BlockInsertPosition(target));
        }
    }
    MarkModified();
}

// The first selected item leads the drag and the item under the cursor is just a fallback. If the
// leading item is the root, no drag starts, even when other items are selected too.
void CScriptView::BeginDrag(HTREEITEM underCursor, gui::Point client) {
    if (m_dragging) return;
    HTREEITEM dragged = m_tree.FirstSelected();
    if (!dragged) dragged = underCursor;
    if (!dragged || !m_tree.IsItem(dragged) || dragged == m_tree.GetRootItem()) return;
    m_dragging = true;
    m_dragItem = dragged;
    m_dropTarget = 0;
    m_dragImage = m_tree.CreateDragImage(dragged);
    if (m_dragImage) {
        m_dragImage->BeginDrag(0, {5, 5});
        gui::DragImage::DragEnter(this, ClientToScreen(client));
    }
    // The dragged item first, then the other selected ones, none inside another moved block.
    m_moved = {dragged};
    for (HTREEITEM i = m_tree.FirstSelected(); i; i = m_tree.NextSelected(i))
        if (i != dragged && i != m_tree.GetRootItem()) m_moved.push_back(i);
    std::vector<HTREEITEM> outer;
    // With block A and its key k both selected, A stays and k is dropped from the list, because k
    // travels inside A.
    for (HTREEITEM i : m_moved) {
        bool inside = false;
        for (HTREEITEM b : m_moved)
            if (b != i && !IsKeyItem(b) && IsAncestorItem(b, i)) inside = true;
        if (!inside) outer.push_back(i);
    }
    m_moved = std::move(outer);
    // The tree covers the view, so without the capture the following moves and the button release
    // would go to the tree.
    SetCapture();
}

void CScriptView::DragOver(gui::Point client) {
    gui::DragImage::DragMove(ClientToScreen(client));
    // The tree fills the view: their client points are the same.
    const HTREEITEM item = m_tree.HitTest(client);
    // Between items m_dropTarget keeps the last item passed over.
    if (!item) return;
    // The drag image is hidden while the highlight changes, since repainting items beneath it
    // would leave traces on the screen.
    gui::DragImage::DragShowNolock(false);
    m_dropTarget = item;
    m_tree.SelectDropTarget(item);
    gui::DragImage::DragShowNolock(true);
}

// Resets the drag state but not the drag image, which Drop has to end first.
void CScriptView::EndDrag() {
    m_moved.clear();
    m_dragging = false;
    if (gui::Window::GetCapture() == this) gui::Window::ReleaseCapture();
    m_tree.SelectDropTarget(0);
    m_dropTarget = m_dragItem = 0;
}

void CScriptView::Drop() {
    if (!m_dragging) return;
    gui::DragImage::DragLeave(this);
    gui::DragImage::EndDrag();
    m_dragImage.reset();
    HTREEITEM target = m_dropTarget;
    // Dropping the leading item onto itself or its present parent cancels the move for the whole
    // group. A sibling key is a different target: it resolves to the same parent below, so the
    // dragged key goes to the end of its own block.
    if (target && m_tree.IsItem(target) && target != m_dragItem && target != m_tree.GetParentItem(m_dragItem)) {
        if (IsKeyItem(target)) target = m_tree.GetParentItem(target);
        const std::vector<HTREEITEM> moved = m_moved;
        for (HTREEITEM i : moved)
            if (i != target && m_tree.IsItem(i)) MoveItem(i, target);
    }
    EndDrag();
}

// The entry changes owner in the document first, then its item is deleted and made anew under the
// target. Handles to the old item, or to items below it, are dead afterwards.
bool CScriptView::MoveItem(HTREEITEM item, HTREEITEM target) {
    // A block moved into its own subtree would take the target away with it when detached.
    if (!m_tree.IsItem(item) || !m_tree.IsItem(target) || item == target || IsAncestorItem(item, target)) return false;
    Script* from = BlockOf(m_tree.GetParentItem(item));
    Script* to = BlockOf(target);
    if (!from || !to) return false;
    if (ScriptKey* key = KeyOf(item)) {
        std::unique_ptr<ScriptKey> taken = from->DetachKey(key);
        if (!taken) return false;
        ScriptKey& moved = to->AppendKey(std::move(taken));
        m_tree.DeleteItem(item);
        const HTREEITEM made = m_tree.InsertItem(KeyLabel(moved), kKeyImage, kKeyImage, target, TVI_LAST);
        m_tree.SetItemData(made, ItemData(&moved));
    } else {
        std::unique_ptr<Script> taken = from->DetachBlock(BlockOf(item));
        if (!taken) return false;
        Script& moved = to->AppendBlock(std::move(taken));
        m_tree.DeleteItem(item);
        // The position is looked up after the old item is deleted. When a block moves within its
        // own parent, an earlier lookup could have returned the very item that is now gone.
        InsertBlockItems(moved, target, BlockInsertPosition(target));
    }
    MarkModified();
    return true;
}

} // namespace Zint::ZintScript
