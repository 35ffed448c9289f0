// The editor's object chooser (dialog 178): a sorted multi-selection list of level objects by name,
// with a name filter, type switches, the level's named selections and list buttons. Every page and
// dialog that lets the user pick objects from a list uses it:
//
//   SelectObjectsDlg dlg(nullptr);
//   dlg.m_Caption = "Pick Area";        // window title, "Select Objects" by default
//   dlg.m_ButtonText = "Set";           // the OK button, "Select" by default
//   dlg.m_OnlyClassID = OBJ_CLASSID_VISAREA;
//   dlg.m_SkipHidden = dlg.m_SkipFrozen = false;
//   dlg.m_Exclude = {...};              // never listed (only when the World's objects are listed)
//   if (dlg.DoModal() == IDOK && !dlg.m_Result.empty()) use(dlg.m_Result.front());
//
// The candidates are every object of the World (classes 1, 3, 4, 5, 7 to 13, then 6) unless the
// caller gives its own list in m_Objects. Hidden objects and objects of hidden layers are left out
// while m_SkipHidden is set, frozen ones and those of frozen layers while m_SkipFrozen is set. With
// m_OnlyClassID -1 the type switches decide which classes show (class 6 by kind: actors or other
// entities); the switches and the case-sensitivity of the filter are shared by every run of the
// dialog in one run of the editor. The level must not change while the dialog is open (it is modal).
#pragma once

#include "Platform/ui/Dialog.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Zint {

class ObjectClass;

namespace gui {
class ListBox;
}

class SelectObjectsDlg : public gui::Dialog {
public:
    static constexpr uint32_t kTemplateId = 178;
    static constexpr uint32_t kListId = 1030, kFilterId = 1005, kSelectionSetsId = 1021;
    static constexpr uint32_t kListAllId = 3, kListNoneId = 4, kListInvertId = 5;
    static constexpr uint32_t kTypesAllId = 1006, kTypesNoneId = 1011, kTypesInvertId = 1012;
    static constexpr uint32_t kCaseSensitiveId = 1043, kDisplaySubtreeId = 1035;

    // One type switch: its check box, caption and the class it lists (class 6 by kind).
    struct TypeSwitch {
        uint32_t controlId;
        const char* caption;
        uint32_t classId;
        int entityKind;   // class 6: 1 actors, 0 other entities; -1 for other classes
    };
    static constexpr int kTypeCount = 13;
    static const std::array<TypeSwitch, kTypeCount> kTypes;

    // The switches every run of the dialog shares: all types on, the filter blind to case.
    struct SharedSwitches {
        std::array<bool, kTypeCount> types;
        bool caseSensitive = false;
        SharedSwitches() { types.fill(true); }
    };
    static SharedSwitches& Shared();

    explicit SelectObjectsDlg(gui::Window* parent = nullptr);

    // ---- set before DoModal ----
    std::string m_Caption = "Select Objects";
    std::string m_ButtonText = "Select";
    // The candidates, in order; unset: every object of the World.
    std::optional<std::vector<ObjectClass*>> m_Objects;
    // Never listed when the World's objects are listed.
    std::vector<ObjectClass*> m_Exclude;
    // At opening, select the items of the objects selected in the level.
    bool m_MarkSelected = false;
    // At opening, select the items of these objects too.
    std::vector<ObjectClass*> m_Preselect;
    bool m_SkipHidden = true;
    bool m_SkipFrozen = true;
    // Only objects of this class; -1: the classes the type switches allow.
    int m_OnlyClassID = -1;
    // With class 6: only actors (1) or only other entities (0); -1: both kinds.
    int m_OnlyEntityKind = -1;

    // ---- after OK (empty after Cancel) ----
    // The chosen objects in list order.
    std::vector<ObjectClass*> m_Result;
    // At least one chosen object is not selected in the level.
    bool m_SelectionChanged = false;

    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;

    // Refills the list from the candidates or the World, keeping the selected items selected.
    void FillList();
    // The name filter: "*" selects all, "*word" the names holding the word, "word" the names that
    // begin with it; empty text changes nothing. Case is ignored unless the shared switch says not.
    void OnFilterChanged();
    // Selects exactly the items of the named selection chosen in the drop-down list.
    void OnSelectionSet();
    void ToggleType(int index);
    gui::ListBox* GetList() const;

private:
    bool Listable(const ObjectClass* object) const;
    // The type switch that lists the object, -1 for a class without one.
    static int TypeIndexOf(const ObjectClass* object);
    void AddObjects(const std::vector<ObjectClass*>& objects);
    void SelectObjectsInList(const std::vector<ObjectClass*>& objects);
    void MarkObjects(const std::vector<ObjectClass*>& objects);
    void UpdateTypeChecks();
    void SetAllTypes(int mode);   // 0 off, 1 on, 2 inverted
};

// The name of the first object of a class chosen in the chooser, or nothing when it was cancelled
// or nothing was chosen: the object-name rows of the property grids browse with it.
std::optional<std::string> ChooseObjectName(uint32_t classId);
// The first object of a class chosen in the chooser (class 6: of the entity kind, -1 either), or
// null when it was cancelled or nothing was chosen.
ObjectClass* ChooseObject(uint32_t classId, int entityKind = -1);
// The chooser over exactly these objects, hidden and frozen ones too, under the caption and OK text:
// the chosen objects in list order, none after Cancel.
std::vector<ObjectClass*> ChooseAmongObjects(const char* caption, const char* button, const std::vector<ObjectClass*>& objects);

} // namespace Zint
