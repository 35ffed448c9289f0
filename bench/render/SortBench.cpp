// The render group sort beside std::sort on the same index arrays: 1k to 65k groups with the key
// duplication of a real frame (a few dozen render states, a few hundred textures and buffers). The
// objects lie in one block, or ("10 spread") are allocations of mixed sizes scattered over the heap and
// mapped memory, as a running editor's are.
#include "RenderSystem/RenderGroupSort.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <numeric>
#include <random>
#include <vector>

using namespace Zint;

int main()
{
    static char block[1024];
    std::vector<std::unique_ptr<char[]>> scattered;
    for (size_t i = 0; i < 1024; ++i)
        scattered.push_back(std::make_unique<char[]>(i % 3 == 0 ? 300000 : 64 + i % 200));
    std::printf("%-8s %-9s %12s %12s %8s\n", "groups", "mode", "ours us", "std us", "ratio");
    for (size_t n : {size_t(1000), size_t(4000), size_t(16000), size_t(65000)}) {
        for (auto [mode, spread] : {std::pair{2, false}, {6, false}, {10, false}, {10, true}}) {
            std::mt19937 rng{uint32_t(n)};
            auto object = [&](size_t first, size_t count) -> const void* {
                size_t i = first + rng() % count;
                return spread ? scattered[i].get() : block + i;
            };
            std::vector<RenderGroupKeys> groups(n);
            for (RenderGroupKeys& g : groups) {
                g.renderState = object(0, 24);
                g.texture = object(100, 300);
                g.vertexBuffer = object(500, 40);
                g.material = object(600, 400);
                g.depth = float(rng() % 10000) * 0.01f;
            }
            auto keys = [&](uint16_t i) -> const RenderGroupKeys& { return groups[i]; };
            std::vector<uint16_t> base(n);
            std::iota(base.begin(), base.end(), uint16_t(0));
            std::shuffle(base.begin(), base.end(), rng);
            const int reps = int(std::max<size_t>(3, 2000000 / n));
            auto ours = [&](std::vector<uint16_t>& idx) { SortGroupIndices(idx.data(), idx.size(), mode, keys); };
            auto theirs = [&](std::vector<uint16_t>& idx) {
                auto less = [&](uint16_t a, uint16_t b) {
                    switch (mode) {
                    case 2: return GroupSort::Compare<2>(groups[a], groups[b]) < 0;
                    case 6: return GroupSort::Compare<6>(groups[a], groups[b]) < 0;
                    default: return GroupSort::Compare<10>(groups[a], groups[b]) < 0;
                    }
                };
                std::sort(idx.begin(), idx.end(), less);
            };
            auto once = [&](auto&& sort) {
                std::vector<uint16_t> idx = base;
                auto t0 = std::chrono::steady_clock::now();
                sort(idx);
                return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
            };
            // Warmed up, then the two alternate so that drift in the machine's speed falls on both.
            once(ours), once(theirs);
            double oursUs = 1e30, theirsUs = 1e30;
            for (int r = 0; r < reps; ++r) {
                oursUs = std::min(oursUs, once(ours));
                theirsUs = std::min(theirsUs, once(theirs));
            }
            std::printf("%-8zu %-9s %12.1f %12.1f %8.2f\n", n, (std::to_string(mode) + (spread ? " spread" : "")).c_str(),
                        oursUs, theirsUs, theirsUs / oursUs);
        }
    }
    std::printf("ratio = std::sort time / ours (above 1: ours is faster)\n");
}
