/*
 * Checks the two box against box functions: CollideBoxBox, which writes contacts and returns their
 * number, and TestBoxBox, which answers yes or no. The earlier tests place boxes whose overlap can
 * be worked out by hand and compare count, normal, depth and position with it. The last draws
 * random pairs with no answer known beforehand and asks instead that both argument orders and both
 * functions agree. Box sizes here are full edge lengths.
 */
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "Collision/CollisionPairs.h"
#include "Collision/tests/CollisionTestUtil.h"

namespace Zint {
namespace {

using namespace Test;

// A quarter of pi, 45 degrees in radians.
constexpr float kQuarter = 0.7853982f;

TEST(BoxBox, FaceCaseGivesTheOverlapSquare)
{
    // On x box 1 spans -0.5 to 0.5 and box 2 spans 0 to 1, hence the depth of 0.5; on y and z they
    // coincide, so the contact area is the whole unit square.
    const Built b1(BoxAt({0, 0, 0}, {1, 1, 1})), b2(BoxAt({0.5f, 0, 0}, {1, 1, 1}));
    CollisionContact c[8];
    ASSERT_EQ(CollideBoxBox(b1.Obj, b2.Obj, 8, c), 4);
    bool seen[4] = {};
    for (int k = 0; k < 4; ++k) {
        // Box 1's X face wins (before box 2's equal one): the points lie on box 2's face at x = 0.
        EXPECT_TRUE(VecNear(c[k].Normal, {-1, 0, 0}));
        EXPECT_NEAR(c[k].Depth, 0.5f, 1e-5f);
        EXPECT_NEAR(c[k].Position.x, 0.0f, 1e-5f);
        EXPECT_NEAR(std::fabs(c[k].Position.y), 0.5f, 1e-5f);
        EXPECT_NEAR(std::fabs(c[k].Position.z), 0.5f, 1e-5f);
        // Bit 0 is the sign of y and bit 1 the sign of z, so (0.5, -0.5) marks slot 1. With four
        // points, all four slots fill only if no corner comes twice.
        seen[(c[k].Position.y > 0 ? 1 : 0) + (c[k].Position.z > 0 ? 2 : 0)] = true;
        EXPECT_EQ(c[k].Object1, b1.Obj);
        EXPECT_EQ(c[k].Object2, b2.Obj);
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2] && seen[3]);

    // Culled to 1: the first of the equally deep points; to 2: the first and the opposite corner.
    CollisionContact one[8], two[8];
    ASSERT_EQ(CollideBoxBox(b1.Obj, b2.Obj, 1, one), 1);
    EXPECT_TRUE(VecNear(one[0].Position, c[0].Position));
    ASSERT_EQ(CollideBoxBox(b1.Obj, b2.Obj, 2, two), 2);
    EXPECT_TRUE(VecNear(two[0].Position, c[0].Position));
    EXPECT_TRUE(VecNear(two[1].Position, {0, -c[0].Position.y, -c[0].Position.z}));
}

TEST(BoxBox, TouchingApartAndTests)
{
    const Built b1(BoxAt({0, 0, 0}, {1, 1, 1}));
    const Built touching(BoxAt({1, 0, 0}, {1, 1, 1})), apart(BoxAt({1.01f, 0, 0}, {1, 1, 1}));
    // On box 1's x axis the turned box reaches back to 1.2 - 0.707 = 0.493, inside 0.5, so box 1's
    // own axes do not part them. Along the diagonal the centres are 1.697 apart and the half
    // widths sum to only 0.707 + 0.5 = 1.207.
    const Built diagonalApart(BoxAt({1.2f, 1.2f, 0}, {1, 1, 1}, kQuarter));
    CollisionContact c[8];
    const int n = CollideBoxBox(b1.Obj, touching.Obj, 8, c);
    // Faces that just meet count as a hit of depth zero, with the full set of four contacts.
    ASSERT_EQ(n, 4);
    for (int k = 0; k < n; ++k)
        EXPECT_NEAR(c[k].Depth, 0.0f, 1e-6f);
    EXPECT_TRUE(TestBoxBox(b1.Obj, touching.Obj));
    EXPECT_EQ(CollideBoxBox(b1.Obj, apart.Obj, 8, c), 0);
    EXPECT_FALSE(TestBoxBox(b1.Obj, apart.Obj));
    // Separated only by an axis of box 2.
    EXPECT_EQ(CollideBoxBox(b1.Obj, diagonalApart.Obj, 8, c), 0);
    EXPECT_FALSE(TestBoxBox(b1.Obj, diagonalApart.Obj));
}

TEST(BoxBox, EdgeEdgeGivesOneContactMidway)
{
    // Box 1 turned 45 deg about X (top edge along X at z = sqrt 2), box 2 turned 45 deg about Y
    // (bottom edge along Y), sunk 0.1 into it.
    const float r2 = std::sqrt(2.0f);
    Matrix m1 = Placed({0, 0, 0}, kQuarter, 0, 0);
    // Each cube's half diagonal is sqrt 2, so box 2's lowest edge lies at sqrt 2 - 0.1, under box
    // 1's top edge at sqrt 2. The contact is expected halfway, at sqrt 2 - 0.05, whatever number
    // of contacts is allowed.
    Matrix m2 = Placed({0, 0, 2 * r2 - 0.1f}, 0, kQuarter, 0);
    const CollisionBox b1(&m1, {2, 2, 2}), b2(&m2, {2, 2, 2});
    for (int maxContacts : {1, 4, 8}) {
        CollisionContact c[8];
        ASSERT_EQ(CollideBoxBox(&b1, &b2, maxContacts, c), 1);
        EXPECT_TRUE(VecNear(c[0].Normal, {0, 0, -1}));
        EXPECT_NEAR(c[0].Depth, 0.1f, 1e-4f);
        EXPECT_TRUE(VecNear(c[0].Position, {0, 0, r2 - 0.05f}));
    }
    EXPECT_TRUE(TestBoxBox(&b1, &b2));
}

TEST(BoxBox, OctagonCulledByAngle)
{
    // A wider box turned 45 deg lying on a cube: its bottom face clipped to the cube's top gives 8 points.
    const Built cube(BoxAt({0, 0, 0}, {2, 2, 2})), slab(BoxAt({0, 0, 1.4f}, {2.6f, 2.6f, 1}, kQuarter));
    // The turned slab covers |x| + |y| up to 1.3 * sqrt 2 = 1.838, while the cube's corners have a
    // sum of 2. Each corner is therefore cut off, leaving two points in its place.
    CollisionContact all[8];
    ASSERT_EQ(CollideBoxBox(cube.Obj, slab.Obj, 8, all), 8);
    for (const CollisionContact& c : all) {
        EXPECT_NEAR(c.Depth, 0.1f, 1e-4f);
        EXPECT_NEAR(c.Position.z, 0.9f, 1e-4f);  // on the incident face
        EXPECT_LE(std::fabs(c.Position.x), 1.0f + 1e-5f);
        EXPECT_LE(std::fabs(c.Position.x) + std::fabs(c.Position.y), 1.3f * std::sqrt(2.0f) + 1e-4f);
    }
    CollisionContact four[8];
    ASSERT_EQ(CollideBoxBox(cube.Obj, slab.Obj, 4, four), 4);
    EXPECT_TRUE(VecNear(four[0].Position, all[0].Position));
    const float a0 = std::atan2(four[0].Position.y, four[0].Position.x);
    for (int j = 1; j < 4; ++j) {
        // The angle from the first kept point, brought into one positive turn, so that the other
        // three must follow counterclockwise at roughly 90, 180 and 270 degrees.
        float step = std::atan2(four[j].Position.y, four[j].Position.x) - a0;
        while (step < 0)
            step += 6.2831855f;
        EXPECT_NEAR(step, j * 1.5707964f, 0.4f) << j;  // the octagon's corners are ~45 deg apart
    }
}

TEST(BoxBox, RotatedBoxReadsAsRotatedByBothFunctions)
{
    const float a = 0.5235988f;
    const Built longBox(BoxAt({0, 0, 0}, {4, 0.5f, 0.5f}, a));
    // The long box ends 2 from its centre, so a small box centred 2.1 along its direction overlaps
    // the end. The mirrored one lies about 1.8 off the long axis and is clear of it. A rotation
    // read transposed would swap the two answers.
    const Built alongRows(BoxAt({2.1f * std::cos(a), 2.1f * std::sin(a), 0}, {0.5f, 0.5f, 0.5f}));
    const Built alongColumns(BoxAt({2.1f * std::cos(a), -2.1f * std::sin(a), 0}, {0.5f, 0.5f, 0.5f}));
    CollisionContact c[8];
    EXPECT_GT(CollideBoxBox(longBox.Obj, alongRows.Obj, 8, c), 0);
    EXPECT_TRUE(TestBoxBox(longBox.Obj, alongRows.Obj));
    EXPECT_EQ(CollideBoxBox(longBox.Obj, alongColumns.Obj, 8, c), 0);
    EXPECT_FALSE(TestBoxBox(longBox.Obj, alongColumns.Obj));
}

TEST(BoxBox, RandomPairsAgreeBothWaysAndWithTheTest)
{
    std::mt19937 rng(1234);
    // The seed is fixed, but the standard leaves the distribution's algorithm to the library, so
    // the checks below hold for any pair and name no particular one.
    std::uniform_real_distribution<float> pos(-1.5f, 1.5f), ang(-3.1f, 3.1f), size(0.3f, 2.0f);
    int overlapping = 0;
    for (int i = 0; i < 300; ++i) {
        Matrix m1 = Placed({pos(rng), pos(rng), pos(rng)}, ang(rng), ang(rng), ang(rng));
        Matrix m2 = Placed({pos(rng), pos(rng), pos(rng)}, ang(rng), ang(rng), ang(rng));
        const CollisionBox b1(&m1, {size(rng), size(rng), size(rng)}), b2(&m2, {size(rng), size(rng), size(rng)});
        CollisionContact ab[8], ba[8];
        const int nab = CollideBoxBox(&b1, &b2, 8, ab);
        const int nba = CollideBoxBox(&b2, &b1, 8, ba);
        ASSERT_EQ(nab, nba) << i;
        EXPECT_EQ(TestBoxBox(&b1, &b2), nab > 0) << i;
        if (nab == 0)
            continue;
        ++overlapping;
        EXPECT_TRUE(VecNear(ab[0].Normal, -ba[0].Normal, 1e-4f)) << i;
        // Only the deepest contact is compared between the two orders; the points themselves may
        // come in another sequence.
        float dab = 0, dba = 0;
        for (int k = 0; k < nab; ++k) {
            dab = std::fmax(dab, ab[k].Depth);
            dba = std::fmax(dba, ba[k].Depth);
            EXPECT_GE(ab[k].Depth, 0.0f);
            EXPECT_NEAR(ab[k].Normal.GetLength(), 1.0f, 1e-5f);
        }
        EXPECT_NEAR(dab, dba, 1e-4f) << i;
    }
    // Keeps the test from passing on pairs that hardly ever meet, which would skip the contact
    // checks.
    EXPECT_GT(overlapping, 50);
}

}  // namespace
}  // namespace Zint
