/*
 * Shows a LightmapDesc in the dialog's controls and writes them back into the same object, so
 * there is no working copy that Cancel could throw away. OnInitDialog first serializes the
 * description, OnCommand handles the clicks that change it or enable edits, and OnDestroy reads
 * the remaining controls and compares a new serialization with the first. WritePostFilters serves
 * both the update click and the closing window, so it has to run while the controls still exist.
 * ChooseLight and WritePostFilters use the description pointer unchecked and rely on their callers
 * having tested it.
 */
#include "Dialogs/LightmapProperties.h"

#include "Dialogs/LightmapDialogTemplates.h"
#include "Dialogs/SelectObjectsDlg.h"

#include "Kernel/ColorRef.h"
#include "Kernel/Report.h"
#include "Lightmaps/PostFilters.h"
#include "Shell/QuorinDoc.h"
#include "Platform/ui/ComboBox.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/Messages.h"
#include "Platform/win32/MessageBox.h"
#include "World/LightmapDesc.h"
#include "World/ObjectClass.h"
#include "World/World.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace Zint {

namespace {
constexpr int kSizes[] = {16, 32, 64, 128, 256, 512, 1024, 2048};
// Sits just above the 24 colour bits of m_Ambient. Colour 0x204060 is stored as 0x01204060 with
// the box ticked and as 0x00204060 without, so the colour survives switching ambient off.
constexpr uint32_t kAmbientOn = 0x01000000u;

// The description as the level file stores it, to tell whether the dialog changed the level.
std::string StoredLightmapRecord(const LightmapDesc& desc)
{
    char* data = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&data, &size);
    if (!file)
        return {};
    const bool written = desc.Write(file);
    // Closing the stream flushes it and makes data and size final, so both may be read only after
    // this call.
    std::fclose(file);
    // A failed write gives an empty record rather than a partial one.
    std::string record = written && data ? std::string(data, size) : std::string();
    // The buffer of open_memstream belongs to the caller and is released whether or not the write
    // succeeded.
    std::free(data);
    return record;
}
} // namespace

// The comma expression registers the templates before the base class receives the id, since base
// construction runs ahead of the constructor body.
LightmapProperties::LightmapProperties(LightmapDesc* desc, ZmfModelContext* instance, gui::Window* parent)
    : gui::Dialog((RegisterLightmapDialogTemplates(), IDD_LIGHTMAP_PROPERTIES), parent), m_Lightmap(desc),
      m_Instance(instance)
{
}

bool LightmapProperties::OnInitDialog()
{
    gui::Dialog::OnInitDialog();
    assert(m_Lightmap && "m_Lightmap");
    // Where assert is compiled out, a null description closes the dialog. The pointer stays null,
    // which is why OnCommand and OnDestroy test it again.
    if (!m_Lightmap) {
        EndDialog(IDCANCEL);
        return true;
    }
    LightmapDesc& d = *m_Lightmap;
    // Taken before the controls are set up, because UpdateLightButton below can already drop the
    // light of the description.
    m_Stored = StoredLightmapRecord(d);
    if (auto* sizes = GetControl<gui::ComboBox>(kSize)) {
        for (int size : kSizes) {
            const int item = sizes->AddString(std::to_string(size));
            // The number travels as item data, so OnDestroy need not parse the item's text.
            sizes->SetItemData(item, uint64_t(size));
            if (size == d.m_Width)
                sizes->SetCurSel(item);
        }
    }
    SetChecked(*this, kOcclusionMap, d.m_Type == LIGHTMAP_OCCLUSION_MAP);
    // Whatever is not an occlusion map shows as a shadow mask, and OnDestroy stores one of these
    // two types.
    SetChecked(*this, kShadowMask, d.m_Type != LIGHTMAP_OCCLUSION_MAP);
    if (auto* color = GetControl<gui::ColorButton>(kAmbientColor))
        color->SetColor(ArgbToColorRef(d.m_Ambient));
    SetChecked(*this, kAmbient, d.IsAmbient());
    m_MaskArea.Create(*this, kMaskArea, 0.01, 5.0, 0.0001, false, d.m_MaskArea);
    // Read back from the control instead of copied from the description, so that OnDestroy
    // compares two values of the same spin and sees an edit only when the user made one.
    m_ShownMaskArea = m_MaskArea.Value();
    // Needs the shadow mask box set above, because it reads the box and not m_Type.
    UpdateLightButton();
    m_Gamma.Create(*this, kGamma, 0.0, 16.0, 0.001, false, d.m_Gamma);
    // Zero stands for a switched-off gamma, and exposure below follows the same rule.
    // WritePostFilters stores that zero when the box is clear.
    m_Gamma.Enable(d.m_Gamma > 0.0f);
    m_Exposure.Create(*this, kExposure, 0.0, 100.0, 0.001, false, d.m_Exposure);
    m_Exposure.Enable(d.m_Exposure > 0.0f);
    const uint32_t hsvIds[3] = {kHue, kSaturation, kValue};
    // Half-widths of the ranges: hue runs from -1 to 1, saturation from -3 to 3 and value from -5
    // to 5.
    const double hsvRange[3] = {1.0, 3.0, 5.0};
    const bool hsv = d.HasOffset();
    for (int i = 0; i < 3; ++i) {
        m_Hsv[size_t(i)].Create(*this, hsvIds[i], -hsvRange[i], hsvRange[i], 0.001, false, d.m_HsvShift[i]);
        m_Hsv[size_t(i)].Enable(hsv);
    }
    SetChecked(*this, kUseMaterial, d.m_UseMaterial != 0);
    SetChecked(*this, kGammaCheck, d.m_Gamma > 0.0f);
    SetChecked(*this, kExposureCheck, d.m_Exposure > 0.0f);
    SetChecked(*this, kHsvCheck, hsv);
    SetChecked(*this, kPostfilterUpdate, d.m_PostfilterUpdate != 0);
    EnableItems(*this, {kUpdate}, m_Instance && d.m_PostfilterUpdate);
    m_Border.Create(*this, kBorder, 0.0, 16.0, 1.0, true, d.m_Border);
    if (auto* color = GetControl<gui::ColorButton>(kBackground))
        color->SetColor(d.m_Background);
    return true;
}

// Brings the light in line with the shadow mask box: without a mask the target is cleared, not
// merely hidden, so switching to occlusion map and back requires choosing the light again.
void LightmapProperties::UpdateLightButton()
{
    if (!m_Lightmap)
        return;
    const bool mask = IsChecked(*this, kShadowMask);
    if (!mask)
        m_Lightmap->m_ShadowMaskLight.SetTarget(nullptr);
    // Fetched after the clearing above, so the caption turns to "None" in the same call.
    const ObjectClass* light = m_Lightmap->m_ShadowMaskLight.GetPtr();
    SetDlgItemText(kLight, light && light->GetName() ? light->GetName() : "None");
    EnableItems(*this, {kLight}, mask);
}

void LightmapProperties::ChooseLight()
{
    SelectObjectsDlg dialog(this);
    dialog.m_OnlyClassID = OBJ_CLASSID_LIGHT;
    dialog.m_SkipHidden = true;
    dialog.m_SkipFrozen = false;
    // Cancelling or choosing nothing keeps the present light. Of several chosen objects the first
    // is taken.
    if (dialog.DoModal() != IDOK || dialog.m_Result.empty())
        return;
    m_Lightmap->m_ShadowMaskLight.SetTarget(dialog.m_Result.front());
    UpdateLightButton();
}

bool LightmapProperties::OnCommand(uint64_t wParam, int64_t lParam)
{
    // A command message carries the control's id in the low 16 bits of wParam and the notification
    // code in the next 16.
    const uint32_t id = uint32_t(wParam & 0xFFFF), code = uint32_t((wParam >> 16) & 0xFFFF);
    if (code != BN_CLICKED || !m_Lightmap)
        return gui::Dialog::OnCommand(wParam, lParam);
    switch (id) {
    case kOcclusionMap:
    case kShadowMask:
        m_Lightmap->m_Type = id == kOcclusionMap ? LIGHTMAP_OCCLUSION_MAP : LIGHTMAP_SHADOW_MASK;
        UpdateLightButton();
        return true;
    case kLight: ChooseLight(); return true;
    // This click only switches the edit. The number reaches the description in WritePostFilters.
    case kGammaCheck: m_Gamma.Enable(IsChecked(*this, kGammaCheck)); return true;
    case kExposureCheck: m_Exposure.Enable(IsChecked(*this, kExposureCheck)); return true;
    case kHsvCheck:
        for (SpinEdit& edit : m_Hsv)
            edit.Enable(IsChecked(*this, kHsvCheck));
        return true;
    case kPostfilterUpdate:
        m_Lightmap->m_PostfilterUpdate = IsChecked(*this, kPostfilterUpdate) ? 1 : 0;
        EnableItems(*this, {kUpdate}, m_Instance && m_Lightmap->m_PostfilterUpdate);
        return true;
    case kUpdate:
        // The description must hold the shown values before UpdatePostFilter receives it.
        WritePostFilters();
        if (g_WorldSg && m_Instance)
            UpdatePostFilter(*g_WorldSg, m_Instance, m_Lightmap);
        return true;
    default: return gui::Dialog::OnCommand(wParam, lParam);
    }
}

void LightmapProperties::WritePostFilters()
{
    LightmapDesc& d = *m_Lightmap;
    const auto* color = GetControl<gui::ColorButton>(kAmbientColor);
    // Without the colour button the old colour bits are kept and the enable bit is masked off, to
    // be decided by the box on the next statement.
    const uint32_t rgb = color ? ColorRefToArgb(color->GetColor(), 0) : (d.m_Ambient & 0xFFFFFF);
    d.m_Ambient = rgb | (IsChecked(*this, kAmbient) ? kAmbientOn : 0);
    d.m_Gamma = IsChecked(*this, kGammaCheck) ? float(m_Gamma.Value()) : 0.0f;
    d.m_Exposure = IsChecked(*this, kExposureCheck) ? float(m_Exposure.Value()) : 0.0f;
    const bool hsv = IsChecked(*this, kHsvCheck);
    // A clear box zeroes the three shifts together.
    for (int i = 0; i < 3; ++i)
        d.m_HsvShift[i] = hsv ? float(m_Hsv[size_t(i)].Value()) : 0.0f;
    d.m_UseMaterial = IsChecked(*this, kUseMaterial) ? 1 : 0;
    d.m_Border = uint8_t(m_Border.IntValue());
}

void LightmapProperties::OnDestroy()
{
    if (m_Lightmap) {
        LightmapDesc& d = *m_Lightmap;
        // The size used when the box is missing or has no selection, as after opening on a width
        // that is not in kSizes.
        int size = 256;
        if (const auto* sizes = GetControl<gui::ComboBox>(kSize); sizes && sizes->GetCurSel() >= 0) {
            const auto data = int(sizes->GetItemData(sizes->GetCurSel()));
            if (data >= 16 && data <= 4096)
                size = data;
        }
        // One choice sets both sides, so the stored size is square.
        d.m_Width = d.m_Height = size;
        d.m_Type = IsChecked(*this, kOcclusionMap) ? LIGHTMAP_OCCLUSION_MAP : LIGHTMAP_SHADOW_MASK;
        WritePostFilters();
        // A stored area outside the spin's range stays unless it is edited.
        if (m_MaskArea.Value() != m_ShownMaskArea)
            d.m_MaskArea = float(m_MaskArea.Value());
        if (const auto* color = GetControl<gui::ColorButton>(kBackground))
            d.m_Background = color->GetColor();
        // The edits are not undoable: closing the level asks to save them.
        if (StoredLightmapRecord(d) != m_Stored)
            MarkLevelChanged();
    }
    // Comes last because the code above still reads the child controls.
    gui::Dialog::OnDestroy();
}

} // namespace Zint
