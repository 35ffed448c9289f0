// The command panel rebuilt on a selection change: the objects tab removes the page of one object
// with 200 rows and makes the page of another (its property grid filled, sized and laid out), as the
// editor does after each change of the selection. The floor makes a page with the same number of
// plain edit controls and removes it again: the least a page of 200 values can cost. Prints both
// times, their ratio (target: within 3) and the rebuild's share of a 60 Hz frame, from one run.
#include "QuietOutput.h"
#include "Panels/ObjectsTab.h"
#include "Panels/PropertyRollout.h"

#include "World/SelectionManager.h"
#include "World/World.h"

#include "Kernel/OutputDevice.h"
#include "Platform/ui/Edit.h"
#include "Platform/ui/EventLoop.h"
#include "Platform/ui/Styles.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Zint;

namespace {

constexpr int kRows = 200;

using Quiet = Zint::Bench::QuietOutput;

struct Parts : IWorldParts {
    std::unique_ptr<ISelectionManager> CreateSelectionManager() override { return std::make_unique<SelectionManager>(); }
};

// An object whose page shows 200 rows of the common kinds in five categories.
class RowsObject : public ObjectClass {
public:
    uint32_t GetClassID() const override { return OBJ_CLASSID_ENTITY; }
    std::unique_ptr<ObjectClass> Clone() const override { return std::make_unique<RowsObject>(); }
    void FillPropertyGrid(CDeclPropertyList* grid) override
    {
        for (int c = 0; c < 5; ++c) {
            grid->AddCategory(("Group " + std::to_string(c)).c_str());
            for (int i = 0; i < kRows / 5; ++i) {
                const int id = c * 100 + i;
                const std::string name = "Row" + std::to_string(id);
                switch (i % 5) {
                case 0: grid->AddFloat(name, float(i), id, 0, 1000, 0.01f)->live = 1; break;
                case 1: grid->AddBool(name, i % 2 == 0, id); break;
                case 2: grid->AddInt(name, i, id, 0, 100); break;
                case 3: grid->AddString(name, "text", id); break;
                default: grid->AddColor(name, 0x808080, id); break;
                }
            }
        }
    }
};

struct Panel {
    Quiet quiet;
    OutputDevice* previous = GetOutputDevice();
    Parts parts;
    World world{&parts};
    gui::Window frame;
    gui::RolloutContainer container;
    RolloutList tabs;
    ObjectsTab* tab = nullptr;
    RowsObject a, b;
    Panel()
    {
        SetOutputDevice(&quiet);
        frame.Create("Frame", "", WS_VISIBLE, gui::Rect::FromSize(0, 0, 235, 800), nullptr, 0);
        container.Create(gui::Rect::FromSize(0, 0, 235, 800), &frame, 1001);
        tabs.SetContainer(&container);
        SetCommandPanelContainer(&container);
        tab = static_cast<ObjectsTab*>(tabs.Add(std::make_unique<ObjectsTab>(), "Objects"));
        Selection().SetRecordUndo(false);
        tab->RefreshParamRollouts();
    }
    ~Panel()
    {
        tabs.RemoveAll();
        SetCommandPanelContainer(nullptr);
        frame.DestroyWindow();
        SetOutputDevice(previous);
    }
    SelectionManager& Selection() { return static_cast<SelectionManager&>(world.GetSelectionManager()); }
};

// A change of the selection and the rebuild it queues.
void RebuildOnSelectionChange(benchmark::State& state)
{
    Panel panel;
    bool first = true;
    for (auto _ : state) {
        panel.Selection().SelectSingle(first ? &panel.a : &panel.b);
        gui::EventLoop::Get().RunUntilIdle();
        first = !first;
    }
    if (panel.tab->GetPages().Count() != 1) {
        state.SkipWithError("the object's page was not shown");
        return;
    }
    auto* page = dynamic_cast<ObjectParamsRollout*>(panel.tab->GetPages().Get(0));
    int rows = 0;
    for (const DeclCategory& c : page->GetPropertyCtrl().Categories())
        rows += int(c.records.size());
    state.counters["rows"] = rows;
}

// A page of as many plain controls, made and removed.
void PlainControlsPage(benchmark::State& state)
{
    Panel panel;
    panel.Selection().ClearSelection();
    gui::EventLoop::Get().RunUntilIdle();
    RolloutList pages;
    pages.SetContainer(&panel.container);
    std::vector<std::unique_ptr<gui::Edit>> edits;
    for (auto _ : state) {
        pages.RemoveAll();   // the controls' windows go with their page
        edits.clear();
        RolloutPanel* page = pages.Add(std::make_unique<RolloutPanel>(0, kRows * 18), "Plain");
        for (int i = 0; i < kRows; ++i) {
            auto& edit = edits.emplace_back(std::make_unique<gui::Edit>());
            edit->Create(WS_VISIBLE, gui::Rect::FromSize(100, i * 18, 80, 18), page, 2000 + uint32_t(i));
            edit->SetWindowText("text");
        }
        gui::EventLoop::Get().RunUntilIdle();
    }
    pages.RemoveAll();
}

BENCHMARK(RebuildOnSelectionChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainControlsPage)->Unit(benchmark::kMicrosecond);

// Keeps the real time of each run for the table.
class Collect : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> micros;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (!r.error_occurred)
                micros[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Collect reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double rebuild = reporter.micros["RebuildOnSelectionChange"];
    const double floor = reporter.micros["PlainControlsPage"];
    if (rebuild <= 0.0 || floor <= 0.0)
        return 1;
    std::printf("\n| step | time (us) | against the floor | share of a 60 Hz frame |\n|---|---|---|---|\n");
    std::printf("| rebuild of a %d-row page | %.1f | %.2f (target: at most 3) | %.1f %% |\n", kRows, rebuild,
                rebuild / floor, 100.0 * rebuild / (1e6 / 60.0));
    std::printf("| floor: %d plain controls | %.1f | 1.00 | %.1f %% |\n", kRows, floor, 100.0 * floor / (1e6 / 60.0));
    benchmark::Shutdown();
    return 0;
}
