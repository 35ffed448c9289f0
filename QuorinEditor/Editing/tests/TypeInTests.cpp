/*
 * Drives TransformTypeIn directly, by typing, pressing Enter and working the spinners, and checks
 * what it reports and what its fields show afterwards. The fixture's callback stores each report
 * in calls, so the tests read the reports back in order. A spin is a press, any number of steps
 * and a release; typed text acts only at Enter. Each report moves the dialog's current value,
 * which the next entry starts from.
 */
#include "Editing/TransformTypeIn.h"

#include <gtest/gtest.h>

#include <vector>

namespace Zint {
namespace {

struct Call {
    Vector3 value, offset;
    // In the expected reports 0x8, 0x10 and 0x20 go with the X, Y and Z fields, 0x4 with offset
    // fields, 0x1 with a spinner step and 0x2 with the release or Enter that ends an entry.
    uint32_t flags;
};

class TypeInTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The callback gets pointers, so the vectors are copied and stay valid after it returns.
        typeIn.SetCallback([this](const Vector3* v, const Vector3* o, uint32_t f) { calls.push_back({*v, *o, f}); });
        typeIn.SetValue({10, 20, 30});
    }
    TransformTypeIn typeIn;
    std::vector<Call> calls;
};

TEST_F(TypeInTest, OffsetSpinnerStepsReportTheirDifferencesAndTheReleaseEndsAtZero)
{
    typeIn.Open();
    EXPECT_EQ(typeIn.GetText(TransformTypeIn::ABS_Y), "20");
    EXPECT_EQ(typeIn.GetText(TransformTypeIn::OFF_X), "0");
    typeIn.SpinnerPress(TransformTypeIn::OFF_X);
    for (float v : {0.5f, 1.25f, 3.0f})
        typeIn.SpinnerStep(TransformTypeIn::OFF_X, v);
    typeIn.SpinnerRelease(TransformTypeIn::OFF_X);
    ASSERT_EQ(calls.size(), 4u);
    // The spinner gives totals since the press and the reports give differences: 1.25 - 0.5 is
    // 0.75 and 3.0 - 1.25 is 1.75. The value runs along from 10 to 13.
    const float offsets[3] = {0.5f, 0.75f, 1.75f}, values[3] = {10.5f, 11.25f, 13.0f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(calls[size_t(i)].offset, Vector3(offsets[i], 0, 0));
        EXPECT_EQ(calls[size_t(i)].value.x, values[i]);
        EXPECT_EQ(calls[size_t(i)].flags, 0x8u | 0x4u | 0x1u);
    }
    EXPECT_EQ(calls[3].offset, Vector3(0, 0, 0));
    EXPECT_EQ(calls[3].flags, 0x8u | 0x4u | 0x2u);
    EXPECT_EQ(calls[3].value, Vector3(13, 20, 30));
    EXPECT_EQ(typeIn.GetText(TransformTypeIn::OFF_X), "0");
    EXPECT_EQ(typeIn.GetText(TransformTypeIn::ABS_X), "13");
}

TEST_F(TypeInTest, AbsoluteFieldsActOnSpinsAtOnceAndOnTypingOnlyAtEnter)
{
    typeIn.Open();
    typeIn.SpinnerPress(TransformTypeIn::ABS_Z);
    typeIn.SpinnerStep(TransformTypeIn::ABS_Z, 30.5f);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].offset, Vector3(0, 0, 0.5f));
    EXPECT_EQ(calls[0].flags, 0x20u | 0x1u);
    typeIn.SpinnerRelease(TransformTypeIn::ABS_Z);
    EXPECT_EQ(calls[1].flags, 0x20u | 0x2u);
    EXPECT_EQ(calls[1].offset, Vector3());

    calls.clear();
    typeIn.TypeText(TransformTypeIn::ABS_Y, "25");
    EXPECT_TRUE(calls.empty());
    typeIn.Enter(TransformTypeIn::ABS_Y);
    ASSERT_EQ(calls.size(), 1u);
    // The whole value is reported, including the 30.5 left by the spin; the offset is new minus
    // old, 25 - 20.
    EXPECT_EQ(calls[0].value, Vector3(10, 25, 30.5f));
    EXPECT_EQ(calls[0].offset, Vector3(0, 5, 0));
    EXPECT_EQ(calls[0].flags, 0x10u | 0x2u);
    // Text that is not a number reads as 0.
    typeIn.TypeText(TransformTypeIn::ABS_X, "abc");
    typeIn.Enter(TransformTypeIn::ABS_X);
    EXPECT_EQ(calls[1].value.x, 0.0f);
    // From 10 to the 0 that the text reads as.
    EXPECT_EQ(calls[1].offset.x, -10.0f);
    // An offset entry adds and the field goes back to 0.
    typeIn.TypeText(TransformTypeIn::OFF_Z, "-2.5");
    typeIn.Enter(TransformTypeIn::OFF_Z);
    EXPECT_EQ(calls[2].value.z, 28.0f);
    EXPECT_EQ(calls[2].offset, Vector3(0, 0, -2.5f));
    EXPECT_EQ(calls[2].flags, 0x20u | 0x4u | 0x2u);
    EXPECT_EQ(typeIn.GetText(TransformTypeIn::OFF_Z), "0");
}

TEST_F(TypeInTest, PercentModeScalesAllThreeFromTheXOffset)
{
    typeIn.SetPercentMode(true);
    typeIn.Open();
    EXPECT_EQ(typeIn.GetText(TransformTypeIn::OFF_X), "100");
    EXPECT_STREQ(typeIn.GetLabel(TransformTypeIn::OFF_X), "%:");
    EXPECT_FALSE(typeIn.IsFieldShown(TransformTypeIn::OFF_Y));
    EXPECT_FALSE(typeIn.IsFieldShown(TransformTypeIn::OFF_Z));

    typeIn.TypeText(TransformTypeIn::OFF_X, "50");
    typeIn.Enter(TransformTypeIn::OFF_X);
    ASSERT_EQ(calls.size(), 1u);
    // Half of (10, 20, 30). The offset carries the percentage itself, on all three axes, and the
    // field returns to 100 for the next entry.
    EXPECT_EQ(calls[0].value, Vector3(5, 10, 15));
    EXPECT_EQ(calls[0].offset, Vector3(50, 50, 50));
    EXPECT_EQ(calls[0].flags, 0x38u | 0x4u | 0x2u);
    EXPECT_EQ(typeIn.GetText(TransformTypeIn::ABS_Z), "15");
    EXPECT_EQ(typeIn.GetText(TransformTypeIn::OFF_X), "100");

    // A spin of the percent field starts from 100 and scales the value at the press.
    typeIn.SpinnerPress(TransformTypeIn::OFF_X);
    typeIn.SpinnerStep(TransformTypeIn::OFF_X, 200.0f);
    // 200 percent of the (5, 10, 15) held at the press. A step carries the X flag alone, while the
    // release carries all three.
    EXPECT_EQ(calls[1].value, Vector3(10, 20, 30));
    EXPECT_EQ(calls[1].offset, Vector3(200, 200, 200));
    EXPECT_EQ(calls[1].flags, 0x8u | 0x4u | 0x1u);
    typeIn.SpinnerRelease(TransformTypeIn::OFF_X);
    EXPECT_EQ(calls[2].flags, 0x38u | 0x4u | 0x2u);
    EXPECT_EQ(typeIn.GetText(TransformTypeIn::OFF_X), "100");

    // Not valid: a press on an absolute spinner only sets it to 100.
    typeIn.SetValid(false);
    EXPECT_EQ(typeIn.GetText(TransformTypeIn::ABS_X), "");
    EXPECT_FALSE(typeIn.SpinnerPress(TransformTypeIn::ABS_Y));
    EXPECT_EQ(typeIn.GetSpinner(TransformTypeIn::ABS_Y), 100.0f);
}

TEST_F(TypeInTest, OffsetModeShowsZeroAfterEachEntryAndThePlaceIsRemembered)
{
    typeIn.Open();
    // The value now restarts from zero after each entry, so typing 4 reports 4 and not 14. Opening
    // again leaves this mode.
    typeIn.SetOffsetMode(true);
    EXPECT_EQ(typeIn.GetValue(), Vector3());
    typeIn.TypeText(TransformTypeIn::OFF_X, "4");
    typeIn.Enter(TransformTypeIn::OFF_X);
    EXPECT_EQ(calls[0].value.x, 4.0f);
    EXPECT_EQ(typeIn.GetValue(), Vector3());
    EXPECT_EQ(typeIn.GetText(TransformTypeIn::ABS_X), "0");
    typeIn.Open();
    EXPECT_FALSE(typeIn.IsOffsetMode());

    int left = 1, top = 1;
    // A close at (0, 0) does not count as a place to remember.
    typeIn.Close(0, 0);
    EXPECT_FALSE(TransformTypeIn::GetRememberedPosition(left, top));
    typeIn.Close(140, 90);
    ASSERT_TRUE(TransformTypeIn::GetRememberedPosition(left, top));
    EXPECT_EQ(left, 140);
    EXPECT_EQ(top, 90);
}

TEST(TypeInKeys, OnlyDigitsAndEditingKeysReachTheDialog)
{
    for (uint32_t k : {uint32_t('0'), uint32_t('9'), 0x08u, 0x1Bu, 0x2Du, 0x2Eu})
        EXPECT_TRUE(TransformTypeIn::IsKeyAllowed(k)) << k;
    for (uint32_t k : {uint32_t('A'), 0x0Du, 0x25u})
        EXPECT_FALSE(TransformTypeIn::IsKeyAllowed(k)) << k;
    for (uint32_t c : {uint32_t('5'), uint32_t('-'), uint32_t('.'), 0x08u})
        EXPECT_TRUE(TransformTypeIn::IsCharAllowed(c)) << c;
    // Refusing 'e' and '+' keeps exponent forms from being typed.
    for (uint32_t c : {uint32_t('e'), uint32_t('+'), uint32_t(' ')})
        EXPECT_FALSE(TransformTypeIn::IsCharAllowed(c)) << c;
    EXPECT_EQ(TransformTypeIn::FormatValue(1.5f), "1.5");
    // A tiny negative value must show as 0, without a minus sign.
    EXPECT_EQ(TransformTypeIn::FormatValue(-0.001f), "0");
}

} // namespace
} // namespace Zint
