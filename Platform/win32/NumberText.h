#pragma once

#include <string>

namespace Zint {

// The shortest text that reads back to the same value ("204.8", not "204.800003"). Values of the usual
// magnitudes (1e-6 up to 1e16) are written without exponent ("10000000"); a value a float holds exactly
// is written as the float it is. Negative zero is "0".
std::string ShortestNumberText(double value);
std::string ShortestNumberText(float value);

} // namespace Zint
