// The lumel renderer: fills one lightmap texture lumel by lumel. For each lumel it finds the surface
// point under the lumel in the lumel position map, shades it (direct light through the surface's
// scattering function, or light visibility, ambient occlusion or per-light shadow masks), adds the
// indirect light of the global photon map (a final gather over the hemisphere or a direct look-up),
// supersamples the lumel with the pixel sampler and, with a direction map attached, writes the
// direction the light mainly arrives from in the lumel's tangent space.
//
// The renderer holds the pass's configuration; everything a lumel changes (samplers, light samples,
// direction weights, the photon query, the lumel map's triangle cursor, the random stream) lives in a
// LumelWorker, one per thread. Each lumel draws from its own stream, derived from the bake seed, the
// lightmap's stream number and the lumel index, so a lightmap comes out the same for any thread count
// and any order of lumels.
//
//   renderer.SetScene(&scene); renderer.SetLightmap(&texture);
//   if (renderer.Begin(context))
//       while (renderer.IsActive()) renderer.Step(context);     // or RenderLumel on many workers
#pragma once

#include "Lightmaps/LumelPositionMap.h"
#include "PhotonRender/BakeContext.h"
#include "PhotonRender/MersenneTwister.h"
#include "PhotonRender/PhotonMap.h"
#include "PhotonRender/Samplers.h"

#include <array>
#include <memory>
#include <vector>

namespace Zint {

class DirectionTexture;
class LightmapTexture;
class Scene;
struct Settings;

namespace photon {

class IBDF;
class ILight;

// The lights of the shadow channels of a lightmap: red, green, blue and alpha; the renderer reads the
// first three. Lights are compared with the scene's by identity; an empty slot leaves its channel 0.
using ShadowChannelLights = std::array<const ILight*, 4>;

// The default light direction of direction maps in tangent space: (0, 1, 0) with l_dmapydef, else
// (0, 0.7, 0.7) normalised.
Vector3 GetDefaultLightDirection();

// What one thread needs to render lumels of a pass. Made by Renderer::MakeWorker.
struct LumelWorker {
    std::unique_ptr<ISurfaceSampler> m_PixelSampler;
    std::unique_ptr<ISurfaceSampler> m_LightSampler;
    std::unique_ptr<ISurfaceSampler> m_PrimaryGather;
    std::unique_ptr<ISurfaceSampler> m_SecondaryGather;
    std::unique_ptr<ISurfaceSampler> m_OcclusionSampler;
    std::vector<LightSample> m_LightSamples;
    // Five floats per entry: direction x, y, z, weight, normalised weight.
    std::vector<float> m_DirectionWeights;
    NearestPhotons m_Query;
    LumelCursor m_Cursor;
    MersenneTwister m_Random;
    BakeStatistics m_Statistics;
    bool m_Miss = false;
};

class Renderer {
public:
    Renderer();
    virtual ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    void SetScene(const Scene* scene) { m_Scene = scene; }
    void SetGlobalPhotonMap(const PhotonMap* map) { m_GlobalPhotonMap = map; }
    // Asserts the texture. The pass renders its lumel position map (LightmapTexture has none of its
    // own, so the map is handed beside it).
    void SetLightmap(LightmapTexture* lightmap, const LumelPositionMap* lumelMap);
    // The direction map to fill (null detaches it), the matrix whose upper 3x3 turns world directions
    // into the space of the lumel map's tangent frames, the fourth value of every direction texel,
    // whether directions are averaged over the pixel samples, and a point whose direction stands in
    // where the lights leave weight over (null: the default light direction).
    void SetDirectionTarget(DirectionTexture* map, const Matrix* objectMatrix, float w, bool supersample,
                            const Vector3* fallbackPoint);
    void SetAddIndirect(bool add) { m_AddIndirect = add; }
    // The settings the pass reads (the process-wide record until set).
    void SetSettings(const Settings* settings);
    // The seed of the lumels' streams: the bake's seed and the number of the lightmap in the bake.
    void SetRandomStreams(uint32_t bakeSeed, uint32_t lightmap)
    {
        m_BakeSeed = bakeSeed;
        m_StreamLightmap = lightmap;
    }

    // Prepares a pass over the lightmap: false without a lightmap, without its lumel map, without a
    // photon map when indirect light is on, or when the occlusion sampler cannot be built.
    bool Begin(const BakeRenderContext& context);
    // Renders the lumel under the cursor and moves on; after the last one the pass is over.
    void Step(const BakeRenderContext& context);
    bool IsActive() const { return m_CurrentLightmap != nullptr; }

    // The cursor of Step.
    int GetCurrentX() const { return m_CurrentX; }
    int GetCurrentY() const { return m_CurrentY; }
    int GetProcessed() const { return m_Processed; }
    int GetTotal() const { return m_Total; }
    LightmapTexture* GetLightmap() const { return m_CurrentLightmap; }
    const LumelPositionMap* GetLumelMap() const { return m_CurrentLumelMap; }

    // For parallel passes: a worker of this pass, and any lumel of it rendered on that worker (its
    // counters go to the worker's statistics). The pass must have begun; lumels are independent.
    void MakeWorker(LumelWorker& worker) const;
    void RenderLumel(LumelWorker& worker, int x, int y) const;
    // Ends the pass without rendering the rest.
    void EndPass() { m_CurrentLightmap = nullptr; }

    // Written by the compiler before Begin.
    int m_LumelSearchGrid = 0;
    bool m_VisibilityMode = false;
    bool m_OcclusionMode = false;
    int m_OcclusionSamplesW = 24, m_OcclusionSamplesH = 24;
    float m_OcclusionDistance = 10.0f;
    int m_OcclusionSamplerKind = STRATIFIED_SAMPLING;
    const ShadowChannelLights* m_ShadowMaskLights = nullptr;
    // The fallback direction in tangent space where no fallback point is set.
    Vector3 m_DefaultLightDirection;

private:
    struct Point;
    // The probe at the coordinate, then at the eight half-lumel offsets, then over the lumel's search
    // grid; the first success wins.
    template <class Probe>
    bool LookUp(float u, float v, Probe&& probe) const;
    bool FindSurface(LumelWorker& worker, float u, float v, HitInfo& hit, Ray& ray) const;
    bool FindTangentFrame(LumelWorker& worker, float u, float v, Matrix& frame) const;
    Vector3 Shade(const BakeRenderContext& context, LumelWorker& worker, float u, float v) const;
    std::array<float, 4> ComputeDirection(const BakeRenderContext& context, LumelWorker& worker, float u,
                                          float v) const;
    Vector3 LightSum(const BakeRenderContext& context, LumelWorker& worker, const ILight& light, const Point& pt,
                     const IBDF* f, bool visibility) const;
    Vector3 DirectLight(const BakeRenderContext& context, LumelWorker& worker, const Point& pt, const IBDF* f) const;
    Vector3 ShadowMask(const BakeRenderContext& context, LumelWorker& worker, const Point& pt, const IBDF* f) const;
    Vector3 VisibilitySum(const BakeRenderContext& context, LumelWorker& worker, const Point& pt) const;
    Vector3 AmbientOcclusion(const BakeRenderContext& context, LumelWorker& worker, const Point& pt) const;
    Vector3 FinalGather(const BakeRenderContext& context, LumelWorker& worker, const Point& pt, bool secondary) const;
    Vector3 GlobalRadiance(const BakeRenderContext& context, LumelWorker& worker, const Vector3& p, const Vector3& g,
                           const Vector3& outgoing, const SurfaceSample& surface) const;
    void RenderLumelWith(const BakeRenderContext& context, LumelWorker& worker, int x, int y) const;

    const Settings* m_Settings;
    LightmapTexture* m_CurrentLightmap = nullptr;
    LightmapTexture* m_PassLightmap = nullptr;
    const LumelPositionMap* m_LumelMap = nullptr;
    const LumelPositionMap* m_CurrentLumelMap = nullptr;
    DirectionTexture* m_DirectionMap = nullptr;
    const Matrix* m_ObjectMatrix = nullptr;
    float m_DirectionW = 0.0f;
    bool m_DirectionSupersample = false;
    const Vector3* m_FallbackPoint = nullptr;
    const Scene* m_Scene = nullptr;
    const PhotonMap* m_GlobalPhotonMap = nullptr;
    bool m_AddIndirect = true;
    uint32_t m_BakeSeed = 0;
    uint32_t m_StreamLightmap = 0;
    int m_CurrentX = 0, m_CurrentY = 0, m_Processed = 0, m_Total = 0;
    // The worker of Step.
    std::unique_ptr<LumelWorker> m_Worker;
};

} // namespace photon
} // namespace Zint
