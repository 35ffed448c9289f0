/*
 * Stores photons, arranges them as a left-balanced kd-tree held in an array, and estimates light
 * from those nearest a point. Photons are stored or appended, their power is scaled, and Balance
 * then reorders them; the searches need that order, since they find the children of node i at 2i
 * and 2i + 1. Estimates either gather photons directly or, after PrecomputeIrradiance, read the
 * value kept at one nearby photon. Queries leave the map unchanged and keep their working state in
 * a NearestPhotons of the caller's, so several threads can search at once.
 */
#include "PhotonRender/PhotonMap.h"

#include "PhotonRender/BakeContext.h"
#include "PhotonRender/ProgressMonitor.h"
#include "PhotonRender/Shading.h"
#include "PhotonRender/Workers.h"
#include "Platform/win32/HostMemory.h"

#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace Zint {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPiD = 3.141592653589793;

// One entry per value of a packed byte, so decoding needs no trigonometry. Entries hold the lower
// edge of their cell, not its middle: azimuth 64 is exactly a quarter turn.
struct Tables {
    float cosPhi[256], sinPhi[256], cosTheta[256], sinTheta[256];
    Vector3 normals[256];
    Tables()
    {
        for (int i = 0; i < 256; ++i) {
            const double phi = kTwoPi * i / 256.0, theta = kPiD * i / 256.0;
            cosPhi[i] = float(std::cos(phi));
            sinPhi[i] = float(std::sin(phi));
            cosTheta[i] = float(std::cos(theta));
            sinTheta[i] = float(std::sin(theta));
        }
        for (int a = 0; a < 16; ++a)
            for (int i = 0; i < 16; ++i) {
                const double az = a * kPiD / 8.0, po = i * kPiD / 16.0;
                normals[16 * a + i] = Vector3(float(std::cos(az) * std::sin(po)), float(std::cos(po)),
                                              float(std::sin(po) * std::sin(az)));
            }
    }
};

const Tables& GetTables()
{
    // A function-local static is built once, on first use, even when several threads arrive
    // together.
    static const Tables tables;
    return tables;
}

// Azimuth about y from +x toward +z, and the polar angle from +y, both non-negative.
void Angles(const Vector3& d, double& phi, double& theta)
{
    phi = std::atan2(double(d.z), double(d.x));
    if (phi < 0.0)
        phi += kTwoPi;
    // Rounding can push the y of a unit vector just past 1, where acos would return NaN.
    theta = std::acos(std::clamp(double(d.y), -1.0, 1.0));
    // Adding a full turn to a tiny negative angle can round to exactly one turn; the remainder
    // brings that back to 0.
    phi = std::fmod(phi, kTwoPi);
    if (phi < 0.0)
        phi += kTwoPi;
    theta = std::fmod(theta, kTwoPi);
    if (theta < 0.0)
        theta += kTwoPi;
}

inline int Cell(double angle, double scale, int top)
{
    // Truncates to the cell's lower edge and caps the top. A polar angle of pi would otherwise
    // give cell 256, which wraps to 0 in a byte and turns straight down into straight up.
    const double c = angle * scale;
    return c >= double(top) ? top : int(c);
}

inline float Dist2(const float a[3], const float b[3])
{
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

// The cap at 2 keeps the result a valid index into the three coordinates whatever the masked bits
// hold.
inline int AxisOf(const Photon& p) { return std::min(p.flags & PHOTON_AXIS_MASK, 2); }

// Room for `size` photons, at least twice the old room when it grows: new room is asked to be backed
// by large pages before it is first touched (fresh pages are slow to fault in one by one).
void Grow(std::vector<Photon>& photons, size_t size)
{
    if (size <= photons.capacity())
        return;
    // Only the capacity changes, never the size. The buffer is prepared before the insert because
    // the insert is what first touches its pages.
    std::vector<Photon> bigger;
    bigger.reserve(std::max(size, 2 * photons.capacity()));
    HostPrepareBulkBuffer(bigger.data(), bigger.capacity() * sizeof(Photon));
    bigger.insert(bigger.end(), photons.begin(), photons.end());
    photons.swap(bigger);
}

} // namespace

// Expects a unit vector, since the polar angle is taken from y alone.
void EncodeDirection(const Vector3& direction, uint8_t& phi, uint8_t& theta)
{
    double p = 0.0, t = 0.0;
    Angles(direction, p, t);
    phi = uint8_t(Cell(p, 256.0 / kTwoPi, 255));
    theta = uint8_t(Cell(t, 256.0 / kPiD, 255));
}

// Azimuth 64 with polar 128 gives +z, up to rounding. The result is off by up to one cell from the
// direction that was encoded.
Vector3 DecodeDirection(uint8_t phi, uint8_t theta)
{
    const Tables& t = GetTables();
    return {t.sinTheta[theta] * t.cosPhi[phi], t.cosTheta[theta], t.sinTheta[theta] * t.sinPhi[phi]};
}

// The low four bits hold the polar cell and the high four the azimuth cell, matching the 16 * a +
// i layout of the normals table. Straight up packs to 0.
uint8_t PackNormal(const Vector3& normal)
{
    Vector3 n = normal;
    NormalizeUnlessUnit(n);
    double p = 0.0, t = 0.0;
    Angles(n, p, t);
    return uint8_t(Cell(t, 16.0 / kPiD, 15) + 16 * Cell(p, 16.0 / kTwoPi, 15));
}

Vector3 UnpackNormal(uint8_t packed) { return GetTables().normals[packed]; }

// Prepares a query for at most max photons. Slot 0 of the distances holds the squared search
// radius, and found photons go in slots 1 to max, hence the extra element. The arrays only grow,
// so reusing one object over many queries saves allocations.
void NearestPhotons::Begin(const Vector3& position, float radius2, int max)
{
    m_Max = max;
    m_Found = 0;
    m_GotHeap = false;
    m_Position[0] = position.x;
    m_Position[1] = position.y;
    m_Position[2] = position.z;
    if (m_Dist2.size() < size_t(max) + 1) {
        m_Dist2.resize(size_t(max) + 1);
        m_Photons.resize(size_t(max) + 1);
    }
    m_Dist2[0] = radius2;
}

// Element 0 is a placeholder that keeps photon numbers one-based, which the child indices 2i and
// 2i + 1 rely on. The array therefore holds one element more than the stored count.
PhotonMap::PhotonMap() : m_Photons(1) {}

void PhotonMap::GrowBox(const float p[3])
{
    m_BoxMin.x = std::min(m_BoxMin.x, p[0]);
    m_BoxMin.y = std::min(m_BoxMin.y, p[1]);
    m_BoxMin.z = std::min(m_BoxMin.z, p[2]);
    m_BoxMax.x = std::max(m_BoxMax.x, p[0]);
    m_BoxMax.y = std::max(m_BoxMax.y, p[1]);
    m_BoxMax.z = std::max(m_BoxMax.z, p[2]);
}

// The direction must point away from the surface, on the side of its normal, because the estimates
// skip photons whose direction lies behind it. Storing ends the balanced state.
void PhotonMap::Store(const Vector3& position, const Vector3& power, const Vector3& direction, const Vector3& normal,
                      int32_t surfaceId)
{
    Photon p;
    p.position[0] = position.x;
    p.position[1] = position.y;
    p.position[2] = position.z;
    p.surfaceId = surfaceId;
    p.power[0] = power.x;
    p.power[1] = power.y;
    p.power[2] = power.z;
    EncodeDirection(direction, p.phi, p.theta);
    p.normal = PackNormal(normal);
    p.flags = 0;
    m_Photons.push_back(p);
    ++m_StoredCount;
    m_Balanced = false;
    GrowBox(p.position);
}

void PhotonMap::Clear()
{
    // Keeps the placeholder. The box below is reset inside out, so that the first photon stored
    // sets both corners.
    m_Photons.resize(1);
    m_StoredCount = m_HalfStoredCount = 0;
    m_PrevScale = 1;
    m_Balanced = false;
    m_BoxMin = Vector3(1e8f, 1e8f, 1e8f);
    m_BoxMax = Vector3(-1e8f, -1e8f, -1e8f);
}

void PhotonMap::Reserve(size_t photons) { Grow(m_Photons, photons + 1); }

void PhotonMap::Append(const PhotonMap& other) { AppendAll({&other}, 1); }

// Gives every source its own stretch of the array first, so the copies can run in parallel without
// locks. Appending maps of 3 and 2 photons to an empty one gives offsets 1 and 4 and a final size
// of 6.
void PhotonMap::AppendAll(const std::vector<const PhotonMap*>& others, int threads)
{
    std::vector<size_t> offsets(others.size() + 1);
    size_t total = m_Photons.size();
    for (size_t k = 0; k < others.size(); ++k) {
        offsets[k] = total;
        // Less one, because the placeholder of each source is not copied.
        total += others[k]->m_Photons.size() - 1;
    }
    offsets.back() = total;
    Grow(m_Photons, total);
    m_Photons.resize(total);
    photonkit::Workers workers(threads);
    workers.For(others.size(), [&](size_t k) {
        const std::vector<Photon>& from = others[k]->m_Photons;
        std::copy(from.begin() + 1, from.end(), m_Photons.begin() + ptrdiff_t(offsets[k]));
    });
    m_Balanced = false;
    for (const PhotonMap* other : others) {
        m_StoredCount += other->m_StoredCount;
        // An empty map still has its inside-out box, whose corners would stretch this one to the
        // full 1e8.
        if (other->m_StoredCount > 0) {
            const float lo[3] = {other->m_BoxMin.x, other->m_BoxMin.y, other->m_BoxMin.z};
            const float hi[3] = {other->m_BoxMax.x, other->m_BoxMax.y, other->m_BoxMax.z};
            GrowBox(lo);
            GrowBox(hi);
        }
    }
}

// Scales only the photons added since the last call; a second call with nothing new does nothing.
// The mark is an index, so each group of photons must be scaled before Balance mixes it with
// others.
void PhotonMap::ScalePhotonPower(float scale, int threads)
{
    const int first = m_PrevScale, last = m_StoredCount;
    constexpr int kChunk = 1 << 14;
    // Both ends are inclusive: 16384 new photons make one chunk, 16385 make two.
    const int chunks = last >= first ? (last - first) / kChunk + 1 : 0;
    photonkit::Workers workers(threads);
    workers.For(size_t(chunks), [&](size_t k) {
        const int end = std::min(last, first + (int(k) + 1) * kChunk - 1);
        for (int i = first + int(k) * kChunk; i <= end; ++i)
            for (float& c : m_Photons[size_t(i)].power)
                c *= scale;
    });
    m_PrevScale = m_StoredCount + 1;
}

namespace {

// What the balancing moves about in place of the photons: a position and the photon's index.
struct BalanceKey {
    float position[3];
    int32_t index;
};

// Segments of at least this many photons balance their two halves on two threads.
constexpr int kParallelSegment = 1 << 13;
// Photons one task of the balancing's copies takes.
constexpr int kCopyChunk = 1 << 14;

// Quick-select around the median on one axis: pivot at the right end, strict comparisons from both
// sides.
void MedianSplit(BalanceKey* keys, int start, int end, int median, int axis)
{
    auto key = [&](int i) { return keys[i].position[axis]; };
    int left = start, right = end;
    while (right > left) {
        const float v = key(right);
        int i = left - 1, j = right;
        for (;;) {
            // No bound is needed here, because the pivot at the right end stops the scan at the
            // latest; the scan from the right has no such stop and checks against left.
            while (key(++i) < v) {
            }
            while (key(--j) > v && j > left) {
            }
            if (i >= j)
                break;
            std::swap(keys[i], keys[j]);
        }
        // The pivot lands in its final place i. If that is the median, both bounds below pass each
        // other and the loop ends; otherwise only the side holding the median is searched further.
        std::swap(keys[i], keys[right]);
        if (i >= median)
            right = i - 1;
        if (i <= median)
            left = i + 1;
    }
}

// The subtree at `index` from keys start..end within the box. Its two halves are independent: with
// `parallel`, large ones run at once.
void BalanceSegment(Photon* photons, int32_t* balanced, BalanceKey* keys, int index, int start, int end,
                    const Vector3& boxMin, const Vector3& boxMax, bool parallel)
{
    // The root of a left-balanced tree of n nodes: the last level is filled from the left.
    const int n = end - start + 1;
    // For 10 keys m ends at 4; 12 exceeds 10, so the median is the fourth from the end, with 6
    // keys below and 3 above. For 12 keys it is the eighth, with 7 below and 4 above. Those are
    // the subtree sizes of a heap, so the array has no gaps.
    int m = 1;
    while (4 * m <= n)
        m += m;
    const int median = 3 * m <= n ? start - 1 + 2 * m : end - m + 1;

    const Vector3 e = boxMax - boxMin;
    // Splits the longest side of the box; in a cube the tie goes to z.
    const int axis = e.x > e.y && e.x > e.z ? 0 : e.y > e.z ? 1 : 2;
    MedianSplit(keys, start, end, median, axis);
    const int32_t chosen = keys[median].index;
    // Only the index is recorded, as photons must stay put while the keys refer to them by number.
    balanced[index] = chosen;
    Photon& p = photons[chosen];
    p.flags = uint16_t((p.flags & ~PHOTON_AXIS_MASK) | axis);
    const float split = keys[median].position[axis];

    auto lower = [&] {
        if (median <= start)
            return;
        if (start < median - 1) {
            // The child's box ends at the split plane, so the child picks its axis from the space
            // it really covers.
            Vector3 max = boxMax;
            (&max.x)[axis] = split;
            BalanceSegment(photons, balanced, keys, 2 * index, start, median - 1, boxMin, max, parallel);
        } else {
            // A lone key becomes a leaf directly. Its axis bits are not set, which is fine because
            // the searches read the axis only of nodes with children.
            balanced[2 * index] = keys[start].index;
        }
    };
    auto upper = [&] {
        if (median >= end)
            return;
        if (median + 1 < end) {
            Vector3 min = boxMin;
            (&min.x)[axis] = split;
            BalanceSegment(photons, balanced, keys, 2 * index + 1, median + 1, end, min, boxMax, parallel);
        } else {
            balanced[2 * index + 1] = keys[end].index;
        }
    };
    if (parallel && n >= kParallelSegment) {
        tbb::parallel_invoke(lower, upper);
    } else {
        lower();
        upper();
    }
}

} // namespace

// Sorts small keys instead of whole photons, then copies each photon once into its tree position.
// A map with a single photon is already a tree and skips the work.
void PhotonMap::Balance(int threads)
{
    if (m_StoredCount > 1) {
        const int n = m_StoredCount;
        photonkit::Workers workers(threads);
        const bool parallel = workers.GetConcurrency() > 1 && n >= kParallelSegment;
        const size_t chunks = size_t(n / kCopyChunk + 1);
        // Left uninitialised on purpose: the pages are first touched by the copy below, after they
        // have been prepared.
        auto keys = std::make_unique_for_overwrite<BalanceKey[]>(size_t(n) + 1);
        auto balanced = std::make_unique_for_overwrite<int32_t[]>(size_t(n) + 1);
        HostPrepareBulkBuffer(keys.get(), (size_t(n) + 1) * sizeof(BalanceKey));
        HostPrepareBulkBuffer(balanced.get(), (size_t(n) + 1) * sizeof(int32_t));
        balanced[0] = 0;
        workers.For(chunks, [&](size_t k) {
            // Chunks are cut at multiples of 16384 and the first skips index 0. With 20000
            // photons, one takes 1 to 16383 and the other 16384 to 20000.
            const int end = std::min(n, (int(k) + 1) * kCopyChunk - 1);
            for (int i = std::max(1, int(k) * kCopyChunk); i <= end; ++i) {
                const Photon& p = m_Photons[size_t(i)];
                keys[i] = {{p.position[0], p.position[1], p.position[2]}, i};
            }
        });
        const Vector3 boxMin = m_BoxMin, boxMax = m_BoxMax;
        workers.Run([&] {
            BalanceSegment(m_Photons.data(), balanced.get(), keys.get(), 1, 1, n, boxMin, boxMax, parallel);
        });
        // Freed before the second photon array is allocated, which lowers the peak memory.
        keys.reset();
        std::vector<Photon> heap;
        Grow(heap, m_Photons.size());
        heap.resize(m_Photons.size());
        heap[0] = m_Photons[0];
        workers.For(chunks, [&](size_t k) {
            const int end = std::min(n, (int(k) + 1) * kCopyChunk - 1);
            for (int i = std::max(1, int(k) * kCopyChunk); i <= end; ++i)
                heap[size_t(i)] = m_Photons[size_t(balanced[i])];
        });
        m_Photons.swap(heap);
    }
    m_HalfStoredCount = m_StoredCount / 2 - 1;
    m_Balanced = true;
}

// Collects the nearest photons below a node. Begin must have been called, the map must be
// balanced, and the search starts at index 1. The side holding the query is visited first, so that
// the radius may already have shrunk when the far side is considered.
void PhotonMap::LocatePhotons(NearestPhotons& q, int index) const
{
    if (q.m_Max < 1 || index < 1 || index > m_StoredCount)
        return;
    const Photon& p = m_Photons[size_t(index)];
    // Children wherever they exist: a node of a left-balanced tree near the bottom may have only its
    // left child, and every node with an index up to n / 2 has one.
    const int left = 2 * index;
    if (left <= m_StoredCount) {
        const int axis = AxisOf(p);
        const float dist1 = q.m_Position[axis] - p.position[axis];
        const bool hasRight = left + 1 <= m_StoredCount;
        if (dist1 > 0.0f) {
            if (hasRight)
                LocatePhotons(q, left + 1);
            // The far side matters only if the plane is nearer than the current radius. With the
            // plane 2 away, a squared radius of 9 still needs it, while one of 1 does not.
            if (dist1 * dist1 < q.m_Dist2[0])
                LocatePhotons(q, left);
        } else {
            LocatePhotons(q, left);
            if (hasRight && dist1 * dist1 < q.m_Dist2[0])
                LocatePhotons(q, left + 1);
        }
    }

    const float d2 = Dist2(p.position, q.m_Position);
    if (!(d2 < q.m_Dist2[0]))
        return;
    float* dist = q.m_Dist2.data();
    const Photon** found = q.m_Photons.data();
    // Until the list is full, photons are appended unsorted and the radius stays as it was.
    if (q.m_Found < q.m_Max) {
        ++q.m_Found;
        dist[q.m_Found] = d2;
        found[q.m_Found] = &p;
        return;
    }
    const int n = q.m_Found;
    // The first photon too many turns the list into a heap with the farthest on top, built from
    // the last parent upward. Queries that never overflow skip this cost.
    if (!q.m_GotHeap) {
        for (int k = n / 2; k >= 1; --k) {
            int parent = k;
            const Photon* photon = found[k];
            const float d = dist[k];
            while (parent <= n / 2) {
                int j = parent + parent;
                if (j < n && dist[j] < dist[j + 1])
                    ++j;
                if (d >= dist[j])
                    break;
                dist[parent] = dist[j];
                found[parent] = found[j];
                parent = j;
            }
            dist[parent] = d;
            found[parent] = photon;
        }
        q.m_GotHeap = true;
        // From here on the radius is the distance of the farthest photon kept, so the search
        // narrows with every replacement.
        dist[0] = dist[1];
        // A photon farther than every one kept is not among the nearest.
        if (!(d2 < dist[0]))
            return;
    }
    // The new photon replaces the farthest, and larger children move up until its place is found.
    // Putting 2 into 9, 4, 1 drops the 9 and leaves 4, 2, 1, with a squared radius of 4.
    int parent = 1, j = 2;
    while (j <= n) {
        if (j < n && dist[j] < dist[j + 1])
            ++j;
        if (d2 > dist[j])
            break;
        dist[parent] = dist[j];
        found[parent] = found[j];
        parent = j;
        j += j;
    }
    dist[parent] = d2;
    found[parent] = &p;
    dist[0] = dist[1];
}

// Reflected light toward outgoing, from the photons around the point weighted by the surface's
// scattering function. Fewer than eight photons count as too few and give black.
Vector3 PhotonMap::RadianceEstimate(const BakeRenderContext& context, const Vector3& position, const Vector3& normal,
                                    const Vector3& outgoing, const SurfaceSample& surface, float radius, int count,
                                    NearestPhotons& q) const
{
    const int max = std::clamp(std::min(count, m_StoredCount), 0, kMaxQueryPhotons);
    if (max <= 7 || !surface.bdf)
        return {};
    q.Begin(position, radius * radius, max);
    LocatePhotons(q, 1);
    if (q.m_Found <= 7)
        return {};
    const Frame frame = MakeFrame(normal);
    const Vector3 wo = frame.ToLocal(outgoing);
    float sum[3] = {0, 0, 0};
    for (int i = 1; i <= q.m_Found; ++i) {
        const Photon& p = *q.m_Photons[size_t(i)];
        const Vector3 dir = DecodeDirection(p.phi, p.theta);
        // Photons from behind the surface add nothing, though they have taken up places in the
        // search.
        if (normal.Dot(dir) < 0.0f)
            continue;
        const float f = surface.bdf->Evaluate(context, frame.ToLocal(dir), wo);
        for (int c = 0; c < 3; ++c)
            sum[c] += p.power[c] * f;
    }
    // Divides by the area of the search disc, pi times the squared radius. Slot 0 still holds the
    // full radius unless more than max photons were in reach.
    const float k = photon::kInvPi / q.m_Dist2[0];
    return {sum[0] * k * surface.color.x, sum[1] * k * surface.color.y, sum[2] * k * surface.color.z};
}

// Like RadianceEstimate, but with a constant 1 / pi in place of the scattering function. A
// surfaceId of -1 accepts every surface; otherwise the filter acts after the search, so photons of
// other surfaces still use up the count.
Vector3 PhotonMap::DiffuseEstimate(const Vector3& position, const Vector3& normal, const Vector3& color, float radius,
                                   int count, int32_t surfaceId, NearestPhotons& q) const
{
    const int max = std::clamp(std::min(count, m_StoredCount), 0, kMaxQueryPhotons);
    if (max <= 7)
        return {};
    q.Begin(position, radius * radius, max);
    LocatePhotons(q, 1);
    if (q.m_Found <= 7)
        return {};
    float sum[3] = {0, 0, 0};
    for (int i = 1; i <= q.m_Found; ++i) {
        const Photon& p = *q.m_Photons[size_t(i)];
        if (surfaceId != -1 && p.surfaceId != surfaceId)
            continue;
        if (normal.Dot(DecodeDirection(p.phi, p.theta)) < 0.0f)
            continue;
        for (int c = 0; c < 3; ++c)
            sum[c] += p.power[c] * photon::kInvPi;
    }
    const float k = photon::kInvPi / q.m_Dist2[0];
    return {sum[0] * k * color.x, sum[1] * k * color.y, sum[2] * k * color.z};
}

// Evaluates DiffuseEstimate at every step-th photon and keeps the result there for
// LookupPrecomputed. The map must be balanced first. The work runs in rounds of batches, and
// progress is reported between rounds.
void PhotonMap::PrecomputeIrradiance(int spacing, float radius, int count, const std::atomic<bool>* stop,
                                     int32_t surfaceId, photonkit::ProgressMonitor* progress, int threads)
{
    if (progress && m_StoredCount > 0)
        progress->Begin(0, m_StoredCount, 1.0);
    // A spacing below 1 would never move on.
    const int step = std::max(spacing, 1);
    // With 10 photons and a spacing of 4 this is 3, for photons 1, 5 and 9.
    const int total = m_StoredCount >= 1 ? (m_StoredCount - 1) / step + 1 : 0;
    constexpr int kBatch = 256;
    const int batches = (total + kBatch - 1) / kBatch;
    std::vector<Vector3> results(static_cast<size_t>(total));
    // Bytes rather than vector<bool>, whose packed bits could not be written by several tasks at
    // once.
    std::vector<char> done(static_cast<size_t>(batches), 0);
    photonkit::Workers workers(threads);
    const int round = std::max(1, 4 * workers.GetConcurrency());
    auto stopped = [&] { return stop && stop->load(std::memory_order_relaxed); };
    for (int first = 0; first < batches && !stopped(); first += round) {
        const int n = std::min(round, batches - first);
        workers.For(size_t(n), [&](size_t k) {
            // Stopping is checked before a batch, not inside it, so a batch is either complete and
            // marked done or not begun.
            if (stopped())
                return;
            const int b = first + int(k);
            NearestPhotons q;
            const int end = std::min(total, (b + 1) * kBatch);
            for (int s = b * kBatch; s < end; ++s) {
                const Photon& p = m_Photons[size_t(1 + s * step)];
                // White is passed as the colour because the real one is multiplied in at lookup.
                results[size_t(s)] = DiffuseEstimate(Vector3(p.position[0], p.position[1], p.position[2]),
                                                     UnpackNormal(p.normal), Vector3(1, 1, 1), radius, count,
                                                     surfaceId, q);
            }
            done[size_t(b)] = 1;
        });
        if (progress)
            progress->Update(std::min(m_StoredCount, 1 + (first + n) * kBatch * step));
    }
    // Written after the searches, which read the same flags words.
    for (int b = 0; b < batches; ++b) {
        // After a stop, the finished batches are still written; photons of the others are left as
        // they were.
        if (!done[size_t(b)])
            continue;
        for (int s = b * kBatch; s < std::min(total, (b + 1) * kBatch); ++s) {
            Photon& p = m_Photons[size_t(1 + s * step)];
            p.irradiance[0] = results[size_t(s)].x;
            p.irradiance[1] = results[size_t(s)].y;
            p.irradiance[2] = results[size_t(s)].z;
            p.flags |= PHOTON_IRRADIANCE;
        }
    }
    if (progress) {
        progress->Close();
        progress->Finish();
    }
}

// Finds the single nearest photon that carries a precomputed value and a similar normal, shrinking
// radius2 as better ones turn up. The index must exist, as it is read unchecked.
void PhotonMap::LookupWalk(int index, const float q[3], const Vector3& normal, float& radius2,
                           const Photon*& best) const
{
    const Photon& p = m_Photons[size_t(index)];
    const int left = 2 * index;
    if (left <= m_StoredCount) {
        const float dist1 = q[AxisOf(p)] - p.position[AxisOf(p)];
        const bool hasRight = left + 1 <= m_StoredCount;
        if (dist1 > 0.0f) {
            if (hasRight)
                LookupWalk(left + 1, q, normal, radius2, best);
            if (dist1 * dist1 < radius2)
                LookupWalk(left, q, normal, radius2, best);
        } else {
            LookupWalk(left, q, normal, radius2, best);
            if (hasRight && dist1 * dist1 < radius2)
                LookupWalk(left + 1, q, normal, radius2, best);
        }
    }
    // Tested only after the children, because an unsuitable photon still divides the space for
    // those below it. A cosine of 0.9 allows about 26 degrees between the normals.
    if (!(p.flags & PHOTON_IRRADIANCE) || normal.Dot(UnpackNormal(p.normal)) < 0.9f)
        return;
    const float d2 = Dist2(p.position, q);
    if (d2 < radius2) {
        radius2 = d2;
        best = &p;
    }
}

Vector3 PhotonMap::LookupPrecomputed(const Vector3& position, const Vector3& normal, const Vector3& color,
                                     float radius) const
{
    // An empty map has no node 1 for the walk to start from.
    if (m_StoredCount == 0)
        return {};
    const float q[3] = {position.x, position.y, position.z};
    float radius2 = radius * radius;
    const Photon* best = nullptr;
    LookupWalk(1, q, normal, radius2, best);
    // No suitable photon within the radius gives black; there is no fallback to a full estimate
    // here.
    if (!best)
        return {};
    return {best->irradiance[0] * color.x, best->irradiance[1] * color.y, best->irradiance[2] * color.z};
}

} // namespace Zint
