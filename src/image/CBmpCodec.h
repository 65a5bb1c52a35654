#pragma once
// Windows bitmaps: 1, 4 and 8 bits with a palette (also RLE4 and RLE8),
// 16 bits (5-5-5 and 5-6-5), 24 and 32 bits; written as 8-bit grey with a
// grey palette or 24-bit colour, bottom row first.
#include <opencv2/core.hpp>
#include <string>
#include <vector>

class CImageCodecSource;

class CBmpCodec {
public:
    // 1 channel for a grey palette, else 3 (blue, green, red), 8 bits.
    static bool Decode(const CImageCodecSource& source, cv::Mat& out, std::string& error);
    // image: CV_8UC1 or CV_8UC3.
    static bool Encode(const cv::Mat& image, std::vector<uchar>& bytes, std::string& error);
};
