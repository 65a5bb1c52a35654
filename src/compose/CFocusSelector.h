#pragma once
// The selection step of focus fusion as a running maximum: sources compete
// one at a time, so only the best variance and the winner of every pixel are
// held, not one variance image per source. The winners equal those of
// comparing all variance images at once: strictly greater wins, the lowest
// index among equals, a variance of 0 never.
#include <opencv2/core.hpp>

class CFocusSelector {
public:
    // Index marking a pixel no source has won yet; sources are 0 to 254.
    static constexpr int NO_WINNER = 255;
    static constexpr int MAX_SOURCES = 255;

    enum BeginResult { BEGIN_OK = 0, BEGIN_NO_VARIANCE = -1, BEGIN_NO_WINNERS = -2 };

    // Prepares for sources of width x height; a BeginResult.
    int Begin(int width, int height);
    // Competes one source given as its grey image (8-bit, 1 channel, the
    // prepared size). Where it wins and colour and output are given (8-bit,
    // 3 channels, the prepared size), copies its pixel into the output.
    // 0, or -1 (bad arguments, an index out of order or memory).
    int Add(const cv::Mat& grey, int index, int hx, int hy, const cv::Mat* colour = nullptr,
            cv::Mat* output = nullptr);
    // Gives every pixel no source won the winner of the pixel before it in
    // scan order, or 0 before any pixel has one. When unsetMask is given it
    // is set to 255 at those pixels. Returns the number of such pixels.
    long long Finish(cv::Mat* unsetMask = nullptr);
    // Finish's step on any map of winners.
    static long long FillUnset(cv::Mat& winners, cv::Mat* unsetMask);

    const cv::Mat& Winners() const { return winners; }
    // Frees the running buffers, keeping the winners.
    void ReleaseVariance() { best.release(); }

private:
    cv::Mat best;     // 64-bit float: the greatest variance so far
    cv::Mat winners;  // 8-bit: its source's index
    int nextIndex = 0;
};
