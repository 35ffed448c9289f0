// The global photon map: photons stored where they land, balanced into a left-balanced kd-tree in
// heap order, and nearest-photon queries with a bounded max-heap. Queries are read-only and may run
// on many threads at once: each brings its own NearestPhotons.
#pragma once

#include "PhotonRender/Ray.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zint {

struct BakeRenderContext;

namespace photonkit {
class ProgressMonitor;
}

struct Photon {
    float position[3] = {0, 0, 0};
    int32_t surfaceId = 0;
    float power[3] = {0, 0, 0};
    uint8_t phi = 0, theta = 0;        // the direction back toward where the photon came from
    float irradiance[3] = {0, 0, 0};   // meaningful with PHOTON_IRRADIANCE
    uint8_t normal = 0;                // polar cell + 16 x azimuth cell
    uint16_t flags = 0;                // bits 0-1: split axis; PHOTON_IRRADIANCE
};

constexpr uint16_t PHOTON_AXIS_MASK = 0x3;
constexpr uint16_t PHOTON_IRRADIANCE = 0x4;
// Every bit a photon record's flags may carry.
constexpr uint16_t PHOTON_DEFINED_FLAGS = PHOTON_AXIS_MASK | PHOTON_IRRADIANCE;

// Direction and normal encodings of a photon record.
void EncodeDirection(const Vector3& direction, uint8_t& phi, uint8_t& theta);
Vector3 DecodeDirection(uint8_t phi, uint8_t theta);
uint8_t PackNormal(const Vector3& normal);
Vector3 UnpackNormal(uint8_t packed);

// A query's candidates: element 0 of the distances is the current search radius squared, elements
// 1..found the squared distances of the photons found.
struct NearestPhotons {
    int m_Max = 0;
    int m_Found = 0;
    bool m_GotHeap = false;
    float m_Position[3] = {0, 0, 0};
    std::vector<float> m_Dist2;
    std::vector<const Photon*> m_Photons;

    void Begin(const Vector3& position, float radius2, int max);
};

class PhotonMap {
public:
    // What one query may ask for.
    static constexpr int kMaxQueryPhotons = 9999;

    PhotonMap();

    void Store(const Vector3& position, const Vector3& power, const Vector3& direction, const Vector3& normal,
               int32_t surfaceId);
    // Back to a map without photons; the room stays for the next photons.
    void Clear();
    // Room for this many photons in all (at least twice the old room when it grows), so that appends
    // up to it do not move the photons again.
    void Reserve(size_t photons);
    // Appends the other map's photons (in their order) and grows the box by its box.
    void Append(const PhotonMap& other);
    // Append of every map in turn, the photons copied on `threads` threads (0: every core).
    void AppendAll(const std::vector<const PhotonMap*>& others, int threads = 0);
    // Multiplies the power of the photons stored since the last scaling, on `threads` threads (0: every
    // core).
    void ScalePhotonPower(float scale, int threads = 1);
    // The kd-tree, on `threads` threads (0: every core): the same tree for any number.
    void Balance(int threads = 0);
    // True after Balance (or a load) until photons are stored or appended again.
    bool IsBalanced() const { return m_Balanced; }

    // Photons within the query's radius, nearest first kept when there are more than its maximum.
    void LocatePhotons(NearestPhotons& query, int index) const;
    Vector3 RadianceEstimate(const BakeRenderContext& context, const Vector3& position, const Vector3& normal,
                             const Vector3& outgoing, const SurfaceSample& surface, float radius, int count,
                             NearestPhotons& query) const;
    // Photons of the surface id (-1: of every surface) arriving from the front.
    Vector3 DiffuseEstimate(const Vector3& position, const Vector3& normal, const Vector3& color, float radius,
                            int count, int32_t surfaceId, NearestPhotons& query) const;
    // Diffuse estimates at every spacing-th photon, stored in the photons. Parallel on `threads`
    // threads (0: every core) with the same result for any number; a stop request (read between
    // batches) keeps what was computed.
    void PrecomputeIrradiance(int spacing, float radius, int count, const std::atomic<bool>* stop, int32_t surfaceId,
                              photonkit::ProgressMonitor* progress, int threads = 0);
    Vector3 LookupPrecomputed(const Vector3& position, const Vector3& normal, const Vector3& color,
                              float radius) const;

    // The big-endian ".qpm" file, which holds the balanced tree; false for a map that is not balanced
    // and when it cannot be written (an old file stays).
    bool Save(const std::string& path, photonkit::ProgressMonitor* progress) const;

    int GetStoredCount() const { return m_StoredCount; }
    int GetHalfStoredCount() const { return m_HalfStoredCount; }
    // Photons 1..stored count; 0 is a dummy.
    const Photon& GetPhoton(int i) const { return m_Photons[size_t(i)]; }
    const Vector3& GetBoxMin() const { return m_BoxMin; }
    const Vector3& GetBoxMax() const { return m_BoxMax; }

private:
    friend std::unique_ptr<PhotonMap> ParsePhotonMap(const uint8_t*, size_t, photonkit::ProgressMonitor*);
    void GrowBox(const float p[3]);
    void LookupWalk(int index, const float q[3], const Vector3& normal, float& radius2, const Photon*& best) const;

    int m_StoredCount = 0;
    int m_HalfStoredCount = 0;
    int m_PrevScale = 1;
    bool m_Balanced = false;
    std::vector<Photon> m_Photons;
    Vector3 m_BoxMin{1e8f, 1e8f, 1e8f};
    Vector3 m_BoxMax{-1e8f, -1e8f, -1e8f};
};

// Reads a ".qpm" file; null when it cannot be read or is not a sound photon map (a tree that is not in
// heap order and flags with bits the format does not define are warned).
std::unique_ptr<PhotonMap> LoadPhotonMap(const std::string& path, photonkit::ProgressMonitor* progress);
// The same from the file's bytes.
std::unique_ptr<PhotonMap> ParsePhotonMap(const uint8_t* data, size_t size, photonkit::ProgressMonitor* progress);

} // namespace Zint
