#pragma once
// Messages of the window layer: the window they go to, the number and the two parameters, with the
// packing helpers of mouse and command parameters.
#include "Platform/ui/Geometry.h"

#include <cstdint>
#include <functional>

namespace Zint::gui {

// Windows are named in messages by a serial number that is never reused, so a message posted to a
// window that has gone is dropped.
using WindowId = uint32_t;

struct Message {
    WindowId window = 0;
    uint32_t message = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
};

// A timer procedure takes the timer's messages in place of its window.
using TimerProc = std::function<void(WindowId window, uint64_t id)>;

// Packing of message parameters.
constexpr int64_t MakeLParam(int32_t lo, int32_t hi) {
    return static_cast<int64_t>(static_cast<uint32_t>((static_cast<uint32_t>(hi) << 16) | (static_cast<uint32_t>(lo) & 0xFFFFu)));
}
constexpr uint64_t MakeWParam(uint32_t lo, uint32_t hi) { return ((hi & 0xFFFFu) << 16) | (lo & 0xFFFFu); }
constexpr uint32_t LoWord(uint64_t v) { return static_cast<uint32_t>(v & 0xFFFFu); }
constexpr uint32_t HiWord(uint64_t v) { return static_cast<uint32_t>((v >> 16) & 0xFFFFu); }
// Signed coordinates of a mouse message.
constexpr Point PointFromLParam(int64_t lp) {
    return {static_cast<int16_t>(lp & 0xFFFF), static_cast<int16_t>((lp >> 16) & 0xFFFF)};
}

} // namespace Zint::gui
