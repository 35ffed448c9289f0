// AI areas from the floors of visibility areas, and the 2D point-in-triangle test.
#include "World/AI/Generators/VisAreaFloors.h"
#include "World/AI/Generators/tests/AILevelFixture.h"

#include "World/Visibility/tests/BoxVisArea.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <tuple>

namespace Zint::Test {
namespace {

// The first six arguments are the corners (0, 0), (1, 0) and (0, 1), the last two the point. The
// boundary counts as inside: (0.5, 0.5) has x + y = 1 and lies on the long side, while (1, 1) has
// x + y = 2 and lies beyond it.
TEST(PointInTriangle2D, InsideOnTheEdgeAndOutside)
{
    EXPECT_TRUE(PointInTriangle2D(0, 0, 1, 0, 0, 1, 0.25f, 0.25f));
    EXPECT_TRUE(PointInTriangle2D(0, 0, 1, 0, 0, 1, 0.5f, 0.5f)) << "on the edge from (1, 0) to (0, 1)";
    EXPECT_FALSE(PointInTriangle2D(0, 0, 1, 0, 0, 1, 1, 1));
}

using AIAreaFloorTest = AILevelTest;

// The floor triangles of an area as sorted corner triples.
std::vector<std::array<float, 9>> Corners(const std::vector<Vector3>& v, const std::vector<AIAreaTriangle>& triangles)
{
    std::vector<std::array<float, 9>> out;
    for (const AIAreaTriangle& t : triangles) {
        // Sorting the corners drops the winding and the starting corner, so two triangulations
        // compare equal when they hold the same triangles, however each was indexed.
        std::array<Vector3, 3> c = {v[t.index[0]], v[t.index[1]], v[t.index[2]]};
        std::sort(c.begin(), c.end(), [](const Vector3& a, const Vector3& b) {
            return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
        });
        out.push_back({c[0].x, c[0].y, c[0].z, c[1].x, c[1].y, c[1].z, c[2].x, c[2].y, c[2].z});
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(AIAreaFloorTest, AdjoiningVisAreasGiveOneAreaOfTheirFloors)
{
    // The two boxes meet in the plane x = 0. Their floors are 20 by 20 and 30 by 20.
    std::unique_ptr<VisAreaObject> west = MakeBoxVisArea({-20, 0, -10}, {0, 10, 10});
    std::unique_ptr<VisAreaObject> east = MakeBoxVisArea({0, 0, -10}, {30, 10, 10});
    AreaFloor a, b, both;
    ExtractVisAreaFloor(west.get(), a);
    ExtractVisAreaFloor(east.get(), b);
    ASSERT_EQ(a.triangles.size(), 2u) << "the ceiling and the walls stand over the floor";
    ASSERT_EQ(b.triangles.size(), 2u);
    for (const AreaFloor* f : {&a, &b})
        for (const Vector3& v : f->vertices)
            EXPECT_FLOAT_EQ(v.y, 0.0f);
    AppendAreaFloor(both, a);
    AppendAreaFloor(both, b);

    const std::unique_ptr<AIAreaObject> area = CreateAIAreaFromVisAreas({west.get(), east.get()});
    std::vector<AreaTriangle> triangles;
    area->GetTriangles(triangles);
    std::vector<Vector3> flat;
    std::vector<AIAreaTriangle> indexed;
    for (const AreaTriangle& t : triangles) {
        // Every triangle gets three vertices of its own, so the indices are taken before the
        // insert: 0, 1, 2 for the first and 3, 4, 5 for the second.
        indexed.emplace_back(uint32_t(flat.size()), uint32_t(flat.size() + 1), uint32_t(flat.size() + 2));
        flat.insert(flat.end(), {t.vertices[0], t.vertices[1], t.vertices[2]});
    }
    EXPECT_EQ(Corners(flat, indexed), Corners(both.vertices, both.triangles));
    float sum = 0.0f;
    for (const AIAreaTriangle& t : indexed)
        sum += t.GetArea(flat.data());
    // 400 + 600 = 1000, so the joined floor has neither a gap nor a doubled triangle.
    EXPECT_NEAR(sum, 20.0f * 20.0f + 30.0f * 20.0f, 1e-2f);
}

} // namespace
} // namespace Zint::Test
