// The editor script window (a file list, a colouring editor, Run, Save and Bind manager), the bind
// manager that puts script files and their functions on the nine slots, and the function list of
// the level script, all on the UI model.
#pragma once

#include "Platform/ui/Dialog.h"
#include "Shell/LayoutManager.h"

#include <array>
#include <string>
#include <vector>

namespace Zint {

namespace gui {
class ListBox;
class ComboBox;
class ScriptEdit;
} // namespace gui

namespace res {
inline constexpr uint32_t IDD_FUNCTION_LIST = 299;
inline constexpr uint32_t IDD_EDITOR_SCRIPT = 303;
inline constexpr uint32_t IDD_SCRIPT_BIND_MANAGER = 305;
inline constexpr uint32_t IDC_FUNCTION_LIST = 1030;
inline constexpr uint32_t IDC_SCRIPT_FILES = 1181;
inline constexpr uint32_t IDC_SCRIPT_RUN = 1182;
inline constexpr uint32_t IDC_SCRIPT_SAVE = 1183;
inline constexpr uint32_t IDC_SCRIPT_EDIT = 1184;
inline constexpr uint32_t IDC_BIND_SCRIPTS = 1186;
inline constexpr uint32_t IDC_BIND_SLOT = 1188;
inline constexpr uint32_t IDC_BIND_OK = 1189;
inline constexpr uint32_t IDC_BIND_CANCEL = 1190;
inline constexpr uint32_t IDC_SCRIPT_BIND_MANAGER = 1191;
} // namespace res

// The dialogs' templates, added to the UI resources once.
bool LoadScriptDialogResources();

// The bind manager's entries and slots, without the window.
class ScriptBindModel {
public:
    // Copied and sorted by byte value.
    void SetScripts(std::vector<std::string> entries);
    const std::vector<std::string>& GetScripts() const { return m_Scripts; }
    void SetBinds(const std::array<std::string, 9>& binds) { m_Binds = binds; }
    const std::array<std::string, 9>& GetBinds() const { return m_Binds; }
    // The first slot holding the entry, -1 for none.
    int SlotOf(const std::string& entry) const;
    // Each entry followed by " : BIND SLOT <n>" when a slot holds it.
    std::vector<std::string> ListTexts() const;
    // Combo index c for entry i: the entry leaves its first slot; c >= 1 puts it on slot c.
    void Choose(int entry, int combo);

private:
    std::vector<std::string> m_Scripts;
    std::array<std::string, 9> m_Binds;
};

class CScriptBindManagerDialog : public gui::Dialog {
public:
    explicit CScriptBindManagerDialog(gui::Window* parent = nullptr);
    bool OnInitDialog() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    void RefreshList();

    ScriptBindModel m_Model;

private:
    void ShowSlotOfSelection();
    gui::ListBox* List() const;
    gui::ComboBox* Slots() const;
};

class CFunctionListDialog : public gui::Dialog {
public:
    explicit CFunctionListDialog(gui::Window* parent = nullptr);
    bool OnInitDialog() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    void OnOK() override;

    std::vector<std::string> m_Functions;
    std::string m_InitialName;
    std::string m_Result;
};

// The function-list dialog for a property naming a level-script function; true (and the name set)
// after OK or a double click, false after Cancel.
bool BrowseScriptFunction(std::string& name);

class CZintEditorScriptDialog : public gui::Dialog {
public:
    explicit CZintEditorScriptDialog(gui::Window* parent = nullptr);
    bool OnInitDialog() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;
    void OnCancel() override;
    void OnDestroy() override;
    void OnSize(uint32_t type, int cx, int cy) override;
    // A key that reaches the window itself is printed.
    void OnKeyDown(uint32_t vk, uint32_t repeat, uint32_t flags) override;

    void Run();
    void Save();
    void SaveFile(const std::string& path);
    void OpenFile(const std::string& name);
    void RefreshFileList();
    void OnBindManager();

    std::vector<std::string> m_FileNames;
    std::string m_CurrentFile;
    LayoutManager m_Layout;

private:
    gui::ScriptEdit* Editor() const;
    gui::ListBox* Files() const;
};

// The modeless editor script window owned by the main window (it deletes itself when closed): shown
// and brought to the front, made when none is open.
CZintEditorScriptDialog* OpenEditorScriptDialog();

} // namespace Zint
