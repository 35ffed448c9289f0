/*
 * Each list row carries a pointer to its value in m_key as item data. The button handlers and the
 * double click take the selected row, turn it back into a value with ValueOfRow, change that value
 * and redraw the row through ShowRow. OnInitDialog fills the rows from m_key, so the key must be
 * set before the dialog opens. EditValueInPlace does not depend on the list and picks its dialog
 * from the value's type code.
 */
#include "ZintScript/EditKey.h"

#include "ZintScript/ScriptDialogs.h"
#include "ZintScript/ScriptResources.h"
#include "ZintScript/ValueText.h"

#include "Platform/ui/ListCtrl.h"
#include "Platform/ui/Prompt.h"

#include <algorithm>

namespace Zint::ZintScript {

using namespace res;

// The value is touched only after OK, so Cancel leaves it as it was and returns false, which tells
// the caller that no redraw is needed.
bool EditValueInPlace(ScriptValue& value, gui::Window* parent) {
    const uint32_t type = value.GetType();
    if (type == kBool) {
        CChangeBool dlg(parent);
        dlg.m_value = value.GetInt() != 0;
        if (dlg.DoModal() != IDOK) return false;
        value.SetInt(dlg.m_value ? 1 : 0);
        return true;
    }
    const char* title = type == kString ? "Edit string:" : type == kFloat ? "Input float:"
                      : type == kToken  ? "Edit token:"  : type == kInt   ? "Input int: " : nullptr;
    if (!title) return false;
    CChangeString dlg(parent);
    dlg.m_title = title;
    // The number becomes text here and is parsed back by the matching branch below, so both type
    // chains must stay in step. String and token share the plain text path.
    dlg.m_text = type == kFloat ? FormatFixed(value.GetFloat(), 6) : type == kInt ? std::to_string(value.GetInt()) : value.GetText();
    if (dlg.DoModal() != IDOK) return false;
    if (type == kFloat) value.SetFloat(ParseFloat(dlg.m_text));
    else if (type == kInt) value.SetInt(ParseInt(dlg.m_text));
    else value.SetText(dlg.m_text);
    return true;
}

EditKey::EditKey(gui::Window* parent) : Dialog(IDD_EDIT_KEY, parent) {
    MapCommand(IDC_CHANGE_TYPE, [this] { ChangeSelectedType(); });
    MapCommand(IDC_ADD, [this] { AddValue(); });
    MapCommand(IDC_REMOVE, [this] { RemoveSelected(); });
}

gui::ListCtrl* EditKey::List() const { return GetControl<gui::ListCtrl>(IDC_VALUES); }

bool EditKey::OnInitDialog() {
    Dialog::OnInitDialog();
    gui::ListCtrl* list = List();
    if (!list) return true;
    const int width = list->GetClientRect().Width();
    // The shares add up to 99 percent and round down, so the columns stay inside the client width:
    // 400 gives 40, 240 and 116, together 396.
    list->InsertColumn(0, "Num", LVCFMT_CENTER, width * 10 / 100);
    list->InsertColumn(1, "Value", LVCFMT_LEFT, width * 60 / 100);
    list->InsertColumn(2, "Type", LVCFMT_LEFT, width * 29 / 100);
    list->SetExtendedStyle(list->GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    for (size_t i = 0; i < m_key.GetNumValues(); ++i) {
        const int row = list->InsertItem(static_cast<int>(i), std::to_string(i + 1));
        ShowRow(row, m_key.GetValue(i));
    }
    return true;
}

// Needs an existing list and row; callers have already checked the list, directly or through
// ValueOfRow.
void EditKey::ShowRow(int row, const ScriptValue& value) {
    gui::ListCtrl* list = List();
    list->SetItemText(row, 1, value.ToText());
    list->SetItemText(row, 2, ScriptValue::TypeName(value.GetType()));
    // The row remembers its value.
    list->SetItemData(row, reinterpret_cast<uintptr_t>(&value));
}

int EditKey::SelectedRow() const {
    gui::ListCtrl* list = List();
    // The search starts before row 0 and gives the first selected row, or -1 if there is none,
    // which ValueOfRow turns into null.
    return list ? list->GetNextItem(-1, LVNI_SELECTED) : -1;
}

ScriptValue* EditKey::ValueOfRow(int row) const {
    gui::ListCtrl* list = List();
    if (!list || row < 0) return nullptr;
    // The stored pointer is only compared until it matches a value of m_key, so a stale one is
    // never dereferenced.
    auto* value = reinterpret_cast<ScriptValue*>(static_cast<uintptr_t>(list->GetItemData(row)));
    // Only a value of the working copy.
    for (const auto& v : m_key.Values())
        if (v.get() == value) return value;
    return nullptr;
}

bool EditKey::OnNotify(uint64_t, gui::NotifyHeader& header, int64_t&) {
    if (header.idFrom != IDC_VALUES || header.code != NM_DBLCLK) return false;
    // A double click with no row selected ends quietly, because ValueOfRow gives null for row -1.
    EditSelected();
    return true;
}

void EditKey::EditSelected() {
    const int row = SelectedRow();
    if (ScriptValue* value = ValueOfRow(row); value && EditValueInPlace(*value, this)) ShowRow(row, *value);
}

void EditKey::AddValue() {
    ChangeValueType dlg(this);
    dlg.m_title = "Select value type:";
    dlg.m_code = kFloat;
    if (dlg.DoModal() != IDOK || dlg.m_code < 0) return;
    // The value joins the key before the list is looked up, so it is kept even when there is no
    // row to show it.
    ScriptValue& value = m_key.AddValue(static_cast<uint32_t>(dlg.m_code));
    gui::ListCtrl* list = List();
    if (!list) return;
    const int count = list->GetItemCount();
    const int row = list->InsertItem(count, std::to_string(count + 1));
    ShowRow(row, value);
}

void EditKey::RemoveSelected() {
    const int row = SelectedRow();
    ScriptValue* value = ValueOfRow(row);
    if (!value) return;
    if (gui::MessageBox("Delete value?", "Zint Script:", MB_YESNO | MB_ICONINFORMATION, this) != IDYES) return;
    // RemoveValue takes an index while the row holds a pointer, so the position is searched first.
    // The row goes last, since its item data was needed to find the value.
    for (size_t i = 0; i < m_key.GetNumValues(); ++i)
        if (&m_key.GetValue(i) == value) {
            m_key.RemoveValue(i);
            break;
        }
    List()->DeleteItem(row);
}

void EditKey::ChangeSelectedType() {
    const int row = SelectedRow();
    ScriptValue* value = ValueOfRow(row);
    if (!value) return;
    ChangeValueType dlg(this);
    dlg.m_title = "Select new value type:";
    // A type code above kBool goes in as -1; if the code is still negative after OK, nothing is
    // converted.
    dlg.m_code = value->GetType() <= kBool ? static_cast<int>(value->GetType()) : -1;
    if (dlg.DoModal() != IDOK || dlg.m_code < 0) return;
    value->ConvertType(static_cast<uint32_t>(dlg.m_code));
    ShowRow(row, *value);
}

} // namespace Zint::ZintScript
