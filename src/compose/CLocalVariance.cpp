/*
 * Computes the variance of the window around every pixel and hands it out one row at a time.
 * ForEachRow checks the arguments, picks 32-bit or 64-bit sums and splits the rows into stripes;
 * VarianceStripe then updates its sums by what enters and leaves instead of adding up whole
 * windows. Rows and columns outside the image repeat the edge. The row passed to the handler is a
 * buffer reused for the next one, so it must be used before the handler returns.
 */
#include "compose/CLocalVariance.h"

#include "compose/CParallelRows.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

namespace {
constexpr long long kMaxSquare = 255LL * 255LL;

long long WindowArea(int hx, int hy)
{
    return (2LL * hx + 1) * (2LL * hy + 1);
}

// One horizontal stripe of rows: the column sums slide down row by row, the
// window sums slide along each row. Acc holds a whole window's sum of squares.
template <typename Acc>
void VarianceStripe(const cv::Mat& grey, int hx, int hy, int y0, int y1, const CLocalVariance::RowHandler& handler)
{
    const int w = grey.cols;
    const int h = grey.rows;
    const double n = static_cast<double>(WindowArea(hx, hy));
    std::vector<Acc> c1(w), c2(w);
    std::vector<double> out(w);

    auto addRow = [&](int r, Acc times) {
        const uchar* g = grey.ptr<uchar>(r);
        for (int x = 0; x < w; ++x) {
            const Acc v = g[x];
            c1[x] += v * times;
            c2[x] += v * v * times;
        }
    };
    // Column sums of rows y0 - hy .. y0 + hy, the rows outside repeating the edge rows.
    {
        const long long lo = static_cast<long long>(y0) - hy;
        const long long hi = static_cast<long long>(y0) + hy;
        // The rows above the image are added as one weighted row: y0 = 0 and hy = 2 give row 0 a
        // weight of 2 here and 1 more in the loop, 3 in all.
        if (lo < 0)
            addRow(0, static_cast<Acc>(-lo));
        for (long long r = std::max(lo, 0LL); r <= std::min(hi, static_cast<long long>(h - 1)); ++r)
            addRow(static_cast<int>(r), 1);
        if (hi > h - 1)
            addRow(h - 1, static_cast<Acc>(hi - (h - 1)));
    }

    for (int y = y0; y < y1; ++y) {
        if (y > y0) {
            // The sums hold the window of y - 1, so its top row leaves and the new bottom row
            // enters, both clamped to the image.
            const int add = static_cast<int>(std::min<long long>(static_cast<long long>(y) + hy, h - 1));
            const int sub = static_cast<int>(std::max<long long>(static_cast<long long>(y) - hy - 1, 0));
            if (add != sub) {
                const uchar* ga = grey.ptr<uchar>(add);
                const uchar* gs = grey.ptr<uchar>(sub);
                for (int x = 0; x < w; ++x) {
                    const Acc a = ga[x], s = gs[x];
                    c1[x] += a - s;
                    c2[x] += a * a - s * s;
                }
            }
        }
        // Window sums at x = 0.
        Acc s1 = 0, s2 = 0;
        {
            const long long lo = -static_cast<long long>(hx);
            const long long hi = hx;
            // Column 0 stands in for the hx columns left of the image; with hx = 2 it counts twice
            // here and once in the loop.
            s1 += c1[0] * static_cast<Acc>(-lo);
            s2 += c2[0] * static_cast<Acc>(-lo);
            for (long long c = 0; c <= std::min(hi, static_cast<long long>(w - 1)); ++c) {
                s1 += c1[c];
                s2 += c2[c];
            }
            if (hi > w - 1) {
                s1 += c1[w - 1] * static_cast<Acc>(hi - (w - 1));
                s2 += c2[w - 1] * static_cast<Acc>(hi - (w - 1));
            }
        }
        for (int x = 0;; ++x) {
            const double m = static_cast<double>(s1) / n;
            const double v = static_cast<double>(s2) / n - m * m;
            // Rounding can push a nearly flat window slightly below 0, which no variance can be.
            out[x] = v < 0.0 ? 0.0 : v;
            if (x + 1 == w)
                break;
            const int add = static_cast<int>(std::min<long long>(static_cast<long long>(x) + 1 + hx, w - 1));
            const int sub = static_cast<int>(std::max<long long>(static_cast<long long>(x) - hx, 0));
            s1 += c1[add] - c1[sub];
            s2 += c2[add] - c2[sub];
        }
        handler(y, out.data());
    }
}
}

// The limit is 2^53 / 65025, an area of about 1.385 * 10^11 pixels.
bool CLocalVariance::WindowFits(int hx, int hy)
{
    if (hx < 0 || hy < 0)
        return false;
    // Every partial sum must be an integer a double holds exactly.
    return WindowArea(hx, hy) <= (1LL << 53) / kMaxSquare;
}

int CLocalVariance::ForEachRow(const cv::Mat& grey, int hx, int hy, const RowHandler& handler)
{
    if (grey.empty() || grey.type() != CV_8UC1 || hx < 1 || hy < 1 || !WindowFits(hx, hy))
        return -1;
    // Holds up to an area of 33025: a window of 181 x 181 = 32761 uses 32-bit sums, one of 183 x
    // 183 = 33489 needs 64 bits.
    const bool narrow = WindowArea(hx, hy) * kMaxSquare <= std::numeric_limits<int32_t>::max();
    std::atomic<bool> failed{false};
    const int h = grey.rows;
    // Each part pays 2*hy+1 rows to start, so keep parts several windows tall.
    const int minRows = static_cast<int>(std::min<long long>(std::max<long long>(32, 4LL * hy), h));
    CParallelRows::Run(0, h, minRows, [&](int first, int last) {
        // Caught inside the part, so the exception does not leave it; the flag is atomic because
        // parts may fail at the same time. Rows already handed out stay handed out even when the
        // result is -1.
        try {
            if (narrow)
                VarianceStripe<int32_t>(grey, hx, hy, first, last, handler);
            else
                VarianceStripe<int64_t>(grey, hx, hy, first, last, handler);
        } catch (const std::bad_alloc&) {
            failed = true;
        }
    });
    return failed ? -1 : 0;
}
