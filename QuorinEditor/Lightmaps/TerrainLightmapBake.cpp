/*
 * Bakes the lightmap of the world's terrain into one texture file. GenerateTerrainLightmap
 * prepares a rig of lumels and sun light, renders the surface colour, the direct light or both,
 * then filters, saves and optionally compresses the result. Its outcome travels back through the
 * file name, which is empty when no lightmap was produced. GenerateTerrainLightmapCommand wraps
 * it: it overrides the global light and render settings, runs the bake, puts the settings back and
 * hands the new file to the terrain drawer.
 */
#include "Lightmaps/TerrainLightmapBake.h"

#include "Lightmaps/BakeFiles.h"
#include "Lightmaps/BakePhases.h"
#include "Lightmaps/BakeScenes.h"
#include "Lightmaps/BakeSteps.h"
#include "Lightmaps/LightmapCompress.h"
#include "Lightmaps/LightmapFiles.h"
#include "Lightmaps/LightmapSettings.h"
#include "Lightmaps/LightmapTexture.h"
#include "Lightmaps/PostFilters.h"
#include "Lightmaps/RenderLumels.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "Kernel/TaskProgress.h"
#include "Platform/win32/HostFile.h"
#include "PhotonRender/Samplers.h"
#include "RenderSystem/RenderServer.h"
#include "World/LightmapDesc.h"
#include "World/Terrain/Render/TerrainDraw.h"
#include "World/Terrain/Render/TerrainEnvironment.h"
#include "World/Terrain/Terrain.h"
#include "World/Terrain/TerrainPart.h"
#include "World/World.h"

#include <algorithm>
#include <memory>

namespace Zint {

namespace {

constexpr int kTerrainGridCells = 128;
constexpr float kColorRayHeight = 1000.0f, kColorRayReach = 10000.0f;

// Null when the world's terrain is not a TerrainPart or is not valid. The pointer refers into the
// part and is not owned by the caller.
Terrain* WorldTerrain(World& world)
{
    auto* part = dynamic_cast<TerrainPart*>(&world.GetTerrain());
    return part && part->IsValid() ? &part->GetTerrain() : nullptr;
}

// The surface colour of every lumel: the two layers blended by the vertex colour's alpha at the
// points of an n x n sampler, seen from above; white where no sample finds the terrain.
void RenderSurfaceColor(Terrain& terrain, const LumelPositionMap& lumels, LightmapTexture& target, int n,
                        MersenneTwister& random, TaskProgress& progress)
{
    // A setting of zero or less still takes one sample a lumel.
    n = std::max(1, n);
    photon::RegularSurfaceSampler sampler(n, n);
    sampler.Prepare();
    // The points are generated once, so every lumel is sampled with the same pattern.
    sampler.Generate(random);
    terrain.RelinkMaterials();
    ShowValue(progress, 1, "%d of %d (%s)", 1, 2, "Surface Color");
    const int width = target.GetWidth(), height = target.GetHeight();
    for (int y = 0; y < height; ++y) {
        progress.SetProgress(float(y) / float(height) * 100.0f);
        ShowValue(progress, 2, "%d of %d", y, height);
        for (int x = 0; x < width; ++x) {
            float cu = 0.0f, cv = 0.0f;
            target.GetLumelCenter(x, y, cu, cv);
            float sum[3] = {0.0f, 0.0f, 0.0f};
            int found = 0;
            for (const photon::SamplePoint& p : sampler.m_Points) {
                HitInfo hit;
                Ray ray;
                // A sample's u and v are places inside the lumel: 0.5 stays on the centre, and 0
                // moves half a lumel back, which is 0.5/512 in a map 512 wide.
                if (!lumels.GetSurfacePoint(cu + (p.u - 0.5f) / float(width), cv + (p.v - 0.5f) / float(height), hit,
                                            ray))
                    continue;
                float layer0[4] = {1, 1, 1, 1}, layer1[4] = {1, 1, 1, 1}, vertex[4] = {1, 1, 1, 1};
                // The ray starts 1000 above the point and goes 10000 straight down, so it can meet
                // the terrain up to 9000 below the point.
                const Vector3 origin = ray.origin + Vector3(0.0f, kColorRayHeight, 0.0f);
                if (!terrain.GatherLightmap(origin, Vector3(0.0f, -1.0f, 0.0f), kColorRayReach, layer0, layer1, vertex,
                                            nullptr, nullptr)) {
                    // A miss counts as a white sample: every channel blends to 1, and the sample
                    // still enters the average. The arrays are filled again so that nothing the
                    // failed call may have written gets into the sum.
                    std::fill(layer0, layer0 + 4, 1.0f);
                    std::fill(layer1, layer1 + 4, 1.0f);
                    std::fill(vertex, vertex + 4, 1.0f);
                }
                // The vertex alpha moves from layer 0 to layer 1: with 0.2 and 0.8 in the layers
                // and an alpha of 0.25 the sample is 0.2 + 0.6 * 0.25 = 0.35.
                for (int c = 0; c < 3; ++c)
                    sum[c] += layer0[c] + (layer1[c] - layer0[c]) * vertex[3];
                ++found;
            }
            // No sample found a surface point, so there is nothing to divide by.
            if (found == 0)
                target.SetPixel(x, y, 1.0f, 1.0f, 1.0f);
            else
                target.SetPixel(x, y, sum[0] / float(found), sum[1] / float(found), sum[2] / float(found));
            if (x % 64 == 0)
                ShowValue(progress, 3, "%d", x);
        }
        // Stop is read once a row, after the row is complete; the rows below keep what the texture
        // held when it was created.
        if (progress.IsStopped())
            break;
    }
}

std::unique_ptr<LightmapTexture> MakeTerrainTexture(const LightmapDesc& desc)
{
    auto texture = std::make_unique<LightmapTexture>();
    if (!texture->Create(desc.m_Width, desc.m_Height, 0))
        return nullptr;
    return texture;
}

} // namespace

// The name is cleared first and set once the TGA is written to its staged path, so each early
// return leaves it empty. A failed commit clears it again.
void GenerateTerrainLightmap(World& world, const std::string& folder, std::string& name, LightmapDesc& desc,
                             TaskProgress& progress)
{
    name.clear();
    LightmapSettings& ls = GetLightmapSettings();
    Settings& rs = GetRenderSettings();
    const TerrainBakeOptions& options = GetTerrainBakeOptions();
    BakeRig rig(world);
    rig.renderer.m_VisibilityMode = ls.Shadowmap;
    const char* captions[] = {"Pass:",       "Completed Lines:", "Working pixels:", "Object:",       "Completed lightmaps:",
                              "Num Lights:", "Primary rays:",    "Photon rays:",    "Shadow rays:", "NumPhotons:"};
    for (int row = 0; row < 10; ++row)
        progress.SetLabel(row + 1, captions[row]);
    progress.SetValue(4, "Terrain");
    progress.SetValue(5, "0");
    progress.SetStatusText("Preparing for rendering terrain lightmap...");
    progress.SetProgress(0.0f);
    if (!rs.DirectIllum)
        return;

    ScopedBakePhase phase(BakePhase::Setup);
    std::unique_ptr<LightmapTexture> lightmap = MakeTerrainTexture(desc);
    ShowValue(progress, 10, "%d", int(rig.statistics.m_PhotonsStored));
    progress.SetProgress(10.0f);
    Terrain* terrain = WorldTerrain(world);
    // The lumel positions must exist before the grid is built over them and before either pass
    // looks up a surface point.
    if (!lightmap || !terrain || !rig.lumels.BuildFromTerrain(world))
        return;
    progress.SetProgress(50.0f);
    rig.lumels.BuildGrid(kTerrainGridCells);
    progress.SetProgress(80.0f);
    CollectSunLight(world, rig.scene);
    ShowValue(progress, 6, "%d", rig.scene.GetLightCount());
    progress.SetProgress(100.0f);
    if (progress.IsStopped())
        return;

    const int passes = options.TerrainRenderSurfaceColor ? 2 : 1;
    std::unique_ptr<LightmapTexture> lighting;
    bool lightPass = true, stoppedInSurfaceColor = false;
    // Three cases follow. Without surface colour the light is rendered straight into the lightmap.
    // With it and TerrainShadowInAlpha the light goes to a texture of its own, to become the
    // alpha. With surface colour alone there is no light pass.
    if (options.TerrainRenderSurfaceColor) {
        phase.Switch(BakePhase::Direct);
        progress.SetStatusText("Rendering terrain surface color...");
        if (options.TerrainShadowInAlpha)
            lighting = MakeTerrainTexture(desc);
        const int n = options.TerrainSurfaceColorAA ? options.TerrainSurfaceColorSamples : 1;
        RenderSurfaceColor(*terrain, rig.lumels, *lightmap, n, rig.random, progress);
        stoppedInSurfaceColor = progress.IsStopped();
        // When the second texture could not be created the light pass is skipped too, because it
        // would otherwise render over the surface colour.
        lightPass = options.TerrainShadowInAlpha && lighting;
    }
    if (lightPass) {
        phase.Switch(BakePhase::Direct);
        LightmapTexture& target = lighting ? *lighting : *lightmap;
        progress.SetStatusText(lighting ? "Rendering terrain shadows..." : "Rendering terrain lightmap...");
        ScopedPassSettings kept(rs);
        rs.IndirectIllum = false;
        rig.renderer.SetLightmap(&target, &rig.lumels);
        rig.renderer.SetRandomStreams(rig.seed, 0);
        ShowValue(progress, 1, "%d of %d (%s)", passes, passes, "Direct illumination");
        // The result is not looked at here, since a stop is read from the progress again before
        // saving.
        if (rig.renderer.Begin(rig.context))
            RenderLumels(rig.context, rig.statistics, rig.renderer, progress, target, unsigned(rig.threads));
    }
    phase.Switch(BakePhase::Filters);
    if (lighting) {
        // The light is reduced to one value by luma weights that add up to 1: light of (1, 0.5, 0)
        // gives 0.299 + 0.2935 = 0.5925. This comes before the filters, which get no separate
        // alpha texture.
        lightmap->MakeAlphaFromTexture(*lighting, 0.299f, 0.587f, 0.114f);
        lighting.reset();
    }
    // A stop leaves the previous file, except one in the surface colour pass, which still lights
    // (the lighting pass then stops at once) and saves.
    if (progress.IsStopped() && !stoppedInSurfaceColor)
        return;

    progress.SetStatusText("Saving lightmap");
    progress.SetProgress(0.0f);
    progress.SetLabel(1, "Operation:");
    ApplyPostFilters(*lightmap, nullptr, desc, &rig.lumels, &progress);
    progress.SetProgress(70.0f);
    phase.Switch(BakePhase::Save);
    const std::string base = LightmapFileBase(desc);
    const std::string tga = JoinLightmapFolder(folder, base + ".tga");
    // Output goes to staged paths and takes its final place in Commit, so a failure before that
    // does not touch the previous files.
    BakeFiles files;
    if (!lightmap->SaveTga(files.Stage(tga).c_str())) {
        LogPrint("WARNING: Failed to save lightmap <%s>", tga.c_str());
        return;
    }
    name = base + ".tga";
    if (ls.CompressLightmaps) {
        progress.SetProgress(80.0f);
        progress.SetValue(1, "Compress");
        const std::string dds = JoinLightmapFolder(folder, base + ".dds");
        const bool dither = ls.Dithering && desc.m_CompressFormat != 6;
        // Asking for the same target again is relied on to give the path the TGA was just written
        // to, which is the compressor's input.
        const std::string staged = files.Stage(tga);
        // A failed conversion is only a warning: the name still ends in .tga and the staged TGA is
        // committed in place of the DDS.
        if (CompressTextureWithNvdxt(staged, files.Stage(dds), desc.m_CompressFormat,
                                     ls.GenerateMips ? desc.m_MipCount : 0, dither, false, &progress)) {
            // The TGA was only the input of the conversion, so it goes before Commit and the DDS
            // alone is delivered.
            HostRemove(staged.c_str());
            name = base + ".dds";
        } else {
            LogPrint("WARNING: Failed to convert lightmap <%s>", tga.c_str());
        }
    }
    if (!files.Commit()) {
        LogPrint("WARNING: Failed to save lightmap <%s>", tga.c_str());
        name.clear();
        return;
    }
    // A TGA from an earlier bake would stay beside the new DDS. It is removed after the commit, so
    // a failed commit does not cost the user the old file.
    if (name == base + ".dds")
        HostRemove(tga.c_str());
    progress.SetProgress(100.0f);
}

// True when a lightmap was written and the reload was requested; false without a valid terrain,
// after a stop that saved nothing, or on a failure. The terrain is tested before any setting is
// changed or a progress opened.
bool GenerateTerrainLightmapCommand(World& world)
{
    if (!WorldTerrain(world))
        return false;
    LightmapSettings& ls = GetLightmapSettings();
    Settings& rs = GetRenderSettings();
    // The whole structure is copied, but only the fields overridden below are put back.
    const LightmapSettings kept = ls;
    const bool indirect = rs.IndirectIllum;
    rs.IndirectIllum = false;
    // The alpha is to hold shading alone, so the sun and its shadows are forced on and its colour
    // is made white; a tinted sun would lower the weighted sum that becomes the alpha.
    if (GetTerrainBakeOptions().TerrainShadowInAlpha) {
        ls.Shadowmap = ls.SunShadows = ls.SunDiffuse = ls.Shadows = true;
        std::fill(ls.SunDiffuseC, ls.SunDiffuseC + 3, 1.0f);
    }
    std::string name;
    {
        // The progress lives in this block only, so it is gone before the settings are restored
        // and the textures reloaded.
        const std::unique_ptr<TaskProgress> progress = OpenTaskProgress();
        world.RefreshVegetationNodes();
        const char* game = g_gamedir.GetString();
        GenerateTerrainLightmap(world, game ? game : "", name, world.GetTerrainLightmap(), *progress);
    }
    // The settings are global and must be restored before the return for an empty name, or a
    // stopped bake would leave the overrides in force.
    std::copy(kept.SunDiffuseC, kept.SunDiffuseC + 3, ls.SunDiffuseC);
    ls.SunShadows = kept.SunShadows;
    ls.Shadowmap = kept.Shadowmap;
    ls.SunDiffuse = kept.SunDiffuse;
    ls.Shadows = kept.Shadows;
    rs.IndirectIllum = indirect;
    if (name.empty())
        return false;
    // The name has no folder; the bake wrote it to the game directory, which the prefix stands for
    // here.
    if (TerrainDrawer* drawer = GetTerrainRenderPathDrawer())
        drawer->GetEnvironment().SetLightmapTexture(("game:" + name).c_str());
    if (g_pRenderSg)
        g_pRenderSg->ReloadTextures(nullptr);
    return true;
}

} // namespace Zint
