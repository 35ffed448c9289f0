#include "Dialogs/AIJobs/AIJobTemplates.h"

#include "Kernel/Report.h"
#include "Platform/ui/DialogTemplate.h"
#include "Platform/ui/Resources.h"

#include <string>

namespace Zint {

namespace {

// 0x00210003 a drop-down list; 0x10880 a read-only edit.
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
)res";

} // namespace

void RegisterAIJobTemplates()
{
    if (gui::FindDialogTemplate(IDD_CASCADE_JOBS))
        return;
    gui::ResourceSet set;
    std::string error;
    if (!set.Parse(kTemplates, &error)) {
        LogPrint("WARNING: The AI job dialogs' templates have a fault: %s", error.c_str());
        return;
    }
    set.InstallDialogs();
}

} // namespace Zint
