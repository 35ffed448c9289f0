// Ordering the groups of a render group list: a three-way partitioning quicksort over the list's u16
// index array, instantiated per sort mode with its comparison compiled in, and the selection by batch id.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace Zint {

// The keys of a group that the sort modes compare.
struct RenderGroupKeys {
    const void* renderState = nullptr;
    const void* texture = nullptr;      // the material's first texture
    const void* vertexBuffer = nullptr; // null when the group's buffer has no vertex bubble of its own
    const void* material = nullptr;
    float depth = 0;
};

namespace GroupSort {

inline int Identity(const void* a, const void* b)
{
    auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}
// Ascending; not-a-number compares equal to everything.
inline int Depth(float a, float b) { return a < b ? -1 : a > b ? 1 : 0; }

// Comparison of mode M (2..10) on two groups' keys.
template <int M>
int Compare(const RenderGroupKeys& a, const RenderGroupKeys& b)
{
    if constexpr (M == 2) {
        return Depth(b.depth, a.depth);
    } else {
        if (int c = Identity(a.renderState, b.renderState))
            return c;
        constexpr bool texture = M == 4 || M == 6 || M == 8 || M == 10;
        constexpr bool buffer = M == 7 || M == 8 || M == 9 || M == 10;
        constexpr bool depth = M == 5 || M == 6 || M == 9;
        if constexpr (texture)
            if (int c = Identity(a.texture, b.texture))
                return c;
        if constexpr (buffer)
            if (int c = Identity(a.vertexBuffer, b.vertexBuffer))
                return c;
        if constexpr (M == 10)
            if (int c = Identity(a.material, b.material))
                return c;
        if constexpr (depth)
            return Depth(a.depth, b.depth);
        return 0;
    }
}

// Insertion sort of a short range; with a move budget it gives up (false) once the budget is spent.
template <class Cmp>
bool InsertionSort(uint16_t* e, size_t n, Cmp& cmp, size_t budget = SIZE_MAX)
{
    for (size_t i = 1; i < n; ++i)
        for (size_t j = i; j > 0 && cmp(e[j - 1], e[j]) > 0; --j) {
            if (budget-- == 0)
                return false;
            std::swap(e[j - 1], e[j]);
        }
    return true;
}

template <class Cmp>
size_t Median(const uint16_t* e, size_t x, size_t y, size_t z, Cmp& cmp)
{
    if (cmp(e[x], e[y]) < 0)
        return cmp(e[y], e[z]) < 0 ? y : cmp(e[x], e[z]) < 0 ? z : x;
    return cmp(e[y], e[z]) > 0 ? y : cmp(e[x], e[z]) < 0 ? x : z;
}

inline void SwapRun(uint16_t* a, uint16_t* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        std::swap(a[i], b[i]);
}

// Sorts n indices by cmp(index, index) -> negative, zero or positive. Not stable.
template <class Cmp>
void Sort(uint16_t* e, size_t n, Cmp& cmp)
{
    bool shortcut = true;
    for (;;) {
        if (n < 7) {
            InsertionSort(e, n, cmp);
            return;
        }
        size_t m = n / 2;
        if (n > 7) {
            size_t l = 0, r = n - 1;
            if (n > 40) {
                size_t d = n / 8;
                l = Median(e, l, l + d, l + 2 * d, cmp);
                m = Median(e, m - d, m, m + d, cmp);
                r = Median(e, r - 2 * d, r - d, r, cmp);
            }
            m = Median(e, l, m, r, cmp);
        }
        std::swap(e[0], e[m]);
        size_t a = 1, b = 1, c = n - 1, d = n - 1;
        bool swapped = false;
        for (;;) {
            int r;
            while (b <= c && (r = cmp(e[b], e[0])) <= 0) {
                if (r == 0) {
                    std::swap(e[a], e[b]);
                    ++a;
                    swapped = true;
                }
                ++b;
            }
            while (b <= c && (r = cmp(e[c], e[0])) >= 0) {
                if (r == 0) {
                    std::swap(e[c], e[d]);
                    --d;
                    swapped = true;
                }
                --c;
            }
            if (b > c)
                break;
            std::swap(e[b], e[c]);
            swapped = true;
            ++b;
            --c;
        }
        // Nothing swapped: the range is likely in order already. The insertion sort that finishes it has
        // a budget of n moves, so an input built to defeat the shortcut costs linear time, not quadratic;
        // past the budget the range is partitioned anew without the shortcut.
        if (!swapped && shortcut) {
            if (InsertionSort(e, n, cmp, n))
                return;
            shortcut = false;
            continue;
        }
        size_t s = std::min(a, b - a);
        SwapRun(e, e + b - s, s);
        s = std::min(d - c, n - d - 1);
        SwapRun(e + b, e + n - s, s);
        // Recurse into the smaller side and go on with the larger, so the depth stays logarithmic.
        size_t lower = b - a, upper = d - c;
        uint16_t* high = e + n - upper;
        if (lower < upper) {
            if (lower > 1)
                Sort(e, lower, cmp);
            e = high;
            n = upper;
        } else {
            if (upper > 1)
                Sort(high, upper, cmp);
            n = lower;
        }
        if (n <= 1)
            return;
        shortcut = true;
    }
}

} // namespace GroupSort

// Sorts the indices by the mode's keys (keys(index) -> const RenderGroupKeys&). Modes 1 and above 10
// keep the order.
template <class Keys>
void SortGroupIndices(uint16_t* indices, size_t n, int mode, const Keys& keys)
{
    if (n < 2)
        return;
    auto run = [&]<int M>() {
        auto cmp = [&](uint16_t a, uint16_t b) { return GroupSort::Compare<M>(keys(a), keys(b)); };
        GroupSort::Sort(indices, n, cmp);
    };
    switch (mode) {
    case 2: run.template operator()<2>(); break;
    case 3: run.template operator()<3>(); break;
    case 4: run.template operator()<4>(); break;
    case 5: run.template operator()<5>(); break;
    case 6: run.template operator()<6>(); break;
    case 7: run.template operator()<7>(); break;
    case 8: run.template operator()<8>(); break;
    case 9: run.template operator()<9>(); break;
    case 10: run.template operator()<10>(); break;
    default: break;
    }
}

// Fills the indices of the groups to draw, in queue order: all of them with the filter 255; else those
// whose batch id (batchId(i)) differs from the filter when it excludes, or equals it when not.
template <class BatchId>
size_t SelectGroups(uint16_t* indices, size_t count, uint8_t filter, bool excludes, const BatchId& batchId)
{
    size_t n = 0;
    for (size_t i = 0; i < count; ++i)
        if (filter == 255 || ((batchId(i) != filter) == excludes))
            indices[n++] = uint16_t(i);
    return n;
}

} // namespace Zint
