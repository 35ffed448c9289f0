/*
 * Builds the dialog templates in code and hands them to the gui registry, where they are found by
 * id. ChildTemplate gives them a shared child style and a zero origin.
 */
#include "Panels/PanelTemplates.h"

#include "Panels/ObjCreateRollout.h"
#include "Panels/ObjectsTab.h"

#include "Platform/ui/DialogTemplate.h"
#include "Platform/ui/Styles.h"

namespace Zint {

namespace {

gui::DialogTemplate ChildTemplate(uint32_t id, int width, int height)
{
    gui::DialogTemplate t;
    t.id = id;
    t.rect = gui::Rect{0, 0, width, height};
    t.style = WS_CHILD | WS_VISIBLE;
    return t;
}

} // namespace

void RegisterPanelTemplates()
{
    // All three must be present to skip the work; if one is absent, all three are registered
    // again.
    if (gui::FindDialogTemplate(IDD_OBJECTS_TAB) && gui::FindDialogTemplate(IDD_PROPERTY_ROLLOUT) &&
        gui::FindDialogTemplate(IDD_OBJ_CREATE_ROLLOUT))
        return;
    gui::DialogTemplate tab = ChildTemplate(IDD_OBJECTS_TAB, 127, 73);
    for (const ObjectsTab::Category& c : ObjectsTab::kCategories)
        tab.Add(c.buttonId, gui::ControlKind::AutoCheckBox, c.caption, gui::Rect{c.x, c.y, c.x + 54, c.y + 12},
                BS_PUSHLIKE | WS_TABSTOP);
    gui::RegisterDialogTemplate(std::move(tab));

    gui::RegisterDialogTemplate(ChildTemplate(IDD_PROPERTY_ROLLOUT, 127, 134));

    gui::DialogTemplate create = ChildTemplate(IDD_OBJ_CREATE_ROLLOUT, 127, 76);
    // LBS_NOTIFY makes the list report selection changes to its parent. The box leaves a margin of
    // 7 on every side: 127 - 120 and 76 - 69.
    create.Add(ObjCreateRollout::kTypeListId, gui::ControlKind::ListBox, "", gui::Rect{7, 7, 120, 69},
               LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER | WS_TABSTOP);
    gui::RegisterDialogTemplate(std::move(create));
}

} // namespace Zint
