/*
 * Holds the editor shell's strings, menus, accelerators, toolbar and dialog templates as one block
 * of text and hands it to the UI layer's resource store. The one public function parses that text,
 * adds the resources of the document's command table to the same store and then has the store
 * install its dialogs. Numeric ids tie the parts together: 57601 is a string, the Open menu item,
 * the Ctrl+O key and a toolbar button, so a changed id has to change in each of these places. The
 * text is a raw string, so \n and \t reach the parser as two characters each.
 */
#include "Shell/EditorResources.h"

#include "Shell/Commands/CommandTable.h"

#include "Kernel/Report.h"
#include "Platform/ui/Resources.h"

#include <string>

namespace Zint {

namespace {

// Styles: 0x50010000 child, visible, tab stop; edits add ES_AUTOHSCROLL (0x80) or ES_NUMBER (0x2000).
// Static texts: 0x1 centred, 0x2 right-aligned, 0x200 vertically centred, 0x1000 sunken, 0x7 a black
// frame; 0x1000 makes a check box look like a push button; dialogs 0x80C80800 are pop-ups with a
// caption and a system menu, centred.
constexpr const char* kResourceText = R"res(
STRINGTABLE
  128 "QuorinEditor\n\nQuorin\nQuorin Project (*.qlp)\n.qlp\nQuorinEditor.Document\nQuorin Project"
  57344 "QuorinEditor"
  57345 "Ready"
  32839 "New level\nNew"
  57601 "Open a level\nOpen"
  57603 "Save the level\nSave"
  32773 "Show or hide the control panel\nControl panel"
  32774 "Show or hide the console\nConsole"
END
MENU 128
  POPUP "&File"
    MENUITEM "&New\tCtrl+N" 32839
    MENUITEM "&Open...\tCtrl+O" 57601
    MENUITEM "&Save\tCtrl+S" 57603
    MENUITEM "Save &As..." 57604
    MENUITEM SEPARATOR
    MENUITEM "&Import..." 32798
    MENUITEM "&Properties...." 32775
    MENUITEM SEPARATOR
    MENUITEM "Recent File" 57616
    MENUITEM SEPARATOR
    MENUITEM "E&xit" 57665
  END
  POPUP "&Edit"
  END
  POPUP "&Modify"
  END
  POPUP "&Display"
  END
  POPUP "&Terrain"
  END
  POPUP "Mi&ssion"
  END
  POPUP "&Lightmaps"
    MENUITEM "Generate Lightmaps..\tF9" 32867
    MENUITEM "Generate Lightmap for Terrain.." 32870
    MENUITEM "Calculate AmbientCube...\tAltl+Shift+A" 32884
    MENUITEM SEPARATOR
    MENUITEM "Pack Lightmaps to Game.." 33017
    MENUITEM SEPARATOR
    MENUITEM "Show photon map..." 32868
  END
  POPUP "T&ools"
  END
  POPUP "Script"
  END
  POPUP "&View"
    MENUITEM "&Toolbar" 59392
    MENUITEM "&Status Bar" 59393
    MENUITEM "&Control panel" 32773
    MENUITEM "&Console" 32774
  END
  POPUP "&Help"
    MENUITEM "&About QuorinEditor..." 57664
  END
END
MENU 189
  POPUP "pop"
    MENUITEM "&Wireframe\tF3" 32777
    MENUITEM "Show Selected" 32805
    MENUITEM SEPARATOR
    MENUITEM "&Perspective\tShift+E" 32843
    MENUITEM "&Top\tShift+T" 32844
    MENUITEM "&Left\tShift+L" 32845
    MENUITEM "&Right\tShift+R" 32846
    MENUITEM "&Front\tShift+F" 32847
    MENUITEM "&Back\tShift+B" 32848
    MENUITEM "B&ottom\tShift+K" 32849
    MENUITEM "SideScroll\tShift+Z" 33051
  END
END
ACCELERATORS 128
  "Ctrl+N" 32839
  "Ctrl+O" 57601
  "Ctrl+S" 57603
END
TOOLBAR 128 16 15
  BUTTON 32839
  BUTTON 57601
  BUTTON 57603
  SEPARATOR
  BUTTON 32799
  BUTTON 32800
  BUTTON 32801
  BUTTON 32802
  SEPARATOR
  BUTTON 32814
  BUTTON 32803
  SEPARATOR
  BUTTON 32819
  BUTTON 32820
END
DIALOG 100 0 0 217 55
  CAPTION "QuorinEditor:"
  FONT 8 "MS Sans Serif"
  CONTROL LTEXT 65535 "QuorinEditor Version 1.03" 40 10 119 8 0
  CONTROL DEFPUSHBUTTON 1 "OK" 178 7 32 14 0x10000
END
DIALOG 132 0 0 300 80
  FONT 8 "MS Sans Serif"
  STYLE 0x50000000
  CONTROL LISTBOX 1004 "" 5 3 290 52 0x00204151
  CONTROL COMBOBOX 1021 "" 5 57 290 100 0x00210042
  CONTROL DEFPUSHBUTTON 1006 "" 0 0 1 1 0 HIDDEN
END
DIALOG 143 0 0 186 58
  FONT 8 "MS Sans Serif"
  CONTROL DEFPUSHBUTTON 1 "OK" 75 38 50 14 0x10000
  CONTROL PUSHBUTTON 2 "Cancel" 129 38 50 14 0x10000
  CONTROL GROUPBOX 65535 "" 7 2 172 32 0
  CONTROL EDITTEXT 1005 "" 14 13 155 12 0x10080
END
DIALOG 233 0 0 186 47
  CAPTION "Select string"
  FONT 8 "MS Sans Serif"
  CONTROL DEFPUSHBUTTON 1 "OK" 129 7 50 14 0x10000
  CONTROL PUSHBUTTON 2 "Cancel" 129 24 50 14 0x10000
  CONTROL GROUPBOX 65535 "" 7 2 117 38 0
  CONTROL COMBOBOX 1021 "" 14 15 103 133 0x00210103
END
DIALOG 186 0 0 186 126
  CAPTION "New Level"
  FONT 8 "MS Sans Serif"
  CONTROL DEFPUSHBUTTON 1 "OK" 75 105 50 14 0x10000
  CONTROL PUSHBUTTON 2 "Cancel" 129 105 50 14 0x10000
  CONTROL LTEXT 65535 "Level Name:" 7 7 40 8 0
  CONTROL EDITTEXT 1005 "" 7 19 172 12 0x10080
  CONTROL GROUPBOX 65535 "QuadTree (meters)" 7 36 172 62 0
  CONTROL LTEXT 65535 "Width:" 15 50 22 8 0
  CONTROL LTEXT 65535 "Height:" 13 64 24 8 0
  CONTROL LTEXT 65535 "MinHeight:" 89 50 34 8 0
  CONTROL LTEXT 65535 "MaxHeight:" 87 64 36 8 0
  CONTROL LTEXT 65535 "MinCellSize:" 85 79 40 8 0
  CONTROL EDITTEXT 1018 "" 40 48 41 12 0x12080
  CONTROL EDITTEXT 1019 "" 40 63 41 12 0x12080
  CONTROL EDITTEXT 1020 "" 127 48 41 12 0x10080
  CONTROL EDITTEXT 1021 "" 127 63 41 12 0x10080
  CONTROL EDITTEXT 1022 "" 128 77 41 12 0x12080
END
DIALOG 216 0 0 410 143
  FONT 8 "MS Sans Serif"
  CONTROL DEFPUSHBUTTON 1 "Close" 180 122 50 14 0x10000
  CONTROL LISTBOX 1030 "" 7 7 396 111 0x00A10101
END
DIALOG 288 0 0 250 261
  FONT 8 "MS Shell Dlg"
  CONTROL EDITTEXT 1005 "" 7 7 236 229 0x00A100C4
  CONTROL DEFPUSHBUTTON 1 "OK" 7 240 236 14 0x10000
END
DIALOG 218 0 0 244 191
  CAPTION "Progress"
  FONT 8 "Arial"
  STYLE 0x80C80800
  CONTROL LTEXT 1075 "Current task" 7 7 230 11 0x1201
  CONTROL LTEXT 1072 "00:00:00" 7 21 39 11 0x1201
  CONTROL LTEXT 1073 "50%" 198 21 39 11 0x1201
  CONTROL PROGRESS 1074 "Progress1" 7 33 230 11 0x1
  CONTROL LTEXT 65535 "" 7 46 115 119 0x7
  CONTROL LTEXT 65535 "" 122 46 115 119 0x7
  CONTROL LTEXT 1062 "" 11 50 108 9 0x202
  CONTROL LTEXT 1063 "" 11 62 108 9 0x202
  CONTROL LTEXT 1064 "" 11 73 108 9 0x202
  CONTROL LTEXT 1065 "" 11 84 108 9 0x202
  CONTROL LTEXT 1066 "" 11 95 108 9 0x202
  CONTROL LTEXT 1067 "" 11 106 108 9 0x202
  CONTROL LTEXT 1068 "" 11 118 108 9 0x202
  CONTROL LTEXT 1069 "" 11 129 108 9 0x202
  CONTROL LTEXT 1070 "" 11 140 108 9 0x202
  CONTROL LTEXT 1071 "" 11 151 108 9 0x202
  CONTROL LTEXT 1052 "" 125 50 108 9 0x200
  CONTROL LTEXT 1053 "" 125 62 108 9 0x200
  CONTROL LTEXT 1054 "" 125 73 108 9 0x200
  CONTROL LTEXT 1055 "" 125 84 108 9 0x200
  CONTROL LTEXT 1056 "" 125 95 108 9 0x200
  CONTROL LTEXT 1057 "" 125 106 108 9 0x200
  CONTROL LTEXT 1058 "" 125 118 108 9 0x200
  CONTROL LTEXT 1059 "" 125 129 108 9 0x200
  CONTROL LTEXT 1060 "" 125 140 108 9 0x200
  CONTROL LTEXT 1061 "" 125 151 108 9 0x200
  CONTROL PUSHBUTTON 1050 "Stop" 42 170 50 14 0x10000
  CONTROL PUSHBUTTON 1051 "Pause" 97 170 50 14 0x10000
  CONTROL AUTOCHECKBOX 1158 "Low Priority" 152 170 50 14 0x11000
END
DIALOG 140 0 0 300 260
  CAPTION "Editor properties:"
  FONT 8 "MS Sans Serif"
  STYLE 0x80C80800
  CONTROL TABCONTROL 1000 "" 7 7 286 228 0x10000
  CONTROL DEFPUSHBUTTON 1 "&Close" 243 239 50 14 0x10000
END
DIALOG 141 0 0 280 210
  FONT 8 "MS Sans Serif"
  STYLE 0x40000000
  CONTROL GROUPBOX 65535 "" 7 3 266 203 0
END
DIALOG 230 0 0 120 116
  CAPTION "Compress lightmaps"
  FONT 8 "MS Shell Dlg"
  STYLE 0x80C80800
  CONTROL GROUPBOX 65535 "Options" 7 7 106 82 0
  CONTROL AUTOCHECKBOX 1007 "Generate mipmaps" 22 22 80 10 0x10000
  CONTROL AUTOCHECKBOX 1008 "Dithering" 22 32 80 10 0x10000
  CONTROL AUTOCHECKBOX 1009 "Delete originals" 22 42 80 10 0x10000
  CONTROL AUTOCHECKBOX 1010 "DirectionMaps" 22 52 80 10 0x10000
  CONTROL AUTOCHECKBOX 1011 "Lightmaps" 22 62 80 10 0x10000
  CONTROL AUTOCHECKBOX 1012 "ShadowMask" 22 72 80 10 0x10000
  CONTROL DEFPUSHBUTTON 1 "OK" 7 95 50 14 0x10000
  CONTROL PUSHBUTTON 2 "Cancel" 63 95 50 14 0x10000
END
)res";

} // namespace

// Works in three steps: parse the fixed text, add the command table's entries, install the
// dialogs. A fault in the fixed text is the one case that returns false; a bad key in the command
// table is logged and the load still counts as done. After false the dialogs of this text have not
// been installed, because the function leaves before that step.
bool LoadEditorResources()
{
    // Set at the very end, so it records a finished load and not an attempt. After a failed parse
    // it is still false and the next call parses the text again; after a success further calls
    // return true at once and add nothing twice.
    static bool s_loaded = false;
    if (s_loaded)
        return true;
    // Filled by the parser on failure, and used for nothing but the log line below.
    std::string error;
    // When editing the text, read a control's last number as a sum of style flags. The level
    // name's edit box has 0x10080, a tab stop (0x10000) that scrolls sideways (0x80); the width
    // box has 0x12080, the same plus digits only (0x2000). The progress captions have 0x1201:
    // sunken (0x1000), vertically centred (0x200) and centred (0x1). Controls that share the id
    // 65535 within a dialog cannot be told apart by id, so a text that code has to change needs an
    // id of its own.
    if (!gui::GetResources().Parse(kResourceText, &error)) {
        LogPrint("WARNING: The editor's resources have a fault: %s", error.c_str());
        // Leaves with the flag unset and before the command table is touched, so the document's
        // entries are not added to a store whose own text was refused.
        return false;
    }
    // The document's menus, keys and prompts come from its command table.
    if (!AddDocCommandResources(gui::GetResources()))
        LogPrint("WARNING: The document's command table has a key that does not parse");
    // Comes after both the fixed text and the command table have gone into the store, so the store
    // is complete when its dialogs are installed. A bad key reported just above does not keep the
    // dialogs from being installed.
    gui::GetResources().InstallDialogs();
    // From here on the load is final for the run: nothing in this function resets the flag, so
    // later calls do not read the command table again.
    s_loaded = true;
    return true;
}

} // namespace Zint
