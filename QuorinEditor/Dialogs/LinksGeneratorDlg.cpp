/*
 * Asks for the settings of a waypoint linking run and carries the run out through the AI
 * generation manager. The dialog starts from the values kept from the last accepted use, but the
 * manager's distances replace the kept ones before it is shown. Only OK stores the values, clears
 * links and builds.
 */
#include "Dialogs/LinksGeneratorDlg.h"

#include "Dialogs/AIToolTemplates.h"

#include "Kernel/Report.h"
#include "Platform/ui/DataValidation.h"
#include "Platform/win32/MessageBox.h"
#include "World/AI/Generators/AIGenerationManager.h"

namespace Zint {

CLinksGeneratorDialog::CLinksGeneratorDialog() : gui::Dialog(IDD_LINKS_GENERATOR, nullptr) { RegisterAIToolTemplates(); }

CLinksGeneratorDialog::Values& CLinksGeneratorDialog::Kept()
{
    static Values s_Values;
    return s_Values;
}

void CLinksGeneratorDialog::DoDataExchange(gui::DataExchange& dx)
{
    // A range check comes straight after the exchange of its field, so that it tests the value
    // just transferred.
    Values& v = m_Values;
    gui::DDX_Text(dx, kPointDistance, v.m_PointDistance);
    gui::DDV_MinMaxFloat(dx, kPointDistance, v.m_PointDistance, 0.0f, 1000.0f);
    gui::DDX_Text(dx, kPortalDistance, v.m_PortalDistance);
    gui::DDV_MinMaxFloat(dx, kPortalDistance, v.m_PortalDistance, 0.0f, 1000.0f);
    gui::DDX_Check(dx, kClearOldLinks, v.m_ClearOldLinks);
    gui::DDX_Check(dx, kUseNetworkNumber, v.m_UseNetworkNumber);
    gui::DDX_Text(dx, kNetworkNumber, v.m_NetworkNumber);
    // The range applies even when the network check box is clear, although GetNetwork then ignores
    // the number and gives -2.
    gui::DDV_MinMaxInt(dx, kNetworkNumber, v.m_NetworkNumber, -1, 1000);
    gui::DDX_Check(dx, kPortalWithPortal, v.m_PortalWithPortal);
    gui::DDX_Check(dx, kPortalWithLocal, v.m_PortalWithLocal);
    gui::DDX_Text(dx, kTraceAngleStep, v.m_TraceAngleStep);
    gui::DDV_MinMaxFloat(dx, kTraceAngleStep, v.m_TraceAngleStep, 5.0f, 90.0f);
}

void RunLinksGenerator(AIGenerationManager& manager)
{
    CLinksGeneratorDialog dlg;
    dlg.m_Values.m_PointDistance = manager.m_PointDistance;
    dlg.m_Values.m_PortalDistance = manager.m_PortalDistance;
    if (dlg.DoModal() != IDOK)
        return;
    // Stores the accepted values for the next opening and reads them from there on; a cancelled
    // dialog leaves both them and the manager untouched.
    const CLinksGeneratorDialog::Values& v = CLinksGeneratorDialog::Kept() = dlg.m_Values;
    LogPrint("Generating links...");
    const int network = v.GetNetwork();
    // Clearing comes before building and takes the same network and portal switches, so both steps
    // cover the same selection.
    if (v.m_ClearOldLinks)
        manager.ClearOldLinks(network, v.m_PortalWithPortal != 0, v.m_PortalWithLocal != 0);
    manager.m_PointDistance = v.m_PointDistance;
    manager.m_PortalDistance = v.m_PortalDistance;
    manager.BuildWaypointNetworks(network, v.m_PortalWithPortal != 0, v.m_PortalWithLocal != 0, v.m_TraceAngleStep, true, nullptr);
    LogPrint("Finished...");
}

} // namespace Zint
