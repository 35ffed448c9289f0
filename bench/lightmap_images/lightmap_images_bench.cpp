// The lightmap images, each against its peer in one run:
//   - covering searches of a 512 x 512 lightmap's lumel centres on a 20,000-triangle mesh through the
//     lumel position map's 64 x 64 grid, with the caller's last-triangle cursor (as the lumel renderer
//     asks) and without, against a scan of every triangle (the map without a grid) on every 16th row;
//   - SaveTga of a 1024 x 1024 lightmap in byte range against stb_image_write's TGA writer (run-length
//     packing off) on the same pixels, given as bytes made beforehand (the writer alone) and made from
//     the float lumels in the loop (the same job as SaveTga). All end with the file flushed to the
//     device, as the safe save does.
#include "Lightmaps/LightmapTexture.h"
#include "Lightmaps/LumelPositionMap.h"
#include "MeshSystem/Mesh.h"

#include "../common/ScratchFolder.h"

#include <benchmark/benchmark.h>
#include <stb_image_write.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace Zint;

constexpr int kQuads = 100;          // 100 x 100 quads: 20,000 triangles
constexpr int kLumels = 512;
constexpr int kScanRowStep = 16;     // the scan takes every 16th row of lumels
constexpr int kTgaSize = 1024;

const std::string& Folder()
{
    static Bench::ScratchFolder folder(std::getenv("LIGHTMAP_BENCH_DIR"), "lightmap_images_bench");
    static const std::string path = folder.Path().string();
    return path;
}

// A wavy sheet whose lightmap coordinates fill the lightmap, inner corners moved a little so the faces
// differ in size and shape.
std::unique_ptr<Mesh> Sheet()
{
    auto mesh = std::make_unique<Mesh>();
    std::mt19937 random(7);
    std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
    std::vector<Vector3> positions;
    std::vector<MeshTexCoord> uvs;
    for (int r = 0; r <= kQuads; ++r)
        for (int c = 0; c <= kQuads; ++c) {
            const bool inner = r > 0 && c > 0 && r < kQuads && c < kQuads;
            const float u = (float(c) + (inner ? jitter(random) : 0.0f)) / kQuads;
            const float v = (float(r) + (inner ? jitter(random) : 0.0f)) / kQuads;
            positions.push_back({u * 50.0f, std::sin(u * 9.0f) * std::cos(v * 7.0f), v * 50.0f});
            uvs.push_back({u, v});
        }
    std::vector<uint16_t> faces;
    for (int r = 0; r < kQuads; ++r)
        for (int c = 0; c < kQuads; ++c) {
            const uint16_t a = uint16_t(r * (kQuads + 1) + c), b = uint16_t(a + 1), d = uint16_t(a + kQuads + 1),
                           e = uint16_t(d + 1);
            faces.insert(faces.end(), {a, b, e, a, e, d});
        }
    mesh->m_Vertices = positions;
    mesh->m_TexChannels[0] = uvs;
    mesh->m_TexChannels[1] = uvs;
    mesh->m_NumTexChannels = 2;
    mesh->m_Faces = faces;
    MeshGroup group;
    group.NumVerts = int(positions.size());
    group.NumFaces = int(faces.size() / 3);
    mesh->m_MeshGroups.push_back(group);
    return mesh;
}

const LumelPositionMap& Map(bool grid)
{
    static const std::unique_ptr<Mesh> mesh = Sheet();
    static LumelPositionMap maps[2];
    LumelPositionMap& map = maps[grid];
    if (map.GetNumFaces() == 0) {
        if (!map.BuildFromMesh(*mesh, nullptr, 1, 1) || (grid && !map.BuildGrid(64)))
            std::abort();
    }
    return map;
}

// Lumel centres row by row, as the renderer visits them.
int64_t Search(benchmark::State& state, const LumelPositionMap& map, bool cursorKept, int rowStep)
{
    int64_t found = 0, queries = 0;
    for (auto _ : state) {
        LumelCursor cursor;
        for (int y = 0; y < kLumels; y += rowStep)
            for (int x = 0; x < kLumels; ++x) {
                if (!cursorKept)
                    cursor.triangle = -1;
                found += map.FindTriangle((float(x) + 0.5f) / kLumels, (float(y) + 0.5f) / kLumels, cursor) >= 0;
                ++queries;
            }
    }
    benchmark::DoNotOptimize(found);
    if (found != queries)
        state.SkipWithError("a lumel centre found no triangle");
    state.SetItemsProcessed(queries);
    return found;
}

void GridSearchWithCursor(benchmark::State& state) { Search(state, Map(true), true, 1); }
void GridSearch(benchmark::State& state) { Search(state, Map(true), false, 1); }
void ScanAllTriangles(benchmark::State& state) { Search(state, Map(false), false, kScanRowStep); }

// A lightmap in byte range, as the compiler saves it.
const LightmapTexture& Lightmap()
{
    static LightmapTexture t;
    if (!t.GetData()) {
        t.Create(kTgaSize, kTgaSize, 0);
        std::mt19937 random(3);
        std::uniform_real_distribution<float> channel(0.0f, 1.2f);
        for (int i = 0; i < t.GetPixels(); ++i)
            t.GetData()[i] = Vector3{channel(random), channel(random), channel(random)};
        t.ToByteRange();
    }
    return t;
}

// The same pixels as the bytes stb writes: red, green, blue.
const std::vector<uint8_t>& LightmapBytes()
{
    static std::vector<uint8_t> bytes;
    if (bytes.empty()) {
        const LightmapTexture& t = Lightmap();
        bytes.resize(size_t(t.GetPixels()) * 3);
        for (int i = 0; i < t.GetPixels(); ++i) {
            const Vector3& c = t.GetData()[i];
            bytes[size_t(i) * 3 + 0] = uint8_t(c.x), bytes[size_t(i) * 3 + 1] = uint8_t(c.y);
            bytes[size_t(i) * 3 + 2] = uint8_t(c.z);
        }
    }
    return bytes;
}

void SaveTga(benchmark::State& state)
{
    const LightmapTexture& t = Lightmap();
    const std::string path = Folder() + "/ours.tga";
    for (auto _ : state)
        if (!t.SaveTga(path.c_str()))
            state.SkipWithError("SaveTga failed");
}

// stb's uncompressed TGA of red, green, blue bytes, flushed to the device.
bool StbSave(const std::string& path, const uint8_t* bytes)
{
    stbi_write_tga_with_rle = 0;
    FILE* f = std::fopen(path.c_str(), "wb");
    const auto write = [](void* file, void* data, int size) { std::fwrite(data, 1, size_t(size), static_cast<FILE*>(file)); };
    const bool ok = f && stbi_write_tga_to_func(write, f, kTgaSize, kTgaSize, 3, bytes) && std::fflush(f) == 0 &&
                    ::fsync(fileno(f)) == 0;
    if (f)
        std::fclose(f);
    return ok;
}

// The writer alone, on the lightmap's bytes made beforehand.
void StbWriteTga(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = LightmapBytes();
    const std::string path = Folder() + "/stb.tga";
    for (auto _ : state)
        if (!StbSave(path, bytes.data()))
            state.SkipWithError("stb_image_write failed");
}

// The same job as SaveTga: the float lumels made bytes, then written by stb.
void StbConvertAndWriteTga(benchmark::State& state)
{
    const LightmapTexture& t = Lightmap();
    const std::string path = Folder() + "/stb_converted.tga";
    for (auto _ : state) {
        std::vector<uint8_t> bytes(size_t(t.GetPixels()) * 3);
        for (int i = 0; i < t.GetPixels(); ++i) {
            const Vector3& c = t.GetData()[i];
            bytes[size_t(i) * 3 + 0] = uint8_t(c.x), bytes[size_t(i) * 3 + 1] = uint8_t(c.y);
            bytes[size_t(i) * 3 + 2] = uint8_t(c.z);
        }
        if (!StbSave(path, bytes.data()))
            state.SkipWithError("stb_image_write failed");
    }
}

} // namespace

BENCHMARK(GridSearchWithCursor)->Unit(benchmark::kMillisecond);
BENCHMARK(GridSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(ScanAllTriangles)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveTga)->Unit(benchmark::kMillisecond);
BENCHMARK(StbWriteTga)->Unit(benchmark::kMillisecond);
BENCHMARK(StbConvertAndWriteTga)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
