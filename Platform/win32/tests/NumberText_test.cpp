#include "Platform/win32/NumberText.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>

using namespace Zint;

TEST(NumberText, ShortestTextReadsBackAndIntegersHaveNoExponent)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {double(204.8f), "204.8"},      // a float's value, not "204.800003"
        {204.8, "204.8"},
        {1e7, "10000000"},              // not "1e+07"
        {double(1e7f), "10000000"},
        {150.0, "150"},
        {-0.5, "-0.5"},
        {0.0, "0"},
        {-0.0, "0"},
        {double(0.1f), "0.1"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"}, // no float holds it: the double's digits
        {123456789.0, "123456789"},
        {double(16777217.0f), "16777216"},
        {1e-7, "1e-07"},                // tiny and huge ones keep the exponent
        {1e20, "1e+20"},
        {double(FLT_MAX), "3.4028235e+38"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = ShortestNumberText(c.value);
        EXPECT_EQ(text, c.text);
        if (std::isfinite(c.value)) {
            // The text gives the value back: as a float where the value is a float's, else as a double.
            if (double(float(c.value)) == c.value)
                EXPECT_EQ(std::strtof(text.c_str(), nullptr), float(c.value));
            else
                EXPECT_EQ(std::strtod(text.c_str(), nullptr), c.value);
        }
    }
    EXPECT_EQ(ShortestNumberText(std::nan("")), "nan");
    EXPECT_EQ(ShortestNumberText(0.3f), "0.3");
    EXPECT_EQ(ShortestNumberText(1e7f), "10000000");
}
