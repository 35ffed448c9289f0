/*
 * Keeps one list of surface names for the whole run and edits the terrain's material records in
 * place through a dialog. The index spin chooses the record: CurrentMaterial turns its value into
 * an index, ShowMaterial copies that record into the controls, and OnCommand writes changes in the
 * controls back to it. m_Filling separates the two directions, so that filling a control is not
 * taken for an edit by the user. Type names take a separate way through SetTypeName, which also
 * refreshes the shown name.
 */
#include "Panels/TerrainMaterialsDlg.h"

#include "Panels/TerrainPanelTemplates.h"
#include "Panels/TerrainPanelUtil.h"
#include "Panels/TerrainTextureRollout.h"

#include "Shell/EditorView.h"
#include "Shell/ShellDialogs.h"
#include "World/Terrain/TerrainPart.h"

#include "Kernel/ColorRef.h"
#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Report.h"
#include "Kernel/VScript.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Zint {

namespace {

std::vector<std::string> s_SurfaceMaterials;
// Kept apart from the list because an empty list is also a valid result: after a failed load the
// flag is still set, so the script is not tried again, and the warning not repeated, on every
// call.
bool s_SurfaceMaterialsLoaded = false;

void ShowLayer(CBitmapStatic& image, const TerrainTexture* layer)
{
    ShowTexturePreview(image, layer ? layer->ColorTexture : nullptr);
}

} // namespace

// Refills the same vector that GetSurfaceMaterials hands out by reference, so holders of that
// reference see the new names, while pointers to single entries become invalid.
void LoadSurfaceMaterials()
{
    s_SurfaceMaterials.clear();
    VScript script;
    const char* name = g_surfacesdesc.GetString();
    const char* path = name ? ResolvePath(name) : nullptr;
    if (path && script.Load(path)) {
        // Only blocks with exactly this name count, case included. A block without an id still
        // adds an empty entry, which the Select button later ignores when it is chosen.
        for (int i = 0; i < script.GetNumBlocks(); ++i)
            if (const VScriptBlock* block = script.GetBlockAt(i); block && std::strcmp(block->GetName(), "SurfaceMaterial") == 0)
                s_SurfaceMaterials.emplace_back(block->GetId() ? block->GetId() : "");
        if (s_SurfaceMaterials.empty())
            LogPrint("WARNING: Surfaces description script <%s> holds no \"SurfaceMaterial\" block", name);
    } else {
        LogPrint("WARNING: Failed to locate surfaces description script <%s>", name ? name : "");
    }
    s_SurfaceMaterialsLoaded = true;
}

const std::vector<std::string>& GetSurfaceMaterials()
{
    if (!s_SurfaceMaterialsLoaded)
        LoadSurfaceMaterials();
    return s_SurfaceMaterials;
}

TerrainMaterialsDlg::TerrainMaterialsDlg(gui::Window* parent) : gui::Dialog(IDD_TERRAIN_MATERIALS, parent)
{
    RegisterTerrainPanelTemplates();
    if (!s_SurfaceMaterialsLoaded)
        LoadSurfaceMaterials();
}

// The spin counts from 1 and the records from 0. The clamp keeps a typed number inside the list:
// with 4 materials, 10 gives index 3 and 0 gives index 0. Until the spin exists the first material
// counts as current.
int TerrainMaterialsDlg::CurrentMaterial() const
{
    const Terrain* terrain = GetWorldTerrain();
    const int count = terrain ? int(terrain->m_Materials.size()) : 0;
    if (count <= 0)
        return -1;
    const int index = m_MaterialSpin.IsWindow() ? int(m_MaterialSpin.GetValue()) - 1 : 0;
    return std::clamp(index, 0, count - 1);
}

bool TerrainMaterialsDlg::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    const Terrain* terrain = GetWorldTerrain();
    const int count = terrain ? int(terrain->m_Materials.size()) : 0;
    SetDlgItemText(kCount, std::to_string(count));
    if (CreateSpinBesideEdit(m_MaterialSpin, *this, kIndex, kIndexSpin)) {
        m_MaterialSpin.SetIntegersOnly(true);
        // The upper end stays at least 1, so the range is not turned round when there are no
        // materials.
        m_MaterialSpin.SetRange(1, std::max(1, count), 1);
        m_MaterialSpin.SetValue(1);
    }
    if (gui::Window* w = GetDlgItem(kLayer1))
        m_Layer1.Attach(*w, false);
    if (gui::Window* w = GetDlgItem(kLayer2))
        m_Layer2.Attach(*w, false);
    SubclassDlgItem(kSpecular, m_ColorButton);
    if (CreateSpinBesideEdit(m_PowerSpin, *this, kPower, kPowerSpin))
        m_PowerSpin.SetRange(0.0, 16.0, 0.01);
    if (CreateSpinBesideEdit(m_GlossSpin, *this, kGloss, kGlossSpin))
        m_GlossSpin.SetRange(0.01, 1000.0, 0.01);
    // With no record to edit these controls are switched off; the IsWindow test skips the spins
    // and the colour button if they could not be created.
    if (count == 0)
        for (gui::Window* w : {static_cast<gui::Window*>(&m_MaterialSpin), static_cast<gui::Window*>(&m_ColorButton),
                               static_cast<gui::Window*>(&m_PowerSpin), static_cast<gui::Window*>(&m_GlossSpin),
                               GetDlgItem(kGloss), GetDlgItem(kPower), GetDlgItem(kIndex)})
            if (w && w->IsWindow())
                w->EnableWindow(false);
    ShowMaterial(0);
    return true;
}

void TerrainMaterialsDlg::ShowMaterial(int index)
{
    Terrain* terrain = GetWorldTerrain();
    const int count = terrain ? int(terrain->m_Materials.size()) : 0;
    if (count <= 0)
        return;
    const TerrainMaterial& m = terrain->m_Materials[size_t(std::clamp(index, 0, count - 1))];
    SetDlgItemText(kType, m.Name);
    // The flag is stored inverted: bit 0 clear shows the box checked, bit 0 set shows it
    // unchecked.
    if (auto* shadow = GetControl<gui::Button>(kDetailedShadow))
        shadow->SetCheck((m.Flags & 1u) == 0 ? BST_CHECKED : BST_UNCHECKED);
    // Setting the controls raises the same change notices as typing. Without this guard the
    // rounded text would be written back, turning a scale of 0.12345 into 0.123 just by showing
    // the material.
    m_Filling = true;
    char text[64];
    std::snprintf(text, sizeof text, "%5.3f", double(m.DetailScale));
    SetDlgItemText(kDetailScale, text);
    if (m_PowerSpin.IsWindow())
        m_PowerSpin.SetValue(m.SpecularIntensity, true);
    if (m_GlossSpin.IsWindow())
        m_GlossSpin.SetValue(m.SpecularPower, true);
    // Entry 0 goes into the lowest byte, so {255, 128, 0} packs to 0x0080FF; the kSpecular case of
    // OnCommand unpacks in the same order.
    if (m_ColorButton.IsWindow())
        m_ColorButton.SetColor(uint32_t(m.Specular[0]) | uint32_t(m.Specular[1]) << 8 | uint32_t(m.Specular[2]) << 16);
    m_Filling = false;
    ShowLayer(m_Layer1, m.Layers[0]);
    ShowLayer(m_Layer2, m.Layers[1]);
}

void TerrainMaterialsDlg::SetTypeName(const std::string& name)
{
    Terrain* terrain = GetWorldTerrain();
    const int index = CurrentMaterial();
    if (!terrain || index < 0)
        return;
    TerrainMaterial& m = terrain->m_Materials[size_t(index)];
    // Longer names are cut to 63 bytes, which leaves index 63 for the terminator; Name must
    // therefore hold at least kTypeNameLength + 1 bytes.
    const size_t length = std::min<size_t>(name.size(), kTypeNameLength);
    std::memcpy(m.Name, name.data(), length);
    m.Name[length] = '\0';
    SetDlgItemText(kType, m.Name);
}

bool TerrainMaterialsDlg::OnCommand(uint64_t wParam, int64_t lParam)
{
    const uint32_t id = gui::LoWord(wParam), code = gui::HiWord(wParam);
    Terrain* terrain = GetWorldTerrain();
    const int index = CurrentMaterial();
    // Null when there is no terrain or no material, which the editing cases below test before they
    // write.
    TerrainMaterial* m = terrain && index >= 0 ? &terrain->m_Materials[size_t(index)] : nullptr;
    switch (id) {
    case kIndex:
        // The edit box can report a change before its spin is created, and there is no chosen
        // index to show until then.
        if (code == EN_CHANGE && m_MaterialSpin.IsWindow()) {
            ShowMaterial(index);
            Invalidate(false);
        }
        return true;
    case kPower:
    case kGloss:
        // The labels and the fields cross over: the Power box edits SpecularIntensity and the
        // Gloss box edits SpecularPower. ShowMaterial fills them by the same pairing, so the two
        // places must change together.
        if (code == EN_CHANGE && !m_Filling && m) {
            if (id == kPower)
                m->SpecularIntensity = float(m_PowerSpin.GetValue());
            else
                m->SpecularPower = float(m_GlossSpin.GetValue());
            RedrawEditorView();
        }
        return true;
    case kSpecular:
        if ((code == gui::CPN_SELCHANGE || code == gui::CPN_SELENDOK) && !m_Filling && m) {
            const uint32_t c = m_ColorButton.GetColor();
            m->Specular[0] = uint8_t(c & 0xFF);
            m->Specular[1] = uint8_t((c >> 8) & 0xFF);
            m->Specular[2] = uint8_t((c >> 16) & 0xFF);
        }
        return true;
    case kDetailedShadow:
        if (code == BN_CLICKED && m)
            if (auto* shadow = GetControl<gui::Button>(kDetailedShadow))
                m->SetVisible(shadow->GetCheck() == BST_CHECKED);
        return true;
    case kDetailScale:
        if (code == EN_CHANGE && !m_Filling && m) {
            // Text that is not a number reads as 0, and anything below 0.001, negatives included,
            // is stored as 0. The flag has a higher threshold: 0.005 is kept as the scale but
            // leaves HasDetailScale at 0, while 2.5 sets it to 1.
            float value = float(std::atof(GetDlgItemText(kDetailScale).c_str()));
            if (value < 0.001f)
                value = 0.0f;
            m->DetailScale = value;
            m->HasDetailScale = value > 0.01f ? 1 : 0;
        }
        return true;
    case kEdit:
        if (code == BN_CLICKED && m) {
            EditStringDlg dlg(this);
            dlg.m_Text = m->Name;
            // An emptied name falls back to "Generic", so this way no material is left without a
            // type name.
            if (dlg.DoModal() == IDOK)
                SetTypeName(dlg.m_Text.empty() ? std::string("Generic") : dlg.m_Text);
        }
        return true;
    case kSelect:
        if (code == BN_CLICKED && m && !GetSurfaceMaterials().empty()) {
            SelectStringDlg dlg(this);
            dlg.m_Title = "Select Surface";
            // Points at the shared list rather than a copy, so the list must not be reloaded while
            // this dialog is open.
            dlg.m_Choices = &GetSurfaceMaterials();
            dlg.m_Selection = m->Name;
            if (dlg.DoModal() == IDOK && !dlg.m_Selection.empty())
                SetTypeName(dlg.m_Selection);
        }
        return true;
    case kRefresh:
        if (code == BN_CLICKED)
            LoadSurfaceMaterials();
        return true;
    default:
        return gui::Dialog::OnCommand(wParam, lParam);
    }
}

} // namespace Zint
