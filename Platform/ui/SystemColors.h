#pragma once
// The desktop's colours as the controls draw them (0x00BBGGRR), fixed for the headless layer.
#include <cstdint>

namespace Zint {

inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_BTNSHADOW = 16;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_BTNTEXT = 18;

// Black for unknown indices.
uint32_t GetSysColor(int index);

} // namespace Zint
