// The view's find and replace commands.
#include "ZintScript/ScriptView.h"

#include "ZintScript/ScriptDialogs.h"
#include "ZintScript/ValueText.h"

#include "Platform/ui/Prompt.h"

#include <algorithm>

namespace Zint::ZintScript {

namespace {

// Contains the find text: as it is, and without match case also both in lower case.
bool Contains(const std::string& text, const SearchSettings& s) {
    // Searching "Ab" in "xaBc" fails here and succeeds in lower case, unless match case is set. An
    // empty find text would match everything; OnFind and OnFindNext both stop before that.
    if (text.find(s.findText) != std::string::npos) return true;
    return !s.matchCase && Lowercase(text).find(Lowercase(s.findText)) != std::string::npos;
}

// A value's text as find and replace compare it (Bool values are not searched by find).
std::string SearchText(const ScriptValue& v) { return v.GetType() == kFloat ? FormatFixed(v.GetFloat(), 3, 5) : v.ToText(); }

} // namespace

// The settings are stored only after OK with a text, so a cancelled dialog leaves the previous
// search ready for OnFindNext. The search starts next to the caret, not at the top.
void CScriptView::OnFind() {
    SearchSettings& s = GetSearchSettings();
    FindKeyDialog dlg(this);
    dlg.m_text = s.findText;
    dlg.m_matchCase = s.matchCase;
    dlg.m_searchUp = s.searchUp;
    dlg.m_byValue = s.byValue;
    if (dlg.DoModal() != IDOK || dlg.m_text.empty()) return;
    s.findText = dlg.m_text;
    s.matchCase = dlg.m_matchCase != 0;
    s.searchUp = dlg.m_searchUp != 0;
    s.byValue = dlg.m_byValue != 0;
    OnFindNext();
}

void CScriptView::OnFindNext() {
    if (!GetSearchSettings().findText.empty()) FindFrom(false);
}

// Flattens the tree into a list in display order, then steps from the caret up or down to the
// first match. Collapsed items are included, since the walk uses child and sibling links and not
// visibility.
bool CScriptView::FindFrom(bool restarted) {
    const SearchSettings& s = GetSearchSettings();
    // Every item with a parent, depth first.
    std::vector<HTREEITEM> candidates;
    std::vector<HTREEITEM> stack;
    // Each root is put at the front, so the first one ends up at the back, where the stack is
    // popped.
    for (HTREEITEM r = m_tree.GetRootItem(); r; r = m_tree.GetNextSiblingItem(r)) stack.insert(stack.begin(), r);
    while (!stack.empty()) {
        const HTREEITEM i = stack.back();
        stack.pop_back();
        if (m_tree.GetParentItem(i)) candidates.push_back(i);
        std::vector<HTREEITEM> children;
        for (HTREEITEM c = m_tree.GetChildItem(i); c; c = m_tree.GetNextSiblingItem(c)) children.push_back(c);
        // Children are pushed in reverse so that the first child is popped first and the list
        // keeps tree order.
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    const HTREEITEM caret = m_tree.GetSelectedItem();
    const auto at = std::find(candidates.begin(), candidates.end(), caret);
    long start = 0;
    // The caret itself is skipped: at index 4, a downward search starts at 5 and an upward one at
    // 3. An upward search from index 0 starts at -1 and the loop does not run, hence the signed
    // type.
    if (caret && at != candidates.end()) start = (at - candidates.begin()) + (s.searchUp ? -1 : 1);
    const long step = s.searchUp ? -1 : 1;
    for (long i = start; i >= 0 && i < static_cast<long>(candidates.size()); i += step) {
        const HTREEITEM item = candidates[static_cast<size_t>(i)];
        bool match = false;
        if (const ScriptKey* key = KeyOf(item)) {
            match = Contains(key->GetName(), s);
            // Values are looked at only when searching by value and the name has not matched; the
            // loop ends at the first hit.
            for (size_t v = 0; s.byValue && !match && v < key->GetNumValues(); ++v) {
                const ScriptValue& value = key->GetValue(v);
                // The comparison relies on the numeric order of the type constants: types above
                // kInt are left out.
                if (value.GetType() <= kInt) match = Contains(SearchText(value), s);
            }
        } else if (const Script* block = BlockOf(item)) {
            match = Contains(block->GetName(), s) || (s.byValue && Contains(block->GetId(), s));
        }
        if (match) {
            // The item is made visible first, because the selection walks of CTreeCtrlEx see
            // visible items only. Selecting it also makes it the start of the next search.
            m_tree.EnsureVisible(item);
            m_tree.SelectItem(item);
            return true;
        }
    }
    gui::MessageBox("'" + s.findText + "' not found..", "ZintScript:", MB_OK | MB_ICONINFORMATION, this);
    // The restarted flag limits the recursion to one further pass. With the caret on the root no
    // restart is offered, since that pass already began at the first candidate.
    if (restarted || m_tree.GetSelectedItem() == m_tree.GetRootItem()) return false;
    if (gui::MessageBox("Search from begining?", "ZintScript:", MB_YESNO | MB_ICONINFORMATION, this) != IDYES) return false;
    m_tree.DeselectAll();
    // The root is not among the candidates, so as caret it makes the next pass start at index 0.
    m_tree.SelectItem(m_tree.GetRootItem());
    return FindFrom(true);
}

// Compares whole values, unlike find: "1" does not match the Int 12. Each value keeps its type and
// the replacement is parsed to suit it. The result tells whether any value matched, even if its
// contents stayed the same.
bool CScriptView::ReplaceInKey(ScriptKey& key) const {
    const SearchSettings& s = GetSearchSettings();
    bool changed = false;
    for (size_t i = 0; i < key.GetNumValues(); ++i) {
        ScriptValue& v = key.GetValue(i);
        // An empty search value matches each value of the key; OnReplace allows it only together
        // with a key filter.
        bool match = s.replaceValue.empty();
        if (!match) {
            switch (v.GetType()) {
            case kString:
            case kToken: match = EqualsNoCase(v.GetText(), s.replaceValue); break;
            // Floats are compared as formatted text, so the search value has to be written just as
            // FormatFixed writes the number.
            case kFloat: match = FormatFixed(v.GetFloat(), 3, 5) == s.replaceValue; break;
            case kInt: match = std::to_string(v.GetInt()) == s.replaceValue; break;
            case kBool: match = (v.GetInt() != 0 ? "1" : "0") == s.replaceValue; break;
            default: break;
            }
        }
        if (!match) continue;
        switch (v.GetType()) {
        case kString:
        case kToken: v.SetText(s.replacement); break;
        case kFloat: v.SetFloat(ParseFloat(s.replacement)); break;
        case kInt:
        case kBool: v.SetInt(ParseInt(s.replacement)); break;
        default: break; // keeps its contents, but counts as changed
        }
        changed = true;
    }
    return changed;
}

void CScriptView::OnReplace() {
    if (!m_tree.GetSelectedItem()) return;
    SearchSettings& s = GetSearchSettings();
    ReplaceValueDialog dlg(this);
    dlg.m_value = s.replaceValue;
    dlg.m_replacement = s.replacement;
    dlg.m_keyFilter = s.keyFilter;
    // An empty replacement is refused, so texts cannot be cleared this way. Value and filter may
    // not both be empty, as that would overwrite every value in the selection.
    if (dlg.DoModal() != IDOK || dlg.m_replacement.empty() || (dlg.m_value.empty() && dlg.m_keyFilter.empty())) return;
    s.replaceValue = dlg.m_value;
    s.replacement = dlg.m_replacement;
    s.keyFilter = dlg.m_keyFilter;
    bool anything = false;
    // A key selected along with its block is handled twice, which does no harm: a second match
    // writes the same replacement again.
    for (HTREEITEM item : SelectedItems(true, false)) {
        if (ScriptKey* key = KeyOf(item)) {
            if (!s.keyFilter.empty() && !EqualsNoCase(s.keyFilter, key->GetName())) continue;
            if (!ReplaceInKey(*key)) continue;
            m_tree.EnsureVisible(item);
            m_tree.SetItemText(item, KeyLabel(*key));
            anything = true;
        } else if (Script* block = BlockOf(item)) {
            bool changed = false;
            std::vector<Script*> stack{block};
            while (!stack.empty()) {
                Script* b = stack.back();
                stack.pop_back();
                // ReplaceInKey stands to the left of the || so that it runs for each key; the
                // other way round, the first change would end the replacing.
                for (const auto& k : b->Keys())
                    if (s.keyFilter.empty() || EqualsNoCase(s.keyFilter, k->GetName())) changed = ReplaceInKey(*k) || changed;
                for (const auto& c : b->Blocks()) stack.push_back(c.get());
            }
            if (changed) {
                RefreshKeyLabels(item);
                anything = true;
            }
        }
    }
    if (anything) MarkModified();
}

} // namespace Zint::ZintScript
