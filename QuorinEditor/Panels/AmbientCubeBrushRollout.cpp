/*
 * Copies the lightmap settings into the page's controls on creation and back into the settings on
 * removal. In between, edits live in the controls alone, and the one click handled here greys or
 * frees the HSV fields. Several check boxes have no setting of their own and are worked out from
 * the value beside them.
 */
#include "Panels/AmbientCubeBrushRollout.h"

#include "Dialogs/LightmapDialogTemplates.h"

#include "Lightmaps/LightmapSettings.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/Messages.h"

namespace Zint {

// The comma expression registers the templates before the base constructor receives the page id;
// the constructor body would run too late for that.
AmbientCubeBrushRollout::AmbientCubeBrushRollout()
    : RolloutPanel((RegisterLightmapDialogTemplates(), IDD_AMBIENT_CUBE_PAGE))
{
}

void AmbientCubeBrushRollout::OnRolloutCreated()
{
    const LightmapSettings& ls = GetLightmapSettings();
    m_Gamma.Create(*this, kGamma, 0.01, 16, 0.001, false, ls.Gamma);
    m_Exposure.Create(*this, kExposure, 0.01, 100, 0.001, false, ls.Exposure);
    m_Brightness.Create(*this, kBrightness, 0.01, 100, 0.001, false, ls.AcubeBrightness);
    m_Samples.Create(*this, kSamples, 1, 4096, 1, true, ls.AcubeSamples);
    // The page shows a tenth of the stored radius: 500 in the settings reads 50 here, and
    // OnRolloutRemoved multiplies by 10 again.
    m_Radius.Create(*this, kRadius, 0, 4096, 0.001, false, ls.AcubeLRadius / 10.0);
    m_Hue.Create(*this, kHue, -1, 1, 0.001, false, ls.HSV_H);
    m_Saturation.Create(*this, kSaturation, -3, 3, 0.001, false, ls.HSV_S);
    m_Value.Create(*this, kValue, -5, 5, 0.001, false, ls.HSV_V);
    if (auto* color = GetControl<gui::ColorButton>(kAmbientColor))
        color->SetColor(uint32_t(ls.AcubeAmbient));
    if (ls.HSV)
        SetChecked(*this, kHsv, true);
    else
        EnableHsvControls(false);
    // Ambient, brightness, gamma and exposure are ticked when their value differs from the neutral
    // one: 1 for brightness, 0 for the other three. OnRolloutRemoved stores that neutral value for
    // an unticked box.
    SetChecked(*this, kAmbient, ls.AcubeAmbient != 0);
    SetChecked(*this, kBrightnessCheck, ls.AcubeBrightness != 1.0f);
    SetChecked(*this, kBoxSampling, ls.AcubeSampleBox);
    SetChecked(*this, kExclude, ls.AcubeExclude);
    SetChecked(*this, kGammaCheck, ls.Gamma != 0.0f);
    SetChecked(*this, kExposureCheck, ls.Exposure != 0.0f);
    SetChecked(*this, kUseVisArea, ls.UseVisArea);
}

void AmbientCubeBrushRollout::EnableHsvControls(bool enable)
{
    for (SpinEdit* edit : {&m_Hue, &m_Saturation, &m_Value})
        edit->Enable(enable);
}

void AmbientCubeBrushRollout::OnRolloutRemoved()
{
    LightmapSettings& ls = GetLightmapSettings();
    const auto* color = GetControl<gui::ColorButton>(kAmbientColor);
    // A missing colour button counts as unticked and stores 0.
    ls.AcubeAmbient = IsChecked(*this, kAmbient) && color ? int(color->GetColor()) : 0;
    ls.AcubeBrightness = IsChecked(*this, kBrightnessCheck) ? float(m_Brightness.Value()) : 1.0f;
    ls.AcubeSamples = m_Samples.IntValue();
    ls.AcubeLRadius = float(m_Radius.Value() * 10.0);
    ls.AcubeSampleBox = IsChecked(*this, kBoxSampling);
    ls.AcubeExclude = IsChecked(*this, kExclude);
    // The three shifts are saved even with HSV unticked, so they come back when the page is next
    // created.
    ls.HSV_H = float(m_Hue.Value());
    ls.HSV_V = float(m_Value.Value());
    ls.HSV_S = float(m_Saturation.Value());
    ls.HSV = IsChecked(*this, kHsv);
    ls.UseVisArea = IsChecked(*this, kUseVisArea);
    ls.Gamma = IsChecked(*this, kGammaCheck) ? float(m_Gamma.Value()) : 0.0f;
    ls.Exposure = IsChecked(*this, kExposureCheck) ? float(m_Exposure.Value()) : 0.0f;
}

bool AmbientCubeBrushRollout::OnCommand(uint64_t wParam, int64_t lParam)
{
    // The high word of wParam carries the notice and the low word the control id.
    if (uint32_t((wParam >> 16) & 0xFFFF) == BN_CLICKED && uint32_t(wParam & 0xFFFF) == kHsv) {
        EnableHsvControls(IsChecked(*this, kHsv));
        return true;
    }
    return RolloutPanel::OnCommand(wParam, lParam);
}

} // namespace Zint
