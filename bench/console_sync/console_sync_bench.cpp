// The console synchroniser's second run over a generated game folder of 20,000 files with nothing
// changed, against its floor: a plain recursive walk of the same folder with one file-status call per
// file. Both count files per second; the run's ratio is printed after the table (target: the
// synchroniser at least half as fast as the floor).
#include "QuietOutput.h"
#include "GameExport/XboxSynchronizer.h"
#include "Kernel/OutputDevice.h"
#include "Kernel/Report.h"

#include "RatioReporter.h"
#include "ScratchFolder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <dirent.h>
#include <sys/stat.h>

namespace {

using namespace Zint;
using Zint::Bench::RatioReporter;

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 200;   // 20,000 files
constexpr const char* kConsoleFolder = "devkit:\\game\\";

using QuietDevice = Zint::Bench::QuietOutput;

struct GameFolder {
    Bench::ScratchFolder scratch{std::getenv("CONSOLE_SYNC_BENCH_DIR"), "console_sync_bench"};
    std::string game, kit;
    GameFolder()
    {
        game = (scratch.Path() / "game").string();
        kit = (scratch.Path() / "kit").string();
        std::filesystem::create_directories(kit);
        // A folder given again keeps its files, so its console is up to date already.
        const bool made = std::filesystem::exists(game);
        for (int f = 0; f < kFolders && !made; ++f) {
            const std::filesystem::path folder = std::filesystem::path(game) / ("Folder" + std::to_string(f));
            std::filesystem::create_directories(folder);
            for (int i = 0; i < kFilesPerFolder; ++i)
                std::ofstream(folder / ("file" + std::to_string(i) + (i % 2 ? ".txt" : ".psh"))) << "file " << f << i;
        }
        // The first run sends everything (a kept folder's nothing); the benchmark's runs find nothing changed.
        if (!Run())
            std::fprintf(stderr, "the first synchronization failed\n");
    }
    bool Run() const { return XBoxSynchronizer().Sync(kit.c_str(), kConsoleFolder, game.c_str()); }
};

const GameFolder& Game()
{
    static const GameFolder game;
    return game;
}

void SecondRun(benchmark::State& state)
{
    QuietDevice quiet;
    SetOutputDevice(&quiet);
    const GameFolder& game = Game();
    for (auto _ : state)
        if (!game.Run())
            state.SkipWithError("synchronization failed");
    SetOutputDevice(nullptr);
    state.SetItemsProcessed(int64_t(state.iterations()) * kFolders * kFilesPerFolder);
}
BENCHMARK(SecondRun)->Unit(benchmark::kMillisecond)->UseRealTime();

// readdir and stat over the tree: the least any run that looks at every file's time must do.
int64_t StatWalk(const std::string& folder)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return 0;
    int64_t files = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "/" + name;
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
            files += StatWalk(path);
        else
            ++files;
    }
    closedir(dir);
    return files;
}

void WalkFloor(benchmark::State& state)
{
    const GameFolder& game = Game();
    int64_t files = 0;
    for (auto _ : state) {
        files = StatWalk(game.game);
        benchmark::DoNotOptimize(files);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * files);
}
BENCHMARK(WalkFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    RatioReporter::PrintHeader();
    reporter.PrintRatio("second sync of 20,000 files vs stat walk", "SecondRun/real_time", "WalkFloor/real_time", 0.5);
    benchmark::Shutdown();
    return 0;
}
