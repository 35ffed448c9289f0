// The view's commands that create, rename, edit and delete entries.
#include "ZintScript/ScriptView.h"

#include "ZintScript/EditKey.h"
#include "ZintScript/ScriptDialogs.h"

#include "Platform/ui/Prompt.h"

namespace Zint::ZintScript {

namespace {

// The values a new key of a type from the "Type:" list starts with.
void AddValuesOfType(ScriptKey& key, int type) {
    // A type without a case adds nothing, and so does Variable: the key then starts with no
    // values.
    switch (static_cast<NewKeyType>(type)) {
    case NewKeyType::String: key.AddValue(kString); break;
    case NewKeyType::Float: key.AddValue(kFloat); break;
    case NewKeyType::Token: key.AddValue(kToken); break;
    case NewKeyType::Int: key.AddValue(kInt); break;
    case NewKeyType::Bool: key.AddValue(kBool); break;
    case NewKeyType::Float2:
    case NewKeyType::Float3:
    case NewKeyType::Float4:
        // The count follows from the distance to Float2: Float2 gives 0 + 2 = 2 values, Float4
        // gives 2 + 2 = 4. This needs the three enumerators to stay consecutive and in this order.
        for (int i = 0; i < type - static_cast<int>(NewKeyType::Float2) + 2; ++i) key.AddValue(kFloat);
        break;
    case NewKeyType::Int2:
    case NewKeyType::Int3:
    case NewKeyType::Int4:
        // Same reckoning from Int2, so Int3 gives 1 + 2 = 3 values and the Int enumerators must
        // stay consecutive as well.
        for (int i = 0; i < type - static_cast<int>(NewKeyType::Int2) + 2; ++i) key.AddValue(kInt);
        break;
    case NewKeyType::Variable: break;
    }
}


} // namespace

// Both create commands run through here: dialog, name check, target, then the document and the
// tree. Nothing is changed until all the checks have passed.
void CScriptView::CreateEntry(bool block) {
    if (!GetRoot()) return;
    std::string name, id;
    int type = 0;
    if (block) {
        NewBlock dlg(this);
        if (dlg.DoModal() != IDOK) return;
        name = dlg.m_name;
        id = dlg.m_id;
    } else {
        NewKey dlg(this);
        if (dlg.DoModal() != IDOK) return;
        name = dlg.m_name;
        type = dlg.m_type;
    }
    // Just the name is required; a block may be created with an empty id.
    if (name.empty()) {
        gui::MessageBox(block ? "Name must be specified for block" : "Name must be specified for key", "Error:",
                        MB_OK | MB_ICONERROR, this);
        return;
    }
    HTREEITEM target = m_tree.GetSelectedItem();
    // The target is the caret block, the parent of a caret key, or the root when there is no
    // caret.
    if (target && IsKeyItem(target)) target = m_tree.GetParentItem(target);
    if (!target) target = m_tree.GetRootItem();
    Script* parent = BlockOf(target);
    if (!target || !parent) return;
    if (block) {
        Script& made = parent->AppendBlock(std::make_unique<Script>(name, id));
        // Child blocks are listed before keys, so the block item goes behind the last child block,
        // while a key item below can simply go last.
        InsertBlockItems(made, target, BlockInsertPosition(target));
    } else {
        auto key = std::make_unique<ScriptKey>(name);
        // A negative type skips the values and leaves the key empty.
        if (type >= 0) AddValuesOfType(*key, type);
        ScriptKey& made = parent->AppendKey(std::move(key));
        const HTREEITEM item = m_tree.InsertItem(KeyLabel(made), kKeyImage, kKeyImage, target, TVI_LAST);
        m_tree.SetItemData(item, ItemData(&made));
    }
    MarkModified();
}

void CScriptView::OnCreateBlock() { CreateEntry(true); }
void CScriptView::OnCreateKey() { CreateEntry(false); }

// The text goes in as the dialog's start value and is overwritten only when true is returned, so
// callers can apply it without comparing. Pressing OK on an unchanged text also returns true and
// marks the document modified.
bool CScriptView::ChangeText(const char* caption, std::string& text) {
    CChangeString dlg(this);
    dlg.m_title = caption;
    dlg.m_text = text;
    // An empty text changes nothing (so an id cannot be cleared here).
    if (dlg.DoModal() != IDOK || dlg.m_text.empty()) return false;
    text = dlg.m_text;
    return true;
}

void CScriptView::OnChangeBlockName() {
    const HTREEITEM caret = m_tree.GetSelectedItem();
    // The root item has no item data, so this test keeps the document's root from being renamed,
    // although BlockOf would return it.
    if (!caret || IsKeyItem(caret) || !m_tree.GetItemData(caret)) return;
    Script* block = BlockOf(caret);
    std::string text = block->GetName();
    if (!ChangeText("Change block name:", text)) return;
    block->SetName(text);
    m_tree.SetItemText(caret, BlockLabel(*block));
    MarkModified();
}

void CScriptView::OnChangeBlockId() {
    const HTREEITEM caret = m_tree.GetSelectedItem();
    if (!caret || IsKeyItem(caret) || !m_tree.GetItemData(caret)) return;
    Script* block = BlockOf(caret);
    std::string text = block->GetId();
    if (!ChangeText("Change block ID:", text)) return;
    block->SetId(text);
    m_tree.SetItemText(caret, BlockLabel(*block));
    MarkModified();
}

void CScriptView::OnChangeKeyName() {
    const HTREEITEM caret = m_tree.GetSelectedItem();
    ScriptKey* key = KeyOf(caret);
    if (!key) return;
    std::string text = key->GetName();
    if (!ChangeText("Change key name:", text)) return;
    key->SetName(text);
    m_tree.SetItemText(caret, KeyLabel(*key));
    MarkModified();
}

void CScriptView::OnEditKey() {
    const HTREEITEM caret = m_tree.GetSelectedItem();
    ScriptKey* key = KeyOf(caret);
    if (!key) return;
    // Quick editing is for keys with exactly one value and changes that value directly in the
    // document. A key with none or several goes to the dialog even in quick mode.
    if (m_quickEdit && key->GetNumValues() == 1) {
        if (!EditValueInPlace(key->GetValue(0), this)) return;
        MarkModified();
        m_tree.SetItemText(caret, KeyLabel(*key));
        return;
    }
    // The dialog works on a key of its own, filled with copies of the values, so cancelling leaves
    // the document as it was.
    EditKey dlg(this);
    dlg.m_key.CopyValuesFrom(*key);
    if (dlg.DoModal() != IDOK) return;
    // The key may have gone while the dialog ran.
    if (KeyOf(caret) != key) return;
    MarkModified();
    key->CopyValuesFrom(dlg.m_key);
    m_tree.SetItemText(caret, KeyLabel(*key));
}

// The root is left out, and so are items inside another selected block: deleting the block removes
// them, and their handles would be stale by the time the loops got there.
void CScriptView::OnDelete() {
    if (!m_tree.GetSelectedItem() || !GetRoot()) return;
    std::vector<HTREEITEM> keys, blocks;
    for (HTREEITEM i : SelectedItems(false, true)) (IsKeyItem(i) ? keys : blocks).push_back(i);
    if (keys.empty() && blocks.empty()) return;
    // One block among the items is enough for the group question, whatever the number of keys.
    // Without blocks, one key asks "Delete key?" and three ask "Delete keys?".
    const char* question = !blocks.empty() ? "Delete group?" : keys.size() == 1 ? "Delete key?" : "Delete keys?";
    if (gui::MessageBox(question, "Zint Script:", MB_YESNO | MB_ICONINFORMATION, this) != IDYES) return;
    for (HTREEITEM i : keys) {
        Script* parent = BlockOf(m_tree.GetParentItem(i));
        if (!parent) continue;
        // The document entry goes before the tree item, because KeyOf needs the item to find the
        // key.
        parent->DeleteKey(KeyOf(i));
        m_tree.DeleteItem(i);
    }
    for (HTREEITEM i : blocks) {
        Script* parent = BlockOf(m_tree.GetParentItem(i));
        if (!parent) continue;
        // Same order as for keys: BlockOf reads the item, so the item must outlive the block's
        // removal from its parent.
        parent->DeleteBlock(BlockOf(i));
        m_tree.DeleteItem(i);
    }
    MarkModified();
}

} // namespace Zint::ZintScript
