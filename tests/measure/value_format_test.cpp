#include "measure/MeasureValues.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>

TEST(ValueFormat, HalvesGoAwayFromZeroOnTheShortestForm)
{
    const struct {
        double v;
        int decimals;
        const char* text;
    } cases[] = {
        {1.25, 1, "1.3"},     {1.35, 1, "1.4"},   {4.5, 0, "5"},    {5.5, 0, "6"},       {-2.5, 0, "-3"},
        {0.125, 2, "0.13"},   {0.5, 0, "1"},      {1.5, 0, "2"},    {0.0, 2, "0.00"},
        {0.45, 1, "0.5"},     {0.05, 1, "0.1"},   {2.675, 2, "2.68"}, {1.005, 2, "1.01"}, {-0.45, 1, "-0.5"},
        {-1.005, 2, "-1.01"}, {8.345, 2, "8.35"}, {1.115, 2, "1.12"},
        {9.96, 1, "10.0"},    {99.995, 2, "100.00"}, {-9.5, 0, "-10"}, {0.0004, 3, "0.000"}, {1e-20, 4, "0.0000"},
        {4294967295.0, 1, "4294967295.0"}, {2147483647.5, 0, "2147483648"}, {12345.6789, 4, "12345.6789"},
        // What rounds to zero has no sign.
        {-0.04, 1, "0.0"}, {-0.0004, 3, "0.000"}, {-0.0, 0, "0"}, {-0.05, 1, "-0.1"},
        // Rounding noise of the last bit does not decide: these are 0.15, 2.5 and 0.35.
        {15 * 0.1 * 0.1, 1, "0.2"}, {0.1 * 25, 0, "3"}, {0.35, 1, "0.4"},
        // 15 significant digits first (a half of the 16th away from zero),
        // then the decimals; whole numbers below 2^53 in full.
        {100000000000000.5, 1, "100000000000001.0"}, {999999999999999.5, 0, "1000000000000000"},
        {12345678901234.566, 1, "12345678901234.6"}, {4503599627370497.0, 0, "4503599627370497"},
        {9007199254740994.0, 0, "9007199254740990"},
        // Decimals outside 0...4 are brought into range.
        {3.14159, 7, "3.1416"}, {3.6, -2, "4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatValueC(c.v, c.decimals), c.text) << c.v << " with " << c.decimals;
    // 15 significant digits, then zeros.
    EXPECT_EQ(FormatValueC(1e300, 0), "1" + std::string(300, '0'));
    EXPECT_EQ(FormatValueC(-1.8446744065119617e19, 1), "-18446744065119600000.0");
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
            // 15 digits decide exactly as printf's exact binary value does
            // (which keeps a sign on what rounds to zero).
            if (shifted > 1e10 || std::abs(shifted - std::floor(shifted) - 0.5) < 1e-6 || shifted < 0.5)
                continue;
            char expected[512];
            std::snprintf(expected, sizeof expected, "%.*f", n, v);
            ASSERT_EQ(FormatValueC(v, n), expected) << v << " with " << n;
            ++compared;
        }
    }
    EXPECT_GT(compared, 10000);
}
