#pragma once
// Range checks of a dialog's data exchange, after the DDX_ call that read the value: while saving, a
// value outside [min, max] shows the standard range message and stops the exchange (the dialog stays).
#include "Platform/ui/Dialog.h"

#include <cstdint>

namespace Zint::gui {

void DDV_MinMaxInt(DataExchange& dx, uint32_t id, int value, int minimum, int maximum);
void DDV_MinMaxUInt(DataExchange& dx, uint32_t id, unsigned value, unsigned minimum, unsigned maximum);
void DDV_MinMaxFloat(DataExchange& dx, uint32_t id, float value, float minimum, float maximum);

} // namespace Zint::gui
