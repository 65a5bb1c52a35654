#include "measure/MeasureValues.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>

TEST(ValueFormat, HalvesGoToEvenOnTheDigitsADoubleHolds)
{
    const struct {
        double v;
        int decimals;
        const char* text;
    } cases[] = {
        {1.25, 1, "1.2"},     {1.35, 1, "1.4"},   {4.5, 0, "4"},    {5.5, 0, "6"},       {-2.5, 0, "-2"},
        {0.125, 2, "0.12"},   {0.5, 0, "0"},      {1.5, 0, "2"},    {-0.04, 1, "-0.0"},  {0.0, 2, "0.00"},
        {9.96, 1, "10.0"},    {99.995, 2, "100.00"}, {-9.5, 0, "-10"}, {0.0004, 3, "0.000"}, {1e-20, 4, "0.0000"},
        {4294967295.0, 1, "4294967295.0"}, {2147483647.5, 0, "2147483648"}, {12345.6789, 4, "12345.6789"},
        // Rounding noise of the last bit does not decide: these are 0.15, 2.5 and 0.35.
        {15 * 0.1 * 0.1, 1, "0.2"}, {0.1 * 25, 0, "2"}, {0.35, 1, "0.4"},
        // Decimals outside 0...4 are brought into range.
        {3.14159, 7, "3.1416"}, {3.6, -2, "4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatValueC(c.v, c.decimals), c.text) << c.v << " with " << c.decimals;
    // 16 significant digits, then zeros.
    EXPECT_EQ(FormatValueC(1e300, 0), "1" + std::string(300, '0'));
    EXPECT_EQ(FormatValueC(-1.8446744065119617e19, 1), "-18446744065119620000.0");
    EXPECT_EQ(FormatValueC(INFINITY, 1), "inf");
    EXPECT_EQ(FormatValueC(NAN, 1), "nan");
}

TEST(ValueFormat, AwayFromHalvesItIsTheCLibrarysPrintf)
{
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> value(-1e7, 1e7);
    std::uniform_int_distribution<int> scale(-6, 6);
    int compared = 0;
    for (int i = 0; i < 20000; ++i) {
        const double v = value(rng) * std::pow(10.0, scale(rng));
        for (int n = 0; n <= 4; ++n) {
            const double shifted = std::abs(v) * std::pow(10.0, n);
            // Shown with at most 10 significant digits, not at a half: the
            // 16 digits decide exactly as printf's exact binary value does.
            if (shifted > 1e10 || std::abs(shifted - std::floor(shifted) - 0.5) < 1e-6)
                continue;
            char expected[512];
            std::snprintf(expected, sizeof expected, "%.*f", n, v);
            ASSERT_EQ(FormatValueC(v, n), expected) << v << " with " << n;
            ++compared;
        }
    }
    EXPECT_GT(compared, 10000);
}
