/*
 * Holds the layouts of dialogs 287 and 313 as resource script text and installs them as dialog
 * templates on request. RegisterAIJobTemplates parses the text into a local set and then installs
 * the set's dialogs. It has to run before one of these dialogs is shown, and CExportIdleDialog
 * calls it in its constructor. The control numbers in the text have to agree with the ids the
 * dialog classes use: 1021 here is kJobs there.
 */
#include "Dialogs/AIJobs/AIJobTemplates.h"

#include "Kernel/Report.h"
#include "Platform/ui/DialogTemplate.h"
#include "Platform/ui/Resources.h"

#include <string>

namespace Zint {

namespace {

// 0x00210003 a drop-down list; 0x10880 a read-only edit; 0x00A10101 a list box that notifies.
constexpr const char* kTemplates = R"res(
DIALOG 287 0 0 250 92
  CAPTION "Cascade job manager"
  FONT 8 "MS Sans Serif"
  CONTROL COMBOBOX 1021 "" 7 7 236 120 0x00210003
  CONTROL LTEXT 65535 "Job name" 7 26 40 8 0
  CONTROL EDITTEXT 1018 "" 50 24 172 12 0x10880
  CONTROL PUSHBUTTON 1133 "..." 226 24 17 12 0x10000
  CONTROL PUSHBUTTON 1134 "New job" 7 44 56 14 0x10000
  CONTROL PUSHBUTTON 1135 "Set default" 67 44 56 14 0x10000
  CONTROL PUSHBUTTON 1136 "Change id" 127 44 56 14 0x10000
  CONTROL PUSHBUTTON 1137 "Remove job" 187 44 56 14 0x10000
  CONTROL PUSHBUTTON 1138 "Lua export" 7 71 56 14 0x10000
  CONTROL DEFPUSHBUTTON 1 "Update database" 127 71 66 14 0x10000
  CONTROL PUSHBUTTON 2 "Cancel" 197 71 46 14 0x10000
END
DIALOG 313 0 0 369 231
  CAPTION "Edit action list"
  FONT 8 "MS Shell Dlg"
  CONTROL GROUPBOX 65535 "Action list" 7 4 170 196 0
  CONTROL COMBOBOX 1215 "" 14 16 156 120 0x00210003
  CONTROL LISTBOX 1216 "" 14 34 156 160 0x00A10101
  CONTROL GROUPBOX 65535 "Description" 184 4 178 196 0
  CONTROL LTEXT 65535 "name:" 191 18 34 8 0
  CONTROL EDITTEXT 1213 "" 228 16 126 12 0x10080
  CONTROL LTEXT 65535 "state:" 191 36 34 8 0
  CONTROL AUTOCHECKBOX 1219 "" 228 35 20 10 0x10000
  CONTROL LTEXT 65535 "command:" 191 54 34 8 0
  CONTROL COMBOBOX 1048 "" 228 52 126 120 0x00210003
  CONTROL LTEXT 65535 "object:" 191 72 34 8 0
  CONTROL EDITTEXT 1210 "" 228 70 106 12 0x10080
  CONTROL PUSHBUTTON 1209 "..." 337 70 17 12 0x10000
  CONTROL LTEXT 65535 "value:" 191 90 34 8 0
  CONTROL EDITTEXT 1214 "" 228 88 126 12 0x10080
  CONTROL PUSHBUTTON 1211 "Add action" 191 112 78 14 0x10000
  CONTROL PUSHBUTTON 1212 "Update action" 276 112 78 14 0x10000
  CONTROL PUSHBUTTON 1218 "Remove action" 191 132 78 14 0x10000
  CONTROL PUSHBUTTON 1217 "Remove list" 276 132 78 14 0x10000
  CONTROL DEFPUSHBUTTON 1 "OK" 258 208 50 14 0x10000
  CONTROL PUSHBUTTON 2 "Cancel" 312 208 50 14 0x10000
END
)res";

} // namespace

void RegisterAIJobTemplates()
{
    // Dialog 287 stands for the whole text: both dialogs come from one parse and are installed
    // together, so finding it means there is nothing left to do.
    if (gui::FindDialogTemplate(IDD_CASCADE_JOBS))
        return;
    gui::ResourceSet set;
    std::string error;
    // A fault anywhere in the text leaves both dialogs uninstalled. The check above then still
    // finds nothing, so the next call parses and logs again.
    if (!set.Parse(kTemplates, &error)) {
        LogPrint("WARNING: The AI job dialogs' templates have a fault: %s", error.c_str());
        return;
    }
    set.InstallDialogs();
}

} // namespace Zint
