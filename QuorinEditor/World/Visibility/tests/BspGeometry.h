// Hand-made area shells for the BSP tests, fuzzer and benchmark.
#pragma once

#include <cstdint>
#include <vector>

#include "math/Vector3.h"

namespace Zint::Test {

struct Shell {
    std::vector<Vector3> points;
    std::vector<std::vector<uint16_t>> polygons;
};

// An axis-aligned box from lo to hi whose face normals point out of it, or into it when inward is set.
inline Shell BoxShell(const Vector3& lo, const Vector3& hi, bool inward = false)
{
    Shell s;
    for (int i = 0; i < 8; ++i)
        s.points.push_back({(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
    const std::vector<std::vector<uint16_t>> faces = {
        {0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5},
    };
    const Vector3 centre = (lo + hi) * 0.5f;
    for (std::vector<uint16_t> f : faces) {
        // The builder's normal is (p2 - p0) x (p1 - p0); reverse the face when it points the wrong way.
        const Vector3& p0 = s.points[f[0]];
        const Vector3 n = (s.points[f[2]] - p0).Cross(s.points[f[1]] - p0);
        const bool out = n.Dot(p0 - centre) > 0;
        if (out == inward) f = {f[0], f[3], f[2], f[1]};
        s.polygons.push_back(f);
    }
    return s;
}

}  // namespace Zint::Test
