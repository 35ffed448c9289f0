/*
 * Builds the area pages as data, one function for each page, and registers them together in a
 * single pass. Rectangles are left, top, right, bottom in the page's own units. Control ids are
 * unique within a page only: 1006 is "Update" on one page and "Rebuild" on another, so an id means
 * nothing without its page. The two helpers at the end read and write check boxes by id on a live
 * page.
 */
#include "Panels/AreaPageTemplates.h"
#include "Panels/PageTemplateKit.h"

#include "Platform/ui/Controls.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/DialogTemplate.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Styles.h"

namespace Zint {

namespace {

using gui::ControlKind;
using R = gui::Rect;
using page::Button;
using page::Check;
using page::kNoId;
using page::Page;

// Style shared by the list boxes of three pages. LBS_NOINTEGRALHEIGHT keeps a list at exactly the
// height given, instead of shrinking it to whole rows and leaving a gap above the buttons.
constexpr uint32_t kList = LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER | WS_TABSTOP;

gui::DialogTemplate PolyShapeData()
{
    gui::DialogTemplate t = Page(IDD_POLYSHAPE_DATA, 127, 151);
    t.Add(1030, ControlKind::ListBox, "", R{7, 7, 120, 125}, kList);
    Button(t, 1007, "Browse", R{7, 130, 61, 144});
    Button(t, 1006, "Update", R{66, 130, 120, 144});
    return t;
}

gui::DialogTemplate BspTree()
{
    gui::DialogTemplate t = Page(IDD_VISAREA_BSP, 127, 94);
    t.Add(kNoId, ControlKind::GroupBox, "", R{4, 2, 123, 90});
    const char* labels[] = {"NumPolys:", "NumVerts:", "NumNodes:", "NumPlanes:"};
    for (int i = 0; i < 4; ++i) {
        // Rows are 14 units apart and value ids count up from 1044: for i = 2 the row runs from y
        // = 40 to 48 and its number has the id 1046.
        const int y = 12 + 14 * i;
        t.Add(kNoId, ControlKind::Label, labels[i], R{10, y, 56, y + 8});
        t.Add(uint32_t(1044 + i), ControlKind::Label, "0", R{60, y, 117, y + 8}, SS_CENTER);
    }
    Button(t, 1006, "Rebuild", R{37, 70, 90, 84});
    return t;
}

gui::DialogTemplate PortalAreas()
{
    gui::DialogTemplate t = Page(IDD_PORTAL_AREAS, 127, 108);
    // Both sides share one layout, placed relative to the top of their group. With top 55 the back
    // side's buttons run from y = 83 to 97, inside a group that ends at 105.
    const struct {
        const char* group;
        int top;
        uint32_t text, pick, list, clear;
    } sides[] = {{"Front Side (green):", 2, 1045, 1007, 1008, 1009}, {"Back Side (blue):", 55, 1046, 1010, 1011, 1012}};
    for (const auto& s : sides) {
        t.Add(kNoId, ControlKind::GroupBox, s.group, R{4, s.top, 123, s.top + 50});
        t.Add(s.text, ControlKind::Label, "", R{10, s.top + 12, 117, s.top + 21}, SS_CENTER);
        Check(t, s.pick, "Pick", R{10, s.top + 28, 43, s.top + 42});
        Button(t, s.list, "List", R{46, s.top + 28, 80, s.top + 42});
        Button(t, s.clear, "Clear", R{83, s.top + 28, 117, s.top + 42});
    }
    return t;
}

// The ids repeat the constants of AreaEditRollout, such as 1006 for kCenterPivotId and 1046 for
// kNumPointsId. Change them in both places, or the page will no longer find its controls.
gui::DialogTemplate AreaEdit()
{
    gui::DialogTemplate t = Page(IDD_AREA_EDIT, 127, 182);
    t.Add(kNoId, ControlKind::GroupBox, "Points:", R{4, 2, 123, 42});
    t.Add(kNoId, ControlKind::Label, "NumPoints:", R{10, 13, 58, 21});
    t.Add(1046, ControlKind::Label, "0", R{60, 13, 117, 21});
    Check(t, 1007, "Edit", R{10, 25, 60, 38});
    Button(t, 1006, "Center Pivot", R{64, 25, 117, 38});
    t.Add(kNoId, ControlKind::GroupBox, "Polyshape:", R{4, 44, 123, 96});
    Button(t, 1008, "Import", R{10, 55, 60, 67});
    Button(t, 1009, "Export", R{64, 55, 117, 67});
    t.Add(1047, ControlKind::Label, "", R{10, 70, 117, 78});
    Button(t, 1010, "Reload", R{10, 80, 60, 92});
    Button(t, 1011, "Set", R{64, 80, 117, 92});
    t.Add(kNoId, ControlKind::GroupBox, "Utility", R{4, 98, 123, 137});
    Button(t, 1014, "Create area", R{10, 108, 60, 120});
    Button(t, 1125, "Align vertexes", R{64, 108, 117, 120});
    Button(t, 1127, "Insert", R{10, 122, 60, 134});
    Button(t, 1130, "Delete", R{64, 122, 117, 134});
    t.Add(kNoId, ControlKind::GroupBox, "Anim curve", R{4, 139, 123, 179});
    Button(t, 1129, "Natural rot", R{10, 149, 60, 161});
    Button(t, 1128, "Norm time", R{64, 149, 117, 161});
    Button(t, 1131, "Time interval", R{10, 163, 60, 175});
    // The explicit style adds WS_DISABLED, so this button starts greyed.
    Button(t, 1132, "...", R{64, 163, 117, 175}, WS_TABSTOP | WS_DISABLED);
    return t;
}

gui::DialogTemplate AreaObjects()
{
    gui::DialogTemplate t = Page(IDD_VISAREA_OBJECTS, 127, 86);
    t.Add(1030, ControlKind::ListBox, "", R{7, 7, 120, 61}, kList);
    Check(t, 1008, "Pick", R{7, 65, 43, 79});
    Button(t, 1006, "List", R{46, 65, 82, 79});
    Button(t, 1007, "Remove", R{85, 65, 120, 79});
    return t;
}

gui::DialogTemplate Pvs()
{
    gui::DialogTemplate t = Page(IDD_VISAREA_PVS, 127, 149);
    // LBS_SORT keeps the rows in alphabetical order, so a row's index does not tell when it was
    // added.
    t.Add(1030, ControlKind::ListBox, "", R{7, 7, 120, 105}, kList | LBS_SORT);
    Check(t, 1007, "Pick", R{7, 109, 43, 123});
    Button(t, 1008, "List", R{46, 109, 82, 123});
    Button(t, 1009, "Remove", R{85, 109, 120, 123});
    Check(t, 1011, "PickRemove", R{7, 127, 63, 141});
    Button(t, 1010, "Clear All", R{66, 127, 120, 141});
    return t;
}

gui::DialogTemplate Triangles()
{
    gui::DialogTemplate t = Page(IDD_AREA_TRIANGLES, 127, 46);
    t.Add(kNoId, ControlKind::GroupBox, "Triangles:", R{4, 2, 123, 42});
    Check(t, 1007, "Create", R{10, 12, 60, 24});
    Check(t, 1008, "Delete", R{64, 12, 117, 24});
    Check(t, 1009, "Attach AIArea", R{10, 26, 117, 38});
    return t;
}

} // namespace

void RegisterAreaPageTemplates()
{
    // The page looked up is the last one registered by the loop below, so finding it means the
    // whole list is in place. Keep it last when adding a page; repeated calls then cost one
    // lookup.
    if (gui::FindDialogTemplate(IDD_AREA_TRIANGLES))
        return;
    // Plain function pointers: each template is built only when its turn comes, not on later
    // calls.
    for (gui::DialogTemplate (*make)() : {PolyShapeData, BspTree, PortalAreas, AreaEdit, AreaObjects, Pvs, Triangles})
        gui::RegisterDialogTemplate(make());
}

// Does nothing when the page has no button with this id, so it may be called for an optional
// control.
void SetPageCheck(gui::Dialog& page, uint32_t id, bool on)
{
    if (auto* box = page.GetControl<gui::Button>(id))
        box->SetCheck(on ? BST_CHECKED : BST_UNCHECKED);
}

// True for BST_CHECKED alone; a box in the third, indeterminate state reads as unchecked.
bool IsPageChecked(const gui::Dialog& page, uint32_t id)
{
    const auto* box = page.GetControl<gui::Button>(id);
    return box && box->GetCheck() == BST_CHECKED;
}

} // namespace Zint
