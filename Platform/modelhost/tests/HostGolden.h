// Golden cases of the host's rotation conventions (HostMath.h), shared with the exporter's tests:
// an angle and axis, the quaternion it gives, and a point before and after the turn.
#pragma once

#include "Platform/modelhost/HostMath.h"

namespace Zint::Host::Golden {

struct Turn {
    const char* what;
    float angle;
    Point3 axis;
    Quat quat;
    Point3 in, out;
};

inline constexpr float kS = 0.70710678f;

inline constexpr Turn kTurns[] = {
    {"+90 about z turns x to -y", kHalfPi, {0, 0, 1}, {0, 0, kS, kS}, {1, 0, 0}, {0, -1, 0}},
    {"+90 about x turns y to -z", kHalfPi, {1, 0, 0}, {kS, 0, 0, kS}, {0, 1, 0}, {0, 0, -1}},
    {"+90 about y turns z to -x", kHalfPi, {0, 1, 0}, {0, kS, 0, kS}, {0, 0, 1}, {-1, 0, 0}},
    {"-90 about z turns x to +y", -kHalfPi, {0, 0, 1}, {0, 0, -kS, kS}, {1, 0, 0}, {0, 1, 0}},
    {"180 about z", kPi, {0, 0, 1}, {0, 0, 1, 0}, {1, 2, 3}, {-1, -2, 3}},
};

}  // namespace Zint::Host::Golden
