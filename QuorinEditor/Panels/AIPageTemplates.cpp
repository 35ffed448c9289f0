/*
 * Builds the dialog templates of the waypoint links, area generation and geometry helper pages in
 * code and registers them by their IDD ids. Each builder returns a finished template with fixed
 * rectangles, and RegisterAIPageTemplates hands them over once. The control ids are the link to
 * the panels, which exchange values through the same numbers.
 */
#include "Panels/AIPageTemplates.h"
#include "Panels/PageTemplateKit.h"

#include "Platform/ui/Dialog.h"

namespace Zint {

namespace {

using gui::ControlKind;
using R = gui::Rect;
using namespace page;

// Labels carry kNoId because no code needs to reach them.
void Label(gui::DialogTemplate& t, const char* text, const R& r) { t.Add(kNoId, ControlKind::Label, text, r); }

gui::DialogTemplate WayPointLinks()
{
    gui::DialogTemplate t = Page(IDD_WAYPOINT_LINKS, 131, 339);
    t.Add(kNoId, ControlKind::GroupBox, "Links", R{4, 2, 127, 118});
    t.Add(1030, ControlKind::ListBox, "", R{10, 12, 121, 62},
          LBS_NOTIFY | LBS_SORT | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER | WS_TABSTOP);
    Check(t, 1007, "&Pick", R{10, 66, 45, 80});
    Button(t, 1008, "List", R{48, 66, 83, 80});
    Button(t, 1009, "Remove", R{86, 66, 121, 80});
    Button(t, 1010, "Clear All", R{10, 84, 65, 98});
    Check(t, 1025, "&Firepoint", R{68, 84, 121, 98});
    Box(t, 1012, "Pistol Fire Point", R{10, 102, 121, 112});

    t.Add(kNoId, ControlKind::GroupBox, "Operations", R{4, 120, 127, 206});
    const struct {
        uint32_t id;
        const char* text;
    } operations[] = {{1014, "&Clear c-n links"}, {1018, "&Generate links"}, {1016, "Project"},
                      {1017, "Generate &FBox"},   {1019, "Correct"},         {1022, "Gen. vision"},
                      {1023, "&Setup Firepoint"}, {1024, "G&row"},           {1027, "Conn&ect"},
                      {1028, "Transfo&rm"}};
    // Two columns, filled row by row in array order. Entry 3 lands at x 67, y 130 + 15 * 1 = 145;
    // the last row starts at 190 and ends at 203, inside the group's 206. A further entry needs a
    // higher loop bound and a taller group.
    for (int i = 0; i < 10; ++i) {
        const int x = i % 2 ? 67 : 10, y = 130 + 15 * (i / 2);
        Button(t, operations[i].id, operations[i].text, R{x, y, x + 54, y + 13});
    }

    t.Add(kNoId, ControlKind::GroupBox, "Link Generator Properties", R{4, 208, 127, 262});
    Label(t, "Distance", R{10, 220, 56, 228});
    NumberEdit(t, 1103, R{60, 218, 121, 230});
    Label(t, "Angle", R{10, 234, 56, 242});
    NumberEdit(t, 1104, R{60, 232, 121, 244});
    Box(t, 1105, "Use Sweep Box Trace", R{10, 248, 121, 258});

    t.Add(kNoId, ControlKind::GroupBox, "Portal Network", R{4, 264, 127, 335});
    Button(t, 1020, "Generate portal links", R{10, 276, 121, 290});
    Button(t, 1021, "Clear portal links", R{10, 294, 121, 308});
    Box(t, 1011, "Show Portal Links", R{10, 314, 121, 326});
    return t;
}

// The four ids must match the constants of CAIAreaGenerationRollout, whose DoDataExchange reads
// and fills these controls.
gui::DialogTemplate AreaGeneration()
{
    gui::DialogTemplate t = Page(IDD_AI_AREA_GENERATION, 127, 66);
    Box(t, 1089, "Include trees", R{7, 7, 120, 17});
    const struct {
        uint32_t id;
        const char* label;
    } rows[] = {{1088, "Generation step"}, {1090, "Minimum square"}, {1091, "Maximum square"}};
    // The rows start at 21, 35 and 49, so the last edit ends at 61; the labels sit 2 lower than
    // their edits.
    for (int i = 0; i < 3; ++i) {
        const int y = 21 + 14 * i;
        Label(t, rows[i].label, R{7, y + 2, 62, y + 10});
        NumberEdit(t, rows[i].id, R{66, y, 120, y + 12});
    }
    return t;
}

// Ids 1007 to 1010 also occur in WayPointLinks for other controls, so an id has meaning only
// together with its page.
gui::DialogTemplate GeomHelper()
{
    gui::DialogTemplate t = Page(IDD_GEOM_HELPER, 127, 62);
    t.Add(kNoId, ControlKind::GroupBox, "Align:", R{7, 7, 120, 54});
    Check(t, 1007, "X", R{13, 19, 45, 31});
    Check(t, 1008, "Y", R{48, 19, 80, 31});
    Check(t, 1009, "Z", R{82, 19, 114, 31});
    Box(t, 1010, "Fit Normal", R{39, 35, 104, 47});
    return t;
}

} // namespace

void RegisterAIPageTemplates()
{
    // The last template registered stands for all three, so repeated calls do nothing. GeomHelper
    // has to stay at the end of the list below for this test to hold.
    if (gui::FindDialogTemplate(IDD_GEOM_HELPER))
        return;
    for (gui::DialogTemplate (*make)() : {WayPointLinks, AreaGeneration, GeomHelper})
        gui::RegisterDialogTemplate(make());
}

} // namespace Zint
