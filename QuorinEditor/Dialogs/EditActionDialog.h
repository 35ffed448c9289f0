// "Edit action list" (dialog 313): a working copy of the World's action list, its groups and their
// actions edited through the controls; the World takes the copy only after OK of the editable dialog.
// Read-only, it picks the name of one group (the "..." of action-list parameters).
#pragma once

#include "Dialogs/AIJobs/AIJobTemplates.h"
#include "Platform/ui/Dialog.h"
#include "World/ActionList.h"
#include "World/ObjectRef.h"

#include <string>

namespace Zint {

class CEditActionDialog : public gui::Dialog {
public:
    enum : uint32_t {
        kCommand = 1048, kObjectName = 1210, kPickObject = 1209, kValue = 1214, kListName = 1213,
        kLists = 1215, kActions = 1216, kState = 1219, kAddAction = 1211, kUpdateAction = 1212,
        kRemoveAction = 1218, kRemoveList = 1217,
    };

    CEditActionDialog(const ActionList& worldList, gui::Window* parent);

    void SetEditable(bool on) { m_Editable = on; }
    std::string GetSelectedListName() const;
    const ActionList& GetLists() const { return m_Lists; }

    bool OnInitDialog() override;
    void OnOK() override;

    void OnListChosen();
    void OnActionChosen();
    void OnCommandChosen();
    void OnUpdateAction();
    void OnAddAction();
    void OnRemoveAction();
    void OnRemoveList();
    void OnPickObject();

private:
    void Refresh();
    // Moves the edited fields into the selected action and its group.
    void StoreAction();
    void ReadFields();
    void EnableTarget(int type);
    void RemoveGroup(int index);
    ActionList::Group* SelectedGroup();

    ActionList m_Lists;
    std::string m_ObjectName, m_Value, m_ListName;
    ObjectRef m_Target;
    bool m_State = false;
    int m_SelectedList = -1;
    int m_SelectedAction = -1;
    bool m_Editable = true;
};

// Menu command 33044: the editable dialog over the World's list; OK replaces the World's list.
void RunEditActionList();
// The picker of action-list parameters: true with the chosen group's name (possibly empty).
bool BrowseAction(std::string& value);

} // namespace Zint
