// The key segment a time falls in, for any key list whose elements have a float `time`.
#pragma once

#include <cstddef>

namespace Zint {

// Index i of the segment [i, i + 1] holding `time` (clamped to the first and last segment), starting
// from `hint` when it is at or before the time, and the fraction `t` of the way through it. Keys at
// equal times give t = 0 (the first key's value) instead of dividing by zero. Needs two keys at least.
template <typename Keys>
int FindKeySegment(const Keys& keys, float time, int hint, float& t)
{
    const int n = int(keys.size());
    int i = -1;
    if (hint >= 0 && hint < n - 1 && time >= keys[size_t(hint)].time) {
        i = hint;
        while (i < n - 2 && keys[size_t(i + 1)].time <= time)
            ++i;
    } else {
        for (int k = n - 1; k >= 0; --k)
            if (keys[size_t(k)].time <= time) {
                i = k;
                break;
            }
        if (i < 0)
            i = 0;
        if (i > n - 2)
            i = n - 2;
    }
    const float span = keys[size_t(i + 1)].time - keys[size_t(i)].time;
    t = span > 0.0f ? (time - keys[size_t(i)].time) / span : 0.0f;
    return i;
}

} // namespace Zint
