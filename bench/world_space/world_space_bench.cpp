// Frustum and box queries over 10k and 100k object boxes: the world quadtree (QueryFrustum, QueryBox)
// against Bullet's dynamic AABB tree (btDbvt::collideKDOP with the camera's six planes, btDbvt::collideTV
// with the box) on the same boxes. Both count their hits; the counts are compared query by query. Where a
// frustum count differs, the hit sets are compared: the only difference allowed is a box Bullet reports
// although every cell it covers lies wholly outside one of the planes (its box test keeps boxes that no
// single plane separates, while the quadtree first rejects the cells).
// Usage: world_space_bench [repeats]
#include "Visibility/Camera.h"
#include "Visibility/QuadTree.h"
#include "Visibility/VisibilityData.h"

#include <BulletCollision/BroadphaseCollision/btDbvt.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

using namespace Zint;

namespace {

constexpr float kWorld = 4096.0f;   // X and Z from -2048 to 2048
constexpr float kHeight = 256.0f;

struct Object {
    Box3 box;
    QuadTreeData data;
};

struct Scene {
    std::vector<Object> objects;
    std::vector<Camera> cameras;
    std::vector<Box3> boxes;
};

// Most boxes are 1 to 24 units a side, one in twenty up to 160 (larger than a cell).
void MakeScene(Scene& scene, int count, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(-kWorld / 2 + 1, kWorld / 2 - 170), unit(0.0f, 1.0f);
    scene.objects.resize(size_t(count));
    for (Object& o : scene.objects) {
        const float big = unit(rng) < 0.05f ? 160.0f : 24.0f;
        const Vector3 mn(pos(rng), unit(rng) * 200.0f, pos(rng));
        o.box = Box3(mn, mn + Vector3(1 + unit(rng) * big, 1 + unit(rng) * (big / 4), 1 + unit(rng) * big));
        o.data.m_Key = 0;
        o.data.m_VisMask = 1;
        o.data.m_FlagMask = 1;
        o.data.m_WorldAABB = &o.box;
        o.data.m_Owner = &o;
    }
    // Eyes a little above the ground looking across the level, some tilted down; far 1500.
    for (int i = 0; i < 64; ++i) {
        Camera c;
        c.SetMode(Camera::kModeTarget);
        c.SetNearPlane(1.0f);
        c.SetFarPlane(1500.0f);
        c.SetFovDegrees(60.0f);
        const Vector3 eye(pos(rng), 20.0f + unit(rng) * 200.0f, pos(rng));
        const float heading = unit(rng) * 6.2831853f;
        c.SetPosition(eye);
        c.SetTarget(eye + Vector3(std::sin(heading) * 100.0f, -unit(rng) * 40.0f, std::cos(heading) * 100.0f));
        c.UpdateView();
        scene.cameras.push_back(c);
    }
    for (int i = 0; i < 2048; ++i) {
        const float size = 32.0f + unit(rng) * 224.0f;
        const Vector3 mn(pos(rng), 0.0f, pos(rng));
        scene.boxes.push_back(Box3(mn, mn + Vector3(size, kHeight, size)));
    }
}

struct CountHits : btDbvt::ICollide {
    void Process(const btDbvtNode*) override { ++hits; }
    long hits = 0;
};

struct CollectHits : btDbvt::ICollide {
    void Process(const btDbvtNode* node) override { hits.push_back(static_cast<Object*>(node->data)); }
    std::vector<Object*> hits;
};

btDbvtVolume Volume(const Box3& b)
{
    return btDbvtVolume::FromMM(btVector3(b.min.x, b.min.y, b.min.z), btVector3(b.max.x, b.max.y, b.max.z));
}

template <class F>
double BestSeconds(int repeats, F&& run)
{
    double best = 1e30;
    for (int r = 0; r < repeats; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

struct Row {
    const char* query;
    int objects;
    int grid;
    double hitsPerQuery;
    double oursUs, bulletUs;
    long mismatches;      // queries whose hits differ otherwise
    long outsideExtras;   // boxes only Bullet reports, each in cells wholly outside the frustum
};

// The World's rule: the smallest power of two, at least 2, for which the level size over the grid is below
// the cell size.
int GridFor(float size, float cellSize)
{
    int grid = 2;
    while (size / float(grid) >= cellSize)
        grid *= 2;
    return grid;
}

void Measure(int count, float cellSize, int repeats, std::vector<Row>& rows)
{
    Scene scene;
    MakeScene(scene, count, 1234u + unsigned(count));

    QuadTree tree;
    const int grid = GridFor(kWorld, cellSize);
    tree.CreateTree(kWorld, kWorld, 0.0f, kHeight, grid);
    for (Object& o : scene.objects)
        tree.AddData(&o.data, 0);
    QuadTreeResultBuffers vd;
    vd.Resize(count);

    btDbvt dbvt;
    for (Object& o : scene.objects)
        dbvt.insert(Volume(o.box), &o);

    const size_t nc = scene.cameras.size(), nb = scene.boxes.size();
    std::vector<long> oursF(nc), bulletF(nc), oursB(nb), bulletB(nb);
    std::vector<QuadTreeData*> out(static_cast<size_t>(count));
    std::vector<btVector3> normals(nc * 6);
    std::vector<btScalar> offsets(nc * 6);
    for (size_t i = 0; i < nc; ++i)
        for (int p = 0; p < 6; ++p) {
            const Plane& plane = scene.cameras[i].GetPlane(p);
            normals[i * 6 + size_t(p)] = btVector3(plane.normal.x, plane.normal.y, plane.normal.z);
            offsets[i * 6 + size_t(p)] = plane.d;
        }
    std::vector<btDbvtVolume> volumes;
    for (const Box3& b : scene.boxes)
        volumes.push_back(Volume(b));

    const double oursFrustum = BestSeconds(repeats, [&] {
        for (size_t i = 0; i < nc; ++i) {
            vd.ClearCounts(0, 0);
            oursF[i] = tree.QueryFrustum(scene.cameras[i], vd, 1u, 1, 0, 1);
        }
    });
    const double bulletFrustum = BestSeconds(repeats, [&] {
        for (size_t i = 0; i < nc; ++i) {
            CountHits hits;
            btDbvt::collideKDOP(dbvt.m_root, &normals[i * 6], &offsets[i * 6], 6, hits);
            bulletF[i] = hits.hits;
        }
    });
    const double oursBox = BestSeconds(repeats, [&] {
        for (size_t i = 0; i < nb; ++i)
            oursB[i] = tree.QueryBox(scene.boxes[i], out.data(), count, 0);
    });
    const double bulletBox = BestSeconds(repeats, [&] {
        for (size_t i = 0; i < nb; ++i) {
            CountHits hits;
            dbvt.collideTV(dbvt.m_root, volumes[i], hits);
            bulletB[i] = hits.hits;
        }
    });

    // Frustum queries whose counts differ: ours must be a subset of Bullet's, each extra box of Bullet's
    // lying in cells the camera rejects.
    long frustumMismatches = 0, outsideExtras = 0;
    for (size_t i = 0; i < nc; ++i) {
        if (oursF[i] == bulletF[i])
            continue;
        vd.ClearCounts(0, 0);
        tree.QueryFrustum(scene.cameras[i], vd, 1u, 1, 0, 1);
        std::vector<const Object*> ours;
        for (int k = 0; k < vd.GetCount(0); ++k)
            ours.push_back(static_cast<const Object*>(vd.Get(0, k)->m_Owner));
        CollectHits theirs;
        btDbvt::collideKDOP(dbvt.m_root, &normals[i * 6], &offsets[i * 6], 6, theirs);
        std::sort(ours.begin(), ours.end());
        std::sort(theirs.hits.begin(), theirs.hits.end());
        bool explained = std::includes(theirs.hits.begin(), theirs.hits.end(), ours.begin(), ours.end());
        for (const Object* o : theirs.hits) {
            if (std::binary_search(ours.begin(), ours.end(), o))
                continue;
            bool cellSeen = false;
            for (int z = o->data.m_CellMinZ; z <= o->data.m_CellMaxZ; ++z)
                for (int x = o->data.m_CellMinX; x <= o->data.m_CellMaxX; ++x)
                    cellSeen = cellSeen || scene.cameras[i].IsBoxVisible(tree.GetNode(z * grid + x).box);
            explained = explained && !cellSeen;
            ++outsideExtras;
        }
        frustumMismatches += !explained;
    }
    long boxMismatches = 0;
    for (size_t i = 0; i < nb; ++i)
        boxMismatches += oursB[i] != bulletB[i];

    auto mean = [](const std::vector<long>& v) {
        double s = 0;
        for (long x : v)
            s += double(x);
        return s / double(v.size());
    };
    rows.push_back({"frustum", count, grid, mean(oursF), oursFrustum / double(nc) * 1e6,
                    bulletFrustum / double(nc) * 1e6, frustumMismatches, outsideExtras});
    rows.push_back({"box", count, grid, mean(oursB), oursBox / double(nb) * 1e6, bulletBox / double(nb) * 1e6,
                    boxMismatches, 0});
}

} // namespace

int main(int argc, char** argv)
{
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // Level cell sizes: about 10 and 25 objects a cell (the first row of each count), then a grid four times
    // finer, with more cells than objects.
    std::vector<Row> rows;
    Measure(10000, 256.0f, repeats, rows);
    Measure(10000, 64.0f, repeats, rows);
    Measure(100000, 128.0f, repeats, rows);
    Measure(100000, 32.0f, repeats, rows);

    std::printf("World quadtree against Bullet btDbvt on the same boxes (level 4096 x 4096, best of %d runs)\n",
                repeats);
    std::printf("%-8s %8s %5s %11s %11s %12s %12s %9s %9s\n", "query", "objects", "grid", "hits/query", "ours us/q",
                "bullet us/q", "ours/bullet", "mismatch", "outside");
    bool same = true;
    for (const Row& r : rows) {
        // ours/bullet: our query rate over Bullet's (above 1: ours is faster).
        std::printf("%-8s %8d %5d %11.1f %11.2f %12.2f %12.2f %9ld %9ld\n", r.query, r.objects, r.grid,
                    r.hitsPerQuery, r.oursUs, r.bulletUs, r.bulletUs / r.oursUs, r.mismatches, r.outsideExtras);
        same = same && r.mismatches == 0;
    }
    std::printf("%s\n", same ? "hits equal in every query, but for the boxes counted under \"outside\": Bullet "
                                "reports them, the quadtree rejects their cells"
                              : "HITS DIFFER");
    return same ? 0 : 1;
}
