#include "PhotonRender/PhotonTracer.h"

#include "PhotonRender/BakeContext.h"
#include "PhotonRender/Lights.h"
#include "PhotonRender/MersenneTwister.h"
#include "PhotonRender/PhotonMap.h"
#include "PhotonRender/ProgressMonitor.h"
#include "PhotonRender/Scene.h"
#include "PhotonRender/Shading.h"
#include "PhotonRender/Workers.h"

#include <algorithm>
#include <vector>

namespace Zint::photon {

namespace {
bool Stopped(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }
} // namespace

void IPhotonTracer::DistributePhotons(const BakeRenderContext& context, PhotonMap& map, const Scene& scene,
                                      const std::atomic<bool>* stop, photonkit::ProgressMonitor* progress)
{
    m_Stop = stop;
    const int n = scene.GetLightCount();
    if (n == 0)
        return;
    for (int i = 0; i < n; ++i) {
        const ILight* light = scene.GetLight(i);
        if (!light)
            continue;
        if (progress)
            progress->Begin(0, light->m_PhotonCount, 1.0 / n);
        EmitPhotons(context, map, scene, *light, uint32_t(i), progress);
        if (progress)
            progress->Close();
        if (Stopped(m_Stop))
            break;
    }
    if (progress) {
        progress->Close();
        progress->Finish();
    }
}

void IPhotonTracer::EmitPhotons(const BakeRenderContext& context, PhotonMap& map, const Scene& scene,
                                const ILight& light, uint32_t lightIndex, photonkit::ProgressMonitor* progress)
{
    const int n = light.m_PhotonCount;
    const int s0 = map.GetStoredCount();
    const int batches = n > 0 ? (n + kBatchPhotons - 1) / kBatchPhotons : 0;
    struct Batch {
        PhotonMap photons;
        BakeStatistics statistics;
        bool done = false;
    };
    std::vector<Batch> results(static_cast<size_t>(batches));
    photonkit::Workers workers(m_Options.m_Threads);
    // Rounds long enough that the threads seldom wait for the slowest batch of one.
    const int round = std::max(1, 64 * workers.GetConcurrency());
    for (int first = 0; first < batches && !Stopped(m_Stop); first += round) {
        const int count = std::min(round, batches - first);
        workers.For(size_t(count), [&](size_t k) {
            if (Stopped(m_Stop))
                return;
            const int b = first + int(k);
            Batch& batch = results[size_t(b)];
            MersenneTwister random(DeriveStreamSeed(m_Options.m_Seed, lightIndex, uint32_t(b)));
            const BakeRenderContext local{&random, &batch.statistics};
            const int end = std::min(n, (b + 1) * kBatchPhotons);
            for (int i = b * kBatchPhotons; i < end; ++i)
                TracePhoton(local, batch.photons, scene, light.EmitPhoton(random), light.GetPower());
            batch.done = true;
        });
        if (progress)
            progress->Update(std::min(n, (first + count) * kBatchPhotons));
    }
    std::vector<const PhotonMap*> done;
    done.reserve(results.size());
    for (Batch& batch : results) {
        if (!batch.done)
            continue;
        done.push_back(&batch.photons);
        if (context.m_Statistics)
            *context.m_Statistics += batch.statistics;
    }
    map.AppendAll(done, m_Options.m_Threads);
    const int d = map.GetStoredCount() - s0;
    if (d >= 1 && n >= 1)
        map.ScalePhotonPower(1.0f / float(d), m_Options.m_Threads);
}

void GlobalPhotonTracer::TracePhoton(const BakeRenderContext& context, PhotonMap& map, const Scene& scene, Ray ray,
                                     Vector3 power)
{
    bool firstHit = true;
    for (int bounce = 0; bounce < kMaxBounces; ++bounce) {
        if (context.m_Statistics)
            ++context.m_Statistics->m_PhotonRays;
        NormalizeUnlessUnit(ray.direction);
        HitInfo hit;
        uint32_t surfaceId = 0;
        if (!scene.Intersect(context, ray, hit, &surfaceId))
            return;
        Vector3 p, n;
        HitInfo::Resolve(hit, ray, &p, &n, nullptr);
        // A scaled object's transform lengthens its normals; the frame and the cosine need a unit one.
        NormalizeUnlessUnit(n);
        const Frame frame = MakeFrame(n);
        SurfaceSample surface;
        (hit.shader ? *hit.shader : static_cast<const ISurfaceShader&>(GetDefaultSurfaceShader()))
            .GetSurface(hit, surface);
        if (!surface.bdf)
            return;
        if (surface.bdf->IsDiffuse() && !firstHit) {
            if (context.m_Statistics)
                ++context.m_Statistics->m_PhotonsStored;
            map.Store(p, power, -ray.direction, n, int32_t(surfaceId));
        }
        firstHit = false;

        const Vector3& c = surface.color;
        const float q = (c.x + c.y + c.z) / 3.0f;
        const float u = context.m_Random->NextFloat();
        if (q < u || q <= 0.0f)
            return;
        power *= 1.0f / q;

        Vector3 wi = frame.ToLocal(-ray.direction);
        NormalizeUnlessUnit(wi);
        Vector3 wo;
        float pdf = 0.0f, value = 0.0f;
        surface.bdf->Sample(context, wi, wo, pdf, value);
        if (!(pdf > 0.0f))
            return;
        const Vector3 w = frame.ToWorld(wo);
        const float k = value * w.Dot(n) / pdf;
        power = Vector3(power.x * c.x * k, power.y * c.y * k, power.z * c.z * k);
        ray.origin = p + n * 0.0001f;
        ray.direction = w;
    }
}

} // namespace Zint::photon
