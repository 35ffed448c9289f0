/*
 * Builds three script dialogs from the text templates below: a modeless script editor, a modal
 * manager that binds scripts to slots, and a modal list of Lua functions. The editor window keeps
 * one current file: Run executes the text in the edit control, Save writes it out, and picking
 * another file saves first and then loads. The bind manager edits a copy of the slots in a
 * ScriptBindModel, and the editor window writes that copy to the console variables after OK. Both
 * modal dialogs leave their result in public members, which the caller must read before the dialog
 * object goes away. The window position, the open window's id and the flag for the loaded
 * templates are shared state that outlives the single window.
 */
#include "Dialogs/ScriptDialogs.h"

#include "Dialogs/EditorScripts.h"

#include "Kernel/ConVar.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Kernel/String.h"
#include "Platform/ui/App.h"
#include "Platform/ui/ComboBox.h"
#include "Platform/ui/FrameWnd.h"
#include "Platform/ui/Keys.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"
#include "Platform/ui/Resources.h"
#include "Platform/ui/ScriptEdit.h"
#include "Platform/win32/SafeSave.h"
#include "Platform/win32/WindowRecord.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Zint {

namespace {

// The ids here must match the res constants in the header, since controls are fetched by those
// numbers: 1181 in DIALOG 303 is IDC_SCRIPT_FILES, for example. The function list uses ids 1 and 2
// for its buttons, while the bind manager has 1189 and 1190 and therefore ends itself in its own
// OnCommand.
constexpr const char* kDialogText = R"res(
DIALOG 299 0 0 186 170
  CAPTION "Function list"
  FONT 8 "MS Sans Serif"
  CONTROL LTEXT 65535 "File:" 7 7 172 8 0
  CONTROL LISTBOX 1030 "" 7 18 172 126 0x00A10103
  CONTROL DEFPUSHBUTTON 1 "OK" 75 149 50 14 0x10000
  CONTROL PUSHBUTTON 2 "Cancel" 129 149 50 14 0x10000
END
DIALOG 303 0 0 420 260
  CAPTION "Quorin Editor Script:"
  FONT 8 "MS Sans Serif"
  CONTROL LISTBOX 1181 "" 7 7 90 226 0x00A10101
  CONTROL DEFPUSHBUTTON 1182 "&Run" 7 239 44 14 0x10000
  CONTROL PUSHBUTTON 1191 "&Bind manager" 104 239 60 14 0x10000
  CONTROL PUSHBUTTON 1183 "&Save" 53 239 44 14 0x10000
  CONTROL SCRIPTEDIT 1184 "" 104 7 309 226 0x00B110C4
END
DIALOG 305 0 0 260 170
  CAPTION "Script bind manager dialog"
  FONT 8 "MS Sans Serif"
  CONTROL LISTBOX 1186 "" 7 7 246 126 0x00A10101
  CONTROL COMBOBOX 1188 "" 7 140 120 100 0x00210003
  CONTROL DEFPUSHBUTTON 1189 "OK" 149 140 50 14 0x10000
  CONTROL PUSHBUTTON 1190 "Cancel" 203 140 50 14 0x10000
END
)res";

// The screen position of the last editor script window that closed (below -1000: centre it).
int s_ScriptDialogPos[2] = {-10000, -10000};

// Null when there is no app object yet, so the dialogs are then made without a parent.
gui::Window* MainWindow()
{
    gui::App* app = gui::App::Get();
    return app ? app->GetMainWnd() : nullptr;
}

// A command packs two 16-bit values into wParam. For 0x0001049D the low half is 0x049D = 1181, the
// script file list, and the high half is notification code 1.
uint32_t ControlId(uint64_t wParam) { return uint32_t(wParam & 0xFFFF); }
uint32_t NotifyCode(uint64_t wParam) { return uint32_t((wParam >> 16) & 0xFFFF); }

// Matching is case-sensitive, so "Editor" is coloured as a keyword and "editor" is not. The
// colours are copied in the order text, keywords, constants, comments, strings, numbers; with the
// blue byte highest, 0xFF0000 gives blue keywords and 0x8000 green comments.
gui::HighlightRules EditorScriptRules()
{
    gui::HighlightRules rules;
    rules.keywords = {"for", "in", "and", "or", "function", "if", "then", "else", "table", "do", "end", "local",
                      "return", "$", "cos", "sin", "rand", "vector", "quaternion", "add", "dot", "cross", "sub",
                      "mul", "norm", "length", "substring", "tostring", "Editor"};
    rules.constants = {"true", "false", "print", "selection", "selected", "find", "select", "delete", "clone",
                       "create", "zoom", "trace", "load_vscript", "save_vscript", "block"};
    rules.commentPrefix = "--";
    rules.quotes = "\"";
    rules.caseSensitive = true;
    // Text, keywords, constants, comments, strings, numbers (0x00BBGGRR).
    const uint32_t colors[6] = {0x000000, 0xFF0000, 0xA000A0, 0x8000, 0x88, 0xA000A0};
    std::copy(std::begin(colors), std::end(colors), rules.colors);
    return rules;
}

} // namespace

// The dialog constructors call this, so the templates are in place before a window is created from
// them. The flag is set only after a successful parse; after a failure the next dialog tries again
// and logs again.
bool LoadScriptDialogResources()
{
    static bool s_loaded = false;
    if (s_loaded)
        return true;
    std::string error;
    if (!gui::GetResources().Parse(kDialogText, &error)) {
        LogPrint("WARNING: The script dialogs' resources have a fault: %s", error.c_str());
        return false;
    }
    gui::GetResources().InstallDialogs();
    s_loaded = true;
    return true;
}

// ---- bind model ----

void ScriptBindModel::SetScripts(std::vector<std::string> entries)
{
    // The sorted order defines the entry indices that Choose takes and the order of ListTexts, so
    // a list filled from ListTexts can use its row number as the entry index. Setting new scripts
    // leaves the binds as they are.
    std::sort(entries.begin(), entries.end());
    m_Scripts = std::move(entries);
}

// Compares whole strings, so "a.lua" and "a.lua#f" are different entries. A cleared slot holds an
// empty string, which means an empty entry would match the first free slot.
int ScriptBindModel::SlotOf(const std::string& entry) const
{
    for (size_t i = 0; i < m_Binds.size(); ++i)
        if (m_Binds[i] == entry)
            return int(i);
    return -1;
}

std::vector<std::string> ScriptBindModel::ListTexts() const
{
    std::vector<std::string> texts;
    for (const std::string& entry : m_Scripts) {
        const int slot = SlotOf(entry);
        // Slots are counted from 0 in the array and from 1 on screen: an entry in m_Binds[1] reads
        // "a.lua : BIND SLOT 2".
        texts.push_back(slot < 0 ? entry : entry + " : BIND SLOT " + std::to_string(slot + 1));
    }
    return texts;
}

// An entry index out of range changes nothing. With "a.lua" in slot 2, combo 5 clears m_Binds[1]
// and writes m_Binds[4], replacing whatever slot 5 held; combo 0 stops after the clearing, which
// unbinds the entry.
void ScriptBindModel::Choose(int entry, int combo)
{
    if (entry < 0 || entry >= int(m_Scripts.size()))
        return;
    const std::string& name = m_Scripts[size_t(entry)];
    const int held = SlotOf(name);
    // Clearing comes before writing, so choosing the slot the entry already has empties it and
    // fills it again with the same name.
    if (held >= 0)
        m_Binds[size_t(held)].clear();
    if (combo >= 1 && combo <= int(m_Binds.size()))
        m_Binds[size_t(combo - 1)] = name;
}

// ---- bind manager ----

CScriptBindManagerDialog::CScriptBindManagerDialog(gui::Window* parent)
    : gui::Dialog(res::IDD_SCRIPT_BIND_MANAGER, parent)
{
    LoadScriptDialogResources();
}

gui::ListBox* CScriptBindManagerDialog::List() const { return GetControl<gui::ListBox>(res::IDC_BIND_SCRIPTS); }
gui::ComboBox* CScriptBindManagerDialog::Slots() const { return GetControl<gui::ComboBox>(res::IDC_BIND_SLOT); }

bool CScriptBindManagerDialog::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    RefreshList();
    // The order of the strings matters: "No bind" takes index 0 and slot n takes index n, which is
    // the combo value that ScriptBindModel::Choose expects.
    if (gui::ComboBox* slots = Slots()) {
        slots->AddString("No bind");
        for (int i = 1; i <= 9; ++i)
            slots->AddString("Bind slot " + std::to_string(i));
        slots->SetCurSel(0);
    }
    return true;
}

void CScriptBindManagerDialog::RefreshList()
{
    gui::ListBox* list = List();
    if (!list)
        return;
    // ResetContent drops the selection, so the row is remembered and set again afterwards. The row
    // still means the same entry, because binding changes the texts and not the order of the
    // scripts.
    const int selected = list->GetCurSel();
    list->ResetContent();
    for (const std::string& text : m_Model.ListTexts())
        list->AddString(text);
    list->SetCurSel(selected);
}

void CScriptBindManagerDialog::ShowSlotOfSelection()
{
    gui::ListBox* list = List();
    gui::ComboBox* slots = Slots();
    if (!list || !slots)
        return;
    const int i = list->GetCurSel();
    // The name comes from the model, not from the list box, whose text may carry the bind suffix.
    // SlotOf gives -1 for an unbound entry, and adding 1 turns that into index 0, "No bind".
    const int slot = i >= 0 && i < int(m_Model.GetScripts().size()) ? m_Model.SlotOf(m_Model.GetScripts()[size_t(i)]) : -1;
    slots->SetCurSel(slot + 1);
}

bool CScriptBindManagerDialog::OnCommand(uint64_t wParam, int64_t lParam)
{
    const uint32_t id = ControlId(wParam), code = NotifyCode(wParam);
    if (id == res::IDC_BIND_SCRIPTS && code == LBN_SELCHANGE) {
        ShowSlotOfSelection();
        return true;
    }
    if (id == res::IDC_BIND_SLOT && code == CBN_SELCHANGE) {
        gui::ListBox* list = List();
        gui::ComboBox* slots = Slots();
        if (!list || !slots)
            return true;
        // Without a chosen slot the script selection is dropped too, and the model stays as it
        // was.
        if (slots->GetCurSel() < 0) {
            list->SetCurSel(-1);
            return true;
        }
        if (list->GetCurSel() >= 0) {
            m_Model.Choose(list->GetCurSel(), slots->GetCurSel());
            // One choice can change two rows, the entry that gains the slot and the one that loses
            // it, so the whole list is rebuilt.
            RefreshList();
        }
        return true;
    }
    // The choices are already in m_Model by now; the result code just tells OnBindManager whether
    // to use them.
    if (id == res::IDC_BIND_OK && code == BN_CLICKED) {
        EndDialog(IDOK);
        return true;
    }
    if (id == res::IDC_BIND_CANCEL && code == BN_CLICKED) {
        EndDialog(IDCANCEL);
        return true;
    }
    return gui::Dialog::OnCommand(wParam, lParam);
}

// ---- function list ----

CFunctionListDialog::CFunctionListDialog(gui::Window* parent) : gui::Dialog(res::IDD_FUNCTION_LIST, parent)
{
    LoadScriptDialogResources();
}

bool CFunctionListDialog::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    m_Functions = ReadLuaFunctionNames(GetLevelScriptPath(), true, true);
    gui::ListBox* list = GetControl<gui::ListBox>(res::IDC_FUNCTION_LIST);
    if (!list)
        return true;
    for (const std::string& name : m_Functions)
        list->AddString(name);
    // An initial name that is not among the functions read leaves the list without a selection.
    // The row is looked up by text, so it does not depend on the list box keeping the order of
    // m_Functions.
    const bool listed = std::find(m_Functions.begin(), m_Functions.end(), m_InitialName) != m_Functions.end();
    list->SetCurSel(listed ? list->FindStringExact(-1, m_InitialName) : -1);
    return true;
}

// OK with no row selected is valid and gives an empty result, which BrowseScriptFunction then
// passes on as an empty name.
void CFunctionListDialog::OnOK()
{
    gui::ListBox* list = GetControl<gui::ListBox>(res::IDC_FUNCTION_LIST);
    m_Result = list && list->GetCurSel() >= 0 ? list->GetText(list->GetCurSel()) : std::string();
    EndDialog(IDOK);
}

bool CFunctionListDialog::OnCommand(uint64_t wParam, int64_t lParam)
{
    if (ControlId(wParam) == res::IDC_FUNCTION_LIST && NotifyCode(wParam) == LBN_DBLCLK) {
        OnOK();
        return true;
    }
    return gui::Dialog::OnCommand(wParam, lParam);
}

bool BrowseScriptFunction(std::string& name)
{
    CFunctionListDialog dialog(MainWindow());
    // The current name goes in before DoModal because OnInitDialog uses it to preselect a row.
    dialog.m_InitialName = name;
    if (dialog.DoModal() != IDOK)
        return false;
    name = dialog.m_Result;
    return true;
}

// ---- editor script window ----

CZintEditorScriptDialog::CZintEditorScriptDialog(gui::Window* parent) : gui::Dialog(res::IDD_EDITOR_SCRIPT, parent)
{
    LoadScriptDialogResources();
}

gui::ScriptEdit* CZintEditorScriptDialog::Editor() const { return GetControl<gui::ScriptEdit>(res::IDC_SCRIPT_EDIT); }
gui::ListBox* CZintEditorScriptDialog::Files() const { return GetControl<gui::ListBox>(res::IDC_SCRIPT_FILES); }

bool CZintEditorScriptDialog::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    // Every control scales with the window.
    m_Layout.SetParent(this);
    const gui::Rect client = GetClientRect();
    // The layout scales from this starting size, so it is recorded before the controls are added
    // and before later size changes reach OnSize.
    m_Layout.SetInitialSize(client.Width(), client.Height());
    for (uint32_t id : {res::IDC_SCRIPT_FILES, res::IDC_SCRIPT_RUN, res::IDC_SCRIPT_BIND_MANAGER, res::IDC_SCRIPT_SAVE,
                        res::IDC_SCRIPT_EDIT})
        if (gui::Window* control = GetDlgItem(id))
            m_Layout.AddControl(*control, LayoutRule());
    RefreshFileList();
    // Where the last window closed; a coordinate not set yet centres the window on the screen.
    const gui::Rect r = GetWindowRect();
    const int x = s_ScriptDialogPos[0] < -1000 ? (GetSystemMetrics(SM_CXSCREEN) - r.Width()) / 2 : s_ScriptDialogPos[0];
    const int y = s_ScriptDialogPos[1] < -1000 ? (GetSystemMetrics(SM_CYSCREEN) - r.Height()) / 2 : s_ScriptDialogPos[1];
    SetWindowPos(x, y, r.Width(), r.Height(), 0);
    if (gui::ScriptEdit* edit = Editor()) {
        edit->SetRules(EditorScriptRules());
        edit->SetFont("Verdana", 8);
    }
    return true;
}

// Reads the script files afresh and fills the list in the same order, so that a row number is an
// index into m_FileNames. Names are resolved before the comparison because m_CurrentFile holds a
// full path from ResolveScriptPath or the file dialog.
void CZintEditorScriptDialog::RefreshFileList()
{
    m_FileNames = ListScriptFiles();
    gui::ListBox* list = Files();
    if (!list)
        return;
    list->ResetContent();
    for (size_t i = 0; i < m_FileNames.size(); ++i) {
        list->AddString(m_FileNames[i]);
        if (!m_CurrentFile.empty() && ResolveScriptPath(m_FileNames[i]) == m_CurrentFile)
            list->SetCurSel(int(i));
    }
}

// Runs the text as it stands in the editor, saved or not. The current file is entered among the
// loaded scripts first; an untitled text has no path to enter.
void CZintEditorScriptDialog::Run()
{
    if (!m_CurrentFile.empty())
        GetLoadedScripts().insert(m_CurrentFile);
    gui::ScriptEdit* edit = Editor();
    RunEditorScriptText(edit ? edit->GetWindowText() : std::string());
}

// An untitled text asks for a file name, unless it is empty or just "\r", the cases treated as
// nothing to save. If the file dialog is cancelled, m_CurrentFile stays empty and nothing is
// written. A text that has a file is written without a question, even when it is unchanged.
void CZintEditorScriptDialog::Save()
{
    gui::ScriptEdit* edit = Editor();
    const std::string text = edit ? edit->GetWindowText() : std::string();
    if (m_CurrentFile.empty() && !text.empty() && text != "\r") {
        gui::FileDialogRequest request;
        request.open = false;
        request.filter = "Quorin editor scripts (*.lua)|*.lua||";
        request.initialPath = ResolveScriptPath("new_script.lua");
        request.flags = gui::OFN_OVERWRITEPROMPT | gui::OFN_HIDEREADONLY | gui::OFN_NOCHANGEDIR;
        if (gui::RunFileDialog(request) && !request.paths.empty() && !request.paths[0].empty())
            m_CurrentFile = request.paths[0];
    }
    if (!m_CurrentFile.empty())
        SaveFile(m_CurrentFile);
}

// The path is resolved for writing, while the message shows it as the caller gave it. The guard
// looks at m_CurrentFile, not at path, so a window without a current file writes nothing.
void CZintEditorScriptDialog::SaveFile(const std::string& path)
{
    if (m_CurrentFile.empty())
        return;
    String resolved;
    ResolvePathToString(path.c_str(), resolved);
    gui::ScriptEdit* edit = Editor();
    const std::string text = edit ? edit->GetWindowText() : std::string();
    // The text and one zero byte; a failed write leaves the old file as it was.
    if (!SafeSaveBytes(resolved.GetText(), text.c_str(), text.size() + 1)) {
        char message[300];
        // snprintf cuts a long path to fit the buffer and still ends it with a zero.
        std::snprintf(message, sizeof message, "Can't open file %s", path.c_str());
        gui::MessageBox(message, "Error", MB_ICONERROR, this);
        return;
    }
    // Removes the mark that Run set, under the given spelling and the resolved one, as the set
    // compares plain strings. This is reached only after a successful write.
    GetLoadedScripts().erase(path);
    GetLoadedScripts().erase(resolved.GetText());
}

void CZintEditorScriptDialog::OpenFile(const std::string& name)
{
    // Taken before Save, which may give an untitled text its file name. A difference afterwards
    // means the list may lack a new file.
    const std::string before = m_CurrentFile;
    Save();
    std::string text;
    try {
        text = ReadTextFile(ResolveScriptPath(name));
    } catch (const std::exception& e) {
        gui::MessageBox(e.what(), "Error", MB_ICONERROR, this);
    }
    text = text.substr(0, std::strlen(text.c_str()));   // saved files end with a zero byte
    if (gui::ScriptEdit* edit = Editor())
        edit->SetWindowText(text);
    const bool renamed = m_CurrentFile != before;
    // Set before the refresh, so that the rebuilt list selects the file just opened. When the call
    // comes from OnCommand, name refers to an element of m_FileNames, which RefreshFileList
    // replaces, so name must not be used after that.
    m_CurrentFile = ResolveScriptPath(name);
    if (renamed)
        RefreshFileList();
}

// Offers each script file and then its functions, as "file.lua" and "file.lua#function". The
// dialog works on a copy of the slot variables, so Cancel leaves them untouched.
void CZintEditorScriptDialog::OnBindManager()
{
    std::vector<std::string> entries;
    for (const std::string& name : m_FileNames) {
        entries.push_back(name);
        for (const std::string& function : ReadLuaFunctionNames(ResolveScriptPath(name), true, false))
            entries.push_back(name + "#" + function);
    }
    CScriptBindManagerDialog dialog(this);
    dialog.m_Model.SetScripts(std::move(entries));
    std::array<std::string, 9> binds;
    for (int i = 0; i < kBindSlotCount; ++i)
        binds[size_t(i)] = GetBindSlotVar(i).GetString();
    dialog.m_Model.SetBinds(binds);
    if (dialog.DoModal() != IDOK)
        return;
    // Every slot is written back, changed or not. The model's array has nine places, so
    // kBindSlotCount must not exceed 9.
    for (int i = 0; i < kBindSlotCount; ++i) {
        ConVar& slot = GetBindSlotVar(i);
        slot.SetString(dialog.m_Model.GetBinds()[size_t(i)].c_str());   // tells its listener
    }
}

bool CZintEditorScriptDialog::OnCommand(uint64_t wParam, int64_t lParam)
{
    const uint32_t id = ControlId(wParam), code = NotifyCode(wParam);
    if (id == res::IDC_SCRIPT_RUN && code == BN_CLICKED) {
        Run();
        return true;
    }
    if (id == res::IDC_SCRIPT_SAVE && code == BN_CLICKED) {
        Save();
        return true;
    }
    if (id == res::IDC_SCRIPT_BIND_MANAGER && code == BN_CLICKED) {
        OnBindManager();
        return true;
    }
    if (id == res::IDC_SCRIPT_FILES && code == LBN_SELCHANGE) {
        gui::ListBox* list = Files();
        const int i = list ? list->GetCurSel() : -1;
        if (i >= 0 && i < int(m_FileNames.size()))
            OpenFile(m_FileNames[size_t(i)]);
        return true;
    }
    return gui::Dialog::OnCommand(wParam, lParam);
}

// Closing saves first, while the edit control still exists to give its text. The window is
// modeless, so it is destroyed here instead of being ended with a result code.
void CZintEditorScriptDialog::OnCancel()
{
    Save();
    DestroyWindow();
}

void CZintEditorScriptDialog::OnSize(uint32_t type, int cx, int cy)
{
    gui::Dialog::OnSize(type, cx, cy);
    m_Layout.OnSize(type, cx, cy);
}

void CZintEditorScriptDialog::OnKeyDown(uint32_t vk, uint32_t repeat, uint32_t flags)
{
    (void)repeat;
    (void)flags;
    // The high bit of the key state, 0x8000, is set while the key is held down.
    LogPrint("Char: %c ctrl:%d", int(vk), (gui::GetKeyState(VK_CONTROL) & 0x8000) != 0 ? 1 : 0);
}

void CZintEditorScriptDialog::OnDestroy()
{
    // The rectangle has to be read while the window still exists. The next script window in this
    // session opens at this corner.
    const gui::Rect r = GetWindowRect();
    s_ScriptDialogPos[0] = r.left;
    s_ScriptDialogPos[1] = r.top;
    m_Layout.RemoveAll();
    gui::Dialog::OnDestroy();
}

namespace {
// The open editor script window (0: none).
gui::WindowId s_OpenScriptDialog = 0;

// Shown, with the keyboard in its editor: the window comes to the front.
void BringScriptDialogForward(CZintEditorScriptDialog& dialog)
{
    dialog.ShowWindow(SW_SHOW);
    if (gui::Window* edit = dialog.GetDlgItem(res::IDC_SCRIPT_EDIT))
        edit->SetFocus();
    else
        dialog.SetFocus();
}
} // namespace

CZintEditorScriptDialog* OpenEditorScriptDialog()
{
    // The window deletes itself on closing, so its id is kept instead of a pointer; the lookup and
    // the cast yield null once it is gone.
    if (auto* open = dynamic_cast<CZintEditorScriptDialog*>(gui::Window::FromId(s_OpenScriptDialog));
        open && open->IsWindow()) {
        BringScriptDialogForward(*open);
        return open;
    }
    // The unique_ptr frees the dialog if Create fails. After success release() hands it over to
    // the window's own deletion, and the caller must not delete the returned pointer.
    auto dialog = std::make_unique<CZintEditorScriptDialog>(MainWindow());
    dialog->SetAutoDelete(true);
    if (!dialog->Create(res::IDD_EDITOR_SCRIPT, MainWindow()))
        return nullptr;
    s_OpenScriptDialog = dialog->GetId();
    BringScriptDialogForward(*dialog);
    return dialog.release();
}

} // namespace Zint
