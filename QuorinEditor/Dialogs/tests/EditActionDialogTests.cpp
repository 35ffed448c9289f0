// The action list dialog over a World's list: groups and actions added, updated and removed through
// the controls, applied on OK and dropped on Cancel; the read-only pick.
#include "Dialogs/EditActionDialog.h"

#include "Platform/ui/ComboBox.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/testing/UiTest.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Zint {
namespace {

using Dlg = CEditActionDialog;

class EditActionTest : public gui::uitest::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        m_World = std::make_unique<World>();
        ActionList& list = m_World->GetActionList();
        ActionList::Group& doors = list.AddGroup("Doors", false);
        list.AddAction(doors, ACTION_SCRIPT_CALLBACK, "OpenDoors", nullptr);
        list.AddAction(doors, ACTION_CHANGE_BRUSH_SKIN, "1", nullptr);
    }
    void TearDown() override
    {
        m_World.reset();
        UiTest::TearDown();
    }
    static void Command(gui::Dialog& d, uint32_t id, int code)
    {
        d.SendMessage(WM_COMMAND, (uint64_t(code) << 16) | id, 0);
    }
    static void ChooseList(gui::Dialog& d, int i)
    {
        d.GetControl<gui::ComboBox>(Dlg::kLists)->SetCurSel(i);
        Command(d, Dlg::kLists, CBN_SELCHANGE);
    }
    static void ChooseAction(gui::Dialog& d, int i)
    {
        d.GetControl<gui::ListBox>(Dlg::kActions)->SetCurSel(i);
        Command(d, Dlg::kActions, LBN_SELCHANGE);
    }
    static void SetCommand(gui::Dialog& d, int type)
    {
        d.GetControl<gui::ComboBox>(Dlg::kCommand)->SetCurSel(type);
        Command(d, Dlg::kCommand, CBN_SELCHANGE);
    }
    // Group name, state and the type names of its actions, one text a group.
    static std::vector<std::string> Describe(const ActionList& list)
    {
        std::vector<std::string> out;
        for (int g = 0; g < list.GetNumGroups(); ++g) {
            const ActionList::Group& group = list.GetGroup(g);
            std::string text = group.m_Name + (group.m_State ? " on:" : " off:");
            for (const auto& a : group.m_Actions)
                text += std::string(" ") + ActionList::GetActionTypeName(a->GetType()) + "=" + a->GetValueText();
            out.push_back(text);
        }
        return out;
    }

    std::unique_ptr<World> m_World;
};

TEST_F(EditActionTest, EditsApplyOnOkAndNotOnCancel)
{
    const auto edit = [&](gui::Dialog& d) {
        ChooseList(d, 0);
        EXPECT_EQ(d.GetDlgItemText(Dlg::kListName), "Doors");
        EXPECT_EQ(d.GetDlgItemText(Dlg::kValue), "OpenDoors");
        EXPECT_FALSE(d.GetDlgItem(Dlg::kObjectName)->IsWindowEnabled());
        // The second action becomes a light switch with a name no brush has: no target.
        ChooseAction(d, 1);
        EXPECT_TRUE(d.GetDlgItem(Dlg::kPickObject)->IsWindowEnabled());
        SetCommand(d, ACTION_ENABLE_LIGHT);
        d.SetDlgItemText(Dlg::kValue, "0");
        d.SetDlgItemText(Dlg::kObjectName, "NoSuchBrush");
        d.PressButton(Dlg::kUpdateAction);
        EXPECT_EQ(d.GetDlgItemText(Dlg::kObjectName), "");
        // Same name, state changed: a second group of that name.
        d.GetControl<gui::Button>(Dlg::kState)->SetCheck(1);
        SetCommand(d, ACTION_SCRIPT_CALLBACK);
        d.SetDlgItemText(Dlg::kValue, "Alarm");
        d.PressButton(Dlg::kAddAction);
        // Same name and state: appended to the selected group.
        d.SetDlgItemText(Dlg::kValue, "Siren");
        d.PressButton(Dlg::kAddAction);
        // An empty name is refused.
        d.SetDlgItemText(Dlg::kListName, "");
        d.PressButton(Dlg::kAddAction);
        EXPECT_EQ(MessageBoxes().back().text, "Input name!");
        // The first action of the first group goes; the last of a group leaves the group.
        d.SetDlgItemText(Dlg::kListName, "Doors");
        ChooseList(d, 0);
        d.PressButton(Dlg::kRemoveAction);
        d.PressButton(Dlg::kRemoveAction);
        return 0;
    };
    const std::vector<std::string> before = Describe(m_World->GetActionList());
    {
        Dlg dlg(m_World->GetActionList(), nullptr);
        Answers().AnswerDialog(IDD_EDIT_ACTION_LIST, [&](gui::Dialog& d) {
            edit(d);
            return int(IDCANCEL);
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_EQ(Describe(m_World->GetActionList()), before);
    }
    Answers().AnswerDialog(IDD_EDIT_ACTION_LIST, [&](gui::Dialog& d) {
        edit(d);
        d.PressButton(IDOK);
        return 0;
    });
    RunEditActionList();
    EXPECT_EQ(Describe(m_World->GetActionList()),
              (std::vector<std::string>{"Doors off:", "Doors on: ACTION_SCRIPT_CALLBACK=Alarm ACTION_SCRIPT_CALLBACK=Siren"}));

    // Removing a group; the read-only pick gives the chosen group's name, or the empty text.
    Answers().AnswerDialog(IDD_EDIT_ACTION_LIST, [&](gui::Dialog& d) {
        ChooseList(d, 0);
        d.PressButton(Dlg::kRemoveList);
        d.PressButton(IDOK);
        return 0;
    });
    RunEditActionList();
    EXPECT_EQ(m_World->GetActionList().GetNumGroups(), 1);
    struct Pick {
        int group;
        int button;
        bool result;
        const char* text;
    } picks[] = {{0, IDOK, true, "Doors"}, {-1, IDOK, true, ""}, {0, IDCANCEL, false, "kept"}};
    for (const Pick& p : picks) {
        Answers().AnswerDialog(IDD_EDIT_ACTION_LIST, [&](gui::Dialog& d) {
            EXPECT_FALSE(d.GetDlgItem(Dlg::kAddAction)->IsWindowEnabled());
            if (p.group >= 0)
                ChooseList(d, p.group);
            return p.button;
        });
        std::string text = "kept";
        EXPECT_EQ(BrowseAction(text), p.result);
        EXPECT_EQ(text, p.text);
    }
}

} // namespace
} // namespace Zint
