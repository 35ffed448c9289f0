/*
 * Drives texture painting and coordinate relaxing on the terrain, using one of two shared
 * controls: the face control for painting, the brush control for relaxing. The Relax setting picks
 * the control when the tool starts, and ApplySettings then feeds whichever one has this page as
 * its client. User input changes the shared settings first and is passed on afterwards, with
 * m_Filling and m_SliderFeedback keeping the size box and slider from answering each other. The
 * layer to paint comes from the texture list, which in turn is told when the number of terrain
 * materials changes.
 */
#include "Panels/TerrainPaintTexRollout.h"

#include "Panels/TerrainPanelTemplates.h"
#include "Panels/TerrainPanelUtil.h"
#include "Panels/TerrainTextureRollout.h"

#include "Editing/TerrainBrushControl.h"
#include "Editing/TerrainFaceControl.h"
#include "Shell/EditorView.h"
#include "Shell/ShellDialogs.h"
#include "World/Terrain/TerrainPart.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/Messages.h"

#include <algorithm>
#include <cstdlib>

namespace Zint {

namespace {

// The live page or null. The undo listener checks it to learn whether there is a page to update.
TerrainPaintTexRollout* s_PaintTexRollout = nullptr;
constexpr uint32_t kKeyBracketOpen = 219, kKeyBracketClose = 221, kKeyO = 79, kKeyP = 80;

// A negative value means that no channel is shown on its own; 0 or 1 names the channel shown.
ConVar& ShowChannelVar() { return r_terrain_showchnl; }

// Read from the terrain at each call, and 0 when there is no terrain.
size_t MaterialCount()
{
    const Terrain* terrain = GetWorldTerrain();
    return terrain ? terrain->m_Materials.size() : 0;
}

} // namespace

TexturePaintSettings& GetTexturePaintSettings()
{
    static TexturePaintSettings s_Settings;
    return s_Settings;
}

// A static object, because the face control is given its address for use in undo records, and a
// record can be undone after the page that painted it is gone.
TexturePaintUndoListener& GetTexturePaintUndoListener()
{
    static TexturePaintUndoListener s_Listener;
    return s_Listener;
}

// Does nothing without a page. The record itself is not needed, since the count is read from the
// terrain as it stands after the undo; this is also why redo can share the code.
void TexturePaintUndoListener::OnUndo(IUndoInterface*)
{
    if (s_PaintTexRollout)
        TerrainTextureRollout::SetMaterialCount(int(MaterialCount()));
}

void TexturePaintUndoListener::OnRedo(IUndoInterface* record) { OnUndo(record); }

TerrainPaintTexRollout::TerrainPaintTexRollout() : RolloutPanel(IDD_TERRAIN_TEXTURE_PAINT)
{
    RegisterTerrainPanelTemplates();
    ZINT_ASSERT_TEXT(s_PaintTexRollout == nullptr, "s_PaintTexRollout == NULL");
    s_PaintTexRollout = this;
}

// The registration goes first, so the undo listener stops touching the texture list. Both controls
// are told to forget the page because it may have been the client of either, depending on Relax.
TerrainPaintTexRollout::~TerrainPaintTexRollout()
{
    ZINT_ASSERT_TEXT(s_PaintTexRollout == this, "s_PaintTexRollout == this");
    if (s_PaintTexRollout == this)
        s_PaintTexRollout = nullptr;
    StopTool();
    GetTerrainFaceControl().ForgetClient(this);
    GetTerrainBrushControl().ForgetClient(this);
}

TerrainPaintTexRollout* TerrainPaintTexRollout::Get() { return s_PaintTexRollout; }

// Shows the kept settings under both guards, so that filling the size and channel boxes is not
// handled as typing.
void TerrainPaintTexRollout::OnRolloutCreated()
{
    TexturePaintSettings& s = GetTexturePaintSettings();
    m_Filling = true;
    m_SliderFeedback = false;
    // The click handler flips this flag without reading the box, so flag and box have to start out
    // equal; the box is checked just below.
    s.ShowSelectedFaces = true;
    s.Relax = false;
    if (auto* b = GetControl<gui::Button>(kShowFaces))
        b->SetCheck(BST_CHECKED);
    if (auto* b = GetControl<gui::Button>(kAssignColor))
        b->SetCheck(s.AssignChannelColor ? BST_CHECKED : BST_UNCHECKED);
    if (auto* slider = GetControl<gui::Slider>(kSizeSlider)) {
        slider->SetRange(1, 256);
        slider->SetPos(int(s.Size));
    }
    SetWindowFloat(GetDlgItem(kSizeEdit), s.Size);
    SetDlgItemText(kChannel, std::to_string(s.Channel));
    m_Filling = false;
    m_SliderFeedback = true;
    if (auto* spin = GetControl<gui::SpinCtrl>(kChannelSpin)) {
        spin->SetBuddy(GetDlgItem(kChannel));
        // The same range the channel box is clamped to in OnCommand.
        spin->SetRange32(0, 1);
        spin->SetPos32(s.Channel);
    }
    // The box shows whether the terrain shows a channel on its own.
    if (auto* b = GetControl<gui::Button>(kShowChannel))
        b->SetCheck(ShowChannelVar().GetInt() >= 0 ? BST_CHECKED : BST_UNCHECKED);
    const Terrain* terrain = GetWorldTerrain();
    // Painting needs a valid terrain and a selected layer. OnTextureSelected enables the button
    // again once both are there.
    if (gui::Window* paint = GetDlgItem(kPaint);
        paint && (!terrain || !terrain->IsValid() || TerrainTextureRollout::GetSelectedTexture() < 0))
        paint->EnableWindow(false);
}

// Each control is written only if this page is its client, so another tool's settings are not
// disturbed. The face control takes the layer, the display flags and the undo listener; the relax
// brush needs just size and channel.
void TerrainPaintTexRollout::ApplySettings()
{
    const TexturePaintSettings& s = GetTexturePaintSettings();
    TerrainFaceControl& faces = GetTerrainFaceControl();
    if (faces.GetClient() == this) {
        faces.SetRadius(s.Size);
        faces.SetChannel(s.Channel);
        faces.SetAssignChannelColor(s.AssignChannelColor);
        faces.SetTextureLayer(TerrainTextureRollout::GetSelectedTexture());
        faces.SetShowFaces(s.ShowSelectedFaces);
        faces.SetPaintUndoListener(&GetTexturePaintUndoListener());
    }
    TerrainBrushControl& brush = GetTerrainBrushControl();
    if (brush.GetClient() == this) {
        brush.Settings().Size = s.Size;
        brush.Settings().Channel = s.Channel;
    }
}

// Used by the bracket keys. The slider takes whole numbers, so 25.5 puts it at 25; with the
// feedback off, that 25 is not written back over the exact size.
void TerrainPaintTexRollout::SetSize(float size)
{
    GetTexturePaintSettings().Size = size;
    m_Filling = true;
    m_SliderFeedback = false;
    if (auto* slider = GetControl<gui::Slider>(kSizeSlider))
        slider->SetPos(int(size));
    SetWindowFloat(GetDlgItem(kSizeEdit), size);
    m_SliderFeedback = true;
    m_Filling = false;
    ApplySettings();
}

bool TerrainPaintTexRollout::OnCommand(uint64_t wParam, int64_t lParam)
{
    const uint32_t id = gui::LoWord(wParam), code = gui::HiWord(wParam);
    TexturePaintSettings& s = GetTexturePaintSettings();
    switch (id) {
    case kSizeEdit:
        if (code == EN_CHANGE && !m_Filling) {
            s.Size = float(std::atof(GetDlgItemText(kSizeEdit).c_str()));
            // Holds the slider's notice back while the user types, or it could replace a fraction
            // such as 10.5 with 10.
            m_SliderFeedback = false;
            if (auto* slider = GetControl<gui::Slider>(kSizeSlider))
                slider->SetPos(int(s.Size));
            m_SliderFeedback = true;
            ApplySettings();
        }
        return true;
    case kChannel:
        if (code == EN_CHANGE && !m_Filling) {
            // Text that is not a number reads as 0, and 5 is brought down to 1.
            s.Channel = std::clamp(std::atoi(GetDlgItemText(kChannel).c_str()), 0, 1);
            // The box and its spin show the channel kept, not a value out of its range.
            const std::string kept = std::to_string(s.Channel);
            // The box is rewritten only if its text differs from the kept channel, so a plain 0 or
            // 1 is left as typed. m_Filling stops the rewrite from running this case again.
            if (GetDlgItemText(kChannel) != kept) {
                m_Filling = true;
                SetDlgItemText(kChannel, kept);
                if (auto* spin = GetControl<gui::SpinCtrl>(kChannelSpin))
                    spin->SetPos32(s.Channel);
                m_Filling = false;
            }
            auto* show = GetControl<gui::Button>(kShowChannel);
            // While a single channel is on show, the view follows the channel being edited. With
            // the box unchecked the variable is left alone.
            if (show && show->GetCheck() == BST_CHECKED && ShowChannelVar().GetInt() != s.Channel) {
                ShowChannelVar().SetInt(s.Channel);
                RedrawEditorView();
            }
            ApplySettings();
        }
        return true;
    case kShowChannel:
        if (code == BN_CLICKED) {
            auto* show = GetControl<gui::Button>(kShowChannel);
            ShowChannelVar().SetInt(show && show->GetCheck() == BST_CHECKED ? s.Channel : -1);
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
    case kShowFaces:
        if (code == BN_CLICKED) {
            s.ShowSelectedFaces = !s.ShowSelectedFaces;
            ApplySettings();
        }
        return true;
    case kAssignColor:
        if (code == BN_CLICKED) {
            s.AssignChannelColor = !s.AssignChannelColor;
            ApplySettings();
        }
        return true;
    case kRelax:
        if (code == BN_CLICKED) {
            s.Relax = !s.Relax;
            // A running tool moves to the control of the other brush.
            if (IsToolRunning()) {
                // Relax has already been flipped, so StartTool picks the other control. The old
                // one must be released first, and m_Switching makes OnToolDetached ignore that
                // release, so the "Paint" button does not pop up in between. If the new control
                // does not attach, StartTool unchecks the button itself.
                m_Switching = true;
                StopTool();
                StartTool();
                m_Switching = false;
            }
        }
        return true;
    default:
        return RolloutPanel::OnCommand(wParam, lParam);
    }
}

bool TerrainPaintTexRollout::OnNotify(uint64_t wParam, gui::NotifyHeader& header, int64_t& result)
{
    if (header.code == UDN_DELTAPOS && header.idFrom == kChannelSpin) {
        result = 0;   // the up-down writes its number into the channel box
        return true;
    }
    if (header.code != gui::NM_CUSTOMDRAW || header.idFrom != kSizeSlider)
        return RolloutPanel::OnNotify(wParam, header, result);
    // Skipped while code moves the slider; otherwise the position becomes the size and is written
    // to the box under m_Filling.
    if (m_SliderFeedback)
        if (auto* slider = GetControl<gui::Slider>(kSizeSlider)) {
            GetTexturePaintSettings().Size = float(slider->GetPos());
            m_SliderFeedback = false;
            m_Filling = true;
            SetWindowFloat(GetDlgItem(kSizeEdit), GetTexturePaintSettings().Size);
            m_Filling = false;
            m_SliderFeedback = true;
            ApplySettings();
        }
    // Zero is the default answer to a custom-draw notice: the slider draws itself as usual.
    result = 0;
    return true;
}

// Looks at both controls rather than at Relax, which the click handler changes while the old tool
// is still attached.
bool TerrainPaintTexRollout::IsToolRunning() const
{
    const TerrainToolControl& faces = GetTerrainFaceControl();
    const TerrainToolControl& brush = GetTerrainBrushControl();
    return (faces.IsAttached() && faces.GetClient() == this) || (brush.IsAttached() && brush.GetClient() == this);
}

void TerrainPaintTexRollout::StartTool()
{
    const TexturePaintSettings& s = GetTexturePaintSettings();
    // Taken before the first stroke, as the number OnToolApplied compares with.
    m_MaterialCount = MaterialCount();
    const bool attached = s.Relax ? GetTerrainBrushControl().Attach(TerrainBrushTool::Relax, this)
                                  : GetTerrainFaceControl().Attach(TerrainFaceTool::PaintTexture, this);
    // Has to come after Attach, since the settings go only to a control that has this page as its
    // client.
    ApplySettings();
    if (auto* paint = GetControl<gui::Button>(kPaint))
        paint->SetCheck(attached ? BST_CHECKED : BST_UNCHECKED);
}

void TerrainPaintTexRollout::StopTool()
{
    StopTerrainToolsOf(this);
}

void TerrainPaintTexRollout::SetToolActive(bool on)
{
    if (on && !IsToolRunning())
        StartTool();
    else if (!on)
        StopTool();
}

// With no selection the tool stops before the button is disabled. With a new selection a running
// tool stays on the view and gets the new layer through ApplySettings.
void TerrainPaintTexRollout::OnTextureSelected(int index)
{
    if (index < 0)
        SetToolActive(false);
    const Terrain* terrain = GetWorldTerrain();
    if (gui::Window* paint = GetDlgItem(kPaint))
        paint->EnableWindow(index >= 0 && terrain && terrain->IsValid());
    ApplySettings();
}

void TerrainPaintTexRollout::OnToolApplied()
{
    // A new combination of layers made a material.
    const size_t count = MaterialCount();
    if (count != m_MaterialCount) {
        m_MaterialCount = count;
        TerrainTextureRollout::SetMaterialCount(int(count));
    }
}

void TerrainPaintTexRollout::OnToolDetached()
{
    // Nothing to show while the tool is only moving between controls, or when the window is
    // already gone, as it can be during destruction.
    if (m_Switching || !IsWindow())
        return;
    if (auto* paint = GetControl<gui::Button>(kPaint))
        paint->SetCheck(BST_UNCHECKED);
    RedrawEditorView();
}

void TerrainPaintTexRollout::OnToolKeyDown(uint32_t key)
{
    if (key == kKeyBracketOpen || key == kKeyBracketClose) {
        // The brush keeps a radius of at least one unit.
        SetSize(std::max(1.0f, GetTexturePaintSettings().Size + (key == kKeyBracketOpen ? -1.0f : 1.0f)));
        RedrawEditorView();
    }
}

// O and P step through the texture list on release, so a key held down moves the selection once;
// the brackets act on key-down instead.
void TerrainPaintTexRollout::OnToolKeyUp(uint32_t key)
{
    if (key == kKeyO)
        TerrainTextureRollout::SelectPrevious();
    else if (key == kKeyP)
        TerrainTextureRollout::SelectNext();
}

} // namespace Zint
