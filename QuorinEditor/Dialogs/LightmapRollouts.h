// The pages of the lightmap compiler dialog. Each shows a group of the compiler's settings when it is
// created and writes its controls back when it is removed (after Render and after Cancel alike);
// the check boxes that switch a group store their setting at the click.
#pragma once

#include "Dialogs/LightmapDialogControls.h"
#include "Panels/RolloutPanel.h"

#include <array>
#include <cstdint>

namespace Zint {

class LightmapDesc;

// "Global Parameters" (template 226): antialiasing and its samples, compression, mips, dithering, the
// shadow map, the occlusion map, light areas, the triangle search and the light radius.
class LightmapGlobalRollout : public RolloutPanel {
public:
    static constexpr uint32_t kAntialias = 1009, kSamples = 1005, kCompress = 1010, kMips = 1012;
    static constexpr uint32_t kDithering = 1014, kShadowmap = 1015, kUseOcclusion = 1008, kUseVisArea = 1011;
    static constexpr uint32_t kTriSearch = 1018, kExLightRadius = 1017;
    LightmapGlobalRollout();
    void OnRolloutCreated() override;
    void OnRolloutRemoved() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;

private:
    SpinEdit m_Samples, m_TriSearch, m_ExLightRadius;
};

// "Direct Illumination" (template 225): direct light and the sun.
class DirectIlluminationRollout : public RolloutPanel {
public:
    static constexpr uint32_t kDirect = 1007, kShadows = 1008, kBlur = 1024, kSun = 1010, kSunShadows = 1011;
    static constexpr uint32_t kAmbient = 1012, kAmbientMul = 1020, kAmbientColor = 1006, kDiffuse = 1013;
    static constexpr uint32_t kDiffuseColor = 1009, kShadowIntens = 1018, kMultiplier = 1021, kPhotons = 1022;
    static constexpr uint32_t kEnergy = 1019, kEmitRadius = 1023;
    DirectIlluminationRollout();
    void OnRolloutCreated() override;
    void OnRolloutRemoved() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;

private:
    void ApplyEnabling();
    SpinEdit m_Blur, m_AmbientMul, m_ShadowIntens, m_Multiplier, m_Photons, m_Energy, m_EmitRadius;
};

// "Indirect Illumination" (template 224): global illumination, photon map files, terrain colours,
// radiance transfer and final gathering; all disabled when GI is not allowed.
class IndirectIlluminationRollout : public RolloutPanel {
public:
    static constexpr uint32_t kGI = 1007, kPhotons = 1005, kSaveIM = 1017, kLoadIM = 1024, kPerObject = 1036;
    static constexpr uint32_t kSave = 1043, kSaveBrowse = 1015, kSavePath = 1082;
    static constexpr uint32_t kLoad = 1014, kLoadBrowse = 1016, kLoadPath = 1083;
    static constexpr uint32_t kReflTerrain = 1035, kTerrainGI = 1037, kTerrainRefl = 1025, kPRT = 1008;
    static constexpr uint32_t kSurfaceId = 1128, kSpacing = 1018, kRadius = 1020, kFinalGather = 1009;
    static constexpr uint32_t kBlur = 1021, kPhi = 1019, kTheta = 1006;
    explicit IndirectIlluminationRollout(bool allowGI);
    void OnRolloutCreated() override;
    void OnRolloutRemoved() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;

private:
    void ApplyEnabling();
    void Browse(bool save);
    bool m_AllowGI;
    SpinEdit m_Photons, m_TerrainRefl, m_Spacing, m_Radius, m_Blur, m_Phi, m_Theta;
};

// "Builder Properties" (template 315): what the F9 bake builds, and the shadow masks' antialiasing and blur.
class LightmapGlobalRollout2 : public RolloutPanel {
public:
    static constexpr uint32_t kOcclusion = 1010, kShadowMasks = 1012, kSelected = 1014, kUpdateExisting = 1015;
    static constexpr uint32_t kAntialias = 1005, kBlur = 1017;
    LightmapGlobalRollout2();
    void OnRolloutCreated() override;
    void OnRolloutRemoved() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;

private:
    SpinEdit m_Antialias, m_Blur;
};

// "OcclusionMap Properties" (template 263): the occlusion maps' filters and sampling.
class OcclusionMapRollout : public RolloutPanel {
public:
    static constexpr uint32_t kGammaCheck = 1011, kGamma = 1007, kExposureCheck = 1015, kExposure = 1008;
    static constexpr uint32_t kReplace = 1016, kExpandEdges = 1017, kAmbient = 1013, kAmbientColor = 1009;
    static constexpr uint32_t kFilterCheck = 1014, kFilter = 1021, kDistance = 1018, kPhi = 1020, kTheta = 1006;
    static constexpr uint32_t kRegular = 1010;
    OcclusionMapRollout();
    void OnRolloutCreated() override;
    void OnRolloutRemoved() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;

private:
    void ApplyEnabling();
    SpinEdit m_Gamma, m_Exposure, m_Filter, m_Distance, m_Phi, m_Theta;
};

// "Terrain Lightmap" (template 231): the terrain's lightmap description (its name and properties
// dialog) and the terrain bake's options.
class LightmapTerrainRollout : public RolloutPanel {
public:
    static constexpr uint32_t kName = 1083, kRename = 1006, kProperties = 1009, kShadowInAlpha = 1011;
    static constexpr uint32_t kSurfaceColor = 1012, kSurfaceAA = 1013, kSamples = 1005;
    explicit LightmapTerrainRollout(LightmapDesc& desc);
    void OnRolloutCreated() override;
    void OnRolloutRemoved() override;
    bool OnCommand(uint64_t wParam, int64_t lParam) override;

private:
    LightmapDesc& m_Desc;
    SpinEdit m_Samples;
};

} // namespace Zint
