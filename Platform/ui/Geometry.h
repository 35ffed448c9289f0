/*
 * Small value types that hold pixel arithmetic and compare member by member. Rect keeps edges, not
 * a size, and may be reversed or empty until a caller checks it or calls Normalized.
 */
#pragma once
// Points, sizes and rectangles in client pixels (right and bottom exclusive).
#include <algorithm>
#include <cstdint>

namespace Zint::gui {

struct Point {
    int32_t x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    int32_t cx = 0, cy = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;

    static Rect FromSize(int32_t x, int32_t y, int32_t w, int32_t h) { return {x, y, x + w, y + h}; }
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    // Reversed edges count as empty too, not just zero width or height.
    bool IsEmpty() const { return right <= left || bottom <= top; }
    // Half-open: with left 0 and right 10, x = 9 is inside and x = 10 is not.
    bool Contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    Point TopLeft() const { return {left, top}; }
    void Offset(int32_t dx, int32_t dy) { left += dx; right += dx; top += dy; bottom += dy; }
    // Swaps the edges so that left <= right and top <= bottom.
    Rect Normalized() const {
        return {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    }
    // An empty operand is ignored, so joining a default Rect with {5,5,10,10} gives {5,5,10,10}
    // and does not stretch to the origin.
    Rect Union(const Rect& o) const {
        if (IsEmpty()) return o;
        if (o.IsEmpty()) return *this;
        return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom)};
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

} // namespace Zint::gui
