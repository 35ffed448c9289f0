// Visibility objects from arbitrary bytes, by the first byte modulo 4: 0 reads the rest as an area store
// record (then picks it, builds its tree, imports the tree's faces and writes it again), 1 reads points
// and polygons for the BSP builder, 2 a portal store record (then exports it), 3 an occluder store
// record (then picks and exports it).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

#include "QuietOutput.h"
#include "Kernel/MemoryExporter.h"
#include "World/Visibility/BspTreeBuilder.h"
#include "World/Visibility/OccluderObject.h"
#include "World/Visibility/PortalObject.h"
#include "World/Visibility/VisAreaObject.h"

using namespace Zint;

namespace {

void FuzzRecord(const uint8_t* data, size_t size)
{
    FILE* f = std::tmpfile();
    if (!f) return;
    if (size) std::fwrite(data, 1, size, f);
    std::rewind(f);
    VisAreaObject area;
    if (area.Serialize(f, false)) {
        area.HitTestRay({0, 0, -10}, {0, 0, 1});
        Vector3 hit;
        float d = 0;
        area.RayCast({0, 0, -10}, {0, 0, 1}, 100, &hit, &d);
        area.HitTestBox(Box3({-1, -1, -1}, {1, 1, 1}));
        std::vector<AreaTriangle> triangles;
        area.GetTriangles(triangles);
        area.BuildBspTree(0);
        if (area.HasCompiledBsp()) {
            area.IsPointInside({0, 0, 0});
            const SolidBsp tree = *area.GetBspTree();
            area.ImportBspPolygons(tree);
        }
        FILE* out = std::tmpfile();
        if (out) {
            area.Serialize(out, true);
            std::fclose(out);
        }
    }
    std::fclose(f);
}

// Up to 64 points of three bytes each (small integer grid), then polygons: a count byte and indices.
void FuzzBuilder(const uint8_t* data, size_t size)
{
    if (size < 1) return;
    const size_t pointCount = std::min<size_t>(data[0] % 64 + 1, (size - 1) / 3);
    std::vector<Vector3> points;
    for (size_t i = 0; i < pointCount; ++i) {
        const uint8_t* p = data + 1 + i * 3;
        points.push_back({float(p[0] % 16), float(p[1] % 16), float(p[2] % 16)});
    }
    if (points.empty()) return;
    size_t at = 1 + pointCount * 3;
    BspTreeBuilder::s_Verbose = false;
    BspTreeBuilder builder;
    int id = 0;
    while (at < size && id < 64) {
        const uint32_t count = data[at++] % 80;
        std::vector<uint16_t> indices;
        for (uint32_t k = 0; k < count && at < size; ++k) indices.push_back(uint16_t(data[at++] % points.size()));
        if (indices.size() >= 3) builder.AddPolygon(points.data(), indices.data(), uint32_t(indices.size()), id);
        ++id;
    }
    auto tree = builder.Compile(false);
    if (tree) tree->IsPointInside({8, 8, 8});
}

template <class T>
void FuzzObject(const uint8_t* data, size_t size)
{
    FILE* f = std::tmpfile();
    if (!f) return;
    if (size) std::fwrite(data, 1, size, f);
    std::rewind(f);
    T object;
    if (object.Serialize(f, false)) {
        object.OnLevelLoaded();
        object.HitTestRay({0, 0, -10}, {0, 0, 1});
        Vector3 hit;
        float d = 0;
        object.RayCast({0, 0, -10}, {0, 0, 1}, 100, &hit, &d);
        object.HitTestBox(Box3({-1, -1, -1}, {1, 1, 1}));
        MemoryExporter out;
        object.ExportToGame(&out);
        FILE* again = std::tmpfile();
        if (again) {
            object.Serialize(again, true);
            std::fclose(again);
        }
    }
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::KeepQuiet();
    if (size == 0) return 0;
    switch (data[0] % 4) {
    case 0: FuzzRecord(data + 1, size - 1); break;
    case 1: FuzzBuilder(data + 1, size - 1); break;
    case 2: FuzzObject<PortalObject>(data + 1, size - 1); break;
    default: FuzzObject<OccluderObject>(data + 1, size - 1); break;
    }
    return 0;
}
