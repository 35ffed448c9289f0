/*
 * Builds the compiler dialog from a stack of settings pages and picks the pages by command id.
 * ShowLightmapCompilerDialog sets the title, the flags and the extra pages on a dialog object, and
 * DoModal then leads to OnInitDialog, which moves the pages into m_Pages in display order. The
 * pages exchange their values with global settings, so the dialog returns nothing but whether it
 * ended with IDOK. Flags or pages changed after OnInitDialog has run have no effect on the stack.
 */
#include "Dialogs/LightmapRenderDlg.h"

#include "Dialogs/LightmapDialogTemplates.h"
#include "Dialogs/LightmapRollouts.h"
#include "Panels/AmbientCubeBrushRollout.h"

#include "Lightmaps/LightmapSettings.h"
#include "Platform/win32/MessageBox.h"
#include "World/ObjectClass.h"
#include "World/SelectionManager.h"
#include "World/World.h"

namespace Zint {

// The settings must exist before a page is attached, because the pages fill their controls from
// them.
LightmapRenderDlg::LightmapRenderDlg(gui::Window* parent)
    : gui::Dialog((RegisterLightmapDialogTemplates(), IDD_LIGHTMAP_RENDER), parent)
{
    if (!IsRenderSettingsInitialised())
        InitRenderSettings();
}

LightmapRenderDlg::~LightmapRenderDlg() = default;

void LightmapRenderDlg::AddRollout(std::string title, std::unique_ptr<RolloutPanel> page, bool after)
{
    m_ExtraRollouts.push_back({std::move(title), std::move(page), after});
}

// Moves the matching pages out of m_ExtraRollouts in the order they were added. A moved entry
// keeps a null page, which the test skips, so OnInitDialog can call this once for each side of the
// standard pages.
void LightmapRenderDlg::AttachExtras(bool after)
{
    for (ExtraRollout& extra : m_ExtraRollouts)
        if (extra.after == after && extra.page)
            m_Pages.Add(std::move(extra.page), extra.title);
}

bool LightmapRenderDlg::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    if (!m_Title.empty())
        SetWindowText(m_Title);
    const gui::Rect client = GetClientRect();
    // Leaves 2 pixels at each side, 3 above and 45 below for the buttons. A client area of 300 by
    // 400 gives a container of 296 by 352 that ends at 355.
    const gui::Rect place =
        gui::Rect::FromSize(client.left + 2, client.top + 3, client.Width() - 4, client.Height() - 48);
    // The container has to be known to the list before the first page is added.
    if (m_Container.Create(place, this, kContainerId, WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_CLIPSIBLINGS | WS_CLIPCHILDREN))
        m_Pages.SetContainer(&m_Container);
    AttachExtras(false);
    if (m_ShowGlobal)
        m_Pages.Add(std::make_unique<LightmapGlobalRollout>(), "Global Parameters");
    if (m_ShowDirect)
        m_Pages.Add(std::make_unique<DirectIlluminationRollout>(), "Direct Illumination");
    if (m_ShowIndirect)
        m_Pages.Add(std::make_unique<IndirectIlluminationRollout>(m_AllowGI), "Indirect Illumination");
    AttachExtras(true);
    m_ExtraRollouts.clear();   // pages that could not attach were freed by the list
    return true;
}

void LightmapRenderDlg::OnDestroy()
{
    // Removing a page is what stores its controls, so this runs before the base class handles the
    // destruction.
    m_Pages.RemoveAll();
    gui::Dialog::OnDestroy();
}

namespace {

// True as soon as one selected object is a brush; false without a world or with an empty
// selection.
bool BrushSelected()
{
    if (!g_WorldSg)
        return false;
    const ISelectionManager& selection = g_WorldSg->GetSelectionManager();
    for (int i = 0; i < selection.GetNumSelected(); ++i)
        if (const ObjectClass* o = selection.GetSelected(i); o && o->GetClassID() == OBJ_CLASSID_BRUSH)
            return true;
    return false;
}

} // namespace

bool ShowLightmapCompilerDialog(unsigned commandId)
{
    LightmapRenderDlg dialog;
    switch (commandId) {
    case 32867:
        dialog.m_Title = "Lightmap Compiler";
        // With the three standard pages off, the two extra pages are the whole stack, in the order
        // added.
        dialog.m_ShowGlobal = dialog.m_ShowDirect = dialog.m_ShowIndirect = false;
        dialog.AddRollout("Builder Properties", std::make_unique<LightmapGlobalRollout2>(), false);
        dialog.AddRollout("OcclusionMap Properties", std::make_unique<OcclusionMapRollout>(), false);
        break;
    case 32882:
        dialog.m_Title = "OcclusionMap Compiler";
        dialog.m_ShowGlobal = dialog.m_ShowDirect = dialog.m_ShowIndirect = false;
        dialog.AddRollout("OcclusionMap Properties", std::make_unique<OcclusionMapRollout>(), false);
        break;
    case 32870:
        // The terrain page keeps a reference to the world's terrain lightmap, so it cannot be
        // built without a world.
        if (!g_WorldSg)
            return false;
        dialog.m_Title = "Terrain Lightmap:";
        dialog.m_ShowIndirect = false;
        dialog.m_AllowGI = false;
        dialog.AddRollout("Terrain Lightmap", std::make_unique<LightmapTerrainRollout>(g_WorldSg->GetTerrainLightmap()),
                          false);
        break;
    case 32884:
        if (!BrushSelected())
            return false;
        dialog.m_Title = "AmbientCube Sampler";
        // The indirect flag keeps its default, so that page follows the sampler's own.
        dialog.m_ShowGlobal = dialog.m_ShowDirect = false;
        dialog.AddRollout("AmbientCube Properties", std::make_unique<AmbientCubeBrushRollout>(), false);
        break;
    default: break;   // 32863: the dialog as constructed
    }
    return dialog.DoModal() == IDOK;
}

} // namespace Zint
