#pragma once
// TIFF through libtiff: grey and colour (with or without alpha) of 8 and 16
// bits and 32-bit float, in strips or tiles, interleaved or in planes, any
// compression libtiff decodes, turned upright by the orientation tag; other
// layouts (palette, bilevel, YCbCr, CMYK) through libtiff's RGBA conversion.
// Written with optional calibration tags.
#include <QString>
#include <cstdint>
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

    // How many images the file holds (the first is the one read): its
    // directories, or the planes an ImageJ description names ("images=N",
    // for stacks stored without a directory per plane), whichever is more;
    // 0 for a file that is no readable TIFF.
    static int PlaneCount(const QString& path);
    // A RATIONAL tag of the first directory as stored (libtiff hands it out
    // rounded through a float); false when the file has none.
    static bool FirstRational(const QString& path, uint16_t tag, uint32_t& numerator, uint32_t& denominator);
    // The fraction of 32-bit numerator and denominator nearest to v > 0:
    // 1.5384615384615385 (1 / 0.65) is 20/13.
    static void NearestRational(double v, uint32_t& numerator, uint32_t& denominator);

private:
    // Puts value's nearest fraction into the first directory's RATIONAL tag.
    static void PatchRational(std::vector<uchar>& bytes, uint16_t tag, double value);
};
