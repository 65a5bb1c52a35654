#pragma once
// PNG through libpng: grey, grey with alpha, colour, colour with alpha and
// palette files of 1 to 16 bits; written as 8- or 16-bit grey or colour.
#include <opencv2/core.hpp>
#include <string>
#include <vector>

class CImageCodecSource;

class CPngCodec {
public:
    // 1 channel for grey files, else 3 (blue, green, red); 8 or 16 bits.
    static bool Decode(const CImageCodecSource& source, cv::Mat& out, std::string& error);
    // image: 8 or 16 bits, 1 or 3 channels; level is zlib's 0 to 9.
    static bool Encode(const cv::Mat& image, int level, std::vector<uchar>& bytes, std::string& error);
};
