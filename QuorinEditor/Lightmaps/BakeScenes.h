// The level's sun and point lights as the photon renderer's scenes, and the photon maps a bake
// traces from them: one for a whole bake list or one per brush, balanced, with the radiance-transfer
// precomputation, reporting through the two progress monitors of the bakes.
#pragma once

#include "Lightmaps/LightmapBake.h"
#include "Lightmaps/LumelRenderer.h"
#include "PhotonRender/BakeContext.h"
#include "PhotonRender/ProgressMonitor.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Zint {

class LightObject;
class PhotonMap;
class PointLightObject;
class Scene;
class TaskProgress;
class World;
class WorldBrush;

namespace photon {
class DirectionalLight;
class IRayQuery;
class PointLight;
} // namespace photon

// What the scene builders of one bake share: the level, its geometry as the rays see it, the bake seed (the photon streams) and the
// threads the tracer uses (0: every core).
struct BakeScope {
    World& world;
    const photon::IRayQuery* geometry = nullptr;
    uint32_t seed = 0;
    int threads = 0;
};

// The photons' progress: the position as the window's percent, row 8 the photon rays and, when asked,
// row 10 the photons stored.
class PhotonGenProgress final : public photonkit::ProgressMonitor {
public:
    PhotonGenProgress(TaskProgress* progress, const BakeStatistics* statistics, bool showPhotons)
        : m_Progress(progress), m_Statistics(statistics), m_ShowPhotons(showPhotons)
    {
    }
    void Report() override;
    // Back to the fields of a new monitor.
    void ResetMonitor();

private:
    TaskProgress* m_Progress;
    const BakeStatistics* m_Statistics;
    bool m_ShowPhotons;
};

// A photon map file's progress: the position as the window's percent.
class PhotonSaveProgress final : public photonkit::ProgressMonitor {
public:
    explicit PhotonSaveProgress(TaskProgress* progress) : m_Progress(progress) {}
    void Report() override;

private:
    TaskProgress* m_Progress;
};

// While an ambient-cube bake runs, the photon sources of a brush (the sun's emission square and the
// light search box) reach AcubeLRadius around its box's centre when that is above 0.001.
class ScopedAmbientCubeMode {
public:
    ScopedAmbientCubeMode();
    ~ScopedAmbientCubeMode();
    ScopedAmbientCubeMode(const ScopedAmbientCubeMode&) = delete;
    ScopedAmbientCubeMode& operator=(const ScopedAmbientCubeMode&) = delete;
    static bool IsOn();
};

// The sun of the settings and the World's sun parameters; with it the scene's ambient colour.
std::unique_ptr<photon::DirectionalLight> MakeSunLight(const World& world, Vector3& ambient);
// A point light object as a renderer light: null for any other kind of light. With `photons` it
// carries the object's photon count.
std::unique_ptr<photon::PointLight> MakePointLight(const LightObject& light, bool photons);

// The scene of one brush's lightmap: the sun when it is on, and the "Lightmaped" point lights
// around the brush's box (widened by ExLightRadius) that its visibility area lets through. With a
// table, lights referenced by the description fill its shadow channels.
void CollectBrushLights(World& world, const LightmapDesc* desc, Scene& scene, const WorldBrush& brush,
                        photon::ShadowChannelLights* table);
// The given point lights alone, each casting shadows, without photon counts.
void CollectListedLights(Scene& scene, const std::vector<LightObject*>& lights);
// The sun alone, when it is on.
void CollectSunLight(const World& world, Scene& scene);
// The photon sources for one brush: the sun aimed at the brush's box and the point lights near it
// that emit photons.
void CollectPhotonEmitters(World& world, Scene& scene, const WorldBrush& brush);

// The sun's photons aimed at each row's brush in turn; ends after the brush in hand on a stop.
void DistributeSunPhotons(const BakeScope& scope, PhotonMap& map, PhotonGenProgress* monitor, TaskProgress* progress,
                          const LightmapBakeList& list, const BakeRenderContext& context);
// The photons of every light of the level that emits them for the list's brushes.
void DistributeLightPhotons(const BakeScope& scope, const LightmapBakeList& list, PhotonGenProgress* monitor,
                            TaskProgress* progress, const BakeRenderContext& context, PhotonMap& map);
// One map for a whole bake list: the sun's and the lights' photons, balanced unless stopped, and
// precomputed for every surface when the radiance transfer is on and asked for. Also a stopped
// (unbalanced) map is returned.
std::unique_ptr<PhotonMap> BuildGlobalPhotonMap(const BakeScope& scope, const BakeRenderContext& context,
                                                TaskProgress* progress, const LightmapBakeList& list,
                                                bool precomputeAll);
// The photons of the emitters around one brush, balanced unless stopped.
std::unique_ptr<PhotonMap> BuildObjectPhotonMap(const BakeScope& scope, const WorldBrush& brush,
                                                const BakeRenderContext& context, TaskProgress* progress,
                                                bool precompute);
// The photon map's precomputed irradiance for one surface (-1: every surface).
void PrecomputeRadianceTransfer(TaskProgress* progress, PhotonGenProgress& monitor, PhotonMap& map, int32_t surfaceId,
                                int threads);

// The photon map a brush bake gathers its indirect light from, as the bake is set up (only while
// IndirectIllum is on): the file LoadPhotonmap names, else one map per brush with PerObjPhotons,
// else one map for the whole bake list. The renderer is given the map in hand.
class BakePhotonMap {
public:
    BakePhotonMap(const BakeScope& scope, const BakeRenderContext& context, photon::Renderer& renderer)
        : m_Scope(scope), m_Context(context), m_Renderer(renderer)
    {
    }
    // The bake's set-up; a file that does not load is said and the map is traced instead.
    void Prepare(TaskProgress& progress, const LightmapBakeList& list);
    // The map for one brush whose lights the scene holds: IndirectIllum is switched off for the brush
    // when nothing can be gathered; in per-brush mode its own photons are traced; otherwise, with PRT
    // and PRTSurfaceId, the global map is precomputed for the brush's surface.
    void PrepareBrush(TaskProgress& progress, const WorldBrush& brush, const Scene& scene);
    // The end of the bake: the map in hand saved to SavePhotonmap when that names a file (after a stop
    // too) and offered to the photon map view.
    void Finish(TaskProgress& progress);

private:
    const BakeScope& m_Scope;
    const BakeRenderContext& m_Context;
    photon::Renderer& m_Renderer;
    std::unique_ptr<PhotonMap> m_Map;
    bool m_PerObject = false;
};

} // namespace Zint
