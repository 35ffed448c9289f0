// The progress window's cost to a long task: one million steps of 10 microseconds each, once calling
// SetProgress after every step (the headless window, no front end) and once without the window. The
// run script prints the overhead as a ratio of the two; the target is below 5%.
#include "Dialogs/LightmapRenderProgressDlg.h"
#include "Shell/EditorResources.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

namespace {

constexpr int kSteps = 1000000;
constexpr auto kStep = std::chrono::microseconds(10);

// The task's own work: 10 microseconds of the calling thread.
void Step()
{
    const auto end = std::chrono::steady_clock::now() + kStep;
    while (std::chrono::steady_clock::now() < end) {
    }
}

void WithoutWindow(benchmark::State& state)
{
    for (auto _ : state)
        for (int i = 0; i < kSteps; ++i)
            Step();
}

void WithWindow(benchmark::State& state)
{
    Zint::LoadEditorResources();
    for (auto _ : state) {
        Zint::LightmapRenderProgressDlg dialog;
        dialog.SetStatusText("Rendering lumels...");
        for (int i = 0; i < kSteps && !dialog.m_Stopped; ++i) {
            Step();
            dialog.SetProgress(100.0f * float(i) / float(kSteps));
        }
    }
}

} // namespace

BENCHMARK(WithoutWindow)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(WithWindow)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
