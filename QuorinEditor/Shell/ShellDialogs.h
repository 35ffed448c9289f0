// The shell's small dialogs: one line of text, one name out of a list, the size of a new level, a
// list of message lines and a block of text. Each runs modally; the caller fills the fields, runs
// the dialog and reads the fields back when the run did not end with Cancel.
#pragma once

#include "Platform/ui/Dialog.h"
#include "Platform/ui/Messages.h"
#include "World/ObjectRef.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zint {

class ObjectClass;

class EditStringDlg : public gui::Dialog {
public:
    explicit EditStringDlg(gui::Window* parent);
    bool OnInitDialog() override;
    // The edit's text is read back when the window goes, so the field holds it after OK and Cancel.
    void OnDestroy() override;

    std::string m_Prompt;
    std::string m_Text;
};

// The string dialog titled with the prompt over the text; true with the edited text after OK, false
// (the text unchanged) after Cancel.
bool AskString(const std::string& prompt, std::string& text, gui::Window* owner);

class SelectStringDlg : public gui::Dialog {
public:
    explicit SelectStringDlg(gui::Window* parent);
    bool OnInitDialog() override;
    // The selected item's text (empty without one) is read back when the window goes.
    void OnDestroy() override;

    std::string m_Title;
    const std::vector<std::string>* m_Choices = nullptr;
    std::string m_Selection;
};

// The choice a preset names: the item equal to it (case ignored) first, else the first item that
// begins with it searching from the second item and wrapping; -1 when none.
int FindPresetChoice(const std::vector<std::string>& sortedItems, const std::string& preset);

class NewLevelDlg : public gui::Dialog {
public:
    explicit NewLevelDlg(gui::Window* parent);
    bool OnInitDialog() override;
    void OnOK() override;

    // Editor units: the entered metres times 10.
    float m_Width = 0, m_Height = 0, m_MinHeight = 0, m_MaxHeight = 0, m_MinCellSize = 0;
    std::string m_Name;
};

class MessageShowDlg : public gui::Dialog {
public:
    explicit MessageShowDlg(gui::Window* parent);
    bool OnInitDialog() override;

    std::string m_Title;
    std::vector<std::string> m_Lines;
};

class CTextOutputDialog : public gui::Dialog {
public:
    CTextOutputDialog(const char* title, const char* text, gui::Window* parent);
    bool OnInitDialog() override;
    void DoDataExchange(gui::DataExchange& dx) override;

    std::string m_Title;
    std::string m_Text;
};

// The findings of a test, modeless: one row per group of objects; selecting rows selects the objects
// of those groups that still exist (and frames them while "Zoom" is checked). Made on the heap, filled,
// then created with Show(); it deletes itself when its window goes.
class CTestResultDialog : public gui::Dialog {
public:
    static constexpr uint32_t kListId = 1030, kZoomId = 1179;

    explicit CTestResultDialog(gui::Window* parent);
    // Before the window is made: one group, its objects held by references.
    void AddResults(ObjectClass* const* objects, size_t count, const std::string& title, uint8_t kind);
    // Creates and shows the window with the main frame as parent; false (and deleted) when it fails.
    static bool Show(std::unique_ptr<CTestResultDialog> dialog);

    bool OnInitDialog() override;
    void OnOK() override { ShowWindow(SW_HIDE); }
    void OnCancel() override { ShowWindow(SW_HIDE); }
    void OnClose() override { DestroyWindow(); }
    void OnSelChange();

    struct Group {
        std::string title;
        uint8_t kind = 0;
        std::vector<std::unique_ptr<ObjectRef>> objects;
    };
    const std::vector<Group>& GetGroups() const { return m_Groups; }

private:
    std::vector<Group> m_Groups;
    int m_Zoom = 1;
};

// Window text helpers: "%d", atoi of at most 63 characters, "%8.4f", atof of at most 63 characters.
void SetWindowInt(gui::Window* window, int value);
int GetWindowInt(const gui::Window* window);
void SetWindowFloat(gui::Window* window, float value);
float GetWindowFloat(const gui::Window* window);

} // namespace Zint
