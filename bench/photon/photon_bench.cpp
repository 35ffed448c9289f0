// The photon renderer on generated levels of real brushes: a level of the sample game's models (the
// sample level's slab, columns and crates) and one of about 200,000 triangles (100 subdivided boxes on
// a floor). Rays per second of the bake's ray query (World::RayQuery through the renderer's interface)
// against Embree on the same world-space triangles, one thread each, and against the same query brush by
// brush (the ray snapshot switched off), and the wide ray tree alone on the same triangles (no brushes,
// no filter, no record: a figure without a target); the time PrepareRayQueries takes on the large
// level, with the snapshot's memory; nearest-photon queries per second at k = 50 and 500 against
// nanoflann on the same photons; photons traced per second at 1 and 8 threads.
// Prints Google Benchmark's table, then the ratios of this one run.
// Usage: photon_bench [benchmark flags]
#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>
#include <nanoflann.hpp>

#include "EmbreeRay.h"
#include "RatioReporter.h"
#include "GridTerrain.h"
#include "ScratchFolder.h"

#include "Lightmaps/WorldRayQuery.h"
#include "PhotonRender/BakeContext.h"
#include "PhotonRender/Lights.h"
#include "PhotonRender/MersenneTwister.h"
#include "PhotonRender/PhotonMap.h"
#include "PhotonRender/PhotonTracer.h"
#include "PhotonRender/Scene.h"

#include "Arkive/Arkive.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/PathAlias.h"
#include "MeshSystem/ZmfModelContext.h"
#include "MeshSystem/ZmfModelRef.h"
#include "MeshSystem/tests/ZmfTestWriter.h"
#include "SampleModels.h"
#include "World/Brushes/Brush.h"
#include "World/World.h"
#include "World/WorldParts.h"
#include "World/WorldRaySnapshot.h"

#include "Collision/CollisionMesh.h"
#include "Collision/WideRayTree.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Zint;
using namespace Zint::Bench;
using Zint::Test::WriteZmf;
using Zint::Test::ZmfModelLayout;
using Zint::Test::ZmfNodeLayout;

namespace {

// Supplies the world with brush objects and nothing more, as these levels are built in memory and
// not loaded.
class Parts : public IWorldParts {
public:
    std::unique_ptr<ObjectClass> CreateBrushObject() override { return CreateBrush(); }
};

// A unit box whose six faces are n x n grids, facing out.
ZmfModelLayout GridBox(int n)
{
    ZmfNodeLayout node;
    node.name = "Box";
    // Appends one vertex and returns its index. The face loops work out their indices from base
    // instead and leave the result unused.
    auto vertex = [&](float x, float y, float z) {
        node.positions.insert(node.positions.end(), {x, y, z});
        return uint16_t(node.positions.size() / 3 - 1);
    };
    // No vertex is shared between faces. With n = 13 a face has 14 * 14 = 196 vertices and 13 * 13
    // * 2 = 338 triangles, the box 1176 and 2028, well inside the 16-bit indices.
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            const uint16_t base = uint16_t(node.positions.size() / 3);
            for (int i = 0; i <= n; ++i)
                for (int j = 0; j <= n; ++j) {
                    float p[3];
                    // The face's own axis stays at 0 or 1 and the next two axes in cyclic order
                    // carry the grid: for axis 1 (y), i moves along z and j along x.
                    p[axis] = float(side);
                    p[(axis + 1) % 3] = float(i) / float(n);
                    p[(axis + 2) % 3] = float(j) / float(n);
                    vertex(p[0], p[1], p[2]);
                }
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    // A row of the grid has n + 1 vertices, so c is the neighbour of a in the next
                    // row. With n = 13 and i = j = 0 the cell uses base + 0, 1, 14 and 15.
                    const uint16_t a = uint16_t(base + i * (n + 1) + j), b = uint16_t(a + 1), c = uint16_t(a + n + 1),
                                   d = uint16_t(c + 1);
                    // The cross product of the two grid directions points along +axis, which is
                    // outward on side 1 only. Side 0 takes the opposite winding so that its
                    // triangles face out as well.
                    if (side)
                        node.faces.insert(node.faces.end(), {a, c, d, a, d, b});
                    else
                        node.faces.insert(node.faces.end(), {a, b, d, a, d, c});
                }
        }
    ZmfModelLayout model;
    model.nodes = {node};
    // The grid's own bounds: the unit cube from the origin.
    model.boxMin[0] = model.boxMin[1] = model.boxMin[2] = 0.0f;
    model.boxMax[0] = model.boxMax[1] = model.boxMax[2] = 1.0f;
    return model;
}

// One level in two forms: the world with its ray query, and the same triangles as plain arrays for
// Embree and the bare tree. The query is declared after the world and so is destroyed before it.
// Moving a Level moves the pointers and leaves the world at its address, so the query stays valid.
struct Level {
    std::unique_ptr<World> world;
    std::unique_ptr<WorldRayQuery> query;
    std::vector<float> vertices;        // world space, three per vertex
    std::vector<unsigned> triangles;    // three per triangle
    // Starts inside out, so the first point added sets both ends.
    Box3 box{Vector3(1e9f, 1e9f, 1e9f), Vector3(-1e9f, -1e9f, -1e9f)};
};

// Walks the brush list and appends the triangles of the collision meshes in world space. It must
// run after the brushes are placed, since later ones would be missing from the arrays and from the
// box that MakeRays draws its origins from.
void Gather(Level& level)
{
    const ListClassHead* list = level.world->GetObjectList(OBJ_CLASSID_BRUSH);
    for (ListClass* node = list ? list->GetHead() : nullptr; node; node = node->m_next) {
        WorldBrush* brush = AsBrush(World::ToObject(node));
        // Null is passed down this chain, so one test at its end covers a missing brush, context
        // or model.
        ZmfModelContext* context = brush ? brush->GetModelContext() : nullptr;
        ZmfModelRef* model = context ? context->GetModel() : nullptr;
        if (!model || model->GetNumCollisionSets() == 0)
            continue;
        // The second collision set is taken where the model has one, otherwise the first.
        const int set = model->GetNumCollisionSets() >= 2 ? 1 : 0;
        for (const ZmfShapeRecord& shape : model->GetCollisionSet(set)) {
            const CollisionMesh* mesh = shape.collision.get();
            // Shapes without a collision mesh, or of another class than a triangle mesh, add
            // nothing to the arrays.
            if (!mesh || mesh->ClassID != COLOBJ_CLASSID_MESH)
                continue;
            // A shape whose mesh index is out of range takes the matrix of mesh 0.
            const int m = shape.meshIndex >= 0 && shape.meshIndex < model->GetNumMeshes() ? shape.meshIndex : 0;
            const Matrix& world = context->GetWorldMatrix(m);
            // The indices of a mesh start at 0, so they are shifted by the vertices already
            // gathered: after one grid box of 1176 vertices, index 5 becomes 1181.
            const unsigned base = unsigned(level.vertices.size() / 3);
            for (uint32_t v = 0; v < mesh->NumVerts; ++v) {
                const Vector3 p = world.TransformPoint(mesh->Vertices[v]);
                level.vertices.insert(level.vertices.end(), {p.x, p.y, p.z});
                level.box.AddPoint(p);
            }
            for (uint32_t f = 0; f < 3 * mesh->NumFaces; ++f)
                level.triangles.push_back(base + mesh->Faces[f]);
        }
    }
}

Level& SampleLevel();
Level& LargeLevel();

// Made when the first level is built and removed at the end of main.
std::unique_ptr<ScratchFolder> g_Folder;
bool g_VfsReady = false;

// The stream is a temporary, so the file is flushed and closed when the statement ends, before a
// brush loads it.
void WriteFile(const std::string& name, const std::string& bytes)
{
    std::ofstream((g_Folder->Path() / name).string(), std::ios::binary) << bytes;
}

// Both levels call this and the first call does the work: it silences the engine's output, starts
// the file system and writes the models that the brushes load through the "game" alias.
void ReadyGameFolder()
{
    if (g_VfsReady)
        return;
    g_VfsReady = true;
    // Static, because the device stays set after this function returns.
    static Bench::QuietOutput silent;
    SetOutputDevice(&silent);
    g_Folder = std::make_unique<ScratchFolder>(nullptr, "photon-bench");
    if (!VFS_IsInit())
        VFS_Init();
    SetPathID("game", (g_Folder->Path().string() + "/").c_str());
    for (const char* name : {kSampleSlabModel, kSampleColumnModel, kSampleCrateModel})
        WriteFile(name, SampleModelFile(name));
    // 13 cells a side give 2028 triangles a box; the large level's 101 boxes make 204,828 of them.
    const auto box = WriteZmf(GridBox(13));
    WriteFile("gridbox.zmf", std::string(box.begin(), box.end()));
}

// Builds a level in a fixed order: model files, world, brushes, flags, triangle arrays, and last
// the ray query on the finished world.
Level MakeLevel(const std::function<void(World&)>& place)
{
    ReadyGameFolder();
    // Static, as the world keeps using it after this function returns and the levels live until
    // the program ends.
    static Parts parts;
    Level level;
    level.world = std::make_unique<World>(&parts);
    level.world->RebuildQuadTree(4096.0f, 4096.0f, -200.0f, 400.0f, 64.0f);
    place(*level.world);
    const ListClassHead* list = level.world->GetObjectList(OBJ_CLASSID_BRUSH);
    // Clears one flag on each brush and leaves its other bits alone. Gather does not look at this
    // flag, so with it cleared the world's rays and the arrays start from the same brushes.
    for (ListClass* node = list ? list->GetHead() : nullptr; node; node = node->m_next)
        if (WorldBrush* brush = AsBrush(World::ToObject(node)))
            brush->SetFlags1(brush->GetFlags1() & ~uint32_t(BRUSH_NO_TERRAIN_RAYS));
    Gather(level);
    level.query = std::make_unique<WorldRayQuery>(*level.world);
    return level;
}

Level& SampleLevel()
{
    // Built at the first call and shared by the benchmarks after that, so a filtered run makes
    // just the levels it uses.
    static Level level = MakeLevel([](World& world) {
        auto place = [&](const char* model, const Vector3& at, float yaw) {
            world.CreateBrush((std::string("game:") + model).c_str(), at, Vector3(1, 1, 1),
                              Quaternion::FromAxisAngle(yaw, Vector3(0, 1, 0)), 0);
        };
        place(kSampleSlabModel, {20, 0, 40}, 0.0f);
        place(kSampleColumnModel, {0, 0, 55}, 0.0f);
        place(kSampleColumnModel, {75, 0, 85}, 0.0f);
        place(kSampleCrateModel, {55, 0, 30}, 0.3f);
        place(kSampleCrateModel, {25, 0, 15}, -0.5f);
    });
    return level;
}

Level& LargeLevel()
{
    static Level level = MakeLevel([](World& world) {
        // A fixed seed, so one build of the program makes the same level in every run.
        MersenneTwister random(7u);
        // The unit box starts at its origin, so this one reaches from -260 to 260 in x and z and
        // from -4 to 0 in y: its top is the ground the other boxes stand on.
        world.CreateBrush("game:gridbox.zmf", {-260, -4, -260}, Vector3(520, 4, 520), Quaternion(), 0);
        for (int i = 0; i < 10; ++i)
            for (int j = 0; j < 10; ++j) {
                // Widths and depths start at 8 and span 20 units, heights start at 6 and span 30.
                const Vector3 size(8 + 20 * random.NextFloat(), 6 + 30 * random.NextFloat(), 8 + 20 * random.NextFloat());
                world.CreateBrush("game:gridbox.zmf", {-250.0f + 50.0f * i, 0.0f, -250.0f + 50.0f * j}, size,
                                  Quaternion::FromAxisAngle(random.NextFloat() * 3.0f, Vector3(0, 1, 0)), 0);
            }
    });
    return level;
}

// Rays from inside the level's box in every direction.
std::vector<Ray> MakeRays(const Level& level, size_t n)
{
    // The fixed seed gives the benchmarks of a level the same rays, without which their ratios
    // would compare different work.
    MersenneTwister random(99u);
    std::vector<Ray> rays(n);
    const Vector3 lo = level.box.min, hi = level.box.max;
    for (Ray& r : rays) {
        // The heights start one unit above the bottom of the box.
        r.origin = Vector3(lo.x + (hi.x - lo.x) * random.NextFloat(), lo.y + 1.0f + (hi.y - lo.y) * random.NextFloat(),
                           lo.z + (hi.z - lo.z) * random.NextFloat());
        r.direction = SampleSphere(random.NextFloat(), random.NextFloat());
        r.kind = RAY_LUMEL;
    }
    return rays;
}

// Takes the level as a function, so registering the benchmark builds nothing. The level and the
// rays are made before the loop and stay out of the measured time.
void BakeRays(benchmark::State& state, Level& (*get)())
{
    Level& level = get();
    const std::vector<Ray> rays = MakeRays(level, 20000);
    size_t hits = 0;
    for (auto _ : state)
        for (const Ray& r : rays) {
            HitInfo hit;
            uint32_t id = 0;
            hits += level.query->Intersect(r, hit, false, false, &id, false) ? 1 : 0;
        }
    // One item is one ray, so the items per second in the table are rays per second.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(rays.size()));
    // The ray benchmarks all give this share. A clear difference between two of them on one level
    // means that they do not hit the same geometry.
    state.counters["hit share"] = double(hits) / double(state.iterations() * rays.size());
    state.counters["triangles"] = double(level.triangles.size() / 3);
}

// The same rays brush by brush through the brush index, as before the snapshot.
void BakeRaysPerBrush(benchmark::State& state, Level& (*get)())
{
    get().world->UseRaySnapshot(false);
    // The snapshot is off just for this call. The level is shared with the other benchmarks, so it
    // has to be switched on again afterwards.
    BakeRays(state, get);
    get().world->UseRaySnapshot(true);
}

// The wide ray tree alone on the same world-space triangles and rays: no brushes, no filter, no record.
void TreeRays(benchmark::State& state, Level& (*get)())
{
    Level& level = get();
    const std::vector<Ray> rays = MakeRays(level, 20000);
    WideRayTree tree;
    // The tree asks for the corners of triangle i. Corner 1 of triangle 2 reads triangles[7]; if
    // that holds 10, the position is vertices[30] to vertices[32].
    tree.Build(uint32_t(level.triangles.size() / 3), [&](uint32_t i, Vector3& a, Vector3& b, Vector3& c) {
        Vector3* corners[3] = {&a, &b, &c};
        for (int k = 0; k < 3; ++k) {
            const float* p = &level.vertices[3 * size_t(level.triangles[3 * size_t(i) + size_t(k)])];
            *corners[k] = Vector3(p[0], p[1], p[2]);
        }
    });
    size_t hits = 0;
    for (auto _ : state)
        for (const Ray& r : rays) {
            WideRayQuery q;
            q.Origin = r.origin;
            q.Direction = r.direction;
            // The same limit as in the Embree benchmark.
            q.MaxDist = 1e7f;
            WideRayHit hit;
            hits += tree.Closest(q, hit) ? 1 : 0;
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(rays.size()));
    state.counters["hit share"] = double(hits) / double(state.iterations() * rays.size());
    state.counters["MB"] = double(tree.GetMemorySize()) / (1024.0 * 1024.0);
}

void EmbreeRays(benchmark::State& state, Level& (*get)())
{
    Level& level = get();
    const std::vector<Ray> rays = MakeRays(level, 20000);
    // One thread for Embree's own build work; the queries run on the calling thread anyway.
    RTCDevice device = rtcNewDevice("threads=1");
    RTCScene scene = rtcNewScene(device);
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    // Embree allocates the buffer and returns its address, so the sizes are needed here and the
    // data is copied in afterwards.
    auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                           3 * sizeof(float), level.vertices.size() / 3));
    auto* t = static_cast<unsigned*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                              3 * sizeof(unsigned), level.triangles.size() / 3));
    std::copy(level.vertices.begin(), level.vertices.end(), v);
    std::copy(level.triangles.begin(), level.triangles.end(), t);
    // The order matters: fill the buffers, commit the geometry, attach it, then commit the scene,
    // which builds the tree. All of it happens before the timed loop.
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(scene, geometry);
    // The scene holds its own reference since the attach, so the geometry lives on until the scene
    // is released.
    rtcReleaseGeometry(geometry);
    rtcCommitScene(scene);
    size_t hits = 0;
    for (auto _ : state)
        for (const Ray& r : rays)
            hits += std::isinf(EmbreeNearest(scene, r.origin.x, r.origin.y, r.origin.z, r.direction.x, r.direction.y,
                                             r.direction.z, 1e7f))
                        ? 0
                        : 1;
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(rays.size()));
    state.counters["hit share"] = double(hits) / double(state.iterations() * rays.size());
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
}

// Adds two lights with the same number of photons each, so a trace sends out 2 * photons;
// TracePhotons counts its items by that.
void AddLights(Scene& scene, int photons)
{
    auto point = std::make_unique<photon::PointLight>(Vector3(0, 40, 0), Vector3(100, 90, 80), Vector3(1, 1, 1), 0.0f, 1);
    point->m_PhotonCount = photons;
    scene.AddLight(std::move(point));
    auto sun = std::make_unique<photon::DirectionalLight>(Vector3(0.3f, 1.0f, 0.2f).GetNormalized(), Vector3(1, 1, 0.9f),
                                                          2.0f, true);
    // Half sizes: the sun covers 500 by 500 units, nearly the whole floor of 520 by 520.
    sun->m_HalfExtent = Vector3(250, 0, 250);
    sun->m_PhotonCount = photons;
    scene.AddLight(std::move(sun));
}

// Sends the photons of both lights through the large level into the given map. The level is
// fetched before the clock starts, so the returned seconds cover the distribution alone.
double Trace(PhotonMap& map, int threads, int photons, BakeStatistics& stats)
{
    Scene scene(LargeLevel().query.get());
    AddLights(scene, photons);
    MersenneTwister random(1u);
    const BakeRenderContext context{&random, &stats};
    photon::GlobalPhotonTracer tracer;
    // The seed is fixed, so runs with different thread counts start from the same one.
    tracer.m_Options.m_Seed = 1234u;
    tracer.m_Options.m_Threads = threads;
    const auto start = Clock::now();
    tracer.DistributePhotons(context, map, scene, nullptr, nullptr);
    return Seconds(start);
}

void TracePhotons(benchmark::State& state)
{
    const int threads = int(state.range(0));
    const int photons = 20000;
    uint64_t stored = 0;
    for (auto _ : state) {
        // A new map for each iteration; with a shared one the photons would pile up from trace to
        // trace.
        PhotonMap map;
        BakeStatistics stats;
        Trace(map, threads, photons, stats);
        stored += stats.m_PhotonsStored;
    }
    // Two lights of 20000 photons make 40000 items an iteration.
    state.SetItemsProcessed(int64_t(state.iterations()) * 2 * photons);
    state.counters["stored per photon"] = double(stored) / double(state.iterations() * 2 * photons);
}

// The photons of one trace of the large level, balanced, and query points near them.
struct Photons {
    PhotonMap map;
    std::vector<Vector3> queries;
};

// Traced once and shared, so both nearest-photon benchmarks search the same photons with the same
// query points.
Photons& TracedPhotons()
{
    static Photons photons = [] {
        Photons p;
        BakeStatistics stats;
        Trace(p.map, 0, 100000, stats);
        // Balancing puts the photons into the tree order that LocatePhotons walks from node 1, so
        // it has to come before the searches.
        p.map.Balance();
        MersenneTwister random(3u);
        for (int i = 0; i < 4000; ++i) {
            // Photons are numbered from 1. With 1000 stored, a random 0.5 gives 1 + int(499.5) =
            // 500.
            const Photon& ph = p.map.GetPhoton(1 + int(random.NextFloat() * float(p.map.GetStoredCount() - 1)));
            // Each coordinate moves by up to half a unit, so the query points lie near photons but
            // seldom on one.
            p.queries.emplace_back(ph.position[0] + random.NextFloat() - 0.5f, ph.position[1] + random.NextFloat() - 0.5f,
                                   ph.position[2] + random.NextFloat() - 0.5f);
        }
        return p;
    }();
    return photons;
}

// Times the map's own search. The query object is made once and reused, and Begin readies it for
// each point.
void KnnOurs(benchmark::State& state)
{
    Photons& p = TracedPhotons();
    const int k = int(state.range(0));
    NearestPhotons query;
    double found = 0;
    for (auto _ : state)
        for (const Vector3& q : p.queries) {
            // The radius is so large that k alone limits the search, as in nanoflann's search for
            // k neighbours.
            query.Begin(q, 1e30f, k);
            p.map.LocatePhotons(query, 1);
            found += query.m_Found;
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(p.queries.size()));
    state.counters["photons"] = double(p.map.GetStoredCount());
    benchmark::DoNotOptimize(found);
}

// Lets nanoflann read the positions straight from the photon map without a copy. The map must
// outlive the tree and stay unchanged while it is in use.
struct Cloud {
    const PhotonMap* map;
    size_t kdtree_get_point_count() const { return size_t(map->GetStoredCount()); }
    // nanoflann counts points from 0 and the map from 1.
    float kdtree_get_pt(size_t i, size_t d) const { return map->GetPhoton(int(i) + 1).position[d]; }
    template <class B>
    bool kdtree_get_bbox(B&) const
    {
        // False tells nanoflann to work out the bounding box itself.
        return false;
    }
};

void KnnNanoflann(benchmark::State& state)
{
    Photons& p = TracedPhotons();
    const size_t k = size_t(state.range(0));
    Cloud cloud{&p.map};
    using Tree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, Cloud>, Cloud, 3>;
    // At most 10 points in a leaf. The tree is built before the loop, so the search alone is
    // timed, as in KnnOurs, where the balancing is done beforehand.
    Tree tree(3, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10));
    tree.buildIndex();
    // The result buffers are made once for all queries, which keeps allocation out of the timed
    // loop.
    std::vector<uint32_t> indices(k);
    std::vector<float> dists(k);
    double found = 0;
    for (auto _ : state)
        for (const Vector3& q : p.queries) {
            const float point[3] = {q.x, q.y, q.z};
            found += double(tree.knnSearch(point, k, indices.data(), dists.data()));
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(p.queries.size()));
    benchmark::DoNotOptimize(found);
}

// PrepareRayQueries on the level: the brush index and the snapshot's wide ray tree of its triangles,
// with the snapshot's memory.
void PrepareRays(benchmark::State& state, Level& (*get)())
{
    Level& level = get();
    for (auto _ : state)
        level.world->PrepareRayQueries();
    // Null when the world has no snapshot; the counters then show 0.
    const RaySnapshot* snapshot = level.world->GetRaySnapshot();
    state.counters["triangles"] = snapshot ? double(snapshot->GetTriangleCount()) : 0.0;
    state.counters["MB"] = snapshot ? double(snapshot->GetMemorySize()) / (1024.0 * 1024.0) : 0.0;
    state.counters["edge brushes"] = snapshot ? double(snapshot->GetEdgeBrushCount()) : 0.0;
}

// The function and the second argument form the name, here "PrepareRays/large". The ratios in main
// look the results up by such names, so a change here has to be made there too.
BENCHMARK_CAPTURE(PrepareRays, large, &LargeLevel)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BakeRays, sample, &SampleLevel)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EmbreeRays, sample, &SampleLevel)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BakeRays, large, &LargeLevel)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BakeRaysPerBrush, sample, &SampleLevel)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BakeRaysPerBrush, large, &LargeLevel)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EmbreeRays, large, &LargeLevel)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TreeRays, sample, &SampleLevel)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TreeRays, large, &LargeLevel)->Unit(benchmark::kMillisecond);
// An argument becomes part of the name as well: "KnnOurs/50" and "KnnOurs/500".
BENCHMARK(KnnOurs)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(KnnNanoflann)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);
// Measured in real time, because the processor time of the main thread would miss the work of
// other threads. It also adds "/real_time" to the name, which main has to give.
BENCHMARK(TracePhotons)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Takes the benchmark flags out of argc and argv, and must come before the benchmarks run.
    benchmark::Initialize(&argc, argv);
    // Passed to the run as its reporter and asked for the ratios afterwards, so it has to live
    // past the run.
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    RatioReporter::PrintHeader();
    reporter.PrintRatio("rays, sample models, vs Embree (1 thread)", "BakeRays/sample", "EmbreeRays/sample", 0.5);
    reporter.PrintRatio("rays, 200k triangles, vs Embree (1 thread)", "BakeRays/large", "EmbreeRays/large", 0.5);
    // The last number is the target. The tree alone has none and passes 0.0.
    reporter.PrintRatio("rays, sample models, the wide tree alone vs Embree", "TreeRays/sample", "EmbreeRays/sample", 0.0);
    reporter.PrintRatio("rays, 200k triangles, the wide tree alone vs Embree", "TreeRays/large", "EmbreeRays/large", 0.0);
    reporter.PrintRatio("rays, sample models, snapshot vs brush by brush", "BakeRays/sample", "BakeRaysPerBrush/sample", 1.0);
    reporter.PrintRatio("rays, 200k triangles, snapshot vs brush by brush", "BakeRays/large", "BakeRaysPerBrush/large", 1.0);
    reporter.PrintRatio("k-nearest k = 50 vs nanoflann", "KnnOurs/50", "KnnNanoflann/50", 1.0);
    reporter.PrintRatio("k-nearest k = 500 vs nanoflann", "KnnOurs/500", "KnnNanoflann/500", 1.0);
    // Eight threads against one: a target of 6.0 out of an ideal 8.
    reporter.PrintRatio("photons traced, 8 threads vs 1", "TracePhotons/8/real_time", "TracePhotons/1/real_time", 6.0);
    benchmark::Shutdown();
    // Removes the scratch folder here and not during the destruction of globals. If a filter left
    // no level to build, the pointer is null and this does nothing.
    g_Folder.reset();
    return 0;
}
