// Terrain queries on a generated terrain of about a million faces: rays and segments through the
// terrain's quad tree and leaf collision meshes against Embree (one thread) and Bullet's
// btBvhTriangleMeshShape on the same triangles and rays, with the hits compared (and with the ray
// collider's reference walk, bit for bit); and loading the
// terrain file (body read plus tree, grid and collision build) against fread of the same bytes.
// Usage: terrain_queries_bench [rays] [work folder]; 0 rays times the load alone.
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <btBulletCollisionCommon.h>
#include <embree3/rtcore.h>

#include "EmbreeRay.h"
#include "GridTerrain.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/Report.h"
#include "Collision/RayCollider.h"
#include "World/Terrain/Terrain.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace Zint;
using namespace Zint::Bench;

namespace {

// Length of each segment and of each Bullet cast. The steepest slant, (0.6, -1, 0.6), has length
// about 1.31, so 600 units along it still drop about 457 units from the start height of 60.
constexpr float kReach = 600.0f;
// Stands for no hit in all the result arrays, and doubles as the far limit of an unbounded Embree
// ray.
constexpr float kMiss = std::numeric_limits<float>::infinity();

// The direction must have unit length: the casts report distances, and those match between the
// libraries only if one unit of ray parameter is one unit of space.
struct Ray {
    Vector3 origin, direction;
};

// Returns rays per second, not seconds. Results land at the index of their ray, so two arrays
// filled from the same rays can be compared element by element.
template <class Cast>
double Time(const std::vector<Ray>& rays, std::vector<float>& out, Cast&& cast)
{
    // Sized before the clock starts, so allocation is not counted against the cast.
    out.resize(rays.size());
    const auto start = Clock::now();
    for (size_t i = 0; i < rays.size(); ++i)
        out[i] = cast(rays[i]);
    return double(rays.size()) / Seconds(start);
}

// Counts the rays on which two result arrays agree; b must be at least as long as a.
size_t Agreeing(const std::vector<float>& a, const std::vector<float>& b)
{
    size_t same = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // Misses are settled first because infinity minus infinity is NaN, which would fail the
        // tolerance test. Two misses agree, while a hit against a miss does not. For two hits the
        // tolerance is a thousandth of the distance, but at least 0.001: at distance 60 they may
        // differ by 0.06.
        if (std::isinf(a[i]) || std::isinf(b[i]))
            same += std::isinf(a[i]) == std::isinf(b[i]) ? 1 : 0;
        else
            same += std::fabs(a[i] - b[i]) <= 1e-3f * std::max(1.0f, a[i]) ? 1 : 0;
    }
    return same;
}

// The terrain file: load (body read and the derived build) against reading its bytes; 0 when it loaded.
int TimeLoad(Terrain& terrain, const std::string& folder)
{
    const std::string path = folder + "/terrain_queries_bench.qtf";
    if (!terrain.ExportFile(path.c_str())) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    double loadS = 1e30, freadS = 1e30;
    size_t bytes = 0;
    // The best of three for each side. The byte count restarts on each pass, so it ends as the
    // size of one file and not of three.
    for (int repeat = 0; repeat < 3; ++repeat) {
        auto t0 = Clock::now();
        FILE* f = std::fopen(path.c_str(), "rb");
        std::vector<char> buffer(1 << 16);
        bytes = 0;
        for (size_t n; f && (n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0;)
            bytes += n;
        if (f)
            std::fclose(f);
        freadS = std::min(freadS, Seconds(t0));
        // A fresh terrain for each pass, constructed before the clock restarts and destroyed after
        // it was read, so only ImportFile is timed.
        Terrain loaded;
        t0 = Clock::now();
        const bool ok = loaded.ImportFile(path.c_str());
        loadS = std::min(loadS, Seconds(t0));
        // The face count is the check that the load rebuilt the same mesh; the contents are not
        // compared.
        if (!ok || loaded.m_Faces.size() != terrain.m_Faces.size()) {
            std::fprintf(stderr, "terrain file did not load back\n");
            return 1;
        }
    }
    std::remove(path.c_str());
    std::printf("\n%-28s %10s %12s %10s\n", "terrain file", "MB", "ms", "vs fread");
    std::printf("%-28s %10.1f %12.1f %10.2f\n", "fread of the bytes", double(bytes) / 1e6, freadS * 1e3, 1.0);
    std::printf("%-28s %10.1f %12.1f %10.2f\n", "load (read, tree, collision)", double(bytes) / 1e6, loadS * 1e3,
                loadS / freadS);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const size_t numRays = argc > 1 ? size_t(std::atol(argv[1])) : 200000;
    const std::string folder = argc > 2 ? argv[2] : "/tmp";
    Bench::QuietOutput silent;
    SetOutputDevice(&silent);

    auto t0 = Clock::now();
    Terrain terrain;
    MakeGridTerrain(terrain, false);
    const double buildS = Seconds(t0);
    // Leaves before the Embree and Bullet structures are built, which also keeps a zero count away
    // from the percentages below that divide by it.
    if (numRays == 0) {
        const int loaded = TimeLoad(terrain, folder);
        SetOutputDevice(nullptr);
        return loaded;
    }
    // The leaves' wide ray trees, built ahead as the World's PrepareRayQueries does.
    auto leafBytes = [&] {
        size_t bytes = 0;
        std::vector<TerrainQuadNode*> leaves;
        Terrain::CollectLeaves(terrain.m_RootNode.get(), leaves, false);
        for (const TerrainQuadNode* node : leaves)
            if (node->RenderLeaf && node->RenderLeaf->Collision)
                bytes += node->RenderLeaf->Collision->GetMemorySize();
        return bytes;
    };
    // Has to be taken before PrepareRayQueries: the wide trees' size is the growth of the same sum
    // across that call.
    const size_t meshBytes = leafBytes();
    t0 = Clock::now();
    terrain.PrepareRayQueries();
    const double wideS = Seconds(t0);
    const size_t wideBytes = leafBytes() - meshBytes;

    // A fixed seed, so repeated runs with the same count cast the same rays.
    std::mt19937 rng(1234);
    // Starts span 90% of the grid's width and depth. From height 60 a ray drifts at most 36 units
    // along each axis by the time it reaches height 0.
    std::uniform_real_distribution<float> ux(-0.45f * kGridColumns * kGridSpacing, 0.45f * kGridColumns * kGridSpacing);
    std::uniform_real_distribution<float> uz(-0.45f * kGridRows * kGridSpacing, 0.45f * kGridRows * kGridSpacing);
    std::uniform_real_distribution<float> slant(-0.6f, 0.6f);
    std::vector<Ray> rays(numRays);
    for (Ray& r : rays) {
        r.origin = {ux(rng), 60.0f, uz(rng)};
        r.direction = Vector3(slant(rng), -1.0f, slant(rng)).GetNormalized();
    }

    // Embree and Bullet on the same triangles.
    RTCDevice device = rtcNewDevice("threads=1");
    RTCScene scene = rtcNewScene(device);
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    // Both buffers belong to the Embree geometry and are tightly packed, vertex i starting at
    // element 3 * i. They must be filled before the geometry is committed.
    auto* ev = static_cast<float*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                            3 * sizeof(float), terrain.m_Vertices.size()));
    auto* ei = static_cast<unsigned*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                               3 * sizeof(unsigned), terrain.m_Faces.size()));
    // Bullet's index array keeps pointers to these two vectors instead of copying them, so they
    // must outlive the shape and not grow once it is made.
    std::vector<int> indices;
    std::vector<btScalar> vertices;
    for (size_t i = 0; i < terrain.m_Vertices.size(); ++i) {
        const Vector3& v = terrain.m_Vertices[i];
        ev[3 * i] = v.x;
        ev[3 * i + 1] = v.y;
        ev[3 * i + 2] = v.z;
        vertices.insert(vertices.end(), {v.x, v.y, v.z});
    }
    for (size_t f = 0; f < terrain.m_Faces.size(); ++f) {
        const TerrainFace& face = terrain.m_Faces[f];
        ei[3 * f] = face.index0;
        ei[3 * f + 1] = face.index1;
        ei[3 * f + 2] = face.index2;
        indices.insert(indices.end(), {int(face.index0), int(face.index1), int(face.index2)});
    }
    t0 = Clock::now();
    // Attaching gives the scene its own reference, so the local one can be released at once. The
    // tree itself is built when the scene is committed, which is why the timing runs to there.
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(scene, geometry);
    rtcReleaseGeometry(geometry);
    rtcCommitScene(scene);
    const double embreeBuildS = Seconds(t0);
    btTriangleIndexVertexArray array(int(indices.size() / 3), indices.data(), 3 * sizeof(int),
                                     int(vertices.size() / 3), vertices.data(), 3 * sizeof(btScalar));
    t0 = Clock::now();
    // The flags ask for quantized bounds and for the tree to be built in the constructor, so
    // timing the constructor times the build.
    btBvhTriangleMeshShape shape(&array, true, true);
    const double bulletBuildS = Seconds(t0);

    auto embree = [&](const Ray& r, float far) {
        const float t = EmbreeNearest(scene, r.origin.x, r.origin.y, r.origin.z, r.direction.x, r.direction.y,
                                      r.direction.z, far);
        return std::isinf(t) ? kMiss : t;
    };
    // Keeps the nearest hit of one cast as a fraction of the way from start to end.
    struct Closest : btTriangleRaycastCallback {
        using btTriangleRaycastCallback::btTriangleRaycastCallback;
        // Bullet takes the returned value as the new hit limit, so returning the fraction makes it
        // skip triangles farther away.
        btScalar reportHit(const btVector3&, btScalar fraction, int, int) override
        {
            best = std::min(best, fraction);
            return fraction;
        }
        // Beyond the valid range of 0 to 1, so a cast that reports nothing reads as a miss.
        btScalar best = 2;
    };
    // Bullet casts between two points, so both the ray and the segment rows use the finite length
    // here. A fraction of 0.1 becomes a distance of 60.
    auto bullet = [&](const Ray& r) {
        const Vector3 end = r.origin + r.direction * kReach;
        const btVector3 from(r.origin.x, r.origin.y, r.origin.z), to(end.x, end.y, end.z);
        Closest cb(from, to);
        shape.performRaycast(&cb, from, to);
        return cb.best <= 1 ? float(cb.best) * kReach : kMiss;
    };

    std::vector<float> ours, peerE, peerB;
    std::printf("terrain: %zu faces, %zu vertices; %zu rays from above, slanted up to 31 degrees\n",
                terrain.m_Faces.size(), terrain.m_Vertices.size(), numRays);
    std::printf("build: terrain tree+grid+collision %.0f ms, Embree %.0f ms, Bullet %.0f ms\n", buildS * 1e3,
                embreeBuildS * 1e3, bulletBuildS * 1e3);
    std::printf("wide ray trees (PrepareRayQueries): %.0f ms, %.1f MB (the leaf collision meshes %.1f MB)\n\n",
                wideS * 1e3, double(wideBytes) / 1e6, double(meshBytes) / 1e6);
    std::printf("%-10s %12s %12s %12s %10s %10s %12s %12s\n", "query", "ours/s", "Embree/s", "Bullet/s", "vs Embree",
                "vs Bullet", "same Embree", "same Bullet");

    double sameReference[2] = {};
    for (int kind = 0; kind < 2; ++kind) {
        const bool segment = kind == 1;
        // The terrain returns a hit point, so the distance is derived inside the timed cast.
        const double rOurs = Time(rays, ours, [&](const Ray& r) {
            Vector3 hit;
            const bool found = segment ? terrain.SegmentCast(r.origin, r.origin + r.direction * kReach, &hit)
                                       : terrain.RayCast(r.origin, r.direction, &hit, nullptr);
            return found ? (hit - r.origin).GetLength() : kMiss;
        });
        // The same rays through the collider's reference walk: the same hit points, bit for bit.
        size_t same = 0;
        for (const Ray& r : rays) {
            Vector3 hit[2];
            bool found[2];
            for (int reference = 0; reference < 2; ++reference) {
                // The switch sits on the shared collider, so it has to be turned off again after
                // each ray or the next timed pass would measure the reference walk.
                GetRayCollider().m_ReferenceWalk = reference != 0;
                found[reference] = segment ? terrain.SegmentCast(r.origin, r.origin + r.direction * kReach, &hit[reference])
                                           : terrain.RayCast(r.origin, r.direction, &hit[reference], nullptr);
            }
            GetRayCollider().m_ReferenceWalk = false;
            // Hit points are compared only when both walks found one; two misses count as the
            // same.
            same += found[0] == found[1] && (!found[0] || std::memcmp(&hit[0], &hit[1], sizeof(Vector3)) == 0) ? 1 : 0;
        }
        sameReference[kind] = 100.0 * double(same) / double(numRays);
        // Only the segment row limits Embree to the reach; the ray row passes infinity.
        const double rE = Time(rays, peerE, [&](const Ray& r) { return embree(r, segment ? kReach : kMiss); });
        const double rB = Time(rays, peerB, bullet);
        // Ratios above 1 mean the terrain's own queries handled more rays per second than the
        // peer.
        std::printf("%-10s %12.0f %12.0f %12.0f %10.2f %10.2f %11.2f%% %11.2f%%\n", segment ? "segment" : "ray", rOurs,
                    rE, rB, rOurs / rE, rOurs / rB, 100.0 * double(Agreeing(ours, peerE)) / double(numRays),
                    100.0 * double(Agreeing(ours, peerB)) / double(numRays));
    }
    std::printf("hits the same as the collider's reference walk's, bit for bit: ray %.2f%%, segment %.2f%%\n",
                sameReference[0], sameReference[1]);
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);

    const int loaded = TimeLoad(terrain, folder);
    // The quiet device is a local of main, so it is detached before it goes out of scope.
    SetOutputDevice(nullptr);
    return loaded;
}
