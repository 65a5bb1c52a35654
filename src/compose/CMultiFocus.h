#pragma once
// Fuses a focus stack into one sharp image: every output pixel is copied from
// the source whose brightness varies most in a small window around it.
// Stateless; failures are return codes (0 done, -1 failed) and diagnostic
// lines on standard output.
//
// Images are OpenCV matrices owned by the caller. Destinations must already
// have their size and type: they are written in place, never reallocated, so a
// CImageMem buffer with padded rows can be passed directly.
#include <opencv2/core.hpp>

class CProgress;

class CMultiFocus {
public:
    // sources: count images, 8-bit BGR, all of one size; output: 8-bit,
    // 3 channels, that size. Window of (2*hx+1) x (2*hy+1) pixels.
    // progress (optional) counts the sources fused; once it is cancelled the
    // call returns -1 before the next source, without a diagnostic line; the
    // output may then hold part of the pixels.
    static int FusionMultiFocusImage(const cv::Mat* const* sources, int count, int hx, int hy, cv::Mat* output,
                                     CProgress* progress = nullptr);
    // grey: 8-bit, 1 channel; variance: 64-bit float, 1 channel, same size.
    static int VarianceImageFast(const cv::Mat* grey, cv::Mat* variance, int hx, int hy);
    // Per pixel, the index of the source with the strictly greatest variance
    // (lowest index among equals). count from 2 to 255.
    static int MaximumDistributionImage(const cv::Mat* const* variances, int count, cv::Mat* distribution);
    // Copies each output pixel from the source the distribution names.
    static int FusionImage(const cv::Mat* distribution, int count, const cv::Mat* const* sources, cv::Mat* output);
    // Inclusive summed-area table of a 64-bit float image, same size.
    static int IntegralImage(const cv::Mat* source, cv::Mat* destination);
    // 8-bit, 1 channel -> 64-bit float, 1 channel.
    static int ConvertTo64F(const cv::Mat* source, cv::Mat* destination);

    // Grey level of BGR data with the weights in stored order:
    // 0.299 * first + 0.587 * second + 0.114 * third, rounded half up.
    static int GreyImage(const cv::Mat* source, cv::Mat* grey);
    static inline uchar GreyLevel(int first, int second, int third)
    {
        return static_cast<uchar>((299 * first + 587 * second + 114 * third + 500) / 1000);
    }
};
