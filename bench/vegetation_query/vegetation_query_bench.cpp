// Frustum and box queries over 1M vegetation instances spread over a 10000 x 10000 level in a 128 x 128
// grid, against Bullet's btDbvt built over the same instance boxes: btDbvt::collideKDOP with the
// camera's six planes, and btDbvt::collideTV with the same query boxes. Both sides count hits.
#include "QuietOutput.h"
#include "World/Vegetation/Vegetation.h"
#include "World/Vegetation/VegetationQuadTree.h"

#include "Kernel/OutputDevice.h"
#include "Kernel/Report.h"
#include "Visibility/Camera.h"

#include <BulletCollision/BroadphaseCollision/btDbvt.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

using namespace Zint;

namespace {

constexpr int kInstances = 1000000;
constexpr float kSide = 10000.0f;

using Quiet = Zint::Bench::QuietOutput;

// Bullet calls Process once for each leaf volume that its traversal accepts. Only the count is
// kept, so a fresh object is made for each query and its total is added to the running sum
// afterwards.
struct CountHits : btDbvt::ICollide {
    void Process(const btDbvtNode*) override { ++hits; }
    long hits = 0;
};

// The thread's own processor time (the machine is shared).
double ThreadSeconds()
{
    // Only differences between two readings are meaningful. Time in which the thread is waiting or
    // scheduled out is not counted.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The vegetation's frustum culling: the leaves in the frustum, then each instance once by its stamp.
long FrustumQuery(Vegetation& veg, Camera& camera)
{
    VegetationQuadTree& tree = veg.GetQuadTree();
    // This fills a leaf list held by the tree itself, so it must run before the loop below reads
    // GetLeafListCount and GetListedLeaf.
    tree.CollectLeavesInFrustum(camera);
    // An instance can be listed in more than one leaf, so every query needs a stamp of its own.
    // With a reused value, instances seen by the earlier query would be skipped and the hit count
    // would come out too low.
    const int32_t stamp = veg.NextStamp();
    long hits = 0;
    for (int l = 0; l < tree.GetLeafListCount(); ++l)
        for (Vegetation::Instance* i : tree.GetListedLeaf(l)->instances) {
            if (i->m_Stamp == stamp)
                continue;
            // Marked before the visibility test, so an instance that the camera rejects is not
            // tested again when another leaf lists it.
            i->m_Stamp = stamp;
            if (camera.IsBoxVisible(i->m_Bounds))
                ++hits;
        }
    return hits;
}

} // namespace

int main(int argc, char** argv)
{
    // Text that is not a number gives 0 from atoi and is raised to 1, which keeps the per-query
    // divisions in the table away from zero.
    const int queries = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    Quiet quiet;
    OutputDevice* previous = GetOutputDevice();
    SetOutputDevice(&quiet);

    Vegetation veg;
    VegetationCategory* category = veg.AddCategory("bench");
    VegetationObject* object = veg.AddObject(category, "");
    std::mt19937 rng(7);
    // Centres stay 5 units inside the level's edge while the half width drawn from size stays
    // below 4, so a box near 4995 ends before 5000 and none leaves the area given to CreateTree.
    std::uniform_real_distribution<float> pos(-kSide / 2 + 5, kSide / 2 - 5), size(0.5f, 4.0f), height(0.0f, 50.0f);
    std::vector<btDbvtVolume> boxes;
    boxes.reserve(kInstances);
    for (int n = 0; n < kInstances; ++n) {
        // No tree yet: bounds are set by hand (the object has no model) and the tree takes them in.
        Vegetation::Instance* i = veg.CreateInstance(object, Vector3(pos(rng), height(rng), pos(rng)), 1.0f,
                                                     Quaternion(0, 0, 0, 1));
        const Vector3 p = i->GetPosition();
        const float s = size(rng);
        // s is the half width and the box stands on p.y: s = 2 gives a box 4 wide, 4 deep and 6
        // tall. The same corners go into boxes, so both structures index identical volumes.
        i->m_Bounds = Box3(Vector3(p.x - s, p.y, p.z - s), Vector3(p.x + s, p.y + 3 * s, p.z + s));
        boxes.push_back(btDbvtVolume::FromMM(btVector3(i->m_Bounds.min.x, i->m_Bounds.min.y, i->m_Bounds.min.z),
                                             btVector3(i->m_Bounds.max.x, i->m_Bounds.max.y, i->m_Bounds.max.z)));
    }
    // A cell is 10000 / 128 = 78.125 units wide, so a box of up to 8 units can straddle a border
    // or a corner between cells.
    veg.CreateTree(kSide, kSide, -300.0f, 1000.0f, 128);
    btDbvt dbvt;
    for (int n = 0; n < kInstances; ++n)
        dbvt.insert(boxes[size_t(n)], veg.GetInstance(n));
    // Rebuilds the tree from the top after the one-by-one inserts, so Bullet is measured on an
    // optimized tree. None of the building is timed.
    dbvt.optimizeTopDown();

    std::vector<Camera> cameras(static_cast<size_t>(queries));
    std::vector<Box3> queryBoxes(static_cast<size_t>(queries));
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), extent(20.0f, 400.0f);
    for (int q = 0; q < queries; ++q) {
        Camera& c = cameras[size_t(q)];
        const Vector3 eye(pos(rng), 20.0f, pos(rng));
        const float heading = unit(rng) * 6.2831853f;
        c.SetMode(Camera::kModeTarget);
        c.SetPosition(eye);
        // The target lies 100 units ahead and 10 below the eye, which tilts the view down by about
        // 6 degrees.
        c.SetTarget(eye + Vector3(std::sin(heading) * 100.0f, -10.0f, std::cos(heading) * 100.0f));
        c.SetFarPlane(1000.0f);
        c.UpdateProjection();
        c.UpdateView();
        const Vector3 centre(pos(rng), 25.0f, pos(rng));
        const float e = extent(rng);
        // The box runs from y = -15 to 65, while instances reach from 0 to at most 62 (50 + 3 *
        // 4). Height therefore excludes nothing and the hits depend on x and z alone.
        queryBoxes[size_t(q)] = Box3(centre - Vector3(e, 40, e), centre + Vector3(e, 40, e));
    }

    // Room for every instance, so a box query cannot run out of space and cut its count short. It
    // is allocated once, outside the timed spans.
    std::vector<Vegetation::Instance*> out(static_cast<size_t>(kInstances));
    double oursFrustum = 0, bulletFrustum = 0, oursBox = 0, bulletBox = 0;
    long hitsOursFrustum = 0, hitsBulletFrustum = 0, hitsOursBox = 0, hitsBulletBox = 0;
    btVector3 normals[6];
    btScalar offsets[6];
    for (int q = 0; q < queries; ++q) {
        Camera& cam = cameras[size_t(q)];
        for (int p = 0; p < 6; ++p) {
            // Bullet drops a volume when normal . p + offset is negative over all of it. The
            // planes are passed with their signs unchanged, so this comparison relies on the
            // camera's normals pointing into the frustum. The conversion is done before the clock
            // starts.
            normals[p] = btVector3(cam.GetPlane(p).normal.x, cam.GetPlane(p).normal.y, cam.GetPlane(p).normal.z);
            offsets[p] = cam.GetPlane(p).d;
        }
        double t0 = ThreadSeconds();
        hitsOursFrustum += FrustumQuery(veg, cam);
        oursFrustum += ThreadSeconds() - t0;
        t0 = ThreadSeconds();
        CountHits frustumHits;
        btDbvt::collideKDOP(dbvt.m_root, normals, offsets, 6, frustumHits);
        bulletFrustum += ThreadSeconds() - t0;
        hitsBulletFrustum += frustumHits.hits;

        const Box3& box = queryBoxes[size_t(q)];
        t0 = ThreadSeconds();
        hitsOursBox += veg.FindInstancesInBox(box, out.data(), int(out.size()), 0);
        oursBox += ThreadSeconds() - t0;
        const btDbvtVolume volume = btDbvtVolume::FromMM(btVector3(box.min.x, box.min.y, box.min.z),
                                                         btVector3(box.max.x, box.max.y, box.max.z));
        t0 = ThreadSeconds();
        CountHits boxHits;
        dbvt.collideTV(dbvt.m_root, volume, boxHits);
        bulletBox += ThreadSeconds() - t0;
        hitsBulletBox += boxHits.hits;
    }
    // quiet is local to main, so the earlier device is put back before it goes out of scope.
    SetOutputDevice(previous);

    std::printf("Vegetation queries: %d instances, 128 x 128 cells over %.0f x %.0f, %d queries of each kind\n",
                kInstances, double(kSide), double(kSide), queries);
    std::printf("%-34s %14s %14s %10s\n", "query", "us per query", "hits/query", "rate");
    // reference is our time for the same kind of query, so our own rows print 1.00. If ours took
    // 0.002 s and Bullet 0.004 s over 200 queries, the Bullet row shows 20 us and a rate of 0.50.
    auto row = [&](const char* name, double seconds, long hits, double reference) {
        const double us = seconds * 1e6 / queries;
        std::printf("%-34s %14.2f %14.1f %10.2f\n", name, us, double(hits) / queries, reference / seconds);
    };
    row("vegetation frustum (leaves+stamps)", oursFrustum, hitsOursFrustum, oursFrustum);
    row("Bullet btDbvt::collideKDOP", bulletFrustum, hitsBulletFrustum, oursFrustum);
    row("vegetation FindInstancesInBox", oursBox, hitsOursBox, oursBox);
    row("Bullet btDbvt::collideTV", bulletBox, hitsBulletBox, oursBox);
    std::printf("(rate: our time over the row's time; a Bullet row below 1 means ours runs faster than Bullet)\n");
    return 0;
}
