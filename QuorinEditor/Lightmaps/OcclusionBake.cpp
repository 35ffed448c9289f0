/*
 * Bakes per-brush occlusion maps and per-light shadow masks, running both through the shared lumel
 * renderer. The command at the end gathers the brushes to bake into lists and hands them to the
 * two generators, occlusion first. A generator sets up one rig and then, map by map, restores and
 * excludes occluding brushes, rebuilds the lumel position map, renders, filters, and stages the
 * output files, committing them only after a last check for a stop. Scene, renderer, lumel map and
 * exclusion list are reused from map to map, so each must be reset for the next brush. Both passes
 * also change the process-wide render settings while they render.
 */
#include "Lightmaps/OcclusionBake.h"

#include "Kernel/Report.h"
#include "Kernel/TaskArena.h"
#include "Kernel/TaskProgress.h"
#include "Lightmaps/BakeFiles.h"
#include "Lightmaps/BakeScenes.h"
#include "Lightmaps/BakeSeed.h"
#include "Lightmaps/BakeSteps.h"
#include "Lightmaps/LightmapFiles.h"
#include "Lightmaps/LightmapSettings.h"
#include "Lightmaps/LightmapTexture.h"
#include "Lightmaps/LumelPositionMap.h"
#include "Lightmaps/LumelRenderer.h"
#include "Lightmaps/PostFilters.h"
#include "Lightmaps/RenderLumels.h"
#include "Lightmaps/WorldRayQuery.h"
#include "MeshSystem/Material.h"
#include "MeshSystem/Skin.h"
#include "MeshSystem/ZmfModelContext.h"
#include "PhotonRender/MersenneTwister.h"
#include "PhotonRender/Scene.h"
#include "PhotonRender/Shading.h"
#include "RenderSystem/RenderServer.h"
#include "Visibility/QuadTree.h"
#include "World/Brushes/Brush.h"
#include "World/LightmapDesc.h"
#include "World/Objects/Lights/PointLightObject.h"
#include "World/World.h"
#include "World/WorldParts.h"
#include "Platform/win32/SafeSave.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <tuple>

namespace Zint {

namespace {

// Capacity of the buffer handed to the quadtree query; entries beyond it are not considered.
constexpr int kMaxLightQuery = 2048;

void ShowPass(TaskProgress& progress, int builderNumber, int builderCount, const char* what)
{
    char text[128];
    std::snprintf(text, sizeof(text), "%d of %d (%s)", builderNumber, builderCount, what);
    progress.SetValue(1, text);
}

// The lumels of the first MaskArea x height rows and MaskArea x width columns become white.
void WhitenMaskArea(LightmapTexture& texture, float maskArea)
{
    // Written as a negated comparison so that a NaN area also returns here, along with zero and
    // negative ones.
    if (!(maskArea > 0.001f))
        return;
    // The result is one block in the corner at lumel (0, 0), not full bands: an area of 0.25 on a
    // texture 64 wide and 32 high gives 8 rows and 16 columns. The minimum keeps areas above 1
    // inside the texture.
    const int rows = std::min(texture.GetHeight(), int(maskArea * float(texture.GetHeight())));
    const int columns = std::min(texture.GetWidth(), int(maskArea * float(texture.GetWidth())));
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
            texture.SetPixel(x, y, 1.0f, 1.0f, 1.0f);
}

// Lumels on materials that cast no occlusion are white.
void MaskOcclusionMaterials(LightmapTexture& texture, const LumelPositionMap& lumels)
{
    // Without a model context or a skin the scan below finds no material, and the texture is left
    // as it is.
    const ZmfModelContext* context = lumels.GetModelContext();
    const Skin* skin = context ? context->GetSkin() : nullptr;
    // One scan over the skin's materials first, so that a brush whose materials all take part in
    // occlusion skips the material lookup per lumel.
    bool any = false;
    for (int m = 0; skin && m < skin->GetNumMaterials(); ++m)
        any = any || !skin->GetMaterial(m)->GetRenderOcclusion();
    if (!any)
        return;
    for (int y = 0; y < texture.GetHeight(); ++y)
        for (int x = 0; x < texture.GetWidth(); ++x) {
            float u = 0.0f, v = 0.0f;
            texture.GetLumelCenter(x, y, u, v);
            // Lumels with no material under their centre keep their rendered value.
            if (const Material* material = lumels.GetMaterialAt(u, v); material && !material->GetRenderOcclusion())
                texture.SetPixel(x, y, 1.0f, 1.0f, 1.0f);
        }
}

// Rebuilds the shared lumel map for the brush and tells whether that worked. On failure, or when
// the brush has no model, the map is cleared so that the previous brush's surface is not rendered
// into this one's texture. The grid is built in both cases, after the triangles have changed.
bool BuildLumels(LumelPositionMap& lumels, WorldBrush& brush)
{
    const bool built = brush.GetModelContext() && lumels.BuildFromModel(brush.GetModelContext(), 1, kLumelMapSeed);
    if (!built)
        lumels.Clear();
    lumels.BuildGrid(64);
    return built;
}

// Null when the description has no target or its target is not a light; callers must handle both.
LightObject* LightOf(const LightmapDesc& desc) { return dynamic_cast<LightObject*>(desc.m_ShadowMaskLight.GetPtr()); }

// The brush's shadow mask of the light: the first of its descriptions of type 1 made for it.
LightmapDesc* FindShadowMask(const WorldBrush& brush, const LightObject& light)
{
    // Matched by the light's identity, not its name, since several lights may share a name.
    for (int j = 0; j < brush.GetNumLightmaps(); ++j) {
        LightmapDesc* desc = brush.GetLightmap(j);
        if (desc && desc->m_Type == LIGHTMAP_SHADOW_MASK && LightOf(*desc) == &light)
            return desc;
    }
    return nullptr;
}

} // namespace

// Queries the quadtree with the brush's box and keeps the entries that pass the light tests. A
// world without a quadtree gives an empty list, which GenerateShadowMasks takes to mean that the
// brush's existing masks should go.
std::vector<LightObject*> CollectShadowMaskLights(World& world, const WorldBrush& brush)
{
    std::vector<LightObject*> lights;
    if (!world.HasQuadTree())
        return lights;
    Box3 box;
    brush.GetAABB(&box);
    std::vector<QuadTreeData*> entries(kMaxLightQuery);
    const int n = world.GetQuadTree().QueryBox(box, entries.data(), kMaxLightQuery, LightObject::kLightChannel);
    // Both bounds are needed should the query report more entries than the buffer holds.
    for (int i = 0; i < n && i < kMaxLightQuery; ++i) {
        auto* light = dynamic_cast<LightObject*>(static_cast<ObjectClass*>(entries[size_t(i)]->m_Owner));
        if (!light || !light->HasLightFlag(LIGHT_ENABLED) || light->GetKind() != LIGHT_POINT ||
            !light->HasLightFlag(LIGHT_USE_SHADOW_MASK))
            continue;
        if (light->HasLightFlag(LIGHT_LIGHT_AREA_ONLY) && light->GetVisArea() != brush.GetVisArea())
            continue;
        // A light can turn up in more than one entry; it is kept once, at its first position, so
        // it gets one mask.
        if (std::find(lights.begin(), lights.end(), light) == lights.end())
            lights.push_back(light);
    }
    return lights;
}

// The name is not unique by itself: two lights named "Lamp" on the brush "Wall" both give
// "Lamp_Wall_SM". GenerateShadowMasks adds a number when the name is already held.
std::string ShadowMaskName(const LightObject& light, const WorldBrush& brush)
{
    return std::string(light.GetName()) + "_" + brush.GetName() + "_SM";
}

// Renders the rows in order with one rig and one set of threads. Every row must carry a brush and
// a description, as both are dereferenced unchecked. A row whose map is not finished keeps the
// lightmap path it came with, which is how the caller tells which textures to reload.
void GenerateOcclusionMaps(World& world, TaskProgress& progress, LightmapBakeList& list, const std::string& folder,
                           int builderNumber, int builderCount)
{
    if (list.empty())
        return;
    LightmapSettings& ls = GetLightmapSettings();
    Settings& rs = GetRenderSettings();
    BakeRig rig(world);
    // The tie holds references, so these names are the rig's own members and not copies; the rig
    // has to outlive their use.
    auto [statistics, seed, context, scene, renderer, lumels, excluded] =
        std::tie(rig.statistics, rig.seed, rig.context, rig.scene, rig.renderer, rig.lumels, rig.excluded);
    renderer.m_OcclusionMode = true;
    // At least one sample each way, even if the setting is zero or negative.
    renderer.m_OcclusionSamplesW = std::max(1, ls.OcclSamplesP);
    renderer.m_OcclusionSamplesH = std::max(1, ls.OcclSamplesT);
    renderer.m_OcclusionSamplerKind = ls.OcclSampleRegular ? photon::REGULAR_SAMPLING : photon::STRATIFIED_SAMPLING;
    renderer.m_OcclusionDistance = ls.OcclDistance;
    ShowBakeLabels(progress, "Completed maps:", "NumPhotons:");
    const int n = int(list.size());
    // The passes of every map on the same threads.
    TaskArena lumelThreads(&progress, unsigned(GetBakeThreads()));
    for (int i = 0; i < n; ++i) {
        LightmapBakeEntry& row = list[size_t(i)];
        WorldBrush& brush = *row.brush;
        const LightmapDesc& desc = *row.description;
        ShowStatus(progress, "Preparing for rendering %s occlusion map...", brush.GetName());
        progress.SetProgress(0.0f);
        LightmapTexture texture;
        texture.Create(desc.m_Width, desc.m_Height, i);
        scene.SetBackground(Vector3(1.0f, 1.0f, 1.0f));
        scene.m_VegetationHits = false;
        scene.ClearLights();
        // The exclusions made for the previous brush are undone before those of this one are made;
        // otherwise they would pile up and brushes would be missing as occluders.
        RestoreExcludedBrushes(world, excluded);
        ExcludeNonCastingBrushes(world, excluded, brush, true, false);
        progress.SetValue(4, brush.GetName());
        char text[64];
        std::snprintf(text, sizeof(text), "%d", scene.GetLightCount());
        progress.SetValue(6, text);
        std::snprintf(text, sizeof(text), "%d", int(uint32_t(statistics.m_PhotonsStored)));
        progress.SetValue(10, text);
        progress.SetProgress(10.0f);
        BuildLumels(lumels, brush);
        progress.SetProgress(80.0f);
        ShowFraction(progress, 5, i, n);
        progress.SetLabel(6, "Num Lights:");
        progress.SetProgress(100.0f);
        if (progress.IsStopped())
            break;
        // Catches a texture that came out without pixels, as the result of Create is not tested
        // above.
        if (texture.GetPixels() == 0)
            continue;

        ShowStatus(progress, "Rendering '%s' occlusion map...", desc.GetName());
        {
            // The overrides are made under this guard, whose life ends with the block, before
            // filtering and saving start.
            ScopedPassSettings kept(rs);
            rs.IndirectIllum = false;
            rs.DirectIllum = true;
            // One sample position per lumel is used here; the occlusion sampler supplies the many
            // directions.
            rs.m_pixelSampling.m_RegularW = rs.m_pixelSampling.m_RegularH = 1;
            renderer.SetLightmap(&texture, &lumels);
            // The stream number is the row's index, so a skipped row does not shift the random
            // numbers of the rows after it.
            renderer.SetRandomStreams(seed, uint32_t(i));
            ShowPass(progress, builderNumber, builderCount, "OcclusionMap");
            if (renderer.Begin(context))
                RenderLumels(context, statistics, renderer, progress, texture, lumelThreads);
        }
        // A stopped map keeps the files of the last bake.
        if (progress.IsStopped())
            break;
        if (ls.OcclFilter != 0) {
            ShowStatus(progress, "Filtering '%s' occlusion map...", desc.GetName());
            // A negative filter setting is passed on as 0 passes.
            BlurPasses(progress, lumels, &texture, nullptr, std::max(0, ls.OcclFilter));
        }
        // Both maskings come after the blur. Done earlier, the blur would pull darker neighbours
        // into the white lumels and spread white into the shaded ones.
        MaskOcclusionMaterials(texture, lumels);
        WhitenMaskArea(texture, desc.m_MaskArea);

        ShowStatus(progress, "Saving '%s' occlusion map...", desc.GetName());
        progress.SetProgress(0.0f);
        progress.SetLabel(1, "Operation:");
        // Exposure works on the values before ToByteRange converts them; zero or less leaves them
        // uncorrected.
        if (ls.Exposure > 0.0f) {
            progress.SetValue(1, "Exposure correction");
            texture.ApplyExposureUnit(ls.Exposure);
        }
        progress.SetProgress(10.0f);
        progress.SetValue(1, "Clamping");
        texture.ToByteRange();
        // The colour is packed with its first component in the lowest byte: 0x102030 passes 48, 32
        // and 16. The components run from 0 to 255, so the blend has to follow ToByteRange. Zero
        // turns blending off, and the top byte is ignored.
        if (ls.OcclAmbient != 0) {
            const uint32_t c = uint32_t(ls.OcclAmbient);
            texture.BlendToColor(float(c & 0xFFu), float((c >> 8) & 0xFFu), float((c >> 16) & 0xFFu));
        }
        progress.SetProgress(20.0f);
        progress.SetValue(1, "Expanding edges");
        // Edges are expanded before the gamma step, so the filled border lumels go through the
        // same curve as the lumels they were taken from.
        if (ls.OcclExpandEdges)
            lumels.Dilate(texture, desc.m_Border);
        progress.SetProgress(40.0f);
        if (ls.Gamma > 0.0f) {
            progress.SetValue(1, "Gamma correction");
            texture.ApplyGamma(ls.Gamma);
            progress.SetProgress(60.0f);
        }
        progress.SetProgress(70.0f);
        // With OcclReplace the map takes the file name of the lightmap itself; without it, a base
        // name "Wall" becomes "Occlusion\Wall.tga" under the folder.
        const std::string path = folder + (ls.OcclReplace ? "" : "Occlusion\\") + LightmapFileBase(desc) + ".tga";
        // The image goes to a staged path first. A stop between here and Commit leaves the loop
        // with neither the file committed nor the row's path set.
        BakeFiles files;
        if (!texture.SaveTga(files.Stage(path).c_str()))
            LogPrint("WARNING: Failed to save occlusionmap <%s>%s", path.c_str(), SaveErrorSuffix().c_str());
        progress.SetProgress(100.0f);
        if (progress.IsStopped())
            break;
        files.Commit();
        row.lightmapPath = path;
    }
    // Reached after a stop as well, since the loop is left by break; the last brush's exclusions
    // are undone here.
    RestoreExcludedBrushes(world, excluded);
}

// For each brush: collects its lights, drops outdated masks, then renders one mask per light with
// that light alone in the scene. The rows need only a brush, as descriptions are found or created
// here. Each mask is committed and reloaded on its own, so masks finished before a stop are kept.
void GenerateShadowMasks(World& world, LightmapBakeList& list, TaskProgress& progress, const std::string& folder,
                         int builderNumber, int builderCount, const TextureLoader& loader)
{
    if (list.empty())
        return;
    LightmapSettings& ls = GetLightmapSettings();
    Settings& rs = GetRenderSettings();
    BakeRig rig(world);
    auto [statistics, seed, context, scene, renderer, lumels, excluded] =
        std::tie(rig.statistics, rig.seed, rig.context, rig.scene, rig.renderer, rig.lumels, rig.excluded);
    renderer.m_VisibilityMode = true;
    ShowBakeLabels(progress, "Completed Objects:", "Completion:");
    // Unlike in the occlusion pass, the guard covers the whole function, because all masks share
    // these settings.
    ScopedPassSettings kept(rs);
    rs.IndirectIllum = false;
    rs.DirectIllum = true;
    // The setting counts samples along one side: 3 asks for a 3 by 3 pattern in each lumel, and
    // values below 1 become 1.
    rs.m_pixelSampling.m_RegularW = rs.m_pixelSampling.m_RegularH = std::max(1, ls.ShadowMaskAA);
    ls.OptVisArea = true;
    const int n = int(list.size());
    // Counts masks across all brushes, so that no two masks of one bake draw from the same random
    // stream.
    uint32_t stream = 0;
    TaskArena lumelThreads(&progress, unsigned(GetBakeThreads()));
    for (int m = 0; m < n && !progress.IsStopped(); ++m) {
        WorldBrush& brush = *list[size_t(m)].brush;
        const std::vector<LightObject*> lights = CollectShadowMaskLights(world, brush);
        // Masks of lights that no longer reach the brush go.
        for (int j = brush.GetNumLightmaps() - 1; j >= 0; --j) {
            // The walk runs backwards so that removing a description does not shift the ones still
            // to be looked at. It comes before the test for an empty light list, so a brush that
            // has lost its last light is cleaned up too.
            LightmapDesc* desc = brush.GetLightmap(j);
            if (!desc || desc->m_Type != LIGHTMAP_SHADOW_MASK)
                continue;
            LightObject* light = LightOf(*desc);
            if (!light || std::find(lights.begin(), lights.end(), light) == lights.end())
                brush.RemoveLightmapDesc(desc->GetName());
        }
        if (lights.empty())
            continue;
        int size = 128;
        // Size of masks created below; with UpdateExisting none are created. It is taken from the
        // brush's first shadow mask, else from its first lightmap, else 128. A brush with no mask
        // and a first lightmap 512 wide gets masks of 512 by 512. A negative width counts as
        // unset.
        if (!ls.UpdateExisting) {
            const LightmapDesc* sized = nullptr;
            for (int j = 0; j < brush.GetNumLightmaps() && !sized; ++j)
                if (brush.GetLightmap(j)->m_Type == LIGHTMAP_SHADOW_MASK)
                    sized = brush.GetLightmap(j);
            if (!sized || sized->m_Width < 0)
                sized = brush.GetNumLightmaps() > 0 ? brush.GetLightmap(0) : nullptr;
            size = sized && sized->m_Width >= 0 ? sized->m_Width : 128;
        }
        RestoreExcludedBrushes(world, excluded);
        ExcludeNonCastingBrushes(world, excluded, brush, false, true);
        progress.SetValue(4, brush.GetName());
        ShowStatus(progress, "Preparing brush for rendering %s...", brush.GetName());
        progress.SetProgress(0.0f);
        if (!BuildLumels(lumels, brush))
            LogPrint("WARNING: Failed to generate LumelPositionMap for <%s>", brush.GetName());
        const int c = int(lights.size());
        for (int k = 0; k < c; ++k) {
            LightObject& light = *lights[size_t(k)];
            // Set again for each light, because a description with its own background replaces it
            // further down.
            scene.SetBackground(Vector3(0.5f, 0.5f, 0.5f));
            ShowPass(progress, builderNumber, builderCount, "ShadowMask");
            LightmapDesc* desc = FindShadowMask(brush, light);
            // An area above 0.98 would be whitened almost completely, so the mask is not rendered
            // and its file stays as it is.
            if (desc && desc->m_MaskArea > 0.98f)
                continue;
            if (!desc) {
                if (ls.UpdateExisting)
                    continue;
                // Lights of one name on one brush each get a description, and so a file, of their own.
                std::string name = ShadowMaskName(light, brush);
                // Tries "Lamp_Wall_SM", then "Lamp_Wall_SM2", "Lamp_Wall_SM3" and so on. A name is
                // refused only while it belongs to a shadow mask of a light that currently reaches
                // this brush. The search ends because the brush has a finite number of
                // descriptions.
                for (int suffix = 2;; ++suffix) {
                    const int j = brush.FindLightmapDesc(name.c_str());
                    const LightmapDesc* taken = j >= 0 ? brush.GetLightmap(j) : nullptr;
                    if (!taken || taken->m_Type != LIGHTMAP_SHADOW_MASK || !LightOf(*taken) ||
                        std::find(lights.begin(), lights.end(), LightOf(*taken)) == lights.end())
                        break;
                    name = ShadowMaskName(light, brush) + std::to_string(suffix);
                }
                const int j = brush.FindLightmapDesc(name.c_str());
                // A description the brush already has under this name is reused; otherwise the
                // world supplies one. It is attached below only in the second case, so the brush
                // does not list it twice.
                desc = j >= 0 ? brush.GetLightmap(j) : world.GetOrCreateLightmap(name.c_str());
                if (!desc) {
                    LogPrint("WARNING: Failed to create lightmap for <%s>..", brush.GetName());
                    continue;
                }
                desc->SetType(LIGHTMAP_SHADOW_MASK);
                desc->m_ShadowMaskLight.SetTarget(&light);
                // With this area a mask 128 lumels wide gets a white corner of 6 by 6 lumels (0.05
                // x 128 = 6.4, cut to 6).
                desc->m_MaskArea = 0.05f;
                desc->m_Width = desc->m_Height = size;
                if (j < 0)
                    brush.AddLightmapDesc(desc);
            }
            progress.SetProgress(10.0f);
            ShowStatus(progress, "Preparing for rendering %s lightmap...", brush.GetName());
            progress.SetProgress(0.0f);
            LightmapTexture texture;
            // A texture that cannot be created skips this light only, and no stream number is used
            // up.
            if (!texture.Create(desc->m_Width, desc->m_Height, int(stream)))
                continue;
            progress.SetProgress(50.0f);
            // The scene holds just this light, so the visibility rendered is that light's alone.
            CollectListedLights(scene, {&light});
            progress.SetLabel(6, "Completed Lights:");
            ShowFraction(progress, 6, k, c);
            ShowFraction(progress, 5, m, n);
            char text[64];
            // Share of finished brushes plus the finished part of the current one. With 4 brushes,
            // the second in work (m = 1) and one of its 2 lights done (k = 1), this is 12.5 + 25 =
            // 37.50%.
            std::snprintf(text, sizeof(text), "%5.2f%%",
                          100.0 / double(n) * double(k) / double(c) + double(m) / double(n) * 100.0);
            progress.SetValue(10, text);
            if (progress.IsStopped())
                break;
            ShowStatus(progress, "Rendering '%s' lightmap...", desc->GetName());
            renderer.SetDirectionTarget(nullptr, nullptr, 0.0f, false, nullptr);
            renderer.SetLightmap(&texture, &lumels);
            renderer.SetRandomStreams(seed, stream++);
            // Zero keeps the grey set above. Other values are unpacked to components from 0 to 255
            // and scaled to the range 0 to 1.
            if (desc->m_Background) {
                float r, g, b;
                UnpackDescColor(desc->m_Background, r, g, b);
                scene.SetBackground(Vector3(r, g, b) * (1.0f / 255.0f));
            }
            if (renderer.Begin(context))
                RenderLumels(context, statistics, renderer, progress, texture, lumelThreads);
            if (progress.IsStopped())
                break;
            if (ls.ShadowMaskBlur > 0) {
                ShowStatus(progress, "Filtering '%s' lightmap...", desc->GetName());
                BlurPasses(progress, lumels, &texture, nullptr, ls.ShadowMaskBlur);
            }
            ShowStatus(progress, "Saving '%s' lightmap...", desc->GetName());
            progress.SetProgress(0.0f);
            progress.SetLabel(1, "Operation:");
            // Whitened after the blur so that the block keeps a hard, fully white edge, and before
            // the post-filter image is staged, so that image contains it too.
            WhitenMaskArea(texture, desc->m_MaskArea);
            const std::string base = folder + LightmapFileBase(*desc);
            BakeFiles files;
            // Staged before the material brightness and the post filters change the texture, so it
            // holds the pixels without them.
            if (desc->m_PostfilterUpdate)
                SavePostFilterImage(texture, nullptr, files.Stage(base + kPostFilterExtension));
            if (desc->m_UseMaterial) {
                progress.SetValue(1, "Applying material brightness");
                ApplyMaterialBrightness(texture, lumels);
            }
            ApplyPostFilters(texture, nullptr, *desc, &lumels, &progress);
            const std::string path = base + ".tga";
            if (!texture.SaveTga(files.Stage(path).c_str()))
                LogPrint("WARNING: Failed to save lightmap <%s>", path.c_str());
            // Leaves the light loop with this mask's files uncommitted; the brushes are still
            // restored below, and the outer loop's condition then ends the bake.
            if (progress.IsStopped())
                break;
            files.Commit();
            // Must follow Commit, as the file is expected at its final path only from then on.
            ReloadLightmapTexture(*desc, path, loader);
            progress.SetProgress(100.0f);
        }
        RestoreExcludedBrushes(world, excluded);
    }
    RestoreExcludedBrushes(world, excluded);
    // Masks may have been added to or removed from selected brushes, so listeners showing them are
    // told.
    world.GetSelectionManager().NotifyListeners();
}

// Builds a list for each enabled builder and runs it, opening the progress display only when there
// is something to bake. Occlusion maps are loaded back here from the paths the generator filled
// in, while shadow masks are reloaded by their generator.
bool GenerateSelectedLightmapsCommand(World& world, const TextureLoader& loader)
{
    const ListClassHead* brushes = world.GetObjectList(OBJ_CLASSID_BRUSH);
    if (!brushes || !brushes->GetHead())
        return false;
    LightmapSettings& ls = GetLightmapSettings();
    UnbindTextureStages();
    const std::string folder = GetLightmapFolder(world);
    const int builderCount = (ls.OcclusionBuilder ? 1 : 0) + (ls.ShadowMaskBuilder ? 1 : 0);
    int builderNumber = 0;
    // Selection matters only with SelectedBuilder on; the receive flag and the lightmappable test
    // apply either way.
    auto takes = [&](WorldBrush& brush) {
        return (brush.IsSelected() || !ls.SelectedBuilder) && (brush.GetFlags1() & WBF_RECV_LIGHTMAP) &&
               IsBrushLightmappable(brush);
    };
    std::unique_ptr<TaskProgress> progress;
    bool baked = false;
    if (ls.OcclusionBuilder) {
        ++builderNumber;
        LightmapBakeList list;
        ForEachWorldBrush(world, [&](WorldBrush& brush) {
            if (!takes(brush))
                return;
            // The current lightmap is preferred if it is an occlusion map, else the brush's first
            // one of that type is taken. A brush without such a description is left out, as none
            // is created here.
            LightmapDesc* desc = brush.GetCurrentLightmap();
            if (!desc || desc->m_Type != LIGHTMAP_OCCLUSION_MAP) {
                desc = nullptr;
                for (int j = 0; j < brush.GetNumLightmaps() && !desc; ++j)
                    if (brush.GetLightmap(j)->m_Type == LIGHTMAP_OCCLUSION_MAP)
                        desc = brush.GetLightmap(j);
            }
            if (desc)
                list.push_back({desc, &brush, {}, {}});
        });
        if (!list.empty()) {
            progress = OpenTaskProgress();
            RunWithPixelCache(world, [&] { GenerateOcclusionMaps(world, *progress, list, folder, builderNumber, builderCount); });
            // An empty path marks a map that was stopped or skipped; its texture is left alone.
            for (LightmapBakeEntry& row : list)
                if (!row.lightmapPath.empty())
                    ReloadLightmapTexture(*row.description, row.lightmapPath, loader);
            baked = true;
        }
    }
    // A stop during the occlusion maps cancels the shadow masks as well. A null progress means no
    // occlusion map was baked, and the masks then run normally.
    if (ls.ShadowMaskBuilder && !(progress && progress->IsStopped())) {
        ++builderNumber;
        ls.Shadowmap = true;
        LightmapBakeList list;
        ForEachWorldBrush(world, [&](WorldBrush& brush) {
            // No description is given, because the generator picks one for each light.
            if (takes(brush))
                list.push_back({nullptr, &brush, {}, {}});
        });
        if (!list.empty()) {
            if (!progress)
                progress = OpenTaskProgress();
            RunWithPixelCache(world, [&] {
                GenerateShadowMasks(world, list, *progress, folder, builderNumber, builderCount, loader);
            });
            baked = true;
        }
    }
    progress.reset();
    if (g_pRenderSg)
        g_pRenderSg->ReloadTextures(nullptr);
    // True once a generator has been run, even if the user stopped it partway.
    return baked;
}

} // namespace Zint
