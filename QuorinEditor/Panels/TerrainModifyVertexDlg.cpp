/*
 * Drives two shared terrain tool controls from one page: utility 0 runs on the brush control,
 * utilities 1 to 5 on the face control. Size, hardness, weight and mode live in a static record
 * that outlasts the page; controls change the record first, and ApplySettings then copies it to
 * whichever tool control has this page as its client. The Paint button starts and stops the tool,
 * and the tool side reports back through OnToolDetached and OnToolKeyDown. m_Filling stops the
 * size slider and the size box from answering each other, and m_Switching hides the detach that a
 * change of utility causes.
 */
#include "Panels/TerrainModifyVertexDlg.h"

#include "Panels/TerrainPanelTemplates.h"
#include "Panels/TerrainPanelUtil.h"

#include "Editing/TerrainBrushControl.h"
#include "Editing/TerrainFaceControl.h"
#include "Shell/EditorView.h"
#include "Shell/ShellDialogs.h"
#include "World/Terrain/TerrainPart.h"

#include "Kernel/ConVarTable.h"
#include "Platform/ui/ComboBox.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/Messages.h"

#include <algorithm>
#include <cstdlib>

namespace Zint {

namespace {

constexpr ComboChoice kModes[] = {{"Raise", 0},   {"Lower", 1},   {"Flatten", 2},
                                  {"FlatMin", 3}, {"FlatMax", 4}, {"Blur", 5}};
// A button's position here is its utility number, which StartTool casts to TerrainFaceTool for 1
// to 5. Reordering the entries would make buttons start the wrong tool.
constexpr uint32_t kUtilityButtons[] = {TerrainModifyVertexDlg::kPaintHeight, TerrainModifyVertexDlg::kTurnEdges,
                                        TerrainModifyVertexDlg::kDeleteFaces, TerrainModifyVertexDlg::kTesselate,
                                        TerrainModifyVertexDlg::kCollapse,    TerrainModifyVertexDlg::kFlip};
constexpr uint32_t kKeyBracketOpen = 219, kKeyBracketClose = 221;

} // namespace

VertexModifySettings& GetVertexModifySettings()
{
    static VertexModifySettings s_Settings;
    return s_Settings;
}

int TerrainModifyVertexDlg::UtilityOfButton(uint32_t id)
{
    for (int u = 0; u < 6; ++u)
        if (kUtilityButtons[u] == id)
            return u;
    return -1;
}

TerrainModifyVertexDlg::TerrainModifyVertexDlg() : RolloutPanel(IDD_TERRAIN_MODIFY_HEIGHT)
{
    RegisterTerrainPanelTemplates();
}

// Both tool controls are shared and can hold a pointer to this page as their client, so the tool
// is stopped first and both are then told to forget the page before it is gone.
TerrainModifyVertexDlg::~TerrainModifyVertexDlg()
{
    StopTool();
    GetTerrainBrushControl().ForgetClient(this);
    GetTerrainFaceControl().ForgetClient(this);
}

TerrainToolControl& TerrainModifyVertexDlg::ControlOf(int utility) const
{
    if (utility == 0)
        return GetTerrainBrushControl();
    return GetTerrainFaceControl();
}

void TerrainModifyVertexDlg::OnRolloutCreated()
{
    VertexModifySettings& s = GetVertexModifySettings();
    m_Filling = true;
    if (auto* hard = GetControl<gui::Slider>(kHardSlider)) {
        hard->SetRange(0, 100);
        hard->SetPos(s.Hardness);
    }
    if (auto* weight = GetControl<gui::Slider>(kWeightSlider)) {
        weight->SetRange(0, 100);
        weight->SetPos(s.Weight);
    }
    m_Filling = false;
    // The size box gets no text here. OnNotify writes it when the slider draws, and does so only
    // while m_Filling is off, which is why the guard ends before this slider is set.
    if (auto* size = GetControl<gui::Slider>(kSizeSlider)) {
        size->SetRange(1, 1000);
        size->SetPos(int(s.Size));
    }
    const Terrain* terrain = GetWorldTerrain();
    if (gui::Window* paint = GetDlgItem(kPaint); paint && (!terrain || !terrain->IsValid()))
        paint->EnableWindow(false);
    if (auto* b = GetControl<gui::Button>(kPaintHeight))
        b->SetCheck(BST_CHECKED);
    // Reads the mode back from the row that was really selected, so the record and the list agree
    // from the start.
    if (auto* mode = GetControl<gui::ComboBox>(kMode))
        s.Mode = int(mode->GetItemData(FillChoiceCombo(*mode, kModes, s.Mode)));
    // The boxes show their variables' state.
    if (auto* b = GetControl<gui::Button>(kShowAffected))
        b->SetCheck(r_tvpaint_showsel.GetBool() ? BST_CHECKED : BST_UNCHECKED);
    if (auto* b = GetControl<gui::Button>(kMoveVegetation))
        b->SetCheck(r_tvpaint_moveveg.GetBool() ? BST_CHECKED : BST_UNCHECKED);
}

// Writes only to a control whose client is this page, so another page using the same shared
// control keeps its own settings. The brush takes all four values, the face tools only the size as
// their radius.
void TerrainModifyVertexDlg::ApplySettings()
{
    const VertexModifySettings& s = GetVertexModifySettings();
    TerrainBrushControl& brush = GetTerrainBrushControl();
    if (brush.GetClient() == this) {
        TerrainBrushSettings& b = brush.Settings();
        b.Size = s.Size;
        b.Hardness = s.Hardness;
        b.Weight = s.Weight;
        b.Mode = uint32_t(s.Mode);
    }
    TerrainFaceControl& faces = GetTerrainFaceControl();
    if (faces.GetClient() == this) {
        faces.SetRadius(s.Size);
        faces.SetShowFaces(true);
    }
}

bool TerrainModifyVertexDlg::OnCommand(uint64_t wParam, int64_t lParam)
{
    const uint32_t id = gui::LoWord(wParam), code = gui::HiWord(wParam);
    VertexModifySettings& s = GetVertexModifySettings();
    // Utility buttons are matched first, through the table, so the switch below needs no case for
    // them.
    if (const int utility = UtilityOfButton(id); utility >= 0) {
        if (code == BN_CLICKED)
            SetUtility(utility);
        return true;
    }
    switch (id) {
    case kSizeEdit:
        if (code == EN_CHANGE && !m_Filling) {
            s.Size = float(std::atof(GetDlgItemText(kSizeEdit).c_str()));
            // Moving the slider can bring a notice back through OnNotify; the guard keeps that
            // from rewriting the box the user is typing in. The slider takes whole numbers, so
            // 12.5 puts it at 12.
            m_Filling = true;
            if (auto* slider = GetControl<gui::Slider>(kSizeSlider))
                slider->SetPos(int(s.Size));
            m_Filling = false;
            ApplySettings();
        }
        return true;
    case kMode:
        if (code == CBN_SELCHANGE)
            if (auto* mode = GetControl<gui::ComboBox>(kMode); mode && mode->GetCurSel() >= 0) {
                s.Mode = int(mode->GetItemData(mode->GetCurSel()));
                ApplySettings();
            }
        return true;
    case kPaint:
        if (code == BN_CLICKED) {
            if (IsToolRunning())
                StopTool();
            else
                StartTool();
        }
        return true;
    case kShowAffected:
    case kMoveVegetation:
        if (code == BN_CLICKED) {
            ConVar& var = id == kShowAffected ? r_tvpaint_showsel : r_tvpaint_moveveg;
            // The click flips the variable itself instead of reading the box, whose first state
            // was taken from the same variable.
            var.SetBool(!var.GetBool());
            RedrawEditorView();
        }
        return true;
    default:
        return RolloutPanel::OnCommand(wParam, lParam);
    }
}

// A slider sends the custom draw notice when it repaints, so dragging, keys and SetPos all end up
// here and no scroll message needs handling. The position is read on each such notice, which makes
// repeated calls with an unchanged value normal.
bool TerrainModifyVertexDlg::OnNotify(uint64_t wParam, gui::NotifyHeader& header, int64_t& result)
{
    if (header.code != gui::NM_CUSTOMDRAW)
        return RolloutPanel::OnNotify(wParam, header, result);
    auto* slider = GetControl<gui::Slider>(header.idFrom);
    if (!slider)
        return false;
    VertexModifySettings& s = GetVertexModifySettings();
    switch (header.idFrom) {
    case kSizeSlider:
        // A typed size with a fraction becomes the slider's whole number.
        s.Size = float(slider->GetPos());
        if (!m_Filling) {
            m_Filling = true;
            SetWindowFloat(GetDlgItem(kSizeEdit), s.Size);
            m_Filling = false;
        }
        break;
    case kHardSlider: s.Hardness = slider->GetPos(); break;
    case kWeightSlider: s.Weight = slider->GetPos(); break;
    default: return false;
    }
    ApplySettings();
    // Zero asks the slider to go on with its default drawing.
    result = 0;
    return true;
}

void TerrainModifyVertexDlg::SetUtility(int utility)
{
    if (utility < 0 || utility > 5)
        return;
    const int before = m_Utility;
    // Must be asked before m_Utility changes, because IsToolRunning looks at the control of the
    // current utility.
    const bool running = IsToolRunning();
    m_Utility = utility;
    for (int u = 0; u < 6; ++u)
        if (auto* b = GetControl<gui::Button>(kUtilityButtons[u]))
            b->SetCheck(u == utility ? BST_CHECKED : BST_UNCHECKED);
    if (!running)
        return;
    // The running tool moves to the control of the new utility at once.
    m_Switching = true;
    // Only a move between brush and face tools needs a detach: from 0 to 3 the brush is released
    // first, while from 1 to 3 the same face control is simply attached again with the new tool.
    if ((before == 0) != (utility == 0))
        ControlOf(before).Detach();
    StartTool();
    m_Switching = false;
}

// Being attached is not enough, since another page may be the client of the same shared control.
bool TerrainModifyVertexDlg::IsToolRunning() const
{
    const TerrainToolControl& control = ControlOf(m_Utility);
    return control.IsAttached() && control.GetClient() == this;
}

void TerrainModifyVertexDlg::StartTool()
{
    bool attached;
    if (m_Utility == 0)
        attached = GetTerrainBrushControl().Attach(TerrainBrushTool::Height, this);
    else
        attached = GetTerrainFaceControl().Attach(TerrainFaceTool(m_Utility), this);
    // Has to follow Attach: ApplySettings skips a control whose client is not this page, so an
    // earlier call would leave the new tool without these settings.
    ApplySettings();
    // Shows the outcome rather than the click, so a failed attach leaves the button up.
    if (auto* paint = GetControl<gui::Button>(kPaint))
        paint->SetCheck(attached ? BST_CHECKED : BST_UNCHECKED);
}

void TerrainModifyVertexDlg::StopTool()
{
    StopTerrainToolsOf(this);
}

void TerrainModifyVertexDlg::SetToolActive(bool on)
{
    if (on && !IsToolRunning())
        StartTool();
    else if (!on)
        StopTool();
}

void TerrainModifyVertexDlg::OnToolDetached()
{
    // During a change of utility the tool starts again at once, so the Paint button must stay
    // down; without a window there is no button left to update.
    if (m_Switching || !IsWindow())
        return;
    if (auto* paint = GetControl<gui::Button>(kPaint))
        paint->SetCheck(BST_UNCHECKED);
    InvalidateMainWindow();
}

void TerrainModifyVertexDlg::OnToolKeyDown(uint32_t key)
{
    if (key != kKeyBracketOpen && key != kKeyBracketClose)
        return;
    VertexModifySettings& s = GetVertexModifySettings();
    // Each key press changes the size by 2 and the lower end is held at 1, so 2.5 goes down to 1
    // and not to 0.5.
    s.Size = key == kKeyBracketOpen ? std::max(1.0f, s.Size - 2.0f) : s.Size + 2.0f;
    // The slider and the box are both set here from the same size; the guard keeps their change
    // notices from passing the value back and forth.
    m_Filling = true;
    if (auto* slider = GetControl<gui::Slider>(kSizeSlider))
        slider->SetPos(int(s.Size));
    SetWindowFloat(GetDlgItem(kSizeEdit), s.Size);
    m_Filling = false;
    ApplySettings();
    RedrawEditorView();
}

} // namespace Zint
