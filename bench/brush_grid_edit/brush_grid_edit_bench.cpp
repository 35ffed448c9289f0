// One edit of the "Brush Params" grid applied to 5,000 selected brushes with its undo step, against
// setting the same row on each brush through the script path (the floor: the table scripts write, one
// undo record a brush). Prints both rates and their ratio; the target is within 1.5x.
#include "QuietOutput.h"
#include "RatioReporter.h"

#include "Panels/BrushParamsRollout.h"

#include "World/Brushes/Brush.h"
#include "World/Brushes/BrushPropertyNames.h"
#include "World/SelectionManager.h"
#include "World/World.h"

#include "Platform/ui/PropertyList.h"
#include "Undo/UndoInterface.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace Zint;

namespace {

constexpr int kBrushes = 5000;
constexpr int kBrightnessRow = 13;

struct Parts : IWorldParts {
    std::unique_ptr<ISelectionManager> CreateSelectionManager() override { return std::make_unique<SelectionManager>(); }
    std::unique_ptr<ObjectClass> CreateBrushObject() override { return CreateBrush(); }
};

// A World of brushes without models (the rows the edit writes need none), all selected.
struct Level {
    Bench::QuietOutput quiet;
    OutputDevice* previous = GetOutputDevice();
    Parts parts;
    std::unique_ptr<World> world;
    std::vector<WorldBrush*> brushes;
    Level()
    {
        SetOutputDevice(&quiet);
        world = std::make_unique<World>(&parts);
        world->RebuildQuadTree(4000.0f, 4000.0f, -100.0f, 100.0f, 100.0f);
        auto& selection = static_cast<SelectionManager&>(world->GetSelectionManager());
        selection.SetRecordUndo(false);
        for (int i = 0; i < kBrushes; ++i) {
            const Vector3 at(float(i % 70) * 50.0f - 1750.0f, 0.0f, float(i / 70) * 50.0f - 1750.0f);
            auto* brush = dynamic_cast<WorldBrush*>(world->CreateBrush("", at, Vector3(1, 1, 1), Quaternion(), 0));
            if (!brush)
                continue;
            brushes.push_back(brush);
        }
        selection.SetSelection(std::vector<ObjectClass*>(brushes.begin(), brushes.end()));
    }
    ~Level()
    {
        ClearUndoHistory();
        world.reset();
        SetOutputDevice(previous);
    }
};

Level& Shared()
{
    static Level level;
    return level;
}

void GridEditOverSelection(benchmark::State& state)
{
    Level& level = Shared();
    if (level.brushes.size() != size_t(kBrushes) || SelectedBrushes().size() != size_t(kBrushes)) {
        state.SkipWithError("the brushes were not made and selected");
        return;
    }
    CPropertyCtrl grid;
    DeclProperty record;
    record.type = PROP_FLOAT;
    record.id = kBrightnessRow;
    record.name = GetBrushPropertyName(kBrightnessRow);
    float value = 1.0f;
    for (auto _ : state) {
        record.floatValue[0] = value = value == 1.0f ? 0.5f : 1.0f;
        OnBrushPropertyChanged(grid, record);
        state.PauseTiming();
        ClearUndoHistory();
        state.ResumeTiming();
    }
    if (level.brushes.back()->GetBrightness() != value)
        state.SkipWithError("the edit did not reach the brushes");
    state.SetItemsProcessed(int64_t(state.iterations()) * kBrushes);
}

void ScriptPathPerBrush(benchmark::State& state)
{
    Level& level = Shared();
    const LuaValue key = LuaValue::Str(GetBrushPropertyName(kBrightnessRow));
    float value = 1.0f;
    for (auto _ : state) {
        value = value == 1.0f ? 0.5f : 1.0f;
        const LuaValue v = LuaValue::Float(value);
        for (WorldBrush* brush : level.brushes)
            brush->SetValue(key, v);
        state.PauseTiming();
        ClearUndoHistory();
        state.ResumeTiming();
    }
    if (level.brushes.back()->GetBrightness() != value)
        state.SkipWithError("the script path did not reach the brushes");
    state.SetItemsProcessed(int64_t(state.iterations()) * kBrushes);
}

BENCHMARK(GridEditOverSelection)->Unit(benchmark::kMillisecond);
BENCHMARK(ScriptPathPerBrush)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    Bench::RatioReporter::PrintHeader();
    // Brushes per second: the grid's rate over the floor's; at least 1 / 1.5 meets the target.
    reporter.PrintRatio("grid edit of 5,000 brushes / script path", "GridEditOverSelection", "ScriptPathPerBrush",
                        1.0 / 1.5);
    benchmark::Shutdown();
    return 0;
}
