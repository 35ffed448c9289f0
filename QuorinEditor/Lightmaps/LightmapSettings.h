// The lightmap compiler's settings: one set for the whole run of the editor, not one per level. The
// compiler's own (`LightmapSettings`), the record the photon renderer is handed (`Settings`) and the
// terrain bake's options (not stored). A level project keeps the stored ones in its "LightmapRender"
// block, written only where they differ from their defaults; reading it resets them first.
#pragma once

#include "PhotonRender/Samplers.h"

#include <string>
#include <string_view>
#include <vector>

namespace Zint {

class Script;
class VScriptBlock;

// Fields are named after their keys in the "LightmapRender" block. The member initialisers are the
// defaults the writer compares against and the reader restores.
struct LightmapSettings {
    bool Shadows = true;
    int PixelSamples = 4;
    bool Sun = true;
    bool SunShadows = true;
    float SunShadowIntens = 0.0f;
    bool SunAmbient = true;
    float SunAmbientMul = 1.0f;
    float SunEnergy = 100000.0f;
    float SunMult = 1.0f;
    bool ReflTerrain = true;
    bool Dithering = true;
    int SunPhotons = 1000000;
    bool PerObjPhotons = false;
    bool PRTSurfaceId = true;
    std::string LoadPhotonmap;
    std::string SavePhotonmap;
    float SunEmitRadius = 0.0f;
    bool TerrainGenGI = true;
    bool SaveIM = false;
    bool LoadIM = false;
    bool Shadowmap = false;
    float TerrainRefl = 1.0f;
    bool HSV = false;
    float HSV_H = 0.0f;
    float HSV_S = 0.0f;
    float HSV_V = 0.0f;
    float SunAmbientAdd[3] = {0.0f, 0.0f, 0.0f};
    bool SunDiffuse = false;
    float SunDiffuseC[3] = {1.0f, 1.0f, 1.0f};
    int BlurFilter = 2;
    int FilterDI = 0;
    float Gamma = 2.2f;
    float Exposure = 0.0f;
    int OcclFilter = 2;
    int TriSearch = 0;
    bool OcclReplace = false;
    float OcclDistance = 5.0f;
    int OcclSamplesP = 12;
    int OcclSamplesT = 12;
    int OcclAmbient = 0;   // a COLORREF (0x00BBGGRR); 0 is off
    bool OcclExpandEdges = false;
    bool OcclSampleRegular = false;
    bool UseOcclusionMap = true;
    bool UseVisArea = true;
    bool OptVisArea = true;
    bool VegetatCast = true;
    float ExLightRadius = 0.0f;
    float AcubeBrightness = 1.0f;
    int AcubeSamples = 64;
    float AcubeLRadius = 200.0f;
    int AcubeAmbient = 0;
    bool AcubeSampleBox = true;
    bool AcubeExclude = true;
    bool CompressLightmaps = false;
    bool GenerateMips = true;
    bool OcclusionBuilder = true;
    bool ShadowMaskBuilder = true;
    int ShadowMaskAA = 1;
    int ShadowMaskBlur = 1;
    bool SelectedBuilder = true;
    bool UpdateExisting = false;
};

// The photon renderer's settings record. The fields the block stores carry their key's name; the
// samplers' settings are the photon renderer's own.
struct Settings {
    using SamplingSettings = photon::SamplingSettings;
    static constexpr int RANDOM_SAMPLING = photon::RANDOM_SAMPLING;
    static constexpr int REGULAR_SAMPLING = photon::REGULAR_SAMPLING;
    static constexpr int STRATIFIED_SAMPLING = photon::STRATIFIED_SAMPLING;

    int m_pixelMode = 0;   // 0: each lumel supersampled with the pixel sampler
    SamplingSettings m_pixelSampling{REGULAR_SAMPLING, 0, 4, 4, 0, 0};
    int m_reserved[2] = {0, 0};
    bool DirectIllum = true;
    SamplingSettings m_lightSampling{RANDOM_SAMPLING, 0, 4, 4, 0, 0};
    bool IndirectIllum = true;
    int m_initCount = 100000;   // set only by InitRenderSettings
    bool PRT = false;
    int PhSpacing = 1;
    float PhSearchDist = 10.0f;
    int Photons = 1000;   // photons in one photon-map estimate, at most kMaxEstimatePhotons
    float m_estimateRadius = 100000.0f;
    SamplingSettings m_primaryGather{STRATIFIED_SAMPLING, 0, 0, 0, 8, 8};
    bool FinalGather = false;
    SamplingSettings m_secondaryGather{REGULAR_SAMPLING, 4, 4, 4, 4, 4};
    bool SecondGather = false;
    float SgDistTh = 0.01f;
    // Renderer features that stay off.
    bool m_reflections = false;
    int m_reflectionDepth = 0;
    bool m_caustics = false;
};

// The terrain bake's options; edited by its rollout, never stored.
struct TerrainBakeOptions {
    bool TerrainRenderSurfaceColor = false;
    bool TerrainShadowInAlpha = false;
    bool TerrainSurfaceColorAA = false;
    int TerrainSurfaceColorSamples = 4;
};

// What one photon-map query answers at most.
inline constexpr int kMaxEstimatePhotons = 9999;
// `Photons` as the settings keep it: 1 to kMaxEstimatePhotons.
int ClampEstimatePhotons(int photons);

// The process-wide instances. `OcclExpandEdges` starts as true, unlike its default.
LightmapSettings& GetLightmapSettings();
Settings& GetRenderSettings();
TerrainBakeOptions& GetTerrainBakeOptions();

// Gives `Settings` its defaults and marks it initialised; the reader, the writer and the settings
// dialog call it while it is not.
void InitRenderSettings();
bool IsRenderSettingsInitialised();

// Appends the stored settings that differ from their defaults to the block, in the block's key order.
void SaveLightmapSettings(Script& block);
// Resets every stored setting to its default, then reads the keys the block holds (names without
// regard to case; unknown keys ignored). Values outside what the bakes can use are clamped with a
// warning.
void LoadLightmapSettings(const VScriptBlock& block);

// Sets one stored setting by its key (without regard to case) from texts as a console line gives them:
// one value, three for the colour triples; the block's reader takes it, with its clamps. False, with
// the reason, for an unknown key or values that do not fit.
bool SetLightmapSetting(std::string_view key, const std::vector<std::string>& values, std::string* error);

// Hands the settings the World's queries read (terrain rays, the terrain's colours) to the World.
void ApplyLightmapSettingsToWorld();

// Installs the settings as the World's "LightmapRender" block and the console command
// "lightmap_settings"; once at start-up.
void RegisterLightmapSettings();

} // namespace Zint
