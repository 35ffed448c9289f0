#include "Shell/Commands/DialogCommands.h"

#include "Dialogs/CopyColorsDlg.h"
#include "Dialogs/CustomParamDialogs.h"
#include "Dialogs/ManageCameraDlg.h"
#include "Shell/Commands/DocumentCommands.h"
#include "Shell/EditorView.h"

#include "Platform/ui/Dialog.h"
#include "Platform/win32/MessageBox.h"
#include "World/World.h"

namespace Zint {

void BindEditorDialogCommands(DocumentCommands& commands)
{
    DocumentCommands* c = &commands;
    commands.Run(32954, [c] {
        AddCustomParamDlg dlg(nullptr);
        if (dlg.DoModal() == IDOK)
            AddVisAreaCustomParam(c->GetWorld(), dlg.m_ParamName, dlg.m_ParamType, dlg.m_StringKind);
    });
    commands.Run(32909, [c] {
        BrushChangeCustomParamDlg dlg(nullptr);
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
}

} // namespace Zint
