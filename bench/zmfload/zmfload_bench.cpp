// Model file loading speed: a generated model of about 50 MB (many meshes, collision sets of stored
// collision meshes) read by the model reader from disk and from a .vfs archive, against fread of the
// same bytes (the floor). Prints MB per second and the ratio to the floor; the target is 0.5 or more.
// The reader rows read the records in place; the mesh rows also build the meshes, whose arrays view
// the file image.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Arkive/Arkive.h"
#include "Collision/tests/StoredMeshWriter.h"
#include "MeshSystem/ZmfMeshBuild.h"
#include "MeshSystem/ZmfReader.h"
#include "MeshSystem/tests/ZmfTestWriter.h"
#include "ScratchFolder.h"

using namespace Zint;

namespace {

template <typename F> double BestSeconds(int runs, F f)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "zmfload_bench: %s failed\n", what);
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const Bench::ScratchFolder scratch(argc > 1 ? argv[1] : nullptr, "zmfload-bench");
    const std::filesystem::path& work = scratch.Path();
    VFS_Init();

    // 90 meshes of 3000 triangles; every fourth one has a stored collision mesh in one of two sets.
    constexpr int kMeshes = 90, kTriangles = 3000;
    Test::ZmfModelLayout fixture;
    Test::ZmfNodeLayout proto = Test::TriangleMesh("mesh", kTriangles);
    proto.tangents = true;
    proto.texChannels = 2;
    std::vector<Vector3> verts;
    for (size_t i = 0; i < proto.positions.size(); i += 3)
        verts.emplace_back(proto.positions[i], proto.positions[i + 1], proto.positions[i + 2]);
    CollisionMesh collision;
    Check(collision.Build(proto.FaceCount(), proto.faces.data(), uint32_t(verts.size()), verts.data(), false, true, 0),
          "collision build");
    const std::vector<uint8_t> stored = Test::StoreMesh(collision);
    fixture.collisionSets.resize(2);
    for (int i = 0; i < kMeshes; ++i) {
        proto.name = "mesh" + std::to_string(i);
        fixture.nodes.push_back(proto);
        if (i % 4 == 0)
            fixture.collisionSets[size_t(i / 4) % 2].push_back({proto.name, 3, {}, stored, 0});
    }
    fixture.script = Test::SkinsDocument({{"a", "b"}, {"c"}});
    const std::vector<uint8_t> bytes = Test::WriteZmf(fixture);
    const std::string file = (work / "big.zmf").string();
    Check(Test::WriteFileBytes(file, bytes), "write model");
    const std::string vfs = (work / "models.vfs").string();
    {
        IResourceFile archive;
        Check(archive.CreateResource(vfs.c_str()), "create archive");
        Check(archive.AddFile(file.c_str(), "models\\big.zmf", 0), "add model");
    }
    Check(VFS_AddResourceFile(vfs.c_str(), 1), "add archive");
    const double mb = double(bytes.size()) / (1024.0 * 1024.0);

    std::vector<uint8_t> buffer(bytes.size());
    const double tFloor = BestSeconds(9, [&] {
        FILE* f = std::fopen(file.c_str(), "rb");
        Check(f && std::fread(buffer.data(), 1, buffer.size(), f) == buffer.size(), "fread");
        std::fclose(f);
    });
    // A loader gets fresh memory for what it reads: the same fread into a new buffer each time.
    const double tFresh = BestSeconds(9, [&] {
        std::unique_ptr<uint8_t[]> fresh(new uint8_t[bytes.size()]);
        FILE* f = std::fopen(file.c_str(), "rb");
        Check(f && std::fread(fresh.get(), 1, bytes.size(), f) == bytes.size(), "fread");
        std::fclose(f);
    });
    ZmfModelData model;
    const double tDisk = BestSeconds(9, [&] { Check(ZmfLoadModelFile(file.c_str(), model), "load from disk"); });
    Check(model.nodes.size() == size_t(kMeshes) && model.collisionSets.size() == 2, "model contents");
    const double tVfs = BestSeconds(9, [&] { Check(ZmfLoadModelFile("models\\big.zmf", model), "load from archive"); });
    // The whole model: the records turned into meshes that view the file image, the records dropped.
    auto whole = [&](const char* name) {
        ZmfModelData data;
        Check(ZmfLoadModelFile(name, data), "load model");
        std::unique_ptr<Mesh[]> meshes = ZmfBuildMeshes(data);
        ZmfDropGeometry(data);
        Check(meshes && meshes[0].GetNumVertices() > 0, "meshes");
    };
    const double tMeshDisk = BestSeconds(9, [&] { whole(file.c_str()); });
    const double tMeshVfs = BestSeconds(9, [&] { whole("models\\big.zmf"); });

    std::printf("model file %.1f MB, %d meshes, %zu + %zu collision meshes\n", mb, kMeshes,
                model.collisionSets[0].size(), model.collisionSets[1].size());
    std::printf("%-30s %10s %10s\n", "read", "MB/s", "vs fread");
    std::printf("%-30s %10.0f %10.2f\n", "fread alone (floor)", mb / tFloor, 1.0);
    std::printf("%-30s %10.0f %10.2f\n", "fread into a new buffer", mb / tFresh, tFloor / tFresh);
    std::printf("%-30s %10.0f %10.2f\n", "model reader, disk", mb / tDisk, tFloor / tDisk);
    std::printf("%-30s %10.0f %10.2f\n", "model reader, .vfs archive", mb / tVfs, tFloor / tVfs);
    std::printf("%-30s %10.0f %10.2f\n", "model with meshes, disk", mb / tMeshDisk, tFloor / tMeshDisk);
    std::printf("%-30s %10.0f %10.2f\n", "model with meshes, .vfs", mb / tMeshVfs, tFloor / tMeshVfs);
    std::printf("target: at least 0.50 of the floor\n");
    return 0;
}
