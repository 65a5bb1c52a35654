/*
 * Keeps the greatest variance seen so far and the index of its source for every pixel. Begin
 * clears both maps, each Add runs CLocalVariance over one grey source and updates them row by row,
 * and Finish closes the holes left by NO_WINNER. Each row handler touches its own row only.
 */
#include "compose/CFocusSelector.h"

#include "compose/CLocalVariance.h"

#include <cstring>
#include <new>

int CFocusSelector::Begin(int width, int height)
{
    best.release();
    winners.release();
    nextIndex = 0;
    try {
        best.create(height, width, CV_64FC1);
        best.setTo(0.0);
    } catch (const cv::Exception&) {
        best.release();
        return BEGIN_NO_VARIANCE;
    }
    // A separate try, so the caller can tell which of the two buffers could not be had.
    try {
        winners.create(height, width, CV_8UC1);
        winners.setTo(NO_WINNER);
    } catch (const cv::Exception&) {
        best.release();
        winners.release();
        return BEGIN_NO_WINNERS;
    }
    return BEGIN_OK;
}

int CFocusSelector::Add(const cv::Mat& grey, int index, int hx, int hy, const cv::Mat* colour, cv::Mat* output)
{
    if (best.empty() || grey.type() != CV_8UC1 || grey.size() != best.size())
        return -1;
    // Strictly greater wins only because earlier indices compete first.
    if (index != nextIndex || index >= MAX_SOURCES)
        return -1;
    // Copying needs both images; with just one of them the call selects winners and copies
    // nothing.
    const bool copy = colour && output;
    if (copy && (colour->type() != CV_8UC3 || output->type() != CV_8UC3 || colour->size() != best.size() ||
                 output->size() != best.size()))
        return -1;
    const uchar id = static_cast<uchar>(index);
    const int w = best.cols;
    const int rc = CLocalVariance::ForEachRow(grey, hx, hy, [&](int y, const double* v) {
        double* b = best.ptr<double>(y);
        uchar* win = winners.ptr<uchar>(y);
        if (copy) {
            const uchar* src = colour->ptr<uchar>(y);
            uchar* dst = output->ptr<uchar>(y);
            for (int x = 0; x < w; ++x) {
                if (v[x] > b[x]) {
                    b[x] = v[x];
                    win[x] = id;
                    std::memcpy(dst + 3 * x, src + 3 * x, 3);
                }
            }
        } else {
            for (int x = 0; x < w; ++x) {
                // Variances 4, 9 and 9 from sources 0, 1 and 2 leave winner 1, because a tie does
                // not replace it.
                if (v[x] > b[x]) {
                    b[x] = v[x];
                    win[x] = id;
                }
            }
        }
    });
    if (rc != 0)
        return -1;
    ++nextIndex;
    return 0;
}

long long CFocusSelector::Finish(cv::Mat* unsetMask) { return FillUnset(winners, unsetMask); }

long long CFocusSelector::FillUnset(cv::Mat& winners, cv::Mat* unsetMask)
{
    long long unset = 0;
    if (winners.empty())
        return 0;
    if (unsetMask) {
        unsetMask->create(winners.size(), CV_8UC1);
        unsetMask->setTo(0);
    }
    // Carried over from the end of one row to the start of the next. Winners 255, 255, 3, 255, 1
    // become 0, 0, 3, 3, 1 and the result is 3; a second call finds no 255 left and returns 0.
    uchar previous = 0;
    for (int y = 0; y < winners.rows; ++y) {
        uchar* win = winners.ptr<uchar>(y);
        uchar* mask = unsetMask ? unsetMask->ptr<uchar>(y) : nullptr;
        for (int x = 0; x < winners.cols; ++x) {
            if (win[x] == NO_WINNER) {
                win[x] = previous;
                ++unset;
                if (mask)
                    mask[x] = 255;
            } else {
                previous = win[x];
            }
        }
    }
    return unset;
}
