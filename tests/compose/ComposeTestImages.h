#pragma once
// Synthetic images for the composition tests.
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace composetest {

// Random bytes: every window of it varies.
inline cv::Mat Noise(int width, int height, int channels, uint64_t seed)
{
    cv::Mat m(height, width, CV_MAKETYPE(CV_8U, channels));
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

// A scene with distinct shapes, edges and fine texture, as the stitcher's
// feature finder needs.
inline cv::Mat Scene(int width, int height, uint64_t seed)
{
    cv::RNG rng(seed);
    cv::Mat m(height, width, CV_8UC3);
    cv::Mat texture = Noise(width / 4 + 1, height / 4 + 1, 3, seed + 1);
    cv::resize(texture, m, m.size(), 0, 0, cv::INTER_CUBIC);
    for (int i = 0; i < 160; ++i) {
        const cv::Scalar colour(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256));
        const cv::Point p(rng.uniform(0, width), rng.uniform(0, height));
        switch (i % 3) {
        case 0:
            cv::circle(m, p, rng.uniform(4, 30), colour, cv::FILLED, cv::LINE_AA);
            break;
        case 1:
            cv::rectangle(m, p, p + cv::Point(rng.uniform(5, 50), rng.uniform(5, 50)), colour, cv::FILLED);
            break;
        default:
            cv::line(m, p, cv::Point(rng.uniform(0, width), rng.uniform(0, height)), colour, rng.uniform(1, 4),
                     cv::LINE_AA);
        }
    }
    return m;
}

}  // namespace composetest
