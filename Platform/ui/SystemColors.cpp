/*
 * Answers colour queries from a fixed switch, without any state.
 */
#include "Platform/ui/SystemColors.h"

namespace Zint {

uint32_t GetSysColor(int index) {
    switch (index) {
    case COLOR_WINDOW: return 0x00FFFFFF;
    case COLOR_WINDOWTEXT: return 0x00000000;
    // Red is the low byte: red 0x00, green 0x78, blue 0xD7.
    case COLOR_HIGHLIGHT: return 0x00D77800;
    case COLOR_HIGHLIGHTTEXT: return 0x00FFFFFF;
    case COLOR_BTNFACE: return 0x00F0F0F0;
    case COLOR_BTNSHADOW: return 0x00A0A0A0;
    case COLOR_GRAYTEXT: return 0x006D6D6D;
    case COLOR_BTNTEXT: return 0x00000000;
    default: return 0;
    }
}

} // namespace Zint
