/*
 * Carries values between global settings and the controls of six rollout pages. OnRolloutCreated
 * fills a page, OnCommand adapts which controls are enabled as boxes are clicked, and
 * OnRolloutRemoved writes the page back, so settings that a click does not store stay old while
 * the page is open. Disabled controls are read back too, which preserves greyed-out numbers,
 * except where the setting uses zero for off. Several lengths are shown at a tenth of their stored
 * value and multiplied by 10 on the way back, so both directions must change together.
 */
#include "Dialogs/LightmapRollouts.h"

#include "Dialogs/LightmapDialogTemplates.h"
#include "Dialogs/LightmapProperties.h"
#include "Shell/QuorinDoc.h"
#include "Shell/ShellDialogs.h"

#include "Lightmaps/LightmapSettings.h"
#include "Platform/ui/Controls.h"
#include "Platform/ui/Messages.h"
#include "Platform/ui/Prompt.h"
#include "Platform/win32/MessageBox.h"
#include "World/LightmapDesc.h"

#include <algorithm>

namespace Zint {

namespace {

// The id of a button's click, 0 for any other notification.
uint32_t ClickedId(uint64_t wParam)
{
    // Zero matches none of the ids the pages handle, so other notifications fall through to the
    // base class.
    return uint32_t((wParam >> 16) & 0xFFFF) == BN_CLICKED ? uint32_t(wParam & 0xFFFF) : 0;
}

void ShowColor(gui::Window& page, uint32_t id, uint32_t colorRef)
{
    // The cast gives null for a missing control as well as for one of another type, and both are
    // ignored.
    if (auto* button = dynamic_cast<gui::ColorButton*>(page.GetDlgItem(id)))
        button->SetColor(colorRef);
}

// The shown colour, or `fallback` without the button.
uint32_t ShownColor(const gui::Window& page, uint32_t id, uint32_t fallback)
{
    const auto* button = dynamic_cast<const gui::ColorButton*>(page.GetDlgItem(id));
    return button ? button->GetColor() : fallback;
}

void ShowFloatColor(gui::Window& page, uint32_t id, const float rgb[3]) { ShowColor(page, id, FloatsToColorRef(rgb)); }
// The array is input and output: its present colour is the fallback when the button is missing.
// Either way the value passes through the packed colour form.
void ReadFloatColor(const gui::Window& page, uint32_t id, float rgb[3])
{
    ColorRefToFloats(ShownColor(page, id, FloatsToColorRef(rgb)), rgb);
}

} // namespace

// ---- Global Parameters ----

LightmapGlobalRollout::LightmapGlobalRollout() : RolloutPanel((RegisterLightmapDialogTemplates(), IDD_LM_GLOBAL)) {}

void LightmapGlobalRollout::OnRolloutCreated()
{
    const LightmapSettings& ls = GetLightmapSettings();
    const Settings& rs = GetRenderSettings();
    // Whether antialiasing is on comes from the render grid, while the count comes from
    // PixelSamples. That is how the count is remembered while the grid is down to 1.
    const bool antialias = rs.m_pixelSampling.m_RegularW > 1;
    SetChecked(*this, kAntialias, antialias);
    m_Samples.Create(*this, kSamples, 1, 16, 1, true, ls.PixelSamples);
    m_Samples.Enable(antialias);
    SetChecked(*this, kCompress, ls.CompressLightmaps);
    SetChecked(*this, kMips, ls.GenerateMips);
    SetChecked(*this, kDithering, ls.Dithering);
    SetChecked(*this, kShadowmap, ls.Shadowmap);
    SetChecked(*this, kUseOcclusion, ls.UseOcclusionMap);
    SetChecked(*this, kUseVisArea, ls.UseVisArea);
    m_TriSearch.Create(*this, kTriSearch, 0, 16, 1, true, ls.TriSearch);
    // Shown at a tenth of the stored radius: 250 appears as 25, and OnRolloutRemoved turns 25 back
    // into 250.
    m_ExLightRadius.Create(*this, kExLightRadius, 0, 100000, 0.001, false, ls.ExLightRadius / 10.0);
}

void LightmapGlobalRollout::OnRolloutRemoved()
{
    LightmapSettings& ls = GetLightmapSettings();
    Settings& rs = GetRenderSettings();
    ls.CompressLightmaps = IsChecked(*this, kCompress);
    ls.GenerateMips = IsChecked(*this, kMips);
    ls.Dithering = IsChecked(*this, kDithering);
    ls.Shadowmap = IsChecked(*this, kShadowmap);
    ls.UseOcclusionMap = IsChecked(*this, kUseOcclusion);
    ls.UseVisArea = IsChecked(*this, kUseVisArea);
    ls.ExLightRadius = float(m_ExLightRadius.Value() * 10.0);
    ls.TriSearch = m_TriSearch.IntValue();
    // Kept at 1 or more, and assigned before the grid below, which uses it.
    ls.PixelSamples = std::max(1, m_Samples.IntValue());
    // The grid is square: 4 samples with the box ticked gives 4 by 4, and a clear box gives 1 by
    // 1. A ticked box with 1 sample also gives 1 by 1 and therefore shows as clear next time.
    rs.m_pixelSampling.m_RegularW = rs.m_pixelSampling.m_RegularH =
        IsChecked(*this, kAntialias) ? ls.PixelSamples : 1;
}

bool LightmapGlobalRollout::OnCommand(uint64_t wParam, int64_t lParam)
{
    if (ClickedId(wParam) == kAntialias) {
        // The click changes no setting. The box is read when the page is removed.
        m_Samples.Enable(IsChecked(*this, kAntialias));
        return true;
    }
    return RolloutPanel::OnCommand(wParam, lParam);
}

// ---- Direct Illumination ----

DirectIlluminationRollout::DirectIlluminationRollout() : RolloutPanel((RegisterLightmapDialogTemplates(), IDD_LM_DIRECT))
{
}

// Loads the controls first and enables them last, because ApplyEnabling works on spins that must
// already have been created.
void DirectIlluminationRollout::OnRolloutCreated()
{
    const LightmapSettings& ls = GetLightmapSettings();
    const Settings& rs = GetRenderSettings();
    SetChecked(*this, kDirect, rs.DirectIllum);
    SetChecked(*this, kShadows, ls.Shadows);
    m_Blur.Create(*this, kBlur, 0, 32, 1, true, ls.FilterDI);
    SetChecked(*this, kSun, ls.Sun);
    SetChecked(*this, kSunShadows, ls.SunShadows);
    SetChecked(*this, kAmbient, ls.SunAmbient);
    m_AmbientMul.Create(*this, kAmbientMul, 0, 10, 0.001, false, ls.SunAmbientMul);
    ShowFloatColor(*this, kAmbientColor, ls.SunAmbientAdd);
    SetChecked(*this, kDiffuse, ls.SunDiffuse);
    ShowFloatColor(*this, kDiffuseColor, ls.SunDiffuseC);
    m_ShadowIntens.Create(*this, kShadowIntens, -8, 8, 0.001, false, ls.SunShadowIntens);
    m_Multiplier.Create(*this, kMultiplier, 0.01, 100, 0.01, false, ls.SunMult);
    m_Photons.Create(*this, kPhotons, 100, 100000000, 1, true, ls.SunPhotons);
    m_Energy.Create(*this, kEnergy, 0, 100000000, 0.01, false, ls.SunEnergy);
    // The emit radius uses the same factor of 10 as the light radius of the global page.
    m_EmitRadius.Create(*this, kEmitRadius, 0, 1000000, 0.001, false, ls.SunEmitRadius / 10.0);
    ApplyEnabling();
}

// Direct light switches its shadows and blur; the sun its rows; the sun's shadows need both; the
// ambient and diffuse colours need the sun and their own switch.
void DirectIlluminationRollout::ApplyEnabling()
{
    const LightmapSettings& ls = GetLightmapSettings();
    // Reads the settings and not the boxes, so OnCommand has to store a clicked switch before
    // calling this.
    const bool direct = GetRenderSettings().DirectIllum, sun = ls.Sun;
    EnableItems(*this, {kShadows}, direct);
    m_Blur.Enable(direct);
    // With the sun on and direct light off, the sun's shadow controls are disabled while its
    // energy, multiplier, photons and radius stay editable.
    EnableItems(*this, {kSunShadows}, direct && sun);
    m_ShadowIntens.Enable(direct && sun);
    EnableItems(*this, {kAmbient, kDiffuse}, sun);
    for (SpinEdit* edit : {&m_Energy, &m_Multiplier, &m_Photons, &m_EmitRadius})
        edit->Enable(sun);
    m_AmbientMul.Enable(sun && ls.SunAmbient);
    EnableItems(*this, {kAmbientColor}, sun && ls.SunAmbient);
    EnableItems(*this, {kDiffuseColor}, sun && ls.SunDiffuse);
}

// Reads the controls whether enabled or not, so switching the sun off does not lose its numbers.
void DirectIlluminationRollout::OnRolloutRemoved()
{
    LightmapSettings& ls = GetLightmapSettings();
    Settings& rs = GetRenderSettings();
    rs.DirectIllum = IsChecked(*this, kDirect);
    ls.Shadows = IsChecked(*this, kShadows);
    ls.FilterDI = m_Blur.IntValue();
    ls.Sun = IsChecked(*this, kSun);
    ls.SunShadows = IsChecked(*this, kSunShadows);
    ls.SunAmbient = IsChecked(*this, kAmbient);
    ls.SunAmbientMul = float(m_AmbientMul.Value());
    // Passes the setting's own array, so the present colour is kept as the fallback.
    ReadFloatColor(*this, kAmbientColor, ls.SunAmbientAdd);
    ls.SunDiffuse = IsChecked(*this, kDiffuse);
    ReadFloatColor(*this, kDiffuseColor, ls.SunDiffuseC);
    ls.SunShadowIntens = float(m_ShadowIntens.Value());
    ls.SunMult = float(m_Multiplier.Value());
    ls.SunPhotons = m_Photons.IntValue();
    ls.SunEnergy = float(m_Energy.Value());
    ls.SunEmitRadius = float(m_EmitRadius.Value() * 10.0);
}

// Stores the four switches that ApplyEnabling depends on. The two shadow boxes govern no other
// control, so they fall to the base class and are read when the page is removed.
bool DirectIlluminationRollout::OnCommand(uint64_t wParam, int64_t lParam)
{
    LightmapSettings& ls = GetLightmapSettings();
    switch (ClickedId(wParam)) {
    case kDirect: GetRenderSettings().DirectIllum = IsChecked(*this, kDirect); break;
    case kSun: ls.Sun = IsChecked(*this, kSun); break;
    case kAmbient: ls.SunAmbient = IsChecked(*this, kAmbient); break;
    case kDiffuse: ls.SunDiffuse = IsChecked(*this, kDiffuse); break;
    default: return RolloutPanel::OnCommand(wParam, lParam);
    }
    ApplyEnabling();
    return true;
}

// ---- Indirect Illumination ----

IndirectIlluminationRollout::IndirectIlluminationRollout(bool allowGI)
    : RolloutPanel((RegisterLightmapDialogTemplates(), IDD_LM_INDIRECT)), m_AllowGI(allowGI)
{
}

void IndirectIlluminationRollout::OnRolloutCreated()
{
    const LightmapSettings& ls = GetLightmapSettings();
    const Settings& rs = GetRenderSettings();
    SetChecked(*this, kGI, rs.IndirectIllum);
    m_Photons.Create(*this, kPhotons, 10, 10000, 1, true, rs.Photons);
    SetChecked(*this, kSaveIM, ls.SaveIM);
    SetChecked(*this, kLoadIM, ls.LoadIM);
    SetChecked(*this, kPerObject, ls.PerObjPhotons);
    // Saving has no flag of its own: a non-empty path means on. Loading works the same way below.
    SetChecked(*this, kSave, !ls.SavePhotonmap.empty());
    SetDlgItemText(kSavePath, ls.SavePhotonmap);
    SetChecked(*this, kLoad, !ls.LoadPhotonmap.empty());
    SetDlgItemText(kLoadPath, ls.LoadPhotonmap);
    SetChecked(*this, kReflTerrain, ls.ReflTerrain);
    SetChecked(*this, kTerrainGI, ls.TerrainGenGI);
    m_TerrainRefl.Create(*this, kTerrainRefl, 0.01, 100, 0.001, false, ls.TerrainRefl);
    SetChecked(*this, kPRT, rs.PRT);
    SetChecked(*this, kSurfaceId, ls.PRTSurfaceId);
    m_Spacing.Create(*this, kSpacing, 1, 1000, 1, true, rs.PhSpacing);
    // The search distance is shown at a tenth of its stored value, so 50 appears as 5.
    m_Radius.Create(*this, kRadius, 0.01, 1000, 0.001, false, rs.PhSearchDist / 10.0);
    SetChecked(*this, kFinalGather, rs.FinalGather);
    m_Blur.Create(*this, kBlur, 0, 32, 1, true, ls.BlurFilter);
    const Settings::SamplingSettings& g = rs.m_primaryGather;
    // One pair of spins serves three sampling types. Stratified and regular take phi from the
    // height and theta from the width, so a grid 8 high and 4 wide shows 8 and 4. The remaining
    // type has a single count, shown as phi.
    const int phi = g.m_type == Settings::STRATIFIED_SAMPLING ? g.m_StratifiedH
                    : g.m_type == Settings::REGULAR_SAMPLING ? g.m_RegularH
                                                              : g.m_RandomCount;
    // The single-count type has no second number, so 16 random samples show as phi 16 and theta 1.
    const int theta = g.m_type == Settings::STRATIFIED_SAMPLING ? g.m_StratifiedW
                      : g.m_type == Settings::REGULAR_SAMPLING ? g.m_RegularW
                                                                : 1;
    m_Phi.Create(*this, kPhi, 1, 64, 1, true, phi);
    m_Theta.Create(*this, kTheta, 1, 64, 1, true, theta);
    ApplyEnabling();
}

// Without GI allowed the whole page is off, its switch too; otherwise the switch decides, and inside
// it radiance transfer, final gathering and the two path groups their own boxes.
void IndirectIlluminationRollout::ApplyEnabling()
{
    // Reads the box and not the setting, because a click on it stores nothing; IndirectIllum is
    // written when the page is removed.
    const bool gi = m_AllowGI && IsChecked(*this, kGI);
    // Depends on the permission alone. If it followed the box as well, a cleared box could not be
    // ticked again.
    EnableItems(*this, {kGI}, m_AllowGI);
    EnableItems(*this, {kPRT, kFinalGather, kReflTerrain, kPerObject, kSave, kLoad, kTerrainGI, kSaveIM, kLoadIM,
                        kSurfaceId},
                gi);
    m_Photons.Enable(gi);
    m_TerrainRefl.Enable(gi);
    // These boxes count only while the main one does, so their spins go grey with it even if they
    // stay ticked.
    const bool prt = gi && IsChecked(*this, kPRT), gather = gi && IsChecked(*this, kFinalGather);
    m_Spacing.Enable(prt);
    m_Radius.Enable(prt);
    for (SpinEdit* edit : {&m_Phi, &m_Theta, &m_Blur})
        edit->Enable(gather);
    EnableItems(*this, {kSaveBrowse, kSavePath}, gi && IsChecked(*this, kSave));
    EnableItems(*this, {kLoadBrowse, kLoadPath}, gi && IsChecked(*this, kLoad));
}

// Chooses the photon map file for saving or loading. The path goes into the settings immediately,
// since OnRolloutRemoved does not read the path fields.
void IndirectIlluminationRollout::Browse(bool save)
{
    gui::FileDialogRequest request;
    request.open = !save;
    request.filter = "Photon map (*.qpm)|*.qpm||";
    request.defaultExt = "qpm";
    // Saving asks before replacing a file, and loading accepts only one that exists.
    request.flags = gui::OFN_HIDEREADONLY | gui::OFN_NONETWORKBUTTON |
                    (save ? gui::OFN_OVERWRITEPROMPT : gui::OFN_FILEMUSTEXIST);
    // A cancelled dialog or an empty result leaves the earlier path in place.
    if (!gui::RunFileDialog(request) || request.paths.empty() || request.paths.front().empty())
        return;
    LightmapSettings& ls = GetLightmapSettings();
    (save ? ls.SavePhotonmap : ls.LoadPhotonmap) = request.paths.front();
    SetDlgItemText(save ? kSavePath : kLoadPath, request.paths.front());
}

void IndirectIlluminationRollout::OnRolloutRemoved()
{
    LightmapSettings& ls = GetLightmapSettings();
    Settings& rs = GetRenderSettings();
    rs.IndirectIllum = IsChecked(*this, kGI);
    // The count passes through ClampEstimatePhotons before it is stored, in addition to the limits
    // given to the spin.
    rs.Photons = ClampEstimatePhotons(m_Photons.IntValue());
    ls.SaveIM = IsChecked(*this, kSaveIM);
    ls.LoadIM = IsChecked(*this, kLoadIM);
    ls.PerObjPhotons = IsChecked(*this, kPerObject);
    ls.ReflTerrain = IsChecked(*this, kReflTerrain);
    ls.TerrainGenGI = IsChecked(*this, kTerrainGI);
    ls.TerrainRefl = float(m_TerrainRefl.Value());
    rs.PRT = IsChecked(*this, kPRT);
    ls.PRTSurfaceId = IsChecked(*this, kSurfaceId);
    rs.PhSpacing = m_Spacing.IntValue();
    rs.PhSearchDist = float(m_Radius.Value() * 10.0);
    rs.FinalGather = IsChecked(*this, kFinalGather);
    ls.BlurFilter = m_Blur.IntValue();
    Settings::SamplingSettings& g = rs.m_primaryGather;
    // Mirrors the choice in OnRolloutCreated and writes just the fields of the active type, so the
    // numbers of the other types are untouched.
    if (g.m_type == Settings::STRATIFIED_SAMPLING) {
        g.m_StratifiedH = m_Phi.IntValue();
        g.m_StratifiedW = m_Theta.IntValue();
    } else if (g.m_type == Settings::REGULAR_SAMPLING) {
        g.m_RegularH = m_Phi.IntValue();
        g.m_RegularW = m_Theta.IntValue();
    } else {
        // Theta was a filler of 1 for this type and is not stored.
        g.m_RandomCount = m_Phi.IntValue();
    }
    // The page has no control for this setting and switches it off whenever it is removed.
    rs.SecondGather = false;
    // The terrain's light rays and reflectance follow the page at once, not at the next load.
    ApplyLightmapSettingsToWorld();
}

bool IndirectIlluminationRollout::OnCommand(uint64_t wParam, int64_t lParam)
{
    LightmapSettings& ls = GetLightmapSettings();
    Settings& rs = GetRenderSettings();
    switch (ClickedId(wParam)) {
    case kFinalGather: rs.FinalGather = IsChecked(*this, kFinalGather); break;
    case kPRT: rs.PRT = IsChecked(*this, kPRT); break;
    // Nothing to store here; the case exists so that ApplyEnabling runs after the switch.
    case kGI: break;
    case kSave:
    case kLoad: {
        const uint32_t id = ClickedId(wParam);
        // Clearing the box empties the path, which is what turns the feature off. Ticking it only
        // enables the field and the browse button; until a file is chosen the path stays empty,
        // and the box would show clear on the next opening.
        if (!IsChecked(*this, id)) {
            (id == kSave ? ls.SavePhotonmap : ls.LoadPhotonmap).clear();
            SetDlgItemText(id == kSave ? kSavePath : kLoadPath, "");
        }
        break;
    }
    // Returns directly, because choosing a file changes no box and so no enabling.
    case kSaveBrowse: Browse(true); return true;
    case kLoadBrowse: Browse(false); return true;
    default: return RolloutPanel::OnCommand(wParam, lParam);
    }
    ApplyEnabling();
    return true;
}

// ---- Builder Properties ----

LightmapGlobalRollout2::LightmapGlobalRollout2() : RolloutPanel((RegisterLightmapDialogTemplates(), IDD_LM_GLOBAL2)) {}

// The antialias and blur numbers apply to shadow masks, so they are enabled from that builder's
// switch; the setting and its box agree at this point.
void LightmapGlobalRollout2::OnRolloutCreated()
{
    const LightmapSettings& ls = GetLightmapSettings();
    SetChecked(*this, kOcclusion, ls.OcclusionBuilder);
    SetChecked(*this, kShadowMasks, ls.ShadowMaskBuilder);
    SetChecked(*this, kSelected, ls.SelectedBuilder);
    SetChecked(*this, kUpdateExisting, ls.UpdateExisting);
    m_Antialias.Create(*this, kAntialias, 1, 16, 1, true, ls.ShadowMaskAA);
    m_Blur.Create(*this, kBlur, 0, 8, 1, true, ls.ShadowMaskBlur);
    m_Antialias.Enable(ls.ShadowMaskBuilder);
    m_Blur.Enable(ls.ShadowMaskBuilder);
}

// The two shadow mask numbers are stored even when that builder is off, ready for when it is
// switched on again.
void LightmapGlobalRollout2::OnRolloutRemoved()
{
    LightmapSettings& ls = GetLightmapSettings();
    ls.OcclusionBuilder = IsChecked(*this, kOcclusion);
    ls.ShadowMaskBuilder = IsChecked(*this, kShadowMasks);
    ls.SelectedBuilder = IsChecked(*this, kSelected);
    ls.UpdateExisting = IsChecked(*this, kUpdateExisting);
    ls.ShadowMaskAA = m_Antialias.IntValue();
    ls.ShadowMaskBlur = m_Blur.IntValue();
}

bool LightmapGlobalRollout2::OnCommand(uint64_t wParam, int64_t lParam)
{
    if (ClickedId(wParam) == kShadowMasks) {
        // Reads the box, since the setting still has its old value until the page is removed.
        m_Antialias.Enable(IsChecked(*this, kShadowMasks));
        m_Blur.Enable(IsChecked(*this, kShadowMasks));
        return true;
    }
    return RolloutPanel::OnCommand(wParam, lParam);
}

// ---- OcclusionMap Properties ----

OcclusionMapRollout::OcclusionMapRollout() : RolloutPanel((RegisterLightmapDialogTemplates(), IDD_LM_OCCLUSION)) {}

void OcclusionMapRollout::OnRolloutCreated()
{
    const LightmapSettings& ls = GetLightmapSettings();
    // Gamma, exposure and filter each hold switch and number in one value, with zero for off.
    // Their spins start above zero, at 0.01 or 1, which leaves zero free for that use.
    SetChecked(*this, kGammaCheck, ls.Gamma > 0.0f);
    m_Gamma.Create(*this, kGamma, 0.01, 16, 0.001, false, ls.Gamma);
    SetChecked(*this, kExposureCheck, ls.Exposure != 0.0f);
    m_Exposure.Create(*this, kExposure, 0.01, 100, 0.001, false, ls.Exposure);
    SetChecked(*this, kFilterCheck, ls.OcclFilter > 0);
    m_Filter.Create(*this, kFilter, 1, 32, 1, true, ls.OcclFilter);
    // The ambient colour is its own switch as well: zero is off, and any other packed colour is
    // on.
    SetChecked(*this, kAmbient, ls.OcclAmbient != 0);
    ShowColor(*this, kAmbientColor, uint32_t(ls.OcclAmbient));
    SetChecked(*this, kReplace, ls.OcclReplace);
    SetChecked(*this, kExpandEdges, ls.OcclExpandEdges);
    // The distance is shown at a tenth of the stored value: 500 appears as 50.
    m_Distance.Create(*this, kDistance, 0.01, 1024, 0.001, false, ls.OcclDistance / 10.0);
    m_Phi.Create(*this, kPhi, 1, 128, 1, true, ls.OcclSamplesP);
    m_Theta.Create(*this, kTheta, 1, 128, 1, true, ls.OcclSamplesT);
    SetChecked(*this, kRegular, ls.OcclSampleRegular);
    ApplyEnabling();
}

// Works from the boxes, because their state is not stored until the page is removed. It must
// follow the creation of the three spins.
void OcclusionMapRollout::ApplyEnabling()
{
    m_Gamma.Enable(IsChecked(*this, kGammaCheck));
    m_Exposure.Enable(IsChecked(*this, kExposureCheck));
    m_Filter.Enable(IsChecked(*this, kFilterCheck));
    EnableItems(*this, {kAmbientColor}, IsChecked(*this, kAmbient));
}

void OcclusionMapRollout::OnRolloutRemoved()
{
    LightmapSettings& ls = GetLightmapSettings();
    // A clear box stores zero and so drops the number; gamma 2.2 does not come back when the box
    // is ticked on a later opening.
    ls.Gamma = IsChecked(*this, kGammaCheck) ? float(m_Gamma.Value()) : 0.0f;
    ls.Exposure = IsChecked(*this, kExposureCheck) ? float(m_Exposure.Value()) : 0.0f;
    ls.OcclFilter = IsChecked(*this, kFilterCheck) ? m_Filter.IntValue() : 0;
    // A missing colour button gives zero and therefore also stores ambient as off.
    ls.OcclAmbient = IsChecked(*this, kAmbient) ? int(ShownColor(*this, kAmbientColor, 0)) : 0;
    ls.OcclReplace = IsChecked(*this, kReplace);
    ls.OcclExpandEdges = IsChecked(*this, kExpandEdges);
    ls.OcclDistance = float(m_Distance.Value() * 10.0);
    ls.OcclSamplesP = m_Phi.IntValue();
    ls.OcclSamplesT = m_Theta.IntValue();
    ls.OcclSampleRegular = IsChecked(*this, kRegular);
}

bool OcclusionMapRollout::OnCommand(uint64_t wParam, int64_t lParam)
{
    switch (ClickedId(wParam)) {
    case kGammaCheck:
    case kExposureCheck:
    case kFilterCheck:
    // The four boxes share one call, since ApplyEnabling sets the state of their controls
    // together.
    case kAmbient: ApplyEnabling(); return true;
    default: return RolloutPanel::OnCommand(wParam, lParam);
    }
}

// ---- Terrain Lightmap ----

LightmapTerrainRollout::LightmapTerrainRollout(LightmapDesc& desc)
    : RolloutPanel((RegisterLightmapDialogTemplates(), IDD_LM_TERRAIN)), m_Desc(desc)
{
}

// The page has two sources: the name comes from the description it refers to, and the bake options
// from a global object. A description without a name shows an empty text.
void LightmapTerrainRollout::OnRolloutCreated()
{
    const TerrainBakeOptions& t = GetTerrainBakeOptions();
    SetDlgItemText(kName, m_Desc.GetName() ? m_Desc.GetName() : "");
    SetChecked(*this, kShadowInAlpha, t.TerrainShadowInAlpha);
    SetChecked(*this, kSurfaceColor, t.TerrainRenderSurfaceColor);
    SetChecked(*this, kSurfaceAA, t.TerrainSurfaceColorAA);
    m_Samples.Create(*this, kSamples, 1, 16, 1, true, t.TerrainSurfaceColorSamples);
}

// Stores the bake options alone. The name and the properties of the description are changed
// directly by the buttons in OnCommand.
void LightmapTerrainRollout::OnRolloutRemoved()
{
    TerrainBakeOptions& t = GetTerrainBakeOptions();
    t.TerrainShadowInAlpha = IsChecked(*this, kShadowInAlpha);
    t.TerrainRenderSurfaceColor = IsChecked(*this, kSurfaceColor);
    t.TerrainSurfaceColorAA = IsChecked(*this, kSurfaceAA);
    t.TerrainSurfaceColorSamples = m_Samples.IntValue();
}

bool LightmapTerrainRollout::OnCommand(uint64_t wParam, int64_t lParam)
{
    switch (ClickedId(wParam)) {
    case kRename: {
        EditStringDlg dialog(this);
        dialog.m_Text = m_Desc.GetName() ? m_Desc.GetName() : "";
        // A null name counts as empty, so confirming an unchanged text, empty included, neither
        // renames the lightmap nor marks the level changed.
        if (dialog.DoModal() == IDOK && dialog.m_Text != (m_Desc.GetName() ? m_Desc.GetName() : "")) {
            m_Desc.SetName(dialog.m_Text.c_str());
            MarkLevelChanged();
            SetDlgItemText(kName, dialog.m_Text);
        }
        return true;
    }
    case kProperties: {
        // There is no model instance for the terrain, so the dialog's update button stays
        // disabled. The dialog edits the description itself and marks the level changed when it
        // closes, so its result is not needed here.
        LightmapProperties dialog(&m_Desc, nullptr, this);
        dialog.DoModal();
        return true;
    }
    default: return RolloutPanel::OnCommand(wParam, lParam);
    }
}

} // namespace Zint
