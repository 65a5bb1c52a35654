#pragma once
// Image files made for the codec tests: by the image library's own encoders
// (the reference), by libtiff and Qt for layouts it does not write, and by
// hand for the rarer bitmap forms.
#include <QByteArray>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace codectest {
using Bytes = std::vector<uchar>;

// Deterministic content of any depth and channel count, with values across the whole range.
cv::Mat Pattern(int w, int h, int type);
Bytes Encode(const std::string& ext, const cv::Mat& m, const std::vector<int>& params = {});

struct TiffLayout {
    int compression = 1;       // COMPRESSION_*
    bool tiled = false;
    bool separatePlanes = false;
    int orientation = 1;
    int photometric = -1;      // -1: from the channel count
    int rowsPerStrip = 7;
};
// image: 8/16-bit or float, 1, 3 or 4 channels in blue, green, red order.
Bytes Tiff(const cv::Mat& image, const TiffLayout& layout);
// An 8-bit palette TIFF of the given indices and a colour palette.
Bytes PaletteTiff(const cv::Mat& indices);
// A 1-bit TIFF of the given 0/255 image.
Bytes BilevelTiff(const cv::Mat& image, bool minIsWhite);

// Qt-written files: an 8-bit palette image in BMP or PNG, colour or grey palette.
Bytes QtIndexed(const char* format, const cv::Mat& indices, bool colourPalette);
// A 1-bit bitmap.
Bytes QtMono(const char* format, const cv::Mat& image);

// Hand-made bitmaps.
Bytes Bmp32(const cv::Mat& bgr);
Bytes BmpTopDown(const cv::Mat& bgr);
Bytes BmpRle8(const cv::Mat& indices);  // grey palette, runs and absolute runs

// A PNG of grey with alpha (8 bits).
Bytes PngGreyAlpha(const cv::Mat& grey);
// A JPEG with an Exif block giving orientation.
Bytes JpegWithOrientation(const cv::Mat& bgr, int orientation);

// JPEG header's size fields changed (the first SOF marker).
Bytes WithJpegSize(Bytes jpeg, int width, int height);
}
