/*
 * Helper functions that the Terrain pages and dialogs call for work they have in common: filling
 * mode boxes, choosing texture files, placing spinners, fetching previews, swapping a layer's
 * normal map and repainting. They keep no state of their own. Some of them touch state that
 * belongs to the whole process or to the render server, namely the current folder and the
 * mip-level parameter, so those save the old value first and put it back afterwards.
 */
#include "Panels/TerrainPanelUtil.h"

#include "Editing/TerrainBrushControl.h"
#include "Editing/TerrainFaceControl.h"
#include "Shell/EditorView.h"
#include "Shell/MainFrame.h"
#include "World/Terrain/Terrain.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Platform/ui/ComboBox.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/NumSpinCtrl.h"
#include "Platform/ui/Prompt.h"
#include "Platform/ui/Styles.h"
#include "Platform/win32/AsciiCase.h"
#include "RenderSystem/BitmapDib.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"

#include <filesystem>
#include <system_error>

namespace Zint {

// Each number is stored with the row index that AddString returns, so the pairing does not depend
// on the row order. With numbers 5, 7 and 9, a current of 7 selects row 1, while 8 matches nothing
// and leaves row 0. If two choices share the number, the later one is selected.
int FillChoiceCombo(gui::ComboBox& combo, std::span<const ComboChoice> choices, int current)
{
    combo.ResetContent();
    int pick = 0;
    for (const ComboChoice& c : choices) {
        const int i = combo.AddString(c.text);
        combo.SetItemData(i, uint64_t(c.data));
        if (c.data == current)
            pick = i;
    }
    combo.SetCurSel(pick);
    return pick;
}

void StopTerrainToolsOf(ITerrainToolClient* client)
{
    // The casts give both controls one common base type for the loop. Comparing the client leaves
    // a tool running when another page drives it.
    for (TerrainToolControl* control : {static_cast<TerrainToolControl*>(&GetTerrainBrushControl()),
                                        static_cast<TerrainToolControl*>(&GetTerrainFaceControl())})
        if (control->IsAttached() && control->GetClient() == client)
            control->Detach();
}

bool ChooseTerrainTextureFile(std::string& path, gui::Window* owner)
{
    gui::FileDialogRequest request;
    request.open = true;
    request.defaultExt = "dds";
    request.filter = "DirectX Surface (*.dds)|*.dds|Windows Bitmap (*.bmp)|*.bmp|Targa Images (*.tga)|*.tga|"
                     "Jpeg Images (*.jpg)|*.jpg||";
    request.flags = gui::OFN_FILEMUSTEXIST | gui::OFN_HIDEREADONLY | gui::OFN_NONETWORKBUTTON;
    if (const char* folder = g_terraintexdir.GetString(); folder && *folder)
        if (const char* resolved = ResolvePath(folder))
            request.initialPath = resolved;
    (void)owner;
    // The file dialog may change the process's current folder, which relative paths depend on. If
    // the folder cannot be read here, ec is set and the restore below is skipped, as there is
    // nothing valid to return to.
    std::error_code ec;
    const std::filesystem::path before = std::filesystem::current_path(ec);
    const bool chosen = gui::RunFileDialog(request);
    if (!ec)
        std::filesystem::current_path(before, ec);
    if (!chosen || request.paths.empty() || request.paths.front().empty())
        return false;
    path = request.paths.front();
    return true;
}

std::string_view PathFileName(std::string_view path)
{
    // Both separators count, so "rock\wet/a.dds" gives "a.dds", and a path ending in a slash gives
    // an empty name. The result is a view into the caller's text and must not outlive it.
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool CreateSpinBesideEdit(CNumSpinCtrl& spin, gui::Dialog& dialog, uint32_t buddyId, uint32_t id)
{
    gui::Window* buddy = dialog.GetDlgItem(buddyId);
    if (!buddy)
        return false;
    const gui::Rect box = buddy->GetWindowRectInParent();
    if (!spin.Create(WS_VISIBLE | gui::UDS_ALIGNRIGHT, gui::Rect::FromSize(box.right, box.top, 14, 17), &dialog, id))
        return false;
    spin.SetBuddy(buddy);
    return true;
}

bool GetTexturePreviewImage(Texture* texture, uint32_t size, TexturePreviewImage& out)
{
    const PreviewBitmap* preview = texture ? texture->GetPreview(size) : nullptr;
    if (!preview || !preview->m_pBits || preview->m_dwWidth == 0 || preview->m_dwHeight == 0)
        return false;
    // Only the pointer is copied, so the bits must be used while the texture still holds this
    // preview.
    out.bits = preview->m_pBits;
    out.width = int(preview->m_dwWidth);
    out.height = int(preview->m_dwHeight);
    out.format = preview->m_dwFormat;
    out.pitch = int(preview->m_dwPitch);
    return true;
}

std::string LayerNormalMapName(const TerrainTexture& layer)
{
    return layer.NormalMap && layer.NormalMap->GetName() ? layer.NormalMap->GetName() : "";
}

void SetLayerNormalMap(TerrainTexture& layer, const std::string& path)
{
    constexpr int kDefaultMips = 4;
    // The same name returns before any reload, so a changed mip count alone does not affect a
    // normal map that is already loaded.
    if (!path.empty() && layer.NormalMap && Ascii::EqualsNoCase(LayerNormalMapName(layer), path))
        return;
    // The layer's reference is given up before the server is checked, so the old map goes even
    // when no new one can be loaded.
    if (layer.NormalMap)
        layer.NormalMap->Release();
    layer.NormalMap = nullptr;
    RenderServer* server = g_pRenderSg;
    if (path.empty() || !server)
        return;
    // The mip level is a setting of the server, not an argument of LoadTexture. Without the
    // restore after loading, later textures would be loaded with this layer's count.
    int mips = 0;
    server->GetTextureParameter(TEXPARAM_MIP_LEVELS, &mips);
    server->SetTextureParameter(TEXPARAM_MIP_LEVELS, layer.MipCount > 0 ? layer.MipCount : kDefaultMips);
    layer.NormalMap = server->LoadTexture(path.c_str());
    server->SetTextureParameter(TEXPARAM_MIP_LEVELS, mips);
}

void InvalidateMainWindow()
{
    // The frame is optional, but the editor view is redrawn in either case.
    if (CMainFrame* frame = GetEditorMainFrame())
        frame->Invalidate(false);
    RedrawEditorView();
}

} // namespace Zint
