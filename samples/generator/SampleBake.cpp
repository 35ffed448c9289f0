#include "SampleBake.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/PathAlias.h"
#include "Kernel/Script.h"
#include "Kernel/VScript.h"
#include "Lightmaps/LightmapBake.h"
#include "Lightmaps/LightmapSettings.h"
#include "Lightmaps/OcclusionBake.h"
#include "Lightmaps/TerrainLightmapBake.h"
#include "World/LevelFiles.h"
#include "World/LightmapDesc.h"
#include "World/Terrain/Render/TerrainDraw.h"
#include "World/Terrain/Render/TerrainEnvironment.h"
#include "World/Brushes/Brush.h"
#include "World/World.h"
#include "World/WorldParts.h"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Zint {

namespace {

// The sample terrain's 600 units fill its lightmap: the lightmap is centred on the origin.
constexpr float kTerrainMapSize = 600.0f, kTerrainMapOffset = 0.5f;
constexpr int kTerrainLightmapSize = 128;

// Small bakes: one pixel sample, few photons; F9 bakes every brush, not only the selected ones.
const std::pair<const char*, const char*> kBakeSettings[] = {
    {"PixSampleW", "1"},       {"PixSampleH", "1"}, {"SunPhotons", "20000"}, {"Photons", "200"},
    {"OcclSamplesP", "6"},     {"OcclSamplesT", "6"}, {"SelectedBuilder", "0"},
};

// Restores a process-wide value when the bake ends.
template <class T> struct Kept {
    T& value;
    T saved;
    explicit Kept(T& v) : value(v), saved(v) {}
    ~Kept() { value = saved; }
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;
};

// Every brush of the level takes part in the photon tracing. A brush's default flags ("no GI") let the
// photons pass through it, so that only the terrain would bounce light: the lightmaps would get little
// of it and the crates' ambient cubes none.
void LetSampleBrushesBounceLight(World& world)
{
    const ListClassHead* brushes = world.GetObjectList(OBJ_CLASSID_BRUSH);
    for (ListClass* node = brushes ? brushes->GetHead() : nullptr; node; node = node->m_next)
        if (WorldBrush* brush = AsBrush(World::ToObject(node)))
            brush->SetFlag1(WBF_NO_GI, false);
}

} // namespace

bool BakeSampleLevel(World& world, const std::string& editorFolder, const std::string& gameFolder, std::string& error)
{
    namespace fs = std::filesystem;
    Kept lightmapSettings(GetLightmapSettings());
    Kept renderSettings(GetRenderSettings());
    const int seed = l_bakeseed.GetInt();
    const std::string oldEditor = GetPathID("editor") ? GetPathID("editor") : "";

    InitRenderSettings();
    LoadLightmapSettings(VScriptBlock());
    for (const auto& [key, value] : kBakeSettings)
        if (!SetLightmapSetting(key, {value}, &error))
            return false;
    // What the level keeps: the bake settings, not the switches F9 sets for itself.
    auto settings = std::make_unique<Script>();
    SaveLightmapSettings(*settings);
    l_bakeseed.SetInt(kSampleBakeSeed);
    const std::string editor = editorFolder.empty() || editorFolder.back() == '/' ? editorFolder : editorFolder + "/";
    SetPathID("editor", editor.c_str());
    std::error_code made;
    fs::create_directories(fs::path(editor) / "Lightmaps" / world.GetMissionName(), made);

    LetSampleBrushesBounceLight(world);
    // F9 (occlusion maps in place of the lightmaps, then the shadow masks), then the full bake.
    GetLightmapSettings().OcclReplace = true;
    const bool masked = GenerateSelectedLightmapsCommand(world);
    GetLightmapSettings().OcclReplace = false;
    const bool lit = GenerateLightmapsCommand(world, false, false);

    // The terrain under the render path's environment, which holds its lightmap mapping.
    RegisterTerrainRenderPath();
    bool terrainLit = false;
    if (TerrainEnvironment* environment = GetWorldTerrainEnvironment()) {
        const float size = kTerrainMapSize, offset = kTerrainMapOffset;
        environment->SetLightmapMapping(&size, &size, &offset, &offset);
        LightmapDesc& desc = world.GetTerrainLightmap();
        desc.SetName(kSampleTerrainLightmap);
        desc.m_Width = desc.m_Height = kTerrainLightmapSize;
        const std::string game = g_gamedir.GetString() ? g_gamedir.GetString() : "";
        g_gamedir.SetString(gameFolder.c_str());
        terrainLit = GenerateTerrainLightmapCommand(world);
        g_gamedir.SetString(game.c_str());
    }
    UnregisterTerrainRenderPath();
    const std::string terrainFile = std::string(kSampleTerrainLightmap) + ".tga";

    l_bakeseed.SetInt(seed);
    SetPathID("editor", oldEditor.empty() ? nullptr : oldEditor.c_str());
    if (!masked || !lit || !terrainLit) {
        error = "the sample's bakes wrote nothing";
        return false;
    }
    LevelFileData& files = world.GetLevelFiles();
    files.m_LightmapRender = std::move(settings);
    auto terrain = std::make_unique<Script>();
    terrain->AddFloatKey("LightmapTexX", kTerrainMapSize);
    terrain->AddFloatKey("LightmapTexY", kTerrainMapSize);
    terrain->AddFloatKey("LightmapOffX", kTerrainMapOffset);
    terrain->AddFloatKey("LightmapOffY", kTerrainMapOffset);
    terrain->AddStringKey("LightmapTexture", ("game:" + terrainFile).c_str());
    files.m_TerrainProp = std::move(terrain);
    return true;
}

} // namespace Zint
