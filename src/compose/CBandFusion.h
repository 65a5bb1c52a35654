#pragma once
// Focus fusion of a stack streamed one source at a time, band by band: for
// each band of rows one pass makes the grey rows, slides integer column and
// window sums down and along them, compares the variance scaled by n^2
// (n * sum of squares - sum^2) with the best so far and copies the winning
// colour pixels. The winners are those of the double-precision variance of
// CFocusSelector: a scaled variance that is greater is greater in doubles
// too, and equal ones are decided by the doubles themselves.
#include <opencv2/core.hpp>
#include <vector>

class CWorkPool;

class CBandFusion {
public:
    static constexpr int MAX_SOURCES = 255;

    // Whether a (2*hx+1) x (2*hy+1) window fits the 32-bit sums (n <= 181).
    static bool WindowFits(int hx, int hy);

    // Prepares for sources of width x height; the winners' colours go into
    // output (8-bit, 3 channels, that size). Bands run on at most threads
    // threads of pool (none: on the caller). 0, or -1 for bad arguments or
    // when memory runs out.
    int Begin(int width, int height, int hx, int hy, cv::Mat* output, CWorkPool* pool = nullptr, int threads = 1);
    // Competes the next source (8-bit blue, green, red of the prepared size;
    // index counts from 0). 0, or -1 (bad arguments or an index out of order).
    int Add(const cv::Mat& colour, int index);
    // Gives every pixel no source won the winner of the pixel before it in
    // scan order, or 0 before any pixel has one, and sets unsetMask (when
    // given) to 255 there; their colours are not in output yet. Returns the
    // number of such pixels.
    long long Finish(cv::Mat* unsetMask = nullptr);

    const cv::Mat& Winners() const { return winners; }
    // Frees the running sums, keeping the winners.
    void ReleaseRunning();

private:
    struct Scratch {
        std::vector<int> c1, c2;      // column sums, hx replicated columns each side
        std::vector<uchar> ring;      // grey rows, 2*hy+2 of them
        std::vector<int> ringRow;     // the image row each ring slot holds
    };
    void Band(const cv::Mat& colour, int first, int last, Scratch& s, uchar id);

    cv::Mat bestScaled;  // 32-bit: n * s2 - s1^2 of the best so far
    cv::Mat bestSum;     // 16-bit: its s1
    cv::Mat winners;     // 8-bit: its source's index
    cv::Mat* out = nullptr;
    std::vector<Scratch> scratch;
    CWorkPool* pool = nullptr;
    int threads = 1;
    int hx = 0, hy = 0, n = 0;
    int nextIndex = 0;
};
