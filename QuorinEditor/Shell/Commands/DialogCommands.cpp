/*
 * Binds command ids to handlers that open the editor's dialogs. Modal dialogs are built when the
 * command runs and are gone when it returns, and those that need the world ask for it at that
 * moment. Two handlers act on the dialog's result themselves, after OK; the others leave the work
 * to the dialog or function they start.
 */
#include "Shell/Commands/DialogCommands.h"

#include "Dialogs/AIJobs/ExportIdleDialog.h"
#include "Dialogs/AnimationUtilDialog.h"
#include "Dialogs/CopyColorsDlg.h"
#include "Dialogs/CustomParamDialogs.h"
#include "Dialogs/EditActionDialog.h"
#include "Dialogs/EditEquipmentPack.h"
#include "Dialogs/ManageCameraDlg.h"
#include "Dialogs/SelectActorsDlg.h"
#include "Dialogs/SelectWayPointsDlg.h"
#include "Dialogs/WayPointTestDlg.h"
#include "Dialogs/ZoneManagerDlg.h"
#include "Shell/Commands/DocumentCommands.h"
#include "Shell/EditorView.h"

#include "Platform/ui/Dialog.h"
#include "Platform/win32/MessageBox.h"
#include "World/World.h"

namespace Zint {

void BindEditorDialogCommands(DocumentCommands& commands)
{
    // The handlers copy this pointer, so `commands` has to outlive the bindings made here.
    DocumentCommands* c = &commands;
    commands.Run(32954, [c] {
        AddCustomParamDlg dlg(nullptr);
        if (dlg.DoModal() == IDOK)
            AddVisAreaCustomParam(c->GetWorld(), dlg.m_ParamName, dlg.m_ParamType, dlg.m_StringKind);
    });
    commands.Run(32909, [c] {
        BrushChangeCustomParamDlg dlg(nullptr);
        // Evaluated left to right: the brushes change only after OK, and the view is redrawn only
        // when the change reports more than zero.
        if (dlg.DoModal() == IDOK && ChangeBrushesCustomParam(c->GetWorld(), dlg.m_KindName, dlg.m_Key, dlg.m_ValueText) > 0)
            RedrawEditorView();
    });
    commands.Run(32931, [c] {
        CChangeEntityCustomParamsDialog dlg(c->GetWorld(), nullptr);
        dlg.DoModal();
    });
    commands.Run(33018, [c] {
        CopyColorsDlg dlg(c->GetWorld(), nullptr);
        dlg.DoModal();
    });
    commands.Run(32891, [c] {
        ManageCameraDlg dlg(c->GetWorld(), nullptr);
        dlg.DoModal();
    });
    // The waypoint network test, while the level has a waypoint.
    commands.Run(32976, [] { RunWayPointComplexTest(); });
    commands.Run(32951, [] { RunZoneManager(); });
    commands.Run(32944, [] { RunCascadeJobManager(); });
    commands.Run(33044, [] { RunEditActionList(); });
    commands.Run(32852, [] { RunEditEquipmentPacks(); });
    // One command both shows and hides the utility, by asking for the opposite of its present
    // state. The tick below reads the same function, so no separate flag can drift from it.
    commands.Run(32922, [] { ShowAnimationUtility(!IsAnimationUtilityShown()); });
    commands.Update(32922, [](gui::CmdUI& ui) { ui.SetCheck(IsAnimationUtilityShown() ? 1 : 0); });
    commands.Run(32902, [] {
        SelectWayPointsDialog dlg(nullptr);
        dlg.DoModal();
    });
    commands.Run(32952, [] {
        CSelectActorsDialog dlg(nullptr);
        dlg.DoModal();
    });
    // Counted anew each time the rule runs, so the command follows waypoints being added or
    // deleted.
    commands.Update(32976, [c](gui::CmdUI& ui) { ui.Enable(c->GetWorld().CountObjects(OBJ_CLASSID_WAYPOINT) > 0); });
}

} // namespace Zint
