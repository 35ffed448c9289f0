/*
 * Holds the process-wide settings records as function-local statics, built on first use, and
 * passes the terrain values on to the World.
 */
#include "Lightmaps/LightmapSettings.h"

#include "World/Terrain/Terrain.h"
#include "World/World.h"

#include <algorithm>

namespace Zint {

namespace {

bool g_RenderSettingsInitialised = false;

} // namespace

int ClampEstimatePhotons(int photons) { return std::clamp(photons, 1, kMaxEstimatePhotons); }

LightmapSettings& GetLightmapSettings()
{
    static LightmapSettings s_Settings = [] {
        LightmapSettings s;
        // Until a load resets the record, this value differs from the default, so a save writes
        // the key.
        s.OcclExpandEdges = true;
        return s;
    }();
    return s_Settings;
}

Settings& GetRenderSettings()
{
    static Settings s_Settings;
    return s_Settings;
}

TerrainBakeOptions& GetTerrainBakeOptions()
{
    static TerrainBakeOptions s_Options;
    return s_Options;
}

void InitRenderSettings()
{
    // Replaces the whole record, including fields the block does not store, which
    // LoadLightmapSettings would keep.
    GetRenderSettings() = Settings();
    g_RenderSettingsInitialised = true;
}

bool IsRenderSettingsInitialised() { return g_RenderSettingsInitialised; }

void ApplyLightmapSettingsToWorld()
{
    const LightmapSettings& s = GetLightmapSettings();
    SetTerrainShadowRays(s.TerrainGenGI);
    TerrainLightmapSettings& terrain = GetTerrainLightmapSettings();
    terrain.ReflTerrain = s.ReflTerrain;
    terrain.TerrainRefl = s.TerrainRefl;
}

} // namespace Zint
