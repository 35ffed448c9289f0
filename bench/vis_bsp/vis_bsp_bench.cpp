// Area BSP building over a grid of closed boxes (six faces each) of about 1k, 10k and 50k faces: build
// time (the fastest of several builds), tree size (nodes, leaves, leaf faces) and the growth of each per
// face against the smallest size. A build that fails shows the builder's last message.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Kernel/OutputDevice.h"
#include "World/Visibility/BspTreeBuilder.h"
#include "World/Visibility/tests/BspGeometry.h"

using namespace Zint;

namespace {

struct Row {
    size_t faces = 0;
    double seconds = 0;
    size_t nodes = 0, leaves = 0, leafFaces = 0;
    bool built = false;
    std::string message;
};

// Keeps the builder's last line instead of sending it to the log file, which has no path here.
class LastLine final : public OutputDevice {
public:
    void Output(const char* text) override { last = text; }
    std::string last;
};

Row Build(size_t faces)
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

// The fastest of at least three builds and of those within a quarter second.
Row Run(size_t faces)
{
    LastLine device;
    OutputDevice* old = GetOutputDevice();
    SetOutputDevice(&device);
    Row best;
    double total = 0.0;
    for (int run = 0; run < 3 || total < 0.25; ++run) {
        Row row = Build(faces);
        total += row.seconds;
        if (run == 0 || row.seconds < best.seconds) best = row;
    }
    SetOutputDevice(old);
    if (!best.built) best.message = device.last;
    return best;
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
        std::printf("%8zu %10.4f %8zu %8zu %10zu %6s %14.2f %14.2f  %s\n", r.faces, r.seconds, r.nodes, r.leaves,
                    r.leafFaces, r.built ? "yes" : "no", (r.seconds / double(r.faces)) / baseTime,
                    (double(r.nodes) / double(r.faces)) / baseNodes, r.message.c_str());
    return 0;
}
