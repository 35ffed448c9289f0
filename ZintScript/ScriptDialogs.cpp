/*
 * Moves values between dialog controls and the public fields callers fill in and read. Each
 * DoDataExchange serves both directions, and the exchange object says which one is running. The
 * OnInitDialog methods share an order: limits, captions and list items are set before the base
 * call, focus and selection after it. The OnCancel overrides save the controls to the fields
 * before the base class ends the dialog.
 */
#include "ZintScript/ScriptDialogs.h"

#include "ZintScript/Script.h"
#include "ZintScript/ScriptArchive.h"
#include "ZintScript/ScriptResources.h"

#include "Platform/ui/ComboBox.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/Edit.h"

namespace Zint::ZintScript {

using namespace res;

namespace {
// The position in the list is the value code that ChangeValueType stores in m_code, so "Token" is
// 2. Reordering the names would change what a choice means.
const char* const kValueTypes[] = {"String", "Float", "Token", "Int", "Bool"};
// Must keep the order of NewKeyType, as NewKey::m_type holds the bare list index: "Float2" is 5
// and "Variable" 11.
const char* const kKeyTypes[] = {"String", "Float", "Token", "Int", "Bool", "Float2",
                                 "Float3", "Float4", "Int2", "Int3", "Int4", "Variable"};

// Empties the list first, so a second fill does not double the items. A dialog without such a
// combo box is left as it is.
void FillCombo(gui::Dialog& dialog, uint32_t id, const char* const* items, size_t count) {
    if (auto* c = dialog.GetControl<gui::ComboBox>(id)) {
        c->ResetContent();
        for (size_t i = 0; i < count; ++i) c->AddString(items[i]);
    }
}

// Maps a pair of radio buttons to one bool. Saving looks at the second button alone, so with
// neither checked the result is false; loading sets both to opposite states. If a button is
// missing the bool keeps its value.
void ExchangeRadio(gui::DataExchange& dx, uint32_t first, uint32_t second, bool& secondChosen) {
    auto* a = dx.GetDialog().GetControl<gui::Button>(first);
    auto* b = dx.GetDialog().GetControl<gui::Button>(second);
    if (!a || !b) return;
    if (dx.Saving()) {
        secondChosen = b->GetCheck() == BST_CHECKED;
    } else {
        a->SetCheck(secondChosen ? BST_UNCHECKED : BST_CHECKED);
        b->SetCheck(secondChosen ? BST_CHECKED : BST_UNCHECKED);
    }
}
} // namespace

void FocusEdit(gui::Dialog& dialog, uint32_t id) {
    if (auto* e = dialog.GetControl<gui::Edit>(id)) {
        e->SetFocus();
        // From 0 to -1 selects the whole text, as with the Win32 EM_SETSEL message, so typing
        // replaces the suggested value.
        e->SetSel(0, -1);
    }
}

// Looks at the dialog's direct children only. The cap is the same constant above which the
// clipboard reader refuses a text, so what is typed here can also be pasted.
void LimitEdits(gui::Dialog& dialog) {
    for (gui::Window* w : dialog.GetChildren())
        if (auto* e = dynamic_cast<gui::Edit*>(w)) e->SetLimitText(kMaxTextLength);
}

// ---- About ----------------------------------------------------------------------------------------

CAboutDlg::CAboutDlg(gui::Window* parent) : Dialog(IDD_ABOUTBOX, parent) {}

// The buffer is given its 32 by 32 size before its pixels are painted, and BufferChanged follows
// the painting. Focus is not touched, so the base result is passed on.
bool CAboutDlg::OnInitDialog() {
    const bool result = Dialog::OnInitDialog();
    if (auto* icon = GetControl<gui::ImageBox>(IDC_APP_ICON); icon && icon->ResizeBuffer(32, 32)) {
        PaintApplicationIcon(icon->Pixels(), 32);
        icon->BufferChanged();
    }
    return result;
}

// ---- Change bool ----------------------------------------------------------------------------------

CChangeBool::CChangeBool(gui::Window* parent) : Dialog(IDD_CHANGE_BOOL, parent) {}

// The second button stands for "False", so the value is inverted on the way in and out: a true
// m_value gives isFalse = false and checks the first button. Starting from !m_value also keeps the
// value when ExchangeRadio finds no buttons.
void CChangeBool::DoDataExchange(gui::DataExchange& dx) {
    // True unless "False" is checked.
    bool isFalse = !m_value;
    ExchangeRadio(dx, IDC_RADIO1, IDC_RADIO2, isFalse);
    if (dx.Saving()) m_value = !isFalse;
}

void CChangeBool::OnCancel() {
    // Saved before the base call, because that call ends the dialog and the controls have to be
    // read while it is still up.
    UpdateData(true);
    Dialog::OnCancel();
}

// ---- Change string --------------------------------------------------------------------------------

CChangeString::CChangeString(gui::Window* parent) : Dialog(IDD_CHANGE_STRING, parent) {}

bool CChangeString::OnInitDialog() {
    // An empty title leaves the caption of the dialog resource in place.
    if (!m_title.empty()) SetWindowText(m_title);
    LimitEdits(*this);
    Dialog::OnInitDialog();
    FocusEdit(*this, IDC_EDIT);
    // False follows the Win32 WM_INITDIALOG convention: the focus has been set here and the
    // default choice should not replace it.
    return false;
}

void CChangeString::DoDataExchange(gui::DataExchange& dx) { gui::DDX_Text(dx, IDC_EDIT, m_text); }

void CChangeString::OnCancel() {
    UpdateData(true);
    Dialog::OnCancel();
}

// ---- Value type -----------------------------------------------------------------------------------

ChangeValueType::ChangeValueType(gui::Window* parent) : Dialog(IDD_VALUE_TYPE, parent) {}

bool ChangeValueType::OnInitDialog() {
    // The title is set without a test for empty, so callers are expected to fill m_title.
    SetWindowText(m_title);
    // The items go in before the base call, so they are there once index m_code is selected.
    FillCombo(*this, IDC_COMBO, kValueTypes, std::size(kValueTypes));
    return Dialog::OnInitDialog();
}

void ChangeValueType::DoDataExchange(gui::DataExchange& dx) { gui::DDX_CBIndex(dx, IDC_COMBO, m_code); }

void ChangeValueType::OnCancel() {
    UpdateData(true);
    Dialog::OnCancel();
}

// ---- Insert ---------------------------------------------------------------------------------------

InsertSome::InsertSome(gui::Window* parent) : Dialog(IDD_INSERT, parent) {}

bool InsertSome::OnInitDialog() {
    Dialog::OnInitDialog();
    // The second button is the key choice, which is also the default of m_keyChosen, so focus and
    // check start out on the same button.
    if (gui::Window* key = GetDlgItem(IDC_RADIO2)) key->SetFocus();
    return false;
}

void InsertSome::DoDataExchange(gui::DataExchange& dx) { ExchangeRadio(dx, IDC_RADIO1, IDC_RADIO2, m_keyChosen); }

void InsertSome::OnCancel() {
    UpdateData(true);
    Dialog::OnCancel();
}

// ---- New block ------------------------------------------------------------------------------------

NewBlock::NewBlock(gui::Window* parent) : Dialog(IDD_NEW_BLOCK, parent) {}

bool NewBlock::OnInitDialog() {
    LimitEdits(*this);
    Dialog::OnInitDialog();
    FocusEdit(*this, IDC_EDIT);
    return false;
}

void NewBlock::DoDataExchange(gui::DataExchange& dx) {
    gui::DDX_Text(dx, IDC_EDIT, m_name);
    gui::DDX_Text(dx, IDC_EDIT2, m_id);
}

void NewBlock::OnCancel() {
    UpdateData(true);
    Dialog::OnCancel();
}

// ---- New key --------------------------------------------------------------------------------------

NewKey::NewKey(gui::Window* parent) : Dialog(IDD_NEW_KEY, parent) {}

// Limits and list items come first and the focus last, so the suggested name is already in the
// edit when its text is selected.
bool NewKey::OnInitDialog() {
    LimitEdits(*this);
    FillCombo(*this, IDC_COMBO, kKeyTypes, std::size(kKeyTypes));
    Dialog::OnInitDialog();
    FocusEdit(*this, IDC_EDIT);
    return false;
}

void NewKey::DoDataExchange(gui::DataExchange& dx) {
    gui::DDX_Text(dx, IDC_EDIT, m_name);
    gui::DDX_CBIndex(dx, IDC_COMBO, m_type);
}

void NewKey::OnCancel() {
    UpdateData(true);
    Dialog::OnCancel();
}

// ---- Find -----------------------------------------------------------------------------------------

FindKeyDialog::FindKeyDialog(gui::Window* parent) : Dialog(IDD_FIND, parent) {}

bool FindKeyDialog::OnInitDialog() {
    Dialog::OnInitDialog();
    FocusEdit(*this, IDC_EDIT);
    return false;
}

// The three options are exchanged as check states and held as int, not bool; 0 is unchecked.
void FindKeyDialog::DoDataExchange(gui::DataExchange& dx) {
    gui::DDX_Text(dx, IDC_EDIT, m_text);
    gui::DDX_Check(dx, IDC_MATCH_CASE, m_matchCase);
    gui::DDX_Check(dx, IDC_SEARCH_UP, m_searchUp);
    gui::DDX_Check(dx, IDC_BY_VALUE, m_byValue);
}

void FindKeyDialog::OnCancel() {
    UpdateData(true);
    Dialog::OnCancel();
}

// ---- Replace --------------------------------------------------------------------------------------

ReplaceValueDialog::ReplaceValueDialog(gui::Window* parent) : Dialog(IDD_REPLACE, parent) {}

bool ReplaceValueDialog::OnInitDialog() {
    LimitEdits(*this);
    Dialog::OnInitDialog();
    // Starts in the replacement edit instead of the first one, which holds the value to look for.
    FocusEdit(*this, IDC_EDIT2);
    return false;
}

void ReplaceValueDialog::DoDataExchange(gui::DataExchange& dx) {
    gui::DDX_Text(dx, IDC_EDIT, m_value);
    gui::DDX_Text(dx, IDC_EDIT2, m_replacement);
    gui::DDX_Text(dx, IDC_EDIT3, m_keyFilter);
}

void ReplaceValueDialog::OnCancel() {
    UpdateData(true);
    Dialog::OnCancel();
}

} // namespace Zint::ZintScript
