/*
 * Runs the vertex colour brush page: it keeps one shared settings object in step with the dialog's
 * controls and copies it to the terrain brush control. Edit boxes, buttons and the mode list come
 * in through OnCommand, sliders through OnNotify, and both end in ApplySettings, which writes only
 * while this page is the control's client. Because a text box and its slider update each other,
 * m_Filling and m_SliderFeedback stop a change made by code from being handled as user input.
 * StartTool and StopTool attach and detach the brush, and OnToolDetached brings the buttons back
 * to their idle state.
 */
#include "Panels/TerrainPaintMod.h"

#include "Panels/TerrainPanelTemplates.h"
#include "Panels/TerrainPanelUtil.h"

#include "Editing/TerrainBrushControl.h"
#include "Shell/EditorView.h"
#include "Shell/ShellDialogs.h"
#include "World/Terrain/TerrainPart.h"

#include "Kernel/ColorRef.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "Platform/ui/ComboBox.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"
#include "World/Terrain/Tools/TerrainBrush.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace Zint {

namespace {

// The one live page, or null. The constructor sets it and the destructor clears it; the static
// ApplySettings finds the page through it.
TerrainPaintMod* s_PaintVertexRollout = nullptr;

// The numbers are the stored mode values, one higher than the list index, so a selection is read
// through its item data and not its position.
constexpr ComboChoice kModes[] = {{"Blend", 1}, {"Add", 2}, {"Sub", 3}, {"Blur", 4}};

// Ties each channel check box to its bit in the channel mask. Red and alpha checked give 1 | 8 =
// 9; all four give 15.
constexpr struct {
    uint32_t id;
    uint32_t bit;
} kChannelBoxes[] = {{TerrainPaintMod::kRed, 1}, {TerrainPaintMod::kGreen, 2}, {TerrainPaintMod::kBlue, 4},
                     {TerrainPaintMod::kAlpha, 8}};

constexpr uint32_t kKeyBracketOpen = 219, kKeyBracketClose = 221, kKeyO = 79, kKeyP = 80;

} // namespace

// Lives for the whole run, outside any page, so references to it stay valid when a page is
// destroyed.
VertexPaintSettings& GetVertexPaintSettings()
{
    static VertexPaintSettings s_Settings;
    return s_Settings;
}

TerrainPaintMod::TerrainPaintMod() : RolloutPanel(IDD_TERRAIN_VERTEX_PAINT)
{
    RegisterTerrainPanelTemplates();
    ZINT_ASSERT_TEXT(s_PaintVertexRollout == nullptr, "s_PaintVertexRollout==NULL");
    s_PaintVertexRollout = this;
}

// The pointer is compared again after the assertion so that another page's registration is never
// cleared. It is cleared before the tool stops, so from then on ApplySettings returns at once.
// Stopping the tool can still call back into this object, and OnToolDetached copes with a window
// that is already gone.
TerrainPaintMod::~TerrainPaintMod()
{
    ZINT_ASSERT_TEXT(s_PaintVertexRollout == this, "s_PaintVertexRollout==this");
    if (s_PaintVertexRollout == this)
        s_PaintVertexRollout = nullptr;
    StopTool();
    GetTerrainBrushControl().ForgetClient(this);
}

TerrainPaintMod* TerrainPaintMod::Get() { return s_PaintVertexRollout; }

void TerrainPaintMod::ApplySettings()
{
    TerrainBrushControl& control = GetTerrainBrushControl();
    // The brush control is shared with other tools, so its settings are left alone unless this
    // page is its client. Changes made while the tool is off stay in the shared settings and are
    // copied over by StartTool.
    if (!s_PaintVertexRollout || control.GetClient() != s_PaintVertexRollout)
        return;
    const VertexPaintSettings& v = GetVertexPaintSettings();
    TerrainBrushSettings& s = control.Settings();
    s.Size = v.Size;
    s.Hardness = v.Hardness;
    s.Opacity = v.Opacity;
    s.Mode = uint32_t(v.Mode);
    // Colour and alpha are stored apart and joined here. The cast to a byte loses nothing, since
    // Alpha is held within 0..255.
    s.Color = ColorRefToArgb(v.Color, uint8_t(v.Alpha));
    s.ChannelMask = v.Channels;
}

// Fills the controls from the kept settings. The order matters: ranges go before positions, and
// m_Filling covers the text boxes so that their EN_CHANGE messages are not taken for typing.
// m_Ready is set last; until then OnNotify ignores the alpha and size sliders, whose early
// positions would otherwise replace the kept values.
void TerrainPaintMod::OnRolloutCreated()
{
    VertexPaintSettings& s = GetVertexPaintSettings();
    if (auto* color = GetControl<gui::ColorButton>(kColor))
        color->SetColor(s.Color);
    auto* alpha = GetControl<gui::Slider>(kAlphaSlider);
    auto* opacity = GetControl<gui::Slider>(kOpacitySlider);
    auto* hard = GetControl<gui::Slider>(kHardSlider);
    m_Filling = true;
    if (alpha)
        alpha->SetRange(0, 255);
    if (opacity)
        opacity->SetRange(0, 100);
    if (hard) {
        hard->SetRange(0, 100);
        hard->SetPos(s.Hardness);
    }
    SetDlgItemText(kAlphaEdit, std::to_string(s.Alpha));
    if (alpha)
        alpha->SetPos(s.Alpha);
    for (const auto& box : kChannelBoxes)
        if (auto* b = GetControl<gui::Button>(box.id))
            b->SetCheck((s.Channels & box.bit) ? BST_CHECKED : BST_UNCHECKED);
    SetWindowFloat(GetDlgItem(kSizeEdit), s.Size);
    SetDlgItemText(kOpacityEdit, std::to_string(s.Opacity));
    if (opacity)
        opacity->SetPos(s.Opacity);
    m_Filling = false;

    if (auto* mode = GetControl<gui::ComboBox>(kMode)) {
        FillChoiceCombo(*mode, kModes, s.Mode);
        // Run by hand to bring the opacity controls in line with the kept mode, as a user's choice
        // would.
        ModeChanged();
    }
    // These three boxes mirror console variables, not the page's settings, so they show whatever
    // state the variables have now.
    for (const auto& [id, var] : {std::pair{kShowColors, &r_terrain_showvc}, std::pair{kShowAlpha, &r_terrain_showvca},
                                  std::pair{kShowAffected, &r_tvpaint_showsel}})
        if (auto* b = GetControl<gui::Button>(id))
            b->SetCheck(var->GetBool() ? BST_CHECKED : BST_UNCHECKED);
    const Terrain* terrain = GetWorldTerrain();
    // Without a valid terrain there is nothing to paint, so both ways of painting are disabled.
    if (!terrain || !terrain->IsValid()) {
        if (gui::Window* w = GetDlgItem(kPaint))
            w->EnableWindow(false);
        if (gui::Window* w = GetDlgItem(kFromBitmap))
            w->EnableWindow(false);
    }
    if (auto* size = GetControl<gui::Slider>(kSizeSlider)) {
        size->SetRange(1, 1000);
        size->SetPos(int(s.Size));
    }
    m_Ready = true;
}

// Reads the controls back into the shared settings so that the next page starts from what was last
// shown. The vertex colour display is switched off as well, so it does not outlast the page.
void TerrainPaintMod::OnRolloutRemoved()
{
    VertexPaintSettings& s = GetVertexPaintSettings();
    if (auto* color = GetControl<gui::ColorButton>(kColor))
        s.Color = color->GetColor();
    if (r_terrain_showvc.GetBool()) {
        r_terrain_showvc.SetBool(false);
        InvalidateMainWindow();
    }
    const unsigned alpha = unsigned(std::atoi(GetDlgItemText(kAlphaEdit).c_str()));
    s.Alpha = alpha > 255 ? 255 : int(alpha);
    s.Channels = 0;
    for (const auto& box : kChannelBoxes)
        if (auto* b = GetControl<gui::Button>(box.id); b && b->GetCheck() == BST_CHECKED)
            s.Channels |= box.bit;
    s.Size = float(std::atof(GetDlgItemText(kSizeEdit).c_str()));
    s.Opacity = std::clamp(std::atoi(GetDlgItemText(kOpacityEdit).c_str()), 0, 100);
}

// Takes the mode from the list and enables opacity for Blend, Add and Sub (1 to 3) but not for
// Blur (4). A disabled opacity keeps its value for the next mode that uses it.
void TerrainPaintMod::ModeChanged()
{
    auto* mode = GetControl<gui::ComboBox>(kMode);
    if (!mode || mode->GetCurSel() < 0)
        return;
    VertexPaintSettings& s = GetVertexPaintSettings();
    s.Mode = int(mode->GetItemData(mode->GetCurSel()));
    const bool opacity = s.Mode != 0 && s.Mode != 4;
    for (uint32_t id : {kOpacityEdit, kOpacitySlider})
        if (gui::Window* w = GetDlgItem(id))
            w->EnableWindow(opacity);
    ApplySettings();
}

// Sets the size from code and shows it in both controls. Both guards are needed: the text change
// must not be parsed again, and the slider, which holds whole numbers, must not write its rounded
// position back. A size of 12.5 puts the slider at 12 while the setting stays 12.5.
void TerrainPaintMod::SetSize(float size, bool moveSlider)
{
    VertexPaintSettings& s = GetVertexPaintSettings();
    s.Size = size;
    m_Filling = true;
    m_SliderFeedback = false;
    SetWindowFloat(GetDlgItem(kSizeEdit), size);
    if (auto* slider = GetControl<gui::Slider>(kSizeSlider); slider && moveSlider)
        slider->SetPos(int(size));
    m_SliderFeedback = true;
    m_Filling = false;
    ApplySettings();
}

bool TerrainPaintMod::OnCommand(uint64_t wParam, int64_t lParam)
{
    const uint32_t id = gui::LoWord(wParam), code = gui::HiWord(wParam);
    VertexPaintSettings& s = GetVertexPaintSettings();
    switch (id) {
    case kColor:
        if (code == gui::CPN_SELENDOK) {
            if (auto* color = GetControl<gui::ColorButton>(kColor))
                s.Color = color->GetColor();
            ApplySettings();
        }
        return true;
    case kAlphaEdit:
        if (code == EN_CHANGE && !m_Filling) {
            // The unsigned cast lets one comparison cap both ends: 300 becomes 255, and so does
            // -5, which turns into a very large number.
            const unsigned alpha = unsigned(std::atoi(GetDlgItemText(kAlphaEdit).c_str()));
            s.Alpha = alpha > 255 ? 255 : int(alpha);
            // The feedback is off while the slider moves, so a draw notice sent meanwhile does not
            // rewrite the box the user is typing in.
            m_SliderFeedback = false;
            if (auto* slider = GetControl<gui::Slider>(kAlphaSlider))
                slider->SetPos(s.Alpha);
            m_SliderFeedback = true;
            ApplySettings();
        }
        return true;
    case kAlphaZero:
    case kAlphaFull:
        // Only the slider is moved here. Its draw notice then reaches OnNotify, which stores the
        // alpha, fills the box and applies it.
        if (code == BN_CLICKED)
            if (auto* slider = GetControl<gui::Slider>(kAlphaSlider))
                slider->SetPos(id == kAlphaZero ? 0 : 255);
        return true;
    case kOpacityEdit:
        if (code == EN_CHANGE && !m_Filling) {
            s.Opacity = std::clamp(std::atoi(GetDlgItemText(kOpacityEdit).c_str()), 0, 100);
            // Unlike alpha and size, this slider's notice is not held back, so it writes the
            // clamped number into the box: typing 250 stores 100 and the box then shows 100.
            if (auto* slider = GetControl<gui::Slider>(kOpacitySlider))
                slider->SetPos(s.Opacity);
            ApplySettings();
        }
        return true;
    case kSizeEdit:
        if (code == EN_CHANGE && !m_Filling) {
            s.Size = float(std::atof(GetDlgItemText(kSizeEdit).c_str()));
            m_SliderFeedback = false;
            if (auto* slider = GetControl<gui::Slider>(kSizeSlider))
                slider->SetPos(int(s.Size));
            m_SliderFeedback = true;
            ApplySettings();
        }
        return true;
    case kRed:
    case kGreen:
    case kBlue:
    case kAlpha:
        if (code == BN_CLICKED) {
            // The mask is built anew from all four boxes rather than by flipping one bit, so it
            // cannot drift from what the boxes show.
            s.Channels = 0;
            for (const auto& box : kChannelBoxes)
                if (auto* b = GetControl<gui::Button>(box.id); b && b->GetCheck() == BST_CHECKED)
                    s.Channels |= box.bit;
            ApplySettings();
        }
        return true;
    case kMode:
        if (code == CBN_SELCHANGE)
            ModeChanged();
        return true;
    case kShowColors:
        if (code == BN_CLICKED) {
            // The click flips the variable instead of reading the box; OnRolloutCreated set the
            // box from the same variable, so the two start out equal.
            r_terrain_showvc.SetBool(!r_terrain_showvc.GetBool());
            InvalidateMainWindow();
        }
        return true;
    case kShowAlpha:
    case kShowAffected:
        if (code == BN_CLICKED) {
            ConVar& var = id == kShowAlpha ? r_terrain_showvca : r_tvpaint_showsel;
            var.SetBool(!var.GetBool());
            RedrawEditorView();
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
    case kFromBitmap:
        if (code == BN_CLICKED)
            PaintFromBitmap();
        return true;
    default:
        return RolloutPanel::OnCommand(wParam, lParam);
    }
}

// Sliders are followed through their custom-draw notices: a moved slider redraws, and its position
// is read at that point. A redraw without a move also lands here and stores the same position
// again, which is why code that sets a finer value must hold the feedback back.
bool TerrainPaintMod::OnNotify(uint64_t wParam, gui::NotifyHeader& header, int64_t& result)
{
    if (header.code != gui::NM_CUSTOMDRAW)
        return RolloutPanel::OnNotify(wParam, header, result);
    auto* slider = GetControl<gui::Slider>(header.idFrom);
    if (!slider)
        return false;
    VertexPaintSettings& s = GetVertexPaintSettings();
    const int pos = slider->GetPos();
    switch (header.idFrom) {
    case kAlphaSlider:
        if (m_Ready && m_SliderFeedback) {
            s.Alpha = pos;
            // Keeps the EN_CHANGE caused by this text from moving the slider again.
            m_Filling = true;
            SetDlgItemText(kAlphaEdit, std::to_string(pos));
            m_Filling = false;
        }
        break;
    case kOpacitySlider:
        s.Opacity = std::clamp(pos, 0, 100);
        m_Filling = true;
        SetDlgItemText(kOpacityEdit, std::to_string(s.Opacity));
        m_Filling = false;
        break;
    case kSizeSlider:
        if (m_Ready && m_SliderFeedback) {
            s.Size = float(pos);
            m_Filling = true;
            SetWindowFloat(GetDlgItem(kSizeEdit), s.Size);
            m_Filling = false;
        }
        break;
    case kHardSlider: s.Hardness = pos; break;
    default: return false;
    }
    ApplySettings();
    result = 0;
    return true;
}

// Both tests are needed, as the control may be attached for another page.
bool TerrainPaintMod::IsToolRunning() const
{
    const TerrainBrushControl& control = GetTerrainBrushControl();
    return control.IsAttached() && control.GetClient() == this;
}

void TerrainPaintMod::StartTool()
{
    TerrainBrushControl& control = GetTerrainBrushControl();
    const bool attached = control.Attach(TerrainBrushTool::Paint, this);
    // Must follow Attach, because ApplySettings does nothing until this page is the client.
    ApplySettings();
    if (auto* paint = GetControl<gui::Button>(kPaint))
        paint->SetCheck(attached ? BST_CHECKED : BST_UNCHECKED);
    // Painting from a picture is blocked while the brush is on the view; OnToolDetached enables it
    // again.
    if (gui::Window* w = GetDlgItem(kFromBitmap); w && attached)
        w->EnableWindow(false);
}

void TerrainPaintMod::StopTool()
{
    if (IsToolRunning())
        GetTerrainBrushControl().Detach();   // tells OnToolDetached
}

void TerrainPaintMod::SetToolActive(bool on)
{
    if (on && !IsToolRunning())
        StartTool();
    else if (!on)
        StopTool();
}

void TerrainPaintMod::OnToolDetached()
{
    // The detach can come from the destructor, when the window may no longer exist.
    if (!IsWindow())
        return;
    if (auto* paint = GetControl<gui::Button>(kPaint))
        paint->SetCheck(BST_UNCHECKED);
    const Terrain* terrain = GetWorldTerrain();
    if (gui::Window* w = GetDlgItem(kFromBitmap))
        w->EnableWindow(terrain && terrain->IsValid());
    InvalidateMainWindow();
}

void TerrainPaintMod::OnToolKeyDown(uint32_t key)
{
    if (key != kKeyBracketOpen && key != kKeyBracketClose)
        return;
    // The brush keeps a radius of at least one unit.
    const float size = GetVertexPaintSettings().Size + (key == kKeyBracketOpen ? -1.0f : 1.0f);
    // The new size takes the same route as a typed one. From 1.5 the opening bracket gives 0.5,
    // which is raised to 1.
    SetSize(std::max(1.0f, size), true);
    RedrawEditorView();
}

// O sets alpha to 0 and P to 255 by moving the slider, as the two alpha buttons do; OnNotify does
// the rest.
void TerrainPaintMod::OnToolKeyUp(uint32_t key)
{
    if (key == kKeyO || key == kKeyP)
        if (auto* slider = GetControl<gui::Slider>(kAlphaSlider))
            slider->SetPos(key == kKeyO ? 0 : 255);
}

// Applies a chosen picture with the page's mode, channels and opacity; the brush's colour, alpha,
// size and hardness take no part. A cancelled dialog or a missing terrain ends it with nothing
// changed.
void TerrainPaintMod::PaintFromBitmap()
{
    gui::FileDialogRequest request;
    request.open = true;
    request.defaultExt = "tga";
    request.filter = "Targa Images (*.tga)|*.tga||";
    request.flags = gui::OFN_FILEMUSTEXIST | gui::OFN_HIDEREADONLY | gui::OFN_NONETWORKBUTTON;
    if (!gui::RunFileDialog(request) || request.paths.empty())
        return;
    Terrain* terrain = GetWorldTerrain();
    if (!terrain)
        return;
    const VertexPaintSettings& s = GetVertexPaintSettings();
    TerrainToolParams p;
    p.Radius = 0.0f;
    p.Mode = uint32_t(s.Mode);
    p.ChannelMask = s.Channels;
    // Percent to a fraction: an opacity of 50 gives 0.5.
    p.Strength = float(s.Opacity) / 100.0f;
    terrain->PaintFromBitmap(p, request.paths.front().c_str());
    RedrawEditorView();
}

} // namespace Zint
