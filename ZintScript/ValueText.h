// Numbers as the script editor shows, searches and reads them: printf's fixed forms and the C
// library's lenient readers, with the C locale's decimal point whatever the process's locale is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Zint::ZintScript {

// printf "%<width>.<precision>f".
std::string FormatFixed(double value, int precision, int width = 0);
// atof / sscanf "%f": leading blanks, a sign, digits with a point and an exponent, "inf", "nan";
// 0 when nothing parses. Values beyond the float range become infinite.
float ParseFloat(std::string_view text);
// atoi / sscanf "%d": leading blanks, a sign and digits; 0 when nothing parses. Saturates at the
// limits of 32 bits.
int32_t ParseInt(std::string_view text);
// A float truncated toward zero (NaN gives 0, values beyond the range the nearest limit).
int32_t TruncateToInt(float value);
// Letters A-Z to a-z.
std::string Lowercase(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);

} // namespace Zint::ZintScript
