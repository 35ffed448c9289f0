/*
 * Checks the functions that accept a value read from a file only if it is finite and in range.
 * They write through a reference and return whether they did; on refusal the caller's value stays
 * as it was and a warning names the file and the field. Each looped case gets its own log, so a
 * warning from an earlier case cannot satisfy a later check.
 */
#include "Kernel/ReadChecks.h"

#include "ReportRecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct FloatReadCase {
    double read;
    bool taken;
};

TEST(ReadChecks, FloatOutsideItsRangeOrNotFiniteKeepsTheOldValueAndNamesFileAndField)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Both limits belong to the range: 0.1 and 4.0 are taken, 4.0001 is not. 1e39 is finite as a
    // double but too large for a float, so the check has to come before the narrowing.
    const FloatReadCase cases[] = {
        {1.5, true},  {0.1, true},   {4.0, true},   {std::nan(""), false}, {inf, false},
        {-inf, false}, {0.0, false}, {4.0001, false}, {1e39, false},
    };
    for (const FloatReadCase& c : cases) {
        Zint::Test::ScopedCollect log;
        // The old value is in range but equals none of the accepted readings, so both a missed
        // write and a wrong one show up.
        float value = 2.0f;
        EXPECT_EQ(Zint::TakeFiniteInRange(value, c.read, 0.1, 4.0, "game.ini", "r_gamma"), c.taken) << c.read;
        EXPECT_EQ(value, c.taken ? float(c.read) : 2.0f) << c.read;
        EXPECT_EQ(log.Saw("WARNING: game.ini: r_gamma"), !c.taken) << c.read;
        if (!c.taken)
            EXPECT_TRUE(log.Saw("kept 2")) << c.read;
    }
}

TEST(ReadChecks, WholeNumbersOutsideTheirRangeAreRefused)
{
    // The reading is 64 bits wide so that it can be checked before it is narrowed; 4294967295
    // would turn into -1 in an int32_t.
    struct IntCase {
        int64_t read;
        bool taken;
    } const cases[] = {{0, true}, {8, true}, {-1, false}, {9, false}, {int64_t(1) << 31, false},
                       {-(int64_t(1) << 31), false}, {4294967295LL, false}};
    for (const IntCase& c : cases) {
        Zint::Test::ScopedCollect log;
        int32_t signedValue = 4;
        uint32_t unsignedValue = 4;
        EXPECT_EQ(Zint::TakeIntInRange(signedValue, c.read, 0, 8, "f", "e_multisample"), c.taken) << c.read;
        EXPECT_EQ(Zint::TakeIntInRange(unsignedValue, c.read, 0, 8, "f", "ammo"), c.taken) << c.read;
        EXPECT_EQ(signedValue, c.taken ? int32_t(c.read) : 4);
        EXPECT_EQ(unsignedValue, c.taken ? uint32_t(c.read) : 4u);
        EXPECT_EQ(log.Saw("WARNING: f: e_multisample"), !c.taken) << c.read;
    }
    // The full unsigned range when the caller allows it.
    uint32_t all = 0;
    EXPECT_TRUE(Zint::TakeIntInRange(all, 4294967295LL, 0, 4294967295LL, "f", "x"));
    EXPECT_EQ(all, 4294967295u);
}

TEST(ReadChecks, AVectorIsTakenWholeOrNotAtAll)
{
    const float nan = std::nanf("");
    // One bad component in each position, with the other two acceptable. If components were
    // written one at a time, the third case would already have replaced 1 and 2 with zeros before
    // z was refused.
    const Zint::Vector3 cases[] = {{nan, 0, 0}, {0, std::numeric_limits<float>::infinity(), 0}, {0, 0, 2e7f}};
    for (const Zint::Vector3& read : cases) {
        Zint::Test::ScopedCollect log;
        Zint::Vector3 value(1, 2, 3);
        EXPECT_FALSE(Zint::TakeFiniteVector(value, read, Zint::kReadCoordinateLimit, "jobs.zintvs", "$Position"));
        EXPECT_EQ(value.x, 1.0f);
        EXPECT_EQ(value.y, 2.0f);
        EXPECT_EQ(value.z, 3.0f);
        EXPECT_TRUE(log.Saw("WARNING: jobs.zintvs: $Position"));
    }
    Zint::Vector3 value(0, 0, 0);
    EXPECT_TRUE(Zint::TakeFiniteVector(value, {-5, 6, 1e6f}, Zint::kReadCoordinateLimit, "f", "p"));
    EXPECT_EQ(value.z, 1e6f);
}

} // namespace
