// The occluder order of a frame: a three-way quicksort of 16-bit indices by projected height, largest
// first, with a median of three (of three medians from 41 elements on) and insertion sort for short runs.
#include "MeshSystem/OcclusionSystem.h"

#include <utility>

namespace Zint {

namespace {

constexpr int kInsertionRun = 6;
constexpr int kNintherRun = 41;

struct ByHeight {
    const OccluderEntry* entries;
    float Key(uint16_t i) const { return entries[i].projectedHeight; }
    // a goes before b
    bool Before(uint16_t a, uint16_t b) const { return Key(a) > Key(b); }
};

int MedianOf3(const ByHeight& by, const uint16_t* v, int a, int b, int c)
{
    if (by.Before(v[a], v[b]))
        return by.Before(v[b], v[c]) ? b : (by.Before(v[a], v[c]) ? c : a);
    return by.Before(v[a], v[c]) ? a : (by.Before(v[b], v[c]) ? c : b);
}

void InsertionSort(const ByHeight& by, uint16_t* v, int lo, int hi)
{
    for (int i = lo + 1; i <= hi; ++i) {
        const uint16_t x = v[i];
        int j = i - 1;
        while (j >= lo && by.Before(x, v[j])) {
            v[j + 1] = v[j];
            --j;
        }
        v[j + 1] = x;
    }
}

} // namespace

void SortOccluderIndices(const OccluderEntry* entries, uint16_t* indices, int count)
{
    if (!entries || !indices || count < 2)
        return;
    const ByHeight by{entries};
    int lo = 0, hi = count - 1;
    // The smaller side is sorted by recursion and the larger one by the loop: the depth stays logarithmic.
    while (hi - lo + 1 > kInsertionRun) {
        const int n = hi - lo + 1, mid = lo + n / 2;
        int pivotAt;
        if (n >= kNintherRun) {
            const int s = n / 8;
            pivotAt = MedianOf3(by, indices, MedianOf3(by, indices, lo, lo + s, lo + 2 * s),
                                MedianOf3(by, indices, mid - s, mid, mid + s),
                                MedianOf3(by, indices, hi - 2 * s, hi - s, hi));
        } else {
            pivotAt = MedianOf3(by, indices, lo, mid, hi);
        }
        const uint16_t pivot = indices[pivotAt];
        // [lo, lt) before the pivot, [lt, i) equal to it, (gt, hi] after it.
        int lt = lo, i = lo, gt = hi;
        while (i <= gt) {
            if (by.Before(indices[i], pivot))
                std::swap(indices[lt++], indices[i++]);
            else if (by.Before(pivot, indices[i]))
                std::swap(indices[i], indices[gt--]);
            else
                ++i;
        }
        if (lt - lo < hi - gt) {
            SortOccluderIndices(entries, indices + lo, lt - lo);
            lo = gt + 1;
        } else {
            SortOccluderIndices(entries, indices + gt + 1, hi - gt);
            hi = lt - 1;
        }
    }
    InsertionSort(by, indices, lo, hi);
}

} // namespace Zint
