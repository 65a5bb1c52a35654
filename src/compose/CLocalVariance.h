#pragma once
// Local variance of a grey image over a (2*hx+1) x (2*hy+1) window with
// replicated edges: s2 / N - (s1 / N)^2, clamped at 0. The window sums are
// exact integers, so every value equals the one the summed-area tables of
// doubles give, while the cost per pixel stays independent of the window
// and nothing larger than a few rows is held.
#include <functional>
#include <opencv2/core.hpp>

class CLocalVariance {
public:
    // Called once per row with the row's width variances; rows arrive on
    // several threads at once, each row exactly once.
    using RowHandler = std::function<void(int y, const double* variances)>;

    // grey: 8-bit, 1 channel, non-empty. 0 done, -1 when the window is below
    // 1 x 1 half-size, too large for exact sums, or memory runs out.
    static int ForEachRow(const cv::Mat& grey, int hx, int hy, const RowHandler& handler);

    // Whether every window sum of squares stays an exact integer in a double.
    static bool WindowFits(int hx, int hy);
};
