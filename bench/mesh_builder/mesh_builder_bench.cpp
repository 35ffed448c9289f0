// Mesh builder speed: 31 skinned grid meshes of 32768 triangles each (about 1M triangles, every mesh
// below the 16-bit vertex limit) with two texture channels, a seam in the second, smoothing groups and
// four bones a vertex, built by the export context as an export builds them. The build is timed three
// times, the steps switched on one after the other: the weld with normals, texture channels, skin
// weights and the face order for the vertex cache; then with tangent frames; then with the split into
// bone palettes. The floor is meshoptimizer's own vertex-cache call alone on the same faces. Target:
// the whole build at most 10x the floor. The FNV-1a value of the built meshes (every vertex array,
// face, group and palette) shows that a change to the builder kept its output.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>

#include <meshoptimizer.h>

#include "Platform/modelhost/Interface.h"
#include "Platform/modelhost/Scene.h"
#include "Platform/modelhost/Skin.h"
#include "ZintModel/ExportContext.h"
#include "ZintModel/ExportLog.h"
#include "ZintModel/ExportOptions.h"
#include "ZintModel/SceneEnumerator.h"

using namespace Zint;
using namespace Zint::ZintModel;

namespace {

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Minor page faults so far: the first touches of pages the process had not used.
long MinorFaults()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}
long g_buildFaults = 0;  // of the last timed build

constexpr int kGrid = 128, kBones = 40;
int g_meshes = 31;  // the first argument changes it (fewer for a run under callgrind)

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "mesh_builder_bench: %s failed\n", what);
        std::exit(1);
    }
}

// A grid of n x n quads in the host's xy plane, smoothing groups by strips, channel 1 continuous,
// channel 2 with a seam every eighth column; four bones a vertex along x.
void AddGrid(Host::HostScene& scene, int index, std::vector<Host::INode*>& bones)
{
    auto* tri = scene.Make<Host::TriObject>();
    Host::Mesh& m = tri->mesh;
    const int side = kGrid + 1;
    m.verts.resize(size_t(side) * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            m.verts[size_t(y * side + x)] = {float(x), float(y), 0.05f * float((x * 7 + y * 13) % 11)};
    m.setNumMaps(3);
    for (int map = 1; map <= 2; ++map) {
        m.setMapSupport(map);
        m.setNumMapVerts(map, side * side);
        Host::UVVert* tv = m.mapVerts(map);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                tv[y * side + x] = {float(x) / float(kGrid) * float(map), float(y) / float(kGrid), 0};
    }
    m.faces.resize(size_t(kGrid) * kGrid * 2);
    for (int map = 1; map <= 2; ++map)
        m.Map(map).tf.resize(m.faces.size());
    size_t f = 0;
    for (int y = 0; y < kGrid; ++y)
        for (int x = 0; x < kGrid; ++x) {
            const uint32_t a = uint32_t(y * side + x), b = a + 1, c = a + uint32_t(side), d = c + 1;
            for (const auto& t : {std::array<uint32_t, 3>{a, b, d}, std::array<uint32_t, 3>{a, d, c}}) {
                Host::Face& face = m.faces[f];
                for (int k = 0; k < 3; ++k)
                    face.v[k] = t[size_t(k)];
                face.smGroup = 1u << (y / 16 % 4);
                for (int map = 1; map <= 2; ++map)
                    for (int k = 0; k < 3; ++k)
                        m.Map(map).tf[f].t[k] = t[size_t(k)];
                ++f;
            }
        }
    // The seam: the second channel's faces of every eighth column use coordinates shifted by half.
    const int seamBase = m.getNumMapVerts(2);
    m.setNumMapVerts(2, seamBase + side * side);
    Host::UVVert* tv2 = m.mapVerts(2);
    for (int i = 0; i < side * side; ++i)
        tv2[seamBase + i] = {tv2[i].x + 0.5f, tv2[i].y, 0};
    for (size_t i = 0; i < m.faces.size(); ++i)
        if ((i / 2) % kGrid % 8 == 0)
            for (int k = 0; k < 3; ++k)
                m.Map(2).tf[i].t[k] += uint32_t(seamBase);

    Host::INode* node = scene.CreateNode("grid" + std::to_string(index));
    auto* derived = scene.Make<Host::IDerivedObject>(tri);
    auto* skin = scene.Make<Host::SkinModifier>();
    derived->AddModifier(skin);
    derived->SetNode(node);
    node->SetObjectRef(derived);
    node->SetUserPropBool("Zmf.Mesh", true);
    node->SetUserPropInt("Zmf.Mesh.NumBones", 4);
    for (Host::INode* b : bones)
        skin->AddBone(b, b->GetNodeTM(0));
    std::vector<std::vector<Host::SkinModifier::Weight>> weights(m.verts.size());
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int first = x * (kBones - 4) / side;
            auto& w = weights[size_t(y * side + x)];
            for (int k = 0; k < 4; ++k)
                w.push_back({first + k, 0.25f});
        }
    skin->SetSkinInitTM(node, node->GetNodeTM(0));
    skin->SetWeights(node, std::move(weights));
}

// FNV-1a over the bytes of every built mesh's arrays, in node order.
struct MeshHash {
    uint64_t value = 0xcbf29ce484222325ull;
    void Add(const void* data, size_t size)
    {
        const auto* b = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i)
            value = (value ^ b[i]) * 0x100000001b3ull;
    }
    template <class T> void Add(const std::vector<T>& v)
    {
        const uint64_t n = v.size();
        Add(&n, sizeof n);
        Add(v.data(), v.size() * sizeof(T));
    }
    void Add(const ZmfMesh& m)
    {
        Add(m.vertices);
        for (int ch = 0; ch < m.texChannels && ch < kMaxExportChannels; ++ch)
            Add(m.tex[ch]);
        Add(m.tangents);
        Add(m.binormals);
        for (const SkinWeight& w : m.skinWeights)
            Add(&w, sizeof w);
        Add(m.paletteSlots);
        Add(m.faces);
        for (const MaterialGroup& g : m.groups) {
            const int32_t row[4] = {g.material, g.firstFace, g.faceCount, g.vertexCount};
            Add(row, sizeof row);
        }
        Add(m.palettes);
        Add(m.paletteBones);
    }
};

// The built meshes' vertex misses per triangle for a FIFO cache of 16, every group drawn on its own
// (the face order's quality, which a change to the builder must keep or improve).
double MeshCacheMissRatio(const ZmfMesh& m)
{
    std::vector<uint32_t> corners;
    double misses = 0, triangles = 0;
    for (const MaterialGroup& g : m.groups) {
        corners.clear();
        for (int f = g.firstFace; f < g.firstFace + g.faceCount; ++f)
            for (int k = 2; k >= 0; --k)
                corners.push_back(m.faces[size_t(f)].v[k]);
        const meshopt_VertexCacheStatistics s =
            meshopt_analyzeVertexCache(corners.data(), corners.size(), size_t(std::max(g.vertexCount, 1)), 16, 0, 0);
        misses += double(s.vertices_transformed);
        triangles += double(g.faceCount);
    }
    return triangles > 0 ? misses / triangles : 0;
}
double g_cacheMissRatio = 0;  // of the last build that hashed its meshes

double Build(Host::HostScene& scene, bool bump, bool palettes, size_t* faces = nullptr, uint64_t* hash = nullptr)
{
    Settings().computeBumpInfo = bump;
    Settings().optimizeGeometry = true;
    for (int i = 0; i < scene.GetRootNode()->NumberOfChildren(); ++i)
        if (Host::INode* n = scene.GetRootNode()->GetChildNode(i); n->UserPropExists("Zmf.Mesh"))
            n->SetUserPropBool("Zmf.SkinInfo", palettes);
    Settings().maxTextureChannels = 2;
    Settings().showExportInfo = false;
    Host::Interface ip(scene);
    Host::ExpInterface ei(&scene);
    SceneEnumerator enumerator;
    enumerator.Enumerate(ei.theScene, &ip, 0, false);
    enumerator.Filter();
    ClearExportFatal();
    ExportOptions options(enumerator, ip);
    ApplyDialogOptions(options);
    for (NodeExportOptions& e : options.Entries())
        e.bonesPerVertex = 4;
    ExportContext context(enumerator, options);
    const long faults0 = MinorFaults();
    const auto t0 = Clock::now();
    Check(context.Init() && !IsExportFatal() && context.HasNodes(), "mesh build");
    const double t = Since(t0);
    g_buildFaults = MinorFaults() - faults0;
    if (faces) {
        *faces = 0;
        for (const auto& n : context.Nodes())
            if (const auto* mesh = dynamic_cast<const ZmfMesh*>(n.get()))
                *faces += mesh->faces.size();
    }
    if (hash) {
        MeshHash h;
        double ratios = 0;
        int meshes = 0;
        for (const auto& n : context.Nodes())
            if (const auto* mesh = dynamic_cast<const ZmfMesh*>(n.get())) {
                h.Add(*mesh);
                ratios += MeshCacheMissRatio(*mesh);
                ++meshes;
            }
        *hash = h.value;
        g_cacheMissRatio = meshes ? ratios / meshes : 0;
    }
    ClearMessageList();
    return t;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1)
        g_meshes = std::clamp(std::atoi(argv[1]), 1, 1000);
    // Freed memory stays with the process, as in a session that has built meshes before. Otherwise
    // the floor's loop gives back the call's working arrays after every call (they end at the top of
    // the heap) and touches fresh pages again in the next one, about 150 page faults a call and a
    // third of its time, which the same call inside the build does not pay.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    Host::HostScene scene;
    std::vector<Host::INode*> bones;
    for (int b = 0; b < kBones; ++b) {
        Host::INode* n = scene.CreateNode("bone" + std::to_string(b), b ? bones.back() : nullptr);
        n->SetObjectRef(scene.Make<Host::BoneObject>());
        bones.push_back(n);
    }
    for (int i = 0; i < g_meshes; ++i)
        AddGrid(scene, i, bones);
    SetWarningCollection(true);

    // The floor: the vertex-cache call alone on every mesh's faces (a grid's vertex count), each mesh
    // its own index and output arrays, as the build reads every mesh's own from memory.
    std::vector<uint32_t> indices;
    for (int y = 0; y < kGrid; ++y)
        for (int x = 0; x < kGrid; ++x) {
            const uint32_t side = kGrid + 1, a = uint32_t(y) * side + uint32_t(x), b = a + 1, c = a + side, d = c + 1;
            indices.insert(indices.end(), {d, b, a, c, d, a});
        }
    std::vector<std::vector<uint32_t>> meshIndices(size_t(g_meshes), indices);
    std::vector<std::vector<uint32_t>> meshOut(size_t(g_meshes), std::vector<uint32_t>(indices.size(), 0));
    // The best of ten: the floor's 22 ms a run moves more with the machine's load than the build.
    double floor = 1e30;
    long floorFaults = 0;
    for (int run = 0; run < 10; ++run) {
        const long faults0 = MinorFaults();
        const auto t0 = Clock::now();
        for (size_t i = 0; i < size_t(g_meshes); ++i)
            meshopt_optimizeVertexCacheFifo(meshOut[i].data(), meshIndices[i].data(), indices.size(),
                                            size_t(kGrid + 1) * (kGrid + 1), 16);
        floor = std::min(floor, Since(t0));
        floorFaults = MinorFaults() - faults0;
    }
    double weld = 1e30, tangents = 1e30, whole = 1e30;
    size_t faces = 0;
    uint64_t hash = 0;
    long wholeFaults = 0;
    for (int run = 0; run < 3; ++run) {
        weld = std::min(weld, Build(scene, false, false));
        tangents = std::min(tangents, Build(scene, true, false));
        whole = std::min(whole, Build(scene, true, true, &faces, &hash));
        wholeFaults = g_buildFaults;
    }
    const double tri = double(faces);
    std::printf("mesh builder, %d skinned meshes, %zu triangles, 2 texture channels, 4 bones a vertex (best of 3, the floor of 10)\n",
                g_meshes, faces);
    std::printf("built meshes FNV-1a %016llx, average cache miss ratio %.4f (FIFO 16)\n", (unsigned long long)hash,
                g_cacheMissRatio);
    std::printf("%-44s %10s %12s %8s\n", "step", "ms", "ns/triangle", "x floor");
    auto row = [&](const char* name, double s) {
        std::printf("%-44s %10.1f %12.1f %8.2f\n", name, s * 1e3, s * 1e9 / tri, s / floor);
    };
    row("vertex-cache call alone (floor)", floor);
    row("weld, normals, channels, weights, face order", weld);
    row("  tangent frames", tangents - weld);
    row("  bone palettes (the editor's skin split)", whole - tangents);
    row("whole build", whole);
    std::printf("minor page faults of the last run: floor %ld, whole build %ld\n", floorFaults, wholeFaults);
    std::printf("target: whole build at most 10x the floor: %s\n", whole <= 10 * floor ? "met" : "missed");
    return 0;
}
