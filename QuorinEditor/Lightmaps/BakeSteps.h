// Steps every bake of the compiler shares: the pass settings put back after a pass, the progress
// texts, filter passes shown in percent, and the walk over the World's brushes.
#pragma once

#include "Lightmaps/LightmapSettings.h"
#include "Lightmaps/LumelPositionMap.h"
#include "Lightmaps/LumelRenderer.h"
#include "Lightmaps/WorldRayQuery.h"
#include "PhotonRender/BakeContext.h"
#include "PhotonRender/MersenneTwister.h"
#include "PhotonRender/Scene.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace Zint {

class DirectionTexture;
class LightmapTexture;
class LumelPositionMap;
class TaskProgress;
class World;
class WorldBrush;

// What one bake holds for its whole run: its counters, the generator of the bake seed and its context,
// the level's geometry, one scene on it, one renderer of the scene with the process-wide settings, one
// lumel position map (tangent frames kept, the default surface shader) and the brushes taken out of
// the quadtree for the brush in hand, put back when it goes.
struct BakeRig {
    explicit BakeRig(World& world);
    ~BakeRig();
    BakeRig(const BakeRig&) = delete;
    BakeRig& operator=(const BakeRig&) = delete;

    World& world;
    BakeStatistics statistics;
    const uint32_t seed;
    const int threads;
    MersenneTwister random;
    const BakeRenderContext context;
    WorldRayQuery geometry;
    Scene scene;
    photon::Renderer renderer;
    LumelPositionMap lumels;
    std::vector<WorldBrush*> excluded;
};

// DirectIllum, IndirectIllum, PixSampleW and PixSampleH as they were, given back when it goes.
class ScopedPassSettings {
public:
    explicit ScopedPassSettings(Settings& settings);
    ~ScopedPassSettings();
    ScopedPassSettings(const ScopedPassSettings&) = delete;
    ScopedPassSettings& operator=(const ScopedPassSettings&) = delete;

private:
    Settings& m_Settings;
    bool m_Direct, m_Indirect;
    int m_W, m_H;
};

// The status text of a format with one name in it.
void ShowStatus(TaskProgress& progress, const char* format, const char* name);
// A counter row's value from a format.
void ShowValue(TaskProgress& progress, int row, const char* format, ...) __attribute__((format(printf, 3, 4)));
// "<done> of <count> (<percent>%)" in a counter row.
void ShowFraction(TaskProgress& progress, int row, int done, int count);
// The captions of rows 1 to 5 and 7 to 10 as every brush bake has them, with its own rows 5 and 10.
void ShowBakeLabels(TaskProgress& progress, const char* row5, const char* row10);

// Blur passes of the lumel map over a texture and a direction map (either may be null), the progress
// i / passes x 100 before pass i.
void BlurPasses(TaskProgress& progress, const LumelPositionMap& lumels, LightmapTexture* texture,
                DirectionTexture* directions, int passes);

// Every brush of the World's brush list, in its order.
void ForEachWorldBrush(World& world, const std::function<void(WorldBrush&)>& visit);

} // namespace Zint
