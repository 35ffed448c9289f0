/*
 * Turns the sun and the light objects of the World into renderer lights, shoots photons from them
 * into photon maps and chooses the map the renderer gathers from. Two kinds of scene are filled:
 * one for illumination, whose point lights carry no photons, and one of emitters for the photon
 * tracer. BakePhotonMap ties this together and expects an order: Prepare once, PrepareBrush for
 * each brush after its lights are collected, then Finish. The global settings, the progress
 * window's stop flag and the ambient-cube mode steer these steps from outside their parameters.
 */
#include "Lightmaps/BakeScenes.h"

#include "Kernel/Report.h"
#include "Kernel/TaskProgress.h"
#include "Lightmaps/BakePhases.h"
#include "Lightmaps/PhotonMapView.h"
#include "Lightmaps/LightmapSettings.h"
#include "PhotonRender/Lights.h"
#include "PhotonRender/MersenneTwister.h"
#include "PhotonRender/PhotonMap.h"
#include "PhotonRender/PhotonTracer.h"
#include "PhotonRender/Scene.h"
#include "Visibility/QuadTree.h"
#include "World/Brushes/Brush.h"
#include "World/LightmapDesc.h"
#include "World/Objects/Lights/PointLightObject.h"
#include "World/World.h"

#include <cstdio>

namespace Zint {

namespace {

// The light entries one box query returns at most.
constexpr int kMaxLightQuery = 2048;
// The stream numbers of the sun's photons (one per row) and of a brush's own photon map.
constexpr uint32_t kSunStreams = 0x53554E00u;
constexpr uint32_t kObjectStreams = 0x4F424A00u;

// Hands out the address of the flag, not its value, so that a long trace can notice a stop while
// it runs. Without a progress window the work cannot be stopped.
const std::atomic<bool>* StopFlag(TaskProgress* progress) { return progress ? &progress->m_Stopped : nullptr; }
bool Stopped(const TaskProgress* progress) { return progress && progress->IsStopped(); }

Box3 BrushBox(const WorldBrush& brush)
{
    Box3 box;
    brush.GetAABB(&box);
    return box;
}

// The light objects of the World's quadtree whose entries touch the box, in the order returned.
std::vector<LightObject*> LightsTouching(World& world, const Box3& box)
{
    std::vector<QuadTreeData*> entries(kMaxLightQuery);
    const int n = world.HasQuadTree()
                      ? world.GetQuadTree().QueryBox(box, entries.data(), kMaxLightQuery, LightObject::kLightChannel)
                      : 0;
    // The dynamic_cast drops entries whose owner is some other kind of object, and the second
    // bound keeps the loop inside the buffer.
    std::vector<LightObject*> lights;
    for (int i = 0; i < n && i < kMaxLightQuery; ++i)
        if (auto* light = dynamic_cast<LightObject*>(static_cast<ObjectClass*>(entries[size_t(i)]->m_Owner)))
            lights.push_back(light);
    return lights;
}

// A plain flag, not a count: the end of an inner ScopedAmbientCubeMode would turn it off for an
// outer one too, so the scopes must not nest.
bool s_AmbientCubeMode = false;

// AcubeLRadius while an ambient-cube bake runs and it is above 0.001, else 0.
float AmbientCubeRadius()
{
    const float r = GetLightmapSettings().AcubeLRadius;
    return s_AmbientCubeMode && r > 0.001f ? r : 0.0f;
}

bool SameArea(const ObjectClass& a, const ObjectClass& b) { return a.GetVisArea() == b.GetVisArea(); }

// A light that is on, lightmapped and has photons to shoot.
bool Emits(const LightObject& light)
{
    return light.HasLightFlag(LIGHT_ENABLED) && light.HasLightFlag(LIGHT_LIGHTMAPPED) && light.m_PhotonsCount > 0;
}

// The sun's emission box over a brush: a square of the ambient-cube radius or SunEmitRadius around
// the box's centre, else the box's X and Z extent plus 50 on each side.
void AimSun(photon::DirectionalLight& sun, const WorldBrush& brush)
{
    const LightmapSettings& s = GetLightmapSettings();
    const Box3 box = BrushBox(brush);
    // The Y half extent stays 0 in each case, so the area is flat. By the last rule a brush 40
    // wide in X and 20 in Z gets half extents of 20 + 50 = 70 and 10 + 50 = 60.
    sun.m_Center = box.GetCenter();
    if (const float r = AmbientCubeRadius(); r > 0.0f)
        sun.m_HalfExtent = Vector3(r, 0.0f, r);
    else if (s.SunEmitRadius >= 0.001f)
        sun.m_HalfExtent = Vector3(s.SunEmitRadius, 0.0f, s.SunEmitRadius);
    else
        sun.m_HalfExtent = Vector3((box.max.x - box.min.x) * 0.5f + 50.0f, 0.0f, (box.max.z - box.min.z) * 0.5f + 50.0f);
    // MakeSunLight does not set the count, so a sun that is to shoot photons has to pass through
    // here.
    sun.m_PhotonCount = s.SunPhotons;
}

// A caller that needs separate random streams passes a copy of its scope with another seed.
photon::GlobalPhotonTracer MakeTracer(const BakeScope& scope)
{
    photon::GlobalPhotonTracer tracer;
    tracer.m_Options.m_Seed = scope.seed;
    tracer.m_Options.m_Threads = scope.threads;
    return tracer;
}

void Balance(PhotonMap& map, TaskProgress* progress, int threads)
{
    if (progress) {
        progress->SetProgress(0.0f);
        progress->SetStatusText("Balancing photons...");
    }
    // A stop leaves the photons unbalanced. Callers test for the stop again before they precompute
    // on the map, and Finish balances it before saving.
    if (Stopped(progress))
        return;
    const ScopedBakePhase phase(BakePhase::Balance);
    map.Balance(threads);
    if (progress)
        progress->SetProgress(100.0f);
}

} // namespace

ScopedAmbientCubeMode::ScopedAmbientCubeMode() { s_AmbientCubeMode = true; }
ScopedAmbientCubeMode::~ScopedAmbientCubeMode() { s_AmbientCubeMode = false; }
bool ScopedAmbientCubeMode::IsOn() { return s_AmbientCubeMode; }

void PhotonGenProgress::Report()
{
    if (!m_Progress)
        return;
    if (m_Statistics) {
        char text[32];
        std::snprintf(text, sizeof(text), "%d", int(uint32_t(m_Statistics->m_PhotonRays)));
        m_Progress->SetValue(8, text);
        if (m_ShowPhotons) {
            std::snprintf(text, sizeof(text), "%d", int(uint32_t(m_Statistics->m_PhotonsStored)));
            m_Progress->SetValue(10, text);
        }
    }
    // The position runs from 0 to 1 and the bar in percent: 0.25 shows as 25.
    m_Progress->SetProgress(float(m_Position * 100.0));
}

// One monitor serves several jobs in turn (the sun's photons for each brush, those of the lights,
// the precomputation), so each starts again from position 0 over the range 0 to 1.
void PhotonGenProgress::ResetMonitor()
{
    m_Start = 0.0;
    m_Width = 1.0;
    m_First = 0.0;
    m_Last = 1.0;
    m_Scale = 1.0;
    m_MinStep = 0.01;
    m_Label.clear();
    m_Position = 0.0;
    m_Finished = false;
    m_LastReported = -2.0;
    m_Closed = true;
}

void PhotonSaveProgress::Report()
{
    if (m_Progress)
        m_Progress->SetProgress(float(m_Position * 100.0));
}

// Gives two results: the light as the return value and the ambient colour through the reference.
// The latter is written on each call, as black when SunAmbient is off.
std::unique_ptr<photon::DirectionalLight> MakeSunLight(const World& world, Vector3& ambient)
{
    const LightmapSettings& s = GetLightmapSettings();
    const SunParams& sun = world.GetSun();
    Vector3 color = s.SunDiffuse ? Vector3(s.SunDiffuseC[0], s.SunDiffuseC[1], s.SunDiffuseC[2])
                                 : Vector3(sun.litColor[0], sun.litColor[1], sun.litColor[2]);
    color *= s.SunMult;
    auto light = std::make_unique<photon::DirectionalLight>(sun.direction, color, s.SunEnergy, s.Shadows && s.SunShadows);
    light->m_ShadowIntensity = s.SunShadowIntens;
    // The multiplier applies before the addition: a channel of 0.2 with multiplier 2 and addition
    // 0.1 becomes 0.5.
    ambient = s.SunAmbient ? Vector3(sun.ambient[0], sun.ambient[1], sun.ambient[2]) * s.SunAmbientMul +
                                 Vector3(s.SunAmbientAdd[0], s.SunAmbientAdd[1], s.SunAmbientAdd[2])
                           : Vector3();
    return light;
}

std::unique_ptr<photon::PointLight> MakePointLight(const LightObject& light, bool photons)
{
    const auto* point = dynamic_cast<const PointLightObject*>(&light);
    // Both the class and the kind must say point light. Callers take null as "skip this light".
    if (!point || light.GetKind() != LIGHT_POINT)
        return nullptr;
    float diffuse[4];
    light.GetDiffuseFloats(diffuse);
    const Vector3 color(diffuse[0], diffuse[1], diffuse[2]);
    uint32_t flags = light.HasLightFlag(LIGHT_LIGHTMAP_SHADOW) && GetLightmapSettings().Shadows ? 1u : 0u;
    // Light flag bits from 13 up move to bit 8 and up, and the lower ones fall away, so they
    // cannot disturb the shadow bit 0. Flags 0xA000 (bits 13 and 15) become 0x500, or 0x501 with
    // shadows.
    flags |= (light.GetLightFlags() >> 13) << 8;
    auto out = std::make_unique<photon::PointLight>(light.GetLightPosition(), color * light.m_PhotonEnergy, color,
                                                    light.m_LightmapPower, flags);
    out->m_Range = point->m_Radius + point->m_ExLightmapRad;
    out->m_Scale = point->m_Multiplier * (light.HasLightFlag(LIGHT_BRIGHTNESS_2X) ? 2.0f : 1.0f);
    // A light meant for illumination alone gets a count of 0, whatever its object holds.
    out->m_PhotonCount = photons ? light.m_PhotonsCount : 0;
    return out;
}

void CollectSunLight(const World& world, Scene& scene)
{
    // Clearing first lets one scene serve brush after brush; CollectBrushLights relies on this
    // call for it.
    scene.ClearLights();
    if (GetLightmapSettings().Sun)
        scene.AddLight(MakeSunLight(world, scene.m_Ambient));
}

void CollectBrushLights(World& world, const LightmapDesc* desc, Scene& scene, const WorldBrush& brush,
                        photon::ShadowChannelLights* table)
{
    const LightmapSettings& s = GetLightmapSettings();
    CollectSunLight(world, scene);
    Box3 box = BrushBox(brush);
    const Vector3 widen(s.ExLightRadius, s.ExLightRadius, s.ExLightRadius);
    // Lights just outside the brush can still reach it, so the search box grows on each side: with
    // ExLightRadius 10, an extent of 0 to 4 becomes -10 to 14.
    box = Box3(box.min - widen, box.max + widen);
    // Slots that no light matches below must read as null rather than keep the light of an earlier
    // call.
    if (table)
        table->fill(nullptr);
    for (LightObject* light : LightsTouching(world, box)) {
        if (!light->HasLightFlag(LIGHT_ENABLED) || !light->HasLightFlag(LIGHT_LIGHTMAPPED))
            continue;
        if (s.UseVisArea && light->HasLightFlag(LIGHT_LIGHT_AREA_ONLY) && !SameArea(*light, brush))
            continue;
        std::unique_ptr<photon::PointLight> point = MakePointLight(*light, false);
        if (!point)
            continue;
        if (table && desc) {
            // For the shadow channels the light's shadow mask replaces the brightness scale
            // MakePointLight computed.
            point->m_Scale = static_cast<const PointLightObject*>(light)->m_ShadowMask;
            const ObjectRef* refs[4] = {&desc->m_ShadowMaskLight, &desc->m_Lights[0], &desc->m_Lights[1],
                                        &desc->m_Lights[2]};
            // Slot 0 is the shadow mask light and slots 1 to 3 are m_Lights[0] to m_Lights[2]. The
            // search ends at the first match, so a light referenced twice fills the lower slot
            // alone.
            for (size_t slot = 0; slot < 4; ++slot)
                if (refs[slot]->GetPtr() == light) {
                    (*table)[slot] = point.get();
                    break;
                }
        }
        // Ownership passes to the scene, while the table keeps a bare pointer. Its entries must
        // not be used once the scene has dropped its lights, as the next collection into it does.
        scene.AddLight(std::move(point));
    }
}

void CollectListedLights(Scene& scene, const std::vector<LightObject*>& lights)
{
    scene.ClearLights();
    for (LightObject* light : lights)
        if (std::unique_ptr<photon::PointLight> point = light ? MakePointLight(*light, false) : nullptr) {
            // Overwrites the flags from MakePointLight: shadows are on whatever the settings or
            // the light say, and the bits above are dropped. Null entries of the list are skipped.
            point->m_Flags = 1;
            scene.AddLight(std::move(point));
        }
}

// Adds to the scene without clearing it, so the caller has to pass a fresh one, as
// BuildObjectPhotonMap does.
void CollectPhotonEmitters(World& world, Scene& scene, const WorldBrush& brush)
{
    const LightmapSettings& s = GetLightmapSettings();
    if (s.Sun) {
        std::unique_ptr<photon::DirectionalLight> sun = MakeSunLight(world, scene.m_Ambient);
        AimSun(*sun, brush);
        scene.AddLight(std::move(sun));
    }
    Box3 box = BrushBox(brush);
    // The ambient-cube radius replaces the brush's size altogether: a radius of 100 searches a
    // cube 200 wide around the centre, however large the brush is.
    if (const float r = AmbientCubeRadius(); r > 0.0f) {
        const Vector3 centre = box.GetCenter(), reach(r, r, r);
        box = Box3(centre - reach, centre + reach);
    } else {
        const Vector3 widen(s.ExLightRadius, s.ExLightRadius, s.ExLightRadius);
        box = Box3(box.min - widen, box.max + widen);
    }
    for (LightObject* light : LightsTouching(world, box)) {
        if (!Emits(*light))
            continue;
        // Photon emission heeds the GI area flag, while CollectBrushLights heeds the light area
        // flag, so one light can be limited in the one and not in the other.
        if (s.UseVisArea && light->HasLightFlag(LIGHT_GI_AREA_ONLY) && !SameArea(*light, brush))
            continue;
        if (std::unique_ptr<photon::PointLight> point = MakePointLight(*light, true))
            scene.AddLight(std::move(point));
    }
}

void DistributeSunPhotons(const BakeScope& scope, PhotonMap& map, PhotonGenProgress* monitor, TaskProgress* progress,
                          const LightmapBakeList& list, const BakeRenderContext& context)
{
    Scene scene(scope.geometry);
    // Needed just to satisfy MakeSunLight; photon tracing here does not use the value.
    Vector3 ambient;
    const int n = int(list.size());
    for (int k = 0; k < n; ++k) {
        const WorldBrush& brush = *list[size_t(k)].brush;
        if (monitor && progress) {
            monitor->ResetMonitor();
            char text[300];
            std::snprintf(text, sizeof(text), "%s (%d of %d)", brush.GetName(), k + 1, n);
            progress->SetValue(4, text);
        }
        // The scene is shared by all rows, so without this the suns aimed at earlier brushes would
        // shoot again.
        scene.ClearLights();
        std::unique_ptr<photon::DirectionalLight> sun = MakeSunLight(scope.world, ambient);
        AimSun(*sun, brush);
        scene.AddLight(std::move(sun));
        // Each brush's photons draw from streams of their own.
        BakeScope row = scope;
        // The stream follows from the row number, not from the brush, so another order of the list
        // gives a brush other photons.
        row.seed = DeriveStreamSeed(scope.seed, kSunStreams + uint32_t(k), 0);
        MakeTracer(row).DistributePhotons(context, map, scene, StopFlag(progress), monitor);
        if (Stopped(progress))
            break;
    }
}

void DistributeLightPhotons(const BakeScope& scope, const LightmapBakeList& list, PhotonGenProgress* monitor,
                            TaskProgress* progress, const BakeRenderContext& context, PhotonMap& map)
{
    const LightmapSettings& s = GetLightmapSettings();
    if (monitor && progress) {
        progress->SetStatusText("Distributing photons from lights...");
        monitor->ResetMonitor();
    }
    Scene scene(scope.geometry);
    // Walks all light objects of the World rather than a box around a brush, because this map
    // serves the whole list. The lights are gathered into one scene and traced together.
    const ListClassHead* lights = scope.world.GetObjectList(OBJ_CLASSID_LIGHT);
    for (ListClass* node = lights ? lights->GetHead() : nullptr; node; node = node->m_next) {
        auto* light = dynamic_cast<LightObject*>(World::ToObject(node));
        if (!light || !Emits(*light))
            continue;
        if (s.UseVisArea && light->HasLightFlag(LIGHT_GI_AREA_ONLY)) {
            // A light limited to its area stays if at least one brush of the list shares that
            // area; with an empty list it is left out.
            bool shared = false;
            for (const LightmapBakeEntry& row : list)
                shared = shared || (row.brush && SameArea(*light, *row.brush));
            if (!shared)
                continue;
        }
        if (std::unique_ptr<photon::PointLight> point = MakePointLight(*light, true))
            scene.AddLight(std::move(point));
    }
    MakeTracer(scope).DistributePhotons(context, map, scene, StopFlag(progress), monitor);
}

std::unique_ptr<PhotonMap> BuildGlobalPhotonMap(const BakeScope& scope, const BakeRenderContext& context,
                                                TaskProgress* progress, const LightmapBakeList& list,
                                                bool precomputeAll)
{
    auto map = std::make_unique<PhotonMap>();
    PhotonGenProgress monitor(progress, context.m_Statistics, true);
    PhotonGenProgress* shown = progress ? &monitor : nullptr;
    ScopedBakePhase phase(BakePhase::Photons);
    if (GetLightmapSettings().Sun) {
        if (progress)
            progress->SetStatusText("Distributing photons from sunlight...");
        DistributeSunPhotons(scope, *map, shown, progress, list, context);
    }
    if (!Stopped(progress))
        DistributeLightPhotons(scope, list, shown, progress, context, *map);
    // Balance times a phase of its own and phases do not nest, so this one has to end first.
    phase.Stop();
    Balance(*map, progress, scope.threads);
    // Callers pass false for precomputeAll when PRTSurfaceId is set, since PrepareBrush then does
    // this step for each brush with its identifier.
    if (!Stopped(progress) && GetRenderSettings().PRT && precomputeAll)
        PrecomputeRadianceTransfer(progress, monitor, *map, -1, scope.threads);
    return map;
}

std::unique_ptr<PhotonMap> BuildObjectPhotonMap(const BakeScope& scope, const WorldBrush& brush,
                                                const BakeRenderContext& context, TaskProgress* progress,
                                                bool precompute)
{
    auto map = std::make_unique<PhotonMap>();
    Scene scene(scope.geometry);
    CollectPhotonEmitters(scope.world, scene, brush);
    PhotonGenProgress monitor(progress, context.m_Statistics, true);
    if (progress)
        progress->SetStatusText("Distributing photons...");
    BakeScope own = scope;
    // Seeded by the brush's identifier rather than its place in the list, so the order of the bake
    // does not change its streams.
    own.seed = DeriveStreamSeed(scope.seed, kObjectStreams, brush.GetIdentifier());
    ScopedBakePhase phase(BakePhase::Photons);
    MakeTracer(own).DistributePhotons(context, *map, scene, StopFlag(progress), progress ? &monitor : nullptr);
    phase.Stop();
    Balance(*map, progress, scope.threads);
    if (!Stopped(progress) && GetRenderSettings().PRT && precompute)
        PrecomputeRadianceTransfer(progress, monitor, *map,
                                   GetLightmapSettings().PRTSurfaceId ? int32_t(brush.GetIdentifier()) : -1,
                                   scope.threads);
    return map;
}

void PrecomputeRadianceTransfer(TaskProgress* progress, PhotonGenProgress& monitor, PhotonMap& map, int32_t surfaceId,
                                int threads)
{
    const Settings& s = GetRenderSettings();
    if (progress) {
        progress->SetStatusText("Precomputing radiance transfer..");
        progress->SetProgress(0.0f);
        // The monitor is touched just when there is a window to report to; both builders balance
        // the map before they come here.
        monitor.ResetMonitor();
    }
    const ScopedBakePhase phase(BakePhase::Precompute);
    map.PrecomputeIrradiance(s.PhSpacing, s.PhSearchDist, s.Photons, StopFlag(progress), surfaceId,
                             progress ? &monitor : nullptr, threads);
}

void BakePhotonMap::Prepare(TaskProgress& progress, const LightmapBakeList& list)
{
    const LightmapSettings& ls = GetLightmapSettings();
    // Without indirect light no map is built or loaded, and m_Map stays as it was.
    if (!GetRenderSettings().IndirectIllum)
        return;
    if (!ls.LoadPhotonmap.empty()) {
        progress.SetStatusText("Load photon map");
        PhotonSaveProgress monitor(&progress);
        m_Map = LoadPhotonMap(ls.LoadPhotonmap, &monitor);
        if (m_Map) {
            // No photons were traced for a loaded map, so the counter shown to the user is set
            // from the file's own count.
            m_Context.m_Statistics->m_PhotonsStored = uint64_t(m_Map->GetStoredCount());
            m_Renderer.SetGlobalPhotonMap(m_Map.get());
            // Returning here makes a loaded map win over PerObjPhotons. A failed load falls
            // through and the photons are traced as usual.
            return;
        }
        LogPrint("WARNING: Failed to load photon map <%s>", ls.LoadPhotonmap.c_str());
    }
    if (ls.PerObjPhotons)
        m_PerObject = true;
    else
        m_Map = BuildGlobalPhotonMap(m_Scope, m_Context, &progress, list, !ls.PRTSurfaceId);
    // In per-object mode this passes null unless a map is already held; PrepareBrush supplies one
    // for each brush that has lights.
    m_Renderer.SetGlobalPhotonMap(m_Map.get());
}

void BakePhotonMap::PrepareBrush(TaskProgress& progress, const WorldBrush& brush, const Scene& scene)
{
    Settings& rs = GetRenderSettings();
    const int lights = scene.GetLightCount();
    // The brush's own photons come first, so that its indirect pass is decided on its own map.
    if (rs.IndirectIllum && m_PerObject && lights > 0) {
        progress.SetProgress(0.0f);
        progress.SetValue(1, "Photons");
        progress.SetValue(2, "");
        progress.SetValue(3, "");
        // The renderer holds a bare pointer to the old map, which the assignment below destroys,
        // so it must let go first.
        m_Renderer.SetGlobalPhotonMap(nullptr);
        m_Map = BuildObjectPhotonMap(m_Scope, brush, m_Context, &progress, true);
        m_Renderer.SetGlobalPhotonMap(m_Map.get());
    }
    // Indirect light is dropped when there is neither map nor light, when a per-object brush has
    // no lights (m_Map may then still be that of an earlier brush), or when the map is empty. A
    // shared map with photons keeps it even for a brush with no lights of its own. The caller has
    // to restore the flag before the next brush.
    if ((!m_Map && lights == 0) || (m_PerObject && lights == 0) || (m_Map && m_Map->GetStoredCount() == 0)) {
        rs.IndirectIllum = false;
    } else if (rs.IndirectIllum && !m_PerObject && GetLightmapSettings().PRTSurfaceId && rs.PRT && m_Map) {
        PhotonGenProgress monitor(&progress, m_Context.m_Statistics, true);
        PrecomputeRadianceTransfer(&progress, monitor, *m_Map, int32_t(brush.GetIdentifier()), m_Scope.threads);
    }
}

void BakePhotonMap::Finish(TaskProgress& progress)
{
    const LightmapSettings& ls = GetLightmapSettings();
    // Comes before all else because the map may be moved away below, and the renderer must not
    // keep a pointer to it.
    m_Renderer.SetGlobalPhotonMap(nullptr);
    if (!m_Map || ls.SavePhotonmap.empty())
        return;
    // Clears the stop, as Balance returns at once while it is set; the photons traced so far can
    // thus still be saved.
    if (progress.IsStopped())
        progress.Reset();
    // A stop before the balance leaves the photons in their stored order: the file holds the tree.
    if (!m_Map->IsBalanced())
        Balance(*m_Map, &progress, m_Scope.threads);
    progress.SetStatusText("Saving photon map..");
    progress.SetProgress(0.0f);
    PhotonSaveProgress monitor(&progress);
    // The map is handed on after a successful save and m_Map is then empty; if saving fails, it
    // stays here. In per-object mode it is the map of the last brush that had one built.
    if (m_Map->Save(ls.SavePhotonmap, &monitor))
        OfferShownPhotonMap(ls.SavePhotonmap, std::move(m_Map));
}

} // namespace Zint
