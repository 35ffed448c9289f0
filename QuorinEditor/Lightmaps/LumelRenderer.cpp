/*
 * Bakes a lightmap lumel by lumel, and a direction map beside it if one is set. Begin checks the
 * setup and makes a worker; then Step walks the lumels in order, or RenderLumel renders a chosen
 * one with the caller's worker. Both reach RenderLumelWith, which averages Shade over the pixel
 * sampler's points. Shade finds the surface through the lumel map and adds direct light, or one of
 * the special modes, and photon map light. Samplers, random numbers and scratch buffers live in
 * the worker, while the scene, settings and target are shared through the renderer.
 */
#include "Lightmaps/LumelRenderer.h"

#include "Kernel/ConVarTable.h"
#include "Kernel/Report.h"
#include "Lightmaps/DirectionTexture.h"
#include "Lightmaps/LightmapSettings.h"
#include "Lightmaps/LightmapTexture.h"
#include "PhotonRender/Lights.h"
#include "PhotonRender/Scene.h"
#include "PhotonRender/Shading.h"

#include <algorithm>
#include <cmath>

namespace Zint::photon {

namespace {

constexpr int kBuiltInLights = 64;

// Where a lumel's sample lies: position, geometric and shading normal (both facing the viewer), the
// view direction and the surface there.
void CountPrimaryRay(const BakeRenderContext& context)
{
    if (context.m_Statistics)
        ++context.m_Statistics->m_PrimaryRays;
}

// Uses only the upper 3x3 part, so translation is ignored, as suits directions. With a tangent
// frame as the matrix, the result is the dot product with each of its columns.
Vector3 RowTimes3x3(const Vector3& d, const Matrix& m)
{
    return {d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0], d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
            d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2]};
}

// Cosine-weighted about the normal.
Vector3 HemisphereDirection(const SamplePoint& s)
{
    const float a = s.u, b = s.v;
    // The local y axis is the normal. With u = 0.25 the height is 0.5 and the radius sqrt(0.75),
    // about 0.866, so the vector has unit length; v turns it about the axis. The max guards the
    // root against rounding below zero.
    const float r = std::sqrt(std::max(0.0f, 1.0f - a));
    return {std::cos(2.0f * kPi * b) * r, std::sqrt(a), r * std::sin(2.0f * kPi * b)};
}

} // namespace

// The constructor stores the result, so changing the console variable later does not affect an
// existing renderer.
Vector3 GetDefaultLightDirection()
{
    if (l_dmapydef.GetBool())
        return {0.0f, 1.0f, 0.0f};
    return Vector3(0.0f, 0.7f, 0.7f).GetNormalized();
}

// A shading point: HitInfo::Resolve fills p, g and h, and s is the reversed ray direction. The
// sampling frames are built around h, while the gather offset runs along g.
struct Renderer::Point {
    Vector3 p, g, h, s;
    SurfaceSample surface;
};

Renderer::Renderer() : m_DefaultLightDirection(GetDefaultLightDirection()), m_Settings(&GetRenderSettings()) {}

Renderer::~Renderer() = default;

void Renderer::SetLightmap(LightmapTexture* lightmap, const LumelPositionMap* lumelMap)
{
    ZINT_ASSERT_TEXT(lightmap, "lightmap");
    // Two pointers to the same target: Step clears m_CurrentLightmap when the pass is done, while
    // m_PassLightmap stays set for the code that writes lumels.
    m_CurrentLightmap = m_PassLightmap = lightmap;
    m_LumelMap = lumelMap;
}

void Renderer::SetDirectionTarget(DirectionTexture* map, const Matrix* objectMatrix, float w, bool supersample,
                                  const Vector3* fallbackPoint)
{
    // The pointers are kept, not copied, so what they refer to must outlive the pass. A null map
    // turns the direction output off, a null matrix means identity, and a null fallback point
    // selects the default light direction.
    m_DirectionMap = map;
    m_ObjectMatrix = objectMatrix;
    m_DirectionW = w;
    m_DirectionSupersample = supersample;
    m_FallbackPoint = fallbackPoint;
}

// Null restores the global settings. Samplers are built from the settings in MakeWorker, so set
// them before Begin.
void Renderer::SetSettings(const Settings* settings) { m_Settings = settings ? settings : &GetRenderSettings(); }

bool Renderer::Begin(const BakeRenderContext& context)
{
    (void)context;
    // Dropped first, so that after a failed Begin there is no worker and Step does nothing.
    m_Worker.reset();
    if (!m_CurrentLightmap)
        return false;
    m_CurrentX = m_CurrentY = 0;
    m_Processed = 0;
    m_Total = m_CurrentLightmap->GetWidth() * m_CurrentLightmap->GetHeight();
    // Lookups go through this copy, so Begin has to run before RenderLumel as well.
    m_CurrentLumelMap = m_LumelMap;
    if (!m_CurrentLumelMap) {
        ZINT_ASSERT_TEXT(false, "m_CurrentLumelMap");
        m_CurrentLightmap = nullptr;
        return false;
    }
    // MakeWorker builds a stratified sampler for every kind that is not regular, so other kinds
    // are refused here.
    if (m_OcclusionMode && m_OcclusionSamplerKind != REGULAR_SAMPLING &&
        m_OcclusionSamplerKind != STRATIFIED_SAMPLING)
        return false;
    if (m_Settings->IndirectIllum && !m_GlobalPhotonMap) {
        ZINT_ASSERT_TEXT(false, "m_global_pm != NULL");
        return false;
    }
    m_Worker = std::make_unique<LumelWorker>();
    MakeWorker(*m_Worker);
    // An empty lightmap is a successful pass with nothing to do; clearing the target makes Step
    // return at once.
    if (m_Total <= 0)
        m_CurrentLightmap = nullptr;
    return true;
}

// Gives the worker samplers of its own, since generating points overwrites the sampler's list and
// two workers sharing one would disturb each other. The occlusion and gather samplers exist only
// if their mode is on at this moment, so modes must be chosen before the worker is made.
void Renderer::MakeWorker(LumelWorker& worker) const
{
    const Settings& settings = *m_Settings;
    worker.m_PixelSampler = CreateSampler(settings.m_pixelSampling);
    if (worker.m_PixelSampler)
        worker.m_PixelSampler->Prepare();
    worker.m_LightSampler.reset();
    if (settings.DirectIllum) {
        worker.m_LightSampler = CreateSampler(settings.m_lightSampling);
        if (worker.m_LightSampler)
            worker.m_LightSamples.reserve(size_t(worker.m_LightSampler->m_Count));
    }
    worker.m_OcclusionSampler.reset();
    if (m_OcclusionMode) {
        const int w = std::max(1, m_OcclusionSamplesW), h = std::max(1, m_OcclusionSamplesH);
        if (m_OcclusionSamplerKind == REGULAR_SAMPLING)
            worker.m_OcclusionSampler = std::make_unique<RegularSurfaceSampler>(w, h);
        else
            worker.m_OcclusionSampler = std::make_unique<StratifiedSurfaceSampler>(w, h);
        worker.m_OcclusionSampler->Prepare();
    }
    worker.m_PrimaryGather.reset();
    worker.m_SecondaryGather.reset();
    if (settings.IndirectIllum) {
        worker.m_PrimaryGather = CreateSampler(settings.m_primaryGather);
        if (settings.SecondGather)
            worker.m_SecondaryGather = CreateSampler(settings.m_secondaryGather);
    }
    const int lights = m_Scene ? m_Scene->GetLightCount() : 0;
    // Five floats per entry, with one entry more than the lights for the fallback direction in
    // ComputeDirection. With 3 lights the minimum of 64 applies, giving 5 * 65 = 325 floats.
    worker.m_DirectionWeights.assign(size_t(5) * size_t(std::max(lights, kBuiltInLights) + 1), 0.0f);
    worker.m_Cursor = LumelCursor{};
    worker.m_Miss = false;
}

void Renderer::Step(const BakeRenderContext& context)
{
    if (!m_CurrentLightmap || !m_Worker)
        return;
    RenderLumelWith(context, *m_Worker, m_CurrentX, m_CurrentY);
    if (context.m_Statistics)
        ++context.m_Statistics->m_LumelsRendered;
    ++m_Processed;
    // Row by row: a 2x2 map goes (0,0), (1,0), (0,1), (1,1).
    if (m_CurrentX < m_CurrentLightmap->GetWidth() - 1) {
        ++m_CurrentX;
    } else {
        m_CurrentX = 0;
        ++m_CurrentY;
    }
    // Ends the pass. Since Begin fails without a target, SetLightmap must be called again before
    // another one.
    if (m_Processed >= m_Total)
        m_CurrentLightmap = nullptr;
}

void Renderer::RenderLumel(LumelWorker& worker, int x, int y) const
{
    // Counts go to the worker's own statistics, so the caller has to collect them from there.
    const BakeRenderContext context{&worker.m_Random, &worker.m_Statistics};
    RenderLumelWith(context, worker, x, y);
    ++worker.m_Statistics.m_LumelsRendered;
}

void Renderer::RenderLumelWith(const BakeRenderContext& outer, LumelWorker& worker, int x, int y) const
{
    LightmapTexture& target = *m_PassLightmap;
    const int index = x + y * target.GetWidth();
    // Reseeding from the lumel index makes the random numbers independent of the render order and
    // of the worker used. At a width of 8, lumel (3,2) has index 19. Of the outer context only the
    // statistics are passed on.
    worker.m_Random.Seed(DeriveStreamSeed(m_BakeSeed, m_StreamLightmap, uint32_t(index)));
    const BakeRenderContext context{&worker.m_Random, outer.m_Statistics};

    float uc = 0.0f, vc = 0.0f;
    target.GetLumelCenter(x, y, uc, vc);
    const float du = target.GetInvWidth(), dv = target.GetInvHeight();
    ISurfaceSampler* pixels = worker.m_PixelSampler.get();
    // Without a pixel sampler the lumel gets the background colour, and the direction map is not
    // written.
    if (!pixels) {
        target.SetPixel(x, y, m_Scene ? m_Scene->m_Background.x : 0.0f, m_Scene ? m_Scene->m_Background.y : 0.0f,
                        m_Scene ? m_Scene->m_Background.z : 0.0f);
        return;
    }
    // Regular points are not redrawn; those already in the sampler serve each lumel.
    if (pixels->m_type != REGULAR_SAMPLING)
        pixels->Generate(worker.m_Random);
    Vector3 sum;
    int hits = 0;
    for (const SamplePoint& s : pixels->m_Points) {
        // Sample coordinates of 0 to 1 spread over one lumel about its centre: 0.5 lands on the
        // centre, 0.75 a quarter lumel beyond it.
        const Vector3 c = Shade(context, worker, uc + du * (s.u - 0.5f), vc + dv * (s.v - 0.5f));
        if (!worker.m_Miss) {
            sum += c;
            ++hits;
        }
    }
    Vector3 color;
    // Samples that miss the surface are left out of the average, so lumels on a chart's edge are
    // not mixed with background. If 3 of 4 points hit with a sum of 1.5, the colour is 0.5. The
    // sampler's own weight applies only when all points hit.
    if (hits == int(pixels->m_Points.size()) && hits > 0)
        color = sum * pixels->m_Weight;
    else if (hits == 0)
        color = m_Scene ? m_Scene->m_Background : Vector3{};
    else
        color = sum * (1.0f / float(hits));
    target.SetPixel(x, y, color.x, color.y, color.z);

    if (!m_DirectionMap)
        return;
    std::array<float, 4> d{};
    if (m_DirectionSupersample) {
        for (const SamplePoint& s : pixels->m_Points) {
            const std::array<float, 4> one =
                ComputeDirection(context, worker, uc + du * (s.u - 0.5f), vc + dv * (s.v - 0.5f));
            for (int k = 0; k < 4; ++k)
                d[size_t(k)] += one[size_t(k)];
        }
        // The components are weighted one by one and the result is not normalized again, so
        // differing directions give a shorter vector.
        for (float& c : d)
            c *= pixels->m_Weight;
    } else {
        d = ComputeDirection(context, worker, uc, vc);
    }
    m_DirectionMap->SetPixel(x, y, d[0], d[1], d[2], d[3]);
}

// Tries the point itself, then the corners and edge midpoints half a lumel away, then a grid over
// the lumel, and stops at the first success. This lets a lumel whose centre lies just off a
// triangle still find the surface. The probe writes the result through its captured references.
template <class Probe>
bool Renderer::LookUp(float u, float v, Probe&& probe) const
{
    const LightmapTexture& target = *m_PassLightmap;
    if (probe(u, v))
        return true;
    const float hu = 0.5f * target.GetInvWidth(), hv = 0.5f * target.GetInvHeight();
    const float offsets[8][2] = {{-hu, -hv}, {hu, -hv}, {-hu, hv}, {hu, hv}, {hu, 0}, {-hu, 0}, {0, hv}, {0, -hv}};
    for (const auto& o : offsets)
        if (probe(u + o[0], v + o[1]))
            return true;
    const int n = m_LumelSearchGrid;
    const float du = target.GetInvWidth(), dv = target.GetInvHeight();
    // The grid starts at the low corner and leaves out the far edge: with n = 4 the offsets are
    // -0.5, -0.25, 0 and 0.25 lumels. With n = 0 this stage is skipped.
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            if (probe(u - du * 0.5f + float(c) * du / float(n), v - dv * 0.5f + float(r) * dv / float(n)))
                return true;
    return false;
}

bool Renderer::FindSurface(LumelWorker& worker, float u, float v, HitInfo& hit, Ray& ray) const
{
    return LookUp(u, v, [&](float a, float b) { return m_CurrentLumelMap->GetSurfacePoint(a, b, hit, ray, &worker.m_Cursor); });
}

bool Renderer::FindTangentFrame(LumelWorker& worker, float u, float v, Matrix& frame) const
{
    return LookUp(u, v, [&](float a, float b) { return m_CurrentLumelMap->GetTangentFrame(a, b, frame, &worker.m_Cursor); });
}

Vector3 Renderer::Shade(const BakeRenderContext& context, LumelWorker& worker, float u, float v) const
{
    CountPrimaryRay(context);
    const Vector3 background = m_Scene ? m_Scene->m_Background : Vector3{};
    HitInfo hit;
    Ray ray;
    if (!m_Scene || !FindSurface(worker, u, v, hit, ray)) {
        // Tells RenderLumelWith to leave the sample out, since the returned background could
        // equally be a real colour.
        worker.m_Miss = true;
        return background;
    }
    worker.m_Miss = false;
    // The lumel map's ray runs along its face normal, which faces away from the lit side: the resolved
    // normals, turned against the ray, face the side the lightmap shows.
    ray.kind = RAY_LUMEL;
    Point pt;
    pt.s = -ray.direction;
    HitInfo::Resolve(hit, ray, &pt.p, &pt.g, &pt.h);
    if (hit.shader)
        hit.shader->GetSurface(hit, pt.surface);
    const Settings& settings = *m_Settings;
    Vector3 color;
    // The modes exclude each other: visibility comes before occlusion, occlusion before the shadow
    // mask, and plain lighting is used when none is set.
    if (settings.DirectIllum) {
        if (m_VisibilityMode)
            color = VisibilitySum(context, worker, pt);
        else if (m_OcclusionMode)
            color = AmbientOcclusion(context, worker, pt);
        else if (m_ShadowMaskLights)
            color = ShadowMask(context, worker, pt, pt.surface.bdf);
        else {
            color = DirectLight(context, worker, pt, pt.surface.bdf);
            const auto* basic = dynamic_cast<const BasicSurfaceShader*>(hit.shader);
            if (basic && basic->m_Emitter) {
                // Emission is divided by the mean of its channels, so its tint counts and its
                // strength does not: (4,2,0) and (2,1,0) both add (2,1,0). A zero mean is skipped
                // to avoid the division.
                const float mean = (basic->m_Emission.x + basic->m_Emission.y + basic->m_Emission.z) / 3.0f;
                if (mean != 0.0f)
                    color += basic->m_Emission * (1.0f / mean);
            }
        }
    }
    if (settings.IndirectIllum && m_GlobalPhotonMap) {
        const Vector3 indirect = settings.FinalGather ? FinalGather(context, worker, pt, false)
                                                      : GlobalRadiance(context, worker, pt.p, pt.g, pt.s, pt.surface);
        if (m_AddIndirect)
            color += indirect;
    }
    return color;
}

// Returns one light's contribution averaged over the samples it produced. With visibility set, the
// sample colours are summed as they are and f is not used, so it may be null.
Vector3 Renderer::LightSum(const BakeRenderContext& context, LumelWorker& worker, const ILight& light,
                           const Point& pt, const IBDF* f, bool visibility) const
{
    worker.m_LightSamples.clear();
    ISurfaceSampler* sampler = worker.m_LightSampler.get();
    // Points are drawn only for lights that use them, so other lights do not advance the random
    // sequence.
    if (light.UsesSampler() && sampler)
        sampler->Generate(*context.m_Random);
    if (visibility) {
        light.Visibility(context, *m_Scene, pt.p, pt.g, pt.h, sampler, worker.m_LightSamples);
    } else {
        light.Illuminate(context, *m_Scene, pt.p, pt.g, pt.h, sampler, worker.m_LightSamples);
    }
    // The bdf is evaluated in the local space of h, so both directions are converted to it first.
    const Frame frame = MakeFrame(pt.h);
    const Vector3 s = frame.ToLocal(pt.s);
    Vector3 sum;
    for (const LightSample& sample : worker.m_LightSamples) {
        if (visibility)
            sum += sample.color;
        else if (f && sample.color.x + sample.color.y + sample.color.z != 0.0f)
            sum += sample.color * f->Evaluate(context, frame.ToLocal(sample.direction), s);
    }
    if (worker.m_LightSamples.size() > 1)
        sum = sum * (1.0f / float(worker.m_LightSamples.size()));
    return sum;
}

Vector3 Renderer::DirectLight(const BakeRenderContext& context, LumelWorker& worker, const Point& pt,
                              const IBDF* f) const
{
    // A surface that is not diffuse gets nothing here, not even the scene's ambient light.
    if (!f || !f->IsDiffuse())
        return {};
    Vector3 total = m_Scene->m_Ambient;
    for (int i = 0; i < m_Scene->GetLightCount(); ++i)
        if (const ILight* light = m_Scene->GetLight(i))
            total += LightSum(context, worker, *light, pt, f, false);
    return total;
}

Vector3 Renderer::ShadowMask(const BakeRenderContext& context, LumelWorker& worker, const Point& pt,
                             const IBDF* f) const
{
    if (!f || !f->IsDiffuse())
        return {};
    float channel[3] = {0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 3; ++k) {
        const ILight* wanted = (*m_ShadowMaskLights)[size_t(k)];
        if (!wanted)
            continue;
        for (int i = 0; i < m_Scene->GetLightCount(); ++i)
            if (m_Scene->GetLight(i) == wanted) {
                // The channel holds the missing light: a luminance of 0.75 gives 0.25, and a fully
                // shadowed point gives 1. A channel stays 0 if its light is null or not in the
                // scene.
                channel[k] = 1.0f - Luminance(LightSum(context, worker, *wanted, pt, f, false));
                break;
            }
    }
    return {channel[0], channel[1], channel[2]};
}

// Lights are added up, not averaged.
Vector3 Renderer::VisibilitySum(const BakeRenderContext& context, LumelWorker& worker, const Point& pt) const
{
    Vector3 total;
    for (int i = 0; i < m_Scene->GetLightCount(); ++i)
        if (const ILight* light = m_Scene->GetLight(i))
            total += LightSum(context, worker, *light, pt, nullptr, true);
    return total;
}

// The result is the share of unblocked directions, in all three channels: 12 of 16 gives 0.75. The
// directions are already cosine weighted, so each counts the same. Blockers farther away than
// m_OcclusionDistance have no effect.
Vector3 Renderer::AmbientOcclusion(const BakeRenderContext& context, LumelWorker& worker, const Point& pt) const
{
    ISurfaceSampler& sampler = *worker.m_OcclusionSampler;
    const Frame frame = MakeFrame(pt.h);
    sampler.Generate(*context.m_Random);
    int visible = 0;
    for (const SamplePoint& s : sampler.m_Points) {
        const Vector3 d = frame.ToWorld(HemisphereDirection(s));
        if (m_Scene->IsVisible(context, pt.p, pt.g, pt.p + d * m_OcclusionDistance, RAY_SHADOW))
            ++visible;
    }
    const float k = sampler.m_Points.empty() ? 0.0f : float(visible) / float(sampler.m_Points.size());
    return {k, k, k};
}

Vector3 Renderer::FinalGather(const BakeRenderContext& context, LumelWorker& worker, const Point& pt,
                              bool secondary) const
{
    const Settings& settings = *m_Settings;
    ISurfaceSampler* sampler = secondary ? worker.m_SecondaryGather.get() : worker.m_PrimaryGather.get();
    if (!sampler)
        return {};
    const Frame frame = MakeFrame(pt.h);
    Ray ray;
    ray.kind = secondary ? RAY_SECONDARY_GATHER : RAY_PRIMARY_GATHER;
    // The small offset along g keeps gather rays from hitting the surface they start on.
    ray.origin = pt.p + pt.g * 0.001f;
    sampler->Generate(*context.m_Random);
    if (context.m_Statistics)
        (secondary ? context.m_Statistics->m_SecondaryGatherRays : context.m_Statistics->m_PrimaryGatherRays) +=
            sampler->m_Points.size();
    // A secondary gather draws its own points: keep this level's before they are overwritten.
    const std::vector<SamplePoint> points = sampler->m_Points;
    Vector3 sum;
    int hits = 0;
    for (const SamplePoint& s : points) {
        ray.direction = frame.ToWorld(HemisphereDirection(s));
        HitInfo hit;
        // Rays that leave the scene are not counted, so the mean below is over hits only and open
        // directions do not darken it.
        if (!m_Scene->Intersect(context, ray, hit))
            continue;
        ++hits;
        Point at;
        HitInfo::Resolve(hit, ray, &at.p, &at.g, &at.h);
        if (hit.shader)
            hit.shader->GetSurface(hit, at.surface);
        at.s = -ray.direction;
        // Hits nearer than the threshold gather once more instead of reading the photon map
        // directly. The secondary flag stops the recursion after that one extra level.
        if (!secondary && settings.SecondGather && worker.m_SecondaryGather && hit.t < settings.SgDistTh)
            sum += FinalGather(context, worker, at, true);
        else
            sum += GlobalRadiance(context, worker, at.p, at.g, at.s, at.surface);
    }
    if (hits > 1)
        return sum * (1.0f / float(hits));
    return sum;
}

// The caller makes sure the photon map is set. The PRT setting selects a precomputed lookup, which
// ignores the outgoing direction; otherwise the estimate is made from photons, with the worker's
// query as scratch space.
Vector3 Renderer::GlobalRadiance(const BakeRenderContext& context, LumelWorker& worker, const Vector3& p,
                                 const Vector3& g, const Vector3& outgoing, const SurfaceSample& surface) const
{
    const Settings& settings = *m_Settings;
    if (settings.PRT)
        return m_GlobalPhotonMap->LookupPrecomputed(p, g, surface.color, settings.PhSearchDist);
    return m_GlobalPhotonMap->RadianceEstimate(context, p, g, outgoing, surface, settings.m_estimateRadius,
                                               ClampEstimatePhotons(settings.Photons), worker.m_Query);
}

std::array<float, 4> Renderer::ComputeDirection(const BakeRenderContext& context, LumelWorker& worker, float u,
                                                float v) const
{
    CountPrimaryRay(context);
    // Straight along the normal in tangent space, the answer when there is no surface or no
    // tangent frame.
    const std::array<float, 4> up{0.0f, 0.0f, 1.0f, m_DirectionW};
    HitInfo hit;
    Ray ray;
    if (!m_Scene || !m_CurrentLumelMap->GetSurfacePoint(u, v, hit, ray, &worker.m_Cursor))
        return up;
    ray.kind = RAY_LUMEL;
    Vector3 p, g, h;
    HitInfo::Resolve(hit, ray, &p, &g, &h);
    Matrix frame;
    if (!FindTangentFrame(worker, u, v, frame))
        return up;
    const Matrix identity;
    const Matrix& object = m_ObjectMatrix ? *m_ObjectMatrix : identity;
    auto result = [&](const Vector3& d) {
        const Vector3 t = RowTimes3x3(d, frame);
        return std::array<float, 4>{t.x, t.y, t.z, m_DirectionW};
    };

    const int lights = m_Scene->GetLightCount();
    Vector3 direction, color;
    // A single light that reaches the point gives its direction unweighted, with no share for the
    // fallback. If it does not, the general path below ends with the fallback alone.
    if (lights == 1) {
        const ILight* light = m_Scene->GetLight(0);
        if (light && light->GetIncidentLight(context, *m_Scene, p, g, h, direction, color))
            return result(RowTimes3x3(direction, object));
    }
    std::vector<float>& w = worker.m_DirectionWeights;
    // The scene may hold more lights than when the worker was made. The buffer must grow before
    // add writes into it, with room for the fallback entry.
    if (w.size() < size_t(5) * size_t(lights + 1))
        w.resize(size_t(5) * size_t(lights + 1));
    int entries = 0;
    float total = 0.0f;
    auto add = [&](const Vector3& d, float weight) {
        float* e = &w[size_t(5) * size_t(entries++)];
        e[0] = d.x, e[1] = d.y, e[2] = d.z, e[3] = weight, e[4] = weight;
    };
    for (int i = 0; i < lights; ++i) {
        const ILight* light = m_Scene->GetLight(i);
        if (!light || !light->GetIncidentLight(context, *m_Scene, p, g, h, direction, color))
            continue;
        // The clamp keeps one bright light from counting for more than a full share.
        const float weight = std::clamp(Luminance(color), 0.0f, 1.0f);
        add(RowTimes3x3(direction, object), weight);
        total += weight;
    }
    // The fallback fills whatever the lights leave of a total of 1: lights adding up to 0.75 leave
    // it 0.25, and at 1 or more it is not added.
    if (total >= 0.0f && total < 1.0f) {
        Vector3 d;
        if (m_FallbackPoint) {
            d = RowTimes3x3(*m_FallbackPoint - p, object);
            d.NormalizeSafe();
        } else {
            Matrix inverse;
            frame.GetInverseAffine(inverse);
            // The multiplication by the frame in result undoes this inverse, so the default
            // direction is in effect given in tangent space.
            d = RowTimes3x3(m_DefaultLightDirection, inverse);
        }
        add(d, 1.0f - total);
    }
    float largest = 0.0f;
    for (int i = 0; i < entries; ++i)
        largest = std::max(largest, w[size_t(5 * i + 3)]);
    if (!(largest > 0.0f))
        largest = 1.0f;
    float s = 0.0f;
    // Slot 3 keeps the raw weight and slot 4 the one scaled by the largest. Dividing by s then
    // turns them into shares: 0.6, 0.2 and 0.2 scale to 1, 1/3 and 1/3 and end as 0.6, 0.2 and 0.2
    // again.
    for (int i = 0; i < entries; ++i)
        s += (w[size_t(5 * i + 4)] = w[size_t(5 * i + 3)] / largest);
    Vector3 sum;
    for (int i = 0; i < entries; ++i) {
        const float* e = &w[size_t(5 * i)];
        const float n = s > 0.0f ? e[4] / s : e[4];
        sum += Vector3(e[0], e[1], e[2]) * n;
    }
    // The blend is normalized before result takes it into tangent space.
    sum.NormalizeSafe();
    return result(sum);
}

} // namespace Zint::photon
