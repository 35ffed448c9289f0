/*
 * Runs a bake over the brushes that can take one and then brings the written files into view.
 * GenerateLightmapsCommand collects the rows, hands them to the lightmap or occlusion bake inside
 * RunWithPixelCache, and reloads textures from the paths the bake left in the rows.
 * ExcludeNonCastingBrushes and RestoreExcludedBrushes form a pair around one brush's passes:
 * between them the world quadtree lacks the brushes that cannot shadow the target, so an exclusion
 * must be restored before the next one uses the same list.
 */
#include "Lightmaps/LightmapBake.h"

#include "Kernel/Report.h"
#include "Kernel/TaskProgress.h"
#include "Lightmaps/BakeSteps.h"
#include "Lightmaps/BrushBake.h"
#include "Lightmaps/LightmapFiles.h"
#include "Lightmaps/OcclusionBake.h"
#include "Lightmaps/LightmapSettings.h"
#include "MeshSystem/Mesh.h"
#include "MeshSystem/ZmfModelRef.h"
#include "RenderSystem/RenderServer.h"
#include "RenderSystem/Texture.h"
#include "World/Brushes/Brush.h"
#include "World/LayerRecord.h"
#include "World/LightmapDesc.h"
#include "World/Render/RenderKinds.h"
#include "World/World.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace Zint {

namespace {

// Null for a brush without a visibility area; AreasSee takes null as outdoors.
const IRenderVisArea* AreaOf(const WorldBrush& brush)
{
    return dynamic_cast<const IRenderVisArea*>(brush.GetVisArea());
}

bool InPvs(const IRenderVisArea& of, const IRenderVisArea* area)
{
    for (int i = 0; i < of.GetNumPvs(); ++i)
        if (of.GetPvs(i) == area)
            return true;
    return false;
}

// With OptVisArea: whether a caster in one area can shadow a target in the other.
bool AreasSee(const IRenderVisArea* target, const IRenderVisArea* caster)
{
    // Also true when both are null, that is both outdoors, so past this line at most one of them
    // is null.
    if (target == caster)
        return true;
    if (target && caster)
        return InPvs(*target, caster);
    // One of the two is outdoors here and the other's area decides: with 2 outdoor portals the
    // caster stays, with 0 it goes.
    const IRenderVisArea* inside = target ? target : caster;
    return inside->GetNumOutdoorPortals() > 0;
}

} // namespace

bool IsBrushLightmappable(const WorldBrush& brush)
{
    const LayerRecord* layer = brush.GetLayer();
    // These refusals print nothing, unlike the two below.
    if ((layer && (layer->GetFlags() & LAYER_NO_LIGHTMAPS)) || !brush.GetModel())
        return false;
    const ZmfModelRef& model = *brush.GetModel();
    const int meshes = model.GetNumMeshes();
    bool qualified = true;
    for (int i = 0; i < meshes && qualified; ++i)
        qualified = model.GetMesh(i).m_NumTexChannels >= 2;
    // Tested before the coordinates, so a model of 3 meshes gets this warning even when one of
    // them lacks the second set.
    if (meshes >= 2) {
        LogPrint("WARNING: Brush %s has multiple meshes for lightmap, unsupported in this version", brush.GetName());
        return false;
    }
    if (!qualified) {
        LogPrint("WARNING: Brush %s doesn't have lightmap coordinates", brush.GetName());
        return false;
    }
    return true;
}

bool IsLightmapCaster(const WorldBrush& brush, bool occlusionMode, bool shadowMaskMode)
{
    (void)occlusionMode;
    const uint32_t flags = brush.GetFlags1();
    if (!(flags & WBF_CAST_LIGHTMAP))
        return false;
    return !shadowMaskMode || !(flags & WBF_NO_SHADOW_MASK);
}

void ExcludeNonCastingBrushes(World& world, std::vector<WorldBrush*>& excluded, const WorldBrush& target,
                              bool occlusionMode, bool shadowMaskMode)
{
    // Brushes still listed from an earlier call would be forgotten here and stay out of the
    // quadtree.
    excluded.clear();
    const bool optVisArea = GetLightmapSettings().OptVisArea;
    const IRenderVisArea* targetArea = AreaOf(target);
    ForEachWorldBrush(world, [&](WorldBrush& brush) {
        const bool isTarget = &brush == &target;
        if (isTarget && !occlusionMode && !shadowMaskMode)
            return;
        bool stays = IsLightmapCaster(brush, occlusionMode, shadowMaskMode);
        // The target is spared the area test; in the occlusion and shadow-mask modes only its
        // flags can take it out.
        if (stays && !isTarget && optVisArea)
            stays = AreasSee(targetArea, AreaOf(brush));
        if (stays)
            return;
        brush.RemoveFromQuadTree();
        excluded.push_back(&brush);
    });
}

void RestoreExcludedBrushes(World& world, std::vector<WorldBrush*>& excluded)
{
    for (WorldBrush* brush : excluded)
        brush->AddToQuadTree(&world.GetQuadTree());
    // With the list emptied, a second call adds no brush twice.
    excluded.clear();
}

LightmapBakeList CollectBakeList(World& world, bool selectedOnly)
{
    LightmapBakeList list;
    ForEachWorldBrush(world, [&](WorldBrush& brush) {
        if (selectedOnly && !brush.IsSelected())
            return;
        // IsBrushLightmappable comes last because it prints: a brush that receives no lightmap or
        // has no description gives no warning.
        if (!(brush.GetFlags1() & WBF_RECV_LIGHTMAP) || !brush.GetCurrentLightmap() || !IsBrushLightmappable(brush))
            return;
        list.push_back({brush.GetCurrentLightmap(), &brush, {}, {}});
    });
    return list;
}

void UnbindTextureStages()
{
    if (g_pRenderSg)
        for (uint32_t stage = 0; stage < 8; ++stage)
            g_pRenderSg->SetTexture(stage, nullptr);
}

void RunWithPixelCache(World& world, const std::function<void()>& bake)
{
    std::vector<Texture2D*> cached;
    Texture2D::SetPixelCacheList(&cached);
    world.RefreshVegetationNodes();
    bake();
    // The list is a local, so it must be unregistered before this function returns.
    Texture2D::SetPixelCacheList(nullptr);
    for (Texture2D* texture : cached)
        texture->FreePixels();
}

bool GenerateLightmapsCommand(World& world, bool selectedOnly, bool occlusion, const TextureLoader& loader)
{
    LightmapBakeList list = CollectBakeList(world, selectedOnly);
    if (list.empty())
        return false;
    UnbindTextureStages();
    const std::string folder = GetLightmapFolder(world);
    {
        // Lives only in this block, so the progress object is destroyed before the textures are
        // reloaded.
        const std::unique_ptr<TaskProgress> progress = OpenTaskProgress();
        RunWithPixelCache(world, [&] {
            if (occlusion)
                GenerateOcclusionMaps(world, *progress, list, folder, 0, 1);
            else
                GenerateBrushLightmaps(world, *progress, list, folder);
        });
    }
    for (LightmapBakeEntry& row : list) {
        if (!row.lightmapPath.empty())
            ReloadLightmapTexture(*row.description, row.lightmapPath, loader);
        if (!row.directionPath.empty())
            ReloadDirectionMapTexture(*row.description, row.directionPath, loader);
    }
    if (g_pRenderSg)
        g_pRenderSg->ReloadTextures(nullptr);
    // True means there were rows, even if the bake was stopped and wrote nothing.
    return true;
}

} // namespace Zint
