/*
 * Checks values read from dialog controls against inclusive limits. Each check does nothing when
 * loading or after an earlier failure, so only the first problem is reported, through
 * DataExchange::Fail.
 */
#include "Platform/ui/DataValidation.h"

#include <cstdio>

namespace Zint::gui {

void DDV_MinMaxInt(DataExchange& dx, uint32_t id, int value, int minimum, int maximum) {
    if (dx.Failed() || !dx.Saving() || (value >= minimum && value <= maximum)) return;
    char text[96];
    std::snprintf(text, sizeof text, "Please enter an integer between %d and %d.", minimum, maximum);
    dx.Fail(id, text);
}

void DDV_MinMaxUInt(DataExchange& dx, uint32_t id, unsigned value, unsigned minimum, unsigned maximum) {
    if (dx.Failed() || !dx.Saving() || (value >= minimum && value <= maximum)) return;
    char text[96];
    std::snprintf(text, sizeof text, "Please enter an integer between %u and %u.", minimum, maximum);
    dx.Fail(id, text);
}

void DDV_MinMaxFloat(DataExchange& dx, uint32_t id, float value, float minimum, float maximum) {
    // NaN fails both comparisons and is therefore rejected.
    if (dx.Failed() || !dx.Saving() || (value >= minimum && value <= maximum)) return;
    char text[96];
    // %g shows six significant digits, so a limit of 0.1234567 reads 0.123457.
    std::snprintf(text, sizeof text, "Please enter a number between %g and %g.", double(minimum), double(maximum));
    dx.Fail(id, text);
}

} // namespace Zint::gui
