// A box-shaped visibility area from lo to hi, placed at its centre with its tree compiled.
#pragma once

#include "World/Visibility/VisAreaObject.h"
#include "World/Visibility/tests/BspGeometry.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace Zint::Test {

inline std::unique_ptr<VisAreaObject> MakeBoxVisArea(const Vector3& lo, const Vector3& hi)
{
    auto area = std::make_unique<VisAreaObject>();
    const Vector3 half = (hi - lo) * 0.5f, centre = (lo + hi) * 0.5f;
    const Shell s = BoxShell(half * -1.0f, half);
    std::vector<uint16_t> indices;
    std::vector<VisAreaPolygon> polys;
    for (const auto& f : s.polygons) {
        polys.push_back({{0, 0, 0}, uint16_t(f.size()), uint16_t(indices.size())});
        indices.insert(indices.end(), f.begin(), f.end());
    }
    area->SetShape(s.points, indices, polys);
    area->SetPosition(&centre);
    EXPECT_TRUE(area->BuildBspTree());
    return area;
}

} // namespace Zint::Test
