// Landscape export speed: a generated terrain of about 1M faces (708 x 708 quads over rolling hills,
// two materials, one texture channel) cut into the landscape quadtree (leaves of at least 700
// triangles) with three reduced levels of detail (factor 0.5, at least 50 triangles), against the floor:
// meshoptimizer's simplifier alone taking the same faces, as one mesh, through the same three
// reductions. Both times are taken in this run; target: the quadtree with all levels at most 3x the
// floor. The collection before the quadtree is timed and shown, not counted.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <meshoptimizer.h>

#include "Loamcraft/LandscapeQuadTree.h"
#include "Loamcraft/MessageList.h"
#include "Loamcraft/TerrainCollector.h"
#include "Platform/modelhost/Interface.h"
#include "Platform/modelhost/Material.h"
#include "Platform/modelhost/Scene.h"

using namespace Zint;

namespace {

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::unique_ptr<Host::HostScene> Terrain(int n)
{
    auto scene = std::make_unique<Host::HostScene>();
    auto* tri = scene->Make<Host::TriObject>();
    Host::Mesh& mesh = tri->GetMesh();
    const int side = n + 1;
    mesh.setNumVerts(side * side);
    mesh.setMapSupport(1);
    mesh.setNumMapVerts(1, side * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const float h = 20.0f * std::sin(float(x) * 0.02f) * std::cos(float(y) * 0.015f) + 0.3f * float((x * 7 + y * 13) % 5);
            mesh.setVert(y * side + x, float(x) * 4.0f, float(y) * 4.0f, h);
            mesh.mapVerts(1)[y * side + x] = {float(x) / float(n), float(y) / float(n), 0};
        }
    mesh.setNumFaces(2 * n * n);
    for (int y = 0, f = 0; y < n; ++y)
        for (int x = 0; x < n; ++x, f += 2) {
            const uint32_t a = uint32_t(y * side + x), b = a + 1, c = a + uint32_t(side), d = c + 1;
            mesh.faces[size_t(f)].setVerts(a, b, d);
            mesh.faces[size_t(f) + 1].setVerts(a, d, c);
            const Host::MtlID id = Host::MtlID(((x / 64) + (y / 64)) % 2);
            mesh.faces[size_t(f)].setMatID(id);
            mesh.faces[size_t(f) + 1].setMatID(id);
            mesh.mapFaces(1)[f].setTVerts(a, b, d);
            mesh.mapFaces(1)[f + 1].setTVerts(a, d, c);
        }
    Host::INode* node = scene->CreateNode("Zint.Terrain");
    node->SetObjectRef(tri);
    Host::MultiMtl* multi = Host::NewDefaultMultiMtl(*scene, 2);
    for (int i = 0; i < 2; ++i) {
        Host::StdMat* m = Host::NewDefaultStdMat(*scene);
        m->SetName(i ? "Rock<surface=Stone>" : "Grass");
        auto* bm = scene->Make<Host::BitmapTex>();
        bm->SetMapName(i ? "rock.tga" : "grass.tga");
        m->SetSubTexmap(Host::ID_DI, bm);
        multi->SetSubMtl(i, m);
    }
    node->SetMtl(multi);
    return scene;
}

}  // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::max(16, std::atoi(argv[1])) : 708;
    auto scene = Terrain(n);
    Host::Interface ip(*scene);
    Loamcraft::TerrainCollector collector;
    const int channels[4] = {0, -1, -1, -1};
    auto t0 = Clock::now();
    if (!collector.Collect(scene->FindNode("Zint.Terrain"), &ip, Loamcraft::kLayerColors, channels)) {
        std::fprintf(stderr, "landscape_export_bench: collection failed\n");
        return 1;
    }
    const double collect = Since(t0);
    const size_t faces = collector.Faces().size();

    t0 = Clock::now();
    Loamcraft::LandscapeQuadTree tree;
    tree.Build(collector, 700, collector.Flags(), collector.ChannelCount());
    const double build = Since(t0);
    t0 = Clock::now();
    tree.BuildLods(3, 50, 0.5f);
    const double lods = Since(t0);
    t0 = Clock::now();
    std::vector<uint8_t> file;
    tree.WriteLandscape(file, {"grass.tga", "rock.tga"});
    const double write = Since(t0);
    const double quadtree = build + lods;

    // The floor: the same faces as one mesh, reduced three times in a row by the simplifier alone.
    std::vector<float> positions;
    positions.reserve(collector.Vertices().size() * 3);
    for (const Loamcraft::TerrainVertex& v : collector.Vertices())
        positions.insert(positions.end(), {v.position.x, v.position.y, v.position.z});
    std::vector<unsigned> indices;
    indices.reserve(faces * 3);
    for (const Loamcraft::TerrainFace& f : collector.Faces())
        indices.insert(indices.end(), f.v, f.v + 3);
    t0 = Clock::now();
    size_t target = faces, floorFaces[3] = {};
    for (int level = 0; level < 3; ++level) {
        target = std::max<size_t>(target / 2, 50);
        std::vector<unsigned> out(indices.size());
        const size_t count = meshopt_simplify(out.data(), indices.data(), indices.size(), positions.data(),
                                              collector.Vertices().size(), sizeof(float) * 3, target * 3, 1.0f, 0, nullptr);
        out.resize(count);
        indices.swap(out);
        floorFaces[level] = count / 3;
    }
    const double floor = Since(t0);

    std::printf("landscape export of %zu faces (%d x %d quads), %zu leaves\n", faces, n, n, tree.Leaves().size());
    std::printf("  collection (not counted)      %8.3f s\n", collect);
    std::printf("  quadtree and leaf meshes      %8.3f s\n", build);
    std::printf("  three levels of detail        %8.3f s  (average faces a leaf: %d, %d, %d, %d)\n", lods,
                tree.AverageLeafFaces(0), tree.AverageLeafFaces(1), tree.AverageLeafFaces(2), tree.AverageLeafFaces(3));
    std::printf("  landscape file (in memory)    %8.3f s  (%zu bytes, not counted)\n", write, file.size());
    std::printf("  floor: simplifier alone       %8.3f s  (faces %zu, %zu, %zu)\n", floor, floorFaces[0], floorFaces[1],
                floorFaces[2]);
    std::printf("  quadtree with all levels / floor: %.2fx (target at most 3x)\n", quadtree / floor);
    Loamcraft::ClearMessageList();
    return 0;
}
