// Small float helpers shared by the geometry code.
#pragma once

#include <cmath>

namespace Zint {

// True when a is 0 and |b| < tolerance, when b is 0 and |a| < tolerance, or when |a - b| < tolerance |a|.
inline bool NearlyEqual(float a, float b, float tolerance)
{
    if (a == 0.0f)
        return std::fabs(b) < tolerance;
    if (b == 0.0f)
        return std::fabs(a) < tolerance;
    return std::fabs(a - b) < tolerance * std::fabs(a);
}

} // namespace Zint
