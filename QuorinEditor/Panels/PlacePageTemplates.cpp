#include "Panels/PlacePageTemplates.h"

#include "Kernel/Report.h"
#include "Platform/ui/DialogTemplate.h"
#include "Platform/ui/Resources.h"
#include "Platform/ui/TreeCtrl.h"

namespace Zint {

namespace {

// Pages are child windows (0x50000000); 0x10000 is a tab stop. The trees have buttons, lines, lines at
// the root, the selection always shown, full-row selection and no dragging (0x1037); the list
// notifies (1), scrolls (0x200000) and is framed (0x800000).
constexpr const char* kTemplates = R"res(
DIALOG 171 0 0 127 212
  STYLE 0x50000000
  FONT 8 "MS Sans Serif"
  CONTROL PUSHBUTTON 1006 "Update" 7 191 113 14 0x10000
  CONTROL CUSTOM 1042 "Tree1" 7 7 113 180 0x50011037 0 "SysTreeView32"
END
DIALOG 194 0 0 127 212
  STYLE 0x50000000
  FONT 8 "MS Sans Serif"
  CONTROL PUSHBUTTON 1006 "Update" 7 191 113 14 0x10000
  CONTROL CUSTOM 1042 "Tree1" 7 7 113 180 0x50011037 0 "SysTreeView32"
END
DIALOG 266 0 0 127 88
  STYLE 0x50000000
  FONT 8 "MS Sans Serif"
  CONTROL LISTBOX 1030 "" 7 7 113 56 0xA10101
  CONTROL PUSHBUTTON 1006 "Add" 7 67 54 14 0x10000
  CONTROL PUSHBUTTON 1007 "Remove" 66 67 54 14 0x10000
END
DIALOG 222 0 0 127 150
  STYLE 0x50000000
  FONT 8 "MS Sans Serif"
  CONTROL LISTBOX 1030 "" 7 7 113 48 0xA10101
  CONTROL PUSHBUTTON 1006 "Add" 7 58 35 14 0x10000
  CONTROL PUSHBUTTON 1007 "Remove" 46 58 35 14 0x10000
  CONTROL PUSHBUTTON 1008 "Properties" 85 58 35 14 0x10000
  CONTROL AUTOCHECKBOX 1013 "Cast Lightmap" 7 76 113 10 0x10000
  CONTROL AUTOCHECKBOX 1012 "Render Lightmaps" 7 88 113 10 0x10000
  CONTROL AUTOCHECKBOX 1015 "Cast Occlusion" 7 100 113 10 0x10000
  CONTROL AUTOCHECKBOX 1016 "Cast ShadowMask" 7 112 113 10 0x10000
  CONTROL AUTOCHECKBOX 1014 "Generate GI" 7 124 113 10 0x10000
  CONTROL PUSHBUTTON 1009 "Set Cast from Shadow Info" 7 136 113 12 0x10000
END
)res";

} // namespace

void RegisterPlacePageTemplates()
{
    if (gui::FindDialogTemplate(IDD_BRUSH_CUSTOM_PROPS))
        return;
    gui::RegisterTreeCtrlClass();
    gui::ResourceSet set;
    std::string error;
    if (!set.Parse(kTemplates, &error)) {
        LogPrint("WARNING: The placement pages' templates have a fault: %s", error.c_str());
        return;
    }
    set.InstallDialogs();
}

} // namespace Zint
