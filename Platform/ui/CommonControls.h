#pragma once
// Notification codes and records the common controls (tree, list view) share with their parents.
#include "Platform/ui/Window.h"

#include <cstdint>

namespace Zint {

inline constexpr int32_t NM_CLICK = -2;
inline constexpr int32_t NM_DBLCLK = -3;
inline constexpr int32_t NM_RETURN = -4;
inline constexpr int32_t NM_RCLICK = -5;
inline constexpr int32_t NM_RDBLCLK = -6;
inline constexpr int32_t NM_SETFOCUS = -7;
inline constexpr int32_t NM_KILLFOCUS = -8;
inline constexpr int32_t NM_LDOWN = -20;
inline constexpr int32_t NM_RDOWN = -21;

} // namespace Zint

namespace Zint::gui {

// A notification that carries a point in the control's client coordinates.
struct NotifyPoint : NotifyHeader {
    Point pt;
};

// A click or double click on a row of a list view.
struct NMITEMACTIVATE : NotifyHeader {
    int iItem = -1;
    int iSubItem = 0;
    Point ptAction;
    uint32_t keyFlags = 0;
};

} // namespace Zint::gui
