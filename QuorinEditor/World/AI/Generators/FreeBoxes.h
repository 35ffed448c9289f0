// Free boxes of waypoints: the extent search and its probe boxes. The searches grow a probe box as far
// as a box test still passes, first doubling (or halving) the extent, then bisecting.
#pragma once

#include "math/Box3.h"
#include "math/Vector3.h"

#include "Kernel/Report.h"

#include <cmath>

namespace Zint {

using FreeBoxTest = bool (*)(const Box3& box);

// The square probe box of a half-width d around a position: from 2 to 18 above it.
inline Box3 MakeSquareProbeBox(const Vector3& p, float d)
{
    return Box3(Vector3(p.x - d, p.y + 2.0f, p.z - d), Vector3(p.x + d, p.y + 18.0f, p.z + d));
}

struct SquareProbe {
    Vector3 position;
    Box3 operator()(float d) const { return MakeSquareProbeBox(position, d); }
};

// One side of a box pushed out by d.
enum class FreeBoxSide { PlusX, PlusZ, MinusX, MinusZ };
struct SideProbe {
    Box3 box;
    FreeBoxSide side;
    Box3 operator()(float d) const
    {
        Box3 b = box;
        switch (side) {
        case FreeBoxSide::PlusX: b.max.x += d; break;
        case FreeBoxSide::PlusZ: b.max.z += d; break;
        case FreeBoxSide::MinusX: b.min.x -= d; break;
        case FreeBoxSide::MinusZ: b.min.z -= d; break;
        }
        return b;
    }
};

// How far the maker's probe reaches while the test passes (0: never). At most 63 probes; the result
// lies within half the tolerance beyond an extent probed free.
template <class Maker> float TraceFreeExtent(float initial, float tolerance, FreeBoxTest test, const Maker& maker)
{
    float d = initial, clear = 0.0f, fail = 0.0f;
    for (int probe = 0; probe < 63; ++probe) {
        const bool free = test(maker(d));
        if (free) {
            clear = d;
            if (fail == 0.0f)
                d *= 2.0f;
        } else {
            fail = d;
            if (clear == 0.0f)
                d *= 0.5f;
        }
        if (clear == 0.0f || fail == 0.0f)
            continue;
        ZINT_ASSERT_TEXT(fail > clear, "fFail > fClear");
        d = clear + (fail - clear) * 0.5f;
        if (free && std::fabs(fail - clear) < tolerance)
            return d;
    }
    return clear;
}

} // namespace Zint
