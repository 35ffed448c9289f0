// The phases of a bake as a benchmark prints them: for each phase with any time, its wall seconds, its
// share of the run and the cores it kept busy (process CPU time over wall time), then the run's total;
// and a hash of the files a bake wrote, to show that two bakes wrote the same bytes.
#pragma once

#include "Lightmaps/BakePhases.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace Zint::Bench {

inline void PrintBakePhases(const char* what, const BakePhaseTimes& times, double wall, double cpu)
{
    std::printf("  %s: cores busy %.2f over the run\n", what, wall > 0 ? cpu / wall : 0.0);
    double timed = 0;
    for (int i = 0; i < int(BakePhase::kCount); ++i) {
        const double w = times.wall[i];
        timed += w;
        if (w <= 0.0005)
            continue;
        std::printf("    %-10s %7.3f s  %5.1f%%  cores %.2f\n", BakePhaseName(BakePhase(i)), w,
                    wall > 0 ? 100.0 * w / wall : 0.0, times.cpu[i] / w);
    }
    const double rest = wall - timed;
    std::printf("    %-10s %7.3f s  %5.1f%%\n", "untimed", rest, wall > 0 ? 100.0 * rest / wall : 0.0);
}

// FNV-1a over the names (relative to the folder) and bytes of the folder's files, in name order.
inline uint64_t HashFolder(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            files[std::filesystem::relative(entry.path(), folder).string()] = {std::istreambuf_iterator<char>(in), {}};
        }
    uint64_t h = 1469598103934665603ull;
    auto add = [&](const std::string& bytes) {
        for (const char c : bytes)
            h = (h ^ uint8_t(c)) * 1099511628211ull;
    };
    for (const auto& [name, bytes] : files) {
        add(name);
        add(bytes);
    }
    return h;
}

} // namespace Zint::Bench
