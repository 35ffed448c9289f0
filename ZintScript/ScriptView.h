// The view of the script editor: the document's tree in a multi-selection tree control that fills
// the view, and every editing command (create, rename, edit, delete, copy, paste, drag, find,
// replace). Each change is made at once in the control and in the document's tree and marks the
// document modified; there is no undo.
//
// Items: the root item (image 2, no data: the document's root), blocks (image 0, their Script) and
// keys (image 1, their ScriptKey). Under a block come its child blocks, then its keys.
#pragma once

#include "ZintScript/Script.h"
#include "ZintScript/TreeCtrlEx.h"

#include "Platform/ui/Controls.h"
#include "Platform/ui/View.h"

#include <memory>
#include <string>
#include <vector>

namespace Zint::ZintScript {

class CScriptDoc;

// The clipboard format the application registered at start-up ("Zint VScript Clipboard"), 0 before.
uint32_t GetScriptClipboardFormat();
void SetScriptClipboardFormat(uint32_t format);

// What find and replace remember for the run of the program.
struct SearchSettings {
    std::string findText;
    bool matchCase = false;
    bool searchUp = false;
    bool byValue = false;
    std::string replaceValue;
    std::string replacement;
    std::string keyFilter;
};
SearchSettings& GetSearchSettings();

class CScriptView : public gui::View {
public:
    static constexpr int kBlockImage = 0;
    static constexpr int kKeyImage = 1;
    static constexpr int kRootImage = 2;

    CScriptView();
    ~CScriptView() override;

    CScriptDoc* GetScriptDoc() const;
    Script* GetRoot() const;
    CTreeCtrlEx& GetTree() { return m_tree; }
    bool HasTree() const { return m_tree.IsWindow(); }

    // After every new or opened document.
    void OnInitialUpdate() override;
    void OnUpdate(gui::View* sender, int64_t hint) override;
    void OnDraw() override {}

    // The tree.
    void RebuildTree();
    HTREEITEM InsertBlockItems(Script& block, HTREEITEM parent, HTREEITEM after);
    // Every key item at and below the item is made visible and labelled anew.
    void RefreshKeyLabels(HTREEITEM item);
    static std::string BlockLabel(const Script& block);
    static std::string KeyLabel(const ScriptKey& key);
    bool IsKeyItem(HTREEITEM item) const;
    // The block an item stands for (the document's root for the root item), null for keys.
    Script* BlockOf(HTREEITEM item) const;
    ScriptKey* KeyOf(HTREEITEM item) const;
    // The data of an item that stands for a block or a key.
    template <class T> static uint64_t ItemData(T* entry) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(entry)); }
    // The child to put a new block item after: the last child block before the first key.
    HTREEITEM BlockInsertPosition(HTREEITEM target) const;
    void MarkModified();

    // Commands.
    void OnDelete();
    void OnCreateBlock();
    void OnCreateKey();
    void OnChangeBlockName();
    void OnChangeBlockId();
    void OnChangeKeyName();
    void OnEditKey();
    void OnCopy();
    void OnPaste();
    void OnFind();
    void OnFindNext();
    void OnReplace();
    void OnContextMenu();
    // The caret key edited in place (a double click, Enter).
    void QuickEdit();
    // The context menu at a point of the view's client area.
    void ShowContextMenu(gui::Point client);

    // Moving entries.
    bool IsDragging() const { return m_dragging; }
    void BeginDrag(HTREEITEM underCursor, gui::Point client);
    void DragOver(gui::Point client);
    void Drop();
    // Moves one entry under a target block item; false when refused (onto itself or into its own subtree).
    bool MoveItem(HTREEITEM item, HTREEITEM target);

    bool OnNotify(uint64_t wParam, gui::NotifyHeader& header, int64_t& result) override;
    void OnSize(uint32_t type, int cx, int cy) override;
    void OnSetFocus(gui::Window* old) override;
    void OnRButtonDown(uint32_t flags, gui::Point p) override;
    void OnMouseMove(uint32_t flags, gui::Point p) override;
    void OnLButtonUp(uint32_t flags, gui::Point p) override;

private:
    // The selected items in tree order, each with a parent unless `withRoot`, without those inside
    // another collected block when `outermost`.
    std::vector<HTREEITEM> SelectedItems(bool withRoot, bool outermost) const;
    bool IsAncestorItem(HTREEITEM ancestor, HTREEITEM item) const;
    void CreateEntry(bool block);
    bool ChangeText(const char* caption, std::string& text);
    bool FindFrom(bool restarted);
    bool ReplaceInKey(ScriptKey& key) const;
    void OnTreeKeyDown(const gui::NMTVKEYDOWN& key);
    void EndDrag();

    CTreeCtrlEx m_tree;
    gui::ImageList m_images{16, 16, 0x20};
    bool m_dragging = false;
    bool m_quickEdit = false;
    bool m_contextMenu = false;
    HTREEITEM m_dragItem = 0;
    HTREEITEM m_dropTarget = 0;
    std::unique_ptr<gui::DragImage> m_dragImage;
    std::vector<HTREEITEM> m_moved;
};

} // namespace Zint::ZintScript
