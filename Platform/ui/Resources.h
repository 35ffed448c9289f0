#pragma once
// The resources of a program in one place: menus, accelerator tables, toolbars, the string table
// and dialog templates, read from a resource text at start-up (or filled from C++ tables).
//
//   # comment
//   STRINGTABLE
//     32799 "Select Object\nSelect"
//   END
//   MENU 128
//     POPUP "&File"
//       MENUITEM "&New\tCtrl+N" 32839
//       MENUITEM SEPARATOR
//     END
//   END
//   ACCELERATORS 128
//     "Ctrl+Alt+B" 33043
//   END
//   TOOLBAR 128 16 15
//     BUTTON 57600
//     SEPARATOR
//   END
//   DIALOG 143 0 0 186 58
//     CAPTION "Edit string"
//     FONT 8 "MS Sans Serif"
//     STYLE 0x80C80000
//     CONTROL DEFPUSHBUTTON 1 "OK" 75 38 50 14 0x10000
//     CONTROL CUSTOM 1040 "" 7 7 100 100 0 "PropertyGrid"
//   END
//
// Strings use \n, \t, \" and \\ escapes; numbers are decimal or 0x hex.
#include "Platform/ui/Accelerator.h"
#include "Platform/ui/DialogTemplate.h"
#include "Platform/ui/Menu.h"
#include "Platform/ui/StringTable.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Zint::gui {

struct ToolBarResource {
    int buttonWidth = 16, buttonHeight = 15;
    std::vector<uint32_t> commands; // 0 for a separator
};

class ResourceSet {
public:
    // Adds the resources of a text; false with `error` ("line 12: ...") on the first fault, with
    // the resources before it kept.
    bool Parse(std::string_view text, std::string* error = nullptr);
    // Reads a host file (at most 16 MB).
    bool Load(const std::string& path, std::string* error = nullptr);

    StringTable& Strings() { return m_strings; }
    const StringTable& Strings() const { return m_strings; }
    Menu& AddMenu(uint32_t id) { return m_menus[id]; }
    const Menu* FindMenu(uint32_t id) const;
    AcceleratorTable& AddAccelerators(uint32_t id) { return m_accels[id]; }
    const AcceleratorTable* FindAccelerators(uint32_t id) const;
    ToolBarResource& AddToolBar(uint32_t id) { return m_toolbars[id]; }
    const ToolBarResource* FindToolBar(uint32_t id) const;
    void AddDialog(DialogTemplate tmpl) { m_dialogs[tmpl.id] = std::move(tmpl); }
    const DialogTemplate* FindDialog(uint32_t id) const;
    // Registers the dialog templates for Dialog to find.
    void InstallDialogs() const;

private:
    StringTable m_strings;
    std::map<uint32_t, Menu> m_menus;
    std::map<uint32_t, AcceleratorTable> m_accels;
    std::map<uint32_t, ToolBarResource> m_toolbars;
    std::map<uint32_t, DialogTemplate> m_dialogs;
};

// The program's resources.
ResourceSet& GetResources();
// A copy of menu `id` (LoadMenu), empty when missing.
Menu LoadMenu(uint32_t id);
std::string LoadString(uint32_t id);

} // namespace Zint::gui
