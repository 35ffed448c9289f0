// The render group sort beside std::sort on the same index arrays: 1k to 65k groups with the key
// duplication of a real frame (a few dozen render states, a few hundred textures and buffers).
#include "RenderSystem/RenderGroupSort.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <random>
#include <vector>

using namespace Zint;

int main()
{
    static char objects[1024];
    std::printf("%-8s %-6s %12s %12s %8s\n", "groups", "mode", "ours us", "std us", "ratio");
    for (size_t n : {size_t(1000), size_t(4000), size_t(16000), size_t(65000)}) {
        std::mt19937 rng{uint32_t(n)};
        std::vector<RenderGroupKeys> groups(n);
        for (RenderGroupKeys& g : groups) {
            g.renderState = objects + rng() % 24;
            g.texture = objects + 100 + rng() % 300;
            g.vertexBuffer = objects + 500 + rng() % 40;
            g.material = objects + 600 + rng() % 400;
            g.depth = float(rng() % 10000) * 0.01f;
        }
        auto keys = [&](uint16_t i) -> const RenderGroupKeys& { return groups[i]; };
        for (int mode : {2, 6, 10}) {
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
            std::printf("%-8zu %-6d %12.1f %12.1f %8.2f\n", n, mode, oursUs, theirsUs, theirsUs / oursUs);
        }
    }
    std::printf("ratio = std::sort time / ours (above 1: ours is faster)\n");
}
