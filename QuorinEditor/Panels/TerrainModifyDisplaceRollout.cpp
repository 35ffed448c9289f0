/*
 * Collects a picture path, a mode and a height, and hands them to the terrain as one displacement
 * over its whole area. The settings sit in a single static record, so they outlast the page:
 * opening it fills the controls from the record, and removing it saves the height. Choosing a file
 * enables the other controls through ShowPath, and Apply passes the record on as tool parameters.
 */
#include "Panels/TerrainModifyDisplaceRollout.h"

#include "Panels/TerrainPanelTemplates.h"
#include "Panels/TerrainPanelUtil.h"

#include "Shell/EditorView.h"
#include "World/Terrain/TerrainPart.h"
#include "World/Terrain/Tools/TerrainBrush.h"

#include "Platform/ui/ComboBox.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"

namespace Zint {

namespace {

// The numbers are the stored mode values, not list positions, so the entries can be reordered
// without changing what a saved Mode means.
constexpr ComboChoice kModes[] = {{"Replace", 2}, {"Add", 0}, {"Sub", 1}};

} // namespace

DisplaceSettings& GetDisplaceSettings()
{
    static DisplaceSettings s_Settings;
    return s_Settings;
}

TerrainModifyDisplaceRollout::TerrainModifyDisplaceRollout() : RolloutPanel(IDD_TERRAIN_DISPLACE)
{
    RegisterTerrainPanelTemplates();
}

void TerrainModifyDisplaceRollout::OnRolloutCreated()
{
    DisplaceSettings& s = GetDisplaceSettings();
    if (auto* mode = GetControl<gui::ComboBox>(kMode))
        FillChoiceCombo(*mode, kModes, s.Mode);
    if (CreateSpinBesideEdit(m_Spin, *this, kHeight, IDC_TERRAIN_NUMSPIN)) {
        m_Spin.SetRange(0.01, 1000000.0, 0.01);
        m_Spin.SetValue(s.Height);
    }
    ShowPath();
}

void TerrainModifyDisplaceRollout::ShowPath()
{
    const DisplaceSettings& s = GetDisplaceSettings();
    const bool chosen = !s.Path.empty();
    if (chosen)
        SetDlgItemText(kDisplaceMap, PathFileName(s.Path));
    // Nothing can be applied without a picture, so these controls stay disabled until a path is
    // set.
    for (uint32_t id : {uint32_t(kApply), uint32_t(kHeight), uint32_t(kMode), IDC_TERRAIN_NUMSPIN})
        if (gui::Window* w = GetDlgItem(id))
            w->EnableWindow(chosen);
}

void TerrainModifyDisplaceRollout::OnRolloutRemoved()
{
    // Spin changes are not followed while the page is open; the height is read here and in Apply,
    // so without this line a height that was not applied would be lost with the page.
    if (m_Spin.IsWindow())
        GetDisplaceSettings().Height = float(m_Spin.GetValue());
}

bool TerrainModifyDisplaceRollout::OnCommand(uint64_t wParam, int64_t lParam)
{
    const uint32_t id = gui::LoWord(wParam), code = gui::HiWord(wParam);
    switch (id) {
    case kDisplaceMap:
        if (code == BN_CLICKED) {
            gui::FileDialogRequest request;
            request.open = true;
            request.defaultExt = "tga";
            request.filter = "Targa Images (*.tga)|*.tga|Windows Images (*.bmp)|*.bmp||";
            request.flags = gui::OFN_FILEMUSTEXIST | gui::OFN_HIDEREADONLY | gui::OFN_NONETWORKBUTTON;
            // Cancel leaves the earlier path in place.
            if (gui::RunFileDialog(request) && !request.paths.empty() && !request.paths.front().empty()) {
                GetDisplaceSettings().Path = request.paths.front();
                ShowPath();
            }
        }
        return true;
    case kMode:
        // The mode comes from the entry's item data, since the row number differs from it:
        // "Replace" is listed first but stores 2.
        if (code == CBN_SELCHANGE)
            if (auto* mode = GetControl<gui::ComboBox>(kMode); mode && mode->GetCurSel() >= 0)
                GetDisplaceSettings().Mode = int(mode->GetItemData(mode->GetCurSel()));
        return true;
    case kApply:
        if (code == BN_CLICKED)
            Apply();
        return true;
    default:
        return RolloutPanel::OnCommand(wParam, lParam);
    }
}

void TerrainModifyDisplaceRollout::Apply()
{
    DisplaceSettings& s = GetDisplaceSettings();
    if (s.Path.empty())
        return;
    // Fetches the height now on show, since the record may still hold the one from when the page
    // was opened.
    if (m_Spin.IsWindow())
        s.Height = float(m_Spin.GetValue());
    Terrain* terrain = GetWorldTerrain();
    if (terrain && terrain->IsValid()) {
        TerrainToolParams p;
        p.Radius = 1.0f;
        // 15 sets the four lowest bits of the mask.
        p.ChannelMask = 15;
        p.Mode = uint32_t(s.Mode);
        p.Strength = s.Height;
        terrain->DisplaceFromBitmap(p, s.Path.c_str());
    }
    RedrawEditorView();
}

} // namespace Zint
