/*
 * Asks for an interval and a group, then has the manager fill the selected area. The dialog edits
 * a copy of the kept values, and the command writes that copy back only after OK, so Cancel leaves
 * them as they were.
 */
#include "Dialogs/WayPointsGeneratorDlg.h"

#include "Dialogs/AIToolTemplates.h"

#include "Kernel/Report.h"
#include "Platform/ui/DataValidation.h"
#include "Platform/win32/MessageBox.h"
#include "World/AI/Generators/AIGenerationManager.h"
#include "World/AI/WayPointGroups.h"

namespace Zint {

CWayPointsGeneratorDialog::CWayPointsGeneratorDialog() : gui::Dialog(IDD_WAYPOINTS_GENERATOR, nullptr)
{
    RegisterAIToolTemplates();
}

CWayPointsGeneratorDialog::Values& CWayPointsGeneratorDialog::Kept()
{
    static Values s_Values;
    return s_Values;
}

void CWayPointsGeneratorDialog::DoDataExchange(gui::DataExchange& dx)
{
    gui::DDX_Text(dx, kInterval, m_Values.m_Interval);
    gui::DDV_MinMaxFloat(dx, kInterval, m_Values.m_Interval, 0.0f, 10000.0f);
    gui::DDX_Text(dx, kGroup, m_Values.m_Group);
    gui::DDV_MinMaxInt(dx, kGroup, m_Values.m_Group, 0, kWayPointMaxGroup);
}

void RunWaypointsGenerator(AIGenerationManager& manager)
{
    CWayPointsGeneratorDialog dlg;
    if (dlg.DoModal() != IDOK)
        return;
    // Kept before generating; v refers to the static values, not to the dialog's copy.
    const CWayPointsGeneratorDialog::Values& v = CWayPointsGeneratorDialog::Kept() = dlg.m_Values;
    LogPrint("Generating waypoints...");
    manager.FillSelectedAreaWithWaypoints(v.m_Interval, v.m_Group);
    LogPrint("Finished...");
}

} // namespace Zint
