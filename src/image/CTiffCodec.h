#pragma once
// TIFF through libtiff: grey and colour (with or without alpha) of 8 and 16
// bits and 32-bit float, in strips or tiles, interleaved or in planes, any
// compression libtiff decodes, turned upright by the orientation tag; other
// layouts (palette, bilevel, YCbCr, CMYK) through libtiff's RGBA conversion.
// Written with optional calibration tags.
#include <opencv2/core.hpp>
#include <string>
#include <vector>

class CImageCodecSource;
struct CImageWriteOptions;

class CTiffCodec {
public:
    // 1 channel for grey, else 3 (blue, green, red); 8 bits, 16 bits or float.
    static bool Decode(const CImageCodecSource& source, cv::Mat& out, std::string& error);
    // image: 8 or 16 bits or float, 1 or 3 channels.
    static bool Encode(const cv::Mat& image, const CImageWriteOptions& options, std::vector<uchar>& bytes,
                       std::string& error);
};
