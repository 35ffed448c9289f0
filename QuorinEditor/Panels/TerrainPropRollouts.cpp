/*
 * Lets the user edit the terrain's texture folder, lightmap and shader id from two rollout pages.
 * The pages keep no copy of these values: they read them from the console variables and the
 * world's terrain environment when created, and write each edit straight back. After a change the
 * text is read again from its owner, so the page shows what was really stored. The environment and
 * terrain are fetched anew for each action, because either may be absent.
 */
#include "Panels/TerrainPropRollouts.h"

#include "Panels/TerrainPanelTemplates.h"
#include "Panels/TerrainPanelUtil.h"

#include "Shell/EditorView.h"
#include "Shell/ShellDialogs.h"
#include "World/Terrain/Render/TerrainDraw.h"
#include "World/Terrain/Render/TerrainEnvironment.h"
#include "World/Terrain/TerrainPart.h"

#include "Kernel/ConVarTable.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"

#include <string>

namespace Zint {

namespace {

// The variable's text stored (its listener is told).
void StoreVariable(ConVar& var, const std::string& text) { var.SetString(text.c_str()); }

} // namespace

TerrainTexPropRollout::TerrainTexPropRollout() : RolloutPanel(IDD_TERRAIN_TEXTURE_PROPS)
{
    RegisterTerrainPanelTemplates();
}

void TerrainTexPropRollout::OnRolloutCreated()
{
    // The folder comes from a console variable, so it is shown even when there is no terrain
    // environment to fill the other controls.
    SetDlgItemText(kDirectory, g_terraintexdir.GetString());
    const TerrainEnvironment* env = GetWorldTerrainEnvironment();
    if (!env)
        return;
    SetDlgItemText(kMaskName, env->GetLightmapTextureName());
    if (auto* box = GetControl<gui::Button>(kLightmap))
        box->SetCheck(env->m_LightmapTerrain ? BST_CHECKED : BST_UNCHECKED);
    float sizeX = 0.0f, sizeY = 0.0f;
    env->GetLightmapMapping(&sizeX, &sizeY, nullptr, nullptr);
    // Setting an edit's text raises EN_CHANGE just as typing does. The flag makes OnCommand ignore
    // those notifications; without it, filling the boxes would write the values back into the
    // environment.
    m_Filling = true;
    SetWindowFloat(GetDlgItem(kSizeX), sizeX);
    SetWindowFloat(GetDlgItem(kSizeY), sizeY);
    m_Filling = false;
}

void TerrainTexPropRollout::SetMask(const std::string& name)
{
    TerrainEnvironment* env = GetWorldTerrainEnvironment();
    if (!env)
        return;
    // An empty name is passed as null, not as an empty string. On failure the method returns
    // before the label is touched, so the previous name stays on display.
    if (!env->SetLightmapTexture(name.empty() ? nullptr : name.c_str())) {
        gui::MessageBox("Failed to load lightmap", "QuorinEditor:", MB_OK | MB_ICONERROR, this);
        return;
    }
    SetDlgItemText(kMaskName, env->GetLightmapTextureName());
    RedrawEditorView();
}

// Derives both sizes and both offsets from the root node's box and stores them in one call, then
// shows the sizes under m_Filling so that they are not sent back as edits.
bool TerrainTexPropRollout::CalculateFromBounds()
{
    const Terrain* terrain = GetWorldTerrain();
    TerrainEnvironment* env = GetWorldTerrainEnvironment();
    if (!terrain || !terrain->m_RootNode || !env)
        return false;
    const Box3& box = terrain->m_RootNode->Bounds;
    // The mapping's Y direction lies along the world's z axis. The negated tests that follow also
    // turn away NaN extents, which a plain "<= 0" would let through to the divisions.
    const float sizeX = box.max.x - box.min.x, sizeY = box.max.z - box.min.z;
    // A terrain without extent along x or z has no mapping to fit.
    if (!(sizeX > 0.0f) || !(sizeY > 0.0f))
        return false;
    const float cx = (box.min.x + box.max.x) * 0.5f, cz = (box.min.z + box.max.z) * 0.5f;
    // The offsets put the box's centre at 0.5. For x from 0 to 200, offX is 0.5 - 100/200 = 0, and
    // x / sizeX + offX runs from 0 to 1. For z from -100 to 300, offY is 100/400 + 0.5 = 0.75, and
    // offY - z / sizeY runs from 1 down to 0, so z has the opposite sign.
    const float offX = 0.5f - cx / sizeX, offY = cz / sizeY + 0.5f;
    env->SetLightmapMapping(&sizeX, &sizeY, &offX, &offY);
    m_Filling = true;
    SetWindowFloat(GetDlgItem(kSizeX), sizeX);
    SetWindowFloat(GetDlgItem(kSizeY), sizeY);
    m_Filling = false;
    RedrawEditorView();
    return true;
}

bool TerrainTexPropRollout::OnCommand(uint64_t wParam, int64_t lParam)
{
    // The low word holds the control's id and the high word its notification code. The page's own
    // ids return true for other codes too, so those do not reach the base class.
    const uint32_t id = gui::LoWord(wParam), code = gui::HiWord(wParam);
    TerrainEnvironment* env = GetWorldTerrainEnvironment();
    switch (id) {
    case kSetDirectory:
        if (code == BN_CLICKED) {
            EditStringDlg dlg(nullptr);
            dlg.m_Prompt = "Set texture directory:";
            dlg.m_Text = g_terraintexdir.GetString();
            if (dlg.DoModal() == IDOK) {
                StoreVariable(g_terraintexdir, dlg.m_Text);
                SetDlgItemText(kDirectory, g_terraintexdir.GetString());
            }
        }
        return true;
    case kSetMask:
        if (code == BN_CLICKED && env) {
            EditStringDlg dlg(nullptr);
            dlg.m_Prompt = "Set lightmap:";
            dlg.m_Text = env->GetLightmapTextureName();
            if (dlg.DoModal() == IDOK)
                SetMask(dlg.m_Text);
        }
        return true;
    case kSelectMask:
        if (code == BN_CLICKED) {
            std::string path;
            if (ChooseTerrainTextureFile(path, this))
                SetMask(path);
        }
        return true;
    case kSizeX:
    case kSizeY:
        // Runs for each change of the text while the user types, except while the page itself
        // fills the boxes. The edited size is passed alone, with null for the other three values.
        if (code == EN_CHANGE && !m_Filling && env) {
            const float value = GetWindowFloat(GetDlgItem(id));
            if (id == kSizeX)
                env->SetLightmapMapping(&value, nullptr, nullptr, nullptr);
            else
                env->SetLightmapMapping(nullptr, &value, nullptr, nullptr);
            RedrawEditorView();
        }
        return true;
    case kFromBounds:
        if (code == BN_CLICKED)
            CalculateFromBounds();
        return true;
    case kLightmap:
        // The setting lives in the environment, but it is changed only when a terrain exists as
        // well.
        if (code == BN_CLICKED && env && GetWorldTerrain()) {
            if (auto* box = GetControl<gui::Button>(kLightmap))
                env->m_LightmapTerrain = box->GetCheck() == BST_CHECKED;
            RedrawEditorView();
        }
        return true;
    default:
        return RolloutPanel::OnCommand(wParam, lParam);
    }
}

TerrainPropRollout::TerrainPropRollout() : RolloutPanel(IDD_TERRAIN_SHADERS) { RegisterTerrainPanelTemplates(); }

void TerrainPropRollout::OnRolloutCreated() { SetDlgItemText(kShaderId, g_terrain_shaderid.GetString()); }

bool TerrainPropRollout::OnCommand(uint64_t wParam, int64_t lParam)
{
    // Only a click on the Set button is handled here; its other notifications and all other
    // controls go to the base class.
    if (gui::LoWord(wParam) == kSet && gui::HiWord(wParam) == BN_CLICKED) {
        EditStringDlg dlg(nullptr);
        dlg.m_Prompt = "Set shader driver:";
        dlg.m_Text = g_terrain_shaderid.GetString();
        if (dlg.DoModal() == IDOK) {
            // Storing through the variable tells its listener. The label is then read back from
            // the variable instead of from the dialog's text.
            StoreVariable(g_terrain_shaderid, dlg.m_Text);
            SetDlgItemText(kShaderId, g_terrain_shaderid.GetString());
        }
        return true;
    }
    return RolloutPanel::OnCommand(wParam, lParam);
}

} // namespace Zint
