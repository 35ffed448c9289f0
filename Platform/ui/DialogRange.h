// A number exchanged with a dialog control and kept within a range.
#pragma once

#include <cstdint>

namespace Zint::gui {

class DataExchange;

// As DDX_Text, and when saving a number outside [minValue, maxValue] fails the exchange with the range
// message and leaves the value as it was.
void DDX_TextInRange(DataExchange& dx, uint32_t id, float& value, float minValue, float maxValue);

} // namespace Zint::gui
