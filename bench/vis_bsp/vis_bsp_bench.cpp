// Area BSP building over a grid of closed boxes (six faces each) of about 1k, 10k and 50k faces: build
// time, tree size (nodes, leaves, leaf faces) and the growth of each per face against the smallest size.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "World/Visibility/BspTreeBuilder.h"
#include "World/Visibility/tests/BspGeometry.h"

using namespace Zint;

namespace {

struct Row {
    size_t faces = 0;
    double seconds = 0;
    size_t nodes = 0, leaves = 0, leafFaces = 0;
    bool built = false;
};

Row Run(size_t faces)
{
    const size_t boxes = faces / 6;
    size_t side = 1;
    while (side * side < boxes) ++side;
    BspTreeBuilder::s_Verbose = false;
    BspTreeBuilder builder;
    std::vector<Test::Shell> shells;
    for (size_t i = 0; i < boxes; ++i) {
        const float x = float(i % side) * 3.0f, z = float(i / side) * 3.0f;
        shells.push_back(Test::BoxShell({x, 0, z}, {x + 2.0f, 2.0f + float(i % 3), z + 2.0f}));
    }
    Row row;
    row.faces = boxes * 6;
    const auto start = std::chrono::steady_clock::now();
    int id = 0;
    for (const Test::Shell& s : shells)
        for (const auto& f : s.polygons) builder.AddPolygon(s.points.data(), f.data(), uint32_t(f.size()), id++);
    auto tree = builder.Compile(false);
    row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    row.built = tree != nullptr;
    row.nodes = builder.Nodes().size();
    row.leaves = builder.Leaves().size();
    row.leafFaces = builder.LeafPolygons().size();
    return row;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<size_t> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(size_t(std::strtoul(argv[i], nullptr, 10)));
    if (sizes.empty()) sizes = {1000, 10000, 50000};
    std::vector<Row> rows;
    for (size_t n : sizes) rows.push_back(Run(n));
    const Row& base = rows.front();
    const double baseTime = base.seconds / double(base.faces), baseNodes = double(base.nodes) / double(base.faces);
    std::printf("%8s %10s %8s %8s %10s %6s %14s %14s\n", "faces", "seconds", "nodes", "leaves", "leaf faces",
                "built", "time/face x", "nodes/face x");
    for (const Row& r : rows)
        std::printf("%8zu %10.4f %8zu %8zu %10zu %6s %14.2f %14.2f\n", r.faces, r.seconds, r.nodes, r.leaves,
                    r.leafFaces, r.built ? "yes" : "no", (r.seconds / double(r.faces)) / baseTime,
                    (double(r.nodes) / double(r.faces)) / baseNodes);
    return 0;
}
