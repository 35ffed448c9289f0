// Unfreezing and unhiding many objects by list: every second object of 1k, 10k and 100k frozen ones
// is unfrozen, the step undone and redone. Prints the time per object of each at each size and its
// growth from 1k (the best of the repeats). A search of the list per object would grow tenfold with
// each tenfold size; one pass stays near 1 (at 100k the objects no longer fit the caches).
#include "QuietOutput.h"
#include "Editing/FreezeHideTools.h"

#include "World/SelectionManager.h"
#include "World/World.h"

#include "Kernel/OutputDevice.h"
#include "Undo/UndoInterface.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace Zint;

namespace {

using Quiet = Zint::Bench::QuietOutput;

class BenchObject : public ObjectClass {
public:
    uint32_t GetClassID() const override { return OBJ_CLASSID_ENTITY; }
    std::unique_ptr<ObjectClass> Clone() const override { return std::make_unique<BenchObject>(); }
};

class BenchParts : public IWorldParts {
public:
    std::unique_ptr<ISelectionManager> CreateSelectionManager() override { return std::make_unique<SelectionManager>(); }
    std::unique_ptr<IWorldTool> CreateHideTool() override { return std::make_unique<HideTool>(); }
    std::unique_ptr<IWorldTool> CreateFreezeTool() override { return std::make_unique<FreezeTool>(); }
};

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

struct Times {
    double unfreeze = 1e30, undo = 1e30, redo = 1e30;
};

Times Run(int count, int repeats)
{
    Times best;
    for (int r = 0; r < repeats; ++r) {
        BenchParts parts;
        auto world = std::make_unique<World>(&parts);
        std::vector<ObjectClass*> objects;
        objects.reserve(size_t(count));
        for (int i = 0; i < count; ++i) {
            auto o = std::make_unique<BenchObject>();
            if (world->AttachObject(o.get()))
                objects.push_back(o.release());
        }
        FreezeTool& tool = *GetFreezeTool(*world);
        tool.FreezeObjects(objects);
        std::vector<ObjectClass*> half;
        for (size_t i = 0; i < objects.size(); i += 2)
            half.push_back(objects[i]);
        std::reverse(half.begin(), half.end());
        const auto t0 = Clock::now();
        tool.UnfreezeObjects(half);
        const auto t1 = Clock::now();
        UndoLast();
        const auto t2 = Clock::now();
        RedoNext();
        const auto t3 = Clock::now();
        if (tool.GetFrozen().size() != objects.size() - half.size()) {
            std::fprintf(stderr, "wrong list size\n");
            std::exit(1);
        }
        const double n = double(half.size());
        best.unfreeze = std::min(best.unfreeze, Seconds(t0, t1) / n);
        best.undo = std::min(best.undo, Seconds(t1, t2) / n);
        best.redo = std::min(best.redo, Seconds(t2, t3) / n);
        ClearUndoHistory();
        world.reset();
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    Quiet quiet;
    SetOutputDevice(&quiet);
    const int sizes[] = {1000, 10000, 100000};
    Times t[3];
    for (int i = 0; i < 3; ++i)
        t[i] = Run(sizes[i], repeats);
    SetOutputDevice(nullptr);
    std::printf("%-10s %14s %14s %14s %10s %10s\n", "step", "ns/obj 1k", "ns/obj 10k", "ns/obj 100k", "10k/1k",
                "100k/1k");
    auto row = [&](const char* name, double Times::*m) {
        std::printf("%-10s %14.1f %14.1f %14.1f %10.2f %10.2f\n", name, t[0].*m * 1e9, t[1].*m * 1e9, t[2].*m * 1e9,
                    t[1].*m / t[0].*m, t[2].*m / t[0].*m);
    };
    row("unfreeze", &Times::unfreeze);
    row("undo", &Times::undo);
    row("redo", &Times::redo);
    return 0;
}
