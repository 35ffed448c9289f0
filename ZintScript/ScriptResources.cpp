/*
 * Keeps the editor's menus, shortcuts and dialog templates as one block of text, and paints the
 * application icon in code. LoadScriptResources parses that text into the shared gui::GetResources
 * object and then installs the dialogs from it, so it has to run before a menu or dialog is asked
 * for by id. The text carries its ids as plain numbers, while the rest of the editor uses the res
 * constants of ScriptResources.h; an id changed in one place must be changed in the other.
 * PaintApplicationIcon stands apart: it touches only the caller's buffer.
 */
#include "ZintScript/ScriptResources.h"

#include "Platform/ui/ListCtrl.h"
#include "Platform/ui/Prompt.h"
#include "Platform/ui/Resources.h"
#include "Platform/ui/TreeCtrl.h"

#include <string>

namespace Zint::ZintScript {

namespace {

// Styles: dialogs 0x80C80880 (popup, caption, system menu, modal frame, centred); edits 0x00810080
// (border, tab stop, auto scroll); drop-down lists 0x00210003; first radio of a group 0x00030009.
constexpr const char* kResourceText = R"res(
STRINGTABLE
  128 "Zint VScript Editor\n\nZintVs\nZint VScripts Files (*.zintvs)\n.zintvs\nZintVScript.Document\nZintVscript Document"
  57344 "ZintScript"
  57345 "Ready"
END
MENU 128
  POPUP "&File"
    MENUITEM "&New\tCtrl+N" 57600
    MENUITEM "&Open...\tCtrl+O" 57601
    MENUITEM "&Save\tCtrl+S" 57603
    MENUITEM "Save &As...\tCtrl+Shift+S" 57604
    MENUITEM "Save in Big-Endian (XBox)...\tCtrl+Shift+B" 32801
    MENUITEM "Format (Little-Endian PC)..\tCtrl+Shift+L" 32803
    MENUITEM SEPARATOR
    MENUITEM "&Import\tCtrl+Shift+I" 32784
    MENUITEM "&Export\tCtrl+Shift+E" 32785
    MENUITEM SEPARATOR
    MENUITEM "Save text script" 32781
    MENUITEM "Load text script" 32782
    MENUITEM SEPARATOR
    MENUITEM "Recent File" 57616
    MENUITEM SEPARATOR
    MENUITEM "E&xit" 57665
  END
  POPUP "&Edit"
    MENUITEM "&Copy" 32779
    MENUITEM "&Paste" 32780
    MENUITEM SEPARATOR
    MENUITEM "&Find..\tCtrl+F" 32788
    MENUITEM "Find &Next..\tF3" 32795
    MENUITEM "Replace Values..\tCtrl+H" 32798
    MENUITEM "Context Menu..\tShift+End" 32807
  END
  POPUP "&Help"
    MENUITEM "&About ZintScript..." 57664
  END
END
MENU 132
  POPUP "_POPUP_"
    POPUP "Blocks"
      MENUITEM "Change name" 32775
      MENUITEM "Change ID" 32776
    END
    POPUP "Keys"
      MENUITEM "Change key name" 32777
      MENUITEM "Edit key parameters" 32778
    END
    MENUITEM SEPARATOR
    POPUP "Create"
      MENUITEM "Block" 32773
      MENUITEM "Key" 32774
    END
    MENUITEM "Delete" 32772
    MENUITEM SEPARATOR
    MENUITEM "Copy" 32779
    MENUITEM "Paste" 32780
  END
END
ACCELERATORS 128
  "Ctrl+N" 57600
  "Ctrl+O" 57601
  "Ctrl+S" 57603
  "Ctrl+Shift+S" 57604
  "Ctrl+Shift+B" 32801
  "Ctrl+Shift+L" 32803
  "Ctrl+Shift+I" 32784
  "Ctrl+Shift+E" 32785
  "Ctrl+Insert" 32779
  "Shift+Insert" 32780
  "Ctrl+F" 32788
  "F3" 32795
  "Ctrl+H" 32798
  "Shift+End" 32807
  "Apps" 32807
  "Ctrl+C" 57634
  "Ctrl+X" 57635
  "Shift+Delete" 57635
  "Ctrl+V" 57637
  "Ctrl+Z" 57643
  "Alt+Backspace" 57643
  "F6" 57680
  "Shift+F6" 57681
END
DIALOG 100 0 0 235 55
  CAPTION "About ZintScript"
  STYLE 0x80C80880
  CONTROL IMAGE 1020 "" 11 7 21 20 0
  CONTROL LTEXT 0xFFFF "ZintScript Version 0.51" 40 10 119 8 0x20000
  CONTROL DEFPUSHBUTTON 1 "OK" 178 7 50 14 0x30000
END
DIALOG 134 0 0 186 70
  CAPTION "Create new block:"
  STYLE 0x80C80880
  CONTROL LTEXT 0xFFFF "Name:" 7 9 28 8 0
  CONTROL EDITTEXT 1001 "" 38 7 141 14 0x00810080
  CONTROL LTEXT 0xFFFF "ID:" 7 27 28 8 0
  CONTROL EDITTEXT 1002 "" 38 25 141 14 0x00810080
  CONTROL DEFPUSHBUTTON 1 "OK" 75 49 50 14 0x10000
  CONTROL PUSHBUTTON 2 "Cancel" 129 49 50 14 0x10000
END
DIALOG 135 0 0 186 50
  CAPTION "Change string:"
  STYLE 0x80C80880
  CONTROL EDITTEXT 1001 "" 7 7 172 14 0x00810080
  CONTROL DEFPUSHBUTTON 1 "OK" 75 29 50 14 0x10000
  CONTROL PUSHBUTTON 2 "Cancel" 129 29 50 14 0x10000
END
DIALOG 137 0 0 186 70
  CAPTION "Create new key:"
  STYLE 0x80C80880
  CONTROL LTEXT 0xFFFF "Name:" 7 9 28 8 0
  CONTROL EDITTEXT 1001 "" 38 7 141 14 0x00810080
  CONTROL LTEXT 0xFFFF "Type:" 7 27 28 8 0
  CONTROL COMBOBOX 1002 "" 38 25 141 120 0x00210003
  CONTROL DEFPUSHBUTTON 1 "OK" 75 49 50 14 0x10000
  CONTROL PUSHBUTTON 2 "Cancel" 129 49 50 14 0x10000
END
DIALOG 138 0 0 250 150
  CAPTION "Edit key:"
  STYLE 0x80C80880
  CONTROL CUSTOM 1003 "" 7 7 180 136 0x0081000D 0 "SysListView32"
  CONTROL PUSHBUTTON 1004 "Change type" 193 7 50 14 0x10000
  CONTROL PUSHBUTTON 1005 "Add" 193 25 50 14 0x10000
  CONTROL PUSHBUTTON 1006 "Remove" 193 43 50 14 0x10000
  CONTROL DEFPUSHBUTTON 1 "OK" 193 111 50 14 0x10000
  CONTROL PUSHBUTTON 2 "Cancel" 193 129 50 14 0x10000
END
DIALOG 139 0 0 150 50
  CAPTION ""
  STYLE 0x80C80880
  CONTROL COMBOBOX 1002 "" 7 7 136 100 0x00210003
  CONTROL DEFPUSHBUTTON 1 "OK" 39 29 50 14 0x10000
  CONTROL PUSHBUTTON 2 "Cancel" 93 29 50 14 0x10000
END
DIALOG 140 0 0 150 58
  CAPTION "Change bool:"
  STYLE 0x80C80880
  CONTROL AUTORADIOBUTTON 1007 "True" 12 9 60 10 0x30000
  CONTROL AUTORADIOBUTTON 1008 "False" 12 22 60 10 0
  CONTROL DEFPUSHBUTTON 1 "OK" 39 37 50 14 0x10000
  CONTROL PUSHBUTTON 2 "Cancel" 93 37 50 14 0x10000
END
DIALOG 152 0 0 150 58
  CAPTION "Insert:"
  STYLE 0x80C80880
  CONTROL AUTORADIOBUTTON 1007 "Block" 12 9 60 10 0x30000
  CONTROL AUTORADIOBUTTON 1008 "Key" 12 22 60 10 0
  CONTROL DEFPUSHBUTTON 1 "OK" 39 37 50 14 0x10000
  CONTROL PUSHBUTTON 2 "Cancel" 93 37 50 14 0x10000
END
DIALOG 153 0 0 240 78
  CAPTION "Find:"
  STYLE 0x80C80880
  CONTROL GROUPBOX 0xFFFF "Search key:" 7 4 170 30 0
  CONTROL EDITTEXT 1001 "" 13 15 158 14 0x00810080
  CONTROL AUTOCHECKBOX 1009 "&Match case" 13 40 80 10 0x10000
  CONTROL AUTOCHECKBOX 1010 "&Search up" 13 52 80 10 0x10000
  CONTROL AUTOCHECKBOX 1011 "&By Value" 13 64 80 10 0x10000
  CONTROL DEFPUSHBUTTON 1 "&Find Next" 183 7 50 14 0x10000
  CONTROL PUSHBUTTON 2 "Cancel" 183 25 50 14 0x10000
END
DIALOG 154 0 0 240 106
  CAPTION "Replace value in selection:"
  STYLE 0x80C80880
  CONTROL GROUPBOX 0xFFFF "Value:" 7 4 170 30 0
  CONTROL EDITTEXT 1001 "" 13 15 158 14 0x00810080
  CONTROL GROUPBOX 0xFFFF "Replace by value:" 7 37 170 30 0
  CONTROL EDITTEXT 1002 "" 13 48 158 14 0x00810080
  CONTROL GROUPBOX 0xFFFF "In keys only:" 7 70 170 30 0
  CONTROL EDITTEXT 1003 "" 13 81 158 14 0x00810080
  CONTROL DEFPUSHBUTTON 1 "&Replace" 183 7 50 14 0x10000
  CONTROL PUSHBUTTON 2 "Cancel" 183 25 50 14 0x10000
END
)res";

} // namespace

// The buffer must hold size * size pixels with no padding between rows. Everything is written as
// opaque ARGB, so earlier content does not show through. With a size of zero no loop runs and
// nothing is written.
void PaintApplicationIcon(uint32_t* pixels, int size) {
    // A blue tile with a white tree: the root on top, two blocks and a key under it.
    constexpr uint32_t kTile = 0xFF1F4E8Cu, kEdge = 0xFF0E2A4Fu, kInk = 0xFFFFFFFFu;
    // The casts come before the multiplication, so the index is computed in size_t and not in int.
    const auto at = [&](int x, int y) -> uint32_t& { return pixels[static_cast<size_t>(y) * static_cast<size_t>(size) + static_cast<size_t>(x)]; };
    // Fills the whole square first, with a one-pixel edge at every size; the tree is then drawn
    // over it.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) at(x, y) = x == 0 || y == 0 || x == size - 1 || y == size - 1 ? kEdge : kTile;
    // Coordinates are on a 32 x 32 grid and are scaled with integer division; the right and bottom
    // ends are exclusive. At size 16 the stem (15, 10, 17, 14) becomes column 7, rows 5 and 6.
    // Boxes that share a grid edge scale it to the same pixel, so no gap opens between them. The
    // largest coordinate used is 28, which keeps the drawing inside the buffer.
    const auto box = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0 * size / 32; y < y1 * size / 32; ++y)
            for (int x = x0 * size / 32; x < x1 * size / 32; ++x) at(x, y) = kInk;
    };
    box(12, 4, 20, 10);  // root
    box(15, 10, 17, 14); // its stem
    box(7, 14, 25, 16);  // the branch
    // The two drops from the branch to the boxes below. Each is centred on its box: 7 to 9 over 4
    // to 12, and 23 to 25 over 20 to 28.
    box(7, 16, 9, 20);
    box(23, 16, 25, 20);
    box(4, 20, 12, 26);  // a block
    box(20, 20, 28, 26); // a key
}

bool LoadScriptResources() {
    // The initialiser of a local static runs once, on the first call, even with several threads.
    // Later calls return the stored result, so a failed parse is neither tried again nor reported
    // a second time.
    static const bool loaded = [] {
        // The control classes are registered ahead of the templates that name them: the key dialog
        // (138) holds a SysListView32 control, which needs its class when the dialog is created.
        gui::RegisterTreeCtrlClass();
        gui::RegisterListCtrlClass();
        std::string error;
        // A fault in the text stops the start-up here with the parser's message, and no dialogs
        // are installed.
        if (!gui::GetResources().Parse(kResourceText, &error)) {
            gui::MessageBox("Resources: " + error, "ZintScript", MB_OK | MB_ICONERROR);
            return false;
        }
        // Works on what Parse has just stored, so it must come after it.
        gui::GetResources().InstallDialogs();
        return true;
    }();
    return loaded;
}

} // namespace Zint::ZintScript
