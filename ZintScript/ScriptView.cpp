// The script view: the tree and its labels, the messages and notifications, the keys and the context
// menu. The commands are in ScriptViewEdit.cpp, ScriptViewClipboard.cpp and ScriptViewFind.cpp.
#include "ZintScript/ScriptView.h"

#include "ZintScript/ScriptDialogs.h"
#include "ZintScript/ScriptDoc.h"
#include "ZintScript/ScriptResources.h"

#include "Platform/ui/App.h"
#include "Platform/ui/Clipboard.h"
#include "Platform/ui/FrameWnd.h"
#include "Platform/ui/Keys.h"
#include "Platform/ui/Menu.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"
#include "Platform/ui/Resources.h"

namespace Zint::ZintScript {

using namespace res;

namespace {
// Zero until SetScriptClipboardFormat is called. It is shared by all views, and the Paste handler
// asks the clipboard for this format.
uint32_t g_clipboardFormat = 0;

} // namespace

uint32_t GetScriptClipboardFormat() { return g_clipboardFormat; }
void SetScriptClipboardFormat(uint32_t format) { g_clipboardFormat = format; }

// One object for the whole program, made on first use. Find text therefore outlives a single
// search, which is what lets Find Next run without a dialog.
SearchSettings& GetSearchSettings() {
    static SearchSettings settings;
    return settings;
}

// Sets up the images and the command tables; the tree window is made later, in OnInitialUpdate.
// The order of the three Add calls gives the image indices, so it must agree with kBlockImage,
// kKeyImage and kRootImage. A mismatch would do more than show wrong pictures, since IsKeyItem
// tells keys from blocks by image.
CScriptView::CScriptView() {
    m_images.Add(IDI_BLOCK);
    m_images.Add(IDI_KEY);
    m_images.Add(IDI_ROOT);

    MapCommand(ID_DELETE, [this] { OnDelete(); });
    MapCommand(ID_CREATE_BLOCK, [this] { OnCreateBlock(); });
    MapCommand(ID_CREATE_KEY, [this] { OnCreateKey(); });
    MapCommand(ID_BLOCK_NAME, [this] { OnChangeBlockName(); });
    MapCommand(ID_BLOCK_ID, [this] { OnChangeBlockId(); });
    MapCommand(ID_KEY_NAME, [this] { OnChangeKeyName(); });
    MapCommand(ID_EDIT_KEY, [this] { OnEditKey(); });
    MapCommand(ID_COPY, [this] { OnCopy(); });
    MapCommand(ID_PASTE, [this] { OnPaste(); });
    MapCommand(ID_FIND, [this] { OnFind(); });
    MapCommand(ID_FIND_NEXT, [this] { OnFindNext(); });
    MapCommand(ID_REPLACE, [this] { OnReplace(); });
    MapCommand(ID_CONTEXT_MENU, [this] { OnContextMenu(); });

    MapUpdate(ID_FIND_NEXT, [](gui::CmdUI& ui) { ui.Enable(!GetSearchSettings().findText.empty()); });
    MapUpdate(ID_REPLACE, [this](gui::CmdUI& ui) { ui.Enable(m_tree.GetSelectedItem() != 0); });
    // The context menu's rules; in the main menu only the clipboard's content counts for Paste.
    MapUpdate(ID_PASTE, [this](gui::CmdUI& ui) {
        const HTREEITEM caret = m_tree.GetSelectedItem();
        const bool data = gui::IsClipboardFormatAvailable(g_clipboardFormat);
        ui.Enable(data && !(m_contextMenu && IsKeyItem(caret)));
    });
    // Item data of zero marks the root, so the name and ID commands are off for it, as they are
    // for keys and for an empty selection.
    auto blockCommand = [this](gui::CmdUI& ui) {
        const HTREEITEM caret = m_tree.GetSelectedItem();
        ui.Enable(caret && m_tree.GetItemData(caret) != 0 && !IsKeyItem(caret));
    };
    MapUpdate(ID_BLOCK_NAME, blockCommand);
    MapUpdate(ID_BLOCK_ID, blockCommand);
    auto keyCommand = [this](gui::CmdUI& ui) { ui.Enable(IsKeyItem(m_tree.GetSelectedItem())); };
    MapUpdate(ID_KEY_NAME, keyCommand);
    MapUpdate(ID_EDIT_KEY, keyCommand);
    // Blocks and keys can both be deleted, but not the root, whose data is zero.
    MapUpdate(ID_DELETE, [this](gui::CmdUI& ui) {
        const HTREEITEM caret = m_tree.GetSelectedItem();
        ui.Enable(caret && m_tree.GetItemData(caret) != 0);
    });
}

// The tree was given a pointer to m_images, so its window is destroyed here, before the members
// go.
CScriptView::~CScriptView() {
    if (m_tree.IsWindow()) m_tree.DestroyWindow();
}

CScriptDoc* CScriptView::GetScriptDoc() const { return dynamic_cast<CScriptDoc*>(GetDocument()); }

// Null when the view has no document or one of another class; callers have to test for it.
Script* CScriptView::GetRoot() const {
    CScriptDoc* doc = GetScriptDoc();
    return doc ? doc->GetRoot() : nullptr;
}

// Runs again for each later document through OnUpdate with hint 0. The tree window is made only
// once; after that it is emptied and filled anew, because its items hold raw pointers into the
// previous script.
void CScriptView::OnInitialUpdate() {
    // The view's own part of the initial update: a paint.
    Invalidate();
    const gui::Rect client = GetClientRect();
    if (!m_tree.IsWindow()) {
        m_tree.Create(WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                      client, this, IDC_TREE);
    } else {
        m_tree.DeleteAllItems();
    }
    m_tree.ModifyStyle(0, TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT);
    m_tree.SetImageList(&m_images, TVSIL_NORMAL);
    RebuildTree();
}

void CScriptView::OnUpdate(gui::View* sender, int64_t hint) {
    // A new or opened document after the first: as the initial update.
    if (hint == 0) OnInitialUpdate();
    else View::OnUpdate(sender, hint);
}

// A block named Door with the ID 3 reads "Door [ 3 ]"; without an ID it reads "Door".
std::string CScriptView::BlockLabel(const Script& block) {
    if (block.GetId().empty()) return block.GetName();
    return block.GetName() + " [ " + block.GetId() + " ]";
}

// A key named Size whose values read 1 and 2 gives "Size = 1, 2;". A key without values is its
// bare name, with no sign or semicolon.
std::string CScriptView::KeyLabel(const ScriptKey& key) {
    if (key.GetNumValues() == 0) return key.GetName();
    std::string label = key.GetName() + " = ";
    for (size_t i = 0; i < key.GetNumValues(); ++i) {
        if (i) label += ", ";
        label += key.GetValue(i).ToText();
    }
    return label + ";";
}

// The image is the only mark of an item's kind, as the item data is an untyped pointer. A key's
// image must therefore stay kKeyImage. A null item, or one whose image cannot be read, counts as
// no key.
bool CScriptView::IsKeyItem(HTREEITEM item) const {
    int image = -1, selected = -1;
    return item && m_tree.GetItemImage(item, image, selected) && image == kKeyImage;
}

// Null for a null or stale item and for a key. Data of zero stands for the root, which is taken
// from the document and may itself be null.
Script* CScriptView::BlockOf(HTREEITEM item) const {
    if (!item || !m_tree.IsItem(item) || IsKeyItem(item)) return nullptr;
    const uint64_t data = m_tree.GetItemData(item);
    return data ? reinterpret_cast<Script*>(static_cast<uintptr_t>(data)) : GetRoot();
}

// The pointer is not owned and is good only while the script keeps the key, so an item must not
// outlast its key.
ScriptKey* CScriptView::KeyOf(HTREEITEM item) const {
    if (!IsKeyItem(item)) return nullptr;
    return reinterpret_cast<ScriptKey*>(static_cast<uintptr_t>(m_tree.GetItemData(item)));
}

// Keeps child blocks ahead of keys, the order InsertBlockItems builds. With children A, B and key
// k the answer is B; with only k it is TVI_FIRST. The scan stops at the first key, so a block
// placed behind a key would be missed.
HTREEITEM CScriptView::BlockInsertPosition(HTREEITEM target) const {
    HTREEITEM after = TVI_FIRST;
    for (HTREEITEM c = m_tree.GetChildItem(target); c && !IsKeyItem(c); c = m_tree.GetNextSiblingItem(c)) after = c;
    return after;
}

// Adds the block and everything below it, and returns the block's own item. The caller's position
// applies to that item alone; descendants are appended in script order, blocks before keys.
HTREEITEM CScriptView::InsertBlockItems(Script& block, HTREEITEM parent, HTREEITEM after) {
    const HTREEITEM item = m_tree.InsertItem(BlockLabel(block), kBlockImage, kBlockImage, parent, after);
    m_tree.SetItemData(item, ItemData(&block));
    for (const auto& child : block.Blocks()) InsertBlockItems(*child, item, TVI_LAST);
    for (const auto& key : block.Keys()) {
        const HTREEITEM k = m_tree.InsertItem(KeyLabel(*key), kKeyImage, kKeyImage, item, TVI_LAST);
        m_tree.SetItemData(k, ItemData(key.get()));
    }
    return item;
}

void CScriptView::RebuildTree() {
    if (!m_tree.IsWindow()) return;
    m_tree.DeleteAllItems();
    if (Script* root = GetRoot()) InsertBlockItems(*root, TVI_ROOT, TVI_LAST);
    if (const HTREEITEM first = m_tree.GetRootItem()) {
        // InsertBlockItems treated the root as an ordinary block. Clearing its data and changing
        // its image make it the root to BlockOf and to the update handlers.
        m_tree.SetItemData(first, 0);
        m_tree.Expand(first, TVE_EXPAND);
        m_tree.SetItemImage(first, kRootImage, kRootImage);
    }
}

// Walks the item and all its descendants with a list of its own. Later siblings are taken first,
// so the topmost key is the last one passed to EnsureVisible.
void CScriptView::RefreshKeyLabels(HTREEITEM item) {
    std::vector<HTREEITEM> stack{item};
    while (!stack.empty()) {
        const HTREEITEM i = stack.back();
        stack.pop_back();
        if (ScriptKey* key = KeyOf(i)) {
            m_tree.EnsureVisible(i);
            m_tree.SetItemText(i, KeyLabel(*key));
        }
        for (HTREEITEM c = m_tree.GetChildItem(i); c; c = m_tree.GetNextSiblingItem(c)) stack.push_back(c);
    }
}

void CScriptView::MarkModified() {
    gui::App* app = gui::App::Get();
    gui::FrameWnd* frame = app ? app->GetMainWnd() : nullptr;
    // The frame's active document comes first; the view's own serves only when there is no
    // application or main window. A frame without an active document marks nothing.
    if (gui::Document* doc = frame ? frame->GetActiveDocument() : GetDocument()) doc->SetModifiedFlag(true);
}

// An item is not its own ancestor.
bool CScriptView::IsAncestorItem(HTREEITEM ancestor, HTREEITEM item) const {
    for (HTREEITEM p = m_tree.GetParentItem(item); p; p = m_tree.GetParentItem(p))
        if (p == ancestor) return true;
    return false;
}

// With outermost set, anything under an already listed block is dropped: block A selected together
// with its key k gives just A. This needs the selection to yield a block before its descendants. A
// root left out by withRoot is skipped before it is remembered, so it does not hide the items
// below it.
std::vector<HTREEITEM> CScriptView::SelectedItems(bool withRoot, bool outermost) const {
    std::vector<HTREEITEM> items, blocks;
    for (HTREEITEM i = m_tree.FirstSelected(); i; i = m_tree.NextSelected(i)) {
        if (!withRoot && !m_tree.GetParentItem(i)) continue;
        if (outermost) {
            bool inside = false;
            for (HTREEITEM b : blocks) inside = inside || IsAncestorItem(b, i);
            if (inside) continue;
            if (!IsKeyItem(i)) blocks.push_back(i);
        }
        items.push_back(i);
    }
    return items;
}

// ---- messages -------------------------------------------------------------------------------------

void CScriptView::OnSize(uint32_t, int cx, int cy) {
    // A size message can come before OnInitialUpdate has made the tree.
    if (m_tree.IsWindow()) {
        const gui::Rect r = m_tree.GetWindowRectInParent();
        m_tree.MoveWindow(gui::Rect::FromSize(r.left, r.top, cx, cy));
        m_tree.ShowWindow(SW_SHOW);
    }
}

void CScriptView::OnSetFocus(gui::Window*) {
    if (m_tree.IsWindow()) m_tree.SetFocus();
}

void CScriptView::OnRButtonDown(uint32_t, gui::Point p) { ShowContextMenu(p); }

void CScriptView::OnMouseMove(uint32_t, gui::Point p) {
    if (m_dragging) DragOver(p);
}

void CScriptView::OnLButtonUp(uint32_t, gui::Point) {
    if (m_dragging) Drop();
}

// Other controls' notifications return false and are left to others; every one from the tree is
// answered with zero. The code decides which structure the header really is, so each cast is valid
// only under its own case.
bool CScriptView::OnNotify(uint64_t, gui::NotifyHeader& header, int64_t& result) {
    if (header.idFrom != IDC_TREE || header.from != m_tree.GetId()) return false;
    switch (header.code) {
    case TVN_KEYDOWN: OnTreeKeyDown(static_cast<gui::NMTVKEYDOWN&>(header)); break;
    case TVN_BEGINDRAG: {
        const auto& nm = static_cast<gui::NMTREEVIEW&>(header);
        BeginDrag(nm.itemNew.hItem, nm.ptDrag);
        break;
    }
    case NM_RDOWN: ShowContextMenu(static_cast<gui::NotifyPoint&>(header).pt); break;
    case NM_DBLCLK: QuickEdit(); break;
    case NM_CLICK:
        // A release during a drag may be reported by the tree as a click, so the drop is made here
        // as well as in OnLButtonUp.
        if (m_dragging) Drop();
        break;
    default: break;
    }
    result = 0;
    return true;
}

void CScriptView::QuickEdit() {
    // The flag is up only while OnEditKey runs, which sets Enter and double-click apart from the
    // menu command.
    m_quickEdit = true;
    OnEditKey();
    m_quickEdit = false;
}

void CScriptView::OnTreeKeyDown(const gui::NMTVKEYDOWN& key) {
    switch (key.wVKey) {
    case VK_RETURN: QuickEdit(); break;
    case VK_INSERT: {
        InsertSome dlg(this);
        if (dlg.DoModal() != IDOK) return;
        if (dlg.m_keyChosen) OnCreateKey();
        else OnCreateBlock();
        break;
    }
    case VK_UP:
    case VK_DOWN:
        // With nothing selected, the arrows have no place to start from, so the root is selected
        // first.
        if (!m_tree.GetSelectedItem()) m_tree.SelectItem(m_tree.GetRootItem());
        break;
    // This call does not pass the ID_DELETE update handler, so OnDelete cannot assume that the
    // caret may be deleted.
    case VK_DELETE: OnDelete(); break;
    default: break;
    }
}

void CScriptView::OnContextMenu() {
    // For the keyboard, the menu opens just inside the caret's label: a label at 40, 32 gives 50,
    // 37. Without a caret or a rectangle it opens at the view's corner.
    gui::Point p{0, 0};
    if (const HTREEITEM caret = m_tree.GetSelectedItem()) {
        gui::Rect text;
        if (m_tree.GetItemRect(caret, &text, true)) p = {text.left + 10, text.top + 5};
    }
    ShowContextMenu(p);
}

void CScriptView::ShowContextMenu(gui::Point client) {
    const gui::Point screen = ClientToScreen(client);
    gui::Menu menu = gui::LoadMenu(IDR_TREE_MENU);
    gui::Menu* popup = menu.GetSubMenu(0);
    if (!popup) return;
    const HTREEITEM caret = m_tree.GetSelectedItem();
    const bool withData = caret && m_tree.GetItemData(caret) != 0;
    // Items 0 and 1 are the Blocks and Keys submenus of menu 132, found by position; moving them
    // in the resource text would disable the wrong entries. The root, or no caret, turns both off.
    gui::MenuItem* blocks = popup->GetItem(0);
    gui::MenuItem* keys = popup->GetItem(1);
    if (withData && !IsKeyItem(caret) && keys) keys->enabled = false;
    if (withData && IsKeyItem(caret) && blocks) blocks->enabled = false;
    if (!withData) {
        if (blocks) blocks->enabled = false;
        if (keys) keys->enabled = false;
    }
    // Delete and Paste take their states from the update handlers as the menu opens.
    m_contextMenu = true;
    // A command chosen from the menu may destroy this view, so its id is taken while the view
    // surely exists.
    const gui::WindowId self = GetId();
    popup->TrackPopupMenu(gui::TPM_LEFTALIGN | gui::TPM_RIGHTBUTTON, screen, this);
    // The member is touched only if the id still leads to this view. The flag has to be cleared,
    // or Paste in the main menu would stay off for keys.
    if (Window::FromId(self) == this) m_contextMenu = false;
}

} // namespace Zint::ZintScript
