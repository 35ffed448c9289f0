/*
 * Tests the in-memory photon map: its kd-tree, the searches and estimates that run on it, the
 * packed directions, the power scaling, and the work spread over threads. Maps are filled with
 * Store, turned into a heap-ordered tree by Balance, and then queried through a NearestPhotons
 * object that is set up anew with Begin for a direct search. Results are held against slower but
 * simpler computations, such as a scan over the photons, a single-threaded balance or storing
 * photons one by one. Photon indices start at 1, and the children of node i are 2i and 2i + 1.
 */
#include "PhotonRender/BakeContext.h"
#include "PhotonRender/MersenneTwister.h"
#include "PhotonRender/PhotonMap.h"
#include "PhotonRender/ProgressMonitor.h"
#include "PhotonRender/Shading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstring>
#include <set>

namespace Zint::Test {

namespace {

// The box is size by size / 2 by size / 4, so x is the longest side at first and the other axes
// come into play as the tree narrows. The map is returned unbalanced, with power (1, 2, 3) and
// surface ids cycling through 0, 1 and 2.
PhotonMap RandomMap(int n, uint32_t seed, float size = 10.0f)
{
    MersenneTwister random(seed);
    PhotonMap map;
    for (int i = 0; i < n; ++i) {
        const Vector3 p(random.NextFloat() * size, random.NextFloat() * size * 0.5f, random.NextFloat() * size * 0.25f);
        map.Store(p, Vector3(1, 2, 3), Vector3(0, 1, 0), Vector3(0, 1, 0), int32_t(i % 3));
    }
    return map;
}

Vector3 Pos(const Photon& p) { return {p.position[0], p.position[1], p.position[2]}; }

// Every node splits its subtree on its axis.
void ExpectLeftBalanced(const PhotonMap& map)
{
    const int n = map.GetStoredCount();
    std::vector<int> stack;
    for (int i = 1; i <= n; ++i) {
        // Without a left child there is no right one either, so the node is a leaf and its axis
        // does not matter.
        if (2 * i > n)
            continue;
        const Photon& node = map.GetPhoton(i);
        const int axis = node.flags & PHOTON_AXIS_MASK;
        ASSERT_LE(axis, 2);
        for (int side = 0; side < 2; ++side) {
            // Walks the subtree below one child. For n = 5 and i = 1 the left side visits 2, 5 and
            // 4 and the right side visits 3; indices past n are dropped.
            stack.assign(1, 2 * i + side);
            while (!stack.empty()) {
                const int j = stack.back();
                stack.pop_back();
                if (j > n)
                    continue;
                const float v = map.GetPhoton(j).position[axis];
                if (side == 0) {
                    ASSERT_LE(v, node.position[axis]) << i << " " << j;
                } else {
                    ASSERT_GE(v, node.position[axis]) << i << " " << j;
                }
                stack.push_back(2 * j);
                stack.push_back(2 * j + 1);
            }
        }
    }
}

} // namespace

TEST(PhotonMapTest, BalancedHeapIsLeftBalancedAndKeepsEveryPhoton)
{
    // The sizes around 8 and 32 change how the bottom level of the heap is filled; 4097 leaves two
    // photons on a level of its own.
    for (int n : {2, 3, 4, 5, 6, 7, 8, 9, 10, 31, 32, 33, 1000, 4097}) {
        PhotonMap map = RandomMap(n, uint32_t(n));
        // Multisets keep duplicates, so a photon that was lost or placed twice would change the
        // collection of x values.
        std::multiset<float> before, after;
        for (int i = 1; i <= n; ++i)
            before.insert(map.GetPhoton(i).position[0]);
        map.Balance();
        EXPECT_EQ(map.GetHalfStoredCount(), n / 2 - 1);
        for (int i = 1; i <= n; ++i)
            after.insert(map.GetPhoton(i).position[0]);
        EXPECT_EQ(before, after) << n;
        ExpectLeftBalanced(map);
    }
    PhotonMap one = RandomMap(1, 1);
    one.Balance();
    // With integer division 1 / 2 - 1 is -1, which means that no node has children to visit.
    EXPECT_EQ(one.GetHalfStoredCount(), -1);
}

TEST(PhotonMapTest, NearestPhotonsEqualABruteForceSearch)
{
    const int n = 5000;
    PhotonMap map = RandomMap(n, 77u);
    map.Balance();
    MersenneTwister random(5u);
    NearestPhotons query;
    for (int k : {1, 2, 7, 8, 50, 137, 500}) {
        for (float radius : {0.3f, 2.0f, 100.0f}) {
            for (int trial = 0; trial < 6; ++trial) {
                const Vector3 q(random.NextFloat() * 10.0f, random.NextFloat() * 5.0f, random.NextFloat() * 2.5f);
                std::vector<std::pair<float, int>> all;
                for (int i = 1; i <= n; ++i) {
                    const float d2 = (Pos(map.GetPhoton(i)) - q).GetSquaredLength();
                    // Strictly less, so a photon exactly on the radius is left out of the expected
                    // set.
                    if (d2 < radius * radius)
                        all.emplace_back(d2, i);
                }
                // Pairs sort by squared distance first, so cutting the list to k keeps the nearest
                // ones. When fewer than k lie inside the radius, all of them stay.
                std::sort(all.begin(), all.end());
                all.resize(std::min(all.size(), size_t(k)));
                // Begin takes the squared radius, and the search starts at node 1, the root of the
                // tree.
                query.Begin(q, radius * radius, k);
                map.LocatePhotons(query, 1);
                ASSERT_EQ(query.m_Found, int(all.size())) << k << " " << radius;
                // The found photons occupy slots 1 to m_Found; slot 0 is not a result. A set is
                // compared because the search may return them in a different order from the sorted
                // list.
                std::set<const Photon*> found(query.m_Photons.begin() + 1, query.m_Photons.begin() + 1 + query.m_Found);
                for (const auto& [d2, i] : all)
                    ASSERT_TRUE(found.count(&map.GetPhoton(i))) << "k " << k << " radius " << radius;
                // Once the query has turned its results into a heap, slot 0 of the distances holds
                // the current search limit, which must have shrunk to the squared distance of the
                // farthest photon kept.
                if (query.m_GotHeap)
                    EXPECT_FLOAT_EQ(query.m_Dist2[0], all.back().first);
            }
        }
    }
}

TEST(PhotonMapTest, EstimatesNeedEightPhotonsAndAreBoundedByTheMap)
{
    BakeStatistics stats;
    MersenneTwister random(1u);
    const BakeRenderContext context{&random, &stats};
    const photon::LambertianBRDF brdf;
    const SurfaceSample surface{&brdf, Vector3(1, 1, 1)};
    NearestPhotons query;
    PhotonMap empty;
    // An empty map must give black from all three lookups, although it has never been balanced.
    EXPECT_EQ(empty.RadianceEstimate(context, {}, {0, 1, 0}, {0, 1, 0}, surface, 1.0f, 50, query), Vector3());
    EXPECT_EQ(empty.DiffuseEstimate({}, {0, 1, 0}, {1, 1, 1}, 1.0f, 50, -1, query), Vector3());
    EXPECT_EQ(empty.LookupPrecomputed({}, {0, 1, 0}, {1, 1, 1}, 1.0f), Vector3());

    // Photons at one point arriving from above with power 1 each.
    for (int count : {7, 8, 20}) {
        PhotonMap map;
        for (int i = 0; i < count; ++i)
            map.Store({0.01f * float(i), 0, 0}, {1, 1, 1}, {0, 1, 0}, {0, 1, 0}, 5);
        map.Balance();
        // Asking for more than the map holds finds them all; the radius stays the one asked for.
        const Vector3 e = map.DiffuseEstimate({0, 0, 0}, {0, 1, 0}, {1, 1, 1}, 1.0f, 100000, -1, query);
        const Vector3 r = map.RadianceEstimate(context, {0, 0, 0}, {0, 1, 0}, {0, 1, 0}, surface, 1.0f, 100000, query);
        if (count <= 7) {
            EXPECT_EQ(e, Vector3());
            EXPECT_EQ(r, Vector3());
            continue;
        }
        // One factor of 1 / pi comes from the diffuse reflection and the other from the disc area
        // pi * r * r with r = 1. Eight photons give 8 / 9.87, about 0.81. Had the radius shrunk to
        // the farthest photon, the result would be far larger.
        const float expected = float(count) * photon::kInvPi * photon::kInvPi;
        EXPECT_NEAR(e.x, expected, 1e-4f);
        EXPECT_NEAR(r.y, expected, 1e-4f);
        // Asking for fewer than eight, none or a negative number gives black without a search.
        for (int asked : {7, 0, -5})
            EXPECT_EQ(map.DiffuseEstimate({0, 0, 0}, {0, 1, 0}, {1, 1, 1}, 1.0f, asked, -1, query), Vector3()) << asked;
        // A query for zero photons goes straight to the search here, which must find nothing and
        // not write into its empty result list.
        query.Begin({0, 0, 0}, 1.0f, 0);
        map.LocatePhotons(query, 1);
        EXPECT_EQ(query.m_Found, 0);
        // Another surface's photons, and photons from behind, do not count.
        EXPECT_EQ(map.DiffuseEstimate({0, 0, 0}, {0, 1, 0}, {1, 1, 1}, 1.0f, 100, 6, query), Vector3());
        EXPECT_EQ(map.DiffuseEstimate({0, 0, 0}, {0, -1, 0}, {1, 1, 1}, 1.0f, 100, 5, query), Vector3());
    }
}

TEST(PhotonMapTest, DirectionAndNormalBytes)
{
    uint8_t phi = 0, theta = 0;
    // The azimuth is slightly negative, so it has to be brought round by a full turn and then fall
    // into the last of the 256 cells instead of wrapping to 0.
    EncodeDirection(Vector3(std::cos(-1e-4f), 0.0f, std::sin(-1e-4f)), phi, theta);   // just below 2 pi
    EXPECT_EQ(phi, 255);
    EncodeDirection(Vector3(0, -1, 0), phi, theta);
    // Straight down is the closed end of the polar range, so it must stay in the last cell rather
    // than overflow to 0.
    EXPECT_EQ(theta, 255);
    EncodeDirection(Vector3(0, 1, 0), phi, theta);
    EXPECT_EQ(theta, 0);
    MersenneTwister random(9u);
    for (int i = 0; i < 1000; ++i) {
        const Vector3 d = SampleSphere(random.NextFloat(), random.NextFloat());
        EncodeDirection(d, phi, theta);
        // A dot product of 0.999 allows an error of about 2.6 degrees, while 0.88 for the coarser
        // normal allows about 28. The factor 3 checks that packing does not depend on the length
        // of the normal.
        EXPECT_GT(DecodeDirection(phi, theta).Dot(d), 0.999f);
        EXPECT_GT(UnpackNormal(PackNormal(d * 3.0f)).Dot(d), 0.88f);   // cells of 11.25 by 22.5 degrees
    }
    EXPECT_EQ(PackNormal(Vector3(0, 1, 0)), 0);
    // Up gives 0 and down gives 15, so the polar cell sits in the low four bits, with 16 cells of
    // 11.25 degrees; the azimuth takes the high four.
    EXPECT_EQ(PackNormal(Vector3(0, -1, 0)), 15);
}

namespace {
// Counts reports and, if given a flag, raises it at the second one, so a run is interrupted from
// inside its own progress call. The flag is borrowed and must outlive the run.
struct Counter : photonkit::ProgressMonitor {
    void Report() override
    {
        ++reports;
        if (stop && reports == 2)
            stop->store(true);
    }
    int reports = 0;
    std::atomic<bool>* stop = nullptr;
};
} // namespace

TEST(PhotonMapTest, PrecomputedIrradianceIsTheSameForAnyThreadsAndLookupsFilterIt)
{
    PhotonMap base = RandomMap(6000, 3u);
    base.Balance();
    // Both copies start from the same balanced tree, and base itself stays without irradiance for
    // the comparisons below.
    PhotonMap one = base, eight = base;
    one.PrecomputeIrradiance(3, 1.5f, 60, nullptr, -1, nullptr, 1);
    Counter progress;
    eight.PrecomputeIrradiance(3, 1.5f, 60, nullptr, -1, &progress, 8);
    EXPECT_GE(progress.reports, 2);
    NearestPhotons query;
    for (int i = 1; i <= base.GetStoredCount(); ++i) {
        const Photon& a = one.GetPhoton(i);
        const Photon& b = eight.GetPhoton(i);
        ASSERT_EQ(a.flags, b.flags);
        ASSERT_EQ(std::memcmp(a.irradiance, b.irradiance, sizeof(a.irradiance)), 0);
        // A spacing of 3 marks photons 1, 4, 7 and so on, which makes 2000 of the 6000.
        ASSERT_EQ((a.flags & PHOTON_IRRADIANCE) != 0, (i - 1) % 3 == 0) << i;
        // Photon 121 is one of the marked ones. Its stored value must equal an estimate made
        // directly at its position, with its unpacked normal, a white reflectance and the same
        // radius and photon limit.
        if (i == 1 + 3 * 40) {
            const Vector3 e = base.DiffuseEstimate(Pos(a), UnpackNormal(a.normal), {1, 1, 1}, 1.5f, 60, -1, query);
            EXPECT_EQ(e, Vector3(a.irradiance[0], a.irradiance[1], a.irradiance[2]));
        }
    }
    // The lookup takes the nearest photon with an irradiance and a normal within about 25.8 degrees.
    const Photon& marked = one.GetPhoton(1);
    const Vector3 at = Pos(marked);
    // The tiny radius leaves the marked photon itself as the nearest candidate. The reflectance of
    // 2 must come out as a factor on the stored irradiance, which was computed for 1.
    const Vector3 got = one.LookupPrecomputed(at, {0, 1, 0}, {2, 2, 2}, 0.001f);
    EXPECT_EQ(got, Vector3(marked.irradiance[0] * 2, marked.irradiance[1] * 2, marked.irradiance[2] * 2));
    // This normal is 90 degrees from the stored one, so the photon is passed over and the result
    // is black.
    EXPECT_EQ(one.LookupPrecomputed(at, {1, 0, 0}, {1, 1, 1}, 0.001f), Vector3());
    // The radius covers the whole map, but no photon in base has an irradiance, so there is
    // nothing to find.
    EXPECT_EQ(base.LookupPrecomputed(at, {0, 1, 0}, {1, 1, 1}, 100.0f), Vector3());

    // A stop keeps what the batches in hand computed and leaves the rest; a spacing of 0 moves on.
    PhotonMap stopped = base;
    std::atomic<bool> stop{false};
    Counter stopper;
    stopper.stop = &stop;
    // A spacing of 0 taken literally would never leave the first photon. The monitor raises the
    // flag during the run, so at the end some photons are marked and some are not.
    stopped.PrecomputeIrradiance(0, 1.5f, 60, &stop, -1, &stopper, 1);
    int marks = 0;
    for (int i = 1; i <= stopped.GetStoredCount(); ++i)
        marks += (stopped.GetPhoton(i).flags & PHOTON_IRRADIANCE) ? 1 : 0;
    EXPECT_GT(marks, 0);
    EXPECT_LT(marks, stopped.GetStoredCount());
}

TEST(PhotonMapTest, ScalingTouchesOnlyThePhotonsSinceTheLastScale)
{
    PhotonMap map;
    map.Store({0, 0, 0}, {2, 2, 2}, {0, 1, 0}, {0, 1, 0}, 1);
    map.ScalePhotonPower(0.5f);
    map.Store({1, 0, 0}, {4, 4, 4}, {0, 1, 0}, {0, 1, 0}, 1);
    map.Store({2, 0, 0}, {4, 4, 4}, {0, 1, 0}, {0, 1, 0}, 1);
    // Photons 2 and 3 go from 4 to 1, while photon 1 keeps the 1 it got from 2 * 0.5. Scaling it a
    // second time would leave 0.25. This is how one map can hold several lights, each with its own
    // factor.
    map.ScalePhotonPower(0.25f);
    EXPECT_EQ(map.GetPhoton(1).power[0], 1.0f);
    EXPECT_EQ(map.GetPhoton(2).power[1], 1.0f);
    EXPECT_EQ(map.GetPhoton(3).power[2], 1.0f);
    EXPECT_EQ(map.GetBoxMax().x, 2.0f);
    EXPECT_EQ(map.GetBoxMin().x, 0.0f);
}

namespace {

// The balancing as it was written first, one thread moving photon indices: the tree every thread
// count must give.
struct ReferenceBalance {
    std::vector<Photon> photons;
    std::vector<int32_t> source, balanced;

    float Key(int i, int axis) const { return photons[size_t(source[size_t(i)])].position[axis]; }
    // Quickselect: partitions around the last key and goes on only in the part that holds the
    // median, until the median is in its sorted place with no larger key before it and no smaller
    // one after it. With median 4, the keys 5 1 4 2 3 become 2 1 3 5 4 after pivot 3, then 2 1 3 4
    // 5 after pivot 4.
    void Split(int start, int end, int median, int axis)
    {
        int left = start, right = end;
        while (right > left) {
            const float v = Key(right, axis);
            int i = left - 1, j = right;
            for (;;) {
                // The pivot at the right end stops this scan, while the one from the right needs
                // the test against left. Both stop at equal keys, which decides the order of ties
                // and therefore the exact tree.
                while (Key(++i, axis) < v) {
                }
                while (Key(--j, axis) > v && j > left) {
                }
                if (i >= j)
                    break;
                std::swap(source[size_t(i)], source[size_t(j)]);
            }
            std::swap(source[size_t(i)], source[size_t(right)]);
            if (i >= median)
                right = i - 1;
            if (i <= median)
                left = i + 1;
        }
    }
    // Places the median of source[start..end] at the given node and recurses into both sides. lo
    // and hi are the box of the segment; they are passed by reference, so each narrowing is undone
    // after its recursion.
    void Segment(int index, int start, int end, Vector3& lo, Vector3& hi)
    {
        const int n = end - start + 1;
        int m = 1;
        while (4 * m <= n)
            m += m;
        // Picks the median so that the heap has no holes, with m the power of two for which 4 * m
        // exceeds n. For n = 6, m is 2 and the median is the fourth, leaving 3 and 2 photons. For
        // n = 5 it is also the fourth, leaving 3 and 1.
        const int median = 3 * m <= n ? start - 1 + 2 * m : end - m + 1;
        const Vector3 e = hi - lo;
        // The longest side wins, with ties going to the later axis, so a cube splits on z. Another
        // rule for ties would give a valid but different tree.
        const int axis = e.x > e.y && e.x > e.z ? 0 : e.y > e.z ? 1 : 2;
        Split(start, end, median, axis);
        balanced[size_t(index)] = source[size_t(median)];
        Photon& p = photons[size_t(source[size_t(median)])];
        // Replaces the axis bits and keeps the photon's other flags.
        p.flags = uint16_t((p.flags & ~PHOTON_AXIS_MASK) | axis);
        const float split = p.position[axis];
        if (median > start) {
            if (start < median - 1) {
                const float keep = (&hi.x)[axis];
                (&hi.x)[axis] = split;
                Segment(2 * index, start, median - 1, lo, hi);
                (&hi.x)[axis] = keep;
            } else {
                // A lone photon becomes a leaf directly, without a split, so its flags stay as
                // they were.
                balanced[size_t(2 * index)] = source[size_t(start)];
            }
        }
        if (median < end) {
            if (median + 1 < end) {
                const float keep = (&lo.x)[axis];
                (&lo.x)[axis] = split;
                Segment(2 * index + 1, median + 1, end, lo, hi);
                (&lo.x)[axis] = keep;
            } else {
                balanced[size_t(2 * index + 1)] = source[size_t(end)];
            }
        }
    }
    // The photons of the map in heap order.
    std::vector<Photon> Run(const PhotonMap& map)
    {
        const int n = map.GetStoredCount();
        photons.assign(1, map.GetPhoton(0));
        for (int i = 1; i <= n; ++i)
            photons.push_back(map.GetPhoton(i));
        source.resize(size_t(n) + 1);
        for (int i = 0; i <= n; ++i)
            source[size_t(i)] = i;
        balanced.assign(size_t(n) + 1, 0);
        Vector3 lo = map.GetBoxMin(), hi = map.GetBoxMax();
        if (n > 1)
            Segment(1, 1, n, lo, hi);
        std::vector<Photon> heap(photons.size());
        heap[0] = photons[0];
        // A single photon never goes through Segment, so balanced has no entry for it and it is
        // copied as it is.
        for (int i = 1; i <= n; ++i)
            heap[size_t(i)] = n > 1 ? photons[size_t(balanced[size_t(i)])] : photons[size_t(i)];
        return heap;
    }
};

// Compares the bits field by field and leaves out the irradiance, which has not been computed in
// these maps.
bool SamePhoton(const Photon& a, const Photon& b)
{
    return std::memcmp(a.position, b.position, sizeof a.position) == 0 && a.surfaceId == b.surfaceId &&
           std::memcmp(a.power, b.power, sizeof a.power) == 0 && a.phi == b.phi && a.theta == b.theta &&
           a.normal == b.normal && a.flags == b.flags;
}

// Photons on the floor, two walls and in the air: many share a coordinate, as photons on flat
// surfaces do.
PhotonMap RoomMap(int n, uint32_t seed)
{
    MersenneTwister random(seed);
    PhotonMap map;
    for (int i = 0; i < n; ++i) {
        Vector3 p(random.NextFloat() * 40.0f, random.NextFloat() * 8.0f, random.NextFloat() * 40.0f);
        // The first matching case wins, so photon 21 lands on the floor and not on the wall,
        // although 7 divides it. Equal keys make the tree depend on how ties are ordered, which
        // random positions would hardly test.
        if (i % 3 == 0)
            p.y = 0.0f;
        else if (i % 7 == 0)
            p.x = 39.0f;
        else if (i % 11 == 0)
            p.z = float(i % 5);   // a few rows of equal keys
        map.Store(p, Vector3(1, 0.5f, 0.25f) * float(1 + i % 4), Vector3(0, 1, 0), Vector3(0, 1, 0), i % 9);
    }
    return map;
}

} // namespace

TEST(PhotonMapTest, BalancingOnAnyThreadCountBuildsTheTreeOfTheOneThreadAlgorithm)
{
    // Sizes below and well above the segments that split over threads.
    for (const int n : {2, 3, 1000, 8191, 8192, 20000, 70001}) {
        const PhotonMap room = RoomMap(n, uint32_t(n));
        ReferenceBalance reference;
        const std::vector<Photon> expected = reference.Run(room);
        for (const int threads : {1, 3, 8}) {
            // Balance rearranges the map in place, so each thread count starts from a fresh copy
            // of the same unbalanced room.
            PhotonMap map = room;
            map.Balance(threads);
            ASSERT_EQ(map.GetStoredCount(), n);
            EXPECT_EQ(map.GetHalfStoredCount(), n / 2 - 1);
            for (int i = 1; i <= n; ++i)
                ASSERT_TRUE(SamePhoton(map.GetPhoton(i), expected[size_t(i)])) << n << " photons, " << threads
                                                                              << " threads, node " << i;
        }
    }
}

TEST(PhotonMapTest, AppendingManyMapsAndScalingOnThreadsMatchOnePhotonAtATime)
{
    std::vector<PhotonMap> parts;
    // The empty and one-photon parts are edge cases for dividing the copy over threads. The sizes
    // 3, 8, 7, 4 and 5 give the parts different boxes, so the merged box has to come from more
    // than one of them.
    for (const int n : {0, 5, 3000, 1, 40000})
        parts.push_back(RandomMap(n, uint32_t(n + 1), 3.0f + float(n % 7)));
    PhotonMap single = RandomMap(10, 99u);
    PhotonMap many = single;
    // Scaling the first ten photons before the append means that the later factor of 1 / 3 must
    // reach just the 43006 photons added after them.
    single.ScalePhotonPower(0.5f);
    many.ScalePhotonPower(0.5f, 4);
    std::vector<const PhotonMap*> all;
    for (const PhotonMap& part : parts) {
        // These are pointers into parts, which must not grow from here until AppendAll has
        // returned.
        all.push_back(&part);
        for (int i = 1; i <= part.GetStoredCount(); ++i) {
            const Photon& p = part.GetPhoton(i);
            single.Store(Pos(p), Vector3(p.power[0], p.power[1], p.power[2]), DecodeDirection(p.phi, p.theta),
                         UnpackNormal(p.normal), p.surfaceId);
        }
    }
    many.AppendAll(all, 8);
    single.ScalePhotonPower(1.0f / 3.0f);
    many.ScalePhotonPower(1.0f / 3.0f, 8);
    ASSERT_EQ(many.GetStoredCount(), single.GetStoredCount());
    EXPECT_EQ(many.GetBoxMin(), single.GetBoxMin());
    EXPECT_EQ(many.GetBoxMax(), single.GetBoxMax());
    for (int i = 1; i <= single.GetStoredCount(); ++i) {
        const Photon& a = many.GetPhoton(i);
        const Photon& b = single.GetPhoton(i);
        ASSERT_EQ(std::memcmp(a.position, b.position, sizeof a.position), 0) << i;
        // The bits must match, so the threads have to apply the same single multiplication as the
        // serial path.
        ASSERT_EQ(std::memcmp(a.power, b.power, sizeof a.power), 0) << i;
        ASSERT_EQ(a.surfaceId, b.surfaceId) << i;
    }
}

} // namespace Zint::Test
