// The render group sort: every mode against its reference order on random lists with many equal keys
// and with objects close together or spread so far that their packed keys must be cut short, the
// insertion-sort and nine-position sizes, order-keeping modes, selection by batch id, and a bound on the
// work for inputs built against the "nothing swapped" shortcut.
#include "RenderSystem/RenderGroupSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

namespace Zint {
namespace {

// Objects close together, or (far) spread over the address space so that their keys take many bits.
std::vector<RenderGroupKeys> RandomGroups(size_t n, std::mt19937& rng, int distinct, bool far = false)
{
    static const char pool[64] = {};
    std::uniform_int_distribution<int> pick(0, distinct - 1);
    auto object = [&]() -> const void* {
        int i = pick(rng);
        return far ? reinterpret_cast<const void*>(uintptr_t(i) << 40 | 0x1230) : pool + i;
    };
    std::vector<RenderGroupKeys> g(n);
    for (RenderGroupKeys& k : g) {
        k.renderState = object();
        k.texture = object();
        k.vertexBuffer = pick(rng) == 0 ? nullptr : object();
        k.material = object();
        k.depth = float(pick(rng) - distinct / 2) * 0.5f; // negative, zero and positive
    }
    return g;
}

// The reference: a lexicographic key per mode, compared with std::less.
auto ReferenceKey(int mode, const RenderGroupKeys& k)
{
    auto id = [](const void* p) { return reinterpret_cast<uintptr_t>(p); };
    std::vector<double> key;
    if (mode == 2)
        return std::vector<double>{-k.depth};
    key.push_back(double(id(k.renderState)));
    if (mode == 4 || mode == 6 || mode == 8 || mode == 10)
        key.push_back(double(id(k.texture)));
    if (mode >= 7 && mode <= 10)
        key.push_back(double(id(k.vertexBuffer)));
    if (mode == 10)
        key.push_back(double(id(k.material)));
    if (mode == 5 || mode == 6 || mode == 9)
        key.push_back(k.depth);
    return key;
}

TEST(RenderGroupSort, EveryModeMatchesItsReferenceOrder)
{
    std::mt19937 rng(1234);
    for (int mode = 2; mode <= 10; ++mode) {
        for (size_t n : {size_t(2), size_t(5), size_t(6), size_t(7), size_t(8), size_t(40), size_t(41), size_t(300),
                         size_t(2000)}) {
            for (auto [distinct, far] : {std::pair{2, false}, {7, false}, {64, false}, {7, true}, {64, true}}) {
                auto groups = RandomGroups(n, rng, distinct, far);
                std::vector<uint16_t> idx(n);
                std::iota(idx.begin(), idx.end(), uint16_t(0));
                std::shuffle(idx.begin(), idx.end(), rng);
                SortGroupIndices(idx.data(), n, mode, [&](uint16_t i) -> const RenderGroupKeys& { return groups[i]; });
                // A permutation, and in order by the reference keys.
                std::vector<uint16_t> sorted = idx;
                std::sort(sorted.begin(), sorted.end());
                for (size_t i = 0; i < n; ++i)
                    ASSERT_EQ(sorted[i], i);
                for (size_t i = 1; i < n; ++i)
                    ASSERT_LE(ReferenceKey(mode, groups[idx[i - 1]]), ReferenceKey(mode, groups[idx[i]]))
                        << "mode " << mode << " n " << n << " far " << far << " at " << i;
            }
        }
    }
}

TEST(RenderGroupSort, OrderKeepingModesAndNotANumber)
{
    std::mt19937 rng(7);
    auto groups = RandomGroups(100, rng, 5);
    for (int mode : {0, 1, 11, 200}) {
        std::vector<uint16_t> idx(100);
        std::iota(idx.rbegin(), idx.rend(), uint16_t(0));
        auto before = idx;
        SortGroupIndices(idx.data(), idx.size(), mode, [&](uint16_t i) -> const RenderGroupKeys& { return groups[i]; });
        EXPECT_EQ(idx, before) << mode;
    }
    // Depths that are not numbers compare equal to everything: the result is still a permutation.
    for (size_t i = 0; i < groups.size(); i += 3)
        groups[i].depth = std::nanf("");
    std::vector<uint16_t> idx(100);
    std::iota(idx.begin(), idx.end(), uint16_t(0));
    SortGroupIndices(idx.data(), idx.size(), 2, [&](uint16_t i) -> const RenderGroupKeys& { return groups[i]; });
    std::sort(idx.begin(), idx.end());
    for (size_t i = 0; i < idx.size(); ++i)
        EXPECT_EQ(idx[i], i);
}

TEST(RenderGroupSort, SelectionByBatchId)
{
    const uint8_t batch[] = {16, 3, 16, 255, 16, 0};
    auto id = [&](size_t i) { return batch[i]; };
    struct Case {
        uint8_t filter;
        bool excludes;
        std::vector<uint16_t> expected;
    } cases[] = {
        {255, false, {0, 1, 2, 3, 4, 5}}, {255, true, {0, 1, 2, 3, 4, 5}}, {16, false, {0, 2, 4}},
        {16, true, {1, 3, 5}}, {7, false, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> idx(6, 0xFFFF);
        size_t n = SelectGroups(idx.data(), 6, c.filter, c.excludes, id);
        idx.resize(n);
        EXPECT_EQ(idx, c.expected) << int(c.filter) << " " << c.excludes;
    }
    uint16_t none[1];
    EXPECT_EQ(SelectGroups(none, 0, 255, false, id), 0u);
}

TEST(RenderGroupSort, WorkStaysNearLinearithmicOnHostileInput)
{
    // Inputs where a partition swaps nothing but the rest is far from sorted, plus the usual killers.
    const size_t n = 20000;
    std::vector<float> depth(n);
    auto run = [&](const char* name) {
        std::vector<RenderGroupKeys> groups(n);
        for (size_t i = 0; i < n; ++i)
            groups[i].depth = depth[i];
        std::vector<uint16_t> idx(n);
        std::iota(idx.begin(), idx.end(), uint16_t(0));
        size_t compares = 0;
        auto cmp = [&](uint16_t a, uint16_t b) {
            ++compares;
            return GroupSort::Compare<5>(groups[a], groups[b]);
        };
        GroupSort::Sort(idx.data(), n, cmp);
        for (size_t i = 1; i < n; ++i)
            ASSERT_LE(groups[idx[i - 1]].depth, groups[idx[i]].depth) << name;
        EXPECT_LT(compares, 40 * n * 15) << name; // about n log n, never n squared (4e8)
    };
    // Already partitioned around the middle with each half reversed.
    for (size_t i = 0; i < n / 2; ++i)
        depth[i] = float(n / 2 - i);
    for (size_t i = n / 2; i < n; ++i)
        depth[i] = float(n + (n - i));
    depth[n / 2] = float(n / 2 + 1);
    run("reversed halves");
    for (size_t i = 0; i < n; ++i)
        depth[i] = float(i < n / 2 ? i : n - i); // organ pipe
    run("organ pipe");
    for (size_t i = 0; i < n; ++i)
        depth[i] = float((i * 7919) % 13);
    run("few distinct");
    for (size_t i = 0; i < n; ++i)
        depth[i] = float(n - i);
    run("descending");
}

} // namespace
} // namespace Zint
