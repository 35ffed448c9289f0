// Ordering the groups of a render group list: a three-way partitioning quicksort over the list's u16
// index array (over the groups' keys packed with their indices, for lists of some size), instantiated per
// sort mode with its comparison compiled in, and the selection by batch id.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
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
template <class T, class Cmp>
bool InsertionSort(T* e, size_t n, Cmp& cmp, size_t budget = SIZE_MAX)
{
    for (size_t i = 1; i < n; ++i)
        for (size_t j = i; j > 0 && cmp(e[j - 1], e[j]) > 0; --j) {
            if (budget-- == 0)
                return false;
            std::swap(e[j - 1], e[j]);
        }
    return true;
}

template <class T, class Cmp>
size_t Median(const T* e, size_t x, size_t y, size_t z, Cmp& cmp)
{
    if (cmp(e[x], e[y]) < 0)
        return cmp(e[y], e[z]) < 0 ? y : cmp(e[x], e[z]) < 0 ? z : x;
    return cmp(e[y], e[z]) > 0 ? y : cmp(e[x], e[z]) < 0 ? x : z;
}

template <class T>
void SwapRun(T* a, T* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        std::swap(a[i], b[i]);
}

// Sorts n entries by cmp(entry, entry) -> negative, zero or positive. Not stable. Ranges shorter than
// kShort go to the insertion sort (comparisons that cost little make a longer one pay).
template <size_t kShort = 7, class T, class Cmp>
void Sort(T* e, size_t n, Cmp& cmp)
{
    bool shortcut = true;
    for (;;) {
        if (n < kShort) {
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
        const T pivot = e[0]; // entry 0 stays put until the partition is done
        size_t a = 1, b = 1, c = n - 1, d = n - 1;
        bool swapped = false;
        for (;;) {
            int r;
            while (b <= c && (r = cmp(e[b], pivot)) <= 0) {
                if (r == 0) {
                    std::swap(e[a], e[b]);
                    ++a;
                    swapped = true;
                }
                ++b;
            }
            while (b <= c && (r = cmp(e[c], pivot)) >= 0) {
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
        T* high = e + n - upper;
        if (lower < upper) {
            if (lower > 1)
                Sort<kShort>(e, lower, cmp);
            e = high;
            n = upper;
        } else {
            if (upper > 1)
                Sort<kShort>(high, upper, cmp);
            n = lower;
        }
        if (n <= 1)
            return;
        shortcut = true;
    }
}

// Packed keys: a mode's keys in one unsigned integer whose order is the mode's order, with the index
// in the low 16 bits. An object key becomes its distance from the list's lowest address of that key, in
// as many bits as the list's spread of addresses needs; a depth becomes 32 bits that order as the float.
// Keys of 48 bits go in 64; wider ones in 128, keeping at most 112 bits: the high bits of the fields in
// order of precedence, so that unequal keys order as the groups do and equal ones are compared in full.
namespace Packed {

__extension__ typedef unsigned __int128 U128;

enum Field { RenderState, Texture, VertexBuffer, Material, DepthUp, DepthDown };

struct Fields {
    Field field[4];
    int count;
};

constexpr Fields FieldsOf(int mode)
{
    switch (mode) {
    case 2: return {{DepthDown}, 1};
    case 3: return {{RenderState}, 1};
    case 4: return {{RenderState, Texture}, 2};
    case 5: return {{RenderState, DepthUp}, 2};
    case 6: return {{RenderState, Texture, DepthUp}, 3};
    case 7: return {{RenderState, VertexBuffer}, 2};
    case 8: return {{RenderState, Texture, VertexBuffer}, 3};
    case 9: return {{RenderState, VertexBuffer, DepthUp}, 3};
    default: return {{RenderState, Texture, VertexBuffer, Material}, 4};
    }
}

inline uintptr_t Object(const RenderGroupKeys& k, Field f)
{
    const void* p = f == RenderState ? k.renderState : f == Texture ? k.texture : f == VertexBuffer ? k.vertexBuffer : k.material;
    return reinterpret_cast<uintptr_t>(p);
}

// Ascending float order as unsigned order; -0 and not-a-number (equal to everything) as 0.
inline uint32_t DepthBits(float d)
{
    if (!(d == d) || d == 0)
        d = 0;
    uint32_t u;
    std::memcpy(&u, &d, 4);
    return (u & 0x80000000u) ? ~u : u | 0x80000000u;
}

// The packed layout of a list: per field its bits in the key and the low bits it leaves out.
struct Layout {
    uintptr_t low[4];
    int bits[4];
    int drop[4];
    bool exact; // the key holds every field whole; else equal keys go on to the groups' own comparison
};

template <class T, bool kExact, int M, class Keys>
void SortAs(uint16_t* indices, size_t n, const Keys& keys, const Layout& layout)
{
    constexpr Fields fields = FieldsOf(M);
    auto packed = std::make_unique_for_overwrite<T[]>(n);
    for (size_t i = 0; i < n; ++i) {
        const RenderGroupKeys& k = keys(indices[i]);
        T key = 0;
        for (int f = 0; f < fields.count; ++f) {
            if (!layout.bits[f])
                continue;
            const Field field = fields.field[f];
            uint64_t v = field == DepthUp     ? DepthBits(k.depth)
                       : field == DepthDown ? ~DepthBits(k.depth)
                                            : uint64_t(Object(k, field) - layout.low[f]);
            key = key << layout.bits[f] | T(v >> layout.drop[f]);
        }
        packed[i] = key << 16 | indices[i];
    }
    auto cmp = [&](T a, T b) {
        const T ka = a >> 16, kb = b >> 16;
        if constexpr (kExact)
            return ka < kb ? -1 : ka > kb ? 1 : 0;
        else
            return ka < kb ? -1 : ka > kb ? 1 : Compare<M>(keys(uint16_t(a)), keys(uint16_t(b)));
    };
    GroupSort::Sort(packed.get(), n, cmp);
    for (size_t i = 0; i < n; ++i)
        indices[i] = uint16_t(packed[i]);
}

// Sorts by packed keys (lists of at least 32 groups).
template <int M, class Keys>
void SortPacked(uint16_t* indices, size_t n, const Keys& keys)
{
    constexpr Fields fields = FieldsOf(M);
    auto isDepth = [&](int f) { return fields.field[f] == DepthUp || fields.field[f] == DepthDown; };
    Layout layout;
    uintptr_t high[4];
    for (int f = 0; f < 4; ++f)
        layout.low[f] = isDepth(f) ? 0 : UINTPTR_MAX, high[f] = 0, layout.drop[f] = 0;
    for (size_t i = 0; i < n; ++i) {
        const RenderGroupKeys& k = keys(indices[i]);
        for (int f = 0; f < fields.count; ++f) {
            if (isDepth(f))
                continue;
            uintptr_t v = Object(k, fields.field[f]);
            layout.low[f] = std::min(layout.low[f], v), high[f] = std::max(high[f], v);
        }
    }
    int total = 0;
    for (int f = 0; f < fields.count; ++f) {
        layout.bits[f] = isDepth(f) ? 32 : int(std::bit_width(uint64_t(high[f] - layout.low[f])));
        total += layout.bits[f];
    }
    // Past 112 bits the key keeps the high bits of the fields that fit (an order-keeping prefix).
    layout.exact = total <= 112;
    int room = 112;
    for (int f = 0; f < fields.count; ++f) {
        int keep = std::min(layout.bits[f], room);
        layout.drop[f] = layout.bits[f] - keep;
        layout.bits[f] = keep;
        room -= keep;
    }
    if (total <= 48)
        SortAs<uint64_t, true, M>(indices, n, keys, layout);
    else if (layout.exact)
        SortAs<U128, true, M>(indices, n, keys, layout);
    else
        SortAs<U128, false, M>(indices, n, keys, layout);
}

} // namespace Packed

} // namespace GroupSort

// Sorts the indices by the mode's keys (keys(index) -> const RenderGroupKeys&). Modes 1 and above 10
// keep the order. Lists of some size sort packed keys (no look-up per comparison while the keys differ);
// shorter ones sort the indices comparing the groups' keys.
template <class Keys>
void SortGroupIndices(uint16_t* indices, size_t n, int mode, const Keys& keys)
{
    if (n < 2)
        return;
    auto run = [&]<int M>() {
        if (n >= 32) {
            GroupSort::Packed::SortPacked<M>(indices, n, keys);
            return;
        }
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
