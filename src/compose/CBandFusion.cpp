/*
 * Picks, for every pixel, the source with the greatest local variance and copies its colour into
 * the output as the sources stream in. Begin sizes the buffers, Add must then get the sources in
 * index order, and Finish fills the pixels nobody won. Add splits the image into row bands, each
 * with its own Scratch; the bands share bestScaled, bestSum, winners and the output but write
 * separate rows, so they need no lock. ReleaseRunning ends the competition, yet Finish still works
 * on the winners.
 */
#include "compose/CBandFusion.h"

#include "compose/CFocusSelector.h"
#include "compose/CMultiFocus.h"
#include "platform/CWorkPool.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {
// The variance as the double-precision selection computes it.
inline double Variance(long long s1, long long s2, double n)
{
    const double m = static_cast<double>(s1) / n;
    const double v = static_cast<double>(s2) / n - m * m;
    return v < 0.0 ? 0.0 : v;
}
}

// At n = 181 the largest product is 181 * 181 * 65025 = 2130284025, just below 2^31. The next odd
// area, 183, would exceed it. The limit also keeps a window sum at 181 * 255 = 46155 or less,
// which fits the 16-bit bestSum.
bool CBandFusion::WindowFits(int hx, int hy)
{
    if (hx < 1 || hy < 1)
        return false;
    // n * n * 255^2 and (n * 255)^2 must stay below 2^31.
    return (2LL * hx + 1) * (2LL * hy + 1) <= 181;
}

int CBandFusion::Begin(int width, int height, int hxIn, int hyIn, cv::Mat* output, CWorkPool* workPool, int threadCount)
{
    ReleaseRunning();
    winners.release();
    nextIndex = 0;
    if (width <= 0 || height <= 0 || !WindowFits(hxIn, hyIn) || !output || output->type() != CV_8UC3 ||
        output->cols != width || output->rows != height)
        return -1;
    hx = hxIn;
    hy = hyIn;
    n = (2 * hx + 1) * (2 * hy + 1);
    // Only the pointer is kept: the caller's image must outlive the last Add and keep its size and
    // type, since Band writes to it unchecked.
    out = output;
    pool = workPool;
    threads = std::max(1, threadCount);
    try {
        bestScaled.create(height, width, CV_32SC1);
        bestScaled.setTo(0);
        bestSum.create(height, width, CV_16UC1);
        winners.create(height, width, CV_8UC1);
        winners.setTo(CFocusSelector::NO_WINNER);
        // One band per thread: each pays 4 * hy + 1 rows to start.
        const int bands = std::clamp(height / std::max(32, 8 * hy), 1, threads);
        scratch.assign(static_cast<size_t>(bands), Scratch{});
        for (Scratch& s : scratch) {
            s.c1.assign(static_cast<size_t>(width + 2 * hx + 1), 0);
            s.c2.assign(static_cast<size_t>(width + 2 * hx + 1), 0);
            // Sliding down needs the entering and the leaving row at once, and these lie 2 * hy +
            // 1 rows apart, so 2 * hy + 2 slots keep them from sharing one.
            s.ring.assign(static_cast<size_t>(width) * (2 * hy + 2), 0);
            s.ringRow.assign(static_cast<size_t>(2 * hy + 2), -1);
        }
    } catch (const cv::Exception&) {
        ReleaseRunning();
        winners.release();
        return -1;
    } catch (const std::bad_alloc&) {
        ReleaseRunning();
        winners.release();
        return -1;
    }
    return 0;
}

void CBandFusion::ReleaseRunning()
{
    bestScaled.release();
    bestSum.release();
    scratch.clear();
    scratch.shrink_to_fit();
}

int CBandFusion::Add(const cv::Mat& colour, int index)
{
    // bestScaled is empty before Begin, after a failed Begin and after ReleaseRunning, so each of
    // these states is refused here.
    if (bestScaled.empty() || colour.type() != CV_8UC3 || colour.size() != bestScaled.size())
        return -1;
    // Strictly greater wins only because earlier indices compete first.
    if (index != nextIndex || index >= MAX_SOURCES)
        return -1;
    const uchar id = static_cast<uchar>(index);
    const int h = bestScaled.rows;
    const int bands = static_cast<int>(scratch.size());
    // Bounds come from multiplying before dividing, so the bands meet without gaps: 100 rows in 3
    // bands split at 33 and 66.
    auto band = [&](int k) { Band(colour, h * k / bands, h * (k + 1) / bands, scratch[static_cast<size_t>(k)], id); };
    if (pool)
        pool->ForParts(bands, threads, band);
    else
        for (int k = 0; k < bands; ++k)
            band(k);
    ++nextIndex;
    return 0;
}

void CBandFusion::Band(const cv::Mat& colour, int first, int last, Scratch& s, uchar id)
{
    const int w = colour.cols, h = colour.rows;
    const int ringSize = 2 * hy + 2;
    // The slots still hold grey rows of the previous source under the same row numbers; without
    // this reset they would be taken for this one's.
    std::fill(s.ringRow.begin(), s.ringRow.end(), -1);
    auto grey = [&](int r) -> const uchar* {
        r = std::clamp(r, 0, h - 1);
        const int slot = r % ringSize;
        uchar* g = s.ring.data() + static_cast<size_t>(slot) * w;
        if (s.ringRow[static_cast<size_t>(slot)] != r) {
            const uchar* c = colour.ptr<uchar>(r);
            for (int x = 0; x < w; ++x)
                g[x] = CMultiFocus::GreyLevel(c[3 * x], c[3 * x + 1], c[3 * x + 2]);
            s.ringRow[static_cast<size_t>(slot)] = r;
        }
        return g;
    };
    int* c1 = s.c1.data();
    int* c2 = s.c2.data();
    int* i1 = c1 + hx;  // the image's columns
    int* i2 = c2 + hx;
    std::fill(s.c1.begin(), s.c1.end(), 0);
    std::fill(s.c2.begin(), s.c2.end(), 0);
    for (int r = first - hy; r <= first + hy; ++r) {
        const uchar* g = grey(r);
        for (int x = 0; x < w; ++x) {
            const int v = g[x];
            i1[x] += v;
            i2[x] += v * v;
        }
    }
    const double nd = n;
    const int windowWidth = 2 * hx + 1;
    for (int y = first; y < last; ++y) {
        if (y > first) {
            // For y = 10 and hy = 2, row 12 enters and row 7 leaves. Clamping makes an edge row
            // stand in for the rows outside.
            const int add = std::min(y + hy, h - 1), sub = std::max(y - hy - 1, 0);
            if (add != sub) {
                const uchar* ga = grey(add);
                const uchar* gs = grey(sub);
                for (int x = 0; x < w; ++x) {
                    const int a = ga[x], b = gs[x];
                    i1[x] += a - b;
                    i2[x] += a * a - b * b;
                }
            }
        }
        // Columns beyond the edges repeat the edge columns.
        for (int k = 0; k < hx; ++k) {
            c1[k] = i1[0];
            c2[k] = i2[0];
            i1[w + k] = i1[w - 1];
            i2[w + k] = i2[w - 1];
        }
        // One column more than the window needs: the slide after the last pixel still reads it.
        i1[w + hx] = i1[w - 1];
        i2[w + hx] = i2[w - 1];
        int s1 = 0, s2 = 0;
        for (int k = 0; k < windowWidth; ++k) {
            s1 += c1[k];
            s2 += c2[k];
        }
        int* best = bestScaled.ptr<int>(y);
        ushort* bestS1 = bestSum.ptr<ushort>(y);
        uchar* win = winners.ptr<uchar>(y);
        const uchar* src = colour.ptr<uchar>(y);
        uchar* dst = out->ptr<uchar>(y);
        for (int x = 0; x < w; ++x) {
            // This is n^2 times the variance, kept in integers: n = 9, s1 = 90, s2 = 1000 gives
            // 9000 - 8100 = 900. As best starts at 0, a flat window never wins.
            const int scaled = n * s2 - s1 * s1;
            const int b = best[x];
            bool wins = scaled > b;
            if (!wins && scaled == b && scaled > 0) {
                // Equal as integers: the doubles decide, as they always have.
                const long long bs1 = bestS1[x];
                // Recovers the best's sum of squares exactly, so it need not be stored: (900 + 90
                // * 90) / 9 = 1000. The 64-bit type is needed because the sum can pass 2^31.
                const long long bs2 = (static_cast<long long>(b) + bs1 * bs1) / n;
                wins = Variance(s1, s2, nd) > Variance(bs1, bs2, nd);
            }
            if (wins) {
                best[x] = scaled;
                bestS1[x] = static_cast<ushort>(s1);
                win[x] = id;
                std::memcpy(dst + 3 * x, src + 3 * x, 3);
            }
            s1 += c1[x + windowWidth] - c1[x];
            s2 += c2[x + windowWidth] - c2[x];
        }
    }
}

long long CBandFusion::Finish(cv::Mat* unsetMask) { return CFocusSelector::FillUnset(winners, unsetMask); }
