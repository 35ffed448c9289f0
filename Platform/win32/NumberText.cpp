/*
 * Formats through std::to_chars, which without a precision gives the shortest text that reads back
 * exactly; doubles that fit a float take the float route.
 */
#include "Platform/win32/NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace Zint {

namespace {

template <class T>
std::string ShortestNumberTextOf(T value)
{
    if (value == T(0))
        return "0";
    char buf[400];
    const T magnitude = std::fabs(value);
    const bool plain = std::isfinite(value) && magnitude >= T(1e-6) && magnitude < T(1e16);
    const auto r = plain ? std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed)
                         : std::to_chars(buf, buf + sizeof buf, value);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

} // namespace

std::string ShortestNumberText(float value) { return ShortestNumberTextOf(value); }

std::string ShortestNumberText(double value)
{
    // The range is tested first because casting an out-of-range double to float is undefined. 0.5
    // survives the round trip; 0.1 does not and stays a double.
    if (std::isfinite(value) && std::fabs(value) <= double(std::numeric_limits<float>::max()) && double(float(value)) == value)
        return ShortestNumberTextOf(float(value));
    return ShortestNumberTextOf(value);
}

} // namespace Zint
