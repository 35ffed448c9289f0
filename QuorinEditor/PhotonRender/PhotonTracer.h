// Photon tracing: every light of a scene shoots its photons, which bounce diffusely with Russian
// roulette and are stored where they land, except at their first hit. Photons are traced in batches
// of a fixed size, each with its own random stream from the bake seed, the light and the batch index,
// and joined in batch order: the map is the same for any number of threads.
#pragma once

#include "PhotonRender/Ray.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace Zint {

class PhotonMap;
class Scene;
struct BakeRenderContext;

namespace photonkit {
class ProgressMonitor;
}

namespace photon {

class ILight;

struct PhotonTraceOptions {
    uint32_t m_Seed = 0;   // the bake seed
    int m_Threads = 0;     // 0: one per core
};

class IPhotonTracer {
public:
    static constexpr int kBatchPhotons = 256;
    // A path ends after this many bounces: on white walls the roulette never absorbs.
    static constexpr int kMaxBounces = 64;

    virtual ~IPhotonTracer() = default;
    // Every light in order, each with its share 1 / n of the progress. The batches of all the lights
    // are traced in one parallel loop (the lights' photons joined in light and batch order, each light
    // scaled by its own count), so the threads wait for the slowest batch once, not once a light. The
    // stop flag is read between batches; the photons of batches already traced stay and their lights
    // are still scaled. The context's counters receive the sums of every batch.
    virtual void DistributePhotons(const BakeRenderContext& context, PhotonMap& map, const Scene& scene,
                                   const std::atomic<bool>* stop, photonkit::ProgressMonitor* progress);
    // One light (its index names its random streams); the photons stored for it are divided by their
    // number.
    virtual void EmitPhotons(const BakeRenderContext& context, PhotonMap& map, const Scene& scene, const ILight& light,
                             uint32_t lightIndex, photonkit::ProgressMonitor* progress);
    // One photon path, stored into the map (a batch's own map while tracing in parallel).
    virtual void TracePhoton(const BakeRenderContext& context, PhotonMap& map, const Scene& scene, Ray ray,
                             Vector3 power) = 0;

    PhotonTraceOptions m_Options;

protected:
    const std::atomic<bool>* m_Stop = nullptr;

private:
    struct LightToTrace {
        const ILight* light;
        uint32_t index;   // names its random streams
    };
    // The lights' batches in one loop; with `ranges` each light opens and closes its share of the
    // progress, else the progress moves over the photons of the one light.
    void TraceLights(const BakeRenderContext& context, PhotonMap& map, const Scene& scene,
                     const std::vector<LightToTrace>& lights, photonkit::ProgressMonitor* progress, bool ranges);
};

class GlobalPhotonTracer final : public IPhotonTracer {
public:
    void TracePhoton(const BakeRenderContext& context, PhotonMap& map, const Scene& scene, Ray ray,
                     Vector3 power) override;
};

} // namespace photon
} // namespace Zint
