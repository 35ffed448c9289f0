/*
 * Keeps the list of terrain texture layers in step with the terrain while layers are added,
 * replaced, deleted or edited. A list row doubles as the layer's index in m_Textures, so each
 * change to the terrain is matched by the same change to the list. The selected index is shared
 * through a static, and the paint page is told when the selection changes or is dropped. Undo and
 * redo come back through a listener that refreshes the registered pages from scratch. The
 * properties dialog works on copies, which are written to the layer only after OK.
 */
#include "Panels/TerrainTextureRollout.h"

#include "Panels/TerrainMaterialsDlg.h"
#include "Panels/TerrainPaintTexRollout.h"
#include "Panels/TerrainPanelTemplates.h"
#include "Panels/TerrainPanelUtil.h"

#include "Shell/EditorView.h"
#include "World/Terrain/TerrainPart.h"

#include "Kernel/ColorRef.h"
#include "Kernel/Report.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"
#include "Platform/ui/SystemColors.h"

#include <algorithm>

namespace Zint {

namespace {

TerrainTextureRollout* s_TextureRollout = nullptr;
// The selected row, which is also the layer's index; -1 means no selection. It is static so that
// GetSelectedTexture can answer without a page.
int s_SelectedTexture = -1;


// Shows the terrain's own message in a box, and nothing at all when that message is empty.
void Refuse(const Terrain& terrain, gui::Window* owner)
{
    // The terrain's own warning says why.
    std::string why = terrain.m_TextureListError;
    // rfind from position 0 matches only at the start of the text. The nine characters erased are
    // the prefix with its space, so "WARNING: list full" becomes "list full".
    if (why.rfind("WARNING: ", 0) == 0)
        why.erase(0, 9);
    if (!why.empty())
        gui::MessageBox(why, "QuorinEditor:", MB_OK | MB_ICONWARNING, owner);
}

} // namespace

// Draws into the bitmap the control already owns. Without a preview it is filled with the button
// face colour, and the mask clears the alpha byte: 0xFFF0F0F0 becomes 0x00F0F0F0.
void ShowTexturePreview(CBitmapStatic& image, Texture* texture, uint32_t size)
{
    CBitmapDib* dib = image.GetBitmap();
    if (!dib)
        return;
    TexturePreviewImage preview;
    if (GetTexturePreviewImage(texture, size, preview))
        dib->StretchFrom(preview.bits, preview.width, preview.height, preview.format, preview.pitch);
    else
        dib->Fill(ColorRefToArgb(GetSysColor(COLOR_BTNFACE), 255) & 0x00FFFFFFu);
    image.Invalidate(false);
}

TerrainTextureUndoListener& GetTerrainTextureUndoListener()
{
    static TerrainTextureUndoListener s_Listener;
    return s_Listener;
}

void TerrainTextureUndoListener::OnUndo(IUndoInterface*)
{
    // Loops over a copy, so a page that is added or removed during a refresh does not invalidate
    // the iteration.
    const std::vector<TerrainTextureRollout*> pages = m_Hooks;
    for (TerrainTextureRollout* page : pages)
        page->Refresh();
}

void TerrainTextureUndoListener::OnRedo(IUndoInterface* record) { OnUndo(record); }

void TerrainTextureUndoListener::Remove(TerrainTextureRollout* page)
{
    // Removing from an empty list breaks the pairing with Add and is reported. A page that is not
    // in a filled list is ignored. The last entry is tried first, which spares the search when the
    // newest page goes.
    if (!ZINT_CHECK_TEXT(!m_Hooks.empty(), "m_Hooks.size()>0"))
        return;
    if (m_Hooks.back() == page) {
        m_Hooks.pop_back();
        return;
    }
    if (const auto it = std::find(m_Hooks.begin(), m_Hooks.end(), page); it != m_Hooks.end())
        m_Hooks.erase(it);
}

TerrainTextureRollout::TerrainTextureRollout() : RolloutPanel(IDD_TERRAIN_TEXTURES)
{
    RegisterTerrainPanelTemplates();
    // The listener holds a bare pointer to the page, so the destructor must remove it; otherwise
    // the next undo would call a destroyed page.
    GetTerrainTextureUndoListener().Add(this);
    s_TextureRollout = this;
}

TerrainTextureRollout::~TerrainTextureRollout()
{
    GetTerrainTextureUndoListener().Remove(this);
    // When a newer page has taken over the pointer, the older one leaves it alone.
    if (s_TextureRollout == this)
        s_TextureRollout = nullptr;
    s_SelectedTexture = -1;
}

TerrainTextureRollout* TerrainTextureRollout::Get() { return s_TextureRollout; }
int TerrainTextureRollout::GetSelectedTexture() { return s_SelectedTexture; }

// Static, so that code without a page at hand can update the label; without a live page it does
// nothing.
void TerrainTextureRollout::SetMaterialCount(int count)
{
    if (s_TextureRollout)
        s_TextureRollout->SetDlgItemText(kNumMaterials, std::to_string(count));
}

void TerrainTextureRollout::OnRolloutCreated()
{
    FillList();
    const Terrain* terrain = GetWorldTerrain();
    SetMaterialCount(terrain ? int(terrain->m_Materials.size()) : 0);
    if (gui::Window* control = GetDlgItem(kPreview))
        m_Preview.Attach(*control, false);
    if (gui::Window* add = GetDlgItem(kAdd); add && (!terrain || !terrain->IsValid()))
        add->EnableWindow(false);
}

void TerrainTextureRollout::ShowLayerCount()
{
    const Terrain* terrain = GetWorldTerrain();
    SetDlgItemText(kNumTextures, std::to_string(terrain ? terrain->m_Textures.size() : 0));
}

// Rebuilds the rows in m_Textures order, because the other methods use the row as the layer index.
// Resetting the list loses the selection, so the buttons that need one are disabled and the shared
// index returns to -1.
void TerrainTextureRollout::FillList()
{
    auto* list = GetControl<gui::ListBox>(kList);
    if (list) {
        list->ResetContent();
        if (const Terrain* terrain = GetWorldTerrain())
            for (const auto& layer : terrain->m_Textures)
                list->AddString(layer->TextureName);
    }
    ShowLayerCount();
    for (uint32_t id : {kDelete, kReplace, kProperties})
        if (gui::Window* w = GetDlgItem(id))
            w->EnableWindow(false);
    s_SelectedTexture = -1;
}

void TerrainTextureRollout::UpdatePreview()
{
    if (!m_Preview.IsWindow())
        return;
    const Terrain* terrain = GetWorldTerrain();
    const int index = s_SelectedTexture;
    // A missing terrain, selection or layer ends as a null texture, which blanks the preview
    // instead of leaving the old picture.
    TerrainTexture* layer = terrain && index >= 0 ? terrain->GetTexture(index) : nullptr;
    ShowTexturePreview(m_Preview, layer ? layer->ColorTexture : nullptr);
}

void TerrainTextureRollout::SelectionChanged()
{
    auto* list = GetControl<gui::ListBox>(kList);
    const int sel = list ? list->GetCurSel() : -1;
    // Must be stored before UpdatePreview, which reads the shared index and not the list.
    s_SelectedTexture = sel;
    UpdatePreview();
    Invalidate(false);
    for (uint32_t id : {kDelete, kReplace, kProperties})
        if (gui::Window* w = GetDlgItem(id))
            w->EnableWindow(sel >= 0);
    if (TerrainPaintTexRollout* paint = TerrainPaintTexRollout::Get())
        paint->OnTextureSelected(sel);
}

void TerrainTextureRollout::SelectNext()
{
    TerrainTextureRollout* page = s_TextureRollout;
    auto* list = page ? page->GetControl<gui::ListBox>(kList) : nullptr;
    // Stops at the end without wrapping: with three rows and row 2 selected, 2 + 1 >= 3 returns.
    // Without a selection it does nothing, so it does not pick the first row.
    if (!list || list->GetCurSel() < 0 || list->GetCurSel() + 1 >= list->GetCount())
        return;
    list->SetCurSel(list->GetCurSel() + 1);
    // Called by hand, because a Windows list box sends no LBN_SELCHANGE when its selection is set
    // from code.
    page->SelectionChanged();
}

void TerrainTextureRollout::SelectPrevious()
{
    TerrainTextureRollout* page = s_TextureRollout;
    auto* list = page ? page->GetControl<gui::ListBox>(kList) : nullptr;
    // Covers both the first row (0) and no selection (-1).
    if (!list || list->GetCurSel() <= 0)
        return;
    list->SetCurSel(list->GetCurSel() - 1);
    page->SelectionChanged();
}

// Brings the page back in line after an undo or redo, when any layer may have changed. The old
// index may now mean another layer, so the selection is dropped here and on the paint page.
void TerrainTextureRollout::Refresh()
{
    FillList();
    UpdatePreview();
    const Terrain* terrain = GetWorldTerrain();
    SetMaterialCount(terrain ? int(terrain->m_Materials.size()) : 0);
    Invalidate(false);
    if (TerrainPaintTexRollout* paint = TerrainPaintTexRollout::Get())
        paint->OnTextureSelected(-1);
    RedrawEditorView();
}

void TerrainTextureRollout::AddTexture(const std::string& path)
{
    Terrain* terrain = GetWorldTerrain();
    if (!terrain || path.empty())
        return;
    // The listener is set only around the terrain call, so that the undo records made by it report
    // to this page and later, unrelated edits do not. It must be cleared before the failure return
    // as well.
    SetUndoListener(&GetTerrainTextureUndoListener());
    const bool added = terrain->AddTexture(path.c_str(), true);
    SetUndoListener(nullptr);
    if (!added) {
        Refuse(*terrain, this);
        return;
    }
    // The new layer is the last in m_Textures, so appending its name keeps row and index equal.
    if (auto* list = GetControl<gui::ListBox>(kList))
        list->AddString(terrain->m_Textures.back()->TextureName);
    ShowLayerCount();
}

void TerrainTextureRollout::DeleteSelected()
{
    Terrain* terrain = GetWorldTerrain();
    const int index = s_SelectedTexture;
    if (!terrain || index < 0)
        return;
    if (gui::MessageBox("Delete texture?", "QuorinEditor:", MB_ICONINFORMATION | MB_YESNO, this) != IDYES)
        return;
    SetUndoListener(&GetTerrainTextureUndoListener());
    const bool removed = terrain->RemoveTexture(index, true);
    SetUndoListener(nullptr);
    // On failure the terrain is taken as unchanged, so the list and the selection stay as they
    // are.
    if (!removed)
        return;
    InvalidateMainWindow();
    // Later rows move up by one just as the later layers do: after deleting 1, the former row 2 is
    // row 1. The old index would now name a different layer, which is why the selection is cleared
    // below.
    if (auto* list = GetControl<gui::ListBox>(kList))
        list->DeleteString(index);
    for (uint32_t id : {kDelete, kReplace, kProperties})
        if (gui::Window* w = GetDlgItem(id))
            w->EnableWindow(false);
    s_SelectedTexture = -1;
    UpdatePreview();
    Invalidate(false);
    if (TerrainPaintTexRollout* paint = TerrainPaintTexRollout::Get())
        paint->OnTextureSelected(-1);
    ShowLayerCount();
}

void TerrainTextureRollout::ReplaceSelected(const std::string& path)
{
    Terrain* terrain = GetWorldTerrain();
    const int index = s_SelectedTexture;
    if (!terrain || index < 0 || path.empty())
        return;
    SetUndoListener(&GetTerrainTextureUndoListener());
    const bool loaded = terrain->LoadTexture(index, path.c_str(), true);
    SetUndoListener(nullptr);
    if (!loaded) {
        Refuse(*terrain, this);
        return;
    }
    // A list box has no call to change a row's text, so the row is deleted and inserted again at
    // the same place. Deleting it drops the selection, which is then set again; s_SelectedTexture
    // has kept its value throughout.
    if (auto* list = GetControl<gui::ListBox>(kList)) {
        list->DeleteString(index);
        list->InsertString(index, terrain->m_Textures[size_t(index)]->TextureName);
        list->SetCurSel(index);
    }
    UpdatePreview();
    Invalidate(false);
}

void TerrainTextureRollout::EditProperties()
{
    Terrain* terrain = GetWorldTerrain();
    TerrainTexture* layer = terrain && s_SelectedTexture >= 0 ? terrain->GetTexture(s_SelectedTexture) : nullptr;
    if (!layer)
        return;
    // The surface colour is stored by texture name and not in the layer, and there may be no
    // record yet. The dialog then starts with opaque white.
    TerrainTextureColor* record = terrain->FindTexture(layer->TextureName.c_str());
    TerrainTexturePropertiesDlg dlg;
    dlg.m_Mips = layer->MipCount;
    dlg.m_NormalMap = LayerNormalMapName(*layer);
    dlg.m_SurfaceColor = record ? record->Color : 0xFFFFFFFFu;
    if (dlg.DoModal() != IDOK)
        return;
    layer->MipCount = dlg.m_Mips;
    // A missing record stands for white, so one is created only when the user picks another
    // colour.
    if (record)
        record->Color = dlg.m_SurfaceColor;
    else if (dlg.m_SurfaceColor != 0xFFFFFFFFu)
        if (TerrainTextureColor* added = terrain->GetOrAddTextureColor(layer->TextureName.c_str(), false))
            added->Color = dlg.m_SurfaceColor;
    // Comes after MipCount is stored, because the normal map is loaded with the layer's current
    // mip count.
    SetLayerNormalMap(*layer, dlg.m_NormalMap);
}

bool TerrainTextureRollout::OnCommand(uint64_t wParam, int64_t lParam)
{
    const uint32_t id = gui::LoWord(wParam), code = gui::HiWord(wParam);
    // The list is handled first because its notifications are not clicks and would be passed on by
    // the test below.
    if (id == kList) {
        if (code == LBN_SELCHANGE)
            SelectionChanged();
        return true;
    }
    if (code != BN_CLICKED)
        return RolloutPanel::OnCommand(wParam, lParam);
    std::string path;
    switch (id) {
    case kAdd:
        if (ChooseTerrainTextureFile(path, this))
            AddTexture(path);
        return true;
    case kDelete: DeleteSelected(); return true;
    case kReplace:
        // The selection is checked before the dialog opens, so the user is not asked for a file
        // that could not be used.
        if (s_SelectedTexture >= 0 && ChooseTerrainTextureFile(path, this))
            ReplaceSelected(path);
        return true;
    case kProperties: EditProperties(); return true;
    case kMaterials: {
        TerrainMaterialsDlg dlg(nullptr);
        dlg.DoModal();
        return true;
    }
    default: return RolloutPanel::OnCommand(wParam, lParam);
    }
}

// ---- TerrainTexturePropertiesDlg ----

TerrainTexturePropertiesDlg::TerrainTexturePropertiesDlg() : gui::Dialog(IDD_TEXTURE_PROPERTIES, nullptr)
{
    RegisterTerrainPanelTemplates();
}

bool TerrainTexturePropertiesDlg::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    // If the spinner cannot be made, OnDestroy finds no window and m_Mips keeps the value the
    // caller gave.
    if (CreateSpinBesideEdit(m_Spin, *this, kMips, IDC_TERRAIN_NUMSPIN)) {
        m_Spin.SetIntegersOnly(true);
        m_Spin.SetRange(0, 255, 1);
        m_Spin.SetValue(m_Mips);
    }
    if (SubclassDlgItem(kColor, m_ColorButton))
        m_ColorButton.SetColor(ArgbToColorRef(m_SurfaceColor));
    ShowNormalMap();
    return true;
}

void TerrainTexturePropertiesDlg::ShowNormalMap()
{
    // Only the file name is shown; m_NormalMap keeps the full path that is needed for loading.
    SetDlgItemText(kNormalName, m_NormalMap.empty() ? std::string("None") : std::string(PathFileName(m_NormalMap)));
}

bool TerrainTexturePropertiesDlg::OnCommand(uint64_t wParam, int64_t lParam)
{
    const uint32_t id = gui::LoWord(wParam), code = gui::HiWord(wParam);
    if (code == BN_CLICKED && id == kSet) {
        std::string path;
        if (ChooseTerrainTextureFile(path, this)) {
            m_NormalMap = path;
            ShowNormalMap();
        }
        return true;
    }
    if (code == BN_CLICKED && id == kClear) {
        // The empty path is what later tells SetLayerNormalMap to drop the layer's map.
        m_NormalMap.clear();
        ShowNormalMap();
        return true;
    }
    return gui::Dialog::OnCommand(wParam, lParam);
}

void TerrainTexturePropertiesDlg::OnDestroy()
{
    // The controls are read here, before the base class finishes the destruction, while their
    // windows still exist. This happens on Cancel too, so the caller must check for IDOK before
    // using the fields. The clamp turns a value of 300 into 255.
    if (m_Spin.IsWindow())
        m_Mips = std::clamp(int(m_Spin.GetValue()), 0, 255);
    // A COLORREF has no alpha, so 255 is put back. White thus returns as exactly 0xFFFFFFFF, the
    // value EditProperties compares with.
    if (m_ColorButton.IsWindow())
        m_SurfaceColor = ColorRefToArgb(m_ColorButton.GetColor(), 255);
    gui::Dialog::OnDestroy();
}

} // namespace Zint
