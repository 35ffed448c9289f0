#pragma once
// Toolkit keys and modifiers as the model's virtual-key codes and MK_ flags.
#include <Qt>
#include <cstdint>

namespace Zint::gui::qt {

// The virtual key of a toolkit key (0 when the model has none); keypad digits and operators with
// `keypad` set. Shifted symbols give the key they sit on (a US layout: '!' is '1').
uint32_t VirtualKeyFromQt(int key, bool keypad = false);
// MK_SHIFT and MK_CONTROL of the modifiers.
uint32_t MouseKeyFlagsFromQt(Qt::KeyboardModifiers mods);
// FSHIFT, FCONTROL and FALT of the modifiers, as accelerator tables take them.
uint8_t AcceleratorModsFromQt(Qt::KeyboardModifiers mods);

} // namespace Zint::gui::qt
