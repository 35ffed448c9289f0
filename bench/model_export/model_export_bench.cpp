// Model export speed: a generated glTF scene of about 1M triangles (31 grid meshes of 32768 triangles
// with normals and texture coordinates, each below the 16-bit vertex limit) exported to a model file.
// The time is split into Assimp's read of the file (the floor), its conversion into the host's scene,
// the scene enumeration with the option set, the export nodes' build (meshes, materials) and the
// model file's writing. Target: everything after the read at most 2x the read.
//
// The write ends in the platform's safe save, which flushes the file to the device before it renames
// it over the old one; Assimp's read of the scene (the floor) comes from the page cache and waits for
// no device. The flush alone is timed on a copy of the model's bytes and the ratio is also given
// without it. The model goes to its save in blocks while it is made and the save flushes them
// meanwhile, so the write waits for less than that flush: the row without it subtracts more than the
// write waited. The first export of the run is given apart: its memory is fresh on both sides, as in
// the program, which exports once. The model file's FNV-1a value shows that a change to the exporter kept its bytes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include "Platform/modelhost/AssimpScene.h"
#include "Platform/modelhost/Interface.h"
#include "Platform/modelhost/Scene.h"
#include "Platform/modelhost/testing/GltfWriter.h"
#include "Platform/win32/HostFile.h"
#include "Platform/win32/SafeSave.h"
#include "ScratchFolder.h"
#include "ZintModel/ExportContext.h"
#include "ZintModel/ExportLog.h"
#include "ZintModel/ExportOptions.h"
#include "ZintModel/PlugIn.h"
#include "ZintModel/SceneEnumerator.h"

using namespace Zint;
using namespace Zint::ZintModel;

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "model_export_bench: %s failed\n", what);
        std::exit(1);
    }
}

// A grid of n x n quads in the xz plane, two triangles a quad.
Host::Testing::GltfPrimitive Grid(int n)
{
    Host::Testing::GltfPrimitive p;
    const int side = n + 1;
    for (int z = 0; z < side; ++z)
        for (int x = 0; x < side; ++x) {
            const float h = 0.05f * float((x * 7 + z * 13) % 11);
            p.positions.insert(p.positions.end(), {float(x), h, float(z)});
            p.normals.insert(p.normals.end(), {0.0f, 1.0f, 0.0f});
            p.uvs.insert(p.uvs.end(), {float(x) / float(n), float(z) / float(n)});
        }
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x) {
            const uint32_t a = uint32_t(z * side + x), b = a + 1, c = a + uint32_t(side), d = c + 1;
            p.indices.insert(p.indices.end(), {a, c, b, b, c, d});
        }
    p.material = 0;
    return p;
}

struct Times {
    double read = 0, convert = 0, enumerate = 0, build = 0, write = 0;
    double After() const { return convert + enumerate + build + write; }
};

Times ExportOnce(const std::string& scenePath, const std::string& modelPath)
{
    Times t;
    auto t0 = Clock::now();
    Assimp::Importer importer;
    Host::ConfigureAssimpImporter(importer);
    const aiScene* s = importer.ReadFile(scenePath, Host::AssimpReadFlags());
    t.read = Since(t0);
    Check(s != nullptr, "Assimp read");

    t0 = Clock::now();
    Host::HostScene scene;
    std::string error;
    Check(Host::ConvertAssimpScene(*s, scene, scenePath, error), "conversion");
    t.convert = Since(t0);

    t0 = Clock::now();
    Host::Interface ip(scene);
    Host::ExpInterface ei(&scene);
    ip.SetTime(0, false);
    SceneEnumerator enumerator;
    enumerator.Enumerate(ei.theScene, &ip, ip.GetTime(), false);
    enumerator.Filter();
    ClearExportFatal();
    ExportOptions options(enumerator, ip);
    RestoreNodeOptions(options);
    ApplyDialogOptions(options);
    t.enumerate = Since(t0);

    ExportContext context(enumerator, options);
    t0 = Clock::now();
    Check(context.Init() && !IsExportFatal() && context.HasNodes(), "export build");
    t.build = Since(t0);

    t0 = Clock::now();
    Check(context.WriteModel(modelPath), "model write");
    t.write = Since(t0);
    ClearMessageList();
    return t;
}

}  // namespace

int main(int argc, char** argv)
{
    const Bench::ScratchFolder scratch(argc > 1 ? argv[1] : nullptr, "model-export-bench");
    const std::filesystem::path& work = scratch.Path();

    constexpr int kMeshes = 31, kGrid = 128;
    Host::Testing::GltfScene gltf;
    gltf.materials.push_back({"Ground", {0.6f, 0.5f, 0.4f, 1.0f}, ""});
    for (int i = 0; i < kMeshes; ++i) {
        // A mesh of its own for every node: the file holds every triangle, none is instanced.
        gltf.meshes.push_back({Grid(kGrid)});
        Host::Testing::GltfNode node;
        node.name = "grid" + std::to_string(i);
        node.mesh = i;
        node.translation[0] = float(i % 8) * float(kGrid);
        node.translation[2] = float(i / 8) * float(kGrid);
        node.extras = R"({"Zmf.Mesh": true})";
        gltf.nodes.push_back(node);
        gltf.roots.push_back(i);
    }
    const std::string scenePath = (work / "scene.glb").string();
    const std::string modelPath = (work / "scene.zmf").string();
    Check(Host::Testing::WriteGlb(gltf, scenePath), "scene write");

    Host::ClassDirectory& classes = Host::ClassDirectory::Get();
    DllMain(&classes, 1, nullptr);
    classes.LoadPlugin(ZintModelPlugin());
    SetWarningCollection(false);

    // Best of three for each step; the ratio from the run with the best total.
    Times best;
    double bestTotal = 1e30;
    Times each{1e30, 1e30, 1e30, 1e30, 1e30};
    Times first;  // the process's first export: fresh memory on both sides, as the program runs it
    for (int run = 0; run < 3; ++run) {
        const Times t = ExportOnce(scenePath, modelPath);
        if (run == 0)
            first = t;
        each.read = std::min(each.read, t.read);
        each.convert = std::min(each.convert, t.convert);
        each.enumerate = std::min(each.enumerate, t.enumerate);
        each.build = std::min(each.build, t.build);
        each.write = std::min(each.write, t.write);
        if (t.read + t.After() < bestTotal) {
            bestTotal = t.read + t.After();
            best = t;
        }
    }
    // The safe save alone (temporary file, flush, rename) of the model's bytes: the part of the write
    // that is the disk's.
    std::ifstream in(modelPath, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    double save = 1e30;
    for (int run = 0; run < 3; ++run) {
        const auto t0 = Clock::now();
        Check(SafeSaveBytes((work / "copy.zmf").string(), bytes.data(), bytes.size()), "safe save");
        save = std::min(save, Since(t0));
    }
    // The flush to the device alone: the same bytes written to the page cache first.
    double flush = 1e30;
    for (int run = 0; run < 3; ++run) {
        const std::string flushPath = (work / "flush.zmf").string();
        FILE* out = HostOpen(flushPath.c_str(), "wb");
        Check(out && HostWrite(out, bytes.data(), bytes.size()) == bytes.size() && std::fflush(out) == 0, "flush copy");
        const auto t0 = Clock::now();
        Check(HostSync(out), "flush");
        flush = std::min(flush, Since(t0));
        std::fclose(out);
        std::filesystem::remove(flushPath);
    }
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes)
        hash = (hash ^ c) * 0x100000001b3ull;
    const long triangles = long(kMeshes) * kGrid * kGrid * 2;
    std::printf("scene %ld triangles in %d meshes, glTF %.1f MB, model file %.1f MB (FNV-1a %016llx)\n", triangles, kMeshes,
                double(std::filesystem::file_size(scenePath)) / 1048576.0,
                double(std::filesystem::file_size(modelPath)) / 1048576.0, (unsigned long long)hash);
    std::printf("%-34s %10s %10s\n", "step (best of 3)", "ms", "vs read");
    const auto row = [&](const char* name, double s) { std::printf("%-34s %10.1f %10.2f\n", name, s * 1e3, s / each.read); };
    row("Assimp read (floor)", each.read);
    row("conversion to the host scene", each.convert);
    row("enumeration and option set", each.enumerate);
    row("export nodes (meshes, materials)", each.build);
    row("model file write", each.write);
    row("  of it the safe save alone", save);
    row("  of that the flush to the device", flush);
    std::printf("%-34s %10.1f %10.2f   (target 2.00 or less)\n", "everything after the read", best.After() * 1e3,
                best.After() / best.read);
    std::printf("%-34s %10.1f %10.2f   (read %.1f ms)\n", "the same, first export of the run", first.After() * 1e3,
                first.After() / first.read, first.read * 1e3);
    const double noFlush = std::max(0.0, best.After() - flush);
    std::printf("%-34s %10.1f %10.2f   (the floor waits for no device)\n", "the same without the device flush", noFlush * 1e3,
                noFlush / best.read);
    return 0;
}
