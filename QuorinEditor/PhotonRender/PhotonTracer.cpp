/*
 * Fills a photon map by following photons from the lights through the scene. Both public entry
 * points lead to TraceLights, which cuts the photons of the lights into batches, runs these on
 * worker threads and calls TracePhoton for each photon. A batch has its own random stream,
 * statistics and photons, so workers share no mutable results; afterwards the calling thread
 * merges the finished batches in order, light by light, and scales each light's photons. Without a
 * stop, the outcome therefore does not depend on how batches fall to threads.
 */
#include "PhotonRender/PhotonTracer.h"

#include "PhotonRender/BakeContext.h"
#include "PhotonRender/Lights.h"
#include "PhotonRender/MersenneTwister.h"
#include "PhotonRender/PhotonMap.h"
#include "PhotonRender/ProgressMonitor.h"
#include "PhotonRender/Scene.h"
#include "PhotonRender/Shading.h"
#include "PhotonRender/Workers.h"

#include <tbb/enumerable_thread_specific.h>

#include <algorithm>
#include <vector>

namespace Zint::photon {

namespace {
// Without a flag nothing is ever stopped. Relaxed order is enough because the flag announces no
// other data.
bool Stopped(const std::atomic<bool>* stop) { return stop && stop->load(std::memory_order_relaxed); }
} // namespace

void IPhotonTracer::DistributePhotons(const BakeRenderContext& context, PhotonMap& map, const Scene& scene,
                                      const std::atomic<bool>* stop, photonkit::ProgressMonitor* progress)
{
    m_Stop = stop;
    const int n = scene.GetLightCount();
    if (n == 0)
        return;
    std::vector<LightToTrace> lights;
    // Empty slots are skipped, but a light keeps its scene index, which seeds its random streams.
    for (int i = 0; i < n; ++i)
        if (const ILight* light = scene.GetLight(i))
            lights.push_back({light, uint32_t(i)});
    TraceLights(context, map, scene, lights, progress, true);
    if (progress) {
        progress->Close();
        progress->Finish();
    }
}

void IPhotonTracer::EmitPhotons(const BakeRenderContext& context, PhotonMap& map, const Scene& scene,
                                const ILight& light, uint32_t lightIndex, photonkit::ProgressMonitor* progress)
{
    // With ranges false, opening and closing the progress range is left to the caller; only
    // updates are sent.
    TraceLights(context, map, scene, {{&light, lightIndex}}, progress, false);
}

void IPhotonTracer::TraceLights(const BakeRenderContext& context, PhotonMap& map, const Scene& scene,
                                const std::vector<LightToTrace>& lights, photonkit::ProgressMonitor* progress,
                                bool ranges)
{
    // The batches of light k are firstBatch[k] .. firstBatch[k + 1] - 1 of the one loop.
    std::vector<int> firstBatch(lights.size() + 1, 0);
    for (size_t k = 0; k < lights.size(); ++k) {
        const int n = lights[k].light->m_PhotonCount;
        // Rounded up, so the last batch may be partial. If kBatchPhotons were 1000, lights with
        // 2500, 0 and 1000 photons would give firstBatch = 0, 3, 3, 4.
        firstBatch[k + 1] = firstBatch[k] + (n > 0 ? (n + kBatchPhotons - 1) / kBatchPhotons : 0);
    }
    const int batches = firstBatch.back();
    struct Batch {
        PhotonMap photons;
        BakeStatistics statistics;
        bool done = false;
    };
    std::vector<Batch> results(static_cast<size_t>(batches));
    // Each thread traces into a map of its own that keeps its room from batch to batch, and a batch
    // keeps a copy of just its photons: no batch's array grows photon by photon.
    tbb::enumerable_thread_specific<PhotonMap> traced;
    photonkit::Workers workers(m_Options.m_Threads);
    // The progress as a light-by-light loop would show it: every light up to the one that holds batch
    // `reached` opened, moved and closed in turn.
    size_t shown = 0;
    bool open = false;
    const double share = lights.empty() ? 1.0 : 1.0 / double(lights.size());
    auto showUpTo = [&](int reached) {
        for (; progress && shown < lights.size(); ++shown) {
            const int n = lights[shown].light->m_PhotonCount;
            if (ranges && !open) {
                progress->Begin(0, n, share);
                open = true;
            }
            const int done = reached - firstBatch[shown];
            // Counted in whole batches, so a partial last one would overshoot: in that example 3
            // batches make 3000, cut to 2500.
            if (done > 0 && n > 0)
                progress->Update(std::min(n, done * kBatchPhotons));
            // With ranges, a light that is just complete is closed and the next one opened;
            // without them, the loop stays on the light.
            if (reached < firstBatch[shown + 1] || (reached == firstBatch[shown + 1] && !ranges))
                return;
            if (ranges) {
                progress->Close();
                open = false;
            }
        }
    };
    // Rounds long enough that the threads seldom wait for the slowest batch of one.
    const int round = std::max(1, 64 * workers.GetConcurrency());
    int reached = 0;
    for (int first = 0; first < batches && !Stopped(m_Stop); first += round) {
        const int count = std::min(round, batches - first);
        // Progress is shown only between rounds, by the calling thread, never from a worker.
        workers.For(size_t(count), [&](size_t k) {
            if (Stopped(m_Stop))
                return;
            const int b = first + int(k);
            // The first entry above b belongs to the light after the owner. With 0, 3, 3, 4, batch
            // 3 finds the entry 4 and so light 2, passing over light 1, which has no batches.
            const auto after = std::upper_bound(firstBatch.begin(), firstBatch.end(), b);
            const size_t owner = size_t(after - firstBatch.begin()) - 1;
            const ILight& light = *lights[owner].light;
            const int own = b - firstBatch[owner];
            Batch& batch = results[size_t(b)];
            // Seeded by light and batch number, not by thread, so a batch traces the same photons
            // wherever it runs.
            MersenneTwister random(DeriveStreamSeed(m_Options.m_Seed, lights[owner].index, uint32_t(own)));
            BakeStatistics statistics;
            const BakeRenderContext local{&random, &statistics};
            PhotonMap& photons = traced.local();
            photons.Clear();
            const int end = std::min(light.m_PhotonCount, (own + 1) * kBatchPhotons);
            for (int i = own * kBatchPhotons; i < end; ++i)
                TracePhoton(local, photons, scene, light.EmitPhoton(random), light.GetPower());
            batch.photons = photons;
            batch.statistics = statistics;
            // Set last; a batch skipped by a stop stays false and is left out of the merge,
            // photons and statistics alike.
            batch.done = true;
        });
        reached = first + count;
        showUpTo(reached);
    }
    // A stop leaves the lights after the one it met unopened, as a light-by-light loop would.
    if (!Stopped(m_Stop))
        showUpTo(batches);
    else if (progress && ranges && open)
        progress->Close();
    // One move of the photons already stored, not one a light.
    size_t total = size_t(map.GetStoredCount());
    for (const Batch& batch : results)
        total += batch.done ? size_t(batch.photons.GetStoredCount()) : 0;
    map.Reserve(total);
    std::vector<const PhotonMap*> done;
    for (size_t k = 0; k < lights.size(); ++k) {
        const int s0 = map.GetStoredCount();
        done.clear();
        for (int b = firstBatch[k]; b < firstBatch[k + 1]; ++b) {
            Batch& batch = results[size_t(b)];
            if (!batch.done)
                continue;
            done.push_back(&batch.photons);
            if (context.m_Statistics)
                *context.m_Statistics += batch.statistics;
        }
        map.AppendAll(done, m_Options.m_Threads);
        const int d = map.GetStoredCount() - s0;
        // Scaling covers the photons added since the previous scaling, so it has to follow each
        // light's append directly. A light that stored nothing is passed over, which also avoids 1
        // / 0.
        if (d >= 1 && lights[k].light->m_PhotonCount >= 1)
            map.ScalePhotonPower(1.0f / float(d), m_Options.m_Threads);
    }
}

// Follows one photon until it leaves the scene, is absorbed or reaches kMaxBounces. Ray and power
// are copies that change with each bounce.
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
        // The first surface hit is not stored, whatever its kind, so the map holds only light that
        // has already been scattered at least once.
        if (surface.bdf->IsDiffuse() && !firstHit) {
            if (context.m_Statistics)
                ++context.m_Statistics->m_PhotonsStored;
            // Stored before this surface's colour is applied: the power is what arrives, and the
            // direction points back to where it came from.
            map.Store(p, power, -ray.direction, n, int32_t(surfaceId));
        }
        firstHit = false;

        const Vector3& c = surface.color;
        const float q = (c.x + c.y + c.z) / 3.0f;
        const float u = context.m_Random->NextFloat();
        // Russian roulette: the photon survives with probability q, the mean of the colour. The
        // second test catches q = 0 with u = 0, which would divide by zero below.
        if (q < u || q <= 0.0f)
            return;
        // Survivors carry the share of those that ended. With colour (0.8, 0.4, 0.3), q is 0.5 and
        // the power doubles; the colour below then makes the factors 1.6, 0.8 and 0.6.
        power *= 1.0f / q;

        Vector3 wi = frame.ToLocal(-ray.direction);
        NormalizeUnlessUnit(wi);
        Vector3 wo;
        float pdf = 0.0f, value = 0.0f;
        surface.bdf->Sample(context, wi, wo, pdf, value);
        // Written this way round so that a NaN pdf ends the path too.
        if (!(pdf > 0.0f))
            return;
        const Vector3 w = frame.ToWorld(wo);
        // Value times cosine over pdf. A bdf with value 1/pi sampled with pdf cosine/pi would give
        // k = 1, leaving only the colour.
        const float k = value * w.Dot(n) / pdf;
        power = Vector3(power.x * c.x * k, power.y * c.y * k, power.z * c.z * k);
        // Lifted off the surface along the normal, so that a ray leaving on that side does not
        // meet it again at distance zero.
        ray.origin = p + n * 0.0001f;
        ray.direction = w;
    }
}

} // namespace Zint::photon
