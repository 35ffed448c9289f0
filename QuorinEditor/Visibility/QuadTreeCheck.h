// The quadtree's checks: a failed condition is reported with the quadtree's source name.
#pragma once

#include "Kernel/Report.h"

namespace Zint::QuadTreeDetail {

inline constexpr const char* kSource = "Visibility\\QuadTree";

inline bool Check(bool condition, const char* text, int line)
{
    if (!condition)
        ReportAssert(text, kSource, line);
    return condition;
}

} // namespace Zint::QuadTreeDetail

#define QT_CHECK(cond, text) ::Zint::QuadTreeDetail::Check((cond), (text), __LINE__)
