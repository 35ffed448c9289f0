/*
 * Shows the lightmaps and lightmap flags of one brush and applies edits to the whole selection.
 * OnCommand routes list notices and button clicks to the handlers, which can also be called
 * directly. The rows come from the page's brush, but other brushes are matched by the lightmap's
 * name, because the same lightmap may sit at another index in each of them. The descriptions
 * belong to the world and are shared by name, so changing one affects each brush that uses it.
 * Adding, removing and flag changes mark the level as changed.
 */
#include "Panels/BrushLightmapRollout.h"

#include "Panels/PlacePageTemplates.h"

#include "Dialogs/LightmapProperties.h"
#include "Shell/EditorView.h"
#include "Shell/QuorinDoc.h"
#include "Shell/ShellDialogs.h"
#include "World/Brushes/Brush.h"
#include "World/LightmapDesc.h"
#include "World/World.h"

#include "Kernel/Report.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/ListBox.h"
#include "Platform/ui/Message.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"
#include "Platform/win32/AsciiCase.h"

#include <vector>

namespace Zint {

namespace {

// A new or re-added description: 128 square, mask area 0.05, an occlusion map.
constexpr int kNewLightmapSize = 128;
constexpr float kNewLightmapMaskArea = 0.05f;

// The selected brushes in selection order. The flag commands report any other object.
std::vector<WorldBrush*> SelectedBrushes(const char* report)
{
    std::vector<WorldBrush*> out;
    if (!g_WorldSg)
        return out;
    const ISelectionManager& selection = g_WorldSg->GetSelectionManager();
    for (int i = 0; i < selection.GetNumSelected(); ++i) {
        ObjectClass* object = selection.GetSelected(i);
        if (object && object->GetClassID() == OBJ_CLASSID_BRUSH)
            out.push_back(static_cast<WorldBrush*>(object));
        else if (report)
            ZINT_ASSERT_TEXT(false, report);
    }
    return out;
}

constexpr const char* kNotABrush = "mgr.GetSelection(i)->GetClassID() == OBJ_CLASSID_BRUSH";
constexpr const char* kNotABrushToRender = "sm.GetSelection(i)->GetClassID() == OBJ_CLASSID_BRUSH";

} // namespace

LightmapDesc* FindWorldLightmap(const char* name)
{
    if (!g_WorldSg || !name)
        return nullptr;
    for (int i = 0; i < g_WorldSg->GetNumLightmaps(); ++i)
        if (LightmapDesc* desc = g_WorldSg->GetLightmap(i); desc && Ascii::EqualsNoCase(desc->GetName(), name))
            return desc;
    return nullptr;
}

BrushLightmapRollout::BrushLightmapRollout(WorldBrush* brush) : RolloutPanel(IDD_BRUSH_LIGHTMAPS), m_Brush(brush)
{
    RegisterPlacePageTemplates();
}

WorldBrush* BrushLightmapRollout::GetBrush() const { return AsBrush(m_Brush.GetPtr()); }

void BrushLightmapRollout::OnRolloutCreated()
{
    WorldBrush* brush = GetBrush();
    if (!brush)
        return;
    // Three of the flags store a refusal, so their boxes are checked while the bit is clear. A
    // brush whose only set bit here is WBF_NO_GI shows occlusion and shadow mask checked, and GI
    // and both lightmap boxes unchecked.
    const uint32_t flags = brush->GetFlags1();
    auto check = [this](uint32_t id, bool on) {
        if (auto* box = GetControl<gui::Button>(id))
            box->SetCheck(on ? 1 : 0);
    };
    check(kCastLightmap, flags & WBF_CAST_LIGHTMAP);
    check(kRenderLightmaps, flags & WBF_RECV_LIGHTMAP);
    check(kCastOcclusion, !(flags & WBF_NO_RECV_SHADOW_MAP));
    check(kCastShadowMask, !(flags & WBF_NO_SHADOW_MASK));
    check(kGenerateGI, !(flags & WBF_NO_GI));
    auto* list = GetControl<gui::ListBox>(kList);
    if (!list)
        return;
    list->ResetContent();
    for (int i = 0; i < brush->GetNumLightmaps(); ++i)
        if (const LightmapDesc* desc = brush->GetLightmap(i))
            list->AddString(desc->GetName());
    // The brush's lightmap index doubles as the row number, which relies on the rows having been
    // added in index order. A negative index means no current lightmap, so there is nothing to
    // remove or edit.
    const int current = brush->GetCurrentLightmapIndex();
    if (current >= 0)
        list->SetCurSel(current);
    else
        EnableLightmapButtons(false);
}

bool BrushLightmapRollout::OnCommand(uint64_t wParam, int64_t lParam)
{
    const uint32_t id = gui::LoWord(wParam), code = gui::HiWord(wParam);
    if (id == kList && code == LBN_SELCHANGE) {
        OnRowChosen();
        return true;
    }
    if (id == kList && code == LBN_DBLCLK) {
        OnProperties();
        return true;
    }
    // The list's notices carry codes of their own and were handled above; from here on only button
    // clicks matter.
    if (code != BN_CLICKED)
        return RolloutPanel::OnCommand(wParam, lParam);
    switch (id) {
    case kAdd: OnAdd(); return true;
    case kRemove: OnRemove(); return true;
    case kProperties: OnProperties(); return true;
    case kCastFromShadow: OnCastFromShadowInfo(); return true;
    case kRenderLightmaps: case kCastLightmap: case kGenerateGI: case kCastOcclusion: case kCastShadowMask:
        OnFlagClicked(id);
        return true;
    default: return RolloutPanel::OnCommand(wParam, lParam);
    }
}

void BrushLightmapRollout::EnableLightmapButtons(bool on)
{
    for (uint32_t id : {uint32_t(kRemove), uint32_t(kProperties)})
        if (gui::Window* button = GetDlgItem(id))
            button->EnableWindow(on);
}

std::string BrushLightmapRollout::SelectedName() const
{
    // The row's whole text, however long.
    auto* list = GetControl<gui::ListBox>(kList);
    const int row = list ? list->GetCurSel() : LB_ERR;
    return row == LB_ERR ? std::string() : list->GetText(row);
}

void BrushLightmapRollout::OnAdd()
{
    WorldBrush* page = GetBrush();
    if (!page || !g_WorldSg)
        return;
    EditStringDlg dlg(this);
    dlg.m_Prompt = "Lightmap Name";
    // A page brush named crate01 is offered crate01Lightmap.
    dlg.m_Text = std::string(page->GetName()) + "Lightmap";
    if (dlg.DoModal() != IDOK || dlg.m_Text.empty())
        return;
    const std::string name = dlg.m_Text;
    const std::vector<WorldBrush*> brushes = SelectedBrushes(nullptr);
    bool anyLacks = false;
    for (WorldBrush* brush : brushes)
        anyLacks = anyLacks || brush->FindLightmapDesc(name.c_str()) < 0;
    // When each selected brush has the name already, the command stops before the description is
    // fetched, because the lines below would overwrite its size, mask area and type.
    if (!anyLacks)
        return;
    LightmapDesc* desc = g_WorldSg->GetOrCreateLightmap(name.c_str());
    if (!desc)
        return;
    // These values are written to an existing description as well, so brushes that already share
    // it get them too: a width of 256 becomes 128.
    desc->m_Width = desc->m_Height = kNewLightmapSize;
    desc->m_MaskArea = kNewLightmapMaskArea;
    desc->SetType(LIGHTMAP_OCCLUSION_MAP);
    // This has to be read before the loop, which may give the page's brush the lightmap and so
    // change the answer.
    const bool pageHad = page->FindLightmapDesc(name.c_str()) >= 0;
    for (WorldBrush* brush : brushes)
        if (brush->FindLightmapDesc(name.c_str()) < 0)
            brush->SetCurrentLightmap(brush->AddLightmapDesc(desc));
    // The list shows the page brush's lightmaps: a name it had already keeps its one row.
    if (auto* list = GetControl<gui::ListBox>(kList)) {
        if (!pageHad && page->FindLightmapDesc(name.c_str()) >= 0)
            list->AddString(desc->GetName());
        list->SetCurSel(page->GetCurrentLightmapIndex());
    }
    EnableLightmapButtons(true);
    MarkLevelChanged();
    RedrawEditorView();
}

void BrushLightmapRollout::OnRemove()
{
    auto* list = GetControl<gui::ListBox>(kList);
    const int row = list ? list->GetCurSel() : LB_ERR;
    if (row == LB_ERR)
        return;
    if (gui::MessageBox(kRemoveQuestion, "QuorinEditor:", MB_ICONINFORMATION | MB_YESNO, this) != IDYES)
        return;
    // The text is copied while the row still exists; it is the key by which the lightmap is found
    // on each selected brush.
    const std::string name = list->GetText(row);
    for (WorldBrush* brush : SelectedBrushes(nullptr))
        brush->RemoveLightmapDesc(name.c_str());
    list->DeleteString(row);
    // No row is selected after the deletion, so both buttons go off until a row is chosen or a
    // lightmap added.
    EnableLightmapButtons(false);
    MarkLevelChanged();
    RedrawEditorView();
}

void BrushLightmapRollout::OnProperties()
{
    const std::string name = SelectedName();
    if (name.empty())
        return;
    LightmapDesc* desc = FindWorldLightmap(name.c_str());
    if (!desc)
        return;
    // The description alone is needed for the dialog. The brush only lends its model, and null is
    // passed when the brush is gone.
    WorldBrush* brush = GetBrush();
    LightmapProperties dialog(desc, brush ? brush->GetModelContext() : nullptr, this);
    dialog.DoModal();
}

void BrushLightmapRollout::OnRowChosen()
{
    const std::string name = SelectedName();
    if (name.empty())
        return;
    for (WorldBrush* brush : SelectedBrushes(nullptr)) {
        const int index = brush->FindLightmapDesc(name.c_str());
        // Brushes without the lightmap are passed over, and so are those where it is current
        // already, so choosing the same row again does not mark the level as changed.
        if (index >= 0 && index != brush->GetCurrentLightmapIndex()) {
            brush->SetCurrentLightmap(index);
            MarkLevelChanged();
        }
    }
    EnableLightmapButtons(true);
    RedrawEditorView();
}

void BrushLightmapRollout::OnFlagClicked(uint32_t id)
{
    auto* box = GetControl<gui::Button>(id);
    // A missing check box counts as unchecked.
    const bool checked = box && box->GetCheck() == 1;
    for (WorldBrush* brush : SelectedBrushes(id == kRenderLightmaps ? kNotABrushToRender : kNotABrush)) {
        switch (id) {
        case kCastLightmap: brush->SetFlag1(WBF_CAST_LIGHTMAP, checked); break;
        case kRenderLightmaps: brush->SetFlag1(WBF_RECV_LIGHTMAP, checked); break;
        // The bit means "no GI", so a checked box clears it. The next two cases are inverted in
        // the same way and match the way OnRolloutCreated reads the flags.
        case kGenerateGI: brush->SetFlag1(WBF_NO_GI, !checked); break;
        case kCastOcclusion: brush->SetFlag1(WBF_NO_RECV_SHADOW_MAP, !checked); break;
        case kCastShadowMask: brush->SetFlag1(WBF_NO_SHADOW_MASK, !checked); break;
        default: break;
        }
        MarkLevelChanged();
    }
    if (id == kCastOcclusion || id == kCastShadowMask)
        RedrawEditorView();
}

void BrushLightmapRollout::OnCastFromShadowInfo()
{
    const std::vector<WorldBrush*> brushes = SelectedBrushes(kNotABrush);
    // Each brush copies its own sun shadow bit, whether set or clear. In a selection of one brush
    // that casts a sun shadow and one that does not, the first ends with WBF_CAST_LIGHTMAP set and
    // the second with it cleared.
    for (WorldBrush* brush : brushes)
        brush->SetFlag1(WBF_CAST_LIGHTMAP, (brush->GetFlags1() & WBF_CAST_SUN_SHADOW) != 0);
    if (!brushes.empty())
        MarkLevelChanged();
    // The brushes may now differ while there is one box, so it shows the result of the first
    // selected brush.
    if (!brushes.empty())
        if (auto* box = GetControl<gui::Button>(kCastLightmap))
            box->SetCheck((brushes.front()->GetFlags1() & WBF_CAST_LIGHTMAP) ? 1 : 0);
}

} // namespace Zint
