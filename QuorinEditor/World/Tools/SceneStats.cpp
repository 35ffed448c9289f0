/*
 * Adds up the memory of the models and textures in a World and logs its distinct models by size.
 * Both public functions walk the brushes through one shared filter, so they agree on which models
 * count. Pointer sets made afresh on each call keep shared models and textures from being added
 * twice, while environment cube maps bypass the set.
 */
#include "World/Tools/SceneStats.h"

#include "World/Brushes/Brush.h"
#include "World/LayerRecord.h"
#include "World/Objects/Lights/EnvSampleObject.h"
#include "World/Terrain/TerrainPart.h"
#include "World/World.h"

#include "Arkive/Arkive.h"
#include "Kernel/Report.h"
#include "MeshSystem/Material.h"
#include "MeshSystem/Skin.h"
#include "MeshSystem/ZmfModelRef.h"
#include "RenderSystem/Texture.h"

#include <algorithm>
#include <set>
#include <strings.h>
#include <vector>

namespace Zint {

namespace {

constexpr uint32_t kLayerNoStats = 0x4;

// The brushes both reports count, in brush order.
template <class F>
void ForEachCountedBrush(World& world, F&& visit)
{
    world.ForEachInList(OBJ_CLASSID_BRUSH, [&](ObjectClass* object) {
        auto* brush = dynamic_cast<WorldBrush*>(object);
        if (!brush || !brush->HasModelInstance() || !brush->GetModel())
            return;
        // An object without a layer still counts; only a layer carrying the flag leaves it out.
        if (const LayerRecord* layer = object->GetLayer(); layer && (layer->GetFlags() & kLayerNoStats))
            return;
        visit(*brush, *brush->GetModel());
    });
}

bool IsNormalMapFile(const char* name)
{
    char ext[256] = {};
    // The extension is no longer than the name, so a name of up to 255 characters fits with its
    // terminator; a longer one is not taken for a normal map.
    if (!name || std::strlen(name) >= sizeof ext)
        return false;
    VFS_GetFileExt(ext, name);
    return strcasecmp(ext, "bmp") == 0;
}

} // namespace

SceneMemoryStats GetMemoryStats(World& world)
{
    SceneMemoryStats stats;
    std::set<const ZmfModelRef*> models;
    std::set<const Texture*> textures;
    auto addTexture = [&](const Texture* texture, bool normalMap) {
        // insert().second is false for a texture already in the set, so the first sighting alone
        // decides whether it adds to normalMapBytes.
        if (!texture || !textures.insert(texture).second)
            return;
        stats.textureBytes += texture->m_dwByteSize;
        if (normalMap)
            stats.normalMapBytes += texture->m_dwByteSize;
    };
    ForEachCountedBrush(world, [&](WorldBrush& brush, ZmfModelRef& model) {
        // Added before the duplicate test because every counted brush has this cost: two brushes
        // sharing a model of 10000 bytes give 2 * 1348 + 10000 = 12696.
        stats.modelBytes += kBrushInstanceBytes;
        if (!models.insert(&model).second)
            return;
        stats.modelBytes += model.GetMemorySize();
        if (model.GetNumSkins() <= 0)
            return;
        // An index outside the model's skins falls back to skin 0: with 3 skins, -1 and 3 both
        // read skin 0, which exists because of the return above.
        const int skinIndex = brush.GetSkin() >= 0 && brush.GetSkin() < model.GetNumSkins() ? brush.GetSkin() : 0;
        const Skin& skin = model.GetSkin(skinIndex);
        for (int m = 0; m < skin.GetNumMaterials(); ++m) {
            const Material* material = skin.GetMaterial(m);
            for (uint32_t slot = 0; material && slot < material->GetNumTextureSlots(); ++slot) {
                const Texture* texture = material->GetTexture(int(slot));
                addTexture(texture, texture && IsNormalMapFile(texture->GetName()));
            }
        }
    });
    // Environment samples' cube maps are counted per sample.
    world.ForEachInList(OBJ_CLASSID_LIGHT, [&](ObjectClass* object) {
        if (auto* sample = dynamic_cast<EnvSampleObject*>(object); sample && sample->GetCubeMap())
            stats.textureBytes += sample->GetCubeMap()->m_dwByteSize;
    });
    if (auto* terrain = dynamic_cast<TerrainPart*>(&world.GetTerrain())) {
        const Terrain& t = terrain->GetTerrain();
        for (int i = 0; i < int(t.m_Textures.size()); ++i)
            if (const TerrainTexture* layer = t.GetTexture(i)) {
                addTexture(layer->ColorTexture, false);
                addTexture(layer->NormalMap, true);
            }
    }
    return stats;
}

void PrintUsedModels(World& world)
{
    std::vector<ZmfModelRef*> models;
    std::set<const ZmfModelRef*> seen;
    uint64_t total = 0;
    ForEachCountedBrush(world, [&](WorldBrush&, ZmfModelRef& model) {
        if (!seen.insert(&model).second)
            return;
        models.push_back(&model);
        total += model.GetMemorySize();
    });
    // Stable, so models of equal size stay in the order in which the brushes first used them.
    std::stable_sort(models.begin(), models.end(),
                     [](const ZmfModelRef* a, const ZmfModelRef* b) { return a->GetMemorySize() > b->GetMemorySize(); });
    // Whole kilobytes, rounded down: 2047 bytes print as 1 kb.
    LogPrint("Models used %d in %d kb..", int(models.size()), int(total / 1024));
    for (size_t i = 0; i < models.size(); ++i)
        LogPrint(" %d. %s = %d bytes", int(i + 1), models[i]->GetName().c_str(), int(models[i]->GetMemorySize()));
}

} // namespace Zint
