#pragma once
// JPEG through libjpeg: grey, colour and CMYK files, turned upright by their
// Exif orientation; written as grey or colour at a chosen quality. A warning
// of the decoder while pixels are decoded (premature end, corrupt data) makes
// the file damaged: a picture padded with grey is never handed out.
#include <opencv2/core.hpp>
#include <string>
#include <vector>

class CImageCodecSource;

class CJpegCodec {
public:
    // 1 channel for grey files, else 3 (blue, green, red), 8 bits.
    static bool Decode(const CImageCodecSource& source, cv::Mat& out, std::string& error);
    // image: CV_8UC1 or CV_8UC3; quality 1 to 100.
    static bool Encode(const cv::Mat& image, int quality, std::vector<uchar>& bytes, std::string& error);
};
