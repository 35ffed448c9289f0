/*
 * Carries values between dialog fields and their controls, and turns test findings into a
 * selection in the world. The modal dialogs fill their controls when they open; EditStringDlg and
 * SelectStringDlg read them back in OnDestroy and NewLevelDlg in OnOK, while the controls still
 * exist. CTestResultDialog stays open beside the editor instead: AddResults gathers the groups,
 * Show hands the object over to its window, and OnSelChange rebuilds the selection from the chosen
 * rows.
 */
#include "Shell/ShellDialogs.h"

#include "Shell/EditorResources.h"
#include "Shell/EditorView.h"
#include "Shell/MainFrame.h"

#include "World/ObjectClass.h"
#include "World/SelectionManager.h"
#include "World/World.h"

#include "Platform/ui/ComboBox.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Edit.h"
#include "Platform/ui/ListBox.h"
#include "Platform/win32/MessageBox.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace Zint {

namespace {
std::string WindowText63(const gui::Window* window)
{
    // A missing window reads as empty text, which the number readers turn into 0.
    std::string text = window ? window->GetWindowText() : std::string();
    if (text.size() > 63)
        text.resize(63);
    return text;
}
} // namespace

void SetWindowInt(gui::Window* window, int value)
{
    if (window)
        window->SetWindowText(std::to_string(value));
}

int GetWindowInt(const gui::Window* window) { return std::atoi(WindowText63(window).c_str()); }

void SetWindowFloat(gui::Window* window, float value)
{
    char text[64];
    // Width 8 pads on the left, so 1.5 becomes two blanks and "1.5000"; atof skips them when
    // reading back. The longest finite float needs 45 characters, which fits.
    std::snprintf(text, sizeof text, "%8.4f", double(value));
    if (window)
        window->SetWindowText(text);
}

float GetWindowFloat(const gui::Window* window) { return float(std::atof(WindowText63(window).c_str())); }

// ---- EditStringDlg ----

EditStringDlg::EditStringDlg(gui::Window* parent) : gui::Dialog(res::IDD_EDIT_STRING, parent) {}

bool EditStringDlg::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    SetWindowText(m_Prompt.empty() ? "Edit string:" : m_Prompt);
    if (auto* edit = GetControl<gui::Edit>(res::IDC_EDIT)) {
        edit->SetWindowText(m_Text);
        edit->SetFocus();
        edit->SetSel(0, 65535);
    }
    return false; // the focus is set
}

void EditStringDlg::OnDestroy()
{
    if (gui::Window* edit = GetDlgItem(res::IDC_EDIT))
        m_Text = edit->GetWindowText();
    gui::Dialog::OnDestroy();
}

bool AskString(const std::string& prompt, std::string& text, gui::Window* owner)
{
    EditStringDlg dlg(owner);
    dlg.m_Prompt = prompt;
    dlg.m_Text = text;
    // The dialog's own copy changes even on Cancel, since OnDestroy reads the edit back in both
    // cases, so the result decides whether it reaches the caller.
    if (dlg.DoModal() != IDOK)
        return false;
    text = dlg.m_Text;
    return true;
}

// ---- SelectStringDlg ----

SelectStringDlg::SelectStringDlg(gui::Window* parent) : gui::Dialog(res::IDD_SELECT_STRING, parent) {}

int FindPresetChoice(const std::vector<std::string>& items, const std::string& preset)
{
    const int n = int(items.size());
    for (int i = 0; i < n; ++i)
        if (strcasecmp(items[size_t(i)].c_str(), preset.c_str()) == 0)
            return i;
    // k runs from 1 to n, so with 3 items the order is 1, 2, 0: in {"Oak", "Oak tall", "Pine"} the
    // preset "oa" gives 1, not 0, while "oak" was already found at 0 above. An empty list skips
    // both loops, so k % n never divides by 0.
    for (int k = 1; k <= n; ++k) {
        const int i = k % n;
        const std::string& item = items[size_t(i)];
        if (item.size() >= preset.size() && strncasecmp(item.c_str(), preset.c_str(), preset.size()) == 0)
            return i;
    }
    return -1;
}

bool SelectStringDlg::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    auto* combo = GetControl<gui::ComboBox>(res::IDC_COMBO);
    if (combo && m_Choices)
        for (const std::string& choice : *m_Choices)
            combo->AddString(choice);
    if (combo && !m_Selection.empty()) {
        // The items are read back from the combo rather than taken from m_Choices, because
        // SetCurSel needs the combo's own index and a sorting combo may hold them in another
        // order.
        std::vector<std::string> items;
        for (int i = 0; i < combo->GetCount(); ++i)
            items.push_back(combo->GetLBText(i));
        combo->SetCurSel(FindPresetChoice(items, m_Selection));
    }
    if (!m_Title.empty())
        SetWindowText(m_Title);
    return true;
}

void SelectStringDlg::OnDestroy()
{
    auto* combo = GetControl<gui::ComboBox>(res::IDC_COMBO);
    // With nothing selected the preset is not kept: the field becomes empty.
    m_Selection = combo && combo->GetCurSel() >= 0 ? combo->GetLBText(combo->GetCurSel()) : std::string();
    gui::Dialog::OnDestroy();
}

// ---- NewLevelDlg ----

NewLevelDlg::NewLevelDlg(gui::Window* parent) : gui::Dialog(res::IDD_NEW_LEVEL, parent) {}

bool NewLevelDlg::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    // Starting values in metres; left as they are, OnOK turns 1000 into 10000 units and -30 into
    // -300.
    SetWindowInt(GetDlgItem(res::IDC_WIDTH), 1000);
    SetWindowInt(GetDlgItem(res::IDC_HEIGHT), 1000);
    SetWindowInt(GetDlgItem(res::IDC_MIN_HEIGHT), -30);
    SetWindowInt(GetDlgItem(res::IDC_MAX_HEIGHT), 100);
    SetWindowInt(GetDlgItem(res::IDC_MIN_CELL), 16);
    return true;
}

void NewLevelDlg::OnOK()
{
    float* const fields[] = {&m_Width, &m_Height, &m_MinHeight, &m_MaxHeight, &m_MinCellSize};
    const uint32_t ids[] = {res::IDC_WIDTH, res::IDC_HEIGHT, res::IDC_MIN_HEIGHT, res::IDC_MAX_HEIGHT, res::IDC_MIN_CELL};
    // The two arrays run in parallel, so a new field must take the same place in both and the
    // count must follow. atoi drops a fraction before the factor: "12.7" gives 120.
    for (size_t i = 0; i < 5; ++i)
        *fields[i] = float(GetWindowInt(GetDlgItem(ids[i])) * 10);
    // Read before the base OnOK ends the dialog. Cancel does not pass here and leaves the numbers
    // at 0.
    m_Name = GetDlgItemText(res::IDC_EDIT);
    gui::Dialog::OnOK();
}

// ---- MessageShowDlg ----

MessageShowDlg::MessageShowDlg(gui::Window* parent) : gui::Dialog(res::IDD_MESSAGE_SHOW, parent) {}

bool MessageShowDlg::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    SetWindowText(m_Title);
    if (auto* list = GetControl<gui::ListBox>(res::IDC_LIST))
        for (const std::string& line : m_Lines)
            list->AddString(line);
    return true;
}

// ---- CTextOutputDialog ----

CTextOutputDialog::CTextOutputDialog(const char* title, const char* text, gui::Window* parent)
    : gui::Dialog(res::IDD_TEXT_OUTPUT, parent), m_Title(title ? title : ""), m_Text(text ? text : "")
{
}

bool CTextOutputDialog::OnInitDialog()
{
    SetWindowText(m_Title);
    return gui::Dialog::OnInitDialog();
}

void CTextOutputDialog::DoDataExchange(gui::DataExchange& dx) { gui::DDX_Text(dx, res::IDC_EDIT, m_Text); }

// ---- CTestResultDialog ----

CTestResultDialog::CTestResultDialog(gui::Window* parent) : gui::Dialog(res::IDD_TEST_RESULT, parent)
{
    MapNotify(kListId, LBN_SELCHANGE, [this] { OnSelChange(); });
}

void CTestResultDialog::AddResults(ObjectClass* const* objects, size_t count, const std::string& title, uint8_t kind)
{
    Group group;
    group.title = title;
    group.kind = kind;
    // Each object is held through an ObjectRef and not a plain pointer, so OnSelChange can notice
    // one deleted while the dialog is open.
    for (size_t i = 0; i < count; ++i)
        group.objects.push_back(std::make_unique<ObjectRef>(objects[i]));
    m_Groups.push_back(std::move(group));
}

bool CTestResultDialog::Show(std::unique_ptr<CTestResultDialog> dialog)
{
    if (!dialog || !dialog->Create(res::IDD_TEST_RESULT, GetEditorMainFrame()))
        return false;
    // From here the window owns it.
    CTestResultDialog* d = dialog.release();
    // OnOK and OnCancel merely hide the window, so the object lives on until the window is
    // destroyed, as OnClose does.
    d->SetAutoDelete(true);
    d->ShowWindow(SW_SHOW);
    return true;
}

bool CTestResultDialog::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    if (auto* zoom = GetControl<gui::Button>(kZoomId))
        zoom->SetCheck(m_Zoom ? BST_CHECKED : BST_UNCHECKED);
    if (auto* list = GetControl<gui::ListBox>(kListId)) {
        list->ResetContent();
        // The group's index travels as item data, because a sorting list may place a title in a
        // row of another number.
        for (size_t i = 0; i < m_Groups.size(); ++i)
            list->SetItemData(list->AddString(m_Groups[i].title), i);
    }
    return true;
}

void CTestResultDialog::OnSelChange()
{
    auto* list = GetControl<gui::ListBox>(kListId);
    if (!list)
        return;
    // Read at the time of selecting: toggling the box alone moves nothing.
    if (auto* zoom = GetControl<gui::Button>(kZoomId))
        m_Zoom = zoom->GetCheck() == BST_CHECKED ? 1 : 0;
    std::vector<ObjectClass*> objects;
    for (int row : list->GetSelItems()) {
        const uint64_t group = list->GetItemData(row);
        if (group >= m_Groups.size())
            continue;
        for (const auto& ref : m_Groups[size_t(group)].objects)
            if (ObjectClass* o = ref->GetPtr())
                objects.push_back(o);
    }
    World* world = g_WorldSg;
    auto* sel = world ? dynamic_cast<SelectionManager*>(&world->GetSelectionManager()) : nullptr;
    // Checked before the old selection is cleared, so without a usable selection manager nothing
    // changes.
    if (!sel)
        return;
    // Rows whose objects are all gone still clear the selection, but the view is not moved.
    sel->ClearSelection();
    sel->SetSelection(objects);
    if (m_Zoom && !objects.empty())
        world->ZoomToSelection();
    RedrawEditorView();
}

} // namespace Zint
